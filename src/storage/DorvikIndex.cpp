/*
 * Keeps record holders in a linear-probing hash table with a power-of-two slot count, and packs
 * the key bytes in one separate block that entries address by offset. Lookups and writes walk from
 * the hash's home slot to a match or a free slot, so the table has to grow before a new entry is
 * placed, and an erase must leave no gap inside a run. Bytes of erased keys stay in the block
 * until a later new key triggers compaction or the index empties. Holder pointers refer into the
 * slot array, so growth or an erase can make them stale or point them at another entry.
 */
#include "storage/DorvikIndex.h"

#include <utility>

namespace tovri {

namespace {

constexpr size_t kMinSlots = 16;

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint64_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t mix(uint64_t a, uint64_t b) {
    __uint128_t r = __uint128_t(a) * b;
    return uint64_t(r) ^ uint64_t(r >> 64);
}

} // namespace

uint32_t DorvikIndex::hashKey(const void* key, size_t length) {
    const uint8_t* p = (const uint8_t*)key;
    uint64_t h = 0x9E3779B97F4A7C15ull ^ length;
    while (length >= 16) {
        h = mix(load64(p) ^ 0xA0761D6478BD642Full, load64(p + 8) ^ h);
        p += 16;
        length -= 16;
    }
    // The tail in at most two loads (overlapping; the length is already in h).
    uint64_t a = 0, b = 0;
    // With 11 bytes left the loads cover bytes 0-7 and 3-10. With none left, neither branch reads
    // and both words stay zero.
    if (length >= 8) {
        a = load64(p);
        b = load64(p + length - 8);
    } else if (length >= 4) {
        a = load32(p);
        b = load32(p + length - 4);
    } else if (length > 0) {
        // One byte fills all three positions; two bytes give p[0], p[1], p[1].
        a = (uint64_t(p[0]) << 16) | (uint64_t(p[length >> 1]) << 8) | p[length - 1];
    }
    h = mix(a ^ 0xE7037ED1A0B428DBull, b ^ h);
    h = mix(h ^ 0x8EBC6AF09C88C6E3ull, 0x589965CC75374CC3ull);
    // Folds the high half in, since the table picks slots from the low bits.
    return uint32_t(h ^ (h >> 32));
}

// The view points into m_keys, so storing another key can invalidate it.
std::string_view DorvikIndex::keyOf(const KeyValueHolder& slot) const {
    const Entry& e = m_slots[slotOf(&slot)];
    return std::string_view(m_keys.data() + e.keyAt, e.holder.keySize);
}

KeyValueHolder* DorvikIndex::find(std::string_view key, uint32_t hash) {
    const Entry* e = probe(hash, [&](const Entry& e) { return sameKey(e, key); });
    return e ? const_cast<KeyValueHolder*>(&e->holder) : nullptr;
}

void DorvikIndex::reserve(size_t count) {
    size_t slots = kMinSlots;
    // Keeps a free slot in the table, which is what ends each probe. A count of 11 fits 16 slots
    // (48 against 48), while 12 needs 32 (52 exceeds 48).
    while (slots * 3 < count * 4 + 4)
        slots *= 2;
    if (slots <= m_slots.size())
        return;
    std::vector<Entry> old;
    old.swap(m_slots);
    m_slots.assign(slots, Entry{0, 0, KeyValueHolder()});
    m_mask = slots - 1;
    // Keys are already unique, so rehashing compares none and the key offsets carry over
    // unchanged.
    for (const Entry& e : old) {
        if (e.holder.computedKVSize == 0)
            continue;
        size_t i = e.hash & m_mask;
        while (m_slots[i].holder.computedKVSize != 0)
            i = (i + 1) & m_mask;
        m_slots[i] = e;
    }
}

void DorvikIndex::reserve(size_t count, size_t keyBytes) {
    reserve(count);
    if (m_keys.capacity() < keyBytes)
        m_keys.reserve(keyBytes);
}

void DorvikIndex::grow() {
    // Same test as full(). An empty table has no slots, so the first key gets 16 here, and the
    // mask with them.
    if ((m_count + 1) * 4 + 4 > m_slots.size() * 3)
        reserve(m_count + 1);
}

uint32_t DorvikIndex::storeKey(std::string_view key) {
    // Past this threshold fewer live bytes are copied than dead ones dropped. Compaction must
    // precede taking the offset, and key must not view m_keys itself.
    if (m_deadKeyBytes > 65536 && m_deadKeyBytes > m_keys.size() / 2)
        compactKeys();
    size_t at = m_keys.size();
    m_keys.insert(m_keys.end(), key.begin(), key.end());
    return uint32_t(at);
}

// Copies the live keys into a fresh block, in table order.
void DorvikIndex::compactKeys() {
    std::vector<char> keys;
    keys.reserve(m_keys.size() - m_deadKeyBytes + 64);
    for (Entry& e : m_slots) {
        if (e.holder.computedKVSize == 0)
            continue;
        uint32_t at = uint32_t(keys.size());
        // Reads the old offset before the next line overwrites it.
        keys.insert(keys.end(), m_keys.begin() + e.keyAt, m_keys.begin() + e.keyAt + e.holder.keySize);
        e.keyAt = at;
    }
    m_keys.swap(keys);
    m_deadKeyBytes = 0;
}

void DorvikIndex::insert(std::string_view key, uint32_t hash, const KeyValueHolder& holder) {
    // Growth changes the mask, so it comes before the home slot is computed.
    grow();
    uint32_t keyAt = storeKey(key);
    size_t i = hash & m_mask;
    while (m_slots[i].holder.computedKVSize != 0)
        i = (i + 1) & m_mask;
    m_slots[i] = Entry{hash, keyAt, holder};
    m_slots[i].holder.keySize = uint16_t(key.size());
    ++m_count;
    m_liveBytes += holder.recordSize();
}

// One probe: the key's slot, or the free slot that ends its run.
void DorvikIndex::put(std::string_view key, uint32_t hash, const KeyValueHolder& holder) {
    grow();
    size_t i = hash & m_mask;
    for (;; i = (i + 1) & m_mask) {
        Entry& e = m_slots[i];
        if (e.holder.computedKVSize == 0)
            break;
        if (e.hash == hash && sameKey(e, key)) {
            replace(&e.holder, holder);
            return;
        }
    }
    // Compaction here may rewrite offsets but moves no slot, so i still names the free one.
    uint32_t keyAt = storeKey(key);
    m_slots[i] = Entry{hash, keyAt, holder};
    m_slots[i].holder.keySize = uint16_t(key.size());
    ++m_count;
    m_liveBytes += holder.recordSize();
}

void DorvikIndex::replace(KeyValueHolder* slot, const KeyValueHolder& holder) {
    // The old size must leave the total before the slot is overwritten.
    m_liveBytes -= slot->recordSize();
    uint16_t keySize = slot->keySize;
    *slot = holder;
    slot->keySize = keySize; // the same key
    m_liveBytes += holder.recordSize();
}

bool DorvikIndex::erase(std::string_view key) {
    KeyValueHolder* slot = find(key);
    if (!slot)
        return false;
    erase(slot);
    return true;
}

size_t DorvikIndex::slotOf(const KeyValueHolder* holder) const {
    // Steps back from the member to its Entry; a holder outside m_slots gives a meaningless index.
    const uint8_t* entry = (const uint8_t*)holder - offsetof(Entry, holder);
    return size_t((const Entry*)entry - m_slots.data());
}

// Backward-shift deletion: later entries of the probe run move up, so no tombstones are needed.
void DorvikIndex::erase(KeyValueHolder* slot) {
    size_t hole = slotOf(slot);
    m_liveBytes -= m_slots[hole].holder.recordSize();
    m_deadKeyBytes += m_slots[hole].holder.keySize;
    --m_count;
    for (size_t i = (hole + 1) & m_mask;; i = (i + 1) & m_mask) {
        Entry& e = m_slots[i];
        if (e.holder.computedKVSize == 0)
            break;
        size_t home = e.hash & m_mask;
        // The entry may fill the hole when its home is not within (hole, i] (cyclically).
        bool stays = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
        // With 16 slots, hole 14 and i 0, an entry whose home is 15 stays, but one whose home is
        // 14 moves; otherwise a probe would stop at the hole and miss it.
        if (!stays) {
            m_slots[hole] = e;
            hole = i;
        }
    }
    m_slots[hole] = Entry{0, 0, KeyValueHolder()};
    // With no entry left the whole key block is dead, so it is dropped without compaction.
    if (m_count == 0) {
        m_keys.clear();
        m_deadKeyBytes = 0;
    }
}

void DorvikIndex::clear() {
    // Zeroed entries read as free; with a count of zero they are free already.
    if (m_count > 0)
        std::memset((void*)m_slots.data(), 0, m_slots.size() * sizeof(Entry));
    m_count = 0;
    m_liveBytes = 0;
    m_keys.clear();
    m_deadKeyBytes = 0;
}

void DorvikIndex::swap(DorvikIndex& other) noexcept {
    m_slots.swap(other.m_slots);
    std::swap(m_mask, other.m_mask);
    std::swap(m_count, other.m_count);
    std::swap(m_liveBytes, other.m_liveBytes);
    m_keys.swap(other.m_keys);
    std::swap(m_deadKeyBytes, other.m_deadKeyBytes);
}

} // namespace tovri
