#include "bx/thread.h"

#include "bx/semaphore.h"

#include <cstring>

namespace bx {

namespace {

struct StartData {
    Thread* thread;
    Semaphore started;
};

void copyName(char* dst, const char* name) {
    if (name == nullptr) {
        dst[0] = '\0';
        return;
    }
    size_t len = strnlen(name, kThreadNameMax);
    memcpy(dst, name, len);
    dst[len] = '\0';
}

} // namespace

void setCurrentThreadName(const char* name) {
    char buf[kThreadNameMax + 1];
    copyName(buf, name);
    pthread_setname_np(pthread_self(), buf);
}

Thread::Thread() = default;

Thread::~Thread() {
    shutdown();
}

bool Thread::init(ThreadFn fn, void* userData, uint32_t stackSize, const char* name) {
    if (mRunning || fn == nullptr) {
        return false;
    }
    mFn = fn;
    mUserData = userData;
    mStackSize = stackSize;
    mExitCode = 0;
    copyName(mName, name);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize != 0) {
        size_t size = stackSize < PTHREAD_STACK_MIN ? size_t(PTHREAD_STACK_MIN) : size_t(stackSize);
        pthread_attr_setstacksize(&attr, size);
    }
    StartData start{this, {}};
    int rc = pthread_create(&mHandle, &attr, &Thread::entry, &start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        return false;
    }
    mRunning = true;
    // The name is visible once init returns.
    start.started.wait();
    return true;
}

void* Thread::entry(void* arg) {
    StartData* start = static_cast<StartData*>(arg);
    Thread* self = start->thread;
    if (self->mName[0] != '\0') {
        pthread_setname_np(pthread_self(), self->mName);
    }
    start->started.post();
    self->mExitCode = self->mFn(self, self->mUserData);
    return nullptr;
}

void Thread::shutdown() {
    if (!mRunning) {
        return;
    }
    pthread_join(mHandle, nullptr);
    mRunning = false;
}

void Thread::setThreadName(const char* name) {
    copyName(mName, name);
    if (mRunning) {
        pthread_setname_np(mHandle, mName);
    }
}

} // namespace bx
