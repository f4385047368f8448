#pragma once
// Helpers of the store tests: temporary roots, whole-file access, a model of the expected content.

#include "storage/Dorvik.h"

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace storagetest {

// A fresh directory under the test binary dir; the store is initialised with it as root.
std::string freshRoot(const char* name);
// An id never used before in this process (instances live until the process ends).
std::string uniqueId(const char* base);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// Overwrites bytes in place (no truncation, so live mappings stay valid).
void patchFile(const std::string& path, size_t offset, const std::string& bytes);
bool fileExists(const std::string& path);

uint32_t word(const std::string& bytes, size_t offset);
void putWord(std::string& bytes, size_t offset, uint32_t value);

// The expected content of a store: key to value, sorted.
using Model = std::map<std::string, std::string>;

// A test string as an engine string of the same length.
inline stringT S(const std::string& s) {
    return stringT(s.data(), unsigned(s.size()));
}

// The whole content of a store as a sorted map.
Model snapshot(tovri::Dorvik* kv);

// Starts fn in a forked child that ends with _exit(fn(arg)); waitChild answers the child's wait status.
pid_t startChild(int (*fn)(void*), void* arg);
int waitChild(pid_t pid);
// Runs fn in a forked child and returns its wait status.
int runInChild(int (*fn)(void*), void* arg);

struct CapturedLog {
    CapturedLog();
    ~CapturedLog();
    bool contains(const std::string& text) const;
    std::vector<std::string> lines;
};

} // namespace storagetest
