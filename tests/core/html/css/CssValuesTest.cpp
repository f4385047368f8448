/*
 * Checks the small CSS value readers against tables of text and expected result: lengths, angles,
 * times, numbers, position and visibility words, colours and text shadows. The table tests feed a
 * row's text to a create or fromString function and compare the stored fields, printing the text
 * when a row fails. Many rows hold malformed text, because what a reader stores then is as much
 * part of its behaviour as what it stores for good text. A row builds its own objects, so rows can
 * be added or moved freely.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/html/css/H5CssLength.h"
#include "core/html/css/H5CssValues.h"
#include "core/html/css/TextShadow.h"
#include "core/html/css/WebColor.h"

using namespace tovri;

namespace {

// Builds the type word of a keyword: the index goes in the high byte, and 128 marks the low byte
// as a keyword instead of a unit. kw(2) is 2 * 256 + 128 = 0x0280.
constexpr uint16_t kw(int index) {
    return uint16_t(index * 256 + 128);
}

// Text that starts like a number gives that number (a sign is enough: "-px" is 0px), and an
// unknown or missing unit counts as px. Other text is looked up in the semicolon-separated
// keywords and gives the position found there, or the default keyword, with the value 0.
TEST(H5CssLength, ParsesNumbersUnitsAndKeywords) {
    struct Case {
        const char* text;
        const char* keywords;
        int defaultKeyword;
        float value;
        uint16_t type;
    };
    // Units and keywords match in lower case only: "2EM" ends as 2px, and "COVER" misses the list
    // and takes default 0. An "e" belongs to the number only when digits follow, so "2e+1em" is
    // 20em while "4e-em" is 4 with an unknown unit, hence px. A leading blank already stops the
    // number: " 10px" takes default keyword 3. Math that cannot be worked out gives keyword 0 even
    // where the default is 1.
    const Case kCases[] = {
        {"10px", "", 0, 10, H5CssLength::kUnitPx},
        {"10", "", 0, 10, H5CssLength::kUnitPx},
        {"10qq", "", 0, 10, H5CssLength::kUnitPx},
        {"10PX", "", 0, 10, H5CssLength::kUnitPx},
        {"2EM", "", 0, 2, H5CssLength::kUnitPx},
        {"50%", "", 0, 50, H5CssLength::kUnitPercent},
        {".5em", "", 0, 0.5f, H5CssLength::kUnitEm},
        {"-3.5rem", "", 0, -3.5f, H5CssLength::kUnitRem},
        {"+2vw", "", 0, 2, H5CssLength::kUnitVw},
        {"3vmax", "", 0, 3, H5CssLength::kUnitVmax},
        {"1e3px", "", 0, 1000, H5CssLength::kUnitPx},
        {"1E-7px", "", 0, 1e-7f, H5CssLength::kUnitPx},
        {"2e+1em", "", 0, 20, H5CssLength::kUnitEm},
        {"3e", "", 0, 3, H5CssLength::kUnitPx},
        {"4e-em", "", 0, 4, H5CssLength::kUnitPx},
        {"5ex", "", 0, 5, H5CssLength::kUnitEx},
        {"5none", "", 0, 5, H5CssLength::kUnitNone},
        {"1-2px", "", 0, 1, H5CssLength::kUnitPx},
        {"-px", "", 0, 0, H5CssLength::kUnitPx},
        {" 10px", "", 3, 0, kw(3)},
        {"", "", 2, 0, kw(2)},
        {"auto", "auto;cover;contain", 0, 0, kw(0)},
        {"cover", "auto;cover;contain", 0, 0, kw(1)},
        {"contain", "auto;cover;contain", 0, 0, kw(2)},
        {"COVER", "auto;cover;contain", 0, 0, kw(0)},
        {"calc(100% - 10deg)", "auto;cover", 1, 0, kw(0)},
        {"calc(1px)", "", 5, 1, H5CssLength::kUnitPx},
        {"min(2em, 3em)", "", 5, 2, H5CssLength::kUnitEm},
        {"medium", "thin;medium;thick", 0, 0, kw(1)},
        {"thick", "thin;medium;thick", 0, 0, kw(2)},
    };
    for (const auto& c : kCases) {
        // Starts from values that no row expects, so a field the reader leaves unwritten fails. A
        // keyword row wants the number back at 0, and a number row wants the high byte cleared
        // from 0xFF.
        H5CssLength len(99, 0xFFFF);
        cssLengthFromString(len, c.text, c.keywords, c.defaultKeyword);
        EXPECT_FLOAT_EQ(len.mValue, c.value) << c.text;
        EXPECT_EQ(len.mType, c.type) << c.text;
    }
}

// create() is given no keyword list here, yet "auto" becomes keyword 0. Of the constants, kAuto,
// kNone and kMedium count as not set, while kZero is a real number and counts as set.
TEST(H5CssLength, CreateAndConstants) {
    H5CssLength len;
    H5CssLength::create(len, "12pt");
    EXPECT_FLOAT_EQ(len.mValue, 12);
    EXPECT_EQ(len.unit(), H5CssLength::kUnitPt);
    H5CssLength::create(len, "auto");
    EXPECT_EQ(len.mType, kw(0));

    EXPECT_FALSE(H5CssLength::kAuto.isSet());
    EXPECT_FALSE(H5CssLength::kNone.isSet());
    EXPECT_FALSE(H5CssLength::kMedium.isSet());
    EXPECT_TRUE(H5CssLength::kZero.isSet());
    EXPECT_EQ(H5CssLength::kMedium.mType, kw(1));
    // Both have the same type word, so a length alone does not tell whether it came from auto or
    // from none.
    EXPECT_EQ(H5CssLength::kAuto.mType, H5CssLength::kNone.mType);
    // The type word 0 left by reset() counts as not set too, although its keyword bit is clear.
    len.mValue = 3, len.mType = 10;
    len.reset();
    EXPECT_EQ(len.mType, 0);
    EXPECT_FALSE(len.isSet());
}

// Assignment is not a plain copy of both fields. Taking over a keyword changes the type but leaves
// the old number, so mValue means nothing until isKeyword() or isSet() has been asked.
TEST(H5CssLength, AssignmentKeepsNumberUnderKeyword) {
    H5CssLength len;
    cssLengthFromString(len, "12px", "", 0);
    len = H5CssLength::kAuto;
    EXPECT_FLOAT_EQ(len.mValue, 12);
    EXPECT_TRUE(len.isKeyword());
    EXPECT_FALSE(len.isSet());

    // A number keeps the target's keyword-index byte.
    H5CssLength kwLen(0, kw(2));
    H5CssLength px(7, H5CssLength::kUnitPx);
    kwLen = px;
    EXPECT_FLOAT_EQ(kwLen.mValue, 7);
    // 0x0280 loses its keyword bit and takes the px unit, while the index byte 0x02 stays. Two
    // lengths of 7px can therefore differ in mType, so compare units and not type words.
    EXPECT_EQ(kwLen.mType, uint16_t(0x200 | H5CssLength::kUnitPx));
    EXPECT_FALSE(kwLen.isKeyword());
}

// Numbers are mixed linearly: 10 + (20 - 10) * 0.25 = 12.5.
TEST(H5CssLength, Interpolates) {
    H5CssLength a, b, c;
    cssLengthFromString(a, "10px", "", 0);
    cssLengthFromString(b, "20px", "", 0);
    cssLengthFromString(c, "50%", "", 0);
    H5CssLength r = H5CssLength::interpolate(a, b, 0.25f);
    EXPECT_FLOAT_EQ(r.mValue, 12.5f);
    EXPECT_EQ(r.unit(), H5CssLength::kUnitPx);
    // With different units the bare numbers are mixed without conversion, (10 + 50) / 2 = 30, and
    // the result takes the unit of the second length.
    r = H5CssLength::interpolate(a, c, 0.5f);
    EXPECT_FLOAT_EQ(r.mValue, 30);
    EXPECT_EQ(r.unit(), H5CssLength::kUnitPercent);
    // A keyword cannot be mixed. As the start it gives a keyword with index 0, as the end a length
    // that is not set.
    r = H5CssLength::interpolate(H5CssLength::kAuto, b, 0.5f);
    EXPECT_TRUE(r.isKeyword());
    EXPECT_EQ(r.keywordIndex(), 0);
    r = H5CssLength::interpolate(a, H5CssLength::kAuto, 0.5f);
    EXPECT_FALSE(r.isSet());
}

// Angles are held in radians. The text must be one number with one unit in lower case: "45",
// "90DEG" and "1deg2deg" give 0.
TEST(H5CssAngle, UsesPiAndSuffixRule) {
    const double kPi = 3.14159265358979323846;
    struct Case {
        const char* text;
        double radians;
    };
    const Case kCases[] = {
        {"90deg", kPi / 2},    {"180deg", kPi}, {"200grad", kPi}, {"100grad", kPi / 2}, {"1.5rad", 1.5},
        {"0.25turn", kPi / 2}, {"45", 0},       {"90DEG", 0},     {"1deg2deg", 0},      {"-90deg", -kPi / 2},
    };
    for (const auto& c : kCases) {
        H5CssAngle a;
        H5CssAngle::create(a, c.text);
        EXPECT_NEAR((float)a, c.radians, 1e-6) << c.text;
    }
    // The cosine of a right angle shows up a coarse pi: with 3.14 it would be about 0.0008, far
    // outside the 1e-6 allowed.
    H5CssAngle quarter;
    H5CssAngle::create(quarter, "90deg");
    EXPECT_NEAR(std::cos((float)quarter), 0.0f, 1e-6f);
}

// A time needs the unit s or ms in lower case. Without it, as in "2" or "2S", the value is 0
// seconds, so isValid() is what tells a bad text from a real zero.
TEST(H5CssTime, ParsesSecondsAndMilliseconds) {
    struct Case {
        const char* text;
        float seconds;
        bool valid;
    };
    const Case kCases[] = {
        {"1.5s", 1.5f, true}, {"200ms", 0.2f, true}, {"2", 0, false},
        {"2S", 0, false},     {"1s", 1, true},       {"0.3s", 0.3f, true},
    };
    for (const auto& c : kCases) {
        H5CssTime t;
        H5CssTime::create(t, c.text);
        EXPECT_FLOAT_EQ((float)t, c.seconds) << c.text;
        EXPECT_EQ(H5CssTime::isValid(c.text), c.valid) << c.text;
    }
}

// A number is read from the start of the text and what follows is ignored. Reading into a short
// cuts the fraction off instead of rounding: 12.9 gives 12.
TEST(H5CssValues, NumbersPositionVisibility) {
    H5CssNumber<short> s;
    H5CssNumber<short>::create(s, "12.9");
    EXPECT_EQ((short)s, 12);
    H5CssNumber<short>::create(s, "-3");
    EXPECT_EQ((short)s, -3);
    H5CssNumber<float> f;
    H5CssNumber<float>::create(f, "0.5abc");
    EXPECT_FLOAT_EQ((float)f, 0.5f);
    // Mixing shorts need not give equal ends back: 3 and 3 at 0.5 give 2, as when each half, 1.5,
    // is cut to 1 before the sum.
    EXPECT_EQ((short)H5CssNumber<short>::interpolate(H5CssNumber<short>(3), H5CssNumber<short>(3), 0.5f), 2);

    struct Case {
        const char* text;
        int position;
        int visibility;
    };
    // One text goes to both types. Position takes what it does not know as 0, capitals included,
    // and visibility takes it as 1. For visibility, 0 is reserved for inherit.
    const Case kCases[] = {
        {"absolute", 1, 1}, {"fixed", 2, 1},    {"sticky", 0, 1},  {"Absolute", 0, 1},
        {"hidden", 0, 2},   {"collapse", 0, 3}, {"inherit", 0, 0}, {"", 0, 1},
    };
    for (const auto& c : kCases) {
        // 7 is no value of either type, so a reader that stores nothing for an unknown word fails.
        H5CssPosition p(7);
        H5CssPosition::create(p, c.text);
        EXPECT_EQ((int)p, c.position) << c.text;
        H5CssVisibility v(7);
        H5CssVisibility::create(v, c.text);
        EXPECT_EQ((int)v, c.visibility) << c.text;
    }
    // Words have nothing in between, so the result switches from the first value to the second at
    // exactly 0.5.
    EXPECT_EQ((int)H5CssPosition::interpolate(H5CssPosition(1), H5CssPosition(2), 0.49f), 1);
    EXPECT_EQ((int)H5CssPosition::interpolate(H5CssPosition(1), H5CssPosition(2), 0.5f), 2);
    EXPECT_EQ((int)H5CssVisibility::interpolate(H5CssVisibility(1), H5CssVisibility(2), 0.49f), 1);
    EXPECT_EQ((int)H5CssVisibility::interpolate(H5CssVisibility(1), H5CssVisibility(2), 0.5f), 2);
    EXPECT_EQ((int)H5CssPosition::Relative, 0);
}

// The check goes by the kind of characters, not by the shape of a number: signs and dots pass in
// places where no number has them, and so does the empty text. Letters fail, the exponent in "1e3"
// included.
TEST(H5CssValues, CssIsFloat) {
    for (const char* yes : {"12", "-1.5", "+.5", "", "1-2", "..5"})
        EXPECT_TRUE(cssIsFloat(yes)) << yes;
    for (const char* no : {"12px", "1e3", "a"})
        EXPECT_FALSE(cssIsFloat(no)) << no;
}

// Text that does not read has two outcomes. A wrong number of hex digits or arguments, or an
// unknown function, gives transparent 0, while an unknown name and the empty text give opaque
// black.
TEST(WebColor, ParsesHexFunctionalAndNamedForms) {
    struct Case {
        const char* text;
        uint32_t argb;
    };
    // Alpha comes last in the text but first in the ARGB number: "#ff880080" is 0x80FF8800. Hex
    // reading stops at the first bad digit of a pair, so "1G" gives 1. Channels are clamped (300
    // to 255, -5 to 0). Half of 255 is 127.5, which is 0x80 as an rgb percentage but 0x7F as an
    // alpha or an hsl grey. Colour names match in any case, function names in lower case only.
    const Case kCases[] = {
        {"#F80", 0xFFFF8800},
        {"#FF8800", 0xFFFF8800},
        {"#ff880080", 0x80FF8800},
        {"#FF88", 0x00000000},
        {"#1234567", 0x00000000},
        {"#GG0000", 0xFF000000},
        {"#1G0000", 0xFF010000},
        {"rgb(255, 0, 0)", 0xFFFF0000},
        {"rgb(255,0,0)", 0xFFFF0000},
        {"rgb(300, -5, 0)", 0xFFFF0000},
        {"rgb(255, 0)", 0x00000000},
        {"rgb(100%, 0, 0)", 0xFFFF0000},
        {"rgb(100%, 50%, 0%)", 0xFFFF8000},
        {"rgb(20%, 150%, -5%)", 0xFF33FF00},
        {"rgba(0, 0, 0, 50%)", 0x7F000000},
        {"rgba(0, 0, 0, 0.5)", 0x7F000000},
        {"rgba(0, 0, 0, 2)", 0xFF000000},
        {"rgba(0, 0, 0)", 0xFF000000},
        {"RGB(1, 2, 3)", 0x00000000},
        {"foo(1, 2, 3)", 0x00000000},
        {"hsl(0, 100%, 50%)", 0xFFFF0000},
        {"hsl(120, 100%, 50%)", 0xFF00FF00},
        {"hsl(0, 0%, 50%)", 0xFF7F7F7F},
        {"hsla(0, 100%, 50%)", 0x00000000},
        {"hsla(0, 100%, 50%, 0.5)", 0x7FFF0000},
        {"transparent", 0x00000000},
        {"Red", 0xFFFF0000},
        {"RED", 0xFFFF0000},
        {"red", 0xFFFF0000},
        {"blueviolet", 0xFF8A2BE2},
        {"greenyellow", 0xFFADFF2F},
        {"indigo", 0xFF4B0082},
        {"IndianRed", 0xFFCD5C5C},
        {"rebeccapurple", 0xFF663399},
        {"mediumpurple", 0xFF9370DB},
        {"palevioletred", 0xFFDB7093},
        {"grey", 0xFF808080},
        {"redx", 0xFF000000},
        {"", 0xFF000000},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(webColorFromString(c.text).toARGB(), c.argb) << c.text;
    // A digit of the short form is doubled: 8 becomes 0x88, which is 136.
    WebColor c = webColorFromString("#F80");
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 136);
    EXPECT_EQ(c.b, 0);
    EXPECT_EQ(c.a, 255);
}

TEST(WebColor, TableAndConstants) {
    // The count leaves out the closing entry with a null name, so the last colour is at index 148
    // and reading index 149 is still within the table.
    EXPECT_EQ(gDefColorsCount, 149);
    EXPECT_STREQ(gDefColors[0].name, "transparent");
    EXPECT_EQ(gDefColors[gDefColorsCount].name, nullptr);
    // Every table value parses to an opaque colour (transparent aside).
    for (int i = 1; i < gDefColorsCount; ++i)
        EXPECT_EQ(webColorFromString(gDefColors[i].name).a, 255) << gDefColors[i].name;
    EXPECT_EQ(WebColor::kBlack.toARGB(), 0xFF000000u);
    EXPECT_EQ(WebColor::kWhite.toARGB(), 0xFFFFFFFFu);
    EXPECT_EQ(WebColor::kGray.toARGB(), 0xFF808080u);
    EXPECT_EQ(WebColor::kTransparent.toARGB(), 0u);
    // A colour made without arguments is opaque black, not transparent.
    EXPECT_EQ(WebColor().toARGB(), 0xFF000000u);
    EXPECT_EQ(defWebColors().size(), 4);
    WebColor w;
    WebColor::create(w, "#0000FF");
    EXPECT_EQ(w.toARGB(), 0xFF0000FFu);
}

// The converters get the arguments already split and check their number themselves. The list grows
// on the way: with three entries rgb reads 10, 20, 30 as 0A, 14, 1E and hsla gives 0. With the
// fourth, rgba reads and rgb gives 0.
TEST(WebColor, ConvertersTakeArgumentLists) {
    stringVector args;
    args.push_back("10");
    args.push_back("20");
    args.push_back("30");
    EXPECT_EQ(webColorFromRgb(args).toARGB(), 0xFF0A141Eu);
    EXPECT_EQ(webColorFromHsla(args).toARGB(), 0u);
    args.push_back("0.5");
    EXPECT_EQ(webColorFromRgba(args).toARGB(), 0x7F0A141Eu);
    EXPECT_EQ(webColorFromRgb(args).toARGB(), 0u);
}

// A quick guess by the start of the text or by name, not a promise that the colour reads: "#zzz"
// and "rgbfoo" pass. It also says no to hsl(), which webColorFromString does read.
TEST(WebColor, IsColor) {
    for (const char* yes : {"#zzz", "rgbfoo", "RGBA(1,2,3,4)", "WhiteSmoke", "red", "transparent", "indigo"})
        EXPECT_TRUE(webColorIsColor(yes)) << yes;
    for (const char* no : {"hsl(0,0%,0%)", "medium", "solid", "", "r", "rg", "1px"})
        EXPECT_FALSE(webColorIsColor(no)) << no;
}

// A shadow is two offsets, an optional blur and an optional colour, which may stand first or last.
// A function such as rgba() counts as one word despite its blanks.
TEST(TextShadow, ParsesWordsAndColourPlacement) {
    struct Case {
        const char* text;
        int x, y;
        float blur;
        uint32_t argb;
        bool valid;
    };
    // Offsets are whole numbers with the fraction cut off, so "1.9px" gives 1. Three lengths
    // without a colour leave the blur at 0, as the third row shows. Too many words give the
    // default shadow, and a shadow with no offset and no blur is not valid.
    const Case kCases[] = {
        {"2px 3px", 2, 3, 0, 0xFF000000, true},
        {"2px 3px 4px red", 2, 3, 4, 0xFFFF0000, true},
        {"red 2px 3px 4px", 2, 3, 4, 0xFFFF0000, true},
        {"1px 1px rgba(0, 0, 0, 0.5)", 1, 1, 0, 0x7F000000, true},
        {"1px 1px 2px", 1, 1, 0, 0xFF000000, true},
        {"-1px 2px red", -1, 2, 0, 0xFFFF0000, true},
        {"-1px -2px 3px blue", -1, -2, 3, 0xFF0000FF, true},
        {"none", 0, 0, 0, 0xFF000000, false},
        {"1px 2px 3px 4px red", 0, 0, 0, 0xFF000000, false},
        {"2px\t3px", 2, 3, 0, 0xFF000000, true},
        {"1.9px 2.9px", 1, 2, 0, 0xFF000000, true},
        {"0 0", 0, 0, 0, 0xFF000000, false},
        {"", 0, 0, 0, 0xFF000000, false},
    };
    for (const auto& c : kCases) {
        TextShadow s = TextShadow::fromString(c.text);
        EXPECT_EQ(s.x, c.x) << c.text;
        EXPECT_EQ(s.y, c.y) << c.text;
        EXPECT_FLOAT_EQ(s.blur, c.blur) << c.text;
        EXPECT_EQ(s.color.toARGB(), c.argb) << c.text;
        EXPECT_EQ(s.isValid(), c.valid) << c.text;
    }
    // A null pointer is accepted as text and gives a shadow that is not valid.
    TextShadow n = TextShadow::fromString(nullptr);
    EXPECT_FALSE(n.isValid());
}

} // namespace
