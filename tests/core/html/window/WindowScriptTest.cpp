// The window as page scripts see it: the global's members, timers and animation frames, host calls, Base64,
// console lines, localStorage, location and history, style sheets, window proxies and the file-input event.
#include "../support/H5WindowTestSupport.h"

#include "../../../support/Clocks.h"

#include "core/html/events/InputFileEvent.h"
#include "core/html/style/H5CSSStyleSheet.h"
#include "core/html/style/H5StyleSheet.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/html/window/H5WindowProxy.h"
#include "core/script/runtime/ScriptObject.h"
#include "core/script/runtime/ScriptThunk.h"
#include "storage/Dorvik.h"

#include "bx/os.h"

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace tovri;
using namespace windowtest;

namespace {

// The message event's sender id, as the event bindings will show it.
void addSourceId(H5Window& w) {
    // The getter goes into the context of the window passed in, so it must be the window that
    // receives the message, and the call must come before its handler runs.
    scripttest::addGetter(w.scriptState()->getContext(), script::TypeName<WindowMessageEvent>::id(), "sourceId",
                          &TW_SCRIPT_THUNK(&WindowMessageEvent::getSourceId)::ScriptCFunctionGetter);
}

// Holds one window at a time. page() must come first in a test, since js() and thrown() use the
// window without a check.
struct WindowScript : WindowFixture {
    ObjectPtr<H5Window> win;

    // A window with the recording host, a page at url and its script state.
    H5Window& page(int id, const char* url = "http://a.test/dir/page.html", bool withHost = true) {
        // A second call in the same test replaces the window. Script globals, listeners and signal
        // handlers of the old one do not carry over, while the host keeps the calls it has
        // recorded.
        win = new H5Window(id);
        if (withHost)
            win->initWindow(320, 240, &draw, &host);
        // One byte is enough: these tests need a script state and an address, not markup.
        win->loadPageFromData("x", 1, url);
        return *win;
    }
    std::string js(const std::string& source) { return eval(*win, source); }
    // The message of what source throws, or "none".
    std::string thrown(const std::string& source) {
        // The source runs inside a function, so its var names stay local and the return statements
        // decide the result. It must be something that a semicolon can follow.
        return js("(function(){ try { " + source + "; return 'none'; } catch (e) { return e.message; } })()");
    }
    void TearDown() override {
        // Released before the base fixture is taken down.
        win = nullptr;
        WindowFixture::TearDown();
    }
};

TEST_F(WindowScript, ObjectsOfTheWindowAreOneEach) {
    page(3701);
    // A screen size unlike the window's 320 by 240 makes a mix-up of the two visible.
    win->onScreenSizeUpdate(1024, 768);
    // history and location are one object here, so the methods of both are found on either.
    EXPECT_EQ(js("String(history === location && location === location && localStorage === localStorage && "
                 "screen === screen && window.location === self.location)"),
              "true");
    EXPECT_EQ(js("innerWidth + 'x' + innerHeight + ' ' + screen.width + 'x' + screen.height + ' ' + id"),
              "320x240 1024x768 3701");
    EXPECT_EQ(js("String(location) + String(localStorage) + String(screen) + String(window)"),
              "[H5BrowserLocation object][H5Storage object][H5Screen object][H5Window object]");
    // The class H5Window is not a global name, though the window object shows it as its tag. The
    // two scroll offsets follow a string and are therefore joined as text, giving "00" and not 0.
    EXPECT_EQ(js("typeof H5Window + ' ' + typeof history.now + ' ' + String(opener) + ' ' + scrollX + scrollY"),
              "undefined function null 00");
    EXPECT_EQ(js("Object.getPrototypeOf(globalThis).__name + ' ' + H5Storage.toString()"),
              "H5Window proto [H5Storage class]");
    // These classes are visible to scripts by name, but objects of them come only from the engine.
    for (const char* cls : {"H5Storage", "H5BrowserLocation", "H5Screen", "H5CSSStyleRule", "H5CSSStyleSheet",
                            "H5WindowProxy", "InputFileEvent", "console"})
        EXPECT_EQ(thrown(std::string("new ") + cls + "()"), "Illegal constructor") << cls;
    // The kind of error matters too, since thrown() compares only the message.
    EXPECT_EQ(js("(function(){ try { new H5Storage(); } catch (e) { return e instanceof TypeError; } })()"), "true");
}

// The receiver passed to a window member does not choose the window: the context in which the call
// runs does. Null is the exception and is refused.
TEST_F(WindowScript, MembersActOnTheCallingContextsWindow) {
    page(3702);
    // The receiver is a plain object, yet the timer lands in this window, as the count below
    // shows.
    EXPECT_EQ(js("String(setTimeout.call({}, function(){}, 0) > 0)"), "true");
    EXPECT_EQ(win->pendingTimerCount(), 1u);
    // Two more foreign receivers: a storage object for a method, and undefined for a getter taken
    // from the prototype.
    EXPECT_EQ(js("alert.call(localStorage, 'x'); Object.getOwnPropertyDescriptor(Object.getPrototypeOf(globalThis), "
                 "'innerWidth').get.call(undefined)"),
              "320");
    EXPECT_EQ(host.calls.back(), "alert:x");
    EXPECT_EQ(thrown("setTimeout.call(null, function(){}, 0)"), "expect type H5Window");
    // A context without a window: the receiver's name words the error.
    script::ScriptState state;
    ASSERT_TRUE(state.init());
    // The name innerWidth resolves in this context as well, otherwise the message would be that of
    // an unknown name.
    EXPECT_EQ(run(state, "(function(){ try { return innerWidth; } catch (e) { return e.message; } })()"),
              "expect type H5Window, but got H5Window or null");
}

TEST_F(WindowScript, TimersRunOnLaterTicksOnly) {
    page(3703);
    // Due times count from the clock at registration, so it is set before any timer is made.
    setClock(10.0f);
    js("globalThis.log = []; globalThis.f = function(){ log.push(arguments.length); };");
    EXPECT_EQ(js("String(setTimeout('log.push(9)', 10) > 0)"), "true");
    // Registered second but due first: a call without a delay waits 0 ms, the string timer 10 ms.
    // f logs the number of its arguments, so the 0 in "0,9" also shows that it is called with
    // none.
    const std::string id = js("String(setTimeout(f))");
    // Even a timer with no delay waits for a tick and does not run within the script that sets it.
    EXPECT_EQ(js("log.length"), "0");
    setClock(10.5f);
    win->tick();
    // The string timer fired and ran its text as global code, after the earlier-due function.
    EXPECT_EQ(js("log.join()"), "0,9");
    EXPECT_EQ(win->pendingTimerCount(), 0u);
    // Neither number belongs to a waiting timer: 0 is never handed out in these tests, where ids
    // are above 0, and the other has already fired.
    js("clearTimeout(0); clearTimeout(" + id + ");");
    // The delay is an unsigned 32-bit count: -1 waits 4294967295 ms, -4294967295 one millisecond; NaN and infinite
    // delays wait 0 ms; a large one keeps its low 32 bits.
    js("log = []; globalThis.never = setTimeout(f, -1); setTimeout(f, NaN); setTimeout(f, -Infinity);"
       "setTimeout(f, -4294967295); globalThis.far = setTimeout(f, 4294967296 + 2000);");
    // After 100 ms the NaN, -Infinity and 1 ms timers are due, which makes three; the first and
    // the last of the five still wait.
    setClock(10.6f);
    win->tick();
    EXPECT_EQ(js("log.length"), "3");
    // 4294967296 + 2000 keeps 2000 in its low 32 bits, so that timer is due at 12.5 and has fired
    // by 12.7. The one left is the timer with delay -1.
    setClock(12.7f);
    win->tick();
    EXPECT_EQ(js("log.length"), "4");
    EXPECT_EQ(win->pendingTimerCount(), 1u);
    js("clearTimeout(never)");
    // clearTimeout stops an interval, clearInterval a timeout.
    js("log = []; globalThis.iv = setInterval(f, 100); globalThis.to = setTimeout(f, 100);");
    // 150 ms have passed, enough for the timeout and for one round of the 100 ms interval, but not
    // for a second round.
    setClock(12.85f);
    win->tick();
    EXPECT_EQ(js("log.length"), "2");
    // The interval clears itself in its first run, so the three ticks that follow log a single
    // "i".
    js("clearTimeout(iv); clearInterval(to); log = [];"
       "globalThis.iv3 = setInterval(function(){ log.push('i'); clearInterval(iv3); }, 0);");
    for (float t : {13.0f, 13.1f, 13.2f}) {
        setClock(t);
        win->tick();
    }
    EXPECT_EQ(js("log.join()"), "i");
    EXPECT_EQ(win->pendingTimerCount(), 0u);
    // The same function and delay still give two timers, each with its own id.
    EXPECT_EQ(js("String(setTimeout(f, 1) !== setTimeout(f, 1))"), "true");
}

TEST_F(WindowScript, AnimationFramesRunAtTheEndOfTheFrameWithoutArguments) {
    page(3704);
    // n starts at -1 so that a later 0 means the callback ran and got no arguments. The cancelled
    // request, the unknown id and the request with a number in place of a function must leave no
    // trace in order.
    js("globalThis.n = -1; globalThis.order = [];"
       "requestAnimationFrame(function(){ n = arguments.length; order.push('a');"
       "  requestAnimationFrame(function(){ order.push('inner'); }); });"
       "globalThis.c = requestAnimationFrame(function(){ order.push('cancelled'); });"
       "cancelAnimationFrame(c); cancelAnimationFrame(123456789); requestAnimationFrame(5);");
    // Nothing runs inside the requesting script: n is unchanged and order is still empty.
    EXPECT_EQ(js("n + order.join()"), "-1");
    win->tick();
    EXPECT_EQ(js("n + ':' + order.join()"), "0:a");
    // A frame requested from within a frame callback belongs to the next tick; if it ran in the
    // same one, a callback that keeps requesting itself would never let the tick end.
    win->tick();
    EXPECT_EQ(js("order.join()"), "a,inner");
    EXPECT_EQ(js("String(requestAnimationFrame(function(){}) > 0)"), "true");
}

TEST_F(WindowScript, NetworkSettingsAndHandlerProperties) {
    page(3705);
    EXPECT_EQ(js("'[' + minSSLVersion + ']'"), "[]");
    // A value that is not accepted is ignored without an error, and the setting keeps what it had:
    // empty here, "1.2" on the next line.
    EXPECT_EQ(js("minSSLVersion = '1.4'; '[' + minSSLVersion + ']'"), "[]");
    EXPECT_EQ(js("minSSLVersion = '1.2'; minSSLVersion = 'x'; minSSLVersion"), "1.2");
    EXPECT_EQ(js("netTimeout + ' ' + httpVersion + ' ' + repaintInterval"), "1 0 0");
    // The string '3' is turned into a number by the setter, as the native read below shows.
    js("netTimeout = 2.5; httpVersion = 2; repaintInterval = '3';");
    // A page from the network keeps the default time budget.
    EXPECT_EQ(win->getNetTimeout(), 1.0);
    EXPECT_EQ(win->getHttpVersion(), 2);
    EXPECT_EQ(win->getRepaintInterval(), 3);
    const char* kHandlers[] = {"onload",    "onunload", "onbeforeunload", "onclose",       "onclick",
                               "onmessage", "onerror",  "onresize",       "onscreenresize"};
    for (const char* h : kHandlers) {
        const std::string name(h);
        // A handler property starts as null and takes any value given here, even the number 5,
        // without turning it into a function or null. The native side finds the same value under
        // the same name.
        EXPECT_EQ(js("String(" + name + ")"), "null") << h;
        EXPECT_EQ(js(name + " = 5; String(" + name + ")"), "5") << h;
        EXPECT_TRUE(win->getEventListener(stringT(h)).isNumber()) << h;
    }
    // Replaces the 5 that the loop above left in onresize.
    js("onresize = function(e){ globalThis.resized = e.__name; };");
    // The handler gets its event during a tick and not inside the size update.
    win->onWinSizeUpdate(100, 50);
    win->tick();
    win->tick();
    EXPECT_EQ(js("resized + ' ' + innerWidth"), "UIEvent 100");
}

TEST_F(WindowScript, HostCallsWithoutAndWithAHostWindow) {
    // No host is attached, so the answers are the fallbacks: null from open, false from confirm
    // and an empty string from prompt, not its default text.
    page(3706, "http://a.test/p", false);
    EXPECT_EQ(js("String(open('u')) + confirm('q') + '[' + prompt('m', 'd') + ']'"), "nullfalse[]");
    js("alert('a'); close(); moveBy(1, 2); resizeTo(3, 4); scrollBy(5, 6); postMessage('m'); blur(); focus(); "
       "profileJS();");
    // Without a host window even a message to itself is not queued.
    EXPECT_EQ(win->queuedMessageCount(), 0u);
    EXPECT_TRUE(host.calls.empty());

    // A new window, this time with the host. The host has recorded nothing so far, so the full
    // list can be compared below.
    page(3707, "http://a.test/dir/p");
    host.promptAnswer = "yes";
    EXPECT_EQ(js("prompt('name', 'def') + confirm('sure')"), "yestrue");
    js("alert('hi'); moveBy(1, 2); moveTo(3, 4); resizeBy(5, 6); resizeTo(7, 8); scrollBy(9, 10); scrollTo(11, 12);"
       "close(); postMessage('to self');");
    // The list is complete as well as ordered: moveTo and resizeTo reach the host, while moveBy,
    // resizeBy, scrollBy and scrollTo make no call there.
    const std::vector<std::string> expected = {"prompt:name", "confirm:sure", "alert:hi",
                                               "moveTo:3,4",  "resizeTo:7,8", "close"};
    EXPECT_EQ(host.calls, expected);
    // The window's message to itself waits in its own queue and does not go through the host.
    EXPECT_EQ(win->queuedMessageCount(), 1u);
    // An empty answer is the answer.
    host.promptAnswer = "";
    EXPECT_EQ(js("'[' + prompt('again') + ']'"), "[]");
}

// Base64 of texts whose characters are bytes (Latin-1), as in browsers; a character past U+00FF cannot be encoded.
TEST_F(WindowScript, Base64OfLatin1Text) {
    page(3708);
    struct Case {
        const char* expr;
        const char* result;
    };
    // For example, U+00E9 is the byte 11101001. Its first six bits are 58, the digit "6"; the
    // remaining 01 is filled up to 010000, which is 16, the digit "Q"; two "=" complete the group.
    // Spaces and line breaks in the input of atob are skipped, and the number 12 is encoded as the
    // text "12".
    const Case kCases[] = {
        {"btoa('hello')", "aGVsbG8="},
        {"atob('aGVs bG8=')", "hello"},
        {"atob('aGVs\\nbG8=')", "hello"},
        {"btoa('\\u00e9')", "6Q=="},
        {"atob('6Q==') === '\\u00e9'", "true"},
        {"btoa('')", ""},
        {"(function () { try { return btoa('a\\u4e2db'); } catch (e) { return e.name + ' ' + e.code; } })()",
         "InvalidCharacterError 5"},
        {"btoa(12)", "MTI="},
        {"atob('')", ""},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(js(c.expr), c.result) << c.expr;
}

TEST_F(WindowScript, ComputedStyleTakesElementsOrNull) {
    page(3709);
    EXPECT_EQ(js("String(getComputedStyle(null, undefined))"), "[CSSStyleDeclaration object]");
    // Each call makes a new object, even for the same argument.
    EXPECT_EQ(js("String(getComputedStyle(null) !== getComputedStyle(null))"), "true");
    // Null passes as "no element", but a number is refused.
    EXPECT_EQ(thrown("getComputedStyle(5)"), "expect object");
}

TEST_F(WindowScript, ConsoleLinesLevelsAndTrace) {
    page(3710);
    struct Case {
        const char* source;
        int level;
        const char* text;
    };
    // Arguments are joined by one space, and an empty first argument still counts, hence the
    // leading space in " x". The methods also work when taken off console or called with a null
    // receiver.
    const Case kCases[] = {
        {"console.log('a', 1, true)", 0, "a 1 true"},
        {"console.log('', 'x')", 0, " x"},
        {"var l = console.log; l('a')", 0, "a"},
        {"console.info.call(null, 'i')", 0, "i"},
        {"console.log([])", 0, "<can't convert>"},
        {"console.debug('d')", 1, "d"},
        {"console.warn('w')", 2, "w"},
        {"console.error('e')", 3, "e"},
    };
    for (const Case& c : kCases) {
        // Cleared for each case, so that exactly one line per call can be required.
        sink.lines.clear();
        js(c.source);
        ASSERT_EQ(sink.lines.size(), 1u) << c.source;
        EXPECT_EQ(sink.lines[0].group, 1) << c.source;
        EXPECT_EQ(sink.lines[0].level, c.level) << c.source;
        EXPECT_EQ(sink.lines[0].text, c.text) << c.source;
    }
    sink.lines.clear();
    // A failed assertion is thrown and writes no line. Its message takes the remaining arguments,
    // joined as in log, or the method's name if there are none.
    EXPECT_EQ(thrown("console.assert()"), "Assertion failed: console.assert");
    EXPECT_EQ(thrown("console.assert(0, 'x', 2)"), "Assertion failed: x 2");
    EXPECT_EQ(thrown("console.assert(1)"), "none");
    EXPECT_TRUE(sink.lines.empty());
    EXPECT_EQ(thrown("new console()"), "Illegal constructor");
    // The expression starts with a string, so the two lengths are joined as the digits 1 and 1 and
    // not added.
    EXPECT_EQ(js("String(console) + ' ' + console.log.length + console.assert.length + typeof console.info"),
              "[H5DebugConsole class] 11function");
    // The trace switch is the calling page's.
    ObjectPtr<H5Window> other(new H5Window(3711));
    // The blank page gives the second window a script state of its own.
    other->loadBlank();
    js("console.enableTrace(true)");
    sink.lines.clear();
    // The other window logs first and must give the bare text, although tracing is already on in
    // this one.
    eval(*other, "console.log('b')");
    js("console.log('a')");
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_EQ(sink.lines[0].text, "b");
    // rfind with position 0 matches only at the start of the line: the text, then a tab, then the
    // trace, whose content is left open.
    EXPECT_EQ(sink.lines[1].text.rfind("a\t", 0), 0u) << sink.lines[1].text;
}

// Adds a store directory to the fixture. The process id in its name keeps test processes that run
// side by side apart.
struct WindowStorage : WindowScript {
    std::string root;
    void SetUp() override {
        WindowScript::SetUp();
        root = ::testing::TempDir() + "i37kv-" + std::to_string(getpid()) + "/.kvstorage";
        // A directory left by an earlier process with the same id would bring its items along, so
        // it is removed, and the empty one must exist before the store is opened on it.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        Dorvik::initializeDorvik(stringT(root.c_str()));
    }
};

TEST_F(WindowStorage, ItemsKeysAndLength) {
    page(3712, "http://st.test/a");
    // An unknown key and an index outside the range both give null. JSON.stringify keeps a real
    // null apart from the text "null".
    EXPECT_EQ(js("localStorage.clear(); JSON.stringify([localStorage.getItem('never'), localStorage.key(-1), "
                 "localStorage.key(0), localStorage.length])"),
              "[null,null,null,0]");
    // The second value for k replaces the first, so two items remain, and the number 12 is kept as
    // text.
    js("localStorage.setItem('k', 'v'); localStorage.setItem('n', 12); localStorage.setItem('k', 'w');");
    // The valid indexes run from 0 to length - 1, so key(length) is null. The order of keys is not
    // fixed by this test, so they are sorted first.
    EXPECT_EQ(js("localStorage.length + localStorage.getItem('k') + localStorage.getItem('n') + '|' + "
                 "localStorage.key(localStorage.length) + '|' + [localStorage.key(0), localStorage.key(1)].sort()"),
              "2w12|null|k,n");
    js("localStorage.removeItem('n'); localStorage.removeItem('absent');");
    EXPECT_EQ(js("localStorage.length + localStorage.key(0)"), "1k");
    // The value survives a new view of the origin, a new process and a reload.
    ObjectPtr<H5Window> other(new H5Window(3713));
    // Another path on the same host shares the storage.
    other->loadPageFromData("x", 1, "http://st.test/other");
    EXPECT_EQ(eval(*other, "localStorage.getItem('k')"), "w");
    other = nullptr;
    // Buffered output is written out before the fork, so the child does not inherit a copy of it.
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The child makes its own window and reports through its exit status alone: 0 if it read
        // the value, 3 if not.
        ObjectPtr<H5Window> w(new H5Window(3714));
        w->loadPageFromData("x", 1, "http://st.test/b");
        // _exit ends the child here, without exit handlers and without returning into the test
        // runner, which would otherwise go on in two processes.
        _exit(eval(*w, "localStorage.getItem('k')") == "w" ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WIFEXITED comes first because the exit status has a meaning only if the child was not ended
    // by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    js("localStorage.clear()");
    EXPECT_EQ(js("String(localStorage.length)"), "0");
}

TEST_F(WindowStorage, ValueSurvivesAReload) {
    const std::string path = ::testing::TempDir() + "i37-reload-" + std::to_string(getpid()) + ".tov";
    {
        // The first load takes its byte from memory, but a reload goes back to the address, so a
        // real file has to be there.
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("page", f);
        fclose(f);
    }
    page(3722, ("file://" + path).c_str());
    // The variable mark lives in the old page's global object. It marks that context: once it is
    // undefined, a new page has taken over.
    js("localStorage.setItem('kept', 'over reload'); globalThis.mark = 1; location.reload();");
    // reload() does not replace the page within the call; the old context still answers.
    EXPECT_EQ(js("String(mark)"), "1");
    const clocks::Wall wall; // a minute: only a hang takes that long
    while (wall.seconds() < 60.0) {
        win->tick();
        // The script state and the document may each be absent between the old page and the new
        // one, so both are checked before the script runs.
        if (win->scriptState() && win->getDocument() && js("typeof mark") == "undefined")
            break;
        bx::sleep(5);
    }
    // The loop may also have ended by time; without a script state the next line could not run.
    ASSERT_NE(win->scriptState(), nullptr);
    EXPECT_EQ(js("typeof mark + ' ' + localStorage.getItem('kept')"), "undefined over reload");
    std::remove(path.c_str());
}

TEST_F(WindowScript, LocationChangesLoadOnALaterTick) {
    page(3715, "http://a.test/dir/page.html?q=1#frag");
    std::vector<std::string> begun;
    // Records each address whose load begins, so a test can tell a changed address from an actual
    // load.
    win->sigOnBeginLoad += [&begun](H5Window*, stringT url, bool) { begun.push_back(url.c_str()); };
    // The parts differ from those in browsers: the protocol has no colon and the search no
    // question mark, while the hash keeps its "#".
    EXPECT_EQ(js("[location.protocol, location.host, location.port, location.pathname, location.search, "
                 "location.hash].join('|')"),
              "http|a.test||/dir/page.html|q=1|#frag");
    // The new path gets its leading slash, the query stays and the fragment goes. href shows the
    // new address at once, though the load begins only with the tick below.
    EXPECT_EQ(js("location.pathname = 'a'; location.href"), "http://a.test/a?q=1");
    EXPECT_TRUE(begun.empty());
    win->tick();
    ASSERT_EQ(begun.size(), 1u);
    EXPECT_EQ(begun[0], "http://a.test/a?q=1");

    page(3716, "http://a.test/dir/page.html");
    // The signal belongs to the window, so the new one needs its own handler; both write to the
    // same list, which is then cleared.
    win->sigOnBeginLoad += [&begun](H5Window*, stringT url, bool) { begun.push_back(url.c_str()); };
    begun.clear();
    // A fragment changes without a load; "hashchange" comes on the window's next task.
    js("globalThis.changes = 0; addEventListener('hashchange', function () { changes++; });");
    EXPECT_EQ(js("location.hash = 'x'; location.href + ' ' + location.hash + ' ' + changes"),
              "http://a.test/dir/page.html#x #x 0");
    win->tick();
    EXPECT_TRUE(begun.empty());
    EXPECT_EQ(js("String(changes)"), "1");
    // A query or a fragment alone is taken against the whole address; a query loads.
    EXPECT_EQ(js("location.assign('#y'); location.href"), "http://a.test/dir/page.html#y");
    js("location.assign('?a=2')");
    win->tick();
    // The list holds one address, so the earlier '#y' began no load. The new query also drops that
    // fragment.
    EXPECT_EQ(begun, std::vector<std::string>{"http://a.test/dir/page.html?a=2"});
}

TEST_F(WindowScript, PushStateBackAndGo) {
    page(3717, "http://a.test/dir/first.html");
    std::vector<std::string> begun;
    win->sigOnBeginLoad += [&begun](H5Window*, stringT url, bool) { begun.push_back(url.c_str()); };
    js("globalThis.kept = 'yes'; globalThis.pops = 0;");
    // Set from the native side under its property name, with a function made in the page's context
    // so that it can count in the page's globals.
    win->setEventListener("onpopstate", function(*win, "(function(){ globalThis.pops++; })"));
    // pushState changes the address without a load, so kept survives. pops is already 1 in the
    // same expression: the handler runs during the call and not on a later tick.
    EXPECT_EQ(js("history.pushState({a: 1}, '', 'b.html'); location.href + ' ' + kept + ' ' + pops"),
              "http://a.test/dir/b.html yes 1");
    // With two entries and the newest one current, none of these steps leads to an entry, so
    // neither the address nor the page changes.
    js("history.go(99); history.go(-99); history.forward();");
    win->tick();
    EXPECT_TRUE(begun.empty());
    EXPECT_EQ(js("kept"), "yes");
    EXPECT_EQ(js("String(location.now() <= location.now() && history.now() > 0)"), "true");
    // Going back from a pushed entry does load the earlier address, and like other loads it begins
    // on the next tick.
    js("history.back()");
    EXPECT_TRUE(begun.empty());
    win->tick();
    EXPECT_EQ(begun, std::vector<std::string>{"http://a.test/dir/first.html"});
}

TEST_F(WindowScript, StyleRulesOfASheet) {
    page(3718);
    H5StyleSheet parsed;
    ObjectPtr<H5MediaQueryList> none;
    // Parsed natively and without a document; the script object below is built from the resulting
    // selectors.
    parsed.parseStyleSheet("div{color:red} .a #b{ }", nullptr, nullptr, none);
    ObjectPtr<H5CSSStyleSheet> sheet(new H5CSSStyleSheet(parsed.selectors));
    JSContext* ctx = win->scriptState()->getContext();
    // Put into the page as a global, so that scripts can read the native object.
    script::setGlobal(ctx, "sheet", script::ScriptObject::push(ctx, sheet));
    EXPECT_EQ(js("sheet.cssRules.length + '|' + sheet.cssRules[0].cssText + '|' + sheet.cssRules[0].selectorText"),
              "2|div { color:red; } |div");
    // A rule without declarations is still listed, with an empty body.
    EXPECT_EQ(js("'[' + sheet.cssRules[1].cssText + ']'"), "[.a #b {  } ]");
    // The list is made anew on each read, but the rule objects in it stay the same, so scripts may
    // compare rules and not lists.
    EXPECT_EQ(js("String(sheet.cssRules !== sheet.cssRules && sheet.cssRules[0] === sheet.cssRules[0])"), "true");
    // A getter taken from the prototype and called on another object names both the class it needs
    // and the one it got.
    EXPECT_EQ(thrown("Object.getOwnPropertyDescriptor(Object.getPrototypeOf(sheet), 'cssRules').get.call(location)"),
              "expect type H5CSSStyleSheet, but got H5BrowserLocation or null");
    // The document's sheets: one object per style element, its rules read from the element's sheet.
    EXPECT_EQ(js("var s = document.createElement('style'); s.textContent = 'div{color:red}';"
                 "(document.head || document.documentElement).appendChild(s);"
                 "var all = document.styleSheets; (all[all.length - 1] === s.sheet) + '|' + (all === "
                 "document.styleSheets) + '|' + s.sheet.cssRules[0].cssText"),
              "true|true|div { color: red; }");
}

TEST_F(WindowScript, ProxiesFromOpenAndOpener) {
    page(3719, "http://a.test/dir/page");
    // Stands for the window that the host would open; it is connected to the proxy by hand further
    // down.
    ObjectPtr<H5Window> other(new H5Window(3720));
    other->loadBlank();
    addSourceId(*other);
    eval(*other, "globalThis.got = []; onmessage = function(e){ got.push(e.__name + ':' + e.sourceId); };");
    // Until the host answers, the proxy has no window behind it. The message is not kept for
    // later, and close, resizeTo and moveTo do not reach the host, so open is its only recorded
    // call.
    js("globalThis.p = open('next.html', 'n', 'f', false);"
       "p.postMessage('early'); p.close(); p.resizeTo(1, 2); p.moveTo(3, 4);");
    ASSERT_EQ(host.calls.size(), 1u);
    // The relative address is completed against the page's own before the host sees it.
    EXPECT_EQ(host.calls[0], "open:http://a.test/dir/next.html|n|f");
    EXPECT_EQ(js("String(p)"), "[H5WindowProxy object]");
    ASSERT_NE(host.openCallback, nullptr);
    // The host's answer: the opener's id, then the id of the new window. From here on the proxy
    // leads to that window.
    host.openCallback(host.openContext, 3719, 3720);
    js("p.postMessage('m')");
    // The message waits in the receiving window until that window ticks.
    EXPECT_EQ(eval(*other, "got.length"), "0");
    other->tick();
    // One entry only, so 'early' did not arrive late. The id is that of the sending window, not of
    // the receiver.
    EXPECT_EQ(eval(*other, "got.join()"), "WindowMessageEvent:3719");
    // The opened window reaches its opener through a new proxy on every read.
    EXPECT_EQ(eval(*other, "String(opener !== opener && String(opener) === '[H5WindowProxy object]')"), "true");
    js("globalThis.back = []; onmessage = function(e){ back.push(e.__name); };");
    // The way back works alike: the message is handled when the opener itself ticks.
    eval(*other, "opener.postMessage('back')");
    win->tick();
    EXPECT_EQ(js("back.length"), "1");
    // A proxy whose window has gone does nothing.
    other = nullptr;
    EXPECT_EQ(js("p.postMessage('gone'); p.close(); 'ok'"), "ok");
    // The recorded calls still hold only the open from the start, so closing through the proxy did
    // not reach the host.
    EXPECT_EQ(host.calls.size(), 1u);
}

TEST_F(WindowScript, InputFileEventDataIsTheStoredValue) {
    page(3721);
    ObjectPtr<InputFileEvent> event(new InputFileEvent(win.get(), "change", "/tmp/f.txt"));
    JSContext* ctx = win->scriptState()->getContext();
    script::setGlobal(ctx, "fe", script::ScriptObject::push(ctx, event));
    // data is undefined until a script stores something, while the path is there from the
    // constructor.
    EXPECT_EQ(js("typeof fe.data + ' ' + fe.filePath + ' ' + String(fe)"),
              "undefined /tmp/f.txt [InputFileEvent object]");
    // The stored object itself comes back, not a copy.
    EXPECT_EQ(js("var o = {}; fe.data = o; String(fe.data === o)"), "true");
    // Assigning to filePath neither throws nor changes it.
    EXPECT_EQ(js("fe.filePath = 'x'; fe.filePath"), "/tmp/f.txt");
    // The native getter sees the value that the script stored.
    EXPECT_TRUE(event->get_data().isObject());
}

} // namespace
