#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../../fuzz/weburl/WebUrlFuzzHarness.h"
#include "../../support/FuzzReplay.h"

// Replays the web address fuzzer's seeds (the web-platform-tests' cases and any finding) through the same harness:
// every serialisation parses back to itself, after every setter too.
TEST(WebUrlFuzzReplay, SeedsRunCleanAndMostParse) {
    const std::string dir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/weburl/seeds";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    const std::vector<fuzzreplay::Seed> seeds = fuzzreplay::readSeeds(dir);
    size_t parsed = 0;
    for (const auto& seed : seeds)
        parsed += tovri::fuzz::webUrlFuzzOne(seed.bytes.data(), seed.bytes.size()) ? 1 : 0;
    EXPECT_GE(seeds.size(), 600u);
    // The data's failures are about a fifth of its cases.
    EXPECT_GT(parsed, seeds.size() * 7 / 10);
    EXPECT_LT(parsed, seeds.size());
}
