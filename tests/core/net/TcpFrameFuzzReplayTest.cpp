// Replays the TCP framer fuzzer's seeds through the same harness and checks their answers.
#include <gtest/gtest.h>

#include "../../../fuzz/net/TcpFrameFuzzHarness.h"
#include "../../support/FuzzReplay.h"

#include <string>

TEST(TcpFrameFuzzReplay, SeedsGiveTheirAnswers) {
    const std::string dir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/net";
    const size_t n = fuzzreplay::replaySeeds(dir + "/tcp_seeds", dir + "/answers.txt", "tcp_seeds/", 1.0,
                                             [](const uint8_t* d, size_t s) { return twfuzz::tcpFrameFuzzOne(d, s); });
    EXPECT_GE(n, 6u);
}
