// The process-wide network settings: the two proxy pairs and the network-creator holder.
#include <gtest/gtest.h>

#include "core/net/CurlWrapper.h"
#include "core/net/LibCurlService.h"

namespace {

using namespace tovri;

TEST(NetSettings, ProxyPairsStartEmptyAndSetTogetherOrAlone) {
    // The values differ from the expected ones, so the check shows that the getter writes both
    // outputs even when no proxy is set.
    stringT host = "unchanged";
    int port = -1;
    net::getXHRProxy(host, port);
    EXPECT_EQ(host, "");
    EXPECT_EQ(port, 0);
    host = "unchanged";
    port = -1;
    net::getWebSocketProxy(host, port);
    EXPECT_EQ(host, "");
    EXPECT_EQ(port, 0);

    net::setProxy("h", 8080);
    net::getXHRProxy(host, port);
    EXPECT_EQ(host, "h");
    EXPECT_EQ(port, 8080);
    net::getWebSocketProxy(host, port);
    EXPECT_EQ(host, "h");
    EXPECT_EQ(port, 8080);

    net::setWebSocketProxy("w", 1);
    net::getWebSocketProxy(host, port);
    EXPECT_EQ(host, "w");
    EXPECT_EQ(port, 1);
    net::getXHRProxy(host, port);
    EXPECT_EQ(host, "h");
    EXPECT_EQ(port, 8080);

    // The settings outlive the test, so both pairs are emptied again: this one here, the WebSocket
    // pair in the last line.
    net::setXHRProxy("", 0);
    net::getXHRProxy(host, port);
    EXPECT_EQ(host, "");
    EXPECT_EQ(port, 0);
    net::setWebSocketProxy("", 0);
}

TEST(NetSettings, TheNetCreatorIsOnlyHeld) {
    EXPECT_EQ(net::NetMgr::getNetCreator(), nullptr);
    net::LibCurlService service(1);
    // The holder keeps a bare pointer to an object on the stack. It must be reset before the
    // service goes out of scope, or later readers would get a dangling address.
    net::NetMgr::setNetCreator(&service);
    EXPECT_EQ(net::NetMgr::getNetCreator(), &service);
    net::NetMgr::setNetCreator(nullptr);
    EXPECT_EQ(net::NetMgr::getNetCreator(), nullptr);
}

} // namespace
