#include "common/private/UString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using bxutil::UString;
using bxutil::Utf32ToUtf8;
using bxutil::Utf8ToUtf32;

namespace {

std::vector<unsigned> points(const char* text) {
    Utf8ToUtf32 u(text);
    const UString& s = u;
    std::vector<unsigned> r(s.begin(), s.end());
    EXPECT_EQ(0u, s.c_str()[s.length()]); // always terminated
    return r;
}

std::string utf8(std::vector<unsigned> cps) {
    cps.push_back(0);
    Utf32ToUtf8 s(cps.data());
    return std::string(s.c_str(), s.size());
}

} // namespace

TEST(Utf8ToUtf32, DecodesValidAndInvalidSequences) {
    struct Case {
        const char* text;
        std::vector<unsigned> cps;
    };
    const Case kCases[] = {
        {"", {}},
        {"Az", {0x41, 0x7A}},
        {"\xC3\xA9", {0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\x80x", {63, 'x'}},         // stray continuation byte
        {"\xF8\xFFx", {63, 63, 'x'}}, // bytes that start nothing
        {"\xC3", {0xC0}},             // truncated at the end: bits so far, then the end
        {"\xE2\x82", {0x2080}},       // truncated three-byte form
        {"\xC3(", {0xE8}},            // continuation bytes are not checked
        {"\xED\xA0\x80", {0xD800}},   // surrogates are accepted
        {"\xC1\x81", {0x41}},         // overlong forms are accepted
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.cps, points(c.text)) << c.text;
    }
}

TEST(Utf8ToUtf32, GetCharStaysOnTheTerminator) {
    Utf8ToUtf32 a("\x80");
    EXPECT_EQ(1u, a.length());
    EXPECT_EQ(63u, a.str()[0]);
    Utf8ToUtf32 nullText(nullptr);
    EXPECT_EQ(0u, nullText.length());
}

TEST(Utf32ToUtf8, EncodesAndSkipsInvalidCodePoints) {
    struct Case {
        std::vector<unsigned> cps;
        std::string text;
    };
    const Case kCases[] = {
        {{0xD800, 0x41}, "A"},
        {{0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF},
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {{0xDFFF, 0x110000, 0xFFFFFFFF, 0x42}, "B"},
        {{}, ""},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.text, utf8(c.cps));
    }
    EXPECT_TRUE(Utf32ToUtf8((const unsigned*)nullptr).empty());
}

TEST(Utf32ToUtf8, RoundTripsValidText) {
    const char* text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z";
    Utf8ToUtf32 u(text);
    Utf32ToUtf8 back(u.str());
    EXPECT_STREQ(text, back.c_str());
}

TEST(UString, SubstrRules) {
    Utf8ToUtf32 u("abcdef");
    const UString& s = u;
    struct Case {
        size_t pos, len;
        const char* expected;
    };
    const Case kCases[] = {
        {0, UString::npos, "abcdef"}, {2, 2, "cd"}, {4, 100, "ef"}, {6, 1, ""}, {9, 1, ""}, {1, 0, ""},
    };
    for (const auto& c : kCases) {
        EXPECT_STREQ(c.expected, Utf32ToUtf8(s.substr(c.pos, c.len)).c_str()) << c.pos << "," << c.len;
    }
    const unsigned withZero[] = {'a', 0, 'b'};
    UString z(withZero, 3);
    EXPECT_EQ(1u, z.substr(0).length());
}

// Outside text becomes well-formed: each byte that starts no complete shortest-form sequence of a scalar value is
// one U+FFFD, and a sequence is never split or read past the given length.
TEST(UString, ValidUtf8ReplacesEachBadByte) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string out;
    };
    const Case kCases[] = {
        {"", ""},
        {"plain", "plain"},
        {"h\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "h\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {"a\xC3", "a" + R},                  // truncated at the end
        {"\xE4\xB8", R + R},                 // truncated three-byte sequence
        {"\xC3(", R + "("},                  // a bad continuation is kept as its own character
        {"\xC0\xAF", R + R},                 // overlong
        {"\xE0\x80\xAF", R + R + R},         // overlong three-byte
        {"\xED\xA0\x80", R + R + R},         // a surrogate
        {"\xF4\x90\x80\x80", R + R + R + R}, // above 0x10FFFF
        {"\xF5\x80", R + R},                 // never a lead byte
        {"\x80\xBF", R + R},                 // lone continuations
        {std::string("ab\0cd", 5), "ab"},    // ends at a 0 byte
    };
    for (const Case& c : kCases) {
        const stringT got = bxutil::validUtf8(c.in.data(), c.in.size());
        EXPECT_EQ(std::string(got.c_str(), got.size()), c.out) << c.in;
        EXPECT_TRUE(bxutil::validUtf8(got) == got);
    }
    // The length bounds the read: a lead byte at the end does not look past it.
    const char buffer[] = {'x', '\xE4', '\xB8', '\xAD'};
    const stringT cut = bxutil::validUtf8(buffer, 2);
    EXPECT_EQ(std::string(cut.c_str(), cut.size()), "x" + R);
    EXPECT_EQ(bxutil::utf8Length("h\xC3\xA9\xF0\x9F\x98\x80", 7), 3u);
}
