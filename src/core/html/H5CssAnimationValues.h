#pragma once
// Keyword values of the animation properties (direction, play state, fill mode, iteration count) and the timing
// function's curve, with the validators the animation and transition shorthands sort their words by.

#include <cstdint>
#include <string_view>

#include "common/private/stringT.h"

namespace tovri {

// A keyword and the text it stands for; a table ends with an empty pair.
struct H5CssKeywordPair {
    const char* keyword;
    const char* canonical;
};

extern const H5CssKeywordPair gDefCssAnimationDirections[];      // normal 0, alternate 1
extern const H5CssKeywordPair gDefCssAnimationPlayStates[];      // running 0, paused 1
extern const H5CssKeywordPair gDefCssAnimationFillModes[];       // none 0, forwards 1, backwards 2, both 3
extern const H5CssKeywordPair gDefCssAnimationTimingFunctions[]; // named easings as "cubic-bezier(...)"
extern const H5CssKeywordPair gDefCssAnimationIterationCounts[]; // infinite -1

// The canonical text of the keyword equal to text without regard to case, or null.
const char* cssKeywordLookup(const H5CssKeywordPair* table, std::string_view text);

// One signed 32-bit keyword value; create reads an integer text, else a keyword of the table, else the default.
template <const H5CssKeywordPair* Table, int32_t Default> class H5CssAnimationKeyword {
public:
    int32_t mValue = Default;

    H5CssAnimationKeyword() = default;
    H5CssAnimationKeyword(int value) : mValue(value) {}
    operator int() const { return mValue; }

    static void create(H5CssAnimationKeyword& value, const stringT& text) {
        value.mValue = fromView(std::string_view(text.c_str(), text.size()));
    }
    static bool resolve(stringT& canonical, const stringT& text) {
        const char* c = cssKeywordLookup(Table, std::string_view(text.c_str(), text.size()));
        if (c)
            canonical = c;
        return c != nullptr;
    }
    static bool isValid(const stringT& text) { return isValidView(std::string_view(text.c_str(), text.size())); }

    static int32_t fromView(std::string_view text);
    static bool isValidView(std::string_view text);
};

class H5CssAnimationDirection : public H5CssAnimationKeyword<gDefCssAnimationDirections, 0> {
public:
    using H5CssAnimationKeyword::H5CssAnimationKeyword;
};
class H5CssAnimationPlayState : public H5CssAnimationKeyword<gDefCssAnimationPlayStates, 0> {
public:
    using H5CssAnimationKeyword::H5CssAnimationKeyword;
};
class H5CssAnimationFillMode : public H5CssAnimationKeyword<gDefCssAnimationFillModes, 0> {
public:
    using H5CssAnimationKeyword::H5CssAnimationKeyword;
};
// Any negative count means infinite.
class H5CssAnimationIterationCount : public H5CssAnimationKeyword<gDefCssAnimationIterationCounts, 1> {
public:
    using H5CssAnimationKeyword::H5CssAnimationKeyword;
};

// The easing curve of an animation or transition: a cubic Bézier from (0, 0) to (1, 1) through (x1, y1), (x2, y2).
// Its coefficients are computed from the control points when stale.
class H5CssAnimationTimeingFunction {
public:
    float x1 = 0.25f, y1 = 0.1f, x2 = 0.25f, y2 = 1.0f;
    float ax = 0.0f, bx = 0.0f, cx = 0.0f;
    float ay = 0.0f, by = 0.0f, cy = 0.0f;
    bool stale = true;

    static void create(H5CssAnimationTimeingFunction& fn, const stringT& text);
    static bool resolve(stringT& canonical, const stringT& text);
    // A "cubic-bezier" text whose arguments are exactly four pieces, or a named easing.
    static bool isValid(const stringT& text);
    static bool isValidView(std::string_view text);
};

class H5CssDisplayTransitionTimingFunction {
public:
    static bool isValid(const stringT& text) { return H5CssAnimationTimeingFunction::isValid(text); }
    static bool isValidView(std::string_view text) { return H5CssAnimationTimeingFunction::isValidView(text); }
};

} // namespace tovri
