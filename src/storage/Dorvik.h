#pragma once
// Persistent string-to-string store: a memory-mapped append-only data file and a checksummed meta file.
// Instances are shared by every thread of the process; each public call holds the instance's recursive lock.

#include "common/private/stringT.h"
#include "storage/DorvikLock.h"
#include "storage/DorvikIndex.h"
#include "storage/DorvikLog.h"
#include "storage/MemoryFile.h"
#include "storage/MiniPBCoder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tovri {

enum DorvikMode : int {
    DorvikSingleProcess = 1,
    DorvikMultiProcess = 2,
};

enum DorvikRecoverStrategic : int {
    OnErrorDiscard = 0,
    OnErrorRecover = 1,
};

enum DorvikErrorType : int {
    DorvikCRCCheckFail = 0,
    DorvikFileLength = 1,
};

typedef DorvikRecoverStrategic (*DorvikErrorHandler)(const stringT& id, DorvikErrorType errorType);
typedef void (*DorvikContentChangeHandler)(const stringT& id);

extern DorvikErrorHandler g_errorHandler;
extern DorvikContentChangeHandler g_contentChangeHandler;
extern stringT g_rootDir;

// Test hook: called at the steps of a rewrite (1 journal saved, 2 size word marked, 3 records moved,
// 4 placeholder written, 6 meta committed before the size word, 5 all committed). Never set by the engine.
extern void (*g_dorvikCrashPoint)(int stage);

// The key string the engine hands to every store it opens; the store never encrypts and ignores it.
extern stringT gDorvikCryptkey;
void setDorvikCryptkey(const stringT& key);

// The 104-byte meta record at the start of the ".crc" file.
struct DorvikMetaInfo {
    uint32_t m_crcDigest = 0;
    uint32_t m_version = 1;
    uint32_t m_sequence = 0;
    uint8_t m_vector[16] = {};
    uint32_t m_actualSize = 0;
    // The pair confirmed by the last raise of the sequence, reachable as meta.lastActualSize too.
    union {
        struct {
            uint32_t lastActualSize;
            uint32_t lastActualCRC;
            uint32_t reserved[16];
        } m_lastConfirmedMetaInfo = {};
        struct {
            uint32_t lastActualSize;
            uint32_t lastActualCRC;
        };
    };

    void write(void* ptr) const;
    void writeCRCAndActualSizeOnly(void* ptr) const;
    void read(const void* ptr);
};
static_assert(sizeof(DorvikMetaInfo) == 104, "meta record layout");

enum DorvikVersion : uint32_t {
    DorvikVersionDefault = 0,
    DorvikVersionSequence = 1,
    DorvikVersionRandomIV = 2,
    DorvikVersionActualSize = 3,
};

class Dorvik {
public:
    static void initializeDorvik(const stringT& rootDir, DorvikLogLevel logLevel = DorvikLogLevelInfo);
    static void initializeDorvik(const stringT& rootDir, int logLevel) {
        initializeDorvik(rootDir, DorvikLogLevel(logLevel));
    }
    static Dorvik* createDorvik(const stringT& id, int mode = DorvikSingleProcess, const stringT* cryptKey = nullptr);
    static Dorvik* createDorvik(const stringT& id, int mode, const stringT& cryptKey);
    static Dorvik* dorvikWithID(const stringT& id, int mode, const stringT* cryptKey, const stringT* relativePath);

    bool set(const stringT& value, const stringT& key);
    bool getString(const stringT& key, stringT& result);
    void removeValueForKey(const stringT& key);
    size_t count();
    std::vector<stringT> allKeys();
    void clearAll();
    void sync(SyncFlag flag = MMAP_SYNC);
    void sync(int flag) { sync(flag == MMAP_SYNC ? MMAP_SYNC : MMAP_ASYNC); }

    const stringT& mmapID() const { return m_id; }
    const stringT& instanceKey() const { return m_instanceKey; }
    size_t actualSize() const { return size_t(m_actualSize); }
    size_t fileSize() const { return m_dataFile ? m_dataFile->getFileSize() : 0; }

    // Drops the in-memory state; the next access reloads from the files.
    void clearMemoryCache();

private:
    Dorvik(const stringT& id, int mode, const stringT* relativePath);
    ~Dorvik() = delete;

    // Reads
    DvBuffer getDataForKey(std::string_view key);
    const uint8_t* fieldForKey(std::string_view key, uint32_t& fieldSize);

    // Loading (checks and recovery)
    void loadFromFile();
    bool loadFromFile(int attempt);
    bool holdsWriteLock() const;
    void mapDataFile();
    bool rewriteLeftBehind();
    bool emptyStateWritten();
    void partialLoadFromFile();
    void checkDataValid(bool& loadFromFile, bool& needFullWriteback);
    bool checkLastConfirmedInfo();
    size_t readActualSize();
    void checkLoadData();
    bool checkFileCRCValid(size_t actualSize, uint32_t crcDigest);
    bool isFileValid() const;
    void recoverInterruptedRewrite();
    void preloadRegion();
    uint32_t regionCrc(size_t size);
    bool regionIsWarm(size_t size) const;

    // Writes
    bool setDataForKey(const void* data, size_t length, std::string_view key, bool isDataHolder);
    bool appendDataWithKey(const void* data, size_t length, std::string_view key, KeyValueHolder& holder,
                           bool isDataHolder);
    bool doAppendDataWithKey(const void* data, size_t length, const uint8_t* keyBytes, size_t keyBytesLength,
                             bool isDataHolder, uint32_t keyLength, KeyValueHolder& result);
    bool removeDataForKey(std::string_view key);
    bool ensureMemorySize(size_t newSize);
    bool fullWriteback();
    bool doFullWriteBack(size_t preparedSize);
    void memmoveDictionary(const std::vector<uint64_t>& order, uint8_t* region, size_t preparedSize);
    // sizeWordLast: the data file's size word is stored after the meta record (a rewrite's commit).
    bool writeActualSize(size_t size, uint32_t crcDigest, bool increaseSequence, bool sizeWordLast = false);
    void updateCRCDigest(const uint8_t* ptr, size_t length);
    void recaculateCRCDigestWithIV();
    void clearDictionary();
    size_t packedSize() const;

    // Error policy and notifications
    DorvikRecoverStrategic onDorvikCRCCheckFail();
    DorvikRecoverStrategic onDorvikFileLengthError();
    void notifyContentChanged();

    uint8_t* region() const;
    stringT journalPath() const;

    stringT m_instanceKey;
    stringT m_id;
    stringT m_dataPath;
    stringT m_metaPath;
    DorvikIndex m_index;
    std::unique_ptr<MemoryFile> m_dataFile;
    uint64_t m_actualSize = 0;
    std::unique_ptr<CodedOutputData> m_output;
    bool m_loadPending = true;
    bool m_fullWritebackDone = false;
    uint32_t m_crcDigest = 0;
    std::unique_ptr<MemoryFile> m_metaFile;
    DorvikMetaInfo m_metaInfo;
    ThreadLock m_threadLock;
    std::unique_ptr<FileLock> m_fileLock;
    std::unique_ptr<InterProcessLock> m_sharedLock;
    std::unique_ptr<InterProcessLock> m_exclusiveLock;
    bool m_interProcess = false;
    // Live keys when the memory state was last dropped: the size the next load's index starts with.
    size_t m_countHint = 0;
    // Set by a load check that would write while only the shared process lock is held.
    bool m_loadNeedsWrite = false;
    // Scratch of a rewrite: the live records in offset order.
    std::vector<uint64_t> m_rewriteOrder;
    std::vector<uint32_t> m_rewriteBuckets;
    // A load's pass over the data file: the region it decoded into the index and its checksum.
    struct RegionPreload {
        bool valid = false;
        size_t size = 0;
        uint32_t crc = 0;
        bool clean = false;
    };
    RegionPreload m_preload;
    std::vector<uint8_t> m_loadBuffer; // kept for the next load

    friend struct DorvikTestAccess;
};

// File names (see encodeFilePath): the data file and its ".crc" meta file under the root, or a relative directory.
stringT encodeFilePath(const stringT& id);
stringT md5(const void* bytes, size_t length);
stringT mappedKVPathWithID(const stringT& id, int mode, const stringT* relativeDirectory);
stringT crcPathWithID(const stringT& id, int mode, const stringT* relativeDirectory);
void mkSpecialCharacterFileDirectory();

} // namespace tovri
