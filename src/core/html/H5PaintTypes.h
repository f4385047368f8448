#pragma once
// Plain records of the drawing interface that the style code fills: rectangles, sizes, corner radii and
// nine-slice descriptions.

#include <cstdint>

namespace tovri {

struct point {
    float x = 0.0f;
    float y = 0.0f;
};

struct size {
    float width = 0.0f;
    float height = 0.0f;
};

struct position {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// Four corners: top-left, top-right, bottom-right, bottom-left; each an x and a y radius.
struct BorderRadiuses {
    point topLeft;
    point topRight;
    point bottomRight;
    point bottomLeft;
};

enum border_image_repeat : int32_t {
    border_image_repeat_stretch = 0,
    border_image_repeat_repeat = 1,
};

// Nine-slice description; in force only when all four insets are non-zero.
struct ImageSlice {
    border_image_repeat repeat = border_image_repeat_stretch;
    int model = 0; // 0 fill: the middle part is drawn; 1 border: it is not
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

enum BackgroundRepeat : int32_t {
    BackgroundRepeat_repeat = 0,
    BackgroundRepeat_repeatX = 1,
    BackgroundRepeat_repeatY = 2,
    BackgroundRepeat_noRepeat = 3,
};

enum BackgroundAttachment : int32_t {
    BackgroundAttachment_scroll = 0,
    BackgroundAttachment_fixed = 1,
};

} // namespace tovri
