// The drawing memo over a recording back end: drawings replay when their inputs repeat, and what is kept stays
// within the memo's bound.
#include <gtest/gtest.h>

#include "../RecordingBackend.h"
#include "tvr/render/DrawMemo.h"

using tovri::DrawMemo;

namespace {

struct MemoFixture : ::testing::Test {
    RecordingBackend backend;
    TVRbackendParams params{};
    TVRcontext* ctx = nullptr;
    DrawMemo memo;

    void SetUp() override {
        params = backend.params();
        ctx = tvrCreateInternal(&params);
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override {
        if (ctx != nullptr)
            tvrDeleteInternal(ctx);
    }

    // One drawing of layer: a filled zig-zag of points (n points, so about n vertices kept), keyed by id.
    // Answers true when the memo sent it.
    bool draw(unsigned layer, int id, int points) {
        memo.beginKey(ctx, layer, 0);
        memo.add(id);
        if (memo.replay(ctx))
            return true;
        tvrBeginPath(ctx);
        for (int i = 0; i < points; ++i) {
            const float x = float(id % 700) + float(i % 50) * 0.5f, y = (i % 2) ? 10.0f : 500.0f;
            if (i == 0)
                tvrMoveTo(ctx, x, y);
            else
                tvrLineTo(ctx, x, y);
        }
        tvrFill(ctx);
        tvrBeginPath(ctx);
        memo.endDrawing(ctx);
        return false;
    }
    // A paint of count drawings; answers how many the memo sent. The back end keeps the calls of this paint only.
    int paint(int count, int points) {
        backend.calls.clear();
        tvrBeginFrame(ctx, 800, 600);
        memo.beginPaint();
        int sent = 0;
        for (int id = 0; id < count; ++id)
            sent += draw(unsigned(1 + id % 7), id, points) ? 1 : 0;
        memo.endPaint();
        tvrEndFrame(ctx);
        return sent;
    }
};

TEST_F(MemoFixture, ARepeatedPaintSendsEveryDrawingFromTheMemoAndTheSameCalls) {
    ASSERT_EQ(paint(20, 40), 0);
    EXPECT_EQ(memo.stats().recorded, 20u);
    const std::vector<RecordedCall> first = backend.calls;
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(paint(20, 40), 20);
    EXPECT_EQ(memo.stats().recorded, 0u);
    ASSERT_EQ(backend.calls.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(backend.calls[i].paths.size(), first[i].paths.size()) << i;
        for (size_t p = 0; p < first[i].paths.size(); ++p)
            EXPECT_EQ(backend.calls[i].paths[p].fill.size(), first[i].paths[p].fill.size()) << i << "/" << p;
    }
    // A drawing whose key changed is built again; the others still replay.
    tvrBeginFrame(ctx, 800, 600);
    memo.beginPaint();
    int sent = 0;
    for (int id = 0; id < 20; ++id)
        sent += draw(unsigned(1 + id % 7), id == 5 ? 500 : id, 40) ? 1 : 0;
    memo.endPaint();
    tvrEndFrame(ctx);
    EXPECT_EQ(sent, 19);
    EXPECT_EQ(memo.stats().recorded, 1u);
}

TEST_F(MemoFixture, WhatIsKeptStaysWithinTheBoundAndTheRestIsBuiltAtEveryPaint) {
    // A drawing of 10,000 points keeps about 2 MB (fill, fringe, capacity): 48 MB hold some 20 of the 400 drawn.
    const int kDrawings = 400, kPoints = 10000;
    const size_t kBound = size_t(48) << 20; // the bound docs/embedding.md gives
    // The back end only counts here: copying every vertex would cost more than the memo.
    static int fills = 0;
    tvrInternalParams(ctx)->renderFill = [](void*, TVRpaint*, TVRcompositeOperationState, TVRscissor*, float,
                                            const float*, const TVRpath*, int) { ++fills; };
    ASSERT_EQ(paint(kDrawings, kPoints), 0);
    const size_t kept = memo.bytes();
    EXPECT_GT(kept, kBound / 2);
    // One drawing may pass the bound (it is measured when it ends), never more.
    EXPECT_LT(kept, kBound + kBound / 8);
    const int sent = paint(kDrawings, kPoints);
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, kDrawings);
    EXPECT_EQ(memo.stats().recorded, unsigned(kDrawings - sent));
    EXPECT_EQ(memo.bytes(), kept);
    // Forgetting gives every byte back.
    memo.clear();
    EXPECT_EQ(memo.bytes(), 0u);
    EXPECT_EQ(paint(kDrawings, kPoints), 0);
    // Every drawing reached the back end in each of the three paints, sent from the memo or built.
    EXPECT_EQ(fills, 3 * kDrawings);
}

} // namespace
