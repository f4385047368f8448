#pragma once
// Decoder of a data region of the key-value store into the key index.

#include "storage/CodedData.h"
#include "storage/DorvikIndex.h"
#include "storage/DvBuffer.h"
#include "storage/KeyValueHolder.h"

namespace tovri {

class MiniPBCoder {
public:
    // Decodes into a fresh index and swaps it with index. The region is the store's data region: holders give
    // offsets into it and the index compares keys in it. False when the walk did not end on a record boundary at
    // the end of the region (records written after it would never be read back).
    static bool decodeMap(DorvikIndex& index, const DvBuffer& region, size_t position = 0, size_t countHint = 0);
    // Decodes into index, keeping what it held (holders of the same region); the result as for decodeMap.
    static bool greedyDecodeMap(DorvikIndex& index, const DvBuffer& region, size_t position = 0);

private:
    explicit MiniPBCoder(const DvBuffer& region);
    bool decodeOneMap(DorvikIndex& index, size_t position);

    const DvBuffer& m_inputBuffer;
    CodedInputData m_inputData;
};

} // namespace tovri
