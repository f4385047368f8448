#include "bx/hash.h"

namespace bx {

namespace {

constexpr uint32_t kM = 0x5bd1e995;
constexpr int kR = 24;

inline void mmix(uint32_t& h, uint32_t k) {
    k *= kM;
    k ^= k >> kR;
    k *= kM;
    h *= kM;
    h ^= k;
}

inline uint32_t readU32(const uint8_t* p) {
    uint32_t k;
    memcpy(&k, p, 4);
    return k;
}

inline uint32_t finalMix(uint32_t h) {
    h ^= h >> 13;
    h *= kM;
    h ^= h >> 15;
    return h;
}

} // namespace

void HashMurmur2A::begin(uint32_t seed) {
    mHash = seed;
    mTail = 0;
    mCount = 0;
    mSize = 0;
}

void HashMurmur2A::mixTail(const uint8_t*& data, int32_t& len) {
    while (len > 0 && (len < 4 || mCount != 0)) {
        mTail |= uint32_t(*data++) << (mCount * 8);
        ++mCount;
        --len;
        if (mCount == 4) {
            mmix(mHash, mTail);
            mTail = 0;
            mCount = 0;
        }
    }
}

void HashMurmur2A::add(const void* data, int32_t len) {
    if (data == nullptr || len <= 0) {
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    mSize += uint32_t(len);
    mixTail(p, len);
    while (len >= 4) {
        mmix(mHash, readU32(p));
        p += 4;
        len -= 4;
    }
    mixTail(p, len);
}

uint32_t HashMurmur2A::end() {
    mmix(mHash, mTail);
    mmix(mHash, mSize);
    return finalMix(mHash);
}

uint32_t murmurHash2A(const void* data, int32_t len, uint32_t seed) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint32_t size = len > 0 ? uint32_t(len) : 0;
    uint32_t h = seed;
    int32_t left = len > 0 ? len : 0;
    while (left >= 4) {
        mmix(h, readU32(p));
        p += 4;
        left -= 4;
    }
    uint32_t t = 0;
    switch (left) {
    case 3:
        t ^= uint32_t(p[2]) << 16;
        [[fallthrough]];
    case 2:
        t ^= uint32_t(p[1]) << 8;
        [[fallthrough]];
    case 1:
        t ^= p[0];
        break;
    default:
        break;
    }
    mmix(h, t);
    mmix(h, size);
    return finalMix(h);
}

} // namespace bx
