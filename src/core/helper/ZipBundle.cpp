/*
 * Unpacks a zip archive held in memory into a directory through libzip, and keeps process-wide
 * limits on entry count, sizes and compression ratio. unzipBundleRes opens the archive over the
 * stream's own bytes, checks the entry count, then walks the entries in index order and streams
 * each file to disk. In confined mode a first pass, checkEveryEntry, must accept all entries
 * before the destination is created. Both passes apply the same name, link and size checks, and
 * the first failure ends the run with its code. Files written before that failure stay on disk.
 */
#include "core/helper/ZipBundle.h"

#include "bx/file.h"
#include "common/private/Memory.h"
#include "core/helper/Log.h"
#include "core/net/CacheMgr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace tovri {

namespace {

// For an entry made on Unix the high 16 bits of the external attributes hold the file mode.
// Attributes 0xA1FF0000 shift down to 0xA1FF, whose type bits 0xA000 are S_IFLNK.
bool isSymlink(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
        return false;
    }
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// A trailing slash settles it by name alone. Otherwise the attributes decide, read according to
// the system that made the entry: the Unix mode in the high 16 bits, or the DOS directory bit.
bool isDirectory(zip_t* archive, zip_uint64_t index, const char* name) {
    const size_t len = strlen(name);
    if (len > 0 && name[len - 1] == '/') {
        return true;
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
        return false;
    }
    if (system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFDIR) {
        return true;
    }
    return system == ZIP_OPSYS_DOS && (attributes & 0x10) != 0;
}

// Each limit is loaded where it is checked, so a size or ratio limit changed during an unpack
// applies from the next entry on. Relaxed order is enough because no other data is published
// through these values.
std::atomic<uint64_t> gMaxEntryBytes{kZipDefaultMaxEntryBytes};
std::atomic<uint64_t> gMaxTotalBytes{kZipDefaultMaxTotalBytes};
std::atomic<uint64_t> gMaxRatio{kZipDefaultMaxRatio};
std::atomic<uint64_t> gMaxEntries{kZipDefaultMaxEntries};

// Sizes an entry claims, checked before anything is inflated; the stream is held to them as well.
bool entryAcceptable(const zip_stat_t& st, uint64_t total, const char** why) {
    // libzip sets a valid bit for each field it could fill in; without both sizes the comparisons
    // below would read meaningless numbers.
    if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) {
        *why = "size unknown";
        return false;
    }
    if (st.size > gMaxEntryBytes.load(std::memory_order_relaxed)) {
        *why = "larger than the entry limit";
        return false;
    }
    const uint64_t maxTotal = gMaxTotalBytes.load(std::memory_order_relaxed);
    // Compares with the room left instead of adding, since total + st.size could wrap around.
    // Testing total first keeps the subtraction from wrapping, which matters if the limit was
    // lowered meanwhile. With a limit of 100 and 70 used, an entry of 40 exceeds the 30 left.
    if (total > maxTotal || st.size > maxTotal - total) {
        *why = "past the archive limit";
        return false;
    }
    const uint64_t ratio = gMaxRatio.load(std::memory_order_relaxed);
    // Tests size > ratio * comp_size without a product that could overflow. At ratio 1000 and 10
    // compressed bytes, 10000 passes, while 10001 gives quotient 1000 with remainder 1 and is
    // refused. The zero test comes first to guard the division; an empty entry passes whatever its
    // compressed size.
    if (st.size > 0 && (st.comp_size == 0 || st.size / st.comp_size > ratio ||
                        (st.size / st.comp_size == ratio && st.size % st.comp_size != 0))) {
        *why = "compression ratio too high";
        return false;
    }
    return true;
}

// Keeps archive faults apart from disk faults, because the caller reports them with different
// codes.
enum class Extract { Ok, ReadFailed, WriteFailed };

// Streams the entry into path, a piece at a time, never more bytes than it claims; reaching its end
// checks the CRC. On failure the file is removed.
Extract extractToFile(zip_t* archive, zip_uint64_t index, zip_uint64_t size, const stringT& path) {
    // The entry is opened before the target, so one that cannot be opened neither creates nor
    // truncates a file.
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) {
        return Extract::ReadFailed;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        zip_fclose(file);
        return Extract::WriteFailed;
    }
    constexpr size_t kPiece = 64 * 1024;
    uint8_t* piece = static_cast<uint8_t*>(tovri::memory::Malloc(kPiece));
    // Without a buffer the loop is skipped, and the cleanup below still closes both handles and
    // removes the empty file.
    Extract result = piece ? Extract::Ok : Extract::ReadFailed;
    zip_uint64_t got = 0;
    while (result == Extract::Ok) {
        // One byte more than is left, to see an entry that inflates past its claimed size.
        const zip_uint64_t want = std::min<zip_uint64_t>(kPiece, size - got + 1);
        const zip_int64_t n = zip_fread(file, piece, want);
        // The sign is tested first, since a negative n would convert to a huge unsigned number.
        // Refusing any excess here keeps got <= size, on which the subtraction in want relies.
        if (n < 0 || zip_uint64_t(n) > size - got) {
            result = Extract::ReadFailed;
            break;
        }
        if (n == 0) {
            // The stream ended early: an entry claiming 100 bytes that yields 90 is a failure, not
            // a short file.
            if (got != size) {
                result = Extract::ReadFailed;
            }
            break;
        }
        got += zip_uint64_t(n);
        // write may take only part of the piece, so it goes on from done until all n bytes are
        // out. The break on failure leaves just this inner loop; the outer one then stops on
        // result.
        for (zip_int64_t done = 0; done < n;) {
            const ssize_t w = write(fd, piece + done, size_t(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                result = Extract::WriteFailed;
                break;
            }
            done += w;
        }
    }
    tovri::memory::Free(piece);
    zip_fclose(file);
    // Some file systems report a failed write only at close. An earlier failure keeps its own
    // code.
    if (close(fd) != 0 && result == Extract::Ok) {
        result = Extract::WriteFailed;
    }
    if (result != Extract::Ok) {
        unlink(path.c_str());
    }
    return result;
}

// The stream's bytes as a read-only archive, or null.
zip_t* openArchive(const ObjectPtr<DataStream>& stream) {
    // The source made below neither copies nor frees the buffer, so the stream must stay alive and
    // unchanged until the archive is discarded.
    if (!stream || !stream->getData() || stream->getLength() == 0) {
        return nullptr;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(stream->getData(), stream->getLength(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return nullptr;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    // A successful open hands the source over to the archive; after a failed one it still belongs
    // to this function and must be freed here.
    if (!archive) {
        zip_source_free(source);
    }
    return archive;
}

bool isMacMetadata(const char* name) {
    return strncmp(name, "__MACOSX/", 9) == 0;
}

// Every entry checked before anything is written: names, links and the claimed sizes against the limits.
int checkEveryEntry(zip_t* archive, zip_int64_t count, const ZipEntryRefusal& refused) {
    uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !st.name) {
            return kZipStatFailed;
        }
        if (isUnsafeZipEntryName(st.name) || isSymlink(archive, zip_uint64_t(i))) {
            tovri::log::logV(nullptr, LG_Engine, LL_Error, "unzip: entry \"%s\" would leave the destination", st.name);
            return kZipUnsafeEntry;
        }
        // Asked with the raw name before directories and "__MACOSX/" files are passed over, so the
        // caller can refuse those too.
        if (refused && refused(st.name)) {
            tovri::log::logV(nullptr, LG_Engine, LL_Error, "unzip: entry \"%s\" would land in a refused place",
                             st.name);
            return kZipUnsafeEntry;
        }
        // These write no file data, so their sizes are neither checked nor counted. The unpacking
        // loop leaves out the same entries, which keeps both running totals equal.
        if (isDirectory(archive, zip_uint64_t(i), st.name) || isMacMetadata(st.name)) {
            continue;
        }
        const char* why = nullptr;
        if (!entryAcceptable(st, total, &why)) {
            tovri::log::logV(nullptr, LG_Engine, LL_Error, "unzip: entry \"%s\" refused: %s", st.name, why);
            return kZipExtractFailed;
        }
        total += st.size;
    }
    return kZipOk;
}

} // namespace

// A null name counts as unsafe, an empty one does not. name[1] is read only after a letter in
// name[0], so an empty name is never read past its end.
bool isUnsafeZipEntryName(const char* name) {
    if (!name) {
        return true;
    }
    if (name[0] == '/' || name[0] == '\\' || (isalpha((unsigned char)name[0]) && name[1] == ':')) {
        return true;
    }
    const char* segment = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == 0) {
            // Only a segment of exactly two dots matches: "a/../b" is unsafe, "a..b" and "a/..."
            // are not. The terminator closes a segment like a slash does, so a final ".." is found
            // too.
            if (p - segment == 2 && segment[0] == '.' && segment[1] == '.') {
                return true;
            }
            if (*p == 0) {
                return false;
            }
            segment = p + 1;
        }
    }
}

// Four separate stores, not one atomic step: a reader running at the same time may see some new
// limits beside old ones.
void setZipLimits(uint64_t maxEntryBytes, uint64_t maxTotalBytes, uint64_t maxRatio, uint64_t maxEntries) {
    gMaxEntryBytes.store(maxEntryBytes, std::memory_order_relaxed);
    gMaxTotalBytes.store(maxTotalBytes, std::memory_order_relaxed);
    gMaxRatio.store(maxRatio, std::memory_order_relaxed);
    gMaxEntries.store(maxEntries, std::memory_order_relaxed);
}

ZipLimits zipLimits() {
    return {gMaxEntryBytes.load(std::memory_order_relaxed), gMaxTotalBytes.load(std::memory_order_relaxed),
            gMaxRatio.load(std::memory_order_relaxed), gMaxEntries.load(std::memory_order_relaxed)};
}

int unzipBundleRes(const ObjectPtr<DataStream>& stream, const stringT& destDir, void (*progress)(float)) {
    return unzipBundleRes(stream, destDir, progress, ZipUnsafeEntries::kSkip);
}

int unzipBundleRes(const ObjectPtr<DataStream>& stream, const stringT& destDir, void (*progress)(float),
                   ZipUnsafeEntries unsafe, const ZipEntryRefusal& refused) {
    const bool confined = unsafe == ZipUnsafeEntries::kRejectArchive;
    // Confined unpacking touches nothing before the whole archive has passed.
    if (!confined && !CacheMgr::createDir(destDir)) {
        return kZipDestDirFailed;
    }
    zip_t* archive = openArchive(stream);
    if (!archive) {
        return kZipNotAnArchive;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    int result = kZipOk;
    // The negative case is tested before the cast, which would turn it into a huge count. This
    // stops the archive before any entry is looked at.
    if (count < 0 || uint64_t(count) > gMaxEntries.load(std::memory_order_relaxed)) {
        tovri::log::logV(nullptr, LG_Engine, LL_Error, "unzip: %lld entries refused: past the entry count limit",
                         (long long)count);
        result = kZipExtractFailed;
    } else if (confined) {
        // refused is consulted in this pass alone; with kSkip it has no effect.
        result = checkEveryEntry(archive, count, refused);
        if (result == kZipOk && !CacheMgr::createDir(destDir)) {
            result = kZipDestDirFailed;
        }
    }
    uint64_t total = 0; // bytes written so far
    for (zip_int64_t i = 0; i < count && result == kZipOk; ++i) {
        if (progress) {
            // Reports the share before the entry: four entries give 0, 0.25, 0.5 and 0.75, and 1
            // is never sent.
            progress(float(i) / float(count));
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !st.name) {
            result = kZipStatFailed;
            break;
        }
        const char* name = st.name;
        // Takes effect with kSkip; in confined mode such an entry has already failed the whole
        // archive.
        if (isUnsafeZipEntryName(name) || isSymlink(archive, zip_uint64_t(i))) {
            continue;
        }
        const stringT target = destDir + "/" + name;
        if (isDirectory(archive, zip_uint64_t(i), name)) {
            if (!CacheMgr::createDir(target)) {
                result = kZipMakeDirFailed;
            }
            continue;
        }
        const char* lastSlash = strrchr(name, '/');
        // An archive may hold "a/b/c.txt" without entries for its directories, so "a/b" is made
        // under destDir first. The result is not looked at here: if the directory is missing,
        // opening the file fails and gives kZipOpenFileFailed.
        if (lastSlash) {
            bx::FilePath parent(destDir.c_str());
            parent.join(bx::StringView(name, lastSlash));
            bx::makeAll(parent);
        }
        if (isMacMetadata(name)) {
            continue;
        }
        const char* why = nullptr;
        if (!entryAcceptable(st, total, &why)) {
            tovri::log::logV(nullptr, LG_Engine, LL_Error, "unzip: entry \"%s\" refused: %s", name, why);
            result = kZipExtractFailed;
            break;
        }
        // A path that reaches bx's length limit is reported like a file that cannot be opened, and
        // nothing is written for it.
        if (target.size() >= (unsigned)bx::kMaxFilePath) {
            result = kZipOpenFileFailed;
            break;
        }
        const Extract extracted = extractToFile(archive, zip_uint64_t(i), st.size, target);
        if (extracted != Extract::Ok) {
            const bool write = extracted == Extract::WriteFailed;
            tovri::log::logV(nullptr, LG_Engine, LL_Error, "unzip: entry \"%s\" %s", name,
                             write ? "could not be written" : "could not be extracted");
            result = write ? kZipOpenFileFailed : kZipExtractFailed;
            break;
        }
        // The claimed size is also the written size, since extractToFile succeeds only when both
        // agree.
        total += st.size;
    }
    zip_discard(archive); // read-only: nothing to write back
    return result;
}

} // namespace tovri
