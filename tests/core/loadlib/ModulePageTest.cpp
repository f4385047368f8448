// A page loads the native module Foo from a directory the host allows, calls it, and paints its answer: the
// bar's width is add(60, 40) pixels.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "support/PagePixels.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

struct ModulePage : ::testing::Test {
    const testsupport::ScratchDir folder{"tw-module-page"};
    const fs::path& dir = folder.path();
    void SetUp() override { ASSERT_TRUE(folder.ok()); }
};

TEST_F(ModulePage, PaintsTheModulesAnswer) {
    const auto im = pagepixels::render(fs::path(TW_TEST_SOURCE_DIR) / "pages/module.html", "200x50",
                                       {"--lib-dir", TW_TEST_BINARY_DIR}, dir);
    ASSERT_EQ(im.width, 200);
    EXPECT_EQ(im.rgb(2, 10), 0xFF0000u);
    EXPECT_EQ(im.rgb(97, 10), 0xFF0000u);
    EXPECT_EQ(im.rgb(103, 10), 0xFFFFFFu);
    EXPECT_EQ(im.rgb(50, 30), 0xFFFFFFu);
}

TEST_F(ModulePage, WithoutTheDirectoryTheModuleIsNotFound) {
    const auto im = pagepixels::render(fs::path(TW_TEST_SOURCE_DIR) / "pages/module.html", "200x50", {}, dir);
    ASSERT_EQ(im.width, 200);
    // The script stops at the missing module: the bar keeps its width of one pixel.
    EXPECT_EQ(im.rgb(0, 10), 0xFF0000u);
    EXPECT_EQ(im.rgb(50, 10), 0xFFFFFFu);
}

} // namespace
