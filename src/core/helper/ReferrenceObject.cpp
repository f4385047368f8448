#include "core/helper/ReferrenceObject.h"

#include "bx/debug.h"
#include "bx/mutex.h"
#include "common/private/Memory.h"

#include <cstring>
#include <new>

namespace tovri {

namespace {

constexpr int kMaxSerial = 0x7FFFFFFF;

std::atomic<int> sUlBaseId{0};

// A slot of the table. Its fields are atomics so that get and find may read them without the lock:
// a serial comes back only 0x7FFFFFFF ids later, so a reader that sees the same serial before and after
// reading the object has read the object of that serial.
struct Entry {
    std::atomic<uint32_t> serial;
    std::atomic<ReferrenceObject*> object;
};

// The entries live in chunks that never move (readers hold no lock while the table grows), and a
// growable stack of free slots. Zero-initialised at load.
constexpr uint32_t kChunkBits = 14;
constexpr uint32_t kChunkSize = 1u << kChunkBits;
constexpr uint32_t kMaxChunks = 0x80000000u >> kChunkBits; // slots stay below 2^31

struct FreeList {
    std::atomic<Entry*> chunks[kMaxChunks];
    std::atomic<uint32_t> entryCount;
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

Entry& entryAt(FreeList& l, uint32_t slot) {
    return l.chunks[slot >> kChunkBits].load(std::memory_order_acquire)[slot & (kChunkSize - 1)];
}

// The object an id names while it is live, or null; a slot past the table is an invariant fault.
// Needs no lock.
ReferrenceObject* liveObject(FreeList& l, ObjectID id) {
    uint32_t slot = static_cast<uint32_t>(id >> 32);
    if (slot >= l.entryCount.load(std::memory_order_acquire)) {
        bx::debugBreak();
        return nullptr;
    }
    Entry& e = entryAt(l, slot);
    uint32_t want = static_cast<uint32_t>(id);
    uint32_t s1 = e.serial.load(std::memory_order_acquire);
    if (s1 == 0 || s1 != want)
        return nullptr;
    ReferrenceObject* o = e.object.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    return e.serial.load(std::memory_order_relaxed) == s1 ? o : nullptr;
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

int hf_getID() {
    // Serials run 1..0x7FFFFFFF and then start again at 1 (0 is never handed out). A stale id therefore
    // names a newer object only when its slot is reused exactly 0x7FFFFFFF serials later.
    int cur = sUlBaseId.load(std::memory_order_relaxed);
    for (;;) {
        int next = (cur >= kMaxSerial || cur < 0) ? 1 : cur + 1;
        if (sUlBaseId.compare_exchange_weak(cur, next))
            return next;
    }
}

namespace testhook {
int peekIDCounter() {
    return sUlBaseId.load();
}
void setIDCounter(int value) {
    sUlBaseId.store(value);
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
    int serial = hf_getID();
    uint32_t slot;
    if (l.freeCount > 0) {
        slot = l.freeSlots[--l.freeCount];
    } else {
        slot = l.entryCount.load(std::memory_order_relaxed);
        if (slot >= 0x7FFFFFFFu)
            bx::debugBreak();
        if ((slot & (kChunkSize - 1)) == 0 && l.chunks[slot >> kChunkBits].load(std::memory_order_relaxed) == nullptr) {
            Entry* chunk = static_cast<Entry*>(memory::Malloc(sizeof(Entry) * kChunkSize));
            for (uint32_t i = 0; i < kChunkSize; i++) {
                new (&chunk[i].serial) std::atomic<uint32_t>(0);
                new (&chunk[i].object) std::atomic<ReferrenceObject*>(nullptr);
            }
            l.chunks[slot >> kChunkBits].store(chunk, std::memory_order_release);
        }
        l.entryCount.store(slot + 1, std::memory_order_release);
    }
    Entry& e = entryAt(l, slot);
    // The release fence orders any earlier change of the slot before the new object (see liveObject).
    std::atomic_thread_fence(std::memory_order_release);
    e.object.store(object, std::memory_order_relaxed);
    e.serial.store(static_cast<uint32_t>(serial), std::memory_order_release);
    objectsLock().unlock();
    return (static_cast<ObjectID>(slot) << 32) | static_cast<uint32_t>(serial);
}

bool ThreadSafeObjectLifeSet::remove(ObjectID id) {
    bx::MutexScope scope(objectsLock());
    FreeList& l = gThreadSafeObjectsList;
    uint32_t slot = static_cast<uint32_t>(id >> 32);
    if (slot >= l.entryCount.load(std::memory_order_relaxed)) {
        bx::debugBreak();
        return false;
    }
    Entry& e = entryAt(l, slot);
    uint32_t serial = e.serial.load(std::memory_order_relaxed);
    if (serial == 0 || serial != static_cast<uint32_t>(id))
        return false;
    e.serial.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    e.object.store(nullptr, std::memory_order_relaxed);
    growTo(l.freeSlots, l.freeCapacity, l.freeCount + 1);
    l.freeSlots[l.freeCount++] = slot;
    return true;
}

// find and get read the table without the lock (see liveObject); removal and reuse of a slot are
// told apart by the serial, which is never reused.
bool ThreadSafeObjectLifeSet::find(ObjectID id) {
    if (id == 0)
        return false; // the empty id names nothing
    return liveObject(gThreadSafeObjectsList, id) != nullptr;
}

ReferrenceObject* ThreadSafeObjectLifeSet::get(ObjectID id) {
    if (id == 0)
        return nullptr;
    return liveObject(gThreadSafeObjectsList, id);
}

uint32_t ThreadSafeObjectLifeSet::slotCount() {
    bx::MutexScope scope(objectsLock());
    return gThreadSafeObjectsList.entryCount.load();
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
