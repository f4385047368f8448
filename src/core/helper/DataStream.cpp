/*
 * Keeps a growable byte buffer guarded by a mutex, and builds on it a stream that adds string
 * hints. Bytes arrive whole through setData or piecewise through the append methods, which move
 * them to a larger buffer when room runs out. The header's plain getters read without the lock, so
 * a producer must be done before others read. The hint methods share the mutex of the bytes.
 */
#include "core/helper/DataStream.h"

#include "common/private/Memory.h"
#include "core/helper/Log.h"

#include <algorithm>
#include <cstring>

namespace tovri {

BinaryData::~BinaryData() {
    mMutex.lock();
    tovri::memory::Free(mData);
    mData = nullptr;
    mLength = mCapacity = 0;
    mMutex.unlock();
}

void BinaryData::setData(const void* data, unsigned len, bool adopt) {
    bx::MutexScope lock(mMutex);
    if (adopt) {
        // Adopting the buffer already held must not free it; just the length and capacity are set
        // anew.
        if (data != mData) {
            tovri::memory::Free(mData);
        }
        mData = static_cast<uint8_t*>(const_cast<void*>(data));
        mLength = mCapacity = mData ? len : 0;
        return;
    }
    if (len == 0 || !data) {
        tovri::memory::Free(mData);
        mData = nullptr;
        mLength = mCapacity = 0;
        return;
    }
    // The source may point into this very buffer, hence memmove here and, below, the copy before
    // the old buffer is freed. A new buffer gets exactly len bytes with no spare one, so an append
    // right after it reallocates.
    if (mCapacity >= len) {
        memmove(mData, data, len);
    } else {
        uint8_t* buffer = static_cast<uint8_t*>(tovri::memory::Malloc(len));
        memcpy(buffer, data, len);
        tovri::memory::Free(mData);
        mData = buffer;
        mCapacity = len;
    }
    mLength = len;
}

void BinaryData::appendData(const void* data, unsigned len) {
    if (!data || len == 0) {
        return;
    }
    bx::MutexScope lock(mMutex);
    // Summed in 64 bits so that it cannot wrap. The cap also keeps the doubled capacity within 32
    // bits: 0x7FFFFFFF * 2 is 0xFFFFFFFE.
    const uint64_t needed = uint64_t(mLength) + len;
    if (needed > 0x7FFFFFFFu) {
        TW_LOGE("BinaryData::appendData refused: %u + %u bytes", mLength, len);
        return;
    }
    // One byte always stays free after the bytes, where a reader may put a terminating zero.
    if (mCapacity < needed + 1) {
        const uint32_t capacity = uint32_t(needed * 2);
        uint8_t* buffer = static_cast<uint8_t*>(tovri::memory::Malloc(capacity));
        if (mLength) {
            memcpy(buffer, mData, mLength);
        }
        // The source may lie inside the old buffer: copy it before that buffer goes.
        memcpy(buffer + mLength, data, len);
        tovri::memory::Free(mData);
        mData = buffer;
        mCapacity = capacity;
    } else {
        memmove(mData + mLength, data, len);
    }
    mLength = uint32_t(needed);
}

bool BinaryData::appendBounded(const void* data, unsigned len, uint32_t limit) {
    if (!data || len == 0)
        return true;
    bx::MutexScope lock(mMutex);
    const uint64_t needed = uint64_t(mLength) + len;
    if (needed > limit || needed > 0x7FFFFFFEu)
        return false;
    if (mCapacity < needed + 1) {
        // needed is at most limit here, so limit + 1 still leaves the spare byte. With limit 100,
        // a full buffer of 60 bytes and 20 more, needed is 80 and the capacity min(160, 101) =
        // 101; a further 20 bytes then fit without a new buffer.
        const uint64_t capacity = std::min<uint64_t>(needed * 2, uint64_t(limit) + 1);
        uint8_t* buffer = static_cast<uint8_t*>(tovri::memory::Malloc(size_t(capacity)));
        // The old buffer and length are still untouched at this point, so a failed allocation
        // loses no bytes.
        if (!buffer)
            return false;
        if (mLength)
            memcpy(buffer, mData, mLength);
        memcpy(buffer + mLength, data, len);
        tovri::memory::Free(mData);
        mData = buffer;
        mCapacity = uint32_t(capacity);
    } else {
        memmove(mData + mLength, data, len);
    }
    mLength = uint32_t(needed);
    return true;
}

void BinaryData::reserve(unsigned len) {
    bx::MutexScope lock(mMutex);
    // Past this test the new buffer is larger than the old one, so the bytes held fit into it. A
    // failed allocation below changes nothing, and later appends grow the buffer themselves.
    if (len >= 0x7FFFFFFFu || mCapacity >= uint64_t(len) + 1)
        return;
    uint8_t* buffer = static_cast<uint8_t*>(tovri::memory::Malloc(len + 1));
    if (!buffer)
        return;
    if (mLength)
        memcpy(buffer, mData, mLength);
    tovri::memory::Free(mData);
    mData = buffer;
    mCapacity = len + 1;
}

DataStream::Counter DataStream::sCounter;

DataStream::DataStream() {
    sCounter.live.fetch_add(1);
    sCounter.created.fetch_add(1);
}

DataStream::~DataStream() {
    mMutex.lock();
    delete mHints;
    mHints = nullptr;
    mMutex.unlock();
    sCounter.live.fetch_sub(1);
}

KVMap* DataStream::getHints() {
    bx::MutexScope lock(mMutex);
    if (!mHints) {
        mHints = new KVMap();
    }
    // The lock covers the creation only. The pointer stays good until the stream is destroyed,
    // since the map is not replaced once made.
    return mHints;
}

void DataStream::setHint(const stringT& key, const stringT& value) {
    bx::MutexScope lock(mMutex);
    if (!mHints) {
        mHints = new KVMap();
    }
    mHints->set(key, value);
}

stringT DataStream::getHint(const stringT& key) {
    bx::MutexScope lock(mMutex);
    // Reading makes no map: a stream without hints answers with the empty string.
    return mHints ? mHints->get(key) : stringT();
}

KVMap::Map DataStream::copyHints() {
    bx::MutexScope lock(mMutex);
    return mHints ? mHints->map() : KVMap::Map();
}

stringT DataStream::toString() const {
    bx::MutexScope lock(const_cast<bx::Mutex&>(mMutex));
    // Built from pointer and length, because the buffer need not end in a zero.
    return mLength ? stringT(reinterpret_cast<const char*>(mData), mLength) : stringT();
}

} // namespace tovri
