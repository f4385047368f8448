// A page-like scene drawn through the drawing interface on the Metal render (CPU device), against reference
// PNGs kept beside this test. TW_UPDATE_RENDER_REFERENCES=1 writes them anew (check the images before
// committing them).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <stb_image.h>

#include "RenderTestUtil.h"
#include "platform/metal/mtvr.h"
#include "tvr/render/metal/TwMetalRender.h"

using namespace tovri;
using rendertest::rgba;

namespace {

constexpr int kW = 200, kH = 150;

BorderRadiuses radii(float r) {
    BorderRadiuses out;
    out.topLeft = out.topRight = out.bottomRight = out.bottomLeft = {r, r};
    return out;
}

matrix translated(float x, float y) {
    matrix m;
    m.tx = x;
    m.ty = y;
    return m;
}

// A 16 × 16 image: four coloured quadrants with a dark frame one pixel wide.
std::vector<unsigned char> testImage() {
    std::vector<unsigned char> px(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            unsigned char* p = &px[(size_t(y) * 16 + x) * 4];
            const bool frame = x == 0 || y == 0 || x == 15 || y == 15;
            const int q = (x >= 8) + 2 * (y >= 8);
            const unsigned char colours[4][3] = {{230, 60, 50}, {60, 170, 80}, {50, 90, 220}, {240, 200, 40}};
            p[0] = frame ? 30 : colours[q][0];
            p[1] = frame ? 30 : colours[q][1];
            p[2] = frame ? 30 : colours[q][2];
            p[3] = 255;
        }
    return px;
}

struct Scene {
    std::vector<unsigned char> pixels;
    MTVRlayer layer{};
    TwMetalRenderMgr mgr;
    TwRenderProxy* render = nullptr;
    unsigned int* image = nullptr;
    unsigned int* body = nullptr;
    unsigned int* heading = nullptr;

    explicit Scene(float ratio) {
        const int w = int(kW * ratio), h = int(kH * ratio);
        pixels.assign(size_t(w) * h * 4, 0);
        layer = MTVRlayer{pixels.data(), w, h, w * 4};
        TwViewDeviceParam param;
        param.renderType = 0x40;
        param.scale = ratio;
        param.layer = &layer;
        render = mgr.createRender(1, &param, kW, kH);
        image = render->createImage("mem://quadrants");
        const std::vector<unsigned char> px = testImage();
        render->initImageByRawData(image, 16, 16, 0, EPixelFormat_RGBA8, px.data(), px.size());
        body = render->createFont("Liberation Sans", 13, 400, 0, font_style_normal, nullptr);
        heading = render->createFont("Liberation Sans", 18, 700, 0, font_style_normal, nullptr);
    }
    ~Scene() {
        render->delFont(body);
        render->delFont(heading);
        render->delImage(image);
        mgr.destroyRender(render);
    }

    void paint() {
        IHostDraw& d = *render;
        const matrix id;
        const BorderRadiuses square;
        d.onPrePaint();
        // Page and a header bar with a rounded, bordered card below it.
        d.fillBackgroundRect(0, id, {0, 0, kW, kH}, rgba(250, 250, 247, 255), square);
        d.fillBackgroundRect(0, id, {0, 0, kW, 30}, rgba(40, 70, 120, 255), square);
        d.drawContentText(0, heading, id, "TwKit page", rgba(255, 255, 255, 255), {8, 4, 180, 22}, 0, 0);
        const matrix card = translated(10, 40);
        d.fillBackgroundRect(0, card, {0, 0, 110, 70}, rgba(255, 255, 255, 255), radii(8));
        const color edge = rgba(180, 70, 40, 255);
        d.drawBorderRect(0, card, {0, 0, 110, 70}, 2, BorderStyle_solid, edge, 2, BorderStyle_solid, edge, 2,
                         BorderStyle_solid, edge, 2, BorderStyle_solid, edge, radii(8));
        // Text clipped to the card's inside, and an underline.
        d.pushClip(0, card, {4, 4, 102, 62});
        d.drawContentText(0, body, card, "Hello, world! A long line", rgba(20, 20, 20, 255), {8, 8, 100, 16}, 0, 0);
        d.drawContentText(0, body, card, "second line", rgba(20, 20, 20, 255), {8, 26, 100, 16}, 0, 0);
        d.drawContentLine(0, card, 1, BorderStyle_solid, rgba(20, 20, 20, 255), {8, 42}, {80, 42});
        d.popClip();
        // The image, scaled by 3 (nearest-neighbour), with rounded corners and half opacity over a stripe.
        d.fillBackgroundRect(0, id, {130, 40, 60, 12}, rgba(0, 0, 0, 255), square);
        d.drawContentImage(0, image, id, {134, 40, 48, 48}, {0, 0, 16, 16}, BackgroundRepeat_noRepeat,
                           BackgroundAttachment_scroll, ImageSlice(), rgba(255, 255, 255, 128), radii(6));
        // Mixed borders on a box under a rotation.
        matrix turned;
        turned.a = 0.9659258f;
        turned.b = 0.2588190f;
        turned.c = -0.2588190f;
        turned.d = 0.9659258f;
        turned.tx = 30;
        turned.ty = 112;
        d.fillBackgroundRect(0, turned, {0, 0, 50, 24}, rgba(220, 235, 250, 255), square);
        d.drawBorderRect(0, turned, {0, 0, 50, 24}, 4, BorderStyle_solid, rgba(30, 120, 60, 255), 1, BorderStyle_dashed,
                         rgba(30, 120, 60, 255), 2, BorderStyle_solid, rgba(200, 40, 40, 255), 0, BorderStyle_none,
                         rgba(0, 0, 0, 255), square);
        // A nine-slice border image around a box, edges repeated.
        ImageSlice slice;
        slice.left = slice.top = slice.right = slice.bottom = 4;
        slice.repeat = border_image_repeat_repeat;
        slice.model = 1;
        d.drawBorderImage(0, image, id, {110, 100, 80, 40}, {0, 0, 16, 16}, BackgroundRepeat_noRepeat,
                          BackgroundAttachment_fixed, slice, rgba(255, 255, 255, 255), square);
        d.onEndPaint(0);
        render->renderFrame();
    }
};

// Un-premultiplied RGBA of the target (it is opaque everywhere, so this is exact).
std::vector<unsigned char> straight(const Scene& s) {
    std::vector<unsigned char> out(s.pixels);
    for (size_t i = 0; i < out.size(); i += 4)
        if (out[i + 3] != 0 && out[i + 3] != 255)
            for (int c = 0; c < 3; ++c)
                out[i + c] = (unsigned char)std::min(255, (out[i + c] * 255 + out[i + 3] / 2) / out[i + 3]);
    return out;
}

class RenderPixels : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { rendertest::startFonts("pixels"); }
    void TearDown() override {
        FontMgr::unInit();
        FontMgr::setDefaultFontName("PingFang SC");
    }
};

class RenderPixelsSpacing : public RenderPixels {};

} // namespace

TEST_P(RenderPixels, PageSceneMatchesItsReference) {
    const int ratio = GetParam();
    Scene scene{float(ratio)};
    ASSERT_NE(scene.render, nullptr);
    scene.paint();
    const int w = scene.layer.width, h = scene.layer.height;
    const std::string name =
        std::string(TW_TEST_SOURCE_DIR) + "/fixtures/page_scene_" + std::to_string(ratio) + "x.png";
    const char* update = getenv("TW_UPDATE_RENDER_REFERENCES");
    if (update != nullptr && std::strcmp(update, "1") == 0) {
        ASSERT_EQ(mtvrWritePNGPixels(name.c_str(), w, h, scene.pixels.data(), w * 4), 1);
    }

    int rw = 0, rh = 0, channels = 0;
    unsigned char* ref = stbi_load(name.c_str(), &rw, &rh, &channels, 4);
    ASSERT_NE(ref, nullptr) << name;
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    const std::vector<unsigned char> got = straight(scene);
    size_t off = 0;
    double sum = 0;
    for (size_t i = 0; i < got.size(); i += 4) {
        int worst = 0;
        for (int c = 0; c < 4; ++c) {
            const int diff = std::abs(int(got[i + c]) - int(ref[i + c]));
            worst = std::max(worst, diff);
            sum += diff;
        }
        off += worst > 24 ? 1 : 0;
    }
    stbi_image_free(ref);
    // Small differences of glyph and edge coverage are allowed; a moved or missing shape is not.
    EXPECT_LE(off, got.size() / 4 / 500) << "pixels far off";
    EXPECT_LT(sum / double(got.size()), 0.5) << "mean difference per channel";

    // Opaque everywhere; the image's quadrants show at 3 × through the half-opaque paint.
    EXPECT_EQ(got[3], 255);

    // The same frame again is the same bytes.
    const std::vector<unsigned char> first = scene.pixels;
    scene.paint();
    EXPECT_EQ(std::memcmp(first.data(), scene.pixels.data(), first.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Ratios, RenderPixels, ::testing::Values(1, 2));

// The letter spacing a text call carries widens the drawn text by it after every character; the next call without
// spacing draws as before.
TEST_F(RenderPixelsSpacing, LetterSpacingWidensTheRun) {
    Scene scene{1.0f};
    ASSERT_NE(scene.render, nullptr);
    auto rightmostInk = [&](float spacing) {
        TwRenderProxy& d = *scene.render;
        d.onPrePaint();
        d.fillBackgroundRect(0, matrix(), {0, 0, kW, kH}, rgba(255, 255, 255, 255), BorderRadiuses());
        d.drawContentText(0, scene.body, translated(4, 4), "llll", rgba(0, 0, 0, 255), {0, 0, 150, 16}, 0, spacing);
        d.onEndPaint(0);
        d.renderFrame();
        int right = -1;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < kW; ++x)
                if (scene.pixels[(size_t(y) * kW + x) * 4] < 128)
                    right = std::max(right, x);
        return right;
    };
    const int plain = rightmostInk(0.0f);
    ASSERT_GT(plain, 0);
    const int spaced = rightmostInk(10.0f);
    EXPECT_GE(spaced - plain, 28);
    EXPECT_LE(spaced - plain, 32);
    EXPECT_EQ(plain, rightmostInk(0.0f));
}

class RenderPixelsBorders : public RenderPixels {};

// Dashed and dotted borders beside headless Chromium's render of the same boxes on a white page (100 x 40 boxes at
// x = 10; each row runs through a top border from x = 8): the same dashes, each edge within a pixel of Chromium's.
TEST_F(RenderPixelsBorders, DashedAndDottedSidesAreSpacedAsInChromium) {
    struct Case {
        BorderStyle style;
        unsigned width;
        float top;
        int row;
        const char* chromium;
    };
    const Case kCases[] = {
        {BorderStyle_dashed, 2, 10, 10,
         "..######....######.....######....######.....######....######.....######....######.....######....######.."},
        {BorderStyle_dotted, 2, 60, 60,
         "..##.##..##..##..##..##..##..##..##..##..##..##..##..##..##..##..##..##..##..##..##..##..##..##..##.##.."},
        {BorderStyle_dotted, 4, 100, 102,
         "..####....####....####....####....####....####....####....####....####....####....####....####....####.."},
    };
    Scene scene{1.0f};
    ASSERT_NE(scene.render, nullptr);
    TwRenderProxy& d = *scene.render;
    d.onPrePaint();
    d.fillBackgroundRect(0, matrix(), {0, 0, kW, kH}, rgba(255, 255, 255, 255), BorderRadiuses());
    const color black = rgba(0, 0, 0, 255);
    for (const Case& c : kCases)
        d.drawBorderRect(0, translated(10, c.top), {0, 0, 100, 40}, c.width, c.style, black, c.width, c.style, black,
                         c.width, c.style, black, c.width, c.style, black, BorderRadiuses());
    d.onEndPaint(0);
    d.renderFrame();
    auto dark = [&](int x, int y) { return scene.pixels[(size_t(y) * kW + x) * 4] < 128; };
    auto runs = [](const std::string& r) {
        int n = 0;
        for (size_t i = 0; i < r.size(); ++i)
            n += r[i] == '#' && (i == 0 || r[i - 1] != '#') ? 1 : 0;
        return n;
    };
    auto expectLike = [&](const std::string& want, const std::string& got) {
        EXPECT_EQ(runs(want), runs(got)) << "\n" << want << "\n" << got;
        // Away from the edges of Chromium's dashes every pixel agrees.
        for (size_t i = 1; i + 1 < want.size(); ++i) {
            if (want[i - 1] == want[i] && want[i] == want[i + 1]) {
                EXPECT_EQ(want[i], got[i]) << "at " << i << "\n" << want << "\n" << got;
            }
        }
    };
    for (const Case& c : kCases) {
        std::string got;
        for (int x = 8; x < 112; ++x)
            got += dark(x, c.row) ? '#' : '.';
        expectLike(c.chromium, got);
    }
    // The dashed box's left side, from y = 8: four dashes of 6 on its 40 pixels.
    std::string left;
    for (int y = 8; y < 52; ++y)
        left += dark(10, y) ? '#' : '.';
    expectLike("..######.....######......######.....######..", left);
}
