#include "core/helper/ZipBundle.h"

#include "bx/file.h"
#include "common/private/Memory.h"

#include <sys/stat.h>
#include <zip.h>

#include <cctype>
#include <cstring>

namespace tovri {

namespace {

// The resource cache's directory rule: false for an empty path or a file; true for an existing directory;
// otherwise creates it with every missing parent.
bool createDir(const stringT& path) {
    if (path.empty() || path.size() >= (unsigned)bx::kMaxFilePath) {
        return false;
    }
    bx::FilePath filePath(path.c_str());
    bx::FileInfo info;
    if (bx::stat(info, filePath)) {
        return info.type == bx::FileType::Dir;
    }
    return bx::makeAll(filePath);
}

// An absolute name ("/x", "\x", "C:x") or one with a ".." segment would write outside the destination.
bool isUnsafeName(const char* name) {
    if (name[0] == '/' || name[0] == '\\' || (isalpha((unsigned char)name[0]) && name[1] == ':')) {
        return true;
    }
    const char* segment = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == 0) {
            if (p - segment == 2 && segment[0] == '.' && segment[1] == '.') {
                return true;
            }
            if (*p == 0) {
                return false;
            }
            segment = p + 1;
        }
    }
}

bool isSymlink(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
        return false;
    }
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

bool isDirectory(zip_t* archive, zip_uint64_t index, const char* name) {
    const size_t len = strlen(name);
    if (len > 0 && name[len - 1] == '/') {
        return true;
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
        return false;
    }
    if (system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFDIR) {
        return true;
    }
    return system == ZIP_OPSYS_DOS && (attributes & 0x10) != 0;
}

// The whole entry in an engine-heap buffer; null on failure (a CRC mismatch included).
uint8_t* extractToHeap(zip_t* archive, zip_uint64_t index, zip_uint64_t size) {
    if (size >= 0x80000000ull) {
        return nullptr;
    }
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) {
        return nullptr;
    }
    uint8_t* buffer = static_cast<uint8_t*>(tovri::memory::Malloc(size ? size : 1));
    zip_uint64_t got = 0;
    bool ok = buffer != nullptr;
    while (ok && got < size) {
        const zip_int64_t n = zip_fread(file, buffer + got, size - got);
        if (n <= 0) {
            ok = false;
        } else {
            got += zip_uint64_t(n);
        }
    }
    if (ok) {
        char extra;
        ok = zip_fread(file, &extra, 1) == 0; // reaching the end checks the CRC
    }
    zip_fclose(file);
    if (!ok) {
        tovri::memory::Free(buffer);
        return nullptr;
    }
    return buffer;
}

} // namespace

int unzipBundleRes(const ObjectPtr<DataStream>& stream, const stringT& destDir, void (*progress)(float)) {
    if (!createDir(destDir)) {
        return kZipDestDirFailed;
    }
    if (!stream || !stream->getData() || stream->getLength() == 0) {
        return kZipNotAnArchive;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(stream->getData(), stream->getLength(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return kZipNotAnArchive;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return kZipNotAnArchive;
    }

    const zip_int64_t count = zip_get_num_entries(archive, 0);
    int result = kZipOk;
    for (zip_int64_t i = 0; i < count && result == kZipOk; ++i) {
        if (progress) {
            progress(float(i) / float(count));
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !st.name) {
            result = kZipStatFailed;
            break;
        }
        const char* name = st.name;
        if (isUnsafeName(name) || isSymlink(archive, zip_uint64_t(i))) {
            continue;
        }
        const stringT target = destDir + "/" + name;
        if (isDirectory(archive, zip_uint64_t(i), name)) {
            if (!createDir(target)) {
                result = kZipMakeDirFailed;
            }
            continue;
        }
        const char* lastSlash = strrchr(name, '/');
        if (lastSlash) {
            bx::FilePath parent(destDir.c_str());
            parent.join(bx::StringView(name, lastSlash));
            bx::makeAll(parent);
        }
        if (strncmp(name, "__MACOSX/", 9) == 0) {
            continue;
        }
        if (!(st.valid & ZIP_STAT_SIZE)) {
            result = kZipExtractFailed;
            break;
        }
        uint8_t* buffer = extractToHeap(archive, zip_uint64_t(i), st.size);
        if (!buffer) {
            result = kZipExtractFailed;
            break;
        }
        bx::FileWriter writer;
        if (target.size() >= (unsigned)bx::kMaxFilePath || !writer.open(bx::FilePath(target.c_str()), false)) {
            tovri::memory::Free(buffer);
            result = kZipOpenFileFailed;
            break;
        }
        if (st.size) {
            writer.write(buffer, int32_t(st.size));
        }
        writer.close();
        tovri::memory::Free(buffer);
    }
    zip_discard(archive); // read-only: nothing to write back
    return result;
}

} // namespace tovri
