#pragma once
// A resolved font of an element: family, size in px, weight, italic flag, text decoration, and the drawing
// interface's font handle with its metrics.

#include "TwDrawTypes.h"
#include "common/private/stringT.h"

namespace tovri {

struct FontItem {
    // Bits of decoration.
    static constexpr unsigned kUnderline = 1;
    static constexpr unsigned kLineThrough = 2;
    static constexpr unsigned kOverline = 4;

    stringT family; // empty: the default family
    int size = 16;
    int weight = 400;
    int italic = 0;
    unsigned decoration = 0;
    // The drawing interface's font, null when there is none (text then measures by its size alone).
    unsigned int* handle = nullptr;
    FontMetrics metrics;
};

} // namespace tovri
