// The engine as a host drives it: start-up to the first painted frame, the frame of an unchanged page, and the peak
// memory of N views. One measurement per process (argument: startup | frame | views N).
#include "TwKit.h"
#include "TwViewDeviceParam.h"
#include "metal/mtvr.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Peak resident memory of the process in KiB (VmHWM).
long peakKiB() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof(line), f))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kib;
}

void quietLog(int, int level, const char* text) {
    if (level >= 3)
        std::fprintf(stderr, "engine: %s\n", text);
}

TwPluginImp gImp{nullptr, nullptr, &quietLog};

struct View {
    uint32_t id = 0;
    std::vector<unsigned char> pixels;
    MTVRlayer layer{};
    tovri::TwViewDeviceParam device;
};

void makeView(View& v, int w, int h, const char* url) {
    v.pixels.assign(size_t(w) * h * 4, 0);
    v.layer = MTVRlayer{v.pixels.data(), w, h, w * 4};
    v.device.renderType = tovri::TwRenderType_metal;
    v.device.layer = &v.layer;
    v.id = twViewCreate(0);
    twViewInit(v.id, nullptr, nullptr, w, h, &v.device);
    twViewLoadPageFromUrl(v.id, url);
}

const char* pageUrl() {
    const char* p = std::getenv("TW_BENCH_PAGE");
    return p && *p ? p : "about:blank";
}

int startup() {
    const auto t0 = Clock::now();
    twStartupSimple(&gImp, "/tmp", "bench");
    const auto t1 = Clock::now();
    View v;
    makeView(v, 800, 600, pageUrl());
    int frames = 0;
    for (; frames < 100; ++frames) {
        twViewTick(v.id);
        const int painted = twViewPaint(v.id, 0);
        twViewRenderFrame(v.id);
        if (painted > 0)
            break;
    }
    const auto t2 = Clock::now();
    std::printf("startup: engine %.2f ms, first painted frame after %.2f ms total (%d ticks) page %s\n", ms(t1 - t0),
                ms(t2 - t0), frames + 1, pageUrl());
    twViewDestroy(v.id);
    twShutdown();
    return 0;
}

int frame() {
    twStartupSimple(&gImp, "/tmp", "bench");
    View v;
    makeView(v, 800, 600, pageUrl());
    for (int i = 0; i < 20; ++i) {
        twViewTick(v.id);
        twViewPaint(v.id, 1);
    }
    // Unchanged page: tick + paint (skipping allowed), many repetitions, median of batches.
    std::vector<double> batches;
    for (int b = 0; b < 21; ++b) {
        const auto t0 = Clock::now();
        for (int i = 0; i < 1000; ++i) {
            twViewTick(v.id);
            twViewPaint(v.id, 0);
        }
        batches.push_back(ms(Clock::now() - t0) * 1000.0 / 1000.0);
    }
    std::sort(batches.begin(), batches.end());
    // Forced paint + render of the same page.
    std::vector<double> forced;
    for (int b = 0; b < 11; ++b) {
        const auto t0 = Clock::now();
        for (int i = 0; i < 20; ++i) {
            twViewTick(v.id);
            twViewPaint(v.id, 1);
            twViewRenderFrame(v.id);
        }
        forced.push_back(ms(Clock::now() - t0) * 1000.0 / 20.0);
    }
    std::sort(forced.begin(), forced.end());
    std::printf("frame: unchanged tick+paint median %.2f us (min %.2f); forced tick+paint+render median %.1f us; page %s\n",
                batches[batches.size() / 2], batches[0], forced[forced.size() / 2], pageUrl());
    twViewDestroy(v.id);
    twShutdown();
    return 0;
}

int views(int n) {
    const long base0 = peakKiB();
    twStartupSimple(&gImp, "/tmp", "bench");
    const long base = peakKiB();
    std::vector<View> list(size_t(n));
    for (View& v : list)
        makeView(v, 320, 240, pageUrl());
    for (int f = 0; f < 3; ++f)
        for (View& v : list) {
            twViewTick(v.id);
            twViewPaint(v.id, 1);
            twViewRenderFrame(v.id);
        }
    const long peak = peakKiB();
    std::printf("views %d: peak %ld KiB (engine started %ld, before %ld), %.1f KiB per view of 320x240 %s\n", n, peak,
                base, base0, double(peak - base) / n, pageUrl());
    for (View& v : list)
        twViewDestroy(v.id);
    twShutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "startup")
        return startup();
    if (what == "frame")
        return frame();
    if (what == "views" && argc > 2)
        return views(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: engine_bench startup | frame | views N\n");
    return 2;
}
