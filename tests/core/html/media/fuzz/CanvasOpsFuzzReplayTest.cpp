#include <gtest/gtest.h>

#include "../../../../../fuzz/canvas/CanvasOpsFuzzHarness.h"
#include "../../../../support/FuzzReplay.h"

namespace {

const std::string kFuzzDir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/canvas/";

// Every seed gives the answer recorded in answers.txt within the fuzzer's time limit; the drawing interface aborts
// on a number that is not finite or a clip out of balance.
TEST(CanvasOpsFuzzReplay, SeedsGiveTheirAnswers) {
    EXPECT_GE(
        fuzzreplay::replaySeeds(kFuzzDir + "seeds", kFuzzDir + "answers.txt", "", 5.0, tovri::fuzz::canvasOpsFuzzOne),
        5u);
}

// Mutants of the seeds draw something or nothing, and none breaks the checks.
TEST(CanvasOpsFuzzReplay, MutantsKeepTheDrawingInterfacesRules) {
    size_t drew = 0;
    for (const auto& seed : fuzzreplay::readSeeds(kFuzzDir + "seeds"))
        fuzzreplay::mutateAndRun(seed.bytes, 40, 3, seed.bytes.size(),
                                 [&](const uint8_t* d, size_t n) { drew += tovri::fuzz::canvasOpsFuzzOne(d, n) > 0; });
    EXPECT_GT(drew, 0u);
}

} // namespace
