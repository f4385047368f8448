/*
 * Checks the Base64 encoder and decoder against known vectors, against each other and against a
 * small encoder written out in the test. Two helpers convert between std::string and the library's
 * string type, so most cases compare plain std::string values. The decoder is also held to its
 * handling of imperfect input: blanks are skipped, and decoding ends at padding or at a character
 * outside the alphabet, keeping the bytes completed so far.
 */
#include "common/private/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string enc(const std::string& s) {
    // Data and size are passed on separately in both helpers, so zero bytes inside the text
    // survive.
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
    // Steps of 37 give lengths 0, 37, 74 up to 222, which leave remainders 0, 1 and 2 by three in
    // turn and so cover each padding form. The full 256 bytes aren't among them and follow after
    // the loop.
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
    // A byte appears only when 8 bits are there: "Y" has 6 and gives nothing, "YQ" has 12 and
    // gives "a". In "YWJjYW=Jj" the "=" ends the input after "abc" and "a".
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
    // Only "YWJ" is read: 18 bits make two whole bytes, "ab", and the last 2 bits are dropped.
    EXPECT_EQ("ab", std::string(bxutil::base64Decode("YWJjZGVm", 3).c_str()));
    EXPECT_TRUE(bxutil::base64Decode(nullptr, 4).empty());
    EXPECT_TRUE(bxutil::base64Encode(nullptr, 4).empty());
}

TEST(Base64, AlphabetIsTheStandardOne) {
    EXPECT_STREQ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", bxutil::kBase64Chars.c_str());
    // The 24 bits split into 62, 63, 62, 63, the two symbols that differ in the URL-safe alphabet.
    EXPECT_EQ("+/+/", enc("\xfb\xff\xbf"));
}

// Lengths around the encoder's 3,072-byte blocks, against a plain bit-by-bit encoder, and back.
TEST(Base64, LongInputsAcrossEncodeBlocksMatchAPlainEncoder) {
    auto plain = [](const std::string& s) {
        static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (size_t i = 0; i < s.size(); i += 3) {
            unsigned v = 0;
            size_t n = s.size() - i < 3 ? s.size() - i : 3;
            // Missing bytes count as zero; n input bytes give n + 1 symbols, and "=" fills the
            // rest of the four.
            for (size_t k = 0; k < 3; ++k)
                v = v << 8 | (k < n ? (unsigned char)s[i + k] : 0);
            for (size_t k = 0; k < 4; ++k)
                out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
        }
        return out;
    };
    // 3072 is divisible by three, so a full block needs no padding; the neighbouring lengths put
    // one or two bytes behind it.
    for (size_t len : {3071u, 3072u, 3073u, 3074u, 3075u, 6144u, 6145u, 10000u}) {
        std::string s(len, '\0');
        for (size_t i = 0; i < len; ++i)
            s[i] = static_cast<char>((i * 131 + len) & 0xFF);
        std::string coded = enc(s);
        EXPECT_EQ(coded.size(), (len + 2) / 3 * 4) << len;
        EXPECT_EQ(coded, plain(s)) << len;
        EXPECT_EQ(dec(coded), s) << len;
    }
}
