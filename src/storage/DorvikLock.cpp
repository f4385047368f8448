#include "storage/DorvikLock.h"

#include "storage/DorvikLog.h"

#include <cerrno>
#include <cstring>
#include <sys/file.h>

namespace tovri {

ThreadLock::ThreadLock() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_lock, &attr);
    pthread_mutexattr_destroy(&attr);
}

ThreadLock::~ThreadLock() {
    pthread_mutex_destroy(&m_lock);
}

void ThreadLock::lock() {
    int ret = pthread_mutex_lock(&m_lock);
    if (ret != 0)
        DVError("fail to lock %p, ret=%d, errno=%s", (void*)&m_lock, ret, strerror(errno));
}

void ThreadLock::unlock() {
    int ret = pthread_mutex_unlock(&m_lock);
    if (ret != 0)
        DVError("fail to unlock %p, ret=%d, errno=%s", (void*)&m_lock, ret, strerror(errno));
}

void ThreadLock::ThreadOnce(pthread_once_t* onceControl, void (*function)()) {
    pthread_once(onceControl, function);
}

bool FileLock::lock(LockType type) {
    return doLock(type, true, nullptr);
}

bool FileLock::try_lock(LockType type, bool* tryAgain) {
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
        if (flock(m_fd, realType | LOCK_NB) == 0)
            return true;
        if (flock(m_fd, LOCK_UN) != 0)
            DVError("fail to try unlock first fd=%d, ret=%d, error:%s", m_fd, -1, strerror(errno));
    }
    int cmd = wait ? realType : (realType | LOCK_NB);
    int ret = flock(m_fd, cmd);
    if (ret == 0)
        return true;
    int err = errno;
    if (tryAgain)
        *tryAgain = err == EWOULDBLOCK;
    if (wait)
        DVError("fail to lock fd=%d, ret=%d, error:%s", m_fd, ret, strerror(err));
    if (unlockFirst) {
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
        unlockToSharedLock = m_sharedLockCount > 0;
    }
    if (!platformUnLock(unlockToSharedLock))
        return false;
    if (type == SharedLockType)
        m_sharedLockCount--;
    else
        m_exclusiveLockCount--;
    return true;
}

} // namespace tovri
