// Text nodes: trimming, measuring with and without a font, the glyph-advance cache, the style pass, painting with
// shadow and decoration lines; and the line-break node.
#include "../support/PaintTestSupport.h"

#include "core/html/dom/IMutationObserverMgr.h"

using namespace tovri;
using namespace painttest;

namespace {

// The fixture keeps one styled box, parent, under the page root, and the tests hang their text
// nodes in it. A text node has no font of its own: it answers with its parent's, so a test changes
// the font through parent->setFont(). Tests that need glyph advances do this after frame(), since
// before that the text is laid out with a font that has no handle, at 16 for each byte.
class TextNode : public PaintFixture {
protected:
    void SetUp() override {
        PaintFixture::SetUp();
        // Restyling replaces this whole style, which is why the tests that restyle the box write
        // its width and height again.
        parent = add(root.get(), "width:300px;height:50px;color:rgba(10,20,30,1)");
        // One frame runs here so that the box has its style and layout before a test body adds
        // text to it.
        frame();
    }
    // A font with a handle and metrics height 20, ascent 15, descent -5.
    FontItem font(int size = 16, int weight = 400, unsigned decoration = 0) {
        FontItem f;
        f.size = size;
        f.weight = weight;
        f.decoration = decoration;
        // Only the address matters: it makes the handle non-null, and the painting tests compare
        // it with the font that reached the draw call. It stays valid as long as the fixture does.
        f.font = &handle;
        f.metrics.height = 20;
        f.metrics.ascent = 15;
        // The descent is negative because it lies below the baseline: 15 - (-5) gives the height
        // of 20.
        f.metrics.descent = -5;
        return f;
    }
    // Asks the node for its size directly, with NAN for both lengths, so that the result is the
    // node's own and no layout pass or box width takes part.
    static size measure(H5Element* e) {
        return e->onMeasure(NAN, H5CssLayout::measure_mode(0), NAN, H5CssLayout::measure_mode(0));
    }

    unsigned int handle = 0;
    ObjectPtr<Box> parent;
};

} // namespace

// data, nodeValue and textContent read the text as written; white space collapses only where it is drawn.
TEST_F(TextNode, KeepsTheTextAsWritten) {
    // The space after \x01 is needed: a hex escape takes as many hex digits as follow, so \x01b
    // would be one character instead of a control character and a letter.
    const char* const kTexts[] = {"  hello   world \n", "\t\n ", "", "Count: ", "a  \t  b", "\r\na\x01 b\x0b"};
    // Both ways in are checked, the constructor and setText(), since either could alter the text.
    for (const char* in : kTexts) {
        ObjectPtr<H5ElementText> t(new H5ElementText(in, doc.get()));
        EXPECT_EQ(std::string(in), t->getText().c_str());
        t->setText(stringT(in));
        EXPECT_EQ(std::string(in), t->getText().c_str());
    }
    // A null text is accepted and gives the same empty text as "" does.
    ObjectPtr<H5ElementText> none(new H5ElementText(nullptr, doc.get()));
    EXPECT_TRUE(none->getText().empty());
    // 3 is the DOM's node type for text.
    EXPECT_EQ(3, none->getNodeType());
    EXPECT_EQ(0x101u, none->getType());
    EXPECT_EQ("text", std::string(none->getTagName().c_str()));
}

// The function is static and gets the mode and the two ends as arguments, so the table needs no
// layout. In a page the ends follow from the neighbours, which the next test covers.
TEST_F(TextNode, CollapsesWhiteSpaceAsTheModeSays) {
    struct Case {
        const char* in;
        white_space mode;
        // These say whether white space at that end of the text goes altogether. When false, a run
        // there shrinks to one space instead, and for a text of nothing but white space
        // dropLeading alone is enough to empty it.
        bool dropLeading, dropTrailing;
        const char* out;
    };
    const Case kCases[] = {
        {"  hello   world \n", white_space_normal, true, true, "hello world"},
        {"  hello   world \n", white_space_normal, false, false, " hello world "},
        {"Count: ", white_space_normal, true, false, "Count: "},
        {" items left", white_space_normal, false, true, " items left"},
        {"a\nb\tc", white_space_nowrap, true, true, "a b c"},
        {"\t\n ", white_space_normal, false, false, " "},
        {"\t\n ", white_space_normal, true, false, ""},
        {"a \n  b\n", white_space_pre_line, true, true, "a\nb\n"},
        {"a\tb\n\tc  d", white_space_pre, true, true, "a       b\n        c  d"},
        {"x\r\ny", white_space_pre_wrap, true, true, "x\ny"},
        {"\xC3\xA9\tz", white_space_pre, true, true, "\xC3\xA9       z"},
        // A no-break space is drawn as a space that never collapses.
        {"a\xC2\xA0\xC2\xA0 b", white_space_normal, true, true, "a   b"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(std::string(c.out),
                  H5ElementText::collapseWhiteSpace(stringT(c.in), c.mode, c.dropLeading, c.dropTrailing).c_str())
            << c.in;
}

// Two adjacent texts draw one space between them, as browsers do; the ends of the box draw none.
TEST_F(TextNode, DrawsTheSpaceBetweenAdjacentTextsOnce) {
    // a loses its leading space at the start of the box and keeps the trailing one, because b
    // follows. b then drops its leading space, which would be the second in a row. c has nothing
    // left to draw and gets display none, yet b still keeps the space before it.
    auto a = text(parent.get(), " Count: ");
    auto b = text(parent.get(), " 3 ");
    auto c = text(parent.get(), "\n  ");
    frame();
    EXPECT_EQ(std::string("Count: "), a->getPaintText().c_str());
    EXPECT_EQ(std::string("3 "), b->getPaintText().c_str());
    EXPECT_EQ(std::string(""), c->getPaintText().c_str());
    EXPECT_EQ(display_none, c->getDisplay());
    EXPECT_EQ(std::string(" Count: "), a->getText().c_str());
    // Neighbours that come and go change the ends.
    auto box = add(parent.get(), "width:10px;height:10px");
    // d follows a box and not a text, and nothing comes after it, so its trailing space is at an
    // end and goes.
    auto d = text(parent.get(), "end ");
    frame();
    EXPECT_EQ(std::string("end"), d->getPaintText().c_str());
    // A null reference node means the end of the list, so c moves from its place behind b to
    // behind d. Even a text that draws nothing makes d keep its space.
    parent->insertBefore(c.get(), nullptr);
    frame();
    EXPECT_EQ(std::string("end "), d->getPaintText().c_str());
    parent->removeChild(c.get());
    frame();
    EXPECT_EQ(std::string("end"), d->getPaintText().c_str());
    // With the box gone b and d are neighbours, and the space between them is the one at the end
    // of b.
    parent->removeChild(box.get());
    frame();
    EXPECT_EQ(std::string("3 "), b->getPaintText().c_str());
}

// Under white-space: pre a line feed starts a line: measured and painted as lines, never as a glyph.
TEST_F(TextNode, KeepsLinesUnderPre) {
    // The order of the next steps matters: the frame applies the white-space mode, then the font
    // is set, and setting the text again makes the node measure with that font.
    restyle(parent.get(), "width:300px;height:50px;white-space:pre");
    auto t = text(parent.get(), "ab\nabc");
    frame();
    parent->setFont(font());
    t->setText(stringT("ab\nabc"));
    EXPECT_EQ(std::string("ab\nabc"), t->getPaintText().c_str());
    const size s = measure(t.get());
    // The width is that of the widest line: "ab" gives 6 + 7 = 13 and "abc" 21. The height is two
    // lines of 20.
    EXPECT_FLOAT_EQ(6 + 7 + 8, s.width);
    EXPECT_FLOAT_EQ(40.0f, s.height);
}

// Without a handle there are no glyph advances, so the width is the font size times the number of
// bytes and the height is the size: "abc" gives 3 * 16 = 48. The node stays dirty afterwards, so
// that it is measured properly once a font with a handle is there.
TEST_F(TextNode, MeasuresBySizeWithoutAFontHandleAndKeepsTrying) {
    FontItem f;
    f.size = 16;
    parent->setFont(f);
    struct Case {
        const char* text;
        float width;
        float height;
        bool dirtyAfter;
    };
    // The second row is one character of two bytes and gives 2 * 16 = 32, which shows that bytes
    // are counted. The white space rows collapse to nothing, because the text stands alone and
    // both of its ends are dropped.
    const Case kCases[] = {
        {"abc", 48.0f, 16.0f, true},
        {"\xc3\xa9", 32.0f, 16.0f, true},
        {" ", 0.0f, 0.0f, true},
        {" \t\n", 0.0f, 0.0f, true},
    };
    for (const Case& c : kCases) {
        auto t = text(parent.get(), c.text);
        const size s = measure(t.get());
        EXPECT_FLOAT_EQ(c.width, s.width) << c.text;
        EXPECT_FLOAT_EQ(c.height, s.height) << c.text;
        EXPECT_EQ(c.dirtyAfter, t->isMeasureDirty()) << c.text;
        EXPECT_FLOAT_EQ(0.0f, t->onGetBaseline(0, 0));
        // The text is taken out again so that the next row has no neighbour; a text beside it
        // would change which spaces collapse.
        parent->removeChild(t.get());
    }
    // A font of size 0 measures nothing and is not usable.
    f.size = 0;
    // The handle is set here, so the size of 0 alone makes the font unusable.
    f.font = &handle;
    parent->setFont(f);
    auto t = text(parent.get(), "abc");
    EXPECT_FLOAT_EQ(0.0f, measure(t.get()).width);
    EXPECT_TRUE(t->isMeasureDirty());
}

TEST_F(TextNode, MeasuresGlyphAdvancesThroughTheWindowCache) {
    parent->setFont(font());
    // Four glyphs but three different ones: the second "a" is answered from the cache, so the draw
    // interface is asked for a width three times.
    auto t = text(parent.get(), "abca");
    // Advances 5 + c % 4: a=97 -> 6, b -> 7, c -> 8.
    const size s = measure(t.get());
    EXPECT_FLOAT_EQ(6 + 7 + 8 + 6, s.width);
    EXPECT_FLOAT_EQ(20.0f, s.height);
    EXPECT_FALSE(t->isMeasureDirty());
    EXPECT_EQ(3, draw.charWidthCalls);
    // The baseline is the font's ascent, where the test without a handle gets 0.
    EXPECT_FLOAT_EQ(15.0f, t->onGetBaseline(0, 0));
    // Measured: no new measuring until the text changes.
    measure(t.get());
    EXPECT_EQ(3, draw.charWidthCalls);
    t->setText(stringT("cab d"));
    EXPECT_TRUE(t->isMeasureDirty());
    // c, a and b come from the cache; the space (32 % 4 = 0) and d (100 % 4 = 0) are asked for and
    // have an advance of 5 each.
    EXPECT_FLOAT_EQ(8 + 6 + 7 + 5 + 5, measure(t.get()).width);
    EXPECT_EQ(5, draw.charWidthCalls); // space and d are new
}

TEST_F(TextNode, GlyphCacheIsEmptiedWholeWhenFull) {
    const FontItem f = font();
    short descent = 0;
    H5Window::GlyphAdvanceCache& cache = window->getGlyphAdvanceCache();
    // Emptied first, so that the count below does not depend on what the set-up measured.
    cache.clear();
    // The check comes before the insert, so the 2001st entry still goes in; the cache is emptied
    // by a miss that finds 2001 entries there.
    for (unsigned c = 1; c <= 2001; ++c)
        H5ElementText::charSize(window.get(), c, &f, descent);
    EXPECT_EQ(2001u, cache.size());
    EXPECT_EQ(-5, descent);
    // A hit leaves it full; the next miss empties it and leaves one entry.
    H5ElementText::charSize(window.get(), 5, &f, descent);
    EXPECT_EQ(2001u, cache.size());
    const size s = H5ElementText::charSize(window.get(), 9999, &f, descent);
    EXPECT_EQ(1u, cache.size());
    // 9999 % 4 is 3, so the advance is 8: the glyph that caused the emptying is measured as usual.
    EXPECT_FLOAT_EQ(5.0f + 9999 % 4, s.width);
    EXPECT_FLOAT_EQ(20.0f, s.height);
    // The cache tells fonts apart.
    unsigned int other = 0;
    // g differs from f in its handle only, so the extra width call shows that the handle is part
    // of the key.
    FontItem g = f;
    g.font = &other;
    const int before = draw.charWidthCalls;
    H5ElementText::charSize(window.get(), 9999, &g, descent);
    EXPECT_EQ(before + 1, draw.charWidthCalls);
    // A null font gives nothing and leaves the descent alone.
    descent = 42;
    const size none = H5ElementText::charSize(window.get(), 65, nullptr, descent);
    EXPECT_FLOAT_EQ(0.0f, none.width);
    EXPECT_EQ(42, descent);
}

// The spacing goes between characters and not after the last: three characters have two gaps, 2 *
// 2 = 4, and a single one has none.
TEST_F(TextNode, StringSizeSpacesCharactersApart) {
    const FontItem f = font();
    const unsigned codes[] = {97, 98, 99};
    const bxutil::UString three(codes, 3);
    const size s = H5ElementText::stringSize(window.get(), three, &f, 2);
    EXPECT_FLOAT_EQ(6 + 7 + 8 + 4, s.width);
    EXPECT_FLOAT_EQ(20.0f, s.height);
    const bxutil::UString one(codes, 1);
    EXPECT_FLOAT_EQ(6.0f, H5ElementText::stringSize(window.get(), one, &f, 2).width);
    const size empty = H5ElementText::stringSize(window.get(), bxutil::UString(), &f, 2);
    EXPECT_FLOAT_EQ(0.0f, empty.width);
    // An empty string has no height either, although the font's line height is 20.
    EXPECT_FLOAT_EQ(0.0f, empty.height);
}

TEST_F(TextNode, DecorationLinesThickenWithSizeAndWeight) {
    struct Case {
        int size;
        int weight;
        unsigned thickness;
    };
    // The rows fit a thickness of 2, plus 2 for each full 48 of size, plus 1 when the weight is
    // above 400. So 47 still gives 2, 96 gives 2 + 4 = 6, and weight 401 is already enough for the
    // extra 1.
    const Case kCases[] = {{47, 400, 2}, {48, 400, 4}, {48, 700, 5}, {10, 401, 3}, {96, 400, 6}};
    for (const Case& c : kCases) {
        parent->setFont(font(c.size, c.weight, FontItem::kUnderline | FontItem::kLineThrough));
        draw.calls.clear();
        // The decoration is read from the element's font. The size passed in sets the length of
        // the lines, 40, and the height that their positions are worked out from.
        H5ElementText::paintText(nullptr, parent.get(), 7, "x", matrix(), size{40, 20}, 0.0f);
        auto lines = draw.of("line");
        ASSERT_EQ(2u, lines.size()) << c.size;
        EXPECT_EQ(c.thickness, lines[0].thickness) << c.size << " " << c.weight;
        EXPECT_EQ(4, lines[0].style);
        // Underline at height - |descent| / 3 = 20 - 1, then line-through at 20 / 2 + 3.
        EXPECT_FLOAT_EQ(19.0f, lines[0].from.y);
        EXPECT_FLOAT_EQ(40.0f, lines[0].to.x);
        EXPECT_FLOAT_EQ(13.0f, lines[1].from.y);
    }
    // An overline draws no line, but the text itself is still drawn once.
    parent->setFont(font(16, 400, FontItem::kOverline));
    draw.calls.clear();
    H5ElementText::paintText(nullptr, parent.get(), 7, "x", matrix(), size{40, 20}, 0.0f);
    EXPECT_TRUE(draw.of("line").empty());
    EXPECT_EQ(1u, draw.of("text").size());
}

TEST_F(TextNode, PaintsWithTheParentsOpacityAndAShadowThatKeepsItsAlpha) {
    restyle(parent.get(), "width:300px;height:50px;color:rgba(10,20,30,1);opacity:0.5;"
                          "text-shadow:3px 4px 2px rgba(0,0,0,0.8)");
    auto t = text(parent.get(), "hi");
    // The frame comes before setFont(), so the layout used the size without a handle; that is why
    // the painted width is compared with the layout rectangle below and not with the sum of the
    // advances.
    frame();
    parent->setFont(font());
    paint();
    auto texts = draw.of("text", id(t.get()));
    ASSERT_EQ(2u, texts.size());
    const matrix& m = t->getGlobalMatrix();
    // The shadow first, moved by its offsets, with its own colour and blur.
    EXPECT_FLOAT_EQ(m.tx + 3, texts[0].m.tx);
    EXPECT_FLOAT_EQ(m.ty + 4, texts[0].m.ty);
    // 0.8 * 255 = 204: the single shadow is not dimmed by the box's opacity. The text is: 255 *
    // 0.5 = 127.5, cut to 127.
    EXPECT_EQ(204, texts[0].c.a);
    EXPECT_FLOAT_EQ(2.0f, texts[0].blur);
    EXPECT_EQ("hi", texts[1].text);
    EXPECT_EQ(127, texts[1].c.a);
    EXPECT_EQ(10, texts[1].c.r);
    EXPECT_FLOAT_EQ(0.0f, texts[1].blur);
    EXPECT_EQ(&handle, texts[1].font);
    EXPECT_FLOAT_EQ(m.tx, texts[1].m.tx);
    EXPECT_FLOAT_EQ(t->getLayoutRectangle().width, texts[1].rect.width);
}

TEST_F(TextNode, SeveralShadowsAreDrawnUnderTheTextTheLastFirst) {
    // The three shadows cover the short forms: the second has no blur and a bare 0 as offset, the
    // third has no colour.
    restyle(parent.get(), "width:300px;height:50px;color:rgb(0, 0, 255);opacity:0.5;"
                          "text-shadow:1px 2px 3px red, -4px 0 rgb(0, 255, 0), 1.5px 1px 2px");
    auto t = text(parent.get(), "hi");
    frame();
    parent->setFont(font());
    paint();
    auto texts = draw.of("text", id(t.get()));
    // Three shadows and the text: entry 0 is the third shadow, 1 the second, 2 the first, and the
    // text comes last so that it lies on top of them.
    ASSERT_EQ(4u, texts.size());
    const matrix& m = t->getGlobalMatrix();
    // The last written first, in the text's colour when it gives none, its offsets as written.
    EXPECT_FLOAT_EQ(m.tx + 1.5f, texts[0].m.tx);
    EXPECT_FLOAT_EQ(m.ty + 1.0f, texts[0].m.ty);
    EXPECT_EQ(255, texts[0].c.b);
    EXPECT_FLOAT_EQ(2.0f, texts[0].blur);
    EXPECT_FLOAT_EQ(m.tx - 4.0f, texts[1].m.tx);
    EXPECT_EQ(255, texts[1].c.g);
    EXPECT_FLOAT_EQ(0.0f, texts[1].blur);
    EXPECT_FLOAT_EQ(m.tx + 1.0f, texts[2].m.tx);
    EXPECT_FLOAT_EQ(m.ty + 2.0f, texts[2].m.ty);
    EXPECT_EQ(255, texts[2].c.r);
    EXPECT_FLOAT_EQ(3.0f, texts[2].blur);
    // They carry the box's opacity, as the text does.
    EXPECT_EQ(127, texts[2].c.a);
    EXPECT_EQ(127, texts[3].c.a);
    EXPECT_FLOAT_EQ(m.tx, texts[3].m.tx);
    EXPECT_FLOAT_EQ(0.0f, texts[3].blur);
}

TEST_F(TextNode, TextInAClippingBoxPushesTheBoxClip) {
    restyle(parent.get(), "width:300px;height:50px;overflow:hidden");
    auto t = text(parent.get(), "clipped");
    frame();
    parent->setFont(font());
    paint();
    // The clip is recorded under the text's id, but its rectangle is that of the parent box, 300
    // wide.
    auto clips = draw.of("clip", id(t.get()));
    ASSERT_EQ(1u, clips.size());
    EXPECT_FLOAT_EQ(300.0f, clips[0].rect.width);
    const std::string trace = draw.trace({{id(t.get()), "t"}});
    // The trace checks the order as well: the clip must be pushed before the text and popped right
    // after it, or it would act on what is painted next.
    EXPECT_NE(std::string::npos, trace.find("clip:t text:t popClip")) << trace;
}

TEST_F(TextNode, TextTransformChangesWhatIsMeasuredAndPainted) {
    // The transform belongs to the parent and shows in the paint text only; getText() keeps what
    // was written, so going back to no transform restores it. A frame follows each restyle before
    // the text is read.
    restyle(parent.get(), "width:300px;height:50px;text-transform:uppercase");
    auto t = text(parent.get(), "ab c");
    frame();
    EXPECT_EQ(2, t->getTextTransform());
    EXPECT_EQ("AB C", std::string(t->getPaintText().c_str()));
    EXPECT_EQ("ab c", std::string(t->getText().c_str()));
    restyle(parent.get(), "width:300px;height:50px;text-transform:capitalize");
    frame();
    EXPECT_EQ("Ab C", std::string(t->getPaintText().c_str()));
    restyle(parent.get(), "width:300px;height:50px");
    frame();
    EXPECT_EQ("ab c", std::string(t->getPaintText().c_str()));
}

TEST_F(TextNode, AnswersForItsParentAndHasSoundAnswersWithoutOne) {
    ObjectPtr<H5ElementText> lone(new H5ElementText("x", doc.get()));
    // Without a parent there is nothing to draw in, so the node counts as hidden, measures zero
    // and paint() returns false instead of reaching for a parent.
    EXPECT_EQ(visibility_hidden, lone->getVisibility(false));
    EXPECT_EQ(white_space_normal, lone->getWhiteSpace());
    EXPECT_EQ(nullptr, lone->getFont());
    EXPECT_FLOAT_EQ(0.0f, measure(lone.get()).width);
    EXPECT_STREQ("d", lone->getStyleProperty("color", true, "d"));
    H5Element::ElementPaintArg arg;
    EXPECT_FALSE(lone->paint(&arg));

    restyle(parent.get(), "width:300px;height:50px;white-space:nowrap;visibility:hidden;color:red");
    auto t = text(parent.get(), "y");
    frame();
    EXPECT_EQ(white_space_nowrap, t->getWhiteSpace());
    EXPECT_EQ(visibility_hidden, t->getVisibility(false));
    // With the second argument true the value is looked up in the parent. With false only the node
    // itself is asked, and as it has no style of its own the default comes back.
    EXPECT_STREQ("red", t->getStyleProperty("color", true, nullptr));
    EXPECT_STREQ("d", t->getStyleProperty("color", false, "d"));
    EXPECT_EQ(parent->getFont(), t->getFont());
}

TEST_F(TextNode, SetTextInsideATextFieldDirtiesTheFieldLayout) {
    ObjectPtr<TextField> field(new TextField(doc.get()));
    root->appendChild(field.get());
    // The text sits inside a span, not directly in the field, so setText() has to find the field
    // further up among its ancestors.
    auto span = add(field.get(), "width:10px;height:10px");
    auto t = text(span.get(), "old");
    frame();
    // Asserted first, because a layout that was still dirty after the frame would make the check
    // below pass for nothing.
    ASSERT_FALSE(field->getLayout()->isDirty());
    t->setText(stringT("new"));
    EXPECT_TRUE(field->getLayout()->isDirty());
    EXPECT_TRUE(t->isMeasureDirty());
    EXPECT_TRUE(root->hasFlag(H5Element::kFlagNeedUpdate));
    // Outside a text field only the node's own layout is dirtied.
    auto plain = text(parent.get(), "old");
    frame();
    ASSERT_FALSE(plain->getLayout()->isDirty());
    plain->setText(stringT("newer"));
    EXPECT_TRUE(plain->getLayout()->isDirty());
}

TEST_F(TextNode, LaysOutAtItsMeasuredSize) {
    auto t = text(parent.get(), "abc");
    frame();
    // Three bytes at 16 each, as the page's own font has no handle here; with the handle the width
    // becomes 6 + 7 + 8 = 21.
    EXPECT_FLOAT_EQ(48.0f, t->getLayoutRectangle().width);
    // The font arrives: a text change measures again with it.
    parent->setFont(font());
    t->setText(stringT("abc"));
    frame();
    EXPECT_FLOAT_EQ(21.0f, t->getLayoutRectangle().width);
    EXPECT_FLOAT_EQ(20.0f, t->getLayoutRectangle().height);
}

TEST_F(TextNode, LineBreakNodeHasALayoutNodeAndItsTypeBit) {
    ObjectPtr<H5ElementBR> br(new H5ElementBR(doc.get()));
    EXPECT_EQ(0x40001u, br->getType());
    EXPECT_NE(nullptr, br->getLayout());
}
