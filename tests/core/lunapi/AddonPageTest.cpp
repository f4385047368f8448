// A sample page binds the sample addon, builds a Counter and paints its answer: the bar's width is
// new Counter(50).add(30) pixels.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "support/PagePixels.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

TEST(AddonPage, PaintsTheAddonsAnswer) {
    const testsupport::ScratchDir folder("tw-addon-page");
    ASSERT_TRUE(folder.ok());
    const fs::path& dir = folder.path();
    const auto im = pagepixels::render(fs::path(TW_TEST_SOURCE_DIR) / "pages/addon.html", "200x50",
                                       {"--lib-dir", TW_TEST_BINARY_DIR}, dir);
    ASSERT_EQ(im.width, 200);
    EXPECT_EQ(im.rgb(2, 10), 0x0000FFu);
    EXPECT_EQ(im.rgb(77, 10), 0x0000FFu);
    EXPECT_EQ(im.rgb(83, 10), 0xFFFFFFu);
}

} // namespace
