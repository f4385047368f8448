/*
 * Turns a store's id and optional directory into the paths of its data and meta files. An id that
 * cannot serve as a file name is replaced by its md5 under a subdirectory, which is created on
 * demand under the root.
 */
#include "storage/Dorvik.h"
#include "storage/DorvikMd5.h"

#include <cstdio>
#include <cstring>
#include <pthread.h>

namespace tovri {

static const char kSpecialCharacterDirectoryName[] = "specialCharacter";

stringT md5(const void* bytes, size_t length) {
    uint8_t digest[16] = {};
    if (!dorvikMd5Digest(bytes, length, digest))
        DVError("fail to compute md5 of %zu bytes", length);
    // Each snprintf writes two digits and a terminator that the next one overwrites; the last
    // needs the 33rd byte.
    char hex[33];
    for (int i = 0; i < 16; ++i)
        snprintf(hex + 2 * i, 3, "%2.2x", digest[i]);
    return stringT(hex, 32);
}

static bool hasSpecialCharacter(const stringT& id) {
    // The terminator is left out of the search, so a zero byte is tested separately; it would cut
    // the path short.
    static const char kSpecial[] = "\\/:*?\"<>|";
    for (uint32_t i = 0; i < id.size(); ++i) {
        char c = id[i];
        if (c == 0 || std::memchr(kSpecial, c, sizeof(kSpecial) - 1))
            return true;
    }
    return false;
}

// Made once per root directory (the root only changes when the store is initialised again).
void mkSpecialCharacterFileDirectory() {
    static pthread_mutex_t sLock = PTHREAD_MUTEX_INITIALIZER;
    static stringT sMadeForRoot;
    static bool sMade = false;
    pthread_mutex_lock(&sLock);
    if (!sMade || !(sMadeForRoot == g_rootDir)) {
        stringT path = g_rootDir + "/" + kSpecialCharacterDirectoryName;
        // Recorded only on success, so a failed attempt is repeated at the next call.
        if (mkPath(path)) {
            sMade = true;
            sMadeForRoot = g_rootDir;
        }
    }
    pthread_mutex_unlock(&sLock);
}

stringT encodeFilePath(const stringT& id) {
    if (!hasSpecialCharacter(id))
        return id;
    mkSpecialCharacterFileDirectory();
    // The same id always gives the same name, so a reopened store finds its files: "a/b" becomes
    // "specialCharacter/" and 32 hex digits.
    return stringT(kSpecialCharacterDirectoryName) + "/" + md5(id.data(), id.size());
}

static stringT basePath(const stringT* relativeDirectory) {
    return (relativeDirectory && !relativeDirectory->empty()) ? *relativeDirectory : g_rootDir;
}

stringT mappedKVPathWithID(const stringT& id, int /*mode*/, const stringT* relativeDirectory) {
    return basePath(relativeDirectory) + "/" + encodeFilePath(id);
}

stringT crcPathWithID(const stringT& id, int /*mode*/, const stringT* relativeDirectory) {
    return basePath(relativeDirectory) + "/" + encodeFilePath(id) + ".crc";
}

} // namespace tovri
