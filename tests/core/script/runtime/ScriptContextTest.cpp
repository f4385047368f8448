/*
 * Exercises the native side of the script runtime: context ids, number and error helpers, the
 * ScriptVar holder, and the way an uncaught error travels to the log, the page's onerror handler
 * and the host window. Tests that need an engine create a runtime or a ScriptState of their own,
 * while the ErrorReportTest cases share the setup of one H5Window with an initialised script
 * environment. Values are mostly compared as text, through run() or a holder's toString(). Log
 * output is read back from the fixture's sink, so an extra line can fail a test that checks the
 * exact count.
 */
#include "../support/ScriptTestSupport.h"

#include "core/script/page/ScriptError.h"
#include "core/script/page/ScriptModule.h"
#include "core/script/runtime/CallStack.h"

#include <cmath>
#include <thread>

using namespace scripttest;

namespace {

// Joins the code and the text as "code:text", so one prefix such as "0:Error: " checks both. The
// text is copied into a string, so the record does not depend on the caller's buffer.
struct HostRecorder : tovri::IHostWindow {
    std::vector<std::string> internalErrors;
    void onInternalError(int code, const char* text) override {
        internalErrors.push_back(std::to_string(code) + ":" + text);
    }
};

using ContextTest = RuntimeFixture;

// Ids are looked up in a table that belongs to the thread, so the same id means nothing on another
// thread.
TEST_F(ContextTest, ContextsGetDistinctIdsThatDieWithThem) {
    JSRuntime* rt = script::newRuntime();
    JSContext* a = script::newContext(rt);
    JSContext* b = script::newContext(rt);
    const int ia = script::getStateIndex(a), ib = script::getStateIndex(b);
    EXPECT_GE(ia, 2);
    EXPECT_GE(ib, 2);
    EXPECT_NE(ia, ib);
    EXPECT_EQ(script::getContextPtr(ia), a);
    // Starts as a, not as null, so the null seen after join() proves that the lookup ran on the
    // other thread and found nothing.
    JSContext* seenFromOtherThread = a;
    std::thread([&] { seenFromOtherThread = script::getContextPtr(ia); }).join();
    EXPECT_EQ(seenFromOtherThread, nullptr);
    // The contexts are freed one at a time to show that the end of one id leaves the other valid.
    // The runtime goes last, since its contexts must be freed before it.
    script::freeContext(a);
    EXPECT_EQ(script::getContextPtr(ia), nullptr);
    EXPECT_EQ(script::getContextPtr(ib), b);
    script::freeContext(b);
    EXPECT_EQ(script::getContextPtr(ib), nullptr);
    script::freeRuntime(rt);
}

// No context is needed here because neither an integer nor a double is allocated on the engine's
// heap.
TEST_F(ContextTest, NumbersAreIntegersOnlyWhenExact) {
    struct Case {
        JSValue v;
        bool isInt;
    };
    // The integer form covers exactly the 32-bit signed range: 2147483647 stays an integer and
    // 2147483648 becomes a double. A double with an integral value in that range is stored as an
    // integer, except -0.0, whose sign an integer would lose.
    const Case kCases[] = {
        {script::newInt64(nullptr, 2147483647LL), true},   {script::newInt64(nullptr, 2147483648LL), false},
        {script::newInt64(nullptr, -2147483648LL), true},  {script::newInt64(nullptr, -2147483649LL), false},
        {script::newFloat64(nullptr, 3.0), true},          {script::newFloat64(nullptr, -0.0), false},
        {script::newFloat64(nullptr, 0.5), false},         {script::newFloat64(nullptr, NAN), false},
        {script::newFloat64(nullptr, 1e300), false},       {script::newFloat64(nullptr, -2147483648.0), true},
        {script::newFloat64(nullptr, 2147483648.0), false}, {script::newFloat64(nullptr, 0.0), true},
    };
    for (size_t i = 0; i < std::size(kCases); ++i) {
        EXPECT_EQ(JS_VALUE_GET_TAG(kCases[i].v) == JS_TAG_INT, kCases[i].isInt) << "case " << i;
        // Both forms must count as numbers, NaN included, so callers need not care which one was
        // chosen.
        EXPECT_TRUE(script::isNumber(kCases[i].v));
    }
}

TEST_F(ContextTest, ErrorsCarryTheirFormattedMessageOfAnyLength) {
    script::ScriptState state;
    state.init();
    JSContext* ctx = state.getContext();
    // With "-7" behind 5000 characters, a message cut at some buffer size would lose its tail and
    // fail the comparison.
    const std::string longText(5000, 'x');
    // This makes an error value without throwing it. The test owns the value and frees it below,
    // unlike the thrown error further down, which has to be fetched with getException.
    JSValue err = script::error(ctx, "%s-%d", longText.c_str(), 7);
    EXPECT_TRUE(script::isError(ctx, err));
    JSValue msg = script::getProperty(ctx, err, "message");
    EXPECT_EQ(std::string(script::tostring(ctx, msg).c_str()), longText + "-7");
    script::freeval(ctx, msg);
    script::freeval(ctx, err);

    script::throwTypeError(ctx, "bad %s", "arg");
    JSValue e = script::getException(ctx);
    EXPECT_EQ(std::string(script::tostring(ctx, e).c_str()), "TypeError: bad arg");
    script::freeval(ctx, e);
    // The first getException took the pending error out of the context, so a second call finds
    // null.
    EXPECT_TRUE(script::isNull(script::getException(ctx)));
}

TEST_F(ContextTest, ArrayHelpers) {
    script::ScriptState state;
    state.init();
    JSContext* ctx = state.getContext();
    // The view covers bytes 4 to 7 of a 16-byte buffer, so its own length differs from that of the
    // buffer beneath it.
    EXPECT_EQ(run(state, "globalThis.a = [1,2,3]; globalThis.u = new Uint8Array(new ArrayBuffer(16), 4, 4); 1"), "1");
    script::ScriptVar a = state.get("a");
    EXPECT_EQ(script::getArrayLength(ctx, a.value()), 3u);
    EXPECT_EQ(script::getArrayLength(ctx, JS_NewInt32(ctx, 3)), 0u);
    script::ScriptVar u = state.get("u");
    size_t size = 0;
    EXPECT_NE(script::getArrayBuffer(ctx, &size, u.value()), nullptr);
    // The size is that of the whole buffer, 16, not the 4 bytes of the view. A caller that wants
    // the view's part must apply the offset and length itself.
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(script::getArrayBuffer(ctx, &size, a.value()), nullptr);
    // The failed call leaves an exception pending in the context. It is taken out and freed here
    // so that it does not linger.
    JSValue pending = script::getException(ctx);
    EXPECT_TRUE(script::isError(ctx, pending));
    script::freeval(ctx, pending);
}

// The first argument of errorCheck tells whether the function reported a result: with 0 the value
// in ret is dropped and undefined returned, with 1 ret is handed on.
TEST_F(ContextTest, ErrorCheckDropsAnUnreportedResult) {
    script::ScriptState state;
    state.init();
    JSContext* ctx = state.getContext();
    script::CallStack stack(ctx, JS_UNDEFINED, 0, nullptr, 0);
    // A string is reference counted, unlike the integer used below, so dropping it also means
    // giving a reference back.
    stack.ret = JS_NewString(ctx, "kept?");
    EXPECT_TRUE(JS_IsUndefined(script::errorCheck(0, stack)));
    stack.ret = JS_NewInt32(ctx, 4);
    JSValue r = script::errorCheck(1, stack);
    EXPECT_EQ(JS_VALUE_GET_INT(r), 4);
}

TEST_F(ContextTest, StatePathsWalkFromTheGlobalObject) {
    script::ScriptState state;
    state.init();
    EXPECT_EQ(run(state, "globalThis.a = {b: {c: 'deep'}, n: 5, '': {x: 9}}; 0"), "0");
    struct Case {
        const char* path;
        const char* text;
        int contextId; // -1: an empty holder
    };
    const int id = script::getStateIndex(state.getContext());
    // A missing step gives undefined but keeps the context's id. A step into a number stops there,
    // so "a.n.c" gives 5. An empty step in the middle is the key '', so "a..x" reaches 9. An empty
    // or null path gives a holder without a context.
    const Case kCases[] = {
        {"a.b.c", "deep", id}, {"a.x.c", "undefined", id}, {"a.n.c", "5", id},
        {"a.", "[object Object]", id}, {"a..x", "9", id}, {"", "undefined", -1}, {nullptr, "undefined", -1},
    };
    for (const Case& c : kCases) {
        script::ScriptVar v = state.get(c.path);
        EXPECT_EQ(std::string(v.toString().c_str()), c.text) << (c.path ? c.path : "null");
        EXPECT_EQ(v.contextId(), c.contextId) << (c.path ? c.path : "null");
    }
}

TEST_F(ContextTest, HoldersOfNumbersNeedNoContext) {
    script::ScriptVar seven(7);
    EXPECT_EQ(seven.asInt(), 7);
    EXPECT_EQ(seven.contextId(), -1);
    script::ScriptVar yes(true);
    EXPECT_EQ(yes.contextId(), -1);
    EXPECT_TRUE(yes.asBool());
    // 2 to the power of 40 is outside the 32-bit range, but a double represents it exactly, so
    // nothing may be lost on the way back.
    script::ScriptVar big((long long)1 << 40);
    EXPECT_EQ(big.asInt64(), (long long)1 << 40);
    EXPECT_DOUBLE_EQ(script::ScriptVar(2.5).asDouble(), 2.5);
    // 1e300 is far above the largest float, so narrowing it gives infinity.
    EXPECT_EQ(script::ScriptVar(1e300).asFloat(), INFINITY);
}

TEST_F(ContextTest, HolderOfAFreedContextIsInert) {
    auto* state = new script::ScriptState();
    state->init();
    JSContext* ctx = state->getContext();
    JSRuntime* rt = state->getRuntime();
    EXPECT_EQ(run(*state, "globalThis.f = function f() { return 1; }; 0"), "0");
    script::ScriptVar fn = state->get("f");
    ASSERT_TRUE(fn.isFunction());
    // An extra reference keeps the function alive whatever the holder does while its context
    // cannot be found.
    const JSValue held = JS_DupValue(ctx, fn.value());
    // Take the context out of the table as freeing does, while the engine still runs.
    script::ScriptContextData* data = script::contextData(ctx);
    script::threadData()->contextTable.erase(data->id);
    EXPECT_EQ(fn.getContextPtr(), nullptr);
    // Telling a function from another object needs the context, so the answer is false without
    // one, while isObject still answers from the held value.
    EXPECT_FALSE(fn.isFunction());
    EXPECT_TRUE(fn.isObject());
    EXPECT_EQ(std::string(fn.getFunctionName().c_str()), "<unknown>");
    fn.call();
    EXPECT_EQ(sink.count("ScriptVar is not a function, can't be called"), 1u);
    // The entry must be back before free(), which finds the context's record through it, and
    // before the state is deleted.
    script::threadData()->contextTable[data->id] = ctx;
    fn.free(); // gives its reference back through the context's record
    JS_FreeValueRT(rt, held);
    delete state;
}

// A holder that keeps an object past its context's end gives it back when the context is freed (the
// object was kept alive before, and with it the whole context), also the copies, moved holders and a
// holder that ended on another thread; afterwards every holder is inert.
TEST_F(ContextTest, HoldersGiveTheirObjectsBackWhenTheContextIsFreed) {
    // Static because the callback is passed as a plain function pointer and so cannot capture. It
    // is set to zero again below in case the test is repeated in one process.
    static int freed = 0;
    freed = 0;
    // The array buffer uses these bytes in place, so they must outlive it.
    static uint8_t bytes[4] = {1, 2, 3, 4};
    auto* state = new script::ScriptState();
    state->init();
    JSContext* ctx = state->getContext();
    auto countFree = [](JSRuntime*, void*, void*) { ++freed; };
    script::ScriptVar buffer(ctx, JS_NewArrayBuffer(ctx, bytes, sizeof(bytes), countFree, nullptr, false), false);
    script::ScriptVar copy = buffer;
    script::ScriptVar moved(std::move(copy));
    std::vector<script::ScriptVar> many(5, buffer);
    many.erase(many.begin() + 1); // moves the later ones into place
    auto* far = new script::ScriptVar(buffer);
    // This thread has no table entry for the context, so the reference cannot be returned on the
    // spot. It must still be returned by the time the context is freed.
    std::thread([far] { delete far; }).join();
    script::ScriptVar released(buffer);
    released.free();
    delete state;
    // Zero would mean that some holder's reference kept the buffer alive past its context, and
    // more than one that it was freed twice.
    EXPECT_EQ(freed, 1);
    for (const script::ScriptVar* v : {&buffer, &moved, &many[0], &many[3]}) {
        // The holder still has its old object tag, but the object behind it is gone. Conversions
        // such as asInt must therefore give a default and not touch the pointer.
        EXPECT_TRUE(v->isObject());
        EXPECT_EQ(v->getContextPtr(), nullptr);
        EXPECT_EQ(v->asInt(), 0);
    }
    EXPECT_TRUE(JS_IsUndefined(copy.value()));
    script::ScriptVar again(buffer); // nothing to copy from an inert holder
    EXPECT_TRUE(JS_IsUndefined(again.value()));
}

TEST_F(ContextTest, CallOnAnEmptyHolderLogsAndCallsNothing) {
    script::ScriptVar empty;
    script::ScriptVar r = empty.call();
    EXPECT_EQ(r.contextId(), -1);
    EXPECT_TRUE(JS_IsUndefined(r.value()));
    // An ASSERT, since the lines below index the first entry.
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].text, "ScriptVar is not a function, can't be called");
    EXPECT_EQ(sink.lines[0].group, tovri::LG_Engine);
    EXPECT_EQ(sink.lines[0].level, tovri::LL_Error);
}

TEST_F(ContextTest, HolderCallsConvertArgumentsAndCopyResults) {
    script::ScriptState state;
    state.init();
    EXPECT_EQ(run(state, "globalThis.cat = (a, b, c) => a + '|' + b + '|' + c; globalThis.nul = () => null; 0"), "0");
    script::ScriptVar cat = state.get("cat");
    // The first argument is the receiver and the others become script values. 2147483648 is one
    // past the 32-bit range and must arrive without wrapping.
    script::ScriptVar r = cat.call(JS_UNDEFINED, 2147483648LL, "t", true);
    EXPECT_EQ(std::string(r.toString().c_str()), "2147483648|t|true");
    // An anonymous function is named by its file and line.
    EXPECT_EQ(std::string(cat.getFunctionName().c_str()), "t.js:1");
    EXPECT_EQ(run(state, "globalThis.named = function named() {}; 0"), "0");
    EXPECT_EQ(std::string(state.get("named").getFunctionName().c_str()), "named");
    script::ScriptVar nul = state.get("nul");
    // call() turns a null result into undefined, as clone() does, while docall() below hands the
    // null through.
    EXPECT_TRUE(JS_IsUndefined(nul.call().value()));
    JSValue* none = nullptr;
    EXPECT_TRUE(JS_IsNull(nul.docall(JS_UNDEFINED, 0, none).value()));
    script::ScriptVar nullHolder(state.getContext(), JS_NULL, false);
    // A null holder that has a context gets an error object as its result, unlike an empty holder,
    // which just logs.
    script::ScriptVar err = nullHolder.docall(JS_UNDEFINED, 0, none);
    EXPECT_EQ(std::string(err.toString().c_str()), "Error: Function is invalid");
}

TEST_F(ContextTest, CloneOfNullIsUndefinedAndMoveEmptiesTheSource) {
    script::ScriptState state;
    state.init();
    script::ScriptVar n(state.getContext(), JS_NULL, false);
    script::ScriptVar c;
    c.clone(n);
    EXPECT_TRUE(JS_IsUndefined(c.value()));
    EXPECT_EQ(c.contextId(), n.contextId());
    script::ScriptVar m;
    script::ScriptVar src = script::ScriptVar::makeObject(state.getContext());
    m.move(std::move(src));
    // The source is left undefined, so a single holder remains responsible for the object's
    // reference.
    EXPECT_TRUE(JS_IsUndefined(src.value()));
    EXPECT_TRUE(m.isObject());
}

// Error reports: the log line, the window's "onerror", the host.
struct ErrorReportTest : RuntimeFixture {
    tovri::H5Window* window = nullptr;
    // The window is given a pointer to this member, which lives until after TearDown has deleted
    // the window.
    HostRecorder host;
    void SetUp() override {
        RuntimeFixture::SetUp();
        window = new tovri::H5Window(4242);
        window->setHostWindow(&host);
        // If this fails, the test body is skipped but TearDown still runs and deletes the window.
        ASSERT_TRUE(window->initScriptEnv());
    }
    void TearDown() override {
        delete window;
        RuntimeFixture::TearDown();
    }
    script::ScriptState& state() { return *window->scriptState(); }
    JSContext* ctx() { return state().getContext(); }
};

// A script can end itself by throwing a number, and such a value is not reported as an error.
TEST_F(ErrorReportTest, ThrownNumbersLeaveNoTrace) {
    script::reportError(ctx(), JS_NewInt32(ctx(), 5));
    EXPECT_TRUE(sink.lines.empty());
}

TEST_F(ErrorReportTest, ErrorsAreLoggedAndDispatchedToOnerror) {
    EXPECT_EQ(run(state(), "globalThis.seen = []; globalThis.onerror = e => seen.push(e.type + ':' + e.message); 0"), "0");
    script::reportError(ctx(), script::error(ctx(), "boom"));
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].group, tovri::LG_Script);
    EXPECT_EQ(sink.lines[0].level, tovri::LL_Error);
    // rfind with position 0 tests for a prefix. What follows the newline is left open.
    EXPECT_EQ(sink.lines[0].text.rfind("[jserr] Error: boom\n", 0), 0u) << sink.lines[0].text;
    EXPECT_EQ(std::string(state().get("seen.length").toString().c_str()), "1");
    EXPECT_EQ(std::string(state().get("seen.0").toString().c_str()).rfind("error:Error: boom\n", 0), 0u);
    EXPECT_TRUE(host.internalErrors.empty());
    EXPECT_EQ(window->mErrorEventDepth, 0u);
}

// Error "first" calls the handler, which throws "again1". That is dispatched once more and throws
// "again2", which is logged but not dispatched. So there are two calls and three log lines, and
// the depth is back at zero.
TEST_F(ErrorReportTest, AnErrorInOnerrorIsDispatchedOnceMore) {
    EXPECT_EQ(run(state(), "globalThis.calls = 0; globalThis.onerror = e => { calls++; throw new Error('again' + calls); }; 0"),
              "0");
    script::reportError(ctx(), script::error(ctx(), "first"));
    EXPECT_EQ(std::string(state().get("calls").toString().c_str()), "2");
    EXPECT_EQ(sink.count("[jserr] Error: first"), 1u);
    EXPECT_EQ(sink.count("[jserr] Error: again1"), 1u);
    EXPECT_EQ(sink.count("[jserr] Error: again2"), 1u);
    EXPECT_EQ(window->mErrorEventDepth, 0u);
}

// An error with this message also goes to the host, with code 0, whereas the plain "boom" above
// leaves the host's list empty.
TEST_F(ErrorReportTest, BytecodeErrorsReachTheHost) {
    script::reportError(ctx(), script::error(ctx(), "invalid jsbytecode!"));
    ASSERT_EQ(host.internalErrors.size(), 1u);
    EXPECT_EQ(host.internalErrors[0].rfind("0:Error: invalid jsbytecode!\n", 0), 0u);
}

TEST_F(ErrorReportTest, ARealDispatcherReplacesTheStandIn) {
    static int dispatched = 0;
    dispatched = 0;
    auto previous = script::setErrorEventDispatcher([](tovri::H5Window* w, JSContext*, const script::stringT& text) {
        // Adds one if the window was passed and the text contains the message, so the count of 1
        // checks both.
        dispatched += w != nullptr && text.find("boom") != script::stringT::npos;
    });
    script::reportError(ctx(), script::error(ctx(), "boom"));
    // The dispatcher is set without naming a window or context, so it must be put back or later
    // tests would report to this lambda.
    script::setErrorEventDispatcher(previous);
    EXPECT_EQ(dispatched, 1);
}

TEST_F(ErrorReportTest, UncaughtErrorInACallIsReportedAndGivesAnEmptyHolder) {
    EXPECT_EQ(run(state(), "globalThis.bad = () => { throw new TypeError('nope'); }; 0"), "0");
    script::ScriptVar r = state().get("bad").call();
    // A failed call gives a holder with id -1, which tells it apart from a function that returned
    // nothing.
    EXPECT_EQ(r.contextId(), -1);
    EXPECT_EQ(sink.count("[jserr] TypeError: nope"), 1u);
}

TEST_F(ErrorReportTest, WindowsAreFoundByTheirContext) {
    EXPECT_EQ(tovri::H5Window::get(ctx()), window);
    script::ScriptState other;
    other.init();
    // A context without a window gives null, not the window of another state on the same thread.
    EXPECT_EQ(tovri::H5Window::get(other.getContext()), nullptr);
    EXPECT_EQ(script::ScriptState::get(script::getStateIndex(ctx())), &state());
}

TEST_F(ContextTest, TemporaryStringsLiveUntilTheNextTick) {
    script::ScriptState state;
    state.init();
    const char* kept = script::keepTempString(state.getContext(), "still here");
    EXPECT_STREQ(kept, "still here");
    EXPECT_EQ(state.tempStringCount(), 1u);
    // After the tick the pointer returned by keepTempString must no longer be used.
    state.tick(0);
    EXPECT_EQ(state.tempStringCount(), 0u);
}

TEST_F(ContextTest, StdModulesAreOffUnlessEnabled) {
    for (bool enabled : {false, true}) {
        // Set before init(), which is when the state decides whether to load the modules.
        script::ScriptState::setStdModulesEnabled(enabled);
        script::ScriptState state;
        state.init();
        EXPECT_EQ(JS_FindLoadedModule(state.getContext(), "os") != nullptr, enabled);
        EXPECT_EQ(JS_FindLoadedModule(state.getContext(), "std") != nullptr, enabled);
    }
    // The setting is static and the loop ends with it on, so it is turned off for the tests that
    // follow.
    script::ScriptState::setStdModulesEnabled(false);
}

} // namespace
