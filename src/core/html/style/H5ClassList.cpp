/*
 * Interns class names in one process-wide table and keeps an element's names as a list of shared,
 * counted pointers. Text is split into words, each word is acquired from the table, and the list
 * takes over that reference until the name is erased, replaced or cleared. The list stores a
 * single name in mOne and two or more in a heap block, and mSize alone tells which of the two is
 * valid. It also keeps the union of its names' bits, which must be rebuilt whenever a name leaves.
 */
#include "core/html/style/H5ClassList.h"

#include <cstring>
#include <functional>
#include <new>
#include <unordered_map>

#include "bx/mutex.h"

namespace tovri {

// Every thread's names: a view interns its pages' class names here, so two views holding the same name share it.
struct H5ClassNameTable {
    // Guards the map and the reference counts of the names in it.
    bx::Mutex lock;
    std::unordered_map<std::string_view, H5ClassName*> names;

    // Never destroyed: lists held by statics may give their names back during exit.
    static H5ClassNameTable& get() {
        static H5ClassNameTable* table = new H5ClassNameTable();
        return *table;
    }
    static H5ClassName* make(std::string_view text, uint32_t hash) { return new H5ClassName(text, hash); }
    static void destroy(H5ClassName* name) { delete name; }
};

namespace {

bool isClassSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

uint32_t hashOf(std::string_view text) {
    return static_cast<uint32_t>(std::hash<std::string_view>()(text));
}

uint32_t bitOfHash(uint32_t hash) {
    // The top five bits of the hash pick one of 32 bits: 0x28000000 >> 27 is 5, giving 1 << 5 =
    // 32. Different names can share a bit, so a set bit means a name may be present, while a clear
    // one rules it out.
    return 1u << (hash >> 27);
}

} // namespace

H5ClassName::H5ClassName(std::string_view text, uint32_t hash)
    : mText(text.data(), static_cast<unsigned>(text.size())), mBit(bitOfHash(hash)) {}

uint32_t H5ClassName::bitOf(std::string_view text) {
    return bitOfHash(hashOf(text));
}

// The caller owns one reference to the result and must release it or hand it to a list. Empty text
// gives null, which retain, release and add accept.
const H5ClassName* H5ClassName::acquire(std::string_view text) {
    if (text.empty())
        return nullptr;
    H5ClassNameTable& table = H5ClassNameTable::get();
    // Lookup and insertion share one lock, so two threads cannot both create a name for the same
    // text.
    bx::MutexScope scope(table.lock);
    auto it = table.names.find(text);
    if (it != table.names.end()) {
        ++it->second->mRefs;
        return it->second;
    }
    H5ClassName* name = H5ClassNameTable::make(text, hashOf(text));
    // Keyed by the name's own copy of the text, which lives as long as the entry.
    table.names.emplace(std::string_view(name->mText.c_str(), name->mText.size()), name);
    return name;
}

void H5ClassName::retain(const H5ClassName* name) {
    if (!name)
        return;
    H5ClassNameTable& table = H5ClassNameTable::get();
    bx::MutexScope scope(table.lock);
    ++const_cast<H5ClassName*>(name)->mRefs;
}

void H5ClassName::release(const H5ClassName* name) {
    if (!name)
        return;
    H5ClassNameTable& table = H5ClassNameTable::get();
    bx::MutexScope scope(table.lock);
    H5ClassName* held = const_cast<H5ClassName*>(name);
    // Counting down and removing the entry happen under the same lock, so acquire cannot find a
    // name whose count has reached zero.
    if (--held->mRefs != 0)
        return;
    // The entry goes first, because its key points into the text that the name owns.
    table.names.erase(std::string_view(held->mText.c_str(), held->mText.size()));
    H5ClassNameTable::destroy(held);
}

// Takes no reference: the pointer stays good only while some holder keeps the name. A text nobody
// has interned gives null, without adding it.
const H5ClassName* H5ClassName::find(std::string_view text) {
    if (text.empty())
        return nullptr;
    H5ClassNameTable& table = H5ClassNameTable::get();
    bx::MutexScope scope(table.lock);
    auto it = table.names.find(text);
    return it == table.names.end() ? nullptr : it->second;
}

size_t H5ClassName::liveCount() {
    H5ClassNameTable& table = H5ClassNameTable::get();
    bx::MutexScope scope(table.lock);
    return table.names.size();
}

// Words are passed as views into text, with their quotes kept: a "b c"d e gives a, "b c"d and e.
// Text of nothing but spaces gives no call.
void H5ClassName::splitWords(std::string_view text, void (*word)(void*, std::string_view), void* context) {
    size_t at = 0;
    const size_t n = text.size();
    while (at < n) {
        while (at < n && isClassSpace(text[at]))
            ++at;
        if (at >= n)
            return;
        size_t end = at;
        while (end < n && !isClassSpace(text[end])) {
            if (text[end] == '"') {
                // A quoted stretch stays in the word; an unclosed quote takes the rest of the text.
                const size_t close = text.find('"', end + 1);
                end = close == std::string_view::npos ? n : close + 1;
                continue;
            }
            ++end;
        }
        word(context, text.substr(at, end - at));
        at = end;
    }
}

// ---- the list ----

H5ClassList::H5ClassList(const H5ClassList& other) {
    *this = other;
}

H5ClassList& H5ClassList::operator=(const H5ClassList& other) {
    // Clearing first would release the very names about to be copied.
    if (this == &other)
        return *this;
    clear();
    for (uint32_t i = 0; i < other.mSize; ++i) {
        const H5ClassName* n = other.name(i);
        // add takes over a reference, so one is made here for this list; the other list keeps its
        // own.
        H5ClassName::retain(n);
        add(n);
    }
    return *this;
}

void H5ClassList::clear() {
    if (mSize == 1) {
        H5ClassName::release(mOne);
    } else if (mSize > 1) {
        for (uint32_t i = 0; i < mSize; ++i)
            H5ClassName::release(mBlock->names[i]);
        ::operator delete(mBlock);
    }
    mOne = nullptr;
    mSize = 0;
    mBits = 0;
}

// Takes over the caller's reference, whether the name is stored or dropped. Duplicates are not
// looked for.
void H5ClassList::add(const H5ClassName* name) {
    if (!name)
        return;
    if (mSize == 0) {
        mOne = name;
    } else if (mSize == 1 || mSize == mBlock->capacity) {
        // The second name moves the list to a block of 4, and the fifth doubles it to 8. The test
        // for size 1 comes before the capacity is read, as there is no block yet.
        const uint32_t capacity = mSize == 1 ? 4 : mSize * 2;
        Block* block = static_cast<Block*>(
            ::operator new(sizeof(Block) + sizeof(const H5ClassName*) * (capacity - 1), std::nothrow));
        if (!block) {
            // Out of memory: the name is dropped, as a split that could not store it.
            H5ClassName::release(name);
            return;
        }
        block->capacity = capacity;
        if (mSize == 1) {
            // mOne is read before mBlock is set below.
            block->names[0] = mOne;
        } else {
            std::memcpy(block->names, mBlock->names, sizeof(const H5ClassName*) * mSize);
            ::operator delete(mBlock);
        }
        mBlock = block;
        mBlock->names[mSize] = name;
    } else {
        mBlock->names[mSize] = name;
    }
    ++mSize;
    mBits |= name->bit();
}

// A leaving name's bit cannot simply be cleared, since another name in the list may share it.
void H5ClassList::recountBits() {
    mBits = 0;
    for (uint32_t i = 0; i < mSize; ++i)
        mBits |= name(i)->bit();
}

bool H5ClassList::contains(std::string_view text) const {
    return indexOf(text) >= 0;
}

// Gives the first match, or -1. The bytes are compared directly, so case matters and the table's
// lock is not needed.
int H5ClassList::indexOf(std::string_view text) const {
    for (uint32_t i = 0; i < mSize; ++i) {
        const stringT& have = name(i)->text();
        if (have.size() == text.size() && std::memcmp(have.c_str(), text.data(), text.size()) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Repeated words stay: "a b a" makes three entries, two of them holding the same name.
void H5ClassList::assign(std::string_view text) {
    clear();
    H5ClassName::forEachWord(text, [this](std::string_view word) { add(H5ClassName::acquire(word)); });
}

// The text is not split, so spaces inside it become part of the one name; empty text adds nothing.
void H5ClassList::push_back(std::string_view text) {
    add(H5ClassName::acquire(text));
}

void H5ClassList::erase(size_t i) {
    if (i >= mSize)
        return;
    if (mSize == 1) {
        clear();
        return;
    }
    H5ClassName::release(mBlock->names[i]);
    if (mSize == 2) {
        // With two names, 1 - i is the one that stays; it is read before its block is freed, and
        // the list returns to the single form.
        const H5ClassName* kept = mBlock->names[1 - i];
        ::operator delete(mBlock);
        mOne = kept;
    } else {
        // The ranges overlap, hence memmove: erasing index 1 of 4 shifts 4 - 1 - 1 = 2 pointers
        // down. The block keeps its capacity.
        std::memmove(&mBlock->names[i], &mBlock->names[i + 1], sizeof(const H5ClassName*) * (mSize - i - 1));
    }
    --mSize;
    recountBits();
}

void H5ClassList::replace(size_t i, std::string_view text) {
    if (i >= mSize)
        return;
    // Acquired before the old name is released, so replacing a name with the same text never lets
    // its count reach zero. Empty text erases the entry instead.
    const H5ClassName* fresh = H5ClassName::acquire(text);
    if (!fresh) {
        erase(i);
        return;
    }
    const H5ClassName*& slot = mSize == 1 ? mOne : mBlock->names[i];
    H5ClassName::release(slot);
    slot = fresh;
    recountBits();
}

// Names come out in list order with one space between them, whatever spacing the assigned text
// had; an empty list gives an empty string.
stringT H5ClassList::joined() const {
    stringT out;
    for (uint32_t i = 0; i < mSize; ++i) {
        if (i)
            out.append(" ", 1);
        out.append(name(i)->text());
    }
    return out;
}

} // namespace tovri
