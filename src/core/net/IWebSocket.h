#pragma once
// The WebSocket transport of a window, as its owner (the script object) sees it, and the record that creates one.

#include "core/helper/ReferrenceObject.h"

#include <cstdint>

namespace tovri {
class ViewMemory;
namespace net {

// The frame types of the chunks exchanged with the host curl.
enum WS_FrameType : int32_t {
    kWSFrameContinuation = 0,
    kWSFrameText = 1,
    kWSFrameBinary = 2,
    kWSFrameClose = 8,
};

// One delivered message; the bytes are valid only during the call. With a budget, size bytes of it are taken for
// the message's copy: the receiver gives them back once the page has the message or it is dropped.
struct ReceiveData {
    bool isText = false;
    const unsigned char* data = nullptr;
    uint32_t size = 0;
    ViewMemory* budget = nullptr;
};

class IWebSocket;

// What a transport is made from. The texts need only live during the creation: the transport copies them.
struct WebSocketCreatorInfo {
    const char* url = nullptr;
    const char* protocols = nullptr;
    // The page's scheme, host and port, sent as the referrer.
    const char* origin = nullptr;
    // An address the URL's host is pinned to, or empty.
    const char* hostAddress = nullptr;
    void (*onOpen)(IWebSocket*) = nullptr;
    void (*onReceive)(IWebSocket*, const ReceiveData&) = nullptr;
    void (*onError)(IWebSocket*, const char*) = nullptr;
    // Code, reason, clean-close flag.
    void (*onClose)(IWebSocket*, int, const char*, bool) = nullptr;
};

class IWebSocket : public ReferrenceObject {
public:
    ~IWebSocket() override = default;
    virtual void close() {}
    virtual void close(int code, const char* reason) {}
    virtual void closeAsync() = 0;
    virtual void ping() {}
    virtual void connectAsync(void (*callback)(IWebSocket*)) = 0;
    virtual void sendAsync(char* data, int size, bool binary) = 0;
    // Bytes of application data given to sendAsync and not handed on yet, with those of sends made once the
    // connection closed or could queue no more (they count and are never sent).
    virtual uint64_t bufferedAmount() const { return 0; }
    virtual void setCredentials(const char* user, const char* password, bool basic) = 0;
    virtual void setProxy(const char* address, const char* user, const char* password) = 0;
    virtual bool isConnectionClosed() = 0;
    virtual int getAttachedWindowID() = 0;

    // The owner's back pointer: set by the owner after creating the transport, cleared before letting it go.
    void* mOwner = nullptr;
};

} // namespace net
} // namespace tovri
