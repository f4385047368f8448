// What a host relies on beyond each call: engine threads that end with their views and the engine, load reports
// that never call a failed load a success, script calls refused from another thread, and the renderer's notices
// in the host's log.
#include <gtest/gtest.h>

#include "../support/Clocks.h"
#include "IHostWindow.h"
#include "PageCompiler.h"
#include "PluginTestUtil.h"
#include "ScriptCompiler.h"
#include "TwViewDeviceParam.h"
#include "core/helper/ThreadData.h"
#include "core/helper/NameString.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementText.h"
#include "core/html/window/H5Window.h"
#include "core/script/page/ScriptState.h"
#include "metal/mtvr.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace plugintest;

namespace {

int threadCount() {
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    int n = 0;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.')
            ++n;
    closedir(dir);
    return n;
}

// The process's threads before the engine starts any. A thread made and joined first: a sanitizer starts a
// thread of its own with the process's first other thread, and that one stays.
int hostThreadCount() {
    std::thread([] {}).join();
    return threadCount();
}

struct RecordingHost : tovri::IHostWindow {
    std::mutex lock;
    std::vector<std::pair<std::string, int>> loads;
    void onLoadComplete(const char* url, int code) override {
        std::lock_guard<std::mutex> hold(lock);
        loads.emplace_back(url ? url : "", code);
    }
    std::vector<int> codes() {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<int> out;
        for (const auto& l : loads)
            out.push_back(l.second);
        return out;
    }
};

// Ticks the view until the host has heard of `reports` load ends (bounded).
bool tickUntilReports(uint32_t view, RecordingHost& host, size_t reports) {
    return clocks::pollUntil([&] { return host.codes().size() >= reports; }, [view] { twViewTick(view); }, 30.0);
}

bool writeFile(const std::string& path, const void* bytes, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> compiledPage(const std::string& html) {
    std::vector<uint8_t> out;
    tfbs::PageDiagnostic d;
    EXPECT_TRUE(tfbs::compilePage("page.html", html, {}, out, &d)) << d.message;
    return out;
}

// One view on the calling thread: created, loaded from a file URL that does not exist (the loader's workers run),
// ticked until both reports came, destroyed.
void viewRoundOnThisThread(const std::string& missingUrl) {
    RecordingHost host;
    const uint32_t v = twViewCreate(0);
    twViewInit(v, &host, nullptr, 64, 64, nullptr);
    EXPECT_EQ(twViewLoadPageFromUrl(v, missingUrl.c_str()), 0);
    EXPECT_TRUE(tickUntilReports(v, host, 2));
    EXPECT_EQ(twViewDestroy(v), 0);
}

// ---- engine threads ----

TEST(EngineThreads, FiveStartupViewThreadShutdownCyclesLeaveOnlyTheHostsThreads) {
    const std::string dir = scratchDir();
    const int own = hostThreadCount();
    ASSERT_GT(own, 0);
    std::vector<int> after;
    for (int cycle = 0; cycle < 5; ++cycle) {
        ASSERT_TRUE(twStartupSimple(&hostImp(), dir.c_str(), "test"));
        std::thread viewThread([&] { viewRoundOnThisThread(dir + "/missing.tov"); });
        viewThread.join();
        ASSERT_TRUE(twShutdown());
        after.push_back(threadCount());
    }
    EXPECT_EQ(after, std::vector<int>(5, own));
}

TEST(EngineThreads, TwentyViewsEachOnAThreadOfItsOwnLeaveNoWorkersBehind) {
    const std::string dir = scratchDir();
    const int own = hostThreadCount();
    ASSERT_TRUE(twStartupSimple(&hostImp(), dir.c_str(), "test"));
    // The engine's own threads while no view exists: its global thread.
    const int started = threadCount();
    EXPECT_EQ(started, own + 1);
    for (int i = 0; i < 20; ++i) {
        std::thread viewThread([&] { viewRoundOnThisThread(dir + "/missing" + std::to_string(i) + ".tov"); });
        viewThread.join();
        ASSERT_EQ(threadCount(), started) << "after view " << i;
    }
    ASSERT_TRUE(twShutdown());
    EXPECT_EQ(threadCount(), own);
}

TEST(EngineThreads, ShutdownJoinsTheWorkersOfAViewThreadThatEndedWithoutDestroying) {
    const std::string dir = scratchDir();
    const int own = hostThreadCount();
    ASSERT_TRUE(twStartupSimple(&hostImp(), dir.c_str(), "test"));
    RecordingHost host;
    uint32_t v = 0;
    // The thread ends with its view still registered: its workers stay until the engine stops.
    std::thread viewThread([&] {
        v = twViewCreate(0);
        twViewInit(v, &host, nullptr, 64, 64, nullptr);
        EXPECT_EQ(twViewLoadPageFromUrl(v, (dir + "/missing.tov").c_str()), 0);
        EXPECT_TRUE(tickUntilReports(v, host, 2));
    });
    viewThread.join();
    EXPECT_EQ(threadCount(), own + 3); // the global thread and the view thread's two workers
    ASSERT_TRUE(twShutdown());
    EXPECT_EQ(threadCount(), own);
}

// ---- load reports ----

struct LoadCase {
    const char* name;
    const char* how;     // "url" or "data"
    const char* file;    // file written in the scratch folder, or a URL as it stands when it has a colon
    const char* content; // null: no file; "compiled:" prefix: the HTML compiled
    std::vector<int> codes;
};

TEST(LoadReports, NoFailedLoadIsReportedAsASuccess) {
    const std::string dir = scratchDir();
    const std::string page = "<html><body><div>x</div></body></html>";
    const LoadCase kCases[] = {
        {"missing file", "url", "missing.tov", nullptr, {404, 1}},
        {"uncompiled page", "url", "page.html", "text", {1, 1}},
        {"unknown about page", "url", "about:nothing", nullptr, {404, 1}},
        {"uncompiled bytes", "data", "mem.html", "text", {1}},
        {"compiled page", "url", "page.tov", "compiled", {0, 0}},
        {"compiled bytes", "data", "mem.tov", "compiled", {200}},
        {"blank page", "url", "about:blank", nullptr, {200, 0}},
    };
    ASSERT_TRUE(twStartupSimple(&hostImp(), dir.c_str(), "test"));
    for (const LoadCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes;
        if (c.content && std::string(c.content) == "compiled")
            bytes = compiledPage(page);
        else if (c.content)
            bytes.assign(page.begin(), page.end());
        const bool isUrl = std::string(c.file).find(':') != std::string::npos;
        const std::string path = isUrl ? std::string(c.file) : dir + "/" + c.file;
        if (c.content && std::string(c.how) == "url") {
            ASSERT_TRUE(writeFile(path, bytes.data(), bytes.size()));
        }
        RecordingHost host;
        const uint32_t v = twViewCreate(0);
        twViewInit(v, &host, nullptr, 64, 64, nullptr);
        if (std::string(c.how) == "url")
            ASSERT_EQ(twViewLoadPageFromUrl(v, path.c_str()), 0);
        else
            ASSERT_EQ(twViewLoadPageFromData(v, bytes.data(), uint32_t(bytes.size()), path.c_str()), 0);
        EXPECT_TRUE(tickUntilReports(v, host, c.codes.size()));
        for (int i = 0; i < 3; ++i)
            twViewTick(v);
        EXPECT_EQ(host.codes(), c.codes);
        EXPECT_EQ(twViewDestroy(v), 0);
    }
    twShutdown();
}

// ---- script calls ----

TEST(ScriptCalls, FromAnotherThreadAreRefusedWithMinus101AndRunNothing) {
    clearLog();
    ASSERT_TRUE(twStartupSimple(&hostImp(), "/tmp", "test"));
    const uint32_t v = twViewCreate(0);
    twViewInit(v, nullptr, nullptr, 64, 64, nullptr);
    ASSERT_EQ(twViewLoadPageFromUrl(v, "about:blank"), 0);
    std::vector<uint8_t> code;
    ASSERT_TRUE(tfbs::compileScript("globalThis.ran = (globalThis.ran || 0) + 1;", "count.js", {}, code));
    const int owner = tovri::hf_getCurrentThreadID();
    int other = 0, buffer = 0, file = 0;
    std::thread t([&] {
        other = tovri::hf_getCurrentThreadID();
        buffer = twViewDoScriptBuffer(v, code.data(), code.size(), "count.js");
        file = twViewDoScriptFile(v, "/nonexistent/count.js", "count.js");
    });
    t.join();
    EXPECT_EQ(buffer, -101);
    EXPECT_EQ(file, -101);
    const std::string where = std::to_string(owner) + " but in thread:" + std::to_string(other);
    EXPECT_TRUE(logged("twViewDoScriptBuffer error except in thread:" + where, 3));
    EXPECT_TRUE(logged("twViewDoScriptFile error except in thread:" + where, 3));
    // From its own thread the script runs, once.
    EXPECT_EQ(twViewDoScriptBuffer(v, code.data(), code.size(), "count.js"), 0);
    std::vector<uint8_t> read;
    ASSERT_TRUE(tfbs::compileScript("String(globalThis.ran)", "read.js", {}, read));
    auto* window = static_cast<tovri::H5Window*>(twViewGetContext(v));
    ASSERT_NE(window, nullptr);
    std::string ran;
    {
        script::ScriptVar result = window->scriptState()->doBuffer(read.data(), unsigned(read.size()), "read.js");
        ran = result.toString().c_str();
    }
    EXPECT_EQ(ran, "1");
    twViewDestroy(v);
    twShutdown();
}

// ---- the renderer's notices ----

TEST(RendererNotices, ReachTheHostsLogFunction) {
    clearLog();
    ASSERT_TRUE(twStartupSimple(&hostImp(), "/tmp", "test"));
    // A layer without pixels: the renderer has no target for the frame's draw calls.
    MTVRlayer layer{nullptr, 64, 64, 64 * 4};
    tovri::TwViewDeviceParam device;
    device.renderType = 0x40;
    device.layer = &layer;
    const uint32_t v = twViewCreate(0);
    twViewInit(v, nullptr, nullptr, 64, 64, &device);
    ASSERT_EQ(twViewLoadPageFromUrl(v, "about:blank"), 0);
    for (int i = 0; i < 2; ++i) {
        twViewTick(v);
        twViewPaint(v, 1);
        twViewRenderFrame(v);
    }
    EXPECT_TRUE(logged("mtvr: no target for a draw call", 2));
    twViewDestroy(v);
    twShutdown();
}

// ---- frames: a change holds until a paint draws it ----

// A 64x64 view drawing into its own pixels with the built-in renderer (skipping unchanged frames allowed).
struct PixelView {
    std::vector<unsigned char> pixels = std::vector<unsigned char>(64 * 64 * 4);
    MTVRlayer layer{pixels.data(), 64, 64, 64 * 4};
    uint32_t view = 0;
    explicit PixelView(tovri::IHostWindow* host = nullptr) {
        tovri::TwViewDeviceParam device;
        device.renderType = 0x40;
        device.layer = &layer;
        view = twViewCreate(0);
        twViewInit(view, host, nullptr, 64, 64, &device);
    }
    // The middle pixel as 0xRRGGBBAA.
    uint32_t middle() const {
        const unsigned char* c = &pixels[(32 * 64 + 32) * 4];
        return uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3];
    }
};

const char kBoxPage[] = "<html><body style=\"margin:0\"><div id=\"b\" style=\"width:64px;height:64px;"
                        "background-color:#ff0000\"></div></body></html>";

void runScript(uint32_t view, const std::string& source) {
    std::vector<uint8_t> code;
    ASSERT_TRUE(tfbs::compileScript(source, "change.js", {}, code));
    ASSERT_EQ(twViewDoScriptBuffer(view, code.data(), code.size(), "change.js"), 0);
}

TEST(Frames, AChangeFollowedByTwoOrMoreTicksIsDrawnByTheNextPaint) {
    struct Case {
        int interval; // the page's repaintInterval
        int ticks;    // ticks after the one that saw the change
    };
    const Case kCases[] = {{0, 1}, {0, 2}, {0, 5}, {1, 1}, {1, 4}, {2, 1}, {2, 3}, {3, 2}};
    ASSERT_TRUE(twStartupSimple(&hostImp(), "/tmp", "test"));
    const std::vector<uint8_t> page = compiledPage(kBoxPage);
    for (const Case& c : kCases) {
        SCOPED_TRACE("interval " + std::to_string(c.interval) + ", ticks " + std::to_string(c.ticks));
        PixelView v;
        ASSERT_EQ(twViewLoadPageFromData(v.view, page.data(), uint32_t(page.size()), "box.tov"), 0);
        runScript(v.view, "window.repaintInterval = " + std::to_string(c.interval) + ";");
        for (int i = 0; i < 6; ++i) {
            twViewTick(v.view);
            twViewPaint(v.view, 1);
            twViewRenderFrame(v.view);
        }
        ASSERT_EQ(v.middle(), 0xff0000ffu);
        runScript(v.view, "document.getElementById('b').style.backgroundColor = '#0000ff';");
        EXPECT_EQ(twViewTick(v.view), 1);
        for (int i = 0; i < c.ticks; ++i)
            EXPECT_EQ(twViewTick(v.view), 1) << "the change is not drawn yet";
        // Drawn by the next paint, or (with an interval) by the first that the interval allows.
        int painted = 0, rounds = 0;
        for (; rounds <= c.interval && painted != 1; ++rounds) {
            if (rounds > 0)
                twViewTick(v.view);
            painted = twViewPaint(v.view, 0);
        }
        EXPECT_EQ(painted, 1);
        EXPECT_LE(rounds, c.interval < 2 ? 1 : c.interval);
        twViewRenderFrame(v.view);
        EXPECT_EQ(v.middle(), 0x0000ffffu);
        if (c.interval == 0) {
            // Drawn: nothing is left for the next frame.
            EXPECT_EQ(twViewTick(v.view), 0);
            EXPECT_EQ(twViewPaint(v.view, 0), 0);
        }
        EXPECT_EQ(twViewDestroy(v.view), 0);
    }
    twShutdown();
}

// ---- a second twViewInit binds everything anew ----

TEST(SecondInit, DrawsIntoTheNewRecordOnlyAndReportsEachLoadOnce) {
    const std::string dir = scratchDir();
    ASSERT_TRUE(twStartupSimple(&hostImp(), dir.c_str(), "test"));
    const std::vector<uint8_t> page = compiledPage(kBoxPage);
    const std::string path = dir + "/box.tov";
    ASSERT_TRUE(writeFile(path, page.data(), page.size()));
    for (const bool closeFirst : {true, false}) {
        SCOPED_TRACE(closeFirst ? "after twViewClose" : "without twViewClose");
        RecordingHost first, second;
        // The first record and its pixels are freed once the view is bound to the second: a write through them
        // is a fault the sanitizer reports.
        auto* oldPixels = new std::vector<unsigned char>(64 * 64 * 4);
        auto* oldLayer = new MTVRlayer{oldPixels->data(), 64, 64, 64 * 4};
        std::vector<unsigned char> pixels(32 * 32 * 4);
        MTVRlayer layer{pixels.data(), 32, 32, 32 * 4};
        tovri::TwViewDeviceParam device;
        device.renderType = 0x40;
        device.layer = oldLayer;
        const uint32_t v = twViewCreate(0);
        twViewInit(v, &first, nullptr, 64, 64, &device);
        ASSERT_EQ(twViewLoadPageFromUrl(v, path.c_str()), 0);
        ASSERT_TRUE(tickUntilReports(v, first, 2));
        twViewPaint(v, 1);
        twViewRenderFrame(v);
        EXPECT_EQ(int((*oldPixels)[(32 * 64 + 32) * 4]), 255);
        if (closeFirst) {
            EXPECT_EQ(twViewClose(v), 0);
        }
        const std::vector<unsigned char> oldAfter = *oldPixels;
        device.layer = &layer;
        twViewInit(v, &second, nullptr, 32, 32, &device);
        EXPECT_EQ(*oldPixels, oldAfter) << "the second twViewInit wrote into the old record";
        delete oldLayer;
        delete oldPixels;
        ASSERT_EQ(twViewLoadPageFromUrl(v, path.c_str()), 0);
        ASSERT_TRUE(tickUntilReports(v, second, 2));
        for (int i = 0; i < 3; ++i) {
            twViewTick(v);
            twViewPaint(v, 1);
            twViewRenderFrame(v);
        }
        EXPECT_EQ(second.codes(), (std::vector<int>{0, 0}));
        EXPECT_EQ(first.codes(), (std::vector<int>{0, 0}));
        // The new record, at its own size, holds the page.
        const unsigned char* c = &pixels[(16 * 32 + 16) * 4];
        EXPECT_EQ(int(c[0]), 255);
        EXPECT_EQ(int(c[2]), 0);
        EXPECT_EQ(int(c[3]), 255);
        const std::vector<unsigned char> beforeDestroy = pixels;
        EXPECT_EQ(twViewDestroy(v), 0);
        EXPECT_EQ(pixels, beforeDestroy) << "destroy wrote into the record";
    }
    twShutdown();
}

// ---- a load that another replaces ends in its reports ----

struct HeldLoads {
    std::mutex lock;
    TwFileLoadedFn done = nullptr;
    std::string url;
};
HeldLoads gHeld;

// Takes every load and answers none until the test does.
bool holdingLoadFile(int, const char* url, TwFileLoadedFn done) {
    std::lock_guard<std::mutex> hold(gHeld.lock);
    gHeld.done = done;
    gHeld.url = url;
    return true;
}

TEST(LoadReports, AUrlLoadReplacedBeforeItEndsReportsAFailure) {
    const std::string dir = scratchDir();
    ASSERT_TRUE(twStartupSimple(&hostImp(), dir.c_str(), "test"));
    const std::vector<uint8_t> page = compiledPage(kBoxPage);
    const std::string slow = "http://host.invalid/slow.tov";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> after; // reports of the replacing call
    };
    const Case kCases[] = {
        {"about:blank", {{"about:blank", 200}, {"blank", 0}}},
        {"about:nothing", {{"nothing", 404}, {"nothing", 1}}},
        {"data", {{"mem.tov", 200}}},
        {"close", {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        hostImp().loadFile = &holdingLoadFile;
        RecordingHost host;
        const uint32_t v = twViewCreate(0);
        twViewInit(v, &host, nullptr, 64, 64, nullptr);
        ASSERT_EQ(twViewLoadPageFromUrl(v, slow.c_str()), 0);
        for (int i = 0; i < 3; ++i)
            twViewTick(v);
        ASSERT_TRUE(host.loads.empty());
        const std::string how = c.name;
        if (how == "data")
            ASSERT_EQ(twViewLoadPageFromData(v, page.data(), uint32_t(page.size()), "mem.tov"), 0);
        else if (how == "close")
            ASSERT_EQ(twViewClose(v), 0);
        else
            ASSERT_EQ(twViewLoadPageFromUrl(v, c.name), 0);
        // The host's late answer changes nothing.
        {
            std::lock_guard<std::mutex> hold(gHeld.lock);
            ASSERT_NE(gHeld.done, nullptr);
            if (how != "close")
                gHeld.done(int(v), gHeld.url.c_str(), page.data(), unsigned(page.size()));
        }
        for (int i = 0; i < 5; ++i)
            twViewTick(v);
        std::vector<std::pair<std::string, int>> expected = {{slow, -985}, {slow, 1}};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        {
            std::lock_guard<std::mutex> hold(host.lock);
            EXPECT_EQ(host.loads, expected);
        }
        EXPECT_EQ(twViewDestroy(v), 0);
        hostImp().loadFile = nullptr;
    }
    twShutdown();
}

// A path without a scheme is loaded and reported as its file: URL, absolute or taken from the working folder.
TEST(LoadReports, APathWithoutASchemeIsReportedAsItsFileUrl) {
    const std::string dir = scratchDir();
    ASSERT_TRUE(twStartupSimple(&hostImp(), dir.c_str(), "test"));
    const std::vector<uint8_t> page = compiledPage(kBoxPage);
    ASSERT_TRUE(writeFile(dir + "/page.tov", page.data(), page.size()));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    for (const std::string& given : {dir + "/page.tov", std::string("page.tov")}) {
        SCOPED_TRACE(given);
        RecordingHost host;
        const uint32_t v = twViewCreate(0);
        twViewInit(v, &host, nullptr, 64, 64, nullptr);
        ASSERT_EQ(twViewLoadPageFromUrl(v, given.c_str()), 0);
        EXPECT_TRUE(tickUntilReports(v, host, 1));
        {
            std::lock_guard<std::mutex> hold(host.lock);
            ASSERT_FALSE(host.loads.empty());
            EXPECT_EQ(host.loads[0].first, "file://" + dir + "/page.tov");
            EXPECT_NE(host.loads[0].second, 404);
        }
        EXPECT_EQ(twViewDestroy(v), 0);
    }
    ASSERT_EQ(chdir(cwd), 0);
    twShutdown();
}

// ---- one page's names cannot spoil a later page's styles ----

// The paint text of the first child of the element with that id.
std::string paintText(uint32_t view, const char* id) {
    auto* window = static_cast<tovri::H5Window*>(twViewGetContext(view));
    tovri::H5Document* doc = window ? window->getDocument() : nullptr;
    tovri::ObjectPtr<tovri::H5Element> e = doc ? doc->getElementById(id).lock() : nullptr;
    tovri::ObjectPtr<tovri::H5Element> text = e && e->getChildrenCount() > 0 ? e->getChild(0) : nullptr;
    auto* node = dynamic_cast<tovri::H5ElementText*>(text.get());
    return node ? node->getPaintText().c_str() : "(no text)";
}

void loadAndTick(uint32_t view, const std::vector<uint8_t>& page, const char* name) {
    ASSERT_EQ(twViewLoadPageFromData(view, page.data(), uint32_t(page.size()), name), 0);
    for (int i = 0; i < 4; ++i) {
        twViewTick(view);
        twViewPaint(view, 1);
        twViewRenderFrame(view);
    }
}

// Fills the process-wide name table, so it runs in a child process.
[[noreturn]] void namesChild() {
    clearLog();
    if (!twStartupSimple(&hostImp(), "/tmp", "test"))
        std::exit(2);
    PixelView v;
    const uint32_t atStart = tovri::NameString::count();
    // 5,000 attribute names of a page's own, in markup and from a script.
    std::string attributes = "<html><body><div id=\"x\"";
    for (int i = 0; i < 1000; ++i)
        attributes += " data-m" + std::to_string(i) + "=\"1\"";
    attributes += "></div><script>var e = document.getElementById('x');"
                  "for (var i = 0; i < 4000; i++) e.setAttribute('data-k' + i, '1');</script></body></html>";
    loadAndTick(v.view, compiledPage(attributes), "attributes.tov");
    // (The engine's own names for the page, a few, may join.)
    const bool attributesInternNothing = tovri::NameString::count() < atStart + 20;
    // A sheet of property names that nothing reads fills the table.
    std::string unknown = "<html><head><style>div {";
    for (int i = 0; i < 3500; ++i)
        unknown += " x-unknown-" + std::to_string(i) + ": 1;";
    unknown += " }</style></head><body><div>full</div></body></html>";
    loadAndTick(v.view, compiledPage(unknown), "unknown.tov");
    const bool full = tovri::NameString::count() == tovri::NameString::kMaxNames;
    // A later page's sheet, inline style and script all use text-transform.
    const std::string later =
        "<html><head><style>.up { text-transform: uppercase; }</style></head><body>"
        "<div class=\"up\" id=\"a\">sheet</div><div id=\"b\" style=\"text-transform: uppercase\">inline</div>"
        "<div id=\"c\">script</div>"
        "<script>document.getElementById('c').style.cssText = 'text-transform: uppercase';</script></body></html>";
    loadAndTick(v.view, compiledPage(later), "later.tov");
    const std::string a = paintText(v.view, "a"), b = paintText(v.view, "b"), c = paintText(v.view, "c");
    const int fullLines = countLogged("table full");
    const bool skipped = logged("declaration");
    twViewDestroy(v.view);
    twShutdown();
    std::fprintf(stderr, "attributes %d full %d texts %s %s %s lines %d skipped %d\n", attributesInternNothing, full,
                 a.c_str(), b.c_str(), c.c_str(), fullLines, skipped);
    const bool ok =
        attributesInternNothing && full && a == "SHEET" && b == "INLINE" && c == "SCRIPT" && fullLines <= 1 && !skipped;
    std::exit(ok ? 0 : 1);
}

TEST(NameTable, APagesAttributeNamesLeaveLaterPagesStylesWhole) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(namesChild(), ::testing::ExitedWithCode(0), "");
}

} // namespace
