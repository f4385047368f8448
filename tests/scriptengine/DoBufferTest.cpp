/*
 * Feeds script::doBuffer compiled buffers, source text, truncated input and buffers with a legacy
 * header, and compares the returned value, the log line and the reported error. The fixture makes
 * the test thread the main thread and sends the log to a sink, while a local script::reportError
 * collects error texts in gReported. Cases that share a fixture clear these records between calls
 * so that each call is judged alone. The last test calls from a second thread and counts how often
 * the debug break hook fires.
 */
#include "../support/LogCapture.h"
#include "ScriptTestUtil.h"
#include "bx/debug.h"
#include "core/helper/Log.h"
#include "core/helper/ThreadData.h"
#include "scriptengine/ScriptBuffer.h"

#include <string>
#include <thread>
#include <vector>

using namespace scripttest;

namespace {

// Global because reportError() is a free function with no way to reach the fixture.
std::vector<std::string> gReported;

using CaptureSink = logcapture::LogCapture;

// Marks the test thread as main and captures the log.
struct DoBufferFixture : ::testing::Test {
    // The engine is declared before the sink and so outlives it when the fixture is destroyed.
    Engine e;
    CaptureSink sink;
    void SetUp() override {
        gReported.clear();
        tovri::hf_setMainThreadID();
        tovri::log::regLogImplement(&sink);
    }
    void TearDown() override {
        // The logger holds a pointer to the sink, so it is detached here, before the fixture's
        // members are destroyed.
        tovri::log::regLogImplement(nullptr);
        tovri::hf_clearMainThreadID();
    }
};

} // namespace

// The script runtime's report, stood in for here: records the error text.
void script::reportError(JSContext* ctx, JSValue exception) {
    // The exception arrives as an owned reference: its text is copied first, then the reference is
    // released.
    gReported.push_back(toString(ctx, exception));
    JS_FreeValue(ctx, exception);
}

TEST_F(DoBufferFixture, ErrorsAreReportedAndLoggedUnderTheDisplayName) {
    struct Case {
        const char* name;
        bool loadOnly;
        const char* line;
    };
    // The line in the query becomes the suffix after the page name, so
    // index.html?line=12&tag=script is logged as index.html:12. The last name has a query of the
    // same form but is logged unchanged.
    const Case kCases[] = {
        {"index.html?line=12&tag=script", false, "[jserr] EvalBufferError : index.html:12"},
        {"index.html?line=7", false, "[jserr] EvalBufferError : index.html:7"},
        {"<builtin.std>", false, "[jserr] EvalBufferError : <builtin.std>"},
        {"lib/util?line=3&tag=x", false, "[jserr] EvalBufferError : lib/util?line=3&tag=x"},
    };
    auto buf = compile("throw new TypeError('bad')", "x.js");
    for (auto& c : kCases) {
        sink.lines.clear();
        gReported.clear();
        JSValue v = script::doBuffer(e.ctx, reinterpret_cast<const char*>(buf.data()), buf.size(), c.name, c.loadOnly);
        EXPECT_TRUE(JS_IsException(v)) << c.name;
        EXPECT_EQ(gReported, std::vector<std::string>{"TypeError: bad"}) << c.name;
        ASSERT_EQ(sink.lines.size(), 1u) << c.name;
        EXPECT_EQ(sink.lines[0].text, c.line);
        EXPECT_EQ(sink.lines[0].group, 1);
        EXPECT_EQ(sink.lines[0].level, 3);
        // The error went to reportError(), so nothing stays pending in the context to disturb the
        // next case.
        EXPECT_FALSE(JS_HasException(e.ctx));
    }

    auto version2 = buf;
    // One changed byte at offset 4 of the copy makes loading fail before anything runs, hence
    // LoadBufferError instead of EvalBufferError.
    version2[4] = 2;
    sink.lines.clear();
    JSValue v = script::doBuffer(e.ctx, reinterpret_cast<const char*>(version2.data()), version2.size(), "m.js", true);
    EXPECT_TRUE(JS_IsException(v));
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].text, "[jserr] LoadBufferError : m.js");
}

TEST_F(DoBufferFixture, SourceTextAndShortBuffersAreNotRun) {
    struct Case {
        std::string bytes;
        const char* name;
        bool logged;
    };
    // All four give undefined and no exception. The 7-byte TOV2xyz starts like a legacy buffer but
    // is shorter than the 8-byte prefix used in the legacy test below, and it is turned down
    // without a log line.
    const Case kCases[] = {
        {"console.log(1)", "a.js", true},
        {"", "empty", true},
        {"QJ", "short", true},
        {std::string("TOV2xyz"), "legacy-short", false},
    };
    for (auto& c : kCases) {
        sink.lines.clear();
        JSValue v = script::doBuffer(e.ctx, c.bytes.data(), c.bytes.size(), c.name, false);
        EXPECT_TRUE(JS_IsUndefined(v)) << c.name;
        EXPECT_FALSE(JS_HasException(e.ctx));
        if (c.logged) {
            ASSERT_EQ(sink.lines.size(), 1u) << c.name;
            EXPECT_EQ(sink.lines[0].text, std::string("compile code[") + c.name + "] onthefly failed!");
            EXPECT_EQ(sink.lines[0].group, 0);
            EXPECT_EQ(sink.lines[0].level, 0);
        } else {
            EXPECT_TRUE(sink.lines.empty()) << c.name;
        }
    }
    sink.lines.clear();
    // A null name is accepted and appears as empty text between the brackets.
    EXPECT_TRUE(JS_IsUndefined(script::doBuffer(e.ctx, "x", 1, nullptr, false)));
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].text, "compile code[] onthefly failed!");
}

TEST_F(DoBufferFixture, RunsAndLoadsContainersAndLegacyBuffers) {
    auto buf = compile("6 * 7", "x.js");
    JSValue v = script::doBuffer(e.ctx, reinterpret_cast<const char*>(buf.data()), buf.size(), "x.js", false);
    EXPECT_EQ(toString(e.ctx, v), "42");
    JS_FreeValue(e.ctx, v);

    // The eight bytes TOV2abcd take the place of the container's first four, so the legacy form is
    // four bytes longer and otherwise identical.
    std::string legacy = "TOV2abcd";
    legacy.append(reinterpret_cast<const char*>(buf.data()) + 4, buf.size() - 4);
    const std::string before = legacy;
    JSValue fn = script::doBuffer(e.ctx, legacy.data(), legacy.size(), "legacy.js", true);
    // With loadOnly set the code is not run: the caller gets a function to call later and must
    // free it as well as its result.
    EXPECT_TRUE(JS_IsFunction(e.ctx, fn));
    // The input is compared with a copy taken before the call, which shows that loading leaves the
    // caller's bytes alone.
    EXPECT_EQ(legacy, before);
    JSValue r = JS_Call(e.ctx, fn, JS_UNDEFINED, 0, nullptr);
    EXPECT_EQ(toString(e.ctx, r), "42");
    JS_FreeValue(e.ctx, r);
    JS_FreeValue(e.ctx, fn);
    EXPECT_TRUE(sink.lines.empty());
}

namespace {
int gBreaks = 0;
void countBreak() {
    ++gBreaks;
}
} // namespace

TEST_F(DoBufferFixture, OtherThreadsGoToTheAssertionRoutine) {
    gBreaks = 0;
    // Replaces the break so the process goes on after the failed thread check. The old hook is put
    // back below for later tests.
    auto old = bx::setDebugBreakHook(countBreak);
    auto buf = compile("1", "x.js");
    std::thread([&] {
        // the engine is not touched: the hook returns and the call goes on, so only the check runs
        JSValue v = script::doBuffer(e.ctx, "", 0, "t", false);
        (void)v;
    }).join();
    bx::setDebugBreakHook(old);
    // The thread was joined before this read, so the plain int needs no lock.
    EXPECT_EQ(gBreaks, 1);
    EXPECT_EQ(gReported.size(), 0u);
}
