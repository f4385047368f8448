#pragma once
// The script object "WebSocket" of a page and its two event classes. The object owns one transport made by the
// window's network service; the transport's reports are posted to the window's task queue and become events on
// the window thread. Owned by the window's thread.

#include "core/html/events/ElementEvent.h"
#include "core/html/events/EventTarget.h"
#include "core/net/IWebSocket.h"
#include "core/script/runtime/CallStack.h"
#include "core/script/runtime/ScriptVar.h"

#include <cstdint>

namespace tovri {
namespace net {

// Open, message and error events of a WebSocket: data is a string or an ArrayBuffer.
class WebsocketMsgEvent : public ElementEvent {
    TW_SCRIPT_CLASS(WebsocketMsgEvent, "WebsocketMsgEvent")
public:
    WebsocketMsgEvent(EventTarget* target, script::ScriptVar data)
        : ElementEvent(target, "websocketmsgevent"), mData(std::move(data)) {}
    const script::ScriptVar& get_data() const { return mData; }

private:
    script::ScriptVar mData;
};

class WebsocketCloseEvent : public ElementEvent {
    TW_SCRIPT_CLASS(WebsocketCloseEvent, "WebsocketCloseEvent")
public:
    WebsocketCloseEvent(EventTarget* target, script::ScriptVar code, script::ScriptVar reason,
                        script::ScriptVar wasClean)
        : ElementEvent(target, "websocketcloseevent"), mCode(std::move(code)), mReason(std::move(reason)),
          mWasClean(std::move(wasClean)) {}
    const script::ScriptVar& get_code() const { return mCode; }
    const script::ScriptVar& get_reason() const { return mReason; }
    const script::ScriptVar& get_wasClean() const { return mWasClean; }

private:
    script::ScriptVar mCode;
    script::ScriptVar mReason;
    script::ScriptVar mWasClean;
};

class WebSocket : public EventTarget {
    TW_SCRIPT_CLASS(WebSocket, "WebSocket")
public:
    enum ReadyState : int32_t { kConnecting = 0, kOpen = 1, kClosing = 2, kClosed = 3 };
    // The most a zip or unzip result holds.
    static constexpr size_t kMaxUnzipBytes = 1048576;

    // new WebSocket(url, protocols, hostAddress): the new object as the call's result. Without a window (a
    // context that belongs to none) it throws.
    static int create(script::CallStack& stack);

    WebSocket(JSContext* ctx, const stringT& url, const stringT& protocols, const stringT& hostAddress);
    ~WebSocket() override;

    // Kept alive while connecting or open in a window that is not unloading its page.
    void gcMark(JSRuntime* rt, JS_MarkFunc* mark) override;

    bool Connect();
    void Send(const script::ScriptVar& data);
    int JSClose(script::CallStack& stack);
    script::ScriptVar Zip(const script::ScriptVar& data);
    script::ScriptVar Unzip(const script::ScriptVar& data);

    bool GetInstantEcho() const { return mInstantEcho; }
    void SetInstantEcho(bool echo) { mInstantEcho = echo; }
    int GetReadyState() const { return mReadyState; }
    // The application bytes sent and not yet handed to the network.
    double GetBufferedAmount() const { return mTransport ? double(mTransport->bufferedAmount()) : 0.0; }
    int GetReadyStateCLOSED() const { return kClosed; }
    int GetReadyStateCLOSING() const { return kClosing; }
    int GetReadyStateCONNECTING() const { return kConnecting; }
    int GetReadyStateOPEN() const { return kOpen; }

#define TW_WS_HANDLER(NAME)                                                                                            \
    const script::ScriptVar& get##NAME##Delegate() {                                                                   \
        return getEventListener(stringT(#NAME));                                                                       \
    }                                                                                                                  \
    void set##NAME##Delegate(const script::ScriptVar& value) {                                                         \
        setEventListener(stringT(#NAME), value);                                                                       \
    }
    TW_WS_HANDLER(onclose)
    TW_WS_HANDLER(onerror)
    TW_WS_HANDLER(onmessage)
    TW_WS_HANDLER(onopen)
#undef TW_WS_HANDLER

    // Targets of the transport's reports, run as window tasks.
    void ConnectedCallback();
    void ErrorCallback(const stringT& text);
    void ClosedCallback(int code, const stringT& reason, bool wasClean);
    void MessageCallback(int32_t frameType, const unsigned char* bytes, size_t size);
    ObjectPtr<WebsocketMsgEvent> SetWebSocketMsgEvent(int32_t frameType, const unsigned char* bytes, size_t size);
    ObjectPtr<WebsocketCloseEvent> SetWebSocketCloseEvent(int code, const stringT& reason, bool wasClean);

    IWebSocket* getTransport() const {
        return mTransport.get();
    }

private:
    int32_t mReadyState = kConnecting;
    ObjectPtr<IWebSocket> mTransport;
    bool mInstantEcho = false;
    WebSocketCreatorInfo mInfo;
    int32_t mWindowId = 0;
};

// The transport's reports, given to it in the creation record.
void onWSOpen(IWebSocket* transport);
void onWSReceive(IWebSocket* transport, const ReceiveData& data);
void onWSError(IWebSocket* transport, const char* text);
void onWSClose(IWebSocket* transport, int code, const char* reason, bool wasClean);

} // namespace net
} // namespace tovri
