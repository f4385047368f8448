// Frame times of the renderer on its CPU device and of cairo's image surface on the same scenes at
// 800 × 600 (pixel ratio 1 and 2), and the renderer's tessellation rate. run.sh runs each benchmark in
// its own process, interleaved, and prints the medians.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "TvrCairoScenes.h"
#include "platform/metal/mtvr.h"

namespace {

// Frame size in user units. The renderer gets the pixel ratio when its context is made, cairo gets
// a surface of kW * ratio by kH * ratio, so the scenes use these units at both ratios.
constexpr int kW = 800, kH = 600;
// Both sides load this one font file, so the text scenes compare the same outlines.
const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using scenes::Box;

// Two joined segments: pts holds three points as x, y pairs, point k at pts[k * 2] and pts[k * 2 +
// 1].
struct Stroke {
    float pts[6];
    float width;
    scenes::Rgba color;
};

// Built on the first call and kept, so both sides draw the same boxes. In the frame benchmarks
// that first call falls in the untimed warm-up frame.
const std::vector<Box>& boxes() {
    static const std::vector<Box> v = scenes::randomBoxes(kW, kH);
    return v;
}

// The fixed seed gives the same 1,000 strokes to both sides and in each run. The other random
// scenes do the same with seeds of their own, so a change to one leaves the rest alone.
const std::vector<Stroke>& strokes() {
    static std::vector<Stroke> v = [] {
        std::vector<Stroke> out;
        scenes::Rng rng{11};
        for (int i = 0; i < 1000; i++) {
            Stroke s;
            float x = rng.next() * kW, y = rng.next() * kH;
            for (int k = 0; k < 3; k++) {
                // With next() from 0 to 1 each point lies within 60 units of (x, y): 0.75 gives x
                // + 30. Points near a border may fall outside the frame.
                s.pts[k * 2] = x + (rng.next() - 0.5f) * 120;
                s.pts[k * 2 + 1] = y + (rng.next() - 0.5f) * 120;
            }
            s.width = 1 + rng.next() * 3;
            s.color = {rng.next() * 0.5, rng.next() * 0.5, rng.next() * 0.5, 0.4 + rng.next() * 0.6};
            out.push_back(s);
        }
        return out;
    }();
    return v;
}

struct Circle {
    float x, y, r;
    scenes::Rgba fill;
};

struct GradientBox {
    float x, y, w, h, r;
    scenes::Rgba inner, outer;
};

const std::vector<Circle>& circles() {
    static std::vector<Circle> v = [] {
        std::vector<Circle> out;
        scenes::Rng rng{13};
        for (int i = 0; i < 10000; i++) {
            Circle c;
            c.r = 2 + rng.next() * 6;
            // The radius must be drawn first, as it bounds the centre: a radius of 5 leaves x
            // between 5 and 795, so the whole circle stays in the frame.
            c.x = c.r + rng.next() * (kW - 2 * c.r);
            c.y = c.r + rng.next() * (kH - 2 * c.r);
            c.fill = {rng.next(), rng.next(), rng.next(), 0.3 + rng.next() * 0.7};
            out.push_back(c);
        }
        return out;
    }();
    return v;
}

const std::vector<GradientBox>& gradientBoxes() {
    static std::vector<GradientBox> v = [] {
        std::vector<GradientBox> out;
        scenes::Rng rng{17};
        for (int i = 0; i < 200; i++) {
            GradientBox b;
            b.w = 40 + rng.next() * 100;
            b.h = 30 + rng.next() * 80;
            // Needs the width set above: a box 100 wide gets an x from 0 to 700 and so does not
            // cross the right edge. The height limits y in the same way.
            b.x = rng.next() * (kW - b.w);
            b.y = rng.next() * (kH - b.h);
            b.r = 4 + rng.next() * 12;
            // The centre colour is opaque and the outer one partly transparent, so alpha changes
            // along the gradient as well as colour.
            b.inner = {rng.next(), rng.next(), rng.next(), 1};
            b.outer = {rng.next(), rng.next(), rng.next(), 0.4 + rng.next() * 0.6};
            out.push_back(b);
        }
        return out;
    }();
    return v;
}

// One open polyline of 2,000 points zigzagging over the frame.
const std::vector<float>& polyline() {
    static std::vector<float> v = [] {
        std::vector<float> out;
        scenes::Rng rng{19};
        for (int i = 0; i < 2000; i++) {
            // Dividing by 1999, one less than the number of points, puts the first point at x = 10
            // and the last at 790, about 0.39 apart. The random y makes steep, sharp turns between
            // them.
            out.push_back(10 + (kW - 20) * (float)i / 1999.0f);
            out.push_back(10 + rng.next() * (kH - 20));
        }
        return out;
    }();
    return v;
}

// 100 rows of 50 characters: 5,000 glyphs.
const std::vector<std::string>& lines() {
    static std::vector<std::string> v = [] {
        std::vector<std::string> out;
        const char* alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int i = 0; i < 100; i++) {
            std::string s;
            // Steps by 3 through the 62 characters, so row 0 starts a, d, g and row 1 starts h, k.
            // As 3 and 62 share no factor, the 50 characters of a row all differ. The 62 must
            // match the length of the alphabet.
            for (int k = 0; k < 50; k++)
                s += alphabet[(i * 7 + k * 3) % 62];
            out.push_back(s);
        }
        return out;
    }();
    return v;
}

// Fill and border use one path: tvrStroke follows tvrFill with no new path between them, just as
// the cairo scene keeps its path.
void boxesTvr(TVRcontext* ctx) {
    for (const Box& b : boxes()) {
        tvrBeginPath(ctx);
        tvrRoundedRect(ctx, b.x, b.y, b.w, b.h, b.r);
        tvrFillColor(ctx, scenes::tc(b.fill));
        tvrFill(ctx);
        tvrStrokeWidth(ctx, 2);
        tvrStrokeColor(ctx, scenes::tc(b.border));
        tvrStroke(ctx);
    }
}

void boxesCairo(cairo_t* cr) {
    // Set once for the whole scene, since cairo_stroke leaves the line width as it was.
    cairo_set_line_width(cr, 2);
    for (const Box& b : boxes()) {
        cairo_new_path(cr);
        scenes::cairoRoundedRect(cr, b.x, b.y, b.w, b.h, b.r);
        cairo_set_source_rgba(cr, b.fill.r, b.fill.g, b.fill.b, b.fill.a);
        // cairo_fill would clear the path and leave nothing for the border; the preserving form
        // keeps it for the cairo_stroke below.
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, b.border.r, b.border.g, b.border.b, b.border.a);
        cairo_stroke(cr);
    }
}

void strokesTvr(TVRcontext* ctx) {
    // Asks for mitred joins openly. The cairo scene sets none because a miter is cairo's default
    // join.
    tvrLineJoin(ctx, TVR_MITER);
    for (const Stroke& s : strokes()) {
        tvrBeginPath(ctx);
        tvrMoveTo(ctx, s.pts[0], s.pts[1]);
        tvrLineTo(ctx, s.pts[2], s.pts[3]);
        tvrLineTo(ctx, s.pts[4], s.pts[5]);
        tvrStrokeWidth(ctx, s.width);
        tvrStrokeColor(ctx, scenes::tc(s.color));
        tvrStroke(ctx);
    }
}

void strokesCairo(cairo_t* cr) {
    for (const Stroke& s : strokes()) {
        cairo_new_path(cr);
        cairo_move_to(cr, s.pts[0], s.pts[1]);
        cairo_line_to(cr, s.pts[2], s.pts[3]);
        cairo_line_to(cr, s.pts[4], s.pts[5]);
        // The width differs from stroke to stroke, so it is set inside the loop, unlike the fixed
        // width of the boxes.
        cairo_set_line_width(cr, s.width);
        cairo_set_source_rgba(cr, s.color.r, s.color.g, s.color.b, s.color.a);
        cairo_stroke(cr);
    }
}

void circlesTvr(TVRcontext* ctx) {
    for (const Circle& c : circles()) {
        tvrBeginPath(ctx);
        tvrCircle(ctx, c.x, c.y, c.r);
        tvrFillColor(ctx, scenes::tc(c.fill));
        tvrFill(ctx);
    }
}

void circlesCairo(cairo_t* cr) {
    for (const Circle& c : circles()) {
        // cairo_arc draws a line from the current point if there is one. Starting from an empty
        // path makes the arc stand alone as a circle.
        cairo_new_path(cr);
        cairo_arc(cr, c.x, c.y, c.r, 0, 2 * scenes::kPi);
        cairo_set_source_rgba(cr, c.fill.r, c.fill.g, c.fill.b, c.fill.a);
        cairo_fill(cr);
    }
}

// Rounded rectangles filled with radial gradients from their centres.
void gradientsTvr(TVRcontext* ctx) {
    for (const GradientBox& b : gradientBoxes()) {
        float cx = b.x + b.w * 0.5f, cy = b.y + b.h * 0.5f;
        // Half the diagonal is the distance from the centre to a corner, so the gradient spans the
        // whole box: 60 by 80 gives a radius of 50.
        float outer = 0.5f * sqrtf(b.w * b.w + b.h * b.h);
        tvrBeginPath(ctx);
        tvrRoundedRect(ctx, b.x, b.y, b.w, b.h, b.r);
        tvrFillPaint(ctx, tvrRadialGradient(ctx, cx, cy, 0, outer, scenes::tc(b.inner), scenes::tc(b.outer)));
        tvrFill(ctx);
    }
}

void gradientsCairo(cairo_t* cr) {
    for (const GradientBox& b : gradientBoxes()) {
        // The same centre and radius as gradientsTvr, worked out in cairo's double precision.
        // Change both together or the scenes stop matching.
        double cx = b.x + b.w * 0.5, cy = b.y + b.h * 0.5;
        double outer = 0.5 * sqrt(b.w * b.w + b.h * b.h);
        cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, outer);
        cairo_pattern_add_color_stop_rgba(p, 0, b.inner.r, b.inner.g, b.inner.b, b.inner.a);
        cairo_pattern_add_color_stop_rgba(p, 1, b.outer.r, b.outer.g, b.outer.b, b.outer.a);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
        cairo_new_path(cr);
        scenes::cairoRoundedRect(cr, b.x, b.y, b.w, b.h, b.r);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        // cairo_set_source took its own reference, so this drops just the one from the create
        // call. Without it each box would leak a pattern in each frame.
        cairo_pattern_destroy(p);
    }
}

// All 1,999 segments go into one path and one stroke, which measures a long path rather than many
// small draws.
void polylineTvr(TVRcontext* ctx) {
    const std::vector<float>& p = polyline();
    tvrBeginPath(ctx);
    tvrMoveTo(ctx, p[0], p[1]);
    // The vector is flat x, y pairs. Point 0 went into the move, so the lines start at index 2 and
    // advance by two.
    for (size_t i = 2; i < p.size(); i += 2)
        tvrLineTo(ctx, p[i], p[i + 1]);
    tvrLineJoin(ctx, TVR_MITER);
    tvrStrokeWidth(ctx, 1.5f);
    tvrStrokeColor(ctx, tvrRGBAf(0.1f, 0.2f, 0.6f, 1));
    tvrStroke(ctx);
}

void polylineCairo(cairo_t* cr) {
    const std::vector<float>& p = polyline();
    cairo_new_path(cr);
    cairo_move_to(cr, p[0], p[1]);
    for (size_t i = 2; i < p.size(); i += 2)
        cairo_line_to(cr, p[i], p[i + 1]);
    // Join and width are read when cairo_stroke runs, so setting them after the path is built is
    // early enough.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_line_width(cr, 1.5);
    cairo_set_source_rgba(cr, 0.1, 0.2, 0.6, 1);
    cairo_stroke(cr);
}

void textTvr(TVRcontext* ctx) {
    // Picks the font by id; runTvr makes a single font in each context before it calls a scene.
    tvrFontFaceId(ctx, 0);
    // The renderer gets about 13.97 where textCairo passes 12. textPageTvr applies the same
    // factor, turning 14 into about 16.3, so the two text scenes must keep it in step.
    tvrFontSize(ctx, 12.0f * 2384.0f / 2048.0f);
    tvrFillColor(ctx, tvrRGBA(0, 0, 0, 255));
    // 100 rows 5.8 apart put the last baseline at 12 + 99 * 5.8 = 586.2, inside the frame. The
    // rows stand closer than the text size and overlap, which fits a glyph-count test.
    float y = 12;
    for (const std::string& s : lines()) {
        tvrText(ctx, 4, y, s.c_str(), nullptr);
        y += 5.8f;
    }
}

// The cairo font face wraps the FreeType face without owning it, so lib and face must live as long
// as cf. Both users hold this struct in a function static, which keeps all three until the process
// ends.
struct CairoText {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    cairo_font_face_t* cf = nullptr;
    CairoText() {
        FT_Init_FreeType(&lib);
        FT_New_Face(lib, kFont, 0, &face);
        cf = cairo_ft_font_face_create_for_ft_face(face, 0);
    }
};

// Unhinted grey-scale outlines, as the renderer draws them.
void cairoTextOptions(cairo_t* cr) {
    scenes::cairoUnhintedText(cr);
}

void textCairo(cairo_t* cr) {
    // Made on the first call, which runCairo issues before timing starts, so loading the font is
    // not part of a frame's time.
    static CairoText font;
    cairo_set_font_face(cr, font.cf);
    cairoTextOptions(cr);
    cairo_set_font_size(cr, 12);
    cairo_set_source_rgb(cr, 0, 0, 0);
    float y = 12;
    for (const std::string& s : lines()) {
        cairo_move_to(cr, 4, y);
        cairo_show_text(cr, s.c_str());
        // The same start and step as textTvr, so the rows land on the same baselines.
        y += 5.8f;
    }
}

// A page of 14 px text: 32 lines of 100 characters, 18 px apart.
const std::vector<std::string>& pageLines() {
    static const std::vector<std::string> v = scenes::randomLines(32);
    return v;
}

void textPageTvr(TVRcontext* ctx) {
    tvrFontFaceId(ctx, 0);
    tvrFontSize(ctx, 14.0f * 2384.0f / 2048.0f);
    tvrFillColor(ctx, tvrRGBA(20, 20, 20, 255));
    // 32 baselines from 20 in steps of 18 end at 578, so the whole page lies in the frame.
    float y = 20;
    for (const std::string& s : pageLines()) {
        tvrText(ctx, 6, y, s.c_str(), nullptr);
        y += 18;
    }
}

void textPageCairo(cairo_t* cr) {
    static CairoText font;
    cairo_set_font_face(cr, font.cf);
    cairoTextOptions(cr);
    cairo_set_font_size(cr, 14);
    // cairo takes channels from 0 to 1; dividing by 255 gives the same dark grey as the 20, 20, 20
    // of textPageTvr.
    cairo_set_source_rgb(cr, 20 / 255.0, 20 / 255.0, 20 / 255.0);
    float y = 20;
    for (const std::string& s : pageLines()) {
        cairo_move_to(cr, 6, y);
        cairo_show_text(cr, s.c_str());
        y += 18;
    }
}

// Images as pages draw them: one rectangle filled with an image pattern per part, the engine's texture flags
// (repeat, nearest texel, not premultiplied); cairo fills the same rectangles from an image surface with the nearest
// filter and repeat. The "Smooth" scenes sample bilinearly on both sides.
constexpr int kImgW = 640, kImgH = 360, kSliceSrc = 96, kSlice = 24;
// Shared by the photo and the panel. The smooth copy of the photo is made without these flags.
constexpr int kEngineImageFlags = TVR_IMAGE_REPEATX | TVR_IMAGE_REPEATY | TVR_IMAGE_NEAREST;

// A photograph-like opaque picture: smooth colour fields with fine grain.
const std::vector<unsigned char>& photoRgba() {
    static const std::vector<unsigned char> v = [] {
        // The cast makes the whole product a size_t: 640 * 360 * 4 = 921,600 bytes, four per
        // pixel, row after row with no padding.
        std::vector<unsigned char> px((size_t)kImgW * kImgH * 4);
        scenes::Rng rng{23};
        for (int y = 0; y < kImgH; y++)
            for (int x = 0; x < kImgW; x++) {
                unsigned char* p = &px[((size_t)y * kImgW + x) * 4];
                // One grain value goes into all three colour channels, so it changes brightness
                // more than hue. With next() up to 1 the largest sums are 199 + 24 = 223 for the
                // first two and about 202 for the third, so the casts to a byte do not overflow.
                float g = rng.next() * 24.0f;
                p[0] = (unsigned char)(x * 200 / kImgW + g);
                p[1] = (unsigned char)(y * 200 / kImgH + g);
                p[2] = (unsigned char)(((x + y) & 255) * 0.7f + g);
                p[3] = 255;
            }
        return px;
    }();
    return v;
}

// A panel for nine-slice scaling: a rounded, bordered square whose corners are transparent.
const std::vector<unsigned char>& panelRgba() {
    static const std::vector<unsigned char> v = [] {
        std::vector<unsigned char> px((size_t)kSliceSrc * kSliceSrc * 4);
        // c is 48, the middle of the square, and half is 47.5, which puts the outline through the
        // centres of the outermost pixels.
        const float c = kSliceSrc * 0.5f, r = 20.0f, half = c - 0.5f;
        for (int y = 0; y < kSliceSrc; y++)
            for (int x = 0; x < kSliceSrc; x++) {
                // How far the pixel lies beyond the straight part of the side, which reaches half
                // - r = 27.5 from the middle; zero within it. Column 0 gives 47.5 - 27.5 = 20.
                float dx = fmaxf(fabsf(x + 0.5f - c) - (half - r), 0.0f);
                float dy = fmaxf(fabsf(y + 0.5f - c) - (half - r), 0.0f);
                // Signed distance to the rounded outline, negative inside. Halfway down column 0
                // it is 20 - 20 = 0; at the corner pixel it is about 28.3 - 20 = 8.3.
                float d = sqrtf(dx * dx + dy * dy) - r;
                // Coverage falls from 1 to 0 over one pixel across the outline: a distance of 0
                // gives 0.5, stored as alpha 128, and 8.3 is clamped to 0.
                float a = fminf(fmaxf(0.5f - d, 0.0f), 1.0f);
                // Along a straight side, columns 0 to 3 have distances 0 to -3 and take the border
                // colour; column 4 has exactly -4 and is the first of the inner colour.
                bool border = d > -4.0f;
                unsigned char* p = &px[((size_t)y * kSliceSrc + x) * 4];
                p[0] = border ? 40 : 240;
                p[1] = border ? 90 : 236;
                p[2] = border ? 160 : 220;
                p[3] = (unsigned char)(a * 255.0f + 0.5f);
            }
        return px;
    }();
    return v;
}

// Image ids of the current context, kept as globals because a scene function receives only the
// context. makeImages sets them again for each run, since each run has a context of its own.
int gPhoto = 0, gPhotoSmooth = 0, gPanel = 0;

// Must run before a scene that draws images. It makes all three whatever the scene is, but outside
// the timed loop.
void makeImages(TVRcontext* ctx) {
    gPhoto = tvrCreateImageRGBA(ctx, kImgW, kImgH, kEngineImageFlags, photoRgba().data());
    // The same pixels under a second id: filtering is fixed when the image is made, so the
    // bilinear scenes need their own copy.
    gPhotoSmooth = tvrCreateImageRGBA(ctx, kImgW, kImgH, 0, photoRgba().data());
    gPanel = tvrCreateImageRGBA(ctx, kSliceSrc, kSliceSrc, kEngineImageFlags, panelRgba().data());
}

// Part (sx, sy, sw, sh) of an image of iw × ih drawn into (x, y, w, h), as the engine's render does it.
void imagePartTvr(TVRcontext* ctx, int image, int iw, int ih, float x, float y, float w, float h, float sx, float sy,
                  float sw, float sh) {
    // Scale from source to target; sw and sh must not be zero.
    float kx = w / sw, ky = h / sh;
    tvrBeginPath(ctx);
    tvrRect(ctx, x, y, w, h);
    // Places the whole image so that the wanted part falls on the rectangle, which cuts off the
    // rest. For x = 44, w = 132, sx = 24, sw = 48 the scale is 2.75: a 96-pixel image becomes 264
    // wide and starts at 44 - 66 = -22, so its column 24 lands on x = 44.
    tvrFillPaint(ctx, tvrImagePattern(ctx, x - kx * sx, y - ky * sy, iw * kx, ih * ky, 0.0f, image, 1.0f));
    tvrFill(ctx);
}

// Copies straight RGBA bytes into a cairo surface, which wants premultiplied 32-bit pixels. The
// surface is not released here; cairoPhoto and cairoPanel each keep one in a static for the life
// of the process.
struct CairoImage {
    cairo_surface_t* s;
    explicit CairoImage(const std::vector<unsigned char>& rgba, int w, int h) {
        s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        // cairo asks for a flush before its pixels are touched directly, and for the mark_dirty
        // call after the writes so that it drops anything it has cached.
        cairo_surface_flush(s);
        unsigned char* data = cairo_image_surface_get_data(s);
        // cairo chooses the row length in bytes, so rows are addressed by the stride and not by w
        // * 4.
        int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const unsigned char* p = &rgba[((size_t)y * w + x) * 4];
                // Multiplies each colour by alpha and rounds to nearest: 240 at alpha 128 gives
                // (30720 + 127) / 255 = 120. An alpha of 255 leaves the colour unchanged.
                uint32_t a = p[3], r = (p[0] * a + 127) / 255, g = (p[1] * a + 127) / 255, b = (p[2] * a + 127) / 255;
                // The format is defined as a native-endian word with alpha in the top byte, so
                // building it by shifts is right on either byte order.
                uint32_t v = a << 24 | r << 16 | g << 8 | b;
                memcpy(data + y * stride + x * 4, &v, 4);
            }
        cairo_surface_mark_dirty(s);
    }
};

// Converted on the first call, during runCairo's untimed paint, then shared by the photo scenes.
cairo_surface_t* cairoPhoto() {
    static CairoImage img(photoRgba(), kImgW, kImgH);
    return img.s;
}

cairo_surface_t* cairoPanel() {
    static CairoImage img(panelRgba(), kSliceSrc, kSliceSrc);
    return img.s;
}

void imagePartCairo(cairo_t* cr, cairo_surface_t* img, cairo_filter_t filter, double x, double y, double w, double h,
                    double sx, double sy, double sw, double sh) {
    cairo_pattern_t* p = cairo_pattern_create_for_surface(img);
    // Matches the repeat flags on the renderer's image; cairo's default for surfaces is
    // transparent outside the image.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(p, filter);
    cairo_matrix_t m;
    // Pattern space from user space: u = sx + (x' - x) · sw / w.
    cairo_matrix_init(&m, sw / w, 0, 0, sh / h, sx - x * sw / w, sy - y * sh / h);
    // cairo's pattern matrix goes from user space to the image, the opposite way to the placement
    // in imagePartTvr. For x = 80.5, w = 320, sx = 0, sw = 640 the scale is 2 and the offset -161,
    // so user x 80.5 reads column 0 and 400.5 reads 640.
    cairo_pattern_set_matrix(p, &m);
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// The 640 × 360 picture at its own size, at half and at double size (clipped by the frame).
void imageOwnTvr(TVRcontext* ctx) {
    // (80, 120) centres the picture in the frame. At scale 1 on whole units, each texel covers one
    // unit square.
    imagePartTvr(ctx, gPhoto, kImgW, kImgH, 80, 120, kImgW, kImgH, 0, 0, kImgW, kImgH);
}
void imageOwnCairo(cairo_t* cr) {
    imagePartCairo(cr, cairoPhoto(), CAIRO_FILTER_NEAREST, 80, 120, kImgW, kImgH, 0, 0, kImgW, kImgH);
}
// The picture at its own size under a scissor that cuts it on fractional edges, as a page clips a picture.
void imageClipTvr(TVRcontext* ctx) {
    tvrSave(ctx);
    // The scissor spans 60.5 to 660.5 across and 100.25 to 430.75 down. The picture starts inside
    // it at (80, 120), so just its right and bottom edges are cut.
    tvrScissor(ctx, 60.5f, 100.25f, 600.0f, 330.5f);
    imagePartTvr(ctx, gPhoto, kImgW, kImgH, 80, 120, kImgW, kImgH, 0, 0, kImgW, kImgH);
    tvrRestore(ctx);
}
void imageClipCairo(cairo_t* cr) {
    cairo_save(cr);
    cairo_rectangle(cr, 60.5, 100.25, 600.0, 330.5);
    // Turns the rectangle into the clip and clears the path. The clip can only shrink until
    // cairo_restore brings back the old one.
    cairo_clip(cr);
    imagePartCairo(cr, cairoPhoto(), CAIRO_FILTER_NEAREST, 80, 120, kImgW, kImgH, 0, 0, kImgW, kImgH);
    cairo_restore(cr);
}
// A plain box of the picture's size and place, for the image's cost beside it.
void imageBoxTvr(TVRcontext* ctx) {
    tvrBeginPath(ctx);
    tvrRect(ctx, 80, 120, kImgW, kImgH);
    tvrFillColor(ctx, tvrRGBA(90, 140, 200, 255));
    tvrFill(ctx);
}
void imageBoxCairo(cairo_t* cr) {
    cairo_new_path(cr);
    cairo_rectangle(cr, 80, 120, kImgW, kImgH);
    cairo_set_source_rgba(cr, 90 / 255.0, 140 / 255.0, 200 / 255.0, 1);
    cairo_fill(cr);
}
void imageHalfTvr(TVRcontext* ctx) {
    // The offsets of 0.5 and 0.25 put the edges between pixels at ratio 1, so they are partly
    // covered. The target is 320 by 180, half the source each way.
    imagePartTvr(ctx, gPhoto, kImgW, kImgH, 80.5f, 120.25f, kImgW / 2, kImgH / 2, 0, 0, kImgW, kImgH);
}
void imageHalfCairo(cairo_t* cr) {
    imagePartCairo(cr, cairoPhoto(), CAIRO_FILTER_NEAREST, 80.5, 120.25, kImgW / 2, kImgH / 2, 0, 0, kImgW, kImgH);
}
void imageDoubleTvr(TVRcontext* ctx) {
    // 1280 by 720 from (-100, -50) reaches (1180, 670) and so covers the whole frame; the part
    // seen is source columns 50 to 450 and rows 25 to 325.
    imagePartTvr(ctx, gPhoto, kImgW, kImgH, -100, -50, kImgW * 2, kImgH * 2, 0, 0, kImgW, kImgH);
}
void imageDoubleCairo(cairo_t* cr) {
    imagePartCairo(cr, cairoPhoto(), CAIRO_FILTER_NEAREST, -100, -50, kImgW * 2, kImgH * 2, 0, 0, kImgW, kImgH);
}
// The picture at its own size turned by 15° about the frame's centre.
constexpr float kTurn = 15.0f * 3.14159265f / 180.0f;
// Moves the origin to the frame's centre, turns, then draws the picture centred on that origin.
// Turning before moving would swing the picture around the frame's corner. The image id is a
// parameter so that the smooth scene can reuse this.
void imageRotatedTvr(TVRcontext* ctx, int image) {
    tvrSave(ctx);
    tvrTranslate(ctx, kW * 0.5f, kH * 0.5f);
    tvrRotate(ctx, kTurn);
    imagePartTvr(ctx, image, kImgW, kImgH, -kImgW * 0.5f, -kImgH * 0.5f, kImgW, kImgH, 0, 0, kImgW, kImgH);
    tvrRestore(ctx);
}
void imageRotatedCairo(cairo_t* cr, cairo_filter_t filter) {
    cairo_save(cr);
    cairo_translate(cr, kW * 0.5, kH * 0.5);
    cairo_rotate(cr, kTurn);
    imagePartCairo(cr, cairoPhoto(), filter, -kImgW * 0.5, -kImgH * 0.5, kImgW, kImgH, 0, 0, kImgW, kImgH);
    cairo_restore(cr);
}
// Has the signature that runTvr takes; the overload with an image id does not fit its function
// pointer.
void imageRotatedTvr(TVRcontext* ctx) {
    imageRotatedTvr(ctx, gPhoto);
}
void imageRotatedCairo(cairo_t* cr) {
    imageRotatedCairo(cr, CAIRO_FILTER_NEAREST);
}
// Bilinear sampling: the picture at half size and turned.
void imageSmoothTvr(TVRcontext* ctx) {
    imagePartTvr(ctx, gPhotoSmooth, kImgW, kImgH, 80.5f, 120.25f, kImgW / 2, kImgH / 2, 0, 0, kImgW, kImgH);
    // Drawn over the half-size picture, so one frame measures bilinear shrinking and bilinear
    // turning together.
    imageRotatedTvr(ctx, gPhotoSmooth);
}
void imageSmoothCairo(cairo_t* cr) {
    imagePartCairo(cr, cairoPhoto(), CAIRO_FILTER_BILINEAR, 80.5, 120.25, kImgW / 2, kImgH / 2, 0, 0, kImgW, kImgH);
    imageRotatedCairo(cr, CAIRO_FILTER_BILINEAR);
}

// A 96 × 96 panel stretched to 12 boxes of 180 × 120 by nine-slice scaling with 24-pixel edges: nine parts each, as
// a border image is drawn.
template <typename Part> void nineSlice(float x, float y, float w, float h, Part part) {
    // s = 96, e = 24 and m = 48, the stretchable middle. The panel's curve spans 20 pixels, so it
    // fits in the 24-pixel corners and the edge parts are straight. w and h should exceed 48, or
    // the middle parts get no size or a negative one.
    const float s = kSliceSrc, e = kSlice, m = kSliceSrc - 2 * kSlice;
    // part takes the target rectangle first, then the source rectangle. The four corners keep
    // their size of 24 by 24.
    part(x, y, e, e, 0, 0, e, e);
    part(x + w - e, y, e, e, s - e, 0, e, e);
    part(x, y + h - e, e, e, 0, s - e, e, e);
    part(x + w - e, y + h - e, e, e, s - e, s - e, e, e);
    // Top and bottom edges stretch only across: 48 source pixels fill 180 - 48 = 132, a scale of
    // 2.75.
    part(x + e, y, w - 2 * e, e, e, 0, m, e);
    part(x + e, y + h - e, w - 2 * e, e, e, s - e, m, e);
    // Left and right edges stretch only down: 48 source pixels fill 120 - 48 = 72, a scale of 1.5.
    part(x, y + e, e, h - 2 * e, 0, e, e, m);
    part(x + w - e, y + e, e, h - 2 * e, s - e, e, e, m);
    // The centre stretches both ways, by 2.75 across and 1.5 down for a 180 by 120 box.
    part(x + e, y + e, w - 2 * e, h - 2 * e, e, e, m, m);
}
void imageNineTvr(TVRcontext* ctx) {
    // Four columns and three rows: box 5 is in column 1, row 1, at (210, 220). The last box ends
    // at (770, 520), and the frame makes 12 * 9 = 108 image fills.
    for (int i = 0; i < 12; i++)
        nineSlice(20 + (i % 4) * 190, 40 + (i / 4) * 180, 180, 120,
                  [ctx](float x, float y, float w, float h, float sx, float sy, float sw, float sh) {
                      imagePartTvr(ctx, gPanel, kSliceSrc, kSliceSrc, x, y, w, h, sx, sy, sw, sh);
                  });
}
void imageNineCairo(cairo_t* cr) {
    for (int i = 0; i < 12; i++)
        nineSlice(20 + (i % 4) * 190, 40 + (i / 4) * 180, 180, 120,
                  [cr](float x, float y, float w, float h, float sx, float sy, float sw, float sh) {
                      imagePartCairo(cr, cairoPanel(), CAIRO_FILTER_NEAREST, x, y, w, h, sx, sy, sw, sh);
                  });
}

// Runs one scene in a context of its own. The benchmark argument is the pixel ratio; the font and
// images must exist before the first draw, as the scenes refer to them by id.
void runTvr(benchmark::State& state, void (*draw)(TVRcontext*)) {
    float ratio = (float)state.range(0);
    TVRcontext* ctx = tvrCreateMTL(nullptr, 7, ratio);
    tvrCreateFont(ctx, "sans", kFont);
    makeImages(ctx);
    mtvrClearWithColor(ctx, tvrRGBA(255, 255, 255, 255));
    // A first frame outside the timing: scratch buffers, glyph atlas and masks are made once.
    tvrBeginFrame(ctx, kW, kH);
    draw(ctx);
    tvrEndFrame(ctx);
    // The timed part is a whole frame, from begin to end, with nothing but the scene in between.
    for (auto _ : state) {
        tvrBeginFrame(ctx, kW, kH);
        draw(ctx);
        tvrEndFrame(ctx);
    }
    tvrDeleteMTL(ctx);
}

void runCairo(benchmark::State& state, void (*draw)(cairo_t*)) {
    double ratio = (double)state.range(0);
    // The surface is in device pixels: 1600 by 1200 at ratio 2. paintCairo gets the ratio too, so
    // the scene keeps its 800 by 600 units.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (int)(kW * ratio), (int)(kH * ratio));
    scenes::paintCairo(s, ratio, draw); // glyph caches and surface pages, as for the renderer
    for (auto _ : state) {
        scenes::paintCairo(s, ratio, draw);
        // Inside the loop so that any drawing cairo still holds back counts towards the frame.
        cairo_surface_flush(s);
    }
    cairo_surface_destroy(s);
}

// The wrappers from here on each tie one scene to its runner, giving it a benchmark name of its
// own that a filter can select.
void BM_Boxes_Tvr(benchmark::State& s) {
    runTvr(s, boxesTvr);
}
void BM_Boxes_Cairo(benchmark::State& s) {
    runCairo(s, boxesCairo);
}
void BM_Glyphs_Tvr(benchmark::State& s) {
    runTvr(s, textTvr);
}
void BM_Glyphs_Cairo(benchmark::State& s) {
    runCairo(s, textCairo);
}
void BM_Strokes_Tvr(benchmark::State& s) {
    runTvr(s, strokesTvr);
}
void BM_Strokes_Cairo(benchmark::State& s) {
    runCairo(s, strokesCairo);
}
void BM_Circles_Tvr(benchmark::State& s) {
    runTvr(s, circlesTvr);
}
void BM_Circles_Cairo(benchmark::State& s) {
    runCairo(s, circlesCairo);
}
void BM_Gradients_Tvr(benchmark::State& s) {
    runTvr(s, gradientsTvr);
}
void BM_Gradients_Cairo(benchmark::State& s) {
    runCairo(s, gradientsCairo);
}
void BM_Polyline_Tvr(benchmark::State& s) {
    runTvr(s, polylineTvr);
}
void BM_Polyline_Cairo(benchmark::State& s) {
    runCairo(s, polylineCairo);
}
void BM_TextPage_Tvr(benchmark::State& s) {
    runTvr(s, textPageTvr);
}
void BM_TextPage_Cairo(benchmark::State& s) {
    runCairo(s, textPageCairo);
}
void BM_ImageOwn_Tvr(benchmark::State& s) {
    runTvr(s, imageOwnTvr);
}
void BM_ImageOwn_Cairo(benchmark::State& s) {
    runCairo(s, imageOwnCairo);
}
void BM_ImageClip_Tvr(benchmark::State& s) {
    runTvr(s, imageClipTvr);
}
void BM_ImageClip_Cairo(benchmark::State& s) {
    runCairo(s, imageClipCairo);
}
void BM_ImageBox_Tvr(benchmark::State& s) {
    runTvr(s, imageBoxTvr);
}
void BM_ImageBox_Cairo(benchmark::State& s) {
    runCairo(s, imageBoxCairo);
}
void BM_ImageHalf_Tvr(benchmark::State& s) {
    runTvr(s, imageHalfTvr);
}
void BM_ImageHalf_Cairo(benchmark::State& s) {
    runCairo(s, imageHalfCairo);
}
void BM_ImageDouble_Tvr(benchmark::State& s) {
    runTvr(s, imageDoubleTvr);
}
void BM_ImageDouble_Cairo(benchmark::State& s) {
    runCairo(s, imageDoubleCairo);
}
// imageRotatedTvr is overloaded; the parameter type of runTvr selects the version that takes just
// a context.
void BM_ImageRotated_Tvr(benchmark::State& s) {
    runTvr(s, imageRotatedTvr);
}
void BM_ImageRotated_Cairo(benchmark::State& s) {
    runCairo(s, imageRotatedCairo);
}
void BM_ImageNine_Tvr(benchmark::State& s) {
    runTvr(s, imageNineTvr);
}
void BM_ImageNine_Cairo(benchmark::State& s) {
    runCairo(s, imageNineCairo);
}
void BM_ImageSmooth_Tvr(benchmark::State& s) {
    runTvr(s, imageSmoothTvr);
}
void BM_ImageSmooth_Cairo(benchmark::State& s) {
    runCairo(s, imageSmoothCairo);
}

// Tessellation alone: a back end that draws nothing; vertices produced per second.
void BM_Tessellation(benchmark::State& state) {
    // Vertex count of the current frame. Its address goes in as backendData, and the fill and
    // stroke callbacks add to it through their first argument.
    static int sink = 0;
    // The braces zero the fields that are not set below.
    TVRbackendParams p{};
    p.antiAlias = 1;
    p.pixelRatio = 1;
    p.backendData = &sink;
    // The callbacks capture nothing, which is what lets these lambdas convert to plain function
    // pointers; their state has to come through the void pointer.
    p.renderCreate = [](void*) { return 1; };
    p.renderCreateTexture = [](void*, int, int, int, int, const unsigned char*) { return 1; };
    p.renderDeleteTexture = [](void*, int) { return 1; };
    p.renderUpdateTexture = [](void*, int, int, int, int, int, const unsigned char*) { return 1; };
    p.renderGetTextureSize = [](void*, int, int* w, int* h) {
        *w = 512;
        *h = 512;
        return 1;
    };
    p.renderViewport = [](void*, float, float, float) {};
    p.renderCancel = [](void*) {};
    p.renderFlush = [](void*) {};
    // Adds both vertex lists of each path, as a filled path can carry stroke vertices besides its
    // fill.
    p.renderFill = [](void* d, TVRpaint*, TVRcompositeOperationState, TVRscissor*, float, const float*,
                      const TVRpath* paths, int n) {
        for (int i = 0; i < n; i++)
            *(int*)d += paths[i].fillCount + paths[i].strokeCount;
    };
    p.renderStroke = [](void* d, TVRpaint*, TVRcompositeOperationState, TVRscissor*, float, float, const TVRpath* paths,
                        int n) {
        for (int i = 0; i < n; i++)
            *(int*)d += paths[i].strokeCount;
    };
    // Counts nothing: the two scenes used here only fill and stroke paths.
    p.renderTriangles = [](void*, TVRpaint*, TVRcompositeOperationState, TVRscissor*, const TVRvertex*, int, float) {};
    TVRcontext* ctx = tvrCreateInternal(&p);
    // Wider than sink, because it sums over all iterations while sink is reset for each frame.
    long long verts = 0;
    for (auto _ : state) {
        sink = 0;
        tvrBeginFrame(ctx, kW, kH);
        boxesTvr(ctx);
        strokesTvr(ctx);
        tvrEndFrame(ctx);
        // Read after tvrEndFrame, so what the back end received during the whole frame is
        // included.
        verts += sink;
    }
    // kIsRate makes the library divide the total by the measured time, which turns the count into
    // vertices per second.
    state.counters["verts/s"] = benchmark::Counter((double)verts, benchmark::Counter::kIsRate);
    tvrDeleteInternal(ctx);
}

} // namespace

// Each Arg registers one run and arrives as state.range(0), the pixel ratio, so this line gives
// two results, at ratio 1 and 2.
BENCHMARK(BM_Boxes_Tvr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Boxes_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Glyphs_Tvr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Glyphs_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strokes_Tvr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strokes_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Circles_Tvr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Circles_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gradients_Tvr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gradients_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Polyline_Tvr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Polyline_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextPage_Tvr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextPage_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageOwn_Tvr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageOwn_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageBox_Tvr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageBox_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageHalf_Tvr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageHalf_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageDouble_Tvr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageDouble_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageRotated_Tvr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageRotated_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageClip_Tvr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageClip_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageNine_Tvr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageNine_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageSmooth_Tvr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageSmooth_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
// Takes no Arg: BM_Tessellation fixes its pixel ratio at 1 and does not read state.range.
BENCHMARK(BM_Tessellation)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
