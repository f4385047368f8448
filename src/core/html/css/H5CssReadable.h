#pragma once
// Whether the engine can read a declared value: parsed sheets and style texts drop a declaration it cannot, so an
// earlier declaration of the same property stands (the fallback pattern of CSS).

#include <string_view>

#include "common/private/stringT.h"
#include "core/html/css/H5CssText.h"

namespace tovri {

// False for a value the engine cannot read: one that calls a function no reader knows (var(), calc(), min(), max(),
// clamp(), env(), the conic gradients; a linear or radial gradient outside a background, or one that does not
// read), and, for the properties with typed readers (lengths, colours, keywords, numbers and
// the box and border shorthands), one whose tokens are not of the property's type. Custom properties ("--x"), names
// without a typed reader and the CSS-wide keywords are always readable. name is lower case.
bool cssValueReadable(std::string_view name, std::string_view value);

// A number: a sign, digits with at most one point, at least one digit; unit is the rest of the token.
bool cssSplitNumber(std::string_view token, std::string_view& unit);

// One of the length units the engine reads (px, em, rem, ex, in, cm, mm, pt, pc, vw, vh, vmin, vmax), in any case.
bool cssIsLengthUnit(std::string_view unit);

// A negative number in a value of a property that takes none (sizes, paddings, border widths, flex factors).
bool cssNegativeRefused(std::string_view name, std::string_view value);

// The value calls var() (in any case) outside quotes.
bool cssCallsVar(std::string_view value);
// The value with each var() replaced: lookup(name, text) gives the text of a custom property (true) or finds none
// (false), when the fallback after the name's comma stands in; false when a var() has neither.
template <class Lookup> bool cssSubstituteVars(std::string_view value, stringT& out, Lookup&& lookup);

// Keywords, units, function and colour names are read in any case: the value with ASCII letters lowered outside
// quotes, url(...) and the names var() reads into out, and true, when a letter changed; the functions with capitals in
// their names take their written spelling. Values whose words may be names of the page's
// (custom properties, font families, animation names, generated content) are kept as written. name is lower case.
bool cssFoldCase(std::string_view name, std::string_view value, stringT& out);
// The written spelling of a CSS function whose name has capitals ("TRANSLATEX", "translatex": "translateX"), or null
// for the others (which fold to lower case).
const char* cssFunctionSpelling(std::string_view name);
// A property whose value the engine reads as keywords, lengths, colours or numbers (those with typed readers, and
// display, the text and animation keywords): one whose value any write may fold to lower case.
bool cssTakesKeywords(std::string_view name);

// The next var( at or after from, outside quotes, as the index of its "(" (npos: none).
size_t cssNextVar(std::string_view value, size_t from);

template <class Lookup> bool cssSubstituteVars(std::string_view value, stringT& out, Lookup&& lookup) {
    size_t at = 0;
    for (size_t open = cssNextVar(value, 0); open != std::string_view::npos; open = cssNextVar(value, at)) {
        size_t depth = 0, close = std::string_view::npos, comma = std::string_view::npos;
        for (size_t i = open; i < value.size(); ++i) {
            const char c = value[i];
            if (c == '"' || c == '\'') {
                const size_t end = value.find(c, i + 1);
                if (end == std::string_view::npos)
                    break;
                i = end;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                close = i;
                break;
            } else if (c == ',' && depth == 1 && comma == std::string_view::npos) {
                comma = i;
            }
        }
        // An unclosed var() runs to the end of the value, as at the end of a declaration.
        const size_t end = close == std::string_view::npos ? value.size() : close;
        const std::string_view name =
            csstext::trim(value.substr(open + 1, (comma == std::string_view::npos ? end : comma) - open - 1));
        out.appendBytes(value.data() + at, open - 3 - at);
        if (!lookup(name, out)) {
            if (comma == std::string_view::npos)
                return false;
            // The fallback may itself call var().
            const std::string_view fallback = csstext::trim(value.substr(comma + 1, end - comma - 1));
            if (!cssSubstituteVars(fallback, out, lookup))
                return false;
        }
        at = close == std::string_view::npos ? value.size() : close + 1;
    }
    out.appendBytes(value.data() + at, value.size() - at);
    return true;
}

} // namespace tovri
