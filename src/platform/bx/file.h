#pragma once

#include "bx/error.h"
#include "bx/filepath.h"

#include <cstdint>
#include <cstdio>

namespace bx {

struct FileType {
    enum Enum { File, Dir, Count };
};

struct FileInfo {
    FilePath filePath;
    uint64_t size = 0;
    FileType::Enum type = FileType::Count;
};

struct Whence {
    enum Enum { Begin, Current, End };
};

// Existence, size and kind of a path (symbolic links followed); false when it does not exist.
bool stat(FileInfo& outInfo, const FilePath& filePath);

// Creates the directory and every missing parent; true when the directory exists afterwards.
bool makeAll(const FilePath& filePath, Error* err = nullptr);

// Reads a file from the start. Owned by one thread at a time.
class FileReader {
public:
    FileReader() = default;
    ~FileReader() { close(); }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool open(const FilePath& filePath, Error* err = nullptr);
    // Reads up to size bytes; answers how many were read (fewer at the end of the file).
    int32_t read(void* data, int32_t size, Error* err = nullptr);
    // Moves the position; answers the new position, or -1.
    int64_t seek(int64_t offset = 0, Whence::Enum whence = Whence::Current);
    void close();
    bool isOpen() const { return mFile != nullptr; }

private:
    FILE* mFile = nullptr;
};

// Writes a file, truncating it or appending to it. Owned by one thread at a time.
class FileWriter {
public:
    FileWriter() = default;
    ~FileWriter() { close(); }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    bool open(const FilePath& filePath, bool append = false, Error* err = nullptr);
    // Writes size bytes; answers how many were written.
    int32_t write(const void* data, int32_t size, Error* err = nullptr);
    int64_t seek(int64_t offset = 0, Whence::Enum whence = Whence::Current);
    void close();
    bool isOpen() const { return mFile != nullptr; }

private:
    FILE* mFile = nullptr;
};

// The kit's free-function forms of the reader and writer calls.
inline bool open(FileReader* reader, const FilePath& filePath, Error* err = nullptr) {
    return reader->open(filePath, err);
}
inline bool open(FileWriter* writer, const FilePath& filePath, bool append = false, Error* err = nullptr) {
    return writer->open(filePath, append, err);
}
inline int32_t read(FileReader* reader, void* data, int32_t size, Error* err = nullptr) {
    return reader->read(data, size, err);
}
inline int32_t write(FileWriter* writer, const void* data, int32_t size, Error* err = nullptr) {
    return writer->write(data, size, err);
}
inline void close(FileReader* reader) {
    reader->close();
}
inline void close(FileWriter* writer) {
    writer->close();
}
inline bool stat(const FilePath& filePath, FileInfo& outInfo) {
    return stat(outInfo, filePath);
}

} // namespace bx
