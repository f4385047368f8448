#pragma once
// An element's class names in compact storage. Each name is interned once per process (H5ClassName, compared by
// address); a list of one name holds it inline, a longer list holds one block; a 32-bit summary of the names'
// hashes turns most mismatches away without reading the block. A list belongs to its element's thread; the table of
// names is shared by every thread and locked.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/private/stringT.h"

namespace tovri {

class H5ClassName {
public:
    const stringT& text() const { return mText; }
    // The name's bit in a list's summary.
    uint32_t bit() const { return mBit; }

    // The interned name of text, counted once more (nullptr for an empty text); give it back with release.
    static const H5ClassName* acquire(std::string_view text);
    static void retain(const H5ClassName* name);
    static void release(const H5ClassName* name);
    // The interned name of text without counting it (nullptr when no list holds it): only for comparing with
    // names the caller's lists hold while they hold them, never to be read (another thread may free it).
    static const H5ClassName* find(std::string_view text);
    // The bit a name of this text has.
    static uint32_t bitOf(std::string_view text);
    // Names interned now (for tests).
    static size_t liveCount();

    // Calls word(std::string_view) for each name of a class attribute's text: words between ASCII whitespace
    // (space, tab, line feed, form feed, carriage return), a double-quoted stretch kept inside its word.
    template <class F> static void forEachWord(std::string_view text, F&& word);

private:
    friend struct H5ClassNameTable;
    explicit H5ClassName(std::string_view text, uint32_t hash);
    static void splitWords(std::string_view text, void (*word)(void*, std::string_view), void* context);

    stringT mText;
    uint32_t mBit;
    uint32_t mRefs = 1; // guarded by the table's lock
};

template <class F> void H5ClassName::forEachWord(std::string_view text, F&& word) {
    splitWords(
        text, [](void* f, std::string_view w) { (*static_cast<F*>(f))(w); }, &word);
}

class H5ClassList {
public:
    H5ClassList() = default;
    H5ClassList(const H5ClassList& other);
    H5ClassList& operator=(const H5ClassList& other);
    ~H5ClassList() { clear(); }

    uint32_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    const H5ClassName* name(size_t i) const { return mSize == 1 ? mOne : mBlock->names[i]; }
    const stringT& operator[](size_t i) const { return name(i)->text(); }
    const stringT& back() const { return name(mSize - 1)->text(); }
    // The block behind a list of more than one name (for prefetching), else null.
    const void* block() const { return mSize > 1 ? mBlock : nullptr; }
    // The union of the names' bits.
    uint32_t bits() const { return mBits; }

    // By address; wanted is not read, so it may be a name another thread has freed since it was looked up.
    bool contains(const H5ClassName* wanted) const {
        if (!wanted || mSize == 0)
            return false;
        if (mSize == 1)
            return mOne == wanted;
        for (uint32_t i = 0; i < mSize; ++i)
            if (mBlock->names[i] == wanted)
                return true;
        return false;
    }
    // By text, without the table.
    bool contains(std::string_view text) const;
    // The first position of text, or -1.
    int indexOf(std::string_view text) const;

    // The names of a class attribute's text (see H5ClassName::forEachWord), repeats kept.
    void assign(std::string_view text);
    void clear();
    void push_back(std::string_view text);
    // Removes the name at i, keeping the order of the rest.
    void erase(size_t i);
    // The name at i becomes text (an empty text removes it).
    void replace(size_t i, std::string_view text);
    // The names joined with one space.
    stringT joined() const;

    class const_iterator {
    public:
        const_iterator(const H5ClassList* list, uint32_t at) : mList(list), mAt(at) {}
        const stringT& operator*() const { return (*mList)[mAt]; }
        const_iterator& operator++() {
            ++mAt;
            return *this;
        }
        bool operator!=(const const_iterator& o) const { return mAt != o.mAt; }
        bool operator==(const const_iterator& o) const { return mAt == o.mAt; }

    private:
        const H5ClassList* mList;
        uint32_t mAt;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, mSize); }

private:
    struct Block {
        uint32_t capacity;
        const H5ClassName* names[1];
    };
    // Appends an acquired name.
    void add(const H5ClassName* name);
    void recountBits();

    union {
        const H5ClassName* mOne = nullptr; // size 1
        Block* mBlock;                     // size above 1
    };
    uint32_t mSize = 0;
    uint32_t mBits = 0;
};

} // namespace tovri
