// Replays the WebSocket reader fuzzer's seeds through the same harness and checks their answers.
#include <gtest/gtest.h>

#include "../../../fuzz/net/WsFrameFuzzHarness.h"
#include "../../support/FuzzReplay.h"

#include <string>

TEST(WsFrameFuzzReplay, SeedsGiveTheirAnswers) {
    const std::string dir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/net";
    const size_t n = fuzzreplay::replaySeeds(dir + "/seeds", dir + "/answers.txt", "seeds/", 1.0,
                                             [](const uint8_t* d, size_t s) { return twfuzz::wsFrameFuzzOne(d, s); });
    // A lower bound on the number of seeds replayed, so that a missing or emptied seed directory
    // cannot pass unnoticed.
    EXPECT_GE(n, 13u);
}

TEST(WsFrameFuzzReplay, HandshakeSeedsReadTheirStatus) {
    const std::string dir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/net/seeds/";
    struct Case {
        // Name of a seed file, paired with the number the harness must return for it. Input that
        // is no handshake at all must give 0.
        const char* file;
        size_t answer;
    } cases[] = {{"handshake_ok", 203}, {"handshake_protocol", 5203}, {"handshake_404", 808}, {"handshake_garbage", 0}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = fuzzreplay::readBytes(dir + c.file);
        // A failed case is reported with its file name and the loop goes on to the rest.
        EXPECT_EQ(twfuzz::wsFrameFuzzOne(bytes.data(), bytes.size()), c.answer) << c.file;
    }
}
