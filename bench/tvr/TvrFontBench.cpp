// Frame times of the renderer on its CPU device and of cairo's image surface on a page of 5,000 CJK glyphs
// (Noto Sans CJK, CFF outlines, 14 px em, pixel ratio 1 and 2) and on one 200,000-point zig-zag stroked with
// round joins at width 100. Run each peer in its own process (--benchmark_filter), interleaved.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <string>
#include <vector>

#include "TvrCairoScenes.h"
#include "platform/metal/mtvr.h"

namespace {

// Times the same two scenes, a page of ideographs and a long zig-zag stroke, once through the
// renderer and once through cairo. Both page benchmarks draw the strings of rows() with the font
// that face() opens, and both stroke benchmarks rebuild the same points, path building included in
// the time. Contexts and surfaces are made before the timed loop and released after it. The scenes
// must change in pairs, since a difference in text, size, points or canvas would make the two
// times incomparable.
constexpr int kW = 1000, kH = 1000;
const char* kNoto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
// Baselines run from 14 to 14 + 69 * 14 = 980, so the last row still fits the height of 1000.
constexpr int kRows = 70, kPerRow = 72; // 5,040 glyphs, 14 px apart
constexpr float kEm = 14.0f;

// Handles three-byte code points only, 0x0800 to 0xFFFF: 0x4E00 becomes E4 B8 80.
void utf8(std::string& s, uint32_t cp) {
    s += (char)(0xE0 | (cp >> 12));
    s += (char)(0x80 | ((cp >> 6) & 0x3F));
    s += (char)(0x80 | (cp & 0x3F));
}

// Rows of common ideographs: 800 distinct ones, as running text repeats its characters.
const std::vector<std::string>& rows() {
    // Built once from a fixed seed, so each peer process draws identical text.
    static std::vector<std::string> v = [] {
        std::vector<std::string> out;
        scenes::Rng rng{3};
        for (int r = 0; r < kRows; r++) {
            std::string s;
            for (int i = 0; i < kPerRow; i++)
                utf8(s, 0x4E00 + (uint32_t)(rng.next() * 799.0f));
            out.push_back(s);
        }
        return out;
    }();
    return v;
}

struct Face {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    cairo_font_face_t* cf = nullptr;
    float height = kEm; // the renderer's size: ascender to descender at a 14 px em
    Face() {
        FT_Init_FreeType(&lib);
        FT_New_Face(lib, kNoto, 0, &face);
        // The cairo face keeps using the FreeType face, which must outlive it; both stay open
        // until the process ends.
        cf = cairo_ft_font_face_create_for_ft_face(face, 0);
        const TT_HoriHeader* hhea = (const TT_HoriHeader*)FT_Get_Sfnt_Table(face, FT_SFNT_HHEA);
        // The descender is negative in the font, so subtracting it adds its depth: 1160 and -288
        // at 1000 units per em would give 14 * 1.448 = 20.27.
        height = kEm * (float)(hhea->Ascender - hhea->Descender) / (float)face->units_per_EM;
    }
};

// Opened at the first call, so a run of the zig-zag alone loads no font.
Face& face() {
    static Face f;
    return f;
}

// x starts again at 10 every 2,000 points, which lays 100 sweeps over the same strip, x 10 to
// 609.7.
void zigZagPath(TVRcontext* ctx) {
    tvrBeginPath(ctx);
    for (int i = 0; i < 200000; i++) {
        float x = 10.0f + (float)(i % 2000) * 0.3f, y = (i % 2) ? 500.0f : 100.0f;
        if (i == 0)
            tvrMoveTo(ctx, x, y);
        else
            tvrLineTo(ctx, x, y);
    }
}

// Must produce the points of zigZagPath.
void zigZagCairo(cairo_t* cr) {
    cairo_new_path(cr);
    for (int i = 0; i < 200000; i++) {
        double x = 10.0 + (i % 2000) * 0.3, y = (i % 2) ? 500.0 : 100.0;
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
}

void BM_CjkPage_Tvr(benchmark::State& state) {
    float ratio = (float)state.range(0);
    TVRcontext* ctx = tvrCreateMTL(nullptr, 7, ratio);
    int font = tvrCreateFontAtIndex(ctx, "cjk", kNoto, 0);
    mtvrClearWithColor(ctx, tvrRGBA(255, 255, 255, 255));
    int glyphs = 0;
    for (auto _ : state) {
        tvrBeginFrame(ctx, kW, kH);
        tvrFontFaceId(ctx, font);
        tvrFontSize(ctx, face().height);
        tvrFillColor(ctx, tvrRGBA(0, 0, 0, 255));
        float y = 14;
        for (const std::string& s : rows()) {
            tvrText(ctx, 4, y, s.c_str(), nullptr);
            y += 14;
        }
        // Two triangles make one glyph quad, so the counter shows how many glyphs a frame really
        // drew.
        glyphs = ctx->textTriangleCount / 2;
        tvrEndFrame(ctx);
    }
    state.counters["glyphs"] = glyphs;
    tvrDeleteMTL(ctx);
}

void BM_CjkPage_Cairo(benchmark::State& state) {
    double ratio = (double)state.range(0);
    // The surface grows with the ratio: ratio 2 gives 2000 by 2000 pixels for the same page.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (int)(kW * ratio), (int)(kH * ratio));
    for (auto _ : state) {
        scenes::paintCairo(s, ratio, [](cairo_t* cr) {
            cairo_set_font_face(cr, face().cf);
            cairo_set_font_size(cr, kEm);
            scenes::cairoUnhintedText(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            double y = 14;
            for (const std::string& row : rows()) {
                // cairo_show_text leaves the current point at the end of the row, so each row
                // needs its own move.
                cairo_move_to(cr, 4, y);
                cairo_show_text(cr, row.c_str());
                y += 14;
            }
        });
        cairo_surface_flush(s);
    }
    cairo_surface_destroy(s);
}

void BM_ZigZag_Tvr(benchmark::State& state) {
    TVRcontext* ctx = tvrCreateMTL(nullptr, 7, 1.0f);
    // Above the default vertex limit (which refuses this stroke), so that it is drawn as cairo draws it.
    tvr__setPathLimits(ctx, 0, 8000000);
    mtvrClearWithColor(ctx, tvrRGBA(255, 255, 255, 255));
    for (auto _ : state) {
        // Same canvas as the cairo peer. Half the stroke width, 50, takes the paint to y 50 and
        // 550, inside the height.
        tvrBeginFrame(ctx, 800, 600);
        zigZagPath(ctx);
        tvrLineJoin(ctx, TVR_ROUND);
        tvrStrokeWidth(ctx, 100);
        tvrStrokeColor(ctx, tvrRGBA(0, 0, 0, 255));
        tvrStroke(ctx);
        tvrEndFrame(ctx);
    }
    tvrDeleteMTL(ctx);
}

void BM_ZigZag_Cairo(benchmark::State& state) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 600);
    for (auto _ : state) {
        scenes::paintCairo(s, 1.0, [](cairo_t* cr) {
            zigZagCairo(cr);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_set_line_width(cr, 100);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_stroke(cr);
        });
        cairo_surface_flush(s);
    }
    cairo_surface_destroy(s);
}

} // namespace

// The argument is the pixel ratio, read as state.range(0).
BENCHMARK(BM_CjkPage_Tvr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CjkPage_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZigZag_Tvr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZigZag_Cairo)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
