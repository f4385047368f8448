#include <gtest/gtest.h>

#include <string>

#include "../../../fuzz/html5/Html5ParseFuzzHarness.h"
#include "../../support/FuzzReplay.h"

namespace {

const std::string kFuzzDir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/html5/";

// Every seed (the html5lib inputs, and the fuzzer's findings) gives the answer recorded in answers.txt within the
// fuzzer's time limit; the harness aborts when the parser breaks its builder's contract.
TEST(Html5ParseFuzzReplay, SeedsGiveTheirAnswers) {
    EXPECT_GE(
        fuzzreplay::replaySeeds(kFuzzDir + "seeds", kFuzzDir + "answers.txt", "", 3.0, tovri::fuzz::html5ParseFuzzOne),
        800u);
}

} // namespace
