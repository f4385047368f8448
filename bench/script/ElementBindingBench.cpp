// Element bindings as page scripts use them, each inside one compiled script loop: style writes (a direct write
// of width, the general write of marginLeft, setProperty), reading `children` of a 100-child box, and
// getElementById and querySelectorAll in a 10,000-element tree. The counter "ns_per_call" is the time of one
// call. "run.sh BUILD ROUNDS elements" runs each in its own process.
#include "../../tests/support/BlankPage.h"
#include "ScriptCompiler.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/script/page/ScriptState.h"
#include "core/script/runtime/ScriptObject.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace tovri;

// Owns a blank document with its root and body for one run; in runScript it is declared ahead of
// the script state, so it outlives it.
struct Page {
    ObjectPtr<H5Document> doc;
    ObjectPtr<H5Element> root;
    ObjectPtr<H5Element> body;
    Page() { blankpage::make(doc, root, body); }
};

// Runs setup once, then body (a loop of calls) per iteration; calls is the loop count.
void runScript(benchmark::State& st, const char* setup, const std::string& body, int calls) {
    hf_setMainThreadID();
    NameString::init();
    {
        // The inner scope ends the page and the script state before the main thread id is cleared
        // below.
        Page page;
        script::ScriptState state;
        state.init();
        JSContext* ctx = state.getContext();
        script::setGlobal(ctx, "document", script::ScriptObject::push(ctx, page.doc));
        tfbs::ScriptCompileOptions options;
        std::vector<uint8_t> code;
        // Setup is not wrapped in a function, so its variables (el, p) become globals that the
        // timed body can reach.
        tfbs::compileScript(setup, "setup.js", options, code);
        state.doBuffer(code.data(), unsigned(code.size()), "setup.js");
        code.clear();
        // Compiled once, outside the timing. The function wrapper makes `return` legal and keeps i
        // and n locals, so the loop doesn't count through global properties.
        tfbs::compileScript("(function () { " + body + " })()", "bench.js", options, code);
        for (auto _ : st) {
            script::ScriptVar r = state.doBuffer(code.data(), unsigned(code.size()), "bench.js");
            benchmark::DoNotOptimize(r.asInt());
        }
        // A rate that is then inverted gives seconds per call: 100,000 calls × 10 iterations in
        // 0.25 s is 2.5e-7, which the console shows as 250n.
        st.counters["ns_per_call"] = benchmark::Counter(double(calls) * double(st.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.close();
    }
    hf_clearMainThreadID();
}

const char kOneBox[] = "var el = document.createElement('div'); document.body.appendChild(el);";

// Each write differs from the one before, so no call repeats the current value; building the
// string i + 'px' is part of the measured time.
void BM_StyleWidthDirect(benchmark::State& st) {
    runScript(st, kOneBox, "for (var i = 0; i < 100000; i++) el.style.width = i + 'px'; return 0;", 100000);
}
void BM_StyleMarginLeftGeneral(benchmark::State& st) {
    runScript(st, kOneBox, "for (var i = 0; i < 100000; i++) el.style.marginLeft = i + 'px'; return 0;", 100000);
}
void BM_StyleSetProperty(benchmark::State& st) {
    runScript(st, kOneBox, "for (var i = 0; i < 100000; i++) el.style.setProperty('margin-left', i + 'px'); return 0;",
              100000);
}

// The trailing `p.children` in the setup does the first read before the clock starts. Each
// iteration then returns 10,000 × 100 = 1,000,000.
void BM_ChildrenOf100(benchmark::State& st) {
    runScript(st,
              "var p = document.createElement('div'); document.body.appendChild(p);"
              "for (var i = 0; i < 100; i++) p.appendChild(document.createElement('div')); p.children;",
              "var n = 0; for (var i = 0; i < 10000; i++) n += p.children.length; return n;", 10000);
}

// 100 groups of one parent and 99 children make 10,000 elements. Ids run from e0 to e9899 (99 × 99
// + 98), and j = 0, 10, …, 90 gives 10 elements of class c per group, 1,000 in all.
const char kBigTree[] =
    "var last; for (var i = 0; i < 100; i++) { var g = document.createElement('div'); document.body.appendChild(g);"
    "  for (var j = 0; j < 99; j++) { var e = document.createElement('div'); e.id = 'e' + (i * 99 + j);"
    "    if (j % 10 == 0) e.className = 'c'; g.appendChild(e); } }";

// i % 9900 stays within the ids of the tree, so every lookup is for an existing element.
void BM_GetElementById10k(benchmark::State& st) {
    runScript(st, kBigTree,
              "var n = 0; for (var i = 0; i < 100000; i++) if (document.getElementById('e' + (i % 9900))) n++; "
              "return n;",
              100000);
}
// Each query has 1,000 matches, hence only 20 calls per iteration; the counter divides by the same
// 20.
void BM_QuerySelectorAll10k(benchmark::State& st) {
    runScript(st, kBigTree,
              "var n = 0; for (var i = 0; i < 20; i++) n += document.querySelectorAll('.c').length; "
              "return n;",
              20);
}

BENCHMARK(BM_StyleWidthDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleMarginLeftGeneral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleSetProperty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChildrenOf100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetElementById10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuerySelectorAll10k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
