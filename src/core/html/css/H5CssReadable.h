#pragma once
// Whether the engine can read a declared value: parsed sheets and style texts drop a declaration it cannot, so an
// earlier declaration of the same property stands (the fallback pattern of CSS).

#include <string_view>

namespace tovri {

// False for a value the engine cannot read: one that calls a function no reader knows (var(), calc(), min(), max(),
// clamp(), env(), the gradients), and, for the properties with typed readers (lengths, colours, keywords, numbers and
// the box and border shorthands), one whose tokens are not of the property's type. Custom properties ("--x"), names
// without a typed reader and the CSS-wide keywords are always readable. name is lower case.
bool cssValueReadable(std::string_view name, std::string_view value);

} // namespace tovri
