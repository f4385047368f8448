#pragma once
// The WebSocket transport of a window over the host curl's "ws" and "wss" transfers: messages go out and come in
// as chunks with a 25-byte header through the transfer's read and write functions. Made by the window's curl
// service; lives on the window's thread and reports through the four callbacks of its creation record.

#include "common/private/stringT.h"
#include "core/helper/DataStream.h"
#include "core/net/IWebSocket.h"

#include <cstddef>
#include <cstdint>

namespace tovri {
namespace net {

class LibCurlService;
class LoadItem;

// The chunk header exchanged with the host curl: marker, type (LE 32), final flag (1 byte), length (LE 32).
constexpr char kCurlWsHeaderFlag[] = "libcurlwebsocket";
constexpr int kCurlWsHeaderMarkerSize = 16;
constexpr int kCurlWsHeaderSize = kCurlWsHeaderMarkerSize + 9;

class LibWebSocket : public IWebSocket {
public:
    enum ReadyState : int32_t { kCreated = -1, kConnecting = 0, kOpen = 1, kClosing = 2, kClosed = 3 };

    LibWebSocket(int windowId, LibCurlService* service, const WebSocketCreatorInfo& info);
    ~LibWebSocket() override;

    // IWebSocket
    void closeAsync() override;
    void connectAsync(void (*callback)(IWebSocket*)) override;
    // Past the view's memory budget (or the queue's bounds) the message is not queued: the connection fails, as
    // for a message received past it.
    void sendAsync(char* data, int size, bool binary) override;
    uint64_t bufferedAmount() const override { return mQueued + mUnsent; }
    void setCredentials(const char*, const char*, bool) override {}
    void setProxy(const char* address, const char* user, const char* password) override;
    bool isConnectionClosed() override { return true; }
    int getAttachedWindowID() override { return mWindowId; }

    int32_t getReadyState() const { return mReadyState; }
    const stringT& getUrl() const { return mUrl; }
    const stringT& getProtocols() const { return mProtocols; }
    const stringT& getHostAddress() const { return mHostAddress; }
    const stringT& getOrigin() const { return mOrigin; }
    const stringT& getProxy() const { return mProxy; }
    // The resolve entry connectAsync gives the transfer, or "" when the url's scheme is not ws or wss.
    static stringT resolveEntry(const stringT& url, const stringT& hostAddress);
    // Bytes of queued send records not yet handed to the host curl.
    size_t getPendingSendBytes() const;

    // The transfer's libcurl read and write functions (user data: the transport).
    static size_t readCallback(char* buffer, size_t size, size_t count, void* transport);
    static size_t writeCallback(char* data, size_t size, size_t count, void* transport);

private:
    // Appends to the message under the limit of received bodies and the view's memory budget; false (logged) past
    // either.
    bool appendToMessage(const unsigned char* bytes, size_t n);
    // Hands the message on, its copy's bytes taken from the view's budget; false (logged) when it has no room.
    bool deliverMessage();
    // The window's budget, found once; null once the window is gone.
    ViewMemory* budget();
    void onTransferEnd(int code);
    void appendRecord(int32_t type, const unsigned char* data, size_t size);
    // Makes the send queue's room for bytes more, its growth taken from the view's budget; false when either has
    // none.
    bool makeSendRoom(size_t bytes);

    void (*mOnOpen)(IWebSocket*);
    void (*mOnClose)(IWebSocket*, int, const char*, bool);
    void (*mOnReceive)(IWebSocket*, const ReceiveData&);
    void (*mOnError)(IWebSocket*, const char*);
    ObjectID mServiceId;
    stringT mUrl;
    stringT mProtocols;
    stringT mHostAddress;
    stringT mProxy;
    stringT mOrigin;
    void* mHandle = nullptr;
    int32_t mReadyState = kCreated;
    // Incoming: payload bytes of the current chunk still expected, the message's type and the chunk's final flag.
    int32_t mExpected = 0;
    int32_t mMessageType = 0;
    bool mFinal = false;
    // The limit a message passed (the transfer ends with an error), 0 while none did.
    uint32_t mPassedLimit = 0;
    // A message passed the view's memory budget (the transfer ends with an error).
    bool mPassedBudget = false;
    // The window's budget (a reference held) and what the message buffer's room holds of it.
    ViewMemory* mBudget = nullptr;
    uint64_t mCharged = 0;
    ObjectPtr<DataStream> mMessage;
    LoadItem* mItem = nullptr;
    // Outgoing: records (LE type, LE size, bytes); bytes of the current record still to send; read position.
    ObjectPtr<DataStream> mSendBuffer;
    int32_t mSendLeft = 0;
    // The current record is a message (not a close); the application bytes queued, and those of sends never
    // queued; what the queue's room holds of the view's budget; a send found no room (the transfer aborts).
    bool mSendingData = false;
    uint64_t mQueued = 0;
    uint64_t mUnsent = 0;
    uint64_t mSendCharged = 0;
    bool mSendFull = false;
    uint64_t mReadPos = 0;
    int32_t mWindowId;
};

} // namespace net
} // namespace tovri
