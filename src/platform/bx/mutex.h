#pragma once

#include <pthread.h>

namespace bx {

// Recursive mutex: the owning thread may lock it again; it unlocks after as many unlocks.
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    void unlock();
    bool tryLock();

private:
    pthread_mutex_t mHandle;
};

// Holds a mutex for the lifetime of the scope.
class MutexScope {
public:
    explicit MutexScope(Mutex& mutex) : mMutex(mutex) { mMutex.lock(); }
    ~MutexScope() { mMutex.unlock(); }
    MutexScope(const MutexScope&) = delete;
    MutexScope& operator=(const MutexScope&) = delete;

private:
    Mutex& mMutex;
};

} // namespace bx
