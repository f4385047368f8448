// One page-like frame at 800 × 600: 500 rounded boxes, each with a background and a 2-pixel border of one colour,
// and 50 text runs of 100 characters (5,000 glyphs) at 14 pixels, drawn through the drawing interface on the
// built-in render (CPU device, into a host buffer) and, the same shapes, with cairo's image surface. Both clear
// the target, draw unhinted grey-scale glyphs of Liberation Sans and finish with every pixel written.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TvrCairoScenes.h"
#include "platform/metal/mtvr.h"
#include "tvr/FontMgr.h"
#include "tvr/render/metal/TwMetalRender.h"

namespace {

constexpr int kW = 800, kH = 600;
const char* kFontDir = "/usr/share/fonts/truetype/liberation2";
const char* kFontFile = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr float kTextSize = 14.0f;

using scenes::Box;

const std::vector<Box>& boxes() {
    static const std::vector<Box> v = scenes::randomBoxes(kW, kH);
    return v;
}

// 50 lines of 100 characters, 12 pixels apart.
const std::vector<std::string>& lines() {
    static const std::vector<std::string> v = scenes::randomLines(50);
    return v;
}

tovri::color toColor(const scenes::Rgba& c) {
    tovri::color out;
    out.r = uint8_t(c.r * 255 + 0.5);
    out.g = uint8_t(c.g * 255 + 0.5);
    out.b = uint8_t(c.b * 255 + 0.5);
    out.a = uint8_t(c.a * 255 + 0.5);
    return out;
}

scenes::Rgba fromColor(const tovri::color& c) {
    return {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

struct Iface {
    std::vector<unsigned char> pixels;
    MTVRlayer layer{};
    TwMetalRenderMgr* mgr = nullptr;
    TwRenderProxy* render = nullptr;
    unsigned int* font = nullptr;

    explicit Iface(int ratio) {
        const std::filesystem::path tmp = std::filesystem::temp_directory_path() / "tw-render-bench";
        std::filesystem::create_directories(tmp / ".cache");
        tovri::FontMgr::setWriteablePath(stringT(tmp.c_str()));
        tovri::FontMgr::StringList folders;
        folders.push_back(stringT(kFontDir));
        tovri::FontMgr::setSystemFontFolders(folders);
        tovri::FontMgr::setSystemFontParam(true, false);
        tovri::FontMgr::setDefaultFontName("Liberation Sans");
        mgr = new TwMetalRenderMgr();
        pixels.assign(size_t(kW * ratio) * (kH * ratio) * 4, 0);
        layer = MTVRlayer{pixels.data(), kW * ratio, kH * ratio, kW * ratio * 4};
        tovri::TwViewDeviceParam param;
        param.renderType = 0x40;
        param.scale = float(ratio);
        param.layer = &layer;
        render = mgr->createRender(1, &param, kW, kH);
        font = render->createFont("Liberation Sans", int(kTextSize), 400, 0, tovri::font_style_normal, nullptr);
    }
    ~Iface() {
        render->delFont(font);
        mgr->destroyRender(render);
        delete mgr;
    }

    void frame() {
        tovri::IHostDraw& d = *render;
        const tovri::matrix id;
        d.onPrePaint();
        d.fillBackgroundRect(0, id, {0, 0, float(kW), float(kH)}, toColor({1, 1, 1, 1}), tovri::BorderRadiuses());
        for (const Box& b : boxes()) {
            tovri::BorderRadiuses radii;
            radii.topLeft = radii.topRight = radii.bottomRight = radii.bottomLeft = {b.r, b.r};
            const tovri::position box{b.x, b.y, b.w, b.h};
            const tovri::color edge = toColor(b.border);
            d.fillBackgroundRect(0, id, box, toColor(b.fill), radii);
            d.drawBorderRect(0, id, box, 2, tovri::BorderStyle_solid, edge, 2, tovri::BorderStyle_solid, edge, 2,
                             tovri::BorderStyle_solid, edge, 2, tovri::BorderStyle_solid, edge, radii);
        }
        float y = 2;
        for (const std::string& s : lines()) {
            d.drawContentText(0, font, id, s.c_str(), toColor({0.08, 0.08, 0.08, 1}), {6, y, 780, 16}, 0, 0);
            y += 12;
        }
        d.onEndPaint(0);
        render->renderFrame();
    }
};

struct CairoFont {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    cairo_font_face_t* cf = nullptr;
    double ascent = 0;
    CairoFont() {
        FT_Init_FreeType(&lib);
        FT_New_Face(lib, kFontFile, 0, &face);
        cf = cairo_ft_font_face_create_for_ft_face(face, 0);
        // The interface puts the baseline one ascender (hhea) below the run's box top.
        ascent = double(face->ascender) / face->units_per_EM * kTextSize;
    }
};

void cairoFrame(cairo_t* cr) {
    static CairoFont font;
    for (const Box& b : boxes()) {
        // The same shapes as the interface: the background, then the outline inset by half the border.
        const tovri::color fill = toColor(b.fill), edge = toColor(b.border);
        cairo_new_path(cr);
        scenes::cairoRoundedRect(cr, b.x, b.y, b.w, b.h, b.r);
        const scenes::Rgba f = fromColor(fill), e = fromColor(edge);
        cairo_set_source_rgba(cr, f.r, f.g, f.b, f.a);
        cairo_fill(cr);
        cairo_new_path(cr);
        scenes::cairoRoundedRect(cr, b.x + 1, b.y + 1, b.w - 2, b.h - 2, b.r);
        cairo_set_line_width(cr, 2);
        cairo_set_source_rgba(cr, e.r, e.g, e.b, e.a);
        cairo_stroke(cr);
    }
    cairo_set_font_face(cr, font.cf);
    scenes::cairoUnhintedText(cr);
    cairo_set_font_size(cr, kTextSize);
    const tovri::color ink = toColor({0.08, 0.08, 0.08, 1});
    cairo_set_source_rgba(cr, ink.r / 255.0, ink.g / 255.0, ink.b / 255.0, 1);
    float y = 2;
    for (const std::string& s : lines()) {
        cairo_move_to(cr, 6, y + font.ascent);
        cairo_show_text(cr, s.c_str());
        y += 12;
    }
}

void BM_Page_Iface(benchmark::State& state) {
    Iface iface(int(state.range(0)));
    iface.frame(); // glyph atlas and scratch buffers are made once, outside the timing
    for (auto _ : state)
        iface.frame();
    benchmark::DoNotOptimize(iface.pixels[0]);
}

void BM_Page_Cairo(benchmark::State& state) {
    const double ratio = double(state.range(0));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kW * ratio), int(kH * ratio));
    scenes::paintCairo(s, ratio, cairoFrame); // glyph caches and surface pages, as for the interface
    for (auto _ : state) {
        scenes::paintCairo(s, ratio, cairoFrame);
        cairo_surface_flush(s);
    }
    cairo_surface_destroy(s);
}

} // namespace

BENCHMARK(BM_Page_Iface)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Page_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// TW_RENDER_BENCH_PNG=<prefix> writes both frames at ratio 1 (<prefix>-iface.png, <prefix>-cairo.png) for a look.
int main(int argc, char** argv) {
    if (const char* prefix = getenv("TW_RENDER_BENCH_PNG")) {
        {
            Iface iface(1);
            iface.frame();
            mtvrWritePNGPixels((std::string(prefix) + "-iface.png").c_str(), kW, kH, iface.pixels.data(), kW * 4);
        }
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
        scenes::paintCairo(s, 1.0, cairoFrame);
        cairo_surface_write_to_png(s, (std::string(prefix) + "-cairo.png").c_str());
        cairo_surface_destroy(s);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
