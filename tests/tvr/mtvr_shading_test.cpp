// Shading of the CPU device against reference frames: every paint kind (solid, radial and box gradients,
// image patterns), coverage from fills, strokes and glyph masks, and the scissor, at pixel ratio 1 and 2.
// A faster blend or shading loop must stay within 2/255 per channel of these frames.
// TW_UPDATE_REFERENCE=1 rewrites the frames (only when a change of the output is intended).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <stb_image.h>

#include "platform/metal/mtvr.h"

namespace {

constexpr int kW = 160, kH = 120;
const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<unsigned char> checker() {
    std::vector<unsigned char> px(8 * 8 * 4);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            unsigned char* p = &px[(y * 8 + x) * 4];
            bool on = ((x / 2) + (y / 2)) % 2 == 0;
            p[0] = on ? 230 : 20;
            p[1] = on ? 120 : 200;
            p[2] = on ? 0 : 90;
            p[3] = on ? 255 : 160; // not premultiplied
        }
    return px;
}

// Radial and box gradients, opaque and translucent, scissored; image patterns with linear and nearest
// sampling, rotated and translucent.
void paints(TVRcontext* ctx) {
    tvrBeginPath(ctx);
    tvrCircle(ctx, 30, 30, 24);
    tvrFillPaint(ctx, tvrRadialGradient(ctx, 30, 30, 3, 24, tvrRGBAf(1, 0.9f, 0, 1), tvrRGBAf(0, 0.3f, 0.8f, 1)));
    tvrFill(ctx);
    tvrBeginPath(ctx);
    tvrRoundedRect(ctx, 60, 6, 50, 40, 8);
    tvrFillPaint(ctx,
                 tvrRadialGradient(ctx, 80, 20, 0, 40, tvrRGBAf(1, 1, 1, 0.9f), tvrRGBAf(0.6f, 0, 0.3f, 0.35f)));
    tvrFill(ctx);
    // A shadow: a box gradient fading to transparent around a box.
    tvrBeginPath(ctx);
    tvrRect(ctx, 110, 0, 50, 56);
    tvrFillPaint(ctx, tvrBoxGradient(ctx, 118, 8, 34, 38, 6, 10, tvrRGBAf(0, 0, 0, 0.6f), tvrRGBAf(0, 0, 0, 0)));
    tvrFill(ctx);
    // A rotated gradient under a rotated scissor.
    tvrSave(ctx);
    tvrTranslate(ctx, 30, 85);
    tvrRotate(ctx, 0.4f);
    tvrScissor(ctx, -22, -18, 44, 36);
    tvrBeginPath(ctx);
    tvrRect(ctx, -30, -30, 60, 60);
    tvrFillPaint(ctx, tvrBoxGradient(ctx, -12, -8, 24, 16, 4, 12, tvrRGBAf(0.1f, 0.8f, 0.3f, 1),
                                     tvrRGBAf(0.9f, 0.9f, 0.1f, 0.5f)));
    tvrFill(ctx);
    tvrRestore(ctx);
    std::vector<unsigned char> px = checker();
    int linear = tvrCreateImageRGBA(ctx, 8, 8, TVR_IMAGE_REPEATX | TVR_IMAGE_REPEATY, px.data());
    int nearest = tvrCreateImageRGBA(ctx, 8, 8, TVR_IMAGE_REPEATX | TVR_IMAGE_REPEATY | TVR_IMAGE_NEAREST, px.data());
    tvrBeginPath(ctx);
    tvrRoundedRect(ctx, 62, 62, 44, 50, 6);
    tvrFillPaint(ctx, tvrImagePattern(ctx, 62, 62, 13, 13, 0.3f, linear, 0.8f));
    tvrFill(ctx);
    tvrBeginPath(ctx);
    tvrRect(ctx, 112, 64, 42, 48);
    tvrFillPaint(ctx, tvrImagePattern(ctx, 112.5f, 64.25f, 8, 8, 0, nearest, 1.0f));
    tvrFill(ctx);
    // Solid colour under a scissor: the scissor ramp on the span path.
    tvrScissor(ctx, 8, 60, 30, 20);
    tvrBeginPath(ctx);
    tvrRect(ctx, 0, 56, 40, 30);
    tvrFillColor(ctx, tvrRGBAf(0.2f, 0.2f, 0.9f, 0.7f));
    tvrFill(ctx);
    tvrResetScissor(ctx);
}

// Translucent and opaque fills, strokes with fringes, a concave (stencilled) shape, many small circles.
void shapes(TVRcontext* ctx) {
    for (int i = 0; i < 4; i++) {
        tvrBeginPath(ctx);
        tvrRoundedRect(ctx, 6 + i * 38.0f, 8 + i * 5.0f, 34, 26, 3 + i * 3.0f);
        tvrFillColor(ctx, tvrRGBAf(0.9f - i * 0.2f, 0.3f, 0.2f + i * 0.2f, 0.4f + i * 0.2f));
        tvrFill(ctx);
        tvrStrokeWidth(ctx, 1.5f + i);
        tvrStrokeColor(ctx, tvrRGBAf(0.1f, 0.1f, 0.1f, 0.5f + i * 0.15f));
        tvrStroke(ctx);
    }
    tvrBeginPath(ctx);
    tvrMoveTo(ctx, 10, 110);
    tvrLineTo(ctx, 40, 50);
    tvrLineTo(ctx, 55, 100);
    tvrLineTo(ctx, 20, 70);
    tvrLineTo(ctx, 70, 65);
    tvrClosePath(ctx);
    tvrFillColor(ctx, tvrRGBAf(0.1f, 0.6f, 0.4f, 0.8f));
    tvrFill(ctx);
    for (int i = 0; i < 40; i++) {
        tvrBeginPath(ctx);
        tvrCircle(ctx, 85 + (i % 8) * 9.0f, 55 + (i / 8) * 11.0f, 2 + (i % 5));
        tvrFillColor(ctx, tvrRGBAf((i % 3) * 0.4f, (i % 5) * 0.2f, (i % 7) * 0.14f, 0.3f + (i % 4) * 0.2f));
        tvrFill(ctx);
    }
    tvrBeginPath(ctx);
    tvrMoveTo(ctx, 5, 45);
    for (int i = 1; i < 30; i++)
        tvrLineTo(ctx, 5 + i * 5.0f, 45 + ((i * 7) % 11) - 5.0f);
    tvrStrokeWidth(ctx, 1.2f);
    tvrStrokeColor(ctx, tvrRGBAf(0.1f, 0.2f, 0.7f, 1));
    tvrStroke(ctx);
}

// Glyph masks blended with opaque, translucent and gradient paints.
void text(TVRcontext* ctx) {
    ASSERT_GE(tvrCreateFont(ctx, "sans", kFont), 0);
    tvrFontFaceId(ctx, 0);
    tvrFontSize(ctx, 14.0f * 2384.0f / 2048.0f);
    tvrFillColor(ctx, tvrRGBA(20, 20, 20, 255));
    tvrText(ctx, 4, 16, "Hamburgefonstiv 0123", nullptr);
    tvrFillColor(ctx, tvrRGBA(200, 30, 60, 140));
    tvrText(ctx, 7.3f, 34.6f, "The quick brown fox", nullptr);
    tvrFontSize(ctx, 22.0f);
    tvrFillPaint(ctx, tvrRadialGradient(ctx, 60, 60, 4, 60, tvrRGBAf(0, 0.4f, 1, 1), tvrRGBAf(1, 0.2f, 0, 1)));
    tvrText(ctx, 4, 64, "Gradient text", nullptr);
    tvrScissor(ctx, 10, 80, 90, 14);
    tvrFontSize(ctx, 18.0f);
    tvrFillColor(ctx, tvrRGBA(0, 90, 0, 255));
    tvrText(ctx, 4, 96, "Scissored glyphs", nullptr);
}

struct Scene {
    const char* name;
    void (*draw)(TVRcontext*);
};

std::vector<unsigned char> render(const Scene& s, float ratio, int* w, int* h) {
    TVRcontext* ctx = tvrCreateMTL(nullptr, MTVR_ANTIALIAS | MTVR_STENCIL_STROKES, ratio);
    EXPECT_NE(ctx, nullptr);
    if (ctx == nullptr)
        return {};
    mtvrClearWithColor(ctx, tvrRGBA(255, 255, 255, 255));
    tvrBeginFrame(ctx, kW, kH);
    s.draw(ctx);
    tvrEndFrame(ctx);
    mtvrTargetSize(ctx, w, h);
    std::vector<unsigned char> px((size_t)*w * *h * 4);
    mtvrReadPixels(ctx, 0, 0, *w, *h, px.data());
    tvrDeleteMTL(ctx);
    return px;
}

} // namespace

TEST(MtvrShading, FramesStayWithinTwoOf255OfTheReference) {
    const Scene kScenes[] = {{"paints", paints}, {"shapes", shapes}, {"text", text}};
    bool update = getenv("TW_UPDATE_REFERENCE") != nullptr;
    for (const Scene& s : kScenes) {
        for (int ratio : {1, 2}) {
            std::string file = std::string(TW_TEST_SOURCE_DIR) + "/reference/shading_" + s.name + "_" +
                               std::to_string(ratio) + ".png";
            int w = 0, h = 0;
            std::vector<unsigned char> ours = render(s, (float)ratio, &w, &h);
            ASSERT_EQ(ours.size(), (size_t)kW * kH * ratio * ratio * 4) << s.name;
            if (update) {
                ASSERT_TRUE(mtvrWritePNGPixels(file.c_str(), w, h, ours.data(), w * 4)) << file;
                continue;
            }
            int rw = 0, rh = 0, rn = 0;
            unsigned char* ref = stbi_load(file.c_str(), &rw, &rh, &rn, 4);
            ASSERT_NE(ref, nullptr) << file;
            ASSERT_EQ(rw, w);
            ASSERT_EQ(rh, h);
            // The ground is opaque, so the un-premultiplied file holds the premultiplied pixels exactly.
            int worst = 0, worstX = 0, worstY = 0;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    for (int c = 0; c < 4; c++) {
                        size_t i = ((size_t)y * w + x) * 4 + c;
                        int d = abs((int)ours[i] - (int)ref[i]);
                        if (d > worst) {
                            worst = d;
                            worstX = x;
                            worstY = y;
                        }
                    }
            stbi_image_free(ref);
            EXPECT_LE(worst, 2) << s.name << " ratio " << ratio << " at " << worstX << "," << worstY;
            // The reference frames are not blank: each scene covers a good part of its frame.
            size_t inked = 0;
            for (size_t i = 0; i < ours.size(); i += 4)
                inked += ours[i] != 255 || ours[i + 1] != 255 || ours[i + 2] != 255;
            EXPECT_GT(inked, ours.size() / 4 / 10) << s.name;
        }
    }
}
