// Painted frames of a 1920 × 1080 view with the built-in renderer drawing into memory, beside writing the frame's
// 8 MB (memset) in the same run: a page of one opaque box painted whole; a 40 px square spinning over a page of
// cards, as a host paints it (what changed) and painted whole; an opaque 640 × 360 picture at its own size beside
// a box of that size and the page without either (libbenchmark-dev).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "../../tests/support/ImageFixtures.h"
#include "PageCompiler.h"
#include "TwKit.h"
#include "TwViewDeviceParam.h"
#include "metal/mtvr.h"

namespace {

constexpr int kW = 1920, kH = 1080;

void quietLog(int, int level, const char* text) {
    if (level >= 3)
        std::fprintf(stderr, "engine: %s\n", text);
}

TwPluginImp gImp{nullptr, nullptr, &quietLog};

// The engine, started once, and a folder for the picture.
struct Engine {
    std::string dir;
    Engine() {
        twStartupSimple(&gImp, "/tmp", "frame_bench");
        char tmpl[] = "/tmp/frame_bench.XXXXXX";
        const char* made = mkdtemp(tmpl);
        dir = made ? made : "/tmp";
        const imagefixtures::Bytes png = imagefixtures::makePng(640, 360, 0x3070C0FF);
        if (FILE* f = std::fopen((dir + "/picture.png").c_str(), "wb")) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
    }
    static Engine& get() {
        static Engine e;
        return e;
    }
};

struct View {
    std::vector<unsigned char> pixels;
    MTVRlayer layer{};
    uint32_t id = 0;
    explicit View(const std::string& html) {
        Engine& e = Engine::get();
        pixels.assign(size_t(kW) * kH * 4, 0);
        layer = MTVRlayer{pixels.data(), kW, kH, kW * 4};
        tovri::TwViewDeviceParam device;
        device.renderType = 0x40;
        device.layer = &layer;
        id = twViewCreate(0);
        twViewInit(id, nullptr, nullptr, kW, kH, &device);
        std::vector<uint8_t> page;
        tfbs::PageDiagnostic d;
        if (!tfbs::compilePage("page.html", html, {}, page, &d)) {
            std::fprintf(stderr, "page: %s\n", d.message.c_str());
            std::exit(1);
        }
        twViewLoadPageFromData(id, page.data(), uint32_t(page.size()), ("file://" + e.dir + "/page.tov").c_str());
        // Loaded, the picture decoded and shown (its loads run on the loader threads).
        for (int i = 0; i < 400; ++i) {
            twViewTick(id);
            twViewPaint(id, 1);
            twViewRenderFrame(id);
            usleep(1000);
        }
    }
    ~View() { twViewDestroy(id); }
    uint32_t pixel(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, &pixels[(size_t(y) * kW + size_t(x)) * 4], 4);
        return v;
    }
};

const char* kOneBox = R"(<html><head><style>body { margin: 0; background-color: #ffffff; }
#box { width: 1920px; height: 1080px; background-color: #2050a0; }</style></head>
<body><div id="box"></div></body></html>)";

std::string spinnerPage() {
    std::string html = R"(<html><head><style>body { margin: 0; background-color: #f4f4f0; }
.card { width: 300px; height: 40px; margin: 6px; background-color: #ffffff; border: 1px solid #c0c0c8;
  border-radius: 4px; font-size: 14px; }
#grid { display: flex; flex-direction: row; flex-wrap: wrap; }
#spin { position: absolute; left: 940px; top: 520px; width: 40px; height: 40px; background-color: #3366cc;
  animation-name: spin; animation-duration: 1s; animation-iteration-count: infinite;
  animation-timing-function: linear; }
@keyframes spin { from { transform: rotate(0deg); } to { transform: rotate(360deg); } }
</style></head><body><div id="grid">)";
    for (int i = 0; i < 120; ++i)
        html += "<div class=\"card\">Card " + std::to_string(i) + "</div>";
    return html + "</div><div id=\"spin\"></div></body></html>";
}

std::string picturePage(const char* what) {
    std::string html = R"(<html><head><style>body { margin: 0; background-color: #ffffff; }
#box { position: absolute; left: 100px; top: 100px; width: 640px; height: 360px; background-color: #3070c0; }
#pic { position: absolute; left: 100px; top: 100px; width: 640px; height: 360px; }</style></head><body>)";
    if (std::strcmp(what, "picture") == 0)
        html += "<img id=\"pic\" src=\"picture.png\"/>";
    else if (std::strcmp(what, "box") == 0)
        html += "<div id=\"box\"></div>";
    return html + "</body></html>";
}

void BM_MemsetFrame(benchmark::State& state) {
    std::vector<unsigned char> frame(size_t(kW) * kH * 4);
    int v = 0;
    for (auto _ : state) {
        std::memset(frame.data(), ++v & 0xff, frame.size());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemsetFrame)->Unit(benchmark::kMillisecond);

void BM_OneBoxPageWhole(benchmark::State& state) {
    View v(kOneBox);
    if (v.pixel(960, 540) != 0xFFA05020u)
        state.SkipWithError("the box is not painted");
    for (auto _ : state) {
        twViewPaint(v.id, 1);
        twViewRenderFrame(v.id);
    }
}
BENCHMARK(BM_OneBoxPageWhole)->Unit(benchmark::kMillisecond);

// One frame of the spinner: the tick that turns it and the paint (arg 0: what changed, 1: whole).
void BM_SpinnerOverPage(benchmark::State& state) {
    View v(spinnerPage());
    const int flags = int(state.range(0));
    int x, y, w, h;
    long area = 0, frames = 0;
    for (auto _ : state) {
        twViewTick(v.id);
        twViewPaint(v.id, flags);
        twViewRenderFrame(v.id);
        if (twViewGetDamagedRect(v.id, &x, &y, &w, &h) == 1) {
            area += long(w) * h;
            ++frames;
        }
    }
    state.counters["damaged"] = frames ? double(area) / double(frames) / (double(kW) * kH) : 0.0;
}
BENCHMARK(BM_SpinnerOverPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The page with a picture, a box or neither, painted whole.
void BM_PictureOrBox(benchmark::State& state) {
    const char* kWhat[] = {"none", "box", "picture"};
    const char* what = kWhat[state.range(0)];
    View v(picturePage(what));
    if (state.range(0) > 0 && v.pixel(400, 280) != 0xFFC07030u)
        state.SkipWithError("the picture or box is not painted");
    state.SetLabel(what);
    for (auto _ : state) {
        twViewPaint(v.id, 1);
        twViewRenderFrame(v.id);
    }
}
BENCHMARK(BM_PictureOrBox)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
