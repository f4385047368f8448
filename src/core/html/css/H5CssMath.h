#pragma once
// The math functions of CSS values: calc(), min(), max() and clamp() worked out to one dimension where their terms
// share a unit (the absolute lengths count as pixels, the angles as degrees, the times as seconds).

#include <string_view>

#include "common/private/stringT.h"

namespace tovri {
class H5CssLength;
}

namespace tovri {

// The value calls calc(), min(), max() or clamp() (any case) outside quotes and url().
bool cssCallsMath(std::string_view value);

// The value with each math function replaced by its result ("calc(2 * 4px + 1px)": "9px") into out. False when one
// cannot be worked out here: a syntax error, a division by zero, or terms of different units ("100% - 20px"); out
// is then unspecified.
bool cssResolveMath(std::string_view value, stringT& out);

// calc(), min(), max() or clamp() of lengths and percentages in two or more units ("calc(100% - 20px)",
// "min(100%, 600px)", "calc(50% + 1em)") as a formula of the layout kit's table, its terms in px, % and the relative
// units as written; -1 when the call is no such one (or a whole function call text is not given).
int cssMixedLengthFormula(std::string_view call);

// The sizes the relative units of a formula take.
struct CssUnitSizes {
    float fontSize = 16.0f;
    float rootFontSize = 16.0f;
    float viewportWidth = 0.0f;
    float viewportHeight = 0.0f;
};

// The formula with its relative units taken to pixels: a formula of px and % only, or, when no percentage is left,
// its value as a plain number of pixels (*pixels set, the result -1). -1 too for a number that is no formula.
int cssFormulaInPixels(float formula, const CssUnitSizes& sizes, float* pixels);

// The formula with px pixels added (a formula of the same kind); -1 when there is none.
int cssFormulaPlus(float formula, float px);

// The sum of the lengths (px, % or formulas; keywords and unset ones count nothing) as a formula; -1 when none of
// them takes a share of a base (or the sum is too long).
int cssFormulaOfSum(const H5CssLength* const* parts, int count);

// The formula as Chromium writes it: "calc(100% - 20px)", "min(100%, 600px)", "clamp(200px, 50%, 800px)".
stringT cssFormulaText(float formula);

// The value calls env() (any case) outside quotes and url().
bool cssCallsEnv(std::string_view value);

// The value with each env() replaced by the variable's value into out: the safe-area insets are 0px, every other
// name takes the fallback (which may call env() again). False when a name without a fallback is asked for (the
// declaration is then invalid where it is used).
bool cssResolveEnv(std::string_view value, stringT& out);

} // namespace tovri
