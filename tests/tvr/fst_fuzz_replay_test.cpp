// Replays the glyph-stash fuzz seeds, and deterministic mutations of them and of DejaVu Sans.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "../support/FuzzReplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

using fuzzreplay::mutateAndRun;
using fuzzreplay::readBytes;

namespace {

std::string seedDir() {
    return std::string(TW_TEST_SOURCE_DIR) + "/../../fuzz/tvr/seeds";
}

} // namespace

TEST(FstFuzzReplay, Seeds) {
    const std::vector<fuzzreplay::Seed> seeds = fuzzreplay::readSeeds(seedDir());
    for (const auto& seed : seeds)
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.bytes.data(), seed.bytes.size()), 0) << seed.path;
    EXPECT_GE(seeds.size(), 3u);
}

TEST(FstFuzzReplay, MutatedTinyFace) {
    std::vector<uint8_t> tiny = readBytes(seedDir() + "/tiny.ttf");
    ASSERT_FALSE(tiny.empty());
    mutateAndRun(tiny, 3000, 3, 1, LLVMFuzzerTestOneInput);
}

TEST(FstFuzzReplay, MutatedDejaVu) {
    std::vector<uint8_t> dejavu = readBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (dejavu.empty())
        GTEST_SKIP() << "DejaVu Sans not installed (Debian package fonts-dejavu-core)";
    // Edits aimed at the table directory and the tables stb_truetype walks.
    mutateAndRun(std::vector<uint8_t>(dejavu.begin(), dejavu.begin() + 400), 200, 4, 2, LLVMFuzzerTestOneInput);
    mutateAndRun(dejavu, 120, 3, 3, LLVMFuzzerTestOneInput);
}
