// The window's script members as a page calls them (libbenchmark-dev): setTimeout(f, 0) + clearTimeout, reading
// innerWidth beside reading a plain global (the same loop), localStorage setItem + getItem from script beside the
// same pair on the raw key-value store. Each benchmark runs a compiled script loop of kCalls calls per iteration;
// a window tick follows each run; the time per item is the time per call. Peers run in their own process (run.sh passes
// a filter).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ScriptCompiler.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Storage.h"
#include "core/html/window/H5Window.h"
#include "core/script/page/ScriptState.h"
#include "storage/Dorvik.h"

#include "WindowBenchSetUp.h"

using namespace tovri;

namespace {

constexpr int kCalls = 1000;

void setUp() {
    setUpWindowBench("tw-window-script-bench");
}

// A window on a page whose script defines the global function "run"; each iteration calls run() once.
void runScript(benchmark::State& state, int id, const char* source, int callsPerRun) {
    setUp();
    ObjectPtr<H5Window> w(new H5Window(id));
    w->loadPageFromData("x", 1, "https://bench.script.test:8443/");
    std::vector<uint8_t> code;
    tfbs::ScriptCompileOptions options;
    if (!tfbs::compileScript(source, "bench.js", options, code)) {
        state.SkipWithError("compile failed");
        return;
    }
    w->scriptState()->doBuffer(code.data(), unsigned(code.size()), "bench.js");
    script::ScriptVar run = w->scriptState()->get("run");
    // One window tick per run, as a page's calls come within frames (the tick drops cleared callbacks).
    for (auto _ : state) {
        benchmark::DoNotOptimize(run.call());
        w->tick();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * callsPerRun);
    w = nullptr;
}

void BM_ScriptSetClearTimeout(benchmark::State& state) {
    runScript(state, 4101,
              "function f() {}\n"
              "function run() { for (var i = 0; i < 1000; i++) clearTimeout(setTimeout(f, 0)); }",
              kCalls);
}
BENCHMARK(BM_ScriptSetClearTimeout);

void BM_ScriptInnerWidth(benchmark::State& state) {
    runScript(state, 4102, "function run() { var s = 0; for (var i = 0; i < 1000; i++) s += innerWidth; return s; }",
              kCalls);
}
BENCHMARK(BM_ScriptInnerWidth);

// The same loop over a plain data property of the global object: the loop's own cost.
void BM_ScriptPlainGlobal(benchmark::State& state) {
    runScript(state, 4103,
              "globalThis.plainWidth = 320;\n"
              "function run() { var s = 0; for (var i = 0; i < 1000; i++) s += plainWidth; return s; }",
              kCalls);
}
BENCHMARK(BM_ScriptPlainGlobal);

// One item is one setItem or getItem call.
void BM_ScriptLocalStorageSetGet(benchmark::State& state) {
    runScript(state, 4104,
              "var keys = []; for (var k = 0; k < 256; k++) keys.push('key-' + k);\n"
              "var value = 'value of a typical small setting, 40 bytes';\n"
              "function run() { for (var i = 0; i < 500; i++) { var key = keys[i & 255];"
              " localStorage.setItem(key, value); localStorage.getItem(key); } }",
              kCalls);
}
BENCHMARK(BM_ScriptLocalStorageSetGet);

void BM_RawStoreSetGet(benchmark::State& state) {
    setUp();
    Dorvik* store = Dorvik::createDorvik(H5Storage::storeIdOf("bench.raw.test", "https", "8443"), 1, gDorvikCryptkey);
    std::vector<stringT> keys;
    for (int i = 0; i < 256; ++i)
        keys.push_back(stringT::format("key-%d", i));
    const stringT value("value of a typical small setting, 40 bytes");
    stringT out;
    for (auto _ : state) {
        for (int i = 0; i < 500; ++i) {
            const stringT& key = keys[size_t(i & 255)];
            store->set(value, key);
            store->getString(key, out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCalls);
}
BENCHMARK(BM_RawStoreSetGet);

} // namespace

BENCHMARK_MAIN();
