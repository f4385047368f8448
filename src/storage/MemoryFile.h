#pragma once
// A file mapped read-write and shared into memory, its length kept at whole pages; file-system helpers.

#include "common/private/stringT.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tovri {

enum SyncFlag : int {
    MMAP_ASYNC = 0,
    MMAP_SYNC = 1,
};

class File {
public:
    explicit File(const stringT& path);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool open();
    void close();
    bool isFileValid() const { return m_fd >= 0; }
    int getFd() const { return m_fd; }
    const stringT& getPath() const { return m_path; }
    uint64_t getActualFileSize() const;

private:
    stringT m_path;
    int m_fd;
    uint32_t m_flag;
};

class MemoryFile {
public:
    explicit MemoryFile(const stringT& path);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    size_t getFileSize() const { return m_size; }
    uint64_t getActualFileSize() const { return m_file.getActualFileSize(); }
    void* getMemory() { return m_ptr; }
    const stringT& getPath() const { return m_file.getPath(); }
    int getFd() const { return m_file.getFd(); }

    // Sets the file's length (rounded up to whole pages), zero-fills growth and remaps.
    bool truncate(size_t size);
    bool msync(SyncFlag flag);
    // Maps the first length bytes' pages in one go ahead of a sequential read (a hint; no effect where the
    // system lacks it).
    void prefault(size_t length);
    // Maps the pages of [from, to) in for writing in one go ahead of a rewrite that reads and writes them all
    // (a hint; no effect where the system lacks it).
    void prefaultForWrite(size_t from, size_t to);
    bool msync(int flag) { return msync(flag == MMAP_SYNC ? MMAP_SYNC : MMAP_ASYNC); }
    void reloadFromFile();
    // Closes the file like doCleanMemoryCache, but keeps the mapping aside: the next reloadFromFile of the same
    // file takes it back instead of mapping (and faulting in) the file again.
    void clearMemoryCache();
    // The first warmBytes() bytes of the file were read or written through this mapping, so their pages are
    // mapped in; noteTouched(from, to) extends that prefix when [from, to) starts inside it.
    size_t warmBytes() const { return m_ptr ? std::min(m_warm, m_size) : 0; }
    void noteTouched(size_t from, size_t to) {
        if (from <= m_warm && to > m_warm)
            m_warm = to;
    }
    bool isFileValid() const { return m_file.isFileValid() && m_size > 0 && m_ptr; }
    // False on tmpfs and ramfs, whose pages are never written anywhere: a sync there keeps them mapped.
    bool writesBack() const { return m_writesBack; }
    // Unmaps and closes; the argument has no effect.
    void doCleanMemoryCache(bool forceClean);

private:
    bool mmapWhole(void* hint);
    void populate(size_t from, size_t to, int advice);
    void adoptParked(size_t onDisk);
    void dropParked();

    File m_file;
    void* m_ptr = nullptr;
    size_t m_size = 0;
    // Address space mapped (at least m_size): the file grows into it without moving the mapping.
    size_t m_mapped = 0;
    size_t m_warm = 0;
    // The file lives on a file system that writes pages back (not tmpfs or ramfs).
    bool m_writesBack = true;
    // The file the mapping belongs to.
    uint64_t m_device = 0, m_inode = 0;
    // A mapping kept by clearMemoryCache: its address, length, file and warm prefix.
    void* m_parkedPtr = nullptr;
    size_t m_parkedLength = 0, m_parkedWarm = 0;
    uint64_t m_parkedDevice = 0, m_parkedInode = 0;
};

bool zeroFillFile(int fd, size_t startPos, size_t size);
bool reserveZeros(int fd, size_t startPos, size_t size);
bool isFileExist(const stringT& path);
bool mkPath(const stringT& path);
size_t getPageSize();

} // namespace tovri
