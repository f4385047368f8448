// The text area driven as a host drives it: focus and the host's input method, text and keys, the clipboard,
// clicks, double clicks and drags, scrolling, the caret blink, painting and the script class, with the fixed-advance
// font (8 px per code point, rows 16 px) in a box 52 px wide whose user-agent border (1 px) and side paddings (5 px)
// leave a content area 40 px wide from x = 6.
#include <gtest/gtest.h>

#include "../../../../support/FormHost.h"
#include "core/html/elements/H5ElementTextArea.h"

#include <string>

namespace {

using formhost::DrawCall;
using tovri::H5ElementTextArea;
using Pos = H5ElementTextArea::Position;

// Modifier sent along with key codes 86, 67, 88 and 65 (V, C, X and A), which the tests below use
// for paste, copy, cut and select all.
constexpr uint8_t kCtrl = 0x04;

// A page with one text area at the view's origin whose events go to the script array "log".
std::string page(const std::string& attributes = "", const std::string& style = "width:52px;height:50px",
                 const std::string& sheet = "") {
    // The attributes go into the tag as they are, so a value with a single quote in it would end
    // its attribute early. The script follows the text area in the body because it looks the
    // element up as soon as it runs.
    return "<html><head><style>" + sheet + "</style></head><body style='margin:0;padding:0'><textarea id='t' style='" +
           style + "' " + attributes +
           "></textarea><script>var log = []; var t = document.getElementById('t');"
           "t.addEventListener('input', e => log.push(e.type + ':' + e.data));"
           "t.addEventListener('change', e => log.push(e.type + ':' + e.data));"
           "t.addEventListener('statechange', e => log.push(e.type + ':' + e.state + ':' + e.startX + ',' + e.startY +"
           "  ':' + e.endX + ',' + e.endY));"
           "t.addEventListener('blur', e => log.push('blur'));"
           "</script></body></html>";
}

// Drives the page built by page(): host actions come from the base view, and the script's log,
// joined with spaces, gives the order of the events for comparison.
struct AreaView : formhost::View {
    explicit AreaView(const std::string& html) : formhost::View(html) {}
    H5ElementTextArea* area() const { return dynamic_cast<H5ElementTextArea*>(byId("t")); }
    std::string log() { return eval("log.join(' ')"); }
    void clearLog() { eval("log.length = 0"); }
    // Focus by a click at the area's bottom right, then one frame.
    void focus() {
        // The click itself can place the caret and fire events, so the log is emptied last and the
        // tests start from a focused area with nothing recorded.
        click(40, 45);
        frame();
        clearLog();
    }
    // The frame after the new value lets the area lay out its text before a test clicks on it,
    // scrolls it or names a position in it.
    void setText(const char* text) {
        area()->setValue(text);
        frame();
    }
};

TEST(TextAreaElement, FactoryMakesTheTextAreaWithItsScriptClass) {
    AreaView view(page());
    ASSERT_TRUE(view.loaded);
    H5ElementTextArea* t = view.area();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getType(), 0x1000003u);
    // The final "20" is two numbers joined as text: updateCursorPosition takes 2 arguments and
    // copy takes 0.
    EXPECT_EQ(view.eval("String(t) + '|' + String(H5ElementTextArea) + '|' + "
                        "(Object.getPrototypeOf(H5ElementTextArea.prototype) === H5ElementTag.prototype) + '|' + "
                        "JSON.stringify(t.value) + '|' + t.updateCursorPosition.length + t.copy.length"),
              "[H5ElementTextArea object]|[H5ElementTextArea class]|true|\"\"|20");
    EXPECT_EQ(view.eval("try { new H5ElementTextArea() } catch (e) { e.message }"),
              "Illegal constructor");
    // The method checks its receiver: document.body is an element of another script class, so the
    // call ends in a script error that names both types.
    EXPECT_EQ(view.eval("try { H5ElementTextArea.prototype.copy.call(document.body) } catch (e) { e.message }"),
              "expect type H5ElementTextArea, but got H5ElementTag or null");
}

TEST(TextAreaElement, TypingAndEnterThroughTheHost) {
    AreaView view(page("placeholder='hint'"));
    view.focus();
    ASSERT_FALSE(view.host.activations.empty());
    EXPECT_EQ(view.host.activations[0].keyboardType, 0);
    EXPECT_EQ(view.host.activations[0].text, "");
    EXPECT_EQ(view.host.activations[0].hint, "hint");
    // An answer of 0 means that the active input method took the text. With none active the window
    // answers -999, as later tests check.
    EXPECT_EQ(view.typeText("a"), 0);
    view.key(13);
    EXPECT_EQ(view.typeText("b"), 0);
    EXPECT_EQ(view.eval("JSON.stringify(t.value)"), "\"a\\nb\"");
    // A caret is reported as x = 5 + 8 * column and y = the bottom of its row, without the 1 px
    // border. After "a" that is 13,16; Enter moves it to column 0 of the second row, 5,32; "b"
    // gives 13,32. Each edit logs its input event before the caret's event.
    EXPECT_EQ(view.log(), "input:a onstatechange:clicked:13,16:13,16 input:a\n onstatechange:clicked:5,32:5,32 "
                          "input:a\nb onstatechange:clicked:13,32:13,32");
}

TEST(TextAreaElement, PasteInsertsLinesAndEditingGoesOn) {
    AreaView view(page());
    view.focus();
    view.typeText("ab");
    view.host.clipboard = "x\ny\nz";
    view.clearLog();
    // Pasting must leave the input method active. The count is compared again after the paste, and
    // the "!" typed next must still arrive.
    const int deactivations = view.host.deactivations;
    view.key(86, kCtrl);
    EXPECT_EQ(view.eval("JSON.stringify(t.value)"), "\"abx\\ny\\nz\"");
    // A position is the block (a line of the text), the wrapped row inside that block, and the
    // column in that row. The three pasted lines leave the caret in block 2, row 0, after the "z".
    EXPECT_EQ(view.area()->cursorPosition(), (Pos{2, 0, 1}));
    EXPECT_EQ(view.log(), "input:abx\ny\nz onstatechange:clicked:13,48:13,48");
    EXPECT_EQ(view.host.deactivations, deactivations);
    EXPECT_EQ(view.typeText("!"), 0);
    EXPECT_EQ(view.eval("JSON.stringify(t.value)"), "\"abx\\ny\\nz!\"");
}

TEST(TextAreaElement, CopyAndCutNeedASelectionAndReachTheClipboard) {
    AreaView view(page());
    view.focus();
    view.typeText("abc\ndef");
    view.host.clipboard = "old";
    view.clearLog();
    // With no selection, copy and cut must leave the clipboard, the text and the log as they were;
    // an empty string must not replace "old".
    view.key(67, kCtrl);
    view.key(88, kCtrl);
    EXPECT_EQ(view.host.clipboard, "old");
    EXPECT_EQ(view.log(), "");
    // Selecting the whole text by key fires no statechange event, unlike a selection made by a
    // double click or a drag.
    view.key(65, kCtrl);
    EXPECT_EQ(view.log(), "");
    view.key(67, kCtrl);
    EXPECT_EQ(view.host.clipboard, "abc\ndef");
    EXPECT_EQ(view.log(), "");
    view.clearLog();
    // The range runs from after "a" to after "d" and takes in the line break, so the cut joins
    // what is left, "a" and "ef", into one line with the caret at 5 + 8 = 13.
    view.area()->setSelection(Pos{0, 0, 1}, Pos{1, 0, 1});
    view.eval("t.cut()");
    EXPECT_EQ(view.host.clipboard, "bc\nd");
    EXPECT_EQ(view.eval("JSON.stringify(t.value)"), "\"aef\"");
    EXPECT_EQ(view.log(), "input:aef onstatechange:clicked:13,16:13,16");
}

TEST(TextAreaElement, ClicksPlaceTheCaretAndADoubleClickSelectsTheLine) {
    formhost::TestClock clock;
    AreaView view(page());
    view.setText("abc");
    view.focus();
    // Moves time on so that the next click does not pair with the focusing click as a double
    // click.
    clock.advance(1.0f);
    // The content starts at x = 6, so 22 is 16 px in, which is column 2. The event reports it as 5
    // + 16 = 21.
    view.click(22, 8);
    EXPECT_EQ(view.area()->cursorPosition(), (Pos{0, 0, 2}));
    EXPECT_EQ(view.log(), "onstatechange:clicked:21,16:21,16");
    view.clearLog();
    clock.advance(0.2f);
    // The second click comes 0.2 s later and 12 px away and still counts as a double click. The
    // selection spans the three characters, from 5 to 5 + 24 = 29.
    view.click(10, 8);
    EXPECT_EQ(view.log(), "onstatechange:selected:5,16:29,16");
    EXPECT_TRUE(view.area()->isLineSelected());
    view.clearLog();
    clock.advance(0.3f);
    // The third click is a plain one again: it drops the selection and places the caret. It lands
    // 4 px into the text, exactly half a character, which goes to column 0.
    view.click(10, 8);
    EXPECT_EQ(view.log(), "onstatechange:clicked:5,16:5,16");
    EXPECT_FALSE(view.area()->hasSelection());
}

TEST(TextAreaElement, ADoubleClickSelectsEveryRowOfTheLineAndBackspaceRemovesIt) {
    formhost::TestClock clock;
    AreaView view(page());
    view.setText("ab\ncdefghij\nk");
    view.focus();
    clock.advance(1.0f);
    // At y = 24 the pointer is on the second row of the view, the first row of the second line.
    // That line wraps into "cdefg" and "hij", and the double click must take both rows. The clock
    // stands still between the two clicks.
    view.click(10, 24);
    view.click(10, 24);
    EXPECT_EQ(view.area()->getSelection(), "cdefghij");
    view.clearLog();
    // Removing a selected line takes its line break along, so no empty line stays between "ab" and
    // "k". The caret goes to the end of the line before.
    view.key(8);
    EXPECT_EQ(view.eval("JSON.stringify(t.value)"), "\"ab\\nk\"");
    EXPECT_EQ(view.area()->cursorPosition(), (Pos{0, 0, 2}));
}

TEST(TextAreaElement, DraggingSelectsWhenFocusedAndScrollsWhenNot) {
    formhost::TestClock clock;
    AreaView view(page());
    view.setText("abcde\nfghij\nklmno\npqrst\nuvwxy");
    // Unfocused: from the drag's first step the text follows the pointer (16 px up scrolls 16 px down the text).
    view.press(20, 40);
    // This step turns the press into a drag without scrolling yet. Distance counts from here, so
    // moving on to y = 14 scrolls 30 - 14 = 16 px, not the 26 px since the press.
    view.press(20, 30);
    view.press(20, 14);
    view.release(20, 14);
    view.frame();
    ASSERT_NE(view.area()->getScroll(), nullptr);
    EXPECT_EQ(view.area()->getScroll()->scrollY(), 16.0f);
    EXPECT_EQ(view.log(), "");
    // Puts the first row back at the top, so that the pointer positions below fall on the first
    // and second lines.
    view.area()->getScroll()->scrollY(0.0f);
    view.focus();
    clock.advance(1.0f);
    // Focused: every step, the last (the release) included, moves the selection's end.
    view.press(7, 4);
    // Still column 0, so the drag opens with an empty selection, 5,16:5,16. The step to (30, 20)
    // is 24 px in and on the second row: column 3, reported as 29,32. The release repeats that
    // end.
    view.press(10, 4);
    view.press(30, 20);
    view.release(30, 20);
    EXPECT_EQ(view.log(), "onstatechange:selected:5,16:5,16 onstatechange:selected:5,16:29,32 "
                          "onstatechange:selected:5,16:29,32");
    EXPECT_EQ(std::string(view.area()->getSelection().c_str()), "abcde\nfgh");
    // The caret hides while the selection shows.
    view.frame(&clock);
    EXPECT_FALSE(view.area()->isCursorVisible());
}

TEST(TextAreaElement, ASelectionOfThreeRowsPaintsThreeRectangles) {
    AreaView view(page("", "width:52px;height:50px", "::selection { background-color: rgb(1, 2, 3) }"));
    view.setText("abcdefghijklmn");
    view.focus();
    // The 14 characters wrap into rows of 5, 5 and 4. The selection covers the last 3 of the first
    // row (24 px), the whole second row (40 px) and 1 of the third (8 px).
    view.area()->setSelection(Pos{0, 0, 2}, Pos{0, 2, 1});
    view.repaint();
    const unsigned int id = view.area()->getLowID();
    std::vector<DrawCall> rects;
    // The area may fill other backgrounds too, so the colour from the ::selection rule picks out
    // the selection's rectangles.
    for (const DrawCall& c : view.draw.of("bg", id))
        if (c.c.r == 1 && c.c.g == 2 && c.c.b == 3)
            rects.push_back(c);
    ASSERT_EQ(rects.size(), 3u);
    struct Expect {
        float x, y, w;
    };
    const Expect kRows[] = {{6.0f + 16.0f, 0.0f, 24.0f}, {6.0f, 16.0f, 40.0f}, {6.0f, 32.0f, 8.0f}};
    for (size_t i = 0; i < 3; ++i) {
        const tovri::point at = rects[i].at(rects[i].rect.x, rects[i].rect.y);
        EXPECT_EQ(at.x, kRows[i].x) << i;
        EXPECT_EQ(at.y, 1.0f + kRows[i].y) << i;
        EXPECT_EQ(rects[i].rect.width, kRows[i].w) << i;
        EXPECT_EQ(rects[i].rect.height, 16.0f) << i;
    }
    // The caret is the area's line drawing, so an empty list shows that it is not painted while a
    // selection is in force.
    EXPECT_TRUE(view.draw.of("line", id).empty());
}

TEST(TextAreaElement, TypingAtTheEndOfALongTextKeepsTheCaretRowAtTheClipBottom) {
    AreaView view(page());
    view.focus();
    view.typeText("a");
    view.frame();
    EXPECT_EQ(view.area()->getScroll()->scrollY(), 0.0f);
    for (int i = 0; i < 6; ++i) {
        view.key(13);
        view.typeText("b");
        view.frame();
    }
    // Seven rows of 16 px in a clip 48 px high: the last row's bottom (112) on the clip's bottom.
    EXPECT_EQ(view.area()->getScroll()->scrollY(), 112.0f - 48.0f);
    view.repaint();
    const unsigned int id = view.area()->getLowID();
    const std::vector<DrawCall> lines = view.draw.of("line", id);
    ASSERT_EQ(lines.size(), 1u);
    const tovri::point bottom = lines[0].at(lines[0].to.x, lines[0].to.y);
    // In view coordinates: the caret's bottom is 112 px down the text, less the 64 px scrolled,
    // plus the 1 px border. Its x is one character past the content edge.
    EXPECT_EQ(bottom.y, 1.0f + 48.0f);
    EXPECT_EQ(bottom.x, 6.0f + 8.0f);
}

TEST(TextAreaElement, PlaceholderDrawsAtTheContentCornerEvenWhenScrolled) {
    AreaView view(
        page("placeholder='hint'", "width:52px;height:50px", "::-webkit-input-placeholder { color: rgb(200, 0, 0) }"));
    view.setText("1\n2\n3\n4\n5\n6");
    // Six rows are 96 px in a 48 px clip, so the text can scroll by up to 48 px and 40 is in
    // range. The check after the frame makes sure that the offset was kept before the text is
    // emptied.
    view.area()->getScroll()->scrollY(40.0f);
    view.frame();
    ASSERT_EQ(view.area()->getScroll()->scrollY(), 40.0f);
    view.eval("t.value = ''");
    view.repaint();
    const std::vector<DrawCall> texts = view.draw.of("text", view.area()->getLowID());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "hint");
    // Had the old 40 px scroll still applied, the hint would be drawn above the box at y = -39.
    EXPECT_EQ(texts[0].at().x, 6.0f);
    EXPECT_EQ(texts[0].at().y, 1.0f);
    EXPECT_EQ(texts[0].c.r, 200);
    EXPECT_EQ(texts[0].rect.width, 32.0f);
}

TEST(TextAreaElement, RowsAreDrawnInOrderAndTheCaretBlinks) {
    formhost::TestClock clock;
    AreaView view(page());
    view.setText("abcdefg\nxy");
    view.focus();
    view.repaint();
    const unsigned int id = view.area()->getLowID();
    std::vector<std::string> rows;
    for (const DrawCall& c : view.draw.of("text", id)) {
        rows.push_back(c.text);
        EXPECT_EQ(c.at().x, 6.0f);
        EXPECT_EQ(c.at().y, 1.0f + 16.0f * float(rows.size() - 1));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"abcde", "fg", "xy"}));
    // The caret: one row high, 1 px, solid; shown in the first half of every second after focus.
    const std::vector<DrawCall> carets = view.draw.of("line", id);
    ASSERT_EQ(carets.size(), 1u);
    EXPECT_EQ(carets[0].to.y - carets[0].from.y, 16.0f);
    EXPECT_EQ(carets[0].width, 1u);
    EXPECT_EQ(carets[0].style, 4);
    int shown = 0, hidden = 0;
    // Shown and hidden frames must split the 62 evenly; the tolerance of 2 allows for where in the
    // blink the counting starts.
    for (int i = 0; i < 62; ++i) {
        view.frame(&clock);
        (view.area()->isCursorVisible() ? shown : hidden) += 1;
    }
    EXPECT_NEAR(shown, 31, 2);
    EXPECT_NEAR(hidden, 31, 2);
}

TEST(TextAreaElement, ScriptPlacementFiresItsEventsAndScrolls) {
    AreaView view(page());
    view.setText("a\nb\nc\nd\ne\nf");
    view.focus();
    view.clearLog();
    // The point lies below the visible 48 px but inside the text: y = 85 falls in the row from 80
    // to 96, row 5.
    view.eval("t.updateCursorPosition(7, 85)");
    EXPECT_EQ(view.area()->cursorPosition(), (Pos{5, 0, 0}));
    EXPECT_EQ(view.log(), "onstatechange:clicked:5,96:5,96");
    // The scroll changes during the call, with no frame in between, by just enough to bring the
    // bottom of row 5 to the bottom of the clip.
    EXPECT_EQ(view.area()->getScroll()->scrollY(), 96.0f - 48.0f);
    view.clearLog();
    // Without a selection in force the selection operations fire nothing.
    view.eval("t.updateSelectionHead(7, 4); t.updateSelectionTail(7, 4)");
    EXPECT_EQ(view.log(), "");
}

TEST(TextAreaElement, ValueAndPlaceholderFromScriptFireNothing) {
    AreaView view(page("placeholder='p'"));
    view.focus();
    view.typeText("typed");
    view.clearLog();
    EXPECT_EQ(view.eval("t.value = 'zzz'; t.placeholder = 'q'; t.value + '|' + t.placeholder"), "zzz|q");
    view.repaint();
    const std::vector<DrawCall> texts = view.draw.of("text", view.area()->getLowID());
    // A single text drawing shows that the placeholder stays away while there is a value.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "zzz");
    EXPECT_EQ(view.eval("t.value = null; t.value"), "null");
    EXPECT_EQ(view.log(), "");
    // A value that is not a function can be set as the handler and reads back unchanged.
    EXPECT_EQ(view.eval("t.oninput = 5; t.oninput"), "5");
}

TEST(TextAreaElement, CommittedTextWithFinishBlursOnce) {
    AreaView view(page());
    view.focus();
    view.typeText("ab");
    view.clearLog();
    // The committed text takes the place of the "ab" typed before instead of being added to it, so
    // the value is "abc" and not "ababc". The finish then fires change, ends the input method and
    // blurs, in that order in the log.
    EXPECT_EQ(view.typeText("abc", true, true), 0);
    EXPECT_EQ(view.eval("JSON.stringify(t.value)"), "\"abc\"");
    // The caret follows the committed text to its end (after "abc").
    EXPECT_EQ(view.log(), "input:abc onstatechange:clicked:29,16:29,16 change:abc blur");
    EXPECT_EQ(view.window()->getInputMethod(), nullptr);
    EXPECT_EQ(view.window()->onKeyBoardInput(tovri::stringT("x"), false, false, false), -999);
}

TEST(TextAreaElement, TextBetweenTheTagsIsTheInitialValue) {
    // Uses the plain view because page() leaves nothing between the tags. The line break in the
    // content must split it into two blocks.
    formhost::View view("<html><body><textarea id='t'>first\nsecond</textarea></body></html>");
    auto* t = dynamic_cast<H5ElementTextArea*>(view.byId("t"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t->getValue().c_str()), "first\nsecond");
    EXPECT_EQ(t->getBlocks().size(), 2u);
}

TEST(TextAreaElement, AnAreaThatEndsWhileActiveTakesNoMoreHostText) {
    AreaView view(page());
    {
        // The element is not added to the page, and this pointer goes out of scope at the end of
        // the block while the area is still the window's input method.
        tovri::ObjectPtr<tovri::H5Element> made = view.document()->createElement("textarea");
        auto* t = dynamic_cast<H5ElementTextArea*>(made.get());
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(view.window()->activateInput(t));
        EXPECT_EQ(view.window()->getInputMethod(), static_cast<tovri::IInputMethod*>(t));
    }
    // The window must let go of the area when it ends; a pointer kept here would send the next
    // host text to a freed object.
    EXPECT_EQ(view.window()->getInputMethod(), nullptr);
    EXPECT_EQ(view.window()->onKeyBoardInput(tovri::stringT("late"), false, false, false), -999);
}

TEST(TextAreaElement, StartingTextWrapsAtTheContentWidthAndAgainWhenItChanges) {
    AreaView view(page("value='abcdefghij\nxy'"));
    H5ElementTextArea* t = view.area();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->getBlocks().size(), 2u);
    // Side borders and paddings take 12 of the 52 px, which leaves 40 px, or 5 characters a row.
    // The widths set below leave 80 px (10 characters) and 16 px (2 characters).
    EXPECT_EQ(t->getBlocks()[0]->rows, (std::vector<tovri::stringT>{"abcde", "fghij"}));
    EXPECT_EQ(t->totalRows(), 3);
    // The caret keeps its place in the text through a re-wrap.
    t->setCursor(Pos{0, 1, 2}); // after "abcdefg"
    view.eval("t.style.width = '92px'");
    view.frame();
    EXPECT_EQ(t->getBlocks()[0]->rows, (std::vector<tovri::stringT>{"abcdefghij"}));
    EXPECT_EQ(t->totalRows(), 2);
    // The first row of a block counts the rows of the blocks before it, so it has to follow when
    // an earlier block re-wraps: the first line now takes one row, not two.
    EXPECT_EQ(t->getBlocks()[1]->firstRow, 1);
    EXPECT_EQ(t->cursorPosition(), (Pos{0, 0, 7}));
    view.repaint();
    std::vector<std::string> rows;
    for (const DrawCall& c : view.draw.of("text", t->getLowID()))
        rows.push_back(c.text);
    EXPECT_EQ(rows, (std::vector<std::string>{"abcdefghij", "xy"}));
    view.eval("t.style.width = '28px'");
    view.frame();
    EXPECT_EQ(t->getBlocks()[0]->rows, (std::vector<tovri::stringT>{"ab", "cd", "ef", "gh", "ij"}));
    // The caret is still 7 characters into the line: three full rows of 2, then column 1.
    EXPECT_EQ(t->cursorPosition(), (Pos{0, 3, 1}));
}

TEST(TextAreaElement, EnterOnTheLastVisibleRowScrollsTheNewRowIntoViewAtOnce) {
    AreaView view(page());
    view.focus();
    view.typeText("a");
    view.key(13);
    view.typeText("b");
    view.key(13);
    view.typeText("c");
    view.frame();
    ASSERT_NE(view.area()->getScroll(), nullptr);
    EXPECT_EQ(view.area()->getScroll()->scrollY(), 0.0f); // three rows fill the clip (48 px)
    view.key(13);
    // Checked before a frame runs: the key itself must scroll. Four rows are 64 px, 16 more than
    // the clip.
    EXPECT_EQ(view.area()->getScroll()->scrollY(), 16.0f);
    view.repaint();
    const std::vector<DrawCall> lines = view.draw.of("line", view.area()->getLowID());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].at(lines[0].to.x, lines[0].to.y).y, 1.0f + 48.0f);
}

// Wrapping sums the widths of single code points, each measured once: typing into a long line does not measure
// the line again, and a paste measures its distinct characters.
TEST(TextAreaElement, EditsMeasureEachCharacterOnce) {
    AreaView view(page());
    view.focus();
    long before = view.draw.measuredCodePoints;
    constexpr int kTyped = 400;
    for (int k = 0; k < kTyped; ++k) {
        view.typeText("x");
        view.frame();
    }
    // Measuring the whole line again after each character would add up to 1 + 2 + ... + 400 =
    // 80200 code points; the limit here is 3200.
    EXPECT_LE(view.draw.measuredCodePoints - before, 8 * kTyped);
    ASSERT_EQ(view.area()->getBlocks().size(), 1u);
    EXPECT_EQ(view.area()->getBlocks()[0]->rowCount, kTyped / 5);
    before = view.draw.measuredCodePoints;
    view.host.clipboard = std::string(4096, 'y') + "\n" + std::string(4096, 'z');
    view.key(86, kCtrl);
    view.frame();
    // The paste holds 8192 letters but just two different ones. The limit is half its length, so
    // even a single pass that measured each letter would fail.
    EXPECT_LE(view.draw.measuredCodePoints - before, 4096);
}

// Inserting into or deleting from a wrapped line gives the rows a wrap of the whole line gives.
TEST(TextAreaElement, EditsInsideAWrappedLineRewrapFromTheEditedRow) {
    // The position is where the caret stands before the edit, in rows of the text as wrapped at 5
    // characters.
    struct Case {
        Pos at;
        const char* typed; // null: Backspace
    };
    // The 26 letters wrap into five full rows and "z". The second case inserts one code point of
    // four bytes. The third deletes from column 0 of row 3, so the letter removed, "o", is the end
    // of row 2 and wrapping has to restart above the caret's row. The last starts at the end of
    // row 1 and removes "j".
    const Case kCases[] = {{Pos{0, 2, 3}, "QQ"},
                           {Pos{0, 0, 1}, "\xF0\x9F\x98\x80"},
                           {Pos{0, 3, 0}, nullptr},
                           {Pos{0, 4, 2}, "x"},
                           {Pos{0, 1, 5}, nullptr}};
    for (const Case& c : kCases) {
        AreaView view(page());
        view.setText("abcdefghijklmnopqrstuvwxyz");
        view.focus();
        view.area()->setCursor(c.at);
        if (c.typed)
            view.typeText(c.typed);
        else
            view.key(8);
        view.frame();
        // Both are copies, because setting the value below builds the blocks anew and the rows
        // from the edit are needed afterwards.
        const std::vector<tovri::stringT> rows = view.area()->getBlocks()[0]->rows;
        const tovri::stringT text = view.area()->getBlocks()[0]->text;
        // Setting the edited text as a fresh value wraps the line from its start, which gives the
        // rows that the edit must have reached.
        view.area()->setValue(text);
        view.frame();
        EXPECT_EQ(rows, view.area()->getBlocks()[0]->rows) << c.at.row << ":" << c.at.column;
    }
}

} // namespace
