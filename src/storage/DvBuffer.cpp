/*
 * Builds, copies, moves and frees buffers that are inline, owned on the heap or borrowed. The
 * constructors choose the form, copyFrom reproduces it, and release frees an owned block and
 * leaves an empty inline buffer. Both assignments release the old contents before taking the new
 * ones.
 */
#include "storage/DvBuffer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace tovri {

// The bytes start uninitialised. A failed allocation shows as length 0, so compare length() with
// the size asked for.
DvBuffer::DvBuffer(size_t size) {
    if (size <= SmallBufferSize) {
        mType = Small;
        mSmallSize = uint8_t(size);
    } else {
        mType = Normal;
        mNormalBorrowed = 0;
        mNormal.ptr = std::malloc(size);
        mNormal.size = mNormal.ptr ? size : 0;
    }
}

DvBuffer::DvBuffer(const void* source, size_t size, DvBufferCopyFlag flag) {
    // Borrowing comes before the size test: even a 5-byte source is then referenced, not copied
    // inline, and must outlive this buffer and its copies.
    if (flag == DvBufferNoCopy) {
        mType = Normal;
        mNormalBorrowed = 1;
        mNormal.size = size;
        mNormal.ptr = const_cast<void*>(source);
        return;
    }
    if (size <= SmallBufferSize) {
        mType = Small;
        mSmallSize = uint8_t(size);
        if (size)
            std::memcpy(mSmallBytes, source, size);
        return;
    }
    mType = Normal;
    mNormalBorrowed = 0;
    mNormal.ptr = std::malloc(size);
    if (mNormal.ptr) {
        std::memcpy(mNormal.ptr, source, size);
        mNormal.size = size;
    } else {
        mNormal.size = 0;
    }
}

// Overwrites the fields without freeing anything, so an owned block must be released first.
void DvBuffer::copyFrom(const DvBuffer& other) {
    mType = other.mType;
    if (other.mType == Small) {
        mSmallSize = other.mSmallSize;
        std::memcpy(mSmallBytes, other.mSmallBytes, SmallBufferSize);
    } else if (other.mNormalBorrowed) {
        mNormalBorrowed = 1;
        mNormal.size = other.mNormal.size;
        mNormal.ptr = other.mNormal.ptr;
    } else {
        // An owned block is duplicated so that it never gets two owners.
        mNormalBorrowed = 0;
        mNormal.ptr = other.mNormal.size ? std::malloc(other.mNormal.size) : nullptr;
        mNormal.size = mNormal.ptr ? other.mNormal.size : 0;
        if (mNormal.ptr)
            std::memcpy(mNormal.ptr, other.mNormal.ptr, mNormal.size);
    }
}

DvBuffer::DvBuffer(const DvBuffer& other) {
    copyFrom(other);
}

DvBuffer& DvBuffer::operator=(const DvBuffer& other) {
    // On self-assignment release would destroy the very bytes about to be copied.
    if (this != &other) {
        release();
        copyFrom(other);
    }
    return *this;
}

DvBuffer::DvBuffer(DvBuffer&& other) noexcept {
    std::memcpy((void*)this, (const void*)&other, sizeof(DvBuffer));
    // The raw copy leaves two objects holding one block; making the source small and empty keeps
    // its destructor from freeing it.
    other.mType = Small;
    other.mSmallSize = 0;
}

DvBuffer& DvBuffer::operator=(DvBuffer&& other) noexcept {
    if (this != &other) {
        release();
        std::memcpy((void*)this, (const void*)&other, sizeof(DvBuffer));
        other.mType = Small;
        other.mSmallSize = 0;
    }
    return *this;
}

DvBuffer::~DvBuffer() {
    release();
}

void DvBuffer::release() {
    if (mType == Normal && !mNormalBorrowed && mNormal.ptr)
        std::free(mNormal.ptr);
    // Forgetting the block makes a repeated release harmless.
    mType = Small;
    mSmallSize = 0;
}

} // namespace tovri
