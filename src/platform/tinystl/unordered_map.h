#pragma once

#include "tinystl/allocator.h"
#include "tinystl/hash_table.h"
#include "tinystl/pair.h"

#include <cstddef>
#include <utility>

namespace tinystl {

namespace detail {
template <typename Key, typename Value> struct pair_key {
    static const Key& get(const pair<Key, Value>& kv) { return kv.first; }
};
} // namespace detail

// Hash map. Keys hash with hash(const Key&) (hash.h, or the key's own namespace) and compare with
// ==. Starts with 8 buckets; iterates in insertion order (see hash_table.h). Entries are
// pair<Key, Value> with first and second; the key of an entry must not be changed.
template <typename Key, typename Value, typename Alloc = allocator> class unordered_map {
    typedef detail::hash_table<pair<Key, Value>, detail::pair_key<Key, Value>, Alloc> table;

public:
    typedef pair<Key, Value> value_type;
    typedef typename table::iterator iterator;
    typedef typename table::const_iterator const_iterator;

    unordered_map() = default;
    explicit unordered_map(size_t buckets) : m_table(buckets) {}

    iterator begin() { return m_table.begin(); }
    iterator end() { return m_table.end(); }
    const_iterator begin() const { return m_table.begin(); }
    const_iterator end() const { return m_table.end(); }

    size_t size() const { return m_table.size(); }
    bool empty() const { return m_table.empty(); }
    size_t bucket_count() const { return m_table.bucket_count(); }
    void clear() { m_table.clear(); }
    void swap(unordered_map& other) noexcept { m_table.swap(other.m_table); }

    iterator find(const Key& key) { return iterator(m_table.findNode(key)); }
    const_iterator find(const Key& key) const { return const_iterator(m_table.findNode(key)); }
    size_t count(const Key& key) const { return m_table.findNode(key) != nullptr ? 1 : 0; }
    bool contains(const Key& key) const { return m_table.findNode(key) != nullptr; }

    // Inserts unless the key is present; an existing entry keeps its value.
    pair<iterator, bool> insert(const value_type& kv) {
        auto r = m_table.emplaceKey(kv.first, kv);
        return pair<iterator, bool>(iterator(r.first), r.second);
    }
    pair<iterator, bool> insert(value_type&& kv) {
        auto r = m_table.emplaceKey(kv.first, std::move(kv));
        return pair<iterator, bool>(iterator(r.first), r.second);
    }
    pair<iterator, bool> emplace(const Key& key, const Value& value) { return insert(value_type(key, value)); }
    pair<iterator, bool> emplace(value_type&& kv) { return insert(std::move(kv)); }

    // Inserts a copy of the pair when the key is absent; an existing key keeps its value.
    void add(const Key& key, const Value& value) {
        if (m_table.findNode(key) == nullptr) {
            m_table.emplaceKey(key, key, value);
        }
    }

    // The value of key, default-made and inserted when absent.
    Value& operator[](const Key& key) { return m_table.emplaceKey(key, key, Value()).first->value.second; }

    iterator erase(const_iterator where) { return iterator(m_table.eraseAt(where.get())); }
    size_t erase(const Key& key) { return m_table.eraseKey(key); }

private:
    table m_table;
};

} // namespace tinystl
