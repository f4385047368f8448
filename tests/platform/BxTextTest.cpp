/*
 * Pins down the text-level helpers: splitting URLs, hashing, reading numbers and booleans from
 * text, searching in strings, and the default allocator. Much of it is table-driven, with each row
 * giving an input and the exact result, odd inputs included. The hash tests tie three forms
 * together: the one-shot function, the incremental object and the template wrapper must agree on
 * the same bytes. Views are turned into std::string for comparison.
 */
#include "bx/allocator.h"
#include "bx/hash.h"
#include "bx/string.h"
#include "bx/url.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {
// Copies by length, because a view into a longer text has no terminator at its end.
std::string str(const bx::StringView& v) {
    return std::string(v.getPtr() == nullptr ? "" : v.getPtr(), v.getLength());
}
} // namespace

TEST(BxUrlView, SplitsUrls) {
    struct Case {
        const char* url;
        bool ok;
        // The entries follow the order of the UrlView enum, since the loop below uses the same
        // index for both.
        const char* parts[bx::UrlView::Count]; // scheme, user, password, host, port, path, query, fragment
    };
    const Case kCases[] = {
        {"http://h/a/b.html?x=1#top", true, {"http", "", "", "h", "", "/a/b.html", "x=1", "top"}},
        {"http://user:secret@h:8080/p", true, {"http", "user", "secret", "h", "8080", "/p", "", ""}},
        {"http://user@h/p", true, {"http", "user", "", "h", "", "/p", "", ""}},
        {"https://h:81/d/e/p", true, {"https", "", "", "h", "81", "/d/e/p", "", ""}},
        {"ws://h/p#f", true, {"ws", "", "", "h", "", "/p", "", "f"}},
        {"wss://h/p?q", true, {"wss", "", "", "h", "", "/p", "q", ""}},
        {"http://h/p?a#b?c", true, {"http", "", "", "h", "", "/p", "a", "b?c"}},
        {"http://h?x=1", true, {"http", "", "", "h?x=1", "", "", "", ""}},
        {"http://h#x", true, {"http", "", "", "h#x", "", "", "", ""}},
        {"http://h", true, {"http", "", "", "h", "", "", "", ""}},
        {"http://h/", true, {"http", "", "", "h", "", "/", "", ""}},
        {"http://[::1]:8080/p", true, {"http", "", "", "[::1]", "8080", "/p", "", ""}},
        // A "#" before a "?" fails the split and leaves every part empty.
        {"http://h/p#f?q", false, {"", "", "", "", "", "", "", ""}},
        {"http://u:p@h:1/p#f?q", false, {"", "", "", "", "", "", "", ""}},
    };
    for (const Case& c : kCases) {
        bx::UrlView url;
        EXPECT_EQ(url.parse(c.url), c.ok) << c.url;
        for (int i = 0; i < bx::UrlView::Count; ++i) {
            EXPECT_EQ(str(url.get(bx::UrlView::Enum(i))), c.parts[i]) << c.url << " part " << i;
        }
    }
}

TEST(BxUrlView, FailedParseClearsAnEarlierSplit) {
    // One object is parsed twice, so parts of the first URL would still be visible if the failing
    // call returned without resetting them.
    bx::UrlView url;
    ASSERT_TRUE(url.parse("http://h/a?b#c"));
    EXPECT_FALSE(url.parse("http://h/a#c?b"));
    EXPECT_TRUE(url.get(bx::UrlView::Host).isEmpty());
    EXPECT_TRUE(url.get(bx::UrlView::Path).isEmpty());
}

namespace {

// SMHasher's verification: hash keys {}, {0}, {0,1}, ... {0..254} with seed 256 - length, then
// hash the 256 results (little-endian) with seed 0.
template <typename F> uint32_t smhasherVerification(F hashFn) {
    uint8_t key[256];
    uint8_t hashes[256 * 4];
    for (int i = 0; i < 256; ++i) {
        // Each round hashes the i bytes set so far, which do not include the one written here;
        // that byte joins the key in the next round.
        key[i] = uint8_t(i);
        const uint32_t h = hashFn(key, i, uint32_t(256 - i));
        // Copies the value in the machine's own byte order, which matches the expected
        // little-endian layout on little-endian hardware.
        memcpy(hashes + i * 4, &h, 4);
    }
    return hashFn(hashes, 1024, 0);
}

} // namespace

TEST(BxHash, MurmurHash2AMatchesPublishedVerification) {
    EXPECT_EQ(smhasherVerification([](const void* k, int n, uint32_t s) { return bx::murmurHash2A(k, n, s); }),
              0x7FBD4396u);
    // The same check run through the incremental object, with the seed passed to begin() and the
    // whole key added in one call.
    EXPECT_EQ(smhasherVerification([](const void* k, int n, uint32_t s) {
                  bx::HashMurmur2A h;
                  h.begin(s);
                  h.add(k, n);
                  return h.end();
              }),
              0x7FBD4396u);
}

TEST(BxHash, IncrementalChunksGiveTheOneShotValue) {
    const char text[] = "The quick brown fox jumps over the lazy dog";
    const int32_t len = int32_t(strlen(text));
    const uint32_t expected = bx::murmurHash2A(text, len, 0);
    // The hash mixes 4 bytes at a time, so chunks of 1 to 7 bytes make the joins fall at different
    // places within a word and exercise the carried-over tail. The text has 43 bytes: with a step
    // of 5 there are eight full chunks and a last one of 3, which std::min shortens.
    for (int32_t step = 1; step <= 7; ++step) {
        bx::HashMurmur2A h;
        h.begin();
        for (int32_t pos = 0; pos < len; pos += step) {
            h.add(text + pos, std::min(step, len - pos));
        }
        EXPECT_EQ(h.end(), expected) << "chunks of " << step;
    }
    // These forms take no seed and must match the one-shot hash with seed 0, whether the length is
    // passed, found from the terminator or taken from a view.
    EXPECT_EQ(bx::hash<bx::HashMurmur2A>(text, uint32_t(len)), expected);
    EXPECT_EQ(bx::hash<bx::HashMurmur2A>(text), expected);
    EXPECT_EQ(bx::hash<bx::HashMurmur2A>(bx::StringView(text, len)), expected);
    // The view covers "The" alone, so the text after it must not enter the hash.
    EXPECT_EQ(bx::hash<bx::HashMurmur2A>(bx::StringView(text, 3)), bx::murmurHash2A(text, 3, 0));
    EXPECT_EQ(bx::hash<bx::HashMurmur2A>(""), 0u);
}

TEST(BxString, FromStringBool) {
    struct Case {
        const char* text;
        bool expected;
    };
    // The first character decides: "t", "T" or "1" means true, which is why "tx" and "10" are true
    // while "yes" is false. Leading blanks are not skipped, so " true" is false.
    const Case kCases[] = {{"true", true},   {"True", true}, {"1", true},    {"t", true}, {"T", true},
                           {"false", false}, {"0", false},   {"yes", false}, {"", false}, {" true", false},
                           {"tx", true},     {"10", true},   {"F", false}};
    for (const Case& c : kCases) {
        // Starts from the opposite of the expected value, so a call that leaves the output
        // untouched fails.
        bool value = !c.expected;
        bx::fromString(&value, c.text);
        EXPECT_EQ(value, c.expected) << '"' << c.text << '"';
    }
}

TEST(BxString, FromStringNumbers) {
    struct Case {
        const char* text;
        double value;
    };
    // The longest number at the start counts, after blanks and a sign, and the rest is ignored:
    // "+2e2px" gives 200. In "1e" the exponent has no digits, so the result is 1. Hexadecimal and
    // "inf" are not understood, so "0x10" stops at the "x" and gives 0. "1e-400" is too small for
    // a double and becomes 0.
    const Case kCases[] = {
        {"12", 12}, {"  -3.5", -3.5}, {"+2e2px", 200}, {"50%", 50}, {".5", 0.5}, {"7.", 7},     {"1e", 1},
        {"abc", 0}, {"", 0},          {"-", 0},        {"inf", 0},  {"0x10", 0}, {"1e-400", 0}, {"\t4", 4},
    };
    // Numbers always report success; a text without digits reads as 0.
    for (const Case& c : kCases) {
        // No row expects -1, so an output that was never written shows up.
        double d = -1;
        EXPECT_TRUE(bx::fromString(&d, c.text)) << c.text;
        EXPECT_DOUBLE_EQ(d, c.value) << c.text;
        float f = -1;
        bx::fromString(&f, c.text);
        EXPECT_FLOAT_EQ(f, float(c.value)) << c.text;
    }
    // A value too large for a double becomes an infinity with its sign kept, and the call still
    // reports success.
    double huge = 0;
    EXPECT_TRUE(bx::fromString(&huge, "-1e999"));
    EXPECT_TRUE(std::isinf(huge) && huge < 0);

    int32_t i = -1;
    EXPECT_TRUE(bx::fromString(&i, " -42abc"));
    EXPECT_EQ(i, -42);
    // Integers out of range are clamped to the nearest limit instead of wrapping round.
    EXPECT_TRUE(bx::fromString(&i, "99999999999"));
    EXPECT_EQ(i, INT32_MAX);
    EXPECT_TRUE(bx::fromString(&i, "x1"));
    EXPECT_EQ(i, 0);
    EXPECT_TRUE(bx::fromString(&i, "3.9"));
    EXPECT_EQ(i, 3);
    uint32_t u = 1;
    // Zero is the lower limit of an unsigned number, so a negative text is clamped to it.
    EXPECT_TRUE(bx::fromString(&u, "-5"));
    EXPECT_EQ(u, 0u);
    // A view is read only up to its length.
    EXPECT_TRUE(bx::fromString(&i, bx::StringView("1234", 2)));
    EXPECT_EQ(i, 12);
}

TEST(BxString, StrFind) {
    const char text[] = "abcabcd";
    // The first "abc" is followed by "a", so the search has to start over and finds the match at
    // index 3. With a length of 6, as tried below, the final "d" is out of sight and nothing
    // matches.
    EXPECT_EQ(bx::strFind(text, 7, "abcd", 4), text + 3);
    EXPECT_EQ(bx::strFind(text, 7, "abce", 4), nullptr);
    EXPECT_EQ(bx::strFind(text, 6, "abcd", 4), nullptr) << "must not read past the length";
    EXPECT_EQ(bx::strFind(text, 7, "ABC", 3), nullptr) << "case-sensitive";
    EXPECT_EQ(bx::strFind(text, 7, "", 0), text);
    // The result is a view into the searched text itself, not a copy, so its pointer can be
    // compared with an offset into that text.
    const bx::StringView found = bx::strFind(bx::StringView(text), bx::StringView("ca"));
    EXPECT_EQ(found.getPtr(), text + 2);
    EXPECT_EQ(found.getLength(), 2);
    EXPECT_EQ(bx::strFind(bx::StringView(text), bx::StringView("zz")).getPtr(), nullptr);
    EXPECT_EQ(bx::strFind(bx::StringView(text), 'c'), text + 2);
}

TEST(BxAllocator, DefaultAllocatorHonoursAlignmentAcrossResizes) {
    bx::AllocatorI* allocator = bx::getDefaultAllocator();
    // An alignment of 0 asks for no particular one, so the address checks are skipped for it.
    for (size_t align : {size_t(0), size_t(8), size_t(64), size_t(4096)}) {
        auto* p = static_cast<uint8_t*>(bx::alloc(allocator, 100, align));
        ASSERT_NE(p, nullptr);
        if (align > 0) {
            EXPECT_EQ(uintptr_t(p) % align, 0u);
        }
        for (int i = 0; i < 100; ++i) {
            p[i] = uint8_t(i);
        }
        // Growing from 100 to 10000 bytes will usually move the block. The new address must meet
        // the same alignment, and the first 100 bytes must come along.
        p = static_cast<uint8_t*>(bx::realloc(allocator, p, 10000, align));
        ASSERT_NE(p, nullptr);
        if (align > 0) {
            EXPECT_EQ(uintptr_t(p) % align, 0u);
        }
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(p[i], uint8_t(i));
        }
        // The alignment is handed over again on release and has to be the one used for allocating.
        bx::free(allocator, p, align);
    }
    EXPECT_EQ(bx::realloc(allocator, nullptr, 0, 0), nullptr);
}
