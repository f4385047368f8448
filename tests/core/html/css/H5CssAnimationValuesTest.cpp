/*
 * Checks the readers of the animation properties: direction, play state, fill mode, iteration
 * count and timing function. A row gives one text to several readers, so it shows which of them
 * accept the text and what the others store when they do not. isValid() and create() answer
 * separately, and create() stores a value for refused text too.
 */
#include <gtest/gtest.h>

#include "core/html/css/H5CssAnimationValues.h"

using namespace tovri;

// Words match in any case, and an unknown word gives 0, or 1 for the iteration count. Whole
// numbers are stored as they are by all three create() functions, even where isValid() refuses
// them: "3" gives direction 3. "infinite" is stored as -1. The empty text is a valid count of 0,
// while "2.5" is refused and counts once.
TEST(H5CssAnimationValues, KeywordValidatorsAndValues) {
    struct Case {
        const char* text;
        bool direction, playState, fillMode, iterations;
        int directionValue, fillModeValue, iterationValue;
    } kCases[] = {
        {"normal", true, false, false, false, 0, 0, 1},    {"ALTERNATE", true, false, false, false, 1, 0, 1},
        {"reverse", false, false, false, false, 0, 0, 1},  {"paused", false, true, false, false, 0, 0, 1},
        {"Both", false, false, true, false, 0, 3, 1},      {"none", false, false, true, false, 0, 0, 1},
        {"infinite", false, false, false, true, 0, 0, -1}, {"3", false, false, false, true, 3, 3, 3},
        {"-3", false, false, false, true, -3, -3, -3},     {"2.5", false, false, false, false, 0, 0, 1},
        {"", false, false, false, true, 0, 0, 0},
    };
    for (const auto& c : kCases) {
        stringT t(c.text);
        EXPECT_EQ(H5CssAnimationDirection::isValid(t), c.direction) << c.text;
        EXPECT_EQ(H5CssAnimationPlayState::isValid(t), c.playState) << c.text;
        EXPECT_EQ(H5CssAnimationFillMode::isValid(t), c.fillMode) << c.text;
        EXPECT_EQ(H5CssAnimationIterationCount::isValid(t), c.iterations) << c.text;
        H5CssAnimationDirection d(7);
        H5CssAnimationDirection::create(d, t);
        EXPECT_EQ((int)d, c.directionValue) << c.text;
        H5CssAnimationFillMode f;
        H5CssAnimationFillMode::create(f, t);
        EXPECT_EQ((int)f, c.fillModeValue) << c.text;
        H5CssAnimationIterationCount n;
        H5CssAnimationIterationCount::create(n, t);
        EXPECT_EQ((int)n, c.iterationValue) << c.text;
    }
    // The resolved form of a keyword is its number written as text, so "RUNNING" gives "0".
    stringT canonical;
    EXPECT_TRUE(H5CssAnimationPlayState::resolve(canonical, stringT("RUNNING")));
    EXPECT_STREQ(canonical.c_str(), "0");
}

// Text that does not read gives the ease curve 0.25, 0.1, 0.25, 1. Arguments are clamped to 0..1,
// so -1 and 2 become 0 and 1, and 50% becomes 0.5. A fifth argument makes the text invalid, yet
// the first four are stored. Keywords match in any case, the function name only in lower case.
TEST(H5CssAnimationValues, TimingFunctions) {
    struct Case {
        const char* text;
        bool valid;
        float x1, y1, x2, y2;
    } kCases[] = {
        {"ease-in-out", true, 0.42f, 0.0f, 0.58f, 1.0f},
        {"LINEAR", true, 0.0f, 0.0f, 1.0f, 1.0f},
        {"cubic-bezier(0.1, 0.7, 1.0, 0.1)", true, 0.1f, 0.7f, 1.0f, 0.1f},
        {"cubic-bezier(-1, 2, 50%, 0.5)", true, 0.0f, 1.0f, 0.5f, 0.5f},
        {"cubic-bezier(0.1, 0.7, 1.0)", false, 0.25f, 0.1f, 0.25f, 1.0f},
        {"cubic-bezier(0.1, 0.2, 0.3, 0.4, 0.5)", false, 0.1f, 0.2f, 0.3f, 0.4f},
        {"steps(4, end)", false, 0.25f, 0.1f, 0.25f, 1.0f},
        {"Cubic-bezier(0, 0, 1, 1)", false, 0.25f, 0.1f, 0.25f, 1.0f},
    };
    for (const auto& c : kCases) {
        stringT t(c.text);
        EXPECT_EQ(H5CssAnimationTimeingFunction::isValid(t), c.valid) << c.text;
        EXPECT_EQ(H5CssDisplayTransitionTimingFunction::isValid(t), c.valid) << c.text;
        H5CssAnimationTimeingFunction fn;
        // x1 and stale start with values that create() has to overwrite. stale must be true
        // afterwards for refused text as well.
        fn.x1 = 9.0f;
        fn.stale = false;
        H5CssAnimationTimeingFunction::create(fn, t);
        EXPECT_FLOAT_EQ(fn.x1, c.x1) << c.text;
        EXPECT_FLOAT_EQ(fn.y1, c.y1) << c.text;
        EXPECT_FLOAT_EQ(fn.x2, c.x2) << c.text;
        EXPECT_FLOAT_EQ(fn.y2, c.y2) << c.text;
        EXPECT_TRUE(fn.stale) << c.text;
    }
}
