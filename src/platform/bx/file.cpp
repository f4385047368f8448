/*
 * Wraps stdio files and a few directory calls behind small reader and writer classes. Both classes
 * hold a single FILE pointer, null while closed, and share the seek and close helpers. Failures
 * come back as return values, with details in an Error when the caller passes one. A successful
 * call leaves that Error untouched, so reset it before reuse.
 */
#include "bx/file.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace bx {

namespace {

void setError(Error* err, int code, const char* message) {
    if (err != nullptr) {
        err->set(code, message);
    }
}

int toSeek(Whence::Enum whence) {
    return whence == Whence::Begin ? SEEK_SET : (whence == Whence::End ? SEEK_END : SEEK_CUR);
}

// Moves the position of an open file; answers the new position, or -1 (also when no file is open).
int64_t seekFile(FILE* file, int64_t offset, Whence::Enum whence) {
    if (file == nullptr || fseeko(file, off_t(offset), toSeek(whence)) != 0) {
        return -1;
    }
    return int64_t(ftello(file));
}

// Taking the pointer by reference lets it be nulled here, so the destructor may follow an explicit
// close.
void closeFile(FILE*& file) {
    if (file != nullptr) {
        fclose(file);
        file = nullptr;
    }
}

} // namespace

bool stat(FileInfo& outInfo, const FilePath& filePath) {
    // Resetting first leaves size 0 and type Count on failure. A device or pipe also keeps type
    // Count, but answers true.
    outInfo = FileInfo();
    if (filePath.isEmpty()) {
        return false;
    }
    struct stat st;
    if (::stat(filePath.getCPtr(), &st) != 0) {
        return false;
    }
    outInfo.filePath = filePath;
    outInfo.size = uint64_t(st.st_size);
    if (S_ISREG(st.st_mode)) {
        outInfo.type = FileType::File;
    } else if (S_ISDIR(st.st_mode)) {
        outInfo.type = FileType::Dir;
    }
    return true;
}

bool makeAll(const FilePath& filePath, Error* err) {
    const char* path = filePath.getCPtr();
    const size_t len = strlen(path);
    if (len == 0) {
        setError(err, EINVAL, "makeAll: empty path");
        return false;
    }
    char buf[kMaxFilePath];
    memcpy(buf, path, len + 1);
    // Create each prefix that ends before a "/", then the whole path.
    for (size_t i = 1; i <= len; ++i) {
        // For "a/b", i = 1 creates "a" and i = 3, the terminator, creates "a/b". Starting at 1
        // keeps the leading slash of an absolute path from yielding an empty prefix.
        if (buf[i] != '/' && buf[i] != '\0') {
            continue;
        }
        const char saved = buf[i];
        buf[i] = '\0';
        // An existing prefix is fine, and so is one that another process creates meanwhile.
        if (mkdir(buf, 0755) != 0 && errno != EEXIST) {
            setError(err, errno, "makeAll: mkdir failed");
            return false;
        }
        buf[i] = saved;
    }
    struct stat st;
    // mkdir reports EEXIST for a plain file too, so only this check proves that the path is a
    // directory.
    if (::stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
        setError(err, ENOTDIR, "makeAll: not a directory");
        return false;
    }
    return true;
}

bool FileReader::open(const FilePath& filePath, Error* err) {
    // The previous file is closed even if the new open then fails.
    close();
    if (filePath.isEmpty()) {
        setError(err, EINVAL, "FileReader: empty path");
        return false;
    }
    mFile = fopen(filePath.getCPtr(), "rb");
    if (mFile == nullptr) {
        setError(err, errno, "FileReader: open failed");
        return false;
    }
    return true;
}

int32_t FileReader::read(void* data, int32_t size, Error* err) {
    if (mFile == nullptr || size <= 0) {
        return 0;
    }
    const size_t n = fread(data, 1, size_t(size), mFile);
    // A short count alone may just mean the end of the file; ferror tells a real fault apart.
    if (n < size_t(size) && ferror(mFile)) {
        setError(err, EIO, "FileReader: read failed");
    }
    return int32_t(n);
}

int64_t FileReader::seek(int64_t offset, Whence::Enum whence) {
    return seekFile(mFile, offset, whence);
}

void FileReader::close() {
    closeFile(mFile);
}

bool FileWriter::open(const FilePath& filePath, bool append, Error* err) {
    close();
    if (filePath.isEmpty()) {
        setError(err, EINVAL, "FileWriter: empty path");
        return false;
    }
    // In append mode each write goes to the end of the file, whatever position seek has set.
    mFile = fopen(filePath.getCPtr(), append ? "ab" : "wb");
    if (mFile == nullptr) {
        setError(err, errno, "FileWriter: open failed");
        return false;
    }
    return true;
}

int32_t FileWriter::write(const void* data, int32_t size, Error* err) {
    if (mFile == nullptr || size <= 0) {
        return 0;
    }
    const size_t n = fwrite(data, 1, size_t(size), mFile);
    // Unlike in a read, a short count here is always an error.
    if (n < size_t(size)) {
        setError(err, EIO, "FileWriter: write failed");
    }
    return int32_t(n);
}

int64_t FileWriter::seek(int64_t offset, Whence::Enum whence) {
    return seekFile(mFile, offset, whence);
}

void FileWriter::close() {
    closeFile(mFile);
}

} // namespace bx
