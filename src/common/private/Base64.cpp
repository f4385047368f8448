#include "common/private/Base64.h"

namespace bxutil {

const stringT kBase64Chars("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");

namespace {

// The alphabet again as a plain array: encoding must not depend on the order of static initialisers.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int decodeValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

} // namespace

stringT base64Encode(const char* bytes, unsigned long length) {
    stringT out;
    if (!bytes || length == 0) {
        return out;
    }
    const unsigned long outLen = (length + 2) / 3 * 4;
    char* buffer = (char*)tovri::memory::Malloc(outLen);
    const unsigned char* in = (const unsigned char*)bytes;
    unsigned long o = 0, i = 0;
    for (; i + 2 < length; i += 3) {
        unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        buffer[o++] = kAlphabet[(v >> 18) & 0x3F];
        buffer[o++] = kAlphabet[(v >> 12) & 0x3F];
        buffer[o++] = kAlphabet[(v >> 6) & 0x3F];
        buffer[o++] = kAlphabet[v & 0x3F];
    }
    if (i < length) {
        unsigned v = unsigned(in[i]) << 16;
        if (i + 1 < length) {
            v |= unsigned(in[i + 1]) << 8;
        }
        buffer[o++] = kAlphabet[(v >> 18) & 0x3F];
        buffer[o++] = kAlphabet[(v >> 12) & 0x3F];
        buffer[o++] = i + 1 < length ? kAlphabet[(v >> 6) & 0x3F] : '=';
        buffer[o++] = '=';
    }
    out.append(buffer, (unsigned)o);
    tovri::memory::Free(buffer);
    return out;
}

stringT base64Decode(const char* text, unsigned long length) {
    stringT out;
    if (!text || length == 0) {
        return out;
    }
    char* buffer = (char*)tovri::memory::Malloc(length / 4 * 3 + 3);
    unsigned long o = 0;
    unsigned quad = 0;
    int pending = 0;
    for (unsigned long i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            continue;
        }
        int v = decodeValue(c);
        if (v < 0) {
            break; // "=" and every byte outside the alphabet end the input
        }
        quad = (quad << 6) | unsigned(v);
        if (++pending == 4) {
            buffer[o++] = (char)(quad >> 16);
            buffer[o++] = (char)(quad >> 8);
            buffer[o++] = (char)quad;
            quad = 0;
            pending = 0;
        }
    }
    if (pending >= 2) {
        quad <<= 6 * (4 - pending);
        buffer[o++] = (char)(quad >> 16);
        if (pending == 3) {
            buffer[o++] = (char)(quad >> 8);
        }
    }
    if (o > 0) {
        out.append(buffer, (unsigned)o);
    }
    tovri::memory::Free(buffer);
    return out;
}

} // namespace bxutil
