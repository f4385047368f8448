#include <gtest/gtest.h>

#include "../../../../../fuzz/canvas/CanvasFontFuzzHarness.h"
#include "../../../../support/FuzzReplay.h"

namespace {

const std::string kFuzzDir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/canvas/";

// Every seed reads as its answer says (a font or not) within the fuzzer's time limit, keeping the reader's rules.
TEST(CanvasFontFuzzReplay, SeedsGiveTheirAnswers) {
    EXPECT_GE(fuzzreplay::replaySeeds(kFuzzDir + "font_seeds", kFuzzDir + "font_answers.txt", "", 5.0,
                                      tovri::fuzz::canvasFontFuzzOne),
              8u);
}

// Mutants of the seeds keep the rules; some are still fonts.
TEST(CanvasFontFuzzReplay, MutantsKeepTheReadersRules) {
    size_t fonts = 0;
    for (const auto& seed : fuzzreplay::readSeeds(kFuzzDir + "font_seeds"))
        fuzzreplay::mutateAndRun(seed.bytes, 200, 3, seed.bytes.size() + 8,
                                 [&](const uint8_t* d, size_t n) { fonts += tovri::fuzz::canvasFontFuzzOne(d, n); });
    EXPECT_GT(fonts, 0u);
}

} // namespace
