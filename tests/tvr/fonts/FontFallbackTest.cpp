// Fallback faces and generic families found through fontconfig, on the fonts the setup script installs.
#include "FontTestUtil.h"

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

using namespace tovri;

namespace {

bool installed(const char* path) {
    return bool(std::ifstream(path));
}

} // namespace

// Each code point gets the first font fontconfig sorts for it that has it; a code point that an earlier answer's
// font has costs no query, nor does one asked before (found or not).
TEST(FontFallback, CodePointsGetTheFontThatHasThem) {
    if (!installed("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc") ||
        !installed("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
        GTEST_SKIP() << "fonts-wqy-microhei or fonts-dejavu-core not installed";
    fontmgr::clearFallbackCache();
    struct Case {
        uint32_t codepoint;
        const char* file; // null: no font has it
        int queries;      // after the lookup
    };
    const Case kCases[] = {
        {0x65E5, "wqy-microhei.ttc", 1}, // 日
        {0x672C, "wqy-microhei.ttc", 1}, // 本: the same font has it
        {0x3042, "wqy-microhei.ttc", 1}, // あ
        {0x0627, "DejaVuSans.ttf", 2},   // ا
        {0x05D0, "DejaVuSans.ttf", 2},   // א
        {0x10FFFD, nullptr, 3},
        {0x10FFFD, nullptr, 3},
        {0x65E5, "wqy-microhei.ttc", 3},
    };
    for (const Case& c : kCases) {
        ObjectPtr<FontInfo> face = FontMgr::getFallbackFace(400, font_style_normal, c.codepoint);
        if (c.file) {
            ASSERT_TRUE(face) << std::hex << c.codepoint;
            const std::string path(face->mPath.c_str());
            EXPECT_EQ(path.substr(path.rfind('/') + 1), c.file) << std::hex << c.codepoint;
        } else {
            EXPECT_FALSE(face) << std::hex << c.codepoint;
        }
        EXPECT_EQ(fontmgr::fontconfigQueries(), c.queries) << std::hex << c.codepoint;
    }
    // The answer is one face object, so a renderer loads its bytes once.
    EXPECT_EQ(FontMgr::getFallbackFace(400, font_style_normal, 0x65E5).get(),
              FontMgr::getFallbackFace(400, font_style_normal, 0x8A9E).get());
}

// Views on their own threads ask at once: one face per font, no more queries than threads.
TEST(FontFallback, ThreadsShareTheAnswers) {
    if (!installed("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"))
        GTEST_SKIP() << "fonts-wqy-microhei not installed";
    fontmgr::clearFallbackCache();
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&found, t] {
            for (uint32_t c = 0x4E00 + t; c < 0x4E00 + 200; c += 4)
                if (FontMgr::getFallbackFace(400, font_style_normal, c))
                    ++found;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(found.load(), 200);
    EXPECT_LE(fontmgr::fontconfigQueries(), 4);
}

// The generic families as browsers on Linux resolve them: their settings (Times New Roman, Arial, Monospace)
// through fontconfig's aliases; other names are not generic.
TEST(FontFallback, GenericFamiliesResolveAsBrowsersResolveThem) {
    if (!installed("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf") ||
        !installed("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"))
        GTEST_SKIP() << "fonts-liberation2 or fonts-dejavu-core not installed";
    fontmgr::clearFallbackCache();
    const std::pair<const char*, const char*> kCases[] = {{"serif", "Liberation Serif"},
                                                          {"sans-serif", "Liberation Sans"},
                                                          {"Sans-Serif", "Liberation Sans"},
                                                          {"monospace", "DejaVu Sans Mono"},
                                                          {"Liberation Mono", ""},
                                                          {"cursive", ""},
                                                          {"system-ui", ""}};
    for (const auto& c : kCases)
        EXPECT_STREQ(FontMgr::resolveGenericFamily(c.first).c_str(), c.second) << c.first;
    const int queries = fontmgr::fontconfigQueries();
    EXPECT_STREQ(FontMgr::resolveGenericFamily("monospace").c_str(), "DejaVu Sans Mono");
    EXPECT_EQ(fontmgr::fontconfigQueries(), queries);
}
