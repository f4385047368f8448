// Page window costs (libbenchmark-dev): a tick that walks 1,000 pending timers, a 10,000-message burst posted
// from a host thread and delivered to the page's "onmessage", and localStorage set/get through the window beside
// the same calls on the raw key-value store. Peers run in their own process (run.sh passes a filter).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/private/BxUtil.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Storage.h"
#include "core/html/window/H5Window.h"
#include "core/script/page/ScriptState.h"
#include "storage/Dorvik.h"

#include "WindowBenchSetUp.h"

using namespace tovri;

namespace {

void setUp() {
    setUpWindowBench("tw-window-bench");
}

// --- 1,000 timers ---

// One tick of a window holding 1,000 repeating timers of 10..1009 ms, a 16 ms clock step; each firing re-arms.
void BM_WindowTimers1000(benchmark::State& state) {
    setUp();
    float now = 100.0f;
    bxutil::testhook::setTimeFromStart(now);
    ObjectPtr<H5Window> w(new H5Window(4001));
    uint64_t fired = 0;
    for (int i = 0; i < 1000; ++i)
        w->setInterval(0.010f + 0.001f * float(i), -1, [&fired](uint32_t) { ++fired; }, nullptr);
    for (auto _ : state) {
        now += 0.016f;
        bxutil::testhook::setTimeFromStart(now);
        w->tick();
    }
    state.counters["firings/tick"] = benchmark::Counter(double(fired) / double(state.iterations()));
    w = nullptr;
    bxutil::testhook::clearTimeFromStart();
}
BENCHMARK(BM_WindowTimers1000);

// The peer: the same timers in a std::multimap by fire time, the same firing rule (each at most once per tick).
void BM_MultimapTimers1000(benchmark::State& state) {
    struct Timer {
        uint32_t id;
        float interval;
        std::function<void(uint32_t)> func;
    };
    std::multimap<double, Timer> timers;
    double now = 100.0;
    uint64_t fired = 0;
    for (int i = 0; i < 1000; ++i)
        timers.emplace(now + 0.010 + 0.001 * i, Timer{uint32_t(i + 1), 0.010f + 0.001f * float(i),
                                                      [&fired](uint32_t) { ++fired; }});
    std::vector<Timer> due;
    for (auto _ : state) {
        now += 0.016;
        due.clear();
        while (!timers.empty() && timers.begin()->first <= now) {
            due.push_back(std::move(timers.begin()->second));
            timers.erase(timers.begin());
        }
        for (auto& t : due) {
            t.func(t.id);
            timers.emplace(now + t.interval, std::move(t));
        }
    }
    state.counters["firings/tick"] = benchmark::Counter(double(fired) / double(state.iterations()));
}
BENCHMARK(BM_MultimapTimers1000);

// --- 10,000-message burst ---

JSValue countMessage(JSContext*, JSValueConst, int, JSValueConst*) {
    return JS_UNDEFINED;
}

// A host thread posts 10,000 messages to the window's task queue (the host path of a message without a waiting
// sender); the window's ticks deliver them to a script "onmessage" function.
void BM_WindowMessageBurst10000(benchmark::State& state) {
    setUp();
    ObjectPtr<H5Window> w(new H5Window(4002));
    w->loadPageFromData("x", 1, "http://bench.test/");
    JSContext* ctx = w->scriptState()->getContext();
    script::ScriptVar fn(ctx, JS_NewCFunction(ctx, &countMessage, "onmessage", 1), false);
    w->setEventListener("onmessage", fn);
    w->tick();
    w->tick();
    for (auto _ : state) {
        std::atomic<int> delivered{0};
        H5Window* raw = w.get();
        std::thread host([&]() {
            for (int i = 0; i < 10000; ++i) {
                Task* task = new ActionTask([raw, &delivered]() {
                    raw->postScriptMessage("{\"type\":\"bench\",\"n\":1}", raw->getId(), nullptr);
                    ++delivered;
                });
                if (!H5Window::postTask(4002, task))
                    delete task;
            }
        });
        while (delivered.load() < 10000)
            w->tick();
        host.join();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
    w = nullptr;
}
BENCHMARK(BM_WindowMessageBurst10000)->Unit(benchmark::kMillisecond);

// --- localStorage ---

void BM_WindowLocalStorageSetGet(benchmark::State& state) {
    setUp();
    ObjectPtr<H5Window> w(new H5Window(4003));
    w->loadPageFromData("x", 1, "https://bench.window.test:8443/");
    H5Storage* storage = w->getLocalStorage();
    std::vector<stringT> keys;
    for (int i = 0; i < 256; ++i)
        keys.push_back(stringT::format("key-%d", i));
    const stringT value("value of a typical small setting, 40 bytes");
    size_t i = 0;
    for (auto _ : state) {
        const stringT& key = keys[i++ & 255];
        storage->setItem(key, value);
        benchmark::DoNotOptimize(storage->getItem(key));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
    w = nullptr;
}
BENCHMARK(BM_WindowLocalStorageSetGet);

void BM_RawStoreSetGet(benchmark::State& state) {
    setUp();
    Dorvik* store = Dorvik::createDorvik(H5Storage::storeIdOf("bench.raw.test", "https", "8443"), 1, gDorvikCryptkey);
    std::vector<stringT> keys;
    for (int i = 0; i < 256; ++i)
        keys.push_back(stringT::format("key-%d", i));
    const stringT value("value of a typical small setting, 40 bytes");
    size_t i = 0;
    stringT out;
    for (auto _ : state) {
        const stringT& key = keys[i++ & 255];
        store->set(value, key);
        store->getString(key, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
}
BENCHMARK(BM_RawStoreSetGet);

} // namespace

BENCHMARK_MAIN();
