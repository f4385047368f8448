#pragma once

#include "tinystl/hash.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <new>
#include <utility>

namespace tinystl {
namespace detail {

// Hash table shared by unordered_map and unordered_set. The bucket count is a power of two
// (8 at the start, doubled when the entries outnumber the buckets); a key picks its bucket by
// masking its hash. Entries are also chained in insertion order, which is the iteration order:
// lookups, rehashing and erasing others never change it. The bucket array is made by the first
// insertion (an empty table allocates nothing: most maps of a document stay empty).
template <typename Value, typename KeyOf, typename Alloc> class hash_table {
public:
    struct node {
        Value value;
        size_t hash;
        node* bucketNext; // next entry of the same bucket
        node* prev;       // insertion order
        node* next;
        template <typename... Args>
        explicit node(size_t h, Args&&... args) : value(std::forward<Args>(args)...), hash(h) {}
    };

    template <typename V, typename N> class iterator_base {
    public:
        typedef std::forward_iterator_tag iterator_category;
        typedef std::remove_const_t<V> value_type;
        typedef ptrdiff_t difference_type;
        typedef V* pointer;
        typedef V& reference;

        iterator_base() = default;
        explicit iterator_base(N* n) : m_node(n) {}
        template <typename V2, typename N2> iterator_base(const iterator_base<V2, N2>& other) : m_node(other.get()) {}

        V& operator*() const { return m_node->value; }
        V* operator->() const { return &m_node->value; }
        iterator_base& operator++() {
            m_node = m_node->next;
            return *this;
        }
        iterator_base operator++(int) {
            iterator_base old = *this;
            m_node = m_node->next;
            return old;
        }
        template <typename V2, typename N2> bool operator==(const iterator_base<V2, N2>& other) const {
            return m_node == other.get();
        }
        template <typename V2, typename N2> bool operator!=(const iterator_base<V2, N2>& other) const {
            return m_node != other.get();
        }
        N* get() const { return m_node; }

    private:
        N* m_node = nullptr;
    };

    typedef iterator_base<Value, node> iterator;
    typedef iterator_base<const Value, const node> const_iterator;

    static constexpr size_t kInitialBuckets = 8;

    explicit hash_table(size_t buckets = kInitialBuckets) : m_bucketCount(roundUp(buckets)) {}
    hash_table(const hash_table& other) : m_bucketCount(other.m_bucketCount) {
        for (const node* n = other.m_head; n != nullptr; n = n->next) {
            link(makeNode(n->hash, n->value));
        }
    }
    hash_table(hash_table&& other) noexcept { swap(other); }
    ~hash_table() {
        destroyNodes();
        freeBuckets();
    }
    hash_table& operator=(const hash_table& other) {
        if (this != &other) {
            hash_table tmp(other);
            swap(tmp);
        }
        return *this;
    }
    hash_table& operator=(hash_table&& other) noexcept {
        if (this != &other) {
            hash_table tmp(std::move(other));
            swap(tmp);
        }
        return *this;
    }

    iterator begin() { return iterator(m_head); }
    iterator end() { return iterator(); }
    const_iterator begin() const { return const_iterator(m_head); }
    const_iterator end() const { return const_iterator(); }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    size_t bucket_count() const { return m_bucketCount; }

    // Drops every entry and returns to 8 empty buckets.
    void clear() {
        destroyNodes();
        freeBuckets();
        m_bucketCount = kInitialBuckets;
    }

    template <typename K> node* findNode(const K& key) const {
        if (m_buckets == nullptr) {
            return nullptr;
        }
        const size_t h = hash(key);
        for (node* n = m_buckets[h & (m_bucketCount - 1)]; n != nullptr; n = n->bucketNext) {
            if (n->hash == h && KeyOf::get(n->value) == key) {
                return n;
            }
        }
        return nullptr;
    }

    // Inserts a value built from args unless its key is present; answers the entry and whether it is new.
    template <typename K, typename... Args> std::pair<node*, bool> emplaceKey(const K& key, Args&&... args) {
        if (node* found = findNode(key)) {
            return {found, false};
        }
        node* n = makeNode(hash(key), std::forward<Args>(args)...);
        link(n);
        return {n, true};
    }

    // Erases the entry at n; answers the entry after it in iteration order.
    node* eraseAt(const node* where) {
        node* n = const_cast<node*>(where);
        node* next = n->next;
        eraseNode(n);
        return next;
    }

    // Erases the entry of key; answers how many went (0 or 1).
    template <typename K> size_t eraseKey(const K& key) {
        node* n = findNode(key);
        if (n == nullptr) {
            return 0;
        }
        eraseNode(n);
        return 1;
    }

    void eraseNode(node* n) {
        node** slot = &m_buckets[n->hash & (m_bucketCount - 1)];
        while (*slot != n) {
            slot = &(*slot)->bucketNext;
        }
        *slot = n->bucketNext;
        (n->prev != nullptr ? n->prev->next : m_head) = n->next;
        (n->next != nullptr ? n->next->prev : m_tail) = n->prev;
        --m_size;
        n->~node();
        Alloc::static_deallocate(n, sizeof(node));
    }

    void swap(hash_table& other) noexcept {
        std::swap(m_buckets, other.m_buckets);
        std::swap(m_bucketCount, other.m_bucketCount);
        std::swap(m_head, other.m_head);
        std::swap(m_tail, other.m_tail);
        std::swap(m_size, other.m_size);
    }

private:
    static size_t roundUp(size_t n) {
        size_t count = kInitialBuckets;
        while (count < n) {
            count *= 2;
        }
        return count;
    }

    void allocBuckets(size_t count) {
        m_buckets = static_cast<node**>(Alloc::static_allocate(count * sizeof(node*)));
        memset(static_cast<void*>(m_buckets), 0, count * sizeof(node*));
        m_bucketCount = count;
    }
    void freeBuckets() {
        if (m_buckets != nullptr) {
            Alloc::static_deallocate(m_buckets, m_bucketCount * sizeof(node*));
            m_buckets = nullptr;
        }
    }

    template <typename... Args> node* makeNode(size_t h, Args&&... args) {
        void* mem = Alloc::static_allocate(sizeof(node));
        return new (mem) node(h, std::forward<Args>(args)...);
    }

    void link(node* n) {
        if (m_buckets == nullptr) {
            allocBuckets(m_bucketCount);
        }
        if (m_size + 1 > m_bucketCount) {
            rehash(m_bucketCount * 2);
        }
        node*& bucket = m_buckets[n->hash & (m_bucketCount - 1)];
        n->bucketNext = bucket;
        bucket = n;
        n->prev = m_tail;
        n->next = nullptr;
        (m_tail != nullptr ? m_tail->next : m_head) = n;
        m_tail = n;
        ++m_size;
    }

    void rehash(size_t count) {
        freeBuckets();
        allocBuckets(count);
        for (node* n = m_head; n != nullptr; n = n->next) {
            node*& bucket = m_buckets[n->hash & (count - 1)];
            n->bucketNext = bucket;
            bucket = n;
        }
    }

    void destroyNodes() {
        node* n = m_head;
        while (n != nullptr) {
            node* next = n->next;
            n->~node();
            Alloc::static_deallocate(n, sizeof(node));
            n = next;
        }
        m_head = m_tail = nullptr;
        m_size = 0;
    }

    node** m_buckets = nullptr;
    size_t m_bucketCount = kInitialBuckets; // also while m_buckets is not made yet
    node* m_head = nullptr;
    node* m_tail = nullptr;
    size_t m_size = 0;
};

} // namespace detail
} // namespace tinystl
