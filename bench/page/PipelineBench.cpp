// The page pipeline beside headless Chromium: a 1,000- and a 10,000-element list, card grid and page of 200-deep
// chains, each loaded to its first frame, laid out again after a change of the root box's padding, restyled, laid
// out after a change of its width (780 to 700 px) through its style object and through its style attribute, and its
// memory;
// and scripts that build an appended chain, add 20,000 class names, set 200,000 elements as inner HTML, build a
// table of 2,000 rows by createElement and as inner HTML, make 50,000 detached elements, change one row of a ruled
// list, match selectors on it and read and write a table's rows as JSON; an article of 10,000 paragraphs in
// standards mode, loaded and one paragraph's text changed; and the frames of the 10,000-element list with one running
// animation (engine only).
// The engine runs a view through its exported interface on this thread (CPU time of the thread, the built-in
// renderer drawing into memory); Chromium runs headless through its DevTools protocol (CPU time of the page
// renderer's main thread). Each measurement is a process of its own; the rounds interleave engine and Chromium.
//   pipeline_bench [--rounds N] [--only name,name] [--no-chromium]
//   pipeline_bench --engine NAME | --chromium NAME     (one measurement, one result line)
// Chromium may run a measured script for TW_BENCH_CHROMIUM_LIMIT_S seconds (120); TW_DEVTOOLS_TRACE=1 shows the
// protocol's messages. TW_BENCH_RELAYOUT_LOOPS=N makes the engine run a page's relayout script (the article's text
// change) N more times after its measurements and print the mean. TW_BENCH_WIDTH_LOOPS=N makes the engine change the width back and forth N more times after
// its measurements and print the mean CPU time of a change (widths laid out before: the kept measures answer).
#include "DevToolsPipe.h"
#include "PageCompiler.h"
#include "PipelinePages.h"
#include "ScriptCompiler.h"
#include "TwKit.h"
#include "TwViewDeviceParam.h"
#include "metal/mtvr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

const pipeline::Scenario* findScenario(const std::vector<pipeline::Scenario>& all, const std::string& name) {
    for (const auto& s : all)
        if (s.name == name)
            return &s;
    return nullptr;
}

// ---- the engine ----

void quietLog(int, int level, const char* text) {
    static const bool verbose = std::getenv("TW_BENCH_VERBOSE") != nullptr;
    if (level >= 3 || verbose)
        std::fprintf(stderr, "engine: %s\n", text);
}

TwPluginImp gImp{nullptr, nullptr, &quietLog};

std::vector<uint8_t> compileScript(const std::string& source) {
    std::vector<uint8_t> out;
    std::string error;
    if (!tfbs::compileScript(source, "bench.js", tfbs::ScriptCompileOptions{}, out, &error) || !error.empty()) {
        std::fprintf(stderr, "script: %s\n", error.c_str());
        std::exit(1);
    }
    return out;
}

struct EngineView {
    uint32_t id = 0;
    std::vector<unsigned char> pixels;
    MTVRlayer layer{};
    tovri::TwViewDeviceParam device;

    // Frames until one is painted; false after 1,000 without.
    bool paintOne() {
        for (int i = 0; i < 1000; ++i) {
            twViewTick(id);
            const int painted = twViewPaint(id, 0);
            twViewRenderFrame(id);
            if (painted > 0)
                return true;
        }
        return false;
    }
    void run(const std::vector<uint8_t>& script) { twViewDoScriptBuffer(id, script.data(), script.size(), "bench.js"); }
};

int runEngine(const pipeline::Scenario& s) {
    std::vector<uint8_t> page;
    tfbs::PageDiagnostic diagnostic;
    if (!tfbs::compilePage("bench.html", s.html, tfbs::ScriptCompileOptions{}, page, &diagnostic)) {
        std::fprintf(stderr, "page: %s\n", diagnostic.message.c_str());
        return 1;
    }
    const std::vector<uint8_t> script = compileScript(s.script);
    const std::vector<uint8_t> setup = s.setup.empty() ? std::vector<uint8_t>() : compileScript(s.setup);
    const char* dir = "/tmp/twkit-bench";
    mkdir(dir, 0755);
    if (!twStartupSimple(&gImp, dir, "bench"))
        return 1;
    const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (access(font, R_OK) == 0) {
        twInnerRenderAddFontByPath(0, "DejaVu Sans", font, false);
        twInnerRenderSetFontDefaultName(0, "DejaVu Sans");
    }
    EngineView v;
    v.pixels.assign(size_t(kWidth) * kHeight * 4, 0);
    v.layer = MTVRlayer{v.pixels.data(), kWidth, kHeight, kWidth * 4};
    v.device.renderType = tovri::TwRenderType_metal;
    v.device.layer = &v.layer;
    v.id = twViewCreate(0);
    twViewInit(v.id, nullptr, nullptr, kWidth, kHeight, &v.device);
    twViewLoadPageFromUrl(v.id, "about:blank");
    v.paintOne();

    const long rss0 = devtools::residentKiB(getpid());
    const double c0 = threadCpuMs();
    twViewLoadPageFromData(v.id, page.data(), uint32_t(page.size()), "bench.tov");
    const bool painted = v.paintOne();
    const double c1 = threadCpuMs();
    const long rss1 = devtools::residentKiB(getpid());
    // The load events and what follows them.
    for (int i = 0; i < 3; ++i) {
        twViewTick(v.id);
        twViewPaint(v.id, 0);
        twViewRenderFrame(v.id);
    }
    if (s.frames) {
        // The tick alone (update, animation step, layout), then whole frames (tick, paint, render).
        constexpr int kFrames = 300;
        const double c2 = threadCpuMs();
        for (int i = 0; i < kFrames; ++i)
            twViewTick(v.id);
        const double c3 = threadCpuMs();
        for (int i = 0; i < kFrames; ++i) {
            twViewTick(v.id);
            twViewPaint(v.id, 0);
            twViewRenderFrame(v.id);
        }
        const double c4 = threadCpuMs();
        std::printf("result ok=%d load=%.3f tick=%.4f frame=%.4f kib=%ld\n", painted, c1 - c0, (c3 - c2) / kFrames,
                    (c4 - c3) / kFrames, rss1 - rss0);
    } else if (s.page) {
        const double c2 = threadCpuMs();
        v.run(script);
        v.paintOne();
        const double c3 = threadCpuMs();
        v.run(setup);
        v.paintOne();
        const double c4 = threadCpuMs();
        v.run(compileScript(pipeline::kWidenSetup));
        v.paintOne();
        const std::vector<uint8_t> narrow = compileScript(pipeline::kWidth);
        const double c5 = threadCpuMs();
        v.run(narrow);
        v.paintOne();
        const double c6 = threadCpuMs();
        v.run(compileScript(pipeline::kAttrWidenSetup));
        v.paintOne();
        const std::vector<uint8_t> attrNarrow = compileScript(pipeline::kAttrWidth);
        const double c7 = threadCpuMs();
        v.run(attrNarrow);
        v.paintOne();
        const double c8 = threadCpuMs();
        if (const char* loops = std::getenv("TW_BENCH_WIDTH_LOOPS")) {
            const std::vector<uint8_t> wide = compileScript(pipeline::kWidenSetup);
            const int n = std::max(1, std::atoi(loops));
            const double l0 = threadCpuMs();
            for (int i = 0; i < n; ++i) {
                v.run(wide);
                v.paintOne();
                v.run(narrow);
                v.paintOne();
            }
            std::fprintf(stderr, "width change, mean of %d: %.3f ms\n", 2 * n, (threadCpuMs() - l0) / (2 * n));
        }
        if (const char* loops = std::getenv("TW_BENCH_RELAYOUT_LOOPS")) {
            // The relayout script again, for a profile of it alone.
            const int n = std::max(1, std::atoi(loops));
            const double l0 = threadCpuMs();
            for (int i = 0; i < n; ++i) {
                v.run(script);
                v.paintOne();
            }
            std::fprintf(stderr, "%s, mean of %d more: %.3f ms\n", s.scriptFigure.c_str(), n, (threadCpuMs() - l0) / n);
        }
        std::printf("result ok=%d load=%.3f %s=%.3f restyle=%.3f width=%.3f attr=%.3f kib=%ld\n", painted, c1 - c0,
                    s.scriptFigure.c_str(), c3 - c2, c4 - c3, c6 - c5, c8 - c7, rss1 - rss0);
    } else {
        if (!setup.empty())
            v.run(setup);
        const long rss2 = devtools::residentKiB(getpid());
        const double c2 = threadCpuMs();
        v.run(script);
        const double c3 = threadCpuMs();
        v.paintOne();
        const double c4 = threadCpuMs();
        const long rss3 = devtools::residentKiB(getpid());
        if (const char* loops = std::getenv("TW_BENCH_SCRIPT_LOOPS")) {
            // The script again, for a profile of the script alone.
            const int n = std::max(1, std::atoi(loops));
            const double l0 = threadCpuMs();
            for (int i = 0; i < n; ++i)
                v.run(script);
            std::fprintf(stderr, "script, mean of %d more: %.3f ms\n", n, (threadCpuMs() - l0) / n);
        }
        std::printf("result ok=%d script=%.3f frame=%.3f kib=%ld\n", painted, c3 - c2, c4 - c3, rss3 - rss2);
    }
    twViewDestroy(v.id);
    twShutdown();
    return 0;
}

// ---- Chromium ----

// How long Chromium may run a measured script (TW_BENCH_CHROMIUM_LIMIT_S, 120 s by default).
int chromiumScriptLimitMs() {
    const char* text = std::getenv("TW_BENCH_CHROMIUM_LIMIT_S");
    const int seconds = text ? std::atoi(text) : 0;
    return (seconds > 0 ? seconds : 120) * 1000;
}

int runChromium(const pipeline::Scenario& s) {
    if (s.frames) {
        std::fprintf(stderr, "no Chromium side for %s\n", s.name.c_str());
        return 2;
    }
    const std::string program = "/usr/bin/chromium";
    devtools::Browser b(program, kWidth, kHeight);
    if (!b.ok()) {
        std::fprintf(stderr, "chromium did not start\n");
        return 1;
    }
    const std::string page = b.dir() + "/page.html";
    devtools::Browser::writeFile(page, s.chromiumHtml.empty() ? s.html : s.chromiumHtml);
    // A blank page from the same folder first: the measured page then loads in the renderer that holds it (a
    // navigation from about:blank to a file moves to a new process).
    const std::string blank = b.dir() + "/blank.html";
    devtools::Browser::writeFile(blank, "<html><body></body></html>");
    if (!b.navigateAndPaint("file://" + blank)) {
        std::fprintf(stderr, "chromium did not load the blank page\n");
        return 1;
    }
    int pid = b.rendererPid();
    long rss0 = devtools::residentKiB(pid);
    double c0 = devtools::mainThreadCpuMs(pid);
    bool painted = b.navigateAndPaint("file://" + page);
    double c1 = devtools::mainThreadCpuMs(pid);
    long rss1 = devtools::residentKiB(pid);
    // A large page sometimes loads in a renderer of its own: then the blank page again in that renderer, and the
    // page loaded once more there is measured (its file read a second time).
    int held = b.pageRendererPid();
    if (painted && held != pid && s.page) {
        if (!b.navigateAndPaint("file://" + blank))
            return 1;
        pid = b.pageRendererPid();
        rss0 = devtools::residentKiB(pid);
        c0 = devtools::mainThreadCpuMs(pid);
        painted = b.navigateAndPaint("file://" + page);
        c1 = devtools::mainThreadCpuMs(pid);
        rss1 = devtools::residentKiB(pid);
        held = b.pageRendererPid();
    }
    // Else its load is not measured, but the scripts after it are, in the renderer that holds the page.
    const bool ok = painted && (held == pid || !s.page);
    b.evaluate(devtools::Browser::kAfterNextFrame, true);
    if (s.page) {
        const double c2 = devtools::mainThreadCpuMs(held);
        b.evaluate(s.script + devtools::Browser::kAfterNextFrame, true);
        const double c3 = devtools::mainThreadCpuMs(held);
        b.evaluate(s.setup + devtools::Browser::kAfterNextFrame, true);
        const double c4 = devtools::mainThreadCpuMs(held);
        b.evaluate(std::string(pipeline::kWidenSetup) + devtools::Browser::kAfterNextFrame, true);
        const double c5 = devtools::mainThreadCpuMs(held);
        b.evaluate(std::string(pipeline::kWidth) + devtools::Browser::kAfterNextFrame, true);
        const double c6 = devtools::mainThreadCpuMs(held);
        b.evaluate(std::string(pipeline::kAttrWidenSetup) + devtools::Browser::kAfterNextFrame, true);
        const double c7 = devtools::mainThreadCpuMs(held);
        b.evaluate(std::string(pipeline::kAttrWidth) + devtools::Browser::kAfterNextFrame, true);
        const double c8 = devtools::mainThreadCpuMs(held);
        std::printf("result ok=%d load=%.3f %s=%.3f restyle=%.3f width=%.3f attr=%.3f kib=%ld\n", ok, c1 - c0,
                    s.scriptFigure.c_str(), c3 - c2, c4 - c3, c6 - c5, c8 - c7, rss1 - rss0);
    } else {
        if (!s.setup.empty())
            b.evaluate(s.setup + ";1", false);
        const long rss2 = devtools::residentKiB(held);
        const double c2 = devtools::mainThreadCpuMs(held);
        // Some of these scripts take Chromium far longer than the engine (a class list is matched again per
        // added name): past the limit the time so far is reported as a lower bound.
        const bool done = !b.evaluate(s.script + ";1", false, chromiumScriptLimitMs()).empty();
        const double c3 = devtools::mainThreadCpuMs(held);
        // A chain thousands of levels deep overflows the renderer's stack in its first frame: the browser reports
        // the crash, and the frame has no figure.
        const bool painted = done && !b.evaluate(devtools::Browser::kAfterNextFrame, true).empty();
        const double c4 = devtools::mainThreadCpuMs(held);
        const long rss3 = devtools::residentKiB(held);
        std::printf("result ok=%d script=%.3f frame=%.3f kib=%ld over=%d crashed=%d\n", ok, c3 - c2,
                    painted ? c4 - c3 : -1.0, painted && rss3 >= 0 ? rss3 - rss2 : -1, done ? 0 : 1,
                    b.crashed() ? 1 : 0);
    }
    return 0;
}

// ---- the driver ----

// Runs this program for one measurement and reads its result line into name -> value.
std::map<std::string, double> measure(const char* self, const char* mode, const std::string& name) {
    std::map<std::string, double> out;
    const std::string cmd = std::string("'") + self + "' " + mode + " " + name;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        if (std::strncmp(line, "result ", 7) != 0)
            continue;
        for (char* tok = std::strtok(line + 7, " \n"); tok; tok = std::strtok(nullptr, " \n"))
            if (char* eq = std::strchr(tok, '=')) {
                *eq = 0;
                out[tok] = std::atof(eq + 1);
            }
    }
    pclose(p);
    return out;
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int drive(const char* self, int rounds, const std::vector<std::string>& only, bool chromium) {
    const std::vector<pipeline::Scenario> all = pipeline::scenarios();
    std::vector<const pipeline::Scenario*> chosen;
    for (const auto& s : all)
        if (only.empty() || std::find(only.begin(), only.end(), s.name) != only.end())
            chosen.push_back(&s);
    // figures[scenario][peer][key] = one value per round
    std::map<std::string, std::map<std::string, std::map<std::string, std::vector<double>>>> figures;
    for (int r = 0; r < rounds; ++r) {
        for (const auto* s : chosen) {
            for (const char* peer : {"engine", "chromium"}) {
                if ((!chromium || s->frames) && std::strcmp(peer, "chromium") == 0)
                    continue;
                const auto result = measure(self, peer[0] == 'e' ? "--engine" : "--chromium", s->name);
                if (result.empty() || result.at("ok") == 0) {
                    std::fprintf(stderr, "round %d: %s %s failed\n", r + 1, s->name.c_str(), peer);
                    continue;
                }
                for (const auto& [k, v] : result)
                    if (k != "ok")
                        figures[s->name][peer][k].push_back(v);
            }
        }
        std::fprintf(stderr, "round %d of %d done\n", r + 1, rounds);
    }
    std::printf("%-15s %-9s %12s %12s %8s   (medians of %d rounds; ms of CPU, memory in KiB of resident growth)\n",
                "scenario", "figure", "engine", "chromium", "ratio", rounds);
    for (const auto* s : chosen) {
        auto& f = figures[s->name];
        const std::vector<std::string> keys =
            s->frames ? std::vector<std::string>{"load", "tick", "frame", "kib"}
            : s->page ? std::vector<std::string>{"load", s->scriptFigure, "restyle", "width", "attr", "kib"}
                      : std::vector<std::string>{"script", "frame", "kib"};
        // Chromium's rounds past the script limit give lower bounds (">"); a crashed frame gives no figure.
        const bool over = !f["chromium"]["over"].empty() && median(f["chromium"]["over"]) > 0;
        const bool crashed = !f["chromium"]["crashed"].empty() && median(f["chromium"]["crashed"]) > 0;
        for (const auto& k : keys) {
            const double e = median(f["engine"][k]);
            std::vector<double> cv;
            // -1: no figure (the frame did not come).
            for (double v : f["chromium"][k])
                if (v != -1)
                    cv.push_back(v);
            const double c = median(cv);
            char cText[32], ratio[32];
            if (cv.empty() && !f["chromium"][k].empty())
                std::snprintf(cText, sizeof cText, crashed ? "crashed" : "not run");
            else
                std::snprintf(cText, sizeof cText, "%s%.2f", over ? ">" : "", c);
            if (c > 0 && !cv.empty())
                std::snprintf(ratio, sizeof ratio, e / c < 0.01 ? "%s%.1e" : "%s%.2f", over ? "<" : "", e / c);
            else
                std::snprintf(ratio, sizeof ratio, "-");
            std::printf("%-15s %-9s %12.2f %12s %8s\n", s->name.c_str(), k.c_str(), e, cText, ratio);
        }
        if (s->page && s->elements > 0)
            std::printf("%-15s %-9s %12.2f %12.2f          (KiB per element)\n", s->name.c_str(), "kib/elem",
                        median(f["engine"]["kib"]) / s->elements, median(f["chromium"]["kib"]) / s->elements);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<pipeline::Scenario> all = pipeline::scenarios();
    if (argc == 3 && (std::strcmp(argv[1], "--engine") == 0 || std::strcmp(argv[1], "--chromium") == 0)) {
        const pipeline::Scenario* s = findScenario(all, argv[2]);
        if (!s) {
            std::fprintf(stderr, "no scenario %s\n", argv[2]);
            return 2;
        }
        return argv[1][2] == 'e' ? runEngine(*s) : runChromium(*s);
    }
    int rounds = 5;
    bool chromium = access("/usr/bin/chromium", X_OK) == 0;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--no-chromium")
            chromium = false;
        else if (a == "--only" && i + 1 < argc) {
            std::string list = argv[++i];
            for (size_t at = 0; at <= list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                only.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
        } else {
            std::fprintf(stderr, "usage: pipeline_bench [--rounds N] [--only name,name] [--no-chromium]\n"
                                 "scenarios:");
            for (const auto& s : all)
                std::fprintf(stderr, " %s", s.name.c_str());
            std::fprintf(stderr, "\n");
            return 2;
        }
    }
    return drive(argv[0], rounds, only, chromium);
}
