// The platform layers beside their standard-library peers.

#include "bx/hash.h"
#include "bx/mutex.h"
#include "tinystl/unordered_map.h"
#include "tinystl/vector.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Times small operations of tinystl and bx: map insertion and lookup, vector growth, hashing and
// locking. Maps, vectors and locks have a standard-library peer; the first two run through a
// shared template, so both sides execute the same loop and differ only in the container type. Keys
// are made before the timed loop and are the same in every run, which keeps the two map results
// comparable.
std::vector<unsigned> makeKeys(size_t n) {
    std::vector<unsigned> keys(n);
    for (size_t i = 0; i < n; ++i) {
        // The multiplier is odd, so the low 32 bits differ for all indices below 2^32 and no
        // insert meets a duplicate. Indices 0, 1 and 2 give 0, 2654435761 and 1013904226.
        keys[i] = unsigned(i * 2654435761u);
    }
    return keys;
}

// The engine's typical maps are small: style blocks, attribute tables, event tables.
template <typename Map> void insertThenFind(benchmark::State& state, Map& map, const std::vector<unsigned>& keys) {
    for (auto _ : state) {
        // Emptying the map is inside the loop, so its cost is part of the result.
        map.clear();
        for (unsigned k : keys) {
            map.insert({k, int(k)});
        }
        long sum = 0;
        for (unsigned k : keys) {
            // The result is used without a check against end(), which holds because these same
            // keys were just inserted.
            sum += map.find(k)->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    // Two operations a key, one insert and one find: 16 keys count as 32 items an iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()) * 2);
}

void BM_TinystlMapInsertFind(benchmark::State& state) {
    const auto keys = makeKeys(size_t(state.range(0)));
    tinystl::unordered_map<unsigned, int> map;
    insertThenFind(state, map, keys);
}
BENCHMARK(BM_TinystlMapInsertFind)->Arg(16)->Arg(1024)->Arg(65536);

void BM_StdMapInsertFind(benchmark::State& state) {
    const auto keys = makeKeys(size_t(state.range(0)));
    std::unordered_map<unsigned, int> map;
    insertThenFind(state, map, keys);
}
BENCHMARK(BM_StdMapInsertFind)->Arg(16)->Arg(1024)->Arg(65536);

template <typename Map> void findOnly(benchmark::State& state) {
    const auto keys = makeKeys(size_t(state.range(0)));
    Map map;
    // Filled before the loop, so only lookups are timed.
    for (unsigned k : keys) {
        map.insert({k, int(k)});
    }
    for (auto _ : state) {
        long sum = 0;
        for (unsigned k : keys) {
            sum += map.find(k)->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}
void BM_TinystlMapFind(benchmark::State& state) {
    findOnly<tinystl::unordered_map<unsigned, int>>(state);
}
void BM_StdMapFind(benchmark::State& state) {
    findOnly<std::unordered_map<unsigned, int>>(state);
}
BENCHMARK(BM_TinystlMapFind)->Arg(16)->Arg(65536);
BENCHMARK(BM_StdMapFind)->Arg(16)->Arg(65536);

template <typename Vec> void pushBack(benchmark::State& state) {
    for (auto _ : state) {
        // A new vector each time and no reserve, so the time includes the growth steps and the
        // release of the memory.
        Vec v;
        for (int i = 0; i < state.range(0); ++i) {
            v.push_back(i);
        }
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
void BM_TinystlVectorPushBack(benchmark::State& state) {
    pushBack<tinystl::vector<int>>(state);
}
void BM_StdVectorPushBack(benchmark::State& state) {
    pushBack<std::vector<int>>(state);
}
BENCHMARK(BM_TinystlVectorPushBack)->Arg(1024);
BENCHMARK(BM_StdVectorPushBack)->Arg(1024);

void BM_MurmurHash2A(benchmark::State& state) {
    const std::string text(size_t(state.range(0)), 'x');
    for (auto _ : state) {
        // The hash goes to DoNotOptimize because an unused result could let the compiler drop the
        // call.
        benchmark::DoNotOptimize(bx::hash<bx::HashMurmur2A>(text.data(), uint32_t(text.size())));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MurmurHash2A)->Arg(32)->Arg(4096);

void BM_BxMutexLockUnlock(benchmark::State& state) {
    bx::Mutex mutex;
    for (auto _ : state) {
        // The scope ends with the loop body, so one iteration is one lock and one unlock, with no
        // other thread competing.
        bx::MutexScope lock(mutex);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BxMutexLockUnlock);

void BM_StdRecursiveMutexLockUnlock(benchmark::State& state) {
    std::recursive_mutex mutex;
    for (auto _ : state) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StdRecursiveMutexLockUnlock);

} // namespace

BENCHMARK_MAIN();
