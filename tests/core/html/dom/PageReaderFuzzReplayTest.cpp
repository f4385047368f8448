// The compiled-page reader fuzz harness over its seeds and their mutants.
#include <gtest/gtest.h>

#include <string>

#include "../../../../fuzz/page/PageReaderFuzzHarness.h"
#include "../../../support/FuzzReplay.h"
#include "core/helper/ThreadData.h"

namespace {

const std::string kFuzzDir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/page/";

// Every seed gives the answer recorded in answers.txt ("name answer" lines) within the fuzzer's time limit.
TEST(PageReaderFuzzReplay, SeedsGiveTheirAnswers) {
    EXPECT_GE(fuzzreplay::replaySeeds(kFuzzDir + "seeds", kFuzzDir + "answers.txt", "", 10.0,
                                      tovri::fuzz::pageReaderFuzzOne),
              6u);
    tovri::hf_clearMainThreadID();
}

// Mutants of the seeds: those that fail verification all give the built-in page, some still verify.
TEST(PageReaderFuzzReplay, MutantsGiveATreeOrTheBuiltinPage) {
    const size_t builtin = tovri::fuzz::pageReaderFuzzOne(nullptr, 0);
    EXPECT_GT(builtin, 10u);
    EXPECT_LT(builtin, 1000000u);
    size_t verified = 0, fallback = 0;
    for (const auto& seed : fuzzreplay::readSeeds(kFuzzDir + "seeds"))
        fuzzreplay::mutateAndRun(seed.bytes, 100, 2, seed.bytes.size(), [&](const uint8_t* d, size_t n) {
            const size_t answer = tovri::fuzz::pageReaderFuzzOne(d, n);
            if (answer >= 1000000) {
                ++verified;
            } else {
                ++fallback;
                EXPECT_EQ(answer, builtin);
            }
        });
    EXPECT_GT(verified, 0u);
    EXPECT_GT(fallback, 0u);
    tovri::hf_clearMainThreadID();
}

} // namespace
