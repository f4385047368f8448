/*
 * Computes MD5 digests over memory buffers and whole files, as raw bytes or hex text. Input passes
 * through MD5Update, which gathers bytes in the context until a 64-byte block is full and mixes it
 * into the four state words; MD5Final pads the message, adds its bit length and writes the state
 * out. Finishing wipes the context, starting state included, so an MD5 object needs init() before
 * it can digest another message.
 */
#include "core/helper/MD5.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// n must stay within 1 to 31, since a shift by 32 is undefined; the steps below pass 4 to 23.
inline unsigned rotl(unsigned x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Built byte by byte, so neither the host's byte order nor the alignment of p matters: 01 02 03 04
// gives 0x04030201. The casts keep p[3] << 24 from overflowing an int.
inline unsigned loadLE(const unsigned char* p) {
    return unsigned(p[0]) | (unsigned(p[1]) << 8) | (unsigned(p[2]) << 16) | (unsigned(p[3]) << 24);
}

inline void storeLE(unsigned char* p, unsigned v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

// One 64-byte block from bytes: decode little-endian words, then transform.
inline void transformBytes(unsigned* state, const unsigned char* bytes) {
    unsigned block[16];
    for (int i = 0; i < 16; ++i) {
        block[i] = loadLE(bytes + 4 * i);
    }
    MD5Transform(state, block);
}

// MD5 padding is a single 1 bit followed by zeros; the bytes not listed here are zero.
const unsigned char kPadding[64] = {0x80};

} // namespace

// Expands to two statements, so it cannot be the body of an unbraced if. Callers rotate the order
// of a, b, c, d instead of moving values between the variables.
#define MD5_STEP(f, a, b, c, d, x, t, s)                                                                               \
    a += f(b, c, d) + (x) + (t);                                                                                       \
    a = rotl(a, s) + b;

// Takes the bits of y where x is 1 and those of z where x is 0.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

void MD5Transform(unsigned* state, const unsigned* x) {
    unsigned a = state[0], b = state[1], c = state[2], d = state[3];

    // Each of the four rounds uses all 16 words once, in its own order. Order, constants and
    // shifts belong to the algorithm; changing one changes the digests.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7)
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12)
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17)
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22)
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7)
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12)
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17)
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22)
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7)
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12)
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17)
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22)
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7)
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12)
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17)
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22)

    MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5)
    MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9)
    MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14)
    MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20)
    MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5)
    MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9)
    MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14)
    MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20)
    MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5)
    MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9)
    MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14)
    MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20)
    MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5)
    MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9)
    MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14)
    MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20)

    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4)
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11)
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16)
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23)
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4)
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11)
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16)
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23)
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4)
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11)
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16)
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23)
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4)
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11)
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16)
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23)

    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6)
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10)
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15)
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21)
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6)
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10)
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15)
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21)
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6)
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10)
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15)
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21)
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6)
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10)
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15)
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21)

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void MD5Update(MD5Context* ctx, const unsigned char* data, unsigned len) {
    // Bytes already waiting in the buffer: a count of 560 bits is 70 bytes, and 70 modulo 64 gives
    // index 6.
    unsigned index = (ctx->count[0] >> 3) & 0x3F;
    unsigned bitsLow = ctx->count[0] + (len << 3);
    // An unsigned sum smaller than one of its terms has wrapped, so the high word takes the carry.
    if (bitsLow < ctx->count[0]) {
        ++ctx->count[1];
    }
    ctx->count[0] = bitsLow;
    // The top three bits of len, which len << 3 pushed out, belong in the high word.
    ctx->count[1] += len >> 29;

    unsigned partLen = 64 - index;
    unsigned i = 0;
    // With index 6 and len 130, partLen is 58: those bytes complete the waiting block, one more
    // block is hashed straight from data (i becomes 122), and the last 8 bytes go to the start of
    // the buffer.
    if (len >= partLen) {
        memcpy(ctx->buffer + index, data, partLen);
        transformBytes(ctx->state, ctx->buffer);
        for (i = partLen; i + 63 < len; i += 64) {
            transformBytes(ctx->state, data + i);
        }
        index = 0;
    }
    if (len > i) {
        memcpy(ctx->buffer + index, data + i, len - i);
    }
}

void MD5Final(unsigned char* digest, MD5Context* ctx) {
    // The length is saved first, because the padding also goes through MD5Update and is counted
    // there.
    unsigned char bits[8];
    storeLE(bits, ctx->count[0]);
    storeLE(bits + 4, ctx->count[1]);
    unsigned index = (ctx->count[0] >> 3) & 0x3F;
    // Pads to 56 modulo 64, leaving 8 bytes for the length. At least one byte is added: index 55
    // gives 1, index 56 gives 64.
    unsigned padLen = index < 56 ? 56 - index : 120 - index;
    MD5Update(ctx, kPadding, padLen);
    MD5Update(ctx, bits, 8);
    for (int i = 0; i < 4; ++i) {
        storeLE(digest + 4 * i, ctx->state[i]);
    }
    memset(ctx, 0, sizeof(*ctx));
}

void Md5_16To32(const stringT& in, stringT& out) {
    static const char kHex[] = "0123456789ABCDEF";
    if (in.size() == 32) {
        out = in;
        return;
    }
    if (in.size() != 16) {
        out = stringT();
        return;
    }
    char text[33];
    // Unsigned bytes keep the shifted value within the 16 digits; 0xAF becomes "AF".
    const unsigned char* bytes = (const unsigned char*)in.c_str();
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kHex[bytes[i] >> 4];
        text[2 * i + 1] = kHex[bytes[i] & 0x0F];
    }
    text[32] = 0;
    out = stringT(text, 32);
}

void MD5::init() {
    memset(&mCtx, 0, sizeof(mCtx));
    mCtx.state[0] = 0x67452301;
    mCtx.state[1] = 0xefcdab89;
    mCtx.state[2] = 0x98badcfe;
    mCtx.state[3] = 0x10325476;
}

void MD5::append(void* data, int len) {
    if (data && len > 0) {
        MD5Update(&mCtx, (const unsigned char*)data, (unsigned)len);
    }
}

void MD5::finish(unsigned char* digest) {
    MD5Final(digest, &mCtx);
}

namespace {

void setDigest(const unsigned char* digest, stringT& out, bool hex) {
    // The length is passed explicitly because a digest may contain zero bytes.
    stringT raw((const char*)digest, 16);
    if (hex) {
        Md5_16To32(raw, out);
    } else {
        out = raw;
    }
}

} // namespace

void MD5::sumBuffer(const unsigned char* data, int len, stringT& out, bool hex) {
    // Without input these zeros are the result, not the MD5 of an empty message; as hex they read
    // as 32 "0" characters.
    unsigned char digest[16] = {0};
    if (data && len > 0) {
        MD5 md5;
        md5.append((void*)data, len);
        md5.finish(digest);
    }
    setDigest(digest, out, hex);
}

int MD5::sumFile(const stringT& path, stringT& out, bool hex) {
    // Non-blocking, so that a FIFO without a writer cannot hold the open; only regular files have
    // an end to read to (a device such as /dev/zero never ends, a folder has no bytes).
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -3;
    }
    struct stat st;
    // Tests the open descriptor rather than the path, so the file checked is the one that is read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -3;
    }
    MD5 md5;
    unsigned char piece[1024];
    bool failed = false;
    for (;;) {
        const ssize_t got = read(fd, piece, sizeof(piece));
        // A signal interrupted the read before it delivered data, so trying again loses nothing.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0) {
            break;
        }
        md5.append(piece, int(got));
    }
    close(fd);
    if (failed) {
        return -3;
    }
    // An empty file arrives here with nothing appended and yields the MD5 of the empty message,
    // unlike sumBuffer with len 0.
    unsigned char digest[16];
    md5.finish(digest);
    setDigest(digest, out, hex);
    return 0;
}
