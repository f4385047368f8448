// Scripts run during a walk that went on on a stack segment: their stack check measures the segment.
#include "../support/StackThread.h"
#include "ScriptTestUtil.h"
#include "common/private/StackSegment.h"

#include <string>
#include <vector>

using namespace scripttest;

namespace {

struct Case {
    const char* source;
    const char* expected;
};

// A plain call, a recursion a few hundred deep, and a runaway recursion that ends in a clean error.
const Case kCases[] = {
    {"1 + 2", "3"},
    {"(function r(n) { return n ? 1 + r(n - 1) : 0; })(500)", "500"},
    {"var depth = 0; function f() { depth++; f(); }"
     " try { f(); 'no error'; } catch (e) { e.name + ': ' + e.message + (depth > 1000 ? ' deep' : ' shallow'); }",
     "InternalError: stack overflow deep"},
};

struct Outcome {
    bool onSegment = false;
    std::vector<std::string> results;
};

// Goes down until the stack runs low, then runs the cases one level deeper, on a segment.
void descend(Outcome& run, Engine& engine, const std::vector<std::vector<uint8_t>>& code, int level) {
    volatile char frame[1024];
    frame[0] = char(level);
    if (!stackseg::low()) {
        descend(run, engine, code, level + 1);
        run.onSegment = run.onSegment && frame[0] == char(level);
        return;
    }
    stackseg::call([&] {
        uintptr_t low = 0, high = 0;
        run.onSegment = stackseg::currentSegment(&low, &high);
        for (const auto& buf : code) {
            JSValue v = JS_EvalBuffer(engine.ctx, "seg.js", buf.data(), buf.size());
            run.results.push_back(JS_IsException(v) ? "throw: " + takeException(engine.ctx) : toString(engine.ctx, v));
            JS_FreeValue(engine.ctx, v);
        }
    });
}

struct Job {
    std::vector<std::vector<uint8_t>> code;
    Outcome run;
};

void* onThread(void* arg) {
    Job& job = *static_cast<Job*>(arg);
    Engine engine;
    descend(job.run, engine, job.code, 0);
    return nullptr;
}

TEST(SegmentScript, HandlersOnASegmentRunAndARunawayRecursionEndsInStackOverflow) {
    Job job;
    for (const Case& c : kCases)
        job.code.push_back(compile(c.source, "seg.js"));
    // Several threads: the segment's place relative to the thread's stack varies.
    for (int round = 0; round < 4; ++round) {
        job.run = Outcome();
        ASSERT_TRUE(stackthread::run(size_t(1) << 20, onThread, &job));
        EXPECT_TRUE(job.run.onSegment);
        ASSERT_EQ(job.run.results.size(), std::size(kCases));
        for (size_t i = 0; i < std::size(kCases); ++i)
            EXPECT_EQ(job.run.results[i], kCases[i].expected) << round << ": " << kCases[i].source;
    }
}

} // namespace
