// Fields as a page author meets them through the host's input: a click on a field reaches the field's own
// handlers before its parent's, Tab and Shift+Tab move the focus between fields, the on... properties of focus
// and blur are called, a text area's caret follows the text entered, and a drag ends with "drop" before "dragend".
#include <gtest/gtest.h>

#include "../../../../support/FormHost.h"

namespace {

constexpr int kTab = 9;
// Goes in as the second argument of key(), a modifier held with Tab, not as a key press of its
// own.
constexpr uint8_t kShift = 0x10;

// Three inputs and a text area stacked down the page (each 100 × 20 at x 0), then a plain box.
const char kFields[] = "<html><body style='margin:0'>"
                       "<div id='form'>"
                       "<input id='a' style='width:100px;height:20px'/>"
                       "<input id='b' style='width:100px;height:20px'/>"
                       "<input id='c' style='width:100px;height:20px'/>"
                       "<textarea id='t' style='width:100px;height:20px'></textarea>"
                       "<div id='plain' style='width:100px;height:20px'></div>"
                       "</div>"
                       "<script>var log = []; var current = '';"
                       "function focused() { return current; }"
                       "['a','b','c','t'].forEach(function (id) { var e = document.getElementById(id);"
                       "  e.addEventListener('focus', function () { current = id; });"
                       "  e.addEventListener('blur', function () { if (current === id) current = ''; }); });"
                       "</script></body></html>";

// Gives an empty string both when the view has no document and when no element has the focus, so a
// test can compare with "" to mean that nothing is focused.
std::string focusedId(formhost::View& view) {
    tovri::H5Document* doc = view.document();
    tovri::H5Element* e = doc ? doc->getFocusedElement().get() : nullptr;
    return e ? std::string(e->getID().c_str()) : std::string();
}

// The rows stack 20 px apart, so y 10 falls on input a and y 70 on the text area t, which covers y
// 60 to 80. The same checks thus run on both kinds of field.
TEST(FieldClick, AFieldsOwnClickHandlersRunBeforeItsParents) {
    struct Case {
        const char* id;
        int y;
    } const kCases[] = {{"a", 10}, {"t", 70}};
    // A new view for each case keeps the handlers, the log and the focus of the first field out of
    // the second field's run.
    for (const Case& c : kCases) {
        formhost::TestClock clock;
        formhost::View view(kFields);
        ASSERT_TRUE(view.loaded);
        // f is declared as a page global so that the later script can replace its onclick. The
        // property is set before the listener is added, and the expected log relies on that order.
        view.eval(std::string("var f = document.getElementById('") + c.id +
                  "'); f.onclick = function (e) { log.push('own:' + e.target.id); };"
                  "f.addEventListener('click', function () { log.push('listener'); });"
                  "document.getElementById('form').addEventListener('click', function (e) {"
                  "  log.push('parent:' + e.target.id); });");
        view.click(50, c.y);
        view.frame(&clock);
        EXPECT_EQ(view.eval("log.join(',')"), std::string("own:") + c.id + ",listener,parent:" + c.id) << c.id;
        // A field that stops the click keeps it from the parent.
        view.eval("log = []; f.onclick = function (e) { log.push('own'); e.stopPropagation(); };");
        clock.advance(1.0f);
        view.click(50, c.y);
        view.frame(&clock);
        // Assigning onclick again replaced the first handler, so no "own:" entry with an id
        // appears. The listener on the same field still runs, because stopPropagation holds the
        // click back only from the ancestors.
        EXPECT_EQ(view.eval("log.join(',')"), "own,listener") << c.id;
    }
}

TEST(FieldFocus, TabAndShiftTabMoveAcrossTheFieldsInDocumentOrder) {
    formhost::TestClock clock;
    formhost::View view(kFields);
    ASSERT_TRUE(view.loaded);
    view.click(50, 10);
    view.frame(&clock);
    ASSERT_EQ(focusedId(view), "a");
    // Starts from a, which the click focused. The last step wraps from t to a: the plain box after
    // the text area has no tabindex and is no stop.
    const char* const kForward[] = {"b", "c", "t", "a"};
    for (const char* id : kForward) {
        view.key(kTab);
        view.frame(&clock);
        EXPECT_EQ(focusedId(view), id);
        // The page's blur handler clears current only if it still names the field being left, so
        // this holds whichever of the two events comes first.
        EXPECT_EQ(view.eval("focused()"), id) << "the page's focus and blur handlers agree";
    }
    // The forward round ended on a, so the first Shift+Tab wraps back to t. The list stops at b,
    // the field that must then receive the typed text.
    const char* const kBackward[] = {"t", "c", "b"};
    for (const char* id : kBackward) {
        view.key(kTab, kShift);
        view.frame(&clock);
        EXPECT_EQ(focusedId(view), id);
    }
    // The focused field takes the typed text.
    view.typeText("typed", true);
    view.frame(&clock);
    EXPECT_EQ(view.eval("document.getElementById('b').value"), "typed");
}

// The stops are a, box and z. A negative tabindex takes skip out of the order, hidden sits inside
// a box that is not displayed, and gone is itself not displayed.
TEST(FieldFocus, TabStopsAtTabindexBoxesAndSkipsHiddenFields) {
    formhost::TestClock clock;
    formhost::View view("<html><body style='margin:0'>"
                        "<input id='a' style='width:100px;height:20px'/>"
                        "<div id='skip' tabindex='-1' style='height:20px'></div>"
                        "<div id='box' tabindex='0' style='height:20px'></div>"
                        "<div style='display:none'><input id='hidden'/></div>"
                        "<input id='gone' style='display:none'/>"
                        "<input id='z' style='width:100px;height:20px'/></body></html>");
    ASSERT_TRUE(view.loaded);
    // Nothing focused: Tab starts at the first stop, Shift+Tab at the last.
    view.key(kTab);
    // Read with no frame in between: the focus has to move while the key is being handled.
    EXPECT_EQ(focusedId(view), "a");
    view.key(kTab);
    EXPECT_EQ(focusedId(view), "box");
    view.key(kTab);
    EXPECT_EQ(focusedId(view), "z");
    view.eval("document.getElementById('z').blur()");
    // Makes sure that Shift+Tab starts with nothing focused. If z had kept the focus, the step
    // back would lead to box instead.
    ASSERT_EQ(focusedId(view), "");
    view.key(kTab, kShift);
    EXPECT_EQ(focusedId(view), "z");
}

TEST(FieldFocus, APageThatPreventsTabKeepsTheFocus) {
    formhost::TestClock clock;
    formhost::View view(kFields);
    ASSERT_TRUE(view.loaded);
    view.eval("document.getElementById('a').addEventListener('keydown', function (e) {"
              "  if (e.Key === 9) { log.push('kept'); e.preventDefault(); } });");
    view.click(50, 10);
    view.frame(&clock);
    ASSERT_EQ(focusedId(view), "a");
    view.key(kTab);
    view.frame(&clock);
    EXPECT_EQ(focusedId(view), "a");
    // The entry proves that the key reached the page, so the focus stayed because of
    // preventDefault and not because Tab got lost.
    EXPECT_EQ(view.eval("log.join(',')"), "kept");
}

TEST(FieldFocus, OnfocusAndOnblurPropertiesAreCalled) {
    formhost::TestClock clock;
    formhost::View view(kFields);
    ASSERT_TRUE(view.loaded);
    view.eval("['a','b','t'].forEach(function (id) { var e = document.getElementById(id);"
              "  e.onfocus = function (ev) { log.push('focus:' + id + ':' + ev.type); };"
              "  e.onblur = function () { log.push('blur:' + id); };"
              "  e.onfocusin = function () { log.push('in:' + id); };"
              "  e.onfocusout = function () { log.push('out:' + id); }; });");
    EXPECT_EQ(view.eval("typeof document.getElementById('a').onfocus"), "function");
    view.click(50, 10);
    view.frame(&clock);
    view.click(50, 30);
    view.frame(&clock);
    view.eval("document.getElementById('t').focus()");
    // The field being left gets blur and focusout before the next one gets focus and focusin. The
    // last move comes from script and its events are read without a frame, so they must fire
    // within the focus() call. Nothing takes the focus from t, hence no blur for it.
    EXPECT_EQ(view.eval("log.join(',')"),
              "focus:a:focus,in:a,blur:a,out:a,focus:b:focus,in:b,blur:b,out:b,focus:t:focus,in:t");
}

TEST(TextAreaCaret, TextEnteredPutsTheCaretAtItsEnd) {
    formhost::TestClock clock;
    formhost::View view(kFields);
    ASSERT_TRUE(view.loaded);
    view.click(50, 70);
    view.frame(&clock);
    view.typeText("short", true);
    view.frame(&clock);
    view.typeText("a longer line\nand a second", true);
    // With true the entered text replaces the whole value, with false it goes in at the caret. A
    // caret left at index 5, the end of "short", would give "a lon!ger line".
    view.frame(&clock);
    // Typing goes on at the end of what was entered.
    view.typeText("!", false);
    view.frame(&clock);
    EXPECT_EQ(view.eval("document.getElementById('t').value"), "a longer line\nand a second!");
    // Entered text shorter than the caret's old place: still at the end.
    view.typeText("xy", true);
    // The caret stood on the second line after 13 characters, a place that does not exist in the
    // two-character value.
    view.frame(&clock);
    view.typeText("z", false);
    view.frame(&clock);
    EXPECT_EQ(view.eval("document.getElementById('t').value"), "xyz");
}

// The page's dragend handler resets dragging to null, so a drop that came later would log
// "drop:null".
TEST(Drag, DropComesBeforeDragendAndSeesTheDragState) {
    formhost::TestClock clock;
    formhost::View view("<html><body style='margin:0'>"
                        "<div id='card' draggable='true' style='width:50px;height:50px'></div>"
                        "<div id='column' style='width:100px;height:100px'></div>"
                        "<script>var log = []; var dragging = null;"
                        "var card = document.getElementById('card'), column = document.getElementById('column');"
                        "card.ondragstart = function (e) { dragging = e.dragged.id; log.push('dragstart'); };"
                        "card.ondragend = function () { log.push('dragend'); dragging = null; };"
                        "column.ondrop = function () { log.push('drop:' + dragging); column.appendChild(card); };"
                        "</script></body></html>");
    ASSERT_TRUE(view.loaded);
    view.moveTo(20, 20);
    view.press(20, 20);
    // The card covers y 0 to 50 and the column y 50 to 150. The moves at 30, 50, 70, 90 and 110
    // carry the pointer off the card and end inside the column, at the point of release.
    for (int y = 30; y <= 110; y += 20)
        twViewMouseEvent(view.id, 20, y, 0, 1, true);
    view.release(20, 110);
    view.frame(&clock);
    EXPECT_EQ(view.eval("log.join(',')"), "dragstart,drop:card,dragend");
    // The drop handler moves the card to a new parent in the middle of the drag, and the card must
    // still receive its dragend afterwards.
    EXPECT_EQ(view.eval("card.parentNode.id"), "column");
}

} // namespace
