// The rich text element: style values, collecting, line breaking and measuring, painting in runs with the
// ellipsis and the visual order of Arabic text, hit testing, and hostile widths and bytes.
#include "../support/PaintTestSupport.h"

#include <cmath>

#include "core/html/elements/H5ElementTextField.h"

using namespace tovri;
using namespace painttest;

namespace {

// Every code point advances 10 (with varied set, 4 to 12 by code point); fonts are as tall as their size with a
// descent of a quarter of it.
struct FixedDraw : RecordingDraw {
    unsigned int fontHandle = 0;
    bool spacingCapable = true;
    bool varied = false;
    std::vector<float> spacings; // the letter spacing of every text call
    float charWidth(unsigned int c, unsigned int*) override {
        ++charWidthCalls;
        return varied ? float(4 + c % 9) : 10.0f;
    }
    unsigned int* createFont(const char*, int size, int, unsigned int, font_style, FontMetrics* out) override {
        if (out) {
            out->height = int16_t(size);
            out->ascent = int16_t(size * 3 / 4);
            out->descent = int16_t(-(size / 4));
        }
        return &fontHandle;
    }
    void queryCapability(Capability* out) override {
        out->allowSkipPaint = 0;
        out->reserved = spacingCapable ? 1 : 0;
    }
    void drawContentText(unsigned int layer, unsigned int* font, const matrix& m, const char* utf8, const color& c,
                         const position& box, float blur, float extra) override {
        RecordingDraw::drawContentText(layer, font, m, utf8, c, box, blur, extra);
        spacings.push_back(extra);
    }
};

class RichText : public PaintFixture {
protected:
    void SetUp() override {
        PaintFixture::SetUp();
        window->initWindow(kWidth, kHeight, &fixed, nullptr);
    }
    ObjectPtr<H5ElementTextField> field(const char* style, H5ElementTag* parent = nullptr) {
        ObjectPtr<H5ElementTextField> e(new H5ElementTextField(doc.get()));
        e->getInlineStyle().parse(style, nullptr);
        (parent ? parent : root.get())->appendChild(e.get());
        e->setDirty(element_dirty_layout_styles | element_dirty_render_styles);
        return e;
    }
    ObjectPtr<H5ElementBR> br(H5ElementTag* parent) {
        ObjectPtr<H5ElementBR> e(new H5ElementBR(doc.get()));
        parent->appendChild(e.get());
        return e;
    }
    // The text of each line, atoms in order.
    static std::vector<std::string> lines(const H5ElementTextField& f) {
        std::vector<std::string> out;
        for (const auto& a : f.getAtoms()) {
            if (out.size() < a.line)
                out.resize(a.line);
            out[a.line - 1] += a.text;
        }
        return out;
    }
    std::vector<Call> texts() const { return fixed.of("text"); }
    // The document's paint with this test's drawing interface recording afresh.
    void repaint() {
        fixed.calls.clear();
        fixed.spacings.clear();
        PaintFixture::paint();
    }

    FixedDraw fixed;
};

std::string reversedUtf8(const std::string& s) {
    std::vector<std::string> chars;
    for (size_t i = 0; i < s.size();) {
        size_t n = 1;
        while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80)
            ++n;
        chars.push_back(s.substr(i, n));
        i += n;
    }
    std::string out;
    for (auto it = chars.rbegin(); it != chars.rend(); ++it)
        out += *it;
    return out;
}

} // namespace

TEST_F(RichText, ReadsItsOwnStyleValues) {
    struct Case {
        const char* style;
        int clamp, spacing, valign, align, wordBreak, direction;
    };
    const Case kCases[] = {
        {"", 0, 0, 3, 0, 0, 0},
        {"line-clamp:2;letter-spacing:2px", 2, 2, 3, 0, 0, 0},
        {"-webkit-line-clamp:3;letter-spacing:0.5px", 3, 0, 3, 0, 0, 0},
        {"line-clamp:-1;letter-spacing:-3px", -1, -3, 3, 0, 0, 0},
        {"line-clamp:none", 0, 0, 3, 0, 0, 0},
        {"line-clamp:70000", int16_t(uint16_t(70000 & 0xFFFF)), 0, 3, 0, 0, 0},
        {"vertical-align:middle;text-align:right;word-break:break-word;direction:rtl", 0, 0, 5, 1, 1, 1},
        {"vertical-align:baseline;text-align:justify", 0, 0, 0, 3, 0, 0},
        // Keywords in any case; unknown values keep the defaults.
        {"vertical-align:Middle;text-align:centre;word-break:keep-all;direction:RTL", 0, 0, 5, 0, 0, 1},
    };
    for (const Case& c : kCases) {
        auto f = field(c.style);
        frame();
        EXPECT_EQ(c.clamp, f->getLineClamp()) << c.style;
        EXPECT_EQ(c.spacing, f->getLetterSpacing()) << c.style;
        EXPECT_EQ(c.valign, int(f->getVerticalAlign())) << c.style;
        EXPECT_EQ(c.align, int(f->getTextAlign())) << c.style;
        EXPECT_EQ(c.wordBreak, int(f->getWordBreak())) << c.style;
        EXPECT_EQ(c.direction, int(f->getDirection())) << c.style;
        root->removeChild(f.get());
    }
}

TEST_F(RichText, ChildrenStayOutOfTheFlexTree) {
    auto f = field("width:200px");
    auto span = add(f.get(), "");
    auto t = text(span.get(), "ab");
    auto direct = text(f.get(), "cd");
    frame();
    EXPECT_FALSE(direct->getLayout()->hasParent());
    EXPECT_FALSE(span->getLayout()->hasParent());
    EXPECT_EQ(std::vector<std::string>{"abcd"}, lines(*f));
    // Collected text nodes draw no background of their own.
    EXPECT_TRUE(t->hasFlag(H5Element::kFlagTextCollected));
    EXPECT_TRUE(direct->hasFlag(H5Element::kFlagTextCollected));
}

TEST_F(RichText, WordBreakDecidesWhereAnOverflowingWordGoes) {
    // "abc abc" in 55: the first word, the space and one more letter fit.
    struct Case {
        const char* style;
        std::vector<std::string> lines;
    };
    const Case kCases[] = {
        {"width:55px", {"abc a", "bc"}},
        {"width:55px;word-break:break-word", {"abc ", "abc"}},
        // A word longer than the whole width breaks where a character does not fit, whatever the setting.
        {"width:25px;word-break:break-word", {"ab", "c ", "ab", "c"}},
        // Ending exactly at the width still moves down (strict comparisons).
        {"width:70px;word-break:break-word", {"abc ", "abc"}},
    };
    for (const Case& c : kCases) {
        auto f = field(c.style);
        text(f.get(), "abc abc");
        frame();
        EXPECT_EQ(c.lines, lines(*f)) << c.style;
        root->removeChild(f.get());
    }
}

TEST_F(RichText, TabsAndLineFeedsAreSpacesAndOnlyLineBreakElementsBreak) {
    auto f = field("width:300px;word-break:break-word");
    text(f.get(), "a\nb\tc");
    frame();
    EXPECT_EQ(std::vector<std::string>{"a b c"}, lines(*f));
    EXPECT_EQ(16, f->calcHeight());

    auto g = field("width:300px");
    text(g.get(), "a");
    br(g.get());
    text(g.get(), "b");
    frame();
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), lines(*g));
    EXPECT_EQ(32, g->calcHeight());
    // A final line break adds an empty line that does not count.
    br(g.get());
    frame();
    EXPECT_EQ(3u, g->getLineHeights().size());
    EXPECT_EQ(32, g->calcHeight());
}

TEST_F(RichText, IdeographsArePlacedAloneAndWideCharactersFollowAnEmptyLine) {
    auto f = field("width:45px;word-break:break-word");
    text(f.get(), "x \xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97"); // x, space, three ideographs
    auto g = field("width:45px;word-break:break-word");
    text(g.get(), "x abc");
    auto narrow = field("width:5px");
    text(narrow.get(), "ab");
    frame();
    EXPECT_EQ((std::vector<std::string>{"x \xe4\xb8\xad\xe6\x96\x87", "\xe5\xad\x97"}), lines(*f));
    EXPECT_EQ((std::vector<std::string>{"x ", "abc"}), lines(*g));
    // Each character is wider than the box: an empty first line, then one character a line.
    EXPECT_EQ((std::vector<std::string>{"", "a", "b"}), lines(*narrow));
    EXPECT_EQ(3u, narrow->getLineHeights().size());
    EXPECT_EQ(0, narrow->getLineHeights()[0]);
}

TEST_F(RichText, LetterSpacingAndAlignment) {
    auto spaced = field("width:200px;letter-spacing:2px");
    text(spaced.get(), "ab");
    auto center = field("width:100px;text-align:center");
    text(center.get(), "ab");
    auto right = field("width:100px;text-align:right");
    text(right.get(), "ab");
    auto justify = field("width:100px;text-align:justify");
    text(justify.get(), "ab");
    frame();
    ASSERT_EQ(2u, spaced->getAtoms().size());
    EXPECT_FLOAT_EQ(12.0f, spaced->getAtoms()[1].x);
    // The spacing follows the last character too.
    EXPECT_FLOAT_EQ(24.0f, spaced->layoutChildrenForEach(200.0f, 0.0f).width);
    EXPECT_FLOAT_EQ(40.0f, center->getAtoms()[0].x);
    EXPECT_FLOAT_EQ(80.0f, right->getAtoms()[0].x);
    EXPECT_FLOAT_EQ(0.0f, justify->getAtoms()[0].x);
    // Without a CSS width the longest line is the reference.
    auto free = field("text-align:right");
    text(free.get(), "abcd");
    br(free.get());
    text(free.get(), "ab");
    frame();
    EXPECT_FLOAT_EQ(20.0f, free->getAtoms()[4].x);
}

TEST_F(RichText, LineClampCountsTheClampedLinesAndLineHeightIsAMinimum) {
    auto f = field("width:100px;line-clamp:2;padding:3px;border:2px solid black;margin:5px");
    for (const char* t : {"a", "b", "c", "d", "e"}) {
        text(f.get(), t);
        if (*t != 'e')
            br(f.get());
    }
    frame();
    // 2 x 16 plus paddings, borders and margins.
    EXPECT_EQ(32 + 6 + 4 + 10, f->calcHeight());
    EXPECT_EQ(5u, lines(*f).size());
    struct Case {
        const char* style;
        int height;
    };
    const Case kCases[] = {
        {"width:100px;line-clamp:-1", 0},
        {"width:100px;line-height:30px", 60},
        {"width:100px;line-height:10px", 32},
        {"width:100px;line-height:150%", 300},
        // em is the font size times the number.
        {"width:100px;line-height:2em", 64},
        {"width:100px;line-height:normal", 32},
    };
    for (const Case& c : kCases) {
        auto g = field(c.style);
        text(g.get(), "a");
        br(g.get());
        text(g.get(), "b");
        frame();
        EXPECT_EQ(c.height, g->calcHeight()) << c.style;
        root->removeChild(g.get());
    }
    // Empty: 0 by 0 with one line height.
    auto empty = field("width:100px");
    frame();
    const size s = empty->layoutChildrenForEach(100.0f, 0.0f);
    EXPECT_EQ(0.0f, s.width);
    EXPECT_EQ(0.0f, s.height);
    EXPECT_EQ(1u, empty->getLineHeights().size());
}

TEST_F(RichText, HostileWidthsNeverBreakOrReachTheDrawingInterface) {
    auto f = field("width:100px;text-align:right");
    text(f.get(), "abc def ghi jkl mno");
    frame();
    for (float w : {NAN, INFINITY, -INFINITY}) {
        const size s = f->layoutChildrenForEach(w, 0.0f);
        EXPECT_EQ(1u, lines(*f).size()) << w;
        EXPECT_TRUE(std::isfinite(s.width) && std::isfinite(s.height)) << w;
        for (const auto& a : f->getAtoms())
            EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(a.y)) << w;
        repaint();
        for (const Call& c : texts())
            EXPECT_TRUE(std::isfinite(c.m.tx) && std::isfinite(c.m.ty) && std::isfinite(c.rect.width)) << w;
    }
    // A width of 0: every character on its own line after an empty first line.
    f->layoutChildrenForEach(0.0f, 0.0f);
    EXPECT_EQ(20u, lines(*f).size());
}

TEST_F(RichText, MalformedUtf8BecomesWholeCharacters) {
    auto f = field("width:30px");
    // Stray continuation, overlong NUL (ends the text), a surrogate, a value past U+10FFFF, a cut sequence.
    text(f.get(), "\x80z\xed\xa0\x80y\xf7\xbf\xbf\xbfx\xe4\xb8");
    auto g = field("width:30px");
    text(g.get(), "ab\xc0\x80"
                  "cd");
    frame();
    for (const auto& a : f->getAtoms()) {
        const unsigned c = bxutil::Utf8Reader(a.text).getChar();
        EXPECT_TRUE(c != 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) << c;
    }
    EXPECT_EQ(7u, f->getAtoms().size());
    EXPECT_EQ((std::vector<std::string>{"ab"}), lines(*g));
    repaint();
    EXPECT_FALSE(texts().empty());
}

TEST_F(RichText, PaintsOneTextCallPerRunWithRunDrawIds) {
    auto f = field("width:100px");
    text(f.get(), "ab");
    auto span = add(f.get(), "color:red");
    text(span.get(), "cd");
    frame();
    repaint();
    const auto calls = texts();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("ab", calls[0].text);
    EXPECT_EQ("cd", calls[1].text);
    const unsigned handle = f->getDrawHandle();
    // The run drawn when the next starts carries the next run's number; the last of the paint carries 0.
    EXPECT_EQ(handle << 16 | f->getAtoms()[2].run, calls[0].layer);
    EXPECT_EQ(handle << 16, calls[1].layer);
    EXPECT_FLOAT_EQ(20.0f, calls[1].m.tx - calls[0].m.tx);
    EXPECT_EQ(255, calls[1].c.r);
    // Nothing of the children paints itself.
    EXPECT_TRUE(fixed.of("bg", id(span.get())).empty());
}

// Whatever decides the box's size, its lines are laid out and drawn: a set width and height (px, %, stretched in
// a row) is never measured by the layout.
TEST_F(RichText, TextOfASetHeightIsLaidOutAndDrawn) {
    struct Case {
        const char* parent; // the parent box's style
        const char* style;  // the text's own
        std::vector<std::string> lines;
    } const kCases[] = {
        {"width:400px", "width:300px;height:40px", {"hello sized"}},
        {"width:400px;height:100px", "width:300px;height:50%", {"hello sized"}},
        {"width:400px;height:60px;flex-direction:row", "width:300px", {"hello sized"}},
        {"width:400px", "width:60px;height:40px;word-break:break-word", {"hello ", "sized"}},
        {"width:400px", "width:300px;min-height:40px", {"hello sized"}},
    };
    for (const Case& c : kCases) {
        auto column = add(root.get(), c.parent);
        auto f = field(c.style, column.get());
        auto t = text(f.get(), "hello sized");
        frame();
        EXPECT_EQ(c.lines, lines(*f)) << c.style;
        repaint();
        std::string drawn;
        for (const auto& call : texts())
            drawn += call.text;
        EXPECT_EQ("hello sized", drawn) << c.style;
        // A change of the text is laid out again without a measure.
        t->setText(stringT("bye"));
        frame();
        EXPECT_EQ(std::vector<std::string>{"bye"}, lines(*f)) << c.style;
        root->removeChild(column.get());
    }
}

TEST_F(RichText, LetterSpacingRunsFollowTheDrawingInterface) {
    for (bool capable : {true, false}) {
        fixed.spacingCapable = capable;
        auto f = field("width:100px;letter-spacing:2px");
        text(f.get(), "abc");
        frame();
        repaint();
        const auto calls = texts();
        ASSERT_EQ(capable ? 1u : 3u, calls.size()) << capable;
        if (capable) {
            EXPECT_EQ("abc", calls[0].text);
            EXPECT_FLOAT_EQ(36.0f, calls[0].rect.width);
        } else {
            EXPECT_FLOAT_EQ(12.0f, calls[1].m.tx - calls[0].m.tx);
        }
        EXPECT_EQ(2.0f, fixed.spacings.back());
        root->removeChild(f.get());
    }
}

TEST_F(RichText, LineClampEndsInAnEllipsis) {
    // Four lines; line 2 short enough for itself and the ellipsis.
    auto f = field("width:100px;line-clamp:2");
    for (const char* t : {"ab", "cd", "ef", "gh"}) {
        text(f.get(), t);
        if (*t != 'g')
            br(f.get());
    }
    frame();
    repaint();
    std::vector<std::string> drawn;
    for (const Call& c : texts())
        drawn.push_back(c.text);
    EXPECT_EQ((std::vector<std::string>{"ab", "...", "cd"}), drawn);
    const auto calls = texts();
    EXPECT_FLOAT_EQ(20.0f, calls[1].m.tx);
    EXPECT_EQ(30, f->getEllipsisWidth());

    // A long second line: "..." takes the place of the first atom whose ellipsis end reaches the edge.
    root->removeChild(f.get());
    auto g = field("width:100px;line-clamp:2");
    text(g.get(), "ab");
    br(g.get());
    text(g.get(), "cdefghijk");
    br(g.get());
    text(g.get(), "lm");
    frame();
    repaint();
    drawn.clear();
    for (const Call& c : texts())
        drawn.push_back(c.text);
    ASSERT_EQ((std::vector<std::string>{"ab", "...", "cdefgh"}), drawn);
    EXPECT_FLOAT_EQ(60.0f, texts()[1].m.tx - g->getGlobalMatrix().tx);
    root->removeChild(g.get());

    // A single line never ends in "..."; a negative clamp paints no atoms.
    auto single = field("width:100px;line-clamp:1");
    text(single.get(), "ab");
    frame();
    repaint();
    ASSERT_EQ(1u, texts().size());
    EXPECT_EQ("ab", texts()[0].text);
    root->removeChild(single.get());
    auto negative = field("width:100px;line-clamp:-1");
    text(negative.get(), "ab");
    frame();
    repaint();
    EXPECT_TRUE(texts().empty());
}

TEST_F(RichText, ArabicRunsAreDrawnInVisualOrder) {
    const std::string salam = "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85"; // four Arabic letters
    const std::string sin = "\xd8\xb3", lam = "\xd9\x84";
    struct Case {
        const char* style;
        std::string text;
        std::string drawn;
    };
    const Case kCases[] = {
        // An Arabic word inside a Latin run: its letters reversed.
        {"width:300px", "ab " + salam + " cd", "ab " + reversedUtf8(salam) + " cd"},
        // Digits inside Arabic text keep their order.
        {"width:300px", sin + "12" + lam, lam + "12" + sin},
        // Right to left: the segments of a run with Arabic in reverse order.
        {"width:300px;direction:rtl", "ab " + sin + lam, lam + sin + " ab"},
        // Right to left without Arabic: the characters' order.
        {"width:300px;direction:rtl", "ab cd", "ab cd"},
    };
    for (const Case& c : kCases) {
        auto f = field(c.style);
        text(f.get(), c.text.c_str());
        frame();
        repaint();
        ASSERT_EQ(1u, texts().size()) << c.text;
        EXPECT_EQ(c.drawn, texts()[0].text) << c.text;
        root->removeChild(f.get());
    }
    // Each run is shifted left by its width: a one-run line ends at the content's right edge.
    auto f = field("width:300px;direction:rtl;padding-right:10px");
    text(f.get(), "abcde");
    frame();
    repaint();
    ASSERT_EQ(1u, texts().size());
    EXPECT_FLOAT_EQ(300.0f - 10.0f - 50.0f, texts()[0].m.tx - f->getGlobalMatrix().tx);
}

TEST_F(RichText, VerticalAlignOffsetsUseTheFirstAtomsMetrics) {
    // Line height 30, font height 16, descent -4.
    struct Case {
        const char* align;
        float offset;
    };
    const Case kCases[] = {
        {"bottom", 14.0f}, {"middle", 7.0f}, {"baseline", 18.0f}, {"top", 0.0f},
        {"sub", 0.0f},     {"super", 0.0f},  {"text-top", 0.0f},  {"text-bottom", 0.0f},
    };
    for (const Case& c : kCases) {
        auto f = field((std::string("width:300px;line-height:30px;padding-top:5px;vertical-align:") + c.align).c_str());
        text(f.get(), "ab");
        frame();
        repaint();
        ASSERT_EQ(1u, texts().size()) << c.align;
        EXPECT_FLOAT_EQ(5.0f + c.offset, texts()[0].m.ty - f->getGlobalMatrix().ty) << c.align;
        root->removeChild(f.get());
    }
}

TEST_F(RichText, HitsTheElementOfTheCharacterUnderThePoint) {
    auto f = field("width:300px;padding-left:10px");
    text(f.get(), "ab");
    auto span = add(f.get(), "");
    text(span.get(), "cd");
    frame();
    repaint();
    const matrix& m = f->getGlobalMatrix();
    const int top = int(m.ty) + 5;
    // Atom rectangles leave the content insets out: the painted "c" is at 10 + 20.
    EXPECT_EQ(span.get(), f->getChildByPoint(int(m.tx) + 25, top, 0));
    EXPECT_EQ(f.get(), f->getChildByPoint(int(m.tx) + 5, top, 0));
    EXPECT_EQ(nullptr, f->getChildByPoint(int(m.tx) + 200, top, 0));
    // Through the document's hit test the nested element is the target.
    EXPECT_EQ(span.get(), root->getElementByPoint(int(m.tx) + 25, top));
    // A text node that is gone is passed over.
    span->removeChild(span->getChild(0).get());
    EXPECT_EQ(nullptr, f->getChildByPoint(int(m.tx) + 25, top, 0));
    repaint();
    ASSERT_EQ(1u, texts().size());
    EXPECT_EQ("ab", texts()[0].text);
}

TEST_F(RichText, RelaysOutAfterChangesAndViewportResizes) {
    auto f = field("width:55px");
    auto t = text(f.get(), "abc");
    frame();
    EXPECT_EQ(1u, lines(*f).size());
    t->setText(stringT("abc abc"));
    frame();
    EXPECT_EQ(2u, lines(*f).size());
    f->setText(stringT("x"));
    EXPECT_TRUE(f->getAtoms().empty());
    frame();
    EXPECT_EQ(std::vector<std::string>{"x"}, lines(*f));
    frame();
    ASSERT_FALSE(f->getLayout()->isDirty());
    doc->setSize(640, 480);
    EXPECT_TRUE(f->getLayout()->isDirty());
}

TEST_F(RichText, FollowsTheWidthItsParentGives) {
    auto column = add(root.get(), "width:100px");
    auto f = field("word-break:break-word", column.get());
    text(f.get(), "abc abc abc");
    frame();
    EXPECT_EQ((std::vector<std::string>{"abc abc ", "abc"}), lines(*f));
    EXPECT_FLOAT_EQ(80.0f, f->getLayoutRectangle().width);
    restyle(column.get(), "width:200px");
    frame();
    EXPECT_EQ(std::vector<std::string>{"abc abc abc"}, lines(*f));
    EXPECT_FLOAT_EQ(110.0f, f->getLayoutRectangle().width);
    // Narrower: a space that does not fit starts the next line.
    restyle(column.get(), "width:35px");
    frame();
    EXPECT_EQ((std::vector<std::string>{"abc", " ", "abc", " ", "abc"}), lines(*f));
    repaint();
    EXPECT_EQ(5u, texts().size());
}

// The atoms' left edges, in order.
static std::vector<float> atomLefts(const H5ElementTextField& f) {
    std::vector<float> out;
    for (const auto& a : f.getAtoms())
        out.push_back(a.x);
    return out;
}

// Text laid out again at a table of widths (its code points measured once) gives the lines, positions and height of
// a text laid out afresh at each width.
TEST_F(RichText, RewrappedLinesMatchAFreshLayoutAtEachWidth) {
    fixed.varied = true;
    const char* kText = "layout of text lines with words that wrap inside a column, paragraph engine measures "
                        "each glyph; unbreakablewordsthatarelongerthanthebox too";
    const char* kStyles[] = {"word-break:break-word", "", "word-break:break-word;letter-spacing:2px",
                             "word-break:break-word;text-align:center;width:100%"};
    const int kWidths[] = {300, 173, 153, 90, 57, 23, 300, 41, 153, 7};
    for (const char* style : kStyles) {
        auto column = add(root.get(), "width:300px");
        auto f = field(style, column.get());
        text(f.get(), kText);
        frame();
        const uint32_t measured = f->getGlyphMeasureCount();
        size_t narrowLines = 0;
        for (int w : kWidths) {
            const std::string width = "width:" + std::to_string(w) + "px";
            restyle(column.get(), width.c_str());
            frame();
            auto freshColumn = add(root.get(), width.c_str());
            auto g = field(style, freshColumn.get());
            text(g.get(), kText);
            frame();
            EXPECT_EQ(lines(*g), lines(*f)) << style << " at " << w;
            EXPECT_EQ(atomLefts(*g), atomLefts(*f)) << style << " at " << w;
            EXPECT_EQ(g->getLineHeights(), f->getLineHeights()) << style << " at " << w;
            EXPECT_EQ(g->getLayoutRectangle().height, f->getLayoutRectangle().height) << style << " at " << w;
            EXPECT_EQ(g->getLayoutRectangle().width, f->getLayoutRectangle().width) << style << " at " << w;
            if (w == 57)
                narrowLines = lines(*f).size();
            root->removeChild(freshColumn.get());
        }
        EXPECT_GT(narrowLines, 5u) << style;
        EXPECT_EQ(measured, f->getGlyphMeasureCount()) << style;
        root->removeChild(column.get());
    }
}

// What was measured of a text is kept only while its text and font stay: a change of either measures it again, and
// one of the letter spacing lays it out anew from the kept advances. Each gives the layout of a fresh element.
TEST_F(RichText, KeptMeasurementsFollowTextFontAndLetterSpacing) {
    fixed.varied = true;
    const char* kBase = "width:120px;word-break:break-word;font-size:16px";
    const char* kText = "abc def ghi jkl mno";
    struct Case {
        const char* name;
        const char* style; // null: unchanged
        const char* text;  // null: unchanged
        bool measuredAgain;
    };
    const Case kCases[] = {
        {"text", nullptr, "mmm wwwww iiii qq zzzzzz", true},
        {"font size", "width:120px;word-break:break-word;font-size:24px", nullptr, true},
        {"letter spacing", "width:120px;word-break:break-word;font-size:16px;letter-spacing:5px", nullptr, false},
        {"line height", "width:120px;word-break:break-word;font-size:16px;line-height:40px", nullptr, false},
    };
    for (const Case& c : kCases) {
        auto f = field(kBase);
        auto t = text(f.get(), kText);
        frame();
        const std::vector<std::string> before = lines(*f);
        const float heightBefore = f->getLayoutRectangle().height;
        const uint32_t measured = f->getGlyphMeasureCount();
        if (c.text)
            t->setText(stringT(c.text));
        if (c.style)
            restyle(f.get(), c.style);
        frame();
        auto g = field(c.style ? c.style : kBase);
        text(g.get(), c.text ? c.text : kText);
        frame();
        EXPECT_EQ(lines(*g), lines(*f)) << c.name;
        EXPECT_EQ(atomLefts(*g), atomLefts(*f)) << c.name;
        EXPECT_EQ(g->getLineHeights(), f->getLineHeights()) << c.name;
        EXPECT_EQ(g->getLayoutRectangle().height, f->getLayoutRectangle().height) << c.name;
        EXPECT_TRUE(lines(*f) != before || f->getLayoutRectangle().height != heightBefore) << c.name;
        EXPECT_EQ(measured + (c.measuredAgain ? 1u : 0u), f->getGlyphMeasureCount()) << c.name;
        root->removeChild(f.get());
        root->removeChild(g.get());
    }
}

// A card grid whose width changes: texts in cards of a fixed width are not measured again (the cards only move to
// other rows); texts in cards that share their row are measured at most once at their new width (a text on one line
// that still fits is answered from the kept measure). Both give the lines of a fresh grid at that width.
TEST_F(RichText, GridWidthChangeMeasuresOnlyTextsWhoseWidthChanged) {
    fixed.varied = true;
    struct Case {
        const char* name;
        const char* card;
        uint32_t measures; // at most, per text, at the changed width
    };
    const Case kCases[] = {
        {"fixed cards", "width:180px;margin:4px;padding:6px", 0},
        {"flexible cards", "flex-grow:1;flex-shrink:1;flex-basis:160px;margin:4px;padding:6px", 1},
    };
    const char* kGrid = "flex-direction:row;flex-wrap:wrap;align-items:flex-start;align-content:flex-start;";
    const char* kText = "text of a card that wraps over a few lines inside it";
    constexpr int kCards = 9;
    auto build = [&](const Case& c, int width, std::vector<ObjectPtr<H5ElementTextField>>& texts) {
        auto grid = add(root.get(), (std::string(kGrid) + "width:" + std::to_string(width) + "px").c_str());
        for (int i = 0; i < kCards; ++i) {
            auto card = add(grid.get(), c.card);
            auto f = field("word-break:break-word", card.get());
            text(f.get(), kText);
            texts.push_back(f);
        }
        return grid;
    };
    for (const Case& c : kCases) {
        std::vector<ObjectPtr<H5ElementTextField>> texts;
        auto grid = build(c, 780, texts);
        frame();
        std::vector<uint32_t> before;
        for (const auto& f : texts)
            before.push_back(f->getMeasureCount());
        restyle(grid.get(), (std::string(kGrid) + "width:700px").c_str());
        frame();
        std::vector<ObjectPtr<H5ElementTextField>> fresh;
        auto freshGrid = build(c, 700, fresh);
        frame();
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_LE(texts[i]->getMeasureCount() - before[i], c.measures) << c.name << " text " << i;
            EXPECT_EQ(lines(*fresh[i]), lines(*texts[i])) << c.name << " text " << i;
            EXPECT_EQ(fresh[i]->getLayoutRectangle().height, texts[i]->getLayoutRectangle().height) << c.name;
            EXPECT_EQ(fresh[i]->getParent()->getLayoutRectangle().x, texts[i]->getParent()->getLayoutRectangle().x)
                << c.name << " card " << i;
            EXPECT_EQ(fresh[i]->getParent()->getLayoutRectangle().y, texts[i]->getParent()->getLayoutRectangle().y)
                << c.name << " card " << i;
        }
        EXPECT_GT(lines(*texts[0]).size(), 1u) << c.name;
        // The first card's text re-wrapped at its new width when the cards share their row.
        if (c.measures > 0) {
            EXPECT_EQ(before[0] + 1, texts[0]->getMeasureCount()) << c.name;
        }
        root->removeChild(grid.get());
        root->removeChild(freshGrid.get());
    }
}
