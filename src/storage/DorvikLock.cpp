/*
 * Implements the slow paths of a biased recursive thread lock and a counted wrapper around flock.
 * The thread lock moves from unowned to one owner to revoked and never back; another thread ends
 * the bias while holding the mutex, and after that all threads use the mutex. The file lock calls
 * flock only when the kernel's lock has to change, and adjusts its counts after that call
 * succeeds. Those counts are plain fields, so threads sharing one FileLock must serialize their
 * calls.
 */
#include "storage/DorvikLock.h"

#include "storage/DorvikLog.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#endif

namespace tovri {

namespace {

#if defined(__SANITIZE_THREAD__)
// GCC announces the thread sanitizer with a macro, Clang through __has_feature; either one turns
// the bias off.
#define TW_DORVIK_NO_BIAS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TW_DORVIK_NO_BIAS 1
#endif
#endif

// The process-wide barrier of a revocation: every running thread of the process passes a full memory barrier.
bool processBarrier() {
#if defined(__linux__) && defined(SYS_membarrier) && !defined(TW_DORVIK_NO_BIAS)
    if (syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0)
        return true;
    // A process forked from a registered one may have to register again.
    if (syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0 &&
        syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0)
        return true;
    // The global command needs no registration but can be much slower. If it fails too, the
    // revoker falls back to timed waiting.
    return syscall(SYS_membarrier, MEMBARRIER_CMD_GLOBAL, 0, 0) == 0;
#else
    return false;
#endif
}

// Starts at 2 because 0 and 1 are the kUnowned and kRevoked states.
std::atomic<uint64_t> g_nextThreadToken{2};

} // namespace

// The barrier is registered once per process.
bool ThreadLock::biasAvailable() {
#if defined(__linux__) && defined(SYS_membarrier) && !defined(TW_DORVIK_NO_BIAS)
    static const bool available = syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    return available;
#else
    return false;
#endif
}

uint64_t ThreadLock::newThreadToken() {
    // Relaxed order is enough: tokens need only be unique, and they order no other data.
    return g_nextThreadToken.fetch_add(1, std::memory_order_relaxed);
}

ThreadLock::ThreadLock() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_lock, &attr);
    pthread_mutexattr_destroy(&attr);
    // Starting out as revoked means no token ever matches the owner, so each lock() goes to the
    // mutex.
    if (!biasAvailable()) {
        m_revoke.store(1, std::memory_order_relaxed);
        m_biasOwner.store(kRevoked, std::memory_order_relaxed);
    }
}

ThreadLock::~ThreadLock() {
    pthread_mutex_destroy(&m_lock);
}

void ThreadLock::lockSlow(uint64_t self) {
    uint64_t owner = m_biasOwner.load(std::memory_order_acquire);
    if (owner == kUnowned) {
        // The first taker gets the bias.
        if (m_biasOwner.compare_exchange_strong(owner, self, std::memory_order_acq_rel)) {
            // Enters through the fast path. If a revoker has raised its request meanwhile, lock()
            // comes back here with owner equal to self and queues on the mutex.
            lock();
            return;
        }
    }
    // A failed exchange has loaded the winner's token into owner, so the loser revokes that bias.
    // An owner that backed off must not revoke itself; it just waits for the mutex.
    if (owner != kRevoked && owner != self)
        revokeBias(owner);
    int ret = pthread_mutex_lock(&m_lock);
    if (ret != 0)
        DVError("fail to lock %p, ret=%d, errno=%s", (void*)&m_lock, ret, strerror(errno));
}

void ThreadLock::unlockMutex() {
    int ret = pthread_mutex_unlock(&m_lock);
    if (ret != 0)
        DVError("fail to unlock %p, ret=%d, errno=%s", (void*)&m_lock, ret, strerror(errno));
}

// Ends the bias for good. Revokers queue on the mutex; the owner, once it sees the request, queues there too.
void ThreadLock::revokeBias(uint64_t owner) {
    pthread_mutex_lock(&m_lock);
    // Several threads may have seen the same owner; those that get the mutex later find the bias
    // already gone.
    if (m_biasOwner.load(std::memory_order_acquire) == owner) {
        // The request must be stored before the barrier. In the reverse order the owner could
        // enter without seeing it while its flag goes unnoticed here.
        m_revoke.store(1, std::memory_order_seq_cst);
        if (!processBarrier()) {
            // No barrier to be had: wait until the owner has surely seen the request, a second at most.
            for (int i = 0; i < 1000 && m_biasHeld.load(std::memory_order_seq_cst) != 0; ++i)
                usleep(1000);
            usleep(1000);
        }
        // The owner may be inside: wait for it to leave.
        for (unsigned spins = 0; m_biasHeld.load(std::memory_order_acquire) != 0; ++spins) {
            if (spins < 64)
                sched_yield();
            else
                usleep(50);
        }
        // Only valid once the owner has left: an earlier store would send its unlock() to a mutex
        // it does not hold.
        m_biasOwner.store(kRevoked, std::memory_order_release);
    }
    pthread_mutex_unlock(&m_lock);
}

void ThreadLock::ThreadOnce(pthread_once_t* onceControl, void (*function)()) {
    pthread_once(onceControl, function);
}

bool FileLock::lock(LockType type) {
    return doLock(type, true, nullptr);
}

bool FileLock::try_lock(LockType type, bool* tryAgain) {
    // tryAgain is written only when flock itself fails, so the caller should initialize it.
    return doLock(type, false, tryAgain);
}

bool FileLock::doLock(LockType type, bool wait, bool* tryAgain) {
    if (!isFileLockValid())
        return false;
    bool unLockFirstIfNeeded = false;
    if (type == SharedLockType) {
        // A shared lock inside a held shared or exclusive lock only counts.
        if (m_sharedLockCount > 0 || m_exclusiveLockCount > 0) {
            m_sharedLockCount++;
            return true;
        }
    } else {
        if (m_exclusiveLockCount > 0) {
            m_exclusiveLockCount++;
            return true;
        }
        // Upgrading: drop the shared lock first, or two upgraders would deadlock.
        unLockFirstIfNeeded = m_sharedLockCount > 0;
    }
    if (!platformLock(type, wait, unLockFirstIfNeeded, tryAgain))
        return false;
    if (type == SharedLockType)
        m_sharedLockCount++;
    else
        m_exclusiveLockCount++;
    return true;
}

bool FileLock::platformLock(LockType type, bool wait, bool unlockFirst, bool* tryAgain) {
    int realType = type == SharedLockType ? LOCK_SH : LOCK_EX;
    if (unlockFirst) {
        // With no other holder the upgrade succeeds at once, without a gap. Otherwise the shared
        // lock is released, and another process may change the file before the exclusive lock
        // arrives, so state read earlier must be checked again.
        if (flock(m_fd, realType | LOCK_NB) == 0)
            return true;
        if (flock(m_fd, LOCK_UN) != 0)
            DVError("fail to try unlock first fd=%d, ret=%d, error:%s", m_fd, -1, strerror(errno));
    }
    int cmd = wait ? realType : (realType | LOCK_NB);
    int ret = flock(m_fd, cmd);
    if (ret == 0)
        return true;
    // Saved at once because logging may change errno. Only contention sets tryAgain to true.
    int err = errno;
    if (tryAgain)
        *tryAgain = err == EWOULDBLOCK;
    if (wait)
        DVError("fail to lock fd=%d, ret=%d, error:%s", m_fd, ret, strerror(err));
    if (unlockFirst) {
        // The counts still record a shared hold, so it is taken back. This call has no LOCK_NB and
        // can block even for try_lock.
        if (flock(m_fd, LOCK_SH) != 0)
            DVError("fail to recover shared-lock fd=%d, ret=%d, error:%s", m_fd, -1, strerror(errno));
    }
    return false;
}

bool FileLock::platformUnLock(bool unlockToSharedLock) {
    int ret = flock(m_fd, unlockToSharedLock ? LOCK_SH : LOCK_UN);
    if (ret != 0) {
        _DorvikLogWithLevel(DorvikLogLevelError, DV_UNIT_NAME, __LINE__, "platformUnLock",
                            "fail to unlock fd=%d, ret=%d, error:%s", m_fd, ret, strerror(errno));
        return false;
    }
    return true;
}

bool FileLock::unlock(LockType type) {
    if (!isFileLockValid())
        return false;
    bool unlockToSharedLock = false;
    if (type == SharedLockType) {
        if (m_sharedLockCount == 0)
            return false;
        // Under an exclusive hold a shared unlock only counts: with one of each, shared drops to 0
        // and the kernel lock stays exclusive.
        if (m_sharedLockCount > 1 || m_exclusiveLockCount > 0) {
            m_sharedLockCount--;
            return true;
        }
    } else {
        if (m_exclusiveLockCount == 0)
            return false;
        if (m_exclusiveLockCount > 1) {
            m_exclusiveLockCount--;
            return true;
        }
        // With one of each, releasing the exclusive hold downgrades to a shared lock instead of
        // unlocking the file.
        unlockToSharedLock = m_sharedLockCount > 0;
    }
    // A failed flock leaves the counts alone, so the hold is still recorded and unlock can be
    // called again.
    if (!platformUnLock(unlockToSharedLock))
        return false;
    if (type == SharedLockType)
        m_sharedLockCount--;
    else
        m_exclusiveLockCount--;
    return true;
}

} // namespace tovri
