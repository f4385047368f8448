// Frames of the CPU device that redraw only what changed (MTVR_DAMAGE) against frames drawn whole.
#include <gtest/gtest.h>
#include <math.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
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

// A ground of shapes as wide as the target, off the pixel grid, that every kind of rasteriser draws (fans and
// fringes, non-zero fills, strokes, gradients, image paints scaled and turned, text, a scissor with fractional edges,
// another blend mode), and a small square that turns at place k of eight across the target: the damaged columns
// cut every shape of the ground somewhere inside it. With covers, three small shapes on the left lie under an opaque
// rectangle drawn after them, and the ground's right part under an opaque rectangle cut by a scissor.
void wideScene(Target& t, int k, float turn, bool covers = false) {
    TVRcontext* c = t.ctx;
    mtvrClearWithColor(c, tvrRGBA(250, 250, 246, 255));
    tvrBeginFrame(c, kW, kH);
    tvrBeginPath(c);
    tvrRect(c, 0.3f, 2.6f, kW - 0.9f, 11.3f);
    tvrFillColor(c, tvrRGBA(30, 90, 200, 170));
    tvrFill(c);
    tvrBeginPath(c);
    tvrRoundedRect(c, 1.5f, 16.2f, kW - 3.2f, 14.7f, 5.0f);
    tvrFillPaint(c, tvrBoxGradient(c, 4, 18, kW - 8.0f, 10, 4, 7, tvrRGBA(250, 20, 60, 255), tvrRGBA(20, 200, 90, 90)));
    tvrFill(c);
    tvrBeginPath(c);
    tvrEllipse(c, kW * 0.5f + 0.3f, 50.4f, kW * 0.47f, 18.3f);
    tvrFillPaint(c, tvrRadialGradient(c, kW * 0.5f, 50, 4, 70, tvrRGBA(255, 255, 0, 220), tvrRGBA(0, 0, 120, 200)));
    tvrFill(c);
    tvrStrokeColor(c, tvrRGBA(0, 0, 0, 200));
    tvrStrokeWidth(c, 1.3f);
    tvrStroke(c);
    // A concave band (the non-zero rule) and a zig-zag stroke.
    tvrBeginPath(c);
    tvrMoveTo(c, 0.7f, 36.2f);
    for (int i = 0; i <= 16; i++)
        tvrLineTo(c, i * kW / 16.0f + 0.35f, i % 2 ? 44.6f : 37.1f);
    tvrLineTo(c, kW - 0.2f, 47.9f);
    tvrLineTo(c, 0.4f, 46.3f);
    tvrClosePath(c);
    tvrFillColor(c, tvrRGBA(120, 40, 160, 150));
    tvrFill(c);
    tvrBeginPath(c);
    tvrMoveTo(c, 0.5f, 62.3f);
    for (int i = 1; i <= 12; i++)
        tvrLineTo(c, i * kW / 12.0f - 0.45f, i % 2 ? 57.8f : 66.1f);
    tvrStrokeColor(c, tvrRGBA(200, 60, 20, 230));
    tvrStrokeWidth(c, 2.6f);
    tvrStroke(c);
    // The image scaled (its columns), turned a little (sampled a chunk at a time), and under a fractional scissor.
    tvrBeginPath(c);
    tvrRect(c, 0.25f, 70.35f, kW - 0.6f, 7.4f);
    tvrFillPaint(c, tvrImagePattern(c, 0.25f, 70.35f, 21.9f, 7.4f, 0, t.image, 0.8f));
    tvrFill(c);
    tvrBeginPath(c);
    tvrRect(c, 0.5f, 78.5f, kW - 1.0f, 6.0f);
    tvrFillPaint(c, tvrImagePattern(c, 0.5f, 78.5f, 13.3f, 9.1f, 0.05f, t.image, 1.0f));
    tvrFill(c);
    tvrScissor(c, 2.3f, 86.6f, kW - 4.9f, 5.7f);
    tvrBeginPath(c);
    tvrRect(c, 0, 85, kW, 9);
    tvrFillPaint(c, tvrImagePattern(c, 0, 85, 9.7f, 9, 0, t.image, 1.0f));
    tvrFill(c);
    tvrResetScissor(c);
    if (t.font >= 0) {
        tvrFontFaceId(c, t.font);
        tvrFontSize(c, 11.5f);
        tvrFillColor(c, tvrRGBA(10, 10, 10, 255));
        tvrText(c, 0.4f, 98.3f, "Wide text across the whole target, glyph by glyph", nullptr);
        tvrGlobalCompositeOperation(c, TVR_LIGHTER);
        tvrFillColor(c, tvrRGBA(60, 0, 90, 160));
        tvrText(c, 1.3f, 34.6f, "Lighter text that blends another way", nullptr);
        tvrBeginPath(c);
        tvrRect(c, 0.6f, 31.4f, kW - 1.1f, 2.2f);
        tvrFill(c);
        tvrGlobalCompositeOperation(c, TVR_SOURCE_OVER);
    }
    tvrBeginPath(c);
    tvrCircle(c, 20.3f, 50.2f, 6.1f);
    tvrFillColor(c, tvrRGBA(0, 160, 0, 200));
    tvrFill(c);
    rect(c, 40.5f, 20.5f, 12.3f, 9.2f, tvrRGBA(0, 0, 0, 90));
    tvrBeginPath(c);
    tvrMoveTo(c, 10, 80);
    tvrLineTo(c, 60, 90);
    tvrStrokeColor(c, tvrRGBA(90, 0, 0, 255));
    tvrStrokeWidth(c, 2.0f);
    tvrStroke(c);
    if (covers) {
        rect(c, 0, 0, 80, kH, tvrRGBA(20, 40, 60, 255));
        tvrScissor(c, 90.3f, 10.5f, 50.2f, 60.6f);
        rect(c, 86, 6, 70, 70, tvrRGBA(220, 200, 10, 255));
        tvrResetScissor(c);
    }
    tvrSave(c);
    tvrTranslate(c, 9.5f + k * (kW - 19) / 7.0f, 12.0f + k * 10.5f);
    tvrRotate(c, turn);
    rect(c, -3.1f, -3.1f, 6.2f, 6.2f, tvrRGBA(255, 0, 0, 255));
    tvrRestore(c);
    tvrEndFrame(c);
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

namespace {

// A render thread of a recording device: on each go it renders and keeps the picture, the damaged rectangle and
// whether a frame was drawn.
struct RenderThread {
    Target& t;
    std::mutex m;
    std::condition_variable cv;
    int asked = 0, done = 0;
    bool stop = false;
    int drew = 0;
    int rect[4] = {0, 0, 0, 0};
    std::vector<unsigned char> picture;
    std::thread thread;
    explicit RenderThread(Target& target) : t(target), thread([this] { run(); }) {}
    ~RenderThread() {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        cv.notify_all();
        thread.join();
    }
    void run() {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            cv.wait(lock, [&] { return stop || asked > done; });
            if (stop)
                return;
            lock.unlock();
            int r[4] = {0, 0, 0, 0};
            const int n = mtvrRenderFrameDamage(t.ctx, &r[0], &r[1], &r[2], &r[3]);
            std::vector<unsigned char> px = t.px; // the host reads its layer on the thread that renders
            lock.lock();
            drew = n;
            std::copy(r, r + 4, rect);
            picture.swap(px);
            done++;
            cv.notify_all();
        }
    }
    void go() {
        std::lock_guard<std::mutex> lock(m);
        asked++;
        cv.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return done == asked; });
    }
};

} // namespace

// A render thread rasterises each recorded frame while the view's thread changes the textures it reads (new
// texels, the frame buffer drawn anew, glyphs added to the atlas, an image made and deleted): the picture is the
// frame as recorded, that of a device drawing at flush, and the render's rectangle holds every pixel it changed.
TEST(MtvrDamage, ARenderThreadDrawsTheFrameRecordedWhileTheTexturesChange) {
    const int kBase = MTVR_ANTIALIAS | MTVR_STENCIL_STROKES;
    for (float ratio : {1.0f, 1.5f}) {
        Target recorded(kBase | MTVR_DAMAGE | MTVR_RECORD, ratio), whole(kBase, ratio);
        std::vector<unsigned char> rendered = recorded.px;
        RenderThread render(recorded);
        for (int f = 0; f < 40; f++) {
            if (f % 8 == 6)
                continue; // a frame drawing into the frame buffer too is drawn at its flush, on this thread
            const std::string at = "ratio " + std::to_string(ratio) + ", frame " + std::to_string(f);
            scene(recorded, f);
            scene(whole, f);
            render.go();
            changeTextures(recorded, f);
            changeTextures(whole, f);
            render.wait();
            ASSERT_EQ(render.drew, 1) << at;
            ASSERT_TRUE(render.picture == whole.px) << at;
            const int* r = render.rect;
            for (int y = 0; y < recorded.layer.height; y++)
                for (int x = 0; x < recorded.layer.width; x++) {
                    size_t i = ((size_t)y * recorded.layer.width + x) * 4;
                    bool inside = x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3];
                    if (!inside) {
                        ASSERT_EQ(memcmp(&rendered[i], &render.picture[i], 4), 0) << at << " at " << x << "," << y;
                    }
                }
            rendered = render.picture;
        }
        // Nothing recorded since: the render draws nothing.
        render.go();
        render.wait();
        EXPECT_EQ(render.drew, 0);
    }
}

// Recording and rendering run freely on two threads: a render shows one of the frames recorded between its start
// and its end (the frame recorded last when it took the device), byte for byte as a device drawing at flush drew
// it; frames recorded over unrendered ones take their place.
TEST(MtvrDamage, FramesRecordedWhileARenderThreadRendersReplaceTheWaitingOne) {
    const int kBase = MTVR_ANTIALIAS | MTVR_STENCIL_STROKES;
    constexpr int kFrames = 600;
    Target recorded(kBase | MTVR_DAMAGE | MTVR_RECORD, 1.0f), whole(kBase, 1.0f);
    std::vector<std::vector<unsigned char>> expected(kFrames);
    std::atomic<int> started{0}, done{0};
    std::atomic<bool> stop{false};
    std::atomic<int> taken{0};
    struct Shot {
        int first, last; // the frames it may show
        std::vector<unsigned char> px;
    };
    std::vector<Shot> shots;
    int renders = 0;
    std::thread renderer([&] {
        while (!stop.load()) {
            const int before = done.load();
            const int drew = mtvrRenderFrame(recorded.ctx);
            renders += drew;
            const int after = started.load();
            if (drew == 1 && before > 0 && shots.size() < 400) {
                shots.push_back({before - 1, after - 1, recorded.px});
                taken.store(int(shots.size()));
            }
        }
    });
    // Frames at a host's pace, until the render thread has shown a good many.
    for (int k = 0; k < kFrames && taken.load() < 40; k++) {
        const int f = k / 7 * 8 + k % 7; // never a frame that draws into the frame buffer
        scene(whole, f);
        expected[k] = whole.px;
        changeTextures(whole, f);
        started.store(k + 1);
        scene(recorded, f);
        done.store(k + 1);
        changeTextures(recorded, f);
        std::this_thread::sleep_for(std::chrono::microseconds(1000));
    }
    stop.store(true);
    renderer.join();
    EXPECT_GT(renders, 10);
    EXPECT_GT(shots.size(), 10u);
    for (const Shot& s : shots) {
        bool one = false;
        for (int k = s.first; k <= s.last && !one; k++)
            one = s.px == expected[k];
        ASSERT_TRUE(one) << "a render after frame " << s.first << " shows none of frames " << s.first << " to "
                         << s.last;
    }
}

// While the view's thread holds the device across two frames, a render on another thread waits, then draws the
// second: never the first, which the second replaced.
TEST(MtvrDamage, ARenderWaitsForTheFramesOfAHoldAndDrawsTheLast) {
    const int kBase = MTVR_ANTIALIAS | MTVR_STENCIL_STROKES;
    Target recorded(kBase | MTVR_DAMAGE | MTVR_RECORD, 1.0f), whole(kBase, 1.0f);
    scene(recorded, 0);
    ASSERT_EQ(mtvrRenderFrame(recorded.ctx), 1);
    mtvrHoldDevice(recorded.ctx);
    scene(recorded, 1);
    std::atomic<int> drew{-1};
    std::thread render([&] { drew.store(mtvrRenderFrame(recorded.ctx)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(drew.load(), -1) << "the render did not wait for the hold";
    scene(recorded, 2);
    mtvrReleaseDevice(recorded.ctx);
    render.join();
    EXPECT_EQ(drew.load(), 1);
    scene(whole, 0);
    scene(whole, 2);
    EXPECT_TRUE(recorded.px == whole.px) << "the render drew another frame than the last one held";
    EXPECT_EQ(mtvrFramePending(recorded.ctx), 0);
}

// A frame whose damage is a few columns gives the bytes of the frame drawn whole, at ratios 1, 1.5 and 2, with
// strokes blended once or triangle by triangle and glyphs from their masks or as triangles: the rows are cut to
// the damaged columns without changing a pixel.
TEST(MtvrDamage, DamagedColumnsGiveTheBytesOfWholeFrames) {
    const int kFlags[] = {MTVR_ANTIALIAS | MTVR_STENCIL_STROKES, MTVR_ANTIALIAS, MTVR_ANTIALIAS | MTVR_PLAIN_GLYPHS};
    for (int flags : kFlags) {
        for (float ratio : {1.0f, 1.5f, 2.0f}) {
            Target damaged(flags | MTVR_DAMAGE, ratio), whole(flags, ratio);
            for (int f = 0; f < 24; f++) {
                int k = f % 8;
                float turn = 0.3f * (f / 8 + 1) + 0.1f * k;
                wideScene(damaged, k, turn);
                wideScene(whole, k, turn);
                ASSERT_EQ(damaged.px, whole.px) << "flags " << flags << ", ratio " << ratio << ", frame " << f;
                int r[4];
                ASSERT_EQ(mtvrDamagedRect(damaged.ctx, &r[0], &r[1], &r[2], &r[3]), 1);
                // The square's old and new places, next to each other but when it jumps back to place 0.
                if (k > 0) {
                    EXPECT_LT(r[2], damaged.layer.width / 3) << "ratio " << ratio << ", frame " << f;
                }
            }
        }
    }
}

// Shapes under an opaque rectangle drawn later are left out, and so is the clear there, with the bytes of frames
// drawn whole: a rectangle on whole pixels over half the target and one whose scissor cuts it, under a moving
// square.
TEST(MtvrDamage, ShapesUnderAnOpaqueRectangleAreLeftOut) {
    const int kBase = MTVR_ANTIALIAS | MTVR_STENCIL_STROKES;
    for (float ratio : {1.0f, 1.5f, 2.0f}) {
        Target damaged(kBase | MTVR_DAMAGE, ratio), whole(kBase, ratio);
        for (int f = 0; f < 16; f++) {
            bool covers = f % 4 != 3;
            int k = f % 8;
            wideScene(damaged, k, 0.2f * f, covers);
            wideScene(whole, k, 0.2f * f, covers);
            ASSERT_EQ(damaged.px, whole.px) << "ratio " << ratio << ", frame " << f;
        }
        // A whole frame: the three shapes on the left are left out, the two rectangles drawn.
        long calls[2];
        for (int covers = 0; covers < 2; covers++) {
            mtvrRepaintAll(damaged.ctx);
            long before = mtvrScreenCallsDrawn(damaged.ctx);
            wideScene(damaged, 3, 0.5f, covers == 1);
            wideScene(whole, 3, 0.5f, covers == 1);
            ASSERT_EQ(damaged.px, whole.px) << "ratio " << ratio << ", covers " << covers;
            calls[covers] = mtvrScreenCallsDrawn(damaged.ctx) - before;
        }
        EXPECT_EQ(calls[1], calls[0] - 3 + 2) << "ratio " << ratio;
    }
}
