// The box's per-frame update and painting, read back from a recording drawing interface.
#include "../support/PaintTestSupport.h"

#include "core/html/dom/H5Document.h"
#include "core/html/style/H5MediaQuery.h"
#include "core/html/style/H5StyleSheet.h"

#include <cmath>
#include <string>

using namespace tovri;
using namespace painttest;

namespace {

using BoxPaint = PaintFixture;

// Takes the radii as x, y pairs clockwise from the top-left corner, the order in which CSS writes
// border-radius, so the case tables below can be passed straight through. The checks are EXPECTs,
// so one call reports each corner that differs and not just the first.
void expectRadii(const BorderRadiuses& r, float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                 float y3) {
    EXPECT_FLOAT_EQ(r.topLeft.x, x0);
    EXPECT_FLOAT_EQ(r.topLeft.y, y0);
    EXPECT_FLOAT_EQ(r.topRight.x, x1);
    EXPECT_FLOAT_EQ(r.topRight.y, y1);
    EXPECT_FLOAT_EQ(r.bottomRight.x, x2);
    EXPECT_FLOAT_EQ(r.bottomRight.y, y2);
    EXPECT_FLOAT_EQ(r.bottomLeft.x, x3);
    EXPECT_FLOAT_EQ(r.bottomLeft.y, y3);
}

// The scroller draws under its own layer id.
unsigned int layerOf(H5Scroll* scroll) {
    return unsigned(scroll->getObjectID());
}

} // namespace

// For each side the side's length is divided by the sum of the two radii on it; the smallest
// quotient, if below 1, scales all the corners. In the last case the left side holds 150 + 50 on
// 100, a factor of 0.5, and the top 150 + 0, about 0.67; 0.5 wins and gives 75, 0, 25 and 25. In
// the third, 10 + 30 just fills the 40 high side, so nothing shrinks.
TEST_F(BoxPaint, OversizedRadiiShrinkByOneFactorAsInCss) {
    struct Case {
        const char* style;
        float outer[8]; // x and y of each corner: top-left, top-right, bottom-right, bottom-left
        float inner[8];
    };
    const Case kCases[] = {
        // The pill every button kit draws: half-circle ends of radius 19, not an ellipse.
        {"width:56px;height:38px;border-radius:9999px;border:0 solid red",
         {19, 19, 19, 19, 19, 19, 19, 19},
         {19, 19, 19, 19, 19, 19, 19, 19}},
        // 80 + 80 on the 40 side: a factor of 1/4 for all; the background's radii are what the borders leave.
        {"width:100px;height:40px;border:2px solid red;border-radius:80px",
         {20, 20, 20, 20, 20, 20, 20, 20},
         {18, 18, 18, 18, 18, 18, 18, 18}},
        // Radii that fit stay as written.
        {"width:100px;height:40px;border:1px solid red;border-radius:10px 30px",
         {10, 10, 30, 30, 10, 10, 30, 30},
         {9, 9, 29, 29, 9, 9, 29, 29}},
        // One oversized corner shrinks the others too.
        {"width:100px;height:100px;border:0 solid red;border-radius:150px 0 50px 50px",
         {75, 75, 0, 0, 25, 25, 25, 25},
         {75, 75, 0, 0, 25, 25, 25, 25}},
    };
    // The border call carries the scaled outer radii and the background call those radii less the
    // border widths, so both are read for the same box.
    for (const Case& c : kCases) {
        auto b = add(root.get(), (std::string(c.style) + ";background-color:blue").c_str());
        frame();
        paint();
        auto borders = draw.of("border", id(b.get()));
        auto bg = draw.of("bg", id(b.get()));
        // A box whose borders are 0 wide still gives one border call, as the first and last cases
        // show. The counts are ASSERTs because element 0 is read below.
        ASSERT_EQ(1u, borders.size()) << c.style;
        ASSERT_EQ(1u, bg.size()) << c.style;
        const float* o = c.outer;
        const float* i = c.inner;
        SCOPED_TRACE(c.style);
        expectRadii(borders[0].radii, o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7]);
        expectRadii(bg[0].radii, i[0], i[1], i[2], i[3], i[4], i[5], i[6], i[7]);
        // Taken out again so that the next case's box is laid out without this one before it.
        root->removeChild(b.get());
    }
}

TEST_F(BoxPaint, PercentRadiiResolveAgainstTheWholeBox) {
    auto b = add(root.get(), "width:100px;height:40px;border:1px solid red;border-radius:10%");
    frame();
    paint();
    auto borders = draw.of("border", id(b.get()));
    ASSERT_EQ(1u, borders.size());
    expectRadii(borders[0].radii, 10, 4, 10, 4, 10, 4, 10, 4);
}

TEST_F(BoxPaint, OpacityScalesBorderAlphaBackgroundAlphaAndTint) {
    auto b =
        add(root.get(), "width:50px;height:50px;border:3px solid rgba(0,0,255,1);background-color:red;opacity:0.5");
    frame();
    paint();
    auto borders = draw.of("border", id(b.get()));
    ASSERT_EQ(1u, borders.size());
    // Half of 255 is 127.5 and the fraction is dropped, so 127 and not 128. The same holds for the
    // background below.
    for (const color& c : borders[0].sides)
        EXPECT_EQ(127, c.a);
    EXPECT_EQ(3u, borders[0].widths[0]);
    auto bg = draw.of("bg", id(b.get()));
    ASSERT_EQ(1u, bg.size());
    EXPECT_EQ(127, bg[0].c.a);
    // Opacity goes into the alpha alone. The colour channels are handed over as declared, not
    // multiplied by the alpha.
    EXPECT_EQ(255, bg[0].c.r);
}

// The declared width and height include the borders. The background starts at 20 + 10 and 30 + 5,
// and measures 100 - 10 - 2 by 60 - 5 - 1. The border call keeps the whole box at its own origin.
TEST_F(BoxPaint, BordersShiftAndShrinkTheBackgroundAndReduceItsRadii) {
    auto b =
        add(root.get(), "position:absolute;left:20px;top:30px;width:100px;height:60px;border-style:solid;"
                        "border-left-width:10px;border-top-width:5px;border-right-width:2px;border-bottom-width:1px;"
                        "border-radius:12px;background-color:green");
    frame();
    paint();
    auto bg = draw.of("bg", id(b.get()));
    ASSERT_EQ(1u, bg.size());
    EXPECT_FLOAT_EQ(30.0f, bg[0].m.tx);
    EXPECT_FLOAT_EQ(35.0f, bg[0].m.ty);
    EXPECT_FLOAT_EQ(88.0f, bg[0].rect.width);
    EXPECT_FLOAT_EQ(54.0f, bg[0].rect.height);
    // Top-left (12-10, 12-5), top-right (12-2, 12-5), bottom-right (12-2, 12-1), bottom-left (12-10, 12-1).
    expectRadii(bg[0].radii, 2, 7, 10, 7, 10, 11, 2, 11);
    auto borders = draw.of("border", id(b.get()));
    ASSERT_EQ(1u, borders.size());
    EXPECT_FLOAT_EQ(20.0f, borders[0].m.tx);
    EXPECT_FLOAT_EQ(100.0f, borders[0].rect.width);
    // The recorded widths run left, right, top, bottom, unlike the top, right, bottom, left of
    // CSS; four different widths make a swap show.
    EXPECT_EQ(10u, borders[0].widths[0]);
    EXPECT_EQ(2u, borders[0].widths[1]);
    EXPECT_EQ(5u, borders[0].widths[2]);
    EXPECT_EQ(1u, borders[0].widths[3]);
}

// The background's shift by the left and top borders is a step inside the box, so it has to pass
// through a, b, c and d before it is added to the translation. With a quarter turn a and d are
// about 0, b is 1 and c is -1: the step (10, 10) becomes 10 to the left and 10 down. Adding the
// widths straight to tx and ty would pass for unrotated boxes and fail here.
TEST_F(BoxPaint, BorderShiftOfATransformedBoxFollowsItsLinearPart) {
    auto b =
        add(root.get(), "width:100px;height:40px;border:10px solid black;background-color:red;transform:rotate(90deg);"
                        "transform-origin:0 0");
    frame();
    paint();
    auto bg = draw.of("bg", id(b.get()));
    ASSERT_EQ(1u, bg.size());
    const matrix& g = b->getGlobalMatrix();
    EXPECT_NEAR(g.tx + g.a * 10 + g.c * 10, bg[0].m.tx, 1e-4);
    EXPECT_NEAR(g.ty + g.b * 10 + g.d * 10, bg[0].m.ty, 1e-4);
}

// The outline comes out as a second border call on the same layer. The box without a border gets
// no such call even though it declares the same outline.
TEST_F(BoxPaint, OutlineIsDrawnOnlyBesideABorderBlock) {
    auto plain = add(root.get(), "width:10px;height:10px;outline:2px solid red");
    auto framed = add(root.get(), "width:10px;height:10px;outline:2px solid red;border:1px solid blue;"
                                  "border-radius:3px");
    frame();
    paint();
    EXPECT_TRUE(draw.of("border", id(plain.get())).empty());
    auto lines = draw.of("border", id(framed.get()));
    // The border comes first and the outline second; their widths of 1 and 2 tell them apart.
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(1u, lines[0].widths[0]);
    EXPECT_EQ(2u, lines[1].widths[0]);
    EXPECT_EQ(255, lines[1].sides[0].r);
    // The outline takes the box's radius of 3 as it is, not enlarged by its own width.
    expectRadii(lines[1].radii, 3, 3, 3, 3, 3, 3, 3, 3);
}

// One child that declares visibility:visible makes the paint go through a display:none box to its
// children, while the box's own background stays out. Without such a child nothing below the box
// is painted and no group is opened for it.
TEST_F(BoxPaint, DisplayNoneBoxPaintsOnlyExplicitlyVisibleChildren) {
    auto hiddenBox = add(root.get(), "display:none;width:50px;height:50px;background-color:red");
    auto shown = add(hiddenBox.get(), "visibility:visible;width:10px;height:10px;background-color:blue");
    auto inherits = add(hiddenBox.get(), "width:10px;height:10px;background-color:green");
    auto quiet = add(root.get(), "display:none;width:50px;height:50px;background-color:red");
    auto quietChild = add(quiet.get(), "width:10px;height:10px;background-color:blue");
    frame();
    paint();
    EXPECT_TRUE(hiddenBox->hasVisibleChildren());
    EXPECT_FALSE(quiet->hasVisibleChildren());
    EXPECT_TRUE(draw.of("bg", id(hiddenBox.get())).empty());
    EXPECT_EQ(1u, draw.of("bg", id(shown.get())).size());
    // A sibling that inherits takes the visibility the pass carries from above the box.
    EXPECT_EQ(1u, draw.of("bg", id(inherits.get())).size());
    EXPECT_TRUE(draw.of("bg", id(quietChild.get())).empty());
    EXPECT_TRUE(draw.of("group", id(quiet.get())).empty());
}

// A hidden box is still walked: its own background and that of the child which inherits are left
// out, but a grandchild of the root that declares itself visible is painted.
TEST_F(BoxPaint, HiddenVisibilityIsInheritedUntilAChildOverridesIt) {
    auto outer = add(root.get(), "visibility:hidden;width:50px;height:50px;background-color:red");
    auto inner = add(outer.get(), "width:20px;height:20px;background-color:red");
    auto back = add(outer.get(), "visibility:visible;width:20px;height:20px;background-color:red");
    frame();
    paint();
    EXPECT_TRUE(draw.of("bg", id(outer.get())).empty());
    EXPECT_TRUE(draw.of("bg", id(inner.get())).empty());
    EXPECT_EQ(1u, draw.of("bg", id(back.get())).size());
}

// It takes both a zero width and a zero height, together with overflow:hidden, to drop the box.
// With one side of 5px, or without the clipping, the background call is still made, even for an
// empty rectangle.
TEST_F(BoxPaint, ZeroSizedBoxWithOverflowHiddenIsNotDrawable) {
    struct Case {
        const char* style;
        bool drawn;
    };
    const Case kCases[] = {
        {"width:0px;height:0px;overflow:hidden;background-color:red", false},
        {"width:0px;height:5px;overflow:hidden;background-color:red", true},
        {"width:0px;height:0px;background-color:red", true},
    };
    for (const Case& c : kCases) {
        auto b = add(root.get(), c.style);
        frame();
        paint();
        EXPECT_EQ(c.drawn ? 1u : 0u, draw.of("bg", id(b.get())).size()) << c.style;
        root->removeChild(b.get());
    }
}

// Lengths past the range a box can take are held to it where they are computed: a clipping box's border edges and
// its inner width are sums of four of them (widths cut to the int range and added overflowed).
TEST_F(BoxPaint, HugeLengthsAreHeldToOneRangeWhereComputed) {
    // The cap is taken from the document's own constant, so the test follows it if it changes.
    // Each string below is far past the cap in its unit, and the mix covers absolute units as well
    // as those that depend on the font or the view.
    const float kMax = float(H5Document::kMaxLengthPx);
    const char* kWidths[] = {"4294967296pt", "2147483647vh", "99999999999rem", "2147483647px", "3000000000in",
                             "99999999999em"};
    for (const char* w : kWidths) {
        SCOPED_TRACE(w);
        auto b = add(root.get(), (std::string("width:50px;height:20px;overflow:hidden;border-style:solid;"
                                              "background-color:red;border-width:") +
                                  w)
                                     .c_str());
        frame();
        paint();
        const position clip = b->getClipRectangle();
        // The clip starts where the left and top borders end, so its x and y are the computed
        // border widths themselves, each held to the cap.
        EXPECT_EQ(clip.x, kMax);
        EXPECT_EQ(clip.y, kMax);
        const position box = b->getLayoutRectangle();
        EXPECT_LE(box.width, 4 * kMax);
        // What remains between the two side borders. The subtraction has to give exactly the width
        // the clip reports, which would not hold had a width wrapped round on the way.
        EXPECT_EQ(clip.width, box.width - 2 * kMax);
        root->removeChild(b.get());
    }
}

TEST_F(BoxPaint, FixedBoxRegistersInTheFirstPassAndPaintsInTheSecond) {
    auto body = addBody("position:fixed;width:100%;height:100px;background-color:white");
    auto fixed = add(body.get(), "position:fixed;left:10px;top:10px;width:50%;height:30px;background-color:red");
    auto after = add(body.get(), "width:10px;height:10px;background-color:blue");
    frame();
    // The body declares position:fixed and yet does not count as fixed, so it stays in the first
    // pass; its child with the same declaration does count.
    EXPECT_FALSE(body->isPositionFixed());
    EXPECT_TRUE(fixed->isPositionFixed());
    // Laid out against the document: half of 800.
    EXPECT_FLOAT_EQ(400.0f, fixed->getLayoutRectangle().width);
    fixedBoxes.push_back(fixed.get());
    paint();
    // The body paints in the first pass; the fixed box only in the second, after everything else.
    const std::string trace =
        draw.trace({{id(body.get()), "body"}, {id(fixed.get()), "fixed"}, {id(after.get()), "after"}});
    // The popGroup right after the last child closes the group round the body's children, so the
    // first pass is over before the fixed box appears.
    EXPECT_NE(std::string::npos, trace.find("bg:after popGroup "));
    // The first match lies exactly at the end of the trace, which shows two things at once: the
    // fixed box is painted last, and it is painted once.
    EXPECT_EQ(trace.size() - std::string("bg:fixed ").size(), trace.find("bg:fixed "));
    // The first pass registered it with the document, whose hit test now finds it first.
    EXPECT_EQ(fixed.get(), doc->findFirstMouseResponser(20, 20));
}

// The document's own paint: the body in the first pass, then every fixed box it filed, in filing order; the
// later of two overlapping fixed boxes is painted last and answers the hit test.
TEST_F(BoxPaint, DocumentPaintsTheBodyThenItsFixedBoxesInOrder) {
    auto body = addBody("width:100%;height:100px;background-color:white");
    auto first = add(body.get(), "position:fixed;left:10px;top:10px;width:50px;height:30px;background-color:red");
    auto second = add(body.get(), "position:fixed;left:20px;top:20px;width:50px;height:30px;background-color:green");
    auto plain = add(body.get(), "width:10px;height:10px;background-color:blue");
    frame();
    // Drops what was recorded so far, so that the trace below holds nothing but the calls of the
    // document's own paint.
    draw.calls.clear();
    doc->paint();
    const std::string trace = draw.trace({{id(body.get()), "body"},
                                          {id(first.get()), "first"},
                                          {id(second.get()), "second"},
                                          {id(plain.get()), "plain"}});
    const size_t b = trace.find("bg:body "), p = trace.find("bg:plain "), f = trace.find("bg:first "),
                 s2 = trace.find("bg:second ");
    // A missing entry gives npos, the largest size_t, which would pass as later than everything in
    // the comparisons below. The entries have to be found before their order means anything.
    ASSERT_NE(std::string::npos, b) << trace;
    ASSERT_NE(std::string::npos, f) << trace;
    ASSERT_NE(std::string::npos, s2) << trace;
    EXPECT_LT(b, p);
    EXPECT_LT(p, f);
    EXPECT_LT(f, s2);
    // One call and not two: while the body is painted the fixed box is filed and left out, and it
    // is drawn when its turn comes.
    EXPECT_EQ(1u, draw.of("bg", id(first.get())).size());
    // The point lies in both boxes, 10 to 60 by 10 to 40 and 20 to 70 by 20 to 50, so the answer
    // depends on their order alone.
    EXPECT_EQ(second.get(), doc->findFirstMouseResponser(30, 30));
    // A body outside the tree paints nothing.
    root->removeChild(body.get());
    draw.calls.clear();
    doc->paint();
    EXPECT_TRUE(draw.calls.empty());
}

// Offsets in percent are taken of the view, left and right of 800 and top and bottom of 600. A box
// held by its far edges is placed once its size is known: right:10% with a width of 100 gives 800
// - 80 - 100 = 620, and bottom:20px with a height of 50 gives 600 - 20 - 50 = 530. With width and
// height auto and nothing inside, the size is 0.
TEST_F(BoxPaint, FixedBoxOffsetsAreOfTheView) {
    struct Case {
        const char* style;
        float x, y, w, h;
    };
    // As headless Chromium places them in an 800 x 600 view.
    const Case kCases[] = {
        {"position:fixed;left:50%;top:50%;width:200px;height:120px", 400, 300, 200, 120},
        {"position:fixed;left:10%;top:25%;width:50%;height:10px", 80, 150, 400, 10},
        {"position:fixed;left:12px;top:5%;width:auto;height:auto", 12, 30, 0, 0},
        // Held by the far edges, in pixels or percentages.
        {"position:fixed;right:10%;bottom:20px;width:100px;height:50px", 620, 530, 100, 50},
        {"position:fixed;right:0;bottom:0;width:25%;height:10%", 600, 540, 200, 60},
        // Left and top win over right and bottom.
        {"position:fixed;left:5px;right:50px;top:7px;bottom:9px;width:10px;height:10px", 5, 7, 10, 10},
    };
    for (const Case& c : kCases) {
        auto b = add(root.get(), c.style);
        frame();
        const position p = b->getAbsPosition();
        EXPECT_FLOAT_EQ(c.x, p.x) << c.style;
        EXPECT_FLOAT_EQ(c.y, p.y) << c.style;
        EXPECT_FLOAT_EQ(c.w, p.width) << c.style;
        EXPECT_FLOAT_EQ(c.h, p.height) << c.style;
        root->removeChild(b.get());
    }
}

// The centred modal: a dialog translated by half of its own box, inside a backdrop fixed over the view, lands in
// the middle of the view whatever its content.
TEST_F(BoxPaint, ModalInAFixedBackdropIsCentredInTheView) {
    for (const char* content : {"Delete the file?", ""}) {
        auto backdrop = add(root.get(), "position:fixed;left:0;top:0;width:100%;height:100%");
        auto dialog = add(backdrop.get(), "position:absolute;left:50%;top:50%;transform:translate(-50%, -50%);"
                                          "width:200px;height:120px;background-color:white");
        if (*content)
            text(add(dialog.get(), "").get(), content);
        frame();
        frame();
        const matrix& g = dialog->getGlobalMatrix();
        // The offsets put the dialog's corner at 400, 300, the middle of the view. The translation
        // takes back half of its own 200 x 120, which leaves 300 and 240.
        EXPECT_FLOAT_EQ(300.0f, g.tx) << '"' << content << '"';
        EXPECT_FLOAT_EQ(240.0f, g.ty) << '"' << content << '"';
        root->removeChild(backdrop.get());
    }
}

// The transform is the same in both styles and only the size differs, so a translation resolved
// once and kept would fail the second half. At 100 x 40 it is 50 and -20; at 300 x 10 it has to
// become 150 and -5.
TEST_F(BoxPaint, TranslatePercentagesFollowTheBoxWhenItsSizeChanges) {
    auto b = add(root.get(), "width:100px;height:40px;transform:translate(50%, -50%)");
    frame();
    EXPECT_FLOAT_EQ(50.0f, b->getGlobalMatrix().tx);
    EXPECT_FLOAT_EQ(-20.0f, b->getGlobalMatrix().ty);
    restyle(b.get(), "width:300px;height:10px;transform:translate(50%, -50%)");
    frame();
    EXPECT_FLOAT_EQ(150.0f, b->getGlobalMatrix().tx);
    EXPECT_FLOAT_EQ(-5.0f, b->getGlobalMatrix().ty);
}

// Fallbacks of CSS: a value the engine cannot read leaves the declaration before it in force, in a sheet as in an
// inline style.
TEST_F(BoxPaint, UnreadableFallbacksKeepTheEarlierDeclaration) {
    // Each property is written twice, first readable and then not: a calc() that mixes a length
    // with an angle, an rgb() with two numbers, and a hex colour of five digits. Were the second
    // one to win or to clear the property, the width, the background or the text colour below
    // would differ.
    const char* const kDeclarations = "width: 100px; width: calc(100% - 40deg); height: 20px; "
                                      "background-color: #00a; background-color: rgb(1, 2); "
                                      "color: green; color: #12345";
    H5StyleSheet& sheet = doc->getDocStyleSheet();
    ObjectPtr<H5MediaQueryList> none;
    sheet.parseStyleSheet((std::string(".card { ") + kDeclarations + " }").c_str(), "", doc.get(), none);
    sheet.sortSelectors();
    // The same text is used as an inline style here and as a rule of the sheet above, so both ways
    // of parsing have to give the same result.
    auto inlined = add(root.get(), kDeclarations);
    auto ruled = add(root.get(), "");
    // The class is set before the sheet is applied to the tree below, so the .card rule can match
    // this element.
    ruled->setAttr("class", "card");
    for (H5ElementTag* e : {inlined.get(), ruled.get()})
        text(e, "Hi");
    root->applyStyleSheet(sheet);
    frame();
    paint();
    for (H5ElementTag* e : {inlined.get(), ruled.get()}) {
        SCOPED_TRACE(e == inlined.get() ? "inline" : "sheet");
        EXPECT_FLOAT_EQ(100.0f, e->getLayoutRectangle().width);
        auto bg = draw.of("bg", id(e));
        ASSERT_EQ(1u, bg.size());
        EXPECT_EQ(WebColor(0, 0, 0xaa, 255), WebColor(bg[0].c.r, bg[0].c.g, bg[0].c.b, bg[0].c.a));
        // The colour its text is painted in.
        EXPECT_EQ(WebColor(0, 128, 0, 255), e->getComputedStyles().color);
    }
}

// Percentages are of the 800 x 600 view, so 50% by 25% is 400 x 150. Pixel sizes stay as written,
// and auto without content is 0.
TEST_F(BoxPaint, FixedBoxSizesFollowTheDocument) {
    struct Case {
        const char* style;
        float width;
        float height;
    };
    const Case kCases[] = {
        {"position:fixed;width:50%;height:25%", 400.0f, 150.0f},
        {"position:fixed;width:120px;height:7px", 120.0f, 7.0f},
        {"position:fixed;width:auto;height:auto", 0.0f, 0.0f},
    };
    for (const Case& c : kCases) {
        auto b = add(root.get(), c.style);
        frame();
        EXPECT_FLOAT_EQ(c.width, b->getLayoutRectangle().width) << c.style;
        EXPECT_FLOAT_EQ(c.height, b->getLayoutRectangle().height) << c.style;
        root->removeChild(b.get());
    }
}

// A percentage origin is resolved against the 100 x 40 box, so 50% 50% is the point (50, 20).
// Turned about the corner, the point (10, 30) would land on (-30, 10); the matrix has to add a
// translation of (40, 20) to bring it back.
TEST_F(BoxPaint, TransformTurnsAboutTheResolvedOrigin) {
    struct Case {
        const char* origin;
        float ox;
        float oy;
    };
    const Case kCases[] = {{"50% 50%", 50.0f, 20.0f}, {"10px 30px", 10.0f, 30.0f}, {"0 0", 0.0f, 0.0f}};
    for (const Case& c : kCases) {
        std::string style = std::string("width:100px;height:40px;transform:rotate(90deg);transform-origin:") + c.origin;
        auto b = add(root.get(), style.c_str());
        frame();
        matrix m;
        b->getTransformMatrix(m);
        // The origin is a fixed point of the transform.
        const point o = m.apply(c.ox, c.oy);
        EXPECT_NEAR(c.ox, o.x, 1e-3) << c.origin;
        EXPECT_NEAR(c.oy, o.y, 1e-3) << c.origin;
        // The cosine and sine of 90 degrees. They are the same for each origin, since the origin
        // changes the translation alone.
        EXPECT_NEAR(0.0f, m.a, 1e-5);
        EXPECT_NEAR(1.0f, m.b, 1e-5);
        EXPECT_EQ(0, m.turns);
        root->removeChild(b.get());
    }
}

// The clip rectangle is given in the box's own coordinates and placed by the matrix: it begins at
// 4, 4 inside the border, is 50 - 4 - 4 = 42 wide, and the matrix carries the 100 of the position.
// The second child starts 200 to the right, well past the box, and is left out altogether.
TEST_F(BoxPaint, OverflowHiddenClipsToThePaddingBoxAndCullsByItsOwnBox) {
    auto clip = add(root.get(), "position:absolute;left:100px;top:100px;width:50px;height:50px;overflow:hidden;"
                                "border:4px solid black");
    auto inside = add(clip.get(), "width:10px;height:10px;background-color:red");
    auto outside = add(clip.get(), "margin-left:200px;width:10px;height:10px;background-color:red");
    frame();
    paint();
    auto clips = draw.of("clip", id(clip.get()));
    ASSERT_EQ(1u, clips.size());
    EXPECT_FLOAT_EQ(4.0f, clips[0].rect.x);
    EXPECT_FLOAT_EQ(4.0f, clips[0].rect.y);
    EXPECT_FLOAT_EQ(42.0f, clips[0].rect.width);
    EXPECT_FLOAT_EQ(100.0f, clips[0].m.tx);
    EXPECT_EQ(1u, draw.of("bg", id(inside.get())).size());
    EXPECT_TRUE(draw.of("bg", id(outside.get())).empty());
    // The single clip is closed again. If it were not, what is drawn after the box would be cut by
    // it too.
    EXPECT_EQ(1u, draw.of("popClip").size());
    // A clipping box opens no group for its children; the clip and its pop stand round them
    // instead.
    EXPECT_TRUE(draw.of("group", id(clip.get())).empty());

    // With noclip the child outside is painted, still inside the clip.
    clip->setAttr("noclip", "true");
    ASSERT_TRUE(clip->isNoClip());
    paint();
    EXPECT_EQ(1u, draw.of("bg", id(outside.get())).size());
    // Still one clip and not two, although the box has been painted twice: paint() starts a fresh
    // record each time.
    EXPECT_EQ(1u, draw.of("clip", id(clip.get())).size());
}

// A top margin of 700 alone puts the second box below the 600 high view. The holder lies below it
// as well, but it has a positioned child, which may be placed anywhere, so its subtree must still
// be walked and the child painted. Skipping a holder by its own rectangle would lose that child.
TEST_F(BoxPaint, ChildrenOutsideThePaintAreaAreCulledUnlessPositioned) {
    auto edge = add(root.get(), "width:10px;height:10px;background-color:red");
    auto far = add(root.get(), "margin-top:700px;width:10px;height:10px;flex-shrink:0;background-color:red");
    auto holder = add(root.get(), "margin-top:900px;width:10px;height:10px;flex-shrink:0");
    auto absolute = add(holder.get(), "position:absolute;top:-800px;width:10px;height:10px;background-color:red");
    frame();
    // This mark is what sets the holder apart from the other box outside the view; it is already
    // up to date after the frame, before the paint.
    EXPECT_TRUE(holder->hasPositionedChildren());
    EXPECT_FALSE(far->hasPositionedChildren());
    paint();
    EXPECT_TRUE(draw.of("bg", id(far.get())).empty());
    EXPECT_EQ(1u, draw.of("bg", id(edge.get())).size());
    EXPECT_EQ(1u, draw.of("bg", id(absolute.get())).size());
    // With true the far box is painted too, so later tests that are not about culling can pass it
    // to get the whole tree.
    paint(true);
    EXPECT_EQ(1u, draw.of("bg", id(far.get())).size());
}

TEST_F(BoxPaint, TouchingEdgesCountAsOverlapping) {
    // Each holder clips and culls by its own box, 800 x 300; a child whose top edge lies on the holder's bottom
    // edge is painted, one a pixel further is not.
    auto first = add(root.get(), "width:800px;height:300px;flex-shrink:0;overflow:hidden");
    auto touching = add(first.get(), "margin-top:300px;width:10px;height:10px;flex-shrink:0;background-color:red");
    auto second = add(root.get(), "width:800px;height:300px;flex-shrink:0;overflow:hidden");
    auto beyond = add(second.get(), "margin-top:301px;width:10px;height:10px;flex-shrink:0;background-color:red");
    frame();
    paint();
    // The child's top and the holder's bottom are both at 300 and that still counts as meeting. A
    // strict comparison would drop this child; at 301 there is a gap and the child goes.
    EXPECT_EQ(1u, draw.of("bg", id(touching.get())).size());
    EXPECT_EQ(0u, draw.of("bg", id(beyond.get())).size());
}

TEST_F(BoxPaint, CallOrderAroundARenderLayerAndAGroup) {
    auto b = add(root.get(), "width:30px;height:20px;background-color:red;-tovri-render-layer:composite");
    auto c = add(b.get(), "width:5px;height:5px;background-color:blue");
    frame();
    paint();
    const std::string trace = draw.trace({{id(b.get()), "b"}, {id(c.get()), "c"}, {id(root.get()), "root"}});
    // The layer opens before the box's own background, so that is drawn into it, while the group
    // surrounds the children alone. The two close in reverse order. Matching one unbroken string
    // also shows that no other call comes in between.
    EXPECT_NE(std::string::npos, trace.find("layer:b bg:b group:b bg:c popGroup popLayer")) << trace;
    auto layers = draw.of("layer", id(b.get()));
    ASSERT_EQ(1u, layers.size());
    EXPECT_FLOAT_EQ(30.0f, layers[0].rect.width);
    EXPECT_FLOAT_EQ(20.0f, layers[0].rect.height);
    // A childless box opens no group.
    EXPECT_TRUE(draw.of("group", id(c.get())).empty());
}

// The shorthands run top, right, bottom, left, and the eight values all differ, so a mixed-up side
// shows. The left edge is the left padding plus the left border, 4 + 8, and the top edge 1 + 5;
// what remains is 80 x 64.
TEST_F(BoxPaint, ContentRectangleTakesPaddingsAndBorders) {
    auto b = add(root.get(), "width:100px;height:80px;padding:1px 2px 3px 4px;border-style:solid;"
                             "border-width:5px 6px 7px 8px");
    frame();
    const position r = b->getContentRectangle();
    EXPECT_FLOAT_EQ(12.0f, r.x);
    EXPECT_FLOAT_EQ(6.0f, r.y);
    EXPECT_FLOAT_EQ(100.0f - 2 - 4 - 6 - 8, r.width);
    EXPECT_FLOAT_EQ(80.0f - 1 - 3 - 5 - 7, r.height);
}

// frame() answers whether the update changed anything. The first frame after a change says yes and
// the next one no, so each change has to be used up by the frame that reports it; a mark left
// standing would keep the answer at true.
TEST_F(BoxPaint, UpdateReportsChangesOnlyWhenSomethingChanged) {
    auto b = add(root.get(), "width:10px;height:10px;background-color:red");
    EXPECT_TRUE(frame());
    EXPECT_FALSE(frame());
    restyle(b.get(), "width:20px;height:10px;background-color:red");
    EXPECT_TRUE(frame());
    EXPECT_FLOAT_EQ(20.0f, b->getLayoutRectangle().width);
    EXPECT_FALSE(frame());
    // A repaint request is reported once.
    b->setFlag(H5Element::kFlagNeedRepaint, true);
    // The repaint flag is set on the box alone here, with no change of style or layout, and the
    // update is asked for along with it.
    b->needUpdate(true);
    EXPECT_TRUE(frame());
    EXPECT_FALSE(frame());
}

// Boxes with equal z-index are painted in tree order, a before b. Raising a to 2 puts it last, and
// the frame has to report the change for a repaint to follow.
TEST_F(BoxPaint, ZindexChangeSortsThePaintOrderInTheUpdate) {
    auto a = add(root.get(), "width:10px;height:10px;background-color:red");
    auto b = add(root.get(), "width:10px;height:10px;background-color:red");
    frame();
    restyle(a.get(), "width:10px;height:10px;background-color:red;z-index:2");
    EXPECT_TRUE(frame());
    paint();
    const std::string trace = draw.trace({{id(a.get()), "a"}, {id(b.get()), "b"}});
    EXPECT_LT(trace.find("bg:b"), trace.find("bg:a")) << trace;
}

TEST_F(BoxPaint, FlexDirectionChangeResetsTheScrollPosition) {
    auto s = add(root.get(), "width:50px;height:50px;overflow:scroll;flex-direction:column");
    add(s.get(), "width:50px;height:500px;flex-shrink:0");
    s->setScroll(ObjectPtr<H5Scroll>(new H5Scroll(s.get())));
    frame();
    ASSERT_NE(nullptr, s->getScroll());
    // The content is 500 high in a box of 50, so the offset can go up to 450 and 100 is taken as
    // it is. The ASSERT below makes sure there is an offset to reset.
    s->getScroll()->scrollY(100.0f);
    ASSERT_FLOAT_EQ(100.0f, s->getScroll()->scrollY());
    // The reset reads the attributes again.
    s->setAttr("scroll-sensitivity", "2");
    // Nothing but the flex direction differs from the first style, so the reset can be put down to
    // that change alone.
    restyle(s.get(), "width:50px;height:50px;overflow:scroll;flex-direction:row");
    frame();
    EXPECT_FLOAT_EQ(0.0f, s->getScroll()->scrollY());
    // The attribute was set after the scroller was made. Reading 2 here shows that the reset took
    // it in, beyond clearing the offset.
    EXPECT_FLOAT_EQ(2.0f, s->getScroll()->sensitivity());
}

TEST_F(BoxPaint, ScrollBoxClipsItsChildren) {
    auto s = add(root.get(), "width:50px;height:50px;overflow:scroll;overflow-style:none");
    add(s.get(), "width:50px;height:500px;flex-shrink:0;background-color:red");
    frame();
    frame();
    EXPECT_TRUE(s->isClipCondition());
    ASSERT_NE(nullptr, s->getScroll());
    // The content is as wide as the box and ten times as high, so it can move along the vertical
    // axis alone. Hiding the scrollbars does not take the scrolling away.
    ASSERT_EQ(H5Scroll::kAxisVertical, s->getScroll()->axes());
    paint();
    EXPECT_EQ(1u, draw.of("clip", id(s.get())).size());
    // Overflow style none: no scrollbars.
    for (const Call& k : draw.calls)
        EXPECT_NE(layerOf(s->getScroll()), k.layer);
}

TEST_F(BoxPaint, ScrollBoxPaintsItsThumbLastOverItsScrolledChildren) {
    auto s = add(root.get(), "position:absolute;left:20px;top:10px;width:100px;height:300px;overflow:scroll;"
                             "flex-direction:column");
    auto c = add(s.get(), "width:100px;height:1200px;flex-shrink:0;background-color:red");
    frame();
    frame();
    H5Scroll* scroll = s->getScroll();
    ASSERT_NE(nullptr, scroll);
    ASSERT_EQ(H5Scroll::kAxisVertical, scroll->axes());
    // The offset can reach 1200 - 300 = 900, so 450 is the middle of the range and is not cut.
    scroll->scrollY(450.0f);
    ASSERT_FLOAT_EQ(450.0f, scroll->scrollY());
    // Scrolling changes no style, yet the update has to report it, or the moved content would not
    // be repainted.
    EXPECT_TRUE(frame());
    // The content moves up by the offset.
    EXPECT_FLOAT_EQ(-450.0f, c->getLayoutRectangle().y);
    paint();
    auto content = draw.of("bg", id(c.get()));
    ASSERT_EQ(1u, content.size());
    EXPECT_FLOAT_EQ(10.0f - 450.0f, content[0].m.ty);
    EXPECT_FLOAT_EQ(20.0f, content[0].m.tx);

    // Only the vertical thumb: 4 wide centred in the 6-wide bar, 75 high at 300 x 450 / 1200.
    auto bars = draw.of("bg", layerOf(scroll));
    // One call under the scroller's own layer id: the content is no wider than the box, so there
    // is no horizontal thumb. The thumb's height is 300 x 300 / 1200 = 75 and its top 300 x 450 /
    // 1200 = 112.5. The 6 wide bar runs from 94 to 100, which puts the centred thumb at 95.
    ASSERT_EQ(1u, bars.size());
    EXPECT_FLOAT_EQ(95.0f, bars[0].rect.x);
    EXPECT_FLOAT_EQ(112.5f, bars[0].rect.y);
    EXPECT_FLOAT_EQ(4.0f, bars[0].rect.width);
    EXPECT_FLOAT_EQ(75.0f, bars[0].rect.height);
    EXPECT_EQ(0x7B, bars[0].c.a);
    EXPECT_EQ(0x7B, bars[0].c.r);
    // Drawn with the box's global matrix, after the children's clip is closed.
    EXPECT_FLOAT_EQ(20.0f, bars[0].m.tx);
    EXPECT_FLOAT_EQ(10.0f, bars[0].m.ty);
    const std::string trace = draw.trace({{id(s.get()), "s"}, {id(c.get()), "c"}, {layerOf(scroll), "bar"}});
    EXPECT_NE(std::string::npos, trace.find("clip:s bg:c popClip bg:bar")) << trace;
}

// Widths become whole pixels by dropping the fraction towards zero, so 3.9 gives 3 and -2.5 gives
// -2. The keyword medium gives 0 here, and 1e9 is held to 32767, the largest value of a signed
// 16-bit number, where a plain cast could give anything.
TEST_F(BoxPaint, BorderRecordFromABlock) {
    H5CssBorders block;
    block.sides[H5CssBorders::kLeft].width = H5CssLength(3.9f, H5CssLength::kUnitPx);
    block.sides[H5CssBorders::kTop].width = H5CssLength(-2.5f, H5CssLength::kUnitPx);
    block.sides[H5CssBorders::kRight].width = H5CssLength::kMedium;
    block.sides[H5CssBorders::kBottom].width = H5CssLength(1e9f, H5CssLength::kUnitPx);
    block.sides[H5CssBorders::kLeft].style = BorderStyle_dashed;
    block.sides[H5CssBorders::kTop].color = WebColor(1, 2, 3, 4);
    const Borders b(block);
    EXPECT_EQ(3, b.left.width);
    EXPECT_EQ(-2, b.top.width);
    EXPECT_EQ(0, b.right.width);
    EXPECT_EQ(32767, b.bottom.width);
    EXPECT_EQ(BorderStyle_dashed, b.left.style);
    EXPECT_EQ(WebColor(1, 2, 3, 4), WebColor(b.top.color.r, b.top.color.g, b.top.color.b, b.top.color.a));
    // The block sets no radii and no image. The record has to start from defined values all the
    // same: square corners, no image and an opaque image colour.
    expectRadii(b.radius, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_FALSE(b.image);
    EXPECT_EQ(255, b.imageColor.a);
    // An image that is not valid keeps a natural size of 0, so percentage slices resolve to 0.
    CssBorderImage image;
    // A percentage slice needs the picture's size, so 50% of 0 is 0, while the pixel slice stands
    // by itself and 7.6 is cut to 7.
    image.mSliceLeft = H5CssLength(50.0f, H5CssLength::kUnitPercent);
    image.mSliceTop = H5CssLength(7.6f, H5CssLength::kUnitPx);
    image.mRepeat = 1;
    image.mModel = 1;
    Borders withImage;
    withImage.setImage(image);
    EXPECT_EQ(0, withImage.slice.left);
    EXPECT_EQ(7, withImage.slice.top);
    EXPECT_EQ(1, int(withImage.slice.repeat));
    EXPECT_EQ(1, withImage.slice.model);
}

namespace {

// A drawing interface that also draws shadows: the window finds it when it is initialised.
struct ShadowDraw : painttest::RecordingDraw, IHostDrawShadows {
    struct Shadow {
        position box;
        float dx, dy, blur, spread;
        bool inset;
    };
    std::vector<Shadow> shadows;
    // Keeps the geometry in its own list and leaves the layer, matrix, radii and colour unused.
    // The mark also enters the call into the common record, which is how the test can compare its
    // place with that of the background.
    void drawBoxShadow(unsigned int, const matrix&, const position& box, const BorderRadiuses&, float dx, float dy,
                       float blur, float spread, const color&, bool inset) override {
        shadows.push_back(Shadow{box, dx, dy, blur, spread, inset});
        mark("shadow");
    }
};

} // namespace

TEST_F(BoxPaint, ShadowsGoOnlyToADrawingInterfaceThatDrawsThem) {
    auto b = add(root.get(), "width:50px;height:40px;background-color:red;box-shadow:2px 3px 4px 1px blue, "
                             "inset 0 0 5px black");
    frame();
    paint(true);
    // The plain interface gets the box and no shadow call.
    EXPECT_EQ(1u, draw.of("bg", id(b.get())).size());
    ShadowDraw shadowing;
    // The window is initialised a second time with the other interface. The box's render styles
    // are then marked dirty so that the next frame works them out again, as nothing else about the
    // box has changed.
    window->initWindow(kWidth, kHeight, &shadowing, nullptr);
    b->setDirty(element_dirty_render_styles);
    frame();
    paint(true);
    // The shadows arrive as declared here, the outer one first. Its four lengths are the x and y
    // offsets, the blur and the spread.
    ASSERT_EQ(2u, shadowing.shadows.size());
    EXPECT_FALSE(shadowing.shadows[0].inset);
    EXPECT_FLOAT_EQ(2.0f, shadowing.shadows[0].dx);
    EXPECT_FLOAT_EQ(3.0f, shadowing.shadows[0].dy);
    EXPECT_FLOAT_EQ(4.0f, shadowing.shadows[0].blur);
    EXPECT_FLOAT_EQ(1.0f, shadowing.shadows[0].spread);
    EXPECT_TRUE(shadowing.shadows[1].inset);
    // The outer shadow comes before the background, the inset one after it.
    std::vector<std::string> order;
    for (const painttest::Call& c : shadowing.calls)
        if (c.kind == "shadow" || c.kind == "bg")
            order.push_back(c.kind);
    EXPECT_EQ((std::vector<std::string>{"shadow", "bg", "shadow"}), order);
    // Gives the window back the fixture's interface. The local one ends with this test, and the
    // window would be left with a pointer to it.
    window->initWindow(kWidth, kHeight, &draw, nullptr);
}

namespace {

// The three lists grow together, one entry for each call, so the same index reads a gradient's
// geometry, its stops and its box.
struct GradientDraw : painttest::RecordingDraw, IHostDrawGradients {
    std::vector<GradientGeometry> gradients;
    std::vector<std::vector<GradientStop>> stops;
    std::vector<position> boxes;
    void drawGradient(unsigned int, const matrix&, const position& box, const BorderRadiuses&,
                      const GradientGeometry& g) override {
        gradients.push_back(g);
        // The geometry refers to its stops by pointer and count, so copying it keeps just the
        // address. The stops are copied one by one, because the test reads them long after the
        // call has returned.
        stops.emplace_back(g.stops, g.stops + g.stopCount);
        boxes.push_back(box);
        mark("gradient");
    }
};

} // namespace

TEST_F(BoxPaint, GradientsGoOnlyToADrawingInterfaceThatDrawsThem) {
    auto b = add(root.get(), "width:100px;height:50px;background-color:red;"
                             "background-image:linear-gradient(to right, rgb(0, 0, 255), 40px, rgb(0, 255, 0) 80%)");
    auto r = add(root.get(), "width:40px;height:20px;opacity:0.5;"
                             "background-image:radial-gradient(circle closest-side at 10px 5px, red, blue)");
    frame();
    paint(true);
    // The plain interface gets the box's colour and nothing of its gradient.
    EXPECT_EQ(1u, draw.of("bg", id(b.get())).size());
    GradientDraw drawing;
    window->initWindow(kWidth, kHeight, &drawing, nullptr);
    b->setDirty(element_dirty_render_styles);
    r->setDirty(element_dirty_render_styles);
    frame();
    paint(true);
    ASSERT_EQ(2u, drawing.gradients.size());
    const GradientGeometry& g = drawing.gradients[0];
    EXPECT_FALSE(g.radial);
    // To the right: the line runs across the middle, from the left edge to the right.
    EXPECT_NEAR(g.start.x, 0.0f, 1e-3f);
    EXPECT_NEAR(g.start.y, 25.0f, 1e-3f);
    EXPECT_NEAR(g.end.x, 100.0f, 1e-3f);
    EXPECT_NEAR(g.end.y, 25.0f, 1e-3f);
    // The hint at 40 px becomes stops between the colours; the ends stay where they were written.
    const std::vector<GradientStop>& s = drawing.stops[0];
    // Two colours and a hint would make no more than three stops if the hint were passed on as
    // one. More than three shows that the curve it stands for was turned into stops that a drawing
    // interface can simply blend between.
    ASSERT_GT(s.size(), 3u);
    EXPECT_FLOAT_EQ(s.front().offset, 0.0f);
    EXPECT_FLOAT_EQ(s.back().offset, 0.8f);
    // The offsets must not fall from one stop to the next, the stops made from the hint included.
    // Equal offsets are allowed.
    for (size_t i = 1; i < s.size(); ++i)
        EXPECT_GE(s[i].offset, s[i - 1].offset);
    // Half and half at the hint.
    for (const GradientStop& stop : s) {
        // The hint is 40 of 100 px, offset 0.4, which is also halfway between the colours at 0 and
        // 0.8. Green there is half of 255, 127.5, so 127 and 128 are both right. The offset is
        // compared with a tolerance because it is computed in floats.
        if (std::fabs(stop.offset - 0.4f) < 1e-4f) {
            EXPECT_NEAR(stop.c.g, 128, 2);
        }
    }
    // The background colour is drawn under the gradient.
    std::vector<std::string> order;
    for (const painttest::Call& c : drawing.calls)
        if (c.kind == "gradient" || c.kind == "bg")
            order.push_back(c.kind);
    // The first box gives a background and a gradient. The second declares no background colour,
    // so its gradient comes without a fill.
    EXPECT_EQ((std::vector<std::string>{"bg", "gradient", "gradient"}), order);
    // A circle to its closest side from (10, 5): 5 px; the colours carry the box's opacity.
    const GradientGeometry& c = drawing.gradients[1];
    EXPECT_TRUE(c.radial);
    EXPECT_FLOAT_EQ(c.start.x, 10.0f);
    EXPECT_FLOAT_EQ(c.start.y, 5.0f);
    // From (10, 5) in the 40 x 20 box the sides are 10, 30, 5 and 15 away; the top is closest. A
    // circle has the same radius both ways.
    EXPECT_FLOAT_EQ(c.radiusX, 5.0f);
    EXPECT_FLOAT_EQ(c.radiusY, 5.0f);
    // Without a hint the two colours stay two stops.
    ASSERT_EQ(2u, drawing.stops[1].size());
    EXPECT_EQ(drawing.stops[1][0].c.r, 255);
    // An opacity of 0.5 gives an alpha of 127.5, so either neighbour is accepted. The red above
    // stays at 255, since the opacity is not multiplied into the colour.
    EXPECT_NEAR(drawing.stops[1][0].c.a, 128, 1);
    window->initWindow(kWidth, kHeight, &draw, nullptr);
}

namespace {

struct RoundedClipDraw : painttest::RecordingDraw, IHostDrawRoundedClips {
    // Recorded under a kind of its own, so a rounded clip cannot be mistaken for a rectangular one
    // when the calls are counted.
    void pushRoundedClip(unsigned int layer, const matrix&, const position&, const BorderRadiuses&) override {
        painttest::Call k;
        k.kind = "roundedClip";
        k.layer = layer;
        calls.push_back(k);
    }
};

} // namespace

// The engine's own pages keep their rectangular clips (and pictures) under a drawing interface that clips to
// rounded corners; standards-mode pages clip to the corners (RoundedClip.*).
TEST_F(BoxPaint, TheEnginesOwnPagesKeepRectangularClipsUnderRoundedCorners) {
    auto round = add(root.get(), "position:absolute;left:10px;top:20px;width:60px;height:40px;overflow:hidden;"
                                 "border:4px solid black;border-radius:20px");
    // The child is larger than the box both ways, so it reaches into the rounded corners and the
    // clip has something to cut.
    add(round.get(), "width:100px;height:100px;background-color:red");
    RoundedClipDraw drawing;
    window->initWindow(kWidth, kHeight, &drawing, nullptr);
    frame();
    paint(true);
    ASSERT_EQ(1u, drawing.of("clip", id(round.get())).size());
    // The clip is the inside of the 4px borders, 60 - 4 - 4 = 52, the same as for a box with
    // square corners.
    EXPECT_FLOAT_EQ(52.0f, drawing.of("clip", id(round.get()))[0].rect.width);
    EXPECT_TRUE(drawing.of("roundedClip").empty());
    window->initWindow(kWidth, kHeight, &draw, nullptr);
}

// A conic gradient goes to a drawing interface that draws them; one that draws only linear and radial gradients gets
// the gradient's mean colour as a fill.
TEST_F(BoxPaint, ConicGradientsWithoutTheirInterfaceAreTheirMeanColour) {
    // Red and blue have equal shares of the turn, so the mean is 127.5 for both, rounded up to
    // 128, with no green. The interface used here takes linear and radial gradients but has
    // nothing for conic ones.
    auto b = add(root.get(), "width:40px;height:20px;background-image:conic-gradient(rgb(255, 0, 0), rgb(0, 0, 255))");
    GradientDraw drawing;
    window->initWindow(kWidth, kHeight, &drawing, nullptr);
    frame();
    paint(true);
    // The conic gradient must not reach the interface disguised as one of the kinds it does draw.
    EXPECT_TRUE(drawing.gradients.empty());
    const auto fills = drawing.of("bg", id(b.get()));
    ASSERT_EQ(1u, fills.size());
    EXPECT_EQ(128, fills[0].c.r);
    EXPECT_EQ(0, fills[0].c.g);
    EXPECT_EQ(128, fills[0].c.b);
    // The fill covers the whole width of the box, as the gradient would have.
    EXPECT_FLOAT_EQ(40.0f, fills[0].rect.width);
    window->initWindow(kWidth, kHeight, &draw, nullptr);
}
