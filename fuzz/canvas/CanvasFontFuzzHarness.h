#pragma once
// One fuzz input as the text a page script gives a canvas context's font (a page with a doctype reads it as the
// font shorthand). What the reader answers must hold: a size finite and above 0, a weight of 1 to 1000, a line
// height finite and above 0, a family that is not empty and has no blank at either end; it aborts otherwise.
// The answer, asserted by the seed replay test: 1 when the text is a font, 0 when not.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/html/media/CanvasFont.h"

namespace tovri::fuzz {

inline size_t canvasFontFuzzOne(const uint8_t* data, size_t size) {
    CanvasFontSpec spec;
    if (!hf_parseCanvasFont(std::string_view(reinterpret_cast<const char*>(data), size), spec))
        return 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    if (!(spec.size > 0.0f) || !std::isfinite(spec.size) || !(spec.lineHeight > 0.0f) ||
        !std::isfinite(spec.lineHeight) || spec.weight < 1 || spec.weight > 1000 || spec.family.empty() ||
        blank(spec.family.front()) || blank(spec.family.back()))
        abort();
    return 1;
}

} // namespace tovri::fuzz
