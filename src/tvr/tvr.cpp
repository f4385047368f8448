// Renderer context, state stack, transforms, colours, paints, images and the scissor stack.
#include "tvr/tvr.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "tvr/fst.h"

namespace {

// A transform is six floats in column order: t[0], t[1] is the image of the x axis, t[2], t[3]
// that of the y axis, and t[4], t[5] the translation, so x' = x*t[0] + y*t[2] + t[4].
void tvr__identity(float* t) {
    t[0] = 1.0f;
    t[1] = 0.0f;
    t[2] = 0.0f;
    t[3] = 1.0f;
    t[4] = 0.0f;
    t[5] = 0.0f;
}

float tvr__minf(float a, float b) {
    return a < b ? a : b;
}
float tvr__maxf(float a, float b) {
    return a > b ? a : b;
}
float tvr__clampf(float a, float mn, float mx) {
    return a < mn ? mn : (a > mx ? mx : a);
}

// A solid colour is stored as a gradient whose two ends are equal, so fills with colours and with
// gradients share one TVRpaint form. The memset also drops the image handle and the shadow mark
// left by an earlier paint.
void tvr__setPaintColor(TVRpaint* p, TVRcolor color) {
    memset(p, 0, sizeof(*p));
    tvr__identity(p->transform);
    p->radius = 0.0f;
    p->feather = 1.0f;
    p->innerColor = color;
    p->outerColor = color;
}

// Maps an operation to a source and a destination factor, used alike for colour and alpha. The
// factors are the Porter-Duff ones for premultiplied colours: source-over adds the source unscaled
// to the destination times one minus source alpha.
TVRcompositeOperationState tvr__compositeOperationState(int op) {
    int sfactor = TVR_ONE, dfactor = TVR_ZERO;
    switch (op) {
    case TVR_SOURCE_OVER:
        sfactor = TVR_ONE;
        dfactor = TVR_ONE_MINUS_SRC_ALPHA;
        break;
    case TVR_SOURCE_IN:
        sfactor = TVR_DST_ALPHA;
        dfactor = TVR_ZERO;
        break;
    case TVR_SOURCE_OUT:
        sfactor = TVR_ONE_MINUS_DST_ALPHA;
        dfactor = TVR_ZERO;
        break;
    case TVR_ATOP:
        sfactor = TVR_DST_ALPHA;
        dfactor = TVR_ONE_MINUS_SRC_ALPHA;
        break;
    case TVR_DESTINATION_OVER:
        sfactor = TVR_ONE_MINUS_DST_ALPHA;
        dfactor = TVR_ONE;
        break;
    case TVR_DESTINATION_IN:
        sfactor = TVR_ZERO;
        dfactor = TVR_SRC_ALPHA;
        break;
    case TVR_DESTINATION_OUT:
        sfactor = TVR_ZERO;
        dfactor = TVR_ONE_MINUS_SRC_ALPHA;
        break;
    case TVR_DESTINATION_ATOP:
        sfactor = TVR_ONE_MINUS_DST_ALPHA;
        dfactor = TVR_SRC_ALPHA;
        break;
    case TVR_LIGHTER:
        sfactor = TVR_ONE;
        dfactor = TVR_ONE;
        break;
    case TVR_COPY:
        sfactor = TVR_ONE;
        dfactor = TVR_ZERO;
        break;
    case TVR_XOR:
        sfactor = TVR_ONE_MINUS_DST_ALPHA;
        dfactor = TVR_ONE_MINUS_SRC_ALPHA;
        break;
    // An unknown operation keeps the initial ONE and ZERO, the same result as TVR_COPY.
    default:
        break;
    }
    TVRcompositeOperationState state = {sfactor, dfactor, sfactor, dfactor};
    return state;
}

// One colour channel of the HSL conversion: rises from m1 to m2 over the first sixth of a turn,
// stays at m2 up to one half, falls back to m1 by two thirds and stays there. One wrap in each
// direction is enough because tvrHSLA passes a hue in 0..1 shifted by at most a third.
float tvr__hue(float h, float m1, float m2) {
    if (h < 0)
        h += 1;
    if (h > 1)
        h -= 1;
    if (h < 1.0f / 6.0f)
        return m1 + (m2 - m1) * h * 6.0f;
    if (h < 3.0f / 6.0f)
        return m2;
    if (h < 4.0f / 6.0f)
        return m1 + (m2 - m1) * (2.0f / 3.0f - h) * 6.0f;
    return m1;
}

// Returns the new top entry with its contents unset, already counted, so the caller must fill it
// at once. The pointer holds until the next push, since growing may move the array. Returns null,
// with the count unchanged, when memory runs out.
TVRscissor* tvr__pushScissorEntry(TVRcontext* ctx) {
    if (ctx->scissorCount + 1 > ctx->scissorCapacity) {
        // Capacity starts at 8 and doubles: 8, 16, 32. The realloc result goes to a local first,
        // so a failed growth leaves the old stack and its capacity in force.
        int cap = ctx->scissorCapacity ? ctx->scissorCapacity * 2 : 8;
        TVRscissor* s = (TVRscissor*)realloc(ctx->scissorStack, sizeof(TVRscissor) * cap);
        if (s == nullptr)
            return nullptr;
        ctx->scissorStack = s;
        ctx->scissorCapacity = cap;
    }
    return &ctx->scissorStack[ctx->scissorCount++];
}

} // namespace

extern "C" {

// Builds the context in stages and returns null if one fails, undoing the earlier ones through
// tvrDeleteInternal. Once the context itself is allocated, a failure also calls the back-end's
// renderDelete on backendData, so the caller must not release that data again.
TVRcontext* tvrCreateInternal(const TVRbackendParams* params) {
    FSTparams fontParams;
    TVRcontext* ctx = (TVRcontext*)malloc(sizeof(TVRcontext));
    if (ctx == nullptr)
        return nullptr;
    // The zero fill is what makes the error path work: tvrDeleteInternal frees null pointers
    // harmlessly and skips a null cache, glyph stash or image slot.
    memset(ctx, 0, sizeof(TVRcontext));
    // Copied before the first jump to the error label, because the clean-up there calls the
    // back-end through ctx->params.
    ctx->params = *params;
    for (int i = 0; i < TVR_MAX_FONTIMAGES; i++)
        ctx->fontImages[i] = 0;

    ctx->commands = (float*)malloc(sizeof(float) * 256);
    if (!ctx->commands)
        goto error;
    ctx->commandCount = 0;
    ctx->commandCapacity = 256;

    ctx->cache = (TVRtessCache*)malloc(sizeof(TVRtessCache));
    if (ctx->cache == nullptr)
        goto error;
    // Cleared before its arrays are allocated, so that a failure halfway leaves null, not stray
    // pointers, for tvrDeleteInternal to free.
    memset(ctx->cache, 0, sizeof(TVRtessCache));
    ctx->cache->points = (TVRpoint*)malloc(sizeof(TVRpoint) * 128);
    if (!ctx->cache->points)
        goto error;
    ctx->cache->pointCapacity = 128;
    ctx->cache->paths = (TVRpath*)malloc(sizeof(TVRpath) * 16);
    if (!ctx->cache->paths)
        goto error;
    ctx->cache->pathCapacity = 16;
    ctx->cache->verts = (TVRvertex*)malloc(sizeof(TVRvertex) * 256);
    if (!ctx->cache->verts)
        goto error;
    ctx->cache->vertCapacity = 256;

    // Must come before tvrReset, which writes to states[stateCount - 1]; with a count of 0 it
    // would write before the array.
    ctx->stateCount = 1;
    tvrReset(ctx);
    tvr__setDevicePixelRatio(ctx, ctx->params.pixelRatio);
    tvr__setPathLimits(ctx, 0, 0);

    if (ctx->params.renderCreate(ctx->params.backendData) == 0)
        goto error;

    // Fields not set below stay zero, so the stash gets no callbacks or user data of its own.
    memset(&fontParams, 0, sizeof(fontParams));
    fontParams.width = 512;
    fontParams.height = 512;
    fontParams.flags = FST_ZERO_TOPLEFT;
    fontParams.oversampleX = 2;
    fontParams.oversampleY = 2;
    ctx->glyphStash = fstCreateInternal(&fontParams);
    if (ctx->glyphStash == nullptr)
        goto error;

    // The first atlas texture takes its size from the same fontParams as the stash, so that glyph
    // positions in the stash match texels in the texture. It starts without pixel data, and handle
    // 0 means that creation failed.
    ctx->fontImages[0] = ctx->params.renderCreateTexture(ctx->params.backendData, TVR_TEXTURE_ALPHA, fontParams.width,
                                                         fontParams.height, 0, nullptr);
    if (ctx->fontImages[0] == 0)
        goto error;
    ctx->fontImageIndex = 0;
    return ctx;

error:
    tvrDeleteInternal(ctx);
    return nullptr;
}

TVRbackendParams* tvrInternalParams(TVRcontext* ctx) {
    return &ctx->params;
}

// Accepts null and a context that was only partly built, as tvrCreateInternal relies on both kinds
// of empty member being skipped.
void tvrDeleteInternal(TVRcontext* ctx) {
    if (ctx == nullptr)
        return;
    free(ctx->commands);
    if (ctx->cache != nullptr) {
        free(ctx->cache->points);
        free(ctx->cache->paths);
        free(ctx->cache->verts);
        free(ctx->cache);
    }
    if (ctx->glyphStash)
        fstDeleteInternal(ctx->glyphStash);
    // The atlas textures are deleted while the back-end is still alive; renderDelete below ends
    // it, after which backendData must not be used.
    for (int i = 0; i < TVR_MAX_FONTIMAGES; i++) {
        if (ctx->fontImages[i] != 0) {
            ctx->params.renderDeleteTexture(ctx->params.backendData, ctx->fontImages[i]);
            ctx->fontImages[i] = 0;
        }
    }
    if (ctx->params.renderDelete != nullptr)
        ctx->params.renderDelete(ctx->params.backendData);
    free(ctx->scissorStack);
    free(ctx);
}

// Sets the tolerances in user units so that they stay constant in device pixels. At a ratio of 2,
// the fringe is 0.5 units (one device pixel), the tessellation tolerance 0.125 and the distance
// tolerance 0.005. The ratio divides, so it must not be 0.
void tvr__setDevicePixelRatio(TVRcontext* ctx, float ratio) {
    ctx->tessTolerance = 0.25f / ratio;
    ctx->distTolerance = 0.01f / ratio;
    ctx->fringeWidth = 1.0f / ratio;
    ctx->pixelRatio = ratio;
}

// Zero or a negative limit selects the default for that limit alone; tvrCreateInternal passes 0, 0
// to get both.
void tvr__setPathLimits(TVRcontext* ctx, int maxPoints, int maxVertices) {
    ctx->maxPathPoints = maxPoints > 0 ? maxPoints : TVR_DEFAULT_MAX_PATH_POINTS;
    ctx->maxPathVertices = maxVertices > 0 ? maxVertices : TVR_DEFAULT_MAX_PATH_VERTICES;
}

// Drops states left on the stack by the previous frame and starts again from one default state.
// The viewport gets the pixel ratio stored in the context, so a new ratio has to be set before
// this call.
void tvrBeginFrame(TVRcontext* ctx, float width, float height) {
    ctx->stateCount = 1;
    tvrReset(ctx);
    ctx->viewWidth = width;
    ctx->viewHeight = height;
    ctx->params.renderViewport(ctx->params.backendData, width, height, ctx->pixelRatio);
    ctx->drawCallCount = 0;
    ctx->fillTriangleCount = 0;
    ctx->strokeTriangleCount = 0;
    ctx->textTriangleCount = 0;
}

void tvrCancelFrame(TVRcontext* ctx) {
    ctx->params.renderCancel(ctx->params.backendData);
}

// Flushes the frame, then tidies the atlas textures if text moved on to a further one during the
// frame. The newest atlas becomes slot 0, and older ones survive only if they are at least as
// large in both directions.
void tvrEndFrame(TVRcontext* ctx) {
    // The flush comes first because the queued drawing may still refer to the older atlases that
    // are deleted below.
    ctx->params.renderFlush(ctx->params.backendData);
    if (ctx->fontImageIndex == 0)
        return;
    int fontImage = ctx->fontImages[ctx->fontImageIndex];
    // Emptying this slot leaves room for the move at the end: at most fontImageIndex older images
    // are kept, so index j never passes the slot freed here.
    ctx->fontImages[ctx->fontImageIndex] = 0;
    if (fontImage == 0)
        return;
    int iw = 0, ih = 0;
    ctx->params.renderGetTextureSize(ctx->params.backendData, fontImage, &iw, &ih);
    int j = 0;
    // Packs the kept images to the front. With a current atlas of 1024 x 1024 in slot 2 and older
    // ones of 512 x 512 and 1024 x 512, both older ones are deleted, since one side that is too
    // short is enough, and j stays 0.
    for (int i = 0; i < ctx->fontImageIndex; i++) {
        if (ctx->fontImages[i] != 0) {
            int nw = 0, nh = 0;
            int image = ctx->fontImages[i];
            // Cleared before the image is kept or deleted, so that no slot is left with a deleted
            // handle. As j never exceeds i, storing at j cannot overwrite an image not yet
            // visited.
            ctx->fontImages[i] = 0;
            ctx->params.renderGetTextureSize(ctx->params.backendData, image, &nw, &nh);
            if (nw < iw || nh < ih)
                ctx->params.renderDeleteTexture(ctx->params.backendData, image);
            else
                ctx->fontImages[j++] = image;
        }
    }
    // Current image to slot 0, whatever held slot 0 after the kept ones.
    ctx->fontImages[j] = ctx->fontImages[0];
    ctx->fontImages[0] = fontImage;
    ctx->fontImageIndex = 0;
}

// Duplicates the top state, so changes after the save start from the current settings. At
// TVR_MAX_STATES the call does nothing, so nesting has to stay below that depth for saves and
// restores to pair up.
void tvrSave(TVRcontext* ctx) {
    if (ctx->stateCount >= TVR_MAX_STATES)
        return;
    if (ctx->stateCount > 0)
        memcpy(&ctx->states[ctx->stateCount], &ctx->states[ctx->stateCount - 1], sizeof(TVRrenderState));
    ctx->stateCount++;
}

// The bottom state is never removed, which keeps the index in tvr__getState valid however many
// restores are made.
void tvrRestore(TVRcontext* ctx) {
    if (ctx->stateCount <= 1)
        return;
    ctx->stateCount--;
}

// Resets the top state alone; states saved beneath it keep their values.
void tvrReset(TVRcontext* ctx) {
    TVRrenderState* state = tvr__getState(ctx);
    memset(state, 0, sizeof(*state));
    tvr__setPaintColor(&state->fillPaint, tvrRGBA(255, 255, 255, 255));
    tvr__setPaintColor(&state->strokePaint, tvrRGBA(0, 0, 0, 255));
    state->compositeOperation = tvr__compositeOperationState(TVR_SOURCE_OVER);
    state->shapeAntiAlias = 1;
    state->strokeWidth = 1.0f;
    state->miterLimit = 10.0f;
    state->lineCap = TVR_BUTT;
    state->lineJoin = TVR_MITER;
    state->alpha = 1.0f;
    tvr__identity(state->transform);
    memset(&state->scissor, 0, sizeof(state->scissor));
    // A negative extent means that no scissor is set; tvrIntersectScissor tests for it. Zero would
    // not do, as it is a valid scissor with an empty area.
    state->scissor.extent[0] = -1.0f;
    state->scissor.extent[1] = -1.0f;
    state->scissor.roundExtent[0] = -1.0f;
    state->scissor.roundExtent[1] = -1.0f;
    state->fontSize = 16.0f;
    state->letterSpacing = 0.0f;
    state->lineHeight = 1.0f;
    state->fontBlur = 0.0f;
    state->textAlign = TVR_ALIGN_LEFT | TVR_ALIGN_BASELINE;
    state->fontId = 0;
}

// The pointer refers to the top slot at the time of the call; after tvrSave or tvrRestore it has
// to be fetched again.
TVRrenderState* tvr__getState(TVRcontext* ctx) {
    return &ctx->states[ctx->stateCount - 1];
}

void tvr__setState(TVRcontext* ctx, const TVRrenderState* state) {
    TVRrenderState* cur = tvr__getState(ctx);
    // A caller may pass the pointer that tvr__getState returned, and memcpy must not be given the
    // same block as source and target.
    if (cur != state)
        memcpy(cur, state, sizeof(TVRrenderState));
}

void tvrShapeAntiAlias(TVRcontext* ctx, int enabled) {
    tvr__getState(ctx)->shapeAntiAlias = enabled;
}
void tvrStrokeWidth(TVRcontext* ctx, float width) {
    tvr__getState(ctx)->strokeWidth = width;
}
void tvrMiterLimit(TVRcontext* ctx, float limit) {
    tvr__getState(ctx)->miterLimit = limit;
}
void tvrLineCap(TVRcontext* ctx, int cap) {
    tvr__getState(ctx)->lineCap = cap;
}
void tvrLineJoin(TVRcontext* ctx, int join) {
    tvr__getState(ctx)->lineJoin = join;
}
void tvrGlobalAlpha(TVRcontext* ctx, float alpha) {
    tvr__getState(ctx)->alpha = alpha;
}

void tvrGlobalCompositeOperation(TVRcontext* ctx, int op) {
    tvr__getState(ctx)->compositeOperation = tvr__compositeOperationState(op);
}

void tvrGlobalCompositeBlendFunc(TVRcontext* ctx, int srcFactor, int dstFactor) {
    tvrGlobalCompositeBlendFuncSeparate(ctx, srcFactor, dstFactor, srcFactor, dstFactor);
}

void tvrGlobalCompositeBlendFuncSeparate(TVRcontext* ctx, int srcColor, int dstColor, int srcAlpha, int dstAlpha) {
    TVRcompositeOperationState op = {srcColor, dstColor, srcAlpha, dstAlpha};
    tvr__getState(ctx)->compositeOperation = op;
}

// Transforms.

void tvrTransformTranslate(float* t, float tx, float ty) {
    t[0] = 1.0f;
    t[1] = 0.0f;
    t[2] = 0.0f;
    t[3] = 1.0f;
    t[4] = tx;
    t[5] = ty;
}

void tvrTransformScale(float* t, float sx, float sy) {
    t[0] = sx;
    t[1] = 0.0f;
    t[2] = 0.0f;
    t[3] = sy;
    t[4] = 0.0f;
    t[5] = 0.0f;
}

// Sets t to the transform that applies t first and s second. For a t that scales by 2 and an s
// that moves by 10, x = 1 gives 2 and then 12. s must not be the same array as t, since t is
// changed while s is still being read.
void tvrTransformMultiply(float* t, const float* s) {
    // The new t[0], t[2] and t[4] are held in locals because the three lines after them still need
    // the old values.
    float t0 = t[0] * s[0] + t[1] * s[2];
    float t2 = t[2] * s[0] + t[3] * s[2];
    float t4 = t[4] * s[0] + t[5] * s[2] + s[4];
    t[1] = t[0] * s[1] + t[1] * s[3];
    t[3] = t[2] * s[1] + t[3] * s[3];
    t[5] = t[4] * s[1] + t[5] * s[3] + s[5];
    t[0] = t0;
    t[2] = t2;
    t[4] = t4;
}

// Places s before t, so the newest transform acts first on a point, in the coordinates set up by
// the earlier calls. After tvrTranslate(10, 0) and tvrScale(2, 2), the point (1, 0) is scaled to 2
// and then moved to 12.
static void tvr__premultiply(float* t, const float* s) {
    float s2[6];
    memcpy(s2, s, sizeof(float) * 6);
    tvrTransformMultiply(s2, t);
    memcpy(t, s2, sizeof(float) * 6);
}

// Returns 1 on success. For a determinant within 1e-6 of zero it writes the identity and returns
// 0, so inv is filled either way. inv must be a different array from t, whose elements are read
// after the first ones of inv are written. Doubles limit the loss of precision in the differences
// of products.
int tvrTransformInverse(float* inv, const float* t) {
    double det = (double)t[0] * t[3] - (double)t[2] * t[1];
    if (det > -1e-6 && det < 1e-6) {
        tvr__identity(inv);
        return 0;
    }
    double invdet = 1.0 / det;
    inv[0] = (float)(t[3] * invdet);
    inv[2] = (float)(-t[2] * invdet);
    inv[4] = (float)(((double)t[2] * t[5] - (double)t[3] * t[4]) * invdet);
    inv[1] = (float)(-t[1] * invdet);
    inv[3] = (float)(t[0] * invdet);
    inv[5] = (float)(((double)t[1] * t[4] - (double)t[0] * t[5]) * invdet);
    return 1;
}

void tvrTransformPoint(float* dx, float* dy, const float* t, float sx, float sy) {
    *dx = sx * t[0] + sy * t[2] + t[4];
    *dy = sx * t[1] + sy * t[3] + t[5];
}

// Combines with the current transform, unlike tvrSetTransform, which replaces it. A point maps to
// x' = a*x + c*y + e and y' = b*x + d*y + f.
void tvrTransform(TVRcontext* ctx, float a, float b, float c, float d, float e, float f) {
    float t[6] = {a, b, c, d, e, f};
    tvr__premultiply(tvr__getState(ctx)->transform, t);
}

void tvrTranslate(TVRcontext* ctx, float x, float y) {
    float t[6];
    tvrTransformTranslate(t, x, y);
    tvr__premultiply(tvr__getState(ctx)->transform, t);
}

// The angle is in radians and turns the x axis towards the y axis, which looks clockwise where y
// points down.
void tvrRotate(TVRcontext* ctx, float angle) {
    float cs = cosf(angle), sn = sinf(angle);
    float t[6] = {cs, sn, -sn, cs, 0.0f, 0.0f};
    tvr__premultiply(tvr__getState(ctx)->transform, t);
}

void tvrSkewX(TVRcontext* ctx, float angle) {
    float t[6] = {1.0f, 0.0f, tanf(angle), 1.0f, 0.0f, 0.0f};
    tvr__premultiply(tvr__getState(ctx)->transform, t);
}

void tvrSkewY(TVRcontext* ctx, float angle) {
    float t[6] = {1.0f, tanf(angle), 0.0f, 1.0f, 0.0f, 0.0f};
    tvr__premultiply(tvr__getState(ctx)->transform, t);
}

void tvrScale(TVRcontext* ctx, float x, float y) {
    float t[6];
    tvrTransformScale(t, x, y);
    tvr__premultiply(tvr__getState(ctx)->transform, t);
}

void tvrResetTransform(TVRcontext* ctx) {
    tvr__identity(tvr__getState(ctx)->transform);
}

void tvrSetTransform(TVRcontext* ctx, float a, float b, float c, float d, float e, float f) {
    float* t = tvr__getState(ctx)->transform;
    t[0] = a;
    t[1] = b;
    t[2] = c;
    t[3] = d;
    t[4] = e;
    t[5] = f;
}

// Colours.

TVRcolor tvrRGB(unsigned char r, unsigned char g, unsigned char b) {
    return tvrRGBA(r, g, b, 255);
}
TVRcolor tvrRGBf(float r, float g, float b) {
    return tvrRGBAf(r, g, b, 1.0f);
}

TVRcolor tvrRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    TVRcolor color;
    color.r = r / 255.0f;
    color.g = g / 255.0f;
    color.b = b / 255.0f;
    color.a = a / 255.0f;
    return color;
}

TVRcolor tvrRGBAf(float r, float g, float b, float a) {
    TVRcolor color;
    color.r = r;
    color.g = g;
    color.b = b;
    color.a = a;
    return color;
}

// Replaces the alpha and does not scale the one already in c; the colour is passed by value, so
// the caller's stays as it was.
TVRcolor tvrTransRGBA(TVRcolor c, unsigned char a) {
    c.a = a / 255.0f;
    return c;
}

TVRcolor tvrTransRGBAf(TVRcolor c, float a) {
    c.a = a;
    return c;
}

TVRcolor tvrLerpRGBA(TVRcolor c0, TVRcolor c1, float u) {
    TVRcolor cint;
    // Keeps the result between the two colours: a u of 1.5 gives c1, and a u of -1 gives c0.
    u = tvr__clampf(u, 0.0f, 1.0f);
    float oneminu = 1.0f - u;
    for (int i = 0; i < 4; i++)
        cint.rgba[i] = c0.rgba[i] * oneminu + c1.rgba[i] * u;
    return cint;
}

TVRcolor tvrHSL(float h, float s, float l) {
    return tvrHSLA(h, s, l, 255);
}

// Hue is in turns, not degrees, and saturation and lightness run from 0 to 1, while alpha is a
// byte. With h = 0, s = 1, l = 0.5, m2 is 1 and m1 is 0; the channels are sampled at 1/3, 0 and
// -1/3 and give 1, 0, 0, pure red.
TVRcolor tvrHSLA(float h, float s, float l, unsigned char a) {
    TVRcolor col;
    // fmodf keeps the sign of its argument, so a negative hue needs one more turn: -0.25 becomes
    // 0.75.
    h = fmodf(h, 1.0f);
    if (h < 0.0f)
        h += 1.0f;
    s = tvr__clampf(s, 0.0f, 1.0f);
    l = tvr__clampf(l, 0.0f, 1.0f);
    float m2 = l <= 0.5f ? (l * (1 + s)) : (l + s - l * s);
    float m1 = 2 * l - m2;
    col.r = tvr__clampf(tvr__hue(h + 1.0f / 3.0f, m1, m2), 0.0f, 1.0f);
    col.g = tvr__clampf(tvr__hue(h, m1, m2), 0.0f, 1.0f);
    col.b = tvr__clampf(tvr__hue(h - 1.0f / 3.0f, m1, m2), 0.0f, 1.0f);
    col.a = a / 255.0f;
    return col;
}

// Paints.

TVRpaint tvrLinearGradient(TVRcontext* ctx, float sx, float sy, float ex, float ey, TVRcolor icol, TVRcolor ocol) {
    // A box gradient far wider than any frame, whose near edge runs across the line.
    const float large = 1e5f;
    TVRpaint p;
    memset(&p, 0, sizeof(p));
    float dx = ex - sx, dy = ey - sy;
    const float d = sqrtf(dx * dx + dy * dy);
    // When the ends nearly coincide there is no direction to normalise, so the gradient is made to
    // run along y, avoiding a division by a length near zero.
    if (d > 0.0001f) {
        dx /= d;
        dy /= d;
    } else {
        dx = 0.0f;
        dy = 1.0f;
    }
    // The box's local y axis is laid along the line and its x axis across it, so the colour
    // changes only in the direction from start to end.
    p.transform[0] = dy;
    p.transform[1] = -dx;
    p.transform[2] = dx;
    p.transform[3] = dy;
    // The centre lies far behind the start, and the half height passes it by d/2, putting the edge
    // at the middle of the line. From x = 0 to 100, the centre is at -100000 and the half height
    // is 100050, so the edge is at 50 and the feather of 100 matches the length of the line.
    p.transform[4] = sx - dx * large;
    p.transform[5] = sy - dy * large;
    p.extent[0] = large;
    p.extent[1] = large + d * 0.5f;
    p.radius = 0.0f;
    p.feather = tvr__maxf(1.0f, d);
    p.innerColor = icol;
    p.outerColor = ocol;
    return p;
}

TVRpaint tvrRadialGradient(TVRcontext* ctx, float cx, float cy, float inr, float outr, TVRcolor icol, TVRcolor ocol) {
    TVRpaint p;
    // A circle is a box whose half size equals its corner radius. The edge goes midway between the
    // two radii and the feather is their distance: 20 and 60 give a radius of 40 with a feather of
    // 40, a band from 20 to 60.
    float r = (inr + outr) * 0.5f;
    float f = (outr - inr);
    memset(&p, 0, sizeof(p));
    tvr__identity(p.transform);
    p.transform[4] = cx;
    p.transform[5] = cy;
    p.extent[0] = r;
    p.extent[1] = r;
    p.radius = r;
    p.feather = tvr__maxf(1.0f, f);
    p.innerColor = icol;
    p.outerColor = ocol;
    return p;
}

// Takes the box by its corner and size but stores its centre and half size, the form that the
// other gradients use too. The feather is at least 1, so a value of 0 still gives a soft edge one
// unit wide.
TVRpaint tvrBoxGradient(TVRcontext* ctx, float x, float y, float w, float h, float r, float f, TVRcolor icol,
                        TVRcolor ocol) {
    TVRpaint p;
    memset(&p, 0, sizeof(p));
    tvr__identity(p.transform);
    p.transform[4] = x + w * 0.5f;
    p.transform[5] = y + h * 0.5f;
    p.extent[0] = w * 0.5f;
    p.extent[1] = h * 0.5f;
    p.radius = r;
    p.feather = tvr__maxf(1.0f, f);
    p.innerColor = icol;
    p.outerColor = ocol;
    return p;
}

TVRpaint tvrShadowGradient(TVRcontext* ctx, float x, float y, float w, float h, float r, float sigma, TVRcolor icol,
                           TVRcolor ocol) {
    TVRpaint p = tvrBoxGradient(ctx, x, y, w, h, r, 1.0f, icol, ocol);
    // Written after tvrBoxGradient because that call raises the feather to at least 1, whereas a
    // shadow's sigma may be smaller, down to 0. The reserved field marks the paint as a shadow.
    p.feather = sigma > 0.0f ? sigma : 0.0f;
    p.reserved = TVR_PAINT_SHADOW;
    return p;
}

TVRpaint tvrImagePattern(TVRcontext* ctx, float cx, float cy, float w, float h, float angle, int image, float alpha) {
    TVRpaint p;
    memset(&p, 0, sizeof(p));
    float cs = cosf(angle), sn = sinf(angle);
    p.transform[0] = cs;
    p.transform[1] = sn;
    p.transform[2] = -sn;
    p.transform[3] = cs;
    // The point cx, cy is the pattern's origin, about which it is rotated, and the extent holds
    // the full width and height, not the halves that the gradients store.
    p.transform[4] = cx;
    p.transform[5] = cy;
    p.extent[0] = w;
    p.extent[1] = h;
    p.image = image;
    // White leaves the image's own colours unchanged when they are multiplied by the paint; only
    // alpha has an effect.
    p.innerColor = p.outerColor = tvrRGBAf(1, 1, 1, alpha);
    return p;
}

void tvrFillColor(TVRcontext* ctx, TVRcolor color) {
    tvr__setPaintColor(&tvr__getState(ctx)->fillPaint, color);
}
void tvrStrokeColor(TVRcontext* ctx, TVRcolor color) {
    tvr__setPaintColor(&tvr__getState(ctx)->strokePaint, color);
}

// The paint is fixed in the coordinates current now: its transform is combined with the state's
// here, so later transform calls move shapes but not this paint. To make a gradient follow a
// shape, set the transform first.
void tvrFillPaint(TVRcontext* ctx, TVRpaint paint) {
    TVRrenderState* state = tvr__getState(ctx);
    state->fillPaint = paint;
    tvrTransformMultiply(state->fillPaint.transform, state->transform);
}

void tvrStrokePaint(TVRcontext* ctx, TVRpaint paint) {
    TVRrenderState* state = tvr__getState(ctx);
    state->strokePaint = paint;
    tvrTransformMultiply(state->strokePaint.transform, state->transform);
}

// Images.

int tvrCreateImageRGBA(TVRcontext* ctx, int w, int h, int imageFlags, const unsigned char* data) {
    return ctx->params.renderCreateTexture(ctx->params.backendData, TVR_TEXTURE_RGBA, w, h, imageFlags, data);
}

// Replaces the whole texture, so data must hold as many pixels as its current size; the caller
// passes no size to check against.
void tvrUpdateImage(TVRcontext* ctx, int image, const unsigned char* data) {
    int w = 0, h = 0;
    ctx->params.renderGetTextureSize(ctx->params.backendData, image, &w, &h);
    ctx->params.renderUpdateTexture(ctx->params.backendData, image, 0, 0, w, h, data);
}

void tvrUpdateImageRegion(TVRcontext* ctx, int image, int x, int y, int w, int h, const unsigned char* data) {
    ctx->params.renderUpdateTexture(ctx->params.backendData, image, x, y, w, h, data);
}

void tvrImageSize(TVRcontext* ctx, int image, int* w, int* h) {
    ctx->params.renderGetTextureSize(ctx->params.backendData, image, w, h);
}

void tvrDeleteImage(TVRcontext* ctx, int image) {
    ctx->params.renderDeleteTexture(ctx->params.backendData, image);
}

// Scissor.

namespace {

// Sets the scissor's rectangle (under the current transform) and pushes the scissor; its rounded part stays.
void tvr__scissorRect(TVRcontext* ctx, float x, float y, float w, float h) {
    TVRrenderState* state = tvr__getState(ctx);
    // Negative sizes become 0 and so give an empty scissor. A negative half extent would instead
    // read as no scissor at all.
    w = tvr__maxf(0.0f, w);
    h = tvr__maxf(0.0f, h);
    float cx = x + w * 0.5f, cy = y + h * 0.5f;
    const float* c = state->transform;
    state->scissor.transform[0] = c[0];
    state->scissor.transform[1] = c[1];
    state->scissor.transform[2] = c[2];
    state->scissor.transform[3] = c[3];
    // The scissor is kept as a centre, axes and half sizes, so it can be rotated or skewed. For a
    // rectangle at 10, 20 of 100 x 40 under a pure translation by 5, 5, the centre 60, 40 is
    // stored as 65, 45 with extents 50 and 20.
    state->scissor.transform[4] = cx * c[0] + cy * c[2] + c[4];
    state->scissor.transform[5] = cx * c[1] + cy * c[3] + c[5];
    state->scissor.extent[0] = w * 0.5f;
    state->scissor.extent[1] = h * 0.5f;
    TVRscissor* entry = tvr__pushScissorEntry(ctx);
    if (entry != nullptr)
        *entry = state->scissor;
}

} // namespace

// Replaces the current scissor, rounded part included, with a plain rectangle. The rounded fields
// are cleared first because tvr__scissorRect pushes the scissor as it then stands. Undo it with
// tvrPopScissor.
void tvrScissor(TVRcontext* ctx, float x, float y, float w, float h) {
    TVRscissor& s = tvr__getState(ctx)->scissor;
    memset(s.roundTransform, 0, sizeof s.roundTransform);
    memset(s.roundRadii, 0, sizeof s.roundRadii);
    s.roundExtent[0] = -1.0f;
    s.roundExtent[1] = -1.0f;
    tvr__scissorRect(ctx, x, y, w, h);
}

// Narrows the current scissor to its overlap with the rectangle and pushes the result. The overlap
// is taken in the current coordinates; if the earlier scissor is rotated against them, its
// bounding box is used, so the result may cover more than the exact overlap.
void tvrIntersectScissor(TVRcontext* ctx, float x, float y, float w, float h) {
    TVRrenderState* state = tvr__getState(ctx);
    if (state->scissor.extent[0] < 0) {
        tvrScissor(ctx, x, y, w, h);
        return;
    }
    float pxform[6], invxorm[6];
    memcpy(pxform, state->scissor.transform, sizeof(float) * 6);
    float ex = state->scissor.extent[0];
    float ey = state->scissor.extent[1];
    tvrTransformInverse(invxorm, state->transform);
    // Turns the earlier scissor's transform into one relative to the current coordinates: out to
    // the frame first, then back through the inverse of the current transform.
    tvrTransformMultiply(pxform, invxorm);
    // Half sizes of the box around the transformed rectangle. With half sizes 50 and 25 turned by
    // 90 degrees, tex is 25 and tey 50.
    float tex = ex * fabsf(pxform[0]) + ey * fabsf(pxform[2]);
    float tey = ex * fabsf(pxform[1]) + ey * fabsf(pxform[3]);
    float ax = pxform[4] - tex, ay = pxform[5] - tey, aw = tex * 2, ah = tey * 2;
    float minx = tvr__maxf(ax, x);
    float miny = tvr__maxf(ay, y);
    float maxx = tvr__minf(ax + aw, x + w);
    float maxy = tvr__minf(ay + ah, y + h);
    // Rectangles that do not meet give a negative difference, which is cut to 0 and so clips
    // everything. With a scissor of 0, 0, 100, 50 and a new one of 80, 20, 50, 50, the result is
    // 80, 20, 20, 30.
    tvr__scissorRect(ctx, minx, miny, tvr__maxf(0.0f, maxx - minx), tvr__maxf(0.0f, maxy - miny));
}

// Clears the scissor of the current state but leaves the stack's entries in place.
void tvrResetScissor(TVRcontext* ctx) {
    TVRrenderState* state = tvr__getState(ctx);
    memset(&state->scissor, 0, sizeof(state->scissor));
    state->scissor.extent[0] = -1.0f;
    state->scissor.extent[1] = -1.0f;
    state->scissor.roundExtent[0] = -1.0f;
    state->scissor.roundExtent[1] = -1.0f;
}

// Clips to the overlap of the rectangles and adds one rounded box. Even entries of radii are
// horizontal and odd ones vertical, a pair for each corner in order round the box. One rounded box
// is kept at a time: a later one with radii takes the place of the earlier.
void tvrIntersectRoundedScissor(TVRcontext* ctx, float x, float y, float w, float h, const float radii[8]) {
    tvrIntersectScissor(ctx, x, y, w, h);
    // The plain scissor is already pushed at this point, so an empty rectangle still has its entry
    // for the matching tvrPopScissor. The negated test also catches sizes that are not numbers.
    if (ctx->scissorCount == 0 || !(w > 0.0f && h > 0.0f))
        return;
    // Radii scaled down together where two on a side pass its length, as for a rounded box.
    float f = 1.0f;
    // For a width of 100 with two radii of 80 along one side, the sum is 160 and f becomes 0.625,
    // making each radius 50. The smallest factor is used for all eight, which keeps the corners in
    // proportion.
    const float sides[4] = {radii[0] + radii[2], radii[4] + radii[6], radii[1] + radii[7], radii[3] + radii[5]};
    const float lengths[4] = {w, w, h, h};
    bool any = false;
    for (int i = 0; i < 4; ++i)
        if (sides[i] > lengths[i])
            f = tvr__minf(f, lengths[i] / sides[i]);
    TVRrenderState* state = tvr__getState(ctx);
    TVRscissor& s = state->scissor;
    for (int i = 0; i < 8; ++i) {
        // Negative, huge or not-a-number radii count as square corners, since each fails one of
        // the two comparisons.
        const float r = radii[i] > 0.0f && radii[i] < 1e30f ? radii[i] * f : 0.0f;
        s.roundRadii[i] = r;
        any = any || r > 0.0f;
    }
    if (!any)
        return;
    const float* c = state->transform;
    const float cx = x + w * 0.5f, cy = y + h * 0.5f;
    // The rounded box is stored with the full rectangle passed in, not the narrowed overlap, so
    // its corners stay where the caller put them even when the plain scissor cuts some of them
    // off.
    s.roundTransform[0] = c[0];
    s.roundTransform[1] = c[1];
    s.roundTransform[2] = c[2];
    s.roundTransform[3] = c[3];
    s.roundTransform[4] = cx * c[0] + cy * c[2] + c[4];
    s.roundTransform[5] = cx * c[1] + cy * c[3] + c[5];
    s.roundExtent[0] = w * 0.5f;
    s.roundExtent[1] = h * 0.5f;
    // The entry was pushed before the rounded part was known, so it is written again; otherwise a
    // later pop back to it would restore the scissor without its corners.
    ctx->scissorStack[ctx->scissorCount - 1] = s;
}

// The top entry is the scissor in force, so it is dropped and the one beneath it becomes current.
// Popping the last entry turns scissoring off, and popping an empty stack changes nothing.
void tvrPopScissor(TVRcontext* ctx) {
    if (ctx->scissorCount == 0)
        return;
    ctx->scissorCount--;
    TVRrenderState* state = tvr__getState(ctx);
    if (ctx->scissorCount == 0) {
        tvrResetScissor(ctx);
        return;
    }
    state->scissor = ctx->scissorStack[ctx->scissorCount - 1];
}

} // extern "C"
