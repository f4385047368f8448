#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../../fuzz/css/CssFuzzHarness.h"
#include "../../../fuzz/css/CssSheetFuzzHarness.h"
#include "../../support/FuzzReplay.h"

namespace {

// Runs every file of a seed folder through a harness; answers the number of files (-1 when there is no folder).
int replay(const std::string& dir, void (*harness)(const uint8_t*, size_t)) {
    if (!std::filesystem::is_directory(dir))
        return -1;
    const std::vector<fuzzreplay::Seed> seeds = fuzzreplay::readSeeds(dir);
    for (const auto& seed : seeds)
        harness(seed.bytes.data(), seed.bytes.size());
    return int(seeds.size());
}

TEST(CssFuzzReplay, SheetSeedsRunClean) {
    EXPECT_GE(replay(std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/css/seeds_sheet", tovri::fuzz::cssSheetFuzzOne),
              8);
}

// Replays the CSS fuzzer's seeds (and a few hostile inputs) through the same harness.
TEST(CssFuzzReplay, SeedsRunClean) {
    const std::string dir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/css/seeds";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    EXPECT_GT(replay(dir, tovri::fuzz::cssFuzzOne), 10);
}

TEST(CssFuzzReplay, HostileInputs) {
    const std::string kTexts[] = {
        "",         "(",
        ")",        "((((((((",
        "\"",       "!",
        ";;;;",     "#",
        "rgb(",     "hsl(1e999, 1e999%, nan)",
        "1e999deg", "-1e999px",
        "url(",     "url(\"",
        ":",        "a:b!c!d!e",
        "font: \"", "99999999999999999999px 1px red",
    };
    for (int selector = 0; selector < 256; ++selector) {
        for (const auto& t : kTexts) {
            std::vector<uint8_t> bytes;
            bytes.push_back(uint8_t(selector));
            bytes.insert(bytes.end(), t.begin(), t.end());
            tovri::fuzz::cssFuzzOne(bytes.data(), bytes.size());
        }
    }
}

} // namespace
