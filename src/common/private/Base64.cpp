/*
 * Converts bytes to base64 text and back through two tables built at compile time. Encoding turns
 * three bytes into two table lookups and pads the tail. Decoding takes clean groups of four
 * characters in a fast loop and falls back to one character at a time around whitespace, the end
 * of the text or a stop byte.
 */
#include "common/private/Base64.h"

#include <cstdint>
#include <cstring>

namespace bxutil {

const stringT kBase64Chars("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");

namespace {

// The alphabet again as a plain array: encoding must not depend on the order of static initialisers.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Real values are 0 to 63, so both markers have bit 6 set and one comparison with 64 tells them
// from data.
constexpr uint8_t kSkip = 64; // space, tab, line feed, carriage return
constexpr uint8_t kStop = 65; // "=" and every other byte outside the alphabet

struct DecodeTable {
    uint8_t value[256];
    constexpr DecodeTable() : value() {
        // Every byte starts as a stop; the alphabet and the four whitespace bytes then overwrite
        // their own entries.
        for (int i = 0; i < 256; ++i) {
            value[i] = kStop;
        }
        for (int i = 0; i < 64; ++i) {
            value[(unsigned char)kAlphabet[i]] = uint8_t(i);
        }
        value[(unsigned char)' '] = value[(unsigned char)'\t'] = kSkip;
        value[(unsigned char)'\n'] = value[(unsigned char)'\r'] = kSkip;
    }
};

constexpr DecodeTable kDecode;

// Two output characters per 12 input bits.
struct EncodeTable {
    // The upper six bits of the index choose the first character and the lower six the second:
    // 0x4D6 gives 19 and 22, "TW".
    char pair[4096][2];
    constexpr EncodeTable() : pair() {
        for (int i = 0; i < 4096; ++i) {
            pair[i][0] = kAlphabet[i >> 6];
            pair[i][1] = kAlphabet[i & 0x3F];
        }
    }
};

constexpr EncodeTable kEncode;

} // namespace

stringT base64Encode(const char* bytes, unsigned long length) {
    stringT out;
    if (!bytes || length == 0 || length > 0xBFFFFFFFul) {
        return out;
    }
    // Rounds up to whole groups of four: 3 bytes need 4 characters, 4 bytes need 8.
    const unsigned long outLen = (length + 2) / 3 * 4;
    out.resize(outLen);
    char* o = out.data();
    const unsigned char* in = (const unsigned char*)bytes;
    unsigned long i = 0;
    for (; i + 2 < length; i += 3) {
        // "Man" packs to 0x4D616E; its halves 0x4D6 and 0x16E look up "TW" and "Fu".
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        memcpy(o, kEncode.pair[v >> 12], 2);
        memcpy(o + 2, kEncode.pair[v & 0xFFF], 2);
        o += 4;
    }
    // One or two bytes remain, and the missing ones count as zero bits: "M" becomes "TQ==" and
    // "Ma" becomes "TWE=".
    if (i < length) {
        unsigned v = unsigned(in[i]) << 16;
        if (i + 1 < length) {
            v |= unsigned(in[i + 1]) << 8;
        }
        o[0] = kAlphabet[(v >> 18) & 0x3F];
        o[1] = kAlphabet[(v >> 12) & 0x3F];
        o[2] = i + 1 < length ? kAlphabet[(v >> 6) & 0x3F] : '=';
        o[3] = '=';
    }
    return out;
}

stringT base64Decode(const char* text, unsigned long length) {
    stringT out;
    if (!text || length == 0) {
        return out;
    }
    if (length > 0xFFFFFFF0ul) {
        length = 0xFFFFFFF0ul; // the engine string holds at most 4 GiB
    }
    // An upper bound, trimmed at the end: 7 characters reserve 6 bytes and yield at most 5.
    out.resize(length / 4 * 3 + 3);
    unsigned char* o = (unsigned char*)out.data();
    const unsigned char* in = (const unsigned char*)text;
    const unsigned char* end = in + length;
    unsigned quad = 0;
    int pending = 0;
    while (in < end) {
        // Whole groups of four alphabet bytes at a time.
        if (pending == 0) {
            while (end - in >= 4) {
                const unsigned a = kDecode.value[in[0]], b = kDecode.value[in[1]];
                const unsigned c = kDecode.value[in[2]], d = kDecode.value[in[3]];
                // The OR has bit 6 set if any of the four is a marker. The break consumes nothing,
                // so the loop below reads the same characters singly.
                if ((a | b | c | d) >= 64) {
                    break;
                }
                const unsigned v = (a << 18) | (b << 12) | (c << 6) | d;
                o[0] = (unsigned char)(v >> 16);
                o[1] = (unsigned char)(v >> 8);
                o[2] = (unsigned char)v;
                o += 3;
                in += 4;
            }
            if (in == end) {
                break;
            }
        }
        const uint8_t v = kDecode.value[*in++];
        // quad and pending stay as they are, so a group may continue across a line break.
        if (v == kSkip) {
            continue;
        }
        if (v == kStop) {
            break;
        }
        quad = (quad << 6) | v;
        if (++pending == 4) {
            *o++ = (unsigned char)(quad >> 16);
            *o++ = (unsigned char)(quad >> 8);
            *o++ = (unsigned char)quad;
            quad = 0;
            pending = 0;
        }
    }
    // k pending characters (2 or 3) give k - 1 bytes; one alone gives none.
    if (pending >= 2) {
        // Moves the bits to where a full group would have them: "TQ" gives 0x4D0, shifted by 12 to
        // 0x4D0000, whose top byte is "M". Padding is not needed for this.
        quad <<= 6 * (4 - pending);
        *o++ = (unsigned char)(quad >> 16);
        if (pending == 3) {
            *o++ = (unsigned char)(quad >> 8);
        }
    }
    // Nothing may resize out before this point, since o points into its buffer.
    out.resize(size_t(o - (unsigned char*)out.data()));
    return out;
}

} // namespace bxutil
