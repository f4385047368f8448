#pragma once
// Varint and length-prefixed byte readers and writers over a memory range.

#include "storage/DvBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovri {

struct KeyValueHolder;

// Size of the base-128 varint of an unsigned 32-bit value.
constexpr uint32_t pbRawVarint32Size(uint32_t value) {
    return value < 0x80 ? 1 : value < 0x4000 ? 2 : value < 0x200000 ? 3 : value < 0x10000000 ? 4 : 5;
}
constexpr uint32_t pbRawVarint32Size(int32_t value) {
    return pbRawVarint32Size(uint32_t(value));
}

class CodedInputData {
public:
    CodedInputData(const void* ptr, size_t size) : m_ptr((const uint8_t*)ptr), m_size(size), m_position(0) {}
    // Reads from a window of the input: ptr holds its bytes from position `base` on. Positions and the size stay
    // those of the whole input; the caller keeps every byte it reads next inside the window.
    void setWindow(const void* ptr, size_t base) {
        m_ptr = (const uint8_t*)ptr;
        m_base = base;
    }
    explicit CodedInputData(const DvBuffer& buffer) : CodedInputData(buffer.getPtr(), buffer.length()) {}

    void seek(size_t n) {
        if (m_position + n <= m_size)
            m_position += n;
    }
    bool isAtEnd() const { return m_position >= m_size; }
    // Set once a varint ran out of bytes part-way or had more than ten bytes.
    bool hasMalformedVarint() const { return m_malformed; }
    size_t position() const { return m_position; }
    size_t size() const { return m_size; }

    int32_t readRawVarint32(int32_t defaultValue) {
        if (m_position < m_size) { // one byte: the common case, inline
            uint8_t b = *at();
            if (!(b & 0x80)) {
                ++m_position;
                return b;
            }
        }
        return readLongVarint32(defaultValue);
    }
    int32_t readInt32(int32_t defaultValue) { return readRawVarint32(defaultValue); }

    // Length varint then bytes; the default when the length is negative or runs past the end (the position is
    // then just after the length).
    std::string readString(const std::string& defaultValue);
    // The same; sets holder.offset to the position of the length and, on success, holder.keySize.
    std::string readString(KeyValueHolder& holder, const std::string& defaultValue);
    // The forms above that fill out and report success instead of taking a default.
    bool tryReadString(std::string& out);
    bool tryReadString(KeyValueHolder& holder, std::string& out);
    // The same as a view into the input, without copying.
    bool tryReadKey(KeyValueHolder& holder, std::string_view& out);
    // Reads a field's length varint and skips its bytes; records its sizes in the holder (0 when it runs past).
    void readData(KeyValueHolder& holder);

private:
    const uint8_t* at() const { return m_ptr + (m_position - m_base); }
    int32_t readLongVarint32(int32_t defaultValue);
    // Length varint then a view of that many bytes, skipped; false when the length is negative or runs past the end.
    bool tryReadBytes(std::string_view& out);

    const uint8_t* m_ptr;
    size_t m_size;
    size_t m_position;
    size_t m_base = 0; // position of m_ptr[0]
    bool m_malformed = false;
};

class CodedOutputData {
public:
    CodedOutputData(void* ptr, size_t size) : m_ptr((uint8_t*)ptr), m_size(size), m_position(0) {}

    uint8_t* curWritePointer() const { return m_ptr + m_position; }
    size_t spaceLeft() const { return m_size > m_position ? m_size - m_position : 0; }
    size_t position() const { return m_position; }
    size_t size() const { return m_size; }
    void seek(size_t n) {
        if (m_position + n <= m_size)
            m_position += n;
    }
    void setPosition(size_t position) {
        if (position <= m_size)
            m_position = position;
    }

    void writeRawByte(uint8_t value) {
        if (m_position < m_size)
            m_ptr[m_position++] = value;
    }
    void writeRawVarint32(int32_t value);
    void writeInt32(int32_t value) { writeRawVarint32(value); }
    void writeRawData(const void* bytes, size_t length);
    void writeRawData(const DvBuffer& buffer) { writeRawData(buffer.getPtr(), buffer.length()); }
    void writeData(const DvBuffer& buffer);
    void writeData(const void* bytes, size_t length);

private:
    uint8_t* m_ptr;
    size_t m_size;
    size_t m_position;
};

} // namespace tovri
