#include "storage/MemoryFile.h"

#include "storage/DorvikLock.h"
#include "storage/DorvikLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace tovri {

File::File(const stringT& path) : m_path(path), m_fd(-1), m_flag(O_RDWR | O_CREAT | O_CLOEXEC) {}

File::~File() {
    close();
}

bool File::open() {
    if (isFileValid())
        return true;
    m_fd = ::open(m_path.c_str(), int(m_flag), S_IRWXU);
    if (m_fd < 0) {
        DVError("fail to open [%s], %d(%s)", m_path.c_str(), errno, strerror(errno));
        return false;
    }
    DVInfo("open fd[%p], %s", (void*)(intptr_t)m_fd, m_path.c_str());
    return true;
}

void File::close() {
    if (!isFileValid())
        return;
    DVInfo("closing fd[%p], %s", (void*)(intptr_t)m_fd, m_path.c_str());
    if (::close(m_fd) != 0) {
        DVError("fail to close [%s], %d(%s)", m_path.c_str(), errno, strerror(errno));
        return;
    }
    m_fd = -1;
}

uint64_t File::getActualFileSize() const {
    struct stat st;
    if (m_fd < 0 || fstat(m_fd, &st) != 0)
        return 0;
    return uint64_t(st.st_size);
}

MemoryFile::MemoryFile(const stringT& path) : m_file(path) {
    m_file.open();
    reloadFromFile();
}

MemoryFile::~MemoryFile() {
    doCleanMemoryCache(true);
}

static size_t roundToPages(size_t size) {
    size_t page = getPageSize();
    if (size < page || size % page != 0)
        return page * (size / page + 1);
    return size;
}

// tmpfs and ramfs hold pages in memory only: a sync there has nothing to write.
static bool fileSystemWritesBack(int fd) {
    constexpr long kTmpfsMagic = 0x01021994, kRamfsMagic = 0x858458f6;
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0)
        return true;
    return long(fs.f_type) != kTmpfsMagic && long(fs.f_type) != kRamfsMagic;
}

void MemoryFile::reloadFromFile() {
    if (isFileValid()) {
        DVWarning("calling reloadFromFile while the cache [%s] is still valid", m_file.getPath().c_str());
        doCleanMemoryCache(false);
    }
    if (!m_file.open()) {
        DVError("fail to open:%s, %s", m_file.getPath().c_str(), strerror(errno));
        return;
    }
    FileLock fileLock(m_file.getFd());
    InterProcessLock lock(&fileLock, ExclusiveLockType);
    ScopedLock<InterProcessLock> guard(&lock);

    struct stat st;
    bool known = fstat(m_file.getFd(), &st) == 0;
    if (known) {
        m_size = size_t(st.st_size);
        m_device = uint64_t(st.st_dev);
        m_inode = uint64_t(st.st_ino);
    }
    m_writesBack = fileSystemWritesBack(m_file.getFd());
    if (known && !m_ptr && m_parkedPtr && m_parkedDevice == m_device && m_parkedInode == m_inode &&
        roundToPages(m_size) <= m_parkedLength)
        adoptParked(m_size);
    else
        dropParked();
    size_t page = getPageSize();
    if (m_size < page || m_size % page != 0) {
        truncate(roundToPages(m_size));
    } else if (!m_ptr && !mmapWhole(nullptr)) {
        m_file.close();
        m_size = 0;
    }
}

// The same file mapped as before: a shared mapping shows the file as it is now, whoever changed it meanwhile.
void MemoryFile::adoptParked(size_t onDisk) {
    m_ptr = m_parkedPtr;
    m_mapped = m_parkedLength;
    m_warm = std::min(m_parkedWarm, onDisk); // pages cut off meanwhile are gone
    m_parkedPtr = nullptr;
    m_parkedLength = m_parkedWarm = 0;
}

void MemoryFile::dropParked() {
    if (!m_parkedPtr)
        return;
    if (munmap(m_parkedPtr, m_parkedLength) != 0)
        DVError("fail to munmap [%s], %s", m_file.getPath().c_str(), strerror(errno));
    m_parkedPtr = nullptr;
    m_parkedLength = m_parkedWarm = 0;
}

void MemoryFile::clearMemoryCache() {
    if (!m_ptr) {
        doCleanMemoryCache(false);
        return;
    }
    dropParked();
    m_parkedPtr = m_ptr;
    m_parkedLength = m_mapped;
    m_parkedWarm = std::min(m_warm, m_size);
    m_parkedDevice = m_device;
    m_parkedInode = m_inode;
    m_ptr = nullptr;
    m_mapped = 0;
    m_warm = 0;
    m_file.close();
    m_size = 0;
}

// Room for the file to grow into: a mapping that moves is faulted in again page by page, which costs more than
// the growth itself on some hosts. Pages past the end of the file are never touched.
static size_t mappingFor(size_t size) {
    if (sizeof(void*) < 8)
        return size;
    constexpr size_t kLeast = size_t(64) << 20;
    return std::max(size * 4, kLeast);
}

bool MemoryFile::mmapWhole(void* hint) {
    size_t length = mappingFor(m_size);
    void* ptr = mmap(hint, length, PROT_READ | PROT_WRITE, MAP_SHARED, m_file.getFd(), 0);
    if (ptr == MAP_FAILED && length != m_size) {
        length = m_size;
        ptr = mmap(hint, length, PROT_READ | PROT_WRITE, MAP_SHARED, m_file.getFd(), 0);
    }
    if (ptr == MAP_FAILED) {
        DVError("fail to mmap [%s], %s", m_file.getPath().c_str(), strerror(errno));
        m_ptr = nullptr;
        m_mapped = 0;
        return false;
    }
    m_ptr = ptr;
    m_mapped = length;
    m_warm = 0;
    return true;
}

bool MemoryFile::truncate(size_t size) {
    if (!m_file.isFileValid())
        return false;
    if (size == m_size)
        return true;
    size_t oldSize = m_size;
    m_size = roundToPages(size);
    if (m_size == oldSize && m_ptr)
        return true;
    m_warm = std::min(m_warm, m_size); // a cut drops the pages past the new end
    if (::ftruncate(m_file.getFd(), off_t(m_size)) != 0) {
        DVError("fail to truncate [%s] to size %zu, %s", m_file.getPath().c_str(), m_size, strerror(errno));
        m_size = oldSize;
        return false;
    }
    if (m_size > oldSize && !reserveZeros(m_file.getFd(), oldSize, m_size - oldSize)) {
        DVError("fail to zeroFile [%s] to size %zu, %s", m_file.getPath().c_str(), m_size, strerror(errno));
        m_size = oldSize;
        // Give the file its old length back so that the mapping and the file agree.
        if (::ftruncate(m_file.getFd(), off_t(oldSize)) != 0)
            DVError("fail to truncate [%s] to size %zu, %s", m_file.getPath().c_str(), oldSize, strerror(errno));
        return false;
    }
    if (m_ptr && m_size <= m_mapped)
        return true; // the mapping already covers the new length
    void* oldPtr = m_ptr;
    if (m_ptr) {
        // Moving the mapping keeps the pages already mapped, so the region is not faulted in again.
        size_t length = mappingFor(m_size);
        void* moved = mremap(m_ptr, m_mapped, length, MREMAP_MAYMOVE);
        if (moved != MAP_FAILED) {
            m_ptr = moved;
            m_mapped = length;
            return true;
        }
        if (munmap(m_ptr, m_mapped) != 0)
            DVError("fail to munmap [%s], %s", m_file.getPath().c_str(), strerror(errno));
        m_ptr = nullptr;
        m_mapped = 0;
    }
    if (!mmapWhole(oldPtr)) {
        m_file.close();
        m_size = 0;
        return false;
    }
    return true;
}

// Populate hints, 0 where the system has none.
#ifdef MADV_POPULATE_READ
constexpr int kPopulateRead = MADV_POPULATE_READ;
#else
constexpr int kPopulateRead = 0;
#endif
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 0;
#endif

// Maps the whole pages of [from, to) within the file in one call (advice 0: nothing).
void MemoryFile::populate(size_t from, size_t to, int advice) {
    if (!m_ptr || advice == 0)
        return;
    size_t page = getPageSize();
    from = from / page * page;
    to = std::min(m_size, (to + page - 1) / page * page);
    if (to > from)
        madvise(static_cast<uint8_t*>(m_ptr) + from, to - from, advice);
}

void MemoryFile::prefault(size_t length) {
    populate(0, length, kPopulateRead);
}

void MemoryFile::prefaultForWrite(size_t from, size_t to) {
    populate(from, to, kPopulateWrite);
}

bool MemoryFile::msync(SyncFlag flag) {
    if (!m_ptr)
        return false;
#ifdef MADV_DONTNEED
    if (flag == MMAP_SYNC && m_writesBack) {
        // Cleaning a page that is mapped writable costs a translation flush on every processor that ran this
        // process, one page at a time; unmapped first, the pages are flushed as one range and written from the
        // page cache all the same (their data stays in the file's cache and their dirty state passes to it).
        // The next access maps them in again. Where nothing is written back there is nothing to clean, and
        // the pages stay mapped.
        madvise(m_ptr, m_size, MADV_DONTNEED);
    }
#endif
    if (::msync(m_ptr, m_size, flag == MMAP_SYNC ? MS_SYNC : MS_ASYNC) != 0) {
        DVError("fail to msync [%s], %s", m_file.getPath().c_str(), strerror(errno));
        return false;
    }
    return true;
}

void MemoryFile::doCleanMemoryCache(bool /*forceClean*/) {
    if (m_ptr) {
        if (munmap(m_ptr, m_mapped) != 0)
            DVError("fail to munmap [%s], %s", m_file.getPath().c_str(), strerror(errno));
        m_ptr = nullptr;
        m_mapped = 0;
        m_warm = 0;
    }
    dropParked();
    m_file.close();
    m_size = 0;
}

// Blocks for the grown part, reading as zeros: reserved by the file system where it can, else written.
bool reserveZeros(int fd, size_t startPos, size_t size) {
    if (fd < 0)
        return false;
    int ret;
    do {
        ret = fallocate(fd, 0, off_t(startPos), off_t(size));
    } while (ret != 0 && errno == EINTR);
    if (ret == 0)
        return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    return zeroFillFile(fd, startPos, size);
}

bool zeroFillFile(int fd, size_t startPos, size_t size) {
    if (fd < 0)
        return false;
    if (lseek(fd, off_t(startPos), SEEK_SET) < 0) {
        DVError("fail to lseek fd[%d], error:%s", fd, strerror(errno));
        return false;
    }
    static const char zeros[4096] = {};
    while (size > 0) {
        size_t chunk = size >= sizeof(zeros) ? sizeof(zeros) : size;
        ssize_t written = write(fd, zeros, chunk);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            DVError("fail to write fd[%d], error:%s", fd, strerror(written < 0 ? errno : ENOSPC));
            return false;
        }
        size -= size_t(written);
    }
    return true;
}

bool isFileExist(const stringT& path) {
    if (path.empty())
        return false;
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool mkPath(const stringT& path) {
    stringT prefix;
    const char* p = path.c_str();
    const char* end = p + path.size();
    if (p < end && *p == '/')
        prefix.push_back('/');
    while (p < end) {
        while (p < end && *p == '/')
            ++p;
        if (p >= end)
            break;
        const char* start = p;
        while (p < end && *p != '/')
            ++p;
        if (!prefix.empty() && prefix.back() != '/')
            prefix.push_back('/');
        prefix.append(start, unsigned(p - start));
        struct stat st;
        if (stat(prefix.c_str(), &st) != 0) {
            if (errno != ENOENT || (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)) {
                DVWarning("%s : %s", prefix.c_str(), strerror(errno));
                return false;
            }
        } else if (!S_ISDIR(st.st_mode)) {
            DVWarning("%s: %s", prefix.c_str(), strerror(ENOTDIR));
            return false;
        }
    }
    return true;
}

size_t getPageSize() {
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return page;
}

} // namespace tovri
