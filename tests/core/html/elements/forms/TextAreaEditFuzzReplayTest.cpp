#include <gtest/gtest.h>

#include "../../../../../fuzz/textarea/TextAreaEditFuzzHarness.h"
#include "../../../../support/FuzzReplay.h"

namespace {

const std::string kFuzzDir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/textarea/";

// Every seed gives the answer recorded in answers.txt within the fuzzer's time limit; the harness aborts when a
// block, a row, the value or a position stops matching the text.
TEST(TextAreaEditFuzzReplay, SeedsGiveTheirAnswers) {
    EXPECT_GE(fuzzreplay::replaySeeds(kFuzzDir + "seeds", kFuzzDir + "answers.txt", "", 5.0,
                                      tovri::fuzz::textAreaEditFuzzOne),
              10u);
}

// Mutants of the seeds keep every rule too.
TEST(TextAreaEditFuzzReplay, MutantsKeepTheBlocksWhole) {
    size_t runs = 0;
    for (const auto& seed : fuzzreplay::readSeeds(kFuzzDir + "seeds"))
        fuzzreplay::mutateAndRun(seed.bytes, 30, 4, seed.bytes.size(), [&](const uint8_t* d, size_t n) {
            EXPECT_GE(tovri::fuzz::textAreaEditFuzzOne(d, n), 1u);
            ++runs;
        });
    EXPECT_GE(runs, 300u);
}

} // namespace
