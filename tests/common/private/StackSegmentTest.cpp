#include "../../support/StackThread.h"
#include "common/private/StackSegment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

thread_local int tMarker = 0;

// One level of a recursive walk that keeps a frame of some size, as the tree walks do.
long depthSum(int level, int depth) {
    volatile char frame[256];
    frame[0] = char(level);
    if (level == depth)
        return tMarker + frame[0] * 0;
    return level + stackseg::call([&] { return depthSum(level + 1, depth); }) + frame[0] * 0;
}

struct Walk {
    int depth;
    long sum = -1;
    size_t remainingAtTop = 0;
};

void* walkOnThread(void* arg) {
    Walk& w = *static_cast<Walk*>(arg);
    tMarker = 7;
    // Twice: the second walk reuses the segment the first one kept.
    w.sum = depthSum(0, w.depth);
    w.sum = depthSum(0, w.depth) == w.sum ? w.sum : -2;
    w.remainingAtTop = stackseg::remaining();
    return nullptr;
}

// A walk far deeper than its thread's stack holds goes on on segments: it ends with the right answer, sees the
// thread's own thread-locals, and finds its stack as it was when it returns.
TEST(StackSegment, DeepRecursionOnASmallStackEndsWithItsAnswer) {
    for (int depth : {10, 50000, 200000}) {
        Walk w{depth};
        ASSERT_TRUE(stackthread::run(size_t(256) << 10, walkOnThread, &w));
        EXPECT_EQ(w.sum, long(depth) * (depth - 1) / 2 + 7) << depth;
        EXPECT_GT(w.remainingAtTop, size_t(64) << 10) << depth;
        EXPECT_LT(w.remainingAtTop, size_t(256) << 10) << depth;
    }
}

} // namespace

namespace {

// Sets a test switch for the scope of a test.
struct MappingFails {
    MappingFails() { stackseg::testing::setMappingFails(true); }
    ~MappingFails() { stackseg::testing::setMappingFails(false); }
};

struct Failure {
    int level;
};

// A walk that throws at its deepest level.
long throwAt(int level, int depth) {
    volatile char frame[256];
    frame[0] = char(level);
    if (level == depth)
        throw Failure{level};
    return level + stackseg::call([&] { return throwAt(level + 1, depth); }) + frame[0] * 0;
}

struct Thrown {
    int depth;
    int caught = -1;
    long after = -1;
};

void* throwOnThread(void* arg) {
    Thrown& t = *static_cast<Thrown*>(arg);
    try {
        throwAt(0, t.depth);
    } catch (const Failure& f) {
        t.caught = f.level;
    }
    // The segments and the spare are as good as before.
    t.after = depthSum(0, t.depth);
    return nullptr;
}

// An exception thrown on a segment crosses back to the thread's stack and is caught by the caller outside it, as
// on a shallow walk.
TEST(StackSegment, ExceptionThrownOnASegmentIsCaughtOutsideIt) {
    for (int depth : {10, 20000}) {
        Thrown t{depth};
        ASSERT_TRUE(stackthread::run(size_t(256) << 10, throwOnThread, &t));
        EXPECT_EQ(t.caught, depth);
        EXPECT_EQ(t.after, long(depth) * (depth - 1) / 2) << depth;
    }
}

struct Refusal {
    int depth;
    int deepest = -1;
    size_t leastRemaining = ~size_t(0);
};

void refusingWalk(Refusal& r, int level) {
    volatile char frame[256];
    frame[0] = char(level);
    r.deepest = level > r.deepest ? level : r.deepest;
    const size_t left = stackseg::remaining();
    r.leastRemaining = left < r.leastRemaining ? left : r.leastRemaining;
    if (level < r.depth && !stackseg::tryCall([&] { refusingWalk(r, level + 1); }))
        return;
    r.deepest += frame[0] * 0;
}

void* refuseOnThread(void* arg) {
    refusingWalk(*static_cast<Refusal*>(arg), 0);
    return nullptr;
}

// Without memory for a segment the levels that would need one are refused: the walk ends where its stack still
// holds the reserve, instead of running on into the guard page.
TEST(StackSegment, LevelsNeedingASegmentThatCannotBeMappedAreRefused) {
    MappingFails fails;
    Refusal r{50000};
    ASSERT_TRUE(stackthread::run(size_t(256) << 10, refuseOnThread, &r));
    EXPECT_GT(r.deepest, 20);
    EXPECT_LT(r.deepest, r.depth);
    EXPECT_GE(r.leastRemaining, stackseg::kReserve - 4096);
}

// A walk runs on a segment whose bounds the switch hook and currentSegment report, and the hook hears of the way
// back to the thread's stack.
std::vector<std::pair<uintptr_t, uintptr_t>> gSwitches;
void recordSwitch(uintptr_t low, uintptr_t high) {
    gSwitches.emplace_back(low, high);
}

struct OnSegment {
    bool onThreadStack = true;
    bool inside = false;
    uintptr_t low = 0, high = 0;
};

void* segmentBoundsOnThread(void* arg) {
    OnSegment& s = *static_cast<OnSegment*>(arg);
    uintptr_t low = 0, high = 0;
    s.onThreadStack = !stackseg::currentSegment(&low, &high);
    stackseg::runOnSegment(
        [](void* p) {
            OnSegment& s = *static_cast<OnSegment*>(p);
            volatile char here = 0;
            if (stackseg::currentSegment(&s.low, &s.high))
                s.inside = uintptr_t(&here) > s.low && uintptr_t(&here) < s.high;
        },
        &s);
    return nullptr;
}

TEST(StackSegment, SwitchesAreReportedWithTheSegmentsBounds) {
    gSwitches.clear();
    stackseg::setSwitchHook(&recordSwitch);
    OnSegment s;
    ASSERT_TRUE(stackthread::run(size_t(256) << 10, segmentBoundsOnThread, &s));
    stackseg::setSwitchHook(nullptr);
    EXPECT_TRUE(s.onThreadStack);
    EXPECT_TRUE(s.inside);
    EXPECT_GT(s.high - s.low, size_t(1) << 20);
    ASSERT_EQ(gSwitches.size(), 2u);
    EXPECT_EQ(gSwitches[0], std::make_pair(s.low, s.high));
    EXPECT_EQ(gSwitches[1], std::make_pair(uintptr_t(0), uintptr_t(0)));
}

// Children of one parent, each entered through a level check, at the given stack position.
struct Wide {
    int children;
    bool atThreshold;
    double seconds = -1;
    long sum = 0;
};

long child(int i) {
    volatile char frame[128];
    unsigned long v = unsigned(i);
    for (int k = 0; k < 32; ++k) {
        frame[k] = char(v);
        v = v * 31 + static_cast<unsigned char>(frame[k]);
    }
    return long(v & 0xff);
}

void wideLevel(Wide& w) {
    const auto t0 = std::chrono::steady_clock::now();
    long sum = 0;
    for (int i = 0; i < w.children; ++i)
        sum += stackseg::call([&] { return child(i); });
    w.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    w.sum = sum;
}

// Burns the thread's stack down to just below the reserve, then runs the wide level there.
void burnTo(Wide& w, int level) {
    volatile char frame[512];
    frame[0] = char(level);
    if (w.atThreshold && !stackseg::low())
        burnTo(w, level + 1);
    else
        wideLevel(w);
    w.sum += frame[0] * 0;
}

void* wideOnThread(void* arg) {
    Wide& w = *static_cast<Wide*>(arg);
    burnTo(w, 0);
    return nullptr;
}

// A wide level whose children sit right at the threshold costs about what it costs on the thread's stack.
TEST(StackSegment, WideLevelAtTheThresholdCostsAboutWhatItCostsOnTheThreadStack) {
    double best[2] = {1e9, 1e9};
    long sums[2] = {0, 0};
    // Interleaved repetitions, the best of each kept.
    for (int rep = 0; rep < 5; ++rep)
        for (int at = 0; at < 2; ++at) {
            Wide w{20000, at == 1};
            ASSERT_TRUE(stackthread::run(size_t(512) << 10, wideOnThread, &w));
            best[at] = std::min(best[at], w.seconds);
            sums[at] = w.sum;
        }
    EXPECT_EQ(sums[0], sums[1]);
    std::printf("per child: %.1f ns on the thread's stack, %.1f ns at the threshold\n", best[0] / 20000 * 1e9,
                best[1] / 20000 * 1e9);
#if !defined(__SANITIZE_THREAD__)
    EXPECT_LT(best[1], best[0] * 4 + 2e-3);
#endif
}

struct Bounds {
    bool ok = false;
    long sum = -1;
    int lookups = -1;
    size_t remainingAtTop = 0;
};

// Without /proc the main thread's stack is bounded by the stack limit: segments engage, and the bounds are worked
// out once. Run in a child process, whose only thread is its main one.
TEST(StackSegment, SegmentsEngageWithoutProc) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct rlimit rl;
        getrlimit(RLIMIT_STACK, &rl);
        rl.rlim_cur = size_t(4) << 20;
        if (setrlimit(RLIMIT_STACK, &rl) != 0)
            _exit(10);
        stackseg::testing::setNoProc(true);
        const size_t top = stackseg::remaining();
        // Well inside the limit, and nowhere near the address space.
        if (top > (size_t(4) << 20) || top < (size_t(1) << 20))
            _exit(11);
        const int depth = 20000;
        if (depthSum(0, depth) != long(depth) * (depth - 1) / 2 + tMarker)
            _exit(12);
        if (stackseg::testing::boundsLookups() != 1)
            _exit(13);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? WTERMSIG(status) : -1);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

struct LateWalk {
    long inKeyDestructor = -1;
};

pthread_key_t gLateKey;

void* walkThenEnd(void* arg) {
    // Leaves a spare segment, which the thread's destructors unmap before the key destructor's walk.
    depthSum(0, 20000);
    pthread_setspecific(gLateKey, arg);
    return nullptr;
}

// A walk in a key destructor, after the thread-locals are gone, takes a segment of its own and ends.
TEST(StackSegment, WalkAfterTheThreadsDestructorsTakesAFreshSegment) {
    ASSERT_EQ(
        pthread_key_create(&gLateKey, [](void* p) { static_cast<LateWalk*>(p)->inKeyDestructor = depthSum(0, 20000); }),
        0);
    for (int round = 0; round < 2; ++round) {
        LateWalk late;
        ASSERT_TRUE(stackthread::run(size_t(256) << 10, walkThenEnd, &late));
        EXPECT_EQ(late.inKeyDestructor, 20000L * 19999 / 2) << round;
    }
    pthread_key_delete(gLateKey);
}

} // namespace
