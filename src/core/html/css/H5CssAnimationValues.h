#pragma once
// Keyword values of the animation properties (direction, play state, fill mode, iteration count), the timing
// function's curve with its solver and phase arithmetic, and the display-transition settings, with the validators the
// animation, transition and display-transition shorthands sort their words by.

#include <cmath>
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
// Any negative count means infinite; so does a text that reads as a number that is not finite ("nan", "inf",
// "1e999"), other than by the keyword.
class H5CssAnimationIterationCount : public H5CssAnimationKeyword<gDefCssAnimationIterationCounts, 1> {
public:
    using H5CssAnimationKeyword::H5CssAnimationKeyword;

    static void create(H5CssAnimationIterationCount& value, const stringT& text) {
        value.mValue = countFromView(std::string_view(text.c_str(), text.size()));
    }
    static int32_t countFromView(std::string_view text);
};

// The easing curve of an animation or transition: a cubic Bézier from (0, 0) to (1, 1) through (x1, y1), (x2, y2).
// Its coefficients are computed from the control points when stale.
class H5CssAnimationTimeingFunction {
public:
    float x1 = 0.25f, y1 = 0.1f, x2 = 0.25f, y2 = 1.0f;
    float ax = 0.0f, bx = 0.0f, cx = 0.0f;
    float ay = 0.0f, by = 0.0f, cy = 0.0f;
    bool stale = true;
    // The last x solved and its t: the tracks of one clip ask for the same x in the same frame.
    float lastX = NAN, lastT = 0.0f;

    static void create(H5CssAnimationTimeingFunction& fn, const stringT& text);
    static void createView(H5CssAnimationTimeingFunction& fn, std::string_view text);
    static bool resolve(stringT& canonical, const stringT& text);
    // A "cubic-bezier" text whose arguments are exactly four pieces, or a named easing.
    static bool isValid(const stringT& text);
    static bool isValidView(std::string_view text);

    // The curve parameter t in [0, 1] where x(t) = x; an x the curve never reaches gives the nearer end.
    float getTByX(float x);
    // The eased progress y(getTByX(x)); never NaN.
    float getYByX(float x);
    // The phase in [0, 1] of a timed run at time (seconds): 0 before the delay, 1 once the iterations are done;
    // alternate runs go back on odd iterations. A zero, negative or NaN duration jumps to 1 after the delay; a
    // negative or NaN delay counts as 0.
    float getPhase(float time, float duration, float delay, int iterations,
                   const H5CssAnimationDirection& direction) const;
    // (phase - from) / (to - from): where the phase lies between two key times; 0 or 1 when they are equal. A phase
    // outside [0, 1] is an engine invariant violation (held into [0, 1] after it is reported).
    float getAlpha(float phase, float from, float to) const;

    // Recomputes the coefficients from the control points when stale.
    void updateCoefficients() {
        if (stale)
            computeCoefficients();
    }

private:
    void computeCoefficients();
    float solveShengjin(float x) const;
    float refineRoot(float t, float x) const;
};

class H5CssDisplayTransitionTimingFunction {
public:
    static bool isValid(const stringT& text) { return H5CssAnimationTimeingFunction::isValid(text); }
    static bool isValidView(std::string_view text) { return H5CssAnimationTimeingFunction::isValidView(text); }
};

// The settings of a display transition that a layout node carries: in force when ease is set, with the rate and the
// curve of "display-transition-rate" and "display-transition-timing-function".
class H5CssDisplayTransition {
public:
    bool ease = false;
    float rate = 0.0f;
    H5CssAnimationTimeingFunction timingFunction;
    int64_t lastValue = 0;

    H5CssDisplayTransition() = default;
    H5CssDisplayTransition(const H5CssDisplayTransition&) = default;
    H5CssDisplayTransition& operator=(const H5CssDisplayTransition&) = default;
    virtual ~H5CssDisplayTransition() = default;

    bool isEase() const { return ease; }

    // Settings in force from the two longhands' texts: the curve as a timing function reads it, the rate as a
    // number ("0.3" when empty; a negative, NaN or infinite rate is 0); the last value is cleared.
    static void create(H5CssDisplayTransition& settings, const stringT& timingFunction, const stringT& rate);
};

// A layout node as the display-transition lookups see it: its own settings and its parent node.
class IH5DisplayTransitionNode {
public:
    virtual ~IH5DisplayTransitionNode() = default;
    virtual const H5CssDisplayTransition& displayTransition() const = 0;
    virtual const IH5DisplayTransitionNode* parentTransitionNode() const = 0;
};

// The settings in force at a node: the first record with ease set, the node itself first, then its ancestors;
// default settings when there is none.
H5CssDisplayTransition findDisplayTransition(const IH5DisplayTransitionNode* node);
// Whether the node or one of its ancestors (only its ancestors without self) has settings in force.
bool hasEaseDisplayTransition(const IH5DisplayTransitionNode* node, bool self = true);

} // namespace tovri
