// One canvas frame of 10,000 fillRect calls (a new fill colour every 100) and 1,000 filled arcs: recorded by the 2D
// context, replayed by the canvas element into its frame buffer on the built-in render (CPU device) and flushed,
// against headless Chromium's canvas (software rendering) drawing the same frame, timed inside one run of the
// program with the frame's pixels read back (libbenchmark-dev, chromium).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../tests/support/Chromium.h"
#include "../common/EngineBenchSetUp.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/media/H5ElementCanvas.h"
#include "core/html/media/RenderingContext.h"
#include "core/html/window/H5Window.h"
#include "platform/metal/mtvr.h"
#include "tvr/render/metal/TwMetalRender.h"

using namespace tovri;

namespace {

constexpr int kW = 800, kH = 600;
constexpr int kRects = 10000, kArcs = 1000;

// The same numbers on both sides: a 32-bit linear congruential generator.
struct Lcg {
    uint32_t s = 12345;
    uint32_t next() {
        s = s * 1103515245u + 12345u;
        return s >> 8;
    }
    float below(int n) { return float(next() % uint32_t(n)); }
};

const char* const kColours[] = {"#e53935", "#43a047", "#1e88e5", "#fdd835", "#8e24aa", "#00acc1"};

void drawFrame(RenderingContext& x) {
    Lcg r;
    for (int i = 0; i < kRects; ++i) {
        if (i % 100 == 0)
            x.setFillStyle(stringT(kColours[(i / 100) % 6]));
        x.fillRect(r.below(kW - 20), r.below(kH - 20), 4 + r.below(16), 4 + r.below(16));
    }
    for (int i = 0; i < kArcs; ++i) {
        x.beginPath();
        x.arc(r.below(kW), r.below(kH), 3 + r.below(12), 0, 6.2831853f, 0);
        x.fill();
    }
}

// The same frame as page script.
std::string frameScript() {
    return "function frame(x) {\n"
           "  var s = 12345;\n"
           "  function next() { s = (Math.imul(s, 1103515245) + 12345) >>> 0; return s >>> 8; }\n"
           "  function below(n) { return next() % n; }\n"
           "  var colours = ['#e53935', '#43a047', '#1e88e5', '#fdd835', '#8e24aa', '#00acc1'];\n"
           "  for (var i = 0; i < " +
           std::to_string(kRects) +
           "; ++i) {\n"
           "    if (i % 100 == 0) x.fillStyle = colours[(i / 100 | 0) % 6];\n"
           "    x.fillRect(below(" +
           std::to_string(kW - 20) + "), below(" + std::to_string(kH - 20) +
           "), 4 + below(16), 4 + below(16));\n"
           "  }\n"
           "  for (var i = 0; i < " +
           std::to_string(kArcs) +
           "; ++i) {\n"
           "    x.beginPath(); x.arc(below(" +
           std::to_string(kW) + "), below(" + std::to_string(kH) +
           "), 3 + below(12), 0, 6.2831853, false); x.fill();\n"
           "  }\n"
           "}\n";
}

void BM_CanvasFrame(benchmark::State& state) {
    setUpEngineBench();
    std::vector<unsigned char> pixels(size_t(kW) * kH * 4);
    MTVRlayer layer{pixels.data(), kW, kH, kW * 4};
    TwMetalRenderMgr mgr;
    TwViewDeviceParam param;
    param.renderType = 0x40;
    param.scale = 1.0f;
    param.layer = &layer;
    TwRenderProxy* render = mgr.createRender(1, &param, kW, kH);
    {
        ObjectPtr<H5Window> window(new H5Window(9701));
        window->initWindow(kW, kH, render, nullptr);
        ObjectPtr<H5Document> doc(new H5Document(window.get()));
        ObjectPtr<H5ElementCanvas> canvas(new H5ElementCanvas(doc.get()));
        canvas->setLayoutRectangle(position{0, 0, float(kW), float(kH)});
        RenderingContext& x = *canvas->getContext(stringT("2d"));
        // The first pass with a size makes and clears the buffer.
        doc->sigBeforePaint();
        for (auto _ : state) {
            drawFrame(x);
            // The replay ends with the frame buffer's flush, which rasterises the frame on the CPU device.
            doc->sigBeforePaint();
        }
    }
    mgr.destroyRender(render);
}
BENCHMARK(BM_CanvasFrame)->Unit(benchmark::kMillisecond);

// Chromium's median frame time in one run: the page draws 30 frames, each followed by a read of one pixel (which
// waits for the drawing), after 5 frames of warm-up.
void BM_ChromiumCanvasFrame(benchmark::State& state) {
    const std::string program = chromium::find();
    if (program.empty()) {
        state.SkipWithError("Chromium is not installed");
        return;
    }
    const std::string html =
        "<html><body><canvas id='c' width='" + std::to_string(kW) + "' height='" + std::to_string(kH) +
        "'></canvas><pre id='out'></pre><script>\n" + frameScript() +
        "var x = document.getElementById('c').getContext('2d', {willReadFrequently: false});\n"
        "for (var w = 0; w < 5; ++w) { frame(x); x.getImageData(0, 0, 1, 1); }\n"
        "var times = [];\n"
        "for (var f = 0; f < 30; ++f) { var t = performance.now(); frame(x); x.getImageData(0, 0, 1, 1);"
        " times.push(performance.now() - t); }\n"
        "times.sort(function (a, b) { return a - b; });\n"
        "document.getElementById('out').textContent = 'median=' + times[15];\n</script></body></html>";
    for (auto _ : state) {
        const std::string dom = chromium::dumpDom(program, html, kW + 50, kH + 100);
        const size_t at = dom.find("median=");
        if (at == std::string::npos) {
            state.SkipWithError("no time from Chromium");
            return;
        }
        state.SetIterationTime(std::atof(dom.c_str() + at + 7) / 1000.0);
    }
}
BENCHMARK(BM_ChromiumCanvasFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
