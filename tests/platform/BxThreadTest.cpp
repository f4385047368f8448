/*
 * Runs the threading, timing and debug-break wrappers with real threads and checks what becomes
 * visible from outside. Thread functions receive a pointer to a struct on the test's stack and
 * report through it, so each test calls shutdown() before that struct goes away and before it
 * reads plain results. Semaphores hold a thread at a known point while the test inspects it. The
 * timing checks leave some slack for the scheduler.
 */
#include "bx/debug.h"
#include "bx/mutex.h"
#include "bx/os.h"
#include "bx/semaphore.h"
#include "bx/thread.h"
#include "bx/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>

namespace {

// Carries the mutex to the helper thread and the answer back; "locked" is read after the thread
// has ended, so it needs no lock of its own.
struct TryLockProbe {
    bx::Mutex* mutex;
    bool locked = false;
};

int32_t tryLockOnce(bx::Thread*, void* user) {
    auto* probe = static_cast<TryLockProbe*>(user);
    probe->locked = probe->mutex->tryLock();
    // The thread that took the lock has to release it, and it must do so before it ends or the
    // mutex would stay locked.
    if (probe->locked) {
        probe->mutex->unlock();
    }
    return 0;
}

// Asks from a second thread because the mutex is recursive: the holder's own tryLock() would
// succeed and prove nothing. shutdown() waits for the probe to finish before its answer is read.
bool lockedByOtherThread(bx::Mutex& mutex) {
    TryLockProbe probe{&mutex};
    bx::Thread thread;
    EXPECT_TRUE(thread.init(tryLockOnce, &probe));
    thread.shutdown();
    return !probe.locked;
}

} // namespace

TEST(BxMutex, IsRecursiveAndHeldUntilLastUnlock) {
    bx::Mutex mutex;
    mutex.lock();
    // tryLock first: a plain mutex fails here instead of hanging the test.
    ASSERT_TRUE(mutex.tryLock()) << "not recursive";
    // This is the third level: lock, tryLock and lock. The two unlocks below bring it down to one,
    // which still shuts other threads out.
    mutex.lock();
    mutex.unlock();
    mutex.unlock();
    EXPECT_TRUE(lockedByOtherThread(mutex)) << "one lock is still held";
    mutex.unlock();
    EXPECT_FALSE(lockedByOtherThread(mutex));
}

TEST(BxMutex, NestedScopesOnOneThread) {
    bx::Mutex mutex;
    {
        bx::MutexScope outer(mutex);
        {
            bx::MutexScope inner(mutex);
            EXPECT_TRUE(lockedByOtherThread(mutex));
        }
        // The inner scope has ended, but the outer one still holds its level.
        EXPECT_TRUE(lockedByOtherThread(mutex));
    }
    EXPECT_FALSE(lockedByOtherThread(mutex));
}

namespace {

struct Counter {
    bx::Mutex mutex;
    int value = 0;
};

// The counter is a plain int, so two increments that overlapped would lose one and the total would
// fall short of 20000. Locking twice per round makes the threads compete over nested locks as
// well.
int32_t addMany(bx::Thread*, void* user) {
    auto* counter = static_cast<Counter*>(user);
    for (int i = 0; i < 10000; ++i) {
        bx::MutexScope lock(counter->mutex);
        bx::MutexScope again(counter->mutex);
        ++counter->value;
    }
    return 0;
}

} // namespace

TEST(BxMutex, ExcludesOtherThreads) {
    Counter counter;
    bx::Thread a, b;
    ASSERT_TRUE(a.init(addMany, &counter));
    ASSERT_TRUE(b.init(addMany, &counter));
    a.shutdown();
    b.shutdown();
    EXPECT_EQ(counter.value, 20000);
}

namespace {

// A handshake: "ready" says that the thread id has been stored, and "release" keeps the thread
// alive while the test looks at it.
struct NameProbe {
    bx::Semaphore ready;
    bx::Semaphore release;
    uint32_t tid = 0;
};

int32_t waitForRelease(bx::Thread*, void* user) {
    auto* probe = static_cast<NameProbe*>(user);
    probe->tid = bx::getTid();
    probe->ready.post();
    // The wait has no time limit, so the test must post "release" before it calls shutdown(), or
    // both sides would wait for each other.
    probe->release.wait();
    return 42;
}

// Reads the name the kernel keeps for a thread of this process. The entry exists only while the
// thread lives; for one that is gone the file does not open and the result is empty.
std::string commOf(uint32_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

} // namespace

TEST(BxThread, NameIsVisibleToTheSystemAndCutTo15Bytes) {
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case kCases[] = {
        {"tovri.async0", "tovri.async0"},
        {"Tovri Global", "Tovri Global"},
        {"a-thread-name-longer-than-15", "a-thread-name-l"},
    };
    for (const Case& c : kCases) {
        NameProbe probe;
        bx::Thread thread;
        ASSERT_TRUE(thread.init(waitForRelease, &probe, 0, c.name));
        // The limit of 5 seconds turns a thread that never reports into a test failure instead of
        // a hang.
        ASSERT_TRUE(probe.ready.wait(5000));
        EXPECT_NE(probe.tid, 0u);
        EXPECT_NE(probe.tid, bx::getTid());
        EXPECT_EQ(commOf(probe.tid), c.expected);
        probe.release.post();
        thread.shutdown();
        EXPECT_FALSE(thread.isRunning());
        EXPECT_EQ(thread.getExitCode(), 42);
    }
}

TEST(BxThread, RenameWhileRunning) {
    NameProbe probe;
    bx::Thread thread;
    ASSERT_TRUE(thread.init(waitForRelease, &probe, 0, "first"));
    ASSERT_TRUE(probe.ready.wait(5000));
    // The new name is set from the test's thread, not from the thread that bears it.
    thread.setThreadName("second");
    EXPECT_EQ(commOf(probe.tid), "second");
    probe.release.post();
    thread.shutdown();
}

namespace {

// Asks the running thread for its actual attributes, not for the size that was requested. The exit
// code tells a failed query from a real answer.
int32_t reportStackSize(bx::Thread*, void* user) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) {
        return -1;
    }
    size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    // pthread_getattr_np() may allocate memory inside the attribute object, so it is destroyed
    // once the size has been copied.
    pthread_attr_destroy(&attr);
    *static_cast<size_t*>(user) = size;
    return 0;
}

} // namespace

TEST(BxThread, StackSizeIsHonoured) {
    // Above the system default (8 MiB) so that an ignored size shows; glibc may hand out a larger
    // cached stack, never a smaller one.
    for (uint32_t requested : {256u * 1024, 16u * 1024 * 1024}) {
        size_t actual = 0;
        bx::Thread thread;
        ASSERT_TRUE(thread.init(reportStackSize, &actual, requested, "stack"));
        thread.shutdown();
        ASSERT_EQ(thread.getExitCode(), 0);
        EXPECT_GE(actual, requested);
    }
}

TEST(BxThread, InitTwiceFailsAndShutdownOfUnstartedIsHarmless) {
    bx::Thread idle;
    idle.shutdown();
    NameProbe probe;
    bx::Thread thread;
    ASSERT_TRUE(thread.init(waitForRelease, &probe));
    EXPECT_TRUE(thread.isRunning());
    // A second start is refused while the thread runs, and no second function is waiting, so a
    // single post is enough to end the test.
    EXPECT_FALSE(thread.init(waitForRelease, &probe));
    probe.release.post();
    thread.shutdown();
    // Calling shutdown() again after the thread has ended must return without harm.
    thread.shutdown();
}

namespace {

// Two consumers raise the count at the same time, hence the atomic; the semaphore counts the items
// still to be taken.
struct Queue {
    bx::Semaphore items;
    std::atomic<int> consumed{0};
};

int32_t consume(bx::Thread*, void* user) {
    auto* queue = static_cast<Queue*>(user);
    for (int i = 0; i < 100; ++i) {
        // A lost wake-up ends this thread with -1 after the time limit, which the test sees in the
        // exit code.
        if (!queue->items.wait(5000)) {
            return -1;
        }
        ++queue->consumed;
    }
    return 0;
}

} // namespace

TEST(BxSemaphore, EveryPostWakesOneWait) {
    Queue queue;
    bx::Thread a, b;
    ASSERT_TRUE(a.init(consume, &queue));
    ASSERT_TRUE(b.init(consume, &queue));
    for (int i = 0; i < 150; ++i) {
        queue.items.post();
    }
    // 150 single posts and 50 at once make 200, exactly what two consumers of 100 items each take.
    // The last wait(0) in this test shows that none is left over.
    queue.items.post(50);
    a.shutdown();
    b.shutdown();
    EXPECT_EQ(a.getExitCode(), 0);
    EXPECT_EQ(b.getExitCode(), 0);
    EXPECT_EQ(queue.consumed.load(), 200);
    EXPECT_FALSE(queue.items.wait(0));
}

TEST(BxSemaphore, TimedWaitRunsOut) {
    bx::Semaphore sem;
    const int64_t start = bx::getHPCounter();
    EXPECT_FALSE(sem.wait(30));
    // Counter ticks divided by ticks per second give seconds; the factor of 1000 turns them into
    // milliseconds. The check accepts 25 for a wait of 30.
    const double ms = double(bx::getHPCounter() - start) * 1000.0 / double(bx::getHPFrequency());
    EXPECT_GE(ms, 25.0);
    sem.post(2);
    EXPECT_TRUE(sem.wait(0));
    EXPECT_TRUE(sem.wait());
    EXPECT_FALSE(sem.wait(0));
}

TEST(BxTimer, CounterAdvancesWithSleep) {
    const int64_t start = bx::getHPCounter();
    bx::sleep(20);
    const int64_t elapsed = bx::getHPCounter() - start;
    // A fiftieth of the frequency is 20 ms and a thousandth is 1 ms, so at least 19 ms must have
    // passed. The upper bound of 5 seconds catches a wrong frequency while allowing for a busy
    // machine.
    EXPECT_GE(elapsed, bx::getHPFrequency() / 50 - bx::getHPFrequency() / 1000);
    EXPECT_LT(elapsed, bx::getHPFrequency() * 5);
}

namespace {
// The hook takes no arguments, so it can reach its counter only through a global; the test resets
// it first.
std::atomic<int> gBreaks{0};
void countBreak() {
    ++gBreaks;
}
} // namespace

TEST(BxDebug, HookCatchesTheBreak) {
    gBreaks = 0;
    bx::DebugBreakHook previous = bx::setDebugBreakHook(countBreak);
    bx::debugBreak();
    bx::debugBreak();
    // Setting a hook returns the one it replaces, so this line restores the earlier hook and
    // checks that countBreak was in place.
    EXPECT_EQ(bx::setDebugBreakHook(previous), countBreak);
    EXPECT_EQ(gBreaks.load(), 2);
}

TEST(BxDebugDeathTest, TrapsWithoutHookOrDebugger) {
    // In this style the child process runs the test binary afresh instead of just forking, which
    // is the dependable choice when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_FALSE(bx::isDebuggerPresent());
    // The text is a pattern that must appear in what the dying child writes to stderr.
    EXPECT_DEATH(bx::debugBreak(), "debugBreak");
}
