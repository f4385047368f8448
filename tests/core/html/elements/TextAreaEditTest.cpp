// The text area's editing: insertion from the input method, Enter, Backspace and Delete, the caret keys, select-all
// and the value events, on a font of 8 px per code point in a content area 40 px wide.
#include "../support/ElementTestSupport.h"
#include "../../../support/FormHost.h"

#include "core/html/elements/H5ElementTextArea.h"

using namespace tovri;

namespace {

using Pos = H5ElementTextArea::Position;

// Drives a live text area through its key and text-input handlers and compares its value, caret
// and script events with expected results. SetUp loads a page with one empty text area and
// installs script listeners that append to a shared log. A test then places the caret, sends a key
// or text, and reads value(), cursorPosition() and events(). The log gathers entries until
// events() drains it, so a test drains it before the step it checks. A Position is line, wrapped
// row within the line, and column in code points; a row holds 40 / 8 = 5 of them.
struct TextAreaEditTest : elementtest::PageFixture {
    formhost::FixedFontDraw font;
    H5ElementTextArea* ta = nullptr;

    void SetUp() override {
        PageFixture::SetUp();
        window = new H5Window(76);
        window->initWindow(200, 200, &font, &host);
        const std::vector<uint8_t> page = windowtest::compiledPage(
            "<html><head></head><body><textarea id='ta' style='width:40px;height:64px;padding:0;border:0'>"
            "</textarea></body></html>");
        window->loadPageFromData(page.data(), page.size(), stringT("http://page.test/ta.tov"));
        // A fatal failure here leaves SetUp before the null document is used, and the framework
        // then skips the test body.
        ASSERT_TRUE(window->getDocument());
        windowtest::settleWindow(*window);
        ta = static_cast<H5ElementTextArea*>(window->getDocument()->getElementById("ta").get());
        ASSERT_TRUE(ta);
        // The listeners also record "change", so an exact comparison of the log proves too that no
        // such event fired.
        eval("var log = []; var ta = document.getElementById('ta');"
             "ta.addEventListener('input', function (e) { log.push(e.type + ':' + e.data); });"
             "ta.addEventListener('change', function (e) { log.push(e.type + ':' + e.data); });"
             "ta.addEventListener('statechange', function (e) {"
             "  log.push(e.state + '@' + e.startX + ',' + e.startY + ',' + e.endX + ',' + e.endY); });");
    }
    // Joins the entries before clearing the log, so each call returns just what fired since the
    // previous one.
    std::string events() { return eval("var s = log.join('|'); log = []; s"); }
    std::string value() const { return ta->getValue().c_str(); }
    // Hands the event straight to the element's handler, without going through the window's
    // dispatch.
    void key(int code, uint8_t modifiers = 0) {
        KeyboardEvent e(ta, "keydown", code, modifiers);
        ta->onKey(e);
    }
    // The false flag inserts at the caret or over the selection; true replaces the whole value.
    void type(const char* text) { ta->onTextInsert(stringT(text), false); }
};

TEST_F(TextAreaEditTest, TypingAndEnterMakeLinesWithAnInputAndACaretEventEach) {
    type("a");
    key(13);
    type("b");
    EXPECT_EQ(value(), "a\nb");
    EXPECT_EQ(ta->getBlocks().size(), 2u);
    EXPECT_EQ(ta->cursorPosition(), (Pos{1, 0, 1}));
    // Each input event carries the whole value, not the inserted piece. The caret event gives x as
    // column times 8 and y as the bottom of the row: after Enter the caret is on the second row at
    // column 0, hence 0,32. Start and end agree because nothing is selected.
    EXPECT_EQ(events(), "input:a|clicked@8,16,8,16|input:a\n|clicked@0,32,0,32|input:a\nb|clicked@8,32,8,32");
    EXPECT_EQ(eval("typeof TextAreaStateEvent + ' ' + typeof InputEvent"), "function function");
}

TEST_F(TextAreaEditTest, InsertionSplitsTextAtLineBreaksAroundTheCaret) {
    struct Case {
        const char* before;
        Pos caret;
        const char* inserted;
        const char* after;
        Pos end;
    };
    // "abcdefgh" wraps as "abcde" and "fgh", so {0,1,1} is offset 6, after "f". Adding "XYZW"
    // moves the caret to offset 10, reported as the end of row 1, {0,1,5}, and not as the start of
    // row 2. One character more gives offset 11, which is {0,2,1}.
    const Case kCases[] = {
        {"ab", {0, 0, 2}, "x\ny\nz", "abx\ny\nz", {2, 0, 1}},
        {"ab", {0, 0, 0}, "x\n", "x\nab", {1, 0, 0}},
        {"ab", {0, 0, 1}, "xyz", "axyzb", {0, 0, 4}},
        {"ab", {0, 0, 1}, "1\n2\n3", "a1\n2\n3b", {2, 0, 1}},
        // A row that fills the content width stays whole; the caret ends at its end.
        {"abcd", {0, 0, 2}, "x", "abxcd", {0, 0, 3}},
        {"abcd", {0, 0, 4}, "e", "abcde", {0, 0, 5}},
        {"abcde", {0, 0, 5}, "f", "abcdef", {0, 1, 1}},
        {"abcdefgh", {0, 1, 1}, "XYZW", "abcdefXYZWgh", {0, 1, 5}},
        {"abcdefgh", {0, 1, 1}, "XYZWV", "abcdefXYZWVgh", {0, 2, 1}},
    };
    for (const Case& c : kCases) {
        ta->setValue(c.before);
        ta->setCursor(c.caret);
        type(c.inserted);
        EXPECT_EQ(value(), c.after) << c.before << " + " << c.inserted;
        EXPECT_EQ(ta->cursorPosition(), c.end) << c.before << " + " << c.inserted;
    }
}

TEST_F(TextAreaEditTest, BackspaceJoinsLinesAndOnTheFirstLineOnlyFiresItsEvents) {
    ta->setValue("ab\ncd");
    ta->setCursor(Pos{1, 0, 0});
    // Drops whatever the setup logged, so the next comparison sees the key's events alone.
    events();
    key(8);
    EXPECT_EQ(value(), "abcd");
    EXPECT_EQ(ta->cursorPosition(), (Pos{0, 0, 2}));
    EXPECT_EQ(events(), "input:abcd|clicked@16,16,16,16");
    // Placing the caret from native code logs nothing: the comparison below expects only the two
    // events of the key.
    ta->setCursor(Pos{0, 0, 0});
    key(8);
    EXPECT_EQ(value(), "abcd");
    EXPECT_EQ(events(), "input:abcd|clicked@0,16,0,16");
    ta->setCursor(Pos{0, 0, 4});
    key(46);
    EXPECT_EQ(value(), "abcd");
    EXPECT_EQ(events(), "input:abcd|clicked@32,16,32,16");
}

TEST_F(TextAreaEditTest, DeletionKeepsTheCaretWhereTheCharacterWas) {
    struct Case {
        const char* before;
        Pos caret;
        int key;
        const char* after;
        Pos end;
    };
    // In the first case the caret is at offset 6; Backspace removes "f" and leaves offset 5, a row
    // boundary that is reported as {0,0,5} and not {0,1,0}. Delete leaves the caret's offset
    // alone, also when it joins two lines.
    const Case kCases[] = {
        {"abcdefgh", {0, 1, 1}, 8, "abcdegh", {0, 0, 5}}, // C 1 on row 1: end of row 0
        {"abcdefgh", {0, 1, 0}, 8, "abcdfgh", {0, 0, 4}}, // C 0 on row 1: before the last of row 0
        {"abcdefgh", {0, 1, 2}, 8, "abcdefh", {0, 1, 1}},
        {"abcdefgh", {0, 0, 5}, 46, "abcdegh", {0, 0, 5}}, // end of a row that is not the last
        {"abcdefgh", {0, 0, 2}, 46, "abdefgh", {0, 0, 2}},
        {"ab\ncd", {0, 0, 2}, 46, "abcd", {0, 0, 2}},   // end of a line pulls the next up
        {"ab\ncd", {1, 0, 2}, 46, "ab\ncd", {1, 0, 2}}, // end of the text: nothing
    };
    for (const Case& c : kCases) {
        ta->setValue(c.before);
        ta->setCursor(c.caret);
        key(c.key);
        EXPECT_EQ(value(), c.after) << c.before << " key " << c.key;
        EXPECT_EQ(ta->cursorPosition(), c.end) << c.before << " key " << c.key;
        // The total must follow a join or a new wrapping: joining "ab" and "cd" takes it from 2
        // rows to 1.
        EXPECT_EQ(ta->totalRows(), ta->getBlocks().back()->firstRow + ta->getBlocks().back()->rowCount);
    }
}

TEST_F(TextAreaEditTest, EnterSplitsTheLineAtTheCaret) {
    struct Case {
        const char* before;
        Pos caret;
        const char* after;
        Pos end;
    };
    // The caret goes with the text behind it to the start of the new line, whichever row it was
    // on. In the last case {0,1,2} is offset 5 + 2 = 7, so "abcdefg" stays and "hijkl" moves down.
    const Case kCases[] = {
        {"ab", {0, 0, 2}, "ab\n", {1, 0, 0}},
        {"ab", {0, 0, 0}, "\nab", {1, 0, 0}},
        {"abcdefgh", {0, 0, 3}, "abc\ndefgh", {1, 0, 0}},
        {"abcdefghijkl", {0, 1, 2}, "abcdefg\nhijkl", {1, 0, 0}},
    };
    for (const Case& c : kCases) {
        ta->setValue(c.before);
        ta->setCursor(c.caret);
        key(13);
        EXPECT_EQ(value(), c.after) << c.before;
        EXPECT_EQ(ta->cursorPosition(), c.end) << c.before;
    }
}

TEST_F(TextAreaEditTest, CaretKeysMoveByRowsAndKeepTheColumnClamped) {
    // Rows: "abcde" "fg" | "xyz" | "" | "12345" "6789".
    struct Case {
        Pos from;
        int key;
        Pos to;
    };
    // A row boundary inside a line has two positions for one offset. Right from {0,0,4} reaches
    // offset 5 as {0,1,0}, the start of the next row, whereas typing up to the same offset ends at
    // {0,0,5}.
    const Case kCases[] = {
        {{0, 1, 0}, 37, {0, 0, 4}}, // Left from the start of a wrapped row: before the end of the row above
        {{1, 0, 0}, 37, {0, 1, 2}}, // Left from a line's start: the end of the line above
        {{0, 0, 0}, 37, {0, 0, 0}}, // start of the text
        {{0, 0, 3}, 39, {0, 0, 4}},
        {{0, 0, 4}, 39, {0, 1, 0}}, // one before the end of a row that is not the line's
                                    // last
        {{0, 1, 2}, 39, {1, 0, 0}}, // end of a line: the next line's start
        {{3, 1, 4}, 39, {3, 1, 4}}, // end of the text
        {{0, 1, 2}, 38, {0, 0, 2}},
        {{1, 0, 3}, 38, {0, 1, 2}}, // up into a shorter row: clamped
        {{0, 0, 4}, 40, {0, 1, 2}},
        {{0, 1, 1}, 40, {1, 0, 1}},
        {{1, 0, 3}, 40, {2, 0, 0}},
        {{2, 0, 0}, 40, {3, 0, 0}},
        {{3, 1, 2}, 40, {3, 1, 2}}, // last row: nothing
        {{0, 0, 2}, 38, {0, 0, 2}}, // first row: nothing
    };
    // Set once for all cases, since caret keys leave the text alone.
    ta->setValue("abcdefg\nxyz\n\n123456789");
    for (const Case& c : kCases) {
        ta->setCursor(c.from);
        events();
        key(c.key);
        EXPECT_EQ(ta->cursorPosition(), c.to) << c.from.line << c.from.row << c.from.column << " key " << c.key;
        // A prefix test: the caret event comes first in the log even when the key could not move
        // the caret.
        EXPECT_EQ(events().rfind("clicked@", 0), 0u);
    }
}

TEST_F(TextAreaEditTest, SelectAllNeedsTextAndFiresNothing) {
    key(65, 0x04);
    EXPECT_FALSE(ta->hasSelection());
    ta->setValue("ab\ncdefgh");
    events();
    key(65, 0x04);
    EXPECT_TRUE(ta->hasSelection());
    EXPECT_EQ(ta->getSelectionStart(), (Pos{0, 0, 0}));
    // "cdefgh" wraps as "cdefg" and "h", so the text ends at column 1 of the second row.
    EXPECT_EQ(ta->getSelectionEnd(), (Pos{1, 1, 1}));
    EXPECT_EQ(ta->getSelection(), "ab\ncdefgh");
    EXPECT_EQ(events(), "");
    // A key without control types nothing.
    key(65);
    EXPECT_EQ(value(), "ab\ncdefgh");
}

TEST_F(TextAreaEditTest, SelectionsAreReadAndDeletedAcrossLines) {
    ta->setValue("abcdefgh\nxy\n123");
    // The ends are given in reverse order; reading and deleting must both put them in text order.
    ta->setSelection(Pos{2, 0, 1}, Pos{0, 1, 1});
    EXPECT_EQ(ta->getSelection(), "gh\nxy\n1");
    key(8);
    EXPECT_EQ(value(), "abcdef23");
    EXPECT_EQ(ta->cursorPosition(), (Pos{0, 1, 1}));
    EXPECT_FALSE(ta->isSelecting());
    // Covers offsets 1 to 7 of "abcdef23", so typing leaves "a" and "3" around the new letter.
    ta->setSelection(Pos{0, 0, 1}, Pos{0, 1, 2});
    type("Z");
    EXPECT_EQ(value(), "aZ3");
}

TEST_F(TextAreaEditTest, CommittedAndReplacingTextSetTheWholeValueWithItsEvents) {
    type("ab");
    events();
    ta->onTextInsert(stringT("abc\nd"), true);
    EXPECT_EQ(value(), "abc\nd");
    EXPECT_EQ(ta->cursorPosition(), (Pos{1, 0, 1}));
    EXPECT_EQ(events(), "input:abc\nd|clicked@8,32,8,32");
    // Moves the caret off the end to show that committed text ignores it: the result is "x" alone,
    // with the caret after it.
    ta->setCursor(Pos{0, 0, 3});
    ta->onTextCommitted(stringT("x"));
    EXPECT_EQ(value(), "x");
    EXPECT_EQ(ta->cursorPosition(), (Pos{0, 0, 1}));
    EXPECT_EQ(events(), "input:x|clicked@8,16,8,16");
}

TEST_F(TextAreaEditTest, ValueSetterShowsTheTextAndFiresNothing) {
    type("typed");
    events();
    EXPECT_EQ(eval("ta.value = 'zzz\\nq'; ta.value"), "zzz\nq");
    EXPECT_EQ(ta->getBlocks().size(), 2u);
    EXPECT_EQ(ta->getBlocks()[0]->text, "zzz");
    // Null is converted to a string like other script values, so the text becomes the word "null".
    EXPECT_EQ(eval("ta.value = null; ta.value"), "null");
    EXPECT_EQ(events(), "");
    EXPECT_STREQ(ta->getTextInput().c_str(), "null");
}

// The value is kept up to date from the first line an edit touched: after any mix of edits it is still the lines
// joined by "\n".
TEST_F(TextAreaEditTest, ValueJoinsTheLinesAfterAnyMixOfEdits) {
    ta->setValue("first line\nsecond\n\nlast");
    uint32_t seed = 76;
    // Unsigned arithmetic wraps by definition and the seed is fixed, so a failing step number can
    // be reproduced on each run. The shift drops the low bits, which repeat with short periods in
    // such a generator.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    // The last text is 3 code points in 5 bytes, so mistaking bytes for columns would show.
    const char* const kTexts[] = {"x", "yz\n", "\n", "p\nq\nr", "\xC3\xA9t\xC3\xA9"};
    for (int step = 0; step < 300; ++step) {
        const auto& blocks = ta->getBlocks();
        const int line = int(next(uint32_t(blocks.size())));
        const int row = int(next(uint32_t(blocks[size_t(line)]->rows.size())));
        const int length = int(bxutil::Utf8ToUtf32(blocks[size_t(line)]->rows[size_t(row)].c_str()).length());
        // The + 1 lets the caret also land at the end of the row, and keeps the modulus above zero
        // for an empty row.
        ta->setCursor(Pos{line, row, int(next(uint32_t(length + 1)))});
        switch (next(6)) {
        case 0:
            key(8);
            break;
        case 1:
            key(46);
            break;
        case 2:
            key(13);
            break;
        case 3:
            // The fixed end may lie before or after the caret, and past the end of the text when
            // the first line is empty.
            ta->setSelection(ta->cursorPosition(), Pos{0, 0, 1});
            key(8);
            break;
        default:
            type(kTexts[next(5)]);
            break;
        }
        // Rebuilds the value from the blocks independently, to catch a stale part of the one kept
        // by the element.
        std::string joined;
        for (size_t i = 0; i < ta->getBlocks().size(); ++i)
            joined += std::string(i ? "\n" : "") + ta->getBlocks()[i]->text.c_str();
        // Stops at the first mismatch, because later steps build on the same text.
        ASSERT_EQ(value(), joined) << "step " << step;
        ASSERT_EQ(ta->totalRows(), ta->getBlocks().back()->firstRow + ta->getBlocks().back()->rowCount);
        // Each block must start where the previous one ends. The initial lines take 2, 2, 1 and 1
        // rows, so they start at rows 0, 2, 4 and 5.
        int first = 0;
        for (const auto& b : ta->getBlocks()) {
            ASSERT_EQ(b->firstRow, first) << "step " << step;
            first += b->rowCount;
        }
    }
}

} // namespace
