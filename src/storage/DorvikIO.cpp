// Loading with its checks and fallbacks, appending, growing, rewriting and clearing.
#include "storage/Dorvik.h"
#include "storage/DorvikJournal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include "storage/DorvikCrc32.h"

namespace tovri {

void (*g_dorvikCrashPoint)(int stage) = nullptr;

namespace {

// Stores reach the mapping in program order, so a kill between two of them leaves a state the loader knows.
inline void orderStores() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

inline uint32_t loadWord(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void storeWord(void* p, uint32_t v) {
    std::memcpy(p, &v, sizeof(v));
    orderStores();
}

// A size fits when the region [4, 4 + size) lies inside the file.
inline void crashPoint(int stage) {
    if (g_dorvikCrashPoint)
        g_dorvikCrashPoint(stage);
}

// Sorts entries of offset << 32 | slot by offset, in place: one pass spreads them over buckets of the offset's
// high bits (cycle leader), then each small bucket is sorted alone.
void sortByOffset(std::vector<uint64_t>& entries, std::vector<uint32_t>& scratch) {
    size_t n = entries.size();
    if (n < 256) {
        std::sort(entries.begin(), entries.end());
        return;
    }
    uint64_t maxOffset = 0;
    for (uint64_t e : entries)
        maxOffset = std::max(maxOffset, e >> 32);
    int bits = 1;
    while (bits < 16 && (size_t(1) << bits) < n / 4)
        ++bits;
    int shift = 0;
    while ((maxOffset >> shift) >= (uint64_t(1) << bits))
        ++shift;
    size_t buckets = size_t(1) << bits;
    scratch.assign(buckets * 2 + 1, 0);
    uint32_t* next = scratch.data();
    uint32_t* end = next + buckets;
    auto bucketOf = [&](uint64_t e) { return size_t((e >> 32) >> shift); };
    for (uint64_t e : entries)
        end[bucketOf(e)]++;
    uint32_t sum = 0;
    for (size_t b = 0; b < buckets; ++b) {
        next[b] = sum;
        sum += end[b];
        end[b] = sum;
    }
    for (size_t b = 0; b < buckets; ++b) {
        while (next[b] < end[b]) {
            uint64_t e = entries[next[b]];
            size_t d = bucketOf(e);
            while (d != b) {
                std::swap(e, entries[next[d]++]);
                d = bucketOf(e);
            }
            entries[next[b]++] = e;
        }
    }
    size_t start = 0;
    for (size_t b = 0; b < buckets; ++b) {
        size_t stop = end[b];
        for (size_t i = start + 1; i < stop; ++i) {
            uint64_t e = entries[i];
            size_t j = i;
            for (; j > start && entries[j - 1] > e; --j)
                entries[j] = entries[j - 1];
            entries[j] = e;
        }
        start = stop;
    }
}

inline bool sizeFits(uint64_t size, uint64_t fileSize) {
    return size + sizeof(uint32_t) <= fileSize && size < fileSize;
}

} // namespace

void DorvikMetaInfo::read(const void* ptr) {
    std::memcpy((void*)this, ptr, sizeof(*this));
}

// Field by field: the sequence last, so that a record torn by a kill still carries the old sequence.
void DorvikMetaInfo::write(void* ptr) const {
    uint8_t* p = (uint8_t*)ptr;
    std::memcpy(p + 40, m_lastConfirmedMetaInfo.reserved, sizeof(m_lastConfirmedMetaInfo.reserved));
    storeWord(p + 32, m_lastConfirmedMetaInfo.lastActualSize);
    storeWord(p + 36, m_lastConfirmedMetaInfo.lastActualCRC);
    std::memcpy(p + 12, m_vector, sizeof(m_vector));
    storeWord(p + 4, m_version);
    storeWord(p + 0, m_crcDigest);
    storeWord(p + 28, m_actualSize);
    storeWord(p + 8, m_sequence);
}

void DorvikMetaInfo::writeCRCAndActualSizeOnly(void* ptr) const {
    uint8_t* p = (uint8_t*)ptr;
    storeWord(p + 0, m_crcDigest);
    storeWord(p + 28, m_actualSize);
}

size_t Dorvik::readActualSize() {
    uint32_t actualSize = loadWord(m_dataFile->getMemory());
    if (m_metaInfo.m_version >= DorvikVersionActualSize && m_metaInfo.m_actualSize != actualSize) {
        DVWarning("[%s] actual size %u, meta actual size %u", m_id.c_str(), actualSize, m_metaInfo.m_actualSize);
        actualSize = m_metaInfo.m_actualSize;
    }
    return actualSize;
}

// In mode 2 other processes change the files whenever no lock of ours keeps them out. A load that has to write
// (a repair, a discard, a first meta record) while holding only the shared lock takes the exclusive one and
// starts over: the upgrade lets other processes in, so nothing read before it still holds.
void Dorvik::loadFromFile() {
    if (loadFromFile(1))
        return;
    ScopedLock<InterProcessLock> exclusive(m_exclusiveLock.get());
    loadFromFile(2);
}

bool Dorvik::holdsWriteLock() const {
    return !m_interProcess || m_fileLock->exclusiveLockCount() > 0;
}

// Maps the data file, or maps it again when its length on disk differs from the mapping (another process
// grew or cut it). Called under the process lock, so the length cannot change meanwhile.
void Dorvik::mapDataFile() {
    if (isFileValid()) {
        uint64_t onDisk = m_dataFile->getActualFileSize();
        if (onDisk == m_dataFile->getFileSize())
            return;
        DVInfo("file size has changed [%s] from %zu to %zu", m_id.c_str(), m_dataFile->getFileSize(), size_t(onDisk));
        m_dataFile->clearMemoryCache();
    }
    m_dataFile->reloadFromFile();
}

bool Dorvik::rewriteLeftBehind() {
    return isFileValid() && (loadWord(m_dataFile->getMemory()) == kDorvikRewriteMark || isFileExist(journalPath()));
}

// False, with nothing written, when the load has to write but holds only the shared lock.
bool Dorvik::loadFromFile(int /*attempt*/) {
    if (m_metaFile->isFileValid())
        m_metaInfo.read(m_metaFile->getMemory());
    mapDataFile();
    if (!isFileValid()) {
        DVError("file [%s] not valid", m_dataPath.c_str());
        m_loadPending = false;
        return true;
    }
    if (rewriteLeftBehind()) {
        if (!holdsWriteLock())
            return false;
        recoverInterruptedRewrite();
    }

    preloadRegion();

    bool loadData = false;
    bool needFullWriteback = false;
    m_loadNeedsWrite = false;
    checkDataValid(loadData, needFullWriteback);
    if (m_loadNeedsWrite || (needFullWriteback && !holdsWriteLock()))
        return false;
    size_t fileSize = m_dataFile->getFileSize();
    if (loadData && m_actualSize > 0) {
        bool clean;
        if (!needFullWriteback && m_preload.valid && m_preload.size == m_actualSize) {
            clean = m_preload.clean; // the index holds the region already
        } else {
            DvBuffer input(region(), size_t(m_actualSize), DvBufferNoCopy);
            clearDictionary();
            clean = needFullWriteback ? MiniPBCoder::greedyDecodeMap(m_index, input)
                                      : MiniPBCoder::decodeMap(m_index, input, 0, m_countHint);
            m_dataFile->noteTouched(0, sizeof(uint32_t) + size_t(m_actualSize));
        }
        m_preload.valid = false;
        if (!clean && !needFullWriteback && !holdsWriteLock())
            return false;
        DVInfo("loading [%s] with %zu actual size, file size %zu, InterProcess %d, meta info version:%u", m_id.c_str(),
               size_t(m_actualSize), fileSize, int(m_interProcess), m_metaInfo.m_version);
        DVInfo("loading [%s] with crc %u sequence %u version %u", m_id.c_str(), m_metaInfo.m_crcDigest,
               m_metaInfo.m_sequence, m_metaInfo.m_version);
        m_output = std::make_unique<CodedOutputData>(region(), fileSize - sizeof(uint32_t));
        m_output->seek(size_t(m_actualSize));
        if (needFullWriteback) {
            fullWriteback();
        } else if (!clean) {
            // Records appended behind a torn tail would never be read back: keep only what decoded.
            DVWarning("[%s] data does not end on a record, rewriting %zu key-values", m_id.c_str(), m_index.size());
            ScopedLock<InterProcessLock> exclusive(m_exclusiveLock.get());
            if (m_index.empty()) {
                m_output->setPosition(0);
                writeActualSize(0, 0, true);
            } else {
                doFullWriteBack(packedSize());
            }
        }
    } else {
        bool discarded = m_actualSize > 0;
        bool writes = holdsWriteLock();
        if (!writes && (discarded || !emptyStateWritten()))
            return false;
        DVInfo("loading [%s] with %zu actual size, file size %zu, InterProcess %d, meta info version:%u", m_id.c_str(),
               size_t(m_actualSize), fileSize, int(m_interProcess), m_metaInfo.m_version);
        clearDictionary();
        m_output = std::make_unique<CodedOutputData>(region(), fileSize - sizeof(uint32_t));
        m_actualSize = 0;
        if (!writes) {
            // The files already say empty and the shared lock keeps them so. Taking the exclusive lock here
            // would let a writer in first, and the zeros written after it would wipe its records.
            m_crcDigest = 0;
            m_metaInfo.m_crcDigest = 0;
            m_metaInfo.m_actualSize = 0;
        } else if (discarded) {
            storeWord(m_dataFile->getMemory(), 0);
            if (m_metaFile->isFileValid())
                writeActualSize(0, 0, true);
            sync(MMAP_SYNC);
        } else {
            storeWord(m_dataFile->getMemory(), 0);
            writeActualSize(0, 0, false);
        }
    }
    DVInfo("loaded [%s] with %zu key-values", m_id.c_str(), m_index.size());
    m_preload.valid = false;
    m_loadPending = false;
    return true;
}

// The region the meta record names (or the data file's size word), decoded into the index and checksummed in one
// pass. Pages of the mapping this process has not touched yet cost a fault each, so the pass reads the file
// unless the mapping has the whole region mapped in already (a reload of a store this process wrote). The load
// takes the index when its checks settle on that size, else decodes again.
void Dorvik::preloadRegion() {
    m_preload.valid = false;
    uint32_t sizeWord = loadWord(m_dataFile->getMemory());
    size_t size = m_metaInfo.m_version >= DorvikVersionActualSize ? m_metaInfo.m_actualSize : sizeWord;
    if (!sizeFits(size, m_dataFile->getFileSize()))
        return;
    bool readOk = false;
    uint32_t crc = 0;
    const uint8_t* mapped = regionIsWarm(size) ? region() : nullptr;
    bool clean = MiniPBCoder::decodeFileRegion(m_index, m_dataFile->getFd(), sizeof(uint32_t), size, m_countHint,
                                               m_loadBuffer, crc, readOk, mapped);
    if (!readOk) {
        clearDictionary();
        return;
    }
    m_preload = {true, size, crc, clean};
}

bool Dorvik::regionIsWarm(size_t size) const {
    return m_dataFile->warmBytes() >= sizeof(uint32_t) + size;
}

// The crc32 of the region's first size bytes: from the load's first pass when it read as many, else from the
// mapping when its pages are mapped in, else read from the file (else from the mapping after all).
uint32_t Dorvik::regionCrc(size_t size) {
    if (m_preload.valid && m_preload.size == size)
        return m_preload.crc;
    if (regionIsWarm(size))
        return dorvikCrc32(0, region(), size);
    size_t piece = std::min(size, size_t(512) << 10);
    if (m_loadBuffer.size() < piece)
        m_loadBuffer.resize(piece);
    uint32_t crc = 0;
    for (size_t done = 0; done < size;) {
        ssize_t n = pread(m_dataFile->getFd(), m_loadBuffer.data(), std::min(piece, size - done),
                          off_t(sizeof(uint32_t) + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_dataFile->noteTouched(0, sizeof(uint32_t) + size);
            return dorvikCrc32(0, region(), size);
        }
        crc = dorvikCrc32(crc, m_loadBuffer.data(), size_t(n));
        done += size_t(n);
    }
    return crc;
}

// Whether the files already say "empty" the way an empty load would write it (so a reader need not write).
bool Dorvik::emptyStateWritten() {
    if (loadWord(m_dataFile->getMemory()) != 0)
        return false;
    if (!m_metaFile->isFileValid())
        return true;
    DorvikMetaInfo mapped;
    mapped.read(m_metaFile->getMemory());
    return mapped.m_version != DorvikVersionDefault && mapped.m_crcDigest == 0 && mapped.m_actualSize == 0;
}

// The fallbacks of a meta record of version 3: the data file's own size word, then the last rewrite's pair.
bool Dorvik::checkLastConfirmedInfo() {
    if (m_metaInfo.m_version < DorvikVersionActualSize)
        return false;
    uint64_t fileSize = m_dataFile->getFileSize();
    uint32_t oldStyleActualSize = loadWord(m_dataFile->getMemory());
    if (oldStyleActualSize != m_actualSize) {
        DVWarning("oldStyleActualSize %u not equal to meta actual size %lu", oldStyleActualSize,
                  (unsigned long)m_actualSize);
        if (oldStyleActualSize < fileSize && uint32_t(oldStyleActualSize + sizeof(uint32_t)) <= fileSize) {
            if (checkFileCRCValid(oldStyleActualSize, m_metaInfo.m_crcDigest)) {
                DVInfo("looks like [%s] been downgrade & upgrade again", m_id.c_str());
                if (!holdsWriteLock()) {
                    m_loadNeedsWrite = true;
                    return true;
                }
                writeActualSize(oldStyleActualSize, m_metaInfo.m_crcDigest, false);
                return true;
            }
        } else {
            DVWarning("oldStyleActualSize %u greater than file size %lu", oldStyleActualSize, (unsigned long)fileSize);
        }
    }
    uint32_t lastActualSize = m_metaInfo.m_lastConfirmedMetaInfo.lastActualSize;
    uint32_t lastActualCRC = m_metaInfo.m_lastConfirmedMetaInfo.lastActualCRC;
    if (lastActualSize < fileSize && uint32_t(lastActualSize + sizeof(uint32_t)) <= fileSize) {
        if (checkFileCRCValid(lastActualSize, lastActualCRC)) {
            if (!holdsWriteLock()) {
                m_loadNeedsWrite = true;
                return true;
            }
            writeActualSize(lastActualSize, lastActualCRC, false);
            return true;
        }
        DVError("check [%s] error: lastActualSize %u, lastActualCRC %u", m_id.c_str(), lastActualSize, lastActualCRC);
    } else {
        DVError("check [%s] error: lastActualSize %u, file size is %u", m_id.c_str(), lastActualSize,
                uint32_t(fileSize));
    }
    return false;
}

void Dorvik::checkDataValid(bool& loadData, bool& needFullWriteback) {
    m_actualSize = readActualSize();
    uint64_t fileSize = m_dataFile->getFileSize();
    if (sizeFits(m_actualSize, fileSize)) {
        if (checkFileCRCValid(size_t(m_actualSize), m_metaInfo.m_crcDigest)) {
            loadData = true;
            return;
        }
        if (checkLastConfirmedInfo()) {
            loadData = true;
            return;
        }
        DorvikRecoverStrategic strategic = onDorvikCRCCheckFail();
        DVInfo("recover strategic for [%s] is %d", m_id.c_str(), int(strategic));
        if (strategic == OnErrorRecover) {
            loadData = true;
            needFullWriteback = true;
        }
    } else {
        DVError("check [%s] error: %zu size in total, file size is %zu", m_id.c_str(), size_t(m_actualSize),
                size_t(fileSize));
        if (checkLastConfirmedInfo()) {
            loadData = true;
            return;
        }
        DorvikRecoverStrategic strategic = onDorvikFileLengthError();
        DVInfo("recover strategic for [%s] is %d", m_id.c_str(), int(strategic));
        if (strategic == OnErrorRecover) {
            m_actualSize = fileSize - sizeof(uint32_t);
            loadData = true;
            needFullWriteback = true;
        }
    }
}

bool Dorvik::writeActualSize(size_t size, uint32_t crcDigest, bool increaseSequence, bool sizeWordLast) {
    m_actualSize = size;
    bool dataValid = isFileValid();
    if (dataValid && !sizeWordLast)
        storeWord(m_dataFile->getMemory(), uint32_t(size));
    if (!m_metaFile->isFileValid()) {
        if (dataValid && sizeWordLast)
            storeWord(m_dataFile->getMemory(), uint32_t(size));
        return false;
    }
    m_metaInfo.m_actualSize = uint32_t(size);
    m_crcDigest = crcDigest;
    m_metaInfo.m_crcDigest = crcDigest;
    bool wholeRecord = true;
    if (m_metaInfo.m_version == DorvikVersionDefault) {
        m_metaInfo.m_version = DorvikVersionSequence;
        if (increaseSequence) {
            m_metaInfo.m_sequence++;
            m_metaInfo.m_lastConfirmedMetaInfo.lastActualSize = uint32_t(size);
            m_metaInfo.m_lastConfirmedMetaInfo.lastActualCRC = crcDigest;
            m_metaInfo.m_version = DorvikVersionActualSize;
        }
    } else if (!increaseSequence) {
        wholeRecord = false;
    } else {
        m_metaInfo.m_sequence++;
        m_metaInfo.m_lastConfirmedMetaInfo.lastActualSize = uint32_t(size);
        m_metaInfo.m_lastConfirmedMetaInfo.lastActualCRC = crcDigest;
        if (m_metaInfo.m_version == DorvikVersionSequence || m_metaInfo.m_version == DorvikVersionRandomIV)
            m_metaInfo.m_version = DorvikVersionActualSize;
    }
    if (wholeRecord)
        m_metaInfo.write(m_metaFile->getMemory());
    else
        m_metaInfo.writeCRCAndActualSizeOnly(m_metaFile->getMemory());
    if (dataValid && sizeWordLast) {
        crashPoint(6);
        storeWord(m_dataFile->getMemory(), uint32_t(size));
    }
    return true;
}

void Dorvik::checkLoadData() {
    if (m_loadPending) {
        ScopedLock<InterProcessLock> shared(m_sharedLock.get());
        m_loadPending = false;
        loadFromFile();
        return;
    }
    if (!m_interProcess || !m_metaFile->isFileValid())
        return;
    ScopedLock<InterProcessLock> shared(m_sharedLock.get());
    if (isFileValid() && loadWord(m_dataFile->getMemory()) == kDorvikRewriteMark) {
        // Another process died inside a rewrite: put the files back first.
        DVWarning("[%s] found an interrupted rewrite", m_id.c_str());
        clearMemoryCache();
        loadFromFile();
        notifyContentChanged();
        return;
    }
    DorvikMetaInfo metaInfo;
    metaInfo.read(m_metaFile->getMemory());
    if (metaInfo.m_sequence != m_metaInfo.m_sequence) {
        DVInfo("[%s] oldSeq %u, newSeq %u", m_id.c_str(), m_metaInfo.m_sequence, metaInfo.m_sequence);
        clearMemoryCache();
        loadFromFile();
        notifyContentChanged();
    } else if (metaInfo.m_crcDigest != m_metaInfo.m_crcDigest) {
        size_t fileSize = isFileValid() ? m_dataFile->getFileSize() : 0;
        size_t newFileSize = size_t(m_dataFile->getActualFileSize());
        if (fileSize != newFileSize) {
            DVInfo("file size has changed [%s] from %zu to %zu", m_id.c_str(), fileSize, newFileSize);
            clearMemoryCache();
            loadFromFile();
        } else {
            partialLoadFromFile();
        }
        notifyContentChanged();
    }
}

void Dorvik::partialLoadFromFile() {
    m_metaInfo.read(m_metaFile->getMemory());
    uint64_t oldActualSize = m_actualSize;
    m_actualSize = readActualSize();
    uint64_t fileSize = m_dataFile->getFileSize();
    if (m_actualSize > 0 && sizeFits(m_actualSize, fileSize) && m_actualSize > oldActualSize && m_output) {
        size_t addedSize = size_t(m_actualSize - oldActualSize);
        uint32_t crc = dorvikCrc32(m_crcDigest, region() + oldActualSize, addedSize);
        m_dataFile->noteTouched(sizeof(uint32_t) + oldActualSize, sizeof(uint32_t) + m_actualSize);
        if (crc == m_metaInfo.m_crcDigest) {
            m_crcDigest = crc;
            DvBuffer input(region(), size_t(m_actualSize), DvBufferNoCopy);
            MiniPBCoder::greedyDecodeMap(m_index, input, size_t(oldActualSize));
            m_output->setPosition(size_t(m_actualSize));
            m_fullWritebackDone = false;
            DVDebug("partial loaded [%s] with %zu values", m_id.c_str(), m_index.size());
            return;
        }
        DVError("m_crcDigest[%u] != m_metaInfo->m_crcDigest[%u]", crc, m_metaInfo.m_crcDigest);
    }
    clearMemoryCache();
    loadFromFile();
}

bool Dorvik::setDataForKey(const void* data, size_t length, std::string_view key, bool isDataHolder) {
    if (key.empty() || (length == 0 && !isDataHolder))
        return false;
    if (key.size() > kDorvikMaxKeyLength) {
        DVError("key of %zu bytes is too long for [%s]", key.size(), m_id.c_str());
        return false;
    }
    if (length > kDorvikMaxValueLength) {
        DVError("value of %zu bytes is too long for [%s]", length, m_id.c_str());
        return false;
    }
    ScopedLock<ThreadLock> lock(&m_threadLock);
    ScopedLock<InterProcessLock> exclusive(m_exclusiveLock.get());
    checkLoadData();
    // One hash per set; a rewrite inside the append moves records, never index slots.
    uint32_t hash = DorvikIndex::hashKey(key.data(), key.size());
    KeyValueHolder* slot = isFileValid() ? m_index.find(key, hash) : nullptr;
    KeyValueHolder holder;
    bool ok;
    if (slot) {
        ok = appendDataWithKey(data, length, key, holder, isDataHolder);
        if (ok)
            m_index.replace(slot, holder);
    } else {
        ok = doAppendDataWithKey(data, length, (const uint8_t*)key.data(), key.size(), isDataHolder,
                                 uint32_t(key.size()), holder);
        if (ok)
            m_index.insert(key, hash, holder);
    }
    if (ok)
        m_fullWritebackDone = false;
    return ok;
}

bool Dorvik::appendDataWithKey(const void* data, size_t length, std::string_view key, KeyValueHolder& holder,
                               bool isDataHolder) {
    // The key is encoded afresh; a rewrite may move its old record meanwhile.
    return doAppendDataWithKey(data, length, (const uint8_t*)key.data(), key.size(), isDataHolder, uint32_t(key.size()),
                               holder);
}

bool Dorvik::doAppendDataWithKey(const void* data, size_t length, const uint8_t* keyBytes, size_t keyBytesLength,
                                 bool isDataHolder, uint32_t keyLength, KeyValueHolder& result) {
    bool isKeyEncoded = keyBytesLength > keyLength;
    size_t keyPart = isKeyEncoded ? keyBytesLength : pbRawVarint32Size(keyLength) + keyLength;
    size_t fieldLength = length + (isDataHolder ? pbRawVarint32Size(uint32_t(length)) : 0);
    size_t total = keyPart + pbRawVarint32Size(uint32_t(fieldLength)) + fieldLength;

    ScopedLock<InterProcessLock> exclusive(m_exclusiveLock.get());
    if (!ensureMemorySize(total) || !isFileValid() || !m_output)
        return false;
    size_t offset = size_t(m_actualSize);
    if (m_output->position() != offset || m_output->spaceLeft() < total) {
        DVError("[%s] no room for a record of %zu bytes", m_id.c_str(), total);
        return false;
    }
    if (isKeyEncoded) {
        m_output->writeRawData(keyBytes, keyBytesLength);
    } else {
        m_output->writeRawVarint32(int32_t(keyLength));
        m_output->writeRawData(keyBytes, keyLength);
    }
    if (isDataHolder)
        m_output->writeRawVarint32(int32_t(fieldLength));
    m_output->writeData(data, length);

    m_actualSize += total;
    m_dataFile->noteTouched(sizeof(uint32_t) + offset, sizeof(uint32_t) + m_actualSize);
    updateCRCDigest(region() + offset, total);
    result = KeyValueHolder(keyLength, uint32_t(fieldLength), uint32_t(offset));
    return true;
}

bool Dorvik::removeDataForKey(std::string_view key) {
    if (key.empty())
        return false;
    KeyValueHolder* slot = isFileValid() ? m_index.find(key) : nullptr;
    if (!slot)
        return false;
    m_fullWritebackDone = false;
    KeyValueHolder holder;
    if (!appendDataWithKey(nullptr, 0, key, holder, false))
        return false;
    m_index.erase(slot);
    return true;
}

size_t Dorvik::packedSize() const {
    return sizeof(uint32_t) + size_t(m_index.liveBytes()); // the placeholder and the live records
}

bool Dorvik::ensureMemorySize(size_t newSize) {
    if (!isFileValid() || !m_output) {
        DVWarning("[%s] file not valid", m_id.c_str());
        return false;
    }
    if (newSize < m_output->spaceLeft() && !m_index.empty())
        return true;

    size_t fileSize = m_dataFile->getFileSize();
    size_t preparedSize = packedSize();
    size_t lenNeeded = preparedSize + sizeof(uint32_t) + newSize;
    size_t liveCount = m_index.size();
    size_t avgItemSize = lenNeeded / std::max<size_t>(1, liveCount);
    size_t futureUsage = avgItemSize * std::max<size_t>(8, (liveCount + 1) / 2);
    if (lenNeeded >= fileSize || (lenNeeded + futureUsage) >= fileSize) {
        size_t oldSize = fileSize;
        do {
            fileSize *= 2;
        } while (lenNeeded + futureUsage >= fileSize);
        if (fileSize > kDorvikMaxFileSize) {
            DVError("[%s] cannot grow to %zu bytes", m_id.c_str(), fileSize);
            return false;
        }
        DVInfo("extending [%s] file size from %zu to %zu, incoming size:%zu, future usage:%zu", m_id.c_str(), oldSize,
               fileSize, newSize, futureUsage);
        if (!m_dataFile->truncate(fileSize))
            return false;
        if (!isFileValid()) {
            DVWarning("[%s] file not valid", m_id.c_str());
            return false;
        }
    }
    return doFullWriteBack(preparedSize);
}

// Packs the live records right after the placeholder and gives each holder its new offset. `order` holds one
// entry per live record, offset << 32 | index slot, in ascending order.
void Dorvik::memmoveDictionary(const std::vector<uint64_t>& order, uint8_t* base, size_t preparedSize) {
    static const uint8_t kPlaceholder[4] = {0xFF, 0xFF, 0xFF, 0x07};
    if (order.empty())
        return;
    auto holderAt = [&](uint64_t entry) -> KeyValueHolder& { return m_index.holderAt(uint32_t(entry)); };
    if (holderAt(order[0]).offset < sizeof(kPlaceholder)) {
        // A region whose first varint is shorter than the placeholder: packing moves records forward, so
        // they go through a copy.
        std::vector<uint8_t> packed;
        packed.reserve(preparedSize);
        for (uint64_t entry : order) {
            const KeyValueHolder& h = holderAt(entry);
            packed.insert(packed.end(), base + h.offset, base + h.end());
        }
        std::memcpy(base + sizeof(kPlaceholder), packed.data(), packed.size());
    } else {
        // Move runs of adjacent records with one memmove each.
        size_t writePos = sizeof(uint32_t);
        size_t runStart = holderAt(order[0]).offset;
        size_t runEnd = holderAt(order[0]).end();
        for (size_t i = 1; i <= order.size(); ++i) {
            if (i < order.size() && holderAt(order[i]).offset == runEnd) {
                runEnd = holderAt(order[i]).end();
                continue;
            }
            size_t runLength = runEnd - runStart;
            if (runStart != writePos)
                std::memmove(base + writePos, base + runStart, runLength);
            writePos += runLength;
            if (i < order.size()) {
                runStart = holderAt(order[i]).offset;
                runEnd = holderAt(order[i]).end();
            }
        }
    }
    uint32_t offset = sizeof(uint32_t);
    for (uint64_t entry : order) {
        KeyValueHolder& h = holderAt(entry);
        h.offset = offset;
        offset += h.recordSize();
    }
}

bool Dorvik::doFullWriteBack(size_t preparedSize) {
    uint8_t* base = region();
    size_t regionSize = m_dataFile->getFileSize() - sizeof(uint32_t);
    static const uint8_t kPlaceholder[4] = {0xFF, 0xFF, 0xFF, 0x07};

    if (preparedSize == m_actualSize && std::memcmp(base, kPlaceholder, sizeof(kPlaceholder)) == 0) {
        // Already packed (the live records fill the region behind the placeholder): nothing moves, and the
        // running checksum is the region's unless the meta record disagrees with it.
        m_output = std::make_unique<CodedOutputData>(base, regionSize);
        m_output->setPosition(preparedSize);
        if (m_metaInfo.m_crcDigest != m_crcDigest || m_metaInfo.m_actualSize != m_actualSize) {
            m_crcDigest = dorvikCrc32(0, base, preparedSize);
            m_dataFile->noteTouched(0, sizeof(uint32_t) + preparedSize);
        }
        writeActualSize(m_actualSize, m_crcDigest, true);
        crashPoint(5);
        m_fullWritebackDone = true;
        sync(MMAP_SYNC);
        return true;
    }

    // The live records by ascending offset. The list is kept for the next rewrite: fresh pages cost more than
    // the sort on some hosts.
    std::vector<uint64_t>& order = m_rewriteOrder;
    order.clear();
    order.reserve(m_index.size());
    m_index.forEachSlot([&](uint32_t slot, const KeyValueHolder& h) { order.push_back(uint64_t(h.offset) << 32 | slot); });
    sortByOffset(order, m_rewriteBuckets);

    // The first byte the packing changes: records already in place before it are kept as they are.
    size_t firstChanged = std::memcmp(base, kPlaceholder, sizeof(kPlaceholder)) == 0 ? sizeof(kPlaceholder) : 0;
    if (firstChanged != 0) {
        for (uint64_t entry : order) {
            const KeyValueHolder& h = m_index.holderAt(uint32_t(entry));
            if (h.offset != firstChanged)
                break;
            firstChanged += h.recordSize();
        }
    }
    size_t oldSize = size_t(m_actualSize);
    size_t changedEnd = std::min(preparedSize, oldSize);
    bool journaled = changedEnd > firstChanged;
    // Every page from the first change to the new end is read (journal) and written (moves): mapped in one call,
    // not one fault at a time.
    if (preparedSize > firstChanged)
        m_dataFile->prefaultForWrite(sizeof(uint32_t) + firstChanged, 2 * sizeof(uint32_t) + preparedSize);
    if (journaled) {
        // Bytes of the current state that the packing overwrites go aside first, so a kill can roll it back.
        DorvikJournal journal;
        journal.oldSequence = m_metaInfo.m_sequence;
        journal.oldSizeWord = loadWord(m_dataFile->getMemory());
        std::memcpy(journal.oldMeta, m_metaFile->isFileValid() ? m_metaFile->getMemory() : (void*)&m_metaInfo,
                    sizeof(journal.oldMeta));
        journal.start = uint32_t(firstChanged);
        if (!writeDorvikJournal(journalPath(), journal, base + firstChanged, changedEnd - firstChanged,
                                m_dataFile->getFd(), sizeof(uint32_t) + firstChanged)) {
            DVError("[%s] cannot save the rewrite journal, rewrite refused", m_id.c_str());
            return false;
        }
        crashPoint(1);
        storeWord(m_dataFile->getMemory(), kDorvikRewriteMark);
    }
    crashPoint(2);

    m_output = std::make_unique<CodedOutputData>(base, regionSize);
    memmoveDictionary(order, base, preparedSize);
    orderStores();
    crashPoint(3);
    m_output->writeRawVarint32(0x00FFFFFF);
    m_output->setPosition(preparedSize);
    orderStores();
    crashPoint(4);
    m_actualSize = preparedSize;
    m_crcDigest = dorvikCrc32(0, base, size_t(m_actualSize));
    m_dataFile->noteTouched(0, sizeof(uint32_t) + preparedSize);
    writeActualSize(m_actualSize, m_crcDigest, true, journaled);
    crashPoint(5);
    m_fullWritebackDone = true;
    sync(MMAP_SYNC);
    // The undo bytes go only once the new state is on disk.
    if (journaled)
        removeDorvikJournal(journalPath());
    return true;
}

bool Dorvik::fullWriteback() {
    if (m_fullWritebackDone || m_loadPending)
        return true;
    if (!isFileValid()) {
        DVWarning("[%s] file not valid", m_id.c_str());
        return false;
    }
    if (m_index.empty()) {
        clearAll();
        return true;
    }
    ScopedLock<InterProcessLock> exclusive(m_exclusiveLock.get());
    size_t preparedSize = packedSize();
    size_t fileSize = m_dataFile->getFileSize();
    if (preparedSize + sizeof(uint32_t) > fileSize)
        return ensureMemorySize(preparedSize + sizeof(uint32_t) - fileSize);
    return doFullWriteBack(preparedSize);
}

void Dorvik::clearAll() {
    DVInfo("cleaning all key-values from [%s]", m_id.c_str());
    ScopedLock<ThreadLock> lock(&m_threadLock);
    ScopedLock<InterProcessLock> exclusive(m_exclusiveLock.get());
    if (m_loadPending) {
        // Load for real: a store whose size is not known yet must not look empty.
        m_loadPending = false;
        loadFromFile();
    }
    if (isFileValid() && m_dataFile->getFileSize() == getPageSize() && m_actualSize == 0) {
        DVInfo("nothing to clear for [%s]", m_id.c_str());
        return;
    }
    // The meta record first: a kill after it leaves an empty store, a kill before it the old one.
    writeActualSize(0, 0, true);
    m_metaFile->msync(MMAP_SYNC);
    if (isFileValid())
        m_dataFile->truncate(getPageSize());
    clearMemoryCache();
    loadFromFile();
}

stringT Dorvik::journalPath() const {
    return m_dataPath + kDorvikJournalSuffix;
}

void Dorvik::recoverInterruptedRewrite() {
    if (!isFileValid())
        return;
    ScopedLock<InterProcessLock> exclusive(m_exclusiveLock.get());
    uint8_t* fileBase = (uint8_t*)m_dataFile->getMemory();
    stringT path = journalPath();
    if (loadWord(fileBase) != kDorvikRewriteMark) {
        // No rewrite was cut short; a journal left behind is stale.
        if (isFileExist(path))
            removeDorvikJournal(path);
        return;
    }
    DorvikJournal journal;
    std::vector<uint8_t> bytes;
    bool metaValid = m_metaFile->isFileValid();
    DorvikMetaInfo mapped;
    if (metaValid)
        mapped.read(m_metaFile->getMemory());
    size_t regionSize = m_dataFile->getFileSize() - sizeof(uint32_t);
    if (readDorvikJournal(path, journal, bytes) && metaValid && journal.start + bytes.size() <= regionSize) {
        if (mapped.m_sequence == journal.oldSequence) {
            DVWarning("[%s] rewrite was interrupted, rolling back %zu bytes", m_id.c_str(), bytes.size());
            std::memcpy(region() + journal.start, bytes.data(), bytes.size());
            orderStores();
            DorvikMetaInfo old;
            old.read(journal.oldMeta);
            old.write(m_metaFile->getMemory());
            storeWord(fileBase, journal.oldSizeWord);
        } else {
            DVWarning("[%s] rewrite was interrupted after its commit", m_id.c_str());
            storeWord(fileBase, mapped.m_actualSize);
        }
    } else {
        DVError("[%s] rewrite was interrupted and its journal is unusable", m_id.c_str());
        storeWord(fileBase, metaValid ? mapped.m_actualSize : 0);
    }
    removeDorvikJournal(path);
    if (metaValid)
        m_metaInfo.read(m_metaFile->getMemory());
}

} // namespace tovri
