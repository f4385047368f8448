#pragma once
// A first-in first-out list of byte chunks: what a TCP socket has still to send. Owned by the socket's thread.

#include "core/helper/ReferrenceObject.h"

#include <cstddef>
#include <cstdint>

namespace tovri {
namespace net {

class TwStream {
public:
    // The capacity of a chunk made for small writes.
    static constexpr unsigned long kChunkSize = 16384;

    struct Chunk {
        Chunk* prev = nullptr;
        Chunk* next = nullptr;
        unsigned char* buffer = nullptr;
        unsigned long readOffset = 0;
        // Written and not read yet.
        unsigned long available = 0;
        unsigned long capacity = 0;
    };

    TwStream() = default;
    ~TwStream();
    TwStream(const TwStream&) = delete;
    TwStream& operator=(const TwStream&) = delete;

    // Appends bytes: a write of a chunk's size or more gets a chunk of its own, smaller ones fill the tail chunk
    // and then new chunks. Answers the count.
    unsigned long writeBuff(const unsigned char* data, unsigned long size);
    // Moves up to size queued bytes into out; chunks read to their end go. Answers the count.
    unsigned long readBuff(unsigned char* out, unsigned long size);
    bool empty() const { return !mHead; }
    // Bytes queued.
    unsigned long size() const;
    const Chunk* head() const { return mHead; }
    void clear();

private:
    Chunk* appendChunk(unsigned long capacity);

    Chunk* mHead = nullptr;
    Chunk* mTail = nullptr;
};

} // namespace net
} // namespace tovri
