/*
 * Queues bytes in a linked list of heap chunks, written at the tail and read from the head, so the
 * order of writes is kept. In each chunk the unread bytes start at readOffset and number
 * available; room for more lies only behind them, as space already read is not reused. Head and
 * tail are both null exactly when the queue is empty.
 */
#include "core/net/TwStream.h"

#include "common/private/Memory.h"

#include <algorithm>
#include <cstring>

namespace tovri {
namespace net {

TwStream::~TwStream() {
    clear();
}

void TwStream::clear() {
    while (Chunk* c = mHead) {
        mHead = c->next;
        memory::Free(c->buffer);
        delete c;
    }
    // A stale tail would make the next small write go into freed memory.
    mTail = nullptr;
}

TwStream::Chunk* TwStream::appendChunk(unsigned long capacity) {
    auto* c = new Chunk();
    c->buffer = static_cast<unsigned char*>(memory::Malloc(capacity));
    if (!c->buffer) {
        delete c;
        return nullptr;
    }
    c->capacity = capacity;
    c->prev = mTail;
    if (mTail)
        mTail->next = c;
    else
        mHead = c;
    mTail = c;
    return c;
}

// A failed allocation shows in the count: 0 for a large write, the part already stored for a small
// one. Two writes of 10000 bytes put 10000 and 6384 into the first chunk and the last 3616 into a
// second.
unsigned long TwStream::writeBuff(const unsigned char* data, unsigned long size) {
    if (size == 0)
        return 0;
    if (size >= kChunkSize) {
        // The chunk is exactly full, so a later small write opens a new one behind it.
        Chunk* c = appendChunk(size);
        if (!c)
            return 0;
        std::memcpy(c->buffer, data, size);
        c->available = size;
        return size;
    }
    unsigned long done = 0;
    while (done < size) {
        Chunk* c = mTail;
        if (!c || c->capacity - c->readOffset - c->available == 0) {
            c = appendChunk(kChunkSize);
            if (!c)
                return done;
        }
        const unsigned long room = c->capacity - c->readOffset - c->available;
        const unsigned long n = std::min(room, size - done);
        std::memcpy(c->buffer + c->readOffset + c->available, data + done, n);
        c->available += n;
        done += n;
    }
    return done;
}

unsigned long TwStream::readBuff(unsigned char* out, unsigned long size) {
    unsigned long done = 0;
    while (done < size && mHead) {
        Chunk* c = mHead;
        const unsigned long n = std::min(c->available, size - done);
        std::memcpy(out + done, c->buffer + c->readOffset, n);
        c->readOffset += n;
        c->available -= n;
        done += n;
        // Freeing a chunk as soon as it is drained means the head holds unread bytes at the start
        // of each round, so the loop always advances.
        if (c->available == 0) {
            mHead = c->next;
            if (mHead)
                mHead->prev = nullptr;
            else
                mTail = nullptr;
            memory::Free(c->buffer);
            delete c;
        }
    }
    return done;
}

unsigned long TwStream::size() const {
    unsigned long total = 0;
    for (const Chunk* c = mHead; c; c = c->next)
        total += c->available;
    return total;
}

} // namespace net
} // namespace tovri
