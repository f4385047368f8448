/*
 * Reads and writes integers of seven bits per byte, low bits first, and byte runs preceded by such
 * a length. Reading never throws: bad input shows as false, a default or zero sizes, and the
 * malformed flag records a broken varint. The string and key readers all go through tryReadBytes,
 * while readData completes a holder that tryReadKey has started. Writers drop what does not fit.
 */
#include "storage/CodedData.h"

#include "storage/KeyValueHolder.h"

#include <cstring>

namespace tovri {

int32_t CodedInputData::readLongVarint32(int32_t defaultValue) {
    // With no bytes left the result is 0, not defaultValue, and the malformed flag stays as it
    // was.
    if (m_position >= m_size)
        return 0;
    uint32_t result = 0;
    for (int i = 0; i < 5; ++i) {
        if (m_position >= m_size) {
            m_malformed = true;
            return int32_t(result);
        }
        uint8_t b = *at();
        ++m_position;
        // Each byte adds seven bits: 0xAC 0x02 gives 44 + (2 << 7) = 300. The fifth byte lands at
        // bit 28, so only its low four bits fit into the result.
        if (i < 4)
            result |= uint32_t(b & 0x7F) << (7 * i);
        else
            result |= uint32_t(b) << 28;
        if (!(b & 0x80))
            return int32_t(result);
    }
    // Fifth byte had its top bit set: skip up to five more continuation bytes.
    for (int i = 0; i < 5; ++i) {
        // The result is already complete. These bytes are the upper part of a longer encoding,
        // such as a negative number widened to 64 bits, which takes ten bytes.
        if (m_position >= m_size) {
            m_malformed = true;
            return int32_t(result);
        }
        uint8_t b = *at();
        ++m_position;
        if (!(b & 0x80))
            return int32_t(result);
    }
    m_malformed = true;
    return defaultValue;
}

std::string CodedInputData::readString(const std::string& defaultValue) {
    std::string out;
    if (tryReadString(out))
        return out;
    return defaultValue;
}

std::string CodedInputData::readString(KeyValueHolder& holder, const std::string& defaultValue) {
    std::string out;
    if (tryReadString(holder, out))
        return out;
    return defaultValue;
}

bool CodedInputData::tryReadBytes(std::string_view& out) {
    int32_t length = readRawVarint32(-1);
    // Compared with the bytes left, not by adding to the position, so a huge length can't
    // overflow. The view points into the input and is valid only as long as that memory.
    if (length >= 0 && size_t(length) <= m_size - m_position) {
        out = std::string_view((const char*)at(), size_t(length));
        m_position += size_t(length);
        return true;
    }
    return false;
}

bool CodedInputData::tryReadString(std::string& out) {
    std::string_view bytes;
    if (!tryReadBytes(bytes))
        return false;
    out.assign(bytes.data(), bytes.size());
    return true;
}

bool CodedInputData::tryReadString(KeyValueHolder& holder, std::string& out) {
    std::string_view bytes;
    if (!tryReadKey(holder, bytes))
        return false;
    out.assign(bytes.data(), bytes.size());
    return true;
}

bool CodedInputData::tryReadKey(KeyValueHolder& holder, std::string_view& out) {
    // Set before the read, so it marks the key's length varint, which readData measures from.
    holder.offset = uint32_t(m_position);
    if (!tryReadBytes(out))
        return false;
    holder.keySize = uint16_t(out.size());
    return true;
}

void CodedInputData::readData(KeyValueHolder& holder) {
    int32_t length = readRawVarint32(-1);
    if (length < 0 || size_t(length) > m_size - m_position) {
        holder.computedKVSize = 0;
        holder.valueSize = 0;
        return;
    }
    // Needs the holder that tryReadKey filled just before. With offset 100, a 3-byte key and a
    // 5-byte value, the value starts at 105: the header is 5, valueSize is 5 and the position ends
    // at 110.
    size_t header = m_position - holder.offset;
    if (header > 0xFFFF) {
        // Over-long varints: the 16-bit header size could not locate the field.
        holder.computedKVSize = 0;
        holder.valueSize = 0;
        m_position += size_t(length);
        return;
    }
    holder.computedKVSize = uint16_t(header);
    holder.valueSize = uint32_t(length);
    m_position += size_t(length);
}

void CodedOutputData::writeRawVarint32(int32_t value) {
    // Unsigned, because a negative value would otherwise fail the loop test at once. 300 is
    // written as 0xAC 0x02, and -1 takes five bytes.
    uint32_t v = uint32_t(value);
    while (v >= 0x80) {
        writeRawByte(uint8_t((v & 0x7F) | 0x80));
        v >>= 7;
    }
    writeRawByte(uint8_t(v));
}

void CodedOutputData::writeRawData(const void* bytes, size_t length) {
    if (length == 0)
        return;
    // All or nothing: a run that does not fit is left out whole and the position stays.
    if (m_position + length <= m_size) {
        std::memmove(m_ptr + m_position, bytes, length);
        m_position += length;
    }
}

void CodedOutputData::writeData(const void* bytes, size_t length) {
    // Takes pbRawVarint32Size(length) + length bytes in all, so 200 bytes need 202.
    writeRawVarint32(int32_t(length));
    writeRawData(bytes, length);
}

void CodedOutputData::writeData(const DvBuffer& buffer) {
    writeData(buffer.getPtr(), buffer.length());
}

} // namespace tovri
