// Reference scenes drawn twice: with the vector renderer and with cairo's image surface.
// Shared by the comparison test and the benchmark.
#pragma once

#include <cairo.h>
#include <math.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tvr/tvr.h"

namespace scenes {

// Draws each scene once through tvr calls and once through cairo calls with the same coordinates,
// colours and widths, so that the two images can be compared. A change to one function of a pair
// therefore has to be made in the other too. paintCairo puts a white ground and a scale under a
// cairo scene, and cairoToRgba then unpacks the surface into bytes. The random boxes and lines
// start from fixed seeds, so equal arguments give equal content on each run.
constexpr double kPi = 3.14159265358979323846;

struct Rgba {
    double r, g, b, a;
};

inline TVRcolor tc(const Rgba& c) {
    return tvrRGBAf((float)c.r, (float)c.g, (float)c.b, (float)c.a);
}

// Deterministic values for the larger scenes.
struct Rng {
    uint32_t s;
    // A linear congruential step that wraps at 2^32. The low 8 bits are dropped because they
    // repeat with short periods, and the next 16 are divided by 65535, so both 0 and 1 can come
    // out. From seed 7 the state becomes 1025555898, the 16 bits 8381 and the result about 0.128.
    float next() {
        s = s * 1664525u + 1013904223u;
        return (float)((s >> 8) & 0xffff) / 65535.0f;
    }
};

// cairo text set as the renderer sets it: no hinting, grey antialiasing.
inline void cairoUnhintedText(cairo_t* cr) {
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    // Metrics hinting would round glyph advances to whole pixels and shift the text along the
    // line.
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);
}

// The benchmarks' box scene: 500 rounded, bordered boxes at random inside w x h.
struct Box {
    float x, y, w, h, r;
    Rgba fill, border;
};

inline std::vector<Box> randomBoxes(float width, float height) {
    std::vector<Box> out;
    Rng rng{7};
    for (int i = 0; i < 500; i++) {
        Box b;
        // Size is drawn before position, because the position's range depends on it. With the
        // first value 0.128 the width is about 38.95. The area has to be at least 100 x 70, or a
        // box could start at a negative coordinate.
        b.w = 30 + rng.next() * 70;
        b.h = 20 + rng.next() * 50;
        b.x = rng.next() * (width - b.w);
        b.y = rng.next() * (height - b.h);
        b.r = 2 + rng.next() * 10;
        // Braces evaluate from left to right, so the draws go to the channels in a fixed order.
        // Reordering the draws changes the boxes. Opacity lies between 0.5 and 1.
        b.fill = {rng.next(), rng.next(), rng.next(), 0.5 + rng.next() * 0.5};
        b.border = {rng.next() * 0.3, rng.next() * 0.3, rng.next() * 0.3, 1};
        out.push_back(b);
    }
    return out;
}

// The benchmarks' text: `count` lines of 100 characters of words drawn at random.
inline std::vector<std::string> randomLines(int count) {
    static const char* words[] = {"layout", "of", "the", "page", "renders", "text", "with", "glyphs", "and", "boxes",
                                  "quickly", "for", "each", "frame", "Lorem", "ipsum", "dolor", "sit", "amet,"};
    std::vector<std::string> out;
    Rng rng{23};
    for (int i = 0; i < count; i++) {
        std::string s;
        while (s.size() < 100) {
            // next() can return exactly 1, so the factor stays below 19: the index ends at 18, the
            // last word.
            s += words[(int)(rng.next() * 18.99f)];
            s += ' ';
        }
        // The last word can run past the limit; the cut makes the line exactly 100 bytes, even in
        // mid-word.
        s.resize(100);
        out.push_back(s);
    }
    return out;
}

// cairo path of a rounded rectangle with the renderer's bezier corners.
inline void cairoRoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Distance of a control point from the corner as a share of r. For r = 10 it sits 4.48 from
    // the corner and 5.52 from the end of the curve, the usual cubic approximation of a quarter
    // circle.
    const double k = 1.0 - 0.5522847493;
    // A larger radius would make neighbouring corners overlap; a 50 x 40 box is held to 20.
    r = fmin(r, fmin(w, h) * 0.5);
    cairo_move_to(cr, x, y + r);
    cairo_line_to(cr, x, y + h - r);
    cairo_curve_to(cr, x, y + h - r * k, x + r * k, y + h, x + r, y + h);
    cairo_line_to(cr, x + w - r, y + h);
    cairo_curve_to(cr, x + w - r * k, y + h, x + w, y + h - r * k, x + w, y + h - r);
    cairo_line_to(cr, x + w, y + r);
    cairo_curve_to(cr, x + w, y + r * k, x + w - r * k, y, x + w - r, y);
    cairo_line_to(cr, x + r, y);
    cairo_curve_to(cr, x + r * k, y, x, y + r * k, x, y + r);
    cairo_close_path(cr);
}

// Rounded rectangles, filled and bordered.
inline void roundedRectsTvr(TVRcontext* ctx) {
    const Rgba fills[] = {{0.9, 0.2, 0.2, 1}, {0.2, 0.6, 0.9, 1}, {0.1, 0.7, 0.3, 0.6}};
    for (int i = 0; i < 3; i++) {
        float x = 10 + i * 60.0f, y = 10 + i * 12.0f;
        tvrBeginPath(ctx);
        tvrRoundedRect(ctx, x, y, 50, 40, 4 + i * 6.0f);
        tvrFillColor(ctx, tc(fills[i]));
        tvrFill(ctx);
        tvrStrokeWidth(ctx, 3);
        tvrStrokeColor(ctx, tvrRGBAf(0.1f, 0.1f, 0.1f, 1));
        tvrStroke(ctx);
    }
}

inline void roundedRectsCairo(cairo_t* cr) {
    const Rgba fills[] = {{0.9, 0.2, 0.2, 1}, {0.2, 0.6, 0.9, 1}, {0.1, 0.7, 0.3, 0.6}};
    for (int i = 0; i < 3; i++) {
        double x = 10 + i * 60.0, y = 10 + i * 12.0;
        cairo_new_path(cr);
        cairoRoundedRect(cr, x, y, 50, 40, 4 + i * 6.0);
        cairo_set_source_rgba(cr, fills[i].r, fills[i].g, fills[i].b, fills[i].a);
        // Keeps the path for the stroke below, where cairo_fill would clear it.
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 3);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_set_source_rgba(cr, 0.1, 0.1, 0.1, 1);
        cairo_stroke(cr);
    }
}

// Radial gradients on a circle and a square.
inline void gradientsTvr(TVRcontext* ctx) {
    tvrBeginPath(ctx);
    tvrCircle(ctx, 50, 50, 40);
    tvrFillPaint(ctx, tvrRadialGradient(ctx, 50, 50, 5, 40, tvrRGBAf(1, 0.9f, 0, 1), tvrRGBAf(0, 0.3f, 0.8f, 1)));
    tvrFill(ctx);
    tvrBeginPath(ctx);
    tvrRect(ctx, 100, 10, 80, 80);
    // The corners of the square lie 56.6 from the centre, inside the outer radius 60, so the end
    // colour is not quite reached.
    tvrFillPaint(ctx, tvrRadialGradient(ctx, 140, 50, 10, 60, tvrRGBAf(1, 1, 1, 1), tvrRGBAf(0.5f, 0, 0.2f, 1)));
    tvrFill(ctx);
}

inline void gradientsCairo(cairo_t* cr) {
    cairo_pattern_t* p = cairo_pattern_create_radial(50, 50, 5, 50, 50, 40);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 0.9, 0, 1);
    cairo_pattern_add_color_stop_rgba(p, 1, 0, 0.3, 0.8, 1);
    // PAD continues the end colours, so the disc inside radius 5 takes the first stop.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_new_path(cr);
    cairo_arc(cr, 50, 50, 40, 0, 2 * kPi);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    p = cairo_pattern_create_radial(140, 50, 10, 140, 50, 60);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 1);
    cairo_pattern_add_color_stop_rgba(p, 1, 0.5, 0, 0.2, 1);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 100, 10, 80, 80);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// Open polylines with every cap and join.
inline void strokesTvr(TVRcontext* ctx) {
    const int caps[] = {TVR_BUTT, TVR_ROUND, TVR_SQUARE};
    const int joins[] = {TVR_MITER, TVR_ROUND, TVR_BEVEL};
    for (int c = 0; c < 3; c++) {
        for (int j = 0; j < 3; j++) {
            // Rows step through the caps and columns through the joins.
            float x = 20 + j * 60.0f, y = 20 + c * 45.0f;
            tvrBeginPath(ctx);
            tvrMoveTo(ctx, x, y + 25);
            tvrLineTo(ctx, x + 15, y);
            tvrLineTo(ctx, x + 35, y + 25);
            tvrLineCap(ctx, caps[c]);
            tvrLineJoin(ctx, joins[j]);
            tvrStrokeWidth(ctx, 8);
            tvrStrokeColor(ctx, tvrRGBAf(0.2f, 0.2f, 0.6f, 1));
            tvrStroke(ctx);
        }
    }
}

inline void strokesCairo(cairo_t* cr) {
    const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
    const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
    for (int c = 0; c < 3; c++) {
        for (int j = 0; j < 3; j++) {
            double x = 20 + j * 60.0, y = 20 + c * 45.0;
            cairo_new_path(cr);
            cairo_move_to(cr, x, y + 25);
            cairo_line_to(cr, x + 15, y);
            cairo_line_to(cr, x + 35, y + 25);
            cairo_set_line_cap(cr, caps[c]);
            cairo_set_line_join(cr, joins[j]);
            // The angle at the apex is about 70 degrees, a miter ratio of about 1.75, so a limit
            // of 10 keeps the spike. The tvr twin sets no limit of its own.
            cairo_set_miter_limit(cr, 10);
            cairo_set_line_width(cr, 8);
            cairo_set_source_rgba(cr, 0.2, 0.2, 0.6, 1);
            cairo_stroke(cr);
        }
    }
}

// An 8 × 8 checkerboard repeated over a rectangle, nearest sampling.
inline std::vector<unsigned char> checkerRgba() {
    std::vector<unsigned char> px(8 * 8 * 4);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            unsigned char* p = &px[(y * 8 + x) * 4];
            // Squares of 4 x 4 texels: (0, 0) sums to 0 and is on, (4, 0) sums to 1 and is off,
            // (4, 4) sums to 2 and is on again.
            bool on = ((x / 4) + (y / 4)) % 2 == 0;
            p[0] = on ? 230 : 20;
            p[1] = on ? 120 : 20;
            p[2] = on ? 0 : 90;
            p[3] = 255;
        }
    return px;
}

inline void imagePatternTvr(TVRcontext* ctx, int image) {
    tvrBeginPath(ctx);
    tvrRect(ctx, 12, 12, 160, 100);
    // One tile covers 8 x 8 units from the rectangle's corner: 20 tiles across and 12.5 down, so
    // the last row is cut in half.
    tvrFillPaint(ctx, tvrImagePattern(ctx, 12, 12, 8, 8, 0, image, 1.0f));
    tvrFill(ctx);
}

inline void imagePatternCairo(cairo_t* cr) {
    std::vector<unsigned char> rgba = checkerRgba();
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_surface_flush(img);
    unsigned char* data = cairo_image_surface_get_data(img);
    int stride = cairo_image_surface_get_stride(img);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            const unsigned char* s = &rgba[(y * 8 + x) * 4];
            // ARGB32 is a native-order word with alpha on top; the first texel becomes 0xFFE67800.
            // The format wants premultiplied colour, which equals straight colour here because
            // alpha is 255.
            uint32_t v = (uint32_t)s[3] << 24 | (uint32_t)s[0] << 16 | (uint32_t)s[1] << 8 | s[2];
            memcpy(data + y * stride + x * 4, &v, 4);
        }
    // Needed after writing the pixels directly, or cairo may go on using an older copy.
    cairo_surface_mark_dirty(img);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(img);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    cairo_matrix_t m;
    // The matrix maps user space to pattern space, so the minus sign puts texel 0 at user
    // coordinate 12.
    cairo_matrix_init_translate(&m, -12, -12);
    cairo_pattern_set_matrix(p, &m);
    cairo_rectangle(cr, 12, 12, 160, 100);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_surface_destroy(img);
}

// One cairo frame of a scene on s: a white ground, then the scene scaled by ratio.
template <typename Draw> void paintCairo(cairo_surface_t* s, double ratio, Draw draw) {
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Scenes keep their own units: at ratio 2 a 50-wide box covers 100 pixels.
    cairo_scale(cr, ratio, ratio);
    draw(cr);
    cairo_destroy(cr);
}

// cairo ARGB32 (premultiplied, native order) to premultiplied RGBA bytes.
inline std::vector<unsigned char> cairoToRgba(cairo_surface_t* s) {
    // Pending drawing has to reach memory before the pixels are read.
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    std::vector<unsigned char> out((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t v;
            memcpy(&v, data + y * stride + x * 4, 4);
            unsigned char* o = &out[((size_t)y * w + x) * 4];
            // 0x80402010 comes out as 0x40, 0x20, 0x10, 0x80. The colours stay premultiplied, so
            // they compare only with premultiplied pixels.
            o[0] = (v >> 16) & 0xff;
            o[1] = (v >> 8) & 0xff;
            o[2] = v & 0xff;
            o[3] = v >> 24;
        }
    return out;
}

} // namespace scenes
