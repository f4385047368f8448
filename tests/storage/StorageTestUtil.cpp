/*
 * Sets up and inspects stores for the tests: it makes root directories on disk, reads and alters
 * files behind the store's back, runs functions in forked children and captures log messages. A
 * test begins with freshRoot, which initialises the store on a new directory and notes it for
 * removal at normal process exit. One counter feeds both root names and ids, and one pointer
 * routes log messages to the current CapturedLog.
 */
#include "StorageTestUtil.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace storagetest {

static std::atomic<int> sCounter{0};

static std::vector<std::string>* sRoots = nullptr;

static void removeRoots() {
    for (const auto& root : *sRoots)
        std::filesystem::remove_all(root);
}

std::string freshRoot(const char* name) {
    if (!sRoots) {
        // Never deleted, so the list still exists when removeRoots reads it at exit.
        sRoots = new std::vector<std::string>();
        atexit(removeRoots); // children leave through _exit and keep the files
    }
    std::string root = std::string(TW_TEST_BINARY_DIR) + "/kvroot_" + std::to_string(getpid()) + "_" + name + "_" +
                       std::to_string(sCounter++);
    // A past process with the same pid may have left a directory of this name.
    std::filesystem::remove_all(root);
    sRoots->push_back(root);
    tovri::Dorvik::initializeDorvik(root.c_str(), tovri::DorvikLogLevelWarning);
    return root;
}

std::string uniqueId(const char* base) {
    return std::string(base) + "_" + std::to_string(sCounter++);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void patchFile(const std::string& path, size_t offset, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY);
    if (fd >= 0) {
        ssize_t n = pwrite(fd, bytes.data(), bytes.size(), off_t(offset));
        (void)n;
        ::close(fd);
    }
}

pid_t startChild(int (*fn)(void*), void* arg) {
    // Text still buffered at the fork would be copied into the child and could be printed twice.
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0)
        _exit(fn(arg));
    return pid;
}

int waitChild(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // This is the raw status: if fn returned 3, WEXITSTATUS(status) gives 3.
    return status;
}

int runInChild(int (*fn)(void*), void* arg) {
    return waitChild(startChild(fn, arg));
}

bool fileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

// Reads in host byte order, and gives 0 when fewer than four bytes remain: with 6 bytes, offset 2
// is read but offset 3 gives 0.
uint32_t word(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    if (offset + 4 <= bytes.size())
        memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Never grows the string, so offset + 4 must not exceed bytes.size().
void putWord(std::string& bytes, size_t offset, uint32_t value) {
    memcpy(bytes.data() + offset, &value, 4);
}

std::map<std::string, std::string> snapshot(tovri::Dorvik* kv) {
    std::map<std::string, std::string> out;
    for (const auto& key : kv->allKeys()) {
        stringT value;
        if (kv->getString(key, value))
            out[std::string(key.data(), key.size())] = std::string(value.data(), value.size());
        else
            out[std::string(key.data(), key.size())] = "<unreadable>";
    }
    return out;
}

static std::mutex sLogLock;
static CapturedLog* sCapture = nullptr;

static void captureHandler(tovri::DorvikLogLevel, const char*, int, const char*, const char* message) {
    std::lock_guard<std::mutex> lock(sLogLock);
    if (sCapture)
        sCapture->lines.emplace_back(message);
}

// Use one capture at a time: a second takes over the messages, and the first destructor to run
// ends capturing for both.
CapturedLog::CapturedLog() {
    std::lock_guard<std::mutex> lock(sLogLock);
    sCapture = this;
    tovri::g_logHandler = captureHandler;
    tovri::g_currentLogLevel = tovri::DorvikLogLevelInfo;
}

CapturedLog::~CapturedLog() {
    std::lock_guard<std::mutex> lock(sLogLock);
    sCapture = nullptr;
    tovri::g_logHandler = nullptr;
    // Goes back to the level freshRoot sets, not to the one found at construction.
    tovri::g_currentLogLevel = tovri::DorvikLogLevelWarning;
}

bool CapturedLog::contains(const std::string& text) const {
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace storagetest
