// The script object "console": lines into the script log group at the call's level, texts joined by blanks, the
// trace switch and console.assert's errors.
#include <gtest/gtest.h>

#include "../support/ScriptTestSupport.h"
#include "core/script/classes/H5DebugConsole.h"
#include "core/script/page/ScriptState.h"

#include <memory>

namespace {

using scripttest::RuntimeFixture;

struct Console : RuntimeFixture {
    void SetUp() override {
        RuntimeFixture::SetUp();
        state = std::make_unique<script::ScriptState>();
        ASSERT_TRUE(state->init());
        tovri::H5DebugConsole::enableTrace(state->getContext(), false);
    }
    void TearDown() override {
        // One test leaves tracing on; the switch needs the context, so this has to come before the
        // state is reset.
        tovri::H5DebugConsole::enableTrace(state->getContext(), false);
        state.reset(); // on the thread while it is still marked main
        RuntimeFixture::TearDown();
    }
    // The last line of the script group.
    const scripttest::LogLine* last() const {
        // Searches from the newest line back, so a later line of another group does not hide the
        // wanted one. The pointer leads into sink.lines and holds only until the next line is
        // logged or the vector is cleared.
        for (auto it = sink.lines.rbegin(); it != sink.lines.rend(); ++it)
            if (it->group == 1)
                return &*it;
        return nullptr;
    }
    std::unique_ptr<script::ScriptState> state;
};

TEST_F(Console, LevelsAndJoinedTexts) {
    struct Case {
        const char* source;
        int level;
        const char* text;
    };
    // Arguments are converted one by one: a throwing toString gives the placeholder for its own
    // argument and leaves 'x' in place. A call without arguments still logs a line, with empty
    // text.
    const Case kCases[] = {
        {"console.log('a', 1, true)", 0, "a 1 true"},
        {"console.debug('d')", 1, "d"},
        {"console.warn('w', null)", 2, "w null"},
        {"console.error('e', undefined)", 3, "e undefined"},
        {"console.log()", 0, ""},
        {"console.log('')", 0, ""},
        {"console.log([])", 0, "<can't convert>"},
        {"console.log('x', { toString() { throw new Error('no'); } })", 0, "x <can't convert>"},
    };
    for (const Case& c : kCases) {
        // Without the clear, a call that logs nothing would be checked against the line of the
        // case before.
        sink.lines.clear();
        run(*state, c.source);
        const scripttest::LogLine* line = last();
        ASSERT_NE(line, nullptr) << c.source;
        EXPECT_EQ(line->level, c.level) << c.source;
        EXPECT_EQ(line->text, c.text) << c.source;
    }
}

TEST_F(Console, TraceAppendsATabAndThePosition) {
    run(*state, "console.enableTrace(true);\nfunction show() {\n  console.log('t');\n}\nshow();", "trace.js");
    const scripttest::LogLine* line = last();
    ASSERT_NE(line, nullptr);
    // The calling script's file, line and function.
    EXPECT_EQ(line->text, "t\ttrace.js:3 (show)");
    EXPECT_TRUE(tovri::H5DebugConsole::traceEnabled(state->getContext()));
}

TEST_F(Console, AssertThrowsItsTexts) {
    struct Case {
        const char* call;
        const char* message;
    };
    // The message is made of the arguments after the first. No argument at all fails with a text
    // of its own, while a lone false leaves nothing after the colon.
    const Case kCases[] = {{"console.assert()", "Assertion failed: console.assert"},
                           {"console.assert(false, 'x', 'y')", "Assertion failed: x y"},
                           {"console.assert(false)", "Assertion failed: "},
                           {"console.assert(0, 3)", "Assertion failed: 3"},
                           {"console.assert(true, 'never')", "none"}};
    for (const Case& c : kCases) {
        // The function wrapper lets return hand back the caught message, or 'none' when the call
        // did not throw.
        const std::string source =
            std::string("(function(){ try { ") + c.call + "; return 'none'; } catch (e) { return e.message; } })()";
        EXPECT_EQ(run(*state, source), c.message) << c.call;
    }
}

} // namespace
