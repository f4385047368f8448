/*
 * Computes CRC-32 by the fastest method the processor offers, with every method working on the
 * inverted checksum and giving the same result. crcWith inverts the incoming value, hands the
 * largest multiple of 16 bytes to a 512-bit or 128-bit fold when the length and the processor
 * allow it, and leaves the rest to the table loop. Both folds shrink their data to one 16-byte
 * remainder, which finishFold reduces to 32 bits. The processor tests must come before any fold,
 * since those functions use instructions that not every x86-64 processor has.
 */
#include "storage/DorvikCrc32.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The folds need target attributes and __builtin_cpu_supports, which are GCC and Clang extensions.
// Elsewhere the macro stays undefined, counts as 0 in #if, and only the tables are built.
#define DV_CRC_CLMUL 1
#include <immintrin.h>
#endif

namespace tovri {

namespace {

struct Tables {
    // t[s][v] is the effect of byte v once s further zero bytes have followed it; t[0] is the
    // ordinary bytewise table.
    uint32_t t[8][256];
};

constexpr Tables makeTables() {
    Tables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // One step per bit, lowest bit first. For i = 128, seven shifts bring c to 1 and the
        // eighth gives 0xEDB88320 itself, so t[0][128] is 0xEDB88320.
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables.t[0][i] = c;
    }
    for (int i = 0; i < 256; ++i)
        for (int s = 1; s < 8; ++s)
            tables.t[s][i] = (tables.t[s - 1][i] >> 8) ^ tables.t[0][tables.t[s - 1][i] & 0xFF];
    return tables;
}

// Built at compile time, so it is ready even for code that runs during static initialisation.
constexpr Tables kTables = makeTables();

// On the inverted state.
uint32_t sliceBy8(uint32_t c, const uint8_t* p, size_t n) {
    const auto& t = kTables.t;
    while (n >= 8) {
        uint32_t a, b;
        // memcpy allows any alignment of p. The first byte has to land in the low bits, so the
        // loop relies on little-endian loads.
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + 4, 4);
        a ^= c;
        // The first byte of the block has seven bytes after it and goes through t[7]; the last has
        // none and goes through t[0]. The old state is 32 bits wide and so touches only the first
        // four bytes.
        c = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][b & 0xFF] ^
            t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
        p += 8;
        n -= 8;
    }
    while (n--)
        c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

#if DV_CRC_CLMUL
// Folds the remaining 16-byte blocks into x1 and reduces (Barrett) to 32 bits; n is a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) uint32_t finishFold(__m128i x1, const uint8_t* p, size_t n) {
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009ell, 0x01751997d0ll);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124ll);
    // The low half is the polynomial with all 33 terms: 0xEDB88320 shifted left by one, with bit 0
    // set, is 0x1db710641. The high half is the factor that estimates the quotient.
    const __m128i poly = _mm_set_epi64x(0x01f7011641ll, 0x01db710641ll);
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i x2, x5;
    while (n >= 16) {
        // Selector 0x00 multiplies the two low halves and 0x11 the two high ones. Together the
        // products carry x1 forward by 16 bytes, where the next block is added by XOR. x5 is taken
        // first because the next line overwrites x1.
        x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
        x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x11), _mm_loadu_si128((const __m128i*)p)), x5);
        p += 16;
        n -= 16;
    }
    // 128 bits to 64.
    x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, low32);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k5k0, 0x00), x2);
    // Barrett reduction to 32 bits.
    x2 = _mm_and_si128(x1, low32);
    // Selector 0x10 uses the high half of poly to get the quotient; the later 0x00 multiplies that
    // by the polynomial. The XOR then cancels everything but the remainder, which is left in the
    // second 32-bit lane.
    x2 = _mm_clmulepi64_si128(x2, poly, 0x10);
    x2 = _mm_and_si128(x2, low32);
    x2 = _mm_clmulepi64_si128(x2, poly, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return uint32_t(_mm_extract_epi32(x1, 1));
}

// Folds 64-byte blocks four lanes at a time, then 16-byte blocks, then reduces (Barrett) to 32 bits; on the
// inverted state; n is at least 64 and a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) uint32_t foldClmul(uint32_t c, const uint8_t* p, size_t n) {
    // A lane's next data lies 64 bytes on, past the other three lanes, so the main loop folds with
    // k1k2. k3k4 moves by 16 bytes and serves to join neighbouring lanes.
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596ll, 0x0154442bd4ll);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009ell, 0x01751997d0ll);

    __m128i x1 = _mm_loadu_si128((const __m128i*)(p + 0x00));
    __m128i x2 = _mm_loadu_si128((const __m128i*)(p + 0x10));
    __m128i x3 = _mm_loadu_si128((const __m128i*)(p + 0x20));
    __m128i x4 = _mm_loadu_si128((const __m128i*)(p + 0x30));
    // The incoming state goes into the first four bytes of data, just as sliceBy8 does it.
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(c)));
    p += 64;
    n -= 64;
    // With n = 208, the first 64 bytes are already loaded, two rounds take 128, and the last 16
    // are left to finishFold.
    while (n >= 64) {
        __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
        __m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
        __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
        __m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), _mm_loadu_si128((const __m128i*)(p + 0x00)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), _mm_loadu_si128((const __m128i*)(p + 0x10)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), _mm_loadu_si128((const __m128i*)(p + 0x20)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), _mm_loadu_si128((const __m128i*)(p + 0x30)));
        p += 64;
        n -= 64;
    }
    // Four lanes into one.
    __m128i x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
    x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x11), x2), x5);
    x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
    x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x11), x3), x5);
    x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
    x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x11), x4), x5);
    return finishFold(x1, p, n);
}

// fold512 carries the same targets as foldVpclmul so that it can be inlined there. Code compiled
// with them may run only after hasVpclmul has returned true.
#define DV_CRC_WIDE __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1")))

// Four lanes folded forward by k and the next 64 bytes added.
DV_CRC_WIDE inline __m512i fold512(__m512i z, __m512i k, const uint8_t* next) {
    // 0x96 is a three-way XOR: its set bits are 1, 2, 4 and 7, the input patterns with an odd
    // number of ones.
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(z, k, 0x00), _mm512_clmulepi64_epi128(z, k, 0x11),
                                     _mm512_loadu_si512((const void*)next), 0x96);
}

// Folds 256-byte blocks as four 512-bit registers of four lanes each, then the sixteen lanes one after another;
// on the inverted state; n is at least 256 and a multiple of 16.
DV_CRC_WIDE uint32_t foldVpclmul(uint32_t c, const uint8_t* p, size_t n) {
    // x^2080 and x^2016 (bit-reflected, shifted) in every lane.
    const __m512i k = _mm512_set_epi64(0x01322d1430ll, 0x011542778all, 0x01322d1430ll, 0x011542778all, 0x01322d1430ll,
                                       0x011542778all, 0x01322d1430ll, 0x011542778all);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009ell, 0x01751997d0ll);
    __m512i z0 = _mm512_loadu_si512((const void*)(p + 0x00));
    __m512i z1 = _mm512_loadu_si512((const void*)(p + 0x40));
    __m512i z2 = _mm512_loadu_si512((const void*)(p + 0x80));
    __m512i z3 = _mm512_loadu_si512((const void*)(p + 0xC0));
    // The zero-extending form is needed: a plain cast would leave the upper 384 bits undefined and
    // could spoil the other three lanes.
    z0 = _mm512_xor_si512(z0, _mm512_zextsi128_si512(_mm_cvtsi32_si128(int(c))));
    p += 256;
    n -= 256;
    while (n >= 256) {
        z0 = fold512(z0, k, p + 0x00);
        z1 = fold512(z1, k, p + 0x40);
        z2 = fold512(z2, k, p + 0x80);
        z3 = fold512(z3, k, p + 0xC0);
        p += 256;
        n -= 256;
    }
    // The sixteen lanes in order, each folded over the next.
    alignas(64) __m128i lanes[16];
    // This store requires the 64-byte alignment given to lanes. Steps of four keep the lanes in
    // the order of the data, on which the joining loop depends.
    _mm512_store_si512((void*)(lanes + 0), z0);
    _mm512_store_si512((void*)(lanes + 4), z1);
    _mm512_store_si512((void*)(lanes + 8), z2);
    _mm512_store_si512((void*)(lanes + 12), z3);
    __m128i x1 = lanes[0];
    for (int i = 1; i < 16; ++i) {
        __m128i x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
        x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x11), lanes[i]), x5);
    }
    // At most 240 bytes remain here, still a multiple of 16.
    return finishFold(x1, p, n);
}

bool hasClmul() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

bool hasVpclmul() {
    // hasClmul is part of the test because foldVpclmul ends in 128-bit code and finishFold.
    static const bool has = hasClmul() && __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512vl");
    return has;
}
#endif

} // namespace

uint32_t dorvikCrc32Portable(uint32_t crc, const void* data, size_t length) {
    if (!data)
        return crc;
    // Inverting on entry undoes the inversion that ended the previous call, which lets calls be
    // chained. A length of 0 therefore gives crc back unchanged, as a null pointer does.
    return ~sliceBy8(~crc, (const uint8_t*)data, length);
}

namespace {

// wide: the 512-bit fold may take lengths from 256 bytes up.
inline uint32_t crcWith(uint32_t crc, const void* data, size_t length, bool wide) {
    if (!data)
        return crc;
    const uint8_t* p = (const uint8_t*)data;
    uint32_t c = ~crc;
#if DV_CRC_CLMUL
    if (wide && length >= 256 && hasVpclmul()) {
        // Rounds down to a multiple of 16. For 300 bytes the fold takes 288; of the 12 left,
        // sliceBy8 handles 8 as a block and 4 singly.
        size_t chunk = length & ~size_t(15);
        c = foldVpclmul(c, p, chunk);
        p += chunk;
        length -= chunk;
    } else if (length >= 64 && hasClmul()) {
        size_t chunk = length & ~size_t(15);
        c = foldClmul(c, p, chunk);
        p += chunk;
        length -= chunk;
    }
#else
    (void)wide;
#endif
    return ~sliceBy8(c, p, length);
}

} // namespace

uint32_t dorvikCrc32(uint32_t crc, const void* data, size_t length) {
    return crcWith(crc, data, length, true);
}

uint32_t dorvikCrc32Narrow(uint32_t crc, const void* data, size_t length) {
    return crcWith(crc, data, length, false);
}

bool dorvikCrc32HasFold128() {
#if DV_CRC_CLMUL
    return hasClmul();
#else
    // hasClmul and hasVpclmul exist only under DV_CRC_CLMUL, so other builds answer without
    // calling them.
    return false;
#endif
}

bool dorvikCrc32HasFold512() {
#if DV_CRC_CLMUL
    return hasVpclmul();
#else
    return false;
#endif
}

} // namespace tovri
