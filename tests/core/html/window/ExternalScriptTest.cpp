// The page's "external" object: messages both ways between the page and the host, the window's values, compiled
// buffers, image preloading and the object's life across pages.
#include "../support/ImageTestSupport.h"

#include "core/helper/HtmlMgr.h"
#include "core/html/window/ScriptExternal.h"
#include "core/script/page/ScriptState.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace tovri;
using namespace windowtest;

namespace {

// A host window that also records the pass-through and priority requests.
struct ExternalHost : RecordingHost {
    void setWindowPass(bool pass) override { calls.push_back(std::string("pass:") + (pass ? "1" : "0")); }
    void setWindowPriority(int priority) override { calls.push_back("priority:" + std::to_string(priority)); }
};

struct ExternalTest : WindowFixture {
    ExternalHost xhost;
    ObjectPtr<H5Window> win;

    H5Window& page(int id, bool withHost = true) {
        win = new H5Window(id);
        win->initWindow(320, 240, &draw, withHost ? &xhost : nullptr);
        win->loadPageFromData("x", 1, "http://a.test/page.html");
        return *win;
    }
    std::string js(const std::string& source) { return eval(*win, source); }
    std::string thrown(const std::string& source) {
        return js("(function(){ try { " + source + "; return 'none'; } catch (e) { return e.message; } })()");
    }
    void TearDown() override {
        win = nullptr;
        WindowFixture::TearDown();
    }
};

TEST_F(ExternalTest, PageTextReachesTheHostWindow) {
    page(3801);
    js("external.sendMessage('hello'); external.sendMessage(''); external.sendMessage(12)");
    EXPECT_EQ(xhost.calls, (std::vector<std::string>{"message:hello", "message:", "message:12"}));
    js("external.setWindowPass(true); external.setWindowPriority(3)");
    EXPECT_EQ(xhost.calls.back(), "priority:3");
    EXPECT_EQ(xhost.calls[xhost.calls.size() - 2], "pass:1");
}

TEST_F(ExternalTest, WithoutAHostWindowTheRequestsAreDropped) {
    page(3802, false);
    EXPECT_EQ(js("external.sendMessage('x'); external.setWindowPass(true); typeof external.sendMessage"), "function");
    EXPECT_TRUE(xhost.calls.empty());
}

// The frame time is the view's clock at its last tick: it follows the ticks, not the engine's global loop.
TEST_F(ExternalTest, FrameTimeIsTheViewsClockAtItsLastTick) {
    page(3805);
    for (float t : {11.0f, 11.25f, 11.65f}) {
        setClock(t);
        win->tick(0.0f);
        EXPECT_EQ(js("Math.abs(external.frameTime - location.now() / 1000) < 1e-3"), "true") << t;
    }
    setClock(12.0f);
    EXPECT_EQ(js("Math.abs(external.frameTime - 11.65) < 1e-3 && location.now() > 11990"), "true")
        << "until the next tick";
}

TEST_F(ExternalTest, NativeTextArrivesAsAMessageEvent) {
    page(3803);
    js("var got = []; external.addEventListener('message', function (e) {"
       "  got.push(e.type + '|' + e.data + '|' + (e.source === window) + '|' + (this === external)); });");
    win->getExternal()->sendMessageToJs("from native");
    win->getExternal()->sendMessageToJs(nullptr);
    EXPECT_EQ(js("got.join(';')"), "message|from native|true|true;message||true|true");
    EXPECT_EQ(js("String(event)"), "undefined");
}

TEST_F(ExternalTest, TheWindowsValuesThroughTheObject) {
    page(3804);
    EXPECT_EQ(js("external.id"), "3804");
    EXPECT_EQ(js("external.dragShakeThreshold"), "0");
    js("external.dragShakeThreshold = 12");
    EXPECT_EQ(win->getDragShakeValue(), 12);
    EXPECT_EQ(js("external.dragShakeThreshold"), "12");
    EXPECT_EQ(js("typeof external.writeablePath + ' ' + typeof external.frameTime"), "string number");
    // No window has this id: the answer is empty at once with a zero time-out.
    EXPECT_EQ(js("JSON.stringify(external.sendMessageToWindow(987654, 'x', 0))"), "\"\"");
    js("external.beginProfile('sample'); external.endProfile(); external.assetsGC()");
}

TEST_F(ExternalTest, ClassShapeAndReceiverCheck) {
    page(3805);
    EXPECT_EQ(js("String(external) + ' ' + ScriptExternal.toString()"),
              "[ScriptExternal object] [ScriptExternal class]");
    EXPECT_EQ(js("String(Object.getPrototypeOf(ScriptExternal.prototype) === EventTarget.prototype)"), "true");
    EXPECT_EQ(thrown("new ScriptExternal()"), "Illegal constructor");
    EXPECT_EQ(thrown("external.sendMessage.call({}, 'x')"), "expect type ScriptExternal");
    EXPECT_EQ(thrown("Object.getOwnPropertyDescriptor(ScriptExternal.prototype, 'id').get.call(null)"),
              "expect type ScriptExternal");
    for (const char* m : {"sendMessageToWindow:3", "assetsGC:0", "beginProfile:1", "endProfile:0", "setWindowPass:1",
                          "setWindowPriority:1", "sendMessage:1", "doBuffer:3", "preloadImage:1", "downloadAndUnzip:5",
                          "unzipFile:2", "getFileMd5:1", "verifyMd5List:1"}) {
        const std::string name(m, std::strchr(m, ':'));
        EXPECT_EQ(js("typeof external." + name + " + ':' + external." + name + ".length"),
                  "function:" + std::string(std::strchr(m, ':') + 1));
    }
    EXPECT_TRUE(xhost.calls.empty());
}

// One object per window for every page; the listeners and the window-side values of a page end with it.
TEST_F(ExternalTest, OneObjectServesEveryPage) {
    page(3806);
    ScriptExternal* first = win->getExternal();
    js("var got = ''; external.addEventListener('message', function (e) { got += 'old:' + e.data; });"
       "external.marker = 1;");
    win->loadPageFromData("x", 1, "http://a.test/second.html");
    EXPECT_EQ(win->getExternal(), first);
    EXPECT_EQ(js("typeof external.marker + ' ' + external.id"), "undefined 3806");
    js("var got = ''; external.addEventListener('message', function (e) { got += 'new:' + e.data; });");
    first->sendMessageToJs("m");
    EXPECT_EQ(js("got"), "new:m");
}

TEST_F(ExternalTest, AnExternalObjectGivenToTheWindowIsTheOneScriptsSee) {
    struct Recording : ScriptExternal {
        using ScriptExternal::ScriptExternal;
        void messageFromJs(const char* text) override { texts.push_back(text ? text : ""); }
        std::vector<std::string> texts;
    };
    win = new H5Window(3807);
    ObjectPtr<Recording> given(new Recording(win.get()));
    win->initWindow(320, 240, &draw, &xhost, given.get());
    win->loadPageFromData("x", 1, "http://a.test/page.html");
    js("external.sendMessage('to subclass')");
    EXPECT_EQ(given->texts, (std::vector<std::string>{"to subclass"}));
    EXPECT_TRUE(xhost.calls.empty());
}

TEST_F(ExternalTest, DoBufferRunsACompiledScriptFromAnArrayBuffer) {
    win = new H5Window(3808);
    win->initWindow(320, 240, &draw, &xhost);
    win->loadPageFromData("x", 1, "file:///pages/page.html");
    JSContext* ctx = win->scriptState()->getContext();
    const std::vector<uint8_t> code = scripttest::compile("globalThis.ran = (globalThis.ran || 0) + 1;", "buf.js");
    JSValue buffer = JS_NewArrayBufferCopy(ctx, code.data(), code.size());
    script::setGlobal(ctx, "compiled", buffer);
    // The same container with its middle third inverted: it is refused before anything runs.
    std::vector<uint8_t> damaged = code;
    for (size_t i = damaged.size() / 3; i < damaged.size() * 2 / 3; ++i)
        damaged[i] ^= 0xFF;
    script::setGlobal(ctx, "damaged", JS_NewArrayBufferCopy(ctx, damaged.data(), damaged.size()));
    struct Case {
        const char* call;
        const char* result;
    };
    for (const Case& c : std::vector<Case>{{"external.doBuffer(compiled, 'buf.js', false)", "true|1"},
                                           {"external.doBuffer(new Uint8Array(compiled), 'buf.js')", "false|1"},
                                           {"external.doBuffer(new Uint8Array(4), 'n', false)", "false|1"},
                                           {"external.doBuffer(new ArrayBuffer(0), 'n', false)", "false|1"},
                                           {"external.doBuffer('text', 'text.js')", "false|1"},
                                           {"external.doBuffer(damaged, 'damaged.js')", "true|1"},
                                           {"external.doBuffer(compiled, 'buf.js', true)", "true|2"}})
        EXPECT_EQ(js(std::string(c.call) + " + '|' + ran"), c.result) << c.call;
}

// Remote pages run compiled buffers only when the host allows it; local ones unless the host forbids it.
TEST_F(ExternalTest, TheHostDecidesWhichPagesRunCompiledBuffers) {
    struct Case {
        const char* page;
        bool local, remote;
        const char* result;
    };
    const Case kCases[] = {
        {"http://a.test/page.html", true, false, "false|0"}, {"https://a.test/page.html", true, false, "false|0"},
        {"http://a.test/page.html", false, true, "true|1"},  {"file:///pages/page.html", true, false, "true|1"},
        {"file:///pages/page.html", false, true, "false|0"}, {"page.html", true, false, "true|1"},
    };
    for (const Case& c : kCases) {
        ScriptExternal::setBufferPolicy(c.local, c.remote);
        win = new H5Window(3810);
        win->initWindow(320, 240, &draw, &xhost);
        win->loadPageFromData("x", 1, c.page);
        JSContext* ctx = win->scriptState()->getContext();
        const std::vector<uint8_t> code = scripttest::compile("globalThis.ran = 1;", "buf.js");
        script::setGlobal(ctx, "compiled", JS_NewArrayBufferCopy(ctx, code.data(), code.size()));
        EXPECT_EQ(js("external.doBuffer(compiled, 'buf.js') + '|' + (globalThis.ran || 0)"), c.result) << c.page;
        win = nullptr;
    }
    ScriptExternal::setBufferPolicy(true, false);
    EXPECT_TRUE(ScriptExternal::bufferAllowed(false));
    EXPECT_FALSE(ScriptExternal::bufferAllowed(true));
}

struct PreloadTest : imagetest::ImageWindowTest {
    void SetUp() override {
        ImageWindowTest::SetUp();
        open(3809);
        write("a.png", imagefixtures::makePng(4, 4));
        write("b.png", imagefixtures::makePng(6, 6));
    }
    ScriptExternal& external() { return *window->getExternal(); }
};

TEST_F(PreloadTest, TheCallbackRunsWhenEveryImageHasLoaded) {
    eval(*window, "var done = 0; external.preloadImage(['a.png', 'b.png'], function () { done++; });");
    EXPECT_EQ(external().heldValueCount(), 2u);
    ASSERT_TRUE(tickUntil([&] { return eval(*window, "done") == "1"; }));
    EXPECT_EQ(window->preloadCount(), 0);
    // The completing image's reference is given back; the other stays until the page ends.
    EXPECT_EQ(external().heldValueCount(), 1u);
    window->loadPageFromData("x", 1, tovri::stringT(("file://" + dir + "page.tov").c_str()));
    EXPECT_EQ(external().heldValueCount(), 0u);
}

TEST_F(PreloadTest, CallsThatDoNothing) {
    for (const char* call : {"external.preloadImage(['a.png'])", "external.preloadImage(['a.png'], f, 1)",
                             "external.preloadImage('a.png', f)", "external.preloadImage([], f)"})
        eval(*window, std::string("var f = function () { done = 1; }; var done = 0; ") + call);
    EXPECT_EQ(external().heldValueCount(), 0u);
    EXPECT_EQ(window->preloadCount(), 0);
}

// A preload holds its handlers only while they load: once finished (loaded or failed), the asset cache's
// collection can free them.
TEST_F(PreloadTest, AFinishedPreloadLetsGoOfItsImages) {
    // An image that something else still holds stays cached.
    eval(*window, "var done = 0; external.preloadImage(['b.png'], function () { done++; });");
    ASSERT_TRUE(tickUntil([&] { return eval(*window, "done") == "1" && external().pendingPreloadCount() == 0; }));
    ObjectPtr<Handler> shown = window->getAssetCache().get(window->resolveLink("b.png"));
    ASSERT_TRUE(shown);
    eval(*window, "external.assetsGC()");
    EXPECT_EQ(window->getAssetCache().count(), 1u);
    shown = nullptr;
    // Loaded, failed, and a second handler for a URL already cached: each is let go once finished.
    eval(*window, "external.preloadImage(['a.png', 'missing.png', 'a.png'], function () { done++; });");
    EXPECT_EQ(external().pendingPreloadCount(), 3u);
    EXPECT_EQ(window->getAssetCache().count(), 3u);
    ASSERT_TRUE(tickUntil([&] { return external().pendingPreloadCount() == 0; }));
    EXPECT_EQ(eval(*window, "done"), "1"); // one of the three failed
    eval(*window, "external.assetsGC()");
    EXPECT_EQ(window->getAssetCache().count(), 0u);
}

// A skipped entry still counts in the goal, so two loads do not reach three.
TEST_F(PreloadTest, AnEntryThatIsNoTextIsSkippedButCounted) {
    eval(*window, "var done = 0; external.preloadImage(['a.png', 7, 'b.png'], function () { done++; });");
    EXPECT_EQ(external().heldValueCount(), 2u);
    ASSERT_TRUE(tickUntil([&] { return window->preloadCount() == 2; }));
    for (int i = 0; i < 5; ++i)
        window->tick();
    EXPECT_EQ(eval(*window, "done"), "0");
}

TEST_F(PreloadTest, AFailedImageNeverCompletes) {
    eval(*window, "var done = 0; external.preloadImage(['missing.png'], function () { done++; });");
    for (int i = 0; i < 20 && window->getPendingLoads() > 0; ++i) {
        window->tick();
        bx::sleep(5);
    }
    for (int i = 0; i < 5; ++i)
        window->tick();
    EXPECT_EQ(eval(*window, "done"), "0");
    EXPECT_EQ(window->preloadCount(), 0);
}

// A page window on a thread of its own, ticked by that thread until it is told to stop; jobs run there.
struct PageThread {
    std::atomic<bool> ready{false};
    std::atomic<bool> stop{false};
    H5Window* window = nullptr;
    std::thread thread;
    PageThread(int id, const std::string& script, const char* url = "http://a.test/page.html") {
        thread = std::thread([this, id, script, url] {
            ObjectPtr<H5Window> w(new H5Window(id));
            w->initWindow(320, 240, nullptr, nullptr);
            w->loadPageFromData("x", 1, url);
            scripttest::RuntimeFixture::run(*w->scriptState(), script);
            window = w.get();
            ready = true;
            while (!stop.load()) {
                w->tick();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            window = nullptr;
        });
        while (!ready.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PageThread() {
        stop = true;
        thread.join();
    }
    // Runs source on the window's thread and answers its result and how long it took.
    std::pair<std::string, double> run(const std::string& source) {
        std::atomic<bool> done{false};
        std::pair<std::string, double> out;
        window->getTaskQueue().addTask([&] {
            const auto t0 = std::chrono::steady_clock::now();
            out.first = scripttest::RuntimeFixture::run(*window->scriptState(), source);
            out.second = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            done = true;
        });
        while (!done.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return out;
    }
};

struct WindowMessages : scripttest::RuntimeFixture {
    void TearDown() override {
        ScriptExternal::setMessageWaitLimit(-1);
        RuntimeFixture::TearDown();
    }
};

// Two windows on two threads that each wait for the other's reply: the second sender sees that the first waits on
// it and answers at once (its message still arrives), so both go on at once instead of waiting for each other.
TEST_F(WindowMessages, TwoWindowsWaitingOnEachOtherDoNotDeadlock) {
    ScriptExternal::setMessageWaitLimit(2000);
    PageThread a(3901,
                 "var got = []; window.onmessage = function (e) { got.push(e.data); e.result = 'A:' + e.data; };");
    PageThread b(3902, "window.onmessage = function (e) {"
                       "  var r = external.sendMessageToWindow(3901, 'pong', -1);"
                       "  e.result = 'B:' + e.data + '[' + r + ']'; };");
    const auto sent = a.run("external.sendMessageToWindow(3902, 'ping', -1)");
    EXPECT_EQ(sent.first, "B:ping[]");
    EXPECT_LT(sent.second, 1.0);
    // The message B sent without waiting reaches A once A's thread is free again.
    for (int i = 0; i < 2000 && a.run("got.join()").first != "pong"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(a.run("got.join()").first, "pong");
    EXPECT_TRUE(sink.contains("its thread waits on this one"));
}

// A page that asks to wait without limit, or longer than the bound, for a window that never answers is given
// the empty answer once the bound has passed.
TEST_F(WindowMessages, APageWaitsNoLongerThanTheBound) {
    ScriptExternal::setMessageWaitLimit(300);
    PageThread silent(3903, "var n = 0;");
    PageThread a(3904, "var n = 0;");
    for (const char* timeout : {"-1", "100000"}) {
        const auto sent =
            a.run(std::string("JSON.stringify(external.sendMessageToWindow(3903, 'hello', ") + timeout + "))");
        EXPECT_EQ(sent.first, "\"\"") << timeout;
        EXPECT_GE(sent.second, 0.25) << timeout;
        EXPECT_LT(sent.second, 3.0) << timeout;
    }
    EXPECT_TRUE(sink.contains("no reply within 300 ms"));
    EXPECT_EQ(ScriptExternal::messageWaitLimit(), 300);
    ScriptExternal::setMessageWaitLimit(-1);
    EXPECT_EQ(ScriptExternal::messageWaitLimit(), ScriptExternal::kMessageWaitLimitMs);
}

// A page reaches another window with sendMessageToWindow only when that window's page is of its origin (a default
// port written or not), unless the host allows more; every message event says who sent it; an id of no window is
// answered at once.
TEST_F(WindowMessages, APageMessagesTheWindowsOfItsOriginAndEventsCarryTheOrigin) {
    PageThread receiver(3905, "window.onmessage = function (e) { e.result = 'got:' + e.data + ':' + e.origin; };");
    PageThread other(3906, "", "http://b.test/page.html");
    PageThread same(3907, "", "http://a.test:80/other.html");
    const std::string send = "JSON.stringify(external.sendMessageToWindow(3905, 'hi', 1000))";
    const auto refused = other.run(send);
    EXPECT_EQ(refused.first, "\"\"");
    EXPECT_LT(refused.second, 0.5);
    EXPECT_TRUE(sink.contains("a message from the origin http://b.test refused"));
    EXPECT_EQ(same.run(send).first, "\"got:hi:http://a.test\"");
    const auto unknown = same.run("JSON.stringify(external.sendMessageToWindow(3999, 'x', 1500))");
    EXPECT_EQ(unknown.first, "\"\"");
    EXPECT_LT(unknown.second, 0.5);
    // The host may let pages message every window; the host's own messages carry no origin.
    H5Window::setCrossOriginMessages(true);
    EXPECT_EQ(other.run(send).first, "\"got:hi:http://b.test\"");
    H5Window::setCrossOriginMessages(false);
    EXPECT_EQ(std::string(HtmlMgr::sendMessage(3905, "host", 1000).c_str()), "got:host:");
}

} // namespace
