/* Plain records of the drawing interface (IHostDraw.h): geometry, colours, corner radii, nine-slice
   descriptions, clips and the small keyword types its operations take. A host that paints views itself reads
   them with this exact layout. The drawing interface is C++ only, and so are these records: in C the header
   declares nothing. */
#pragma once

#include <stdint.h>

#include "TwExport.h"

#ifdef __cplusplus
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

// 2-D affine transform: (x, y) maps to (a·x + c·y + tx, b·x + d·y + ty); turns counts whole turns of rotation
// that the linear part cannot show. The identity by default.
struct matrix {
    float a = 1.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 1.0f;
    float tx = 0.0f;
    float ty = 0.0f;
    int32_t turns = 0;

    point apply(float x, float y) const { return point{a * x + c * y + tx, b * x + d * y + ty}; }

    // Scale, rotation in degrees (full turns included), the remaining linear part and the translation.
    struct decomposition {
        float scaleX = 1.0f;
        float scaleY = 1.0f;
        float angle = 0.0f;
        float ra = 1.0f;
        float rb = 0.0f;
        float rc = 0.0f;
        float rd = 1.0f;
        float translateX = 0.0f;
        float translateY = 0.0f;
    };
    // Split into scale, rotation and the rest; blend two matrices by their decompositions (only the six floats
    // of the result are defined).
    TW_EXPORT void decompose(decomposition& out) const;
    TW_EXPORT static matrix interpolate(const matrix& from, const matrix& to, float t);
};

// Four bytes blue, green, red, alpha (0xAARRGGBB as a little-endian word).
struct color {
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    uint8_t a = 255;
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
    border_image_repeat repeat = border_image_repeat_stretch; // every value other than 1 stretches
    int model = 0;                                            // 0 fill: the middle part is drawn; 1 border: it is not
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

enum BorderStyle : int32_t {
    BorderStyle_none = 0,
    BorderStyle_hidden = 1,
    BorderStyle_dotted = 2,
    BorderStyle_dashed = 3,
    BorderStyle_solid = 4,
    BorderStyle_double = 5,
    BorderStyle_groove = 6,
    BorderStyle_ridge = 7,
    BorderStyle_inset = 8,
    BorderStyle_outset = 9,
};

// Indexes the font manager's style names.
enum font_style : int32_t {
    font_style_normal = 0,
    font_style_italic = 1,
};

// Pixel format of raw image bytes.
enum EPixelFormat : int32_t {
    EPixelFormat_RGBA8 = 0, // red, green, blue, alpha; rows packed (width × height × 4 bytes)
};

// What a drawing interface tells the window once, when the view is initialised.
struct Capability {
    uint8_t allowSkipPaint = 0; // non-zero: the window may skip unchanged frames
    uint8_t reserved = 0;
};
static_assert(sizeof(Capability) == 2, "Capability is two bytes");

// Filled by createFont: truncated pixels at the requested size.
struct FontMetrics {
    int16_t height = 0;  // ascender line to descender line
    int16_t ascent = 0;  // baseline up to the ascender line (positive)
    int16_t descent = 0; // baseline to the descender line (negative below it)
};

// An off-screen drawing target; only its implementation knows its contents (the engine passes it back unread).
struct IHFFrameBuffer;

// A clip: a rectangle under a matrix, with the transformed corners and their bounding box for hosts.
struct ClipRegion {
    static constexpr float kLowest = -3.4028235e38f;

    position bounds{kLowest, kLowest, 0.0f, 0.0f};
    point corners[32];
    int32_t cornerCount = 0;
    matrix transform;
    position rect{kLowest, kLowest, 0.0f, 0.0f};

    void reset() { *this = ClipRegion(); }

    void set(const matrix& m, const position& r) {
        reset();
        corners[0] = m.apply(r.x, r.y);
        corners[1] = m.apply(r.x + r.width, r.y);
        corners[2] = m.apply(r.x + r.width, r.y + r.height);
        corners[3] = m.apply(r.x, r.y + r.height);
        float minX = corners[0].x, minY = corners[0].y, maxX = minX, maxY = minY;
        for (int i = 1; i < 4; ++i) {
            minX = corners[i].x < minX ? corners[i].x : minX;
            minY = corners[i].y < minY ? corners[i].y : minY;
            maxX = corners[i].x > maxX ? corners[i].x : maxX;
            maxY = corners[i].y > maxY ? corners[i].y : maxY;
        }
        bounds = position{minX, minY, maxX - minX, maxY - minY};
        cornerCount = 4;
        transform = m;
        rect = r;
    }
};

} // namespace tovri
#endif
