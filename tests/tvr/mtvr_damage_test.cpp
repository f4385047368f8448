// Frames of the CPU device that redraw only what changed (MTVR_DAMAGE) against frames drawn whole.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "platform/metal/mtvr.h"
#include "platform/metal/mtvr_kernels.h"

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kW = 160, kH = 100;

// A device drawing into a host buffer, with the texture, frame buffer and font of the scene.
struct Target {
    std::vector<unsigned char> px;
    MTVRlayer layer;
    TVRcontext* ctx;
    int image = 0;
    MTVRframebuffer* fb = nullptr;
    int font = -1;
    Target(int flags, float ratio)
        : px((size_t)(kW * ratio) * (size_t)(kH * ratio) * 4, 0), layer{px.data(), (int)(kW * ratio), (int)(kH * ratio),
                                                                        (int)(kW * ratio) * 4},
          ctx(tvrCreateMTL(&layer, flags, ratio)) {
        std::vector<unsigned char> texels(8 * 6 * 4);
        for (size_t i = 0; i < texels.size(); i++)
            texels[i] = (unsigned char)(i % 4 == 3 ? 255 : i * 41 + 3);
        image = tvrCreateImageRGBA(ctx, 8, 6, TVR_IMAGE_NEAREST, texels.data());
        fb = mtvrCreateFramebuffer(ctx, 20, 20, 0);
        font = tvrCreateFont(ctx, "sans", kDejaVu);
    }
    ~Target() {
        mtvrDeleteFramebuffer(fb);
        tvrDeleteMTL(ctx);
    }
};

void rect(TVRcontext* c, float x, float y, float w, float h, TVRcolor col) {
    tvrBeginPath(c);
    tvrRect(c, x, y, w, h);
    tvrFillColor(c, col);
    tvrFill(c);
}

// How many times part k of 8 changed by frame f: one part changes a frame, so that each frame's damage is its own.
int steps(int f, int k) {
    return f / 8 + (f % 8 >= k ? 1 : 0);
}

// Frame f of a page-like scene: a ground, cards, a spinner, a moving shadowed box, a caret, text that changes, an
// image whose texels change (a GIF's frames), a frame buffer drawn anew (a canvas), a box that comes and goes
// in the middle of the calls, a scrolled list under a scissor, a stroke.
void scene(Target& t, int f) {
    TVRcontext* c = t.ctx;
    if (f % 8 == 5) {
        std::vector<unsigned char> texels(8 * 6 * 4);
        for (size_t i = 0; i < texels.size(); i++)
            texels[i] = (unsigned char)(i % 4 == 3 ? 255 : i * 17 + f * 29);
        tvrUpdateImage(c, t.image, texels.data());
    }
    mtvrClearWithColor(c, tvrRGBA(255, 255, 255, 255));
    tvrBeginFrame(c, kW, kH);
    if (f % 8 == 6) {
        mtvrBindFramebuffer(t.fb);
        tvrBeginPath(c);
        tvrCircle(c, 10, 10, 3 + f % 7);
        tvrFillColor(c, tvrRGBA(20, 200, 80, 200));
        tvrFill(c);
        mtvrBindScreen(c);
    }
    rect(c, 0, 0, kW, kH, tvrRGBA(240, 240, 235, 255));
    for (int i = 0; i < 6; i++)
        rect(c, 5 + i * 25, 5, 20, 14, tvrRGBA(40 * i, 90, 200 - 30 * i, i % 2 ? 255 : 150));
    if (steps(f, 0) % 2 == 1)
        rect(c, 30.5f, 22.25f, 40, 9, tvrRGBA(200, 30, 30, 180)); // comes and goes
    // A shadowed box that moves down and up again (a transition).
    float by = 30 + 2.5f * (steps(f, 1) % 6);
    tvrBeginPath(c);
    tvrRect(c, 95, by - 4, 40, 24);
    tvrFillPaint(c, tvrBoxGradient(c, 99, by, 32, 16, 3, 6, tvrRGBA(0, 0, 0, 120), tvrRGBA(0, 0, 0, 0)));
    tvrFill(c);
    tvrBeginPath(c);
    tvrRoundedRect(c, 99, by, 32, 16, 3);
    tvrFillColor(c, tvrRGBA(250, 250, 255, 255));
    tvrFill(c);
    // A spinner.
    tvrSave(c);
    tvrTranslate(c, 20, 70);
    tvrRotate(c, 0.4f * steps(f, 2));
    rect(c, -6, -6, 12, 12, tvrRGBA(30, 120, 220, 255));
    tvrRestore(c);
    // Text, its last word changing, and a caret that blinks.
    if (t.font >= 0) {
        tvrFontFaceId(c, t.font);
        tvrFontSize(c, 12);
        tvrFillColor(c, tvrRGBA(20, 20, 20, 255));
        tvrText(c, 40, 60, steps(f, 3) % 2 ? "Hello, frames" : "Hello, pixels", nullptr);
    }
    if (steps(f, 4) % 2 == 0)
        rect(c, 121, 50, 1, 12, tvrRGBA(0, 0, 0, 255));
    // The image and the canvas.
    tvrBeginPath(c);
    tvrRect(c, 40, 75, 16, 12);
    tvrFillPaint(c, tvrImagePattern(c, 40, 75, 16, 12, 0, t.image, 1.0f));
    tvrFill(c);
    tvrBeginPath(c);
    tvrRect(c, 62, 72, 20, 20);
    tvrFillPaint(c, tvrImagePattern(c, 62, 72, 20, 20, 0, t.fb->image, 1.0f));
    tvrFill(c);
    // A list scrolled under a scissor.
    tvrScissor(c, 90, 60, 60, 35);
    float scroll = 3.5f * (steps(f, 7) % 5);
    for (int i = 0; i < 8; i++)
        rect(c, 92, 62 + i * 9 - scroll, 56, 7, tvrRGBA(100 + i * 15, 160, 140, 255));
    tvrResetScissor(c);
    tvrBeginPath(c);
    tvrCircle(c, 150, 30, 6);
    tvrStrokeColor(c, tvrRGBA(200, 0, 120, 255));
    tvrStrokeWidth(c, 1.5f);
    tvrStroke(c);
    tvrEndFrame(c);
}

int area(const int r[4]) {
    return r[2] * r[3];
}

} // namespace

// Frame after frame, the device that redraws only the damaged rows gives the bytes of one that draws every frame
// whole, at ratios 1, 1.5 and 2; the damaged rectangle holds every pixel that changed.
TEST(MtvrDamage, FramesEqualWholeFrames) {
    const int kBase = MTVR_ANTIALIAS | MTVR_STENCIL_STROKES;
    for (float ratio : {1.0f, 1.5f, 2.0f}) {
        Target damaged(kBase | MTVR_DAMAGE, ratio), whole(kBase, ratio);
        std::vector<unsigned char> before;
        for (int f = 0; f < 32; f++) {
            scene(damaged, f);
            scene(whole, f);
            ASSERT_EQ(damaged.px, whole.px) << "ratio " << ratio << ", frame " << f;
            int r[4];
            ASSERT_EQ(mtvrDamagedRect(damaged.ctx, &r[0], &r[1], &r[2], &r[3]), 1);
            if (f == 0) {
                EXPECT_EQ(area(r), damaged.layer.width * damaged.layer.height) << "the first frame is whole";
            } else {
                EXPECT_LT(area(r), damaged.layer.width * damaged.layer.height) << "ratio " << ratio << ", frame " << f;
            }
            // Every changed pixel lies in the rectangle.
            if (!before.empty())
                for (int y = 0; y < damaged.layer.height; y++)
                    for (int x = 0; x < damaged.layer.width; x++) {
                        size_t i = ((size_t)y * damaged.layer.width + x) * 4;
                        bool inside = x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3];
                        if (!inside) {
                            ASSERT_EQ(memcmp(&before[i], &damaged.px[i], 4), 0)
                                << "ratio " << ratio << ", frame " << f << " at " << x << "," << y;
                        }
                    }
            before = damaged.px;
        }
    }
}

// A frame that only turns the spinner redraws the spinner's rows: its rectangle, and fewer calls than the whole
// frame; an unchanged frame redraws nothing; mtvrRepaintAll and a new clear colour draw it whole again.
TEST(MtvrDamage, OnlyTheChangedRowsAreDrawn) {
    Target t(MTVR_ANTIALIAS | MTVR_STENCIL_STROKES | MTVR_DAMAGE, 1.0f);
    auto frame = [&](float turn, TVRcolor clear) {
        mtvrClearWithColor(t.ctx, clear);
        tvrBeginFrame(t.ctx, kW, kH);
        for (int i = 0; i < 10; i++)
            rect(t.ctx, 0, i * 10.0f, kW, 10, tvrRGBA(20 * i, 100, 100, 255));
        tvrSave(t.ctx);
        tvrTranslate(t.ctx, 80, 50);
        tvrRotate(t.ctx, turn);
        rect(t.ctx, -5, -5, 10, 10, tvrRGBA(255, 0, 0, 255));
        tvrRestore(t.ctx);
        tvrEndFrame(t.ctx);
        int r[4];
        EXPECT_EQ(mtvrDamagedRect(t.ctx, &r[0], &r[1], &r[2], &r[3]), 1);
        return std::vector<int>(r, r + 4);
    };
    const TVRcolor white = tvrRGBA(255, 255, 255, 255);
    EXPECT_EQ(frame(0, white), (std::vector<int>{0, 0, kW, kH}));
    long calls = mtvrScreenCallsDrawn(t.ctx);
    std::vector<int> r = frame(0.5f, white);
    // The spinner, turned or not, lies within 8 px of its centre, and 2 px of margin.
    EXPECT_GE(r[0], 80 - 10);
    EXPECT_GE(r[1], 50 - 10);
    EXPECT_LE(r[0] + r[2], 80 + 10);
    EXPECT_LE(r[1] + r[3], 50 + 10);
    // The spinner and the few stripes whose boxes reach its rows, of eleven calls.
    EXPECT_GE(mtvrScreenCallsDrawn(t.ctx) - calls, 3);
    EXPECT_LE(mtvrScreenCallsDrawn(t.ctx) - calls, 5);
    calls = mtvrScreenCallsDrawn(t.ctx);
    r = frame(0.5f, white);
    EXPECT_EQ(r[2] * r[3], 0);
    EXPECT_EQ(mtvrScreenCallsDrawn(t.ctx) - calls, 0);
    mtvrRepaintAll(t.ctx);
    EXPECT_EQ(frame(0.5f, white), (std::vector<int>{0, 0, kW, kH}));
    EXPECT_EQ(frame(0.5f, white)[2], 0);
    EXPECT_EQ(frame(0.5f, tvrRGBA(0, 0, 0, 255)), (std::vector<int>{0, 0, kW, kH}));
}

namespace {

// What a host's next tick does to the textures after a paint: the image gets other texels, the frame buffer is
// drawn anew in a frame of its own, text in a new size goes into the glyph atlas, and an image is made, drawn
// into the frame buffer and deleted.
void changeTextures(Target& t, int f) {
    TVRcontext* c = t.ctx;
    std::vector<unsigned char> texels(8 * 6 * 4);
    for (size_t i = 0; i < texels.size(); i++)
        texels[i] = (unsigned char)(i % 4 == 3 ? 255 : i * 53 + f * 7);
    tvrUpdateImage(c, t.image, texels.data());
    int extra = tvrCreateImageRGBA(c, 8, 6, TVR_IMAGE_NEAREST, texels.data());
    mtvrBindFramebuffer(t.fb);
    tvrBeginFrame(c, 20, 20);
    rect(c, 0, 0, 20, 20, tvrRGBA(10, 10, 10 * (f % 20), 255));
    tvrBeginPath(c);
    tvrRect(c, 2, 2, 8, 6);
    tvrFillPaint(c, tvrImagePattern(c, 2, 2, 8, 6, 0, extra, 1.0f));
    tvrFill(c);
    if (t.font >= 0) {
        tvrFontFaceId(c, t.font);
        tvrFontSize(c, 9.0f + (float)(f % 13));
        tvrFillColor(c, tvrRGBA(250, 250, 250, 255));
        tvrText(c, 1, 15, "Wqj", nullptr);
    }
    tvrEndFrame(c);
    mtvrBindScreen(c);
    tvrDeleteImage(c, extra);
}

} // namespace

// With MTVR_RECORD a flush of screen calls changes no pixel; mtvrRenderFrame draws the frame with the texels it was
// recorded with, whatever changed or went since, as a device that draws at flush draws it. A frame recorded over one
// never rendered takes its place, and the damaged rectangle of the render holds every pixel changed since the
// previous render. Frames that draw into a frame buffer too are drawn at their flush; a frame given up is not.
TEST(MtvrDamage, ARecordedFrameIsDrawnByTheRenderAsItWasRecorded) {
    const int kBase = MTVR_ANTIALIAS | MTVR_STENCIL_STROKES;
    for (float ratio : {1.0f, 1.5f}) {
        Target recorded(kBase | MTVR_DAMAGE | MTVR_RECORD, ratio), whole(kBase, ratio);
        std::vector<unsigned char> rendered = recorded.px;
        int renders = 0;
        for (int f = 0; f < 40; f++) {
            const std::string at = "ratio " + std::to_string(ratio) + ", frame " + std::to_string(f);
            std::vector<unsigned char> beforeFlush = recorded.px;
            scene(recorded, f);
            scene(whole, f);
            const bool mixed = f % 8 == 6; // the scene draws into the frame buffer in this frame
            ASSERT_EQ(mtvrFramePending(recorded.ctx), mixed ? 0 : 1) << at;
            if (mixed) {
                ASSERT_EQ(recorded.px, whole.px) << at;
                rendered = recorded.px;
                EXPECT_EQ(mtvrRenderFrame(recorded.ctx), 0) << at;
            } else {
                ASSERT_TRUE(beforeFlush == recorded.px) << "the flush changed the target, " << at;
            }
            changeTextures(recorded, f);
            changeTextures(whole, f);
            // Every third frame is painted over before it is rendered.
            if (mixed || f % 3 == 1)
                continue;
            ASSERT_EQ(mtvrRenderFrame(recorded.ctx), 1) << at;
            ASSERT_EQ(mtvrRenderFrame(recorded.ctx), 0) << at;
            ++renders;
            ASSERT_EQ(recorded.px, whole.px) << at;
            int r[4];
            ASSERT_EQ(mtvrDamagedRect(recorded.ctx, &r[0], &r[1], &r[2], &r[3]), 1);
            for (int y = 0; y < recorded.layer.height; y++)
                for (int x = 0; x < recorded.layer.width; x++) {
                    size_t i = ((size_t)y * recorded.layer.width + x) * 4;
                    bool inside = x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3];
                    if (!inside) {
                        ASSERT_EQ(memcmp(&rendered[i], &recorded.px[i], 4), 0) << at << " at " << x << "," << y;
                    }
                }
            rendered = recorded.px;
        }
        EXPECT_GT(renders, 15);
        // A frame given up is not drawn.
        const std::vector<unsigned char> last = recorded.px;
        scene(recorded, 41);
        ASSERT_EQ(mtvrFramePending(recorded.ctx), 1);
        mtvrDropFrame(recorded.ctx);
        EXPECT_EQ(mtvrFramePending(recorded.ctx), 0);
        EXPECT_EQ(mtvrRenderFrame(recorded.ctx), 0);
        EXPECT_TRUE(last == recorded.px);
    }
}
