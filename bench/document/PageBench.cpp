// A compiled page of 1,000 and of 10,000 elements through the document: the build from the page bytes (tree,
// style sheets, initialisation), the first update (styles and layout), the paint into a drawing interface that
// only counts its calls, and an unchanged frame's update (libbenchmark-dev). Pages are compiled before any clock
// starts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../common/CountingDraw.h"
#include "PageCompiler.h"
#include "core/helper/DataStream.h"
#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/style/H5Context.h"
#include "core/html/window/H5Window.h"

using namespace tovri;

namespace {

using benchpaint::CountingDraw;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A list page: a header and rows of (row, label with text, value with text); 3 elements and 2 text nodes a row.
std::vector<uint8_t> compilePage(int elements) {
    std::string html = "<html><head><style>"
                       ".row{flex-direction:row;height:20px;border-bottom:1px solid #ccd;background-color:#f4f4fa}"
                       ".label{width:200px;color:#223;font-weight:bold}.value{flex-grow:1;color:#556}"
                       "</style></head><body><div class=\"list\">";
    // The 4 stands for the nodes outside the rows, and a row counts as 5 because its 2 text nodes
    // are included. For 1000 this gives 996 / 5 = 199 rows, for 10000 it gives 1999.
    const int rows = (elements - 4) / 5;
    // The fixed text is 98 characters and three 10-digit numbers add 30, so 160 bytes hold a row
    // for every possible index.
    char buf[160];
    for (int i = 0; i < rows; ++i) {
        snprintf(buf, sizeof buf,
                 "<div class=\"row\" id=\"r%d\"><div class=\"label\">Item %d</div><div class=\"value\">Value of row "
                 "%d</div></div>",
                 i, i, i);
        html += buf;
    }
    html += "</div></body></html>";
    std::vector<uint8_t> out;
    tfbs::PageDiagnostic diagnostic;
    if (!tfbs::compilePage("bench.html", html, tfbs::ScriptCompileOptions{}, out, &diagnostic))
        fprintf(stderr, "page compile failed: %s\n", diagnostic.message.c_str());
    return out;
}

// The first call compiles both sizes, whichever is asked for. Any other size gets one of these two
// pages, so an Arg of 5000 would measure the large one.
const std::vector<uint8_t>& page(int elements) {
    static std::vector<uint8_t> small = compilePage(1000);
    static std::vector<uint8_t> large = compilePage(10000);
    return elements <= 1000 ? small : large;
}

// The engine state that the benchmarks share through env(). The window is declared last and so
// destroyed first, while the draw object it was given still exists.
struct Env {
    Env() {
        hf_setMainThreadID();
        NameString::init();
        context.load_master_stylesheet(H5Context::kMasterStyleSheet);
        window = new H5Window(9700);
        window->initWindow(kWidth, kHeight, &draw, nullptr);
    }
    // Makes a new stream and document from the same page bytes on each call. It stops before any
    // update, which leaves styles and layout to the caller's first update().
    ObjectPtr<H5Document> build(int elements) {
        const std::vector<uint8_t>& bytes = page(elements);
        ObjectPtr<DataStream> stream(new DataStream());
        stream->setData(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()), false);
        ObjectPtr<H5Document> doc(new H5Document(window.get()));
        doc->create(stream, window.get(), &context, nullptr, "http://bench.test/page.tov");
        doc->setSize(kWidth, kHeight);
        return doc;
    }
    H5Context context;
    CountingDraw draw;
    ObjectPtr<H5Window> window;
};

Env& env() {
    static Env e;
    return e;
}

void BM_PageBuild(benchmark::State& state) {
    Env& e = env();
    for (auto _ : state) {
        ObjectPtr<H5Document> doc = e.build(int(state.range(0)));
        benchmark::DoNotOptimize(doc.get());
        state.PauseTiming();
        // Dropping the document here keeps its destruction off the clock; at the end of the scope
        // it would be timed.
        doc = nullptr;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PageBuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PageFirstUpdate(benchmark::State& state) {
    Env& e = env();
    for (auto _ : state) {
        // Building and releasing happen while the clock is stopped, so each iteration times one
        // update of a document that has never been updated.
        state.PauseTiming();
        ObjectPtr<H5Document> doc = e.build(int(state.range(0)));
        state.ResumeTiming();
        benchmark::DoNotOptimize(doc->update(0.016f));
        state.PauseTiming();
        doc = nullptr;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PageFirstUpdate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PagePaint(benchmark::State& state) {
    Env& e = env();
    ObjectPtr<H5Document> doc = e.build(int(state.range(0)));
    // These updates do the style and layout work ahead of the loop, which then only paints.
    doc->update(0.016f);
    doc->update(0.016f);
    // The counter belongs to the shared Env and still holds calls from earlier paints, so it must
    // restart before the average is taken.
    e.draw.calls = 0;
    long frames = 0;
    for (auto _ : state) {
        doc->paint();
        ++frames;
    }
    // Reports the mean calls per paint; the fallback to 1 avoids dividing by zero if no iteration
    // ran.
    state.counters["calls"] = double(e.draw.calls) / double(frames ? frames : 1);
}
BENCHMARK(BM_PagePaint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_PageUnchangedFrame(benchmark::State& state) {
    Env& e = env();
    ObjectPtr<H5Document> doc = e.build(int(state.range(0)));
    // Lets the first updates' work finish before timing starts.
    for (int i = 0; i < 4; ++i)
        doc->update(0.016f);
    long changed = 0;
    for (auto _ : state)
        changed += doc->update(0.016f) ? 1 : 0;
    // A total over the iterations, not a rate: 0 means that no timed update returned true.
    state.counters["changed"] = double(changed);
}
BENCHMARK(BM_PageUnchangedFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
