#pragma once
// The key index of a store: an open-addressing table of record holders with its own copy of every key, so that
// a load can fill it from a stream of the file and a write finds its key without reading the mapped region.

#include "storage/KeyValueHolder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace tovri {

class DorvikIndex {
public:
    static uint32_t hashKey(const void* key, size_t length);

    KeyValueHolder* find(std::string_view key, uint32_t hash);
    // find for a read of the value: the key is compared with the copy in its record (region holds the records,
    // size bytes), whose lines the read fetches anyway, instead of the index's own copy. A record whose key
    // length is not one byte is compared through the index's copy.
    const KeyValueHolder* findForRead(std::string_view key, uint32_t hash, const uint8_t* region, size_t size) const {
        const Entry* e = probe(hash, [&](const Entry& e) {
            if (e.holder.keySize != key.size())
                return false;
            size_t at = e.holder.offset;
            if (key.size() < 0x80 && at < size && size - at > key.size() && region[at] == key.size())
                return sameBytes(region + at + 1, key.data(), key.size());
            return sameKey(e, key);
        });
        return e ? &e->holder : nullptr;
    }
    KeyValueHolder* find(std::string_view key) { return find(key, hashKey(key.data(), key.size())); }
    // Adds a key that is not in the index (holder.keySize is the key's length).
    void insert(std::string_view key, uint32_t hash, const KeyValueHolder& holder);
    // Adds the key or replaces its holder.
    void put(std::string_view key, uint32_t hash, const KeyValueHolder& holder);
    void replace(KeyValueHolder* slot, const KeyValueHolder& holder);
    bool erase(std::string_view key);
    void erase(KeyValueHolder* slot);
    // The key of an entry (a holder that lives in this index).
    std::string_view keyOf(const KeyValueHolder& slot) const;

    // Cache hints ahead of a find: the key's home slot, then (once that slot is at hand) the key bytes it holds.
    void prefetchSlot(uint32_t hash) const {
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[hash & m_mask]);
    }
    void prefetchKey(uint32_t hash) const {
        if (m_slots.empty())
            return;
        for (size_t i = hash & m_mask, n = 0; n < 4; i = (i + 1) & m_mask, ++n) {
            const Entry& e = m_slots[i];
            if (e.holder.computedKVSize == 0)
                return;
            if (e.hash == hash) {
                __builtin_prefetch(m_keys.data() + e.keyAt);
                return;
            }
        }
    }

    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // The sum of the live records' sizes.
    uint64_t liveBytes() const { return m_liveBytes; }
    // Empties the index; its memory is kept for the next fill.
    void clear();
    void swap(DorvikIndex& other) noexcept;
    void reserve(size_t count);
    // Room for count keys, keyBytes long in all, in one step.
    void reserve(size_t count, size_t keyBytes);
    // Whether the next new key makes the table grow.
    bool full() const { return (m_count + 1) * 4 + 4 > m_slots.size() * 3; }
    // The slots of the table.
    size_t capacity() const { return m_slots.size(); }
    // The bytes of the live keys.
    size_t keyBytes() const { return m_keys.size() - m_deadKeyBytes; }

    // Calls f(KeyValueHolder&) for every entry, in table order.
    template <typename F> void forEach(F f) {
        for (Entry& e : m_slots)
            if (e.holder.computedKVSize != 0)
                f(e.holder);
    }
    template <typename F> void forEach(F f) const {
        for (const Entry& e : m_slots)
            if (e.holder.computedKVSize != 0)
                f(e.holder);
    }
    // Calls f(uint32_t slot, KeyValueHolder&) for every entry; the slot stays valid until the index changes size.
    template <typename F> void forEachSlot(F f) {
        for (size_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].holder.computedKVSize != 0)
                f(uint32_t(i), m_slots[i].holder);
    }
    KeyValueHolder& holderAt(uint32_t slot) { return m_slots[slot].holder; }

private:
    // A holder with computedKVSize 0 marks a free slot: every real record has a header. The key's bytes lie in
    // m_keys at keyAt, holder.keySize long.
    struct Entry {
        uint32_t hash;
        uint32_t keyAt;
        KeyValueHolder holder;
    };
    // The entry of hash that match accepts; null at the first free slot.
    template <typename Match> const Entry* probe(uint32_t hash, Match match) const {
        if (m_count == 0)
            return nullptr;
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const Entry& e = m_slots[i];
            if (e.holder.computedKVSize == 0)
                return nullptr;
            if (e.hash == hash && match(e))
                return &e;
        }
    }
    bool sameKey(const Entry& e, std::string_view key) const {
        return e.holder.keySize == key.size() && sameBytes(m_keys.data() + e.keyAt, key.data(), key.size());
    }
    static bool sameBytes(const void* x, const void* y, size_t n) {
        const char* a = (const char*)x;
        const char* b = (const char*)y;
        if (n >= 8 && n <= 16) { // the common short key: two overlapping words, no call
            uint64_t a0, a1, b0, b1;
            std::memcpy(&a0, a, 8);
            std::memcpy(&b0, b, 8);
            std::memcpy(&a1, a + n - 8, 8);
            std::memcpy(&b1, b + n - 8, 8);
            return ((a0 ^ b0) | (a1 ^ b1)) == 0;
        }
        return std::memcmp(a, b, n) == 0;
    }
    void grow();
    size_t slotOf(const KeyValueHolder* holder) const;
    uint32_t storeKey(std::string_view key);
    void compactKeys();

    std::vector<Entry> m_slots;
    size_t m_mask = 0;
    size_t m_count = 0;
    uint64_t m_liveBytes = 0;
    std::vector<char> m_keys;
    size_t m_deadKeyBytes = 0; // bytes in m_keys of erased keys
};

} // namespace tovri
