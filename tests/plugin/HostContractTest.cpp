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
#include "core/html/window/H5Window.h"
#include "core/script/page/ScriptState.h"
#include "metal/mtvr.h"

#include <dirent.h>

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

} // namespace
