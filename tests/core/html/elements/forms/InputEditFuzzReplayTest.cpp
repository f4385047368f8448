#include <gtest/gtest.h>

#include "../../../../../fuzz/forms/InputEditFuzzHarness.h"
#include "../../../../support/FuzzReplay.h"

namespace {

const std::string kFuzzDir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/forms/";

// Every seed gives the answer recorded in answers.txt within the fuzzer's time limit; the harness aborts when the
// text stops being well-formed or an index leaves it.
TEST(InputEditFuzzReplay, SeedsGiveTheirAnswers) {
    EXPECT_GE(
        fuzzreplay::replaySeeds(kFuzzDir + "seeds", kFuzzDir + "answers.txt", "", 5.0, tovri::fuzz::inputEditFuzzOne),
        10u);
}

// Mutants of the seeds keep every rule too.
TEST(InputEditFuzzReplay, MutantsKeepTheTextWellFormed) {
    size_t runs = 0;
    for (const auto& seed : fuzzreplay::readSeeds(kFuzzDir + "seeds"))
        fuzzreplay::mutateAndRun(seed.bytes, 30, 4, seed.bytes.size(), [&](const uint8_t* d, size_t n) {
            EXPECT_GE(tovri::fuzz::inputEditFuzzOne(d, n), 1u);
            ++runs;
        });
    EXPECT_EQ(runs, 300u);
}

} // namespace
