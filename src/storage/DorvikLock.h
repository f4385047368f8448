#pragma once
// Locks of the key-value store: a recursive thread lock and a counted advisory file lock (shared/exclusive).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <pthread.h>

namespace tovri {

// A recursive lock biased to the first thread that takes it: that thread enters and leaves with plain stores, no
// locked instruction, so back-to-back calls from one thread do not wait for each other's memory accesses. The
// first time another thread wants it, that thread revokes the bias (a process-wide barrier makes the owner's
// flag visible, then it waits for the owner to leave) and from then on every thread takes the mutex. Without
// the barrier call (or under the thread sanitizer) the lock is a plain recursive mutex from the start.
class ThreadLock {
public:
    ThreadLock();
    ~ThreadLock();
    ThreadLock(const ThreadLock&) = delete;
    ThreadLock& operator=(const ThreadLock&) = delete;

    void initialize() {}
    void lock() {
        uint64_t self = threadToken();
        if (m_biasOwner.load(std::memory_order_relaxed) == self) {
            if (m_biasDepth > 0) {
                ++m_biasDepth;
                return;
            }
            m_biasHeld.store(1, std::memory_order_relaxed);
            // Paired with the revoker's process-wide barrier: either it sees the flag, or this load sees its request.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (m_revoke.load(std::memory_order_acquire) == 0) {
                m_biasDepth = 1;
                return;
            }
            m_biasHeld.store(0, std::memory_order_release);
        }
        lockSlow(self);
    }
    void unlock() {
        if (m_biasOwner.load(std::memory_order_relaxed) == threadToken() && m_biasDepth > 0) {
            if (--m_biasDepth == 0)
                m_biasHeld.store(0, std::memory_order_release);
            return;
        }
        unlockMutex();
    }
    // Whether the lock is still biased to one thread (a test seam).
    bool isBiased() const { return m_biasOwner.load(std::memory_order_acquire) > kRevoked; }
    // Whether new locks start biased in this process: the barrier is there (never under the thread sanitizer).
    static bool biasAvailable();

    static void ThreadOnce(pthread_once_t* onceControl, void (*function)());

    // A number of the calling thread, unique for the life of the process (never 0 or 1).
    static uint64_t threadToken() {
        static thread_local uint64_t token = 0;
        if (__builtin_expect(token == 0, 0))
            token = newThreadToken();
        return token;
    }

private:
    static constexpr uint64_t kUnowned = 0; // no thread has taken the lock yet
    static constexpr uint64_t kRevoked = 1; // the bias is gone: everyone takes the mutex
    static uint64_t newThreadToken();
    void lockSlow(uint64_t self);
    void unlockMutex();
    void revokeBias(uint64_t owner);

    std::atomic<uint64_t> m_biasOwner{kUnowned};
    std::atomic<uint32_t> m_biasHeld{0}; // the owner is inside through the bias
    std::atomic<uint32_t> m_revoke{0};   // set for good once another thread wants the lock
    uint32_t m_biasDepth = 0;            // the owner's nesting through the bias; only the owner touches it
    pthread_mutex_t m_lock;
};

enum LockType {
    SharedLockType = 0,
    ExclusiveLockType = 1,
};

// Nested shared and exclusive uses of one descriptor map onto one flock of the whole file.
class FileLock {
public:
    explicit FileLock(int fd) : m_fd(fd) {}
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool lock(LockType type);
    bool try_lock(LockType type, bool* tryAgain = nullptr);
    bool unlock(LockType type);

    int fd() const { return m_fd; }
    void setFd(int fd) { m_fd = fd; }
    uint64_t sharedLockCount() const { return m_sharedLockCount; }
    uint64_t exclusiveLockCount() const { return m_exclusiveLockCount; }

    // One flock call (after a non-blocking try and dropping the shared lock when unlockFirst); counts untouched.
    bool platformLock(LockType type, bool wait, bool unlockFirst, bool* tryAgain = nullptr);

private:
    bool doLock(LockType type, bool wait, bool* tryAgain);
    bool platformUnLock(bool unlockToSharedLock);
    bool isFileLockValid() const { return m_fd >= 0; }

    int m_fd;
    uint64_t m_sharedLockCount = 0;
    uint64_t m_exclusiveLockCount = 0;
};

class InterProcessLock {
public:
    InterProcessLock(FileLock* fileLock, LockType type) : m_fileLock(fileLock), m_lockType(type) {}

    void lock() {
        if (m_enable)
            m_fileLock->lock(m_lockType);
    }
    void unlock() {
        if (m_enable)
            m_fileLock->unlock(m_lockType);
    }
    bool isEnable() const { return m_enable; }
    void setEnable(bool enable) { m_enable = enable; }

private:
    FileLock* m_fileLock;
    LockType m_lockType;
    bool m_enable = true;
};

// Scope guard over any object with lock()/unlock(); a null lock does nothing.
template <typename T> class ScopedLock {
public:
    explicit ScopedLock(T* lock) : m_lock(lock) {
        if (m_lock)
            m_lock->lock();
    }
    ~ScopedLock() {
        if (m_lock)
            m_lock->unlock();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    T* m_lock;
};

} // namespace tovri
