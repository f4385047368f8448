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
    std::map<std::string, size_t> answers;
    std::ifstream in(kFuzzDir + "answers.txt");
    std::string key;
    size_t answer;
    while (in >> key >> answer)
        answers[key] = answer;
    const auto seeds = fuzzreplay::readSeeds(kFuzzDir + "seeds");
    EXPECT_GE(seeds.size(), 7u);
    for (const auto& seed : seeds) {
        const std::string name = seed.path.filename().string();
        const auto start = std::chrono::steady_clock::now();
        const size_t got = tovri::fuzz::pageFuzzOne(seed.bytes.data(), seed.bytes.size());
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0) << name;
        auto it = answers.find(name);
        if (it == answers.end())
            ADD_FAILURE() << "no answer recorded in fuzz/tfbs/answers.txt for: " << name << " " << got;
        else
            EXPECT_EQ(got, it->second) << name;
    }
}

} // namespace
