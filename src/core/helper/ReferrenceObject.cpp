#include "core/helper/ReferrenceObject.h"

#include "bx/debug.h"
#include "bx/mutex.h"
#include "common/private/Memory.h"
#include "core/helper/Log.h"

#include <cstring>
#include <new>

namespace tovri {

namespace {

constexpr int kMaxSerial = 0x7FFFFFFF;

std::atomic<int> sUlBaseId{0};
std::atomic<bool> sIdExhaustedLogged{false};

struct Entry {
    uint32_t serial;
    ReferrenceObject* object;
};

// Two growable arrays: the entries and a stack of free slots. Zero-initialised at load.
struct FreeList {
    Entry* entries;
    uint32_t entryCount;
    uint32_t entryCapacity;
    uint32_t* freeSlots;
    uint32_t freeCount;
    uint32_t freeCapacity;
};

FreeList gThreadSafeObjectsList; // constant-initialised to zero

// Grows an array to 3/2 of the needed size; arrays never shrink.
template <typename T> void growTo(T*& array, uint32_t& capacity, uint32_t needed) {
    if (needed <= capacity)
        return;
    uint32_t c = needed * 3 / 2;
    if (c < needed)
        c = needed;
    array = static_cast<T*>(memory::Realloc(array, sizeof(T) * c));
    capacity = c;
}

// The entry an id names while it is live, or null; a slot past the table is an invariant fault. Under the lock.
Entry* liveEntry(FreeList& l, ObjectID id) {
    uint32_t slot = static_cast<uint32_t>(id >> 32);
    if (slot >= l.entryCount) {
        bx::debugBreak();
        return nullptr;
    }
    Entry& e = l.entries[slot];
    return (e.serial != 0 && e.serial == static_cast<uint32_t>(id)) ? &e : nullptr;
}

// The table lock, built on first use and kept to process exit (objects may die in static destructors).
bx::Mutex& objectsLock() {
    alignas(bx::Mutex) static unsigned char storage[sizeof(bx::Mutex)];
    static bx::Mutex* lock = new (storage) bx::Mutex();
    return *lock;
}

// Force construction at load, before any thread starts.
struct LockInit {
    LockInit() { objectsLock(); }
} sLockInit;

} // namespace

namespace {

// The next serial, or 0 once the counter is exhausted (it never wraps, so no id is handed out twice).
int takeID() {
    int cur = sUlBaseId.load(std::memory_order_relaxed);
    for (;;) {
        if (cur >= kMaxSerial)
            return 0;
        if (sUlBaseId.compare_exchange_weak(cur, cur + 1))
            return cur + 1;
    }
}

void logExhaustedOnce() {
    if (!sIdExhaustedLogged.exchange(true))
        log::logV(nullptr, LG_Engine, LL_Error, "hf_getID: all %d ids are used, no further ids", kMaxSerial);
}

} // namespace

int hf_getID() {
    int id = takeID();
    if (id == 0)
        logExhaustedOnce();
    return id;
}

namespace testhook {
int peekIDCounter() {
    return sUlBaseId.load();
}
void setIDCounter(int value) {
    sUlBaseId.store(value);
    sIdExhaustedLogged.store(false);
}
} // namespace testhook

void* ObjectBase::operator new(size_t size) {
    void* p = memory::Malloc(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void ObjectBase::operator delete(void* p) {
    memory::Free(p);
}
void* ObjectBase::operator new[](size_t size) {
    void* p = memory::Malloc(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void ObjectBase::operator delete[](void* p) {
    memory::Free(p);
}

ObjectID ThreadSafeObjectLifeSet::alloc(ReferrenceObject* object) {
    objectsLock().lock();
    FreeList& l = gThreadSafeObjectsList;
    int serial = takeID();
    if (serial == 0) {
        // Ids exhausted: the object lives without a weak id (log outside the leaf lock).
        objectsLock().unlock();
        logExhaustedOnce();
        return 0;
    }
    uint32_t slot;
    if (l.freeCount > 0) {
        slot = l.freeSlots[--l.freeCount];
    } else {
        growTo(l.entries, l.entryCapacity, l.entryCount + 1);
        slot = l.entryCount++;
        l.entries[slot] = {0, nullptr};
    }
    if (slot >= 0x7FFFFFFFu)
        bx::debugBreak();
    l.entries[slot] = {static_cast<uint32_t>(serial), object};
    objectsLock().unlock();
    return (static_cast<ObjectID>(slot) << 32) | static_cast<uint32_t>(serial);
}

bool ThreadSafeObjectLifeSet::remove(ObjectID id) {
    bx::MutexScope scope(objectsLock());
    FreeList& l = gThreadSafeObjectsList;
    Entry* e = liveEntry(l, id);
    if (!e)
        return false;
    *e = {0, nullptr};
    growTo(l.freeSlots, l.freeCapacity, l.freeCount + 1);
    l.freeSlots[l.freeCount++] = static_cast<uint32_t>(id >> 32);
    return true;
}

bool ThreadSafeObjectLifeSet::find(ObjectID id) {
    if (id == 0)
        return false; // the empty id names nothing
    bx::MutexScope scope(objectsLock());
    return liveEntry(gThreadSafeObjectsList, id) != nullptr;
}

ReferrenceObject* ThreadSafeObjectLifeSet::get(ObjectID id) {
    if (id == 0)
        return nullptr;
    bx::MutexScope scope(objectsLock());
    const Entry* e = liveEntry(gThreadSafeObjectsList, id);
    return e ? e->object : nullptr;
}

uint32_t ThreadSafeObjectLifeSet::slotCount() {
    bx::MutexScope scope(objectsLock());
    return gThreadSafeObjectsList.entryCount;
}

ReferrenceObject::ReferrenceObject() {
    mRefCount.store(0);
    mId = ThreadSafeObjectLifeSet::alloc(this);
}

ReferrenceObject::ReferrenceObject(const ReferrenceObject&) : ObjectBase() {
    mRefCount.store(0);
    mId = ThreadSafeObjectLifeSet::alloc(this);
}

ReferrenceObject::~ReferrenceObject() {
    if (mId)
        ThreadSafeObjectLifeSet::remove(mId);
}

} // namespace tovri
