// Networking: a 100 MB download through a window's curl service ticked 60 times a second (the default 1 ms budget
// per tick), beside the curl program fetching the same body from the same loopback server; and the time of one
// service tick while 50 transfers wait for their answers.
#include <benchmark/benchmark.h>

#include "../../tests/support/LoopbackServer.h"

#include "core/helper/ThreadData.h"
#include "core/net/HttpLoader.h"
#include "core/net/LibCurlService.h"

#include <chrono>
#include <thread>

namespace {

using namespace tovri;

constexpr long long kDownloadBytes = 100ll << 20;
constexpr int kOpenTransfers = 50;

netkit::Server& server() {
    static netkit::Server* s = [] {
        auto* srv = new netkit::Server(netkit::Server::Kind::kHttp);
        netkit::Route big;
        big.bodySize = kDownloadBytes;
        srv->route("/big", big);
        netkit::Route hold;
        hold.delayMs = 600000;
        hold.body = "late";
        srv->route("/hold", hold);
        return srv;
    }();
    return *s;
}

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
            received = s ? s->getLength() : 0;
        });
        auto next = std::chrono::steady_clock::now();
        while (!done) {
            service.tick(1.0f / 60);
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
BENCHMARK(BM_CurlProgramDownload100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TickWith50OpenTransfers(benchmark::State& state) {
    hf_setMainThreadID();
    net::LibCurlService service(1);
    ObjectPtr<net::LCSLoader> loader(new net::LCSLoader(&service));
    for (int i = 0; i < kOpenTransfers; ++i)
        loader->dispatch(Uri(server().url("/hold?" + std::to_string(i)).c_str()),
                         [](const ObjectPtr<DataStream>&, const Uri&, int) {});
    // Until every request is out and waits for its answer.
    for (int i = 0; i < 2000 && service.getRunningCount() < kOpenTransfers; ++i) {
        service.tick(0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 50; ++i)
        service.tick(0.0f);
    for (auto _ : state)
        service.tick(0.0f);
    state.counters["running"] = service.getRunningCount();
    service.clear();
}
BENCHMARK(BM_TickWith50OpenTransfers)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
