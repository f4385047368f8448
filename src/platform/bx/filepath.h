#pragma once

#include "bx/string.h"

#include <cstdint>

namespace bx {

constexpr int32_t kMaxFilePath = 1024;

// Normalises a path: "\\" becomes "/", repeated "/" collapse, "." segments go, ".." removes the
// segment before it (a leading ".." of a relative path stays; at the root it goes), no trailing "/"
// except for the root. An empty path gives ".". Writes a terminated text into dst and answers its
// length, or -1 when it does not fit (dst then holds the empty text).
int32_t normalizeFilePath(char* dst, int32_t size, const StringView& path);

// The process's current directory into out; false when it does not fit or cannot be read.
bool getCurrentPath(char* out, uint32_t size);

// A normalised path of at most 1023 bytes; a longer one leaves the path empty.
class FilePath {
public:
    FilePath() { mPath[0] = '\0'; }
    FilePath(const char* path) { set(path); }
    FilePath(const StringView& path) { set(path); }

    void set(const StringView& path);
    // Appends a part after a "/", then normalises.
    void join(const StringView& part);

    const char* getCPtr() const { return mPath; }
    // The directory part, with its trailing "/" ("a/b/c.txt" gives "a/b/"); empty without a "/".
    StringView getPath() const;
    // What follows the last "/" ("c.txt").
    StringView getFileName() const;
    // The file name without its extension ("c").
    StringView getBaseName() const;
    // The extension with its dot (".txt"); empty when none.
    StringView getExt() const;
    bool isAbsolute() const { return mPath[0] == '/'; }
    bool isEmpty() const { return mPath[0] == '\0'; }

private:
    char mPath[kMaxFilePath];
};

} // namespace bx
