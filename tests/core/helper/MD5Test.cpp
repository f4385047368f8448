/*
 * Checks the MD5 code against known digests, against OpenSSL and on awkward inputs such as null
 * data, a missing file, a directory and a fifo. Digests are reached by three routes: append and
 * finish on an MD5 object, sumBuffer for memory and sumFile for a path. The tests compare these
 * with fixed text or with each other, and hexOf gives the upper-case text used for that. Tests
 * that need a file or fifo build its name with tempPath and unlink it when they are done.
 */
#include "core/helper/MD5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "../../support/Clocks.h"

namespace {

std::string hexOf(const char* text, int len) {
    // The result is copied by its size, so a zero byte inside it would show in the comparison
    // instead of cutting the text short.
    stringT out;
    MD5::sumBuffer((const unsigned char*)text, len, out, true);
    return std::string(out.c_str(), out.size());
}

std::string tempPath(const char* name) {
    // The process id in the name keeps two runs that share the binary directory from touching each
    // other's files.
    return std::string(TW_TEST_BINARY_DIR) + "/md5_" + name + "_" + std::to_string(getpid());
}

} // namespace

TEST(MD5, MatchesRfc1321TestSuiteInUpperCaseHex) {
    struct Case {
        const char* text;
        const char* digest;
    };
    static const Case kCases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : kCases) {
        MD5 md5;
        md5.append((void*)c.text, (int)strlen(c.text));
        unsigned char digest[16];
        md5.finish(digest);
        stringT hex;
        // The length 16 is given because a raw digest may hold zero bytes: that of the empty text,
        // D41D8CD98F00..., has one in sixth place, and a copy ending at zero would lose the rest.
        Md5_16To32(stringT((const char*)digest, 16), hex);
        EXPECT_STREQ(hex.c_str(), c.digest) << c.text;
        // The empty text is left out because sumBuffer answers a zero length with sixteen zero
        // bytes, not with the digest of empty input.
        if (c.text[0]) {
            EXPECT_EQ(hexOf(c.text, (int)strlen(c.text)), c.digest) << c.text;
        }
    }
}

TEST(MD5, AgreesWithOpenSslOnSplitInputsOfManyLengths) {
    // The fixed seed gives the same bytes on each run, so a failing length can be repeated.
    std::mt19937 rng(7);
    std::string data(3000, 0);
    for (auto& ch : data) {
        ch = (char)rng();
    }
    // MD5 adds one padding byte and an 8-byte length and fills up to a multiple of 64. A tail of
    // 55 bytes still fits in its block (55 + 1 + 8 = 64), while 56 needs one more; 119 and 120 are
    // the same edge one block later.
    for (int len : {1, 55, 56, 63, 64, 65, 119, 120, 128, 1000, 3000}) {
        unsigned char expected[16];
        unsigned outLen = 0;
        EVP_Digest(data.data(), len, expected, &outLen, EVP_md5(), nullptr);
        // Feed in uneven pieces so that block boundaries fall inside appends.
        MD5 md5;
        // The step runs 1, 4, 13, 40, 24, 73 and so on. For len 64 the first four pieces cover 58
        // bytes and min cuts the fifth to the 6 left. The + 1 keeps the step from becoming 0,
        // which would loop for ever.
        for (int pos = 0, step = 1; pos < len; pos += step, step = step * 3 % 97 + 1) {
            md5.append(&data[pos], std::min(step, len - pos));
        }
        unsigned char got[16];
        md5.finish(got);
        EXPECT_EQ(0, memcmp(expected, got, 16)) << len;
    }
}

TEST(MD5, FinalClearsTheContext) {
    MD5Context ctx = {};
    // The standard MD5 starting state is set by hand, since no MD5 object is used here to prepare
    // the context.
    ctx.state[0] = 0x67452301;
    ctx.state[1] = 0xefcdab89;
    ctx.state[2] = 0x98badcfe;
    ctx.state[3] = 0x10325476;
    MD5Update(&ctx, (const unsigned char*)"abc", 3);
    unsigned char digest[16];
    MD5Final(digest, &ctx);
    // The context is read as plain bytes, so a trace of the state or of the buffered input in any
    // place fails the test.
    const unsigned char* bytes = (const unsigned char*)&ctx;
    for (size_t i = 0; i < sizeof(ctx); ++i) {
        ASSERT_EQ(0, bytes[i]);
    }
}

TEST(MD5, SumBufferDigestsNothingForNullOrNonPositiveLength) {
    struct Case {
        const unsigned char* data;
        int len;
    };
    const unsigned char abc[] = "abc";
    // Each case breaks one condition alone: null data comes with a good length, and the bad
    // lengths come with good data.
    const Case kCases[] = {{nullptr, 3}, {abc, 0}, {abc, -5}};
    for (const auto& c : kCases) {
        stringT raw, hex;
        MD5::sumBuffer(c.data, c.len, raw, false);
        MD5::sumBuffer(c.data, c.len, hex, true);
        // This must stop the test on failure, since the loop below reads sixteen bytes of raw.
        ASSERT_EQ(16u, raw.size());
        for (unsigned i = 0; i < 16; ++i) {
            EXPECT_EQ(0, raw[i]);
        }
        EXPECT_STREQ("00000000000000000000000000000000", hex.c_str());
    }
}

TEST(MD5, SumBufferRawGivesSixteenBytes) {
    stringT raw;
    MD5::sumBuffer((const unsigned char*)"abc", 3, raw, false);
    ASSERT_EQ(16u, raw.size());
    // These are the first and last bytes of 900150983CD24FB0D6963F7D28E17F72. The cast is needed
    // because 0x90 would compare as a negative number where char is signed.
    EXPECT_EQ(0x90, (unsigned char)raw[0]);
    EXPECT_EQ(0x72, (unsigned char)raw[15]);
}

TEST(MD5, SumFileOfEmptyFileAndMissingFile) {
    std::string empty = tempPath("empty");
    FILE* f = fopen(empty.c_str(), "wb");
    ASSERT_TRUE(f);
    fclose(f);
    stringT out;
    EXPECT_EQ(0, MD5::sumFile(stringT(empty.c_str()), out, true));
    EXPECT_STREQ("D41D8CD98F00B204E9800998ECF8427E", out.c_str());
    unlink(empty.c_str());

    stringT kept("kept");
    // The path was just unlinked, so it now names a missing file. The failed call must leave the
    // earlier text in its output.
    EXPECT_EQ(-3, MD5::sumFile(stringT(empty.c_str()), kept, true));
    EXPECT_STREQ("kept", kept.c_str());
}

TEST(MD5, SumFileReadsPastOnePiece) {
    std::string path = tempPath("big");
    std::string data(5000, 'x');
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    stringT out;
    EXPECT_EQ(0, MD5::sumFile(stringT(path.c_str()), out, true));
    // The file route must agree with the memory route for the same bytes. 5000 bytes make 78
    // blocks of 64 and a tail of 8.
    EXPECT_EQ(hexOf(data.data(), (int)data.size()), std::string(out.c_str()));
    unlink(path.c_str());
}

TEST(MD5, SumFileOfDirectoryEndsWithFailure) {
    stringT out("kept");
    EXPECT_EQ(-3, MD5::sumFile(stringT(TW_TEST_BINARY_DIR), out, true));
}

TEST(MD5, SixteenTo32Lengths) {
    stringT out("x");
    // Input that already has 32 characters comes back unchanged. Ten characters are neither 16 nor
    // 32, so the output is emptied although it held text from the call before.
    Md5_16To32(stringT("0123456789ABCDEF0123456789ABCDEF"), out);
    EXPECT_STREQ("0123456789ABCDEF0123456789ABCDEF", out.c_str());
    Md5_16To32(stringT("0123456789"), out);
    EXPECT_TRUE(out.empty());
}

TEST(MD5, SumFileOfWhatIsNotARegularFileEndsAtOnce) {
    const std::string fifo = tempPath("fifo");
    // mkfifo fails when the name exists, so a leftover from an earlier run with the same process
    // id is removed first.
    unlink(fifo.c_str());
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600)); // no writer: a blocking open would wait for ever
    for (const std::string& path : {std::string("/dev/zero"), fifo, std::string(TW_TEST_BINARY_DIR)}) {
        stringT out("kept");
        // Reading /dev/zero would take processor time; opening the fifo would block, which the wall clock sees.
        const clocks::Wall wall;
        const double cpu = clocks::threadCpu();
        EXPECT_EQ(-3, MD5::sumFile(stringT(path.c_str()), out, true)) << path;
        EXPECT_LT(clocks::threadCpu() - cpu, 1.0) << path;
        EXPECT_LT(wall.seconds(), 10.0) << path;
        EXPECT_STREQ("kept", out.c_str()) << path;
    }
    unlink(fifo.c_str());
}
