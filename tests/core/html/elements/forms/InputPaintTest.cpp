// What the input paints with the fixed-advance font (8 px per code point, height 16): masked and placeholder text,
// alignment, the caret line and its blink, the scroll that keeps the caret in view, and the scroll after a blur.
// The input sits at the view's origin: border 2, padding 5, so its content starts at x = 7. Sizes are border-box
// sizes: a width of 114 px leaves a content box of 100 px, and the box is one font height (16 px) high inside its
// border: 20 px.
#include <gtest/gtest.h>

#include "../../../../support/FormHost.h"
#include "core/html/elements/H5ElementInput.h"

#include <string>
#include <vector>

namespace {

using formhost::DrawCall;
using tovri::H5ElementInput;

std::string page(const std::string& attributes, const std::string& style = "") {
    return "<html><head><style>" + style + "</style></head><body style='margin:0;padding:0'><input id='i' " +
           attributes + "></input></body></html>";
}

struct PaintView : formhost::View {
    explicit PaintView(const std::string& html) : formhost::View(html) {}
    H5ElementInput* input() const { return dynamic_cast<H5ElementInput*>(byId("i")); }
    unsigned int id() const { return unsigned(input()->getObjectID()); }
    std::vector<DrawCall> texts() const { return draw.of("text", id()); }
    std::vector<DrawCall> lines() const { return draw.of("line", id()); }
    float scrollX() const { return input()->getScroll() ? input()->getScroll()->scrollX() : -1.0f; }
    void focus() {
        click(50, 10);
        frame();
    }
};

TEST(InputPaint, PasswordDrawsOneStarPerCharacterAndFileDrawsNothing) {
    {
        PaintView password(page("type='password' value='abc'"));
        ASSERT_NE(password.input(), nullptr);
        password.repaint();
        const std::vector<DrawCall> texts = password.texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, "***");
        EXPECT_EQ(texts[0].at().x, 7.0f);
        EXPECT_EQ(texts[0].at().y, 2.0f); // (20 - 16) / 2: the line inside the border
        EXPECT_EQ(password.input()->getCharPositions(), (std::vector<int32_t>{0, 8, 16}));
        EXPECT_EQ(password.input()->getCaretX(), 24.0f);
    }

    formhost::HostLog::clear();
    PaintView file(page("type='file' value='abc'"));
    EXPECT_EQ(formhost::HostLog::count(" input type is file!!"), 1u);
    file.repaint();
    for (const char* kind : {"text", "bg", "border", "line", "clip"})
        EXPECT_TRUE(file.draw.of(kind, file.id()).empty()) << kind;
    EXPECT_EQ(file.input()->getFileType(), 1);
}

TEST(InputPaint, PlaceholderColours) {
    struct Case {
        const char* style;
        tovri::color c;
    };
    const Case kCases[] = {
        {"", {128, 128, 128, 255}},
        {"::-webkit-input-placeholder{color:red}", {0, 0, 255, 255}}, // blue, green, red, alpha
    };
    for (const Case& c : kCases) {
        PaintView view(page("placeholder='hint'", c.style));
        view.repaint();
        const std::vector<DrawCall> texts = view.texts();
        ASSERT_EQ(texts.size(), 1u) << c.style;
        EXPECT_EQ(texts[0].text, "hint");
        EXPECT_EQ(texts[0].c.r, c.c.r) << c.style;
        EXPECT_EQ(texts[0].c.g, c.c.g) << c.style;
        EXPECT_EQ(texts[0].c.b, c.c.b) << c.style;
        EXPECT_EQ(texts[0].c.a, c.c.a) << c.style;
        EXPECT_EQ(texts[0].rect.width, 32.0f);
    }
}

TEST(InputPaint, TextAlignStartsTheText) {
    struct Case {
        const char* align;
        const char* value;
        float x;
    };
    const Case kCases[] = {
        {"center", "abcde", 37.0f},             // 7 + (100 - 40) / 2
        {"right", "abcde", 67.0f},              // 7 + 100 - 40
        {"justify", "abcde", 7.0f},             // as left
        {"center", "abcdefghijklmnopqr", 7.0f}, // 144 px: wider than the box, from the left edge
        {"nonsense", "abcde", 7.0f},
    };
    for (const Case& c : kCases) {
        PaintView view(page(std::string("value='") + c.value + "' style='width:114px;text-align:" + c.align + "'"));
        view.repaint();
        const std::vector<DrawCall> texts = view.texts();
        ASSERT_EQ(texts.size(), 1u) << c.align;
        EXPECT_EQ(texts[0].at().x, c.x) << c.align << " " << c.value;
    }
}

TEST(InputPaint, CaretLineBlinksWithTheSummedFrameTime) {
    formhost::TestClock clock(30.0f);
    PaintView view(page("value='ab'"));
    view.frame(&clock);
    EXPECT_TRUE(view.lines().empty()); // not focused
    view.focus();
    view.frame(&clock);
    view.repaint();
    std::vector<DrawCall> lines = view.lines();
    ASSERT_EQ(lines.size(), 1u);
    const float H = view.input()->height();
    EXPECT_EQ(H, 20.0f);
    EXPECT_EQ(lines[0].from.x, 16.0f);
    EXPECT_FLOAT_EQ(lines[0].from.y, 0.2f * H);
    EXPECT_EQ(lines[0].to.x, 16.0f);
    EXPECT_FLOAT_EQ(lines[0].to.y, 0.8f * H);
    EXPECT_EQ(lines[0].width, 1u);
    EXPECT_EQ(lines[0].style, 4);
    EXPECT_EQ(lines[0].at().x, 7.0f);
    // Half a second on, the caret hides for half a second.
    clock.advance(0.5f);
    view.repaint();
    EXPECT_TRUE(view.lines().empty());
    clock.advance(0.45f);
    view.repaint();
    EXPECT_TRUE(view.lines().empty());
    clock.advance(0.1f);
    view.repaint();
    EXPECT_EQ(view.lines().size(), 1u);
}

TEST(InputPaint, CaretPastTheRightEdgeScrollsByTheOverhang) {
    PaintView view(page("value='' style='width:113px'"));
    view.focus();
    view.typeText("abcdefghijklm"); // 104 px: 5 past the 99 px content box
    view.repaint();
    EXPECT_EQ(view.scrollX(), 5.0f);
    std::vector<DrawCall> texts = view.texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].at().x, 2.0f);
    // Moving left of the visible part puts the caret on the left edge.
    view.key(36);
    view.repaint();
    EXPECT_EQ(view.scrollX(), 0.0f);
    EXPECT_EQ(view.texts()[0].at().x, 7.0f);
}

TEST(InputPaint, DisplayOnBlur) {
    struct Case {
        const char* style;
        float scroll;
    };
    const Case kCases[] = {
        {"text-display-onblur:start", 0.0f},
        {"text-display-onblur:cursor", 4.0f},
        {"text-display-onblur:end", 60.0f},
        {"text-display-onblur:end;tovri-text-display-onblur:start", 0.0f},
        {"", 0.0f},
    };
    for (const Case& c : kCases) {
        PaintView view(page(std::string("value='abcdefghijklmnopqrst' style='width:114px;") + c.style + "'"));
        view.focus();
        view.key(35); // End: the end in view
        view.frame();
        EXPECT_EQ(view.scrollX(), 60.0f) << c.style;
        view.key(36); // Home
        view.frame();
        for (int k = 0; k < 13; ++k)
            view.key(39); // caret 13 at 104: 4 past the edge
        view.frame();
        ASSERT_EQ(view.scrollX(), 4.0f) << c.style;
        view.key(13); // blur
        view.frame();
        EXPECT_EQ(view.scrollX(), c.scroll) << c.style;
        EXPECT_EQ(view.input()->getRenderOffset(), 7.0f - c.scroll) << c.style;
    }
}

TEST(InputPaint, SelectionBackgroundUnderTheText) {
    PaintView view(page("value='abcd'"));
    view.focus();
    view.key(65, 0x04);
    view.repaint();
    std::vector<DrawCall> bgs = view.draw.of("bg", view.id());
    ASSERT_FALSE(bgs.empty());
    const DrawCall& sel = bgs.back();
    EXPECT_EQ(sel.rect.x, 0.0f);
    EXPECT_EQ(sel.rect.width, 32.0f);
    EXPECT_EQ(sel.rect.height, 20.0f);
    EXPECT_EQ(sel.at().x, 7.0f);
    EXPECT_EQ(sel.c.b, 255);
    EXPECT_EQ(sel.c.a, 100);
    EXPECT_TRUE(view.lines().empty()); // no caret over a selection
}

} // namespace
