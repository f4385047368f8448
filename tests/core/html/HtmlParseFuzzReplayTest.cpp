#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>

#include "../../../fuzz/html/HtmlParseFuzzHarness.h"
#include "../../support/FuzzReplay.h"

namespace {

const std::string kFuzzDir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/html/";

// Every seed gives the answer recorded in answers.txt ("name answer" lines) within the fuzzer's time limit; the
// harness itself aborts when whole, split and zero-terminated parses disagree or a tree is too deep.
TEST(HtmlParseFuzzReplay, SeedsGiveTheirAnswers) {
    std::map<std::string, size_t> answers;
    std::ifstream in(kFuzzDir + "answers.txt");
    std::string key;
    size_t answer;
    while (in >> key >> answer)
        answers[key] = answer;
    const auto seeds = fuzzreplay::readSeeds(kFuzzDir + "seeds");
    EXPECT_GE(seeds.size(), 10u);
    for (const auto& seed : seeds) {
        const std::string name = seed.path.filename().string();
        const auto start = std::chrono::steady_clock::now();
        const size_t got = tovri::fuzz::htmlParseFuzzOne(seed.bytes.data(), seed.bytes.size());
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0) << name;
        auto it = answers.find(name);
        if (it == answers.end())
            ADD_FAILURE() << "no answer recorded in fuzz/html/answers.txt for: " << name << " " << got;
        else
            EXPECT_EQ(got, it->second) << name;
    }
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
