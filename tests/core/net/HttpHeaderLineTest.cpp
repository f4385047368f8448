// Response header lines split into name and value, and the replay of the header fuzzer's seeds.
#include <gtest/gtest.h>

#include "../../../fuzz/net/HttpHeaderFuzzHarness.h"
#include "../../support/FuzzReplay.h"
#include "core/net/HttpHeaderLine.h"

#include <string>

namespace {

TEST(HttpHeaderLine, SplitsAsPagesSeeIt) {
    struct Case {
        std::string line;
        bool split;
        std::string name;
        std::string value;
    };
    const Case cases[] = {
        {"Content-Type: text/plain\r\n", true, "Content-Type", "text/plain"},
        {"Name:value\r\n", true, "Name", "alue"}, // one separator byte is assumed
        {"A: 1, 2\r\n", true, "A", "1, 2"},
        {"Url: http://x:80/\r\n", true, "Url", "http://x:80/"}, // the first colon splits
        {"X: a\r\nb\r\n", true, "X", "a"},                      // cut at the first CR LF
        {"X: a\rb\r\n", true, "X", "a\rb"},                     // a lone CR stays
        {"X: no end", true, "X", "no end"},
        {"X:", true, "X", ""},
        {"X: ", true, "X", ""},
        {":\r\n", true, "", "\n"},
        {"HTTP/1.1 200 OK\r\n", false, "", ""},
        {"\r\n", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        tovri::net::HttpHeaderLine h;
        EXPECT_EQ(tovri::net::splitHttpHeaderLine(c.line.data(), c.line.size(), h), c.split) << c.line;
        EXPECT_EQ(std::string(h.name), c.name) << c.line;
        EXPECT_EQ(std::string(h.value), c.value) << c.line;
    }
    tovri::net::HttpHeaderLine h;
    EXPECT_FALSE(tovri::net::splitHttpHeaderLine(nullptr, 4, h));
}

TEST(HttpHeaderFuzzReplay, SeedsGiveTheirAnswers) {
    const std::string dir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/net";
    const size_t n =
        fuzzreplay::replaySeeds(dir + "/header_seeds", dir + "/answers.txt", "header_seeds/", 1.0,
                                [](const uint8_t* d, size_t s) { return twfuzz::httpHeaderFuzzOne(d, s); });
    EXPECT_GE(n, 5u);
}

} // namespace
