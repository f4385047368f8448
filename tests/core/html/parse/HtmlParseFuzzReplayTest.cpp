#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>

#include "../../../../fuzz/html/HtmlParseFuzzHarness.h"
#include "../../../support/FuzzReplay.h"

namespace {

const std::string kFuzzDir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/html/";

// Every seed gives the answer recorded in answers.txt ("name answer" lines) within the fuzzer's time limit; the
// harness itself aborts when whole, split and zero-terminated parses disagree or a tree is too deep.
TEST(HtmlParseFuzzReplay, SeedsGiveTheirAnswers) {
    EXPECT_GE(fuzzreplay::replaySeeds(kFuzzDir + "seeds", kFuzzDir + "answers.txt", "", 3.0,
                                      tovri::fuzz::htmlParseFuzzOne),
              10u);
}

// Mutants of the seeds go through the same checks.
TEST(HtmlParseFuzzReplay, MutantsKeepTheParsesInAgreement) {
    size_t ok = 0, failed = 0;
    for (const auto& seed : fuzzreplay::readSeeds(kFuzzDir + "seeds"))
        fuzzreplay::mutateAndRun(seed.bytes, 200, 3, seed.bytes.size(), [&](const uint8_t* d, size_t n) {
            (tovri::fuzz::htmlParseFuzzOne(d, n) >= 1000000 ? failed : ok)++;
        });
    EXPECT_GT(ok, 0u);
    EXPECT_GT(failed, 0u);
}

} // namespace
