// Memory of one path: strokes reserve what they write, and paths past the point or vertex limits draw nothing.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../support/LogCapture.h"
#include "RecordingBackend.h"
#include "core/helper/Log.h"
#include "platform/metal/mtvr.h"

namespace {

using CaptureSink = logcapture::LogCapture;

// Routes the log into its own sink for as long as it lives. The destructor body runs before the
// member is destroyed, so the log is unhooked while the sink still exists.
struct SinkScope {
    CaptureSink sink;
    SinkScope() { tovri::log::regLogImplement(&sink); }
    ~SinkScope() { tovri::log::regLogImplement(nullptr); }
};

// A zig-zag of n points across a 600-pixel band.
void zigZag(TVRcontext* ctx, int n) {
    tvrBeginPath(ctx);
    for (int i = 0; i < n; i++) {
        // x starts over every 2000 points, running from 10 to 10 + 1999 × 0.3 = 609.7, so longer
        // paths cross the same band again. y flips at every point, which makes each inner corner a
        // sharp turn.
        float x = 10.0f + (float)(i % 2000) * 0.3f, y = (i % 2) ? 500.0f : 100.0f;
        if (i == 0)
            tvrMoveTo(ctx, x, y);
        else
            tvrLineTo(ctx, x, y);
    }
}

// Returns the number after the first characters that match key, which should include the colon:
// "VmRSS:   1234 kB" gives 1234, as atol skips the blanks and stops at the unit. The result is -1
// if the file can't be opened or no entry starts with key.
long statusKb(const char* key) {
    FILE* f = fopen("/proc/self/status", "r");
    if (f == nullptr)
        return -1;
    char line[256];
    long v = -1;
    size_t n = strlen(key);
    while (fgets(line, sizeof(line), f))
        if (strncmp(line, key, n) == 0)
            v = atol(line + n);
    fclose(f);
    return v;
}

} // namespace

// Checks the reserved room against the vertices really emitted, over several joins and caps and
// for open and closed paths. An estimate for the worst case would leave the capacity far above the
// count.
TEST(TvrPathLimits, StrokeReservesExactlyWhatItWrites) {
    struct Case {
        int join, cap;
        bool closed;
    };
    const Case kCases[] = {
        {TVR_ROUND, TVR_ROUND, false}, {TVR_ROUND, TVR_BUTT, true}, {TVR_MITER, TVR_SQUARE, false},
        {TVR_BEVEL, TVR_BUTT, false},  {TVR_MITER, TVR_BUTT, true},
    };
    for (const Case& k : kCases) {
        RecordingBackend backend;
        TVRbackendParams p = backend.params(1.0f, 1);
        TVRcontext* ctx = tvrCreateInternal(&p);
        ASSERT_NE(ctx, nullptr);
        tvrBeginFrame(ctx, 800, 600);
        zigZag(ctx, 20000);
        if (k.closed)
            tvrClosePath(ctx);
        tvrLineJoin(ctx, k.join);
        tvrLineCap(ctx, k.cap);
        tvrMiterLimit(ctx, 1.5f);
        tvrStrokeWidth(ctx, 100);
        tvrStroke(ctx);
        int written = 0;
        for (int i = 0; i < ctx->cache->pathCount; i++)
            written += ctx->cache->paths[i].strokeCount;
        // Two vertices for each of the 20000 points is the least a stroke of this path is expected
        // to take, so the check below can't pass on an almost empty stroke.
        EXPECT_GT(written, 40000) << k.join;
        // The capacity is the count rounded up to a multiple of 256: 40001 vertices give 40256 /
        // 256 = 157 in whole numbers, and 157 × 256 = 40192.
        EXPECT_EQ(ctx->cache->vertCapacity, (written + 255) / 256 * 256) << k.join;
        tvrDeleteInternal(ctx);
    }
}

TEST(TvrPathLimits, ZigZagStrokeStaysUnder100MegabytesOrIsRefused) {
    // Measured in a child process: its peak resident size (reset first) over the whole draw, with the
    // default limits, on the CPU device.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        SinkScope log;
        FILE* clear = fopen("/proc/self/clear_refs", "w");
        if (clear != nullptr) {
            // On Linux, writing 5 sets VmHWM back to the present resident size. Without it an
            // earlier peak could be counted as memory of this draw.
            fputs("5", clear);
            fclose(clear);
        }
        long before = statusKb("VmRSS:");
        TVRcontext* ctx = tvrCreateMTL(nullptr, 1, 1.0f);
        tvrBeginFrame(ctx, 800, 600);
        zigZag(ctx, 200000);
        tvrLineJoin(ctx, TVR_ROUND);
        tvrStrokeWidth(ctx, 100);
        tvrStroke(ctx);
        // Has to be read while the context still exists; the peak below can wait, since VmHWM
        // keeps its highest value after memory is freed.
        int drawn = ctx->strokeTriangleCount;
        tvrEndFrame(ctx);
        tvrDeleteMTL(ctx);
        long peak = statusKb("VmHWM:");
        int refusedLines = static_cast<int>(log.sink.count("over the limit"));
        fprintf(stderr, "zig-zag: peak %ld kB over %ld kB, drawn %d, refusal lines %d\n", peak - before, before, drawn,
                refusedLines);
        // A starting size of -1 means that /proc could not be read, and that fails the check. The
        // limit is 100 × 1024 kB, and the stroke must either have produced triangles or have been
        // refused with exactly one log entry.
        bool ok = before > 0 && peak - before < 100 * 1024 && (drawn > 0 || refusedLines == 1);
        // _exit ends the child without running the test framework's remaining tests or exit
        // handlers a second time. The verdict travels in the exit status.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit status, so a crash is caught here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TvrPathLimits, PathsPastTheLimitsDrawNothingAndLogOnce) {
    struct Case {
        const char* name;
        // A 0 does not mean that nothing is allowed: the first case expects 900 points to be drawn
        // with maxVerts at 0.
        int maxPoints, maxVerts;
        int points;
        bool stroke;
        bool drawn;
    };
    const Case kCases[] = {
        {"fill under the point limit", 1000, 0, 900, false, true},
        {"fill over the point limit", 1000, 0, 1100, false, false},
        {"stroke over the point limit", 1000, 0, 1100, true, false},
        {"stroke over the vertex limit", 0, 5000, 3000, true, false},
        {"fill over the vertex limit", 0, 5000, 3000, false, false},
        {"fill over the vertex limit only with its fringe", 0, 4000, 1300, false, true},
        {"stroke under the vertex limit", 0, 50000, 3000, true, true},
    };
    for (const Case& k : kCases) {
        SinkScope log;
        RecordingBackend backend;
        TVRbackendParams p = backend.params(1.0f, 1);
        TVRcontext* ctx = tvrCreateInternal(&p);
        tvr__setPathLimits(ctx, k.maxPoints, k.maxVerts);
        tvrBeginFrame(ctx, 800, 600);
        zigZag(ctx, k.points);
        if (k.stroke)
            tvrStroke(ctx);
        else
            tvrFill(ctx);
        EXPECT_EQ(backend.calls.size(), k.drawn ? 1u : 0u) << k.name;
        // A refusal must be reported once, and a path that is drawn must not be reported at all.
        EXPECT_EQ(log.sink.count("not drawn"), k.drawn ? 0u : 1u) << k.name;
        // A new path within the limits draws again.
        tvrBeginPath(ctx);
        tvrRect(ctx, 0, 0, 10, 10);
        tvrFill(ctx);
        // One call more than before in either case, which shows that a refusal ends with the path
        // that caused it.
        EXPECT_EQ(backend.calls.size(), k.drawn ? 2u : 1u) << k.name;
        tvrDeleteInternal(ctx);
    }
}

TEST(TvrPathLimits, TwoMillionPointsFillAndStrokeWithTheDefaultLimits) {
    // A smooth closed curve of 2,000,000 points: its anti-aliased fill passes the vertex limit and is drawn
    // without the fringe (one line says so); its stroke fits.
    SinkScope log;
    RecordingBackend backend;
    TVRbackendParams p = backend.params(1.0f, 1);
    TVRcontext* ctx = tvrCreateInternal(&p);
    tvrBeginFrame(ctx, 800, 600);
    tvrBeginPath(ctx);
    const int n = 2000000;
    for (int i = 0; i < n; i++) {
        float x = 400 + 300 * sinf(float(i) * 0.001f) * cosf(float(i) * 0.0007f),
              y = 300 + 250 * sinf(float(i) * 0.0013f);
        if (i == 0)
            tvrMoveTo(ctx, x, y);
        else
            tvrLineTo(ctx, x, y);
    }
    tvrFill(ctx);
    // The fill leaves the path in place, so this strokes the same curve without recording it
    // again.
    tvrStroke(ctx);
    ASSERT_EQ(backend.calls.size(), 2u);
    EXPECT_EQ(backend.calls[0].kind, RecordedCall::Fill);
    EXPECT_EQ(backend.calls[1].kind, RecordedCall::Stroke);
    ASSERT_EQ(backend.calls[0].paths.size(), 1u);
    // Points that nearly coincide may be merged on flattening, so the count is held to nine tenths
    // of n, here 1,800,000, instead of to n itself.
    EXPECT_GT(backend.calls[0].paths[0].count, n * 9 / 10);
    EXPECT_GT(backend.calls[0].paths[0].fill.size(), size_t(n) * 9 / 10);
    EXPECT_TRUE(backend.calls[0].paths[0].stroke.empty()); // no fringe
    // A stroke has a vertex on either side of each point, hence twice the bound used for the fill:
    // 3,600,000.
    EXPECT_GT(backend.calls[1].paths[0].stroke.size(), size_t(n) * 18 / 10);
    EXPECT_EQ(log.sink.count("drawn without its anti-aliased edge"), 1u);
    EXPECT_EQ(log.sink.count("not drawn"), 0u);
    tvrDeleteInternal(ctx);
}
