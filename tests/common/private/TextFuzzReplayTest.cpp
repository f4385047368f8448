/*
 * Replays the stored seed inputs through the text fuzz entry point as an ordinary unit test, with
 * no fuzzing engine.
 */
#include "../../../fuzz/coreruntime/TextFuzzHarness.h"
#include "../../support/FuzzReplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(TextFuzzReplay, SeedsRunClean) {
    const std::string dir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/coreruntime/seeds";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    const std::vector<fuzzreplay::Seed> seeds = fuzzreplay::readSeeds(dir);
    for (const auto& seed : seeds)
        tovri::fuzz::textFuzzOne(seed.bytes.data(), seed.bytes.size());
    // Without a minimum count, an empty seed directory would pass having replayed nothing.
    EXPECT_GE(seeds.size(), 18u);
}

} // namespace
