#include <gtest/gtest.h>

#include "../../../../../fuzz/elements/ElementImageFuzzHarness.h"
#include "../../../../support/FuzzReplay.h"

namespace {

const std::string kFuzzDir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/elements/";

// Every seed gives the answer recorded in answers.txt within the fuzzer's time limit; the harness aborts on an
// upload of the wrong length.
TEST(ElementImageFuzzReplay, SeedsGiveTheirAnswers) {
    EXPECT_GE(fuzzreplay::replaySeeds(kFuzzDir + "seeds", kFuzzDir + "answers.txt", "", 5.0,
                                      tovri::fuzz::elementImageFuzzOne),
              14u);
}

// Mutants of the seeds: some still load, most are refused, none breaks the checks.
TEST(ElementImageFuzzReplay, MutantsLoadOrAreRefused) {
    size_t loaded = 0, refused = 0;
    for (const auto& seed : fuzzreplay::readSeeds(kFuzzDir + "seeds"))
        fuzzreplay::mutateAndRun(seed.bytes, 20, 3, seed.bytes.size(), [&](const uint8_t* d, size_t n) {
            (tovri::fuzz::elementImageFuzzOne(d, n) ? loaded : refused)++;
        });
    EXPECT_GT(loaded, 0u);
    EXPECT_GT(refused, 0u);
}

} // namespace
