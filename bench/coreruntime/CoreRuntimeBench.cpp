// The core runtime's types beside their standard-library peers. run.sh runs each benchmark in its own
// process, interleaved, and prints medians.

#include "common/private/stringT.h"
#include "core/helper/NameString.h"
#include "core/helper/ReferrenceObject.h"
#include "core/helper/TaskQueue.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <thread>
#include <string>
#include <unordered_map>
#include <vector>

#include "../common/MallocCount.h"

namespace {

// One idle thread for the whole run, so the standard library's counts take their atomic (multi-threaded) path
// as they do in the engine.
struct IdleThread {
    IdleThread()
        : thread([this] {
              std::unique_lock<std::mutex> l(m);
              cv.wait(l, [this] { return stop; });
          }) {}
    ~IdleThread() {
        {
            std::lock_guard<std::mutex> l(m);
            stop = true;
        }
        cv.notify_one();
        thread.join();
    }
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    std::thread thread;
} gIdleThread;

struct Obj : public tovri::ReferrenceObject {
    int value = 1;
};
struct StdObj {
    int value = 1;
};

// Like for like: both resolve the weak reference to a strong one (a counted reference taken and dropped).
void BM_WeakResolve_Engine(benchmark::State& state) {
    tovri::ObjectPtr<Obj> o(new Obj());
    tovri::WeakPtr<Obj> w(o.get());
    for (auto _ : state) {
        tovri::ObjectPtr<Obj> p = w.lock();
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_WeakResolve_Engine);

void BM_WeakResolve_StdWeakPtr(benchmark::State& state) {
    auto o = std::make_shared<StdObj>();
    std::weak_ptr<StdObj> w = o;
    for (auto _ : state) {
        auto p = w.lock();
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_WeakResolve_StdWeakPtr);

void BM_PtrCopy_ObjectPtr(benchmark::State& state) {
    tovri::ObjectPtr<Obj> o(new Obj());
    for (auto _ : state) {
        tovri::ObjectPtr<Obj> c = o;
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_PtrCopy_ObjectPtr);

void BM_PtrCopy_SharedPtr(benchmark::State& state) {
    auto o = std::make_shared<StdObj>();
    for (auto _ : state) {
        std::shared_ptr<StdObj> c = o;
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_PtrCopy_SharedPtr);

void BM_NameLookup_NameString(benchmark::State& state) {
    tovri::NameString::init();
    std::vector<stringT> names;
    for (int i = 0; i < 200; ++i)
        names.push_back(stringT::format("property-%d", i));
    for (const stringT& n : names)
        tovri::NameString tmp(n);
    size_t i = 0;
    for (auto _ : state) {
        tovri::NameString n(names[i++ % names.size()]);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_NameLookup_NameString);

void BM_NameLookup_StdUnorderedMap(benchmark::State& state) {
    std::unordered_map<std::string, uint16_t> map;
    std::mutex lock; // the engine's table is shared between threads
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) {
        names.push_back("property-" + std::to_string(i));
        map.emplace(names.back(), static_cast<uint16_t>(i + 1));
    }
    size_t i = 0;
    for (auto _ : state) {
        std::lock_guard<std::mutex> g(lock);
        auto it = map.find(names[i++ % names.size()]);
        benchmark::DoNotOptimize(it);
    }
}
BENCHMARK(BM_NameLookup_StdUnorderedMap);

void BM_NameCompare_NameString(benchmark::State& state) {
    tovri::NameString::init();
    tovri::NameString a("background-color"), b("background-image");
    for (auto _ : state) {
        bool eq = a == b;
        benchmark::DoNotOptimize(eq);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NameCompare_NameString);

void BM_NameCompare_StdString(benchmark::State& state) {
    std::string a("background-color"), b("background-image");
    for (auto _ : state) {
        bool eq = a == b;
        benchmark::DoNotOptimize(eq);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NameCompare_StdString);

// Growing from empty to 384 bytes: by its rule the engine string moves to a bigger block 9 times (half again from 8
// inline bytes), std::string 5 times (doubling from 15).
void BM_StringAppend_StringT(benchmark::State& state) {
    for (auto _ : state) {
        stringT s;
        for (int i = 0; i < 64; ++i)
            s.append("abcdef", 6);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_StringAppend_StringT);

void BM_StringAppend_StdString(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < 64; ++i)
            s.append("abcdef", 6);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_StringAppend_StdString);

// The same appends into room reserved first (one allocation on both sides): the append path itself, without the
// growth policies (the engine string grows by half again from 8 inline bytes, std::string doubles from 15).
void BM_StringAppendReserved_StringT(benchmark::State& state) {
    for (auto _ : state) {
        stringT s;
        s.reserve(64 * 6);
        for (int i = 0; i < 64; ++i)
            s.append("abcdef", 6);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_StringAppendReserved_StringT);

void BM_StringAppendReserved_StdString(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        s.reserve(64 * 6);
        for (int i = 0; i < 64; ++i)
            s.append("abcdef", 6);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_StringAppendReserved_StdString);

void BM_StringShortCopy_StringT(benchmark::State& state) {
    stringT src("px");
    for (auto _ : state) {
        stringT c = src;
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_StringShortCopy_StringT);

void BM_StringShortCopy_StdString(benchmark::State& state) {
    std::string src("px");
    for (auto _ : state) {
        std::string c = src;
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_StringShortCopy_StdString);

void BM_StringFormat_StringT(benchmark::State& state) {
    for (auto _ : state) {
        stringT s = stringT::format("%s:%d:%.2f", "width", 42, 1.5);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_StringFormat_StringT);

// Formats once, as the engine does for results that fit its stack buffer.
void BM_StringFormat_StdString(benchmark::State& state) {
    for (auto _ : state) {
        char buf[256];
        int n = snprintf(buf, sizeof(buf), "%s:%d:%.2f", "width", 42, 1.5);
        std::string s(buf, static_cast<size_t>(n));
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_StringFormat_StdString);

constexpr int kTasks = 100000;

// The task queue's standard-library peer: functions in a deque behind a mutex, each run outside the lock.
struct StdTaskDeque {
    std::deque<std::function<void()>> q;
    std::mutex lock;
    template <class F> void post(F&& f) {
        std::lock_guard<std::mutex> g(lock);
        q.push_back(std::forward<F>(f));
    }
    void drain() {
        for (;;) {
            std::function<void()> f;
            {
                std::lock_guard<std::mutex> g(lock);
                if (q.empty())
                    break;
                f = std::move(q.front());
                q.pop_front();
            }
            f();
        }
    }
};

void BM_TaskPostDrain_TaskQueue(benchmark::State& state) {
    tovri::TaskQueue q;
    long counter = 0;
    long drainMallocs = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTasks; ++i)
            q.addTask([&counter] { ++counter; });
        long before = tMallocs;
        q.checkQueue();
        drainMallocs += tMallocs - before;
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * kTasks);
    state.counters["drain_mallocs"] = static_cast<double>(drainMallocs);
}
BENCHMARK(BM_TaskPostDrain_TaskQueue)->Unit(benchmark::kMillisecond);

void BM_TaskPostDrain_StdDequeFunction(benchmark::State& state) {
    StdTaskDeque q;
    long counter = 0;
    long drainMallocs = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTasks; ++i)
            q.post([&counter] { ++counter; });
        long before = tMallocs;
        q.drain();
        drainMallocs += tMallocs - before;
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * kTasks);
    state.counters["drain_mallocs"] = static_cast<double>(drainMallocs);
}
BENCHMARK(BM_TaskPostDrain_StdDequeFunction)->Unit(benchmark::kMillisecond);

// A frame's worth of tasks (16) posted and drained, the per-frame pattern.
void BM_FramePostDrain_TaskQueue(benchmark::State& state) {
    tovri::TaskQueue q;
    long counter = 0;
    long mallocs = 0;
    for (auto _ : state) {
        long before = tMallocs;
        for (int i = 0; i < 16; ++i)
            q.addTask([&counter] { ++counter; });
        q.checkQueue();
        mallocs += tMallocs - before;
    }
    benchmark::DoNotOptimize(counter);
    state.counters["mallocs_per_frame"] =
        benchmark::Counter(static_cast<double>(mallocs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FramePostDrain_TaskQueue);

void BM_FramePostDrain_StdDequeFunction(benchmark::State& state) {
    StdTaskDeque q;
    long counter = 0;
    long mallocs = 0;
    for (auto _ : state) {
        long before = tMallocs;
        for (int i = 0; i < 16; ++i)
            q.post([&counter] { ++counter; });
        q.drain();
        mallocs += tMallocs - before;
    }
    benchmark::DoNotOptimize(counter);
    state.counters["mallocs_per_frame"] =
        benchmark::Counter(static_cast<double>(mallocs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FramePostDrain_StdDequeFunction);

// A frame's drain in the steady state: the same few tasks posted and drained each frame.
void BM_FrameDrain_Allocations(benchmark::State& state) {
    tovri::TaskQueue q;
    struct Noop : public tovri::Task {
        void run() override {}
    };
    std::vector<Noop*> pool;
    long drainMallocs = 0;
    for (auto _ : state) {
        for (int i = 0; i < 16; ++i)
            q.addTask(new Noop());
        long before = tMallocs;
        q.checkQueue();
        drainMallocs += tMallocs - before;
    }
    state.counters["drain_mallocs"] = static_cast<double>(drainMallocs);
}
BENCHMARK(BM_FrameDrain_Allocations);

} // namespace

BENCHMARK_MAIN();
