#pragma once

#include <cstdint>
#include <pthread.h>

namespace bx {

// Counting semaphore over a mutex and a condition variable.
class Semaphore {
public:
    Semaphore();
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void post(uint32_t count = 1);
    // Waits until the count is above zero and takes one; msecs < 0 waits forever.
    // False when the time ran out.
    bool wait(int32_t msecs = -1);

private:
    pthread_mutex_t mMutex;
    pthread_cond_t mCond;
    int64_t mCount = 0;
};

} // namespace bx
