#include "storage/MiniPBCoder.h"

#include "storage/DorvikCrc32.h"
#include "storage/DorvikLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tovri {

namespace {

// The most a record's walk reads from its start before it either fails or skips the field: the key's length
// varint, the longest key that can be indexed and the field's length varint.
constexpr size_t kRecordHeadBytes = 10 + kDorvikMaxKeyLength + 10;
constexpr size_t kReadPiece = size_t(512) << 10;

} // namespace

// Reads a file region front to back, each byte once, and checksums what it reads: through one buffer filled with
// pread, or straight from a mapping of the file whose pages are known to be mapped in (the checksum then runs a
// little ahead of the walk, so the walk finds the bytes in the cache). The window holds the bytes from
// windowStart() to windowEnd().
class RegionReader {
public:
    RegionReader(int fd, uint64_t fileOffset, size_t size, std::vector<uint8_t>& buffer, const uint8_t* mapped)
        : m_fd(fd), m_fileOffset(fileOffset), m_size(size), m_buffer(buffer), m_mapped(mapped) {
        if (m_mapped) {
            m_end = m_size;
            return;
        }
        size_t capacity = std::min(kReadPiece, size);
        if (m_buffer.size() < capacity)
            m_buffer.resize(capacity);
    }

    // Makes [pos, min(size, pos + want)) readable in the window; pos never goes back.
    bool cover(size_t pos, size_t want) {
        size_t need = std::min(m_size, pos + want);
        if (m_mapped) {
            if (need > m_checked) {
                size_t to = std::min(m_size, std::max(need, m_checked + kCrcStep));
                m_crc = dorvikCrc32(m_crc, m_mapped + m_checked, to - m_checked);
                m_checked = to;
            }
            return true;
        }
        if (pos >= m_start && need <= m_end)
            return true;
        if (m_failed)
            return false;
        uint8_t* buf = m_buffer.data();
        if (pos < m_end) {
            std::memmove(buf, buf + (pos - m_start), m_end - pos);
            m_start = pos;
        } else {
            while (m_end < pos) { // bytes no record needs, checksummed all the same
                size_t n = std::min(m_buffer.size(), pos - m_end);
                if (!readAt(buf, m_end, n))
                    return false;
                m_end += n;
            }
            m_start = m_end = pos;
        }
        size_t target = std::min(m_size, m_start + m_buffer.size());
        if (target > m_end && !readAt(buf + (m_end - m_start), m_end, target - m_end))
            return false;
        m_end = target;
        return true;
    }
    bool finish() { return cover(m_size, 0); }

    const uint8_t* window() const { return m_mapped ? m_mapped : m_buffer.data(); }
    size_t windowStart() const { return m_start; }
    size_t windowEnd() const { return m_end; }
    uint32_t crc() const { return m_crc; }
    bool failed() const { return m_failed; }

private:
    static constexpr size_t kCrcStep = size_t(64) << 10;

    bool readAt(uint8_t* dst, size_t pos, size_t length) {
        size_t done = 0;
        while (done < length) {
            ssize_t n = pread(m_fd, dst + done, length - done, off_t(m_fileOffset + pos + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                DVError("fail to read fd[%d], error:%s", m_fd, n < 0 ? strerror(errno) : "end of file");
                m_failed = true;
                return false;
            }
            done += size_t(n);
        }
        m_crc = dorvikCrc32(m_crc, dst, length);
        return true;
    }

    int m_fd;
    uint64_t m_fileOffset;
    size_t m_size;
    std::vector<uint8_t>& m_buffer;
    const uint8_t* m_mapped;
    size_t m_start = 0, m_end = 0;
    size_t m_checked = 0; // mapped: the bytes checksummed so far
    uint32_t m_crc = 0;
    bool m_failed = false;
};

MiniPBCoder::MiniPBCoder(const void* region, size_t size, RegionReader* reader)
    : m_inputData(region, size), m_region((const uint8_t*)region), m_reader(reader) {}

namespace {

// Hashes of the records ahead of the walk, so that their index slots and keys are in the cache by the time the
// walk looks them up. Only plain records (short varints, key and field header in the bytes at hand) are looked at;
// the lookahead stops at anything else and the walk hashes those itself.
class Lookahead {
public:
    static constexpr size_t kDepth = 16;
    static constexpr size_t kKeyDistance = 4;

    // The bytes [start, end) of the region at p.
    void setBytes(const uint8_t* p, size_t start, size_t end) {
        m_bytes = p;
        m_start = start;
        m_end = end;
    }
    // The hash of the key of the record at pos, when the lookahead reached it.
    bool take(size_t pos, uint32_t& hash) {
        while (m_head < m_tail && m_ring[m_head % kDepth].pos < pos)
            ++m_head;
        if (m_head < m_tail && m_ring[m_head % kDepth].pos == pos) {
            hash = m_ring[m_head % kDepth].hash;
            ++m_head;
            return true;
        }
        return false;
    }
    // Runs ahead of pos (the record the walk is at) and issues the hints.
    void advance(size_t pos, const DorvikIndex& index) {
        if (m_next < pos || m_head == m_tail) {
            m_head = m_tail = 0;
            m_next = std::max(m_next, pos);
        }
        while (m_tail - m_head < kDepth) {
            uint32_t hash;
            size_t next;
            int kind = peek(m_next, next, hash);
            if (kind < 0)
                break;
            if (kind > 0) {
                index.prefetchSlot(hash);
                m_ring[m_tail % kDepth] = {m_next, hash};
                ++m_tail;
            }
            m_next = next;
        }
        if (m_tail - m_head > kKeyDistance)
            index.prefetchKey(m_ring[(m_head + kKeyDistance) % kDepth].hash);
    }

private:
    bool varint(size_t& pos, uint32_t& value) const {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos >= m_end)
                return false;
            uint8_t b = m_bytes[pos++ - m_start];
            value |= uint32_t(b & 0x7F) << (7 * i);
            if (!(b & 0x80))
                return true;
        }
        return false;
    }
    // 1: a record with a key, -1: stop, 0: an empty key (nothing to look up).
    int peek(size_t pos, size_t& next, uint32_t& hash) const {
        if (pos < m_start)
            return -1;
        uint32_t keyLength, fieldLength;
        if (!varint(pos, keyLength))
            return -1;
        if (keyLength == 0) {
            next = pos;
            return 0;
        }
        if (keyLength > kDorvikMaxKeyLength || keyLength > m_end - pos)
            return -1;
        const uint8_t* key = m_bytes + (pos - m_start);
        pos += keyLength;
        if (!varint(pos, fieldLength))
            return -1;
        hash = DorvikIndex::hashKey(key, keyLength);
        next = pos + fieldLength;
        return 1;
    }

    struct Item {
        size_t pos;
        uint32_t hash;
    };
    Item m_ring[kDepth];
    size_t m_head = 0, m_tail = 0;
    size_t m_next = 0;
    const uint8_t* m_bytes = nullptr;
    size_t m_start = 0, m_end = 0;
};

} // namespace

bool MiniPBCoder::decodeOneMap(DorvikIndex& index, size_t position) {
    Lookahead ahead;
    // Every read of a record lies within kRecordHeadBytes of its start (or the region's end).
    auto cover = [&](size_t pos) {
        if (!m_reader) {
            if (pos == position)
                ahead.setBytes(m_region, 0, m_inputData.size());
            return true;
        }
        if (!m_reader->cover(pos, kRecordHeadBytes))
            return false;
        m_inputData.setWindow(m_reader->window(), m_reader->windowStart());
        ahead.setBytes(m_reader->window(), m_reader->windowStart(), m_reader->windowEnd());
        return true;
    };
    if (!cover(position))
        return false;
    if (position == 0)
        m_inputData.readRawVarint32(0); // the item-size placeholder
    else
        m_inputData.seek(position);
    std::string_view key;
    while (!m_inputData.isAtEnd()) {
        if (!cover(m_inputData.position()))
            return false;
        KeyValueHolder holder;
        size_t before = m_inputData.position();
        ahead.advance(before, index);
        if (!m_inputData.tryReadKey(holder, key) || m_inputData.position() == before)
            return false; // a key running past the region: nothing more can be trusted
        if (m_inputData.hasMalformedVarint())
            return false;
        if (key.empty())
            continue;
        if (key.size() > kDorvikMaxKeyLength) {
            // The 16-bit record header cannot describe it; a record we never write.
            DVError("key of %zu bytes at offset %u cannot be indexed, decoding stops", key.size(), holder.offset);
            return false;
        }
        uint32_t hash;
        if (!ahead.take(holder.offset, hash))
            hash = DorvikIndex::hashKey(key.data(), key.size());
        KeyValueHolder* slot = index.find(key, hash);
        if (m_inputData.isAtEnd()) {
            // A key without its field reads as a field of length 0: a removal.
            if (slot)
                index.erase(slot);
            return false;
        }
        m_inputData.readData(holder);
        if (holder.computedKVSize == 0 || m_inputData.hasMalformedVarint()) {
            if (slot)
                index.erase(slot);
            return false; // a field running past the region
        }
        if (holder.valueSize > 0) {
            if (slot)
                index.replace(slot, holder);
            else
                index.insert(key, hash, holder);
        } else if (slot) {
            index.erase(slot);
        }
    }
    return m_inputData.position() == m_inputData.size();
}

bool MiniPBCoder::decodeMap(DorvikIndex& index, const DvBuffer& region, size_t position, size_t countHint) {
    // Emptied rather than replaced: the index keeps its memory, and holds exactly what was decoded.
    MiniPBCoder coder(region.getPtr(), region.length());
    index.clear();
    index.reserve(countHint);
    return coder.decodeOneMap(index, position);
}

bool MiniPBCoder::greedyDecodeMap(DorvikIndex& index, const DvBuffer& region, size_t position) {
    MiniPBCoder coder(region.getPtr(), region.length());
    return coder.decodeOneMap(index, position);
}

bool MiniPBCoder::decodeFileRegion(DorvikIndex& index, int fd, uint64_t fileOffset, size_t size, size_t countHint,
                                   std::vector<uint8_t>& buffer, uint32_t& crc, bool& readOk, const uint8_t* mapped) {
    RegionReader reader(fd, fileOffset, size, buffer, mapped);
    MiniPBCoder coder(reader.window(), size, &reader);
    index.clear();
    index.reserve(countHint);
    bool clean = coder.decodeOneMap(index, 0);
    // The checksum covers the whole region, also past a record that stopped the walk.
    readOk = reader.finish();
    crc = reader.crc();
    return clean;
}

} // namespace tovri
