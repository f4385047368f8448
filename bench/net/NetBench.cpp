// Networking: XMLHttpRequest from a page script (1 KB GETs, a 50 MB body) beside the curl program; a 100 MB download
// through a window's curl service ticked 60 times a second (the default 1 ms budget per tick), beside the curl program
// fetching the same body from the same loopback server; and the time of one service tick while 50 transfers wait for
// their answers.
#include <benchmark/benchmark.h>

#include "../../tests/support/LoopbackServer.h"

#include "ScriptCompiler.h"
#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Window.h"
#include "core/net/HttpLoader.h"
#include "core/net/LibCurlService.h"
#include "core/net/LibWebSocket.h"
#include "core/script/page/ScriptState.h"

#include <cstdio>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using namespace tovri;

// The shift makes this 104,857,600 bytes. The body has to stay below 4 GiB, because the engine
// benchmark keeps the received length in a 32-bit unsigned and compares it with this constant.
constexpr long long kDownloadBytes = 100ll << 20;
constexpr int kOpenTransfers = 50;
constexpr long long kXhrBodyBytes = 50ll << 20;
constexpr int kXhrGets = 1000;

// Builds the HTTP server on the first call and hands the same one to every later caller, so the
// engine and the curl program fetch from the same routes. It is held by pointer and not deleted,
// so no server destructor runs among the static destructors at exit.
netkit::Server& server() {
    static netkit::Server* s = [] {
        auto* srv = new netkit::Server(netkit::Server::Kind::kHttp);
        netkit::Route big;
        big.bodySize = kDownloadBytes;
        srv->route("/big", big);
        netkit::Route hold;
        netkit::Route small;
        small.body = std::string(1024, 's');
        srv->route("/1k", small);
        netkit::Route big50;
        big50.bodySize = kXhrBodyBytes;
        srv->route("/big50", big50);
        // Ten minutes, far longer than the tick benchmark needs, so its transfers are still
        // waiting while the ticks are timed.
        hold.delayMs = 600000;
        hold.body = "late";
        srv->route("/hold", hold);
        return srv;
    }();
    return *s;
}

// Each iteration makes its own service and loader, so their set-up is part of the measured time.
// The loop has no time limit: it ends only when the dispatch callback sets done, which is also why
// the callback may capture the two locals by reference.
void BM_EngineDownload100MBAt60Ticks(benchmark::State& state) {
    hf_setMainThreadID();
    const Uri uri(server().url("/big").c_str());
    for (auto _ : state) {
        net::LibCurlService service(1);
        ObjectPtr<net::LCSLoader> loader(new net::LCSLoader(&service));
        bool done = false;
        unsigned received = 0;
        loader->dispatch(uri, [&](const ObjectPtr<DataStream>& s, const Uri&, int) {
            done = true;
            // A null stream counts as zero bytes, so a failed download is caught by the same
            // length check as a short one.
            received = s ? s->getLength() : 0;
        });
        auto next = std::chrono::steady_clock::now();
        while (!done) {
            service.tick(1.0f / 60);
            // The deadline advances by a fixed step and not from the current time, so small delays
            // do not add up. If the first tick takes 20 ms, its 16.667 ms deadline has passed, the
            // sleep returns at once and the second tick is still aimed to end by 33.334 ms.
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
        if (received != kDownloadBytes)
            state.SkipWithError("short download");
    }
    state.SetBytesProcessed(state.iterations() * kDownloadBytes);
}
BENCHMARK(BM_EngineDownload100MBAt60Ticks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CurlProgramDownload100MB(benchmark::State& state) {
    const std::string url = server().url("/big");
    for (auto _ : state) {
        if (netkit::runCommand({"curl", "-s", "-o", "/dev/null", url}) != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * kDownloadBytes);
}
// The work happens in a child process, so wall-clock time is used; this process's own CPU time
// would miss nearly all of it. Starting curl is included.
BENCHMARK(BM_CurlProgramDownload100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TickWith50OpenTransfers(benchmark::State& state) {
    hf_setMainThreadID();
    net::LibCurlService service(1);
    ObjectPtr<net::LCSLoader> loader(new net::LCSLoader(&service));
    // The number in the query gives each of the 50 requests a different URL. The callback captures
    // nothing, so it depends on no local of this function.
    for (int i = 0; i < kOpenTransfers; ++i)
        loader->dispatch(Uri(server().url("/hold?" + std::to_string(i)).c_str()),
                         [](const ObjectPtr<DataStream>&, const Uri&, int) {});
    // Until every request is out and waits for its answer.
    for (int i = 0; i < 2000 && service.getRunningCount() < kOpenTransfers; ++i) {
        service.tick(0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Further untimed ticks let work left over from starting the transfers drain before timing
    // begins.
    for (int i = 0; i < 50; ++i)
        service.tick(0.0f);
    for (auto _ : state)
        service.tick(0.0f);
    state.counters["running"] = service.getRunningCount();
    service.clear();
}
BENCHMARK(BM_TickWith50OpenTransfers)->Unit(benchmark::kMicrosecond);

// XMLHttpRequest from a page script: 1 KB GETs one after another on a kept-alive connection, and one 50 MB body;
// beside the curl program making the same requests in one process.

// A window with a script state; the script runs and the window ticks until `done` is true.
struct ScriptWindow {
    tovri::H5Window* window = nullptr;
    ScriptWindow() {
        tovri::hf_setMainThreadID();
        tovri::NameString::init();
        window = new tovri::H5Window(4343);
        window->initScriptEnv();
    }
    ~ScriptWindow() { delete window; }
    // Compiles the source, runs it and returns its final value as text, so run("failed") reads a
    // global variable. Compilation happens on each call and therefore counts in the timed loops. A
    // non-empty error message is treated as failure even when the compiler returns true.
    std::string run(const std::string& source) {
        std::vector<uint8_t> buf;
        std::string error;
        if (!tfbs::compileScript(source, "bench.js", tfbs::ScriptCompileOptions{}, buf, &error) || !error.empty())
            return "compile error: " + error;
        return window->scriptState()->doBuffer(buf.data(), unsigned(buf.size()), "bench.js").toString().c_str();
    }
    // The prefix resets both globals, so the same source can run again in the same window. The
    // script must set done on success and on failure alike, since the loop ticks until it is true;
    // an empty failed then means success.
    bool runUntilDone(const std::string& source) {
        run("var done = false, failed = '';" + source);
        while (!window->scriptState()->get("done").asBool())
            window->tick();
        return run("failed").empty();
    }
};

void BM_EngineXhrGets1KB(benchmark::State& state) {
    ScriptWindow w;
    const std::string url = server().url("/1k");
    // Builds a script that keeps one request in flight: each onload checks the length, then starts
    // the next. With a count of 5, left falls from 5 to 0 on the fifth answer, which sets done.
    auto gets = [&](int count) {
        return "var left = " + std::to_string(count) +
               ";"
               "function next() {"
               "  var x = new XMLHttpRequest(); x.open('GET', '" +
               url +
               "');"
               "  x.onload = function() {"
               "    if (x.responseText.length != 1024) { failed = 'short'; done = true; return; }"
               "    if (--left == 0) done = true; else next();"
               "  };"
               "  x.onerror = function(e) { failed = e.message; done = true; };"
               "  x.send();"
               "}"
               "next();";
    };
    w.runUntilDone(gets(5)); // warm-up: the connection is open
    const std::string script = gets(kXhrGets);
    for (auto _ : state) {
        if (!w.runUntilDone(script))
            state.SkipWithError(("request failed: " + w.run("failed")).c_str());
    }
    // The rate divides all requests by the wall-clock time: 3 iterations of 1,000 GETs in 6 s
    // would give 500 per second.
    state.counters["requests_per_s"] =
        benchmark::Counter(double(state.iterations()) * kXhrGets, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineXhrGets1KB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CurlProgramGets1KB(benchmark::State& state) {
    const std::string config = netkit::makeTempDir("curl-config") + "/gets.txt";
    {
        // The inner scope closes the file, and so flushes it, before curl reads it. Each URL has
        // its own output entry, because curl pairs them one to one and would print the other
        // bodies to stdout.
        std::ofstream out(config);
        for (int i = 0; i < kXhrGets; ++i)
            out << "url = \"" << server().url("/1k") << "\"\noutput = \"/dev/null\"\n";
    }
    for (auto _ : state) {
        if (netkit::runCommand({"curl", "-s", "-K", config}) != 0)
            state.SkipWithError("curl failed");
    }
    state.counters["requests_per_s"] =
        benchmark::Counter(double(state.iterations()) * kXhrGets, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CurlProgramGets1KB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_EngineXhrBody50MB(benchmark::State& state) {
    ScriptWindow w;
    const std::string script = "var x = new XMLHttpRequest(); x.open('GET', '" + server().url("/big50") +
                               "'); x.responseType = 'arraybuffer';"
                               "x.onload = function() {"
                               "  if (x.response.byteLength != " +
                               std::to_string(kXhrBodyBytes) +
                               ") failed = 'short'; done = true; };"
                               "x.onerror = function(e) { failed = e.message; done = true; };"
                               "x.send();";
    for (auto _ : state) {
        if (!w.runUntilDone(script))
            state.SkipWithError(("request failed: " + w.run("failed")).c_str());
        // Drops the script's reference to the request and its 50 MB response, so that it is not
        // held until the next run replaces x. This call is part of the measured time.
        w.run("x = null;");
    }
    state.SetBytesProcessed(state.iterations() * kXhrBodyBytes);
}
BENCHMARK(BM_EngineXhrBody50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CurlProgramBody50MB(benchmark::State& state) {
    const std::string url = server().url("/big50");
    for (auto _ : state) {
        if (netkit::runCommand({"curl", "-s", "-o", "/dev/null", url}) != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * kXhrBodyBytes);
}
BENCHMARK(BM_CurlProgramBody50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// WebSocket: small round trips and 1 MB binary messages to the loopback echo peer, the engine's transport beside
// Python's own client of the same peer.
constexpr int kRoundTrips = 2000;
constexpr int kBinaryMessages = 50;
constexpr size_t kBinarySize = 1u << 20;

netkit::Server& wsServer() {
    static netkit::Server* s = new netkit::Server(netkit::Server::Kind::kWs);
    return *s;
}

// The callbacks are plain functions without a pointer to their client, so the message count is
// static. Clients therefore share it, and only one should be in use at a time.
struct WsClient {
    static inline int sReceived = 0;
    static void onOpen(net::IWebSocket*) {}
    static void onReceive(net::IWebSocket*, const net::ReceiveData&) { ++sReceived; }
    static void onError(net::IWebSocket*, const char*) {}
    static void onClose(net::IWebSocket*, int, const char*, bool) {}

    // Declared before the socket, so it is destroyed after it.
    net::LibCurlService service{1};
    ObjectPtr<net::IWebSocket> socket;

    WsClient() {
        const std::string url = wsServer().url("/echo");
        net::WebSocketCreatorInfo info;
        info.url = url.c_str();
        info.onOpen = &onOpen;
        info.onReceive = &onReceive;
        info.onError = &onError;
        info.onClose = &onClose;
        socket = service.createWebSocket(info);
        socket->connectAsync(nullptr);
        // Clears the count left by an earlier client. Waiting for the echo of one message then
        // proves that the connection works, which keeps connecting out of the timed loops.
        sReceived = 0;
        socket->sendAsync(const_cast<char*>("warm"), 4, false);
        waitFor(1);
    }
    ~WsClient() { service.clear(); }
    // The argument is a total since the last reset, not a number of further messages. It ticks
    // without sleeping, so no sleep interval is added to the measured latency.
    void waitFor(int count) {
        while (sReceived < count)
            service.tick(0.0f);
    }
};

void BM_EngineWsRoundTrips(benchmark::State& state) {
    hf_setMainThreadID();
    WsClient client;
    for (auto _ : state) {
        for (int i = 0; i < kRoundTrips; ++i) {
            client.socket->sendAsync(const_cast<char*>("ping"), 4, false);
            // Waiting for one more message than so far keeps a single ping in flight, so this
            // measures latency and not throughput.
            client.waitFor(WsClient::sReceived + 1);
        }
    }
    state.counters["round_trips_per_s"] =
        benchmark::Counter(double(state.iterations()) * kRoundTrips, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineWsRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_EngineWsBinary1MB(benchmark::State& state) {
    hf_setMainThreadID();
    WsClient client;
    std::string payload(kBinarySize, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = char(i);
    for (auto _ : state) {
        // Fixed before sending, as echoes add to the count. After the warm-up message the count is
        // 1, so the targets of the three iterations are 51, 101 and 151.
        const int target = WsClient::sReceived + kBinaryMessages;
        for (int i = 0; i < kBinaryMessages; ++i)
            client.socket->sendAsync(payload.data(), int(payload.size()), true);
        client.waitFor(target);
    }
    // Counts each message once, although it travels to the peer and back; the Python benchmark
    // counts the same way, so the two rates compare.
    state.SetBytesProcessed(state.iterations() * kBinaryMessages * int64_t(kBinarySize));
}
BENCHMARK(BM_EngineWsBinary1MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Python's client, timed by itself (its start-up is not counted).
double pythonClientSeconds(const char* mode, int count) {
    const std::string cmd = "/usr/bin/python3 " TW_BENCH_DIR "/ws_client.py " + std::string(mode) + " " +
                            wsServer().url("/echo") + " " + std::to_string(count);
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return -1.0;
    // A negative result stands for a client that printed no number; callers treat zero or less as
    // failure.
    double seconds = -1.0;
    if (std::fscanf(p, "%lf", &seconds) != 1)
        seconds = -1.0;
    // Waits for the client to exit, so two runs do not overlap.
    pclose(p);
    return seconds;
}

void BM_PythonWsRoundTrips(benchmark::State& state) {
    for (auto _ : state) {
        const double s = pythonClientSeconds("roundtrips", kRoundTrips);
        if (s <= 0)
            state.SkipWithError("python client failed");
        // Reports the client's own figure in place of the time spent in this loop, which would
        // include starting Python. UseManualTime makes the library use it, for the rate counter
        // too.
        state.SetIterationTime(s);
    }
    state.counters["round_trips_per_s"] =
        benchmark::Counter(double(state.iterations()) * kRoundTrips, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PythonWsRoundTrips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_PythonWsBinary1MB(benchmark::State& state) {
    for (auto _ : state) {
        const double s = pythonClientSeconds("binary", kBinaryMessages);
        if (s <= 0)
            state.SkipWithError("python client failed");
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed(state.iterations() * kBinaryMessages * int64_t(kBinarySize));
}
BENCHMARK(BM_PythonWsBinary1MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
