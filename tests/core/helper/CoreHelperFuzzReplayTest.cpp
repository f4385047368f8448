/*
 * Feeds the stored seed inputs through the fuzz entry point during an ordinary test run, so an
 * input that breaks the harness shows up here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../../fuzz/corehelper/CoreHelperFuzzHarness.h"
#include "../../support/FuzzReplay.h"

// Replays the core text parser fuzzer's seeds through the same harness.
TEST(CoreHelperFuzzReplay, SeedsRunClean) {
    const std::string dir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/corehelper/seeds";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    const std::vector<fuzzreplay::Seed> seeds = fuzzreplay::readSeeds(dir);
    for (const auto& seed : seeds) {
        tovri::fuzz::coreHelperFuzzOne(seed.bytes.data(), seed.bytes.size());
    }
    // Keeps a nearly empty directory from passing.
    EXPECT_GE(seeds.size(), 10u);
}
