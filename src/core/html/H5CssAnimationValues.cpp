/*
 * Turns the words of the animation properties into numbers and curve control points, and tells
 * which words a property accepts. Tables map each keyword to a canonical text, and that text goes
 * through the same number or curve reading as text written by hand. Validators and readers are
 * separate paths: a reader falls back to a default where a validator would refuse.
 */
#include "core/html/H5CssAnimationValues.h"

#include "core/html/H5CssText.h"

namespace tovri {

using csstext::equalsNoCase;
using csstext::View;

const H5CssKeywordPair gDefCssAnimationDirections[] = {{"normal", "0"}, {"alternate", "1"}, {nullptr, nullptr}};
const H5CssKeywordPair gDefCssAnimationPlayStates[] = {{"running", "0"}, {"paused", "1"}, {nullptr, nullptr}};
const H5CssKeywordPair gDefCssAnimationFillModes[] = {
    {"none", "0"}, {"forwards", "1"}, {"backwards", "2"}, {"both", "3"}, {nullptr, nullptr}};
const H5CssKeywordPair gDefCssAnimationTimingFunctions[] = {
    {"linear", "cubic-bezier(0.0,0.0,1.0,1.0)"},        {"ease", "cubic-bezier(0.25,0.1,0.25,1.0)"},
    {"ease-in", "cubic-bezier(0.42,0.0,1.0,1.0)"},      {"ease-out", "cubic-bezier(0.0,0.0,0.58,1.0)"},
    {"ease-in-out", "cubic-bezier(0.42,0.0,0.58,1.0)"}, {nullptr, nullptr}};
const H5CssKeywordPair gDefCssAnimationIterationCounts[] = {{"infinite", "-1"}, {nullptr, nullptr}};

namespace {

// Looks at the characters alone, not at their order; "1.5" is refused for its dot.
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
    // The last ")" ends the arguments; without one, the rest of the text is taken.
    size_t close = text.rfind(')');
    if (close != View::npos)
        text = text.substr(0, close);
    // Pieces past the fourth are counted too, which lets the validator refuse five arguments.
    size_t count = 0;
    csstext::tokenize(text, ", \t\n", {}, "\"", [&](View piece) { each(count++, piece); });
    return count;
}

bool isBezier(View text) {
    return text.substr(0, 12) == "cubic-bezier";
}

// hf_strtof: a piece with "%" is its leading integer per hundred, any other its leading number.
float pieceNumber(View piece) {
    // "50%" gives 0.5.
    if (piece.find('%') != View::npos)
        return (float)csstext::leadingInt(piece) / 100.0f;
    return (float)csstext::leadingDouble(piece);
}

float clampUnit(float v) {
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

void timingFromView(H5CssAnimationTimeingFunction& fn, View text, bool resolveNames) {
    // The reset puts back the "ease" points and sets stale, so coefficients of an earlier curve
    // are not reused.
    fn = H5CssAnimationTimeingFunction();
    if (isBezier(text)) {
        float p[4] = {};
        size_t n = bezierPieces(text, [&](size_t i, View piece) {
            if (i < 4)
                p[i] = clampUnit(pieceNumber(piece));
        });
        // The points are taken together or not at all: with three pieces the curve stays "ease".
        if (n >= 4)
            fn.x1 = p[0], fn.y1 = p[1], fn.x2 = p[2], fn.y2 = p[3];
        return;
    }
    // The canonical texts start with "cubic-bezier", so the inner call takes the branch above and
    // the recursion ends after one step.
    if (resolveNames)
        if (const char* canonical = cssKeywordLookup(gDefCssAnimationTimingFunctions, text))
            timingFromView(fn, canonical, false);
}

} // namespace

const char* cssKeywordLookup(const H5CssKeywordPair* table, View text) {
    for (const H5CssKeywordPair* k = table; k->keyword; ++k)
        if (equalsNoCase(text, k->keyword))
            return k->canonical;
    return nullptr;
}

template <const H5CssKeywordPair* Table, int32_t Default>
int32_t H5CssAnimationKeyword<Table, Default>::fromView(View text) {
    // Integers win over keywords and are not checked against the table. For iteration counts "3"
    // gives 3, "infinite" goes through "-1" to -1, and an unknown word gives the default 1.
    if (isIntegerText(text))
        return csstext::leadingInt(text);
    if (const char* canonical = cssKeywordLookup(Table, text))
        return csstext::leadingInt(canonical);
    return Default;
}

template <const H5CssKeywordPair* Table, int32_t Default>
bool H5CssAnimationKeyword<Table, Default>::isValidView(View text) {
    // Only iteration counts accept bare integers here, so a shorthand does not take a number for a
    // direction or a fill mode.
    if (Table == gDefCssAnimationIterationCounts && isIntegerText(text))
        return true;
    return cssKeywordLookup(Table, text) != nullptr;
}

// The member bodies live here, so each table and default pair used as a base class in the header
// needs its instantiation.
template class H5CssAnimationKeyword<gDefCssAnimationDirections, 0>;
template class H5CssAnimationKeyword<gDefCssAnimationPlayStates, 0>;
template class H5CssAnimationKeyword<gDefCssAnimationFillModes, 0>;
template class H5CssAnimationKeyword<gDefCssAnimationIterationCounts, 1>;

void H5CssAnimationTimeingFunction::create(H5CssAnimationTimeingFunction& fn, const stringT& text) {
    timingFromView(fn, View(text.c_str(), text.size()), true);
}

bool H5CssAnimationTimeingFunction::resolve(stringT& canonical, const stringT& text) {
    const char* c = cssKeywordLookup(gDefCssAnimationTimingFunctions, View(text.c_str(), text.size()));
    // On failure canonical keeps its old text; a "cubic-bezier" text is no keyword and fails too.
    if (c)
        canonical = c;
    return c != nullptr;
}

bool H5CssAnimationTimeingFunction::isValidView(View text) {
    // Only the number of pieces is checked, not whether they are numbers.
    if (isBezier(text))
        return bezierPieces(text, [](size_t, View) {}) == 4;
    return cssKeywordLookup(gDefCssAnimationTimingFunctions, text) != nullptr;
}

bool H5CssAnimationTimeingFunction::isValid(const stringT& text) {
    return isValidView(View(text.c_str(), text.size()));
}

} // namespace tovri
