#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../../../../fuzz/css/CssAnimationFuzzHarness.h"
#include "../../../../fuzz/css/CssAnimationRunFuzzHarness.h"
#include "../../../../fuzz/css/CssFuzzHarness.h"
#include "../../../../fuzz/css/CssQueryFuzzHarness.h"
#include "../../../../fuzz/css/CssSheetFuzzHarness.h"
#include "../../../../fuzz/css/CssTransformFuzzHarness.h"
#include "../../../support/FuzzReplay.h"

namespace {

const std::string kFuzzDir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/css/";

// Every seed of a folder, however hostile, must give its answer and parse within the fuzzers' 3 s limit (64 KB
// amplified seeds take well under a second unless the parse is slower than linear). Answers the number of seeds.
size_t replay(const std::string& folder, size_t (*harness)(const uint8_t*, size_t)) {
    return fuzzreplay::replaySeeds(kFuzzDir + folder, kFuzzDir + "answers.txt", folder + "/", 3.0, harness);
}

TEST(CssFuzzReplay, SheetSeedsGiveTheirAnswers) {
    EXPECT_GE(replay("seeds_sheet", tovri::fuzz::cssSheetFuzzOne), 16u);
}

// Replays the CSS fuzzer's seeds (and a few hostile inputs) through the same harness.
TEST(CssFuzzReplay, SeedsGiveTheirAnswers) {
    EXPECT_GE(replay("seeds", tovri::fuzz::cssFuzzOne), 20u);
}

TEST(CssFuzzReplay, AnimationSeedsGiveTheirAnswers) {
    EXPECT_GE(replay("seeds_animation", tovri::fuzz::cssAnimationFuzzOne), 10u);
}

TEST(CssFuzzReplay, TransformSeedsGiveTheirAnswers) {
    EXPECT_GE(replay("seeds_transform", tovri::fuzz::cssTransformFuzzOne), 10u);
}

TEST(CssFuzzReplay, QuerySeedsGiveTheirAnswers) {
    EXPECT_GE(replay("seeds_query", tovri::fuzz::cssQueryFuzzOne), 13u);
}

TEST(CssFuzzReplay, AnimationRunSeedsGiveTheirAnswers) {
    EXPECT_GE(replay("seeds_animation_run", tovri::fuzz::cssAnimationRunFuzzOne), 4u);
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
