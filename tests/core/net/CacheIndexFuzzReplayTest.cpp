// Replays the resource cache reader fuzzer's seeds through the same harness and checks their answers.
#include <gtest/gtest.h>

#include "../../../fuzz/net/CacheIndexFuzzHarness.h"
#include "../../support/FuzzReplay.h"

#include <string>

TEST(CacheIndexFuzzReplay, SeedsGiveTheirAnswers) {
    const std::string dir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/net";
    const size_t n =
        fuzzreplay::replaySeeds(dir + "/cache_seeds", dir + "/answers.txt", "cache_seeds/", 1.0,
                                [](const uint8_t* d, size_t s) { return twfuzz::cacheIndexFuzzOne(d, s); });
    EXPECT_GE(n, 6u);
}
