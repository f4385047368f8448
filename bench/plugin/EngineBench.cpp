// The engine as a host drives it, through the exported interface only: start-up to the first painted frame of a
// 1,000-element page, the frame (tick + paint + render) of that page unchanged and with 100 of its boxes changing
// every frame, and the peak memory of N views. One measurement per process:
//   engine_bench startup | frame still|moving [forced] | views N [blank|page]
// Pages are compiled in-process before any clock starts.
#include "PageCompiler.h"
#include "TwKit.h"
#include "TwViewDeviceParam.h"
#include "metal/mtvr.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// A line of /proc/self/status in KiB: "VmHWM:" (peak resident) or "VmRSS:" (resident now).
long statusKiB(const char* key) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof(line), f))
        if (std::strncmp(line, key, n) == 0)
            kib = std::strtol(line + n, nullptr, 10);
    std::fclose(f);
    return kib;
}

// Starts the peak over from the resident memory of now (Linux: "5" to clear_refs).
bool resetPeak() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

void quietLog(int, int level, const char* text) {
    static const bool verbose = std::getenv("TW_BENCH_VERBOSE") != nullptr;
    if (level >= 3 || verbose)
        std::fprintf(stderr, "engine: %s\n", text);
}

TwPluginImp gImp{nullptr, nullptr, &quietLog};

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// 100 rows of 9 boxes (1,000 elements with the rows), every ninth box with a short text. With `moving`, the first
// box of each row is positioned and a frame callback moves all 100 of them every frame.
std::vector<uint8_t> buildPage(bool moving) {
    std::string html = "<html><head><style>"
                       "body { background-color: #f0f0f0; flex-direction: column; }"
                       ".r { flex-direction: row; height: 12px; margin: 1px; }"
                       ".c { width: 24px; height: 10px; margin-right: 2px; background-color: #4080c0;"
                       " border: 1px solid #203040; border-radius: 2px; }"
                       ".t { font-size: 8px; color: #ffffff; }"
                       ".m { position: absolute; top: 0px; left: 0px; background-color: #c04040; }"
                       "</style></head><body>";
    for (int r = 0; r < 100; ++r) {
        html += "<div class=\"r\">";
        for (int c = 0; c < 9; ++c) {
            std::string cls = c == 0 && moving ? "c m" : (c == 4 ? "c t" : "c");
            html += "<div class=\"" + cls + "\">" + (c == 4 ? std::to_string(r) : std::string()) + "</div>";
        }
        html += "</div>";
    }
    if (moving)
        html += "<script>var boxes = document.querySelectorAll('.m'); var n = 0;"
                "function step() { n++; for (var i = 0; i < boxes.length; i++)"
                " boxes[i].style.left = ((n * 3 + i * 7) % 400) + 'px';"
                " requestAnimationFrame(step); }"
                "requestAnimationFrame(step);</script>";
    html += "</body></html>";
    std::vector<uint8_t> out;
    tfbs::PageDiagnostic diagnostic;
    if (!tfbs::compilePage("bench.html", html, tfbs::ScriptCompileOptions{}, out, &diagnostic)) {
        std::fprintf(stderr, "page: %s:%d %s\n", diagnostic.file.c_str(), diagnostic.line, diagnostic.message.c_str());
        std::exit(1);
    }
    return out;
}

struct View {
    uint32_t id = 0;
    std::vector<unsigned char> pixels;
    MTVRlayer layer{};
    tovri::TwViewDeviceParam device;
};

void makeView(View& v, int w, int h, const std::vector<uint8_t>* page) {
    v.pixels.assign(size_t(w) * h * 4, 0);
    v.layer = MTVRlayer{v.pixels.data(), w, h, w * 4};
    v.device.renderType = tovri::TwRenderType_metal;
    v.device.layer = &v.layer;
    v.id = twViewCreate(0);
    twViewInit(v.id, nullptr, nullptr, w, h, &v.device);
    if (page)
        twViewLoadPageFromData(v.id, page->data(), uint32_t(page->size()), "bench.tov");
    else
        twViewLoadPageFromUrl(v.id, "about:blank");
}

double gFontMs = 0;

// The engine's writable folder: TW_BENCH_DIR or /tmp/twkit-bench.
const char* benchDir() {
    static std::string dir;
    if (dir.empty()) {
        const char* e = std::getenv("TW_BENCH_DIR");
        dir = e && *e ? e : "/tmp/twkit-bench";
        mkdir(dir.c_str(), 0755);
    }
    return dir.c_str();
}

void start() {
    if (!twStartupSimple(&gImp, benchDir(), "bench")) {
        std::fprintf(stderr, "engine did not start\n");
        std::exit(1);
    }
    const auto t0 = Clock::now();
    if (access(kFont, R_OK) == 0) {
        twInnerRenderAddFontByPath(0, "Bench", kFont, false);
        twInnerRenderSetFontDefaultName(0, "Bench");
    }
    gFontMs = ms(Clock::now() - t0);
}

// Colour of the pixel at (x, y) of the view, to check a frame was drawn.
unsigned pixel(const View& v, int x, int y) {
    const unsigned char* p = &v.pixels[(size_t(y) * v.layer.width + x) * 4];
    return unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
}

int startup() {
    const std::vector<uint8_t> page = buildPage(false);
    const auto t0 = Clock::now();
    const double c0 = threadCpuMs();
    start();
    const auto t1 = Clock::now();
    View v;
    makeView(v, 800, 600, &page);
    const auto t2 = Clock::now();
    int frames = 0;
    for (; frames < 100; ++frames) {
        twViewTick(v.id);
        const int painted = twViewPaint(v.id, 0);
        twViewRenderFrame(v.id);
        if (painted > 0)
            break;
    }
    const auto t3 = Clock::now();
    const double c3 = threadCpuMs();
    std::printf("startup: engine %.2f ms (font %.2f), view+page %.2f ms, first painted frame at %.2f ms (cpu %.2f ms, %d ticks; "
                "pixel(5,5)=%06x)\n",
                ms(t1 - t0), gFontMs, ms(t2 - t1), ms(t3 - t0), c3 - c0, frames + 1, pixel(v, 5, 5));
    twViewDestroy(v.id);
    twShutdown();
    return 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Frames as a host runs them: tick, paint (skipped when nothing changed; `forced` paints every frame), render.
int frame(bool moving, bool forced) {
    const std::vector<uint8_t> page = buildPage(moving);
    start();
    View v;
    makeView(v, 800, 600, &page);
    const int flags = forced ? 1 : 0;
    // Warm-up: the page stands, caches fill.
    for (int i = 0; i < 200; ++i) {
        twViewTick(v.id);
        twViewPaint(v.id, flags);
        twViewRenderFrame(v.id);
    }
    constexpr int kBatches = 15, kFrames = 100;
    std::vector<double> tick, paint, whole, cpu;
    int painted = 0;
    for (int b = 0; b < kBatches; ++b) {
        Clock::duration t{}, p{};
        const auto t0 = Clock::now();
        const double c0 = threadCpuMs();
        for (int i = 0; i < kFrames; ++i) {
            const auto f0 = Clock::now();
            twViewTick(v.id);
            const auto f1 = Clock::now();
            painted += twViewPaint(v.id, flags) > 0;
            t += f1 - f0;
            p += Clock::now() - f1;
            twViewRenderFrame(v.id);
        }
        whole.push_back(ms(Clock::now() - t0) * 1000.0 / kFrames);
        cpu.push_back((threadCpuMs() - c0) * 1000.0 / kFrames);
        tick.push_back(ms(t) * 1000.0 / kFrames);
        paint.push_back(ms(p) * 1000.0 / kFrames);
    }
    std::printf("frame %s%s: tick %.2f us + paint %.2f us; tick+paint+render %.2f us (fastest batch %.2f), cpu %.2f us; "
                "%d of %d frames painted (medians of %d batches of %d frames)\n",
                moving ? "moving" : "still", forced ? " forced" : "", median(tick), median(paint), median(whole),
                *std::min_element(whole.begin(), whole.end()), median(cpu), painted, kBatches * kFrames, kBatches,
                kFrames);
    twViewDestroy(v.id);
    twShutdown();
    return 0;
}

int views(int n, bool withPage) {
    const std::vector<uint8_t> page = buildPage(false);
    start();
    // The start-up's own passing peak (the font scan) is not the views'.
    const bool reset = resetPeak();
    const long base = statusKiB("VmRSS:");
    std::vector<View> list(static_cast<size_t>(n));
    for (View& v : list)
        makeView(v, 320, 240, withPage ? &page : nullptr);
    for (int f = 0; f < 3; ++f)
        for (View& v : list) {
            twViewTick(v.id);
            twViewPaint(v.id, 1);
            twViewRenderFrame(v.id);
        }
    const long peak = statusKiB("VmHWM:");
    // The host's own pixels (320x240x4 per view) are part of the peak; they are given separately.
    std::printf("views %d %s: peak %ld KiB over %ld KiB resident after start-up%s, %.1f KiB per view (host pixels "
                "%.1f of it)\n",
                n, withPage ? "page" : "blank", peak, base, reset ? "" : " (peak not reset)", double(peak - base) / n,
                320.0 * 240 * 4 / 1024);
    for (View& v : list)
        twViewDestroy(v.id);
    twShutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    const std::string arg = argc > 2 ? argv[2] : "";
    if (what == "startup")
        return startup();
    if (what == "frame" && (arg == "still" || arg == "moving"))
        return frame(arg == "moving", argc > 3 && std::string(argv[3]) == "forced");
    if (what == "views" && argc > 2)
        return views(std::max(1, std::atoi(argv[2])), !(argc > 3 && std::string(argv[3]) == "blank"));
    std::fprintf(stderr, "usage: engine_bench startup | frame still|moving [forced] | views N [blank|page]\n");
    return 2;
}
