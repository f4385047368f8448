#pragma once
// Locks of the key-value store: a recursive thread lock and a counted advisory file lock (shared/exclusive).

#include <cstddef>
#include <cstdint>
#include <pthread.h>

namespace tovri {

class ThreadLock {
public:
    ThreadLock();
    ~ThreadLock();
    ThreadLock(const ThreadLock&) = delete;
    ThreadLock& operator=(const ThreadLock&) = delete;

    void initialize() {}
    void lock();
    void unlock();

    static void ThreadOnce(pthread_once_t* onceControl, void (*function)());

private:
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
