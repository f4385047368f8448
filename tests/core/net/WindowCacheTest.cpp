// The resource cache on a window's loads against a loopback server: a fresh copy is served without a request, a
// stale one is revalidated with its entity tag and a 304 brings the stored bytes back.
#include "NetTestSupport.h"

#include "../html/support/H5WindowTestSupport.h"

#include "core/helper/DataStreamMgr.h"
#include "core/html/window/H5Window.h"
#include "core/net/CacheMgr.h"

#include <ctime>

namespace {

using namespace tovri;
using windowtest::WindowFixture;

// Seconds added to the real time that the cache sees, so a test can age a stored copy without
// waiting. It is global because the cache takes its clock as a plain function, and SetUp resets it
// for each test.
int64_t gOffset = 0;
int64_t offsetNow() {
    return int64_t(::time(nullptr)) + gOffset;
}

struct WindowCache : WindowFixture {
    std::string root;
    ObjectPtr<CacheMgr> cache;
    void SetUp() override {
        WindowFixture::SetUp();
        // A value left in the environment could switch off the cache that is created below.
        unsetenv("TwCache");
        gOffset = 0;
        root = netkit::makeTempDir("wcache");
        cache = new CacheMgr();
        cache->setClock(&offsetNow);
        cache->setWritablePath(root.c_str());
        cache->init();
    }
    void TearDown() override {
        // The manager goes before its directory is removed and before the window fixture is torn
        // down.
        cache = nullptr; // takes its hooks out
        netkit::removeTempDir(root);
        WindowFixture::TearDown();
    }
    // Makes an asynchronous load look synchronous by ticking the window until the callback has
    // filled the result.
    nettest::Loaded load(H5Window& w, const std::string& url) {
        nettest::Loaded out;
        w.getWindowDataStream()->loadDataAsync(Uri(url.c_str()), nettest::recordInto(&out));
        EXPECT_TRUE(tickUntil(w, [&] { return out.done; }));
        return out;
    }
};

TEST_F(WindowCache, FreshWithinMaxAgeThenRevalidatedWith304) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    r.body = "\x89PNG image bytes";
    r.etag = "\"img-1\"";
    r.headers = {{"Cache-Control", "max-age=60"}, {"Content-Type", "image/png"}};
    server.route("/img.png", r);
    const std::string url = server.url("/img.png");
    H5Window w(611);

    nettest::Loaded first = load(w, url);
    EXPECT_EQ(nettest::streamText(first.stream), r.body);
    EXPECT_EQ(nettest::hint(first.stream, "http_status_code"), "200");
    ASSERT_TRUE(cache->isInCache(Uri(url.c_str())));

    nettest::Loaded second = load(w, url);
    EXPECT_EQ(nettest::streamText(second.stream), r.body);
    EXPECT_EQ(nettest::hint(second.stream, "inCache"), "true");
    // The count is still one after two loads, so the second was answered from the cache.
    EXPECT_EQ(server.requests().size(), 1u);

    // The stored copy is now at least 61 seconds old against a max-age of 60, so the next load has
    // to ask the server again.
    gOffset = 61; // past max-age
    nettest::Loaded third = load(w, url);
    EXPECT_EQ(nettest::streamText(third.stream), r.body);
    // The hint shows the server's 304, which has no body, so the matching bytes must come from the
    // stored copy.
    EXPECT_EQ(nettest::hint(third.stream, "http_status_code"), "304");
    EXPECT_EQ(nettest::hint(third.stream, "inCache"), "true");
    const std::vector<netkit::Request> seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    bool conditional = false;
    for (const auto& h : seen[1].headers)
        conditional |= h.first == "If-None-Match" && h.second == "\"img-1\"";
    EXPECT_TRUE(conditional);
}

TEST_F(WindowCache, SwitchedOffTheCacheNeitherStoresNorServes) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    r.body = "plain";
    r.headers = {{"Cache-Control", "max-age=600"}};
    server.route("/p", r);
    // Releases the fixture's manager before another one is made.
    cache = nullptr;
    // The variable is set only around the constructor, so the switch must be read there and hold
    // through init().
    setenv("TwCache", "0", 1);
    cache = new CacheMgr();
    unsetenv("TwCache");
    cache->setWritablePath(root.c_str());
    cache->init();
    H5Window w(612);
    EXPECT_EQ(nettest::streamText(load(w, server.url("/p")).stream), "plain");
    EXPECT_EQ(nettest::streamText(load(w, server.url("/p")).stream), "plain");
    // A max-age of 600 would have allowed reuse, so two requests show that nothing was served from
    // the cache.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_FALSE(cache->isInCache(Uri(server.url("/p").c_str())));
}

} // namespace
