/*
 * Checks how CSS transform and transform-origin texts are parsed, combined, compared, decomposed
 * and blended, mostly through tables of a text and its expected numbers. A text becomes an
 * H5CssTransform holding six matrix numbers, a count of full turns, and percentage translations
 * that stay apart until a box size is given. onBox folds those percentages in, and expectMatrix
 * then compares entry by entry. Turns exist because a matrix alone cannot tell a full rotation
 * from none, which matters for inequality and for blending. The last test runs a list of texts
 * through an installed Chromium and compares the results, or skips itself if there is none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Element.h"
#include "core/html/style/H5CssTransform.h"

#include "../../../support/Chromium.h"

using namespace tovri;

namespace {

// A box whose content size the percentages resolve against.
class SizedBox : public H5Element {
public:
    SizedBox(float w, float h) : H5Element(nullptr, false), mW(w), mH(h) {}
    // Counts the requests, so a test can show that parsing a percentage does not ask for the
    // content size.
    void getContentSize(size& s) override {
        ++asked;
        s.width = mW, s.height = mH;
    }
    int asked = 0;

private:
    float mW, mH;
};

class H5CssTransformTest : public ::testing::Test {
protected:
    void SetUp() override {
        hf_setMainThreadID();
        NameString::init();
    }
    // The element may be null. Functions that can't be understood add nothing, so a text made up
    // of such functions gives the identity.
    H5CssTransform parse(const char* text, H5Element* e = nullptr) {
        H5CssTransform t;
        H5CssTransform::create(e, t, stringT(text));
        return t;
    }
};

// The transform as it applies to a box of w x h: its percentages resolved.
matrix onBox(const H5CssTransform& t, float w, float h) {
    matrix m = t;
    // boxTx and boxTy return the whole translation, pixels included, so they replace tx and ty
    // instead of being added. On a box 200 wide, -50% and 10px give -100 + 10 = -90.
    m.tx = t.boxTx(w, h);
    m.ty = t.boxTy(w, h);
    return m;
}

// The order is that of CSS matrix(): a and b are the image of the x axis, c and d that of the y
// axis. A rotation by 90 degrees is therefore 0, 1, -1, 0. The tolerance is absolute.
void expectMatrix(const matrix& m, float a, float b, float c, float d, float tx, float ty, const char* what,
                  float tol = 1e-5f) {
    EXPECT_NEAR(m.a, a, tol) << what;
    EXPECT_NEAR(m.b, b, tol) << what;
    EXPECT_NEAR(m.c, c, tol) << what;
    EXPECT_NEAR(m.d, d, tol) << what;
    EXPECT_NEAR(m.tx, tx, tol) << what;
    EXPECT_NEAR(m.ty, ty, tol) << what;
}

TEST_F(H5CssTransformTest, FullTurnsAreCounted) {
    struct Case {
        const char* text;
        // The written angle divided by 360 and rounded to the nearest whole number: 179 degrees
        // gives 0, 270 gives 0.75 and so 1, 540 gives 1.5 and so 2.
        int turns;
    };
    // A half turn (pi, a hair above 6.283185 / 2) rounds away from zero: with the decomposed -180 degrees it
    // gives back +180.
    const Case kCases[] = {
        {"rotate(360deg)", 1},
        {"rotate(-360deg)", -1},
        {"rotate(720deg)", 2},
        {"rotate(1turn)", 1},
        {"rotate(90deg)", 0},
        {"rotate(179deg)", 0},
        {"rotate(180deg)", 1},
        {"rotate(-180deg)", -1},
        {"rotate(540deg)", 2},
        {"rotate(270deg)", 1},
        {"rotate(360deg) rotate(360deg)", 2},
        {"none", 0},
        {"rotate (45deg)", 0},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(parse(c.text).turns, c.turns) << c.text;

    const H5CssTransform full = parse("rotate(360deg)");
    expectMatrix(full, 1, 0, 0, 1, 0, 0, "rotate(360deg)", 1e-5f);
    // Both matrices are the identity within rounding; the turn count is what makes them unequal.
    EXPECT_TRUE(full != parse("none"));
    EXPECT_TRUE(parse("none").isIdentity());
    // The decomposition keeps the turn: angle + 360 x turns gives back the written angle.
    struct Angle {
        const char* text;
        float degrees;
    };
    const Angle kAngles[] = {{"rotate(360deg)", 360},
                             {"rotate(180deg)", 180},
                             {"rotate(-90deg)", -90},
                             {"rotate(450deg)", 450},
                             {"rotate(-400deg)", -400}};
    for (const Angle& a : kAngles) {
        // For 450 degrees the matrix alone yields 90 and the count is 1, so 90 + 360 gives 450.
        // For -400 it yields -40 with a count of -1, again the written angle.
        matrix::decomposition d;
        parse(a.text).decompose(d);
        EXPECT_NEAR(d.angle, a.degrees, 1e-3) << a.text;
    }
    // A transition between none and one full turn turns once around.
    const H5CssTransform half = H5CssTransform::interpolate(parse("none"), full, 0.5f);
    expectMatrix(half, -1, 0, 0, -1, 0, 0, "half of a full turn", 1e-5f);
    // A blended result carries no turns of its own, although the text rotate(180deg) would count
    // one.
    EXPECT_EQ(half.turns, 0);
}

TEST_F(H5CssTransformTest, ArgumentsAndUnits) {
    // Unequal sides show which one a percentage used: 50% is 100 across and 50 down.
    ObjectPtr<SizedBox> box(new SizedBox(200, 100));
    struct Case {
        const char* text;
        float a, b, c, d, tx, ty;
    };
    const Case kCases[] = {
        {"translate(50%)", 1, 0, 0, 1, 100, 0},
        {"translate(50%, 50%)", 1, 0, 0, 1, 100, 50},
        {"translateX(2em)", 1, 0, 0, 1, 2, 0}, // no unit conversion
        {"translateY(left)", 1, 0, 0, 1, 0, 0},
        {"translate(10px 20px)", 1, 0, 0, 1, 10, 20},
        {"scale(150%)", 1.5f, 0, 0, 1.5f, 0, 0},
        {"scale(12.5%)", 0.12f, 0, 0, 0.12f, 0, 0}, // percent texts keep only their integer digits
        {"scale(2, 3)", 2, 0, 0, 3, 0, 0},
        {"scaleX(2) scaleY(4)", 2, 0, 0, 4, 0, 0},
        {"matrix(1, 0, 0, 1, 5)", 1, 0, 0, 1, 0, 0}, // five numbers: no change
        {"matrix(1, 2, 3, 4, 5, 6, 7)", 1, 2, 3, 4, 5, 6},
        {"rotate (45deg)", 1, 0, 0, 1, 0, 0}, // no argument text: no rotation
        {"rotate()", 1, 0, 0, 1, 0, 0},
        {"rotate(45)", 1, 0, 0, 1, 0, 0}, // no unit: angle 0
        {"bogus(3) translate(1px)", 1, 0, 0, 1, 1, 0},
        {"", 1, 0, 0, 1, 0, 0},
        {"translate(10px) rotate(90deg)", 0, 1, -1, 0, 10, 0},
        {"rotate(90deg) translate(10px)", 0, 1, -1, 0, 0, 10},
        {"skew(45deg)", 1, 0, 1, 1, 0, 0},
    };
    // Functions apply from left to right, each in the frame left by the ones before. After a
    // rotation by 90 degrees a move of 10px along x ends in ty, while the same move written first
    // stays in tx. A single scale argument serves both axes; a single translate argument leaves y
    // at 0.
    for (const Case& c : kCases)
        expectMatrix(onBox(parse(c.text, box.get()), 200, 100), c.a, c.b, c.c, c.d, c.tx, c.ty, c.text, 1e-5f);
    EXPECT_FALSE(parse("scale(12.5%)") != parse("scale(0.12)"));
    EXPECT_FALSE(parse("scale(150%)") != parse("scale(1.5)"));
    // Percentages stay apart from tx and ty until the box is known.
    expectMatrix(parse("translate(50%, 50%)"), 1, 0, 0, 1, 0, 0, "no box");
    // The six numbers are equal here, so the comparison must include the percentage parts, and the
    // next line shows that it tells x from y.
    EXPECT_TRUE(parse("translate(50%)") != parse("none"));
    EXPECT_TRUE(parse("translate(50%)") != parse("translateY(50%)"));
}

TEST_F(H5CssTransformTest, ResolveSubFindsTheFirstTableName) {
    H5CssTransform m;
    // Takes the text of one function, applies it to the transform passed in and returns whether
    // the name was known.
    EXPECT_TRUE(resolveSub(nullptr, m, stringT("translateY(5px)")));
    EXPECT_EQ(m.ty, 5.0f);
    EXPECT_EQ(m.tx, 0.0f);
    EXPECT_FALSE(resolveSub(nullptr, m, stringT("rotat(1rad)")));
    EXPECT_FALSE(resolveSub(nullptr, m, stringT("")));
    // The whole name, in any case: "translatex" is translateX, whose second argument is nothing.
    H5CssTransform n;
    EXPECT_TRUE(resolveSub(nullptr, n, stringT("translatex(5px, 6px)")));
    EXPECT_EQ(n.tx, 5.0f);
    EXPECT_EQ(n.ty, 0.0f);
    H5CssTransform o;
    // A known name at the end of a longer word does not count, and the transform stays untouched.
    EXPECT_FALSE(resolveSub(nullptr, o, stringT("mytranslate(5px)")));
    EXPECT_EQ(o.tx, 0.0f);
}

TEST_F(H5CssTransformTest, FunctionNamesMatchInAnyCaseAndMeanWhatTheyName) {
    struct Case {
        const char* text;
        float a, b, c, d, tx, ty;
    };
    // The expected values are worked out in float from the same angles, so that they differ from
    // the parsed ones by rounding at most.
    const float c30 = std::cos(30.0f / 180.0f * 3.14159265f), s30 = std::sin(30.0f / 180.0f * 3.14159265f);
    const float t20 = std::tan(20.0f / 180.0f * 3.14159265f);
    const Case kCases[] = {
        {"translateY(-15px)", 1, 0, 0, 1, 0, -15},
        {"translatey(-15px)", 1, 0, 0, 1, 0, -15},
        {"TRANSLATEY(-15px)", 1, 0, 0, 1, 0, -15},
        {"translatex(-10px) translatey(-15px)", 1, 0, 0, 1, -10, -15},
        {"translateX(-10px) translateY(-15px)", 1, 0, 0, 1, -10, -15},
        {"scalex(2)", 2, 0, 0, 1, 0, 0},
        {"SCALEY(3)", 1, 0, 0, 3, 0, 0},
        {"skewx(20deg)", 1, 0, t20, 1, 0, 0},
        {"SkewY(20deg)", 1, t20, 0, 1, 0, 0},
        {"rotatez(30deg)", c30, s30, -s30, c30, 0, 0},
        {"ROTATE(30deg)", c30, s30, -s30, c30, 0, 0},
        {"translate3d(4px, 5px, 6px)", 1, 0, 0, 1, 4, 5},
        {"Translate3D(4px, 5px, 6px)", 1, 0, 0, 1, 4, 5},
        {"translateZ(9px)", 1, 0, 0, 1, 0, 0},
        {"scale3d(2, 3, 4)", 2, 0, 0, 3, 0, 0},
        {"scaleZ(4)", 1, 0, 0, 1, 0, 0},
        {"rotateX(60deg)", 1, 0, 0, 0.5f, 0, 0},
        {"rotateY(60deg)", 0.5f, 0, 0, 1, 0, 0},
        {"rotate3d(0, 0, 1, 30deg)", c30, s30, -s30, c30, 0, 0},
        {"matrix3d(1,0,0,0, 0,1,0,0, 0,0,1,0, 7,8,9,1)", 1, 0, 0, 1, 7, 8},
        {"MATRIX(2, 0, 0, 2, 1, 1)", 2, 0, 0, 2, 1, 1},
        {"perspective(100px) translateX(3px)", 1, 0, 0, 1, 3, 0},
    };
    // Functions in space are reduced to their effect on the plane. Rotating by 60 degrees about x
    // shortens y to cos 60 = 0.5, moves and scales along z vanish, and matrix3d gives its 13th and
    // 14th numbers, 7 and 8, as the translation.
    for (const Case& c : kCases)
        expectMatrix(parse(c.text), c.a, c.b, c.c, c.d, c.tx, c.ty, c.text, 1e-5f);
}

TEST_F(H5CssTransformTest, InequalityUsesTheFloatEpsilonThenTheTurns) {
    H5CssTransform x, y;
    y.a += 1e-8f;
    EXPECT_FALSE(x != y);
    // tx starts at 0, so the difference is the full 2e-7, above the float epsilon of about 1.2e-7.
    y.tx += 2e-7f;
    EXPECT_TRUE(x != y);
    H5CssTransform z;
    z.turns = 1;
    EXPECT_TRUE(x != z);
    H5CssTransform n;
    // A NaN entry makes a transform unequal even to itself, so code that uses this operator to
    // detect changes will see one each time.
    n.d = NAN;
    EXPECT_TRUE(n != n);
    const float* six = x;
    EXPECT_EQ(six[0], 1.0f);
    EXPECT_EQ(six[3], 1.0f);
    EXPECT_EQ(H5CssMatrix::kZero.a, 0.0f);
    EXPECT_EQ(H5CssMatrix::kIdentity.d, 1.0f);
    EXPECT_EQ(H5CssVector2::kUnitY.y, 1.0f);
}

TEST_F(H5CssTransformTest, InterpolationEndsGiveBackBothMatrices) {
    ObjectPtr<SizedBox> box(new SizedBox(200, 100));
    // The pairs cover opposite rotations, a skew, and a mirrored matrix: 1 x 4 - 2 x 3 = -2 is a
    // negative determinant.
    const char* const kPairs[][2] = {
        {"translate(10px, 20px) rotate(30deg)", "rotate(-60deg) scale(2) translate(5px)"},
        {"scale(2, 0.5)", "skewX(20deg) translate(50%)"},
        {"matrix(1, 2, 3, 4, 5, 6)", "none"},
    };
    for (const auto& p : kPairs) {
        const H5CssTransform a = parse(p[0], box.get()), b = parse(p[1], box.get());
        const H5CssTransform at0 = H5CssTransform::interpolate(a, b, 0), at1 = H5CssTransform::interpolate(a, b, 1);
        // Compares the plain numbers; the percentage in the second pair stays outside tx and is
        // not looked at here.
        expectMatrix(at0, a.a, a.b, a.c, a.d, a.tx, a.ty, p[0], 1e-4f);
        expectMatrix(at1, b.a, b.b, b.c, b.d, b.tx, b.ty, p[1], 1e-4f);
    }
    // Through a zero horizontal scale.
    const H5CssTransform flip = parse("scale(-1, 1)");
    // The horizontal scale runs from 1 to -1 and is 0 in the middle, while the vertical one stays
    // 1. The blend must flatten the box and not rotate it.
    const H5CssTransform mid = H5CssTransform::interpolate(parse("none"), flip, 0.5f);
    expectMatrix(mid, 0, 0, 0, 1, 0, 0, "none to scale(-1, 1)");
    // A flip into the other flip becomes a half rotation.
    const H5CssTransform rot = H5CssTransform::interpolate(flip, parse("scale(1, -1)"), 0.5f);
    // A quarter turn is expected halfway. Absolute values are used for b and c because either
    // direction of rotation is accepted.
    EXPECT_NEAR(rot.a, 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(rot.b), 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(rot.c), 1.0f, 1e-5f);
    EXPECT_NEAR(rot.d, 0.0f, 1e-5f);
    // A singular matrix decomposes without dividing by its zero scale.
    matrix::decomposition d;
    parse("scale(0, 2)").decompose(d);
    EXPECT_EQ(d.scaleX, 0.0f);
    EXPECT_EQ(d.scaleY, 2.0f);
    // With a zero scale the axis has no direction. A NaN angle would spread into every blend made
    // from this decomposition.
    EXPECT_FALSE(std::isnan(d.angle));
}

TEST_F(H5CssTransformTest, PercentagesAreOfTheBoxGivenAtLayout) {
    // The element's content size is not what percentages take: a box whose children are small still moves by half
    // of its own size.
    ObjectPtr<SizedBox> box(new SizedBox(84, 18));
    const H5CssTransform t = parse("translate(-50%, -50%) translateX(10px)", box.get());
    // Parsing must leave the box size unread, since it may not be known yet or may change later.
    EXPECT_EQ(box->asked, 0);
    struct Case {
        float w, h, tx, ty;
    };
    // One parsed transform serves several boxes: 200 x 120 gives -100 + 10 and -60, and an empty
    // box keeps just the 10 pixels.
    const Case kCases[] = {{200, 120, -90, -60}, {0, 0, 10, 0}, {40, 20, -10, -10}};
    for (const Case& c : kCases) {
        EXPECT_NEAR(t.boxTx(c.w, c.h), c.tx, 1e-5f) << c.w << " x " << c.h;
        EXPECT_NEAR(t.boxTy(c.w, c.h), c.ty, 1e-5f) << c.w << " x " << c.h;
    }
    // A percentage after a rotation moves along the rotated axis.
    const H5CssTransform r = parse("rotate(90deg) translate(50%, 25%)");
    // The unrotated move is 100 and 25; turned by 90 degrees it becomes -25 and 100. The x part
    // thus depends on the height of the box.
    EXPECT_NEAR(r.boxTx(200, 100), -25.0f, 1e-4f);
    EXPECT_NEAR(r.boxTy(200, 100), 100.0f, 1e-4f);
    // Blends carry the percentage parts.
    const H5CssTransform half = H5CssTransform::interpolate(parse("none"), parse("translateX(-100%)"), 0.5f);
    EXPECT_NEAR(half.boxTx(60, 10), -30.0f, 1e-5f);
}

TEST_F(H5CssTransformTest, OriginParsing) {
    struct Case {
        const char* text;
        float x;
        int xUnit;
        bool xKeyword;
        float y;
        int yUnit;
        bool yKeyword;
    };
    const int P = H5CssLength::kUnitPercent, X = H5CssLength::kUnitPx;
    const Case kCases[] = {
        {"", 50, P, false, 50, P, false},          {"0 0", 0, X, false, 0, X, false},
        {"100% 0", 100, P, false, 0, X, false},    {"30px", 30, X, false, 50, P, false},
        {"10px,20px", 10, X, false, 50, P, false}, // one item: its leading length
        {"left top", 0, 0, true, 0, 0, true},      {"1px 2px 3px", 1, X, false, 2, X, false},
        {"\t5%\n7% ", 5, P, false, 7, P, false},
    };
    // Missing parts stay at the default of 50%, a third item is ignored, and tabs and line breaks
    // separate like spaces. A keyword is stored as value 0 without a unit, with its keyword flag
    // set.
    for (const Case& c : kCases) {
        H5CssTransformOrigin o;
        H5CssTransformOrigin::create(o, stringT(c.text));
        EXPECT_EQ(o.x().value(), c.x) << c.text;
        EXPECT_EQ(o.x().unit(), c.xUnit) << c.text;
        EXPECT_EQ(o.x().isKeyword(), c.xKeyword) << c.text;
        EXPECT_EQ(o.y().value(), c.y) << c.text;
        EXPECT_EQ(o.y().unit(), c.yUnit) << c.text;
        EXPECT_EQ(o.y().isKeyword(), c.yKeyword) << c.text;
    }
    H5CssTransformOrigin d;
    EXPECT_EQ(d.x().value(), 50.0f);
    EXPECT_TRUE(d.y().isPercent());
}

TEST_F(H5CssTransformTest, OriginBlendAndCompare) {
    auto make = [](const char* t) {
        H5CssTransformOrigin o;
        H5CssTransformOrigin::create(o, stringT(t));
        return o;
    };
    // Numbers blend linearly, 0 + 0.25 x 100 = 25.
    H5CssTransformOrigin r = H5CssTransformOrigin::interpolate(make("0% 0%"), make("100% 100%"), 0.25f);
    EXPECT_FLOAT_EQ(r.x().value(), 25.0f);
    EXPECT_TRUE(r.x().isPercent());
    // The units differ, but nothing is converted: 50 and 10 average to 30, which is then read as a
    // percentage.
    r = H5CssTransformOrigin::interpolate(make("50% 50%"), make("10px 10px"), 0.5f);
    EXPECT_FLOAT_EQ(r.x().value(), 30.0f);
    EXPECT_TRUE(r.x().isPercent()); // the units of the start
    // A keyword at the start wins for its axis, so x stays a keyword with value 0 and does not
    // move towards 40. The y axis blends on its own from 10 to 30.
    const H5CssTransformOrigin k = H5CssTransformOrigin::interpolate(make("left 10px"), make("40px 30px"), 0.5f);
    EXPECT_TRUE(k.x().isKeyword());
    EXPECT_EQ(k.x().value(), 0.0f);
    EXPECT_FLOAT_EQ(k.y().value(), 20.0f);
    // Assigning a keyword keeps the target's number (the length assignment's rule); it still counts 0.
    r = k;
    EXPECT_TRUE(r.x().isKeyword());
    // Keyword targets contribute 0.
    r = H5CssTransformOrigin::interpolate(make("40px 40px"), make("top top"), 0.5f);
    EXPECT_FLOAT_EQ(r.x().value(), 20.0f);

    EXPECT_FALSE(make("50% 50%") != make("50px 50px")); // numbers only
    EXPECT_TRUE(make("50% 50%") != make("50% 51%"));
    H5CssTransformOrigin n;
    // Written straight into the field; as with transforms, a NaN makes the origin unequal to
    // itself.
    n.x().mValue = NAN;
    EXPECT_TRUE(n != n);
    H5CssTransformOrigin copy(make("7px 8px"));
    EXPECT_EQ(copy.y().value(), 8.0f);
}

// Matrices of transform texts next to Chromium's for a 200 x 100 box (no padding or border, so the content size
// and the reference box agree).
const char* const kChromiumCases[] = {
    "none",
    "translate(10px)",
    "translate(10px, 20px)",
    "translateX(-7.5px)",
    "translateY(33px)",
    "translate(50%)",
    "translate(50%, 50%)",
    "translate(-25%, 10%)",
    "translateX(10%)",
    "translateY(-50%)",
    "rotate(45deg)",
    "rotate(90deg)",
    "rotate(-30deg)",
    "rotate(360deg)",
    "rotate(720deg)",
    "rotate(1.2rad)",
    "rotate(0.25turn)",
    "rotate(100grad)",
    "rotate(0)",
    "scale(2)",
    "scale(1.5, 0.5)",
    "scaleX(3)",
    "scaleY(-1)",
    "scale(150%)",
    "scale(50%, 200%)",
    "scale(-1, 1)",
    "skewX(30deg)",
    "skewY(-15deg)",
    "skew(10deg)",
    "skew(10deg, 20deg)",
    "skew(0.5rad, 0.1turn)",
    "matrix(1, 2, 3, 4, 5, 6)",
    "matrix(0.5, -0.5, 0.5, 0.5, -10, 20)",
    "translate(10px) rotate(90deg)",
    "rotate(90deg) translate(10px)",
    "scale(2) translate(5px, 5px)",
    "translate(5px, 5px) scale(2)",
    "rotate(45deg) scale(2, 0.5) translate(10px, -4px)",
    "skewX(20deg) rotate(30deg)",
    "matrix(1, 0, 0, 1, 10, 10) rotate(45deg)",
    "translate(50%, 50%) rotate(45deg) translate(-50%, -50%)",
    "scale(0.5) rotate(-120deg) skewY(10deg)",
    "rotate(30deg) rotate(30deg) rotate(30deg)",
    "translateX(20px) translateY(30px) translateX(-5px)",
    "scaleX(2) scaleY(3) rotate(180deg)",
    "rotate(-1turn) translate(3px, 4px)",
    "skew(-30deg, 30deg) scale(1.1)",
    "translate(12.5px, -0.25px) scale(0.75)",
    "matrix(2, 0, 0, 2, 0, 0) matrix(1, 0.5, 0, 1, 3, 0)",
    "rotate(15deg) translate(25%, 0) skewX(-10deg) scale(1.25, 0.8)",
};

TEST_F(H5CssTransformTest, MatricesMatchChromium) {
    // An empty path means that no browser was found. The test is then skipped and not failed, so
    // machines without one can still run the suite.
    const std::string program = chromium::find();
    if (program.empty())
        GTEST_SKIP() << "Chromium not installed (Debian package: chromium); transform comparison skipped";
    const size_t n = sizeof(kChromiumCases) / sizeof(kChromiumCases[0]);
    // Guards the table against accidental loss of entries; whoever adds or removes a text must
    // adjust this number.
    ASSERT_EQ(n, 50u);
    // Texts without percentages go through DOMMatrix (full double precision); the others through the computed
    // style, which resolves percentages against the box.
    std::string html = "<!doctype html><html><body style='margin:0'>"
                       "<div id='b' style='width:200px;height:100px'></div><pre id='o'></pre><script>\n"
                       "const cases = [";
    // The texts are placed unescaped between single quotes in the script, so a text must not
    // contain a single quote or a backslash.
    for (size_t i = 0; i < n; ++i)
        html += std::string(i ? "," : "") + "'" + kChromiumCases[i] + "'";
    // Each case yields one line with six numbers in the order of the table. Seventeen significant
    // digits are enough to carry a double through text without loss.
    html += "];\nconst b = document.getElementById('b'); const out = [];\n"
            "for (const c of cases) { let m;\n"
            "  if (c.indexOf('%') < 0) { m = new DOMMatrix(c); }\n"
            "  else { b.style.transform = c; m = new DOMMatrix(getComputedStyle(b).transform); }\n"
            "  out.push([m.a, m.b, m.c, m.d, m.e, m.f].map(v => v.toPrecision(17)).join(' ')); }\n"
            "document.getElementById('o').textContent = out.join('\\n');\n</script></body></html>";
    const std::string dom = chromium::dumpDom(program, html, 400, 300);
    // The browser writes attributes with double quotes when it serializes the page, so the search
    // differs from the single quotes in the source above.
    const size_t b = dom.find("<pre id=\"o\">"), e = dom.find("</pre>", b);
    // Must come before the substr below, which throws if the start lies beyond the end of the
    // text.
    ASSERT_NE(b, std::string::npos) << "no output from Chromium";
    // 12 is the length of the opening tag just searched for, so the text starts right after it.
    std::string text = dom.substr(b + 12, e - b - 12);
    std::vector<std::string> lines;
    // The bound includes the end of the text, so a last line without a line break is still taken.
    // Empty output gives one empty line and fails the count below.
    for (size_t p = 0; p <= text.size();) {
        size_t q = text.find('\n', p);
        if (q == std::string::npos)
            q = text.size();
        lines.push_back(text.substr(p, q - p));
        p = q + 1;
    }
    // Lines and table entries are paired by index alone; a missing line would shift the rest onto
    // the wrong text.
    ASSERT_EQ(lines.size(), n);
    ObjectPtr<SizedBox> box(new SizedBox(200, 100));
    for (size_t i = 0; i < n; ++i) {
        double v[6];
        ASSERT_EQ(sscanf(lines[i].c_str(), "%lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 6)
            << lines[i];
        // The box must have the size of the div in the page, or the percentages would resolve to
        // other numbers.
        const matrix t = onBox(parse(kChromiumCases[i], box.get()), 200, 100);
        // DOMMatrix names its translation e and f; they come fifth and sixth in the line and match
        // tx and ty here.
        const float m[6] = {t.a, t.b, t.c, t.d, t.tx, t.ty};
        // Chromium calculates in double and this side in float, so the tolerance is wider than in
        // the tables above.
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(m[k], v[k], 1e-4) << kChromiumCases[i] << " entry " << k;
    }
}

} // namespace
