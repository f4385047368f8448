// The curl service of a window and its http loader, on the test thread, against a loopback HTTP server.
#include "NetTestSupport.h"

#include "../../support/HeapPeak.h"
#include "../../support/LogCapture.h"

#include "core/net/IXMLHttpRequest.h"
#include "core/net/LoadItem.h"

#include <cstdlib>
#include <chrono>
#include <thread>

namespace {

using namespace tovri;
using namespace tovri::net;
using nettest::CountingTable;
using nettest::hint;
using nettest::loadThrough;
using nettest::streamText;

// Drives a window's curl service without a window: a test creates the service, sets up answers on
// a loopback server and ticks on its own thread until the load's completion has run. Loads enter
// through LCSLoader, or as a LoadItem whose handle the test makes and adds by hand, and come back
// as a stream, an address and a curl result code. CountingTable counts the passes of a tick where
// the time budget matters. The BinaryData tests at the end check the growth and the limit of the
// buffer that received bodies are gathered in.
constexpr int kWindowId = 9001;

TEST(LibCurlService, ConstructionSetsTheDocumentedDefaults) {
    LibCurlService service(kWindowId);
    EXPECT_NE(service.getMultiHandle(), nullptr);
    EXPECT_EQ(service.getTickTimeout(), 1.0);
    EXPECT_EQ(service.getHttpVersion(), kHttpVersionNone);
    EXPECT_EQ(service.getMinSSLVersion(), kSSLVersionNotSet);
    EXPECT_EQ(service.getWindowId(), kWindowId);
    EXPECT_TRUE(service.getAllNetItems().empty());
    // Destroying a null request counts as done.
    EXPECT_TRUE(service.destroyXMLHttpRequest(nullptr));
}

TEST(LibCurlService, ATickWithoutTransfersRunsExactlyOnePass) {
    LibCurlService service(kWindowId);
    CountingTable counting;
    service.tick(0.016f);
    // With nothing to transfer, the tick does not repeat passes to use up its budget.
    EXPECT_EQ(CountingTable::sWaits, 1);
    EXPECT_EQ(CountingTable::sPerforms, 1);
    // Without a multi handle the tick makes one first.
    service.clear();
    EXPECT_EQ(service.getMultiHandle(), nullptr);
    // The counters are static and run on over ticks. Without the reset, the count after the next
    // tick would be 2.
    CountingTable::reset();
    service.tick(0.016f);
    EXPECT_NE(service.getMultiHandle(), nullptr);
    EXPECT_EQ(CountingTable::sPerforms, 1);
}

// Takes the bytes without keeping them, as a transfer that keeps receiving.
size_t discard(char*, size_t size, size_t count, void* user) {
    // user is the LoadItem behind the handle, and its service can be null. The service is told of
    // the progress because a tick makes further passes only while data arrives.
    if (LibCurlService* s = static_cast<LoadItem*>(user)->getService())
        s->setProgress();
    // curl takes any other count as a write error and would end the transfer.
    return size * count;
}

TEST(LibCurlService, TheTickBudgetBoundsThePassesWhileDataKeepsComing) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route big;
    // 4 GiB, so the body cannot run out during the test. The ll suffix is needed: 4 << 30 does not
    // fit in an int.
    big.bodySize = 4ll << 30;
    server.route("/big", big);
    LibCurlService service(kWindowId);
    bool done = false;
    // The item is on the stack, so its transfer has to end before the test returns; the clear() at
    // the end sees to that.
    LoadItem item(&service, Uri(server.url("/big").c_str()),
                  [&](const ObjectPtr<DataStream>&, const Uri&, int) { done = true; });
    void* handle = service.createCURLHandle(item.mUri, &item);
    // Replaces the write function before the transfer is added, so that the huge body is not
    // gathered in memory.
    tovri_curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_WRITEFUNCTION, &discard);
    // 0 switches off curl's limit on the whole transfer, which must not end the load while passes
    // are counted.
    tovri_curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_TIMEOUT_MS, 0L);
    service.addCurlHandler(handle);
    // Until the body flows.
    clocks::pollUntil([&] { return item.mHeaderCount > 0; }, [&] { service.tick(0.0f); });
    CountingTable counting;
    // Each tick finds the socket refilled while the test slept. A budget of 0 ms: every tick stops after its first
    // pass.
    const auto refill = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    service.setTickTimeout(0.0);
    for (int i = 0; i < 10; ++i) {
        refill();
        CountingTable::reset();
        service.tick(0.0f);
        EXPECT_EQ(CountingTable::sPerforms, 1);
    }
    // A budget of 200 ms: a tick goes on while data arrives, and no pass starts after the budget is spent (the
    // margin only covers the moment between the check and the next pass on a busy machine).
    service.setTickTimeout(200.0);
    // A single tick may find the socket empty early, so only the longest of the five has to show
    // more than one pass.
    int longest = 0;
    for (int i = 0; i < 5; ++i) {
        refill();
        CountingTable::reset();
        service.tick(0.0f);
        longest = std::max(longest, CountingTable::sPerforms);
        // Starts at 1 because pass 0 is the reference. With a budget of 200 ms, a pass that begins
        // more than 250 ms after the first one fails the test.
        for (size_t p = 1; p < CountingTable::sPassStarts.size(); ++p)
            EXPECT_LE(CountingTable::sPassStarts[p] - CountingTable::sPassStarts[0], 200.0 + 50.0);
    }
    EXPECT_GT(longest, 1);
    EXPECT_FALSE(done);
    // The load was still open just before, so it is clear() that runs its completion.
    service.clear();
    EXPECT_TRUE(done);
}

TEST(LibCurlService, LoadsGiveStreamsWithStatusAndHeaderHints) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route ok;
    ok.body = "page body";
    // The value of X contains the separator ": " itself and shows where the split stops.
    ok.headers = {{"X", "a: b"}, {"ETag", "\"v1\""}, {"Cache-Control", "max-age=60"}};
    ok.rawHeaders = {"Tight:value"};
    server.route("/ok", ok);
    LibCurlService service(kWindowId);
    const nettest::Loaded r = loadThrough(service, Uri(server.url("/ok").c_str()));
    EXPECT_EQ(r.code, 0);
    ASSERT_TRUE(r.stream);
    EXPECT_EQ(streamText(r.stream), "page body");
    EXPECT_EQ(hint(r.stream, "http_status_code"), "200");
    // A value holding ": " keeps only its first part; quotes stay; a line without ": " gives nothing.
    EXPECT_EQ(hint(r.stream, "X"), "a");
    EXPECT_EQ(hint(r.stream, "ETag"), "\"v1\"");
    EXPECT_EQ(hint(r.stream, "Cache-Control"), "max-age=60");
    // Neither the part before the colon nor the whole line may turn up as a hint.
    EXPECT_EQ(r.stream->getHints()->has("Tight"), false);
    EXPECT_EQ(r.stream->getHints()->has("Tight:value"), false);
    EXPECT_EQ(r.uri, server.url("/ok"));
    EXPECT_EQ(service.getTransferCount(), 0u);
}

TEST(LibCurlService, FailedLoadsGiveNoStreamAndTheirCode) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    LibCurlService service(kWindowId);
    // A 404 or 500 is a finished transfer for curl, so the code is 0 and only the missing stream
    // shows the failure. The other codes are curl's own: 6 for a host that does not resolve, 7 for
    // a refused connection, 1 for a protocol that is not allowed.
    struct Case {
        std::string url;
        int code;
    } cases[] = {
        {server.url("/__status/404"), 0},
        {server.url("/__status/500"), 0},
        {"http://nonexistent.invalid/x", 6},
        {"http://127.0.0.1:" + std::to_string(netkit::refusedPort()) + "/", 7},
        // A redirect may not lead to a local file.
        {server.url("/__redirect?to=file:///etc/passwd"), 1},
    };
    for (const Case& c : cases) {
        const nettest::Loaded r = loadThrough(service, Uri(c.url.c_str()));
        EXPECT_FALSE(r.stream) << c.url;
        EXPECT_EQ(r.code, c.code) << c.url;
        // The completion runs exactly once for a failed load too, so a caller can release its
        // state there.
        EXPECT_EQ(r.calls, 1) << c.url;
    }
}

TEST(LibCurlService, RedirectsDeliverTheEffectiveAddress) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route target;
    target.body = "landed";
    server.route("/target", target);
    netkit::Route nowhere;
    nowhere.status = 302;
    nowhere.body = "no location";
    server.route("/nowhere", nowhere);
    LibCurlService service(kWindowId);
    const nettest::Loaded followed = loadThrough(service, Uri(server.url("/__redirect?to=/target").c_str()));
    EXPECT_EQ(streamText(followed.stream), "landed");
    // The completion reports the address the redirect ended at, not the one requested.
    EXPECT_EQ(followed.uri, server.url("/target"));
    // A 302 that leads nowhere still completes with its body.
    const nettest::Loaded stuck = loadThrough(service, Uri(server.url("/nowhere").c_str()));
    EXPECT_EQ(streamText(stuck.stream), "no location");
    EXPECT_EQ(hint(stuck.stream, "http_status_code"), "302");
    EXPECT_EQ(stuck.uri, server.url("/nowhere"));
}

TEST(LibCurlService, TheValidatorHintFollowsTheUserAgentAndA304CarriesAStream) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route cached;
    cached.body = "fresh";
    cached.etag = "\"x\"";
    server.route("/cached", cached);
    LibCurlService service(kWindowId);
    Uri uri(server.url("/cached").c_str());
    // The hint holds a complete header line, name included. The quotes belong to the validator and
    // have to match the route's etag.
    uri.setHint("http_validate_flag", "If-None-Match: \"x\"");
    const nettest::Loaded r = loadThrough(service, uri);
    EXPECT_EQ(r.code, 0);
    ASSERT_TRUE(r.stream);
    // Unlike a 404, a 304 brings a stream, though an empty one. The caller has to read the status
    // hint to tell it from an empty page.
    EXPECT_EQ(hint(r.stream, "http_status_code"), "304");
    EXPECT_EQ(r.stream->getLength(), 0u);
    const std::vector<netkit::Request> seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    int agentAt = -1;
    int validatorAt = -1;
    for (size_t i = 0; i < seen[0].headers.size(); ++i) {
        if (seen[0].headers[i].first == "User-Agent")
            agentAt = int(i);
        if (seen[0].headers[i].first == "If-None-Match")
            validatorAt = int(i);
    }
    // Has to stop the test on failure, since agentAt is used as an index below and would be -1.
    ASSERT_GE(agentAt, 0);
    EXPECT_EQ(validatorAt, agentAt + 1);
    // rfind with position 0 looks only at the beginning, so this checks a prefix and leaves the
    // rest of the agent text open.
    EXPECT_EQ(seen[0].headers[agentAt].second.rfind("Tovri/0.4.1 ", 0), 0u);
    EXPECT_EQ(seen[0].header("If-None-Match"), "\"x\"");
}

TEST(LibCurlService, OnlyHttpAndHttpsAreTaken) {
    LibCurlService service(kWindowId);
    ObjectPtr<LCSLoader> loader(new LCSLoader(&service));
    // Covers local paths with and without a scheme, sockets, and other schemes curl or the engine
    // might know.
    for (const char* url : {"file:///etc/passwd", "/etc/passwd", "ws://127.0.0.1:1/", "wss://127.0.0.1:1/",
                            "about:blank", "ftp://127.0.0.1/x"}) {
        bool called = false;
        // A false return means that the completion will not run, so the caller must not wait for
        // it.
        EXPECT_FALSE(loader->dispatch(Uri(url), [&](const ObjectPtr<DataStream>&, const Uri&, int) { called = true; }))
            << url;
        EXPECT_FALSE(loader->loadData(Uri(url))) << url;
        EXPECT_FALSE(called) << url;
    }
    EXPECT_EQ(service.getTransferCount(), 0u);
}

TEST(LibCurlService, SynchronousLoadOnTheOwnerThreadTicksItself) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route slow;
    slow.body = "waited";
    slow.delayMs = 100;
    server.route("/slow", slow);
    LibCurlService service(kWindowId);
    ObjectPtr<LCSLoader> loader(new LCSLoader(&service));
    // Nobody else ticks the service during this call. The delayed answer can only arrive because
    // loadData ticks while it waits.
    ObjectPtr<DataStream> s = loader->loadData(Uri(server.url("/slow").c_str()));
    ASSERT_TRUE(s);
    EXPECT_EQ(streamText(s), "waited");
    EXPECT_EQ(hint(s, "http_status_code"), "200");
    // A failed synchronous load gives a null stream; there is no completion to carry a code.
    EXPECT_FALSE(loader->loadData(Uri(server.url("/__status/404").c_str())));
    EXPECT_EQ(service.getTransferCount(), 0u);
}

TEST(LibCurlService, ClearCompletesRunningTransfersWith42Once) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route slow;
    // Large and sent slowly in small chunks, so both transfers are still running when clear()
    // comes.
    slow.bodySize = 1 << 20;
    slow.chunkSize = 1024;
    slow.slowMs = 50;
    server.route("/slow", slow);
    LibCurlService service(kWindowId);
    ObjectPtr<LCSLoader> loader(new LCSLoader(&service));
    // The completions write into these records, so they have to stay alive until clear() has run.
    nettest::Loaded first;
    nettest::Loaded second;
    ASSERT_TRUE(loader->dispatch(Uri(server.url("/slow").c_str()), nettest::recordInto(&first)));
    // The second load's completion clears again: that inner clear does nothing.
    ASSERT_TRUE(loader->dispatch(Uri(server.url("/slow?b").c_str()),
                                 [&](const ObjectPtr<DataStream>& s, const Uri& u, int code) {
                                     nettest::recordInto (&second)(s, u, code);
                                     service.clear();
                                 }));
    // Waits until both transfers really run, because clear() is meant to meet them in the middle.
    clocks::pollUntil([&] { return service.getRunningCount() == 2; }, [&] { service.tick(0.0f); }, 20.0);
    service.clear();
    EXPECT_EQ(first.calls, 1);
    // 42 is curl's code for a transfer aborted by a callback; here the service hands it out itself
    // for loads it drops.
    EXPECT_EQ(first.code, 42);
    EXPECT_FALSE(first.stream);
    EXPECT_EQ(first.uri, server.url("/slow"));
    // The inner clear() came while this completion was running. A second round over the items
    // would have made this 2.
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.code, 42);
    EXPECT_EQ(service.getMultiHandle(), nullptr);
    EXPECT_EQ(service.getTransferCount(), 0u);
    // The next load makes a new multi handle.
    netkit::Route quick;
    quick.body = "again";
    server.route("/quick", quick);
    EXPECT_EQ(streamText(loadThrough(service, Uri(server.url("/quick").c_str())).stream), "again");
}

TEST(LibCurlService, StatisticsFollowEachRequestByItsPath) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route body;
    body.body = std::string(5000, 's');
    server.route("/stat", body);
    LibCurlService service(kWindowId);
    int notified = 0;
    service.mStatListeners.push_back([&] { ++notified; });
    loadThrough(service, Uri(server.url("/stat").c_str()));
    ResStatMap table;
    double first = -1.0;
    // getResStat gives the same number as its result and through first. The macro takes first by
    // reference, so it is compared after the call has written it; the -1.0 from before would show
    // a value that was never set.
    EXPECT_EQ(service.getResStat(table, first), first);
    EXPECT_GT(first, 0.0);
    // The key is the path alone, without host and port.
    ASSERT_EQ(table.count("/stat"), 1u);
    const ResStat& s = table["/stat"];
    EXPECT_EQ(s.key, "/stat");
    EXPECT_EQ(s.status, 200);
    EXPECT_EQ(s.size, 5000u);
    EXPECT_EQ(s.loaded, 5000u);
    EXPECT_GT(s.endTime, 0.0);
    // Begin, at least one data update, and the end.
    EXPECT_GE(notified, 3);
    // endStat keeps a finished record; updateStat of an unknown key does nothing.
    service.endStat("/stat", 1, 404);
    service.getResStat(table, first);
    EXPECT_EQ(table["/stat"].status, 200);
    service.updateStat("/unknown", 5, "x");
    service.getResStat(table, first);
    EXPECT_EQ(table.count("/unknown"), 0u);
}

TEST(LibCurlService, TimingTextIsKeptForItemsInDebugMode) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    LibCurlService service(kWindowId);
    bool done = false;
    // The service does not delete the item after its completion. That lets the test read the
    // timing text afterwards, and makes the delete below the test's duty.
    auto* item = new LoadItem(&service, Uri(server.url("/__echo").c_str()),
                              [&](const ObjectPtr<DataStream>&, const Uri&, int) { done = true; });
    // Set before the handle is made, so the whole transfer runs in debug mode.
    item->mDebug = true;
    service.addCurlHandler(service.createCURLHandle(item->mUri, item));
    clocks::pollUntil([&] { return done; }, [&] { service.tick(0.0f); });
    ASSERT_TRUE(done);
    const std::string text = item->mDebugText.c_str();
    EXPECT_EQ(text.rfind("{\"total_time\":\"", 0), 0u) << text;
    EXPECT_NE(text.find("\"speed_upload\":\""), std::string::npos);
    EXPECT_EQ(item->mHttpStatus, 200);
    EXPECT_EQ(item->mCurlResult, 0);
    delete item;
}

TEST(LibCurlService, HttpsNeedsATrustedCertificate) {
    const netkit::TestCa& ca = netkit::testCa();
    ASSERT_TRUE(ca.ok);
    netkit::Server server(netkit::Server::Kind::kHttps);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    r.body = "tls page";
    server.route("/p", r);
    LibCurlService service(kWindowId);
    // A value inherited from the environment could make the certificate trusted and spoil the
    // first load.
    unsetenv("TwCaFile");
    const nettest::Loaded untrusted = loadThrough(service, Uri(server.url("/p").c_str()));
    EXPECT_FALSE(untrusted.stream);
    // 60 is curl's code for a certificate that could not be verified.
    EXPECT_EQ(untrusted.code, 60);
    // The same service is used again, so the new value has to take effect without making another
    // service.
    setenv("TwCaFile", ca.caFile.c_str(), 1);
    const nettest::Loaded trusted = loadThrough(service, Uri(server.url("/p").c_str()));
    // The environment belongs to the whole process; later tests must not inherit this authority.
    unsetenv("TwCaFile");
    EXPECT_EQ(streamText(trusted.stream), "tls page");
}

// An http body past the limit of received bodies ends the load with curl's write error and a log line, whether its
// length was announced or not; one that fits loads whole.
TEST(LibCurlService, ABodyPastTheLimitEndsTheLoad) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    logcapture::ScopedLogCapture log;
    nettest::ScopedBodyLimit limit(32768);
    LibCurlService service(kWindowId);
    // 1 << 20 is 1048576 bytes, 32 times the limit, while the last case is exactly 32768 and still
    // passes. With chunked sending no length is announced, so the limit has to hold against the
    // bytes as they arrive.
    struct Case {
        const char* path;
        long long size;
        bool chunked;
        int code;
    } cases[] = {
        {"/announced", 1 << 20, false, 23},
        {"/chunked", 1 << 20, true, 23},
        {"/fits", 32768, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        server.route(c.path, netkit::Route::generated(c.size, c.chunked));
        const nettest::Loaded got = loadThrough(service, Uri(server.url(c.path).c_str()));
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(bool(got.stream), c.code == 0);
        if (got.stream) {
            EXPECT_EQ(got.stream->getLength(), 32768u);
            // The limit plus the one spare byte the buffer keeps: 32768 + 1.
            EXPECT_LE(got.stream->getCapacity(), 32769u);
        }
    }
    // One line for each of the two refused loads and none for the one that fits.
    EXPECT_EQ(log.count("passes the limit of 32768 bytes: the load ends"), 2u);
    // The memory a refused body takes stays near the limit and curl's receive buffer, far below the body.
    if (heappeak::available()) {
        netkit::Route big;
        // 8 MiB without an announced length. Holding all of it would go far past the 2 MiB allowed
        // below.
        big.bodySize = 8 << 20;
        big.chunked = true;
        big.chunkSize = 65536;
        server.route("/big", big);
        nettest::Loaded got;
        const int64_t peak = heappeak::measure([&] { got = loadThrough(service, Uri(server.url("/big").c_str())); });
        EXPECT_EQ(got.code, 23);
        EXPECT_LT(peak, int64_t(2) << 20);
    }
}

TEST(BinaryData, ABoundedAppendNeverGrowsPastItsLimit) {
    DataStream s;
    struct Step {
        unsigned length;
        bool taken;
        unsigned size;
        unsigned capacity;
    } steps[] = {
        {3, true, 3, 6},   // twice the need, under the limit
        {4, true, 7, 11},  // twice would be 14: the limit and the spare byte
        {3, true, 10, 11}, // exactly the limit
        {1, false, 10, 11} // one past it: refused, nothing changes
    };
    // The steps share one stream and build on each other: the length goes 3, 7, 10, and the
    // refused byte leaves it at 10.
    for (const Step& st : steps) {
        const std::string bytes(st.length, 'x');
        // The limit of 10 counts content bytes. The capacity may reach 11, since the spare byte is
        // not counted.
        EXPECT_EQ(s.appendBounded(bytes.data(), st.length, 10), st.taken) << st.length;
        EXPECT_EQ(s.getLength(), st.size);
        EXPECT_EQ(s.getCapacity(), st.capacity);
    }
}

TEST(BinaryData, ReserveMakesRoomOnceAndKeepsTheBytes) {
    DataStream s;
    s.appendData("ab", 2);
    s.reserve(10);
    // 10 bytes asked for and one spare.
    EXPECT_EQ(s.getCapacity(), 11u);
    const uint8_t* room = s.getData();
    s.appendData("cdefghij", 8);
    // The same address means no new allocation: 2 + 8 = 10 bytes fit in the reserved room.
    EXPECT_EQ(s.getData(), room);
    EXPECT_EQ(std::string(s.getChars(), s.getLength()), "abcdefghij");
    s.reserve(4); // never shrinks
    EXPECT_EQ(s.getCapacity(), 11u);
    s.appendData("k", 1); // past the room: grows as before
    // The need is now 11 bytes, which leaves no spare byte in a capacity of 11, so it grows to 2 *
    // 11 = 22.
    EXPECT_EQ(s.getCapacity(), 22u);
    EXPECT_EQ(std::string(s.getChars(), s.getLength()), "abcdefghijk");
}

TEST(BinaryData, AppendGrowsToTwiceTheNeedKeepingOneSpareByte) {
    DataStream s;
    // The lengths after the appends are 1, 3 and 6. The last step shows the spare byte: 6 bytes
    // would just fit in a capacity of 6, but none would be left over, so it grows to 12.
    const unsigned expected[] = {2, 6, 12};
    const char* chunks[] = {"a", "bc", "def"};
    for (int i = 0; i < 3; ++i) {
        s.appendData(chunks[i], unsigned(std::strlen(chunks[i])));
        EXPECT_EQ(s.getCapacity(), expected[i]) << i;
    }
    EXPECT_EQ(std::string(s.getChars(), s.getLength()), "abcdef");
}

} // namespace
