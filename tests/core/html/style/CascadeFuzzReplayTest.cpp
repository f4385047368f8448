#include <gtest/gtest.h>

#include <string>

#include "../../../../fuzz/cascade/CascadeFuzzHarness.h"
#include "../../../support/FuzzReplay.h"

namespace {

const std::string kFuzzDir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/cascade/";

// Every seed gives the rule count recorded in answers.txt, within the fuzzer's time limit.
TEST(CascadeFuzzReplay, SeedsGiveTheirAnswers) {
    EXPECT_GE(fuzzreplay::replaySeeds(kFuzzDir + "seeds", kFuzzDir + "answers.txt", "", 3.0, tovri::fuzz::cascadeFuzzOne),
              6u);
}

// Mutants of the seeds run through the same matching, state changes and style passes.
TEST(CascadeFuzzReplay, MutantsRunThrough) {
    size_t none = 0, some = 0;
    for (const auto& seed : fuzzreplay::readSeeds(kFuzzDir + "seeds"))
        fuzzreplay::mutateAndRun(seed.bytes, 40, 3, seed.bytes.size() + 11, [&](const uint8_t* d, size_t n) {
            (tovri::fuzz::cascadeFuzzOne(d, n) ? some : none)++;
        });
    EXPECT_GT(some, 0u);
}

} // namespace
