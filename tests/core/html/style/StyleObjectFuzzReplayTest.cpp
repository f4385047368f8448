#include <gtest/gtest.h>

#include <string>

#include "../../../../fuzz/style/StyleObjectFuzzHarness.h"
#include "../../../support/FuzzReplay.h"

namespace {

const std::string kFuzzDir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/style/";

// Every seed leaves the number of inline declarations recorded in answers.txt, within the fuzzer's time limit.
TEST(StyleObjectFuzzReplay, SeedsGiveTheirAnswers) {
    EXPECT_GE(
        fuzzreplay::replaySeeds(kFuzzDir + "seeds", kFuzzDir + "answers.txt", "", 3.0, tovri::fuzz::styleObjectFuzzOne),
        10u);
}

// Mutants of the seeds run through the same writes, updates and layouts.
TEST(StyleObjectFuzzReplay, MutantsRunThrough) {
    size_t empty = 0, styled = 0;
    for (const auto& seed : fuzzreplay::readSeeds(kFuzzDir + "seeds"))
        fuzzreplay::mutateAndRun(seed.bytes, 40, 3, seed.bytes.size() + 8, [&](const uint8_t* d, size_t n) {
            (tovri::fuzz::styleObjectFuzzOne(d, n) ? styled : empty)++;
        });
    EXPECT_GT(styled, 0u);
}

} // namespace
