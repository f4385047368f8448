#include "../../support/StackThread.h"
#include "common/private/StackSegment.h"

#include <gtest/gtest.h>

#include <pthread.h>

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
