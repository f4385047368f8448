#pragma once
// CRC-32 (the gzip polynomial), giving the values of zlib's crc32: carry-less multiplication where the processor
// has it, slicing by eight bytes otherwise.

#include <cstddef>
#include <cstdint>

namespace tovri {

// Continues crc over the bytes; start from 0.
uint32_t dorvikCrc32(uint32_t crc, const void* data, size_t length);
// The table-driven form alone (for tests).
uint32_t dorvikCrc32Portable(uint32_t crc, const void* data, size_t length);
// Without the 512-bit fold: the 128-bit fold where the processor has it, else the table (for tests).
uint32_t dorvikCrc32Narrow(uint32_t crc, const void* data, size_t length);
// Whether dorvikCrc32Narrow uses the 128-bit fold, and whether dorvikCrc32 uses the 512-bit one from 256 bytes.
bool dorvikCrc32HasFold128();
bool dorvikCrc32HasFold512();

} // namespace tovri
