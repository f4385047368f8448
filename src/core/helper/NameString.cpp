#include "core/helper/NameString.h"

#include "bx/debug.h"
#include "bx/mutex.h"
#include "common/private/Memory.h"
#include "core/helper/Log.h"
#include "tinystl/unordered_map.h"

#include <vector>

namespace tovri {

namespace {

struct InitItem {
    stringT text;
    NameString* target;
};

struct Table {
    tinystl::unordered_map<stringT, uint16_t, Qallocator> gNameStringMap;
    tinystl::unordered_map<uint16_t, const stringT*, Qallocator> gNameStringMapRev;
    bx::Mutex gNameStringLock;
};

// Built on first use (globals of other files intern during static initialisation) and kept to exit.
Table& table() {
    static Table* t = new Table();
    return *t;
}

bool gInited = false;

} // namespace

// The deferred list of names constructed before init().
std::vector<InitItem, TwAllocator<InitItem>>& pendingInitVec() {
    static std::vector<InitItem, TwAllocator<InitItem>> vec;
    return vec;
}

NameString::NameString(const char* text) : mId(0) {
    if (!gInited) {
        pendingInitVec().push_back(InitItem{stringT(text), this});
        return;
    }
    set(stringT(text));
}

NameString::NameString(const stringT& text) : mId(0) {
    if (!gInited) {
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
            mId = id;
        }
    }
    if (full) {
        // Every refused name is logged (outside the table lock); the process goes on with the empty name.
        mId = 0;
        log::logV(nullptr, LG_Engine, LL_Error, "NameString: table full (%u names), '%s' not interned", kMaxNames,
                  text.c_str());
    }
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
    if (gInited)
        return;
    auto& vec = pendingInitVec();
    for (InitItem& item : vec)
        item.target->set(item.text);
    vec.clear();
    vec.shrink_to_fit();
    gInited = true;
}

bool NameString::isInited() {
    return gInited;
}

uint32_t NameString::count() {
    Table& t = table();
    bx::MutexScope scope(t.gNameStringLock);
    return static_cast<uint32_t>(t.gNameStringMap.size());
}

} // namespace tovri
