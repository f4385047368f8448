/*
 * Keeps its elements in one contiguous block, with raw memory between the last element and the end
 * of the block. Elements are therefore made by placement new and ended by explicit destructor
 * calls, and m_last moves along with each. All growth goes through reserve, which moves the
 * elements to a new block and so invalidates iterators, pointers and references. Indexes and
 * positions are not checked; callers keep them in range.
 */
#pragma once

#include "tinystl/allocator.h"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <new>
#include <utility>

namespace tinystl {

// A growable array over an allocator policy (see allocator.h). Iterators are pointers.
template <typename T, typename Alloc = allocator> class vector {
public:
    typedef T value_type;
    typedef T* iterator;
    typedef const T* const_iterator;

    vector() = default;
    explicit vector(size_t count) { resize(count); }
    vector(size_t count, const T& value) { resize(count, value); }
    vector(const T* first, const T* last) { assign(first, last); }
    vector(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
    vector(const vector& other) { assign(other.begin(), other.end()); }
    vector(vector&& other) noexcept { swap(other); }
    ~vector() {
        clear();
        // A vector that never held anything passes null and 0 bytes here, so an allocator policy
        // has to accept that, as free does.
        Alloc::static_deallocate(m_first, capacity() * sizeof(T));
    }

    vector& operator=(const vector& other) {
        if (this != &other) {
            assign(other.begin(), other.end());
        }
        return *this;
    }
    vector& operator=(vector&& other) noexcept {
        if (this != &other) {
            // tmp first takes the block of other, leaving it empty; after the second swap tmp
            // holds the old elements and destroys them on return.
            vector tmp;
            tmp.swap(other);
            swap(tmp);
        }
        return *this;
    }

    // The range must not lie inside this vector, as its elements are destroyed before the copying
    // starts. A block that is large enough is kept.
    void assign(const T* first, const T* last) {
        clear();
        reserve(size_t(last - first));
        for (; first != last; ++first) {
            new (m_last) T(*first);
            ++m_last;
        }
    }

    size_t size() const { return size_t(m_last - m_first); }
    size_t capacity() const { return size_t(m_capacity - m_first); }
    bool empty() const { return m_first == m_last; }

    T* data() { return m_first; }
    const T* data() const { return m_first; }
    T& operator[](size_t i) { return m_first[i]; }
    const T& operator[](size_t i) const { return m_first[i]; }
    T& front() { return *m_first; }
    const T& front() const { return *m_first; }
    T& back() { return m_last[-1]; }
    const T& back() const { return m_last[-1]; }

    iterator begin() { return m_first; }
    iterator end() { return m_last; }
    const_iterator begin() const { return m_first; }
    const_iterator end() const { return m_last; }

    // Allocates exactly count slots and never shrinks.
    void reserve(size_t count) {
        if (count <= capacity()) {
            return;
        }
        T* block = static_cast<T*>(Alloc::static_allocate(count * sizeof(T)));
        T* out = block;
        for (T* it = m_first; it != m_last; ++it, ++out) {
            new (out) T(std::move(*it));
            it->~T();
        }
        // capacity() still describes the old block here, so this must come before the three
        // pointers are replaced.
        Alloc::static_deallocate(m_first, capacity() * sizeof(T));
        m_first = block;
        m_last = out;
        m_capacity = block + count;
    }

    void resize(size_t count) {
        // A smaller count is finished by this line; a larger one passes it untouched and gets a
        // block of exactly count slots, without doubling.
        shrinkTo(count);
        reserve(count);
        while (size() < count) {
            new (m_last) T();
            ++m_last;
        }
    }
    void resize(size_t count, const T& value) {
        shrinkTo(count);
        reserve(count);
        while (size() < count) {
            new (m_last) T(value);
            ++m_last;
        }
    }

    // Destroys the elements but keeps the block for reuse.
    void clear() { shrinkTo(0); }

    void shrink_to_fit() {
        if (size() == capacity()) {
            return;
        }
        vector tmp;
        // With size 0 this allocates nothing, so an empty vector ends up with no block at all. The
        // old block goes when tmp is destroyed.
        tmp.reserve(size());
        for (T* it = m_first; it != m_last; ++it) {
            tmp.push_back(std::move(*it));
        }
        swap(tmp);
    }

    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }

    template <typename... Args> T& emplace_back(Args&&... args) {
        if (m_last == m_capacity) {
            // Build first: args may refer to an element of this vector.
            T tmp(std::forward<Args>(args)...);
            grow();
            new (m_last) T(std::move(tmp));
        } else {
            new (m_last) T(std::forward<Args>(args)...);
        }
        // The increment comes after the slot is taken, so the reference is to the new element.
        return *m_last++;
    }

    // The vector must not be empty.
    void pop_back() {
        --m_last;
        m_last->~T();
    }

    iterator insert(const_iterator where, const T& value) { return emplace(where, value); }
    iterator insert(const_iterator where, T&& value) { return emplace(where, std::move(value)); }

    template <typename... Args> iterator emplace(const_iterator where, Args&&... args) {
        // Kept as an index because grow may replace the block that where points into.
        const size_t pos = size_t(where - m_first);
        // Built before anything shifts, since args may refer to an element that is about to move.
        T tmp(std::forward<Args>(args)...);
        if (m_last == m_capacity) {
            grow();
        }
        if (pos == size()) {
            new (m_last) T(std::move(tmp));
        } else {
            // The slot at m_last is raw, so the last element is constructed there; the others are
            // assigned onto live objects. Inserting x at 1 in a, b, c constructs c in slot 3,
            // assigns b to slot 2, then x to slot 1.
            new (m_last) T(std::move(m_last[-1]));
            for (T* it = m_last - 1; it != m_first + pos; --it) {
                *it = std::move(it[-1]);
            }
            m_first[pos] = std::move(tmp);
        }
        ++m_last;
        return m_first + pos;
    }

    iterator erase(const_iterator where) { return erase(where, where + 1); }

    iterator erase(const_iterator first, const_iterator last) {
        T* out = const_cast<T*>(first);
        T* in = const_cast<T*>(last);
        // Without this return an empty range would move each following element onto itself.
        if (out == in) {
            return out;
        }
        for (; in != m_last; ++in, ++out) {
            *out = std::move(*in);
        }
        T* keep = const_cast<T*>(first);
        // The tail has moved down, so the surplus objects are at the end: erasing [1, 3) of 5
        // moves slots 3 and 4 to 1 and 2, then destroys slots 3 and 4.
        shrinkTo(size() - size_t(last - first));
        return keep;
    }

    // Removes by moving the last element into the hole; order is not kept.
    iterator erase_unordered(const_iterator where) {
        T* hole = const_cast<T*>(where);
        // The last element needs no move and must not be moved onto itself.
        if (hole != m_last - 1) {
            *hole = std::move(m_last[-1]);
        }
        pop_back();
        // Now holds the former last element, which a loop has yet to visit, or equals end() if the
        // last one was removed.
        return hole;
    }

    // Removes the first element, from the front, that the predicate accepts (later elements move
    // down one place). False when none does.
    bool remove_if(std::function<bool(const T&)> predicate) {
        for (T* it = m_first; it != m_last; ++it) {
            if (predicate(*it)) {
                erase(it);
                return true;
            }
        }
        return false;
    }

    // Only the pointers change hands, so iterators stay valid and belong to the other vector
    // afterwards.
    void swap(vector& other) noexcept {
        std::swap(m_first, other.m_first);
        std::swap(m_last, other.m_last);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    void grow() {
        const size_t cap = capacity();
        // Capacity runs 4, 8, 16 and so on, so repeated appends move each element a constant
        // number of times on average.
        reserve(cap < 4 ? 4 : cap * 2);
    }
    // Destroys from the back and leaves the block alone; does nothing when count is not below the
    // size.
    void shrinkTo(size_t count) {
        while (size() > count) {
            --m_last;
            m_last->~T();
        }
    }

    // All three are null without a block; otherwise m_first <= m_last <= m_capacity within one
    // block.
    T* m_first = nullptr;
    T* m_last = nullptr;
    T* m_capacity = nullptr;
};

} // namespace tinystl
