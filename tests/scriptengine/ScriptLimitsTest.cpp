// The CPU-time limit of one script entry and the script heap limit of a runtime.
#include "ScriptTestUtil.h"

#include <string>

using namespace scripttest;

namespace {

// cpu(): the processor time of this thread in seconds, as the limit measures it.
JSValue jsCpu(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    return JS_NewFloat64(ctx, double(JS_CpuClock()) / 1e6);
}

// callBack(f): calls f from native code (a nested entry).
JSValue jsCallBack(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 1)
        return JS_UNDEFINED;
    return JS_Call(ctx, argv[0], JS_UNDEFINED, 0, nullptr);
}

struct LimitedEngine : Engine {
    explicit LimitedEngine(uint32_t limitMs) {
        JS_SetEntryTimeLimit(rt, limitMs);
        JSValue g = JS_GetGlobalObject(ctx);
        JS_SetPropertyStr(ctx, g, "cpu", JS_NewCFunction(ctx, jsCpu, "cpu", 0));
        JS_SetPropertyStr(ctx, g, "callBack", JS_NewCFunction(ctx, jsCallBack, "callBack", 1));
        JS_FreeValue(ctx, g);
    }
};

double cpuSeconds() {
    return double(JS_CpuClock()) / 1e6;
}

// Spins until the entry has used `seconds` of processor time, then answers "done".
std::string spinFor(double seconds) {
    return "var t0 = cpu(); while (cpu() - t0 < " + std::to_string(seconds) + ") {} 'done'";
}

constexpr uint32_t kLimitMs = 200;
// The limit, the grace after the first error (a quarter of the limit) and room for the checks' spacing.
constexpr double kMostSeconds = 0.2 + 0.05 + 0.5;

} // namespace

// Each endless entry ends with the error within the limit and its grace; a catch block may report it, but a
// script that catches it and goes on is ended all the same.
TEST(ScriptLimits, EndlessEntriesEndPastTheLimit) {
    struct Case {
        const char* name;
        const char* source;
        const char* result;
    };
    const Case kCases[] = {
        {"loop", "for (;;) {}", "throw: InternalError: js exec over time"},
        {"loop in a callee", "function spin() { for (;;) {} }\nspin();", "throw: InternalError: js exec over time"},
        {"recursion without end in calls", "function f(n) { return n > 40 ? 0 : f(n + 1) + f(n + 1); }\nf(0);",
         "throw: InternalError: js exec over time"},
        {"catastrophic regexp", "/^(a+)+$/.test('a'.repeat(40) + 'b')", "throw: InternalError: js exec over time"},
        {"nested through native code", "callBack(function () { for (;;) {} });",
         "throw: InternalError: js exec over time"},
        {"caught and reported", "var m; try { for (;;) {} } catch (e) { m = e.message; } m", "js exec over time"},
        {"caught and ignored for ever", "for (;;) { try { for (;;) {} } catch (e) {} }",
         "throw: InternalError: js exec over time"},
        {"caught in a finally loop", "for (;;) { try { for (;;) {} } finally { continue; } }",
         "throw: InternalError: js exec over time"},
        // Each overflow is caught and recursed from again: 2^depth calls.
        {"stack overflows caught and recursed from", "function f() { try { f(); } catch (e) { f(); } }\nf();",
         "throw: InternalError: js exec over time"},
        {"the same with a long name",
         "function f() { try { f(); } catch (e) { f(); } }\n"
         "Object.defineProperty(f, 'name', { value: 'f'.repeat(100000) });\nf();",
         "throw: InternalError: js exec over time"},
        {"a long native sort", "var a = []; for (var i = 0; i < 3000000; ++i) a.push((i * 7919) % 3000017);\n"
         "for (;;) { a.sort(function (x, y) { return x - y; }); a.reverse(); }",
         "throw: InternalError: js exec over time"},
        {"a long native sort without a comparator", "var a = []; for (var i = 0; i < 3000000; ++i) a.push(String(i));\n"
         "for (;;) { a.sort(); a.reverse(); }",
         "throw: InternalError: js exec over time"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LimitedEngine e(kLimitMs);
        const double start = cpuSeconds();
        EXPECT_EQ(run(e.ctx, c.source, "limits.js"), c.result);
        const double used = cpuSeconds() - start;
        EXPECT_GT(used, 0.19);
        EXPECT_LT(used, kMostSeconds);
        // the runtime goes on: a new entry has its own budget
        EXPECT_EQ(run(e.ctx, "1 + 1", "after.js"), "2");
    }
}

TEST(ScriptLimits, EachEntryHasItsOwnBudget) {
    LimitedEngine e(kLimitMs);
    EXPECT_EQ(run(e.ctx, spinFor(0.15), "first.js"), "done");
    EXPECT_EQ(run(e.ctx, spinFor(0.15), "second.js"), "done");
    EXPECT_EQ(run(e.ctx, spinFor(0.3), "third.js"), "throw: InternalError: js exec over time");
}

TEST(ScriptLimits, LimitZeroOrSwitchedOffRunsOn) {
    {
        LimitedEngine e(0);
        EXPECT_EQ(JS_GetEntryTimeLimit(e.rt), 0u);
        EXPECT_EQ(run(e.ctx, spinFor(0.3), "off.js"), "done");
    }
    LimitedEngine e(kLimitMs);
    EXPECT_EQ(JS_GetEntryTimeLimit(e.rt), kLimitMs);
    JS_SetOverTimeCheck(e.rt, 0);
    EXPECT_EQ(run(e.ctx, spinFor(0.3), "switched-off.js"), "done");
    JS_SetOverTimeCheck(e.rt, 1);
    EXPECT_EQ(run(e.ctx, spinFor(0.3), "switched-on.js"), "throw: InternalError: js exec over time");
}

// The std module's overtimecheck switches the entry limit too: one switch for both limits.
TEST(ScriptLimits, StdOvertimecheckSwitchesTheEntryLimit) {
    LimitedEngine e(kLimitMs);
    EXPECT_EQ(run(e.ctx,
                  "import * as std from 'std';\n"
                  "std.overtimecheck(0);\n"
                  "var t0 = cpu(); while (cpu() - t0 < 0.3) {}\n"
                  "globalThis.r = 'ran on';",
                  "otc.js", tfbs::ScriptKind::Module),
              "undefined");
    EXPECT_EQ(globalString(e.ctx, "r"), "ran on");
}

// The pending jobs run between JS_BeginScriptEntry and JS_EndScriptEntry are one entry: an endless chain of
// resolved promises is ended there, and the jobs left are dropped.
TEST(ScriptLimits, HeldEntrySpansPendingJobs) {
    LimitedEngine e(kLimitMs);
    EXPECT_EQ(
        run(e.ctx, "var n = 0; function f() { n++; return Promise.resolve().then(f); } f(); 'started'", "chain.js"),
        "started");
    const double start = cpuSeconds();
    std::string error;
    JS_BeginScriptEntry(e.rt);
    for (;;) {
        JSContext* jobCtx = nullptr;
        const int ran = JS_ExecutePendingJob(e.rt, &jobCtx);
        if (ran == 0)
            break;
        // a job that found the entry past its grace already (a slow one, a collection) ends with the error
        if (ran < 0 || JS_CheckScriptEntryTime(jobCtx) < 0) {
            error = takeException(jobCtx);
            JS_DropPendingJobs(e.rt);
            break;
        }
        ASSERT_LT(cpuSeconds() - start, 10.0) << "the chain was not ended";
    }
    JS_EndScriptEntry(e.rt);
    const double used = cpuSeconds() - start;
    EXPECT_LT(used, kMostSeconds);
    EXPECT_FALSE(JS_IsJobPending(e.rt));
    // the chain ended either inside a job (a rejected promise) or between jobs
    EXPECT_TRUE(error.empty() || error == "InternalError: js exec over time") << error;
    EXPECT_NE(globalString(e.ctx, "n"), "0");
    // a new entry runs
    EXPECT_EQ(run(e.ctx, "n > 0", "after.js"), "true");
}

// Past the heap limit an allocation throws; once the script lets go of its garbage the runtime goes on.
TEST(ScriptLimits, MemoryLimitThrowsAndTheRuntimeGoesOn) {
    Engine e;
    JS_SetMemoryLimit(e.rt, 32u << 20);
    EXPECT_EQ(
        run(e.ctx,
            "var keep = [];\n"
            "try { for (;;) keep.push(new Array(100000).fill(1.5)); } catch (err) { globalThis.m = String(err); }\n"
            "keep = null; globalThis.m",
            "grow.js"),
        "InternalError: out of memory");
    JS_RunGC(e.rt);
    JSMemoryUsage usage;
    JS_ComputeMemoryUsage(e.rt, &usage);
    EXPECT_LT(usage.malloc_size, int64_t(8u << 20));
    EXPECT_EQ(run(e.ctx, "new Array(1000).fill(2).length", "after.js"), "1000");
}
