/*
 * Reads and writes whole files, makes directories and checks bundle directories against their MD5
 * lists, and also holds the start and end of the cache object's life. Reads pass through
 * openRegular, which admits regular files only, then load, which returns a terminated buffer, and
 * loadFile, which wraps that in a stream; the bundle checks build on loadFile. The index stays
 * unread until setWritablePath has set the root, made the items directory and opened the index
 * under the lock.
 */
#include "core/net/CacheMgr.h"

#include "bx/file.h"
#include "common/private/Constants.h"
#include "common/private/Memory.h"
#include "common/private/TextHelper.h"
#include "core/helper/HtmlMgr.h"
#include "core/net/KeyValueText.h"
#include "core/net/Md5List.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tovri {

namespace {

enum class PathKind { kNone, kDir, kFile, kOther };

// Links are followed, so a link to a directory counts as kDir. A failing stat of whatever cause
// gives kNone, which createDir answers by trying to make the directory.
PathKind pathKind(const stringT& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return PathKind::kNone;
    if (S_ISDIR(st.st_mode))
        return PathKind::kDir;
    return S_ISREG(st.st_mode) ? PathKind::kFile : PathKind::kOther;
}

// Opens a regular file for reading without blocking on a FIFO; -1 for anything else.
int openRegular(const stringT& path, off_t* size) {
    // The C calls stop at the first zero byte: a path of "a", zero, "b" would open "a".
    if (path.empty() || memchr(path.c_str(), '\0', path.size()))
        return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    // The check is made on the open descriptor, so it concerns the very file that will be read.
    // The limit keeps the length and the one extra byte load adds within 32 bits: 4294967294 + 1
    // is still UINT32_MAX.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > UINT32_MAX - 1) {
        ::close(fd);
        return -1;
    }
    *size = st.st_size;
    return fd;
}

// Reads up to size bytes (the file may shrink or grow meanwhile); the count read, or -1.
ssize_t readAll(int fd, uint8_t* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

} // namespace

void* load(const stringT& path, uint32_t* size) {
    if (size)
        *size = 0;
    off_t length = 0;
    const int fd = openRegular(path, &length);
    if (fd < 0)
        return nullptr;
    uint8_t* data = static_cast<uint8_t*>(memory::Malloc(size_t(length) + 1));
    const ssize_t n = data ? readAll(fd, data, size_t(length)) : -1;
    ::close(fd);
    if (n < 0) {
        memory::Free(data);
        return nullptr;
    }
    // The terminator goes after the bytes really read, which may be fewer than length if the file
    // shrank. It isn't counted in size.
    data[n] = 0;
    if (size)
        *size = uint32_t(n);
    return data;
}

stringT writeFile(const stringT& path, const void* data, size_t size) {
    if (path.empty() || memchr(path.c_str(), '\0', path.size()))
        return path;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return path;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Null data leaves an empty file, whatever size says.
    size_t left = data ? size : 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        left -= size_t(n);
    }
    ::close(fd);
    return path;
}

CacheMgr::CacheMgr()
    : mIndexFileName(".cache/md5ToPath.idx"), mEnabled(hf_getEnvBool("TwCache", true)),
      mIntegrityText(hf_cacheVerifyText()), mClock(nullptr) {}

CacheMgr::~CacheMgr() {
    // The hooks call into this object, so they go before anything else is torn down.
    unhook();
    if (mIndexFd >= 0)
        ::close(mIndexFd);
}

void CacheMgr::setWritablePath(const stringT& path) {
    stringT root = path;
    if (root.empty() || root.back() != '/')
        root += "/";
    bx::MutexScope lock(mMutex);
    mRoot = root;
    mItemsDir = root + ".cache/items/";
    // The index lies in ".cache", a parent of the items directory, so this must come before the
    // index is opened. Root "/data" gives "/data/.cache/items/" and "/data/.cache/md5ToPath.idx".
    createDir(mItemsDir);
    openIndexLocked();
}

stringT CacheMgr::md5(const stringT& text) {
    return md5Hex(text.c_str(), text.size());
}

bool CacheMgr::createDir(const stringT& path) {
    if (path.empty() || path.size() >= unsigned(bx::kMaxFilePath) || memchr(path.c_str(), '\0', path.size()))
        return false;
    switch (pathKind(path)) {
    case PathKind::kDir:
        return true;
    case PathKind::kNone:
        return bx::makeAll(bx::FilePath(path.c_str()));
    default:
        return false;
    }
}

ObjectPtr<DataStream> CacheMgr::loadFile(const stringT& path) {
    uint32_t size = 0;
    void* data = load(path, &size);
    if (!data)
        return nullptr;
    ObjectPtr<DataStream> stream = new DataStream();
    // Even an empty file comes back as a buffer of one byte, the terminator; it is freed here as
    // the stream doesn't get it.
    if (size == 0) {
        memory::Free(data);
        return stream;
    }
    stream->setData(data, size, true);
    return stream;
}

bool CacheMgr::verifyMd5List(const stringT& dir) const {
    ObjectPtr<DataStream> list = loadFile(dir + "/" + kMd5ListFile);
    if (!list || list->empty())
        return false;
    Map entries;
    if (!parseMd5List(list->toString(), mIntegrityText, entries) || entries.empty())
        return false;
    for (const auto& entry : entries) {
        // A name that leaves the directory would vouch for a file that is not part of the bundle.
        if (!isContainedListName(entry.first))
            return false;
        ObjectPtr<DataStream> file = loadFile(dir + "/" + entry.first);
        if (!file || file->empty())
            return false;
        // md5Hex writes upper-case digits, while a list may use either case.
        const stringT expected = asciiUpper(entry.second);
        const stringT actual = md5Hex(file->getData(), file->getLength());
        if (actual.size() != expected.size() || memcmp(actual.c_str(), expected.c_str(), actual.size()) != 0)
            return false;
    }
    return true;
}

bool CacheMgr::verifyZipBundleAssets(const stringT& root, const stringT& name, stringT& current, stringT& other) const {
    if (root.empty() || name.empty())
        return false;
    const stringT slots[2] = {root + "/" + name + "_a", root + "/" + name + "_b"};
    for (int i = 0; i < 2; ++i) {
        if (pathKind(slots[i]) == PathKind::kFile)
            continue;
        if (!createDir(slots[i]))
            continue;
        off_t size = 0;
        const int fd = openRegular(slots[i] + "/" + kZipBundleLoadingTag, &size);
        if (fd < 0)
            continue;
        ::close(fd);
        current = slots[i];
        other = slots[1 - i];
        // The first slot with the tag decides. If "_a" has it but fails its list, the result is
        // false and "_b" is not tried.
        return verifyMd5List(current);
    }
    current = slots[0];
    other = slots[1];
    return false;
}

} // namespace tovri
