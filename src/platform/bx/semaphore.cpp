#include "bx/semaphore.h"

#include <cerrno>
#include <ctime>

namespace bx {

Semaphore::Semaphore() {
    pthread_mutex_init(&mMutex, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&mCond, &attr);
    pthread_condattr_destroy(&attr);
}

Semaphore::~Semaphore() {
    pthread_cond_destroy(&mCond);
    pthread_mutex_destroy(&mMutex);
}

void Semaphore::post(uint32_t count) {
    pthread_mutex_lock(&mMutex);
    mCount += count;
    for (uint32_t i = 0; i < count; ++i) {
        pthread_cond_signal(&mCond);
    }
    pthread_mutex_unlock(&mMutex);
}

bool Semaphore::wait(int32_t msecs) {
    pthread_mutex_lock(&mMutex);
    if (msecs < 0) {
        while (mCount <= 0) {
            pthread_cond_wait(&mCond, &mMutex);
        }
    } else {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += msecs / 1000;
        deadline.tv_nsec += int64_t(msecs % 1000) * 1000000;
        if (deadline.tv_nsec >= 1000000000) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000;
        }
        while (mCount <= 0) {
            if (pthread_cond_timedwait(&mCond, &mMutex, &deadline) == ETIMEDOUT) {
                break;
            }
        }
    }
    const bool ok = mCount > 0;
    if (ok) {
        --mCount;
    }
    pthread_mutex_unlock(&mMutex);
    return ok;
}

} // namespace bx
