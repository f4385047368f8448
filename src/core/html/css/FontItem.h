#pragma once
// A resolved font as the document's font cache holds it: the drawing interface's handle, the pixel size, the
// weight, the decoration flags, the style and the metrics the drawing interface filled.

#include "TwDrawTypes.h"

namespace tovri {

struct FontItem {
    // Bits of decoration.
    static constexpr unsigned kUnderline = 1;
    static constexpr unsigned kLineThrough = 2;
    static constexpr unsigned kOverline = 4;

    unsigned int* font = nullptr; // null without a drawing interface
    int size = 16;
    int weight = 400;
    unsigned int decoration = 0;
    font_style style = font_style_normal;
    FontMetrics metrics;
    // Standards mode: ascent and descent (positive) rounded from the face's exact metrics as browsers round them;
    // negative when not known.
    float lineAscent = -1.0f;
    float lineDescent = -1.0f;
};

} // namespace tovri
