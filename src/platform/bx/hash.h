#pragma once

#include "bx/string.h"

#include <cstdint>
#include <cstring>

namespace bx {

// MurmurHash2A, 32-bit, fed incrementally; gives the same value as the one-shot function for the
// same bytes and seed whatever the chunking. Stored ids depend on it: do not change.
class HashMurmur2A {
public:
    void begin(uint32_t seed = 0);
    void add(const void* data, int32_t len);
    template <typename T> void add(const T& value) { add(&value, int32_t(sizeof(T))); }
    uint32_t end();

private:
    void mixTail(const uint8_t*& data, int32_t& len);

    uint32_t mHash = 0;
    uint32_t mTail = 0;
    uint32_t mCount = 0;
    uint32_t mSize = 0;
};

// One-shot MurmurHash2A of len bytes.
uint32_t murmurHash2A(const void* data, int32_t len, uint32_t seed = 0);

// hash<HashMurmur2A>(bytes, size): the hash of the bytes with seed 0.
template <typename HashT> uint32_t hash(const void* data, uint32_t size) {
    HashT hasher;
    hasher.begin();
    hasher.add(data, int32_t(size));
    return hasher.end();
}

// The hash of the bytes of a view.
template <typename HashT> uint32_t hash(const StringView& text) {
    return hash<HashT>(text.getPtr(), uint32_t(text.getLength()));
}

// The hash of a zero-terminated text (without its zero).
template <typename HashT> uint32_t hash(const char* text) {
    return hash<HashT>(text, text == nullptr ? 0 : uint32_t(strlen(text)));
}

} // namespace bx
