// The curl service inside a page window: its tick, its settings, loads from other threads, pages over http, and
// transfers that outlive their window.
#include "NetTestSupport.h"

#include "../html/support/H5WindowTestSupport.h"

#include "core/helper/AsynQueue.h"
#include "core/helper/DataStreamMgr.h"
#include "core/helper/HtmlMgr.h"
#include "core/html/window/H5Window.h"

#include <atomic>
#include <thread>

namespace {

using namespace tovri;
using windowtest::WindowFixture;

struct WindowNet : WindowFixture {};

TEST_F(WindowNet, TheWindowTickDrivesItsCurlService) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    r.body = "through the window";
    server.route("/w", r);
    H5Window w(601);
    ASSERT_NE(w.getCurlService(), nullptr);
    nettest::Loaded out;
    // The callback writes into a local of the test, so the load has to finish before the test
    // returns.
    w.getWindowDataStream()->loadDataAsync(Uri(server.url("/w").c_str()), nettest::recordInto(&out));
    ASSERT_TRUE(tickUntil(w, [&] { return out.done; }));
    EXPECT_EQ(nettest::streamText(out.stream), "through the window");
    EXPECT_EQ(nettest::hint(out.stream, "http_status_code"), "200");
    EXPECT_EQ(out.code, 0);
}

namespace framed {
// The socket takes plain functions that cannot capture anything, so the messages go into a
// variable at namespace scope. It outlives a test and must be cleared before use.
std::vector<std::string> received;
void onConnect(net::ITcpSocket*, bool) {}
void onClose(net::ITcpSocket*, int) {}
void onReceive(net::ITcpSocket*, const unsigned char* data, unsigned long size) {
    received.emplace_back(reinterpret_cast<const char*>(data), size);
}
} // namespace framed

TEST_F(WindowNet, FramedTcpMessagesArriveInTheWindowsTick) {
    netkit::Server server(netkit::Server::Kind::kTcpFrames);
    ASSERT_TRUE(server.ok());
    framed::received.clear();
    H5Window w(604);
    ObjectPtr<net::ITcpSocket> socket =
        w.getCurlService()->createTcpSocket(&framed::onConnect, &framed::onClose, &framed::onReceive, 4);
    socket->connect("127.0.0.1", server.port());
    // The window ticks the socket (a per-frame tickable) after its curl service.
    ASSERT_TRUE(tickUntil(w, [&] { return framed::received.size() >= 4; }));
    // The list checks framing as well as order: "split-message" arrives as one entry, and a frame
    // without payload still counts as a message, which makes four.
    EXPECT_EQ(framed::received, (std::vector<std::string>{"first", "second", "split-message", ""}));
    // The test keeps ticking after the close until the service has dropped the transfer, so none
    // is left when the window goes.
    socket->close();
    ASSERT_TRUE(tickUntil(w, [&] { return w.getCurlService()->getTransferCount() == 0; }));
}

TEST_F(WindowNet, TheWindowsNetworkSettingsLiveInItsService) {
    H5Window w(602);
    net::LibCurlService* s = w.getCurlService();
    // Values set through the window are read back from the service, which shows that the window
    // keeps no separate copy that could differ.
    w.setNetTimeout(7.5);
    EXPECT_EQ(s->getTickTimeout(), 7.5);
    EXPECT_EQ(w.getNetTimeout(), 7.5);
    w.setHttpVersion(2);
    EXPECT_EQ(int(s->getHttpVersion()), 2);
    EXPECT_EQ(w.getMinSSLVersion(), "");
    w.setMinSSLVersion("1.2");
    // 6 is curl's constant for TLS 1.2. The window's getter turns it back into "1.2".
    EXPECT_EQ(int(s->getMinSSLVersion()), 6);
    EXPECT_EQ(w.getMinSSLVersion(), "1.2");
    // An unknown version text is ignored and the earlier setting stays, so a typing error does not
    // lower the minimum to curl's default.
    w.setMinSSLVersion("9.9");
    EXPECT_EQ(int(s->getMinSSLVersion()), 6);
}

TEST_F(WindowNet, ASynchronousLoadFromAnotherThreadRunsOnTheWindowThread) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    r.body = "fetched for a worker";
    server.route("/sync", r);
    H5Window w(603);
    // The manager is fetched on the window thread, and the worker uses only this reference.
    ObjectPtr<DataStreamMgr> mgr = w.getWindowDataStream();
    std::atomic<bool> done{false};
    ObjectPtr<DataStream> got;
    std::thread worker([&] {
        // loadData blocks the worker until the transfer is over. The stream is stored before the
        // flag is raised, and the test reads it only after joining the worker.
        got = mgr->loadData(Uri(server.url("/sync").c_str()));
        done = true;
    });
    // The worker's transfer only advances in the window's ticks.
    const bool finished = tickUntil(w, [&] { return done.load(); });
    // The join comes before the assertion, because leaving the test with a joinable thread would
    // terminate the program.
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(nettest::streamText(got), "fetched for a worker");
    EXPECT_EQ(nettest::hint(got, "http_status_code"), "200");
}

TEST_F(WindowNet, AnAsynchronousLoadStartedOnAnotherThreadCompletesOnTheWindowThread) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    r.body = "async";
    server.route("/a", r);
    H5Window w(604);
    ObjectPtr<DataStreamMgr> mgr = w.getWindowDataStream();
    nettest::Loaded out;
    std::atomic<int> completedOn{0};
    std::thread starter([&] {
        mgr->loadDataAsync(Uri(server.url("/a").c_str()), [&](const ObjectPtr<DataStream>& s, const Uri& u, int code) {
            // Records which thread runs the callback. The starter thread has been joined before
            // the first tick, so the load has to complete on the thread that ticks.
            completedOn = hf_getCurrentThreadID();
            nettest::recordInto (&out)(s, u, code);
        });
    });
    starter.join();
    ASSERT_TRUE(tickUntil(w, [&] { return out.done; }));
    EXPECT_EQ(completedOn.load(), hf_getCurrentThreadID());
    EXPECT_EQ(nettest::streamText(out.stream), "async");
}

TEST_F(WindowNet, LoadsOfAWindowThatGoesEndOnceAndNeverAfterIt) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route slow;
    // One megabyte sent slowly keeps the transfer running through the few ticks below, so the
    // window is destroyed in the middle of it.
    slow.bodySize = 1 << 20;
    slow.slowMs = 50;
    server.route("/slow", slow);
    // These three are declared outside the window's block because the callback refers to them and
    // may still run while the window is being destroyed.
    nettest::Loaded out;
    bool windowGone = false;
    int callsAfterGone = 0;
    {
        H5Window w(605);
        w.getWindowDataStream()->loadDataAsync(Uri(server.url("/slow").c_str()),
                                               [&](const ObjectPtr<DataStream>& s, const Uri& u, int code) {
                                                   if (windowGone)
                                                       ++callsAfterGone;
                                                   nettest::recordInto (&out)(s, u, code);
                                               });
        // A few ticks get the transfer going without giving it time to finish.
        for (int i = 0; i < 5; ++i)
            w.tick();
    }
    windowGone = true;
    // The transfer ended with the window's page: once, as cleared, never afterwards.
    EXPECT_LE(out.calls, 1);
    // The load may end without any callback or with exactly one. In that case the code is 42,
    // curl's code for a transfer aborted by a callback, and there is no stream.
    if (out.calls == 1) {
        EXPECT_EQ(out.code, 42);
        EXPECT_FALSE(out.stream);
    }
    EXPECT_EQ(callsAfterGone, 0);
}

TEST_F(WindowNet, APageLoadsOverHttpAndAClearedPageEndsItsLoads) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    const std::vector<uint8_t> page =
        windowtest::compiledPage("<html><body><div id=\"x\">over http</div></body></html>");
    netkit::Route r;
    // The string is built from the byte range, so zero bytes in the compiled page do not cut it
    // short.
    r.body = std::string(page.begin(), page.end());
    server.route("/page.tov", r);
    H5Window w(606);
    w.initWindow(320, 240, &draw, &host);
    // Zero only means that the load was started. The outcome arrives later in host.loads, which
    // the test waits for after the document appears.
    ASSERT_EQ(w.loadPageFromUrl(Uri(server.url("/page.tov").c_str())), 0);
    ASSERT_TRUE(tickUntil(w, [&] { return w.getDocument() != nullptr; }));
    ASSERT_TRUE(tickUntil(w, [&] { return !host.loads.empty(); }));
    EXPECT_EQ(host.loads.back().first, server.url("/page.tov"));
    EXPECT_EQ(host.loads.back().second, 0);
    EXPECT_EQ(eval(w, "document.getElementById('x').innerHTML"), "over http");
    // A page that is not there shows the built-in not-found page.
    host.loads.clear();
    ASSERT_EQ(w.loadPageFromUrl(Uri(server.url("/missing.tov").c_str())), 0);
    // The list was emptied before this load, so the wait cannot be satisfied by the first page's
    // entry.
    ASSERT_TRUE(tickUntil(w, [&] { return !host.loads.empty(); }));
    EXPECT_NE(host.loads.back().second, 0);
}

// The page sees the user agent that its window's requests carry: the page load's and an XMLHttpRequest's.
TEST_F(WindowNet, NavigatorUserAgentIsTheOneRequestsCarry) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    const std::vector<uint8_t> page = windowtest::compiledPage("<html><body>ua</body></html>");
    netkit::Route r;
    r.body = std::string(page.begin(), page.end());
    server.route("/page.tov", r);
    netkit::Route text;
    text.body = "t";
    server.route("/x", text);
    H5Window w(607);
    w.initWindow(320, 240, &draw, &host);
    ASSERT_EQ(w.loadPageFromUrl(Uri(server.url("/page.tov").c_str())), 0);
    ASSERT_TRUE(tickUntil(w, [&] { return !host.loads.empty(); }));
    // done is a global of the page, so later eval calls can read it. onloadend fires after success
    // and after failure, so the poll ends either way.
    eval(w, "var done = false; var x = new XMLHttpRequest(); x.onloadend = function () { done = true; };"
            "x.open('GET', " +
                netkit::jsonString(server.url("/x")) + "); x.send();");
    ASSERT_TRUE(tickUntil(w, [&] { return eval(w, "done") == "true"; }));
    const std::string agent = eval(w, "navigator.userAgent");
    // The script's value is compared with the library's own and, further down, with the header the
    // server received, so all three have to agree.
    EXPECT_EQ(agent, std::string(HtmlMgr::userAgent().c_str()));
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_EQ(agent.rfind("Tovri/", 0), 0u) << agent;
    const std::vector<netkit::Request> seen = server.requests();
    // Exactly two requests are expected, the page and the script's, so the loop below cannot pass
    // with one of them absent.
    ASSERT_EQ(seen.size(), 2u);
    for (const netkit::Request& q : seen)
        EXPECT_EQ(q.header("User-Agent"), agent) << q.target;
}

} // namespace
