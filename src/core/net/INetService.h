#pragma once
// The network service of a window: transfers, script requests, WebSockets and TCP sockets, the tick budget and
// the HTTP and TLS settings.

#include "common/private/StringHash.h"
#include "common/private/stringT.h"
#include "core/helper/ReferrenceObject.h"
#include "core/net/ITcpSocket.h"
#include "core/net/IWebSocket.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace tovri {
namespace net {

class IXMLHttpRequest;
struct XHRCallbacks;

// libcurl's CURL_HTTP_VERSION_* numbering; 0: not set.
enum Curl_HttpVersion : int32_t {
    kHttpVersionNone = 0,
};

// libcurl's CURL_SSLVERSION_* numbering (4 TLS 1.0 ... 7 TLS 1.3); 8: not set.
enum Curl_SSLVersion : int32_t {
    kSSLVersionTLS10 = 4,
    kSSLVersionTLS11 = 5,
    kSSLVersionTLS12 = 6,
    kSSLVersionTLS13 = 7,
    kSSLVersionNotSet = 8,
};

// A running transfer as a host may list it (the engine lists none).
struct NetItem {
    stringT url;
};

// The statistics record of one request, keyed by its URL's path.
struct ResStat {
    stringT key;
    int32_t status = 0;
    uint32_t loaded = 0;
    uint32_t size = 0;
    // Seconds on the engine clock.
    double startTime = 0.0;
    // Seconds on the high-resolution clock; 0 while unfinished.
    double endTime = 0.0;
    stringT text;
};

using ResStatMap = std::unordered_map<stringT, ResStat, bxutil::StringHash>;

class INetService : public ReferrenceObject {
public:
    ~INetService() override = default;
    virtual std::vector<NetItem>& getAllNetItems() = 0;
    virtual double getResStat(ResStatMap& out, double& firstTime) = 0;
    virtual ObjectPtr<IWebSocket> createWebSocket(const WebSocketCreatorInfo& info) = 0;
    virtual IXMLHttpRequest* createXMLHttpRequest(XHRCallbacks& callbacks) = 0;
    virtual bool destroyXMLHttpRequest(IXMLHttpRequest* request) = 0;
    virtual ObjectPtr<ITcpSocket> createTcpSocket(TcpConnectCallback onConnect, TcpCloseCallback onClose,
                                                  TcpReceiveCallback onReceive, int headerSize) = 0;
    virtual double getTickTimeout() = 0;
    virtual void setTickTimeout(const double& ms) = 0;
    virtual Curl_HttpVersion getHttpVersion() = 0;
    virtual void setHttpVersion(const Curl_HttpVersion& version) = 0;
    virtual Curl_SSLVersion getMinSSLVersion() = 0;
    virtual void setMinSSLVersion(const Curl_SSLVersion& version) = 0;
    virtual void tick(float dt) = 0;
};

} // namespace net
} // namespace tovri
