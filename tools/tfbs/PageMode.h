#pragma once
// The layout mode a page asks for by how its source begins.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tfbs {

// The values of the compiled page's mode field: 0 is the engine's own model (every element a flex box), the value
// of pages compiled before the field existed; 1 lays the page out as the web does (block and inline flow).
enum class PageMode : uint8_t { kEngine = 0, kStandards = 1 };

// Where the source's HTML document type declaration `<!DOCTYPE html ...>` (any case) starts and ends (one past its
// `>`), when only a byte-order mark, white space and comments come before it; false otherwise.
bool findHtmlDoctype(std::string_view text, size_t& begin, size_t& end);

// kStandards for a source that opens with the HTML document type declaration, else kEngine.
PageMode pageModeOf(std::string_view text);

} // namespace tfbs
