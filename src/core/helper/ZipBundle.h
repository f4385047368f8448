#pragma once
// Unpacking zip bundles held in memory into a directory (runs on a worker thread).

#include "common/private/stringT.h"
#include "core/helper/DataStream.h"

namespace tovri {

enum EZipResult {
    kZipOk = 0,
    kZipDestDirFailed = -1,  // creating the destination directory failed
    kZipNotAnArchive = -2,   // the stream is not a readable zip archive
    kZipStatFailed = -3,     // reading an entry's statistics failed
    kZipMakeDirFailed = -4,  // creating the directory of a directory entry failed
    kZipExtractFailed = -5,  // extracting an entry failed
    kZipOpenFileFailed = -6, // opening an entry's file for writing failed
};

// Unpacks every entry of the archive into destDir. Entries with an absolute name, a ".." segment or a
// symbolic link are skipped, as are files under "__MACOSX/". progress (may be null) gets index / count
// before each entry.
int unzipBundleRes(const ObjectPtr<DataStream>& stream, const stringT& destDir, void (*progress)(float));

} // namespace tovri
