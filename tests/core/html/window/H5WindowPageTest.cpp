// The window's pages: loading and the built-in pages, the script environment, location and history,
// localStorage, host messages, the proxy and the script API's host calls.
#include "../support/H5WindowTestSupport.h"

#include "core/html/events/AsyncMessage.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/html/window/H5Storage.h"
#include "core/html/window/H5WindowParts.h"
#include "core/html/window/H5WindowProxy.h"
#include "core/script/runtime/ScriptThunk.h"
#include "storage/Dorvik.h"

#include "bx/os.h"

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace tovri;
using namespace windowtest;

namespace {

// The message event's "data" and "result" as the bindings will show them.
void addMessageMembers(JSContext* ctx) {
    scripttest::addGetter(ctx, script::TypeName<WindowMessageEvent>::id(), "data",
                          &TW_SCRIPT_THUNK(&WindowMessageEvent::getData)::ScriptCFunctionGetter);
    // a write-only member: its setter by hand
    JSValue proto = JS_GetClassProto(ctx, script::TypeName<WindowMessageEvent>::id());
    // A union: the function is stored as setter_magic and read back as generic, the type
    // JS_NewCFunction2 takes. The JS_CFUNC_setter_magic argument tells the engine which form to
    // call.
    JSCFunctionType setter;
    setter.setter_magic = &TW_SCRIPT_THUNK(&WindowMessageEvent::setResult)::ScriptCFunctionSetter;
    JSAtom atom = JS_NewAtom(ctx, "result");
    // With an undefined getter a script that reads result gets undefined, while an assignment
    // calls setResult. The call takes over the new function value, so that value is not freed
    // here.
    JS_DefinePropertyGetSet(ctx, proto, atom, JS_UNDEFINED,
                            JS_NewCFunction2(ctx, setter.generic, "result", 1, JS_CFUNC_setter_magic, 0),
                            JS_PROP_CONFIGURABLE);
    // The atom and the prototype are references this function owns, so both have to be released.
    JS_FreeAtom(ctx, atom);
    JS_FreeValue(ctx, proto);
}

using WindowPageTest = WindowFixture;

// --- Loading ---

TEST_F(WindowPageTest, AboutBlankReportsTheDocumentThenTheLoadEnd) {
    ObjectPtr<H5Window> w(new H5Window(3201));
    w->initWindow(320, 240, &draw, &host);
    std::vector<std::string> begins;
    w->sigOnBeginLoad += [&begins](H5Window*, stringT url, bool) { begins.push_back(url.c_str()); };
    EXPECT_EQ(w->loadPageFromUrl(Uri("about:blank")), 0);
    ASSERT_EQ(host.loads.size(), 2u);
    // A URL load makes two reports: first the document, with a status such as 200 or 404, then the
    // load end, with 0 for success and 1 for failure.
    EXPECT_EQ(host.loads[0], std::make_pair(std::string("about:blank"), 200));
    // The load end names only the part after "about:", while the begin signal and the first report
    // carry the whole address.
    EXPECT_EQ(host.loads[1], std::make_pair(std::string("blank"), 0));
    EXPECT_EQ(begins, std::vector<std::string>{"about:blank"});
    ASSERT_NE(w->getDocument(), nullptr);
    EXPECT_EQ(w->getDocument()->getTitle(), "blank");
    ASSERT_TRUE(w->getDocument()->getBody());
    // 2 is the state after a finished load; while a load is running the state is 1.
    EXPECT_EQ(w->getLoadState(), 2);
}

TEST_F(WindowPageTest, AboutOtherShowsTheNotFoundPage) {
    ObjectPtr<H5Window> w(new H5Window(3202));
    w->initWindow(320, 240, &draw, &host);
    // Even an unknown about: page returns 0, because the load was accepted. The failure shows only
    // in the reports and in the page.
    EXPECT_EQ(w->loadPageFromUrl(Uri("about:xyz")), 0);
    ASSERT_NE(w->getDocument(), nullptr);
    // The built-in page is recognised by its markup: the language, the body's class, a single
    // inline image and one element of class "detail".
    EXPECT_STREQ(w->getDocument()->getRoot()->getAttr("lang", ""), "en");
    EXPECT_STREQ(w->getDocument()->getBody()->getAttr("class", ""), "flexbox");
    const std::vector<ObjectPtr<H5Element>> images = w->getDocument()->getElementsByTagName("img");
    ASSERT_EQ(images.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(images[0]->getAttr("src", "")).rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
    EXPECT_EQ(w->getDocument()->getElementsByClassName("detail").size(), 1u);
    ASSERT_EQ(host.loads.size(), 2u);
    // The not-found page is a failed load in both reports.
    EXPECT_EQ(host.loads[0], std::make_pair(std::string("xyz"), 404));
    EXPECT_EQ(host.loads[1], std::make_pair(std::string("xyz"), 1));
    EXPECT_EQ(eval(*w, "external.originUrl"), "xyz");
}

TEST_F(WindowPageTest, FailingUrlShowsNotFoundAtTheNextEndOfFrame) {
    ObjectPtr<H5Window> w(new H5Window(3203));
    w->initWindow(320, 240, &draw, &host);
    // The directory is meant not to exist, so the load is accepted and fails later, while the
    // window ticks.
    const std::string url = "file:///nonexistent-dir-i31/page.tov";
    EXPECT_EQ(w->loadPageFromUrl(Uri(url.c_str())), 0);
    EXPECT_EQ(w->getLoadState(), 1);
    EXPECT_EQ(w->getDocument(), nullptr);
    // A second URL load while the first runs is refused.
    EXPECT_EQ(w->loadPageFromUrl(Uri("file:///other.tov")), -984);
    EXPECT_EQ(sink.count("Previous page loading, please try again later! url:file:///other.tov"), 1u);
    ASSERT_TRUE(tickUntil(*w, [&]() { return w->getDocument() != nullptr; }));
    EXPECT_STREQ(w->getDocument()->getRoot()->getAttr("lang", ""), "en");
    ASSERT_EQ(host.loads.size(), 2u);
    // For a file both reports and originUrl carry the full address, not a shortened one as for
    // about:xyz.
    EXPECT_EQ(host.loads[0], std::make_pair(url, 404));
    EXPECT_EQ(host.loads[1], std::make_pair(url, 1));
    EXPECT_EQ(eval(*w, "external.originUrl"), url);
}

TEST_F(WindowPageTest, UrlLoadBuildsTheDocumentFromTheFile) {
    const std::string path = ::testing::TempDir() + "i31-page.tov";
    {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The file needs the compiled form of the page; plain text would be answered with the
        // built-in not-found page.
        const std::vector<uint8_t> page = compiledPage("<html><head><title>from file</title></head><body></body></html>");
        fwrite(page.data(), 1, page.size(), f);
        // Closed before the load starts, so that the buffered bytes are in the file when the
        // window reads it.
        fclose(f);
    }
    ObjectPtr<H5Window> w(new H5Window(3204));
    w->initWindow(320, 240, &draw, &host);
    const std::string url = "file://" + path;
    EXPECT_EQ(w->loadPageFromUrl(Uri(url.c_str())), 0);
    ASSERT_TRUE(tickUntil(*w, [&]() { return w->getDocument() != nullptr; }));
    EXPECT_EQ(w->getDocument()->getTitle(), "from file");
    ASSERT_EQ(host.loads.size(), 2u);
    EXPECT_EQ(host.loads[1], std::make_pair(url, 0));
    EXPECT_EQ(w->getLocation()->getHref(), stringT(url.c_str()));
    // Removed last, because the load is completed by the ticks and not by loadPageFromUrl itself.
    std::remove(path.c_str());
}

TEST_F(WindowPageTest, CloseDuringALoadIgnoresItsCompletion) {
    ObjectPtr<H5Window> w(new H5Window(3205));
    w->initWindow(320, 240, &draw, &host);
    EXPECT_EQ(w->loadPageFromUrl(Uri("file:///nonexistent-i31/x.tov")), 0);
    w->close();
    // Forty ticks with pauses of 5 ms give the failing load about 200 ms to finish. There is no
    // condition to wait for, since the point is that nothing happens.
    for (int i = 0; i < 40; ++i) {
        w->tick();
        bx::sleep(5);
    }
    EXPECT_EQ(w->getDocument(), nullptr);
    EXPECT_TRUE(host.loads.empty());
    // The window is usable again.
    EXPECT_EQ(w->loadPageFromUrl(Uri("about:blank")), 0);
    EXPECT_NE(w->getDocument(), nullptr);
}

TEST_F(WindowPageTest, PageFromMemoryReadsToTheFirstZeroAndReportsOnce) {
    ObjectPtr<H5Window> w(new H5Window(3206));
    w->initWindow(320, 240, &draw, &host);
    // The length is given as 0 and the literal has a zero byte in the middle, so the window has to
    // find the end of the text itself.
    EXPECT_EQ(w->loadPageFromData("memory page\0tail", 0, "http://a.test/p"), 0);
    // Text is no compiled page: the built-in page answers it, and the load is reported as failed.
    ASSERT_NE(w->getDocument(), nullptr);
    EXPECT_EQ(w->getDocument()->getTitle(), "tfbs not found");
    // A page handed over from memory gets only the report of the load end, not the document report
    // that a URL load makes first.
    ASSERT_EQ(host.loads.size(), 1u);
    EXPECT_EQ(host.loads[0], std::make_pair(std::string("http://a.test/p"), 1));
}

TEST_F(WindowPageTest, ExtensionConfigTailReachesThePage) {
    ObjectPtr<H5Window> w(new H5Window(3224));
    stringT config;
    // The address comes back without the tail, and the tail's value goes into config.
    const stringT url = H5Window::cutTwExtConfig("about:blank#__TwExtConfig=abc", config);
    EXPECT_EQ(url, stringT("about:blank"));
    EXPECT_EQ(config, stringT("abc"));
    // Must be set before the load, because the load is what creates the globals the page reads.
    w->setTwExtConfig(config);
    w->loadPageFromUrl(Uri(url));
    EXPECT_EQ(eval(*w, "twExtConfig"), "abc");
    // An ordinary fragment stays in the address, and config is emptied instead of keeping the
    // "abc" of the call before.
    EXPECT_EQ(H5Window::cutTwExtConfig("http://a.test/p#frag", config), stringT("http://a.test/p#frag"));
    EXPECT_EQ(config, stringT(""));
}

// --- Script environment ---

TEST_F(WindowPageTest, ScriptGlobalsOfAPage) {
    ObjectPtr<H5Window> w(new H5Window(3207));
    w->setTwExtConfig("abc");
    w->loadBlank();
    EXPECT_EQ(eval(*w, "String(window === globalThis && self === window && global === window)"), "true");
    EXPECT_EQ(eval(*w, "navigator.userAgent.slice(0, 6)"), "Tovri/");
    EXPECT_EQ(eval(*w, "twExtConfig"), "abc");
    // The four values run together as one text: true, ios, true and 0.
    EXPECT_EQ(eval(*w, "String(isTovri) + platform + Array.isArray(tfbsSearchList) + tfbsSearchList.length"),
              "trueiostrue0");
    EXPECT_EQ(eval(*w, "typeof external + '|' + String(document !== null)"), "object|true");
    EXPECT_EQ(eval(*w, "globalThis.__name"), "H5Window");
    // A mark on the global object shows whether a load keeps the script's globals. It reads
    // undefined after the next loadBlank, so code must not count on them across pages.
    eval(*w, "globalThis.mark = 1;");
    w->setTwExtConfig("");
    w->loadBlank();
    EXPECT_EQ(eval(*w, "String(globalThis.mark) + '|' + twExtConfig + '|'"), "undefined||");
    VMPtr vm;
    EXPECT_TRUE(w->getVM(&vm));
    EXPECT_EQ(vm.context, w->scriptState()->getContext());
    // The lookup also works from a script context, which must lead back to the window that owns
    // it.
    EXPECT_EQ(H5Window::get(vm.context).get(), w.get());
}

TEST_F(WindowPageTest, UnloadFiresWithoutADocumentAndClosingEventsWithOne) {
    ObjectPtr<H5Window> w(new H5Window(3208));
    w->loadBlank();
    eval(*w, "globalThis.log = [];");
    // All three listeners write to one array, so its length tells how many of them ran.
    for (const char* key : {"onbeforeunload", "onclose", "onunload"})
        w->setEventListener(key, function(*w, "(function(e){ globalThis.log.push(e.__name); })"));
    std::vector<std::string> seen;
    // The log lives in the script state, so it has to be read inside this signal, while the window
    // can still evaluate scripts. After close() getVM answers false.
    w->sigOnScriptStateDestroyed += [&](H5Window* win, script::ScriptState*) {
        seen.push_back(eval(*win, "globalThis.log.length + ''"));
    };
    w->close();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "3");
    VMPtr vm;
    EXPECT_FALSE(w->getVM(&vm));
}

// --- Location and history ---

TEST_F(WindowPageTest, LocationSettersAsSpecified) {
    ObjectPtr<H5Window> w(new H5Window(3209));
    w->loadPageFromData("x", 1, "http://a.test:8080/dir/p.html#frag");
    H5BrowserLocation* loc = w->getLocation();
    loc->setSearch("q=1");
    EXPECT_EQ(loc->getHref(), stringT("http://a.test:8080/dir/p.html?q=1#frag"));
    loc->setPath("other");
    // A new path keeps the query but drops the fragment, whereas the new query above kept both
    // path and fragment.
    EXPECT_EQ(loc->getHref(), stringT("http://a.test:8080/other?q=1"));
    // "http:" composes "http:://a.test:8080/other?q=1", no web address: a page loaded over http does not go
    // there, and the address stays that of the last entry.
    loc->setProtocol("http:");
    // The two changes before only queued loads and added no entry, so the last entry is still the
    // address the page was loaded from.
    EXPECT_EQ(loc->getHref(), stringT("http://a.test:8080/dir/p.html#frag"));
    EXPECT_EQ(loc->getHost(), stringT("a.test"));
    EXPECT_EQ(loc->getPort(), stringT("8080"));
    // Each change that goes queued one load; none ran yet.
    EXPECT_EQ(w->getTaskQueue().size(), 2u);
    // A page loaded from a file composes the same way and goes there.
    ObjectPtr<H5Window> local(new H5Window(3299));
    local->loadPageFromData("x", 1, "file:///app/p.html");
    local->getLocation()->setProtocol("http:");
    EXPECT_EQ(local->getLocation()->getHref(), stringT("http::///app/p.html"));
    EXPECT_EQ(local->getTaskQueue().size(), 1u);
}

TEST_F(WindowPageTest, HistoryBackForwardGoAndPushState) {
    ObjectPtr<H5Window> w(new H5Window(3210));
    w->loadPageFromData("a", 1, "http://h.test/A");
    w->loadPageFromData("b", 1, "http://h.test/B");
    w->loadPageFromData("c", 1, "http://h.test/C");
    H5BrowserLocation* loc = w->getLocation();
    ASSERT_EQ(loc->getHistory().size(), 3u);
    // Three loads leave the history at C, index 2. Each step back moves the index at once, to 1
    // and then 0, and only queues the load.
    loc->back();
    loc->back();
    EXPECT_EQ(loc->getHistoryIndex(), 0);
    EXPECT_EQ(loc->getHref(), stringT("http://h.test/A"));
    // Drop the loads the steps queued (a drain would start them).
    EXPECT_EQ(w->getTaskQueue().size(), 2u);
    // popTask hands over ownership, so each task taken out has to be deleted here.
    while (Task* t = w->getTaskQueue().popTask())
        delete t;
    // The loads the steps asked for run later and add nothing: the address is the current entry's.
    w->loadPageFromData("a", 1, "http://h.test/A");
    EXPECT_EQ(loc->getHistory().size(), 3u);
    // Set up after the load above, because a load replaces the page's globals.
    eval(*w, "globalThis.pops = 0;");
    w->setEventListener("onpopstate", function(*w, "(function(){ globalThis.pops++; })"));
    std::vector<std::string> changed;
    w->sigOnUrlChanged += [&changed](stringT url) { changed.push_back(url.c_str()); };
    loc->pushState(script::ScriptVar(), "", "D");
    EXPECT_EQ(eval(*w, "String(globalThis.pops)"), "1");
    ASSERT_EQ(loc->getHistory().size(), 2u);
    EXPECT_EQ(loc->getHistory()[1].url, stringT("http://h.test/D"));
    EXPECT_EQ(changed, std::vector<std::string>{"http://h.test/D"});
    EXPECT_EQ(w->getTaskQueue().size(), 0u);
    // The pushed entry is already the last, so this changes neither the index nor the queue.
    loc->forward();
    EXPECT_EQ(loc->getHistoryIndex(), 1);
    EXPECT_EQ(w->getTaskQueue().size(), 0u);
    // go(0) queues a load of the current entry. Steps of 5 and -5 lead outside the two entries and
    // are ignored.
    loc->go(0);
    EXPECT_EQ(w->getTaskQueue().size(), 1u);
    loc->go(5);
    loc->go(-5);
    EXPECT_EQ(w->getTaskQueue().size(), 1u);
}

TEST_F(WindowPageTest, NavigationLoadsOnTheNextTick) {
    ObjectPtr<H5Window> w(new H5Window(3211));
    w->initWindow(10, 10, &draw, &host);
    w->loadPageFromData("x", 1, "http://a.test/p");
    w->getLocation()->assign("about:blank");
    // assign() only queues the load, so there is still just the one report of the page from
    // memory. The tick runs it, and the two reports of a URL load bring the count to three.
    EXPECT_EQ(host.loads.size(), 1u);
    w->tick();
    ASSERT_EQ(host.loads.size(), 3u);
    EXPECT_EQ(host.loads[1].first, "about:blank");
}

// --- localStorage ---

struct StorageTest : WindowPageTest {
    std::string root;
    void SetUp() override {
        WindowPageTest::SetUp();
        // The process id in the path keeps test runs that go on side by side out of each other's
        // stores.
        root = ::testing::TempDir() + "i31kv-" + std::to_string(getpid()) + "/.kvstorage";
        std::filesystem::create_directories(root);
        Dorvik::initializeDorvik(stringT(root.c_str()));
    }
};

TEST_F(StorageTest, SameOriginSharesTheStoreOtherPortsDoNot) {
    {
        ObjectPtr<H5Window> w(new H5Window(3212));
        w->loadPageFromData("x", 1, "http://s.test:81/a");
        w->getLocalStorage()->setItem("k", "v");
        EXPECT_EQ(w->getLocalStorage()->getItem("k"), stringT("v"));
        EXPECT_FALSE(w->getLocalStorage()->getItem("missing").has_value());
        // An empty key is not stored, so the length stays 1.
        w->getLocalStorage()->setItem("", "x");
        EXPECT_EQ(w->getLocalStorage()->length(), 1);
        // Keys are numbered from 0, so with one entry both -1 and 1 are out of range and give no
        // value.
        EXPECT_FALSE(w->getLocalStorage()->key(-1).has_value());
        EXPECT_FALSE(w->getLocalStorage()->key(1).has_value());
        EXPECT_EQ(w->getLocalStorage()->key(0), stringT("k"));
    }
    ObjectPtr<H5Window> w2(new H5Window(3213));
    // The first window is gone and the path differs, yet the value is found: it belongs to the
    // origin, not to a window or a page.
    w2->loadPageFromData("x", 1, "http://s.test:81/other/page");
    EXPECT_EQ(w2->getLocalStorage()->getItem("k"), stringT("v"));
    ObjectPtr<H5Window> w3(new H5Window(3214));
    // Only the port differs, and that alone makes it another store.
    w3->loadPageFromData("x", 1, "http://s.test:82/a");
    EXPECT_FALSE(w3->getLocalStorage()->getItem("k").has_value());
    // A new process on the same origin reads it too.
    fflush(nullptr);
    // The child inherits a copy of the parent's stdio buffers, which is why they are flushed just
    // before.
    const pid_t child = fork();
    if (child == 0) {
        ObjectPtr<H5Window> w4(new H5Window(3215));
        w4->loadPageFromData("x", 1, "http://s.test:81/b");
        const bool ok = w4->getLocalStorage()->getItem("k") == stringT("v");
        // _exit ends the child at once, without exit handlers and without going on to the
        // remaining tests. The exit code carries the result, since a failure noted in the child
        // would not reach the parent.
        _exit(ok ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status means something only after a normal end, so a child killed by a signal
    // counts as a failure too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(StorageTest, StoreIdsAndANavigatedWindowChangesStores) {
    // The id built from three empty parts is also the one a window has before it loads a page, as
    // checked below.
    EXPECT_EQ(H5Storage::storeIdOf("", "", ""), stringT("Origin___"));
    EXPECT_EQ(H5Storage::legacyStoreIdOf("", "", ""), stringT("Tovri_0"));
    ObjectPtr<H5Window> w(new H5Window(3216));
    EXPECT_EQ(w->getLocalStorage()->length(), 0);
    EXPECT_EQ(w->getLocalStorage()->getStoreId(), stringT("Origin___"));
    w->loadPageFromData("x", 1, "https://one.test/a");
    w->getLocalStorage()->setItem("origin", "one");
    w->loadPageFromData("x", 1, "https://two.test/a");
    // The store behind getLocalStorage() follows the page's origin: the key is missing at two.test
    // and reads "one" again once the window is back at one.test.
    EXPECT_FALSE(w->getLocalStorage()->getItem("origin").has_value());
    w->getLocalStorage()->setItem("origin", "two");
    w->loadPageFromData("x", 1, "https://one.test/b");
    EXPECT_EQ(w->getLocalStorage()->getItem("origin"), stringT("one"));
    w->getLocalStorage()->removeItem("origin");
    EXPECT_EQ(w->getLocalStorage()->length(), 0);
}

// --- Messages ---

TEST_F(WindowPageTest, MessagePostedBeforeTheHandlerArrivesFromTickTwoInOrder) {
    ObjectPtr<H5Window> w(new H5Window(3217));
    w->postScriptMessage("first", 3217, nullptr);
    w->loadBlank();
    w->postScriptMessage("second", 9, nullptr);
    // A null text is queued like the others and arrives as an empty string, which gives the last
    // item, ":true".
    w->postScriptMessage(nullptr, 9, nullptr);
    EXPECT_EQ(w->queuedMessageCount(), 3u);
    w->tick();
    // The members sit on a prototype of this script context, so they are added after the load that
    // creates it.
    addMessageMembers(w->scriptState()->getContext());
    eval(*w, "globalThis.got = [];");
    // Comparing e with event checks that the global event is the one being handled.
    w->setEventListener("onmessage",
                        function(*w, "(function(e){ globalThis.got.push(e.data + ':' + (e === event)); })"));
    // The first tick delivered nothing for want of a handler, and setting one does not deliver by
    // itself; that takes the next tick.
    EXPECT_EQ(w->queuedMessageCount(), 3u);
    w->tick();
    EXPECT_EQ(w->queuedMessageCount(), 0u);
    EXPECT_EQ(eval(*w, "globalThis.got.join()"), "first:true,second:true,:true");
}

TEST_F(WindowPageTest, MessageWithAHandlerIsDeliveredAtOnceAndAnswered) {
    ObjectPtr<H5Window> w(new H5Window(3218));
    w->loadBlank();
    addMessageMembers(w->scriptState()->getContext());
    // The handler answers through the event's reply slot.
    w->setEventListener("onmessage", function(*w, "(function(e){ e.result = e.data + '!'; })"));
    ObjectPtr<AsyncMessage> reply(new AsyncMessage());
    w->postScriptMessage("hello", 1, reply);
    // The answer is read right after the call, with no tick between, so the handler must have run
    // inside postScriptMessage.
    EXPECT_EQ(reply->mAnswered.load(), 1);
    EXPECT_EQ(reply->mReply, stringT("hello!"));
    EXPECT_EQ(w->queuedMessageCount(), 0u);
}

TEST_F(WindowPageTest, PostMessageFromThePageAndThroughAProxy) {
    ObjectPtr<H5Window> a(new H5Window(3219));
    ObjectPtr<H5Window> b(new H5Window(3220));
    a->initWindow(10, 10, &draw, &host);
    a->loadBlank();
    b->loadBlank();
    a->messageFormScript("self");
    EXPECT_EQ(a->queuedMessageCount(), 1u);
    ObjectPtr<H5WindowProxy> proxy(new H5WindowProxy());
    // The proxy has no window id yet, so the message has nowhere to go and is dropped.
    proxy->postMessage("lost");
    EXPECT_EQ(b->queuedMessageCount(), 0u);
    proxy->setWndId(3220);
    proxy->postMessage("to b");
    // Through a proxy the message does not enter the queue of b at once. A tick of b puts it
    // there, and it stays because b has no handler.
    EXPECT_EQ(b->queuedMessageCount(), 0u);
    b->tick();
    EXPECT_EQ(b->queuedMessageCount(), 1u);
    b = nullptr;
    proxy->postMessage("gone");
    proxy->close();
    // The static isValid asks about the proxy object itself, which is alive although its window is
    // gone.
    EXPECT_TRUE(H5WindowProxy::isValid(proxy.get()));
}

// --- Script API host calls ---

TEST_F(WindowPageTest, HostCallsAndSettings) {
    ObjectPtr<H5Window> w(new H5Window(3221));
    // Before initWindow there is no host to ask, so these calls return empty answers: no text,
    // false and no proxy.
    EXPECT_EQ(w->prompt("q", "d"), stringT(""));
    EXPECT_FALSE(w->confirm("c"));
    EXPECT_EQ(w->open("x", "", "", false).get(), nullptr);
    w->initWindow(10, 10, &draw, &host);
    w->loadPageFromData("x", 1, "http://a.test/dir/page");
    w->alert("hi");
    EXPECT_TRUE(w->confirm("sure"));
    EXPECT_EQ(w->prompt("name", "def"), stringT("answer"));
    host.promptAnswer = "second";
    EXPECT_EQ(w->prompt("name", "def"), stringT("second"));
    w->moveTo(3, 4);
    w->resizeTo(5, 6);
    w->messageToExternal("out");
    // The escape ends after 01 because the t that follows is no hex digit. The text thus holds a
    // control byte, which must survive the round trip.
    EXPECT_EQ(w->atob(w->btoa("binary\x01text")), stringT("binary\x01text"));
    EXPECT_EQ(w->btoa("abc"), stringT("YWJj"));
    EXPECT_EQ(w->getNetTimeout(), 1.0);
    EXPECT_EQ(w->getMinSSLVersion(), stringT(""));
    w->setMinSSLVersion("1.2");
    EXPECT_EQ(w->getMinSSLVersion(), stringT("1.2"));
    // "2.0" is not accepted, and the earlier setting stays instead of being cleared.
    w->setMinSSLVersion("2.0");
    EXPECT_EQ(w->getMinSSLVersion(), stringT("1.2"));
    EXPECT_EQ(w->getScrollX(), 0);
    // Holds only the calls that reach the host, in order. Those made before initWindow, the base64
    // calls and the settings leave no entry.
    std::vector<std::string> expected = {"alert:hi", "confirm:sure", "prompt:name", "prompt:name", "moveTo:3,4",
                                         "resizeTo:5,6", "message:out"};
    EXPECT_EQ(host.calls, expected);
}

TEST_F(WindowPageTest, OpenReturnsAProxyThatTheHostBinds) {
    ObjectPtr<H5Window> opener(new H5Window(3222));
    opener->initWindow(10, 10, &draw, &host);
    opener->loadPageFromData("x", 1, "http://a.test/dir/page");
    ObjectPtr<H5WindowProxy> proxy = opener->open("next.html", "n", "f", false);
    ASSERT_NE(proxy.get(), nullptr);
    // open() returns before the host has made a window, so the proxy is not bound to one yet.
    EXPECT_FALSE(proxy->isValid());
    ASSERT_EQ(host.calls.size(), 1u);
    // "next.html" is resolved against the opener's page /dir/page and reaches the host as a full
    // address.
    EXPECT_EQ(host.calls[0], "open:http://a.test/dir/next.html|n|f");
    ObjectPtr<H5Window> opened(new H5Window(3223));
    // Plays the host's part: it hands back the context it was given, then the opener's id and the
    // new window's id. This binds the proxy and tells the new window who opened it.
    host.openCallback(host.openContext, 3222, 3223);
    EXPECT_EQ(proxy->getWndId(), 3223);
    EXPECT_EQ(opened->getOpenerId(), 3222);
    ASSERT_NE(opened->getOpener().get(), nullptr);
    EXPECT_EQ(opened->getOpener()->getWndId(), 3222);
    EXPECT_EQ(opener->getOpener().get(), nullptr);
    // A proxy released before the host answers is ignored.
    void* context = host.openContext;
    proxy = nullptr;
    // The context is the address of the released proxy. The static check can be asked about it,
    // whereas a member call would need a live object.
    EXPECT_FALSE(H5WindowProxy::isValid(static_cast<H5WindowProxy*>(context)));
    H5Window::funWindowOpenCallBack(context, 3222, 3223);
    EXPECT_EQ(opened->getOpenerId(), 3222);
}

} // namespace
