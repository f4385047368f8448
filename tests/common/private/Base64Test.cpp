#include "common/private/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string enc(const std::string& s) {
    stringT r = bxutil::base64Encode(s.data(), s.size());
    return std::string(r.c_str(), r.size());
}

std::string dec(const std::string& s) {
    stringT r = bxutil::base64Decode(s.data(), s.size());
    return std::string(r.c_str(), r.size());
}

} // namespace

TEST(Base64, Rfc4648Vectors) {
    struct Case {
        const char* plain;
        const char* coded;
    };
    static const Case kCases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.coded, enc(c.plain)) << c.plain;
        EXPECT_EQ(c.plain, dec(c.coded)) << c.coded;
    }
}

TEST(Base64, RoundTripsEveryByteValue) {
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all.push_back((char)i);
    }
    for (size_t len = 0; len <= all.size(); len += 37) {
        std::string part = all.substr(0, len);
        EXPECT_EQ(part, dec(enc(part))) << len;
    }
    EXPECT_EQ(all, dec(enc(all)));
}

TEST(Base64, DecoderSkipsBlanksAndStopsAtFirstForeignByte) {
    struct Case {
        const char* coded;
        std::string plain;
    };
    const Case kCases[] = {
        {"YW Jj", "abc"},
        {"YWI=", "ab"},
        {"YWJj!YQ==", "abc"},
        {"Y", ""},
        {"YQ", "a"},
        {"YWI", "ab"},
        {"Y\tW\r\nJj", "abc"},
        {"YQ==YWJj", "a"},
        {"-_8=", ""},
        {"AA==", std::string(1, '\0')},
        {"YWJjYWJj\nYWJj", "abcabcabc"},
        {"YWJjYW=Jj", "abca"},
        {"YWJjYWJjYW Jj", "abcabcabc"},
        {"YWJjYWJj=YWJj", "abcabc"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.plain, dec(c.coded)) << c.coded;
    }
}

TEST(Base64, DecoderHonoursLengthAndNull) {
    EXPECT_EQ("ab", std::string(bxutil::base64Decode("YWJjZGVm", 3).c_str()));
    EXPECT_TRUE(bxutil::base64Decode(nullptr, 4).empty());
    EXPECT_TRUE(bxutil::base64Encode(nullptr, 4).empty());
}

TEST(Base64, AlphabetIsTheStandardOne) {
    EXPECT_STREQ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", bxutil::kBase64Chars.c_str());
    EXPECT_EQ("+/+/", enc("\xfb\xff\xbf"));
}
