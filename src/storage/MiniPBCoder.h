#pragma once
// Decoder of a data region of the key-value store into the key index.

#include "storage/CodedData.h"
#include "storage/DorvikIndex.h"
#include "storage/DvBuffer.h"
#include "storage/KeyValueHolder.h"

#include <vector>

namespace tovri {

class RegionReader;

class MiniPBCoder {
public:
    // Decodes into index, emptied first. The region is the store's data region: holders give offsets into it.
    // False when the walk did not end on a record boundary at the end of the region (records written after it
    // would never be read back).
    static bool decodeMap(DorvikIndex& index, const DvBuffer& region, size_t position = 0, size_t countHint = 0);
    // Decodes into index, keeping what it held (holders of the same region); the result as for decodeMap.
    static bool greedyDecodeMap(DorvikIndex& index, const DvBuffer& region, size_t position = 0);

    // decodeMap of the region as it lies in a file, size bytes from fileOffset on, read in pieces through
    // `buffer` (kept by the caller for the next load) rather than through a mapping; also gives the crc32 of the
    // region. readOk is false, and the index not to be used, when the file could not be read. With `mapped` (the
    // region's bytes in a mapping whose pages are mapped in) the bytes are read there instead of through `buffer`.
    static bool decodeFileRegion(DorvikIndex& index, int fd, uint64_t fileOffset, size_t size, size_t countHint,
                                 std::vector<uint8_t>& buffer, uint32_t& crc, bool& readOk,
                                 const uint8_t* mapped = nullptr);

private:
    MiniPBCoder(const void* region, size_t size, RegionReader* reader = nullptr);
    bool decodeOneMap(DorvikIndex& index, size_t position);

    CodedInputData m_inputData;
    const uint8_t* m_region;
    RegionReader* m_reader;
};

} // namespace tovri
