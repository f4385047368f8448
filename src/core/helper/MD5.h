#pragma once
// MD5 digests (RFC 1321) over buffers and files; raw 16 bytes or 32 upper-case hex digits.

#include "common/private/stringT.h"

struct MD5Context {
    unsigned char buffer[64]; // pending input block
    unsigned state[4];        // chaining words A, B, C, D
    unsigned count[2];        // message length in bits: low, high
};

void MD5Update(MD5Context* ctx, const unsigned char* data, unsigned len);
void MD5Transform(unsigned* state, const unsigned* block);
// Writes 16 bytes, then clears the whole context.
void MD5Final(unsigned char* digest, MD5Context* ctx);

// 16 raw bytes become 32 hex digits ("0"-"9", "A"-"F"); 32 bytes are copied; any other length gives "".
void Md5_16To32(const stringT& in, stringT& out);

class MD5 {
public:
    MD5() { init(); }

    void init();
    void append(void* data, int len);
    void finish(unsigned char* digest);

    // A null pointer or len <= 0 digests nothing: the digest is then 16 zero bytes.
    static void sumBuffer(const unsigned char* data, int len, stringT& out, bool hex);
    // -3 (out unchanged) when the path cannot be opened, is not a regular file (a folder, FIFO or
    // device) or cannot be read; 0 otherwise. Never blocks on the open.
    static int sumFile(const stringT& path, stringT& out, bool hex);

private:
    MD5Context mCtx;
};
