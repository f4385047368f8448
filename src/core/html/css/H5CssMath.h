#pragma once
// The math functions of CSS values: calc(), min(), max() and clamp() worked out to one dimension where their terms
// share a unit (the absolute lengths count as pixels, the angles as degrees, the times as seconds).

#include <string_view>

#include "common/private/stringT.h"

namespace tovri {

// The value calls calc(), min(), max() or clamp() (any case) outside quotes and url().
bool cssCallsMath(std::string_view value);

// The value with each math function replaced by its result ("calc(2 * 4px + 1px)": "9px") into out. False when one
// cannot be worked out here: a syntax error, a division by zero, or terms of different units ("100% - 20px"); out
// is then unspecified.
bool cssResolveMath(std::string_view value, stringT& out);

// The value calls env() (any case) outside quotes and url().
bool cssCallsEnv(std::string_view value);

// The value with each env() replaced by the variable's value into out: the safe-area insets are 0px, every other
// name takes the fallback (which may call env() again). False when a name without a fallback is asked for (the
// declaration is then invalid where it is used).
bool cssResolveEnv(std::string_view value, stringT& out);

} // namespace tovri
