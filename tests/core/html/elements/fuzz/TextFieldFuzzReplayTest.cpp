#include <gtest/gtest.h>

#include "../../../../../fuzz/textfield/TextFieldFuzzHarness.h"
#include "../../../../support/FuzzReplay.h"

namespace {

const std::string kFuzzDir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/textfield/";

// Every seed gives the answer recorded in answers.txt within the fuzzer's time limit; the harness aborts on a
// non-finite number or broken UTF-8 reaching the drawing interface.
TEST(TextFieldFuzzReplay, SeedsGiveTheirAnswers) {
    EXPECT_GE(
        fuzzreplay::replaySeeds(kFuzzDir + "seeds", kFuzzDir + "answers.txt", "", 5.0, tovri::fuzz::textFieldFuzzOne),
        8u);
}

// Mutants of the seeds lay out and paint under the same checks.
TEST(TextFieldFuzzReplay, MutantsLayOutUnderTheChecks) {
    size_t laidOut = 0;
    for (const auto& seed : fuzzreplay::readSeeds(kFuzzDir + "seeds"))
        fuzzreplay::mutateAndRun(seed.bytes, 20, 3, seed.bytes.size(), [&](const uint8_t* d, size_t n) {
            if (tovri::fuzz::textFieldFuzzOne(d, n) > 0)
                ++laidOut;
        });
    EXPECT_GT(laidOut, 100u);
}

} // namespace
