#pragma once
// Unpacking zip bundles held in memory into a directory (runs on a worker thread).

#include "common/private/stringT.h"
#include "core/helper/DataStream.h"

#include <cstdint>
#include <functional>

namespace tovri {

enum EZipResult {
    kZipOk = 0,
    kZipDestDirFailed = -1,  // creating the destination directory failed
    kZipNotAnArchive = -2,   // the stream is not a readable zip archive
    kZipStatFailed = -3,     // reading an entry's statistics failed
    kZipMakeDirFailed = -4,  // creating the directory of a directory entry failed
    kZipExtractFailed = -5,  // extracting an entry failed
    kZipOpenFileFailed = -6, // opening an entry's file for writing failed
    kZipUnsafeEntry = -7,    // confined unpacking: an entry would land outside the destination
};

// What unpacking does with an entry whose name is absolute or climbs out ("..") and with a symbolic link:
// skip it and go on, or refuse the whole archive before anything is written.
enum class ZipUnsafeEntries { kSkip, kRejectArchive };

// Limits of unpacking (process-wide, safe from any thread): bytes of one entry, bytes of all entries of
// one archive, the ratio of an entry's size to its compressed size, and the number of entries.
constexpr uint64_t kZipDefaultMaxEntryBytes = uint64_t(256) << 20; // 256 MiB
constexpr uint64_t kZipDefaultMaxTotalBytes = uint64_t(1) << 30;   // 1 GiB
constexpr uint64_t kZipDefaultMaxRatio = 1000;
constexpr uint64_t kZipDefaultMaxEntries = 65536;
struct ZipLimits {
    uint64_t maxEntryBytes;
    uint64_t maxTotalBytes;
    uint64_t maxRatio;
    uint64_t maxEntries;
};
void setZipLimits(uint64_t maxEntryBytes, uint64_t maxTotalBytes, uint64_t maxRatio,
                  uint64_t maxEntries = kZipDefaultMaxEntries);
ZipLimits zipLimits();

// Unpacks every entry of the archive into destDir. Entries with an absolute name, a ".." segment or a
// symbolic link are skipped, as are files under "__MACOSX/". progress (may be null) gets index / count
// before each entry. Each file is streamed to disk; an entry past a limit is refused (-5) before it is
// inflated, an entry whose data is corrupt or inflates past its claimed size fails with -5, one that
// cannot be opened or written with -6. An archive of more entries than the limit fails with -5 before
// anything is written. A failed entry leaves no file behind and is named in the log.
int unzipBundleRes(const ObjectPtr<DataStream>& stream, const stringT& destDir, void (*progress)(float));
// Names an entry (as the archive has it) that the caller does not let land; with kRejectArchive only.
using ZipEntryRefusal = std::function<bool(const char* name)>;

// The same; with kRejectArchive every entry is checked before anything is written (destDir included): an
// unsafe entry, or one that refused names, gives -7, an entry past a size limit -5, and the destination stays
// untouched.
int unzipBundleRes(const ObjectPtr<DataStream>& stream, const stringT& destDir, void (*progress)(float),
                   ZipUnsafeEntries unsafe, const ZipEntryRefusal& refused = ZipEntryRefusal());

// Whether an entry name would write outside the destination: absolute ("/x", "\\x", "C:x") or with a
// ".." segment (either slash separates).
bool isUnsafeZipEntryName(const char* name);

} // namespace tovri
