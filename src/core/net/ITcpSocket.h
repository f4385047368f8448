#pragma once
// A raw TCP connection of a window, optionally framed into messages with a length prefix.

#include "core/helper/ReferrenceObject.h"

namespace tovri {
namespace net {

class ITcpSocket : public ReferrenceObject {
public:
    ~ITcpSocket() override = default;
    virtual void connect(const char* host, int port) = 0;
    // Answers the number of payload bytes queued.
    virtual unsigned long send(const unsigned char* data, unsigned long size) = 0;
    virtual void close() = 0;
};

using TcpConnectCallback = void (*)(ITcpSocket*, bool);
using TcpCloseCallback = void (*)(ITcpSocket*, int);
using TcpReceiveCallback = void (*)(ITcpSocket*, const unsigned char*, unsigned long);

} // namespace net
} // namespace tovri
