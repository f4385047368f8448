// What a user of either editable element relies on, each case run on the input and on the text area: one focus
// per click, "change" only for a changed value, editing that goes on after the clipboard, a selection that an
// arrow key collapses, and the caret after a character whose right half was clicked. Fixed-advance font (8 px per
// code point); the input's text starts at x 7 (border 2, padding 5), the text area's at x 6 (border 1, padding 5).
#include <gtest/gtest.h>

#include "../../../../support/FormHost.h"
#include "core/html/elements/H5ElementInput.h"
#include "core/html/elements/H5ElementTextArea.h"

#include <string>

namespace {

using tovri::H5ElementInput;
using tovri::H5ElementTextArea;
using Pos = H5ElementTextArea::Position;

constexpr uint8_t kCtrl = 0x04;

enum class Kind { kInput, kTextArea };

const char* name(Kind kind) {
    return kind == Kind::kInput ? "input" : "textarea";
}

// One element with id 'e' at the view's origin; focus, blur, change and input go to the script array "log".
std::string page(Kind kind, const std::string& value = "") {
    const std::string tag = kind == Kind::kInput
                                ? "<input id='e' value='" + value + "'></input>"
                                : "<textarea id='e' style='width:52px;height:50px'>" + value + "</textarea>";
    return "<html><body style='margin:0;padding:0'>" + tag +
           "<script>var log = []; var e = document.getElementById('e');"
           "['focus', 'blur', 'change', 'input'].forEach(t => e.addEventListener(t, ev => "
           "log.push(t == 'change' || t == 'input' ? t + ':' + ev.data : t)));"
           "</script></body></html>";
}

struct EditView : formhost::View {
    EditView(Kind kind, const std::string& value = "") : formhost::View(page(kind, value)), kind(kind) {}
    Kind kind;
    H5ElementInput* input() const { return dynamic_cast<H5ElementInput*>(byId("e")); }
    H5ElementTextArea* area() const { return dynamic_cast<H5ElementTextArea*>(byId("e")); }
    tovri::IInputMethod* method() const {
        return kind == Kind::kInput ? static_cast<tovri::IInputMethod*>(input())
                                    : static_cast<tovri::IInputMethod*>(area());
    }
    std::string log() { return eval("log.join(' ')"); }
    void clearLog() { eval("log.length = 0"); }
    std::string value() { return eval("e.value"); }
    void focus() {
        click(30, 10);
        frame();
    }
    bool hasSelection() const { return kind == Kind::kInput ? input()->hasSelection() : area()->hasSelection(); }
};

const Kind kKinds[] = {Kind::kInput, Kind::kTextArea};

TEST(EditingFlow, OneClickFiresFocusOnce) {
    for (Kind kind : kKinds) {
        formhost::TestClock clock;
        EditView view(kind, "abc");
        view.click(30, 10);
        view.frame(&clock);
        EXPECT_EQ(view.log(), "focus") << name(kind);
        // A later click on the focused element brings the host's keyboard back without a second "focus".
        clock.advance(1.0f);
        const size_t activations = view.host.activations.size();
        view.click(20, 10);
        EXPECT_EQ(view.log(), "focus") << name(kind);
        EXPECT_EQ(view.host.activations.size(), activations + 1) << name(kind);
    }
}

TEST(EditingFlow, ChangeAtBlurOnlyWhenTheValueDiffersFromTheValueAtFocus) {
    for (Kind kind : kKinds) {
        EditView view(kind);
        view.focus();
        view.eval("e.blur()");
        view.focus();
        view.typeText("a");
        view.key(8);
        view.eval("e.blur()");
        EXPECT_EQ(view.log(), "focus blur focus input:a input: blur") << name(kind);
        view.clearLog();
        view.focus();
        view.typeText("b");
        view.eval("e.blur()");
        EXPECT_EQ(view.log(), "focus input:b change:b blur") << name(kind);
    }
}

// After every clipboard action, from a key or from script, the element stays the host's input method and the
// next typed text arrives; the action fires neither "blur" nor "change".
TEST(EditingFlow, ClipboardActionsKeepEditing) {
    struct Action {
        int key;            // with Control, or 0
        const char* script; // or null
        const char* typed;  // the value after "z" is typed: it replaces the whole selection that stays
    };
    const Action kActions[] = {{67, nullptr, "z"},   {88, nullptr, "z"},  {86, nullptr, "Qz"},
                               {0, "e.copy()", "z"}, {0, "e.cut()", "z"}, {0, "e.paste()", "Qz"}};
    for (Kind kind : kKinds) {
        for (const Action& a : kActions) {
            const std::string what = std::string(name(kind)) + " " + (a.script ? a.script : std::to_string(a.key));
            EditView view(kind);
            view.focus();
            view.typeText("abc");
            view.host.clipboard = "Q";
            view.key(65, kCtrl);
            const int deactivations = view.host.deactivations;
            view.clearLog();
            if (a.script)
                view.eval(a.script);
            else
                view.key(a.key, kCtrl);
            const std::string log = view.log();
            EXPECT_EQ(log.find("blur"), std::string::npos) << what << ": " << log;
            EXPECT_EQ(log.find("change"), std::string::npos) << what << ": " << log;
            EXPECT_EQ(view.host.deactivations, deactivations) << what;
            EXPECT_EQ(view.window()->getInputMethod(), view.method()) << what;
            EXPECT_EQ(view.typeText("z"), 0) << what;
            EXPECT_EQ(view.value(), a.typed) << what;
            EXPECT_EQ(view.window()->getInputMethod(), view.method()) << what;
        }
    }
}

TEST(EditingFlow, AnArrowKeyCollapsesASelectAll) {
    struct Case {
        int key;
        bool atEnd; // the caret at the end of the text, else at its start
    };
    const Case kCases[] = {{37, false}, {39, true}, {38, false}, {40, true}};
    for (Kind kind : kKinds) {
        for (const Case& c : kCases) {
            EditView view(kind, "abcdef");
            view.focus();
            view.key(65, kCtrl);
            ASSERT_TRUE(view.hasSelection()) << name(kind);
            view.key(c.key);
            view.frame();
            EXPECT_FALSE(view.hasSelection()) << name(kind) << " key " << c.key;
            if (kind == Kind::kInput) {
                // Up and Down leave a single-line caret where the selection's caret end was: the end.
                const uint32_t expected = c.key == 37 ? 0u : 6u;
                EXPECT_EQ(view.input()->getCaret(), expected) << "key " << c.key;
            } else {
                const Pos start{0, 0, 0};
                const Pos end = Pos{0, 1, 1};
                EXPECT_EQ(view.area()->cursorPosition(), c.atEnd ? end : start) << "key " << c.key;
            }
            // Typing goes on at the caret.
            view.typeText("!");
            EXPECT_EQ(view.value().size(), 7u) << name(kind) << " key " << c.key;
        }
    }
}

TEST(EditingFlow, AClickInTheRightHalfOfACharacterPutsTheCaretAfterIt) {
    struct Case {
        int dx;       // from the text's left edge
        int expected; // caret index (input) or column (text area)
    };
    const Case kCases[] = {{3, 0}, {5, 1}, {11, 1}, {13, 2}, {21, 3}};
    for (Kind kind : kKinds) {
        formhost::TestClock clock;
        EditView view(kind, "abc");
        view.focus();
        const int left = kind == Kind::kInput ? 7 : 6;
        for (const Case& c : kCases) {
            clock.advance(1.0f);
            view.click(left + c.dx, 10);
            view.frame(&clock);
            const int got = kind == Kind::kInput ? int(view.input()->getCaret()) : view.area()->cursorPosition().column;
            EXPECT_EQ(got, c.expected) << name(kind) << " dx " << c.dx;
        }
    }
}

} // namespace
