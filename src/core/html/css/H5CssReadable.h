#pragma once
// Whether the engine can read a declared value: parsed sheets and style texts drop a declaration it cannot, so an
// earlier declaration of the same property stands (the fallback pattern of CSS).

#include <string_view>

#include "common/private/stringT.h"

namespace tovri {

// False for a value the engine cannot read: one that calls a function no reader knows (var(), calc(), min(), max(),
// clamp(), env(), the gradients), and, for the properties with typed readers (lengths, colours, keywords, numbers and
// the box and border shorthands), one whose tokens are not of the property's type. Custom properties ("--x"), names
// without a typed reader and the CSS-wide keywords are always readable. name is lower case.
bool cssValueReadable(std::string_view name, std::string_view value);

// Keywords, units, function and colour names are read in any case: the value with ASCII letters lowered outside
// quotes and url(...) into out, and true, when a letter changed. Values whose words may be names of the page's
// (custom properties, font families, animation names, generated content) are kept as written. name is lower case.
bool cssFoldCase(std::string_view name, std::string_view value, stringT& out);
// A property whose value the engine reads as keywords, lengths, colours or numbers (those with typed readers, and
// display, the text and animation keywords): one whose value any write may fold to lower case.
bool cssTakesKeywords(std::string_view name);

} // namespace tovri
