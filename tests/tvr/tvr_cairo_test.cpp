// Reference scenes rendered by the renderer on the CPU device and by cairo, compared pixel by pixel.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "TvrCairoScenes.h"
#include "platform/metal/mtvr.h"

namespace {

constexpr int kW = 200, kH = 150;

// Both figures are built from one number for each pixel, the difference of its worst channel.
// meanDiff is therefore a mean over pixels, not over channels.
struct Diff {
    int maxDiff = 0;
    double meanDiff = 0;
    double largeShare = 0; // share of pixels differing by more than 24 in any channel
};

// Walks the pixels of a and reads b at the same offsets, so both buffers must have the same size,
// and a must hold at least one pixel because the sums are divided by n. A pixel whose channels
// differ by 3, 0, 30 and 0 adds 30 to the sum and counts as large; one whose worst channel differs
// by exactly 24 does not.
Diff compare(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    Diff d;
    size_t n = a.size() / 4, large = 0;
    double sum = 0;
    for (size_t i = 0; i < n; i++) {
        int worst = 0;
        for (int c = 0; c < 4; c++)
            worst = std::max(worst, abs((int)a[i * 4 + c] - (int)b[i * 4 + c]));
        d.maxDiff = std::max(d.maxDiff, worst);
        sum += worst;
        if (worst > 24)
            large++;
    }
    d.meanDiff = sum / n;
    d.largeShare = (double)large / n;
    return d;
}

// Runs one scene through both renderers and hands back two RGBA buffers. If no context can be
// made, the assertion leaves this function alone: the caller carries on with both buffers as they
// were, so it has to check them itself.
template <typename TvrFn, typename CairoFn>
void render(float ratio, TvrFn tvrDraw, CairoFn cairoDraw, std::vector<unsigned char>* ours,
            std::vector<unsigned char>* theirs, const char* name) {
    TVRcontext* ctx = tvrCreateMTL(nullptr, 7, ratio);
    ASSERT_NE(ctx, nullptr);
    // The white ground lets the text test read ink as 255 minus a channel.
    mtvrClearWithColor(ctx, tvrRGBA(255, 255, 255, 255));
    tvrBeginFrame(ctx, kW, kH);
    tvrDraw(ctx);
    tvrEndFrame(ctx);
    // The size comes from the target itself and is used for the cairo surface too, which keeps the
    // two buffers equally long at any ratio.
    int w = 0, h = 0;
    mtvrTargetSize(ctx, &w, &h);
    ours->resize((size_t)w * h * 4);
    mtvrReadPixels(ctx, 0, 0, w, h, ours->data());
    // Both images are written before anything is compared, so a failing case leaves them to look
    // at. The strokes scene at ratio 2 gives cairo_strokes_2_tvr.png and
    // cairo_strokes_2_cairo.png.
    std::string base = std::string(TW_TEST_BINARY_DIR) + "/cairo_" + name + "_" + std::to_string((int)ratio);
    mtvrWritePNG(ctx, (base + "_tvr.png").c_str());
    tvrDeleteMTL(ctx);

    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    scenes::paintCairo(s, ratio, cairoDraw);
    *theirs = scenes::cairoToRgba(s);
    cairo_surface_write_to_png(s, (base + "_cairo.png").c_str());
    cairo_surface_destroy(s);
}

} // namespace

// The mean and the share of large differences are held tight, while the limit for a single pixel
// is loose. On a 200 × 150 image one percent is 300 pixels, so edges may stray but a shifted shape
// shows up in the share.
TEST(TvrVersusCairo, ReferenceScenes) {
    struct Case {
        const char* name;
        void (*tvr)(TVRcontext*);
        void (*cairo)(cairo_t*);
        int maxDiff;
    };
    const Case kCases[] = {
        {"rounded", scenes::roundedRectsTvr, scenes::roundedRectsCairo, 140},
        {"gradients", scenes::gradientsTvr, scenes::gradientsCairo, 140},
        {"strokes", scenes::strokesTvr, scenes::strokesCairo, 140},
    };
    for (const auto& k : kCases) {
        for (float ratio : {1.0f, 2.0f}) {
            std::vector<unsigned char> ours, theirs;
            render(ratio, k.tvr, k.cairo, &ours, &theirs, k.name);
            // Must come before compare, which indexes the second buffer by the size of the first.
            ASSERT_EQ(ours.size(), theirs.size());
            Diff d = compare(ours, theirs);
            // Edges differ a little (coverage from a distance ramp against exact area); interiors match.
            EXPECT_LE(d.meanDiff, 1.5) << k.name << " ratio " << ratio;
            EXPECT_LE(d.largeShare, 0.01) << k.name << " ratio " << ratio;
            EXPECT_LE(d.maxDiff, k.maxDiff) << k.name << " ratio " << ratio;
        }
    }
}

// Nearest sampling takes whole texels without blending neighbours, which is what makes a limit of
// zero possible here.
TEST(TvrVersusCairo, ImagePatternIsExact) {
    std::vector<unsigned char> ours, theirs;
    render(
        1.0f,
        [](TVRcontext* ctx) {
            // The image is made inside the callback because its id belongs to the context, and
            // that exists only while render runs.
            std::vector<unsigned char> px = scenes::checkerRgba();
            int image =
                tvrCreateImageRGBA(ctx, 8, 8, TVR_IMAGE_REPEATX | TVR_IMAGE_REPEATY | TVR_IMAGE_NEAREST, px.data());
            scenes::imagePatternTvr(ctx, image);
        },
        scenes::imagePatternCairo, &ours, &theirs, "image");
    Diff d = compare(ours, theirs);
    EXPECT_EQ(d.maxDiff, 0);
}

// Glyph edges are too different for a pixel by pixel check, so this compares the total darkness,
// within 12 percent, and each side of the ink's bounding box, within 3 pixels.
TEST(TvrVersusCairo, TextInkMatches) {
    // The same face from the same file on both sides: DejaVu Sans (glyf outlines) and Noto Sans CJK (CFF
    // outlines, CID-keyed), at an em size of 24 pixels.
    struct Case {
        const char* name;
        const char* path;
        int faceIndex;
        const char* text;
    };
    static const Case kCases[] = {
        {"text", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, "Hamburgefonstiv 0123"},
        {"text_cjk", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0,
         "\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\xa8\xe4\xbb\xae\xe5\x90\x8d\xe4\xb8\xad\xe6\x96\x87"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FT_Library lib;
        FT_Face face;
        ASSERT_EQ(FT_Init_FreeType(&lib), 0);
        // Without the font file there is no face to release, only the library. The case is marked
        // as failed and the next font still runs.
        if (FT_New_Face(lib, c.path, c.faceIndex, &face) != 0) {
            FT_Done_FreeType(lib);
            ADD_FAILURE() << c.path << " not installed (scripts/setup.sh installs it)";
            continue;
        }
        // The renderer's drawing size is the ascender-to-descender height of hhea.
        const TT_HoriHeader* hhea = (const TT_HoriHeader*)FT_Get_Sfnt_Table(face, FT_SFNT_HHEA);
        ASSERT_NE(hhea, nullptr);
        // The descender is negative, so subtracting it adds its depth. A face of 1000 units per em
        // with ascender 900 and descender -300 would need 24 × 1200 / 1000 = 28.8 to match cairo's
        // em size of 24.
        const float height = 24.0f * (float)(hhea->Ascender - hhea->Descender) / (float)face->units_per_EM;
        std::vector<unsigned char> ours, theirs;
        render(
            1.0f,
            [&](TVRcontext* ctx) {
                int font = tvrCreateFontAtIndex(ctx, "face", c.path, c.faceIndex);
                // This returns from the callback alone. The image then stays blank, and the ink
                // comparison below fails as well.
                ASSERT_GE(font, 0);
                tvrFontFaceId(ctx, font);
                tvrFontSize(ctx, height);
                tvrFillColor(ctx, tvrRGBA(0, 0, 0, 255));
                tvrText(ctx, 10, 60, c.text, nullptr);
            },
            [&](cairo_t* cr) {
                // The face straight from the file through FreeType, without the system font lookup.
                cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, 0);
                cairo_set_font_face(cr, cf);
                cairo_set_font_size(cr, 24);
                scenes::cairoUnhintedText(cr);
                cairo_set_source_rgb(cr, 0, 0, 0);
                cairo_move_to(cr, 10, 60);
                cairo_show_text(cr, c.text);
                cairo_set_font_face(cr, nullptr);
                cairo_font_face_destroy(cf);
            },
            &ours, &theirs, c.name);
        // The cairo face wraps this FT_Face instead of copying it, so it may be freed only after
        // render has returned.
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
        // Ink: darkness summed over the image, and its bounding box.
        auto ink = [](const std::vector<unsigned char>& px, int box[4]) {
            double sum = 0;
            // The box starts inside out, so the first dark pixel sets all four sides. With no dark
            // pixel it stays at 200, 150, -1, -1.
            box[0] = kW;
            box[1] = kH;
            box[2] = -1;
            box[3] = -1;
            for (int y = 0; y < kH; y++)
                for (int x = 0; x < kW; x++) {
                    int v = 255 - px[((size_t)y * kW + x) * 4];
                    sum += v;
                    // Faint pixels count towards the sum but do not move the box: a red value of
                    // 200 gives 55, which adds ink and leaves the sides alone.
                    if (v > 96) {
                        box[0] = std::min(box[0], x);
                        box[1] = std::min(box[1], y);
                        box[2] = std::max(box[2], x);
                        box[3] = std::max(box[3], y);
                    }
                }
            return sum;
        };
        int boxA[4], boxB[4];
        double a = ink(ours, boxA), b = ink(theirs, boxB);
        // Guards the division that follows: an empty cairo image ends the test here.
        ASSERT_GT(b, 0);
        EXPECT_NEAR(a / b, 1.0, 0.12);
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(boxA[i], boxB[i], 3) << i;
    }
}
