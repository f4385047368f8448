// Views on threads of their own, all at once, as a host runs them (each view's thread is the thread that made it):
// every view loads, round after round, a page that binds an addon and builds its class, loads a native module,
// asks the location plug-in for a position (fixed source), plays a short film through the media library and sends
// an XMLHttpRequest to a loopback server. Every round of every view must see all five answers, each its own; every
// second round runs in a new view, the old one destroyed with its addons and modules while the others load.
// A second page adds class names to many boxes (their rules are matched later, from a list kept per thread) and
// messages itself through the message's source (a window proxy, listed per thread).
// scripts/tsan.sh runs this under ThreadSanitizer, where any report fails it.
#include <gtest/gtest.h>

#include "../../support/LoopbackServer.h"
#include "../../support/MediaFixtures.h"
#include "../PluginTestUtil.h"
#include "IHostWindow.h"
#include "PageCompiler.h"
#include "ScriptCompiler.h"
#include "TovVideo.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/window/H5Window.h"
#include "core/script/page/ScriptState.h"
#include "yoga/YGNode.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace plugintest;

namespace {

constexpr int kViews = 4;

// Rounds per view: TW_MANY_VIEWS_ROUNDS, else a count that keeps the sanitizer build at a few seconds.
int roundsPerView() {
    const char* text = std::getenv("TW_MANY_VIEWS_ROUNDS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 50;
}

// The compiled script each view runs after a round: its answer, or "" while the page is not done.
bool compileProbe(const char* source, std::vector<uint8_t>& probe) {
    tfbs::ScriptCompileOptions options;
    return tfbs::compileScript(source, "probe.js", options, probe);
}

// The media library's clock runs 50 times faster than the wall: a film of a fifth of a second ends in
// milliseconds. Read from the library's decoding threads.
long long fastClock(void*) {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() * 50;
}

std::string pageText(int view, const std::string& film, const std::string& xhrUrl) {
    const std::string id = std::to_string(view);
    return "<html><body><video id='v' src='file://" + film +
           "'></video><script>\n"
           "var state = { addon: '', module: '', location: '', film: '', xhr: '' };\n"
           "function DidGetLocationListener(seq, data) { state.location = seq + '|' + data; }\n"
           "function LocationFailedListener(seq, data) { state.location = 'failed|' + seq + '|' + data; }\n"
           "lunapi.load('SampleAddon', 'Sample');\n"
           "var Counter = lunapi.find('Sample', 'Counter');\n"
           "state.addon = typeof Counter == 'function' ? String(new Counter(" +
           id +
           ").add(10)) : 'missing';\n"
           "var foo = loadlib('Foo');\n"
           "state.module = foo ? String(foo.add(" +
           id +
           ", 100)) : 'missing';\n"
           "lunapi.load('HURVTOVLBS', 'HURVLbsPlugin');\n"
           "var Lbs = lunapi.find('HURVLbsPlugin', 'JSLbsInterface');\n"
           "if (typeof Lbs == 'function') Lbs.StartLocation('view" +
           id +
           "'); else state.location = 'missing';\n"
           "var v = document.getElementById('v');\n"
           "v.onended = function () { state.film = 'ended'; };\n"
           "v.onerror = function () { state.film = 'error'; };\n"
           "v.play();\n"
           "var x = new XMLHttpRequest();\n"
           "x.onload = function () { state.xhr = x.status + ':' + x.responseText; };\n"
           "x.onerror = function () { state.xhr = 'error'; };\n"
           "x.open('GET', '" +
           xhrUrl + "?view=" + id +
           "');\n"
           "x.send();\n"
           "</script></body></html>";
}

std::string expectedState(int view) {
    return std::to_string(view + 10) + "," + std::to_string(view + 100) + ",view" + std::to_string(view) +
           "|{\"latitude\":\"31.200000\",\"longitude\":\"121.500000\"},ended,200:pong";
}

struct ViewResult {
    int rounds = 0;
    int good = 0;
    std::string firstBad;
    // Elements stepped and layout dirty marks cleared on the view's thread: both kept per thread, so views that do
    // neither would not show a shared count racing.
    uint64_t steps = 0;
    uint32_t clearedMarks = 0;
};

// Each view on a thread of its own loads its page (at baseUrl and the view's number), round after round, and ticks
// until the probe answers; the answer must be expected(view). The views start together; with hostWindows, each
// view has a host window of the engine's default answers (which window messages need). With freshViews, every
// second round the view is destroyed (its page with its addons and modules) and a new one made, while the other
// threads load.
std::vector<ViewResult> runViewsAtOnce(const std::string& baseUrl, const std::vector<std::vector<uint8_t>>& pages,
                                       const std::vector<uint8_t>& probe, int rounds,
                                       const std::function<std::string(int)>& expected, bool hostWindows = false,
                                       bool freshViews = false) {
    std::vector<ViewResult> results(kViews);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kViews; ++i) {
        threads.emplace_back([&, i] {
            ViewResult& result = results[size_t(i)];
            tovri::IHostWindow host;
            uint32_t view = twViewCreate(0);
            twViewInit(view, hostWindows ? &host : nullptr, nullptr, 64, 64, nullptr);
            // The views start together.
            ++ready;
            while (ready.load() < kViews)
                std::this_thread::yield();
            const std::string url = baseUrl + std::to_string(i);
            for (int r = 0; r < rounds; ++r) {
                ++result.rounds;
                if (freshViews && r % 2 == 1) {
                    twViewDestroy(view);
                    view = twViewCreate(0);
                    twViewInit(view, hostWindows ? &host : nullptr, nullptr, 64, 64, nullptr);
                }
                if (twViewLoadPageFromData(view, pages[size_t(i)].data(), unsigned(pages[size_t(i)].size()),
                                           url.c_str()) != 0) {
                    result.firstBad = "load refused in round " + std::to_string(r);
                    break;
                }
                std::string state;
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (state.empty() && std::chrono::steady_clock::now() < end) {
                    twViewTick(view);
                    auto* window = static_cast<tovri::H5Window*>(twViewGetContext(view));
                    if (window && window->scriptState()) {
                        script::ScriptVar v =
                            window->scriptState()->doBuffer(probe.data(), unsigned(probe.size()), "probe.js");
                        state = v.toString().c_str();
                    }
                    if (state.empty())
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                if (state == expected(i)) {
                    ++result.good;
                } else {
                    result.firstBad = "round " + std::to_string(r) + ": '" + state + "'";
                    break;
                }
            }
            twViewDestroy(view);
            result.steps = tovri::H5ElementTag::stepVisits();
            result.clearedMarks = yoga::gDirtyEpoch - 1;
        });
    }
    for (auto& t : threads)
        t.join();
    return results;
}

TEST(ManyViews, ViewsOnTheirOwnThreadsRunAddonsModulesLocationFilmsAndRequestsAtOnce) {
    ASSERT_NE(TovVideo_fw_class_getTwLibInfor(), nullptr);
    tovvideo_set_clock(&fastClock, nullptr);
    setenv("TW_LOCATION_SOURCE", "fixed", 1);
    setenv("TW_LOCATION_FIX", "31.2,121.5", 1);

    const std::string dir = scratchDir();
    ASSERT_FALSE(dir.empty());
    // The plug-in's log lines go to a file of the test's own.
    setenv("HURV_LOG_FILE", (dir + "/hurv.log").c_str(), 1);
    const std::string film = dir + "/film.nut";
    ASSERT_TRUE(mediafixtures::writeVideo(film, "ffv1", 16, 16, 25,
                                          {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}}));
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_GT(server.port(), 0);
    netkit::Route pong;
    pong.body = "pong";
    server.route("/ping", pong);

    clearLog();
    ASSERT_TRUE(twStartupSimple(&hostImp(), dir.c_str(), "many-views"));
    for (const char* allowed : {TW_ADDON_DIR, TW_MODULE_DIR, TW_PLUGIN_DIR})
        ASSERT_TRUE(twAddAllowedLibDir(allowed)) << allowed;

    // Compiled here, once: each view's page and the probe of its state.
    std::vector<std::vector<uint8_t>> pages(kViews);
    for (int i = 0; i < kViews; ++i) {
        tfbs::ScriptCompileOptions options;
        tfbs::PageDiagnostic diagnostic;
        ASSERT_TRUE(tfbs::compilePage(dir + "/page.html", pageText(i, film, server.url("/ping")), options, pages[i],
                                      &diagnostic));
    }
    std::vector<uint8_t> probe;
    ASSERT_TRUE(compileProbe("typeof state == 'object' && state.addon && state.module && state.location &&"
                             " state.film && state.xhr ? [state.addon, state.module, state.location,"
                             " state.film, state.xhr].join() : ''",
                             probe));

    const int rounds = roundsPerView();
    const std::vector<ViewResult> results =
        runViewsAtOnce(server.url("/page"), pages, probe, rounds, &expectedState, false, true);
    for (int i = 0; i < kViews; ++i) {
        EXPECT_EQ(results[size_t(i)].good, rounds) << "view " << i << ": " << results[size_t(i)].firstBad;
        EXPECT_GT(results[size_t(i)].steps, 0u) << "view " << i;
        EXPECT_GT(results[size_t(i)].clearedMarks, 0u) << "view " << i;
    }
    EXPECT_EQ(countLogged("[jserr]"), 0);
    EXPECT_EQ(server.requests().size(), size_t(kViews * rounds));
    twShutdown();
    tovvideo_set_clock(nullptr, nullptr);
    unsetenv("HURV_LOG_FILE");
    netkit::removeTempDir(dir);
}

// The boxes' widths come from rules of class names added after the box joined the page (matched when the style is
// next read, from the list of this thread's pending boxes); the message's source is a proxy of the view's own
// window, through which the page answers itself.
std::string classesAndMessagesPage(int view) {
    std::string rules;
    for (int i = 0; i < kViews; ++i)
        rules += ".k" + std::to_string(i) + "{width:" + std::to_string(10 + i) + "px}";
    return "<html><head><style>" + rules +
           "</style></head><body><script>\n"
           "var state = { msg: '' };\n"
           "var boxes = [];\n"
           "for (var n = 0; n < 20; n++) {\n"
           "  var d = document.createElement('div');\n"
           "  document.body.appendChild(d);\n"
           "  d.classList.add('k" +
           std::to_string(view) +
           "');\n"
           "  boxes.push(d);\n"
           "}\n"
           "var got = [];\n"
           "onmessage = function (e) {\n"
           "  got.push(e.data);\n"
           "  if (e.data == 'ping') e.source.postMessage('pong" +
           std::to_string(view) +
           "');\n"
           "  if (got.length == 2) state.msg = got.join('/');\n"
           "};\n"
           "postMessage('ping');\n"
           "</script></body></html>";
}

std::string classesAndMessagesExpected(int view) {
    std::string widths;
    for (int n = 0; n < 20; ++n)
        widths += (n ? " " : "") + std::to_string(10 + view);
    return widths + ",ping/pong" + std::to_string(view);
}

TEST(ManyViews, ViewsOnTheirOwnThreadsMatchAddedClassesAndMessageThroughProxiesAtOnce) {
    const std::string dir = scratchDir();
    ASSERT_FALSE(dir.empty());
    clearLog();
    ASSERT_TRUE(twStartupSimple(&hostImp(), dir.c_str(), "many-views"));
    std::vector<std::vector<uint8_t>> pages(kViews);
    for (int i = 0; i < kViews; ++i) {
        tfbs::ScriptCompileOptions options;
        tfbs::PageDiagnostic diagnostic;
        ASSERT_TRUE(tfbs::compilePage(dir + "/page.html", classesAndMessagesPage(i), options, pages[i], &diagnostic));
    }
    std::vector<uint8_t> probe;
    ASSERT_TRUE(compileProbe("typeof state == 'object' && state.msg && boxes.every(function (b) {"
                             " return b.clientWidth > 0; }) ? [boxes.map(function (b) {"
                             " return b.clientWidth; }).join(' '), state.msg].join() : ''",
                             probe));
    const int rounds = roundsPerView();
    const std::vector<ViewResult> results =
        runViewsAtOnce("http://views.test/page", pages, probe, rounds, &classesAndMessagesExpected, true);
    for (int i = 0; i < kViews; ++i) {
        EXPECT_EQ(results[size_t(i)].good, rounds) << "view " << i << ": " << results[size_t(i)].firstBad;
    }
    EXPECT_EQ(countLogged("[jserr]"), 0);
    twShutdown();
    netkit::removeTempDir(dir);
}

} // namespace
