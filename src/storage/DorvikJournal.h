#pragma once
// Undo journal of a rewrite: the bytes of the data region that the packing overwrites, and the meta record
// before it. It lies beside the data file while a rewrite runs; the data file's size word holds
// kDorvikRewriteMark from the moment the first byte moves until the new meta record is complete.

#include "common/private/stringT.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovri {

// No real size word can take this value: a region is always smaller than its file.
constexpr uint32_t kDorvikRewriteMark = 0xFFFFFFFFu;
// Ids holding ':' are stored under their MD5, so no data or meta file name ends like this.
constexpr const char* kDorvikJournalSuffix = ":rewrite";
// Offsets and sizes in both files are 32-bit.
constexpr size_t kDorvikMaxFileSize = size_t(1) << 31;
constexpr size_t kDorvikMaxValueLength = (size_t(1) << 30);

struct DorvikJournal {
    uint32_t oldSequence = 0;
    uint32_t oldSizeWord = 0;
    uint8_t oldMeta[104] = {};
    uint32_t start = 0; // region offset of the saved bytes
};

// Writes the whole journal (header, saved bytes, checksum); false when any of it could not be written. With a
// source descriptor, the saved bytes are copied from that file at sourceOffset (the same bytes as `bytes`, which the
// checksum reads) inside the kernel, without reading them through the mapping.
bool writeDorvikJournal(const stringT& path, const DorvikJournal& journal, const uint8_t* bytes, size_t length,
                        int sourceFd = -1, uint64_t sourceOffset = 0);
// True for a complete journal whose checksum holds.
bool readDorvikJournal(const stringT& path, DorvikJournal& journal, std::vector<uint8_t>& bytes);
void removeDorvikJournal(const stringT& path);

} // namespace tovri
