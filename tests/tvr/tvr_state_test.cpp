// Context, state, transforms, paints, scissor stack, path recording and expansion through a recording back end.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <memory>

#include "RecordingBackend.h"
#include "tvr/tvr.h"
#include "tvr/tvr_internal.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Owns a context together with the back end it calls. Deleting the context calls the back end too,
// so the order matters: the destructor body runs first and the backend member is destroyed after
// it.
struct Ctx {
    RecordingBackend backend;
    TVRcontext* ctx = nullptr;
    explicit Ctx(float ratio = 1.0f, int aa = 1) {
        TVRbackendParams p = backend.params(ratio, aa);
        ctx = tvrCreateInternal(&p);
    }
    ~Ctx() { tvrDeleteInternal(ctx); }
};

// Compares as many leading entries of t as want holds, so t must be at least that long. Entries 4
// and 5 of a transform are its translation.
void expectXform(const float* t, std::initializer_list<float> want) {
    int i = 0;
    for (float w : want)
        EXPECT_NEAR(t[i++], w, 1e-5f) << "index " << i - 1;
}

} // namespace

// The tolerances and the fringe shrink as the pixel ratio grows, so they stay the same size in
// device pixels: a fringe of 1 becomes 1 / 2 = 0.5 at ratio 2 and 1 / 4 = 0.25 at ratio 4.
TEST(TvrContext, ToleranceFollowsPixelRatio) {
    Ctx c(2.0f);
    ASSERT_NE(c.ctx, nullptr);
    EXPECT_FLOAT_EQ(c.ctx->tessTolerance, 0.125f);
    EXPECT_FLOAT_EQ(c.ctx->distTolerance, 0.005f);
    EXPECT_FLOAT_EQ(c.ctx->fringeWidth, 0.5f);
    tvr__setDevicePixelRatio(c.ctx, 4.0f);
    EXPECT_FLOAT_EQ(c.ctx->fringeWidth, 0.25f);
    tvrBeginFrame(c.ctx, 10, 20);
    // The frame was given no ratio of its own; it passes on the one set just above.
    EXPECT_FLOAT_EQ(c.backend.viewport[2], 4.0f);
}

// Even when the back end reports failure, creation must hand it back through its delete call
// exactly once, because the caller gets no context to delete.
TEST(TvrContext, FailedBackendCreateReturnsNullAndDeletesOnce) {
    RecordingBackend b;
    b.createResult = 0;
    TVRbackendParams p = b.params();
    EXPECT_EQ(tvrCreateInternal(&p), nullptr);
    EXPECT_EQ(b.deleteCalls, 1);
}

TEST(TvrContext, CreatesAtlasImageAndReleasesItWithTheContext) {
    RecordingBackend b;
    TVRbackendParams p = b.params();
    TVRcontext* ctx = tvrCreateInternal(&p);
    ASSERT_NE(ctx, nullptr);
    // The one texture at this point is the glyph atlas, made along with the context before any
    // text is drawn.
    ASSERT_EQ(b.textures.size(), 1u);
    EXPECT_EQ(b.textures.begin()->second, std::make_pair(512, 512));
    tvrDeleteInternal(ctx);
    EXPECT_TRUE(b.textures.empty());
    EXPECT_EQ(b.deleteCalls, 1);
    // Deleting null must be accepted and do nothing.
    tvrDeleteInternal(nullptr);
}

TEST(TvrState, StackHoldsThirtyTwoStates) {
    Ctx c;
    tvrBeginFrame(c.ctx, 100, 100);
    // A new context already has one state, so 31 saves fill the stack to 32.
    for (int i = 0; i < 31; i++)
        tvrSave(c.ctx);
    EXPECT_EQ(c.ctx->stateCount, 32);
    tvrStrokeWidth(c.ctx, 7);
    // The stack is full, so this save is dropped. The restore after it therefore undoes an earlier
    // save and leaves 31 states, not 32.
    tvrSave(c.ctx);
    EXPECT_EQ(c.ctx->stateCount, 32);
    tvrRestore(c.ctx);
    EXPECT_EQ(c.ctx->stateCount, 31);
    // More restores than saves: the last state always stays, so there is still a current one to
    // draw with.
    for (int i = 0; i < 40; i++)
        tvrRestore(c.ctx);
    EXPECT_EQ(c.ctx->stateCount, 1);
}

TEST(TvrState, BeginFrameDropsUnmatchedSaves) {
    Ctx c;
    tvrSave(c.ctx);
    tvrSave(c.ctx);
    tvrSave(c.ctx);
    tvrStrokeWidth(c.ctx, 9);
    // Starting a frame drops the saved states and also resets the one that remains, which is why
    // the stroke width is 1 again and not 9.
    tvrBeginFrame(c.ctx, 10, 10);
    EXPECT_EQ(c.ctx->stateCount, 1);
    EXPECT_EQ(tvr__getState(c.ctx)->strokeWidth, 1.0f);
}

TEST(TvrState, ResetValues) {
    Ctx c;
    TVRrenderState* s = tvr__getState(c.ctx);
    // The same pair of factors as operation 0 in the composite test below.
    EXPECT_EQ(s->compositeOperation.srcColor, 2);
    EXPECT_EQ(s->compositeOperation.dstColor, 128);
    EXPECT_EQ(s->shapeAntiAlias, 1);
    EXPECT_EQ(s->fillPaint.innerColor.r, 1.0f);
    EXPECT_EQ(s->strokePaint.innerColor.r, 0.0f);
    EXPECT_EQ(s->strokePaint.innerColor.a, 1.0f);
    EXPECT_EQ(s->fillPaint.feather, 1.0f);
    EXPECT_EQ(s->miterLimit, 10.0f);
    EXPECT_EQ(s->lineJoin, 4);
    EXPECT_EQ(s->lineCap, 0);
    // A negative extent stands for no scissor at all; an extent of 0 would clip everything away.
    EXPECT_EQ(s->scissor.extent[0], -1.0f);
    EXPECT_EQ(s->fontSize, 16.0f);
    EXPECT_EQ(s->textAlign, 65);
    EXPECT_EQ(s->fontId, 0);
}

TEST(TvrState, SetStateRestoresEveryField) {
    Ctx c;
    tvrScissor(c.ctx, 1, 2, 3, 4);
    tvrFontSize(c.ctx, 30);
    tvrTextAlign(c.ctx, 2 | 8);
    tvrTranslate(c.ctx, 5, 6);
    TVRrenderState saved = *tvr__getState(c.ctx);
    // Puts other values in place first. Without this reset the comparison would hold even if
    // tvr__setState did nothing.
    tvrReset(c.ctx);
    tvr__setState(c.ctx, &saved);
    // Compares the raw bytes of the whole struct, so a field added later is covered without a
    // change here.
    EXPECT_EQ(memcmp(tvr__getState(c.ctx), &saved, sizeof(saved)), 0);
}

TEST(TvrState, CompositeOperations) {
    struct Case {
        int op;
        int src, dst;
    };
    // The last two rows, 11 and -1, are expected to give the same factors as operation 9.
    const Case kCases[] = {{0, 2, 128},  {1, 256, 1}, {2, 512, 1}, {3, 256, 128},  {4, 512, 2}, {5, 1, 64}, {6, 1, 128},
                           {7, 512, 64}, {8, 2, 2},   {9, 2, 1},   {10, 512, 128}, {11, 2, 1},  {-1, 2, 1}};
    Ctx c;
    for (const auto& k : kCases) {
        tvrGlobalCompositeOperation(c.ctx, k.op);
        TVRcompositeOperationState s = tvr__getState(c.ctx)->compositeOperation;
        EXPECT_EQ(s.srcColor, k.src) << k.op;
        EXPECT_EQ(s.dstColor, k.dst) << k.op;
        EXPECT_EQ(s.srcAlpha, k.src) << k.op;
        EXPECT_EQ(s.dstAlpha, k.dst) << k.op;
    }
    tvrGlobalCompositeBlendFuncSeparate(c.ctx, 4, 8, 16, 32);
    TVRcompositeOperationState s = tvr__getState(c.ctx)->compositeOperation;
    // 4 + 8 + 16 + 32 = 60. With these four values that sum comes out only if each factor was
    // stored exactly once.
    EXPECT_EQ(s.srcColor + s.dstColor + s.srcAlpha + s.dstAlpha, 60);
}

// While a frame runs, a full atlas is followed by a larger image and the older ones stay. The end
// of the frame moves the newest and largest into slot 0 and deletes the others.
TEST(TvrState, EndFrameKeepsOnlyTheLargestAtlasImage) {
    Ctx c;
    RecordingBackend& b = c.backend;
    int first = c.ctx->fontImages[0];
    tvrBeginFrame(c.ctx, 10, 10);
    // Each step doubles one side, from 512 × 512 to 1024 × 512 and then to 1024 × 1024.
    ASSERT_EQ(tvr__allocTextAtlas(c.ctx), 1);
    ASSERT_EQ(tvr__allocTextAtlas(c.ctx), 1);
    EXPECT_EQ(c.ctx->fontImageIndex, 2);
    int last = c.ctx->fontImages[2];
    EXPECT_EQ(b.textures[c.ctx->fontImages[1]], std::make_pair(1024, 512));
    EXPECT_EQ(b.textures[last], std::make_pair(1024, 1024));
    tvrEndFrame(c.ctx);
    EXPECT_EQ(c.ctx->fontImageIndex, 0);
    EXPECT_EQ(c.ctx->fontImages[0], last);
    // The emptied slot must be 0, or a later frame would take a deleted texture for a usable one.
    EXPECT_EQ(c.ctx->fontImages[1], 0);
    EXPECT_EQ(b.textures.size(), 1u);
    EXPECT_NE(std::find(b.deletedTextures.begin(), b.deletedTextures.end(), first), b.deletedTextures.end());
}

TEST(TvrTransform, InverseAndSingular) {
    float t[6] = {2, 0, 0, 2, 10, 20}, inv[6];
    EXPECT_EQ(tvrTransformInverse(inv, t), 1);
    // Undoing a scale of 2 halves the translation and turns its sign: 10 becomes -5 and 20 becomes
    // -10.
    expectXform(inv, {0.5f, 0, 0, 0.5f, -5, -10});
    // The determinant is 1 × 4 - 2 × 2 = 0, so there is no inverse. The call returns 0 and writes
    // the identity, so the output is still a usable transform.
    float s[6] = {1, 2, 2, 4, 0, 0};
    EXPECT_EQ(tvrTransformInverse(inv, s), 0);
    expectXform(inv, {1, 0, 0, 1, 0, 0});
}

// A new operation acts on a point before the ones already set. After a translation by 10 and a
// scale of 2, x = 1 becomes 1 × 2 + 10 = 12.
TEST(TvrTransform, OperationsPremultiplyTheCurrentTransform) {
    Ctx c;
    tvrTranslate(c.ctx, 10, 0);
    tvrScale(c.ctx, 2, 2);
    expectXform(tvr__getState(c.ctx)->transform, {2, 0, 0, 2, 10, 0});
    tvrBeginPath(c.ctx);
    tvrMoveTo(c.ctx, 1, 1);
    // Points are transformed as they are recorded. Slot 0 holds the command itself, and its
    // coordinates follow.
    EXPECT_FLOAT_EQ(c.ctx->commands[1], 12);
    EXPECT_FLOAT_EQ(c.ctx->commands[2], 2);
    // Sets arbitrary values so that the reset has something to clear.
    tvrSetTransform(c.ctx, 3, 4, 5, 6, 7, 8);
    tvrResetTransform(c.ctx);
    expectXform(tvr__getState(c.ctx)->transform, {1, 0, 0, 1, 0, 0});
    tvrRotate(c.ctx, kPi / 2);
    expectXform(tvr__getState(c.ctx)->transform, {0, 1, -1, 0, 0, 0});
}

TEST(TvrColor, HslAndLerp) {
    TVRcolor red = tvrHSLA(0, 1, 0.5f, 255);
    EXPECT_NEAR(red.r, 1, 1e-6);
    EXPECT_NEAR(red.g, 0, 1e-6);
    EXPECT_NEAR(red.b, 0, 1e-6);
    EXPECT_NEAR(red.a, 1, 1e-6);
    // Hue counts in whole turns, so -0.5 and 0.5 name the same colour.
    TVRcolor a = tvrHSLA(-0.5f, 0.7f, 0.4f, 10), b = tvrHSLA(0.5f, 0.7f, 0.4f, 10);
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(a.rgba[i], b.rgba[i], 1e-6);
    TVRcolor c1 = tvrRGBA(0, 51, 102, 255);
    // The weight of 2 is cut to 1, which gives the second colour exactly and not a value beyond
    // it.
    TVRcolor l = tvrLerpRGBA(tvrRGBf(1, 1, 1), c1, 2.0f);
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(l.rgba[i], c1.rgba[i]);
    EXPECT_FLOAT_EQ(tvrTransRGBA(c1, 51).a, 0.2f);
}

TEST(TvrPaint, ConstructorsAndPaintFixedAtSetTime) {
    Ctx c;
    // The radius kept is halfway between inner and outer, (10 + 10.5) / 2 = 10.25. The feather is
    // their distance, 0.5, raised to the minimum of 1.
    TVRpaint r = tvrRadialGradient(c.ctx, 5, 6, 10, 10.5f, tvrRGBf(1, 0, 0), tvrRGBf(0, 1, 0));
    EXPECT_FLOAT_EQ(r.feather, 1.0f);
    EXPECT_FLOAT_EQ(r.radius, 10.25f);
    EXPECT_FLOAT_EQ(r.transform[4], 5);
    // Stored as a centre and half sizes: 10 + 40 / 2 = 30, 20 + 60 / 2 = 50, and a half height of
    // 60 / 2 = 30.
    TVRpaint bx = tvrBoxGradient(c.ctx, 10, 20, 40, 60, 4, 0.5f, tvrRGBf(1, 0, 0), tvrRGBf(0, 1, 0));
    EXPECT_FLOAT_EQ(bx.transform[4], 30);
    EXPECT_FLOAT_EQ(bx.transform[5], 50);
    EXPECT_FLOAT_EQ(bx.extent[1], 30);
    EXPECT_FLOAT_EQ(bx.feather, 1.0f);
    tvrTranslate(c.ctx, 100, 0);
    // The paint takes in the transform of this moment, so its x is 3 + 100 = 103. The translation
    // by 50 that follows must not move it.
    tvrFillPaint(c.ctx, tvrImagePattern(c.ctx, 3, 4, 16, 16, 0, 7, 0.5f));
    tvrTranslate(c.ctx, 50, 0);
    TVRpaint& fp = tvr__getState(c.ctx)->fillPaint;
    EXPECT_FLOAT_EQ(fp.transform[4], 103);
    EXPECT_EQ(fp.image, 7);
    EXPECT_FLOAT_EQ(fp.innerColor.a, 0.5f);
    EXPECT_EQ(fp.reserved, 0);
}

TEST(TvrScissor, PushIntersectPopSequence) {
    Ctx c;
    // A reference into the current state, so it shows the effect of each call below without being
    // fetched again.
    TVRscissor& sc = tvr__getState(c.ctx)->scissor;
    tvrScissor(c.ctx, 0, 0, 100, 50);
    expectXform(sc.transform, {1, 0, 0, 1, 50, 25});
    EXPECT_FLOAT_EQ(sc.extent[0], 50);
    EXPECT_FLOAT_EQ(sc.extent[1], 25);
    EXPECT_EQ(c.ctx->scissorCount, 1);
    // x from 0 to 100 cut with 50 to 150 leaves 50 to 100, and y keeps its height of 50. The
    // result is a new entry on the stack, so one pop brings back the first rectangle.
    tvrIntersectScissor(c.ctx, 50, 0, 100, 100);
    EXPECT_FLOAT_EQ(sc.transform[4] - sc.extent[0], 50);
    EXPECT_FLOAT_EQ(sc.extent[0] * 2, 50);
    EXPECT_FLOAT_EQ(sc.extent[1] * 2, 50);
    tvrPopScissor(c.ctx);
    expectXform(sc.transform, {1, 0, 0, 1, 50, 25});
    EXPECT_FLOAT_EQ(sc.extent[0], 50);
    tvrPopScissor(c.ctx);
    EXPECT_FLOAT_EQ(sc.extent[0], -1);
    // Popping an empty stack leaves both the count and the state without a scissor.
    tvrPopScissor(c.ctx);
    EXPECT_FLOAT_EQ(sc.extent[0], -1);
    EXPECT_EQ(c.ctx->scissorCount, 0);
}

TEST(TvrScissor, EdgeCases) {
    Ctx c;
    TVRscissor& sc = tvr__getState(c.ctx)->scissor;
    tvrIntersectScissor(c.ctx, 10, 10, 20, 20); // no scissor yet: as tvrScissor
    EXPECT_FLOAT_EQ(sc.transform[4], 20);
    // Rectangles that do not meet give a width of 0. A negative one would read as no scissor and
    // let everything be drawn.
    tvrIntersectScissor(c.ctx, 100, 100, 5, 5); // disjoint
    EXPECT_FLOAT_EQ(sc.extent[0], 0);
    tvrScissor(c.ctx, 0, 0, -5, 10); // negative width is zero
    EXPECT_FLOAT_EQ(sc.extent[0], 0);
    // Save/restore leave the stack alone.
    tvrResetScissor(c.ctx);
    tvrSave(c.ctx);
    tvrScissor(c.ctx, 1, 1, 2, 2);
    tvrRestore(c.ctx);
    EXPECT_FLOAT_EQ(tvr__getState(c.ctx)->scissor.extent[0], -1);
    // The four entries are the two intersections, the one of zero width and the one set after the
    // save. Neither the scissor reset nor the restore took any away.
    EXPECT_EQ(c.ctx->scissorCount, 4);
    // Removes the entry set after the save and puts the one below it in force, although the
    // restored state had no scissor.
    tvrPopScissor(c.ctx);
    EXPECT_FLOAT_EQ(tvr__getState(c.ctx)->scissor.extent[0], 0); // the entry below (the -5 one)
}

// The scissor stack must live in the context. If contexts shared one, the pop on b would take an
// entry from a.
TEST(TvrScissor, StackBelongsToItsContext) {
    auto a = std::make_unique<Ctx>();
    tvrScissor(a->ctx, 0, 0, 10, 10);
    tvrScissor(a->ctx, 0, 0, 5, 5);
    Ctx b;
    EXPECT_EQ(b.ctx->scissorCount, 0);
    tvrPopScissor(b.ctx);
    EXPECT_FLOAT_EQ(tvr__getState(b.ctx)->scissor.extent[0], -1);
    EXPECT_EQ(a->ctx->scissorCount, 2);
    // A context made after one is deleted starts with an empty stack, whatever its address.
    a.reset();
    Ctx d;
    EXPECT_EQ(d.ctx->scissorCount, 0);
}

TEST(TvrPath, PenAfterShapesIsTheLastPoint) {
    // The expected pen is the end of the last segment in the shape's own order: the rectangle ends
    // at its top right, 10 + 30 = 40, and the ellipse at its leftmost point, 50 - 10 = 40.
    struct Case {
        const char* name;
        void (*draw)(TVRcontext*);
        float x, y;
    };
    const Case kCases[] = {
        {"rect", [](TVRcontext* c) { tvrRect(c, 10, 20, 30, 40); }, 40, 20},
        {"rounded", [](TVRcontext* c) { tvrRoundedRect(c, 10, 20, 30, 40, 5); }, 10, 25},
        {"ellipse", [](TVRcontext* c) { tvrEllipse(c, 50, 60, 10, 5); }, 40, 60},
        {"circle", [](TVRcontext* c) { tvrCircle(c, 50, 60, 10); }, 40, 60},
        {"arc", [](TVRcontext* c) { tvrArc(c, 0, 0, 10, 0, kPi / 2, TVR_CW); }, 0, 10},
        {"quad",
         [](TVRcontext* c) {
             const float xs[4] = {0, 1, 2, 3}, ys[4] = {4, 5, 6, 7};
             tvrQuad(c, xs, ys);
         },
         3, 7},
    };
    Ctx c;
    for (const auto& k : kCases) {
        tvrBeginPath(c.ctx);
        // With the scale in force, a pen kept in transformed space would come out doubled.
        tvrScale(c.ctx, 2, 2); // the pen is in user space
        k.draw(c.ctx);
        // The same context serves every case, so without this reset the scales would multiply.
        tvrResetTransform(c.ctx);
        EXPECT_NEAR(c.ctx->penX, k.x, 1e-4) << k.name;
        EXPECT_NEAR(c.ctx->penY, k.y, 1e-4) << k.name;
    }
}

TEST(TvrPath, CommandsAndArcs) {
    Ctx c;
    tvrScale(c.ctx, 2, 2);
    tvrMoveTo(c.ctx, 10, 10);
    EXPECT_FLOAT_EQ(c.ctx->commands[1], 20);
    EXPECT_FLOAT_EQ(c.ctx->penX, 10);
    tvrResetTransform(c.ctx);
    struct Case {
        float a1;
        int values;
    };
    // The move takes 3 values and each quarter turn a curve of 7: a full circle is 3 + 4 × 7 = 31
    // and half of one 3 + 2 × 7 = 17. Three turns are cut to one.
    const Case kCases[] = {{2 * kPi, 31}, {kPi, 17}, {6 * kPi, 31}};
    for (const auto& k : kCases) {
        tvrBeginPath(c.ctx);
        tvrArc(c.ctx, 0, 0, 10, 0, k.a1, TVR_CW);
        EXPECT_EQ(c.ctx->commandCount, k.values) << k.a1;
        EXPECT_EQ(c.ctx->commands[0], 0.0f);
    }
    tvrBeginPath(c.ctx);
    // With no current point in the path there is nothing to join the arc to, so nothing is
    // recorded.
    tvrArcTo(c.ctx, 10, 0, 20, 0, 5);
    EXPECT_EQ(c.ctx->commandCount, 0);
    tvrMoveTo(c.ctx, 0, 0);
    tvrArcTo(c.ctx, 10, 0, 20, 0, 5); // collinear: a line to p1
    EXPECT_EQ(c.ctx->commandCount, 6);
    EXPECT_EQ(c.ctx->commands[3], 1.0f);
    tvrBeginPath(c.ctx);
    tvrQuadTo(c.ctx, 20, 20, 40, 0); // starts from the pen left by the previous path
    // A new path keeps the pen, which the line before left at x = 10. The first control point lies
    // two thirds of the way to 20, at about 16.67.
    EXPECT_NEAR(c.ctx->commands[1], 10 + 2.0f / 3 * 10, 1e-4);
}

TEST(TvrPath, RoundedRectRadii) {
    Ctx c;
    tvrRoundedRectVarying(c.ctx, 0, 0, 40, 20, 100, 100, 100, 100);
    // A move and four lines of 3 values, four curves of 7 and a close of 1 give 3 + 12 + 28 + 1 =
    // 44. The radii of 100 are cut to half of each side, 20 across and 10 down.
    EXPECT_EQ(c.ctx->commandCount, 44);
    EXPECT_FLOAT_EQ(c.ctx->commands[2], 10);  // y + ryTL
    EXPECT_FLOAT_EQ(c.ctx->commands[34], 20); // x + rxTL
    tvrBeginPath(c.ctx);
    tvrRoundedRectVarying(c.ctx, 0, 0, 40, 20, 0.05f, 0.05f, 0.05f, 0.05f);
    // Radii this small fall back to a plain rectangle: a move, three lines and a close, 3 + 9 + 1
    // = 13 values.
    EXPECT_EQ(c.ctx->commandCount, 13);
    tvrBeginPath(c.ctx);
    tvrRoundedRect(c.ctx, 0, 0, -40, 20, 5);
    EXPECT_FLOAT_EQ(c.ctx->commands[34], -5); // mirrored corner offsets
}

TEST(TvrFlatten, ClosesNearPointsAndEnforcesWinding) {
    Ctx c;
    tvrMoveTo(c.ctx, 0, 0);
    tvrLineTo(c.ctx, 100, 0);
    tvrLineTo(c.ctx, 100, 100);
    // This point lies 0.005 from the first, inside the distance tolerance of 0.01 at ratio 1. It
    // is dropped as a duplicate, which leaves 3 points and marks the path as closed.
    tvrLineTo(c.ctx, 0, 0.005f);
    tvr__flattenPaths(c.ctx);
    ASSERT_EQ(c.ctx->cache->pathCount, 1);
    EXPECT_EQ(c.ctx->cache->paths[0].count, 3);
    EXPECT_EQ(c.ctx->cache->paths[0].closed, 1);

    // Winding 1 with negative area is reversed; an explicit winding 2 keeps the order.
    for (int winding : {1, 2}) {
        tvrBeginPath(c.ctx);
        tvrMoveTo(c.ctx, 0, 0);
        if (winding == 2)
            tvrPathWinding(c.ctx, 2);
        tvrLineTo(c.ctx, 10, 0);
        tvrLineTo(c.ctx, 10, 10);
        tvrLineTo(c.ctx, 0, 10);
        tvr__flattenPaths(c.ctx);
        // Fetched after flattening on each pass, since the cache may move its points when it
        // grows. The second point recorded is (10, 0); once the order is reversed, the second is
        // (10, 10).
        TVRpoint* p = c.ctx->cache->points;
        EXPECT_EQ(p[1].y, winding == 1 ? 10.0f : 0.0f) << winding;
    }
    tvrBeginPath(c.ctx);
    tvrMoveTo(c.ctx, 0, 0);
    // All control points lie on one straight line, so the curve needs no subdivision and only its
    // two ends remain.
    tvrBezierTo(c.ctx, 10, 0, 20, 0, 30, 0);
    tvr__flattenPaths(c.ctx);
    EXPECT_EQ(c.ctx->cache->pointCount, 2);
    tvrBeginPath(c.ctx);
    // A single point is its own duplicate: the path stays in the cache, closed and with no points
    // left.
    tvrMoveTo(c.ctx, 5, 5);
    tvr__flattenPaths(c.ctx);
    EXPECT_EQ(c.ctx->cache->paths[0].count, 0);
    EXPECT_EQ(c.ctx->cache->paths[0].closed, 1);
}

// A lone convex shape gets a fringe whose inner vertices start at u 0.5, since the fill covers the
// inside. Shapes filled together get a fringe running the full way from 0 to 1.
TEST(TvrFill, ConvexFringeAndRepeatedFill) {
    Ctx c;
    tvrBeginFrame(c.ctx, 100, 100);
    tvrRect(c.ctx, 10, 10, 20, 20);
    tvrFill(c.ctx);
    ASSERT_EQ(c.backend.calls.size(), 1u);
    const RecordedPath& p = c.backend.calls[0].paths[0];
    EXPECT_EQ(p.convex, 1);
    ASSERT_FALSE(p.stroke.empty());
    for (size_t i = 0; i < p.stroke.size(); i += 2)
        EXPECT_FLOAT_EQ(p.stroke[i].u, 0.5f);
    // A later line without tvrBeginPath is not seen: the same shape again.
    tvrLineTo(c.ctx, 90, 90);
    tvrFill(c.ctx);
    EXPECT_EQ(c.backend.calls[1].paths[0].fill.size(), p.fill.size());
    // Two paths: full fringe with u 0 and 1.
    tvrBeginPath(c.ctx);
    tvrRect(c.ctx, 0, 0, 10, 10);
    tvrRect(c.ctx, 20, 0, 10, 10);
    tvrFill(c.ctx);
    EXPECT_FLOAT_EQ(c.backend.calls[2].paths[0].stroke[0].u, 0.0f);
    EXPECT_FLOAT_EQ(c.backend.calls[2].paths[0].stroke[1].u, 1.0f);
}

// Without anti-aliasing the rectangle is just its four corners, though the back end is still given
// a fringe width of 1.
TEST(TvrFill, NoFringeWithoutAntiAlias) {
    Ctx c(1.0f, 0);
    tvrRect(c.ctx, 0, 0, 10, 10);
    tvrFill(c.ctx);
    EXPECT_TRUE(c.backend.calls[0].paths[0].stroke.empty());
    EXPECT_EQ(c.backend.calls[0].fringe, 1.0f);
    EXPECT_EQ(c.backend.calls[0].paths[0].fill.size(), 4u);
}

TEST(TvrStroke, ThinLinesFadeAndWideOnesClamp) {
    Ctx c;
    tvrMoveTo(c.ctx, 0, 0);
    tvrLineTo(c.ctx, 10, 0);
    // Thinner than the fringe of 1, so it is drawn at width 1 and faded instead, by the square of
    // the ratio: 0.25 × 0.25 = 0.0625.
    tvrStrokeWidth(c.ctx, 0.25f);
    tvrStroke(c.ctx);
    EXPECT_FLOAT_EQ(c.backend.calls[0].strokeWidth, 1.0f);
    EXPECT_FLOAT_EQ(c.backend.calls[0].paint.innerColor.a, 0.0625f);
    EXPECT_FLOAT_EQ(c.backend.calls[0].paint.outerColor.a, 0.0625f);
    tvrStrokeWidth(c.ctx, 500);
    tvrStroke(c.ctx);
    EXPECT_FLOAT_EQ(c.backend.calls[1].strokeWidth, 200.0f);
    // Scale 2: width 3 is expanded with half width 3 plus half the fringe.
    tvrBeginPath(c.ctx);
    tvrScale(c.ctx, 2, 2);
    tvrMoveTo(c.ctx, 0, 0);
    tvrLineTo(c.ctx, 10, 0);
    tvrStrokeWidth(c.ctx, 3);
    tvrLineCap(c.ctx, TVR_BUTT);
    tvrStroke(c.ctx);
    const auto& v = c.backend.calls[2].paths[0].stroke;
    // The scale makes the width 6, so each side reaches 3 + 0.5 = 3.5 from the centre and the two
    // sides are 7 apart.
    EXPECT_NEAR(fabsf(v[2].y - v[3].y), 2 * 3.5f, 1e-4);
}

TEST(TvrStroke, CapsAndVertexCounts) {
    struct Case {
        int cap;
        float width;
        size_t verts;
    };
    // Two points: start cap, no inner join, end cap.
    const Case kCases[] = {{TVR_BUTT, 4, 8}, {TVR_SQUARE, 4, 8}, {TVR_ROUND, 20, 2 * (2 * 8 + 2)}};
    for (const auto& k : kCases) {
        Ctx c(1.0f, 1);
        tvrMoveTo(c.ctx, 0, 0);
        tvrLineTo(c.ctx, 50, 0);
        tvrLineCap(c.ctx, k.cap);
        tvrStrokeWidth(c.ctx, k.width);
        tvrStroke(c.ctx);
        EXPECT_EQ(c.backend.calls[0].paths[0].stroke.size(), k.verts) << k.cap;
    }
}

TEST(TvrStroke, RoundCapDivisions) {
    // ncap for half width 10 and tolerance 0.25 is 8: each round cap emits 2 × 8 + 2 vertices.
    Ctx c(1.0f, 0);
    tvrMoveTo(c.ctx, 0, 0);
    tvrLineTo(c.ctx, 50, 0);
    tvrLineCap(c.ctx, TVR_ROUND);
    tvrStrokeWidth(c.ctx, 20);
    tvrStroke(c.ctx);
    EXPECT_EQ(c.backend.calls[0].paths[0].stroke.size(), 36u);
    for (const auto& v : c.backend.calls[0].paths[0].stroke)
        EXPECT_FLOAT_EQ(v.u, 0.5f);
}

TEST(TvrStroke, MiterLimitBevelsCorners) {
    for (float limit : {10.0f, 1.0f}) {
        Ctx c;
        tvrRect(c.ctx, 0, 0, 20, 20);
        tvrMiterLimit(c.ctx, limit);
        tvrStrokeWidth(c.ctx, 2);
        tvrStroke(c.ctx);
        int bevels = 0;
        for (int i = 0; i < c.ctx->cache->paths[0].count; i++)
            bevels += (c.ctx->cache->points[i].flags & TVR_PT_BEVEL) ? 1 : 0;
        // At a right angle the miter is about 1.41 times the line width: within a limit of 10, so
        // no corner is cut, but past a limit of 1, so all four are.
        EXPECT_EQ(bevels, limit == 10.0f ? 0 : 4) << limit;
    }
}

// The colour is set after a save, so the vertices must take it from the current state. It reaches
// them as bytes, and a plain colour gives the same inner and outer value.
TEST(TvrStroke, VertexColoursFollowTheStrokePaint) {
    Ctx c;
    tvrSave(c.ctx);
    tvrStrokeColor(c.ctx, tvrRGBA(10, 20, 30, 40));
    tvrMoveTo(c.ctx, 0, 0);
    tvrLineTo(c.ctx, 10, 10);
    tvrStroke(c.ctx);
    const TVRvertex& v = c.backend.calls[0].paths[0].stroke[0];
    EXPECT_EQ(v.innerRGBA[0], 10);
    EXPECT_EQ(v.innerRGBA[3], 40);
    EXPECT_EQ(v.outerRGBA[1], 20);
}
