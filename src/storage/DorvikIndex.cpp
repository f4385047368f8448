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
    if (length >= 8) {
        a = load64(p);
        b = load64(p + length - 8);
    } else if (length >= 4) {
        a = load32(p);
        b = load32(p + length - 4);
    } else if (length > 0) {
        a = (uint64_t(p[0]) << 16) | (uint64_t(p[length >> 1]) << 8) | p[length - 1];
    }
    h = mix(a ^ 0xE7037ED1A0B428DBull, b ^ h);
    h = mix(h ^ 0x8EBC6AF09C88C6E3ull, 0x589965CC75374CC3ull);
    return uint32_t(h ^ (h >> 32));
}

std::string_view DorvikIndex::keyOf(const KeyValueHolder& holder, const uint8_t* base) {
    const uint8_t* p = base + holder.offset;
    // The length varint as the decoder read it: up to ten bytes, the last without its top bit.
    int n = 1;
    while (n < 10 && (p[n - 1] & 0x80))
        ++n;
    return std::string_view((const char*)p + n, holder.keySize);
}

bool DorvikIndex::sameKey(const KeyValueHolder& h, std::string_view key, const uint8_t* base) {
    return h.keySize == key.size() && std::memcmp(keyOf(h, base).data(), key.data(), key.size()) == 0;
}

KeyValueHolder* DorvikIndex::find(std::string_view key, uint32_t hash, const uint8_t* base) {
    if (m_count == 0)
        return nullptr;
    for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
        Entry& e = m_slots[i];
        if (e.holder.computedKVSize == 0)
            return nullptr;
        if (e.hash == hash && sameKey(e.holder, key, base))
            return &e.holder;
    }
}

void DorvikIndex::reserve(size_t count) {
    size_t slots = kMinSlots;
    while (slots * 3 < count * 4 + 4)
        slots *= 2;
    if (slots <= m_slots.size())
        return;
    std::vector<Entry> old;
    old.swap(m_slots);
    m_slots.assign(slots, Entry{0, KeyValueHolder()});
    m_mask = slots - 1;
    for (const Entry& e : old) {
        if (e.holder.computedKVSize == 0)
            continue;
        size_t i = e.hash & m_mask;
        while (m_slots[i].holder.computedKVSize != 0)
            i = (i + 1) & m_mask;
        m_slots[i] = e;
    }
}

void DorvikIndex::grow() {
    reserve(m_count + 1);
}

void DorvikIndex::insert(uint32_t hash, const KeyValueHolder& holder) {
    grow();
    size_t i = hash & m_mask;
    while (m_slots[i].holder.computedKVSize != 0)
        i = (i + 1) & m_mask;
    m_slots[i] = Entry{hash, holder};
    ++m_count;
    m_liveBytes += holder.recordSize();
}

void DorvikIndex::put(std::string_view key, uint32_t hash, const KeyValueHolder& holder, const uint8_t* base) {
    if (KeyValueHolder* slot = find(key, hash, base))
        replace(slot, holder);
    else
        insert(hash, holder);
}

void DorvikIndex::replace(KeyValueHolder* slot, const KeyValueHolder& holder) {
    m_liveBytes -= slot->recordSize();
    *slot = holder;
    m_liveBytes += holder.recordSize();
}

bool DorvikIndex::erase(std::string_view key, const uint8_t* base) {
    KeyValueHolder* slot = find(key, base);
    if (!slot)
        return false;
    erase(slot);
    return true;
}

size_t DorvikIndex::slotOf(const KeyValueHolder* holder) const {
    const uint8_t* entry = (const uint8_t*)holder - offsetof(Entry, holder);
    return size_t((const Entry*)entry - m_slots.data());
}

// Backward-shift deletion: later entries of the probe run move up, so no tombstones are needed.
void DorvikIndex::erase(KeyValueHolder* slot) {
    size_t hole = slotOf(slot);
    m_liveBytes -= m_slots[hole].holder.recordSize();
    --m_count;
    for (size_t i = (hole + 1) & m_mask;; i = (i + 1) & m_mask) {
        Entry& e = m_slots[i];
        if (e.holder.computedKVSize == 0)
            break;
        size_t home = e.hash & m_mask;
        // The entry may fill the hole when its home is not within (hole, i] (cyclically).
        bool stays = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
        if (!stays) {
            m_slots[hole] = e;
            hole = i;
        }
    }
    m_slots[hole] = Entry{0, KeyValueHolder()};
}

void DorvikIndex::clear() {
    std::vector<Entry>().swap(m_slots);
    m_mask = 0;
    m_count = 0;
    m_liveBytes = 0;
}

void DorvikIndex::swap(DorvikIndex& other) noexcept {
    m_slots.swap(other.m_slots);
    std::swap(m_mask, other.m_mask);
    std::swap(m_count, other.m_count);
    std::swap(m_liveBytes, other.m_liveBytes);
}

} // namespace tovri
