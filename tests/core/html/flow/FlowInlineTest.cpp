// The inline formatting context without a document: items in, lines and fragments out, with a measurer that
// gives every code point a fixed advance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/html/flow/FlowInline.h"

using namespace tovri::flow;

namespace {

// 10 px a code point, 5 px a space.
class FixedMeasurer : public TextMeasurer {
public:
    float advance(const void*, uint32_t cp) override { return cp == ' ' ? 5.0f : 10.0f; }
};

InlineMetrics metrics(float ascent, float descent, float lineHeight) {
    InlineMetrics m;
    m.ascent = ascent;
    m.descent = descent;
    m.lineHeight = lineHeight;
    return m;
}

InlineItem text(const char* t, InlineMetrics m = metrics(12, 4, 16)) {
    InlineItem it;
    it.kind = InlineItem::kText;
    it.text = t;
    it.length = std::char_traits<char>::length(t);
    it.metrics = m;
    return it;
}

InlineParams params() {
    InlineParams p;
    p.strut = metrics(12, 4, 16);
    return p;
}

// The text of each line, from its text fragments.
std::vector<std::string> lineTexts(const std::vector<InlineItem>& items, const InlineResult& r) {
    std::vector<std::string> out(r.lines.size());
    for (const Fragment& f : r.fragments)
        if (items[f.item].kind == InlineItem::kText)
            out[f.line] += std::string(items[f.item].text + f.begin, f.end - f.begin);
    return out;
}

} // namespace

TEST(FlowInline, WrapsWordsAtTheWidthAndDropsTheSpaceAtTheEnd) {
    FixedMeasurer m;
    const std::vector<InlineItem> items = {text("aaa bbb ccc dd")};
    InlineResult r;
    // "aaa bbb" is 65 px: it fits in 80, "aaa bbb ccc" does not.
    layoutInline(items, params(), 80.0f, m, r);
    EXPECT_EQ(lineTexts(items, r), (std::vector<std::string>{"aaa bbb", "ccc dd"}));
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_FLOAT_EQ(r.lines[0].width, 60.0f + 5.0f);
    EXPECT_FLOAT_EQ(r.lines[1].top, 16.0f);
    EXPECT_FLOAT_EQ(r.height, 32.0f);
    EXPECT_FLOAT_EQ(r.minContent, 30.0f);
    EXPECT_TRUE(r.wrapped);
    // Unlimited: one line as wide as the text.
    layoutInline(items, params(), INFINITY, m, r);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_FALSE(r.wrapped);
    EXPECT_FLOAT_EQ(r.width, 11 * 10.0f + 3 * 5.0f);
}

// The widest line when only forced breaks end lines, at any width; the first line takes its indent.
TEST(FlowInline, MaxContentIsTheLongestUnwrappedLine) {
    FixedMeasurer m;
    InlineItem pre = text("aa bb\ncccc dd");
    pre.keepLineFeeds = true;
    const std::vector<InlineItem> items = {pre};
    InlineResult r;
    for (const float width : {25.0f, 300.0f, INFINITY}) {
        SCOPED_TRACE(width);
        layoutInline(items, params(), width, m, r);
        // "cccc dd" is 4 * 10 + 5 + 2 * 10, "aa bb" 45.
        EXPECT_FLOAT_EQ(r.maxContent, 65.0f);
    }
    InlineParams indented = params();
    indented.textIndent = 30.0f;
    layoutInline(items, indented, 300.0f, m, r);
    EXPECT_FLOAT_EQ(r.maxContent, 75.0f);
}

TEST(FlowInline, TextOfSeveralItemsRunsOnOneLine) {
    FixedMeasurer m;
    // "Count " "3" " items": one run of words, broken only at spaces.
    InlineItem open;
    open.kind = InlineItem::kOpen;
    open.edge = 3.0f;
    open.metrics = metrics(12, 4, 16);
    InlineItem close = open;
    close.kind = InlineItem::kClose;
    close.edge = 2.0f;
    const std::vector<InlineItem> items = {text("Count "), open, text("3"), close, text(" items")};
    InlineResult r;
    layoutInline(items, params(), 1000.0f, m, r);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(lineTexts(items, r)[0], "Count 3 items");
    // The box's fragment: its content after the start edge, its end edge after it.
    const Fragment* box = nullptr;
    const Fragment* after = nullptr;
    for (const Fragment& f : r.fragments) {
        if (f.item == 1)
            box = &f;
        if (f.item == 4)
            after = &f;
    }
    ASSERT_TRUE(box && after);
    EXPECT_FLOAT_EQ(box->x, 55.0f + 3.0f);
    EXPECT_FLOAT_EQ(box->width, 10.0f);
    EXPECT_FLOAT_EQ(after->x, 58.0f + 10.0f + 2.0f);
    // Narrower: the box's edges count where it stands ("3 " takes 3 + 10 + 2 + 5 before "items").
    layoutInline(items, params(), 60.0f, m, r);
    EXPECT_EQ(lineTexts(items, r), (std::vector<std::string>{"Count", "3", "items"}));
}

TEST(FlowInline, BreakOpportunitiesFollowTheUnicodeRules) {
    FixedMeasurer m;
    struct Case {
        const char* text;
        float width;
        std::vector<std::string> lines;
    } cases[] = {
        // A hyphen allows a break after it; a no-break space does not.
        {"well-known words", 60.0f, {"well-", "known", "words"}},
        {"a\xC2\xA0" "b c", 35.0f, {"a\xC2\xA0" "b", "c"}},
        // Ideographs break between any two.
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7\xE3\x81\x99", 30.0f,
         {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE3\x81\xA7\xE3\x81\x99"}},
        // A word longer than the line overflows it.
        {"abcdefghij k", 50.0f, {"abcdefghij", "k"}},
    };
    for (const Case& c : cases) {
        const std::vector<InlineItem> items = {text(c.text)};
        InlineResult r;
        layoutInline(items, params(), c.width, m, r);
        EXPECT_EQ(lineTexts(items, r), c.lines) << c.text;
    }
}

TEST(FlowInline, WhiteSpaceModesAndForcedBreaks) {
    FixedMeasurer m;
    InlineItem nowrap = text("aa bb cc");
    nowrap.wraps = false;
    InlineResult r;
    layoutInline({nowrap}, params(), 30.0f, m, r);
    EXPECT_EQ(r.lines.size(), 1u);

    InlineItem pre = text("a  b\nc");
    pre.wraps = false;
    pre.hangSpaces = false;
    pre.keepLineFeeds = true;
    const std::vector<InlineItem> preItems = {pre};
    layoutInline(preItems, params(), 1000.0f, m, r);
    EXPECT_EQ(lineTexts(preItems, r), (std::vector<std::string>{"a  b", "c"}));
    EXPECT_FLOAT_EQ(r.lines[0].width, 30.0f);

    InlineItem br;
    br.kind = InlineItem::kBreak;
    const std::vector<InlineItem> brItems = {text("one"), br, br, text("four")};
    layoutInline(brItems, params(), 1000.0f, m, r);
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_FLOAT_EQ(r.lines[2].top, 32.0f);
}

TEST(FlowInline, AlignIndentAndLineHeights) {
    FixedMeasurer m;
    InlineParams p = params();
    p.align = TextAlign::kCenter;
    const std::vector<InlineItem> items = {text("ab")};
    InlineResult r;
    layoutInline(items, p, 100.0f, m, r);
    EXPECT_FLOAT_EQ(r.fragments[0].x, 40.0f);
    p.align = TextAlign::kRight;
    layoutInline(items, p, 100.0f, m, r);
    EXPECT_FLOAT_EQ(r.fragments[0].x, 80.0f);
    p.align = TextAlign::kLeft;
    p.textIndent = 15.0f;
    layoutInline({text("aa bb")}, p, 50.0f, m, r);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_FLOAT_EQ(r.fragments[0].x, 15.0f);
    EXPECT_FLOAT_EQ(r.fragments[1].x, 0.0f);

    // A taller line height adds half its leading above and below; the baseline moves down by half of it.
    const std::vector<InlineItem> tall = {text("a", metrics(12, 4, 32))};
    layoutInline(tall, params(), 100.0f, m, r);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_FLOAT_EQ(r.lines[0].height, 32.0f);
    EXPECT_FLOAT_EQ(r.lines[0].baseline, 8.0f + 12.0f);
    EXPECT_FLOAT_EQ(r.fragments[0].y, 8.0f);
    EXPECT_FLOAT_EQ(r.fragments[0].height, 16.0f);
}

TEST(FlowInline, AtomsStandOnTheBaseline) {
    FixedMeasurer m;
    InlineItem atom;
    atom.kind = InlineItem::kAtom;
    atom.width = 40.0f;
    atom.height = 30.0f;
    atom.baseline = 30.0f; // no lines: its bottom margin edge
    const std::vector<InlineItem> items = {text("a "), atom, text(" b")};
    InlineResult r;
    layoutInline(items, params(), 1000.0f, m, r);
    ASSERT_EQ(r.lines.size(), 1u);
    // 30 above the baseline against the strut's 12 (+2 of leading): the line is 30 + 4 + 0 tall.
    EXPECT_FLOAT_EQ(r.lines[0].baseline, 30.0f);
    EXPECT_FLOAT_EQ(r.lines[0].height, 34.0f);
    const Fragment* a = nullptr;
    for (const Fragment& f : r.fragments)
        if (f.item == 1)
            a = &f;
    ASSERT_TRUE(a);
    EXPECT_FLOAT_EQ(a->x, 15.0f);
    EXPECT_FLOAT_EQ(a->y, 0.0f);
    // Top-aligned: at the line's top, the line as tall as the text.
    std::vector<InlineItem> top = items;
    top[1].valign = VerticalAlign::kTop;
    top[1].height = 10.0f;
    layoutInline(top, params(), 1000.0f, m, r);
    EXPECT_FLOAT_EQ(r.lines[0].height, 16.0f);
    // text-top: the atom's top at the strut's ascent above the baseline; text-bottom: its bottom at the descent
    // below it (strut 12 + 4, the baseline at 12 unless the atom reaches higher).
    struct Case {
        VerticalAlign align;
        float height, y, baseline, lineHeight;
    };
    const Case kCases[] = {
        {VerticalAlign::kTextTop, 10.0f, 0.0f, 12.0f, 16.0f},
        {VerticalAlign::kTextTop, 30.0f, 0.0f, 12.0f, 30.0f},
        {VerticalAlign::kTextBottom, 10.0f, 6.0f, 12.0f, 16.0f},
        {VerticalAlign::kTextBottom, 30.0f, 0.0f, 26.0f, 30.0f},
    };
    for (const Case& c : kCases) {
        std::vector<InlineItem> aligned = items;
        aligned[1].valign = c.align;
        aligned[1].height = c.height;
        aligned[1].baseline = c.height;
        layoutInline(aligned, params(), 1000.0f, m, r);
        ASSERT_EQ(r.lines.size(), 1u);
        for (const Fragment& f : r.fragments) {
            if (f.item == 1) {
                EXPECT_FLOAT_EQ(f.y, c.y) << int(c.align) << " " << c.height;
            }
        }
        EXPECT_FLOAT_EQ(r.lines[0].baseline, c.baseline) << int(c.align) << " " << c.height;
        EXPECT_FLOAT_EQ(r.lines[0].height, c.lineHeight) << int(c.align) << " " << c.height;
    }
}

// Lines that overlap a float start or end at its edge, the ones below it take the whole width, and a first word
// that does not fit beside a float goes below it.
TEST(FlowInline, LinesBesideFloatsAreShortened) {
    FixedMeasurer m;
    struct Case {
        const char* name;
        const char* text;
        std::vector<Exclusion> floats;
        TextAlign align;
        std::vector<std::string> lines;
        std::vector<float> lefts, tops;
    };
    const Case cases[] = {
        // A left float 30 wide over the first two lines (16 px each): 70 px of room there.
        {"left",
         "aaa bbb ccc ddd eee fff ggg",
         {{0, 20, 30, 0}},
         TextAlign::kLeft,
         {"aaa bbb", "ccc ddd", "eee fff ggg"},
         {30, 30, 0},
         {0, 16, 32}},
        // A right float: right-aligned lines end at its edge, then at the content's.
        {"right", "aa bb", {{0, 16, 0, 40}}, TextAlign::kRight, {"aa bb"}, {15}, {0}},
        // Both sides: the 50 px between them, then 80 px beside the left one.
        {"both",
         "aa bb cc dd ee",
         {{0, 40, 20, 0}, {0, 10, 0, 30}},
         TextAlign::kLeft,
         {"aa bb", "cc dd ee"},
         {20, 20},
         {0, 16}},
        // "aaaaa" (50 px) does not fit in the 10 px beside the float: its line stands below the float.
        {"below", "aaaaa bb", {{0, 20, 90, 0}}, TextAlign::kLeft, {"aaaaa bb"}, {0}, {20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<InlineItem> items = {text(c.text)};
        InlineParams p = params();
        p.align = c.align;
        p.exclusions = &c.floats;
        InlineResult r;
        layoutInline(items, p, 100.0f, m, r);
        EXPECT_EQ(lineTexts(items, r), c.lines);
        ASSERT_EQ(r.lines.size(), c.lefts.size());
        for (size_t i = 0; i < r.lines.size(); ++i) {
            EXPECT_FLOAT_EQ(r.lines[i].left, c.lefts[i]) << i;
            EXPECT_FLOAT_EQ(r.lines[i].top, c.tops[i]) << i;
        }
        EXPECT_FLOAT_EQ(r.height, c.tops.back() + 16.0f);
        // Without a width limit the floats take nothing.
        layoutInline(items, p, INFINITY, m, r);
        EXPECT_EQ(r.lines.size(), 1u);
        EXPECT_FLOAT_EQ(r.lines[0].left, 0.0f);
    }
}

// A line is placed by the height it really takes: a line made taller than the strut by an atom takes the room the
// floats beside all of it leave (they may start below its first pixels), and goes below them when its first piece
// does not fit there.
TEST(FlowInline, LinesBesideFloatsTakeTheRoomOfTheirOwnHeight) {
    FixedMeasurer m;
    InlineItem atom;
    atom.kind = InlineItem::kAtom;
    atom.width = 20.0f;
    atom.height = 30.0f;
    atom.baseline = 30.0f; // lines holding it are 30 + 4 tall
    struct Case {
        const char* name;
        std::vector<InlineItem> items;
        std::vector<Exclusion> floats;
        std::vector<float> tops, starts, ends;
    };
    InlineItem wide = atom;
    wide.width = 40.0f;
    const Case cases[] = {
        // A right float from y 20: the 34 px line meets it, so its room is 60 px: "aa " and the atom (45 px), not
        // " bb" after them; the next line beside the float too.
        {"float below the first pixels", {text("aa "), atom, text(" bb cc")}, {{20, 60, 0, 40}}, {0, 34},
         {0, 0}, {60, 60}},
        // The 40 px atom does not fit in the 30 px beside a left float from y 20: the line goes below the float.
        {"below", {wide, text(" bb")}, {{20, 60, 70, 0}}, {60}, {0}, {100}},
        // A float within the strut's height: the room stays the one found first.
        {"float at the top", {text("aa "), atom, text(" bb cc dd")}, {{0, 10, 30, 0}}, {0, 34}, {30, 0},
         {100, 100}},
        // Without an atom the line is as tall as the strut and stands beside nothing.
        {"short line", {text("aa bb cc")}, {{16, 40, 50, 0}}, {0}, {0}, {100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InlineParams p = params();
        p.exclusions = &c.floats;
        InlineResult r;
        layoutInline(c.items, p, 100.0f, m, r);
        ASSERT_EQ(r.lines.size(), c.tops.size());
        for (size_t i = 0; i < r.lines.size(); ++i) {
            EXPECT_FLOAT_EQ(r.lines[i].top, c.tops[i]) << i;
            EXPECT_FLOAT_EQ(r.lines[i].start, c.starts[i]) << i;
            EXPECT_FLOAT_EQ(r.lines[i].end, c.ends[i]) << i;
        }
        // Every fragment stands on one of the lines, none twice over.
        for (const Fragment& f : r.fragments)
            EXPECT_LT(f.line, r.lines.size());
        EXPECT_FLOAT_EQ(r.height, r.lines.back().top + r.lines.back().height);
    }
    // The first case's lines: the text after the atom starts the second one.
    {
        const std::vector<InlineItem> items = {text("aa "), atom, text(" bb cc")};
        const std::vector<Exclusion> floats = {{20, 60, 0, 40}};
        InlineParams p = params();
        p.exclusions = &floats;
        InlineResult r;
        layoutInline(items, p, 100.0f, m, r);
        ASSERT_EQ(r.lines.size(), 2u);
        for (const Fragment& f : r.fragments)
            EXPECT_EQ(f.line, f.item == 2 ? 1u : 0u) << f.item;
        EXPECT_FLOAT_EQ(r.lines[0].height, 34.0f);
    }
}

// Code points from U+3000 come from a fallback face 15 px above the baseline and 6 below, with a line gap of 2.
class FallbackMeasurer : public FixedMeasurer {
public:
    bool fallback(const void*, uint32_t cp, InlineMetrics& out) override {
        if (cp < 0x3000)
            return false;
        out = metrics(15, 6, 23);
        return true;
    }
};

// A line of `line-height: normal` holding a code point from a fallback face grows to that face's ascent, descent
// and half its line gap on each side; other lines, and text of a set line height, keep the strut's.
TEST(FlowInline, NormalLinesGrowByTheirFallbackFaces) {
    FallbackMeasurer m;
    struct Case {
        const char* name;
        const char* text;
        bool normal;
        float width;
        std::vector<float> heights, baselines;
    };
    // The strut: 12 above, 4 below. The fallback box: 15 + 1 above, 6 + 1 below.
    const Case cases[] = {
        {"latin only", "aa bb", true, 100.0f, {16}, {12}},
        {"one ideograph", "aa \xE6\x97\xA5", true, 100.0f, {23}, {16}},
        {"second line only", "aa bb \xE6\x97\xA5", true, 55.0f, {16, 23}, {12, 16 + 16}},
        {"set line height", "aa \xE6\x97\xA5", false, 100.0f, {16}, {12}},
        // A trailing space that hangs is not drawn; the ideograph before it still counts.
        {"at the end", "\xE6\x97\xA5 ", true, 100.0f, {23}, {16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InlineItem t = text(c.text);
        t.normalLineHeight = c.normal;
        const std::vector<InlineItem> items = {t};
        InlineResult r;
        layoutInline(items, params(), c.width, m, r);
        ASSERT_EQ(r.lines.size(), c.heights.size());
        for (size_t i = 0; i < r.lines.size(); ++i) {
            EXPECT_FLOAT_EQ(r.lines[i].height, c.heights[i]) << i;
            EXPECT_FLOAT_EQ(r.lines[i].baseline, c.baselines[i]) << i;
        }
        // The text's own box is its font's: 12 above the baseline.
        for (const Fragment& f : r.fragments) {
            EXPECT_FLOAT_EQ(f.height, 16.0f);
            EXPECT_FLOAT_EQ(f.y + f.baseline, r.lines[f.line].baseline);
        }
    }
    // Lowered text lowers the fallback box with it: in a sub box (16 / 5 + 1, 4 px down) it reaches 4 + 7 px
    // below the baseline (the box itself 4 + 4), its top (16 - 4 above) no higher than the strut's.
    InlineItem low = text("\xE6\x97\xA5");
    low.normalLineHeight = true;
    InlineItem open, close;
    open.kind = InlineItem::kOpen;
    open.valign = VerticalAlign::kSub;
    open.metrics = metrics(12, 4, 16);
    close.kind = InlineItem::kClose;
    close.metrics = open.metrics;
    InlineResult r;
    layoutInline({text("a "), open, low, close}, params(), 100.0f, m, r);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_FLOAT_EQ(r.lines[0].baseline, 12.0f);
    EXPECT_FLOAT_EQ(r.lines[0].height, 12.0f + 4.0f + 7.0f);
}

// An inline box that runs right to left has its start edge (kOpen's) on its right and its end edge on its left: in a
// right-to-left line it stands between the same pieces as a left-to-right box with those edges swapped.
TEST(FlowInline, RightToLeftBoxesKeepTheirEdgesOnTheirSides) {
    FixedMeasurer m;
    struct Case {
        const char* name;
        bool rtl;
        float open, close;
    };
    // 15 px on the box's left, 5 on its right, either way.
    const Case cases[] = {{"right to left", true, 5.0f, 15.0f}, {"left to right", false, 15.0f, 5.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InlineItem open, close;
        open.kind = InlineItem::kOpen;
        open.rtl = c.rtl;
        open.edge = c.open;
        open.metrics = metrics(12, 4, 16);
        close = open;
        close.kind = InlineItem::kClose;
        close.edge = c.close;
        // Hebrew: "ab ", the box's "cd", " ef" (10 px a letter, 5 a space).
        const std::vector<InlineItem> items = {text("\xD7\x90\xD7\x91 "), open, text("\xD7\x92\xD7\x93"), close,
                                               text(" \xD7\x94\xD7\x95")};
        InlineParams p = params();
        p.rtl = true;
        p.align = TextAlign::kStart;
        InlineResult r;
        layoutInline(items, p, 200.0f, m, r);
        ASSERT_EQ(r.lines.size(), 1u);
        // 90 px at the right of 200: " ef" at 110, the box's left edge 150 - 15, "cd" at 150, the box's right edge
        // to 175, "ab " from 175.
        std::vector<float> xs(items.size(), -1.0f), widths(items.size(), -1.0f);
        for (const Fragment& f : r.fragments) {
            xs[f.item] = f.x;
            widths[f.item] = f.width;
        }
        EXPECT_FLOAT_EQ(xs[4], 110.0f);
        EXPECT_FLOAT_EQ(xs[1], 150.0f);
        EXPECT_FLOAT_EQ(widths[1], 20.0f);
        EXPECT_FLOAT_EQ(xs[2], 150.0f);
        EXPECT_FLOAT_EQ(xs[0], 175.0f);
    }
}

// A box raised by vertical-align raises what it holds: its own text and the text of an inline box inside it
// (whose own alignment is the baseline) stand on the raised baseline, above the text outside.
TEST(FlowInline, BoxesInsideARaisedBoxAreRaisedWithIt) {
    FixedMeasurer m;
    InlineItem raised;
    raised.kind = InlineItem::kOpen;
    raised.metrics = metrics(12, 4, 16);
    raised.valign = VerticalAlign::kLength;
    raised.valignLength = 3.0f;
    InlineItem inner = raised;
    inner.valign = VerticalAlign::kBaseline;
    inner.valignLength = 0.0f;
    InlineItem closeRaised = raised, closeInner = inner;
    closeRaised.kind = closeInner.kind = InlineItem::kClose;
    const std::vector<InlineItem> items = {text("a "), raised, text("b "), inner, text("c"), closeInner, closeRaised};
    InlineResult r;
    layoutInline(items, params(), 200.0f, m, r);
    ASSERT_EQ(r.lines.size(), 1u);
    float y[7] = {};
    for (const Fragment& f : r.fragments)
        y[f.item] = f.y;
    EXPECT_FLOAT_EQ(y[2] + 3.0f, y[0]);
    EXPECT_FLOAT_EQ(y[4], y[2]);
    EXPECT_FLOAT_EQ(y[3], y[1]);
    // The line grew by the raise above the strut's baseline.
    EXPECT_FLOAT_EQ(r.lines[0].baseline, 12.0f + 3.0f);
}

namespace {

// The text of the line's text fragments from left to right, each in brackets, odd levels marked with '<'.
std::string visualLine(const std::vector<InlineItem>& items, const InlineResult& r) {
    std::vector<const Fragment*> pieces;
    for (const Fragment& f : r.fragments)
        if (items[f.item].kind == InlineItem::kText && f.line == 0)
            pieces.push_back(&f);
    std::sort(pieces.begin(), pieces.end(), [](const Fragment* a, const Fragment* b) { return a->x < b->x; });
    std::string out;
    for (const Fragment* f : pieces)
        out += std::string(f->level & 1 ? "<" : "[") + std::string(items[f->item].text + f->begin, f->end - f->begin) +
               (f->level & 1 ? ">" : "]");
    return out;
}

} // namespace

// Runs of each direction stand in visual order: right-to-left text reversed as a whole, Latin words and numbers in
// it left to right; the paragraph's direction from the block, or from its first strong character.
TEST(FlowInline, BidiRunsStandInVisualOrder) {
    struct Case {
        const char* text;
        bool rtl, autoDirection;
        const char* visual;
        bool resolvedRtl;
        float left; // where the line starts, at 200 px and text-align start
    };
    const Case cases[] = {
        {"abc \u05d0\u05d1\u05d2 def", false, false, "[abc ]<\u05d0\u05d1\u05d2>[ def]", false, 0.0f},
        {"abc \u05d0\u05d1\u05d2 def", true, false, "[def]< \u05d0\u05d1\u05d2 >[abc]", true, 100.0f},
        {"\u05d0\u05d1\u05d2 123 \u05d3\u05d4\u05d5", true, false, "< \u05d3\u05d4\u05d5>[123]<\u05d0\u05d1\u05d2 >",
         true, 100.0f},
        {"\u05d0\u05d1\u05d2 abc", false, true, "[abc]<\u05d0\u05d1\u05d2 >", true, 135.0f},
        {"abc \u05d0\u05d1\u05d2", true, true, "[abc ]<\u05d0\u05d1\u05d2>", false, 0.0f},
        {"plain words", true, false, "[plain words]", true, 95.0f},
    };
    FixedMeasurer m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<InlineItem> items = {text(c.text)};
        InlineParams p = params();
        p.rtl = c.rtl;
        p.autoDirection = c.autoDirection;
        p.align = TextAlign::kStart;
        InlineResult r;
        layoutInline(items, p, 200.0f, m, r);
        ASSERT_EQ(r.lines.size(), 1u);
        EXPECT_EQ(visualLine(items, r), c.visual);
        EXPECT_EQ(r.rtl, c.resolvedRtl);
        EXPECT_FLOAT_EQ(r.lines[0].left, c.left);
        // The pieces follow each other without gaps or overlaps.
        float x = r.lines[0].left, total = 0.0f;
        std::vector<float> starts;
        for (const Fragment& f : r.fragments) {
            starts.push_back(f.x);
            total += f.width;
        }
        std::sort(starts.begin(), starts.end());
        EXPECT_FLOAT_EQ(starts.front(), x);
        EXPECT_FLOAT_EQ(total, r.lines[0].width);
    }
}

// text-align start and end follow the resolved direction; left and right do not.
TEST(FlowInline, StartAndEndFollowTheDirection) {
    struct Case {
        TextAlign align;
        bool rtl;
        float left;
    };
    const Case cases[] = {{TextAlign::kStart, false, 0.0f}, {TextAlign::kEnd, false, 170.0f},
                          {TextAlign::kStart, true, 170.0f}, {TextAlign::kEnd, true, 0.0f},
                          {TextAlign::kLeft, true, 0.0f},    {TextAlign::kRight, false, 170.0f}};
    FixedMeasurer m;
    const std::vector<InlineItem> items = {text("abc")};
    for (const Case& c : cases) {
        InlineParams p = params();
        p.align = c.align;
        p.rtl = c.rtl;
        InlineResult r;
        layoutInline(items, p, 200.0f, m, r);
        ASSERT_EQ(r.lines.size(), 1u);
        EXPECT_FLOAT_EQ(r.lines[0].left, c.left) << int(c.align) << " rtl " << c.rtl;
    }
}

// An inline box in a right-to-left line spans the pieces it holds where they stand after reordering.
TEST(FlowInline, InlineBoxesSpanTheirReorderedText) {
    FixedMeasurer m;
    InlineItem open;
    open.kind = InlineItem::kOpen;
    open.metrics = metrics(12, 4, 16);
    InlineItem close = open;
    close.kind = InlineItem::kClose;
    const std::vector<InlineItem> items = {text("\u05d0\u05d1 "), open, text("\u05d2\u05d3"), close,
                                           text(" \u05d4\u05d5")};
    InlineParams p = params();
    p.rtl = true;
    InlineResult r;
    layoutInline(items, p, INFINITY, m, r);
    const Fragment* box = nullptr;
    const Fragment* inside = nullptr;
    float first = INFINITY, last = -INFINITY;
    for (const Fragment& f : r.fragments) {
        if (f.item == 1)
            box = &f;
        if (f.item == 2)
            inside = &f;
        if (f.item == 0)
            last = f.x;
        if (f.item == 4)
            first = f.x;
    }
    ASSERT_TRUE(box && inside);
    // The logical first run stands rightmost, the last leftmost, the box's text between them.
    EXPECT_LT(first, inside->x);
    EXPECT_LT(inside->x, last);
    EXPECT_FLOAT_EQ(box->x, inside->x);
    EXPECT_FLOAT_EQ(box->width, inside->width);
}

namespace {

// Shapes by clusters: a combining mark (U+0300–U+036F) takes no room of its own, and counts the calls.
class ClusterMeasurer : public FixedMeasurer {
public:
    int calls = 0;
    bool answer = true;
    bool shape(const void*, const char* t, size_t length, bool, std::vector<float>& out) override {
        ++calls;
        if (!answer)
            return false;
        out.assign(length, 0.0f);
        for (size_t b = 0; b < length;) {
            const unsigned char c = static_cast<unsigned char>(t[b]);
            const bool mark = c == 0xCC || (c == 0xCD && static_cast<unsigned char>(t[b + 1]) < 0xB0);
            out[b] = mark ? 0.0f : t[b] == ' ' ? 5.0f : 10.0f;
            b += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        }
        return true;
    }
};

} // namespace

TEST(FlowInline, TextThatNeedsShapingTakesTheShapersAdvances) {
    struct Case {
        const char* text;
        bool answer;
        float width;
        int calls;
    };
    const Case cases[] = {
        {"plain latin", true, 105.0f, 0},     // no shaping asked for
        {"e\u0301e\u0301", true, 20.0f, 1},   // the marks sit on their letters
        {"e\u0301e\u0301", false, 40.0f, 1},  // a measurer that does not shape: every code point's advance
        {"\u05d0\u05d1 ab", true, 45.0f, 1}, // right-to-left text is shaped, the Latin run after it is not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ClusterMeasurer m;
        m.answer = c.answer;
        const std::vector<InlineItem> items = {text(c.text)};
        InlineResult r;
        layoutInline(items, params(), INFINITY, m, r);
        ASSERT_EQ(r.lines.size(), 1u);
        EXPECT_FLOAT_EQ(r.lines[0].width, c.width);
        EXPECT_EQ(m.calls, c.calls);
    }
    EXPECT_FALSE(needsShaping("Latin, \xC3\xA9 and \xCE\xB1", std::strlen("Latin, \xC3\xA9 and \xCE\xB1")));
    EXPECT_TRUE(needsShaping("\xD8\xB9", 2));
    EXPECT_TRUE(needsShaping("a\xE0\xA4\x95", 4)); // Devanagari
}

// unicode-bidi on an inline box: an isolate stands as one neutral among its neighbours, an override forces its
// characters' direction, an embedding raises its level.
TEST(FlowInline, InlineBoxesIsolateEmbedAndOverride) {
    struct Case {
        const char* before;
        BidiControl bidi;
        const char* inside;
        const char* after;
        const char* visual;
    };
    const Case cases[] = {
        {"\u05d0\u05d1 ", BidiControl::kNone, "cd", " \u05d2\u05d3", "<\u05d0\u05d1>[ ][cd][ ]<\u05d2\u05d3>"},
        {"\u05d0\u05d1 ", BidiControl::kIsolateRtl, "cd", " \u05d2\u05d3", "< \u05d2\u05d3>[cd]<\u05d0\u05d1 >"},
        {"\u05d0\u05d1 ", BidiControl::kIsolateAuto, "cd", " \u05d2\u05d3", "< \u05d2\u05d3>[cd]<\u05d0\u05d1 >"},
        {"ab ", BidiControl::kOverrideRtl, "cd", " ef", "[ab ]<cd>[ ef]"},
        {"ab ", BidiControl::kIsolateOverrideRtl, "cd", " ef", "[ab ]<cd>[ ef]"},
        {"ab ", BidiControl::kEmbedRtl, "cd", " ef", "[ab ][cd][ ef]"},
        {"\u05d0 ", BidiControl::kOverrideLtr, "\u05d1\u05d2", " \u05d3", "<\u05d0>[ ][\u05d1\u05d2][ ]<\u05d3>"},
    };
    FixedMeasurer m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.visual);
        InlineItem open;
        open.kind = InlineItem::kOpen;
        open.metrics = metrics(12, 4, 16);
        open.bidi = c.bidi;
        InlineItem close = open;
        close.kind = InlineItem::kClose;
        const std::vector<InlineItem> items = {text(c.before), open, text(c.inside), close, text(c.after)};
        InlineResult r;
        layoutInline(items, params(), INFINITY, m, r);
        ASSERT_EQ(r.lines.size(), 1u);
        EXPECT_EQ(visualLine(items, r), c.visual);
        EXPECT_FALSE(r.rtl);
    }
}

// Spacing adds to the advances (letter-spacing after every code point, word-spacing to every space), in the
// widths that break lines and in the fragments.
TEST(FlowInline, LetterAndWordSpacingWidenTheText) {
    FixedMeasurer m;
    struct Case {
        float letter, word, width;
        std::vector<std::string> lines;
        float firstWidth; // of the first line's fragment
    } cases[] = {
        {2.0f, 0.0f, 1000.0f, {"ab cd"}, 4 * 12.0f + 7.0f},
        {0.0f, 10.0f, 1000.0f, {"ab cd"}, 40.0f + 15.0f},
        {1.0f, 4.0f, 1000.0f, {"ab cd"}, 4 * 11.0f + 10.0f},
        // "ab cd" is 45 px unspaced; spaced it is 55 and breaks in 50.
        {2.0f, 0.0f, 50.0f, {"ab", "cd"}, 24.0f},
        {0.0f, 6.0f, 50.0f, {"ab", "cd"}, 20.0f},
    };
    for (const Case& c : cases) {
        InlineItem it = text("ab cd");
        it.letterSpacing = c.letter;
        it.wordSpacing = c.word;
        const std::vector<InlineItem> items = {it};
        InlineResult r;
        layoutInline(items, params(), c.width, m, r);
        SCOPED_TRACE(std::to_string(c.letter) + " " + std::to_string(c.word) + " " + std::to_string(c.width));
        EXPECT_EQ(lineTexts(items, r), c.lines);
        ASSERT_FALSE(r.fragments.empty());
        EXPECT_FLOAT_EQ(r.fragments[0].width, c.firstWidth);
    }
    // Once per letter: a combining mark and a joined emoji continue the letter before them.
    struct Joined {
        const char* text;
        float width; // 10 px a code point, 3 px of letter-spacing per letter
    } joined[] = {
        {"a\xCC\x81" "b", 30.0f + 2 * 3.0f},
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", 30.0f + 3.0f}, // woman, ZWJ, laptop
        {"ab", 20.0f + 2 * 3.0f},
    };
    for (const Joined& j : joined) {
        InlineItem it = text(j.text);
        it.letterSpacing = 3.0f;
        InlineResult r;
        layoutInline({it}, params(), 1000.0f, m, r);
        ASSERT_EQ(r.fragments.size(), 1u) << j.text;
        EXPECT_FLOAT_EQ(r.fragments[0].width, j.width) << j.text;
    }
}

// Words wider than their line: word-break and overflow-wrap decide where they break, and what the min-content
// width is.
TEST(FlowInline, LongWordsBreakAsTheirTextAllows) {
    FixedMeasurer m;
    struct Case {
        const char* name;
        OverflowWrap wrap;
        WordBreak word;
        const char* text;
        float width;
        std::vector<std::string> lines;
        float minContent;
    } cases[] = {
        {"normal", OverflowWrap::kNormal, WordBreak::kNormal, "abcdefgh ij", 40.0f, {"abcdefgh", "ij"}, 80.0f},
        // After its regular breaks the word breaks between letters; the rest goes on as usual.
        {"break-word", OverflowWrap::kBreakWord, WordBreak::kNormal, "ab cdefghij k", 40.0f,
         {"ab", "cdef", "ghij", "k"}, 80.0f},
        {"anywhere", OverflowWrap::kAnywhere, WordBreak::kNormal, "ab cdefghij k", 40.0f,
         {"ab", "cdef", "ghij", "k"}, 10.0f},
        // break-all breaks between letters wherever the line ends, punctuation keeps its rules.
        {"break-all", OverflowWrap::kNormal, WordBreak::kBreakAll, "ab cdefghij, k", 40.0f,
         {"ab c", "defg", "hij,", "k"}, 20.0f},
        {"break-all comma", OverflowWrap::kNormal, WordBreak::kBreakAll, "abc, d", 30.0f, {"ab", "c,", "d"}, 20.0f},
        // keep-all holds ideographs together as a word; a space still breaks.
        {"keep-all", OverflowWrap::kNormal, WordBreak::kKeepAll,
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE6\x96\x87\xE7\xAB\xA0", 30.0f,
         {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x96\x87\xE7\xAB\xA0"}, 30.0f},
        {"ideographs", OverflowWrap::kNormal, WordBreak::kNormal,
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE6\x96\x87\xE7\xAB\xA0", 30.0f,
         {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x96\x87\xE7\xAB\xA0"}, 10.0f},
        // A mark stays with its letter.
        {"mark", OverflowWrap::kAnywhere, WordBreak::kNormal, "abe\xCC\x81" "cd", 30.0f, {"ab", "e\xCC\x81" "c", "d"},
         20.0f},
        // At least one letter per line, however narrow.
        {"narrow", OverflowWrap::kBreakWord, WordBreak::kNormal, "abc", 5.0f, {"a", "b", "c"}, 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InlineItem it = text(c.text);
        it.overflowWrap = c.wrap;
        it.wordBreak = c.word;
        const std::vector<InlineItem> items = {it};
        InlineResult r;
        layoutInline(items, params(), c.width, m, r);
        EXPECT_EQ(lineTexts(items, r), c.lines);
        EXPECT_FLOAT_EQ(r.minContent, c.minContent);
        // Broken or not, the widest unwrapped line is the whole text.
        InlineResult wide;
        layoutInline(items, params(), INFINITY, m, wide);
        EXPECT_FLOAT_EQ(r.maxContent, wide.width);
    }    // Text that may not wrap (nowrap, pre) stays on its line whatever its word breaks say.
    for (OverflowWrap wrap : {OverflowWrap::kBreakWord, OverflowWrap::kAnywhere}) {
        InlineItem it = text("abcdef gh");
        it.wraps = false;
        it.overflowWrap = wrap;
        it.wordBreak = WordBreak::kBreakAll;
        const std::vector<InlineItem> items = {it};
        InlineResult r;
        layoutInline(items, params(), 30.0f, m, r);
        EXPECT_EQ(lineTexts(items, r), (std::vector<std::string>{"abcdef gh"}));
        EXPECT_FLOAT_EQ(r.minContent, 85.0f);
    }
}

// Justified lines end at the room's end, the room left spread over their spaces; the last line and a line ended by
// a forced break stay at the start.
TEST(FlowInline, JustifiedLinesFillTheirRoom) {
    FixedMeasurer m;
    InlineParams p = params();
    p.align = TextAlign::kJustify;
    InlineItem br;
    br.kind = InlineItem::kBreak;
    const std::vector<InlineItem> items = {text("aa b cc dd ee"), br, text("f g")};
    InlineResult r;
    // Lines "aa b cc" (60 px of 80), "dd ee" (45), then "f g" after the break.
    layoutInline(items, p, 80.0f, m, r);
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(lineTexts(items, r), (std::vector<std::string>{"aa b cc", "dd ee", "f g"}));
    ASSERT_GE(r.fragments.size(), 3u);
    EXPECT_FLOAT_EQ(r.fragments[0].spaceExtra, 10.0f);
    EXPECT_FLOAT_EQ(r.fragments[0].width, 80.0f);
    EXPECT_FLOAT_EQ(r.lines[0].width, 80.0f);
    // Ended by the break: not stretched.
    EXPECT_FLOAT_EQ(r.fragments[1].spaceExtra, 0.0f);
    EXPECT_FLOAT_EQ(r.fragments[1].width, 45.0f);
    EXPECT_FLOAT_EQ(r.lines[2].width, 25.0f);
    EXPECT_FLOAT_EQ(r.lines[2].left, 0.0f);
    // Without a limit nothing is stretched.
    layoutInline(items, p, INFINITY, m, r);
    for (const Fragment& f : r.fragments)
        EXPECT_FLOAT_EQ(f.spaceExtra, 0.0f);
}

// text-align-last aligns the last line and the lines a forced break ends; the others keep text-align. A justified
// line with nothing to stretch stands at the start (the right in a right-to-left block).
TEST(FlowInline, TextAlignLastAlignsTheLastLines) {
    FixedMeasurer m;
    InlineItem br;
    br.kind = InlineItem::kBreak;
    // Lines "aa b cc" (60 px of 80), "dd ee" (45, before the break), "f g" (25, the last).
    const std::vector<InlineItem> items = {text("aa b cc dd ee"), br, text("f g")};
    struct Case {
        const char* name;
        TextAlign align;
        bool lastSet;
        TextAlign last;
        bool rtl;
        float lefts[3];
        float extras[3]; // spaceExtra of each line's first fragment
    };
    const Case cases[] = {
        {"justify, last unset", TextAlign::kJustify, false, TextAlign::kStart, false, {0, 0, 0}, {10, 0, 0}},
        {"justify, last unset, rtl", TextAlign::kJustify, false, TextAlign::kStart, true, {0, 35, 55}, {10, 0, 0}},
        {"justify, last center", TextAlign::kJustify, true, TextAlign::kCenter, false, {0, 17.5f, 27.5f},
         {10, 0, 0}},
        {"justify all", TextAlign::kJustify, true, TextAlign::kJustify, false, {0, 0, 0}, {10, 35, 55}},
        {"left, last right", TextAlign::kLeft, true, TextAlign::kRight, false, {0, 35, 55}, {0, 0, 0}},
        {"center, last unset", TextAlign::kCenter, false, TextAlign::kStart, false, {10, 17.5f, 27.5f}, {0, 0, 0}},
        {"right, last end, rtl", TextAlign::kRight, true, TextAlign::kEnd, true, {20, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InlineParams p = params();
        p.align = c.align;
        p.alignLastSet = c.lastSet;
        p.alignLast = c.last;
        p.rtl = c.rtl;
        InlineResult r;
        layoutInline(items, p, 80.0f, m, r);
        ASSERT_EQ(r.lines.size(), 3u);
        EXPECT_EQ(lineTexts(items, r), (std::vector<std::string>{"aa b cc", "dd ee", "f g"}));
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(r.lines[i].left, c.lefts[i]) << i;
            for (const Fragment& f : r.fragments)
                if (f.line == i && items[f.item].kind == InlineItem::kText) {
                    EXPECT_FLOAT_EQ(f.spaceExtra, c.extras[i]) << i;
                    break;
                }
        }
    }
    // One word under justify: nothing to stretch, at the start.
    InlineParams p = params();
    p.align = TextAlign::kJustify;
    p.rtl = true;
    InlineResult r;
    layoutInline({text("aaaa bbbbbbb")}, p, 80.0f, m, r);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_FLOAT_EQ(r.lines[0].left, 40.0f);
}

// A line wider than its room with an ellipsis asked for: its text is cut at the last code point that leaves room
// for the ellipsis, which follows the last text drawn; the fragments keep their whole widths.
TEST(FlowInline, EllipsisCutsTheLinesThatOverflow) {
    FixedMeasurer m;
    InlineParams p = params();
    p.ellipsis = 8.0f;
    InlineItem a = text("abcdef"), b = text("ghijkl"), c = text("xy");
    for (InlineItem* it : {&a, &b, &c})
        it->wraps = false;
    const std::vector<InlineItem> items = {a, b};
    InlineResult r;
    // 120 px of text in 75: "abcdef" stays (60), "g" (70) does not leave 8 px.
    layoutInline(items, p, 75.0f, m, r);
    ASSERT_EQ(r.fragments.size(), 2u);
    EXPECT_TRUE(r.fragments[0].cut);
    EXPECT_EQ(r.fragments[0].shownEnd, 6u);
    EXPECT_FLOAT_EQ(r.fragments[0].shownWidth, 60.0f);
    EXPECT_FLOAT_EQ(r.fragments[0].ellipsis, 8.0f);
    EXPECT_FLOAT_EQ(r.fragments[0].width, 60.0f);
    EXPECT_TRUE(r.fragments[1].cut);
    EXPECT_EQ(r.fragments[1].shownEnd, r.fragments[1].begin);
    EXPECT_FLOAT_EQ(r.fragments[1].ellipsis, 0.0f);
    EXPECT_FLOAT_EQ(r.fragments[1].width, 60.0f);
    // One more pixel: "g" fits before the ellipsis, which the second fragment now holds.
    layoutInline(items, p, 79.0f, m, r);
    EXPECT_EQ(r.fragments[1].shownEnd, 1u);
    EXPECT_FLOAT_EQ(r.fragments[1].shownWidth, 10.0f);
    EXPECT_FLOAT_EQ(r.fragments[0].ellipsis, 0.0f);
    EXPECT_FLOAT_EQ(r.fragments[1].ellipsis, 8.0f);
    // A line that fits is not cut.
    const std::vector<InlineItem> fits = {c};
    layoutInline(fits, p, 75.0f, m, r);
    ASSERT_EQ(r.fragments.size(), 1u);
    EXPECT_FALSE(r.fragments[0].cut);
    EXPECT_FLOAT_EQ(r.fragments[0].ellipsis, 0.0f);
}

// Atoms on a cut line are not cut: one that ends before the ellipsis stays drawn, one the ellipsis would cover or
// that lies past it is hidden (it keeps its place).
TEST(FlowInline, AtomsPastAnEllipsisCutAreHidden) {
    FixedMeasurer m;
    InlineParams p = params();
    p.ellipsis = 8.0f;
    InlineItem atom;
    atom.kind = InlineItem::kAtom;
    atom.width = 20.0f;
    atom.height = 10.0f;
    atom.baseline = 10.0f;
    atom.wraps = false; // in a nowrap line
    InlineItem t = text("abcdefgh");
    t.wraps = false;
    struct Case {
        float width;
        bool hidden; // the atom after "ab" (20 px), 20 px wide
    };
    // The ellipsis leaves width - 8 for what is drawn: the atom ends at 40.
    const Case cases[] = {{50.0f, false}, {48.0f, false}, {47.0f, true}, {30.0f, true}, {10.0f, true}};
    for (const Case& c : cases) {
        InlineItem head = text("ab");
        head.wraps = false;
        const std::vector<InlineItem> items = {head, atom, t};
        InlineResult r;
        layoutInline(items, p, c.width, m, r);
        ASSERT_EQ(r.lines.size(), 1u) << c.width;
        int atoms = 0;
        for (const Fragment& f : r.fragments) {
            if (f.item != 1)
                continue;
            ++atoms;
            EXPECT_EQ(f.hidden, c.hidden) << c.width;
            EXPECT_FLOAT_EQ(f.x, 20.0f) << c.width;
        }
        EXPECT_EQ(atoms, 1) << c.width;
    }
    // Without an ellipsis nothing is hidden.
    p.ellipsis = 0.0f;
    InlineItem head = text("ab");
    head.wraps = false;
    InlineResult r;
    layoutInline({head, atom, t}, p, 30.0f, m, r);
    for (const Fragment& f : r.fragments)
        EXPECT_FALSE(f.hidden);
}
