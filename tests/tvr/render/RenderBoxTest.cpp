// Boxes, borders, images, clips and canvas operations of the built-in render, read back from a recording
// back end.
#include <array>
#include <cmath>
#include <cstring>

#include "RenderTestUtil.h"
#include "tvr/render/BoxPath.h"

using namespace tovri;
using rendertest::Bounds;
using rendertest::boundsOf;
using rendertest::RecordingRender;
using rendertest::rgba;

namespace {

// A default-made matrix is the identity, so with it the coordinates given to a draw call are the
// ones expected in the recorded vertices.
const matrix kIdentity;
// Default-made radii are zero at each corner, which gives square boxes.
const BorderRadiuses kSquare;

// A render inside a frame, with a solid 4 × 4 image of the given size.
struct Frame {
    RecordingRender render;
    // Opening the paint here lets a test draw at once. Tests about the end of a paint call
    // onEndPaint and onPrePaint themselves.
    Frame() { render.onPrePaint(); }
    // Returned by reference so that a test can clear the list between cases and count from zero
    // again.
    std::vector<RecordedCall>& calls() { return render.backend.calls; }
    // Creates a handle and gives it w * h * 4 bytes, all 200. The tests look at geometry and
    // paint, so the size matters here and the content does not. The handle belongs to this frame's
    // render.
    unsigned int* image(int w, int h) {
        unsigned int* img = render.createImage("mem://img");
        std::vector<unsigned char> px(size_t(w) * h * 4, 200);
        EXPECT_TRUE(render.initImageByRawData(img, w, h, 0, EPixelFormat_RGBA8, px.data(), px.size()));
        return img;
    }
};

// Compares the edges as left, top, right, bottom, not as width and height. The tolerance absorbs
// float rounding from the transforms.
void expectNear(const Bounds& b, float x0, float y0, float x1, float y1) {
    EXPECT_NEAR(b.minX, x0, 1e-3);
    EXPECT_NEAR(b.minY, y0, 1e-3);
    EXPECT_NEAR(b.maxX, x1, 1e-3);
    EXPECT_NEAR(b.maxY, y1, 1e-3);
}

} // namespace

TEST(RenderBoxes, BackgroundOfZeroSizeOrTransparentColourDrawsNothing) {
    struct Case {
        position rect;
        uint8_t alpha;
        bool drawn;
    };
    // Alpha 1 is the faintest colour that must still draw. The box of width -20 at x 30 covers 10
    // to 30, so it has to give the same bounds as the plain box beside it.
    const Case kCases[] = {
        {{10, 10, 0, 20}, 255, false}, {{10, 10, 20, 0}, 255, false},  {{10, 10, 20, 20}, 0, false},
        {{10, 10, 20, 20}, 1, true},   {{30, 10, -20, 20}, 255, true},
    };
    for (const Case& k : kCases) {
        // A new frame for each case keeps the call count free of what earlier cases drew.
        Frame f;
        f.render.fillBackgroundRect(0, kIdentity, k.rect, rgba(255, 0, 0, k.alpha), kSquare);
        ASSERT_EQ(f.calls().size(), k.drawn ? 1u : 0u) << k.rect.width << "x" << k.rect.height << " a" << int(k.alpha);
        if (k.drawn) {
            EXPECT_EQ(f.calls()[0].kind, RecordedCall::Fill);
            expectNear(boundsOf(f.calls()[0]), 10, 10, 30, 30);
            EXPECT_NEAR(f.calls()[0].paint.innerColor.r, 1.0f, 1e-6);
            EXPECT_NEAR(f.calls()[0].paint.innerColor.a, k.alpha / 255.0f, 1e-6);
        }
    }
}

TEST(RenderBoxes, BackgroundTakesTheMatrixAndTheRadiiOfEachCorner) {
    Frame f;
    matrix m;
    // The matrix scales by 2 and then moves by (5, 7), so the far corner (40, 30) lands on (2 * 40
    // + 5, 2 * 30 + 7) = (85, 67).
    m.a = 2.0f;
    m.d = 2.0f;
    m.tx = 5.0f;
    m.ty = 7.0f;
    BorderRadiuses radii;
    radii.topLeft = {10, 10};
    f.render.fillBackgroundRect(0, m, {0, 0, 40, 30}, rgba(0, 0, 255, 255), radii);
    ASSERT_EQ(f.calls().size(), 1u);
    const Bounds b = boundsOf(f.calls()[0]);
    // Rounding does not shrink the bounds: the curve still touches the top edge at (25, 7) and the
    // left edge at (5, 27), the radius of 10 being doubled by the matrix.
    expectNear(b, 5, 7, 85, 67);
    // The rounded top-left corner leaves the device corner (5, 7) uncovered; the square ones are there.
    bool rounded = false, square = false;
    for (const TVRvertex& v : f.calls()[0].paths[0].fill) {
        rounded = rounded || (std::fabs(v.x - 5) < 1e-3 && std::fabs(v.y - 7) < 1e-3);
        square = square || (std::fabs(v.x - 85) < 1e-3 && std::fabs(v.y - 7) < 1e-3);
    }
    EXPECT_FALSE(rounded);
    EXPECT_TRUE(square);
}

// Whether (x, y) lies inside the box (0, 0, w, h) with the given corner radii, within tolerance.
bool insideRounded(float x, float y, float w, float h, const BorderRadiuses& r, float tol) {
    if (x < -tol || y < -tol || x > w + tol || y > h + tol)
        return false;
    // A corner applies only to points in the small rectangle between the box's corner and the
    // centre (cx, cy) of its ellipse. Elsewhere the plain box test has already decided.
    struct Corner {
        point rad;
        float cx, cy;
        bool applies;
    };
    const Corner corners[4] = {
        {r.topLeft, r.topLeft.x, r.topLeft.y, x < r.topLeft.x && y < r.topLeft.y},
        {r.topRight, w - r.topRight.x, r.topRight.y, x > w - r.topRight.x && y < r.topRight.y},
        {r.bottomRight, w - r.bottomRight.x, h - r.bottomRight.y, x > w - r.bottomRight.x && y > h - r.bottomRight.y},
        {r.bottomLeft, r.bottomLeft.x, h - r.bottomLeft.y, x < r.bottomLeft.x && y > h - r.bottomLeft.y},
    };
    for (const Corner& c : corners) {
        // A zero radius means a square corner, which the box test covers; skipping it also avoids
        // dividing by a radius of nothing.
        if (!c.applies || c.rad.x <= 0 || c.rad.y <= 0)
            continue;
        // The ellipse equation, scaled by each radius. For radii {30, 10} and the point (0, 0)
        // with tolerance 0.05, dx is about -0.998 and dy about -0.995; their squares add up to
        // 1.99, more than 1, so the point is outside.
        const float dx = (x - c.cx) / (c.rad.x + tol), dy = (y - c.cy) / (c.rad.y + tol);
        if (dx * dx + dy * dy > 1.0f)
            return false;
    }
    return true;
}

TEST(RenderBoxes, CornersHaveTheirOwnXAndYRadii) {
    Frame f;
    BorderRadiuses radii;
    // Unequal x and y radii would expose a swap of the two axes. The top-right corner is left at
    // its default to have a square one in the same shape.
    radii.topLeft = {30, 10};
    radii.bottomRight = {5, 20};
    radii.bottomLeft = {12, 12};
    f.render.fillBackgroundRect(0, kIdentity, {0, 0, 100, 50}, rgba(0, 0, 255, 255), radii);
    ASSERT_EQ(f.calls().size(), 1u);
    const auto& fill = f.calls()[0].paths[0].fill;
    ASSERT_GT(fill.size(), 12u);
    int onTopLeftCurve = 0;
    for (const TVRvertex& v : fill) {
        EXPECT_TRUE(insideRounded(v.x, v.y, 100, 50, radii, 0.05f)) << v.x << "," << v.y;
        // Counts points strictly between the ends of the top-left curve, which runs from (0, 10)
        // to (30, 0). A straight cut would have its two end points and none in between.
        if (v.x > 0.5f && v.x < 29.5f && v.y < 9.5f)
            ++onTopLeftCurve;
    }
    EXPECT_GT(onTopLeftCurve, 2); // the curve is flattened into points of the ellipse, not cut straight
    EXPECT_NEAR(boundsOf(f.calls()[0]).width(), 100.0f, 1e-3);
}

TEST(RenderBoxes, RadiiFitTheirBox) {
    struct Case {
        const char* name;
        position box;
        point in;  // every corner
        point out; // every corner after fitting
    };
    const float nan = std::nanf("");
    // The horizontal sides of "overlap" need 120 of 100, a factor of 0.83, and the vertical ones
    // 120 of 40, a factor of 0.33. The smaller factor applies to both axes of each corner, so 60
    // becomes 20. The flipped box has the same absolute size and so the same result.
    const Case kCases[] = {
        {"fits", {0, 0, 100, 40}, {10, 5}, {10, 5}},
        // The left side would need 60 + 60 of 40: every radius shrinks by 40 / 120, the tightest side's factor.
        {"overlap", {0, 0, 100, 40}, {60, 60}, {20, 20}},
        {"one zero radius makes a square corner", {0, 0, 100, 40}, {10, 0}, {0, 0}},
        {"negative", {0, 0, 100, 40}, {-4, 8}, {0, 0}},
        {"not a number", {0, 0, 100, 40}, {nan, 8}, {0, 0}},
        {"flipped box", {100, 40, -100, -40}, {60, 60}, {20, 20}},
        {"empty box", {0, 0, 0, 40}, {10, 10}, {0, 0}},
    };
    for (const Case& c : kCases) {
        BorderRadiuses r;
        r.topLeft = r.topRight = r.bottomRight = r.bottomLeft = c.in;
        const BorderRadiuses fit = fitRadii(c.box, r);
        for (const point& p : {fit.topLeft, fit.topRight, fit.bottomRight, fit.bottomLeft}) {
            // A NaN compares near to nothing, so the "not a number" case also fails if a NaN gets
            // through the fitting.
            EXPECT_NEAR(p.x, c.out.x, 1e-4) << c.name;
            EXPECT_NEAR(p.y, c.out.y, 1e-4) << c.name;
        }
    }
}

TEST(RenderBoxes, OneColourAllRoundIsOneFillWithTheInnerEdgeAsAHole) {
    Frame f;
    const color red = rgba(255, 0, 0, 255);
    // Widths differ, the colour does not: one shape.
    f.render.drawBorderRect(0, kIdentity, {10, 20, 60, 40}, 3, BorderStyle_solid, red, 5, BorderStyle_solid, red, 2,
                            BorderStyle_solid, red, 4, BorderStyle_solid, red, kSquare);
    // A border split into four sides would give four calls, so the count is what shows that the
    // shared colour joined them.
    ASSERT_EQ(f.calls().size(), 1u);
    const RecordedCall& c = f.calls()[0];
    EXPECT_EQ(c.kind, RecordedCall::Fill);
    // The first path is the outer edge and the second the hole. The widths come in the order left,
    // right, top, bottom, so the inner edge runs from (10 + 3, 20 + 2) to (70 - 5, 60 - 4).
    ASSERT_EQ(c.paths.size(), 2u);
    Bounds outer, inner;
    for (const TVRvertex& v : c.paths[0].fill)
        outer.add(v);
    for (const TVRvertex& v : c.paths[1].fill)
        inner.add(v);
    expectNear(outer, 10, 20, 70, 60);
    expectNear(inner, 13, 22, 65, 56);
}

TEST(RenderBoxes, SidesOfDifferentColoursMeetAtTheCornerDiagonals) {
    struct Side {
        unsigned width;
        color c;
    };
    struct Case {
        const char* name;
        Side left, right, top, bottom;
        // Bounds of the drawn sides, in drawing order (left, right, top, bottom).
        std::vector<std::array<float, 4>> parts;
    };
    // The clear colour has a full green channel and alpha 0, so a check of the colour channels
    // instead of alpha would draw it.
    const color red = rgba(255, 0, 0, 255), blue = rgba(0, 0, 255, 255), clear = rgba(0, 255, 0, 0);
    const float x = 10, y = 20, w = 60, h = 40;
    // Each side's bounds span the full length of the box, because its outer edge reaches both
    // corners even though its ends are cut along the diagonals. Sides of width 0 add no call.
    const Case kCases[] = {
        {"left and right only",
         {1, red},
         {2, red},
         {0, red},
         {0, red},
         {{x, y, x + 1, y + h}, {x + w - 2, y, x + w, y + h}}},
        {"colours differ",
         {3, red},
         {3, blue},
         {3, red},
         {3, red},
         {{x, y, x + 3, y + h}, {x + w - 3, y, x + w, y + h}, {x, y, x + w, y + 3}, {x, y + h - 3, x + w, y + h}}},
        // A transparent side takes its room but shows nothing.
        {"a transparent side",
         {2, red},
         {2, red},
         {4, clear},
         {2, red},
         {{x, y, x + 2, y + h}, {x + w - 2, y, x + w, y + h}, {x, y + h - 2, x + w, y + h}}},
    };
    for (const Case& k : kCases) {
        Frame f;
        f.render.drawBorderRect(0, kIdentity, {x, y, w, h}, k.left.width, BorderStyle_solid, k.left.c, k.right.width,
                                BorderStyle_solid, k.right.c, k.top.width, BorderStyle_solid, k.top.c, k.bottom.width,
                                BorderStyle_solid, k.bottom.c, kSquare);
        // The count is asserted first because the loop indexes the recorded calls by the expected
        // parts.
        ASSERT_EQ(f.calls().size(), k.parts.size()) << k.name;
        for (size_t i = 0; i < k.parts.size(); ++i) {
            EXPECT_EQ(f.calls()[i].kind, RecordedCall::Fill) << k.name;
            const auto& p = k.parts[i];
            expectNear(boundsOf(f.calls()[i]), p[0], p[1], p[2], p[3]);
        }
    }
    // The top side of "colours differ" is a trapezoid: its inner edge starts where the left side's ends.
    Frame f;
    f.render.drawBorderRect(0, kIdentity, {x, y, w, h}, 3, BorderStyle_solid, red, 3, BorderStyle_solid, blue, 3,
                            BorderStyle_solid, red, 3, BorderStyle_solid, red, kSquare);
    // Looks for the vertex (13, 23) in the top side, the third call after left and right. A plain
    // rectangle 3 high would have (10, 23) there instead, with the same bounds, so the bounds
    // alone could not tell the two apart.
    bool innerCorner = false;
    for (const TVRvertex& v : f.calls()[2].paths[0].fill)
        innerCorner = innerCorner || (std::fabs(v.x - (x + 3)) < 1e-3 && std::fabs(v.y - (y + 3)) < 1e-3);
    EXPECT_TRUE(innerCorner);
}

TEST(RenderBoxes, RoundedSidesStayBetweenTheOuterAndTheInnerEdge) {
    Frame f;
    BorderRadiuses radii;
    radii.topLeft = radii.topRight = radii.bottomRight = radii.bottomLeft = {16, 12};
    // Four different colours force one fill per side, so each side can be checked on its own.
    const color colours[4] = {rgba(255, 0, 0, 255), rgba(0, 255, 0, 255), rgba(0, 0, 255, 255), rgba(9, 9, 9, 255)};
    const float widths[4] = {4, 6, 2, 3}; // left, right, top, bottom
    f.render.drawBorderRect(0, kIdentity, {0, 0, 80, 50}, 4, BorderStyle_solid, colours[0], 6, BorderStyle_solid,
                            colours[1], 2, BorderStyle_solid, colours[2], 3, BorderStyle_solid, colours[3], radii);
    ASSERT_EQ(f.calls().size(), 4u);
    // An inner radius is the outer one less the border widths next to it. Top left is 16 - 4 = 12
    // by 12 - 2 = 10, bottom right 16 - 6 = 10 by 12 - 3 = 9.
    BorderRadiuses innerRadii;
    innerRadii.topLeft = {12, 10};
    innerRadii.topRight = {10, 10};
    innerRadii.bottomRight = {10, 9};
    innerRadii.bottomLeft = {12, 9};
    // The inner box is 80 - 4 - 6 = 70 by 50 - 2 - 3 = 45. Its origin is at (4, 2), which is why
    // the inner check below moves each vertex by the left and top widths.
    const float iw = 80 - widths[0] - widths[1], ih = 50 - widths[2] - widths[3];
    for (size_t i = 0; i < 4; ++i) {
        const auto& fill = f.calls()[i].paths[0].fill;
        ASSERT_GT(fill.size(), 4u);
        for (const TVRvertex& v : fill) {
            EXPECT_TRUE(insideRounded(v.x, v.y, 80, 50, radii, 0.05f)) << "side " << i << " " << v.x << "," << v.y;
            // Not inside the inner edge (points on it are allowed).
            EXPECT_FALSE(insideRounded(v.x - widths[0], v.y - widths[2], iw, ih, innerRadii, -0.05f))
                << "side " << i << " " << v.x << "," << v.y;
        }
    }
}

TEST(RenderBoxes, BordersWithoutAnyDrawnSideDrawNothing) {
    Frame f;
    const color red = rgba(255, 0, 0, 255);
    // No style, no width, a transparent colour, a side of length 0.
    f.render.drawBorderRect(0, kIdentity, {0, 0, 50, 50}, 2, BorderStyle_none, red, 0, BorderStyle_solid, red, 2,
                            BorderStyle_solid, rgba(1, 2, 3, 0), 0, BorderStyle_solid, red, kSquare);
    // Here left and right have a width and a colour, but the box is 0 high, so they have no length
    // to cover.
    f.render.drawBorderRect(0, kIdentity, {0, 0, 50, 0}, 2, BorderStyle_solid, red, 2, BorderStyle_solid, red, 0,
                            BorderStyle_solid, red, 0, BorderStyle_solid, red, kSquare);
    // "hidden" hides a side as "none" does.
    f.render.drawBorderRect(0, kIdentity, {0, 0, 50, 50}, 2, BorderStyle_hidden, red, 2, BorderStyle_hidden, red, 2,
                            BorderStyle_hidden, red, 2, BorderStyle_hidden, red, kSquare);
    // One check after all three borders: a call recorded by any of them fails it.
    EXPECT_TRUE(f.calls().empty());
}

TEST(RenderBoxes, DashedSidesAreOneFillPerDashWithinTheSide) {
    Frame f;
    const color red = rgba(255, 0, 0, 255);
    // A 2-pixel dashed top on a 100-wide box: ten dashes of 6; the other sides solid, each one fill.
    f.render.drawBorderRect(0, kIdentity, {0, 0, 100, 40}, 2, BorderStyle_solid, red, 2, BorderStyle_solid, red, 2,
                            BorderStyle_dashed, red, 2, BorderStyle_solid, red, kSquare);
    // 13 calls: left, right, ten dashes for the top, then the bottom.
    ASSERT_EQ(f.calls().size(), 13u);
    // Each dash is the top side's area under a scissor of 6 x the box: dash k starts at k x (6 + 40 / 9).
    for (int k = 0; k < 10; ++k) {
        // The first two calls are the left and right sides, so dash k is call 2 + k.
        const RecordedCall& dash = f.calls()[2 + size_t(k)];
        // The scissor stores half sizes and a centre. Ten dashes of 6 leave 40 pixels for nine
        // gaps, so dash 1 starts at 10.444 with its centre at 13.444, and the last dash ends
        // exactly at 100.
        EXPECT_NEAR(dash.scissor.extent[0], 3.0f, 1e-4) << k;
        EXPECT_NEAR(dash.scissor.transform[4], k * (6.0f + 40.0f / 9.0f) + 3.0f, 1e-3) << k;
        const Bounds b = boundsOf(dash);
        EXPECT_LE(b.maxY, 2.001f) << k;
    }
    // The solid sides after the dashes draw without a scissor.
    EXPECT_LT(f.calls()[12].scissor.extent[0], 0.0f);
    // Too short for two dashes: solid.
    Frame g;
    g.render.drawBorderRect(0, kIdentity, {0, 0, 10, 40}, 0, BorderStyle_none, red, 0, BorderStyle_none, red, 2,
                            BorderStyle_dashed, red, 0, BorderStyle_none, red, kSquare);
    // Two dashes of 6 do not fit into a length of 10, so the top becomes a single fill; the sides
    // with no style add nothing.
    EXPECT_EQ(g.calls().size(), 1u);
}

TEST(RenderBoxes, ImageWithoutSliceIsOnePatternFill) {
    Frame f;
    unsigned int* img = f.image(20, 10);
    // The right half of a 20 × 10 image into (100, 0, 20, 20): scale 2, pattern origin 100 − 2·10.
    f.render.drawContentImage(0, img, kIdentity, {100, 0, 20, 20}, {10, 0, 10, 10}, BackgroundRepeat_noRepeat,
                              BackgroundAttachment_scroll, ImageSlice(), rgba(255, 255, 255, 128), kSquare);
    ASSERT_EQ(f.calls().size(), 1u);
    const RecordedCall& c = f.calls()[0];
    expectNear(boundsOf(c), 100, 0, 120, 20);
    // A non-zero image id marks the paint as a pattern and not a plain colour.
    EXPECT_NE(c.paint.image, 0);
    EXPECT_NEAR(c.paint.transform[4], 80.0f, 1e-4);
    // The extent is the whole image at the drawn scale, 20 x 2 by 10 x 2, not the part that shows.
    // The path cuts out the visible half.
    EXPECT_NEAR(c.paint.extent[0], 40.0f, 1e-4);
    EXPECT_NEAR(c.paint.extent[1], 20.0f, 1e-4);
    // The colour's alpha of 128 carries over to the image as its opacity.
    EXPECT_NEAR(c.paint.innerColor.a, 128 / 255.0f, 1e-6);
}

TEST(RenderBoxes, ImageWithoutPixelsDrawsNothing) {
    Frame f;
    // The handle is valid but has had no pixels given to it, so there is no texture to draw.
    unsigned int* img = f.render.createImage("not yet loaded");
    f.render.drawBackgroundImage(0, img, kIdentity, {0, 0, 20, 20}, {0, 0, 20, 20}, BackgroundRepeat_repeat,
                                 BackgroundAttachment_scroll, ImageSlice(), rgba(255, 255, 255, 255), kSquare);
    EXPECT_TRUE(f.calls().empty());
}

TEST(RenderBoxes, SliceWithAZeroInsetStretchesTheWholeSource) {
    Frame f;
    unsigned int* img = f.image(40, 40);
    ImageSlice slice;
    slice.left = 5;
    slice.top = 5;
    // One inset of 0 is enough to turn slicing off, even though the other three are set; the
    // result is a single fill over the whole destination.
    slice.right = 0;
    slice.bottom = 5;
    f.render.drawBorderImage(0, img, kIdentity, {0, 0, 80, 80}, {0, 0, 40, 40}, BackgroundRepeat_noRepeat,
                             BackgroundAttachment_fixed, slice, rgba(255, 255, 255, 255), kSquare);
    ASSERT_EQ(f.calls().size(), 1u);
    expectNear(boundsOf(f.calls()[0]), 0, 0, 80, 80);
}

TEST(RenderBoxes, NineSliceDrawsCornersEdgesAndMiddle) {
    struct Case {
        const char* name;
        position dst;
        // Model 0 draws the middle part and model 1 leaves it out.
        int model;
        std::vector<std::array<float, 4>> parts; // destination rectangles in drawing order
    };
    // Corners come first (top left, top right, bottom left, bottom right), then the top, bottom,
    // left and right edges, then the middle. Insets of 10 leave 100 - 20 = 80 across and 60 - 20 =
    // 40 down for the stretched parts.
    const Case kCases[] = {
        {"fill",
         {0, 0, 100, 60},
         0,
         {{0, 0, 10, 10},
          {90, 0, 10, 10},
          {0, 50, 10, 10},
          {90, 50, 10, 10},
          {10, 0, 80, 10},
          {10, 50, 80, 10},
          {0, 10, 10, 40},
          {90, 10, 10, 40},
          {10, 10, 80, 40}}},
        {"border model leaves the middle",
         {0, 0, 100, 60},
         1,
         {{0, 0, 10, 10},
          {90, 0, 10, 10},
          {0, 50, 10, 10},
          {90, 50, 10, 10},
          {10, 0, 80, 10},
          {10, 50, 80, 10},
          {0, 10, 10, 40},
          {90, 10, 10, 40}}},
    };
    for (const Case& k : kCases) {
        Frame f;
        unsigned int* img = f.image(30, 30);
        ImageSlice slice;
        // Equal insets of 10 cut the 30 × 30 image into nine parts of 10 × 10.
        slice.left = slice.top = slice.right = slice.bottom = 10;
        slice.model = k.model;
        f.render.drawBorderImage(0, img, kIdentity, k.dst, {0, 0, 30, 30}, BackgroundRepeat_noRepeat,
                                 BackgroundAttachment_fixed, slice, rgba(255, 255, 255, 255), kSquare);
        ASSERT_EQ(f.calls().size(), k.parts.size()) << k.name;
        for (size_t i = 0; i < k.parts.size(); ++i) {
            const auto& p = k.parts[i];
            // The parts hold x, y, width and height, so the far edges are added up here before
            // comparing.
            expectNear(boundsOf(f.calls()[i]), p[0], p[1], p[0] + p[2], p[1] + p[3]);
        }
    }
}

TEST(RenderBoxes, NarrowBoxClampsCornersAndSkipsTopBottomAndMiddle) {
    Frame f;
    unsigned int* img = f.image(60, 60);
    ImageSlice slice;
    // Left and right together ask for 40 of a box only 10 wide, which leaves no length for the top
    // edge, the bottom edge or the middle.
    slice.left = slice.right = 20;
    slice.top = slice.bottom = 10;
    f.render.drawBorderImage(0, img, kIdentity, {0, 0, 10, 50}, {0, 0, 60, 60}, BackgroundRepeat_noRepeat,
                             BackgroundAttachment_fixed, slice, rgba(255, 255, 255, 255), kSquare);
    // Four corners 10 wide, then the left and right edges 20 wide; no top, bottom or middle.
    ASSERT_EQ(f.calls().size(), 6u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(boundsOf(f.calls()[i]).width(), 10.0f, 1e-3);
    // The side edges keep the slice width of 20 where the corners are clamped: the left one runs
    // from 0 to 20 and the right one from 10 - 20 = -10 to 10. Vertically both fill the 30 pixels
    // between the insets of 10.
    expectNear(boundsOf(f.calls()[4]), 0, 10, 20, 40);
    expectNear(boundsOf(f.calls()[5]), -10, 10, 10, 40);
}

TEST(RenderBoxes, RepeatedEdgeTilesAndTheLastTileShowsTheLeadingPart) {
    Frame f;
    unsigned int* img = f.image(50, 50);
    ImageSlice slice;
    slice.left = slice.right = slice.top = slice.bottom = 10;
    slice.repeat = border_image_repeat_repeat;
    slice.model = 1;
    // The top edge: source 30 wide (50 − 10 − 10) into 100 (120 − 10 − 10): 4 columns, the last 10 wide.
    f.render.drawBorderImage(0, img, kIdentity, {0, 0, 120, 20}, {0, 0, 50, 50}, BackgroundRepeat_noRepeat,
                             BackgroundAttachment_fixed, slice, rgba(255, 255, 255, 255), kSquare);
    // Corners (4), then the top edge's tiles, then the bottom edge's; no left/right edges (height 0 between).
    ASSERT_EQ(f.calls().size(), 4u + 4u + 4u);
    // Tiles start at the inset and advance by the source width of 30. The fourth begins at 100 and
    // the edge ends at 120 - 10 = 110, so 10 pixels remain for it.
    const float xs[4] = {10, 40, 70, 100};
    const float ws[4] = {30, 30, 30, 10};
    for (int i = 0; i < 4; ++i) {
        // Calls 0 to 3 are the corners, so the top edge's tiles are calls 4 to 7.
        const RecordedCall& c = f.calls()[4 + i];
        const Bounds b = boundsOf(c);
        expectNear(b, xs[i], 0, xs[i] + ws[i], 10);
        // Each tile's pattern starts the source's edge part (x 10) at the tile's left.
        EXPECT_NEAR(c.paint.transform[4], xs[i] - 10.0f, 1e-3) << i;
    }
}

TEST(RenderBoxes, RepeatWithAnEmptyOrTinySourceDrawsNothingAndEnds) {
    Frame f;
    unsigned int* img = f.image(50, 50);
    ImageSlice slice;
    slice.left = slice.right = slice.top = slice.bottom = 10;
    slice.repeat = border_image_repeat_repeat;
    // Model 0 asks for the middle as well, so the tiling of the edges and that of the middle both
    // meet the degenerate source.
    slice.model = 0;
    // Source edge parts of width 0 (20 − 10 − 10) and a middle of 1e-4 × 1e-4: corners only, no endless tiling.
    f.render.drawBorderImage(0, img, kIdentity, {0, 0, 500, 500}, {0, 0, 20, 20}, BackgroundRepeat_noRepeat,
                             BackgroundAttachment_fixed, slice, rgba(255, 255, 255, 255), kSquare);
    EXPECT_EQ(f.calls().size(), 4u);
    f.calls().clear();
    // At this source size an edge of 480 pixels would need about 480 / 0.0001 = 4.8 million tiles,
    // so a test for exactly zero would not be enough to stop the tiling.
    f.render.drawBorderImage(0, img, kIdentity, {0, 0, 500, 500}, {0, 0, 20.0001f, 20.0001f}, BackgroundRepeat_noRepeat,
                             BackgroundAttachment_fixed, slice, rgba(255, 255, 255, 255), kSquare);
    EXPECT_EQ(f.calls().size(), 4u);
}

TEST(RenderBoxes, ImageHandleChecksLogTheirOperation) {
    // Collects the log lines while it is in scope. It is declared before the frame so that it
    // outlives the render.
    rendertest::SinkScope logs;
    Frame f;
    // A non-null address that createImage did not hand out. The render has to recognise it by
    // comparing the pointer, since the memory behind it is not an image.
    unsigned int* bogus = reinterpret_cast<unsigned int*>(&f);
    // Recognisable values, to show that getImageSize leaves its output alone when the handle is
    // bad.
    size sz{3, 4};
    EXPECT_FALSE(f.render.initImageByRawData(bogus, 1, 1, 0, EPixelFormat_RGBA8, nullptr, 0));
    f.render.updateImageByRawData(bogus, EPixelFormat_RGBA8, nullptr, 0);
    f.render.getImageSize(bogus, sz);
    EXPECT_FALSE(f.render.isExternalImage(bogus));
    EXPECT_FALSE(f.render.delImage(bogus));
    f.render.drawBackgroundImage(0, nullptr, kIdentity, {0, 0, 5, 5}, {0, 0, 5, 5}, BackgroundRepeat_repeat,
                                 BackgroundAttachment_scroll, ImageSlice(), rgba(0, 0, 0, 255), kSquare);
    EXPECT_FLOAT_EQ(sz.width, 3.0f);
    EXPECT_TRUE(f.calls().empty());
    char expected[200];
    // Each operation must log exactly once and under its own name; a shared check that logged a
    // fixed name would fail here.
    for (const char* op :
         {"initImageByRawData", "updateImageByRawData", "getImageSize", "isExternalImage", "delImage"}) {
        snprintf(expected, sizeof expected, "TVRRenderBase::%s hImage invalid, please check!!!! hImage:%p", op,
                 (void*)bogus);
        EXPECT_EQ(logs.sink.count(expected), 1u) << op;
    }
    snprintf(expected, sizeof expected, "TVRRenderBase::drawBackgroundImage hImage invalid, please check!!!! hImage:%p",
             (void*)nullptr);
    EXPECT_EQ(logs.sink.count(expected), 1u);
}

TEST(RenderBoxes, ImagesLiveFromCreateToDelete) {
    Frame f;
    // The context keeps textures of its own (the glyph atlas).
    const size_t own = f.render.backend.textures.size();
    unsigned int* img = f.render.createImage(nullptr);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(f.render.imageCount(), 1u);
    // Negative values cannot be a real size, so they show whether the call wrote anything.
    size sz{-1, -1};
    f.render.getImageSize(img, sz);
    EXPECT_FLOAT_EQ(sz.width, -1.0f); // no texture yet: unchanged
    // 8 * 4 pixels of 4 bytes make 128 bytes, exactly what an 8 × 4 RGBA image needs.
    std::vector<unsigned char> px(8 * 4 * 4, 9);
    // Too few bytes for the size: no texture (it would read past them).
    EXPECT_FALSE(f.render.initImageByRawData(img, 8, 4, 0, EPixelFormat_RGBA8, px.data(), px.size() - 1));
    EXPECT_FALSE(f.render.initImageByRawData(img, 0, 4, 0, EPixelFormat_RGBA8, px.data(), px.size()));
    // Neither refused call may leave a texture behind.
    EXPECT_EQ(f.render.backend.textures.size(), own);
    EXPECT_TRUE(f.render.initImageByRawData(img, 8, 4, 1, EPixelFormat_RGBA8, px.data(), px.size()));
    f.render.getImageSize(img, sz);
    EXPECT_FLOAT_EQ(sz.width, 8.0f);
    EXPECT_FLOAT_EQ(sz.height, 4.0f);
    // The texture id is the first int behind the handle, and callers read it that way, as this
    // test does. Moving another field in front of it in TvrImage would break them.
    EXPECT_EQ(reinterpret_cast<TvrImage*>(img)->texture, *reinterpret_cast<int*>(img));
    // Giving pixels again replaces the texture rather than leaking it.
    EXPECT_TRUE(f.render.initImageByRawData(img, 8, 4, 0, EPixelFormat_RGBA8, px.data(), px.size()));
    // One texture above the base, not two: the second set of pixels took the place of the first.
    EXPECT_EQ(f.render.backend.textures.size(), own + 1);
    const int texture = *reinterpret_cast<int*>(img);
    f.render.updateImageByRawData(img, EPixelFormat_RGBA8, px.data(), px.size());
    // 16 bytes are fewer than the 128 the image needs, so this update is dropped and only the one
    // before it is recorded.
    f.render.updateImageByRawData(img, EPixelFormat_RGBA8, px.data(), 16);
    ASSERT_EQ(f.render.backend.updates.size(), 1u);
    // An update is recorded as texture, x, y, width, height; the whole image is replaced.
    EXPECT_EQ(f.render.backend.updates[0], (std::vector<int>{texture, 0, 0, 8, 4}));
    EXPECT_FALSE(f.render.isExternalImage(img));
    EXPECT_TRUE(f.render.delImage(img));
    EXPECT_EQ(f.render.imageCount(), 0u);
    // Deleting the image must also release its texture, which brings the count back to the base.
    EXPECT_EQ(f.render.backend.textures.size(), own);
}

TEST(RenderBoxes, WithoutAContextNothingDrawsAndNothingLogs) {
    rendertest::SinkScope logs;
    // With false as the second argument the render has no drawing context. The calls below must
    // then return null or false, or do nothing.
    RecordingRender render(nullptr, false);
    render.onPrePaint();
    EXPECT_EQ(render.createImage("x"), nullptr);
    EXPECT_FALSE(render.delImage(nullptr));
    EXPECT_EQ(render.createFrameBuffer(10, 10, 0), nullptr);
    render.fillBackgroundRect(0, kIdentity, {0, 0, 5, 5}, rgba(1, 1, 1, 255), kSquare);
    render.drawBorderRect(0, kIdentity, {0, 0, 5, 5}, 1, BorderStyle_solid, rgba(1, 1, 1, 255), 1, BorderStyle_solid,
                          rgba(1, 1, 1, 255), 1, BorderStyle_solid, rgba(1, 1, 1, 255), 1, BorderStyle_solid,
                          rgba(1, 1, 1, 255), kSquare);
    render.lineTo({1, 1});
    render.onEndPaint(0);
    EXPECT_TRUE(render.backend.calls.empty());
    // With a context, a bad image handle is logged. Here delImage(nullptr) stays silent, so the
    // missing context has to be noticed before the handle is examined.
    EXPECT_TRUE(logs.sink.lines.empty());
}

TEST(RenderBoxes, ClipsScissorUnderTheirMatrixAndPopInOrder) {
    Frame f;
    matrix m;
    // The move turns the first clip into (10, 20)–(40, 60) on the device. The second one, (20,
    // 30)–(120, 130), reaches beyond it, so the result must be an intersection and not a
    // replacement.
    m.tx = 10;
    m.ty = 20;
    f.render.pushClip(0, m, {0, 0, 30, 40});
    ClipRegion inner;
    inner.set(kIdentity, {20, 30, 100, 100});
    f.render.pushClip(0, inner);
    // The same rectangle is filled at each clip depth, so the three recorded calls differ in their
    // scissor alone.
    f.render.fillBackgroundRect(0, kIdentity, {0, 0, 200, 100}, rgba(0, 0, 0, 255), kSquare);
    f.render.popClip();
    f.render.fillBackgroundRect(0, kIdentity, {0, 0, 200, 100}, rgba(0, 0, 0, 255), kSquare);
    f.render.popClip();
    f.render.fillBackgroundRect(0, kIdentity, {0, 0, 200, 100}, rgba(0, 0, 0, 255), kSquare);
    ASSERT_EQ(f.calls().size(), 3u);
    // Intersection (20, 30)–(40, 60): centre (30, 45), half extents (10, 15).
    EXPECT_NEAR(f.calls()[0].scissor.transform[4], 30.0f, 1e-4);
    EXPECT_NEAR(f.calls()[0].scissor.transform[5], 45.0f, 1e-4);
    EXPECT_NEAR(f.calls()[0].scissor.extent[0], 10.0f, 1e-4);
    EXPECT_NEAR(f.calls()[0].scissor.extent[1], 15.0f, 1e-4);
    // After one pop the outer clip is back in full: x from 10 to 40 has its centre at 25 and a
    // half extent of 15.
    EXPECT_NEAR(f.calls()[1].scissor.transform[4], 25.0f, 1e-4);
    EXPECT_NEAR(f.calls()[1].scissor.extent[0], 15.0f, 1e-4);
    // A negative extent means that no scissor is set.
    EXPECT_LT(f.calls()[2].scissor.extent[0], 0.0f);
}

TEST(RenderBoxes, ClipsLeftPushedDoNotOutliveTheirFrame) {
    Frame f;
    // Deliberately left without its popClip; the end of the paint has to discard it.
    f.render.pushClip(0, kIdentity, {0, 0, 10, 10});
    f.render.onEndPaint(0);
    f.render.onPrePaint();
    f.render.pushClip(0, kIdentity, {20, 20, 10, 10});
    f.render.popClip();
    f.render.fillBackgroundRect(0, kIdentity, {0, 0, 200, 100}, rgba(0, 0, 0, 255), kSquare);
    ASSERT_EQ(f.calls().size(), 1u);
    // The second paint's push and pop balance, so any scissor still set here would come from the
    // clip left over from the first.
    EXPECT_LT(f.calls()[0].scissor.extent[0], 0.0f);
}

TEST(RenderBoxes, ClipRegionSetFillsCornersBoundsMatrixAndRectangle) {
    ClipRegion r;
    EXPECT_EQ(r.cornerCount, 0);
    // The lowest finite float: a region that has not been set yet starts its bounds there.
    EXPECT_FLOAT_EQ(r.bounds.x, -3.4028235e38f);
    matrix m;
    m.a = 0;
    m.b = 1;
    m.c = -1;
    m.d = 0; // a quarter turn
    m.tx = 100;
    // The matrix maps (x, y) to (100 - y, x). Corner 0, (10, 20), goes to (80, 10), and corner 2,
    // (40, 60), goes to (40, 40).
    r.set(m, {10, 20, 30, 40});
    EXPECT_EQ(r.cornerCount, 4);
    EXPECT_FLOAT_EQ(r.corners[0].x, 80);
    EXPECT_FLOAT_EQ(r.corners[0].y, 10);
    EXPECT_FLOAT_EQ(r.corners[2].x, 40);
    EXPECT_FLOAT_EQ(r.corners[2].y, 40);
    EXPECT_FLOAT_EQ(r.bounds.x, 40);
    EXPECT_FLOAT_EQ(r.bounds.y, 10);
    // The quarter turn swaps the sides: a rectangle 30 wide and 40 high gets bounds 40 wide and 30
    // high.
    EXPECT_FLOAT_EQ(r.bounds.width, 40);
    EXPECT_FLOAT_EQ(r.bounds.height, 30);
    // The matrix and the rectangle are kept as given, next to the corners and bounds worked out
    // from them.
    EXPECT_FLOAT_EQ(r.transform.c, -1);
    EXPECT_FLOAT_EQ(r.rect.height, 40);
}

TEST(RenderCanvas, LineToOnAnEmptyPathStartsThePathThere) {
    Frame f;
    f.render.beginPath();
    f.render.setStrokeWidth(2);
    f.render.setStrokeStyle(255, 0, 0, 255);
    // With no moveTo before it, this first lineTo only sets the starting point, as on an HTML
    // canvas; the second one draws the segment.
    f.render.lineTo({10, 10});
    f.render.lineTo({50, 10});
    f.render.stroke();
    ASSERT_EQ(f.calls().size(), 1u);
    // A line width of 2 reaches one pixel to each side of y = 10, and butt ends add nothing beyond
    // x = 10 and 50.
    expectNear(boundsOf(f.calls()[0]), 10, 9, 50, 11);
    EXPECT_NEAR(f.calls()[0].paint.innerColor.r, 1.0f, 1e-6);
}

TEST(RenderCanvas, FillRectUsesTheFillStyleAndClearRectCopiesTransparency) {
    Frame f;
    // Channels and alpha run from 0 to 255 as floats, so 127.5 is an alpha of exactly 0.5.
    f.render.setFillStyle(0, 255, 0, 127.5f);
    f.render.fillRect(0, {1, 2, 3, 4}, rgba(255, 0, 0, 255));
    // A width of 0 records nothing, which is why four rectangles give three calls.
    f.render.fillRect(0, {1, 2, 0, 4}, rgba(255, 0, 0, 255));
    f.render.clearRect(0, {5, 5, 10, 10}, rgba(255, 0, 0, 255));
    f.render.fillRect(0, {1, 2, 3, 4}, rgba(255, 0, 0, 255));
    ASSERT_EQ(f.calls().size(), 3u);
    // Green from the fill style, although red was passed: the colour argument of fillRect does not
    // decide the paint.
    EXPECT_NEAR(f.calls()[0].paint.innerColor.g, 1.0f, 1e-6);
    EXPECT_NEAR(f.calls()[0].paint.innerColor.a, 0.5f, 1e-6);
    // Clearing has to replace what is there. Transparent paint under the normal blend would leave
    // the pixels unchanged, so the factors one and zero are needed to copy it in.
    EXPECT_EQ(f.calls()[1].paint.innerColor.a, 0.0f);
    EXPECT_EQ(f.calls()[1].op.srcColor, TVR_ONE);
    EXPECT_EQ(f.calls()[1].op.dstColor, TVR_ZERO);
    // clearRect restores the state it changed.
    EXPECT_NEAR(f.calls()[2].paint.innerColor.g, 1.0f, 1e-6);
    EXPECT_EQ(f.calls()[2].op.dstColor, TVR_ONE_MINUS_SRC_ALPHA);
}

TEST(RenderCanvas, ArcsTakeTheCanvasSweepAndARadiusOfZeroAddsItsPoint) {
    Frame f;
    // A negative radius adds nothing; a radius of 0 adds the centre as a point of the path.
    f.render.beginPath();
    f.render.arc(10, 10, -5, 0, 3, 0);
    f.render.fill();
    // A fill call may still be recorded for the empty path, but it must carry no geometry.
    for (const RecordedCall& c : f.calls())
        EXPECT_TRUE(c.paths.empty());
    f.calls().clear();
    f.render.beginPath();
    f.render.arc(10, 10, 0, 0, 3, 0);
    f.render.lineTo(point{30, 10});
    // With a radius of 0, arcTo adds just a line to its first point (30, 30), so the path is two
    // segments with one corner.
    f.render.arcTo(30, 30, 50, 30, 0);
    f.render.setStrokeWidth(2);
    f.render.stroke();
    ASSERT_EQ(f.calls().size(), 1u);
    expectNear(boundsOf(f.calls()[0]), 10, 9, 31, 30); // butt ends, a mitred corner at (30, 10)
    struct Case {
        float start, end;
        int ccw;
        float x0, y0, x1, y1;
    };
    const float kPi = 3.14159265f;
    // The y axis points down, so a clockwise quarter from angle 0 covers the lower right, 50 to 60
    // on both axes. With the flag set, the same angles cover the other three quarters and the
    // bounds grow to the full circle.
    const Case kCases[] = {
        {0, 2 * kPi, 1, 40, 40, 60, 60},   // a whole turn anticlockwise
        {0, kPi / 2, 0, 50, 50, 60, 60},   // a quarter clockwise
        {0, kPi / 2, 1, 40, 40, 60, 60},   // the other three quarters
        {kPi / 2, 0, 0, 40, 40, 60, 60},   // end behind the start: round the long way
        {0, 5 * kPi, 0, 40, 40, 60, 60},   // more than a turn: one turn
        {kPi, kPi / 2, 1, 40, 50, 50, 60}, // a quarter anticlockwise
    };
    for (const Case& c : kCases) {
        f.calls().clear();
        f.render.beginPath();
        f.render.arc(50, 50, 10, c.start, c.end, c.ccw);
        // The line to the centre turns the arc into a pie slice, which puts the point (50, 50)
        // into the bounds and makes a quarter exactly 10 by 10.
        f.render.lineTo(point{50, 50});
        f.render.fill();
        ASSERT_EQ(f.calls().size(), 1u);
        const Bounds b = boundsOf(f.calls()[0]);
        // The arc is flattened into short pieces, so the tolerance is wider than for the boxes.
        EXPECT_NEAR(b.minX, c.x0, 1e-2) << c.start << " to " << c.end << (c.ccw ? " ccw" : "");
        EXPECT_NEAR(b.minY, c.y0, 1e-2) << c.start << " to " << c.end << (c.ccw ? " ccw" : "");
        EXPECT_NEAR(b.maxX, c.x1, 1e-2) << c.start << " to " << c.end << (c.ccw ? " ccw" : "");
        EXPECT_NEAR(b.maxY, c.y1, 1e-2) << c.start << " to " << c.end << (c.ccw ? " ccw" : "");
    }
}

TEST(RenderCanvas, DrawImageFillsTheSubRectangleScaled) {
    Frame f;
    unsigned int* img = f.image(20, 10);
    // The recorded paint names the texture id, while drawImage takes the handle; the test needs
    // both to tell them apart.
    const int id = *reinterpret_cast<int*>(img);
    // The image comes by its handle, as createImage gave it.
    const auto handle = (unsigned long long)reinterpret_cast<uintptr_t>(img);
    f.render.drawImage(handle, {100, 0, 20, 20}, kIdentity, {10, 0, 10, 10}, {20, 10}, kSquare, false);
    // A destination larger than what the source covers is cut to the image.
    f.render.drawImage(handle, {0, 0, 50, 50}, kIdentity, {15, 0, 10, 10}, {20, 10}, kSquare, false);
    // No image (a null handle), a handle this render never gave, and the texture id in place of the handle draw
    // nothing.
    f.render.drawImage(0, {0, 0, 50, 50}, kIdentity, {15, 0, 10, 10}, {20, 10}, kSquare, false);
    f.render.drawImage(3, {0, 0, 50, 50}, kIdentity, {15, 0, 10, 10}, {20, 10}, kSquare, false);
    f.render.drawImage((unsigned long long)id, {0, 0, 50, 50}, kIdentity, {15, 0, 10, 10}, {20, 10}, kSquare, false);
    // Of the five calls only the first two have a usable handle.
    ASSERT_EQ(f.calls().size(), 2u);
    expectNear(boundsOf(f.calls()[0]), 100, 0, 120, 20);
    EXPECT_EQ(f.calls()[0].paint.image, id);
    EXPECT_NEAR(f.calls()[0].paint.transform[4], 80.0f, 1e-4);
    EXPECT_NEAR(f.calls()[0].paint.extent[0], 40.0f, 1e-4);
    // The source asks for x 15 to 25 of an image 20 wide, so just 5 of its 10 columns exist. At a
    // scale of 50 / 10 = 5 they cover 25 pixels across, and the pattern origin is 0 - 15 * 5 =
    // -75.
    expectNear(boundsOf(f.calls()[1]), 0, 0, 25, 50);
    EXPECT_NEAR(f.calls()[1].paint.transform[4], -75.0f, 1e-4);
}
