// A page's script past its heap limit or its time limit: the error is the script's to catch or to end it, and the
// page goes on.
#include "../support/ScriptTestSupport.h"

#include <ctime>
#include <string>

namespace {

using scripttest::ScriptWindowFixture;

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct LimitedWindow : ScriptWindowFixture {
    size_t oldMemory = 0;
    uint32_t oldTime = 0;
    void SetUp() override {
        oldMemory = script::ScriptState::memoryLimit();
        oldTime = script::ScriptState::timeLimit();
        script::ScriptState::setMemoryLimit(size_t(32) << 20);
        script::ScriptState::setTimeLimit(1000);
        ScriptWindowFixture::SetUp();
    }
    void TearDown() override {
        ScriptWindowFixture::TearDown();
        script::ScriptState::setMemoryLimit(oldMemory);
        script::ScriptState::setTimeLimit(oldTime);
    }
};

// Whatever filled the heap, the script catches "out of memory" (not null, not a half-made error) and goes on.
TEST_F(LimitedWindow, PastTheHeapLimitTheScriptGetsOutOfMemoryAndGoesOn) {
    const char* const kFills[] = {
        "for (;;) keep.push(new Array(100000).fill(1.5));",
        "for (;;) keep.push('abc' + keep.length);",
        "for (;;) keep.push({ x: keep.length });",
        "for (;;) keep.push(new Error('e' + keep.length));",
        "function deep(n) { keep.push(new Array(200000).fill(n)); return deep(n + 1) + 1; } deep(0);",
    };
    // Filling 32 MiB under the sanitizers takes longer than the time limit.
    JS_SetEntryTimeLimit(state().getRuntime(), 0);
    for (const char* fill : kFills) {
        EXPECT_EQ(eval(std::string("var keep = [], m = 'none';"
                                   "try { ") +
                       fill +
                       " } catch (err) { keep = null; m = err instanceof Error ? err.name + ': ' + err.message :"
                       " 'caught ' + err; } m"),
                  "InternalError: out of memory")
            << fill;
        JS_RunGC(state().getRuntime());
        EXPECT_EQ(eval("new Array(1000).fill(2).length + ':' + typeof keep"), "1000:object") << fill;
    }
}

TEST_F(LimitedWindow, StackOverflowsCaughtAndRecursedFromEndWithinTheTimeLimit) {
    const char* const kSources[] = {
        "function f() { try { f(); } catch (e) { f(); } } f();",
        "function f() { try { f(); } catch (e) { f(); } }"
        "Object.defineProperty(f, 'name', { value: 'f'.repeat(100000) }); f();",
    };
    for (const char* source : kSources) {
        const double start = cpuSeconds();
        eval(source);
        const double used = cpuSeconds() - start;
        EXPECT_LT(used, 1.0 + 1.0) << source;
        EXPECT_EQ(eval("1 + 1"), "2");
    }
}

} // namespace
