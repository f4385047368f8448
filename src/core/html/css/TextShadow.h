#pragma once
// One text shadow: whole-pixel offsets, a blur radius and a colour.

#include <cstdint>

#include "core/html/css/H5CssString.h"
#include "core/html/css/WebColor.h"

namespace tovri {

struct TextShadow {
    int16_t x = 0;
    int16_t y = 0;
    float blur = 0.0f;
    WebColor color = WebColor::kBlack;

    // "x y", "x y colour" or "x y blur colour"; a colour may also come first. Anything else gives the start values.
    static TextShadow fromString(const char* text);
    // Keyframes of text-shadow carry no parsed value: the shadow keeps what it holds.
    static void create(TextShadow& out, const stringT& text);

    bool isValid() const;
};

} // namespace tovri
