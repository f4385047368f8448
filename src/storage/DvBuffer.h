/*
 * A type byte selects the layout of everything after it, so mType must be read before the other
 * fields. Copies of an owned buffer are independent, while copies of a borrowed one share the same
 * outside bytes.
 */
#pragma once
// Byte buffer of the key-value store: up to 16 bytes inline, else a heap block it owns or bytes it borrows.

#include <cstddef>
#include <cstdint>

namespace tovri {

enum DvBufferCopyFlag : uint8_t {
    DvBufferCopy = 0,
    DvBufferNoCopy = 1,
};

#pragma pack(push, 1)
class DvBuffer {
public:
    enum : uint8_t { SmallBufferSize = 16 };
    enum Type : uint8_t { Small = 0, Normal = 1 };

    DvBuffer() : DvBuffer(size_t(0)) {}
    explicit DvBuffer(size_t size);
    DvBuffer(const void* source, size_t size, DvBufferCopyFlag flag);
    DvBuffer(const DvBuffer& other);
    DvBuffer& operator=(const DvBuffer& other);
    DvBuffer(DvBuffer&& other) noexcept;
    DvBuffer& operator=(DvBuffer&& other) noexcept;
    ~DvBuffer();

    size_t length() const { return mType == Small ? mSmallSize : mNormal.size; }
    // For a small buffer this points into the object itself, so the pointer does not follow a move
    // and ends with the object.
    void* getPtr() const { return mType == Small ? (void*)mSmallBytes : mNormal.ptr; }
    bool isBorrowed() const { return mType == Normal && mNormalBorrowed; }
    Type type() const { return Type(mType); }

private:
    void release();
    void copyFrom(const DvBuffer& other);

    uint8_t mType;
    // One byte serves as the inline length or the borrowed flag, depending on mType.
    union {
        uint8_t mSmallSize;
        uint8_t mNormalBorrowed;
    };
    union {
        uint8_t mSmallBytes[SmallBufferSize];
        struct {
            uint64_t size;
            void* ptr;
        } mNormal;
    };
};
#pragma pack(pop)

} // namespace tovri
