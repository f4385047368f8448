// Fonts and text runs of the built-in render, on the Liberation and DejaVu fonts.
#include <algorithm>
#include <chrono>
#include <vector>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "RenderTestUtil.h"
#include "platform/metal/mtvr.h"
#include "tvr/render/metal/TwMetalRender.h"

using namespace tovri;
using rendertest::RecordingRender;
using rendertest::rgba;

namespace {

class RenderFonts : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        rendertest::startFonts(std::string("fonts.") + info->name());
    }
    void TearDown() override {
        FontMgr::unInit();
        FontMgr::setDefaultFontName("PingFang SC");
    }
};

TvrFont* fontOf(unsigned int* handle) {
    return reinterpret_cast<TvrFont*>(handle);
}

} // namespace

TEST_F(RenderFonts, PointsToPixelsAndTheDefaults) {
    RecordingRender render;
    const std::pair<int, int> kCases[] = {{12, 16},
                                          {9, 12},
                                          {1, 1},
                                          {0, 0},
                                          {3, 4},
                                          {-3, -4},
                                          {INT32_MAX, INT32_MAX},
                                          {INT32_MIN, INT32_MIN},
                                          {1200000000, 1600000000}};
    for (const auto& k : kCases)
        EXPECT_EQ(render.ptToPix(k.first), k.second) << k.first;
    EXPECT_EQ(render.getDefaultFontSize(), 16);
    EXPECT_STREQ(render.getDefaultFontName(), "Liberation Sans");
}

TEST_F(RenderFonts, HandlesOfOneFaceShareOneRendererFont) {
    rendertest::SinkScope logs;
    RecordingRender render;
    FontMetrics m1, m2;
    unsigned int* a = render.createFont("Liberation Sans", 20, 400, 5, font_style_normal, &m1);
    unsigned int* b = render.createFont("Liberation Sans", 20, 400, 0, font_style_normal, &m2);
    unsigned int* bold = render.createFont("Liberation Sans", 20, 700, 0, font_style_normal, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_GE(fontOf(a)->fontId, 0);
    EXPECT_EQ(fontOf(a)->fontId, fontOf(b)->fontId);
    EXPECT_EQ(*reinterpret_cast<int*>(a), fontOf(a)->fontId);
    EXPECT_NE(fontOf(bold)->fontId, fontOf(a)->fontId);
    EXPECT_EQ(fontOf(a)->flags, 5u);
    EXPECT_EQ(render.defaultFontId(), fontOf(a)->fontId);
    // The default face and the bold face, each added once.
    EXPECT_EQ(render.fontIds().size(), 2u);
    EXPECT_EQ(render.fontCount(), 3u);

    const float width = render.textWidth("Hello", b);
    EXPECT_GT(width, 20.0f);
    render.delFont(a);
    EXPECT_EQ(render.fontCount(), 2u);
    EXPECT_FLOAT_EQ(render.textWidth("Hello", b), width);
    render.delFont(a);
    char expected[160];
    snprintf(expected, sizeof expected, "TVRRenderBase::delFont hFont invalid, please check!!!! hFont:%p", (void*)a);
    EXPECT_EQ(logs.sink.count(expected), 1u);
    render.delFont(b);
    render.delFont(bold);
    EXPECT_EQ(render.fontCount(), 0u);
}

TEST_F(RenderFonts, WidthsDoNotDependOnTheTransformLeftByDrawing) {
    RecordingRender render;
    unsigned int* font = render.createFont("Liberation Sans", 13, 400, 0, font_style_normal, nullptr);
    const float plain = render.textWidth("The quick brown fox", font);
    render.onPrePaint();
    matrix small;
    small.a = small.d = 0.37f;
    render.drawContentText(0, font, small, "x", rgba(0, 0, 0, 255), {0, 0, 10, 10}, 0, 0);
    render.scale(3.3f, 3.3f); // a canvas transform, which measuring keeps
    EXPECT_FLOAT_EQ(render.textWidth("The quick brown fox", font), plain);
    EXPECT_FLOAT_EQ(tvr__getState(render.context())->transform[0], 0.37f * 3.3f);
    render.onEndPaint(0);
    render.delFont(font);
}

TEST_F(RenderFonts, MetricsComeFromTheFaceAtTheRequestedSize) {
    RecordingRender render;
    FontMetrics m;
    unsigned int* font = render.createFont("Liberation Sans", 32, 400, 0, font_style_normal, &m);
    ASSERT_NE(font, nullptr);
    const TvrFont* f = fontOf(font);
    EXPECT_FLOAT_EQ(f->size, 32.0f);
    EXPECT_GT(m.ascent, 0);
    EXPECT_LT(m.descent, 0);
    EXPECT_EQ(m.height, int16_t(f->lineHeight));
    EXPECT_EQ(m.descent, int16_t(f->descender));
    // Ascender line to descender line: (1854 + 434) / 2048 em for Liberation Sans.
    EXPECT_NEAR(f->lineHeight, 32.0f * (1854.0f + 434.0f) / 2048.0f, 0.5f);
    EXPECT_NEAR(float(m.ascent - m.descent), f->lineHeight, 2.0f);
    render.delFont(font);
}

TEST_F(RenderFonts, MetricsOfExtremeSizesAndScalesAreWholeNumbers) {
    RecordingRender render;
    FontMetrics capped, huge, zero, none;
    unsigned int* a = render.createFont("Liberation Sans", 100000, 400, 0, font_style_normal, &capped);
    unsigned int* b = render.createFont("Liberation Sans", INT32_MAX, 400, 0, font_style_normal, &huge);
    unsigned int* c = render.createFont("Liberation Sans", 0, 400, 0, font_style_normal, &zero);
    // The renderer caps glyph sizes: both huge sizes measure at the cap.
    EXPECT_GT(capped.height, 1000);
    EXPECT_EQ(huge.height, capped.height);
    EXPECT_EQ(huge.descent, capped.descent);
    EXPECT_EQ(zero.height, 0);
    EXPECT_EQ(zero.ascent, 0);
    // A pixel ratio of 0 makes the renderer's metrics NaN: they read as 0.
    render.resetScale(0.0f);
    unsigned int* d = render.createFont("Liberation Sans", 12, 400, 0, font_style_normal, &none);
    EXPECT_EQ(none.height, 0);
    EXPECT_EQ(none.ascent, 0);
    EXPECT_EQ(none.descent, 0);
    for (unsigned int* f : {a, b, c, d})
        render.delFont(f);
}

TEST_F(RenderFonts, UnknownFamilyFallsBackToTheDefaultFace) {
    RecordingRender render;
    unsigned int* font = render.createFont("No Such Family", 16, 400, 0, font_style_normal, nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(fontOf(font)->fontId, render.defaultFontId());
    EXPECT_STREQ(fontOf(font)->family.c_str(), "No Such Family");
    render.delFont(font);
}

TEST_F(RenderFonts, StaleHandlesAndNoContextMeasureByTheRules) {
    rendertest::SinkScope logs;
    RecordingRender render;
    int junk = 0;
    unsigned int* stale = reinterpret_cast<unsigned int*>(&junk);
    EXPECT_FLOAT_EQ(render.textWidth("abc", stale), 1.0f);
    EXPECT_FLOAT_EQ(render.charWidth('a', nullptr), 1.0f);
    char expected[160];
    snprintf(expected, sizeof expected, "TVRRenderBase::textWidth hFont invalid, please check!!!! hFont:%p",
             (void*)stale);
    EXPECT_EQ(logs.sink.count(expected), 1u);

    unsigned int* font = render.createFont("Liberation Sans", 10, 400, 0, font_style_normal, nullptr);
    EXPECT_FLOAT_EQ(render.charWidth('W', font), render.textWidth("W", font));
    EXPECT_FLOAT_EQ(render.charWidth(0x4E2D, font), render.textWidth("\xE4\xB8\xAD", font));
    render.delFont(font);

    // Without a context: no handle can be made, and one that is listed measures byte length × size.
    RecordingRender none(nullptr, false);
    EXPECT_EQ(none.createFont("Liberation Sans", 10, 400, 0, font_style_normal, nullptr), nullptr);
    none.delFont(stale);
    snprintf(expected, sizeof expected,
             "TVRRenderBase::delFont need to delete non-null font, but mTVRContext == nullptr, please check!!!! "
             "hFont:%p",
             (void*)stale);
    EXPECT_EQ(logs.sink.count(expected), 1u);
}

TEST_F(RenderFonts, WithoutAnyFaceFontsHaveNoRendererFontAndDefaultIsRetried) {
    rendertest::SinkScope logs;
    FontMgr::unInit();
    const std::string empty = std::string(TW_TEST_BINARY_DIR) + "/rendertmp/no-fonts";
    std::filesystem::remove_all(empty);
    std::filesystem::create_directories(empty + "/.cache");
    FontMgr::setWriteablePath(stringT(empty.c_str()));
    FontMgr::StringList none;
    none.push_back(stringT(empty.c_str()));
    FontMgr::setSystemFontFolders(none);
    FontMgr::setSystemFontParam(false, false);
    fontmgr::forgetKnownFontFiles();
    FontMgr::init();
    RecordingRender render;
    unsigned int* font = render.createFont("Liberation Sans", 16, 400, 0, font_style_normal, nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(fontOf(font)->fontId, -1);
    EXPECT_EQ(render.defaultFontId(), -1);
    const char* line = "TVRRenderBase::createDefaultFont, FontMgr system font not init! wait for 0 ms timeout.";
    EXPECT_EQ(logs.sink.count(line), 1u);
    unsigned int* again = render.createFont("Liberation Sans", 16, 400, 0, font_style_normal, nullptr);
    EXPECT_EQ(logs.sink.count(line), 2u); // tried again by the next font
    // Text with it draws nothing.
    render.onPrePaint();
    render.drawContentText(0, font, matrix(), "abc", rgba(0, 0, 0, 255), {0, 0, 50, 20}, 0, 0);
    EXPECT_TRUE(render.backend.calls.empty());
    render.delFont(font);
    render.delFont(again);
    FontMgr::unInit();
}

TEST_F(RenderFonts, ARunningFontScanIsAwaitedForAtMostFiveSeconds) {
    rendertest::SinkScope logs;
    FontMgr::unInit();
    const std::string empty = std::string(TW_TEST_BINARY_DIR) + "/rendertmp/scan-running";
    std::filesystem::remove_all(empty);
    std::filesystem::create_directories(empty + "/.cache");
    FontMgr::setWriteablePath(stringT(empty.c_str()));
    fontmgr::forgetKnownFontFiles();
    // The scan is queued for the global thread, which this test does not run: it stays "loading".
    FontMgr::setSystemFontParam(true, true);
    FontMgr::init();
    ASSERT_TRUE(FontMgr::isSystemFontLoading());
    RecordingRender render;
    const auto start = std::chrono::steady_clock::now();
    unsigned int* font = render.createFont("Liberation Sans", 16, 400, 0, font_style_normal, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 4.9);
    EXPECT_LT(seconds, 8.0);
    EXPECT_EQ(
        logs.sink.count("TVRRenderBase::createDefaultFont, FontMgr system font not init! wait for 5000 ms timeout."),
        1u);
    render.delFont(font);
    FontMgr::unInit();
}

TEST_F(RenderFonts, PageFontFromALocalFileIsRegisteredAndUsable) {
    RecordingRender render;
    struct Result {
        int calls = 0;
        bool success = false;
    } result;
    IHostDraw::RegisterFontArg arg;
    arg.family = "Page Mono";
    arg.url = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
    arg.userData = &result;
    arg.callback = [](void* data, bool ok) {
        auto* r = static_cast<Result*>(data);
        r->calls++;
        r->success = ok;
    };
    render.registerFont(arg);
    EXPECT_EQ(result.calls, 1);
    EXPECT_TRUE(result.success);
    unsigned int* mono = render.createFont("Page Mono", 20, 700, 0, font_style_normal, nullptr);
    unsigned int* sans = render.createFont("Liberation Sans", 20, 700, 0, font_style_normal, nullptr);
    EXPECT_NE(fontOf(mono)->fontId, fontOf(sans)->fontId);
    // A monospaced face: every character as wide as another.
    EXPECT_FLOAT_EQ(render.textWidth("iiii", mono), render.textWidth("WWWW", mono));
    EXPECT_LT(render.textWidth("iiii", sans), render.textWidth("WWWW", sans));
    render.delFont(mono);
    render.delFont(sans);
}

TEST_F(RenderFonts, TextRunBaselineIsOneAscenderBelowTheBoxTop) {
    std::vector<unsigned char> pixels(120 * 80 * 4);
    MTVRlayer layer{pixels.data(), 120, 80, 120 * 4};
    TwViewDeviceParam param;
    param.renderType = 0x40;
    param.layer = &layer;
    TwMetalRenderMgr mgr;
    TwRenderProxy* render = mgr.createRender(1, &param, 120, 80);
    ASSERT_NE(render, nullptr);
    unsigned int* font = render->createFont("Liberation Sans", 40, 400, 0, font_style_normal, nullptr);
    const TvrFont* f = fontOf(font);
    const float boxTop = 10.0f;
    render->onPrePaint();
    render->drawContentText(0, font, matrix(), "H", rgba(255, 0, 0, 255), {5, boxTop, 100, 60}, 0, 0);
    render->onEndPaint(0);
    render->renderFrame();
    int lowest = -1, highest = -1;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            if (pixels[(size_t(y) * 120 + x) * 4 + 3] > 128) {
                lowest = y;
                if (highest < 0)
                    highest = y;
            }
    const float baseline = boxTop + f->lineHeight + f->descender;
    // The H stands on the baseline: its last mostly covered row is the one just above it.
    EXPECT_NEAR(float(lowest + 1), baseline, 1.0f);
    // Its cap height (1409 / 2048 em of Liberation Sans) at 40 pixels per em: the run is drawn at the handle's
    // size.
    EXPECT_NEAR(float(lowest + 1 - highest), 1409.0f / 2048.0f * 40.0f, 1.5f);
    render->delFont(font);
    EXPECT_EQ(mgr.destroyRender(render), 0);
}

// The width a canvas's measureText answers (the window's textWidth in the element's font) against the advances that
// an independent reader (fontTools) finds in the font file: the glyph stash places glyphs on whole pixels, so each
// advance at the size counts rounded to the nearest pixel (texts without kerning pairs).
TEST_F(RenderFonts, TextWidthsAreTheFontFilesAdvances) {
    struct Case {
        const char* family;
        int weight;
        const char* file;
        int size;
        const char* text;
    };
    const Case kCases[] = {
        {"Liberation Sans", 400, "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 20, "0123456789"},
        {"Liberation Sans", 400, "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 13, "minimum"},
        {"Liberation Sans", 700, "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf", 18, "1234 bumps"},
    };
    RecordingRender render;
    for (const Case& c : kCases) {
        const std::string command =
            std::string(
                "/usr/bin/python3 -c \"import sys; from fontTools.ttLib import TTFont; f = TTFont(sys.argv[1]); "
                "cmap = f.getBestCmap(); hm = f['hmtx']; upem = f['head'].unitsPerEm; "
                "a = [hm[cmap[ord(ch)]][0] * int(sys.argv[2]) / upem for ch in sys.argv[3]]; "
                "print(sum(int(x + 0.5) for x in a), sum(a))\" '") +
            c.file + "' " + std::to_string(c.size) + " '" + c.text + "' 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        double rounded = 0, exact = 0;
        const int read = std::fscanf(pipe, "%lf %lf", &rounded, &exact);
        pclose(pipe);
        if (read != 2)
            GTEST_SKIP() << "python3 with fontTools not installed (Debian package python3-fonttools)";
        unsigned int* font = render.createFont(c.family, c.size, c.weight, 0, font_style_normal, nullptr);
        const float width = render.textWidth(c.text, font);
        EXPECT_NEAR(width, rounded, 1e-3) << c.family << " " << c.text;
        EXPECT_NEAR(width, exact, 0.5 * double(std::strlen(c.text))) << c.family << " " << c.text;
        render.delFont(font);
    }
}

// A glyph that the face and its fallbacks lack is drawn from the installed font fontconfig finds for it (as
// browsers on Linux find one): Japanese in Liberation Sans takes WenQuanYi Micro Hei's advances (one em each)
// instead of the missing-glyph box's. One fontconfig query serves every code point that font has, at every size;
// a code point no font has is asked for once.
TEST_F(RenderFonts, GlyphsTheFaceLacksComeFromAnInstalledFont) {
    if (!std::ifstream("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"))
        GTEST_SKIP() << "fonts-wqy-microhei not installed";
    fontmgr::clearFallbackCache();
    RecordingRender render;
    unsigned int* font = render.createFont("Liberation Sans", 16, 400, 0, font_style_normal, nullptr);
    ASSERT_NE(font, nullptr);
    const float box = render.textWidth("\xF4\x8F\xBF\xBD", font); // U+10FFFD: no font has it
    EXPECT_GT(box, 0.0f);
    EXPECT_NE(box, 16.0f);
    EXPECT_EQ(render.textWidth("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", font), 48.0f); // 日本語
    EXPECT_EQ(render.textWidth("ab\xE6\x96\x87", font), render.textWidth("ab", font) + 16.0f);
    unsigned int* big = render.createFont("Liberation Sans", 20, 400, 0, font_style_normal, nullptr);
    EXPECT_EQ(render.textWidth("\xE7\xAB\xA0\xE6\x97\xA5", big), 40.0f);
    EXPECT_EQ(render.textWidth("\xF4\x8F\xBF\xBD", big), box * 20.0f / 16.0f);
    EXPECT_EQ(fontmgr::fontconfigQueries(), 2);
    bool loaded = false;
    for (const auto& entry : render.fontIds())
        loaded = loaded || entry.first.rfind("WenQuanYi Micro Hei-", 0) == 0;
    EXPECT_TRUE(loaded);
    render.delFont(big);
    render.delFont(font);
}

// Shaped runs: Arabic letters join (their joined forms are other glyphs than the letters alone) and come from the
// installed font that has them, in visual order; a combining mark takes no room beside its letter.
TEST_F(RenderFonts, ShapedRunsJoinLettersAndPlaceMarks) {
    fontmgr::clearFallbackCache();
    RecordingRender render;
    unsigned int* font = render.createFont("Liberation Sans", 16, 400, 0, font_style_normal, nullptr);
    ASSERT_NE(font, nullptr);
    auto shape = [&](const char* text, bool rtl) {
        std::vector<ShapedGlyph> out(32);
        const unsigned int n = render.shapeText(font, text, unsigned(std::strlen(text)), rtl, out.data(), 32);
        out.resize(std::min(n, 32u));
        return out;
    };
    const char kWord[] = "\xD8\xA8\xD9\x8A\xD8\xAA"; // three joining letters
    const std::vector<ShapedGlyph> joined = shape(kWord, true);
    ASSERT_EQ(joined.size(), 3u);
    // Right to left: the last letter's cluster comes first.
    EXPECT_EQ(joined[0].cluster, 4u);
    EXPECT_EQ(joined[2].cluster, 0u);
    for (const ShapedGlyph& g : joined) {
        EXPECT_NE(g.face, fontOf(font)->fontId) << "the base face has no Arabic";
        EXPECT_GT(g.advance, 0.0f);
    }
    const std::vector<ShapedGlyph> alone = shape("\xD8\xA8", true);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_NE(joined[2].glyph, alone[0].glyph) << "the first letter takes its joining form";

    // e + combining acute: as wide as the e alone, whether composed or placed as a mark.
    const std::vector<ShapedGlyph> e = shape("e", false);
    const std::vector<ShapedGlyph> marked = shape("e\xCC\x81", false);
    ASSERT_EQ(e.size(), 1u);
    ASSERT_FALSE(marked.empty());
    float width = 0.0f;
    for (const ShapedGlyph& g : marked)
        width += g.advance;
    EXPECT_NEAR(width, e[0].advance, 0.01f);
    EXPECT_EQ(marked[0].face, fontOf(font)->fontId);
    // Nothing to shape: no glyphs.
    EXPECT_EQ(render.shapeText(font, "", 0, false, nullptr, 0), 0u);
    EXPECT_EQ(render.shapeText(nullptr, "a", 1, false, nullptr, 0), 0u);
    render.delFont(font);
}

// A shaped run draws on the same baseline as a text run in its box.
TEST_F(RenderFonts, ShapedRunsStandOnTheTextBaseline) {
    std::vector<unsigned char> pixels(120 * 80 * 4);
    MTVRlayer layer{pixels.data(), 120, 80, 120 * 4};
    TwViewDeviceParam param;
    param.renderType = 0x40;
    param.layer = &layer;
    TwMetalRenderMgr mgr;
    TwRenderProxy* render = mgr.createRender(1, &param, 120, 80);
    ASSERT_NE(render, nullptr);
    auto* glyphs = dynamic_cast<IHostDrawGlyphs*>(render);
    ASSERT_NE(glyphs, nullptr);
    unsigned int* font = render->createFont("Liberation Sans", 40, 400, 0, font_style_normal, nullptr);
    const TvrFont* f = fontOf(font);
    ShapedGlyph run[4];
    ASSERT_EQ(glyphs->shapeText(font, "HH", 2, false, run, 4), 2u);
    const float boxTop = 10.0f;
    render->onPrePaint();
    glyphs->drawGlyphs(0, font, matrix(), run, 2, 5.0f, boxTop, rgba(255, 0, 0, 255), 0.0f);
    render->onEndPaint(0);
    render->renderFrame();
    int lowest = -1, highest = -1, left = -1, right = -1;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            if (pixels[(size_t(y) * 120 + x) * 4 + 3] > 128) {
                lowest = y;
                if (highest < 0)
                    highest = y;
                left = left < 0 ? x : std::min(left, x);
                right = std::max(right, x);
            }
    const float baseline = boxTop + f->lineHeight + f->descender;
    EXPECT_NEAR(float(lowest + 1), baseline, 1.0f);
    EXPECT_NEAR(float(lowest + 1 - highest), 1409.0f / 2048.0f * 40.0f, 1.5f);
    // Two H side by side: the second one's pen stands one advance after the first.
    EXPECT_GT(right - left, int(run[0].advance));
    render->delFont(font);
    EXPECT_EQ(mgr.destroyRender(render), 0);
}
