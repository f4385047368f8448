// Pixels of the CPU device behind the renderer.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/metal/mtvr.h"
#include "platform/metal/mtvr_kernels.h"

namespace {

struct Device {
    TVRcontext* ctx;
    Device(int flags, float ratio) : ctx(tvrCreateMTL(nullptr, flags, ratio)) {}
    ~Device() { tvrDeleteMTL(ctx); }
    std::vector<unsigned char> pixels(int* w, int* h) {
        mtvrTargetSize(ctx, w, h);
        std::vector<unsigned char> px((size_t)*w * *h * 4);
        mtvrReadPixels(ctx, 0, 0, *w, *h, px.data());
        return px;
    }
    // A frame of fw x fh cleared to clear, then filled whole with paint; its pixels.
    std::vector<unsigned char> fillFrame(int fw, int fh, TVRcolor clear, TVRpaint paint, int* w, int* h) {
        mtvrClearWithColor(ctx, clear);
        tvrBeginFrame(ctx, fw, fh);
        tvrBeginPath(ctx);
        tvrRect(ctx, 0, 0, fw, fh);
        tvrFillPaint(ctx, paint);
        tvrFill(ctx);
        tvrEndFrame(ctx);
        return pixels(w, h);
    }
};

const unsigned char* at(const std::vector<unsigned char>& px, int w, int x, int y) {
    return &px[((size_t)y * w + x) * 4];
}

// One rectangle filled with a plain colour, in the frame being drawn.
void fillRect(Device& d, float x, float y, float w, float h, TVRcolor color) {
    tvrBeginPath(d.ctx);
    tvrRect(d.ctx, x, y, w, h);
    tvrFillColor(d.ctx, color);
    tvrFill(d.ctx);
}

// After a frame drawn with bad values, the context still draws: a plain red square over a cleared frame.
void expectStillDraws(Device& d, const char* name) {
    mtvrClearWithColor(d.ctx, tvrRGBA(0, 0, 0, 0));
    tvrBeginFrame(d.ctx, 8, 8);
    fillRect(d, 0, 0, 4, 4, tvrRGBA(255, 0, 0, 255));
    tvrEndFrame(d.ctx);
    int w, h;
    auto px = d.pixels(&w, &h);
    ASSERT_GE(w, 8) << name;
    const unsigned char* in = at(px, w, 1, 1);
    const unsigned char* out = at(px, w, 6, 6);
    EXPECT_EQ(std::vector<int>(in, in + 4), (std::vector<int>{255, 0, 0, 255})) << name;
    EXPECT_EQ(out[3], 0) << name;
}

// Over the w x h corner both frames share: pixels where `a` differs from `b`, and pixels of `a` whose red channel
// is not the background's 250 (ink).
struct FrameDiff {
    size_t differ = 0, inked = 0;
};
FrameDiff compareCut(const std::vector<unsigned char>& a, int aw, const std::vector<unsigned char>& b, int bw, int w,
                     int h) {
    FrameDiff r;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            r.differ += memcmp(at(a, aw, x, y), at(b, bw, x, y), 4) != 0;
            r.inked += at(a, aw, x, y)[0] != 250;
        }
    return r;
}

void star(TVRcontext* ctx, float cx, float cy, float r) {
    for (int i = 0; i < 5; i++) {
        float a = -1.5707963f + i * 2.5132741f;
        float x = cx + r * cosf(a), y = cy + r * sinf(a);
        if (i == 0)
            tvrMoveTo(ctx, x, y);
        else
            tvrLineTo(ctx, x, y);
    }
    tvrClosePath(ctx);
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

} // namespace

TEST(MtvrPixels, IntegerRectangleCoversExactlyItsPixels) {
    struct Case {
        int flags;
        float ratio;
        float x, y, w, h;
    };
    const Case kCases[] = {
        {0, 1, 3, 4, 5, 6}, {1, 1, 3, 4, 5, 6}, {0, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, {1, 1, 0, 0, 20, 1}};
    for (const auto& k : kCases) {
        Device d(k.flags, k.ratio);
        ASSERT_NE(d.ctx, nullptr);
        mtvrClearWithColor(d.ctx, tvrRGBA(255, 255, 255, 0));
        tvrBeginFrame(d.ctx, 20, 16);
        fillRect(d, k.x, k.y, k.w, k.h, tvrRGBA(255, 0, 0, 255));
        tvrEndFrame(d.ctx);
        int w, h;
        auto px = d.pixels(&w, &h);
        ASSERT_EQ(w, (int)(20 * k.ratio));
        int bad = 0;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                float vx = (x + 0.5f) / k.ratio, vy = (y + 0.5f) / k.ratio;
                bool inside = vx > k.x && vx < k.x + k.w && vy > k.y && vy < k.y + k.h;
                const unsigned char* p = at(px, w, x, y);
                if (inside ? (p[0] != 255 || p[3] != 255) : (p[3] != 0))
                    bad++;
            }
        }
        EXPECT_EQ(bad, 0) << "flags " << k.flags << " ratio " << k.ratio;
    }
}

TEST(MtvrPixels, SelfIntersectingStarFillsByNonZero) {
    Device d(1, 1);
    mtvrClearWithColor(d.ctx, tvrRGBA(255, 255, 255, 0));
    tvrBeginFrame(d.ctx, 100, 100);
    tvrBeginPath(d.ctx);
    star(d.ctx, 50, 50, 45);
    tvrFillColor(d.ctx, tvrRGBA(0, 0, 0, 255));
    tvrFill(d.ctx);
    tvrEndFrame(d.ctx);
    int w, h;
    auto px = d.pixels(&w, &h);
    EXPECT_EQ(at(px, w, 50, 50)[3], 255); // centre: winding 2, filled
    EXPECT_EQ(at(px, w, 50, 10)[3], 255); // inside the top tip
    EXPECT_EQ(at(px, w, 50, 90)[3], 0);   // the notch between the two lower tips
    EXPECT_EQ(at(px, w, 15, 70)[3], 0);   // notch on the left
}

TEST(MtvrPixels, TranslucentStrokeBlendsEachPixelOnce) {
    struct Case {
        const char* name;
        int join;
    };
    const Case kCases[] = {{"miter", TVR_MITER}, {"bevel", TVR_BEVEL}, {"round", TVR_ROUND}};
    for (const auto& k : kCases) {
        Device d(7, 1);
        mtvrClearWithColor(d.ctx, tvrRGBA(255, 255, 255, 0));
        tvrBeginFrame(d.ctx, 100, 100);
        tvrBeginPath(d.ctx);
        tvrMoveTo(d.ctx, 10, 80);
        tvrLineTo(d.ctx, 50, 20);
        tvrLineTo(d.ctx, 55, 80); // sharp join
        tvrMoveTo(d.ctx, 10, 10);
        tvrLineTo(d.ctx, 90, 90);
        tvrMoveTo(d.ctx, 90, 10);
        tvrLineTo(d.ctx, 10, 90); // two paths crossing
        tvrLineJoin(d.ctx, k.join);
        tvrStrokeWidth(d.ctx, 8);
        tvrStrokeColor(d.ctx, tvrRGBA(0, 0, 255, 128));
        tvrStroke(d.ctx);
        tvrEndFrame(d.ctx);
        int w, h;
        auto px = d.pixels(&w, &h);
        int maxA = 0;
        for (int i = 3; i < (int)px.size(); i += 4)
            maxA = px[i] > maxA ? px[i] : maxA;
        EXPECT_EQ(maxA, 128) << k.name;
        EXPECT_EQ(at(px, w, 50, 50)[3], 128) << k.name;
    }
    // Without the stencil flag the device blends triangle by triangle, so the crossing darkens.
    Device d(1, 1);
    tvrBeginFrame(d.ctx, 100, 100);
    tvrBeginPath(d.ctx);
    tvrMoveTo(d.ctx, 10, 10);
    tvrLineTo(d.ctx, 90, 90);
    tvrMoveTo(d.ctx, 90, 10);
    tvrLineTo(d.ctx, 10, 90);
    tvrStrokeWidth(d.ctx, 8);
    tvrStrokeColor(d.ctx, tvrRGBA(0, 0, 255, 128));
    tvrStroke(d.ctx);
    tvrEndFrame(d.ctx);
    int w, h;
    auto px = d.pixels(&w, &h);
    EXPECT_GT(at(px, w, 50, 50)[3], 128);
}

TEST(MtvrPixels, ClearColourIsPremultiplied) {
    struct Case {
        TVRcolor color;
        unsigned char want[4];
    };
    const Case kCases[] = {{tvrRGBA(255, 255, 255, 0), {0, 0, 0, 0}}, {tvrRGBA(255, 0, 0, 128), {128, 0, 0, 128}}};
    for (const auto& k : kCases) {
        Device d(1, 1);
        mtvrClearWithColor(d.ctx, k.color);
        tvrBeginFrame(d.ctx, 4, 4);
        tvrEndFrame(d.ctx);
        int w, h;
        auto px = d.pixels(&w, &h);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(px[i], k.want[i]);
    }
}

TEST(MtvrPixels, ScissorClipsAndFramesAreRecorded) {
    Device d(1, 1);
    mtvrClearWithColor(d.ctx, tvrRGBA(0, 0, 0, 0));
    tvrBeginFrame(d.ctx, 40, 40);
    tvrScissor(d.ctx, 10, 10, 10, 10);
    fillRect(d, 0, 0, 40, 40, tvrRGBA(0, 255, 0, 255));
    tvrPopScissor(d.ctx);
    // Nothing is drawn before the flush, and a cancelled frame draws nothing.
    int w, h;
    EXPECT_EQ(d.pixels(&w, &h)[((15 * 40) + 15) * 4 + 3], 0);
    tvrEndFrame(d.ctx);
    auto px = d.pixels(&w, &h);
    int inside = 0, outside = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            (x >= 10 && x < 20 && y >= 10 && y < 20 ? inside : outside) += at(px, w, x, y)[3] == 255;
    EXPECT_EQ(inside, 100);
    EXPECT_EQ(outside, 0);
    tvrBeginFrame(d.ctx, 40, 40);
    tvrBeginPath(d.ctx);
    tvrRect(d.ctx, 0, 0, 40, 40);
    tvrFill(d.ctx);
    tvrCancelFrame(d.ctx);
    EXPECT_EQ(d.pixels(&w, &h), px);
}

TEST(MtvrPixels, FrameBufferDrawsBackItsPixels) {
    Device d(7, 1);
    MTVRframebuffer* fb = mtvrCreateFramebuffer(d.ctx, 32, 24, 6);
    ASSERT_NE(fb, nullptr);
    mtvrBindFramebuffer(fb);
    tvrBeginFrame(d.ctx, 32, 24);
    tvrBeginPath(d.ctx);
    tvrCircle(d.ctx, 16, 12, 10);
    tvrFillPaint(d.ctx, tvrRadialGradient(d.ctx, 16, 12, 2, 10, tvrRGBA(255, 200, 0, 255), tvrRGBA(0, 0, 255, 90)));
    tvrFill(d.ctx);
    tvrEndFrame(d.ctx);
    mtvrBindFramebuffer(nullptr);
    std::vector<unsigned char> fbPixels(32 * 24 * 4);
    ASSERT_EQ(mtvrReadImage(d.ctx, fb->image, fbPixels.data()), 1);
    int nonEmpty = 0;
    for (size_t i = 3; i < fbPixels.size(); i += 4)
        nonEmpty += fbPixels[i] != 0;
    EXPECT_GT(nonEmpty, 200);

    int w, h;
    EXPECT_EQ(d.fillFrame(32, 24, tvrRGBA(255, 255, 255, 0), tvrImagePattern(d.ctx, 0, 0, 32, 24, 0, fb->image, 1.0f),
                          &w, &h),
              fbPixels);
    mtvrDeleteFramebuffer(fb);
    mtvrDeleteFramebuffer(nullptr);
}

TEST(MtvrPixels, SameFrameTwiceGivesIdenticalPng) {
    Device d(7, 2);
    std::string files[2];
    for (int round = 0; round < 2; round++) {
        mtvrClearWithColor(d.ctx, tvrRGBA(255, 255, 255, 0));
        tvrBeginFrame(d.ctx, 64, 48);
        tvrBeginPath(d.ctx);
        tvrRoundedRect(d.ctx, 4, 4, 50, 30, 8);
        tvrFillPaint(d.ctx, tvrBoxGradient(d.ctx, 4, 4, 50, 30, 8, 10, tvrRGBA(255, 0, 0, 255), tvrRGBA(0, 0, 0, 64)));
        tvrFill(d.ctx);
        tvrStrokeWidth(d.ctx, 3);
        tvrStrokeColor(d.ctx, tvrRGBA(0, 90, 0, 200));
        tvrStroke(d.ctx);
        tvrEndFrame(d.ctx);
        files[round] = std::string(TW_TEST_BINARY_DIR) + "/same_frame_" + std::to_string(round) + ".png";
        ASSERT_EQ(mtvrWritePNG(d.ctx, files[round].c_str()), 1);
    }
    std::string a = readFile(files[0]), b = readFile(files[1]);
    EXPECT_GT(a.size(), 100u);
    EXPECT_EQ(a, b);
}

TEST(MtvrPixels, ImagesAndReadBack) {
    Device d(1, 1);
    unsigned char texels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    int image = tvrCreateImageRGBA(d.ctx, 2, 2, TVR_IMAGE_NEAREST, texels);
    ASSERT_GT(image, 0);
    int iw = 0, ih = 0;
    tvrImageSize(d.ctx, image, &iw, &ih);
    EXPECT_EQ(iw, 2);
    unsigned char region[2 * 2 * 4] = {};
    region[4 * 3 + 3] = 255; // only texel (1, 1) is inside the updated rectangle
    tvrUpdateImageRegion(d.ctx, image, 1, 1, 1, 1, region);
    unsigned char back[16];
    mtvrReadImage(d.ctx, image, back);
    EXPECT_EQ(back[0], 255);
    EXPECT_EQ(back[12], 0);
    EXPECT_EQ(back[15], 255);
    int w, h;
    auto px = d.fillFrame(4, 4, tvrRGBA(0, 0, 0, 0), tvrImagePattern(d.ctx, 0, 0, 4, 4, 0, image, 1.0f), &w, &h);
    EXPECT_EQ(at(px, w, 0, 0)[0], 255);
    EXPECT_EQ(at(px, w, 3, 0)[1], 255);
    EXPECT_EQ(at(px, w, 0, 3)[2], 255);
    tvrDeleteImage(d.ctx, image);
    EXPECT_EQ(mtvrReadImage(d.ctx, image, back), 0);
    EXPECT_EQ(mtvrReadPixels(d.ctx, 2, 2, 4, 4, px.data()), 0);
}

// The read-back entries are the host's: a region outside the target, an overflowing one or a stride shorter than a
// row is refused, never read.
TEST(MtvrPixels, ReadBackRefusesRegionsOutsideTheTarget) {
    Device d(1, 1);
    int w = 0, h = 0;
    d.fillFrame(4, 4, tvrRGBA(0, 0, 0, 0), tvrImagePattern(d.ctx, 0, 0, 1, 1, 0, 0, 1.0f), &w, &h);
    ASSERT_EQ(w, 4);
    std::vector<unsigned char> px(4 * 4 * 4);
    struct Case {
        int x, y, width, height, expected;
    };
    const Case kCases[] = {
        {0, 0, 4, 4, 1},
        {3, 3, 1, 1, 1},
        {0, 0, 0, 0, 1},
        {1, 0, 4, 1, 0},
        {0, 1, 1, 4, 0},
        {-1, 0, 1, 1, 0},
        {0, 0, -1, 1, 0},
        {0x7FFFFFFF, 0, 0x7FFFFFFF, 1, 0},
        {2, 0x7FFFFFFF, 1, 0x7FFFFFFF, 0},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(mtvrReadPixels(d.ctx, c.x, c.y, c.width, c.height, px.data()), c.expected)
            << c.x << "," << c.y << " " << c.width << "x" << c.height;
    EXPECT_EQ(mtvrReadPixels(nullptr, 0, 0, 1, 1, px.data()), 0);
    EXPECT_EQ(mtvrReadPixels(d.ctx, 0, 0, 1, 1, nullptr), 0);
    EXPECT_EQ(mtvrTargetSize(nullptr, &w, &h), 0);
    const std::string path = std::string(TW_TEST_BINARY_DIR) + "/short-stride.png";
    EXPECT_EQ(mtvrWritePNGPixels(path.c_str(), 2, 2, px.data(), 7), 0);
    EXPECT_EQ(mtvrWritePNGPixels(path.c_str(), 2, 2, px.data(), -8), 0);
    EXPECT_EQ(mtvrWritePNG(nullptr, path.c_str()), 0);
}

TEST(MtvrPixels, PngRoundTripThroughImageFiles) {
    Device d(1, 1);
    std::vector<unsigned char> premul = {255, 0, 0, 255, 0, 64, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255};
    std::string path = std::string(TW_TEST_BINARY_DIR) + "/roundtrip.png";
    ASSERT_EQ(mtvrWritePNGPixels(path.c_str(), 2, 2, premul.data(), 8), 1);
    int image = tvrCreateImage(d.ctx, path.c_str(), TVR_IMAGE_NEAREST);
    ASSERT_GT(image, 0);
    std::vector<unsigned char> texels(16);
    ASSERT_EQ(mtvrReadImage(d.ctx, image, texels.data()), 1);
    // Stored un-premultiplied: (0, 64, 0, 128) comes back as (0, 128, 0, 128).
    EXPECT_EQ(texels[5], 128);
    EXPECT_EQ(texels[7], 128);
    EXPECT_EQ(texels[12], 10);
    EXPECT_EQ(tvrCreateImage(d.ctx, "/nonexistent/none.png", 0), 0);
}

TEST(MtvrPixels, NonFiniteAndHugeValuesDrawSafely) {
    struct Case {
        const char* name;
        void (*draw)(TVRcontext*);
    };
    const float nan = NAN, inf = INFINITY;
    (void)nan;
    (void)inf;
    const Case kCases[] = {
        {"nan arc", [](TVRcontext* c) { tvrArc(c, 10, 10, 5, NAN, 1, TVR_CW); }},
        {"nan point", [](TVRcontext* c) { tvrRect(c, NAN, 1, 10, 10); }},
        {"infinite rect", [](TVRcontext* c) { tvrRect(c, 0, 0, INFINITY, 10); }},
        {"huge coordinates", [](TVRcontext* c) { tvrCircle(c, 1e30f, -1e30f, 1e30f); }},
        {"huge winding",
         [](TVRcontext* c) {
             tvrRect(c, 0, 0, 5, 5);
             tvrPathWinding(c, 0x7fffffff);
         }},
        {"nan transform",
         [](TVRcontext* c) {
             tvrScale(c, NAN, 1);
             tvrRect(c, 0, 0, 5, 5);
         }},
    };
    for (const auto& k : kCases) {
        Device d(7, 1);
        tvrBeginFrame(d.ctx, 32, 32);
        tvrBeginPath(d.ctx);
        k.draw(d.ctx);
        tvrLineJoin(d.ctx, TVR_ROUND);
        tvrLineCap(d.ctx, TVR_ROUND);
        tvrFill(d.ctx);
        tvrStroke(d.ctx);
        tvrEndFrame(d.ctx);
        expectStillDraws(d, k.name);
    }
    Device d(7, 1);
    int font = tvrCreateFont(d.ctx, "sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_GE(font, 0);
    tvrBeginFrame(d.ctx, 32, 32);
    tvrFontFaceId(d.ctx, font);
    tvrTextLetterSpacing(d.ctx, 1e20f);
    tvrText(d.ctx, 0, 10, "abc", nullptr);
    tvrTextLetterSpacing(d.ctx, 0);
    tvrScale(d.ctx, 1e30f, 1e30f);
    tvrText(d.ctx, 0, 10, "abc", nullptr);
    tvrResetTransform(d.ctx);
    tvrFontSize(d.ctx, NAN);
    tvrText(d.ctx, 0, 10, "abc", nullptr);
    tvrEndFrame(d.ctx);
}

TEST(MtvrPixels, CompositeOperationsBlendWithTheirFactors) {
    struct Case {
        int op;
        int want[4];
    };
    // Destination opaque blue, source red at alpha 0.5 (premultiplied 128, 0, 0, 128).
    const Case kCases[] = {
        {TVR_SOURCE_OVER, {128, 0, 127, 255}},   {TVR_COPY, {128, 0, 0, 128}},
        {TVR_DESTINATION_OUT, {0, 0, 128, 128}}, {TVR_DESTINATION_IN, {0, 0, 128, 128}},
        {TVR_LIGHTER, {128, 0, 255, 255}},       {TVR_XOR, {0, 0, 128, 128}},
        {TVR_SOURCE_IN, {128, 0, 0, 128}},       {TVR_DESTINATION_OVER, {0, 0, 255, 255}},
    };
    for (const auto& k : kCases) {
        Device d(1, 1);
        mtvrClearWithColor(d.ctx, tvrRGBA(0, 0, 255, 255));
        tvrBeginFrame(d.ctx, 4, 4);
        tvrBeginPath(d.ctx);
        tvrRect(d.ctx, 0, 0, 4, 4);
        tvrGlobalCompositeOperation(d.ctx, k.op);
        tvrFillColor(d.ctx, tvrRGBAf(1, 0, 0, 128 / 255.0f));
        tvrFill(d.ctx);
        tvrEndFrame(d.ctx);
        int w, h;
        auto px = d.pixels(&w, &h);
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(at(px, w, 1, 1)[i], k.want[i], 1) << "op " << k.op << " channel " << i;
    }
}

TEST(MtvrPixels, PaintsAtPixelCentres) {
    Device d(1, 1);
    unsigned char texels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    struct Case {
        const char* name;
        int flags;
        int x, y;    // pixel read back
        int want[3]; // rgb
    };
    // A 2 × 2 image drawn as one 8 × 8 tile at (4, 4) over the whole 16 × 16 target.
    const Case kCases[] = {
        {"inside", TVR_IMAGE_NEAREST, 5, 5, {255, 0, 0}},
        {"clamped outside", TVR_IMAGE_NEAREST, 0, 0, {255, 0, 0}},
        {"clamped far corner", TVR_IMAGE_NEAREST, 15, 15, {255, 255, 255}},
        {"repeated", TVR_IMAGE_NEAREST | TVR_IMAGE_REPEATX | TVR_IMAGE_REPEATY, 1, 1, {255, 255, 255}},
        {"flipped", TVR_IMAGE_NEAREST | TVR_IMAGE_FLIPY, 5, 5, {0, 0, 255}},
    };
    for (const auto& k : kCases) {
        int image = tvrCreateImageRGBA(d.ctx, 2, 2, k.flags, texels);
        int w, h;
        auto px = d.fillFrame(16, 16, tvrRGBA(0, 0, 0, 0), tvrImagePattern(d.ctx, 4, 4, 8, 8, 0, image, 1.0f), &w, &h);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(at(px, w, k.x, k.y)[i], k.want[i]) << k.name << " channel " << i;
        tvrDeleteImage(d.ctx, image);
    }
    // A box gradient: the inner colour well inside, the outer colour well outside the feather.
    int w, h;
    auto px =
        d.fillFrame(16, 16, tvrRGBA(0, 0, 0, 0),
                    tvrBoxGradient(d.ctx, 4, 4, 8, 8, 0, 2, tvrRGBA(255, 0, 0, 255), tvrRGBA(0, 255, 0, 255)), &w, &h);
    EXPECT_EQ(at(px, w, 8, 8)[0], 255);
    EXPECT_EQ(at(px, w, 0, 0)[1], 255);
    int edge = at(px, w, 3, 8)[0]; // half a pixel outside the box: inside the feather
    EXPECT_GT(edge, 40);
    EXPECT_LT(edge, 215);
}

TEST(MtvrPixels, NonFiniteStateAndTextValuesDrawSafely) {
    struct Case {
        const char* name;
        void (*draw)(TVRcontext*, int font);
    };
    const Case kCases[] = {
        {"nan stroke width",
         [](TVRcontext* c, int) {
             tvrStrokeWidth(c, NAN);
             tvrMiterLimit(c, NAN);
             tvrRect(c, 2, 2, 10, 10);
         }},
        {"nan scissor",
         [](TVRcontext* c, int) {
             tvrScissor(c, NAN, 0, 10, 10);
             tvrIntersectScissor(c, 0, NAN, INFINITY, 10);
             tvrRect(c, 2, 2, 10, 10);
         }},
        {"nan alpha and arc radius",
         [](TVRcontext* c, int) {
             tvrGlobalAlpha(c, NAN);
             tvrArc(c, 10, 10, NAN, 0, 3, TVR_CCW);
             tvrArcTo(c, 1, 1, 5, NAN, 3);
         }},
        {"zero scale",
         [](TVRcontext* c, int font) {
             tvrScale(c, 0, 0);
             tvrRoundedRect(c, 2, 2, 10, 10, 3);
             tvrFontFaceId(c, font);
             tvrText(c, 0, 10, "abc", nullptr);
         }},
        {"text with non-finite settings",
         [](TVRcontext* c, int font) {
             tvrFontFaceId(c, font);
             tvrFontBlur(c, NAN);
             tvrText(c, NAN, 10, "abc", nullptr);
             tvrFontBlur(c, 1e9f);
             tvrFontSize(c, 1e9f);
             tvrText(c, 0, 10, "ab", nullptr);
             tvrFontSize(c, 16);
             tvrFontBlur(c, 0);
             tvrTextLineHeight(c, NAN);
             tvrTextBox(c, 0, 0, NAN, "one two\nthree", nullptr);
             float b[4];
             tvrTextBoxBounds(c, 0, 0, INFINITY, "one two", nullptr, b);
             tvrTextBounds(c, -1e30f, NAN, "abc", nullptr, b);
             TextRow rows[4];
             tvrTextBreakLines(c, "one two three", nullptr, NAN, rows, 4);
             GlyphPosition pos[4];
             tvrTextGlyphPositions(c, NAN, 0, "abcdef", nullptr, pos, 4);
         }},
    };
    for (const auto& k : kCases) {
        Device d(7, 1);
        int font = tvrCreateFont(d.ctx, "sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        ASSERT_GE(font, 0);
        tvrBeginFrame(d.ctx, 32, 32);
        tvrBeginPath(d.ctx);
        k.draw(d.ctx, font);
        tvrFill(d.ctx);
        tvrStroke(d.ctx);
        tvrEndFrame(d.ctx);
        expectStillDraws(d, k.name);
    }
}

namespace {

// Pixels whose alpha is at least `minAlpha`.
int countAlpha(const std::vector<unsigned char>& px, int minAlpha) {
    int n = 0;
    for (size_t i = 3; i < px.size(); i += 4)
        n += px[i] >= minAlpha;
    return n;
}

} // namespace

TEST(MtvrPixels, ShapesFarBeyondTheViewStillCoverIt) {
    struct Case {
        const char* name;
        int flags;
        float ratio;
        float extent; // the shape spans ±extent around the view
        int kind;     // 0 rectangle, 1 concave polygon (stencil fan), 2 stroked line through the view
    };
    const Case kCases[] = {
        {"rect 5e7", 1, 1, 5e7f, 0},        {"rect 1e9", 1, 1, 1e9f, 0},   {"rect 1e6", 1, 1, 1e6f, 0},
        {"rect 1e9 aa off", 0, 2, 1e9f, 0}, {"rect 1e30", 1, 1, 1e30f, 0}, {"concave 1e9", 1, 1, 1e9f, 1},
        {"line 1e9", 1, 1, 1e9f, 2},
    };
    for (const Case& k : kCases) {
        Device d(k.flags, k.ratio);
        ASSERT_NE(d.ctx, nullptr);
        mtvrClearWithColor(d.ctx, tvrRGBA(255, 255, 255, 0));
        tvrBeginFrame(d.ctx, 120, 100);
        tvrBeginPath(d.ctx);
        const float e = k.extent;
        if (k.kind == 0) {
            tvrRect(d.ctx, -e / 2, -e / 2, e, e);
        } else if (k.kind == 1) {
            // An L whose notch (x > 60 and y > 50) lies inside the view.
            tvrMoveTo(d.ctx, -e, -e);
            tvrLineTo(d.ctx, e, -e);
            tvrLineTo(d.ctx, e, 50);
            tvrLineTo(d.ctx, 60, 50);
            tvrLineTo(d.ctx, 60, e);
            tvrLineTo(d.ctx, -e, e);
            tvrClosePath(d.ctx);
        } else {
            tvrMoveTo(d.ctx, -e, 50);
            tvrLineTo(d.ctx, e, 50);
        }
        tvrFillColor(d.ctx, tvrRGBA(0, 0, 255, 255));
        tvrStrokeColor(d.ctx, tvrRGBA(0, 0, 255, 255));
        tvrStrokeWidth(d.ctx, 10);
        if (k.kind == 2)
            tvrStroke(d.ctx);
        else
            tvrFill(d.ctx);
        tvrEndFrame(d.ctx);
        int w, h;
        auto px = d.pixels(&w, &h);
        int full = countAlpha(px, 255);
        int r = (int)k.ratio;
        if (k.kind == 0) {
            EXPECT_EQ(full, w * h) << k.name;
        } else if (k.kind == 1) {
            EXPECT_EQ(full, w * h - 60 * 50 * r * r) << k.name;
            EXPECT_EQ(at(px, w, 100, 80)[3], 0) << k.name;
            EXPECT_EQ(at(px, w, 10, 90)[3], 255) << k.name;
        } else {
            EXPECT_EQ(full, w * 10 * r) << k.name; // rows 45 to 54
            EXPECT_EQ(at(px, w, 0, 45)[3], 255) << k.name;
            EXPECT_EQ(at(px, w, 119, 54)[3], 255) << k.name;
            EXPECT_EQ(at(px, w, 60, 40)[3], 0) << k.name;
        }
    }
}

TEST(MtvrPixels, NanPaintsCountAsZero) {
    const float nan = NAN;
    struct Case {
        const char* name;
        TVRcolor color;
        float alpha;
        unsigned char expect[4]; // the pixel over an opaque white background
    };
    const Case kCases[] = {
        {"NaN red", tvrRGBAf(nan, 1, 0, 1), 1, {0, 255, 0, 255}},
        {"NaN alpha", tvrRGBAf(1, 0, 0, nan), 1, {255, 255, 255, 255}},
        {"NaN global alpha", tvrRGBAf(1, 0, 0, 1), nan, {255, 255, 255, 255}},
        {"infinite green", tvrRGBAf(0, INFINITY, 0, 1), 1, {0, 255, 0, 255}},
    };
    for (const Case& k : kCases) {
        for (int stroke = 0; stroke < 2; stroke++) {
            Device d(1, 1);
            mtvrClearWithColor(d.ctx, tvrRGBA(255, 255, 255, 255));
            tvrBeginFrame(d.ctx, 20, 20);
            tvrGlobalAlpha(d.ctx, k.alpha);
            tvrBeginPath(d.ctx);
            tvrRect(d.ctx, 5, 5, 10, 10);
            tvrFillColor(d.ctx, k.color);
            tvrStrokeColor(d.ctx, k.color);
            tvrStrokeWidth(d.ctx, 4);
            if (stroke)
                tvrStroke(d.ctx);
            else
                tvrFill(d.ctx);
            tvrEndFrame(d.ctx);
            int w, h;
            auto px = d.pixels(&w, &h);
            const unsigned char* p = at(px, w, stroke ? 5 : 10, 10);
            for (int c = 0; c < 4; c++)
                EXPECT_EQ(p[c], k.expect[c]) << k.name << (stroke ? " stroke" : " fill") << " channel " << c;
        }
    }
}

namespace {

struct Ink {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

Ink inkBox(const std::vector<unsigned char>& px, int w, int h) {
    Ink b;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (at(px, w, x, y)[3] > 0) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

// Largest alpha difference between two ink boxes' pixels (same size), the second read flipped as asked.
int inkDiff(const std::vector<unsigned char>& a, const Ink& ba, const std::vector<unsigned char>& b, const Ink& bb,
            int w, bool flipX, bool flipY) {
    int worst = 0;
    for (int y = 0; y <= ba.y1 - ba.y0; y++)
        for (int x = 0; x <= ba.x1 - ba.x0; x++) {
            int bx = flipX ? bb.x1 - x : bb.x0 + x, by = flipY ? bb.y1 - y : bb.y0 + y;
            worst = std::max(worst, abs(at(a, w, ba.x0 + x, ba.y0 + y)[3] - at(b, w, bx, by)[3]));
        }
    return worst;
}

} // namespace

TEST(MtvrPixels, MirroredTransformsDrawUprightGlyphs) {
    // "R" has no mirror symmetry: drawn under a mirroring transform its image must equal the plain one's,
    // not the plain one turned over, wherever the transform puts it.
    struct Case {
        const char* name;
        float t[6];
    };
    const Case kCases[] = {
        {"vertical mirror", {1, 0, 0, -1, 0, 80}},
        {"horizontal mirror", {-1, 0, 0, 1, 80, 0}},
    };
    auto draw = [](const float* t, std::vector<unsigned char>* px, int* w, int* h) {
        Device d(1, 1);
        int font = tvrCreateFont(d.ctx, "sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        ASSERT_GE(font, 0);
        mtvrClearWithColor(d.ctx, tvrRGBA(0, 0, 0, 0));
        tvrBeginFrame(d.ctx, 80, 80);
        if (t != nullptr)
            tvrTransform(d.ctx, t[0], t[1], t[2], t[3], t[4], t[5]);
        tvrFontFaceId(d.ctx, font);
        tvrFontSize(d.ctx, 40);
        tvrFillColor(d.ctx, tvrRGBA(0, 0, 0, 255));
        tvrText(d.ctx, 20, 50, "R", nullptr);
        tvrEndFrame(d.ctx);
        *px = d.pixels(w, h);
    };
    int w, h;
    std::vector<unsigned char> plain;
    draw(nullptr, &plain, &w, &h);
    Ink bp = inkBox(plain, w, h);
    ASSERT_GT(bp.x1 - bp.x0, 10);
    for (const Case& k : kCases) {
        std::vector<unsigned char> mirrored;
        draw(k.t, &mirrored, &w, &h);
        Ink bm = inkBox(mirrored, w, h);
        ASSERT_EQ(bm.x1 - bm.x0, bp.x1 - bp.x0) << k.name;
        ASSERT_EQ(bm.y1 - bm.y0, bp.y1 - bp.y0) << k.name;
        bool vertical = k.t[3] < 0;
        // The ink sits where the transform mirrors the plain ink to…
        if (vertical)
            EXPECT_EQ(bm.x0, bp.x0) << k.name;
        else
            EXPECT_EQ(bm.y0, bp.y0) << k.name;
        // …and reads upright: equal to the plain glyph, unlike the plain glyph turned over.
        EXPECT_LE(inkDiff(plain, bp, mirrored, bm, w, false, false), 8) << k.name;
        EXPECT_GE(inkDiff(plain, bp, mirrored, bm, w, !vertical, vertical), 128) << k.name;
    }
}

TEST(MtvrPixels, NanGradientsGiveDefinedPixels) {
    const float nan = NAN;
    for (int kind = 1; kind < 4; kind++) {
        Device d(1, 1);
        mtvrClearWithColor(d.ctx, tvrRGBA(255, 255, 255, 255));
        tvrBeginFrame(d.ctx, 20, 20);
        TVRpaint p;
        if (kind == 3)
            p = tvrRadialGradient(d.ctx, 10, 10, 2, 8, tvrRGBAf(nan, 0, 0, 1), tvrRGBAf(0, nan, 0, nan));
        else if (kind == 1)
            p = tvrRadialGradient(d.ctx, 10, 10, nan, 8, tvrRGBAf(0, 0, 0, 1), tvrRGBAf(0, 0, 0, 1));
        else
            p = tvrBoxGradient(d.ctx, 2, 2, 16, 16, nan, nan, tvrRGBAf(0, 0, 0, 1), tvrRGBAf(nan, 0, 0, 1));
        tvrBeginPath(d.ctx);
        tvrRect(d.ctx, 0, 0, 20, 20);
        tvrFillPaint(d.ctx, p);
        tvrFill(d.ctx);
        tvrEndFrame(d.ctx);
        int w, h;
        auto px = d.pixels(&w, &h);
        // Whatever the paint gives, every channel is a defined byte and alpha stays opaque over white.
        EXPECT_EQ(at(px, w, 10, 10)[3], 255) << kind;
    }
}

namespace {

// Text over a coloured background: fractional positions and sizes, opaque and translucent colours, glyphs
// cut by the frame's left, right and bottom edges, a scissored line and large glyphs with solid stems.
void glyphScene(TVRcontext* ctx, int font, float shift) {
    tvrBeginPath(ctx);
    tvrRect(ctx, 0, 0, 70, 90);
    tvrFillColor(ctx, tvrRGBA(30, 160, 220, 255));
    tvrFill(ctx);
    tvrBeginPath(ctx);
    tvrRect(ctx, 50, 20, 90, 40);
    tvrFillColor(ctx, tvrRGBA(240, 200, 40, 150));
    tvrFill(ctx);
    tvrFontFaceId(ctx, font);
    tvrFontSize(ctx, 13.7f);
    tvrFillColor(ctx, tvrRGBA(20, 20, 20, 255));
    tvrText(ctx, 3.3f + shift, 14.7f + shift, "Quick zephyrs blow, vexing daft Jim.", nullptr);
    tvrFillColor(ctx, tvrRGBA(200, 30, 90, 150));
    tvrText(ctx, -5.6f, 31.2f + shift, "Sphinx of black quartz, judge my vow", nullptr);
    tvrFontSize(ctx, 11.3f);
    tvrFillColor(ctx, tvrRGBA(250, 250, 250, 230));
    tvrText(ctx, 40.5f + shift, 88.6f, "gjpqy edge g", nullptr);
    tvrSave(ctx);
    tvrScissor(ctx, 20.5f, 36, 60.25f, 14);
    tvrFillColor(ctx, tvrRGBA(0, 90, 0, 255));
    tvrText(ctx, 10.25f + shift, 47.4f, "Scissored WAVY text", nullptr);
    tvrRestore(ctx);
    tvrFontSize(ctx, 34.5f);
    tvrFillColor(ctx, tvrRGBA(10, 10, 60, 255));
    tvrText(ctx, 1.4f + shift, 82.3f, "HIM lll", nullptr);
}

std::vector<unsigned char> drawGlyphScene(Device& d, int font, float shift, int* w, int* h) {
    mtvrClearWithColor(d.ctx, tvrRGBA(255, 255, 255, 255));
    tvrBeginFrame(d.ctx, 140, 90);
    glyphScene(d.ctx, font, shift);
    tvrEndFrame(d.ctx);
    return d.pixels(w, h);
}

} // namespace

TEST(MtvrPixels, CachedGlyphMasksMatchPlainTriangles) {
    const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    for (float ratio : {1.0f, 2.0f, 1.5f}) {
        Device fast(1, ratio), plain(1 | MTVR_PLAIN_GLYPHS, ratio);
        int ff = tvrCreateFont(fast.ctx, "sans", kFont), fp = tvrCreateFont(plain.ctx, "sans", kFont);
        ASSERT_GE(ff, 0);
        ASSERT_GE(fp, 0);
        // Three frames each: masks are made in the first and reused after; the second moves every line by a
        // fraction of a pixel.
        for (float shift : {0.0f, 0.37f, 0.0f}) {
            int w, h, w2, h2;
            std::vector<unsigned char> a = drawGlyphScene(fast, ff, shift, &w, &h);
            std::vector<unsigned char> b = drawGlyphScene(plain, fp, shift, &w2, &h2);
            ASSERT_EQ(w, w2);
            ASSERT_EQ(h, h2);
            int worst = 0;
            size_t inked = 0;
            for (size_t i = 0; i < a.size(); i++)
                worst = std::max(worst, std::abs(a[i] - b[i]));
            // Ink of the text: pixels that differ from the same frame drawn without any text.
            Device bare(1, ratio);
            mtvrClearWithColor(bare.ctx, tvrRGBA(255, 255, 255, 255));
            tvrBeginFrame(bare.ctx, 140, 90);
            glyphScene(bare.ctx, -1, shift); // no font: the text draws nothing
            tvrEndFrame(bare.ctx);
            int wb, hb;
            std::vector<unsigned char> c = bare.pixels(&wb, &hb);
            ASSERT_EQ(c.size(), a.size());
            int sx0 = (int)ceilf(20.5f * ratio), sx1 = (int)floorf(80.75f * ratio);
            int sy0 = (int)ceilf(36 * ratio), sy1 = (int)floorf(50 * ratio);
            size_t outsideScissor = 0;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    bool differs = memcmp(at(a, w, x, y), at(c, w, x, y), 4) != 0;
                    inked += differs;
                    // The scissored line (rows 38-50) must leave pixels left and right of the scissor alone.
                    if (differs && y >= sy0 && y < sy1 && (x < sx0 - 1 || x > sx1 + 1))
                        outsideScissor++;
                }
            EXPECT_LE(worst, 2) << "ratio " << ratio << " shift " << shift;
            EXPECT_GT(inked, (size_t)(2500 * ratio * ratio)) << "ratio " << ratio;
            EXPECT_EQ(outsideScissor, 0u) << "ratio " << ratio;
        }
    }
}

// One line of 21 px text at x in a frame `width` wide and 40 high, on a pale ground, in a fresh device.
static std::vector<unsigned char> drawCutText(float ratio, int width, unsigned char alpha, float x, const char* text,
                                              int* w, int* h) {
    Device d(1, ratio);
    int font = tvrCreateFont(d.ctx, "sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    EXPECT_GE(font, 0);
    mtvrClearWithColor(d.ctx, tvrRGBA(250, 240, 200, 255));
    tvrBeginFrame(d.ctx, (float)width, 40);
    tvrFontFaceId(d.ctx, font);
    tvrFontSize(d.ctx, 21);
    tvrFillColor(d.ctx, tvrRGBA(120, 20, 60, alpha));
    tvrText(d.ctx, x, 28, text, nullptr);
    tvrEndFrame(d.ctx);
    return d.pixels(w, h);
}

TEST(MtvrPixels, GlyphsCutByTheFrameEdgeKeepTheirPixels) {
    // Blending runs in groups of pixels, with single pixels where the frame's edge cuts a group: text cut by
    // the right edge at every offset within a group must show the pixels of the same text in a wider frame,
    // for opaque and translucent colours and at both ratios.
    auto draw = [](float ratio, int width, unsigned char alpha, int* w, int* h) {
        return drawCutText(ratio, width, alpha, 2, "WMgiqWMgiq", w, h);
    };
    for (float ratio : {1.0f, 2.0f}) {
        for (unsigned char alpha : {255, 140}) {
            int ww, wh;
            std::vector<unsigned char> wide = draw(ratio, 160, alpha, &ww, &wh);
            for (int width = 90; width < 99; width++) {
                int w, h;
                std::vector<unsigned char> cut = draw(ratio, width, alpha, &w, &h);
                ASSERT_EQ(h, wh);
                const FrameDiff d = compareCut(cut, w, wide, ww, w, h);
                EXPECT_EQ(d.differ, 0u) << "ratio " << ratio << " alpha " << (int)alpha << " width " << width;
                EXPECT_GT(d.inked, (size_t)(400 * ratio * ratio));
            }
        }
    }
}

TEST(MtvrPixels, NarrowGlyphKernelGivesTheWidePixels) {
    // The processor picks the glyph blending kernel; the 128-bit one, forced here, must give exactly the pixels
    // of the processor's choice: text with opaque and translucent colours, clipped and scissored row ends.
    struct Restore {
        ~Restore() { mtvrUseWideGlyphBlend(1); }
    } restore;
    const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    auto frame = [&](bool wide, float ratio, float shift, int* w, int* h) {
        mtvrUseWideGlyphBlend(wide);
        Device d(1, ratio);
        int font = tvrCreateFont(d.ctx, "sans", kFont);
        EXPECT_GE(font, 0);
        drawGlyphScene(d, font, 0.0f, w, h); // masks made in the first frame, reused in the second
        return drawGlyphScene(d, font, shift, w, h);
    };
    auto cutText = [&](bool wide, float ratio, int width, unsigned char alpha, int* w, int* h) {
        mtvrUseWideGlyphBlend(wide);
        return drawCutText(ratio, width, alpha, 2.3f, "WMgiqWMgiq lll", w, h);
    };
#if defined(__x86_64__)
    // The switch says which kernel ran before it: the wide one wherever the processor has AVX2.
    EXPECT_EQ(mtvrUseWideGlyphBlend(0) != 0, __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(mtvrUseWideGlyphBlend(1), 0);
#endif
    for (float ratio : {1.0f, 2.0f, 1.5f})
        for (float shift : {0.0f, 0.37f}) {
            int w, h, w2, h2;
            std::vector<unsigned char> wide = frame(true, ratio, shift, &w, &h);
            std::vector<unsigned char> narrow = frame(false, ratio, shift, &w2, &h2);
            ASSERT_EQ(w, w2);
            ASSERT_EQ(h, h2);
            // Ink of the text: pixels that differ from the same frame drawn without a font.
            Device bare(1, ratio);
            int wb, hb;
            std::vector<unsigned char> plain = drawGlyphScene(bare, -1, shift, &wb, &hb);
            ASSERT_EQ(plain.size(), narrow.size());
            size_t differ = 0, inked = 0;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    differ += memcmp(at(wide, w, x, y), at(narrow, w, x, y), 4) != 0;
                    inked += memcmp(at(plain, w, x, y), at(narrow, w, x, y), 4) != 0;
                }
            EXPECT_EQ(differ, 0u) << "ratio " << ratio << " shift " << shift;
            EXPECT_GT(inked, (size_t)(2000 * ratio * ratio)) << "ratio " << ratio;
        }
    // The right edge cuts the text at every offset within a group of eight pixels.
    for (float ratio : {1.0f, 2.0f})
        for (unsigned char alpha : {255, 140})
            for (int width = 90; width < 99; width++) {
                int w, h, w2, h2;
                std::vector<unsigned char> wide = cutText(true, ratio, width, alpha, &w, &h);
                std::vector<unsigned char> narrow = cutText(false, ratio, width, alpha, &w2, &h2);
                ASSERT_EQ(w, w2);
                ASSERT_EQ(h, h2);
                const FrameDiff d = compareCut(narrow, w, wide, w, w, h);
                EXPECT_EQ(d.differ, 0u) << "ratio " << ratio << " alpha " << (int)alpha << " width " << width;
                EXPECT_GT(d.inked, (size_t)(400 * ratio * ratio));
            }
}

TEST(MtvrPixels, EachShapeDrawsTheSameWhateverWasDrawnBefore) {
    // Coverage and stencil scratch is reused from shape to shape, each time over the pixels the shape can
    // reach: a star (non-zero fill, fringe, stroke) must come out the same alone, after shapes elsewhere of
    // other sizes and after a frame buffer of another size.
    auto star5 = [](TVRcontext* c) {
        tvrBeginPath(c);
        star(c, 50, 60, 40);
        tvrFillColor(c, tvrRGBA(200, 60, 20, 200));
        tvrFill(c);
        tvrStrokeWidth(c, 3);
        tvrStrokeColor(c, tvrRGBA(20, 40, 160, 255));
        tvrStroke(c);
    };
    auto others = [](TVRcontext* c, int kind) {
        tvrBeginPath(c);
        if (kind == 0) {
            tvrCircle(c, 170, 60, 60); // reaches past the frame's right edge
        } else {
            tvrRect(c, 140, 5, 8, 6);
            tvrEllipse(c, 160, 120, 30, 25);
        }
        tvrFillColor(c, tvrRGBA(10, 150, 60, 255));
        tvrFill(c);
        tvrStrokeWidth(c, 5);
        tvrStrokeColor(c, tvrRGBA(90, 0, 90, 140));
        tvrStroke(c);
    };
    for (float ratio : {1.0f, 2.0f}) {
        std::vector<unsigned char> alone;
        int w = 0, h = 0;
        for (int order = 0; order < 4; order++) {
            Device d(1, ratio);
            MTVRframebuffer* fb = order == 3 ? mtvrCreateFramebuffer(d.ctx, 60, 40, 0) : nullptr;
            mtvrClearWithColor(d.ctx, tvrRGBA(255, 255, 255, 255));
            tvrBeginFrame(d.ctx, 200, 130);
            if (fb != nullptr) {
                mtvrBindFramebuffer(fb);
                others(d.ctx, 1);
                mtvrBindScreen(d.ctx);
            }
            if (order == 1 || order == 2)
                others(d.ctx, 0);
            if (order == 2)
                others(d.ctx, 1);
            star5(d.ctx);
            tvrEndFrame(d.ctx);
            std::vector<unsigned char> px = d.pixels(&w, &h);
            if (fb != nullptr)
                mtvrDeleteFramebuffer(fb);
            // The star's side of the frame: columns left of the other shapes.
            std::vector<unsigned char> left;
            size_t inked = 0;
            for (int y = 0; y < h; y++) {
                left.insert(left.end(), at(px, w, 0, y), at(px, w, (int)(100 * ratio), y));
                for (int x = 0; x < (int)(100 * ratio); x++)
                    inked += at(px, w, x, y)[1] != 255;
            }
            EXPECT_GT(inked, (size_t)(2000 * ratio * ratio));
            if (order == 0)
                alone = left;
            else
                EXPECT_TRUE(left == alone) << "ratio " << ratio << " order " << order;
        }
    }
}

namespace {

const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A page of text; with `extra`, a line of glyphs found nowhere else on it is drawn in the middle.
std::vector<unsigned char> drawTextPage(Device& d, int font, bool extra, int* w, int* h) {
    mtvrClearWithColor(d.ctx, tvrRGBA(250, 250, 245, 255));
    tvrBeginFrame(d.ctx, 200, 120);
    tvrFontFaceId(d.ctx, font);
    tvrFontSize(d.ctx, 14);
    tvrFillColor(d.ctx, tvrRGBA(20, 20, 20, 255));
    const char* lines[] = {"layout of the page renders", "text with glyphs and boxes", "quickly for each frame"};
    float y = 16;
    for (int i = 0; i < 3; i++) {
        tvrText(d.ctx, 4, y, lines[i], nullptr);
        y += 18;
        if (i == 1 && extra) {
            tvrFillColor(d.ctx, tvrRGBA(150, 20, 60, 200));
            tvrText(d.ctx, 4.5f, y, "QXZ#@%&", nullptr);
            tvrFillColor(d.ctx, tvrRGBA(20, 20, 20, 255));
            y += 18;
        }
    }
    tvrEndFrame(d.ctx);
    return d.pixels(w, h);
}

int worstChannel(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return a.size() == b.size() ? worst : 256;
}

} // namespace

TEST(MtvrPixels, GlyphAddedMidPageLeavesEarlierMasksValid) {
    // A glyph new to the atlas is uploaded between two lines of a frame: only the masks of the new glyphs are
    // made, the rest are reused, and the frame shows what plain triangles show.
    for (float ratio : {1.0f, 2.0f}) {
        Device fast(1, ratio), plain(1 | MTVR_PLAIN_GLYPHS, ratio);
        int ff = tvrCreateFont(fast.ctx, "sans", kSans), fp = tvrCreateFont(plain.ctx, "sans", kSans);
        ASSERT_GE(ff, 0);
        ASSERT_GE(fp, 0);
        int w, h, w2, h2;
        drawTextPage(fast, ff, false, &w, &h);
        long first = mtvrGlyphMasksMade(fast.ctx);
        EXPECT_GE(first, 20) << "ratio " << ratio; // the page's distinct glyphs
        std::vector<unsigned char> a = drawTextPage(fast, ff, true, &w, &h);
        long added = mtvrGlyphMasksMade(fast.ctx) - first;
        // Seven new glyphs at a fractional x: one mask each (two when one straddles another sub-pixel offset).
        EXPECT_GE(added, 7) << "ratio " << ratio;
        EXPECT_LE(added, 14) << "ratio " << ratio;
        std::vector<unsigned char> b = drawTextPage(plain, fp, true, &w2, &h2);
        EXPECT_LE(worstChannel(a, b), 2) << "ratio " << ratio;
        Device bare(1, ratio);
        int wb, hb;
        size_t inked = 0;
        std::vector<unsigned char> c = drawTextPage(bare, -1, true, &wb, &hb);
        for (size_t i = 0; i + 3 < a.size() && a.size() == c.size(); i += 4)
            inked += memcmp(&a[i], &c[i], 4) != 0;
        EXPECT_GT(inked, (size_t)(900 * ratio * ratio)) << "ratio " << ratio;
        // The same frame again makes no mask and gives the same pixels; so does the page without the new line.
        long before = mtvrGlyphMasksMade(fast.ctx);
        EXPECT_EQ(drawTextPage(fast, ff, true, &w, &h), a) << "ratio " << ratio;
        std::vector<unsigned char> withoutLine = drawTextPage(fast, ff, false, &w, &h);
        EXPECT_EQ(mtvrGlyphMasksMade(fast.ctx), before) << "ratio " << ratio;
        EXPECT_LE(worstChannel(withoutLine, drawTextPage(plain, fp, false, &w2, &h2)), 2) << "ratio " << ratio;
    }
}

namespace {

// One glyph-like quad drawn straight through the back end from an alpha texture.
struct AtlasQuad {
    TVRbackendParams* p;
    int image;
    void draw(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1) {
        TVRpaint paint;
        memset(&paint, 0, sizeof(paint));
        paint.transform[0] = paint.transform[3] = 1;
        paint.feather = 1;
        paint.innerColor = paint.outerColor = tvrRGBA(30, 40, 120, 255);
        paint.image = image;
        TVRscissor scissor;
        memset(&scissor, 0, sizeof(scissor));
        scissor.extent[0] = scissor.extent[1] = -1;
        TVRcompositeOperationState op = {TVR_ONE, TVR_ONE_MINUS_SRC_ALPHA, TVR_ONE, TVR_ONE_MINUS_SRC_ALPHA};
        TVRvertex v[6];
        memset(v, 0, sizeof(v));
        const float c[6][4] = {{x0, y0, s0, t0}, {x1, y1, s1, t1}, {x1, y0, s1, t0},
                               {x0, y0, s0, t0}, {x0, y1, s0, t1}, {x1, y1, s1, t1}};
        for (int i = 0; i < 6; i++) {
            v[i].x = c[i][0];
            v[i].y = c[i][1];
            v[i].u = c[i][2];
            v[i].v = c[i][3];
        }
        p->renderTriangles(p->backendData, &paint, op, &scissor, v, 6, 1.0f);
    }
};

} // namespace

TEST(MtvrPixels, AtlasTexelsChangedUnderAMaskAreResampled) {
    // Two 32 x 32 alpha textures with a blob each; quads show them. Texture updates elsewhere keep the masks,
    // changed texels under a quad make its mask again, also when they change between recording and flush.
    auto run = [](int flags, long* made) {
        Device d(flags, 1.0f);
        TVRbackendParams* p = tvrInternalParams(d.ctx);
        std::vector<unsigned char> texels(32 * 32, 0);
        for (int y = 3; y < 11; y++)
            for (int x = 3; x < 11; x++)
                texels[y * 32 + x] = (unsigned char)(40 + 20 * (x - 3) + 3 * (y - 3));
        int image = p->renderCreateTexture(p->backendData, TVR_TEXTURE_ALPHA, 32, 32, 0, texels.data());
        EXPECT_GT(image, 0);
        AtlasQuad q{p, image};
        std::vector<std::vector<unsigned char>> frames;
        auto frame = [&](bool updateInside) {
            mtvrClearWithColor(d.ctx, tvrRGBA(255, 255, 255, 255));
            tvrBeginFrame(d.ctx, 40, 30);
            q.draw(2.5f, 3, 12.5f, 13, 2 / 32.0f, 2 / 32.0f, 12 / 32.0f, 12 / 32.0f);
            q.draw(20, 4.25f, 28, 12.25f, 2 / 32.0f, 2 / 32.0f, 10 / 32.0f, 10 / 32.0f);
            if (updateInside) {
                // Recorded already: drawn at flush with what the texture holds then.
                for (int y = 5; y < 8; y++)
                    for (int x = 4; x < 9; x++)
                        texels[y * 32 + x] = 250;
                p->renderUpdateTexture(p->backendData, image, 4, 5, 5, 3, texels.data());
            }
            tvrEndFrame(d.ctx);
            int w, h;
            frames.push_back(d.pixels(&w, &h));
            made[frames.size() - 1] = mtvrGlyphMasksMade(d.ctx);
        };
        frame(false);
        // Texels right of both quads' footprints change: masks kept.
        for (int y = 0; y < 32; y++)
            texels[y * 32 + 20] = 99;
        p->renderUpdateTexture(p->backendData, image, 20, 0, 1, 32, texels.data());
        frame(false);
        // Texels under both quads, between recording and flush.
        frame(true);
        frame(false);
        return frames;
    };
    long made[4], plainMade[4];
    std::vector<std::vector<unsigned char>> fast = run(1, made);
    std::vector<std::vector<unsigned char>> plain = run(1 | MTVR_PLAIN_GLYPHS, plainMade);
    EXPECT_EQ(made[0], 2);
    EXPECT_EQ(made[1], 2);
    EXPECT_EQ(made[2], 4);
    EXPECT_EQ(made[3], 4);
    EXPECT_EQ(plainMade[3], 0);
    for (int i = 0; i < 4; i++)
        EXPECT_LE(worstChannel(fast[i], plain[i]), 2) << "frame " << i;
    EXPECT_EQ(fast[0], fast[1]);
    EXPECT_NE(fast[1], fast[2]); // the changed texels show
    EXPECT_EQ(fast[2], fast[3]);
}

// Image paints without rotation are shaded from per-column texel tables (copied, gathered or mixed a row at a time);
// the general path samples every pixel. Both must agree within one level per channel over images with opaque,
// straight and premultiplied alpha (edges of 0 and 255 included), nearest and bilinear sampling, repeat and clamp,
// own size, scaled, sub-pixel places, clips, opacity, a translucent ground and pixel ratios 1, 1.5 and 2.
namespace imagefast {

struct Texture {
    int w, h, flags;
    std::vector<unsigned char> px;
};

Texture makeTexture(int w, int h, int flags, int kind) {
    Texture t{w, h, flags, std::vector<unsigned char>((size_t)w * h * 4)};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char* p = &t.px[((size_t)y * w + x) * 4];
            unsigned v = (unsigned)(x * 37 + y * 91 + (x * y) % 17 * 13);
            p[0] = (unsigned char)(v * 3);
            p[1] = (unsigned char)(v * 7 + 40);
            p[2] = (unsigned char)(255 - v * 5);
            if (kind == 0) {
                p[3] = 255; // opaque
            } else {
                // Transparent and opaque edges, a ramp between.
                unsigned char a = x == 0 || y == 0 ? 0 : (x == w - 1 || y == h - 1 ? 255 : (unsigned char)(v * 11));
                p[3] = a;
                if (kind == 2) // premultiplied: colour at most alpha, one texel above it
                    for (int k = 0; k < 3; k++)
                        p[k] = (x == 1 && y == 1) ? 255 : (unsigned char)(p[k] * a / 255);
            }
        }
    return t;
}

struct Place {
    const char* name;
    float x, y, w, h;     // the rectangle drawn
    float px, py, pw, ph; // the pattern: origin and size of one image
    float alpha;
    bool scissor;
    float turn = 0.0f; // radians about the frame's centre: the general sampler with whole texels
};

const Place kPlaces[] = {
    {"own size", 3, 2, 0, 0, 3, 2, 0, 0, 1.0f, false},
    {"own size, sub-pixel", 3.25f, 2.5f, 0, 0, 3.25f, 2.5f, 0, 0, 1.0f, false},
    {"half", 2.5f, 1.75f, -0.5f, -0.5f, 2.5f, 1.75f, -0.5f, -0.5f, 1.0f, false},
    {"double", 1, 1, -2, -2, 1, 1, -2, -2, 1.0f, false},
    {"one and a half, uneven", 4.4f, 3.3f, -1.5f, -0.8f, 4.4f, 3.3f, -1.5f, -0.8f, 1.0f, false},
    {"tiles", 0.5f, 0.5f, 60, 40, 2.25f, 1.5f, 0, 0, 1.0f, false},
    {"partly off the frame", -7.3f, -5.6f, 0, 0, -7.3f, -5.6f, 0, 0, 1.0f, false},
    {"opacity", 3, 2, 0, 0, 3, 2, 0, 0, 0.37f, false},
    {"clipped", 2.5f, 2.5f, -2, -2, 2.5f, 2.5f, -2, -2, 1.0f, true},
    {"turned", 3, 2, -2, -2, 3, 2, -2, -2, 1.0f, false, 0.3f},
    {"turned, opacity", 3, 2, -2, -2, 3, 2, -2, -2, 0.6f, false, -0.7f},
    // Nine-slice parts: texels 5 to 12 of the first row stretched three times, on whole pixels and off them, and a
    // part at half size.
    {"part stretched, whole pixels", 4, 3, 21, 5, -11, 3, -3, -1, 1.0f, false},
    {"part stretched, off the pixels", 4.3f, 3.6f, 21, 5, -10.7f, 3.6f, -3, -1, 1.0f, false},
    {"part stretched, opacity", 4, 3, 21, 5, -11, 3, -3, -1, 0.45f, false},
    {"part at half size", 6, 5, 4, 3, 4, 4, -0.5f, -0.5f, 1.0f, false},
};

// The scene on a translucent checkered ground; negative sizes are multiples of the image's. Drawn `frames` times
// (a straight-alpha image painted again is taken from its premultiplied copy); the last frame's pixels.
std::vector<unsigned char> draw(int flags, float ratio, const Texture& t, const Place& p, int* w, int* h,
                                int frames = 1) {
    Device d(flags, ratio);
    int image = tvrCreateImageRGBA(d.ctx, t.w, t.h, t.flags, t.px.data());
    EXPECT_GT(image, 0);
    auto size = [](float v, int n) { return v > 0 ? v : (v == 0 ? (float)n : -v * n); };
    float rw = size(p.w, t.w), rh = size(p.h, t.h), pw = size(p.pw, t.w), ph = size(p.ph, t.h);
    for (int frame = 1; frame < frames; frame++) {
        tvrBeginFrame(d.ctx, 72, 52);
        tvrBeginPath(d.ctx);
        tvrRect(d.ctx, 0, 0, 1, 1);
        tvrFillPaint(d.ctx, tvrImagePattern(d.ctx, 0, 0, pw, ph, 0.0f, image, 1.0f));
        tvrFill(d.ctx);
        tvrEndFrame(d.ctx);
    }
    mtvrClearWithColor(d.ctx, tvrRGBA(0, 0, 0, 0));
    tvrBeginFrame(d.ctx, 72, 52);
    for (int k = 0; k < 6; k++)
        fillRect(d, (float)(k * 12), 0, 6, 52, tvrRGBA(200, 60, 30, 150));
    if (p.scissor)
        tvrScissor(d.ctx, 4.5f, 3.25f, 20.5f, 13.75f);
    if (p.turn != 0.0f) {
        tvrTranslate(d.ctx, 36, 26);
        tvrRotate(d.ctx, p.turn);
        tvrTranslate(d.ctx, -36, -26);
    }
    tvrBeginPath(d.ctx);
    tvrRect(d.ctx, p.x, p.y, rw, rh);
    tvrFillPaint(d.ctx, tvrImagePattern(d.ctx, p.px, p.py, pw, ph, 0.0f, image, p.alpha));
    tvrFill(d.ctx);
    tvrEndFrame(d.ctx);
    return d.pixels(w, h);
}

} // namespace imagefast

TEST(MtvrPixels, ImageFastPathsMatchTheGeneralPath) {
    using namespace imagefast;
    const int kFlags[] = {TVR_IMAGE_REPEATX | TVR_IMAGE_REPEATY | TVR_IMAGE_NEAREST, TVR_IMAGE_NEAREST, 0,
                          TVR_IMAGE_REPEATX | TVR_IMAGE_REPEATY, TVR_IMAGE_FLIPY};
    const int kGeneral = 1 | MTVR_GENERAL_IMAGES | MTVR_GENERAL_FILLS;
    for (int kind = 0; kind < 3; kind++)
        for (int f : kFlags)
            for (const Place& p : kPlaces)
                for (float ratio : {1.0f, 1.5f, 2.0f})
                    for (int frames : {1, 2}) {
                        int flags = f | (kind == 2 ? TVR_IMAGE_PREMULTIPLIED : 0);
                        Texture t = makeTexture(kind == 0 ? 23 : 17, kind == 0 ? 13 : 11, flags, kind);
                        int w, h, w2, h2;
                        std::vector<unsigned char> fast = draw(1, ratio, t, p, &w, &h, frames);
                        std::vector<unsigned char> general = draw(kGeneral, ratio, t, p, &w2, &h2);
                        ASSERT_EQ(w, w2);
                        ASSERT_EQ(h, h2);
                        int worst = 0;
                        size_t differ = 0;
                        for (size_t i = 0; i < fast.size(); i++) {
                            worst = std::max(worst, std::abs(fast[i] - general[i]));
                            differ += fast[i] != general[i];
                        }
                        EXPECT_LE(worst, 1) << p.name << ", kind " << kind << ", flags " << flags << ", ratio " << ratio
                                            << ", frames " << frames;
                        // Nearest texels go through the same arithmetic: the same bytes.
                        if (flags & TVR_IMAGE_NEAREST) {
                            EXPECT_EQ(differ, 0u) << p.name << ", kind " << kind << ", flags " << flags << ", ratio "
                                                  << ratio << ", frames " << frames;
                        }
                    }
}

// Nine-slice images: the nine parts of an image of odd size drawn into boxes of odd sizes, on whole pixels and off
// them, unscaled, integer-scaled and stretched, in rows and columns that share their texel columns, under a scissor
// that cuts some parts, over three frames. Nearest texels give the general path's bytes.
TEST(MtvrPixels, NineSliceImagesMatchTheGeneralPath) {
    using namespace imagefast;
    const int kGeneral = 1 | MTVR_GENERAL_IMAGES | MTVR_GENERAL_FILLS;
    auto draw = [](int flags, float ratio, const Texture& t, bool scissor, int* w, int* h) {
        Device d(flags, ratio);
        int image = tvrCreateImageRGBA(d.ctx, t.w, t.h, t.flags, t.px.data());
        EXPECT_GT(image, 0);
        const float e = 5, s = (float)t.w, sv = (float)t.h; // edges of 5 texels
        auto part = [&](float x, float y, float w, float h, float sx, float sy, float sw, float sh) {
            float kx = w / sw, ky = h / sh;
            tvrBeginPath(d.ctx);
            tvrRect(d.ctx, x, y, w, h);
            tvrFillPaint(d.ctx, tvrImagePattern(d.ctx, x - kx * sx, y - ky * sy, t.w * kx, t.h * ky, 0.0f, image, 1.0f));
            tvrFill(d.ctx);
        };
        // Boxes: (x, y, width, height, edge scale).
        const float kBoxes[][5] = {{1, 1, 37, 29, 1},     {40, 1, 19, 23, 1},   {2.5f, 33.5f, 31, 17, 1},
                                   {40, 27, 27, 23, 2},   {1, 53, 51, 21, 1},   {55.25f, 53.75f, 15, 17, 1},
                                   {40, 1, 19, 23, 1},    {63, 2, 7, 41, 1},    {1.5f, 76, 67, 9, 1},
                                   {54, 60, 11, 13, 1},   // its left parts on the columns of the second's right
                                   {20, 25, 13, 11, 1}};  // its top parts on the rows of the first's bottom
        std::vector<std::vector<unsigned char>> frames;
        for (int frame = 0; frame < 3; frame++) {
            mtvrClearWithColor(d.ctx, tvrRGBA(0, 0, 0, 0));
            tvrBeginFrame(d.ctx, 72, 88);
            for (int k = 0; k < 6; k++)
                fillRect(d, (float)(k * 12), 0, 6, 88, tvrRGBA(200, 60, 30, 150));
            if (scissor)
                tvrScissor(d.ctx, 3.5f, 4.25f, 58.5f, 63.75f);
            for (const auto& b : kBoxes) {
                const float x = b[0], y = b[1], w = b[2], h = b[3], k = b[4], ek = e * k;
                const float mw = s - 2 * e, mh = sv - 2 * e;
                part(x, y, ek, ek, 0, 0, e, e);
                part(x + w - ek, y, ek, ek, s - e, 0, e, e);
                part(x, y + h - ek, ek, ek, 0, sv - e, e, e);
                part(x + w - ek, y + h - ek, ek, ek, s - e, sv - e, e, e);
                part(x + ek, y, w - 2 * ek, ek, e, 0, mw, e);
                part(x + ek, y + h - ek, w - 2 * ek, ek, e, sv - e, mw, e);
                part(x, y + ek, ek, h - 2 * ek, 0, e, e, mh);
                part(x + w - ek, y + ek, ek, h - 2 * ek, s - e, e, e, mh);
                part(x + ek, y + ek, w - 2 * ek, h - 2 * ek, e, e, mw, mh);
            }
            tvrEndFrame(d.ctx);
            frames.push_back(d.pixels(w, h));
        }
        EXPECT_EQ(frames[1], frames[2]);
        return frames;
    };
    for (int kind = 0; kind < 3; kind++)
        for (int f : {(int)TVR_IMAGE_NEAREST, TVR_IMAGE_NEAREST | TVR_IMAGE_REPEATX | TVR_IMAGE_REPEATY})
            for (float ratio : {1.0f, 1.5f, 2.0f})
                for (bool scissor : {false, true}) {
                    int flags = f | (kind == 2 ? TVR_IMAGE_PREMULTIPLIED : 0);
                    Texture t = makeTexture(kind == 0 ? 19 : 17, kind == 0 ? 15 : 13, flags, kind);
                    int w, h, w2, h2;
                    std::vector<std::vector<unsigned char>> fast = draw(1, ratio, t, scissor, &w, &h);
                    std::vector<std::vector<unsigned char>> general = draw(kGeneral, ratio, t, scissor, &w2, &h2);
                    ASSERT_EQ(w, w2);
                    ASSERT_EQ(h, h2);
                    for (int frame = 0; frame < 3; frame++)
                        EXPECT_TRUE(fast[frame] == general[frame]) << "kind " << kind << ", flags " << flags
                                                                    << ", ratio " << ratio << ", scissor " << scissor
                                                                    << ", frame " << frame;
                }
}

// An image at its own size on whole pixels is the image: every texel lands on its pixel unchanged.
TEST(MtvrPixels, ImageAtItsOwnSizeIsCopied) {
    using namespace imagefast;
    for (int flags : {0, TVR_IMAGE_NEAREST | TVR_IMAGE_REPEATX | TVR_IMAGE_REPEATY}) {
        Texture t = makeTexture(23, 13, flags, 0);
        Device d(1, 1.0f);
        int image = tvrCreateImageRGBA(d.ctx, t.w, t.h, flags, t.px.data());
        mtvrClearWithColor(d.ctx, tvrRGBA(0, 0, 0, 255));
        tvrBeginFrame(d.ctx, 40, 30);
        tvrBeginPath(d.ctx);
        tvrRect(d.ctx, 5, 7, (float)t.w, (float)t.h);
        tvrFillPaint(d.ctx, tvrImagePattern(d.ctx, 5, 7, (float)t.w, (float)t.h, 0.0f, image, 1.0f));
        tvrFill(d.ctx);
        tvrEndFrame(d.ctx);
        int w, h;
        std::vector<unsigned char> px = d.pixels(&w, &h);
        for (int y = 0; y < t.h; y++)
            for (int x = 0; x < t.w; x++)
                ASSERT_EQ(memcmp(at(px, w, 5 + x, 7 + y), &t.px[((size_t)y * t.w + x) * 4], 4), 0)
                    << "texel " << x << ", " << y << ", flags " << flags;
        EXPECT_EQ(at(px, w, 4, 7)[0], 0);
        EXPECT_EQ(at(px, w, 5 + t.w, 7)[0], 0);
    }
}

// An image's opacity follows its updates: a region made translucent blends, made opaque again it covers.
TEST(MtvrPixels, ImageOpacityFollowsItsUpdates) {
    const int n = 4;
    std::vector<unsigned char> opaque((size_t)n * n * 4, 255), hole = opaque;
    for (int i = 0; i < 4; i++)
        hole[((size_t)1 * n + 2) * 4 + i] = 0; // texel (2, 1) transparent, premultiplied
    Device d(1, 1.0f);
    int image = tvrCreateImageRGBA(d.ctx, n, n, TVR_IMAGE_NEAREST | TVR_IMAGE_PREMULTIPLIED, opaque.data());
    auto texel21 = [&](unsigned char* out) {
        mtvrClearWithColor(d.ctx, tvrRGBA(0, 0, 255, 255));
        tvrBeginFrame(d.ctx, 8, 8);
        tvrBeginPath(d.ctx);
        tvrRect(d.ctx, 0, 0, n, n);
        tvrFillPaint(d.ctx, tvrImagePattern(d.ctx, 0, 0, n, n, 0.0f, image, 1.0f));
        tvrFill(d.ctx);
        tvrEndFrame(d.ctx);
        int w, h;
        std::vector<unsigned char> px = d.pixels(&w, &h);
        memcpy(out, at(px, w, 2, 1), 4);
    };
    const unsigned char white[4] = {255, 255, 255, 255}, blue[4] = {0, 0, 255, 255};
    unsigned char got[4];
    texel21(got);
    EXPECT_EQ(memcmp(got, white, 4), 0);
    struct Step {
        const char* name;
        bool whole;
        const std::vector<unsigned char>* pixels;
        const unsigned char* expect;
    };
    const Step kSteps[] = {
        {"region made transparent", false, &hole, blue},       {"region made opaque", false, &opaque, white},
        {"whole made transparent", true, &hole, blue},         {"whole made opaque", true, &opaque, white},
        {"region of a transparent image", false, &hole, blue},
    };
    for (const Step& s : kSteps) {
        if (s.whole)
            tvrUpdateImage(d.ctx, image, s.pixels->data());
        else
            tvrUpdateImageRegion(d.ctx, image, 1, 0, 2, 2, s.pixels->data());
        texel21(got);
        EXPECT_EQ(memcmp(got, s.expect, 4), 0)
            << s.name << ": " << (int)got[0] << "," << (int)got[1] << "," << (int)got[2] << "," << (int)got[3];
    }
}

// A rectangle on whole device pixels is drawn as its rows, without its edge fringe: the same bytes as the fringed
// fill, over a translucent ground, with plain, translucent, gradient and image paints, clipped or not. Rectangles
// off the pixel grid take the fringe.
TEST(MtvrPixels, AlignedRectanglesMatchTheFringedFill) {
    struct Case {
        const char* name;
        float ratio;
        float x, y, w, h;
        int paint; // 0 opaque, 1 translucent, 2 gradient, 3 image
        bool scissor;
        bool aligned;
    };
    const Case kCases[] = {
        {"opaque", 1, 3, 4, 20, 9, 0, false, true},
        {"translucent", 1, 3, 4, 20, 9, 1, false, true},
        {"gradient", 1, 3, 4, 20, 9, 2, false, true},
        {"image", 1, 3, 4, 20, 9, 3, false, true},
        {"clipped", 1, 3, 4, 20, 9, 1, true, true},
        {"ratio 2, half pixels", 2, 3.5f, 4.5f, 20, 9.5f, 1, false, true},
        {"ratio 1.5", 1.5f, 2, 4, 20, 10, 3, false, true},
        {"ratio 1.5, off the pixels", 1.5f, 3, 4, 20, 9, 0, false, false},
        {"off the pixels", 1, 3.25f, 4, 20, 9, 0, false, false},
        {"partly off the frame", 1, -5, -3, 20, 9, 1, false, true},
        {"one pixel: no fan inside its fringe", 1, 7, 7, 1, 1, 0, false, false},
    };
    std::vector<unsigned char> texels(8 * 8 * 4);
    for (size_t i = 0; i < texels.size(); i++)
        texels[i] = (unsigned char)(i * 29 + (i % 4 == 3 ? 200 : 0));
    for (const Case& c : kCases) {
        std::vector<unsigned char> px[2];
        long aligned[2];
        for (int general = 0; general < 2; general++) {
            Device d(1 | (general ? MTVR_GENERAL_FILLS : 0), c.ratio);
            int image = tvrCreateImageRGBA(d.ctx, 8, 8, 0, texels.data());
            mtvrClearWithColor(d.ctx, tvrRGBA(0, 0, 0, 0));
            tvrBeginFrame(d.ctx, 40, 24);
            for (int k = 0; k < 4; k++)
                fillRect(d, (float)(k * 10) + 0.3f, 0, 5, 24, tvrRGBA(30, 160, 90, 120));
            long before = mtvrAlignedRectsDrawn(d.ctx);
            tvrEndFrame(d.ctx);
            tvrBeginFrame(d.ctx, 40, 24);
            for (int k = 0; k < 4; k++)
                fillRect(d, (float)(k * 10) + 0.3f, 0, 5, 24, tvrRGBA(30, 160, 90, 120));
            if (c.scissor)
                tvrScissor(d.ctx, 5.5f, 5.25f, 10.5f, 6);
            tvrBeginPath(d.ctx);
            tvrRect(d.ctx, c.x, c.y, c.w, c.h);
            if (c.paint == 0)
                tvrFillColor(d.ctx, tvrRGBA(200, 40, 10, 255));
            else if (c.paint == 1)
                tvrFillColor(d.ctx, tvrRGBA(200, 40, 10, 140));
            else if (c.paint == 2)
                tvrFillPaint(d.ctx, tvrRadialGradient(d.ctx, c.x + 4, c.y + 3, 1, c.w, tvrRGBA(255, 0, 0, 255),
                                                      tvrRGBA(0, 0, 255, 100)));
            else
                tvrFillPaint(d.ctx, tvrImagePattern(d.ctx, c.x, c.y, 7, 5, 0.0f, image, 0.8f));
            tvrFill(d.ctx);
            tvrEndFrame(d.ctx);
            aligned[general] = mtvrAlignedRectsDrawn(d.ctx) - before;
            int w, h;
            px[general] = d.pixels(&w, &h);
        }
        EXPECT_EQ(px[0], px[1]) << c.name;
        EXPECT_EQ(aligned[0], c.aligned ? 1 : 0) << c.name;
        EXPECT_EQ(aligned[1], 0) << c.name;
        size_t inked = 0;
        for (size_t i = 0; i < px[0].size(); i += 4)
            inked += px[0][i] >= 100; // red of the rectangle
        EXPECT_GT(inked, 0u) << c.name;
    }
}

// A straight-alpha image painted again is drawn from a premultiplied copy, which follows the image's updates: whole
// and in part, made transparent and opaque again. Each frame paints the image twice and must give the general
// path's pixels.
TEST(MtvrPixels, PremultipliedCopyFollowsImageUpdates) {
    const int n = 4;
    std::vector<unsigned char> half((size_t)n * n * 4), opaque, clear((size_t)n * n * 4, 0);
    for (size_t i = 0; i < half.size(); i++)
        half[i] = (unsigned char)(i % 4 == 3 ? 128 : 200 - i);
    opaque = half;
    for (size_t i = 3; i < opaque.size(); i += 4)
        opaque[i] = 255;
    struct Step {
        const char* name;
        bool whole;
        const std::vector<unsigned char>* pixels;
    };
    const Step kSteps[] = {
        {"as made", true, &half},
        {"region made transparent", false, &clear},
        {"whole made opaque", true, &opaque},
        {"whole made translucent", true, &half},
        {"region made opaque", false, &opaque},
    };
    auto frames = [&](int flags) {
        std::vector<std::vector<unsigned char>> out;
        Device d(flags, 1.0f);
        int image = tvrCreateImageRGBA(d.ctx, n, n, TVR_IMAGE_NEAREST, half.data());
        for (const Step& s : kSteps) {
            if (s.whole)
                tvrUpdateImage(d.ctx, image, s.pixels->data());
            else
                tvrUpdateImageRegion(d.ctx, image, 1, 0, 2, 3, s.pixels->data());
            mtvrClearWithColor(d.ctx, tvrRGBA(0, 0, 255, 255));
            tvrBeginFrame(d.ctx, 12, 6);
            for (int k = 0; k < 2; k++) {
                tvrBeginPath(d.ctx);
                tvrRect(d.ctx, k * 6.0f, 0, n, n);
                tvrFillPaint(d.ctx, tvrImagePattern(d.ctx, k * 6.0f, 0, n, n, 0.0f, image, 1.0f));
                tvrFill(d.ctx);
            }
            tvrEndFrame(d.ctx);
            int w, h;
            out.push_back(d.pixels(&w, &h));
        }
        return out;
    };
    std::vector<std::vector<unsigned char>> fast = frames(1), general = frames(1 | MTVR_GENERAL_IMAGES);
    for (size_t i = 0; i < std::size(kSteps); i++)
        EXPECT_EQ(fast[i], general[i]) << kSteps[i].name;
    // Texel (1, 0) as made, (196, 195, 194, 128), premultiplied over blue; in the second copy too.
    for (int x : {1, 7}) {
        const unsigned char* p = &fast[0][4 * x];
        EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{98, 98, 97 + 127, 255})) << x;
    }
    EXPECT_NE(fast[1], fast[0]); // the transparent region shows the ground
    EXPECT_NE(fast[2], fast[1]);
    EXPECT_NE(fast[3], fast[2]);
}

// Inside a scissor without rotation, a fill's fully covered pixels take the unclipped fast paths (a plain colour
// written or blended in integers, image rows copied): the same bytes as the general path, which scales each
// pixel by the scissor, over a translucent ground, at ratios 1 and 2. A turned scissor keeps the general path.
TEST(MtvrPixels, FillsInsideAScissorMatchTheGeneralPath) {
    struct Case {
        const char* name;
        float sx, sy, sw, sh; // scissor
        float turn;           // of the scissor, radians
        bool open;            // some pixels lie wholly inside it
    };
    const Case kScissors[] = {
        {"whole pixels", 4, 3, 20, 12, 0, true},
        {"off the pixels", 4.3f, 2.6f, 19.5f, 11.25f, 0, true},
        {"thinner than a pixel", 6.2f, 5.1f, 0.6f, 9, 0, false},
        {"turned", 4, 3, 20, 12, 0.2f, false},
    };
    enum Paint { kOpaque, kTranslucent, kGradient, kImageOwnSize, kImageDouble, kImageStraight };
    const char* kPaintNames[] = {"opaque", "translucent", "gradient", "image at its size", "image doubled",
                                 "straight-alpha image"};
    std::vector<unsigned char> opaque(12 * 10 * 4), straight(12 * 10 * 4);
    for (size_t i = 0; i < opaque.size(); i++) {
        opaque[i] = (unsigned char)(i % 4 == 3 ? 255 : i * 37 + 11);
        straight[i] = (unsigned char)(i % 4 == 3 ? (i * 13) % 256 : i * 29 + 5);
    }
    for (const Case& c : kScissors)
        for (int paint = kOpaque; paint <= kImageStraight; paint++)
            for (float ratio : {1.0f, 2.0f})
                for (bool aligned : {true, false}) {
                    std::vector<unsigned char> px[3];
                    long open[3];
                    const int kFlags[3] = {1, 1 | MTVR_GENERAL_FILLS, 1 | MTVR_GENERAL_FILLS | MTVR_GENERAL_IMAGES};
                    for (int g = 0; g < 3; g++) {
                        Device d(kFlags[g], ratio);
                        const bool isStraight = paint == kImageStraight;
                        int image = tvrCreateImageRGBA(d.ctx, 12, 10, 0, (isStraight ? straight : opaque).data());
                        mtvrClearWithColor(d.ctx, tvrRGBA(0, 0, 0, 0));
                        tvrBeginFrame(d.ctx, 40, 24);
                        for (int k = 0; k < 4; k++)
                            fillRect(d, (float)(k * 10) + 0.3f, 0, 5, 24, tvrRGBA(30, 160, 90, 120));
                        tvrTranslate(d.ctx, 14, 9);
                        tvrRotate(d.ctx, c.turn);
                        tvrTranslate(d.ctx, -14, -9);
                        tvrScissor(d.ctx, c.sx, c.sy, c.sw, c.sh);
                        tvrResetTransform(d.ctx);
                        const float x = aligned ? 2 : 2.3f, y = aligned ? 1 : 1.4f, w = 30, h = 18;
                        tvrBeginPath(d.ctx);
                        tvrRect(d.ctx, x, y, w, h);
                        switch (paint) {
                        case kOpaque:
                            tvrFillColor(d.ctx, tvrRGBA(200, 40, 10, 255));
                            break;
                        case kTranslucent:
                            tvrFillColor(d.ctx, tvrRGBA(200, 40, 10, 140));
                            break;
                        case kGradient:
                            tvrFillPaint(d.ctx, tvrRadialGradient(d.ctx, x + 4, y + 3, 1, w, tvrRGBA(255, 0, 0, 255),
                                                                  tvrRGBA(0, 0, 255, 100)));
                            break;
                        case kImageDouble:
                            tvrFillPaint(d.ctx, tvrImagePattern(d.ctx, x, y, 24, 20, 0.0f, image, 1.0f));
                            break;
                        default:
                            // At ratio 2 the pattern of half the image's size puts a texel on each device pixel.
                            tvrFillPaint(d.ctx, tvrImagePattern(d.ctx, x, y, 12 / ratio, 10 / ratio, 0.0f, image, 1.0f));
                            break;
                        }
                        long before = mtvrOpenScissorFills(d.ctx);
                        tvrFill(d.ctx);
                        tvrEndFrame(d.ctx);
                        open[g] = mtvrOpenScissorFills(d.ctx) - before;
                        int fw, fh;
                        px[g] = d.pixels(&fw, &fh);
                    }
                    std::string what = std::string(c.name) + ", " + kPaintNames[paint] + ", ratio " +
                                       std::to_string(ratio) + (aligned ? ", aligned" : ", off the pixels");
                    EXPECT_EQ(px[0], px[1]) << what;
                    // Without images the general sampler gives the same bytes too.
                    if (paint <= kGradient) {
                        EXPECT_EQ(px[0], px[2]) << what;
                    }
                    EXPECT_EQ(open[0], c.open ? 1 : 0) << what;
                    EXPECT_EQ(open[1], 0) << what;
                }
}
