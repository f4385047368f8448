/*
 * Turns the texts of the animation and display-transition properties into integers, control points
 * and settings, then evaluates the easing curve and the phase of a timed run. Keywords are looked
 * up in the tables below, and the canonical text found there is parsed like a written one. Reading
 * a timing function stores only its control points; the first solve computes the coefficients.
 * getYByX asks getTByX for the curve parameter, which solveShengjin estimates and refineRoot
 * corrects. Coefficients and the last solution are kept in the object, so solving changes it,
 * while getPhase and getAlpha do not.
 */
#include "core/html/css/H5CssAnimationValues.h"

#include <cmath>

#include "bx/debug.h"
#include "core/helper/Log.h"
#include "core/html/css/H5CssText.h"

namespace tovri {

using csstext::equalsNoCase;
using csstext::View;

// The digits are read back with leadingInt, and the null pair is what stops cssKeywordLookup. The
// header's extern declarations give these const arrays external linkage, so they can be template
// arguments shared between files.
const H5CssKeywordPair gDefCssAnimationDirections[] = {{"normal", "0"}, {"alternate", "1"}, {nullptr, nullptr}};
const H5CssKeywordPair gDefCssAnimationPlayStates[] = {{"running", "0"}, {"paused", "1"}, {nullptr, nullptr}};
const H5CssKeywordPair gDefCssAnimationFillModes[] = {
    {"none", "0"}, {"forwards", "1"}, {"backwards", "2"}, {"both", "3"}, {nullptr, nullptr}};
// Each canonical text is itself a cubic-bezier call, so a name and its written-out curve go
// through the same parser.
const H5CssKeywordPair gDefCssAnimationTimingFunctions[] = {
    {"linear", "cubic-bezier(0.0,0.0,1.0,1.0)"},        {"ease", "cubic-bezier(0.25,0.1,0.25,1.0)"},
    {"ease-in", "cubic-bezier(0.42,0.0,1.0,1.0)"},      {"ease-out", "cubic-bezier(0.0,0.0,0.58,1.0)"},
    {"ease-in-out", "cubic-bezier(0.42,0.0,0.58,1.0)"}, {nullptr, nullptr}};
const H5CssKeywordPair gDefCssAnimationIterationCounts[] = {{"infinite", "-1"}, {nullptr, nullptr}};

namespace {

// Checks characters only, not their order: an empty text passes too, while a "+" or "." fails, so
// "1.5" goes on to the caller's next reading.
bool isIntegerText(View text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

// The arguments of a "cubic-bezier(...)" text: after its first "(", before its last ")".
template <class Each> size_t bezierPieces(View text, Each&& each) {
    size_t open = text.find('(');
    if (open != View::npos)
        text = text.substr(open + 1);
    size_t close = text.rfind(')');
    if (close != View::npos)
        text = text.substr(0, close);
    // The count runs past four, so that isValidView can tell five arguments from four; callers
    // that store pieces must bound the index themselves.
    size_t count = 0;
    csstext::tokenize(text, ", \t\n", {}, "\"", [&](View piece) { each(count++, piece); });
    return count;
}

// A whole text that reads as a number that is not finite: an optionally signed "nan", "inf" or "infinity" in any
// case, or a decimal number too large for a double.
bool notFiniteNumberText(View text) {
    View t = csstext::trim(text);
    if (!t.empty() && (t[0] == '+' || t[0] == '-'))
        t.remove_prefix(1);
    if (equalsNoCase(t, "nan") || equalsNoCase(t, "inf") || equalsNoCase(t, "infinity"))
        return true;
    // The text is walked by hand because the whole of it must be a number, while leadingDouble is
    // content with a prefix. "1e999" is consumed to its end and overflows, so it passes; "1e999x"
    // stops early and "12" is finite, so both fail.
    size_t i = 0, digits = 0;
    while (i < t.size() && csstext::isDigit(t[i]))
        ++i, ++digits;
    if (i < t.size() && t[i] == '.')
        for (++i; i < t.size() && csstext::isDigit(t[i]); ++i)
            ++digits;
    if (digits == 0)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-'))
            ++j;
        size_t expStart = j;
        while (j < t.size() && csstext::isDigit(t[j]))
            ++j;
        // An exponent mark without digits, as in "1e", is no number.
        if (j == expStart)
            return false;
        i = j;
    }
    return i == t.size() && std::isinf(csstext::leadingDouble(t));
}

// A prefix test that respects case; a text shorter than twelve characters simply compares unequal.
bool isBezier(View text) {
    return text.substr(0, 12) == "cubic-bezier";
}

// hf_strtof: a piece with "%" is its leading integer per hundred, any other its leading number.
float pieceNumber(View piece) {
    // The percent branch drops a fraction: "12.5%" gives 12 / 100 = 0.12.
    if (piece.find('%') != View::npos)
        return (float)csstext::leadingInt(piece) / 100.0f;
    return (float)csstext::leadingDouble(piece);
}

float clampUnit(float v) {
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

void timingFromView(H5CssAnimationTimeingFunction& fn, View text, bool resolveNames) {
    // A full reset also marks the coefficients stale and forgets the last solution, so nothing of
    // the former curve survives. A text that cannot be read leaves these default points, which are
    // those of "ease".
    fn = H5CssAnimationTimeingFunction();
    if (isBezier(text)) {
        float p[4] = {};
        size_t n = bezierPieces(text, [&](size_t i, View piece) {
            // The y values are clamped as well, so a written 1.5 becomes 1 and the curve cannot
            // overshoot. With x1 and x2 in [0, 1], x(t) does not fall, which the bisection in
            // refineRoot depends on.
            if (i < 4)
                p[i] = clampUnit(pieceNumber(piece));
        });
        // Fewer than four pieces keep the default curve as a whole; further pieces are ignored
        // here, though isValidView refuses them.
        if (n >= 4)
            fn.x1 = p[0], fn.y1 = p[1], fn.x2 = p[2], fn.y2 = p[3];
        return;
    }
    // The second pass runs without names, so the recursion ends after one level.
    if (resolveNames)
        if (const char* canonical = cssKeywordLookup(gDefCssAnimationTimingFunctions, text))
            timingFromView(fn, canonical, false);
}

} // namespace

// Has no length to go by: a table without its ending null pair would be read past its end. The
// result points at the table's own text and needs no freeing.
const char* cssKeywordLookup(const H5CssKeywordPair* table, View text) {
    for (const H5CssKeywordPair* k = table; k->keyword; ++k)
        if (equalsNoCase(text, k->keyword))
            return k->canonical;
    return nullptr;
}

// An integer is taken as it stands and not checked against the table, so "7" gives 7 even where no
// keyword maps to it.
template <const H5CssKeywordPair* Table, int32_t Default>
int32_t H5CssAnimationKeyword<Table, Default>::fromView(View text) {
    if (isIntegerText(text))
        return csstext::leadingInt(text);
    if (const char* canonical = cssKeywordLookup(Table, text))
        return csstext::leadingInt(canonical);
    return Default;
}

template <const H5CssKeywordPair* Table, int32_t Default>
bool H5CssAnimationKeyword<Table, Default>::isValidView(View text) {
    // Comparing the table's address singles out the iteration count at compile time. For the other
    // properties a bare "1" is not valid, although fromView would read it.
    if (Table == gDefCssAnimationIterationCounts && isIntegerText(text))
        return true;
    return cssKeywordLookup(Table, text) != nullptr;
}

// Adds one step to the keyword reading: after the integer and "infinite" have failed, a number
// that is not finite gives -1. "2.5" passes none of the steps and gives 1.
int32_t H5CssAnimationIterationCount::countFromView(View text) {
    if (isIntegerText(text))
        return csstext::leadingInt(text);
    if (const char* canonical = cssKeywordLookup(gDefCssAnimationIterationCounts, text))
        return csstext::leadingInt(canonical);
    if (notFiniteNumberText(text))
        return -1;
    return 1;
}

// The member bodies are in this file only, so other files link against these instantiations; a new
// table or default needs its own line here.
template class H5CssAnimationKeyword<gDefCssAnimationDirections, 0>;
template class H5CssAnimationKeyword<gDefCssAnimationPlayStates, 0>;
template class H5CssAnimationKeyword<gDefCssAnimationFillModes, 0>;
template class H5CssAnimationKeyword<gDefCssAnimationIterationCounts, 1>;

void H5CssAnimationTimeingFunction::create(H5CssAnimationTimeingFunction& fn, const stringT& text) {
    timingFromView(fn, View(text.c_str(), text.size()), true);
}

void H5CssAnimationTimeingFunction::createView(H5CssAnimationTimeingFunction& fn, View text) {
    timingFromView(fn, text, true);
}

// Names only: a written cubic-bezier text returns false, and canonical is then left as it was.
bool H5CssAnimationTimeingFunction::resolve(stringT& canonical, const stringT& text) {
    const char* c = cssKeywordLookup(gDefCssAnimationTimingFunctions, View(text.c_str(), text.size()));
    if (c)
        canonical = c;
    return c != nullptr;
}

bool H5CssAnimationTimeingFunction::isValidView(View text) {
    // Counts the arguments without reading them, so their values play no part in validity.
    if (isBezier(text))
        return bezierPieces(text, [](size_t, View) {}) == 4;
    return cssKeywordLookup(gDefCssAnimationTimingFunctions, text) != nullptr;
}

bool H5CssAnimationTimeingFunction::isValid(const stringT& text) {
    return isValidView(View(text.c_str(), text.size()));
}

// Expands the Bézier form with end points 0 and 1 into ax·t³ + bx·t² + cx·t, and y likewise. For
// the default x1 = x2 = 0.25 this gives cx = 0.75, bx = -0.75 and ax = 1, which sum to 1 at t = 1.
void H5CssAnimationTimeingFunction::computeCoefficients() {
    cx = 3.0f * x1;
    bx = 3.0f * x2 - 6.0f * x1;
    ax = 1.0f - 3.0f * x2 + 3.0f * x1;
    cy = 3.0f * y1;
    by = 3.0f * y2 - 6.0f * y1;
    ay = 1.0f - 3.0f * y2 + 3.0f * y1;
    stale = false;
    // NaN equals nothing, so getTByX cannot return a solution of the former curve.
    lastX = NAN;
}

namespace {

bool inUnit(float t) {
    return t >= 0.0f && t <= 1.0f; // false for NaN
}

// Real cube root as pow of the magnitude with the sign put back (NaN for 0).
float signedCbrt(float y) {
    // pow gives NaN for a negative base with this exponent, hence the magnitude: -8 gives 2 · -1 =
    // -2.
    double m = std::fabs((double)y);
    return (float)(std::pow(m, 1.0 / 3.0) * (double)(y / (float)m));
}

} // namespace

// Shengjin's formulas for the root of a·t³ + b·t² + c·t − x = 0, in single precision; NaN when no root lies in
// [0, 1].
float H5CssAnimationTimeingFunction::solveShengjin(float x) const {
    const double kEps = 1e-6;
    const float a = ax, b = bx, c = cx;
    // The constant term is -x, which turns the usual minus signs before it into plus signs in B
    // and C.
    const float A = b * b - 3.0f * a * c;
    const float B = b * c + 9.0f * a * x;
    const float C = c * c + 3.0f * b * x;
    const float D = B * B - 4.0f * A * C;
    const float nan = NAN;
    // Triple root. Should a be 0 as well, the quotient is not a finite number and inUnit turns it
    // down.
    if (std::fabs((double)A) < kEps && std::fabs((double)B) < kEps) {
        float t = -b / (3.0f * a);
        return inUnit(t) ? t : nan;
    }
    // A double root and a simple one; the simple one is tried first.
    if (std::fabs((double)D) < kEps) {
        float K = B / A;
        float t1 = K - b / a;
        float t2 = -K / 2.0f;
        return inUnit(t1) ? t1 : inUnit(t2) ? t2 : nan;
    }
    if ((double)D > kEps) {
        float s = std::sqrt(D);
        // These locals hide the control points of the same names. With the default curve and x =
        // 0.5, D is about 11.7 and the single real root comes out near 0.70.
        float y1 = A * b + 3.0f * a * (s - B) / 2.0f;
        float y2 = A * b + 3.0f * a * (-B - s) / 2.0f;
        float t = (-b - signedCbrt(y1) - signedCbrt(y2)) / (3.0f * a);
        return inUnit(t) ? t : nan;
    }
    if ((double)D < -kEps) {
        const double kSqrt3 = 1.7320508075688772;
        float r = std::sqrt(A);
        // Three real roots, found by angle and tried in turn. For "linear" at x = 0.5, a = -2, b =
        // 3, c = 0 give theta = 90°; t1 = 1.37 and t2 = -0.37 fall outside, and t3 = 0.5 is taken.
        float theta = std::acos((2.0f * A * b - 3.0f * a * B) / (2.0f * A * r));
        float cs = std::cos(theta / 3.0f);
        float sn = std::sin(theta / 3.0f);
        float t1 = (-b - 2.0f * r * cs) / (3.0f * a);
        if (inUnit(t1))
            return t1;
        float t2 = (float)((((double)cs + kSqrt3 * (double)sn) * (double)r - (double)b) / (3.0 * (double)a));
        if (inUnit(t2))
            return t2;
        float t3 = (float)((((double)cs - kSqrt3 * (double)sn) * (double)r - (double)b) / (3.0 * (double)a));
        if (inUnit(t3))
            return t3;
    }
    return nan;
}

float H5CssAnimationTimeingFunction::getTByX(float x) {
    // Must come before the lastX test, because recomputing is what clears lastX.
    updateCoefficients();
    // x(t) rises from 0 to 1 on [0, 1]: an x outside has no root there and gets the nearer end.
    if (!(x > 0.0f))
        return 0.0f; // NaN too
    if (x >= 1.0f)
        return 1.0f;
    if (x == lastX)
        return lastT;
    // When the formulas find no root, NaN fails t == t and the refinement starts from the middle.
    float t = solveShengjin(x);
    lastT = refineRoot(t == t ? t : 0.5f, x);
    lastX = x;
    return lastT;
}

// The formulas lose digits in single precision (near the ends and where x(t) is flat) and can miss or mistake the
// root when the cubic all but drops a degree. A few Newton steps in double on [0, 1], each kept only while it brings
// x(t) closer to x; bisection, which always finds the root of the rising x(t), when they do not get there.
float H5CssAnimationTimeingFunction::refineRoot(float root, float x) const {
    // Derived again from the control points in double, since the stored float coefficients would
    // carry their rounding into the residual.
    const double c = 3.0 * x1, b = 3.0 * x2 - 6.0 * x1, a = 1.0 - 3.0 * x2 + 3.0 * x1;
    auto residual = [&](double t) { return ((a * t + b) * t + c) * t - x; };
    double t = root;
    double r = residual(t);
    for (int i = 0; i < 3; ++i) {
        double slope = (3.0 * a * t + 2.0 * b) * t + c;
        // Done once the step would move t by less than a float can show (r = 0 included).
        if (!(std::fabs(r) > 1e-8 * std::fabs(slope)) || !(std::fabs(slope) > 1e-12))
            break;
        double next = t - r / slope;
        next = next < 0.0 ? 0.0 : next > 1.0 ? 1.0 : next;
        double rn = residual(next);
        if (!(std::fabs(rn) < std::fabs(r)))
            break;
        t = next, r = rn;
    }
    // Halving [0, 1] gets below 1e-12 after 40 rounds, so the limit of 48 is only a backstop.
    if (std::fabs(r) > 1e-6) {
        double lo = 0.0, hi = 1.0;
        for (int i = 0; i < 48 && hi - lo > 1e-12; ++i) {
            double mid = 0.5 * (lo + hi);
            (residual(mid) < 0.0 ? lo : hi) = mid;
        }
        t = 0.5 * (lo + hi);
    }
    return (float)t;
}

// At the ends the polynomial gives exactly the curve's end points: t = 0 yields 0, and at t = 1
// the three coefficients sum to 1.
float H5CssAnimationTimeingFunction::getYByX(float x) {
    double t = getTByX(x);
    const double c = 3.0 * y1, b = 3.0 * y2 - 6.0 * y1, a = 1.0 - 3.0 * y2 + 3.0 * y1;
    return (float)(c * t + (b * t * t + a * t * t * t));
}

float H5CssAnimationTimeingFunction::getPhase(float time, float duration, float delay, int iterations,
                                              const H5CssAnimationDirection& direction) const {
    // A negative delay starts the run partway.
    if (delay != delay)
        delay = 0.0f;
    float e = time - delay;
    // Written as a negation so that a NaN time also counts as not started.
    if (!(e >= 0.0f))
        return 0.0f;
    // No duration: a run that never ends stays at its start, a counted one is over at once.
    if (!(duration > 0.0f))
        return iterations < 0 ? 0.0f : 1.0f;
    // With duration 2, delay 1 and time 4.5, p is 3.5 / 2 = 1.75, the second iteration. Played
    // normally the phase is 0.75; alternating it is 2 - 1.75 = 0.25. With a count of 1 the run is
    // already over.
    float p = e / duration;
    if (!std::isfinite(p))
        return 1.0f;
    int n = csstext::truncToInt(p);
    // A count of 0 is over as soon as the delay has passed, since n starts at 0.
    if (iterations >= 0 && n >= iterations)
        return 1.0f;
    if ((int)direction == 1 && (n & 1)) {
        float r = std::fmod(p, 2.0f);
        return r >= 1.0f ? 2.0f - r : r;
    }
    return std::fmod(p, 1.0f);
}

float H5CssAnimationTimeingFunction::getAlpha(float phase, float from, float to) const {
    // The negated range test catches NaN too, which the correction below turns into 0.
    if (!(phase >= 0.0f && phase <= 1.0f)) {
        TW_LOGE("H5CssAnimationTimeingFunction: phase %f outside [0, 1]", (double)phase);
        bx::debugBreak();
        phase = phase > 1.0f ? 1.0f : phase >= 0.0f ? phase : 0.0f;
    }
    // Equal key times would divide by zero, so they act as a step at that time. Otherwise the
    // result is not clamped: a phase before from gives a negative value.
    if (to == from)
        return phase >= to ? 1.0f : 0.0f;
    return (phase - from) / (to - from);
}

void H5CssDisplayTransition::create(H5CssDisplayTransition& settings, const stringT& timingFunction,
                                    const stringT& rate) {
    // Set whatever the two texts hold: calling create is what puts the settings in force, even
    // with both empty.
    settings.ease = true;
    H5CssAnimationTimeingFunction::create(settings.timingFunction, timingFunction);
    double r = rate.empty() ? 0.3 : csstext::leadingDouble(View(rate.c_str(), rate.size()));
    settings.rate = std::isfinite(r) && r > 0.0 ? (float)r : 0.0f;
    settings.lastValue = 0;
}

// Hands back a copy, so the result does not follow later changes to the node. A null node gives
// the defaults.
H5CssDisplayTransition findDisplayTransition(const IH5DisplayTransitionNode* node) {
    for (; node; node = node->parentTransitionNode())
        if (node->displayTransition().isEase())
            return node->displayTransition();
    return H5CssDisplayTransition();
}

bool hasEaseDisplayTransition(const IH5DisplayTransitionNode* node, bool self) {
    // Without self the walk starts at the parent; a null node, or one without a parent, gives
    // false.
    if (node && !self)
        node = node->parentTransitionNode();
    for (; node; node = node->parentTransitionNode())
        if (node->displayTransition().isEase())
            return true;
    return false;
}

} // namespace tovri
