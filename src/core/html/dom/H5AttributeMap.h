#pragma once
// An element's attributes: name/value pairs in the order they were first set, one pointer for an element without
// any and one allocation per attribute. Entries never move, so a value's text stays where it is while other
// attributes come and go. Looked up by a linear walk: elements hold few attributes. View thread only.

#include <cstddef>
#include <cstring>

#include "common/private/stringT.h"
#include "core/html/dom/H5DomVersion.h"

namespace tovri {

class H5AttributeMap {
public:
    struct Entry {
        stringT first;
        stringT second;
        Entry* next = nullptr;
    };

    template <class E> class Iterator {
    public:
        Iterator() = default;
        explicit Iterator(E* entry) : mEntry(entry) {}
        E& operator*() const { return *mEntry; }
        E* operator->() const { return mEntry; }
        Iterator& operator++() {
            mEntry = mEntry->next;
            return *this;
        }
        bool operator==(const Iterator& o) const { return mEntry == o.mEntry; }
        bool operator!=(const Iterator& o) const { return mEntry != o.mEntry; }
        E* entry() const { return mEntry; }

    private:
        E* mEntry = nullptr;
    };
    using iterator = Iterator<Entry>;
    using const_iterator = Iterator<const Entry>;

    H5AttributeMap() = default;
    H5AttributeMap(const H5AttributeMap& other) { copyFrom(other); }
    H5AttributeMap& operator=(const H5AttributeMap& other) {
        if (this != &other) {
            clear();
            copyFrom(other);
        }
        return *this;
    }
    ~H5AttributeMap() { clear(); }

    iterator begin() { return iterator(mFirst); }
    iterator end() { return iterator(); }
    const_iterator begin() const { return const_iterator(mFirst); }
    const_iterator end() const { return const_iterator(); }
    bool empty() const { return mFirst == nullptr; }
    size_t size() const {
        size_t n = 0;
        for (const Entry* e = mFirst; e; e = e->next)
            ++n;
        return n;
    }

    iterator find(const stringT& name) { return iterator(lookup(name.c_str(), name.size())); }
    const_iterator find(const stringT& name) const { return const_iterator(lookup(name.c_str(), name.size())); }
    // The entry of the name's bytes, or null.
    const Entry* findEntry(const char* name, size_t size) const { return lookup(name, size); }
    // The value of name, added (empty, last in order) when there is none.
    stringT& operator[](const stringT& name) {
        Entry** tail = &mFirst;
        for (; *tail; tail = &(*tail)->next)
            if ((*tail)->first == name)
                return (*tail)->second;
        *tail = new Entry{name, stringT(), nullptr};
        hf_domChanged();
        return (*tail)->second;
    }
    void erase(iterator it) {
        for (Entry** at = &mFirst; *at; at = &(*at)->next)
            if (*at == it.entry()) {
                Entry* gone = *at;
                *at = gone->next;
                delete gone;
                hf_domChanged();
                return;
            }
    }
    void clear() {
        if (mFirst)
            hf_domChanged();
        while (mFirst) {
            Entry* gone = mFirst;
            mFirst = gone->next;
            delete gone;
        }
    }

private:
    Entry* lookup(const char* name, size_t size) const {
        for (Entry* e = mFirst; e; e = e->next)
            if (e->first.size() == size && memcmp(e->first.c_str(), name, size) == 0)
                return e;
        return nullptr;
    }
    void copyFrom(const H5AttributeMap& other) {
        Entry** tail = &mFirst;
        for (const Entry* e = other.mFirst; e; e = e->next) {
            *tail = new Entry{e->first, e->second, nullptr};
            tail = &(*tail)->next;
        }
    }

    Entry* mFirst = nullptr;
};

} // namespace tovri
