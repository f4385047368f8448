#pragma once
// A raw TCP connection of a window over the host curl's "tcp" transfers, optionally framed into messages that
// carry a 4-byte big-endian length. Made by the window's curl service; lives on the window's thread. Framed
// messages are delivered in the socket's own tick (a per-frame tickable of the window), raw bytes at once.

#include "core/html/window/H5WindowParts.h"
#include "core/net/ITcpSocket.h"
#include "core/net/TcpFramer.h"
#include "core/net/TwStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovri {
namespace net {

class LibCurlService;
class LoadItem;

class TcpSocket : public ITcpSocket, public IWindowTickable {
public:
    enum State : int32_t { kIdle = 0, kConnecting = 1, kConnected = 2, kClosing = 3, kClosed = 4 };

    // The most a peer may announce for one framed message; a longer one ends the connection.
    static constexpr uint32_t kDefaultMaxMessageSize = 16u << 20;
    static void setMaxMessageSize(uint32_t bytes);
    static uint32_t getMaxMessageSize();

    TcpSocket(LibCurlService* service, TcpConnectCallback onConnect, TcpCloseCallback onClose,
              TcpReceiveCallback onReceive, int headerSize);
    ~TcpSocket() override;

    // ITcpSocket
    void connect(const char* host, int port) override;
    unsigned long send(const unsigned char* data, unsigned long size) override;
    void close() override;

    // IWindowTickable: delivers the framed messages received so far.
    void tick(float dt) override;
    const char* name() override { return "TcpSocket"; }

    static size_t writeCallback(char* data, size_t size, size_t count, void* socket);
    static size_t readCallback(char* buffer, size_t size, size_t count, void* socket);

    int32_t getState() const { return mState; }
    const TwStream& getSendStream() const { return mSendStream; }
    size_t getQueuedMessageCount() const { return mReceived.size(); }

private:
    // Moves received bytes into the message being framed; false when the peer announced a length over the limit.
    bool appendData(const unsigned char* data, size_t size);
    void onTransferEnd();

    TcpConnectCallback mOnConnect;
    TcpCloseCallback mOnClose;
    TcpReceiveCallback mOnReceive;
    int32_t mHeaderSize;
    void* mHandle = nullptr;
    LoadItem* mItem = nullptr;
    ObjectID mServiceId;
    std::vector<std::vector<unsigned char>> mReceived;
    // The header and body bytes of the message being received.
    TcpFramer mFramer;
    TwStream mSendStream;
    int32_t mState = kIdle;
};

} // namespace net
} // namespace tovri
