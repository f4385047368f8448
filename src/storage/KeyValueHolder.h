#pragma once
// Index entry of one key: where its latest record lies in the data region.

#include "storage/CodedData.h"
#include "storage/DvBuffer.h"

#include <cstdint>

namespace tovri {

struct KeyValueHolder {
    uint16_t computedKVSize = 0; // key length varint + key + field length varint
    uint16_t keySize = 0;
    uint32_t valueSize = 0; // field length
    uint32_t offset = 0;    // record offset from the start of the data region

    KeyValueHolder() = default;
    KeyValueHolder(uint32_t keySize, uint32_t valueSize, uint32_t offset)
        : computedKVSize(uint16_t(keySize + pbRawVarint32Size(keySize) + pbRawVarint32Size(valueSize))),
          keySize(uint16_t(keySize)), valueSize(valueSize), offset(offset) {}

    uint32_t recordSize() const { return uint32_t(computedKVSize) + valueSize; }
    uint32_t end() const { return offset + recordSize(); }

    // Borrowed view of the record's field.
    DvBuffer toDvBuffer(const void* regionBase) const {
        return DvBuffer((uint8_t*)regionBase + offset + computedKVSize, valueSize, DvBufferNoCopy);
    }
};

// Longest key whose record header still fits the 16-bit header size (length varint + key + 5-byte field varint).
constexpr uint32_t kDorvikMaxKeyLength = 0xFFFF - 3 - 5;

} // namespace tovri
