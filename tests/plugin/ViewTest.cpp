// The exported view interface: the checks and their codes, the export table, the host-file loader across threads,
// the headless page, script machines and messages, and destroying a view while a render frame runs.
#include <gtest/gtest.h>

#include "../support/Clocks.h"
#include "PluginTestUtil.h"
#include "ScriptCompiler.h"
#include "TwViewDeviceParam.h"
#include "bx/os.h"
#include "core/helper/DataStreamMgr.h"
#include "core/helper/HtmlMgr.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Window.h"
#include "metal/mtvr.h"
#include "objc/ClassRuntime.h"
#include "plugin/src/TwPlugin.h"
#include "plugin/src/TwRenderWrapper.h"
#include "plugin/src/TwWindow.h"
#include "plugin/src/TwsHostWindowProxy.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

using namespace plugintest;

namespace tw_plugin {
// Both declarations repeat the signatures of functions defined in tw_plugin, so a change there has
// to be made here too.
size_t exportTableSize();
const char* exportTableName(size_t index);
}

namespace {

// Runs each test between a startup and a shutdown of the plugin. Tests of the state before
// startup, or of code that needs none, use plain TEST instead.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before startup, so a test can still find what startup logs but counts no line
        // left by the test before it.
        clearLog();
        ASSERT_TRUE(twStartupSimple(&hostImp(), "/tmp", "test"));
    }
    void TearDown() override {
        // Views go before twShutdown. A test that destroys a view itself must keep it out of
        // mViews or clear the list, or it would be destroyed twice.
        for (uint32_t v : mViews)
            twViewDestroy(v);
        twShutdown();
        // hostImp() outlives the test; a loader left here would still be called by the next one.
        hostImp().loadFile = nullptr;
    }
    // Makes an initialized view that TearDown destroys. It belongs to the calling thread, so calls
    // on it from other threads are refused. Id 0 lets the plugin choose the number, while
    // twViewCreate(777) gives 777.
    uint32_t makeView(int w = 320, int h = 240, tovri::TwViewDeviceParam* device = nullptr) {
        uint32_t v = twViewCreate(0);
        twViewInit(v, nullptr, nullptr, w, h, device);
        mViews.push_back(v);
        return v;
    }
    std::vector<uint32_t> mViews;
};

// Without the fixture nothing has started the plugin. The calls that return a code give -100;
// twViewTick gives 0, and the others give the empty value of their type: 0, null or false.
TEST(ViewCodes, BeforeStartupEveryCallRefuses) {
    clearLog();
    EXPECT_EQ(twViewCreate(0), 0u);
    EXPECT_EQ(twViewLoadPageFromUrl(1, "about:blank"), -100);
    EXPECT_EQ(twViewLoadPageFromData(1, nullptr, 0, ""), -100);
    EXPECT_EQ(twViewPaint(1, 0), -100);
    EXPECT_EQ(twViewClose(1), -100);
    EXPECT_EQ(twViewDestroy(1), -100);
    EXPECT_EQ(twViewRenderFrame(1), -100);
    EXPECT_EQ(twViewKeyboardInput(1, "x", true, true, false), -100);
    EXPECT_EQ(twViewTick(1), 0);
    EXPECT_EQ(twViewGetContext(1), nullptr);
    EXPECT_FALSE(twViewHitTest(1, 0, 0));
    EXPECT_EQ(countLogged(""), 0);
}

// A failed lookup logs one line of its own, and the exported call may add a second with its name.
// twViewHistoryGo leaves only the lookup's line, and twViewRenderFrame returns 0 instead of -101
// but still logs.
TEST_F(Engine, UnknownViewGivesMinus101WithBothLines) {
    clearLog();
    EXPECT_EQ(twViewLoadPageFromUrl(4242, "about:blank"), -101);
    EXPECT_TRUE(logged("FindViewFromMap not found view handle 4242", 3));
    EXPECT_TRUE(logged("twViewLoadPageFromUrl error invalid view:4242", 3));
    EXPECT_EQ(twViewPaint(4242, 0), -101);
    EXPECT_EQ(twViewDestroy(4242), -101);
    EXPECT_EQ(twViewRenderFrame(4242), 0);
    EXPECT_TRUE(logged("twViewRenderFrame error invalid view:4242"));
    // Cleared because the calls above logged the same lookup line; the count of 1 below belongs to
    // twViewHistoryGo alone.
    clearLog();
    twViewHistoryGo(4242, -1);
    EXPECT_EQ(countLogged("FindViewFromMap not found view handle 4242"), 1);
    EXPECT_FALSE(logged("twViewHistoryGo"));
    // No view 5 was made here: the number comes back as it went in, without a registered view.
    EXPECT_EQ(twViewGetScriptVM(5), 5u);
}

TEST_F(Engine, LoadBeforeInitGivesMinus104) {
    uint32_t v = twViewCreate(0);
    // Listed by hand, since makeView would also call twViewInit, the very step this test leaves
    // out at first.
    mViews.push_back(v);
    ASSERT_NE(v, 0u);
    clearLog();
    EXPECT_EQ(twViewLoadPageFromUrl(v, "about:blank"), -104);
    EXPECT_TRUE(logged("twViewLoadPageFromUrl error invalid view:" + std::to_string(v) + " not called twViewInit", 3));
    EXPECT_EQ(twViewLoadPageFromData(v, reinterpret_cast<const uint8_t*>("x"), 1, "mem"), -104);
    twViewInit(v, nullptr, nullptr, 10, 10, nullptr);
    // The refused loads leave the view usable: the same call succeeds as soon as twViewInit has
    // run.
    EXPECT_EQ(twViewLoadPageFromUrl(v, "about:blank"), 0);
}

TEST_F(Engine, SecondLoadWhileOneRunsGivesMinus984) {
    // The host takes the URL and never answers while the test runs.
    static std::vector<std::string> asked;
    // The list is static so that the lambda can reach it without a capture; it therefore keeps its
    // entries when the test is repeated in one process.
    asked.clear();
    // Returning true accepts the request. As the callback is dropped, the load stays pending and
    // the next one meets it.
    hostImp().loadFile = [](int, const char* url, TwFileLoadedFn) {
        asked.push_back(url);
        return true;
    };
    uint32_t v = makeView();
    // 0 says only that the load has begun; the page has not arrived.
    EXPECT_EQ(twViewLoadPageFromUrl(v, "http://example.invalid/a.tov"), 0);
    clearLog();
    EXPECT_EQ(twViewLoadPageFromUrl(v, "http://example.invalid/b.tov"), -984);
    EXPECT_TRUE(logged("Previous page loading, please try again later! url:http://example.invalid/b.tov"));
    // about: pages answer also while a load runs, and are never asked of the host.
    EXPECT_EQ(twViewLoadPageFromUrl(v, "about:blank"), 0);
    // One entry proves both rules: b.tov was refused before the host was asked, and about:blank
    // never went to it.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "http://example.invalid/a.tov");
}

TEST_F(Engine, CallsFromAnotherThreadGiveMinus101) {
    uint32_t v = makeView();
    const int owner = tovri::hf_getCurrentThreadID();
    // Each start value differs from the expected result, so a call that never ran cannot pass:
    // tick starts at -1 and must become 0, the codes start at 0 and must become -101.
    int paint = 0, load = 0, close = 0, destroy = 0, tick = -1, other = 0;
    bool noState = false;
    // The thread only stores results and the checks follow after the join, which also makes the
    // plain ints readable here without a lock.
    std::thread t([&] {
        other = tovri::hf_getCurrentThreadID();
        twViewHistoryGo(v, -1);
        noState = twViewGetScriptState(v) == nullptr;
        paint = twViewPaint(v, 0);
        load = twViewLoadPageFromUrl(v, "about:blank");
        close = twViewClose(v);
        destroy = twViewDestroy(v);
        tick = twViewTick(v);
    });
    t.join();
    EXPECT_EQ(paint, -101);
    EXPECT_EQ(load, -101);
    EXPECT_EQ(close, -101);
    EXPECT_EQ(destroy, -101);
    EXPECT_EQ(tick, 0);
    EXPECT_TRUE(noState);
    // The line names the owning thread first and the calling one second, so both ids are taken
    // while their threads run.
    const std::string where =
        " error except in thread:" + std::to_string(owner) + " but in thread:" + std::to_string(other);
    for (const char* call : {"twViewPaint", "twViewHistoryGo", "twViewGetScriptState"})
        EXPECT_TRUE(logged(call + where, 3)) << call;
    // Still usable from its own thread.
    EXPECT_EQ(twViewLoadPageFromUrl(v, "about:blank"), 0);
}

// A second create with a number in use returns that number but makes no new window: the context
// pointer stays the same. The id is listed once, so it is destroyed once.
TEST_F(Engine, CreateWithARegisteredIdKeepsTheFirstView) {
    uint32_t v = twViewCreate(777);
    ASSERT_EQ(v, 777u);
    mViews.push_back(v);
    void* first = twViewGetContext(v);
    EXPECT_EQ(twViewCreate(777), 777u);
    EXPECT_EQ(twViewGetContext(v), first);
}

TEST_F(Engine, ExportTableResolvesAll51InOrder) {
    EXPECT_EQ(twIosGetExport("twViewTick"), reinterpret_cast<void*>(&twViewTick));
    clearLog();
    // twViewRenderFrame can be called directly, yet the table does not hold it: the lookup gives
    // null and logs the name. A null name also gives null.
    EXPECT_EQ(twIosGetExport("twViewRenderFrame"), nullptr);
    EXPECT_TRUE(logged("tw_pluginInfo gettw_pluginLibInfor fun_name twViewRenderFrame  not found", 3));
    EXPECT_EQ(twIosGetExport(nullptr), nullptr);
    const char* const kNames[] = {
        "twVersion", "twStartup", "twSetCachePath", "twDebugPauseResume", "twCatchDebugTrace", "twEnterBackground",
        "twEnterForeground", "twShutdown", "twViewCreate", "twViewInit", "twViewGetContext", "twViewLoadPageFromData",
        "twViewLoadPageFromUrl", "twViewHitTest", "twViewMouseEvent", "twViewTouchEvent", "twViewKeyEvent",
        "twViewKeyboardInput", "twViewWinSizeUpdate", "twViewScreenSizeUpdate", "twViewTick", "twViewPaint",
        "twViewPostMessage", "twViewGetScriptVM", "twViewClose", "twViewDestroy", "twExternalAgent",
        "twSetEngineOpenPageDelegate", "twExecuteEngineOpenPageDelegate", "twSetEngineClosePageDelegate",
        "twExecuteEngineClosePageDelegate", "twSetEnginePostMessageDelegate", "twExecuteEnginePostMessageDelegate",
        "twSetNativePostMessageDelegate", "twExecuteNativePostMessageDelegate", "twInnerRenderCount",
        "twInnerRenderName", "twInnerRenderSetFontDefaultName", "twInnerRenderGetFontDefaultName",
        "twInnerRenderAddFontByBuffer", "twInnerRenderAddFontByPath", "twsCreate", "twsDoBuffer", "twsDoFile",
        "twsDestroy", "twsSendMessage", "twsFreeMessage", "twInitAndroid", "twInnerRenderSetSystemFontParam",
        "twLoadAppletConfig", "twViewResetRenderScale"};
    // ASSERT stops here if the count is off, before the loop can index past a shorter table. A new
    // export needs this number, the loop bound and kNames changed together.
    ASSERT_EQ(tw_plugin::exportTableSize(), 51u);
    for (size_t i = 0; i < 51; ++i) {
        EXPECT_STREQ(tw_plugin::exportTableName(i), kNames[i]) << i;
        EXPECT_NE(twIosGetExport(kNames[i]), nullptr) << kNames[i];
    }
    // The loop only shows that each name leads to something; these two and twViewTick above show
    // that a name leads to its own function.
    EXPECT_EQ(twIosGetExport("twVersion"), reinterpret_cast<void*>(&twVersion));
    EXPECT_EQ(twIosGetExport("twsFreeMessage"), reinterpret_cast<void*>(&twsFreeMessage));
}

// Runs without startup, so the lookup has to work before the engine is up.
TEST(ExportLookup, FrameworkClassHandsOutTheLookup) {
    using Lookup = void* (*)(const char*);
    void* method = objc::lookupClassMethod("TwKit_fw_class", "getTwPluginLibInfor");
    ASSERT_NE(method, nullptr);
    // The class method takes no arguments here and returns the lookup itself: the pointer is cast
    // to a function returning Lookup, called once, and the result is then used like
    // twIosGetExport.
    Lookup lookup = reinterpret_cast<Lookup (*)()>(method)();
    EXPECT_EQ(lookup("twShutdown"), reinterpret_cast<void*>(&twShutdown));
}

// ---- host files across threads ----

struct HostFiles {
    // Guards the two fields below while requests are recorded, since loadFile may be called on a
    // thread other than the test's.
    std::mutex lock;
    std::vector<std::string> asked;
    // Holds the callback of the latest request only; each new request replaces it.
    TwFileLoadedFn done = nullptr;
};
HostFiles gHost;

// Accepts each request without answering, so the test decides when, and on which thread, the
// answer comes through gHost.done.
bool recordingLoadFile(int, const char* url, TwFileLoadedFn done) {
    std::lock_guard<std::mutex> l(gHost.lock);
    gHost.asked.push_back(url);
    gHost.done = done;
    return true;
}

// Two views on two threads ask for one URL. The requests must merge into one host call, and the
// single answer must reach both callbacks, each on the thread of its own view.
TEST_F(Engine, TwoViewsOneUrlOneHostCallEachAnsweredOnItsThread) {
    hostImp().loadFile = &recordingLoadFile;
    std::atomic<int> ready{0};
    std::atomic<bool> answered{false};
    // 0 means not yet called back, which the polling below waits on; in sizes, -1 means no
    // callback and 0 a callback without data.
    std::atomic<int> callbackThread[2] = {0, 0};
    std::atomic<int> viewThread[2] = {0, 0};
    std::atomic<int> sizes[2] = {-1, -1};
    // Create, tick and destroy all stay on this thread, because a view refuses calls from any
    // other with -101.
    auto viewBody = [&](int slot) {
        uint32_t v = twViewCreate(0);
        twViewInit(v, nullptr, nullptr, 10, 10, nullptr);
        viewThread[slot] = tovri::hf_getCurrentThreadID();
        auto* window = static_cast<tovri::H5Window*>(twViewGetContext(v));
        window->getWindowDataStream()->loadDataAsync(
            tovri::Uri("http://host.invalid/shared.bin"),
            [&, slot](const tovri::ObjectPtr<tovri::DataStream>& data, const tovri::Uri&, int) {
                callbackThread[slot] = tovri::hf_getCurrentThreadID();
                sizes[slot] = data ? int(data->size()) : 0;
            });
        // Counted only after the request is made. At 2 both views are waiting, so the host's
        // answer cannot come before the second request and cause another host call.
        ++ready;
        // The answer is delivered by twViewTick, so the view must keep ticking until its callback
        // has run.
        clocks::pollUntil([&, slot] { return callbackThread[slot] != 0; }, [v] { twViewTick(v); });
        twViewDestroy(v);
    };
    std::thread a(viewBody, 0), b(viewBody, 1);
    clocks::pollUntil([&] { return ready == 2; }, [] {});
    {
        std::lock_guard<std::mutex> l(gHost.lock);
        ASSERT_EQ(gHost.asked.size(), 1u);
        EXPECT_EQ(gHost.asked[0], "http://host.invalid/shared.bin");
    }
    // The host answers on a third thread.
    std::thread host([] { gHost.done(0, "http://host.invalid/shared.bin", reinterpret_cast<const uint8_t*>("12345"), 5); });
    host.join();
    answered = true;
    a.join();
    b.join();
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(sizes[s].load(), 5) << s;
        EXPECT_EQ(callbackThread[s].load(), viewThread[s].load()) << s;
    }
}

// Closing a view ends its pending load with exactly one callback and no data, so the requester is
// not left waiting.
TEST_F(Engine, CloseAnswersPendingHostLoadsWithoutData) {
    hostImp().loadFile = &recordingLoadFile;
    uint32_t v = makeView();
    auto* window = static_cast<tovri::H5Window*>(twViewGetContext(v));
    int calls = 0;
    // Starts true, so false at the end shows that the callback ran and brought nothing.
    bool hadData = true;
    window->getWindowDataStream()->loadDataAsync(tovri::Uri("http://host.invalid/late.bin"),
                                                 [&](const tovri::ObjectPtr<tovri::DataStream>& d, const tovri::Uri&,
                                                     int) {
                                                     ++calls;
                                                     // Counts both a null stream and an empty one as no
                                                     // data.
                                                     hadData = d && d->size();
                                                 });
    EXPECT_EQ(twViewClose(v), 0);
    // The callback may need ticks after the close; the limit of 50 turns a missing one into a
    // failure instead of a hang.
    for (int i = 0; i < 50 && calls == 0; ++i)
        twViewTick(v);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(hadData);
    // The host's late answer reaches nobody.
    gHost.done(0, "http://host.invalid/late.bin", reinterpret_cast<const uint8_t*>("x"), 1);
    // Gives the late answer a chance to be delivered, so that calls staying at 1 means something.
    twViewTick(v);
    EXPECT_EQ(calls, 1);
}

// ---- the headless page ----

TEST_F(Engine, AboutBlankPaintsTheBodyColour) {
    std::vector<unsigned char> pixels(320 * 240 * 4);
    MTVRlayer layer{pixels.data(), 320, 240, 320 * 4};
    tovri::TwViewDeviceParam device;
    device.renderType = 0x40;
    device.layer = &layer;
    uint32_t v = makeView(320, 240, &device);
    ASSERT_EQ(twViewLoadPageFromUrl(v, "about:blank"), 0);
    // The order matters: the tick advances the page, the paint prepares the frame, and
    // twViewRenderFrame brings it to the layer.
    for (int i = 0; i < 3; ++i) {
        twViewTick(v);
        twViewPaint(v, 1);
        twViewRenderFrame(v);
    }
    // The middle pixel, x 160 and y 120, at four bytes each: (120 * 320 + 160) * 4 = byte 154240.
    const unsigned char* c = &pixels[(120 * 320 + 160) * 4];
    EXPECT_EQ(int(c[0]), 39);
    EXPECT_EQ(int(c[1]), 39);
    EXPECT_EQ(int(c[2]), 39);
    EXPECT_EQ(int(c[3]), 255);
    // The layer lives on this frame: the view goes before it.
    twViewDestroy(v);
    // Emptied so that TearDown does not destroy the view a second time.
    mViews.clear();
}

// ---- render frames and destruction ----

// A render whose frames block until released, and its manager (scores above the built-in one).
struct BlockingState {
    // Guards the two flags, which signal in opposite directions: the render sets inFrame for the
    // test, and the test sets release for the render. destroyed is atomic because it is read
    // without the lock.
    std::mutex m;
    std::condition_variable cv;
    bool inFrame = false;
    bool release = false;
    std::atomic<int> destroyed{0};
};
// Global because the plugin makes the renders through createRender, while the tests watch and
// release them from outside. Its flags carry over from one test to the next.
BlockingState gBlock;

class BlockingRender : public TwRenderProxy {
public:
    void resetSize(int, int) override {}
    void renderFrame() override {
        std::unique_lock<std::mutex> l(gBlock.m);
        gBlock.inFrame = true;
        gBlock.cv.notify_all();
        // Waiting gives up the mutex, so the test can take it to set release. If release is
        // already true, the frame returns at once.
        gBlock.cv.wait(l, [] { return gBlock.release; });
    }
};

class BlockingManager : public TwRenderContainerProxy {
public:
    const char* renderName() override { return "Blocking"; }
    const char* renderVersion() override { return "1"; }
    int onInit() override { return 0; }
    int onBeginFrame() override { return 0; }
    int onEndFrame() override { return 0; }
    int onUnInit() override { return 0; }
    int setFontDefaultName(const char*) override { return 0; }
    const char* getFontDefaultName() override { return ""; }
    int addFontByBuffer(const char*, const char*, unsigned long long) override { return 0; }
    int addFontByPath(const char*, const char*, bool) override { return 0; }
    // The render made here is deleted in destroyRender, which also counts it, so destroyed tells
    // exactly when the plugin let go of it.
    TwRenderProxy* createRender(int, const tovri::TwViewDeviceParam*, int, int) override { return new BlockingRender(); }
    bool checkRenderValid(TwRenderProxy*) override { return true; }
    int destroyRender(TwRenderProxy* r) override {
        ++gBlock.destroyed;
        delete r;
        return 0;
    }
    // Claims only type 0x4000, so views of other types, such as the 0x40 one above, do not get a
    // blocking render.
    int renderSupport(int type) override { return type == 0x4000 ? 100 : 0; }
};

TEST_F(Engine, DestroyDuringARenderFrameKeepsTheRenderUntilTheFrameEnds) {
    TwRenderWrapper::registerManager(new BlockingManager());
    tovri::TwViewDeviceParam device;
    device.renderType = 0x4000;
    // Not made with makeView: the test destroys this view itself, and TearDown must not do so
    // again.
    uint32_t v = twViewCreate(0);
    twViewInit(v, nullptr, nullptr, 10, 10, &device);
    std::thread renderThread([v] { twViewRenderFrame(v); });
    {
        std::unique_lock<std::mutex> l(gBlock.m);
        // Destroying before the frame has entered the render would test nothing, so the test waits
        // for inFrame first.
        gBlock.cv.wait(l, [] { return gBlock.inFrame; });
    }
    clearLog();
    // Returns although the frame is still blocked: the window stops waiting for it, logs the
    // timeout, and leaves the render alive for the frame.
    EXPECT_EQ(twViewDestroy(v), 0);
    EXPECT_EQ(countLogged("TwWindow::~TwWindow error was on RenderFrame and timeout"), 1);
    EXPECT_EQ(gBlock.destroyed.load(), 0); // the frame still uses it
    {
        std::lock_guard<std::mutex> l(gBlock.m);
        // Set under the lock, so the change cannot fall between the render's check and its sleep
        // and be missed.
        gBlock.release = true;
    }
    gBlock.cv.notify_all();
    // After the join twViewRenderFrame has returned, and by then the render held back by the
    // destroy must be gone.
    renderThread.join();
    EXPECT_EQ(gBlock.destroyed.load(), 1);
    // A frame for the gone view finds nothing.
    EXPECT_EQ(twViewRenderFrame(v), 0);
}

TEST_F(Engine, RenderFrameAfterCloseDoesNotCallTheRender) {
    // Lets frames pass at once; the last one here runs on the test's own thread, where nobody
    // could release it.
    gBlock.release = true;
    TwRenderWrapper::registerManager(new BlockingManager());
    tovri::TwViewDeviceParam device;
    device.renderType = 0x4000;
    uint32_t v = makeView(10, 10, &device);
    // Reset because an earlier test may have left it true. twViewRenderFrame returns 0 both before
    // and after the second init, so this flag alone tells whether the render was called.
    gBlock.inFrame = false;
    EXPECT_EQ(twViewClose(v), 0);
    EXPECT_EQ(twViewRenderFrame(v), 0);
    EXPECT_FALSE(gBlock.inFrame);
    // A closed view can be initialized again, after which its frames reach a render once more.
    twViewInit(v, nullptr, nullptr, 10, 10, &device);
    EXPECT_EQ(twViewRenderFrame(v), 0);
    EXPECT_TRUE(gBlock.inFrame);
}

// ---- touches ----

TEST_F(Engine, TouchPointsAreKeptInOrderAndEndedOnesRemoved) {
    uint32_t v = makeView();
    twViewTouchEvent(v, 1, 2, 7, tovri::ETouchPhase_Start);
    twViewTouchEvent(v, 3, 4, 9, tovri::ETouchPhase_Start);
    // A move of a known id updates its point instead of adding one, so the count stays at 2.
    twViewTouchEvent(v, 5, 6, 9, tovri::ETouchPhase_Move);
    tw_plugin::TwWindow* view = tw_plugin::findTwWinFromMap(v);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getTouchCount(), 2u);
    twViewTouchEvent(v, 1, 2, 7, tovri::ETouchPhase_End);
    EXPECT_EQ(view->getTouchCount(), 1u);
    // With point 7 ended, point 9 moves up to index 0. The direct call returns the list itself,
    // which the exported call does not.
    const tovri::TouchData* points = view->updateTouchEvent(5, 6, 9, tovri::ETouchPhase_Move);
    EXPECT_EQ(points[0].id, 9);
    EXPECT_EQ(points[0].x, 5.0f);
    // An end for a point never reported is appended, handed over and removed again.
    twViewTouchEvent(v, 0, 0, 42, tovri::ETouchPhase_Cancel);
    EXPECT_EQ(view->getTouchCount(), 1u);
}

// ---- script machines and messages ----

std::vector<uint8_t> compile(const std::string& source, const char* name) {
    std::vector<uint8_t> out;
    tfbs::ScriptCompileOptions options;
    // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
    // a vector.
    EXPECT_TRUE(tfbs::compileScript(source, name, options, out));
    return out;
}

TEST_F(Engine, MachineExistsAfterTheNextPassAndAnswersMessages) {
    // With false the call returns an id before the machine exists, hence the polling for twsExist.
    const uint32_t vm = twsCreate(nullptr, false);
    EXPECT_NE(vm, 0u);
    clocks::pollUntil([vm] { return twsExist(vm); }, [] {});
    ASSERT_TRUE(twsExist(vm));
    const std::vector<uint8_t> code =
        compile("window.onmessage = function (event) { event.result = 'got ' + event.data; };", "machine.js");
    twsDoBuffer(vm, code.data(), code.size(), "machine.js");
    // Sent right after the script without a wait between them: the message must find the handler
    // that the script installs.
    char* reply = twsSendMessage(vm, "ping", 60000);
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(reply, "got ping");
    // The reply belongs to the caller and goes back through twsFreeMessage, the empty one for an
    // unknown machine included.
    twsFreeMessage(reply);
    // Every reply of a run of messages arrives: the wake and the answered mark are not two separate signals.
    for (int i = 0; i < 20; ++i) {
        const std::string text = "m" + std::to_string(i);
        char* answer = twsSendMessage(vm, text.c_str(), 60000);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(std::string(answer), "got " + text);
        twsFreeMessage(answer);
    }
    // With true the call waits until the machine is gone, so twsExist can be checked straight
    // away.
    twsDestroy(vm, true);
    EXPECT_FALSE(twsExist(vm));
    // Unknown machine: an empty reply, never null.
    char* none = twsSendMessage(vm, "x", 0);
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none, "");
    twsFreeMessage(none);
}

TEST_F(Engine, DestroyOfANeverCreatedMachineReturnsAtOnce) {
    twsDestroy(987654, true);
    EXPECT_FALSE(twsExist(987654));
    // Has no result to check; it only has to return for an unknown machine and a null path.
    twsDoFile(987654, nullptr);
}

TEST_F(Engine, WaitingOnTheGlobalThreadFailsAtOnce) {
    // Starts at 1, so the 0 checked below must come from the refused twsCreate.
    std::atomic<uint32_t> made{1};
    std::atomic<bool> done{false};
    tovri::GlobalTaskQueue::addTask([&] {
        made = twsCreate(nullptr, true);
        // Set after made, so once the poll sees done, the result is there to read.
        done = true;
    });
    clocks::pollUntil([&] { return done.load(); }, [] {});
    ASSERT_TRUE(done.load());
    EXPECT_EQ(made.load(), 0u);
    EXPECT_TRUE(logged("twsCreate error wait on the global thread"));
}

TEST(HotUpdate, StartMessageEscapesItsTexts) {
    // Each text carries a character that JSON must escape: quotes, a backslash, a newline, a tab.
    // The quote and brace in app"} would end the string and the object early if written as they
    // are.
    TwAppLoadArg arg{nullptr, nullptr, "http://x/\"a\".zip", "C:\\saved", "pre\nset", "entry", "app\"}", "dev\t1"};
    const std::string text = tw_plugin::hotUpdateMessage(3, arg).c_str();
    // Compared whole, so the order of the keys is fixed too; it differs from the order of the
    // fields, with deviceInfo second though it comes last in the struct.
    EXPECT_EQ(text, "{\"vm_index\":\"3\",\"type\":\"startHotUpload\",\"appLoadArg\":{\"zipBundleUrl\":\"http://x/\\\"a\\\".zip\","
                    "\"deviceInfo\":\"dev\\t1\",\"zipSavedPath\":\"C:\\\\saved\",\"entryName\":\"entry\","
                    "\"presetAssetsPath\":\"pre\\nset\",\"appletName\":\"app\\\"}\"}}");
    // All pointers are null here; a null text is written as an empty string and its key is kept.
    TwAppLoadArg nulls{};
    EXPECT_NE(std::string(tw_plugin::hotUpdateMessage(1, nulls).c_str()).find("\"zipBundleUrl\":\"\""), std::string::npos);
}

TEST(ExtConfig, MarkerSplitsTheUrl) {
    struct Case {
        const char* url;
        const char* head;
        const char* config;
    };
    // The first marker splits: in the third case the head is a, and the second marker stays inside
    // the config as plain text.
    const Case kCases[] = {{"pages/a.tov#__TwExtConfig=abc", "pages/a.tov", "abc"},
                           {"a.tov#__TwExtConfig=", "a.tov", ""},
                           {"a#__TwExtConfig=x#__TwExtConfig=y", "a", "x#__TwExtConfig=y"},
                           {"plain.tov", "plain.tov", ""}};
    for (const Case& c : kCases) {
        // url is both input and output and is cut down to the head. config starts as old, so
        // plain.tov shows that a URL without the marker empties it instead of leaving it alone.
        tovri::stringT url(c.url), config("old");
        tw_plugin::parseTwExtConfig(url, config);
        EXPECT_STREQ(url.c_str(), c.head) << c.url;
        EXPECT_STREQ(config.c_str(), c.config) << c.url;
    }
}

} // namespace
