#pragma once
// Intrusively counted engine objects, the process-wide object table and weak ids.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace tovri {

// Slot number in bits 63..32, serial number in bits 31..0; 0 is no object.
typedef uint64_t ObjectID;

// The process-wide serial counter (first call answers 1). Once the counter has handed out 0x7FFFFFFF ids it
// refuses further ids: it answers 0 and logs once.
int hf_getID();

// Allocation base: engine objects live in the engine heap.
class ObjectBase {
public:
    static void* operator new(size_t size);
    static void operator delete(void* p);
    static void* operator new[](size_t size);
    static void operator delete[](void* p);
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}
};

class ReferrenceObject;

// Object table: hands out weak ids and resolves them, under one leaf lock.
class ThreadSafeObjectLifeSet {
public:
    static ObjectID alloc(ReferrenceObject* object);
    static bool remove(ObjectID id);
    static bool find(ObjectID id);
    static ReferrenceObject* get(ObjectID id);

    // Number of slots the table holds (live and free).
    static uint32_t slotCount();
};

class ReferrenceObject : public ObjectBase {
public:
    ReferrenceObject();
    // A copy is a new object: its own id, count 0.
    ReferrenceObject(const ReferrenceObject&);
    ReferrenceObject& operator=(const ReferrenceObject&) { return *this; }
    virtual ~ReferrenceObject();

    void addRef() const { mRefCount.fetch_add(1, std::memory_order_seq_cst); }
    // Deletes the object when the count was 1 before the drop.
    void release() const {
        if (mRefCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
            delete this;
    }
    int32_t refCount() const { return mRefCount.load(); }
    int32_t getRefCount() const { return mRefCount.load(); }
    ObjectID getObjectID() const { return mId; }
    // Low 32 bits of the weak id (layer ids of drawing calls).
    uint32_t getLowID() const { return static_cast<uint32_t>(mId); }

private:
    mutable std::atomic<int32_t> mRefCount;
    ObjectID mId;
};

// Strong reference: owns one count of its object.
template <class T> class ObjectPtr {
public:
    ObjectPtr() : mPtr(nullptr) {}
    ObjectPtr(std::nullptr_t) : mPtr(nullptr) {}
    ObjectPtr(T* p) : mPtr(p) {
        if (mPtr)
            mPtr->addRef();
    }
    ObjectPtr(const ObjectPtr& other) : mPtr(other.mPtr) {
        if (mPtr)
            mPtr->addRef();
    }
    template <class U> ObjectPtr(const ObjectPtr<U>& other) : mPtr(other.get()) {
        if (mPtr)
            mPtr->addRef();
    }
    ObjectPtr(ObjectPtr&& other) noexcept : mPtr(other.mPtr) { other.mPtr = nullptr; }
    template <class U> ObjectPtr(ObjectPtr<U>&& other) noexcept : mPtr(other.detach()) {}
    ~ObjectPtr() {
        if (mPtr)
            mPtr->release();
    }

    // Stores and counts the new pointer first, then drops the old one (self-assignment is safe).
    ObjectPtr& operator=(T* p) {
        T* old = mPtr;
        mPtr = p;
        if (mPtr)
            mPtr->addRef();
        if (old)
            old->release();
        return *this;
    }
    ObjectPtr& operator=(const ObjectPtr& other) { return *this = other.mPtr; }
    template <class U> ObjectPtr& operator=(const ObjectPtr<U>& other) { return *this = other.get(); }
    ObjectPtr& operator=(ObjectPtr&& other) noexcept {
        if (this != &other) {
            T* old = mPtr;
            mPtr = other.mPtr;
            other.mPtr = nullptr;
            if (old)
                old->release();
        }
        return *this;
    }
    ObjectPtr& operator=(std::nullptr_t) { return *this = static_cast<T*>(nullptr); }

    T* get() const { return mPtr; }
    T* operator->() const { return mPtr; }
    T& operator*() const { return *mPtr; }
    operator T*() const { return mPtr; }
    bool isNull() const { return mPtr == nullptr; }
    void reset() { *this = static_cast<T*>(nullptr); }
    // Hands the reference to the caller without dropping it.
    T* detach() {
        T* p = mPtr;
        mPtr = nullptr;
        return p;
    }
    template <class U> U* cast() const { return static_cast<U*>(mPtr); }

private:
    T* mPtr;
};

// Weak reference by id: resolving yields the object or null and takes no reference. Resolve only on the
// thread that owns the object.
template <class T> class WeakPtr {
public:
    WeakPtr() : mId(0) {}
    WeakPtr(std::nullptr_t) : mId(0) {}
    WeakPtr(const T* object) : mId(object ? object->getObjectID() : 0) {}
    template <class U> WeakPtr(const ObjectPtr<U>& object) : mId(object ? object->getObjectID() : 0) {}
    template <class U> WeakPtr(const WeakPtr<U>& other) : mId(other.getObjectID()) {
        static_assert(std::is_convertible<U*, T*>::value, "incompatible weak pointer");
    }
    static WeakPtr fromID(ObjectID id) {
        WeakPtr w;
        w.mId = id;
        return w;
    }

    WeakPtr& operator=(const T* object) {
        mId = object ? object->getObjectID() : 0;
        return *this;
    }

    // The id is not 0 and still names a live object.
    bool isValid() const { return mId != 0 && ThreadSafeObjectLifeSet::find(mId); }
    explicit operator bool() const { return isValid(); }
    T* get() const { return mId ? static_cast<T*>(ThreadSafeObjectLifeSet::get(mId)) : nullptr; }
    T* operator->() const { return get(); }
    ObjectPtr<T> lock() const { return ObjectPtr<T>(get()); }
    ObjectID getObjectID() const { return mId; }
    void reset() { mId = 0; }

    bool operator==(const WeakPtr& o) const { return mId == o.mId; }
    bool operator!=(const WeakPtr& o) const { return mId != o.mId; }
    bool operator<(const WeakPtr& o) const { return mId < o.mId; }

private:
    ObjectID mId;
};

// Hashes for the container kit's maps and sets.
template <class T> inline size_t hash(const ObjectPtr<T>& p) {
    const size_t h = reinterpret_cast<size_t>(p.get());
    return h ^ (h >> 4);
}
template <class T> inline size_t hash(const WeakPtr<T>& w) {
    return static_cast<size_t>(w.getObjectID() ^ (w.getObjectID() >> 32));
}

namespace testhook {
// Test hooks: read or move the serial counter (used to test its wrap).
int peekIDCounter();
void setIDCounter(int value);
} // namespace testhook

} // namespace tovri

template <class T> struct std::hash<tovri::ObjectPtr<T>> {
    size_t operator()(const tovri::ObjectPtr<T>& p) const { return std::hash<T*>()(p.get()); }
};
template <class T> struct std::hash<tovri::WeakPtr<T>> {
    size_t operator()(const tovri::WeakPtr<T>& w) const { return std::hash<tovri::ObjectID>()(w.getObjectID()); }
};
