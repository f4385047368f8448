/*
 * Keeps one process-wide table of bundle directories, joins paths and reads whole files into
 * memory. The path functions share the registry behind its mutex and hand out string copies, so no
 * caller holds a reference into the table. File bytes travel in Data, which owns one malloc block
 * and passes it on by move or release.
 */
#include "bundle/bundle.h"

#include "bx/mutex.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace twbundle {

namespace {

struct Registry {
    bx::Mutex mutex;
    std::string mainPath; // empty: the executable's directory
    std::map<std::string, std::string> bundles;
};

// Never destroyed: worker threads may still ask for paths while the process exits.
Registry& registry() {
    static Registry* sRegistry = new Registry;
    return *sRegistry;
}

// The link target is cut at its last slash: "/opt/app/run" gives "/opt/app", and "/run" gives "/".
// An unreadable link falls back to the working directory.
std::string executableDir() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) {
        return ".";
    }
    std::string path(buf, size_t(n));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

std::string mainBundlePath() {
    Registry& r = registry();
    {
        // The inner scope drops the lock before the fallback, so the link is read without holding
        // up other threads.
        bx::MutexScope lock(r.mutex);
        if (!r.mainPath.empty()) {
            return r.mainPath;
        }
    }
    return executableDir();
}

void setMainBundlePath(const std::string& dir) {
    Registry& r = registry();
    bx::MutexScope lock(r.mutex);
    r.mainPath = dir;
}

void registerBundle(const std::string& identifier, const std::string& dir) {
    Registry& r = registry();
    bx::MutexScope lock(r.mutex);
    if (dir.empty()) {
        r.bundles.erase(identifier);
    } else {
        r.bundles[identifier] = dir;
    }
}

bool bundlePathForIdentifier(const std::string& identifier, std::string& outDir) {
    Registry& r = registry();
    bx::MutexScope lock(r.mutex);
    auto it = r.bundles.find(identifier);
    if (it == r.bundles.end()) {
        return false;
    }
    outDir = it->second;
    return true;
}

std::string appendPathComponent(const std::string& dir, const std::string& component) {
    // An empty dir adds no slash, which keeps a relative component relative. Otherwise "a/" and
    // "/b" join to "a///b", which the loop folds to "a/b".
    const std::string joined = dir.empty() ? component : dir + "/" + component;
    std::string out;
    out.reserve(joined.size());
    for (char c : joined) {
        if (c == '/' && !out.empty() && out.back() == '/') {
            continue;
        }
        out.push_back(c);
    }
    if (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

Data::~Data() {
    free(mBytes);
}

Data::Data(Data&& other) noexcept : mBytes(other.mBytes), mLength(other.mLength) {
    other.mBytes = nullptr;
    other.mLength = 0;
}

Data& Data::operator=(Data&& other) noexcept {
    // Without this test a self-move would free the very buffer it is about to keep.
    if (this != &other) {
        free(mBytes);
        mBytes = std::exchange(other.mBytes, nullptr);
        mLength = std::exchange(other.mLength, 0);
    }
    return *this;
}

// The caller must release the buffer with free(); this object is left empty, so its destructor
// frees nothing.
uint8_t* Data::release() {
    mLength = 0;
    return std::exchange(mBytes, nullptr);
}

bool readWholeFile(const std::string& path, Data& out) {
    // Dropping the old bytes first means out is empty after every failure.
    out = Data();
    // Non-blocking open: a pipe without a writer must not hang the caller. Only regular files are
    // read: a directory has no bytes, a pipe or device could block or never end.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) >= 0xFFFFFFFFull) {
        close(fd);
        return false;
    }
    const size_t size = size_t(st.st_size);
    // malloc(0) may return null, which would make an empty file look like a failed allocation.
    uint8_t* bytes = static_cast<uint8_t*>(malloc(size == 0 ? 1 : size));
    if (bytes == nullptr) {
        close(fd);
        return false;
    }
    size_t got = 0;
    // One read may deliver fewer bytes than asked, so it repeats until the size from fstat is
    // reached; bytes appended later are left out.
    while (got < size) {
        const ssize_t n = read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            close(fd);
            free(bytes);
            return false;
        }
        if (n == 0) {
            break; // the file shrank meanwhile
        }
        got += size_t(n);
    }
    close(fd);
    out.mBytes = bytes;
    out.mLength = uint32_t(got);
    return true;
}

void log(const char* format, ...) {
    char buf[2048];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 2047 characters.
    vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    fprintf(stderr, "%s\n", buf);
}

} // namespace twbundle
