#pragma once
// The key index of a store: an open-addressing table of record holders. Keys are not copied: an entry keeps the
// key's hash and its record's holder, and keys are compared against the record in the mapped region, so every
// call that looks a key up passes the region's base.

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
    // The key bytes of a record: behind its length varint.
    static std::string_view keyOf(const KeyValueHolder& holder, const uint8_t* base);

    KeyValueHolder* find(std::string_view key, uint32_t hash, const uint8_t* base);
    KeyValueHolder* find(std::string_view key, const uint8_t* base) {
        return find(key, hashKey(key.data(), key.size()), base);
    }
    // Adds a key that is not in the index.
    void insert(uint32_t hash, const KeyValueHolder& holder);
    // Adds the key or replaces its holder.
    void put(std::string_view key, uint32_t hash, const KeyValueHolder& holder, const uint8_t* base);
    void replace(KeyValueHolder* slot, const KeyValueHolder& holder);
    bool erase(std::string_view key, const uint8_t* base);
    void erase(KeyValueHolder* slot);

    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // The sum of the live records' sizes.
    uint64_t liveBytes() const { return m_liveBytes; }
    void clear();
    void swap(DorvikIndex& other) noexcept;
    void reserve(size_t count);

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
    // A holder with computedKVSize 0 marks a free slot: every real record has a header.
    struct Entry {
        uint32_t hash;
        KeyValueHolder holder;
    };
    static bool sameKey(const KeyValueHolder& h, std::string_view key, const uint8_t* base);
    void grow();
    size_t slotOf(const KeyValueHolder* holder) const;

    std::vector<Entry> m_slots;
    size_t m_mask = 0;
    size_t m_count = 0;
    uint64_t m_liveBytes = 0;
};

} // namespace tovri
