// The single-line input driven as a host drives it: focus and the host's input method, text from the host, keys,
// the clipboard, presses, script members, and what it paints with the fixed-advance font (content x = 7: border 2
// and padding 5).
#include <gtest/gtest.h>

#include "../../../../support/FormHost.h"
#include "core/html/elements/H5ElementInput.h"

#include <string>

namespace {

using formhost::RecordingHostWindow;
using tovri::H5ElementInput;

constexpr uint8_t kCtrl = 0x04;

// A page with one input at the view's origin whose events go to the script array "log".
std::string page(const std::string& attributes, const std::string& style = "") {
    return "<html><head><style>" + style + "</style></head><body style='margin:0;padding:0'><input id='i' " +
           attributes +
           "></input><script>var log = []; var i = document.getElementById('i');"
           "i.addEventListener('input', e => log.push('input:' + e.data));"
           "i.addEventListener('change', e => log.push('change:' + e.data));"
           "i.addEventListener('statechange', e => log.push(e.type + ':' + e.state + ':' + e.start + ':' + e.end));"
           "i.addEventListener('blur', e => log.push('blur'));"
           "</script></body></html>";
}

struct InputView : formhost::View {
    explicit InputView(const std::string& html) : formhost::View(html) {}
    H5ElementInput* input() const { return dynamic_cast<H5ElementInput*>(byId("i")); }
    std::string log() { return eval("log.join(' ')"); }
    void clearLog() { eval("log.length = 0"); }
    // A press and release at local (x, 10) of the input, which sits at the view's origin.
    void clickAt(int x) { click(x, 10); }
    void focus() {
        clickAt(50);
        frame();
    }
};

TEST(InputElement, FactoryMakesTheInputWithItsScriptClass) {
    formhost::View view(page("value='abc'"));
    ASSERT_TRUE(view.loaded);
    auto* input = dynamic_cast<H5ElementInput*>(view.byId("i"));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->getType(), 0x1003u);
    EXPECT_STREQ(input->SCRIPT_typename(), "H5ElementInput");
    EXPECT_EQ(view.eval("String(i) + '|' + (Object.getPrototypeOf(H5ElementInput.prototype) === "
                        "H5ElementTag.prototype) + '|' + i.value"),
              "[H5ElementInput object]|true|abc");
    EXPECT_EQ(view.eval("try { new H5ElementInput() } catch (e) { e.message }"), "Illegal constructor");
}

TEST(InputElement, FocusActivatesTheHostInputMethod) {
    struct Case {
        const char* attributes;
        int keyboard;
    };
    const Case kCases[] = {{"value='abc' placeholder='hint'", 0},
                           {"type='password' value='abc' placeholder='hint'", 2}};
    for (const Case& c : kCases) {
        InputView view(page(c.attributes));
        ASSERT_NE(view.input(), nullptr);
        view.focus();
        ASSERT_EQ(view.host.activations.size(), 1u) << c.attributes;
        EXPECT_EQ(view.host.activations[0].keyboardType, c.keyboard);
        EXPECT_EQ(view.host.activations[0].text, "abc");
        EXPECT_EQ(view.host.activations[0].hint, "hint");
        EXPECT_EQ(view.window()->getInputMethod(), static_cast<tovri::IInputMethod*>(view.input()));
    }
}

TEST(InputElement, TypedLettersFireInputAndHiddenThenChangeBeforeBlur) {
    InputView view(page(""));
    view.focus();
    view.clearLog();
    for (const char* letter : {"a", "b", "c"})
        EXPECT_EQ(view.typeText(letter), 0);
    EXPECT_EQ(view.eval("i.value"), "abc");
    view.frame();
    EXPECT_EQ(view.input()->getCaret(), 3u);
    EXPECT_EQ(view.log(), "onstatechange:hidden:0:0 input:a onstatechange:hidden:0:0 input:ab "
                          "onstatechange:hidden:0:0 input:abc");
    view.clearLog();
    view.key(13); // Enter blurs
    EXPECT_EQ(view.log(), "change:abc blur onstatechange:hidden:0:0");
    EXPECT_EQ(view.host.deactivations, 1);
    EXPECT_EQ(view.window()->getInputMethod(), nullptr);
    // Host text after the blur reaches no element (the exported entry answers 0 whatever the window says).
    EXPECT_EQ(view.window()->onKeyBoardInput("x", false, false, false), -999);
    EXPECT_EQ(view.typeText("x"), 0);
    EXPECT_EQ(view.eval("i.value"), "abc");
}

TEST(InputElement, InsertionInsideReplaceAllAndCommits) {
    InputView view(page("value='abc'"));
    view.focus();
    view.key(36); // Home
    view.key(39); // Right: caret 1
    view.clearLog();
    view.typeText("xy");
    EXPECT_EQ(view.eval("i.value"), "axybc");
    EXPECT_EQ(view.input()->getCaret(), 3u);
    EXPECT_EQ(view.log(), "onstatechange:hidden:0:0 input:axybc");

    view.clearLog();
    view.typeText("hello", false, false, true);
    EXPECT_EQ(view.eval("i.value"), "hello");
    EXPECT_EQ(view.log(), "input:hello");

    // Committing the current value is no change at the blur.
    view.key(13);
    view.focus();
    view.clearLog();
    view.typeText("hello", true, false);
    EXPECT_EQ(view.log(), "input:hello");
    view.key(13);
    EXPECT_EQ(view.log(), "input:hello blur onstatechange:hidden:0:0");

    // Committed with finish: blur and the host's input method closes; "change" only for a text other than the
    // one the input had at focus.
    view.focus();
    view.clearLog();
    const int closed = view.host.deactivations;
    EXPECT_EQ(view.typeText("hello", true, true), 0);
    EXPECT_EQ(view.log(), "input:hello blur");
    EXPECT_EQ(view.host.deactivations, closed + 1);
    view.focus();
    view.clearLog();
    EXPECT_EQ(view.typeText("world", true, true), 0);
    EXPECT_EQ(view.log(), "input:world change:world blur");
}

TEST(InputElement, KeysEditMoveAndUseTheClipboard) {
    InputView view(page("value='abc'"));
    view.focus();
    tovri::H5ElementInput* input = view.input();

    view.clearLog();
    view.key(65, kCtrl); // select all
    EXPECT_EQ(view.log(), "onstatechange:selected:31:7 onstatechange:hidden:0:0");
    EXPECT_TRUE(input->hasSelection());

    view.clearLog();
    view.key(88, kCtrl); // cut: on the clipboard, no "input"
    EXPECT_EQ(view.host.clipboard, "abc");
    EXPECT_EQ(view.eval("i.value"), "");
    EXPECT_EQ(view.log(), "onstatechange:hidden:0:0");

    view.clearLog();
    view.key(86, kCtrl); // paste
    EXPECT_EQ(view.eval("i.value"), "abc");
    EXPECT_EQ(view.log(), "onstatechange:hidden:0:0 input:abc onstatechange:hidden:0:0");

    view.key(65, kCtrl);
    view.clearLog();
    view.key(8); // Backspace with a selection
    EXPECT_EQ(view.eval("i.value"), "");
    EXPECT_EQ(view.log(), "input: onstatechange:hidden:0:0");

    view.typeText("abc");
    input->updateTextStatus("abc", 0, 3); // caret 0 with the selection [0, 3)
    view.frame();
    view.clearLog();
    view.key(37); // Left collapses the selection to its start
    EXPECT_FALSE(input->hasSelection());
    EXPECT_EQ(input->getCaret(), 0u);
    input->updateTextStatus("abc", 2, 0);
    view.key(39); // Right to its end
    EXPECT_FALSE(input->hasSelection());
    EXPECT_EQ(input->getCaret(), 2u);
    input->updateTextStatus("abc", 0, 3);
    view.frame();
    view.clearLog();
    view.key(38); // Up clears it without moving the caret
    EXPECT_FALSE(input->hasSelection());
    EXPECT_EQ(input->getCaret(), 0u);
    view.key(40); // Down: only the state
    EXPECT_EQ(view.log(), "onstatechange:hidden:0:0 onstatechange:hidden:0:0");
    view.key(46); // Delete at 0
    EXPECT_EQ(view.eval("i.value"), "bc");
    view.key(35); // End
    view.key(8);
    EXPECT_EQ(view.eval("i.value"), "b");
}

// A press on the focused input and a drag select from the press point to the pointer; ctrl + C copies the
// selection without an edit.
TEST(InputElement, DragSelectsAndCopyLeavesTheValue) {
    formhost::TestClock clock(70.0f);
    InputView view(page("value='abcdef'"));
    view.focus();
    clock.advance(1.0f); // not a double press
    view.press(10, 10);  // caret 0 (local x 10 is before the first character's right edge at 15)
    twViewMouseEvent(view.id, 40, 10, 0, 1, true); // held and moved: anchor 4 (x 40 is past 7 + 32)
    view.release(40, 10);
    view.frame();
    ASSERT_TRUE(view.input()->hasSelection());
    EXPECT_EQ(std::string(view.input()->getSelection().c_str()), "abcd");
    view.clearLog();
    view.key(67, kCtrl);
    EXPECT_EQ(view.host.clipboard, "abcd");
    EXPECT_EQ(view.eval("i.value"), "abcdef");
    EXPECT_EQ(view.log(), "onstatechange:hidden:0:0");
    // updateSelectionTail moves the anchor end of the selection.
    EXPECT_EQ(view.eval("log.length = 0; i.updateSelectionTail(24); log.join(' ')"), "onstatechange:selected:7:23");
}

TEST(InputElement, ClipboardModesOfTheHost) {
    struct Case {
        RecordingHostWindow::Clipboard mode;
        const char* pasted;
    };
    const Case kCases[] = {{RecordingHostWindow::Clipboard::kDefault, "noClipboard"},
                           {RecordingHostWindow::Clipboard::kNull, ""}};
    for (const Case& c : kCases) {
        InputView view(page(""));
        view.host.clipboardMode = c.mode;
        view.focus();
        view.clearLog();
        view.key(86, kCtrl);
        EXPECT_EQ(view.eval("i.value"), c.pasted);
        EXPECT_EQ(view.log(), std::string("onstatechange:hidden:0:0 input:") + c.pasted + " onstatechange:hidden:0:0");
    }
}

TEST(InputElement, DoublePressSelectsAllAndClickPlacesTheCaret) {
    formhost::TestClock clock(50.0f);
    InputView view(page("value='abc'"));
    view.frame(&clock);
    view.clearLog();
    view.clickAt(24); // caret 2 (positions 8, 16, 24 after x 7), reported at 16 + 7
    EXPECT_EQ(view.input()->getCaret(), 2u);
    EXPECT_EQ(view.log(), "onstatechange:clicked:23:23");
    clock.advance(0.1f);
    view.clearLog();
    view.clickAt(24); // within 0.3 s: everything
    EXPECT_TRUE(view.input()->hasSelection());
    EXPECT_EQ(view.eval("i.value"), "abc");
    EXPECT_EQ(view.log(), "onstatechange:selected:31:7");
    clock.advance(0.1f);
    view.clickAt(18); // a third press starts afresh
    EXPECT_FALSE(view.input()->hasSelection());
    EXPECT_EQ(view.input()->getCaret(), 1u);
    clock.advance(1.0f);
    view.clickAt(100);
    EXPECT_EQ(view.input()->getCaret(), 3u);
}

TEST(InputElement, ScriptMembers) {
    InputView view(page("value='abc' placeholder='p'"));
    view.clearLog();
    EXPECT_EQ(view.eval("i.value = 'set'; i.value + '|' + log.length"), "set|0");
    EXPECT_EQ(view.eval("i.value = null; i.value"), "null");
    EXPECT_EQ(view.eval("i.value = undefined; i.value"), "undefined");
    EXPECT_EQ(view.eval("i.placeholder = 'q'; i.placeholder"), "q");
    EXPECT_EQ(view.eval("i.value = 'abc'; i.copy(); log.length"), "0");
    EXPECT_EQ(view.host.clipboard, "");
    EXPECT_EQ(view.eval("var n = 0; i.oninput = function(e) { n++; }; typeof i.oninput"), "function");
    view.frame();
    EXPECT_EQ(view.eval("i.updateCursorPosition(); log.join(' ')"), "onstatechange:clicked:7:7");
    EXPECT_EQ(view.input()->getCaret(), 0u);
    EXPECT_EQ(view.eval("log.length = 0; i.updateSelectionHead(20); log.length"), "0");
    view.focus();
    view.typeText("z");
    EXPECT_EQ(view.eval("n"), "1");
    EXPECT_EQ(view.eval("i.oninput = null; String(i.oninput)"), "undefined");
    EXPECT_EQ(view.eval("try { Object.getOwnPropertyDescriptor(H5ElementInput.prototype, 'value').get.call({}) } "
                        "catch (e) { e.message }")
                  .find("expect type"),
              0u);
}

TEST(InputElement, AcceptGivesTheFileFilter) {
    struct Case {
        const char* accept;
        const char* filter;
    };
    const Case kCases[] = {
        {"image/png,image/gif", "All files (*.*) |*.png |*.gif"},
        {".png, .jpg", "All files (*.*) |*.png |* .jpg"},
        {"image/*", "All files (*.*)"},
    };
    for (const Case& c : kCases) {
        InputView view(page(std::string("accept='") + c.accept + "'"));
        ASSERT_NE(view.input(), nullptr);
        EXPECT_EQ(std::string(view.input()->getFilterText().c_str()), c.filter) << c.accept;
    }
}

// Copy and cut of a password field put nothing on the clipboard and leave the text; paste still works.
TEST(InputElement, APasswordNeverReachesTheClipboard) {
    InputView view(page("type='password' value='secret'"));
    view.focus();
    view.host.clipboard = "kept";
    view.key(65, kCtrl);
    view.key(67, kCtrl);
    view.key(88, kCtrl);
    EXPECT_TRUE(view.input()->hasSelection());
    view.eval("i.copy(); i.cut()");
    EXPECT_EQ(view.host.clipboard, "kept");
    EXPECT_EQ(view.eval("i.value"), "secret");
    for (const std::string& call : view.host.calls)
        EXPECT_EQ(call.find("setClipboard"), std::string::npos) << call;
    view.key(86, kCtrl);
    EXPECT_EQ(view.eval("i.value"), "kept");
}

TEST(InputElement, TextFromTheHostAndTheClipboardLosesItsLineBreaks) {
    struct Case {
        const char* how;
        const char* text;
        const char* value;
    };
    const Case kCases[] = {{"paste", "a\r\nb\nc\r", "ababc"},
                           {"insert", "x\ny", "abxy"},
                           {"replaceAll", "p\rq\n", "pq"},
                           {"commit", "1\n2", "12"}};
    for (const Case& c : kCases) {
        InputView view(page("value='ab'"));
        view.focus();
        const std::string how = c.how;
        if (how == "paste") {
            view.host.clipboard = c.text;
            view.key(86, kCtrl);
        } else if (how == "insert") {
            view.typeText(c.text);
        } else {
            view.typeText(c.text, how == "commit", false, how == "replaceAll");
        }
        const std::string expected = c.value;
        EXPECT_EQ(view.eval("i.value"), expected) << c.how;
        view.frame();
        EXPECT_EQ(view.input()->getChars().length(), expected.size()) << c.how;
    }
}

// A keystroke measures the character it brought (against the one before it); a paste what it brought. The
// positions stay the running sum of the advances.
TEST(InputElement, EditsMeasureOnlyWhatTheyBring) {
    InputView view(page(""));
    view.focus();
    long before = view.draw.measuredCodePoints;
    constexpr int kTyped = 400;
    for (int k = 0; k < kTyped; ++k) {
        view.typeText("x");
        view.frame();
    }
    EXPECT_LE(view.draw.measuredCodePoints - before, 8 * kTyped);
    before = view.draw.measuredCodePoints;
    view.host.clipboard = std::string(4096, 'y');
    view.key(86, kCtrl);
    view.frame();
    EXPECT_LE(view.draw.measuredCodePoints - before, 4 * 4096);
    before = view.draw.measuredCodePoints;
    view.key(36); // Home
    view.typeText("\xE2\x82\xAC");
    view.key(39);
    view.key(46); // Delete
    view.frame();
    EXPECT_LE(view.draw.measuredCodePoints - before, 64);
    const std::vector<int32_t>& positions = view.input()->getCharPositions();
    ASSERT_EQ(positions.size(), size_t(kTyped + 4096));
    for (size_t k = 0; k < positions.size(); ++k)
        ASSERT_EQ(positions[k], int32_t(8 * (k + 1))) << k;
    EXPECT_EQ(view.input()->getTextWidth(), 8.0f * float(positions.size()));
    EXPECT_EQ(view.input()->getCaretX(), 16.0f);
}

} // namespace
