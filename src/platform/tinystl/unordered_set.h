/*
 * Keeps unique keys by passing each operation to the shared hash table, with the key itself as the
 * stored value. The table does the hashing, chaining and ownership; this class only wraps its
 * nodes in iterators.
 */
#pragma once

#include "tinystl/allocator.h"
#include "tinystl/hash_table.h"
#include "tinystl/pair.h"

#include <cstddef>
#include <utility>

namespace tinystl {

namespace detail {
// The table compares keys through get, so the set answers with the whole stored value where the
// map answers with first.
template <typename Key> struct self_key {
    static const Key& get(const Key& key) { return key; }
};
} // namespace detail

// Hash set with the hashing, growth and insertion-order iteration of unordered_map.
template <typename Key, typename Alloc = allocator> class unordered_set {
    typedef detail::hash_table<Key, detail::self_key<Key>, Alloc> table;

public:
    typedef Key value_type;
    // Elements are keys: never changed through an iterator.
    typedef typename table::const_iterator iterator;
    typedef typename table::const_iterator const_iterator;

    unordered_set() = default;
    // Rounded up to a power of two, at least 8: 20 gives 32. clear goes back to 8.
    explicit unordered_set(size_t buckets) : m_table(buckets) {}

    const_iterator begin() const { return m_table.begin(); }
    const_iterator end() const { return m_table.end(); }

    size_t size() const { return m_table.size(); }
    bool empty() const { return m_table.empty(); }
    size_t bucket_count() const { return m_table.bucket_count(); }
    void clear() { m_table.clear(); }
    void swap(unordered_set& other) noexcept { m_table.swap(other.m_table); }

    // A miss gives a null node, which equals end().
    const_iterator find(const Key& key) const { return const_iterator(m_table.findNode(key)); }
    size_t count(const Key& key) const { return m_table.findNode(key) != nullptr ? 1 : 0; }
    bool contains(const Key& key) const { return m_table.findNode(key) != nullptr; }

    // The key goes in twice: once to search, once to build the node. A duplicate builds nothing
    // and answers the existing entry with false.
    pair<iterator, bool> insert(const Key& key) {
        auto r = m_table.emplaceKey(key, key);
        return pair<iterator, bool>(iterator(r.first), r.second);
    }

    // Answers the next entry in insertion order. The iterator must point at an entry of this set,
    // not at end().
    iterator erase(const_iterator where) { return iterator(m_table.eraseAt(where.get())); }
    size_t erase(const Key& key) { return m_table.eraseKey(key); }

private:
    table m_table;
};

} // namespace tinystl
