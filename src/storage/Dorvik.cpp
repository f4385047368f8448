/*
 * Opens string stores by id, keeps one instance of each in a process-wide table, and reads values
 * straight from the mapped data file. initializeDorvik has to run first, because it makes the
 * table, its lock and the root directory that opening relies on. Opening builds an instance whose
 * constructor sets up both files and the process locks and then loads the stored state. A read
 * goes through fieldForKey, which finds the record in the index and returns a pointer into the
 * mapping; the remaining methods drop, flush or checksum that same state.
 */
#include "storage/Dorvik.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include "storage/DorvikCrc32.h"

namespace tovri {

DorvikErrorHandler g_errorHandler = nullptr;
DorvikContentChangeHandler g_contentChangeHandler = nullptr;
stringT g_rootDir;

// Guarded by g_instanceLock and keyed by mmapedKVKey. The destructor of Dorvik is deleted, so a
// pointer handed out stays good for the rest of the process.
static std::unordered_map<std::string, Dorvik*>* g_instanceDic = nullptr;
static ThreadLock* g_instanceLock = nullptr;
static size_t DEFAULT_MMAP_SIZE = 0;

static const char kDorvikVersion[] = "v1.2.0";
#if defined(__x86_64__)
static const char kArchName[] = "x86_64";
#elif defined(__aarch64__)
static const char kArchName[] = "arm64";
#elif defined(__i386__)
static const char kArchName[] = "i386";
#elif defined(__arm__)
static const char kArchName[] = "armv7";
#else
static const char kArchName[] = "unknown";
#endif

static void initialize() {
    g_instanceDic = new std::unordered_map<std::string, Dorvik*>();
    g_instanceLock = new ThreadLock();
    DEFAULT_MMAP_SIZE = getPageSize();
    DVInfo("version %s, page size %d, arch %s", kDorvikVersion, int(DEFAULT_MMAP_SIZE), kArchName);
}

void Dorvik::initializeDorvik(const stringT& rootDir, DorvikLogLevel logLevel) {
    g_currentLogLevel = logLevel;
    static pthread_once_t onceControl = PTHREAD_ONCE_INIT;
    // A repeated call changes only the log level and the root; the table and its lock are made
    // once, so open instances stay registered. The lock taken next does not exist before this line
    // has run.
    ThreadLock::ThreadOnce(&onceControl, initialize);
    ScopedLock<ThreadLock> lock(g_instanceLock);
    g_rootDir = rootDir;
    mkPath(g_rootDir);
    DVInfo("root dir: %s", g_rootDir.c_str());
}

// Keeps equal ids in different directories apart in the instance table. With root "/r", id "a"
// gives "a" for a null, empty or "/r" path, while "/s" gives the md5 of "/s/a".
static stringT mmapedKVKey(const stringT& id, const stringT* relativePath) {
    if (relativePath && !relativePath->empty() && !(*relativePath == g_rootDir)) {
        stringT joined = *relativePath + "/" + id;
        return md5(joined.data(), joined.size());
    }
    return id;
}

Dorvik* Dorvik::createDorvik(const stringT& id, int mode, const stringT* cryptKey) {
    return dorvikWithID(id, mode, cryptKey, nullptr);
}

Dorvik* Dorvik::createDorvik(const stringT& id, int mode, const stringT& cryptKey) {
    return dorvikWithID(id, mode, &cryptKey, nullptr);
}

Dorvik* Dorvik::dorvikWithID(const stringT& id, int mode, const stringT* /*cryptKey*/, const stringT* relativePath) {
    if (id.empty())
        return nullptr;
    if (!g_instanceLock) {
        DVError("the store is not initialised, cannot open [%s]", id.c_str());
        return nullptr;
    }
    // Held from the lookup to the insertion, constructor included, so two threads opening one id
    // at once get the same instance. An instance found here keeps the mode it was first opened
    // with.
    ScopedLock<ThreadLock> lock(g_instanceLock);
    stringT kvKey = mmapedKVKey(id, relativePath);
    std::string mapKey(kvKey.data(), kvKey.size());
    auto it = g_instanceDic->find(mapKey);
    if (it != g_instanceDic->end())
        return it->second;
    // encodeFilePath makes this subdirectory under g_rootDir only, so another directory needs its
    // own before the constructor opens a file whose id has special characters.
    if (relativePath && !relativePath->empty()) {
        stringT specialPath = *relativePath + "/specialCharacter";
        if (!isFileExist(specialPath))
            mkPath(specialPath);
        DVInfo("prepare to load %s (id %s) from rootPath %s", id.c_str(), kvKey.c_str(), relativePath->c_str());
    }
    Dorvik* kv = new Dorvik(id, mode, relativePath);
    kv->m_instanceKey = kvKey;
    (*g_instanceDic)[mapKey] = kv;
    return kv;
}

Dorvik::Dorvik(const stringT& id, int mode, const stringT* relativePath)
    : m_id(id), m_dataPath(mappedKVPathWithID(id, mode, relativePath)),
      m_metaPath(crcPathWithID(id, mode, relativePath)) {
    m_dataFile = std::make_unique<MemoryFile>(m_dataPath);
    m_metaFile = std::make_unique<MemoryFile>(m_metaPath);
    // The process locks work on the meta file's descriptor, so that file has to be opened first.
    m_fileLock = std::make_unique<FileLock>(m_metaFile->getFd());
    m_sharedLock = std::make_unique<InterProcessLock>(m_fileLock.get(), SharedLockType);
    m_exclusiveLock = std::make_unique<InterProcessLock>(m_fileLock.get(), ExclusiveLockType);
    // The mode is tested by bit: 2 and 3 give true, 1 gives false. When false, both process locks
    // are disabled, so the methods can take them without looking at the mode.
    m_interProcess = (mode & DorvikMultiProcess) != 0;
    m_sharedLock->setEnable(m_interProcess);
    m_exclusiveLock->setEnable(m_interProcess);
    {
        ScopedLock<InterProcessLock> lock(m_sharedLock.get());
        loadFromFile();
    }
}

// The first four bytes of the data file are the size word; record offsets in the index count from
// the byte after it.
uint8_t* Dorvik::region() const {
    return (uint8_t*)m_dataFile->getMemory() + sizeof(uint32_t);
}

bool Dorvik::isFileValid() const {
    return m_dataFile && m_dataFile->isFileValid();
}

// The field of the key's latest record, in the mapping; null when the key is missing or nothing is mapped.
const uint8_t* Dorvik::fieldForKey(std::string_view key, uint32_t& fieldSize) {
    // Another process may have changed the files since the last call, so a multi-process store
    // checks on every read; a single-process one only when a load is still due.
    if (m_loadPending || m_interProcess)
        checkLoadData();
    // Values are read in the mapping: nothing is looked up without one.
    if (!isFileValid())
        return nullptr;
    uint64_t size = m_actualSize;
    // The size word counts too: in a 4096-byte file the largest size accepted is 4092, since 4093
    // + 4 exceeds the file.
    if (size + sizeof(uint32_t) > m_dataFile->getFileSize())
        return nullptr;
    const uint8_t* base = region();
    const KeyValueHolder* found =
        m_index.findForRead(key, DorvikIndex::hashKey(key.data(), key.size()), base, size_t(size));
    // An entry left over from a failed remapping must not be followed past the region.
    if (!found || uint64_t(found->offset) + found->recordSize() > size)
        return nullptr;
    // computedKVSize is the distance from the start of the record to its value field. The returned
    // pointer leads into the mapping, so it may be used only while the caller's locks keep the
    // region in place.
    fieldSize = found->valueSize;
    return base + found->offset + found->computedKVSize;
}

// The buffer refers to the mapped bytes themselves and must not outlive the lock the caller holds.
// A missing key gives an empty buffer.
DvBuffer Dorvik::getDataForKey(std::string_view key) {
    uint32_t fieldSize = 0;
    const uint8_t* field = fieldForKey(key, fieldSize);
    return field ? DvBuffer(field, fieldSize, DvBufferNoCopy) : DvBuffer();
}

bool Dorvik::set(const stringT& value, const stringT& key) {
    if (key.empty())
        return false;
    return setDataForKey(value.data(), value.size(), std::string_view(key.data(), key.size()), true);
}

// Every failing path returns before result is cleared, so on false the output still holds its
// former text and only the return value tells that nothing was read.
bool Dorvik::getString(const stringT& key, stringT& result) {
    if (key.empty())
        return false;
    // Methods that need both locks take the thread lock first and the process lock second; keep
    // that order in new code.
    ScopedLock<ThreadLock> lock(&m_threadLock);
    // Another process must not rewrite the region while the value is copied out.
    ScopedLock<InterProcessLock> shared(m_sharedLock.get());
    uint32_t fieldSize = 0;
    const uint8_t* field = fieldForKey(std::string_view(key.data(), key.size()), fieldSize);
    // A stored empty string still has its one-byte length and passes this test; a field of zero
    // bytes counts as missing.
    if (!field || fieldSize == 0)
        return false;
    CodedInputData input(field, fieldSize);
    int32_t length = input.readRawVarint32(-1);
    size_t at = input.position();
    // The field is a varint length followed by the text. For "abc" the field has 4 bytes, length
    // is 3 and at is 1, so 3 fits in 4 - 1; a length of 4 would run past the field and is refused.
    if (length < 0 || size_t(length) > fieldSize - at) {
        // A damaged field: report it missing rather than handing back a stale value.
        DVError("value of a key in [%s] is corrupt (length %d, field %u)", m_id.c_str(), length, fieldSize);
        return false;
    }
    // Reuses the output's block when it is big enough.
    result.clear();
    if (length > 0)
        result.append((const char*)field + at, unsigned(length));
    return true;
}

void Dorvik::removeValueForKey(const stringT& key) {
    if (key.empty())
        return;
    ScopedLock<ThreadLock> lock(&m_threadLock);
    ScopedLock<InterProcessLock> exclusive(m_exclusiveLock.get());
    checkLoadData();
    removeDataForKey(std::string_view(key.data(), key.size()));
}

size_t Dorvik::count() {
    ScopedLock<ThreadLock> lock(&m_threadLock);
    ScopedLock<InterProcessLock> shared(m_sharedLock.get());
    checkLoadData();
    return m_index.size();
}

std::vector<stringT> Dorvik::allKeys() {
    ScopedLock<ThreadLock> lock(&m_threadLock);
    ScopedLock<InterProcessLock> shared(m_sharedLock.get());
    checkLoadData();
    std::vector<stringT> keys;
    if (!isFileValid())
        return keys;
    keys.reserve(m_index.size());
    m_index.forEach([&](const KeyValueHolder& h) {
        std::string_view key = m_index.keyOf(h);
        keys.emplace_back(key.data(), unsigned(key.size()));
    });
    return keys;
}

void Dorvik::sync(SyncFlag flag) {
    ScopedLock<ThreadLock> lock(&m_threadLock);
    if (m_loadPending || !isFileValid())
        return;
    ScopedLock<InterProcessLock> exclusive(m_exclusiveLock.get());
    m_dataFile->msync(flag);
    m_metaFile->msync(flag);
}

void Dorvik::clearMemoryCache() {
    ScopedLock<ThreadLock> lock(&m_threadLock);
    // A second call in a row must stop here, or it would replace m_countHint with the 0 of the
    // already emptied index.
    if (m_loadPending)
        return;
    DVInfo("clearMemoryCache [%s]", m_id.c_str());
    m_loadPending = true;
    m_fullWritebackDone = false;
    // Taken before clearDictionary empties the index.
    m_countHint = m_index.size();
    clearDictionary();
    m_output.reset();
    m_dataFile->clearMemoryCache();
    m_actualSize = 0;
    m_metaInfo.m_crcDigest = 0;
}

void Dorvik::clearDictionary() {
    m_index.clear();
}

bool Dorvik::checkFileCRCValid(size_t actualSize, uint32_t crcDigest) {
    if (!isFileValid())
        return false;
    // The member is overwritten even when the check fails, so afterwards it holds the checksum of
    // the bytes found, not the expected one.
    m_crcDigest = regionCrc(actualSize);
    if (m_crcDigest == crcDigest)
        return true;
    DVError("check crc [%s] fail, crc32:%u, m_crcDigest:%u", m_id.c_str(), crcDigest, m_crcDigest);
    return false;
}

void Dorvik::updateCRCDigest(const uint8_t* ptr, size_t length) {
    if (!ptr)
        return;
    // Continues the running checksum, so ptr must be the bytes appended directly after those
    // already covered, and m_actualSize must already include them because it is stored with the
    // result. Extending the checksum of "ab" by "c" gives that of "abc" without reading "ab"
    // again.
    m_crcDigest = dorvikCrc32(m_crcDigest, ptr, length);
    writeActualSize(m_actualSize, m_crcDigest, false);
}

void Dorvik::recaculateCRCDigestWithIV() {
    if (!isFileValid())
        return;
    // Starts again from 0 over the whole region, which is needed once earlier bytes have changed
    // and the running checksum no longer describes them. Unlike an append, this also raises the
    // sequence.
    m_crcDigest = dorvikCrc32(0, region(), size_t(m_actualSize));
    writeActualSize(m_actualSize, m_crcDigest, true);
}

// With no handler installed, the answer to a failed checksum is to discard;
// onDorvikFileLengthError follows the same rule.
DorvikRecoverStrategic Dorvik::onDorvikCRCCheckFail() {
    return g_errorHandler ? g_errorHandler(m_id, DorvikCRCCheckFail) : OnErrorDiscard;
}

DorvikRecoverStrategic Dorvik::onDorvikFileLengthError() {
    return g_errorHandler ? g_errorHandler(m_id, DorvikFileLength) : OnErrorDiscard;
}

void Dorvik::notifyContentChanged() {
    if (g_contentChangeHandler)
        g_contentChangeHandler(m_id);
}

} // namespace tovri
