/*
 * Saves the state needed to undo a rewrite as one file: a header with the old counters and meta
 * record, the saved bytes, then a CRC over both. A write reports success only after the contents
 * and the directory entry have been synced, and a failure after opening deletes the file. Reading
 * loads the whole file and fills the caller's objects only when size, magic, version and checksum
 * agree, so a half-written journal is treated like an absent one.
 */
#include "storage/DorvikJournal.h"

#include "storage/DorvikCrc32.h"
#include "storage/DorvikLog.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovri {

namespace {

const uint8_t kMagic[4] = {'D', 'V', 'R', 'J'};
constexpr uint32_t kJournalVersion = 1;
// magic, version, old sequence, old size word, start, length, meta record
constexpr size_t kHeaderSize = 4 + 5 * 4 + 104;

// Words are stored in the machine's own byte order; memcpy avoids any alignment demand on p.
void putWord(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
uint32_t getWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

bool writeAll(int fd, const void* data, size_t length) {
    const uint8_t* p = (const uint8_t*)data;
    while (length > 0) {
        ssize_t n = write(fd, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        // A short write just continues with the rest, but zero bytes written counts as failure, or
        // the loop could spin forever.
        if (n <= 0)
            return false;
        p += n;
        length -= size_t(n);
    }
    return true;
}

// The bytes from the source file where the kernel can copy between the two files, the rest from memory.
bool copyAll(int fd, int sourceFd, uint64_t sourceOffset, const uint8_t* bytes, size_t length) {
    size_t done = 0;
    if (sourceFd >= 0) {
        loff_t in = loff_t(sourceOffset);
        while (done < length) {
            // The call advances both `in` and the position of fd, so the fallback can carry on
            // where it stopped. If 60 of 100 bytes were copied, the last 40 come from memory at
            // bytes + 60. An error here is therefore not a failure of the write.
            ssize_t n = copy_file_range(sourceFd, &in, fd, nullptr, length - done, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += size_t(n);
        }
    }
    return writeAll(fd, bytes + done, length - done);
}

// Syncing a file does not by itself make its name durable; the directory needs its own fsync.
// "a/b" syncs "a", and a bare "b" syncs ".".
bool syncDirectoryOf(const stringT& path) {
    const char* slash = strrchr(path.c_str(), '/');
    // An empty head (a path at the root) is the root itself.
    std::string dir = !slash                  ? std::string(".")
                      : slash == path.c_str() ? std::string("/")
                                              : std::string(path.c_str(), size_t(slash - path.c_str()));
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        DVError("fail to open [%s], %d(%s)", dir.c_str(), errno, strerror(errno));
        return false;
    }
    bool ok = fsync(fd) == 0;
    if (!ok)
        DVError("fail to fsync [%s], %s", dir.c_str(), strerror(errno));
    close(fd);
    return ok;
}

} // namespace

bool writeDorvikJournal(const stringT& path, const DorvikJournal& journal, const uint8_t* bytes, size_t length,
                        int sourceFd, uint64_t sourceOffset) {
    uint8_t header[kHeaderSize];
    std::memcpy(header, kMagic, 4);
    putWord(header + 4, kJournalVersion);
    putWord(header + 8, journal.oldSequence);
    putWord(header + 12, journal.oldSizeWord);
    putWord(header + 16, journal.start);
    putWord(header + 20, uint32_t(length));
    // The meta record fills bytes 24 to 127, right after the magic and five words.
    std::memcpy(header + 24, journal.oldMeta, sizeof(journal.oldMeta));
    uint32_t crc = dorvikCrc32(0, header, kHeaderSize);
    // Chaining the checksum gives the same value as the reader's single pass over header and saved
    // bytes.
    crc = dorvikCrc32(crc, bytes, length);
    uint8_t trailer[4];
    putWord(trailer, crc);

    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRWXU);
    if (fd < 0) {
        DVError("fail to open [%s], %d(%s)", path.c_str(), errno, strerror(errno));
        return false;
    }
    bool ok = writeAll(fd, header, kHeaderSize) && copyAll(fd, sourceFd, sourceOffset, bytes, length) &&
              writeAll(fd, trailer, 4);
    if (!ok)
        DVError("fail to write [%s], %s", path.c_str(), strerror(errno));
    // On disk, name included, before the data file is marked: the undo bytes must outlive a power loss.
    if (ok && fsync(fd) != 0) {
        DVError("fail to fsync [%s], %s", path.c_str(), strerror(errno));
        ok = false;
    }
    close(fd);
    if (ok && !syncDirectoryOf(path))
        ok = false;
    // Leaves no partial journal behind for a later read to find.
    if (!ok)
        unlink(path.c_str());
    return ok;
}

bool readDorvikJournal(const stringT& path, DorvikJournal& journal, std::vector<uint8_t>& bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // The smallest journal is 132 bytes: the 128-byte header, no saved bytes and the checksum.
    // Anything shorter would make the header reads below run past the buffer.
    bool ok = fstat(fd, &st) == 0 && size_t(st.st_size) >= kHeaderSize + 4;
    std::vector<uint8_t> content;
    if (ok) {
        content.resize(size_t(st.st_size));
        size_t done = 0;
        while (done < content.size()) {
            ssize_t n = read(fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A file that ends before the size fstat gave leaves done short and is rejected below.
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ok = done == content.size();
    }
    close(fd);
    // The ok test comes first because content may be empty or only partly read.
    if (!ok || std::memcmp(content.data(), kMagic, 4) != 0 || getWord(content.data() + 4) != kJournalVersion)
        return false;
    size_t length = getWord(content.data() + 20);
    // The size must match exactly: a length of 1000 needs a file of 1132 bytes. This also keeps
    // the checksum pass inside the buffer.
    if (content.size() != kHeaderSize + length + 4)
        return false;
    uint32_t crc = dorvikCrc32(0, content.data(), kHeaderSize + length);
    if (crc != getWord(content.data() + kHeaderSize + length))
        return false;
    // Outputs are touched only from here on, so a false return leaves the caller's values as they
    // were.
    journal.oldSequence = getWord(content.data() + 8);
    journal.oldSizeWord = getWord(content.data() + 12);
    journal.start = getWord(content.data() + 16);
    std::memcpy(journal.oldMeta, content.data() + 24, sizeof(journal.oldMeta));
    bytes.assign(content.begin() + kHeaderSize, content.begin() + long(kHeaderSize + length));
    return true;
}

void removeDorvikJournal(const stringT& path) {
    // A journal that is already gone is no error, so removal can be repeated.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        DVError("fail to remove [%s], %s", path.c_str(), strerror(errno));
}

} // namespace tovri
