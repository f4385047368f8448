#pragma once

#include <cstdint>
#include <pthread.h>

namespace bx {

class Thread;

// Entry of a thread; its result becomes the thread's exit code.
typedef int32_t (*ThreadFn)(Thread* self, void* userData);

// Stack size a thread gets when init is given 0: the system's default.
constexpr uint32_t kThreadDefaultStackSize = 0;
// Linux keeps at most 15 bytes of a thread name.
constexpr uint32_t kThreadNameMax = 15;

// A joinable thread. Owned by the thread that calls init and shutdown.
class Thread {
public:
    Thread();
    ~Thread(); // joins a thread still running
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts fn(this, userData). The name (cut to 15 bytes) is set before fn runs.
    // False when already running or when the system refuses the thread.
    bool init(ThreadFn fn, void* userData = nullptr, uint32_t stackSize = kThreadDefaultStackSize,
              const char* name = nullptr);
    // Waits for the thread to end; nothing when it was never started.
    void shutdown();
    bool isRunning() const { return mRunning; }
    int32_t getExitCode() const { return mExitCode; }
    void* getUserData() const { return mUserData; }
    // Renames the running thread (cut to 15 bytes).
    void setThreadName(const char* name);

private:
    static void* entry(void* arg);

    pthread_t mHandle{};
    ThreadFn mFn = nullptr;
    void* mUserData = nullptr;
    uint32_t mStackSize = 0;
    int32_t mExitCode = 0;
    bool mRunning = false;
    char mName[kThreadNameMax + 1] = {};
};

// Names the calling thread (cut to 15 bytes).
void setCurrentThreadName(const char* name);

} // namespace bx
