#pragma once
// Decoder of a data region of the key-value store into the key index.

#include "storage/CodedData.h"
#include "storage/DvBuffer.h"
#include "storage/KeyValueHolder.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tovri {

// Byte-exact key hashing, so lookups by a borrowed view allocate nothing.
struct DorvikKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>()(key); }
};

// Latest record of each live key.
using DorvikIndex = std::unordered_map<std::string, KeyValueHolder, DorvikKeyHash, std::equal_to<>>;

class MiniPBCoder {
public:
    // Decodes into a fresh map and swaps it with index. False when the walk did not end on a record
    // boundary at the end of the region (records written after it would never be read back).
    static bool decodeMap(DorvikIndex& index, const DvBuffer& region, size_t position = 0);
    // Decodes into index, keeping what it held; the result as for decodeMap.
    static bool greedyDecodeMap(DorvikIndex& index, const DvBuffer& region, size_t position = 0);

private:
    explicit MiniPBCoder(const DvBuffer& region);
    bool decodeOneMap(DorvikIndex& index, size_t position);

    const DvBuffer& m_inputBuffer;
    CodedInputData m_inputData;
};

} // namespace tovri
