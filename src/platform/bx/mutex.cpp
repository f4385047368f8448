#include "bx/mutex.h"

namespace bx {

Mutex::Mutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mHandle, &attr);
    pthread_mutexattr_destroy(&attr);
}

Mutex::~Mutex() {
    pthread_mutex_destroy(&mHandle);
}

void Mutex::lock() {
    pthread_mutex_lock(&mHandle);
}

void Mutex::unlock() {
    pthread_mutex_unlock(&mHandle);
}

bool Mutex::tryLock() {
    return pthread_mutex_trylock(&mHandle) == 0;
}

} // namespace bx
