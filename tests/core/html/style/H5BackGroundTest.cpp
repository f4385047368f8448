/*
 * Turns style texts into background, border-image and corner-radius records and checks the numbers
 * that come out. The fixture's tests write property texts into a fake box, run the parser on it
 * and read the record; the paint tests hand that record on to initBackgroundPaint. A test parses
 * several times into one record, so a value left over from an earlier parse shows up as a failure.
 * SetUp sets the main thread ID and the name table before a test body uses names. The URL, slice
 * and radius tests need no box and call their functions directly.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/helper/ThreadData.h"
#include "core/html/css/H5NameConstants.h"
#include "core/html/style/CssBorderImage.h"
#include "core/html/style/H5BackGround.h"
#include "core/html/style/H5CSSStyles.h"
#include "core/html/style/H5StyleSheet.h"

using namespace tovri;

namespace {

// A box whose cascaded properties are a plain map; images "load" at once with a fixed size.
class FakeBox : public IH5StyledBox {
public:
    // A missing key means the property is not declared and gives the caller's fallback; an empty
    // text counts as declared.
    std::map<std::string, std::string> props;
    float opacity = 1.0f;
    bool borders = false;
    int fontSize = 16;
    float imageWidth = 100, imageHeight = 50;
    // Addresses in the order asked for, so a test can also prove that nothing was loaded.
    std::vector<std::string> loads;

    // The pointer leads into the map's own string, so it holds only until that entry is changed or
    // erased.
    const char* getStyleProperty(const NameString& name, bool, const char* fallback) override {
        auto it = props.find(name.getString().c_str());
        return it == props.end() ? fallback : it->second.c_str();
    }
    int getFontSize() const override { return fontSize; }
    // An em length is rewritten in place, so the caller's length changes too: 1em at font 16
    // becomes 16px. Other units keep their number, which is why 10vw counts as 10 in the paint
    // test. Keywords give 0 and the result is cut to an int.
    int cvtUnits(H5CssLength& length, int font, int base) override {
        if (length.isKeyword())
            return 0;
        if (length.unit() == H5CssLength::kUnitEm) {
            length.setNumber(length.mValue * font, H5CssLength::kUnitPx);
        }
        return (int)length.mValue;
    }
    float getOpacity() const override { return opacity; }
    bool hasBorders() const override { return borders; }
    // A tenth of each side on one corner, so the radii show which box size was passed in.
    BorderRadiuses calcBorderRadii(int w, int h) const override {
        BorderRadiuses r;
        r.topLeft = {float(w) / 10, float(h) / 10};
        return r;
    }
    bool loadImage(const stringT& url, ObjectPtr<ImageHandler>& out) override {
        loads.push_back(url.c_str());
        out = new ImageHandler(WeakPtr<H5Window>(), url);
        // The image is given this variable's address, so it is static and outlives the call.
        static unsigned int handle = 1;
        out->setImage(&handle, imageWidth, imageHeight);
        return true;
    }
};

class BackGroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        hf_setMainThreadID();
        NameString::init();
    }
    // The fixture owns the record that parseBackground creates through the reference; deleting
    // null is fine when none was made.
    void TearDown() override { delete bg; }
    void parse() { parseBackground(box, bg); }
    FakeBox box;
    BackGround* bg = nullptr;
};

struct LengthExpect {
    float value;
    int unit;
};

// Keywords are ruled out first, because a length can carry a number and a unit and still be marked
// as a keyword.
void expectLength(const H5CssLength& l, LengthExpect e, const char* what) {
    EXPECT_FALSE(l.isKeyword()) << what;
    EXPECT_FLOAT_EQ(l.mValue, e.value) << what;
    EXPECT_EQ(l.unit(), e.unit) << what;
}

// Without properties no record is made, but a record that exists is kept and put back to its
// defaults when the properties go.
TEST_F(BackGroundTest, NoPropertiesNoRecordThenDefaults) {
    parse();
    EXPECT_EQ(bg, nullptr);
    box.props["background-color"] = "red";
    parse();
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->mColor.toARGB(), 0xFFFF0000u);
    box.props.clear();
    parse();
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->mColor.toARGB(), 0u);
    EXPECT_FALSE(bg->mImage);
    expectLength(bg->mPosition.mX, {0, H5CssLength::kUnitPercent}, "x");
    expectLength(bg->mPosition.mY, {0, H5CssLength::kUnitPercent}, "y");
    EXPECT_TRUE(bg->mPosition.mWidth.isKeyword());
    // An unset size is keyword 0, not a length of zero.
    EXPECT_EQ(bg->mPosition.mWidth.keywordIndex(), 0);
    EXPECT_EQ(bg->mRepeat, 0);
    EXPECT_EQ(bg->mOrigin, 1);
    EXPECT_EQ(bg->mClip, 0);
}

// One word sets its own axis and the other becomes 50%: "top" gives x 50%, y 0%. A vertical word
// may stand first, so "bottom 10px" is x 10px, y 100%. Unknown words and an empty text both give
// 0% 0%.
TEST_F(BackGroundTest, PositionWords) {
    const int P = H5CssLength::kUnitPercent, X = H5CssLength::kUnitPx;
    struct Case {
        const char* text;
        LengthExpect x, y;
    };
    const Case kCases[] = {
        {"center", {50, P}, {50, P}},  {"top", {50, P}, {0, P}},         {"right", {100, P}, {50, P}},
        {"10px", {10, X}, {50, P}},    {"top right", {100, P}, {0, P}},  {"bottom 10px", {10, X}, {100, P}},
        {"10px top", {10, X}, {0, P}}, {"1em 2em", {16, X}, {32, X}},    {"left bottom", {0, P}, {100, P}},
        {"foo bar", {0, P}, {0, P}},   {"calc(1px) 5%", {1, X}, {5, P}}, {"", {0, P}, {0, P}},
    };
    // A colour is enough to make a record, so bg is set even for the case with an empty position.
    box.props["background-color"] = "red";
    for (const auto& c : kCases) {
        box.props["background-position"] = c.text;
        parse();
        expectLength(bg->mPosition.mX, c.x, c.text);
        expectLength(bg->mPosition.mY, c.y, c.text);
    }
}

TEST_F(BackGroundTest, KeywordIndexesAndImage) {
    box.props = {{"background-image", "url(\"a.png\")"},
                 {"background-origin", "bogus"},
                 {"background-clip", "bogus"},
                 {"background-repeat", "no-repeat"},
                 {"background-attachment", "fixed"}};
    parse();
    ASSERT_NE(bg, nullptr);
    // An unknown origin gives 2, while a missing one gives 1 as in the defaults test; the clip is
    // 0 in both cases.
    EXPECT_EQ(bg->mOrigin, 2);
    EXPECT_EQ(bg->mClip, 0);
    EXPECT_EQ(bg->mRepeat, 3);
    EXPECT_EQ(bg->mAttachment, 1);
    ASSERT_TRUE(bg->mImage);
    EXPECT_EQ(box.loads, (std::vector<std::string>{"a.png"}));
    // Both texts must drop the image held from the parse before, without asking for a load.
    for (const char* none : {"none", "url()"}) {
        box.props["background-image"] = none;
        parse();
        EXPECT_FALSE(bg->mImage) << none;
    }
    EXPECT_EQ(box.loads.size(), 1u);

    // The copy is destroyed at the end of this test and the original in TearDown, so each must
    // stand on its own.
    BackGround copy(*bg);
    EXPECT_EQ(copy.mRepeat, 3);
}

// The image is 100x50. On a 200x200 box "cover" scales by the larger ratio, 4, to 400x200, and
// "contain" by the smaller, 2, to 200x100. A lone width keeps the ratio: 50% gives 100x50. A
// percentage position takes its share of the space left over: 50% of 300 - 100 is 100, and 100% of
// 50 - 100 is -50. Pixel positions are used as written.
TEST_F(BackGroundTest, PaintSizesAndPositions) {
    struct Case {
        const char* size;
        const char* position;
        float W, H;
        float gw, gh;
        int x, y;
    };
    const Case kCases[] = {
        {"cover", "0% 0%", 200, 200, 400, 200, 0, 0},       {"contain", "0% 0%", 200, 200, 200, 100, 0, 0},
        {"50%", "0% 0%", 200, 200, 100, 50, 0, 0},          {"auto 100px", "0% 0%", 200, 200, 200, 100, 0, 0},
        {"10vw", "0% 0%", 200, 200, 10, 5, 0, 0},           {"auto", "50% 50%", 300, 150, 100, 50, 100, 50},
        {"auto", "100% 100%", 300, 150, 100, 50, 200, 100}, {"auto", "100% 100%", 50, 20, 100, 50, -50, -30},
        {"auto", "7px 9px", 50, 20, 100, 50, 7, 9},
    };
    box.props["background-image"] = "url(a.png)";
    for (const auto& c : kCases) {
        box.props["background-size"] = c.size;
        box.props["background-position"] = c.position;
        parse();
        BackGroundPaint paint;
        // The box starts at 1,2 but the expected image offsets do not contain that: they count
        // from the box's corner.
        initBackgroundPaint(box, position{1, 2, c.W, c.H}, paint, bg);
        std::string what = std::string(c.size) + " / " + c.position;
        EXPECT_FLOAT_EQ(paint.mImageSize.width, c.gw) << what;
        EXPECT_FLOAT_EQ(paint.mImageSize.height, c.gh) << what;
        EXPECT_FLOAT_EQ(paint.mNaturalSize.width, 100) << what;
        EXPECT_EQ(paint.mImageX, c.x) << what;
        EXPECT_EQ(paint.mImageY, c.y) << what;
        EXPECT_FLOAT_EQ(paint.mBox.x, 1) << what;
        EXPECT_FLOAT_EQ(paint.mBox.width, c.W) << what;
    }
}

// Opacity scales the alpha alone: 255 * 0.5 = 127.5 is cut to 127, while red stays 255.
TEST_F(BackGroundTest, PaintOpacityRadiiAndUnloadedImage) {
    box.props = {{"background-color", "red"}, {"background-image", "url(a.png)"}};
    // The handler exists but has no size, and the natural size must then come out as 0.
    box.imageWidth = 0, box.imageHeight = 0;
    box.opacity = 0.5f;
    box.borders = true;
    parse();
    BackGroundPaint paint;
    initBackgroundPaint(box, position{0, 0, 300, 150}, paint, bg);
    EXPECT_EQ(paint.mColor.a, 127);
    EXPECT_EQ(paint.mColor.r, 255);
    EXPECT_EQ(paint.mImageColor.a, 127);
    EXPECT_FLOAT_EQ(paint.mNaturalSize.width, 0);
    EXPECT_FLOAT_EQ(paint.mRadii.topLeft.x, 30);
    EXPECT_FLOAT_EQ(paint.mRadii.topLeft.y, 15);

    // Without a record the paint stays as constructed, so even the rectangle passed in is not
    // stored.
    BackGroundPaint untouched;
    initBackgroundPaint(box, position{0, 0, 10, 10}, untouched, nullptr);
    EXPECT_EQ(untouched.mColor.toARGB(), 0xFF000000u);
    EXPECT_FLOAT_EQ(untouched.mBox.width, 0);
    ImagePaint image;
    EXPECT_EQ(image.mColor.toARGB(), 0xFF000000u);
    EXPECT_EQ(image.mColor2.toARGB(), 0xFF000000u);
}

// The function name is compared without case but as a whole, so "URL(" passes and "curl(" does
// not. Quotes must close with their own kind, and a bracket inside them does not end the address.
// A url() nested in another function is not a layer of its own.
TEST(H5StyleSheet, ParseCssUrl) {
    struct Case {
        const char* text;
        const char* url;
    };
    const Case kCases[] = {
        {"url(\"img/a.png\")", "img/a.png"},
        {"url('a.png')", "a.png"},
        {"none", ""},
        {"url()", ""},
        {"url( a.png )", "a.png"},
        {"URL(a.png)", "a.png"},
        {"url(\"a.png')", ""},
        {"url(\")", ""},
        {")x(abc", ""},
        {"url(\"a)b.png\") no-repeat", "a)b.png"},
        {"url(data:image/png;base64,AAAA)", "data:image/png;base64,AAAA"},
        // Image lists: the first url() layer; a gradient or a colour names no address.
        {"linear-gradient(rgb(1,2,3), blue)", ""},
        {"url(four.png), linear-gradient(red, blue)", "four.png"},
        {"linear-gradient(red, blue), url(one.png)", "one.png"},
        {"repeating-radial-gradient(circle, red 0, blue 4px)", ""},
        {"image-set(url(a.png) 1x)", ""},
        {"curl(a.png)", ""},
        {"red", ""},
    };
    for (const auto& c : kCases) {
        // Filled beforehand, so the cases that expect an empty text prove that the output is
        // cleared.
        stringT out("junk");
        H5StyleSheet::parse_css_url(c.text, out);
        EXPECT_STREQ(out.c_str(), c.url) << c.text;
    }
}

// The single position value 32 is used for x and y, while the width stays 0.
TEST_F(BackGroundTest, BorderImageReadsSliceModelRepeatPosition) {
    CssBorderImage bi;
    parseBorderImage(box, nullptr); // no borders record: nothing read
    box.props = {{"border-image-source", "url(b.png)"},
                 {"border-image-slice", "10% 20%"},
                 {"border-image-repeat", "space"},
                 {"border-image-model", "bogus"},
                 {"border-image-position", "32"}};
    parseBorderImage(box, &bi);
    EXPECT_TRUE(bi.mImage);
    EXPECT_EQ(box.loads, (std::vector<std::string>{"b.png"}));
    expectLength(bi.mSliceTop, {10, H5CssLength::kUnitPercent}, "top");
    expectLength(bi.mSliceBottom, {10, H5CssLength::kUnitPercent}, "bottom");
    expectLength(bi.mSliceLeft, {20, H5CssLength::kUnitPercent}, "left");
    expectLength(bi.mSliceRight, {20, H5CssLength::kUnitPercent}, "right");
    EXPECT_EQ(bi.mRepeat, 1);
    // An unknown model gives 1; with the property erased further down it is 0.
    EXPECT_EQ(bi.mModel, 1);
    expectLength(bi.mPosX, {32, H5CssLength::kUnitPx}, "x");
    expectLength(bi.mPosY, {32, H5CssLength::kUnitPx}, "y");
    expectLength(bi.mPosWidth, {0, H5CssLength::kUnitPx}, "w");

    box.props.erase("border-image-model");
    box.props["border-image-source"] = "none";
    parseBorderImage(box, &bi);
    EXPECT_FALSE(bi.mImage);
    EXPECT_EQ(box.loads.size(), 1u); // "none" loads nothing
    EXPECT_EQ(bi.mModel, 0);

    // The slice property is still in the map, yet an empty source resets the slices to 0px.
    box.props["border-image-source"] = "";
    parseBorderImage(box, &bi);
    expectLength(bi.mSliceTop, {0, H5CssLength::kUnitPx}, "cleared");
}

// Values are given out in the order top, right, bottom, left: a missing bottom copies the top, a
// missing left copies the right, and a fifth value is ignored. A tab does not part values, so
// "10\t20" reads as 10 on all sides.
TEST(CssBorderImage, SliceAndPositionWords) {
    struct Case {
        const char* text;
        float top, right, bottom, left;
    };
    const Case kCases[] = {
        {"30", 30, 30, 30, 30},    {"1 2", 1, 2, 1, 2},        {"1 2 3", 1, 2, 3, 2},
        {"1 2 3 4 5", 1, 2, 3, 4}, {"10\t20", 10, 10, 10, 10}, {"", 0, 0, 0, 0},
    };
    for (const auto& c : kCases) {
        CssBorderImage bi;
        bi.parseSlice(c.text);
        EXPECT_FLOAT_EQ(bi.mSliceTop.mValue, c.top) << c.text;
        EXPECT_FLOAT_EQ(bi.mSliceRight.mValue, c.right) << c.text;
        EXPECT_FLOAT_EQ(bi.mSliceBottom.mValue, c.bottom) << c.text;
        EXPECT_FLOAT_EQ(bi.mSliceLeft.mValue, c.left) << c.text;
    }
    CssBorderImage fill;
    // The word takes the place of the second value, so the right slice becomes a keyword while the
    // top stays a plain 30.
    fill.parseSlice("30 fill");
    EXPECT_FALSE(fill.mSliceTop.isKeyword());
    EXPECT_TRUE(fill.mSliceRight.isKeyword());
    fill.parseSlice(nullptr);
    EXPECT_TRUE(fill.mSliceRight.isSet());

    CssBorderImage pos;
    pos.parsePosition("0 0 64 64");
    EXPECT_FLOAT_EQ(pos.mPosWidth.mValue, 64);
    EXPECT_FLOAT_EQ(pos.mPosHeight.mValue, 64);
    // Each parse starts afresh: with three values the height goes back to 0 instead of keeping 64.
    pos.parsePosition("1 2 3");
    EXPECT_FLOAT_EQ(pos.mPosWidth.mValue, 3);
    EXPECT_FLOAT_EQ(pos.mPosHeight.mValue, 0);
    EXPECT_EQ(pos.mColor.toARGB(), 0xFFFFFFFFu);
}

} // namespace

// Corner radii resolved against a box: percentages of their side, other units as written, keywords and calc 0.
namespace {

// "auto" becomes a keyword length because it is in the list passed along.
H5CssLength length(const char* text) {
    H5CssLength l;
    cssLengthFromString(l, stringT(text), stringT("auto;inherit"), 0);
    return l;
}

CssBorderRadius all(const char* text) {
    CssBorderRadius r;
    for (H5CssLength& l : r.radii)
        l = length(text);
    return r;
}

// Nothing is clamped to the box: 8px stays 8 on a box 3 wide, and 100% of a width of -8 is -8. An
// em is not converted either, so 2.5em gives 2.5.
TEST(CssBorderRadius, CalcPercentsResolvesEachCornerAgainstItsSide) {
    struct Case {
        const char* text;
        int width, height;
        float x, y;
    };
    const Case kCases[] = {
        {"50%", 100, 40, 50, 20}, {"8px", 100, 40, 8, 8}, {"8px", 3, 1000, 8, 8}, {"2.5em", 10, 10, 2.5f, 2.5f},
        {"auto", 100, 40, 0, 0},  {"25%", 0, 40, 0, 10},  {"100%", -8, 8, -8, 8}, {"33%", 7, 7, 2.31f, 2.31f},
    };
    for (const Case& c : kCases) {
        const BorderRadiuses r = all(c.text).calcPercents(c.width, c.height);
        for (const point& p : {r.topLeft, r.topRight, r.bottomRight, r.bottomLeft}) {
            EXPECT_FLOAT_EQ(p.x, c.x) << c.text << " on " << c.width << "x" << c.height;
            EXPECT_FLOAT_EQ(p.y, c.y) << c.text << " on " << c.width << "x" << c.height;
        }
    }
}

TEST(CssBorderRadius, CalcAndUnsetLengthsGiveZeroAndCornersStayApart) {
    // The entries are pairs of x and y, clockwise from the top left. Entry 0 is 10% of the width
    // 200, so 20; entry 3 is 20% of the height 50, so 10; entry 6 is 50% of 200, so 100.
    CssBorderRadius r;
    r.radii[0] = length("10%");
    r.radii[1] = length("10px");
    // The mark alone makes the length count as 0, although it carries the number 12.
    r.radii[2] = H5CssLength(12.0f, uint16_t(H5CssLength::kUnitPx | H5CssLength::kKeywordMark)); // calc(...)
    r.radii[3] = length("20%");
    r.radii[4] = length("4px");
    // 5 and 7 unset.
    r.radii[6] = length("50%");
    const BorderRadiuses out = r.calcPercents(200, 50);
    EXPECT_FLOAT_EQ(out.topLeft.x, 20);
    EXPECT_FLOAT_EQ(out.topLeft.y, 10);
    EXPECT_FLOAT_EQ(out.topRight.x, 0);
    EXPECT_FLOAT_EQ(out.topRight.y, 10);
    EXPECT_FLOAT_EQ(out.bottomRight.x, 4);
    EXPECT_FLOAT_EQ(out.bottomRight.y, 0);
    EXPECT_FLOAT_EQ(out.bottomLeft.x, 100);
    EXPECT_FLOAT_EQ(out.bottomLeft.y, 0);
}

} // namespace
