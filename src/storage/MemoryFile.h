#pragma once
// A file mapped read-write and shared into memory, its length kept at whole pages; file-system helpers.

#include "common/private/stringT.h"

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
    bool msync(int flag) { return msync(flag == MMAP_SYNC ? MMAP_SYNC : MMAP_ASYNC); }
    void reloadFromFile();
    void clearMemoryCache() { doCleanMemoryCache(false); }
    bool isFileValid() const { return m_file.isFileValid() && m_size > 0 && m_ptr; }
    // Unmaps and closes; the argument has no effect.
    void doCleanMemoryCache(bool forceClean);

private:
    bool mmapWhole(void* hint);

    File m_file;
    void* m_ptr = nullptr;
    size_t m_size = 0;
    // Address space mapped (at least m_size): the file grows into it without moving the mapping.
    size_t m_mapped = 0;
};

bool zeroFillFile(int fd, size_t startPos, size_t size);
bool reserveZeros(int fd, size_t startPos, size_t size);
bool isFileExist(const stringT& path);
bool mkPath(const stringT& path);
size_t getPageSize();

} // namespace tovri
