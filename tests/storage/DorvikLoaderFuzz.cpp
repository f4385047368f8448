// Fuzz harness of the loader: arbitrary data and meta files, optionally with a meta record that matches
// the data (so that decoding is reached; bit 0 of the first byte), loaded in single- or multi-process mode (bit 1).
// Built for libFuzzer with clang, and replayed as a plain test.
#include "storage/Dorvik.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace tovri;

// Each input becomes the two files of a store: a two-byte header picks the options, then come the
// meta bytes, and the rest is data. The store object outlives the input, so its memory state is
// dropped before the files are replaced, and the next operation has to load them. The harness then
// lists and reads the keys, writes and removes one, drops memory again and checks its own write. A
// failed check aborts, which libFuzzer reports as a crash.
#define FUZZ_CHECK(cond, what)                                                                                         \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "fuzz check failed: %s\n", what);                                                          \
            abort();                                                                                                   \
        }                                                                                                              \
    } while (0)

// One store per mode: single process, and multi process (loads under the shared lock that take the exclusive one
// only to write).
static Dorvik* fuzzStore(bool multiProcess, std::string& dataPath, std::string& metaPath) {
    static Dorvik* kv[2] = {};
    static std::string sData[2], sMeta[2];
    int m = multiProcess ? 1 : 0;
    if (!kv[m]) {
        // A root that is already set is kept, so a caller can choose where the stores live;
        // mkdtemp fills in the X's in place and needs the writable buffer.
        if (g_rootDir.empty()) {
            const char* tmp = getenv("TMPDIR");
            std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/dorvik-fuzz-XXXXXX";
            Dorvik::initializeDorvik(mkdtemp(dir.data()), DorvikLogLevelNone);
        }
        const char* id = multiProcess ? "fuzz_loader_mp" : "fuzz_loader";
        kv[m] = Dorvik::createDorvik(id, multiProcess ? DorvikMultiProcess : DorvikSingleProcess);
        sData[m] = std::string(g_rootDir.c_str()) + "/" + id;
        sMeta[m] = sData[m] + ".crc";
    }
    dataPath = sData[m];
    metaPath = sMeta[m];
    return kv[m];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 2)
        return 0;
    std::string dataPath, metaPath;
    Dorvik* kv = fuzzStore(input[0] & 2, dataPath, metaPath);
    DorvikLogLevel level = g_currentLogLevel;
    g_currentLogLevel = DorvikLogLevelNone;
    const bool fixMeta = input[0] & 1;
    // Clamped to the bytes present: with size 10 and a second byte of 104, meta gets 8 bytes and
    // data none.
    size_t metaLength = std::min<size_t>(input[1], size - 2);
    const uint8_t* meta = input + 2;
    const uint8_t* data = meta + metaLength;
    size_t dataLength = size - 2 - metaLength;

    kv->clearMemoryCache(); // closes the data file
    int fd = open(dataPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        ssize_t w = dataLength ? write(fd, data, dataLength) : 0;
        if (w != ssize_t(dataLength)) {
            fprintf(stderr, "write %zd of %zu: %s\n", w, dataLength, strerror(errno));
            abort();
        }
        close(fd);
    }
    // Short meta is padded with zeros, and bytes past 104 are dropped.
    uint8_t page[104] = {};
    memcpy(page, meta, std::min<size_t>(metaLength, sizeof(page)));
    if (fixMeta && dataLength >= 4) {
        uint32_t actual = 0;
        memcpy(&actual, data, 4);
        // The length prefix is cut to the payload that exists, so the checksum stays inside the
        // input: a prefix of 1000 in 20 data bytes gives 16.
        actual = uint32_t(std::min<size_t>(actual, dataLength - 4));
        uint32_t crc = uint32_t(crc32(0, data + 4, uInt(actual)));
        uint32_t version = 3;
        memcpy(page, &crc, 4);
        memcpy(page + 4, &version, 4);
        memcpy(page + 28, &actual, 4);
    }
    // Without O_CREAT or O_TRUNC, this needs an existing meta file and leaves its bytes after the
    // first 104 as they were.
    fd = open(metaPath.c_str(), O_WRONLY);
    if (fd >= 0) {
        FUZZ_CHECK(pwrite(fd, page, sizeof(page), 0) == ssize_t(sizeof(page)), "meta written");
        close(fd);
    }

    size_t count = kv->count();
    auto keys = kv->allKeys();
    FUZZ_CHECK(keys.size() == count, "key list matches the count");
    for (const auto& key : keys) {
        stringT value;
        // The result is ignored, since arbitrary bytes need not decode to a string.
        kv->getString(key, value);
    }
    kv->set("value", "fuzz-key");
    kv->removeValueForKey(keys.empty() ? stringT("none") : keys[0]);
    // Drops memory again so that the check below reads what reached the files.
    kv->clearMemoryCache();
    stringT value;
    FUZZ_CHECK(kv->getString("fuzz-key", value) && strcmp(value.c_str(), "value") == 0, "a write survives reload");
    g_currentLogLevel = level;
    return 0;
}
