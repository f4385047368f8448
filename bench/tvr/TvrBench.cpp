// Frame times of the renderer on its CPU device and of cairo's image surface on the same scenes at
// 800 × 600 (pixel ratio 1 and 2), and the renderer's tessellation rate.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "TvrCairoScenes.h"
#include "platform/metal/mtvr.h"

namespace {

constexpr int kW = 800, kH = 600;
const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Box {
    float x, y, w, h, r;
    scenes::Rgba fill, border;
};

struct Stroke {
    float pts[6];
    float width;
    scenes::Rgba color;
};

const std::vector<Box>& boxes() {
    static std::vector<Box> v = [] {
        std::vector<Box> out;
        scenes::Rng rng{7};
        for (int i = 0; i < 500; i++) {
            Box b;
            b.w = 30 + rng.next() * 70;
            b.h = 20 + rng.next() * 50;
            b.x = rng.next() * (kW - b.w);
            b.y = rng.next() * (kH - b.h);
            b.r = 2 + rng.next() * 10;
            b.fill = {rng.next(), rng.next(), rng.next(), 0.5 + rng.next() * 0.5};
            b.border = {rng.next() * 0.3, rng.next() * 0.3, rng.next() * 0.3, 1};
            out.push_back(b);
        }
        return out;
    }();
    return v;
}

const std::vector<Stroke>& strokes() {
    static std::vector<Stroke> v = [] {
        std::vector<Stroke> out;
        scenes::Rng rng{11};
        for (int i = 0; i < 1000; i++) {
            Stroke s;
            float x = rng.next() * kW, y = rng.next() * kH;
            for (int k = 0; k < 3; k++) {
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

// 100 rows of 50 characters: 5,000 glyphs.
const std::vector<std::string>& lines() {
    static std::vector<std::string> v = [] {
        std::vector<std::string> out;
        const char* alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int i = 0; i < 100; i++) {
            std::string s;
            for (int k = 0; k < 50; k++)
                s += alphabet[(i * 7 + k * 3) % 62];
            out.push_back(s);
        }
        return out;
    }();
    return v;
}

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
    cairo_set_line_width(cr, 2);
    for (const Box& b : boxes()) {
        cairo_new_path(cr);
        scenes::cairoRoundedRect(cr, b.x, b.y, b.w, b.h, b.r);
        cairo_set_source_rgba(cr, b.fill.r, b.fill.g, b.fill.b, b.fill.a);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, b.border.r, b.border.g, b.border.b, b.border.a);
        cairo_stroke(cr);
    }
}

void strokesTvr(TVRcontext* ctx) {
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
        cairo_set_line_width(cr, s.width);
        cairo_set_source_rgba(cr, s.color.r, s.color.g, s.color.b, s.color.a);
        cairo_stroke(cr);
    }
}

void textTvr(TVRcontext* ctx) {
    tvrFontFaceId(ctx, 0);
    tvrFontSize(ctx, 12.0f * 2384.0f / 2048.0f);
    tvrFillColor(ctx, tvrRGBA(0, 0, 0, 255));
    float y = 12;
    for (const std::string& s : lines()) {
        tvrText(ctx, 4, y, s.c_str(), nullptr);
        y += 5.8f;
    }
}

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

void textCairo(cairo_t* cr) {
    static CairoText font;
    cairo_set_font_face(cr, font.cf);
    cairo_set_font_size(cr, 12);
    cairo_set_source_rgb(cr, 0, 0, 0);
    float y = 12;
    for (const std::string& s : lines()) {
        cairo_move_to(cr, 4, y);
        cairo_show_text(cr, s.c_str());
        y += 5.8f;
    }
}

void runTvr(benchmark::State& state, void (*draw)(TVRcontext*)) {
    float ratio = (float)state.range(0);
    TVRcontext* ctx = tvrCreateMTL(nullptr, 7, ratio);
    tvrCreateFont(ctx, "sans", kFont);
    mtvrClearWithColor(ctx, tvrRGBA(255, 255, 255, 255));
    for (auto _ : state) {
        tvrBeginFrame(ctx, kW, kH);
        draw(ctx);
        tvrEndFrame(ctx);
    }
    tvrDeleteMTL(ctx);
}

void runCairo(benchmark::State& state, void (*draw)(cairo_t*)) {
    double ratio = (double)state.range(0);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (int)(kW * ratio), (int)(kH * ratio));
    for (auto _ : state) {
        scenes::paintCairo(s, ratio, draw);
        cairo_surface_flush(s);
    }
    cairo_surface_destroy(s);
}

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

// Tessellation alone: a back end that draws nothing; vertices produced per second.
void BM_Tessellation(benchmark::State& state) {
    static int sink = 0;
    TVRbackendParams p{};
    p.antiAlias = 1;
    p.pixelRatio = 1;
    p.backendData = &sink;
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
    p.renderTriangles = [](void*, TVRpaint*, TVRcompositeOperationState, TVRscissor*, const TVRvertex*, int, float) {};
    TVRcontext* ctx = tvrCreateInternal(&p);
    long long verts = 0;
    for (auto _ : state) {
        sink = 0;
        tvrBeginFrame(ctx, kW, kH);
        boxesTvr(ctx);
        strokesTvr(ctx);
        tvrEndFrame(ctx);
        verts += sink;
    }
    state.counters["verts/s"] = benchmark::Counter((double)verts, benchmark::Counter::kIsRate);
    tvrDeleteInternal(ctx);
}

} // namespace

BENCHMARK(BM_Boxes_Tvr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Boxes_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Glyphs_Tvr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Glyphs_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strokes_Tvr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strokes_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tessellation)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
