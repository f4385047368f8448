#pragma once
// Runs a function on a new thread with a stack of the given size and waits for it; false when the thread could not
// be made with that stack.
#include <pthread.h>

#include <cstddef>

namespace stackthread {

inline bool run(size_t stackBytes, void* (*fn)(void*), void* arg) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    bool ok = pthread_attr_setstacksize(&attr, stackBytes) == 0;
    pthread_t thread;
    ok = ok && pthread_create(&thread, &attr, fn, arg) == 0;
    if (ok)
        pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return ok;
}

} // namespace stackthread
