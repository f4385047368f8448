#pragma once
// The size a web page's replaced element (canvas, video) lays out at from its natural size and the sides its style
// fixes; the layout kit's measure modes.

#include "core/html/style/H5CssLayout.h"

namespace tovri {

// A replaced element's size when nothing else gives one.
constexpr int kDefaultObjectWidth = 300;
constexpr int kDefaultObjectHeight = 150;

// natW × natH is the natural size; with ratio, a side the style fixes keeps its proportions, else the other side
// stays natural (a video without a frame: 300 × 150 and no ratio).
inline size replacedSize(float natW, float natH, bool ratio, float width, H5CssLayout::measure_mode widthMode,
                         float height, H5CssLayout::measure_mode heightMode) {
    const bool fixedW = widthMode == YGMeasureModeExactly, fixedH = heightMode == YGMeasureModeExactly;
    if (fixedW && fixedH)
        return size{width, height};
    if (fixedW)
        return size{width, ratio && natW > 0.0f ? width * natH / natW : natH};
    if (fixedH)
        return size{ratio && natH > 0.0f ? height * natW / natH : natW, height};
    return size{natW, natH};
}

} // namespace tovri
