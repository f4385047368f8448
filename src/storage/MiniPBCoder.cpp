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
    // The end of the bytes that may be read now: the window's, or in a mapping what the checksum has passed.
    size_t readyEnd() const { return m_mapped ? m_checked : m_end; }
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

// The index is full at pos of a region decoded from start. Once a sixteenth of the region has been read, it is
// sized for as many keys as the whole region holds at the density seen so far (each record takes three bytes at
// least), so that a load of many keys rehashes once rather than at every doubling; before that it doubles.
void growForRegion(DorvikIndex& index, size_t start, size_t pos, size_t regionSize) {
    size_t keys = index.size() + 1;
    size_t seen = pos > start ? pos - start : 1;
    size_t total = regionSize > start ? regionSize - start : 1;
    size_t want = keys; // the next power of two: a doubling
    if (seen >= total / 16) {
        uint64_t projected = uint64_t(keys) * total / seen;
        want = size_t(std::max<uint64_t>(want, std::min<uint64_t>(projected, total / 3 + 1)));
    }
    index.reserve(want, index.keyBytes() / std::max<size_t>(1, keys - 1) * want);
}

// A record whose header reads without further checks: a key of 1 to 127 bytes (a one-byte length) and a field
// length of one or two bytes, the header and the field inside the region.
struct PlainRecord {
    size_t pos;
    uint32_t hash;
    uint32_t fieldLength;
    uint16_t keyLength;
    uint16_t header; // key length + key + field length
};

// Decodes the plain records from pos on, as the general walk would, with the keys of the records ahead hashed
// early so that their index slots and keys are in the cache by the time they are looked up. Reads only bytes
// below limit (which lies inside the region and the window); stops at the first record that is not plain or not
// below limit and answers its position. Records of an empty key are skipped, as the walk does.
class PlainRun {
public:
    static constexpr size_t kDepth = 16;
    static constexpr size_t kKeyDistance = 4;

    PlainRun(DorvikIndex& index, const uint8_t* window, size_t windowStart, size_t regionSize, size_t start)
        : m_index(index), m_window(window), m_windowStart(windowStart), m_regionSize(regionSize), m_start(start) {}

    size_t run(size_t pos, size_t limit) {
        m_next = pos;
        m_limit = limit;
        m_open = true;
        size_t head = 0, tail = 0;
        tail = fill(head, tail);
        while (head < tail) {
            if (tail - head > kKeyDistance)
                m_index.prefetchKey(m_ring[(head + kKeyDistance) % kDepth].hash);
            const PlainRecord& r = m_ring[head % kDepth];
            std::string_view key((const char*)at(r.pos + 1), r.keyLength);
            if (r.fieldLength > 0) {
                KeyValueHolder holder;
                holder.computedKVSize = r.header;
                holder.keySize = r.keyLength;
                holder.valueSize = r.fieldLength;
                holder.offset = uint32_t(r.pos);
                if (m_index.full())
                    growForRegion(m_index, m_start, r.pos, m_regionSize);
                m_index.put(key, r.hash, holder);
            } else if (KeyValueHolder* slot = m_index.find(key, r.hash)) {
                m_index.erase(slot);
            }
            ++head;
            tail = fill(head, tail);
        }
        return m_next;
    }

private:
    const uint8_t* at(size_t pos) const { return m_window + (pos - m_windowStart); }

    size_t fill(size_t head, size_t tail) {
        while (m_open && tail - head < kDepth) {
            PlainRecord& r = m_ring[tail % kDepth];
            if (!parse(r)) {
                m_open = false;
                break;
            }
            r.hash = DorvikIndex::hashKey(at(r.pos + 1), r.keyLength);
            m_index.prefetchSlot(r.hash);
            m_next = r.pos + r.header + r.fieldLength;
            ++tail;
        }
        return tail;
    }

    bool parse(PlainRecord& r) {
        size_t pos = m_next;
        uint8_t keyLength;
        for (;;) {
            if (pos + 2 > m_limit)
                return false;
            keyLength = *at(pos);
            if (keyLength != 0)
                break;
            m_next = ++pos; // an empty key stands alone
        }
        if (keyLength & 0x80)
            return false;
        size_t fieldAt = pos + 1 + keyLength;
        if (fieldAt + 2 > m_limit)
            return false;
        const uint8_t* f = at(fieldAt);
        uint32_t fieldLength = f[0];
        uint16_t header = uint16_t(keyLength + 2);
        if (fieldLength & 0x80) {
            if (f[1] & 0x80)
                return false;
            fieldLength = (fieldLength & 0x7F) | uint32_t(f[1]) << 7;
            ++header;
        }
        if (pos + header + fieldLength > m_regionSize)
            return false; // a field running past the region: the walk decides
        r.pos = pos;
        r.keyLength = keyLength;
        r.fieldLength = fieldLength;
        r.header = header;
        return true;
    }

    DorvikIndex& m_index;
    const uint8_t* m_window;
    size_t m_windowStart;
    size_t m_regionSize;
    size_t m_start; // where the decoding began
    size_t m_next = 0, m_limit = 0;
    bool m_open = false;
    PlainRecord m_ring[kDepth];
};

} // namespace

bool MiniPBCoder::decodeOneMap(DorvikIndex& index, size_t position) {
    // Every read of a record lies within kRecordHeadBytes of its start (or the region's end).
    auto cover = [&](size_t pos) {
        if (!m_reader)
            return true;
        if (!m_reader->cover(pos, kRecordHeadBytes))
            return false;
        m_inputData.setWindow(m_reader->window(), m_reader->windowStart());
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
        if (!m_inputData.hasMalformedVarint()) {
            // Plain records in one go, as far as the bytes at hand reach.
            const uint8_t* window = m_reader ? m_reader->window() : m_region;
            size_t windowStart = m_reader ? m_reader->windowStart() : 0;
            size_t limit = m_reader ? m_reader->readyEnd() : m_inputData.size();
            PlainRun plain(index, window, windowStart, m_inputData.size(), position);
            size_t reached = plain.run(m_inputData.position(), limit);
            if (reached != m_inputData.position()) {
                m_inputData.seek(reached - m_inputData.position());
                continue;
            }
        }
        // Anything else, one record at a time.
        KeyValueHolder holder;
        size_t before = m_inputData.position();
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
        uint32_t hash = DorvikIndex::hashKey(key.data(), key.size());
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
            if (slot) {
                index.replace(slot, holder);
            } else {
                if (index.full())
                    growForRegion(index, position, holder.offset, m_inputData.size());
                index.insert(key, hash, holder);
            }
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
