#include "core/helper/NameString.h"

#include "bx/debug.h"
#include "bx/mutex.h"
#include "common/private/Memory.h"
#include "core/helper/Log.h"
#include "tinystl/unordered_map.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace tovri {

namespace {

struct InitItem {
    stringT text;
    NameString* target;
};

// A published name of the lookup index: immutable once its slot points to it.
struct IndexEntry {
    uint64_t hash;
    const stringT* text; // the key stored in gNameStringMap
    uint16_t id;
};

// Open addressing over the names already interned, read without the lock: names are only ever added
// (under the lock), each entry is complete before its slot is published, and the table never moves.
constexpr uint32_t kIndexSlots = 8192; // more than twice the name limit

inline uint64_t load64(const char* p) {
    uint64_t w;
    memcpy(&w, p, 8);
    return w;
}

inline uint32_t load32(const char* p) {
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

// The last n (< 8) bytes as one word, read without a byte loop or a copy through memory.
inline uint64_t tailWord(const char* p, size_t n) {
    if (n >= 4)
        return load32(p) | (uint64_t)load32(p + n - 4) << 32;
    if (n > 0)
        return (uint64_t)(unsigned char)p[0] | (uint64_t)(unsigned char)p[n / 2] << 8 |
               (uint64_t)(unsigned char)p[n - 1] << 16;
    return 0;
}

uint64_t indexHash(const char* p, size_t n) {
    uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
    while (n >= 8) {
        h = (h ^ load64(p)) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
        p += 8;
        n -= 8;
    }
    h = (h ^ tailWord(p, n)) * 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 29);
}

// Byte-wise equality of two texts of n bytes.
inline bool sameBytes(const char* a, const char* b, size_t n) {
    if (n < 8)
        return tailWord(a, n) == tailWord(b, n) && (n < 4 || load32(a) == load32(b));
    if (n <= 16)
        return load64(a) == load64(b) && load64(a + n - 8) == load64(b + n - 8);
    return memcmp(a, b, n) == 0;
}

struct Table {
    tinystl::unordered_map<stringT, uint16_t, Qallocator> gNameStringMap;
    tinystl::unordered_map<uint16_t, const stringT*, Qallocator> gNameStringMapRev;
    bx::Mutex gNameStringLock;
    std::atomic<const IndexEntry*> index[kIndexSlots] = {};
    IndexEntry entries[NameString::kMaxNames];

    // The id of an interned text, or 0; safe without the lock.
    uint16_t lookup(const char* p, size_t n, uint64_t h) const {
        for (uint32_t i = (uint32_t)h;; i++) {
            const IndexEntry* e = index[i & (kIndexSlots - 1)].load(std::memory_order_acquire);
            if (e == nullptr)
                return 0;
            if (e->hash == h && e->text->size() == n && sameBytes(e->text->c_str(), p, n))
                return e->id;
        }
    }
    // Under the lock, once per new name.
    void publish(const stringT* text, uint16_t id, uint64_t h) {
        IndexEntry* e = &entries[id - 1];
        e->hash = h;
        e->text = text;
        e->id = id;
        uint32_t i = (uint32_t)h;
        while (index[i & (kIndexSlots - 1)].load(std::memory_order_relaxed) != nullptr)
            i++;
        index[i & (kIndexSlots - 1)].store(e, std::memory_order_release);
    }
};

// Built on first use (globals of other files intern during static initialisation) and kept to exit.
Table& table() {
    static Table* t = new Table();
    return *t;
}

// Raised by init() on the thread that starts the engine, read by every view thread that makes a name.
std::atomic<bool> gInited{false};

// Raised by the first name refused for a full table: the table stays full, so one line tells it.
std::atomic<bool> gFullLogged{false};

} // namespace

// The deferred list of names constructed before init().
std::vector<InitItem, TwAllocator<InitItem>>& pendingInitVec() {
    static std::vector<InitItem, TwAllocator<InitItem>> vec;
    return vec;
}

NameString::NameString(const char* text) : mId(0) {
    if (!gInited.load(std::memory_order_acquire)) {
        pendingInitVec().push_back(InitItem{stringT(text), this});
        return;
    }
    // A name interned before is found without building a string (the style readers ask by literal).
    const size_t n = text ? std::strlen(text) : 0;
    if (n == 0)
        return;
    if (uint16_t id = table().lookup(text, n, indexHash(text, n))) {
        mId = id;
        return;
    }
    set(stringT(text, unsigned(n)));
}

NameString::NameString(const stringT& text) : mId(0) {
    if (!gInited.load(std::memory_order_acquire)) {
        pendingInitVec().push_back(InitItem{text, this});
        return;
    }
    set(text);
}

void NameString::set(const stringT& text) {
    if (text.empty()) {
        mId = 0;
        return;
    }
    Table& t = table();
    uint64_t h = indexHash(text.c_str(), text.size());
    // A name interned before is found without the lock.
    if (uint16_t id = t.lookup(text.c_str(), text.size(), h)) {
        mId = id;
        return;
    }
    bool full = false;
    {
        bx::MutexScope scope(t.gNameStringLock);
        auto it = t.gNameStringMap.find(text);
        if (it != t.gNameStringMap.end()) {
            mId = it->second;
            return;
        }
        size_t n = t.gNameStringMap.size();
        if (n >= kMaxNames) {
            full = true;
        } else {
            uint16_t id = static_cast<uint16_t>(n + 1);
            auto ins = t.gNameStringMap.insert(tinystl::make_pair(text, id));
            t.gNameStringMapRev.insert(tinystl::make_pair(id, &ins.first->first));
            t.publish(&ins.first->first, id, h);
            mId = id;
        }
    }
    if (full) {
        // The process goes on with the empty name; the first refusal is logged (outside the table lock).
        mId = 0;
        if (!gFullLogged.exchange(true, std::memory_order_relaxed))
            log::logV(nullptr, LG_Engine, LL_Error, "NameString: table full (%u names), '%s' not interned", kMaxNames,
                      text.c_str());
    }
}

NameString NameString::find(const stringT& text) {
    NameString name;
    if (!text.empty())
        name.mId = table().lookup(text.c_str(), text.size(), indexHash(text.c_str(), text.size()));
    return name;
}

const stringT& NameString::getString() const {
    static const stringT empty;
    if (mId == 0)
        return empty;
    Table& t = table();
    bx::MutexScope scope(t.gNameStringLock);
    auto it = t.gNameStringMapRev.find(mId);
    if (it == t.gNameStringMapRev.end()) {
        bx::debugBreak();
        return empty;
    }
    return *it->second;
}

void NameString::init() {
    if (gInited.load(std::memory_order_acquire))
        return;
    auto& vec = pendingInitVec();
    for (InitItem& item : vec)
        item.target->set(item.text);
    vec.clear();
    vec.shrink_to_fit();
    gInited.store(true, std::memory_order_release);
}

bool NameString::isInited() {
    return gInited.load(std::memory_order_acquire);
}

uint32_t NameString::count() {
    Table& t = table();
    bx::MutexScope scope(t.gNameStringLock);
    return static_cast<uint32_t>(t.gNameStringMap.size());
}

} // namespace tovri
