/*
 * Records the calls that the script engine reports to a call hook and checks their order, names
 * and positions. The hook appends one record per event to a shared list, which each test clears
 * before installing the hook; eventsOf then reduces the list to the entries (0) and exits (1) of
 * one function. The hook is removed before the list is read.
 */
#include "ScriptTestUtil.h"

#include <string>
#include <vector>

using namespace scripttest;

namespace {

struct HookEvent {
    int event;
    std::string func;
    std::string file;
    int line;
    // Filled on entry only; an exit leaves it empty.
    std::string where;
};

std::vector<HookEvent> gEvents;

void recordHook(JSContext* ctx, JSCallHookInfo* info) {
    // The pointer given to JS_SetHook comes back with each event.
    EXPECT_EQ(info->hook_opaque, &gEvents);
    EXPECT_EQ(info->zero, 0u);
    const char* f = JS_AtomToCString(ctx, info->func_name);
    const char* file = JS_AtomToCString(ctx, info->filename);
    HookEvent ev{info->event, f ? f : "", file ? file : "", info->line_num, ""};
    if (info->event == 0) {
        char* where = JS_GetCurrentFileAndLine(ctx);
        ev.where = where;
        // The text belongs to the context's allocator, so it is copied into the record first and
        // then given back with js_free.
        js_free(ctx, where);
    }
    JS_FreeCString(ctx, f);
    JS_FreeCString(ctx, file);
    gEvents.push_back(ev);
}

// The events of one function, as "0f 1f ..." text.
std::string eventsOf(const std::string& func) {
    std::string out;
    for (auto& e : gEvents) {
        if (e.func == func)
            out += (out.empty() ? "" : " ") + std::to_string(e.event) + func;
    }
    return out;
}

} // namespace

TEST(ScriptCallHook, EntryAndExitWithFunctionRecord) {
    Engine e;
    gEvents.clear();
    JS_SetHook(e.ctx, recordHook, 1, 2, &gEvents);
    const std::string r = run(e.ctx, "\n\nfunction f(a) {\n  return a + 1;\n}\nf(1) + f(2);", "lib/util");
    JS_SetHook(e.ctx, nullptr, 0, 0, nullptr);
    EXPECT_EQ(r, "5");
    EXPECT_EQ(eventsOf("f"), "0f 1f 0f 1f");
    bool seen = false;
    for (auto& ev : gEvents) {
        if (ev.func == "f" && ev.event == 0) {
            EXPECT_EQ(ev.file, "lib/util");
            EXPECT_EQ(ev.line, 3);
            EXPECT_EQ(ev.where, "lib/util.js:4 (f)") << "the line of the first instruction";
            seen = true;
        }
    }
    EXPECT_TRUE(seen);
    ASSERT_FALSE(gEvents.empty());
    EXPECT_EQ(gEvents.front().event, 0) << "the top level enters first";
    EXPECT_EQ(gEvents.back().event, 1);
}

TEST(ScriptCallHook, ExitOnExceptionAndAcrossYieldAndAwait) {
    Engine e;
    gEvents.clear();
    JS_SetHook(e.ctx, recordHook, 0, 0, &gEvents);
    const char* src = "function thrower() { throw new Error('t'); }\n"
                      "try { thrower(); } catch (x) {}\n"
                      "function* gen() { yield 1; yield 2; }\n"
                      "var it = gen(); it.next(); it.next(); it.next();\n"
                      "async function af() { await null; return 3; }\n"
                      "af();\n";
    EXPECT_EQ(run(e.ctx, src, "gen.js"), "[object Promise]");
    // The hook stays installed while the jobs run, or the second activation of af would be missing
    // from the list.
    while (JS_IsJobPending(e.rt)) {
        JSContext* c;
        ASSERT_GE(JS_ExecutePendingJob(e.rt, &c), 0);
    }
    JS_SetHook(e.ctx, nullptr, 0, 0, nullptr);
    EXPECT_EQ(eventsOf("thrower"), "0thrower 1thrower");
    // the generator object is made by a first activation; each next() resumes it
    EXPECT_EQ(eventsOf("gen"), "0gen 1gen 0gen 1gen 0gen 1gen 0gen 1gen");
    // af runs to its await, then resumes from the job queue
    EXPECT_EQ(eventsOf("af"), "0af 1af 0af 1af");
}
