#pragma once
// The window's built-in pages as compiled pages: the blank page and the not-found page.

#include <cstddef>
#include <cstdint>

namespace tovri {

extern const uint8_t kBlankPage[];
extern const size_t kBlankPageSize;
extern const uint8_t kNotFoundPage[];
extern const size_t kNotFoundPageSize;

} // namespace tovri
