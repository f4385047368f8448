#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>

#include "../../fuzz/tfbs/PageFuzzHarness.h"
#include "../support/FuzzReplay.h"

namespace {

const std::string kFuzzDir = std::string(TW_TEST_SOURCE_DIR) + "/../../fuzz/tfbs/";

// Every seed gives the answer recorded in answers.txt ("name answer" lines) within the fuzzer's time limit; the
// harness aborts when a compiled page fails the engine's verifier or lacks html, head and body.
TEST(TfbsPageFuzzReplay, SeedsGiveTheirAnswers) {
    EXPECT_GE(fuzzreplay::replaySeeds(kFuzzDir + "seeds", kFuzzDir + "answers.txt", "", 5.0, tovri::fuzz::pageFuzzOne),
              7u);
}

} // namespace
