/*
 * Puts the shared drawing code of TVRRenderBase on a Metal context and keeps track of which
 * rectangles of the layer have changed. A frame is recorded between onPrePaint and onEndPaint;
 * renderFrameDrew then renders it and stores the changed rectangles, which damagedRect and
 * damagedRects report under mDamageLock. Frame buffers are listed so that drawImage can tell their
 * handles from ordinary images. The manager at the end creates the render, gives it its context
 * and registers it for destroyRender.
 */
#include "tvr/render/metal/TwMetalRender.h"

#include "platform/metal/mtvr.h"
#include "platform/metal/mtvr_report.h"

#include <algorithm>
#include <cstdint>

TwMetalRender::TwMetalRender(int id, TwRenderContainerProxy* owner, const tovri::TwViewDeviceParam* params)
    : TVRRenderBase(id, owner, params) {}

// The base destructor runs after this body, so the pointer is cleared to keep it from seeing a
// context already deleted.
TwMetalRender::~TwMetalRender() {
    if (mTVRContext != nullptr)
        tvrDeleteMTL(mTVRContext);
    mTVRContext = nullptr;
}

void TwMetalRender::onPrePaint() {
    if (mTVRContext == nullptr)
        return;
    // The frame begun now replaces one not rendered yet: the textures it drew with need not be kept.
    mtvrDropFrame(mTVRContext);
    TVRRenderBase::onPrePaint();
}

// The clear colour has alpha 0, so it is fully transparent. The ratio flag is dropped last, once a
// frame has been painted at the current ratio; without a context it stays set.
void TwMetalRender::onEndPaint(int flags) {
    if (mTVRContext == nullptr)
        return;
    mtvrClearWithColor(mTVRContext, tvrRGBA(255, 255, 255, 0));
    TVRRenderBase::onEndPaint(flags);
    mRatioChanged = false;
}

void TwMetalRender::renderFrame() {
    renderFrameDrew();
}

bool TwMetalRender::renderFrameDrew() {
    if (mTVRContext == nullptr)
        return false;
    int got[kDamageRects * 4];
    int n = 0;
    const bool drew = mtvrRenderFrameRects(mTVRContext, got, kDamageRects, &n) != 0;
    // The layer as this render saw it (on the thread that renders, where the host changes the record): the
    // rectangles kept, also those of renders before into a larger layer, are cut to it.
    int w = 0, h = 0;
    mtvrTargetSize(mTVRContext, &w, &h);
    // Taken only after the rendering call, so a thread asking for the damage does not wait for the
    // frame to be rendered.
    std::lock_guard<std::mutex> lock(mDamageLock);
    int boxes[kDamageRects + 1][4];
    int kept = 0;
    // Turns x, y, width, height into left, top, right, bottom and cuts it to the layer: in a layer
    // of 100 by 50, the rectangle 90, 10, 30, 20 becomes the box 90, 10, 100, 30, stored below as
    // 90, 10, 10, 20. std::clamp needs w and h not to be negative.
    auto keep = [&](const int* r) {
        const int b[4] = {std::clamp(r[0], 0, w), std::clamp(r[1], 0, h), std::clamp(r[0] + r[2], 0, w),
                          std::clamp(r[1] + r[3], 0, h)};
        mtvr::joinBoxes(boxes, &kept, kDamageRects, b);
    };
    // If the host has asked since the last drawn frame, the old rectangles are left out and only
    // the new ones remain. If it has not, both are joined, so a host that skips a few frames still
    // learns of all their changes.
    if (drew) {
        // Each render's rectangles join those of the renders since the host last asked.
        if (mDamageKnown && !mDamageAsked)
            for (int i = 0; i < mRectCount; i++)
                keep(mRects[i]);
        mDamageAsked = false;
        mDamageKnown = true;
        for (int i = 0; i < n; i++)
            keep(&got[4 * i]);
    } else {
        // Nothing was drawn, so the earlier rectangles stay, cut to the current layer, and the two
        // flags keep their values.
        for (int i = 0; i < mRectCount; i++)
            keep(mRects[i]);
    }
    mRectCount = kept;
    for (int i = 0; i < kept; i++) {
        const int r[4] = {boxes[i][0], boxes[i][1], boxes[i][2] - boxes[i][0], boxes[i][3] - boxes[i][1]};
        std::copy(r, r + 4, mRects[i]);
    }
    return drew;
}

// Replaces the inherited version, which paints an empty frame; here the screen is stopped instead
// and nothing is painted.
void TwMetalRender::clearRender() {
    stopScreen();
}

void TwMetalRender::stopScreen() {
    if (mTVRContext != nullptr)
        mtvrStopScreen(mTVRContext);
}

// The flag is sticky until a paint ends. While mRatio is 0 a new ratio is no change: going from 0
// to 2 leaves the flag clear, 2 to 3 sets it, and going back to 2 before painting does not clear
// it.
void TwMetalRender::resetScale(float pixelRatio) {
    mRatioChanged = mRatioChanged || (pixelRatio != mRatio && mRatio != 0.0f);
    mRatio = pixelRatio;
    TVRRenderBase::resetScale(pixelRatio);
}

bool TwMetalRender::repaintDue() {
    return mTVRContext != nullptr && (mRatioChanged || mtvrRepaintDue(mTVRContext) != 0);
}

unsigned TwMetalRender::atlasMoves() const {
    return mTVRContext != nullptr ? mTVRContext->atlasMoves : 0u;
}

void TwMetalRender::holdDevice(bool hold) {
    if (mTVRContext == nullptr)
        return;
    if (hold)
        mtvrHoldDevice(mTVRContext);
    else
        mtvrReleaseDevice(mTVRContext);
}

// The kept box drawings are dropped as well, so that the next paint builds them anew instead of
// replaying them; this happens even without a context.
void TwMetalRender::repaintAll() {
    dropDrawMemos();
    if (mTVRContext != nullptr)
        mtvrRepaintAll(mTVRContext);
}

// Gives the one rectangle around the whole list: 0, 0, 10, 10 and 20, 5, 10, 10 give 0, 0, 30, 15.
// It returns false, leaving out4 untouched, until a frame has been drawn; an empty list after that
// gives four zeros and true.
bool TwMetalRender::damagedRect(int* out4) {
    std::lock_guard<std::mutex> lock(mDamageLock);
    if (!mDamageKnown)
        return false;
    int b[4] = {0, 0, 0, 0};
    for (int i = 0; i < mRectCount; i++) {
        const int* r = mRects[i];
        if (i == 0) {
            b[0] = r[0];
            b[1] = r[1];
            b[2] = r[0] + r[2];
            b[3] = r[1] + r[3];
            continue;
        }
        b[0] = std::min(b[0], r[0]);
        b[1] = std::min(b[1], r[1]);
        b[2] = std::max(b[2], r[0] + r[2]);
        b[3] = std::max(b[3], r[1] + r[3]);
    }
    const int r[4] = {b[0], b[1], b[2] - b[0], b[3] - b[1]};
    std::copy(r, r + 4, out4);
    mDamageAsked = true;
    return true;
}

// Returns -1 until a frame has been drawn, otherwise the number of rectangles, each written as x,
// y, width, height. The caller's array needs room for 4 * capacity ints. The stored list is not
// changed, so asking again before the next render gives the same answer.
int TwMetalRender::damagedRects(int* rects, int capacity) {
    std::lock_guard<std::mutex> lock(mDamageLock);
    if (!mDamageKnown)
        return -1;
    int boxes[kDamageRects + 1][4];
    int kept = 0;
    for (int i = 0; i < mRectCount && capacity > 0; i++) {
        const int* r = mRects[i];
        const int b[4] = {r[0], r[1], r[0] + r[2], r[1] + r[3]};
        // The boxes are joined again because the caller's capacity may be below kDamageRects, the
        // limit they were stored under.
        mtvr::joinBoxes(boxes, &kept, std::min(capacity, int(kDamageRects)), b);
    }
    for (int i = 0; i < kept && rects != nullptr; i++) {
        rects[4 * i] = boxes[i][0];
        rects[4 * i + 1] = boxes[i][1];
        rects[4 * i + 2] = boxes[i][2] - boxes[i][0];
        rects[4 * i + 3] = boxes[i][3] - boxes[i][1];
    }
    mDamageAsked = true;
    return kept;
}

void TwMetalRender::beginFrame(int width, int height) {
    if (mTVRContext != nullptr)
        tvrBeginFrame(mTVRContext, float(width), float(height));
}

void TwMetalRender::resetSize(int width, int height) {
    mWidth = width;
    mHeight = height;
}

tovri::IHFFrameBuffer* TwMetalRender::createFrameBufferInternal(void* context, int width, int height, int) {
    MTVRframebuffer* fb =
        mtvrCreateFramebuffer(static_cast<TVRcontext*>(context), width, height, TVR_IMAGE_REPEATX | TVR_IMAGE_REPEATY);
    if (fb != nullptr)
        mFrameBuffers.push_back(fb);
    return reinterpret_cast<tovri::IHFFrameBuffer*>(fb);
}

// Null means back to the screen. The off-screen flag is set first, so it is also reset when there
// is no context to bind.
void TwMetalRender::bindFrameBuffer(tovri::IHFFrameBuffer* frameBuffer) {
    setDrawingOffScreen(frameBuffer != nullptr);
    if (frameBuffer == nullptr) {
        if (mTVRContext != nullptr)
            mtvrBindScreen(mTVRContext);
        return;
    }
    mtvrBindFramebuffer(reinterpret_cast<MTVRframebuffer*>(frameBuffer));
}

void TwMetalRender::deleteFrameBuffer(tovri::IHFFrameBuffer* frameBuffer) {
    MTVRframebuffer* fb = reinterpret_cast<MTVRframebuffer*>(frameBuffer);
    // Taken off the list before it is deleted, so that drawImage no longer matches this handle and
    // reads its image.
    mFrameBuffers.erase(std::remove(mFrameBuffers.begin(), mFrameBuffers.end(), fb), mFrameBuffers.end());
    mtvrDeleteFramebuffer(fb);
}

void TwMetalRender::drawImage(unsigned long long image, const tovri::position& dst, const tovri::matrix& m,
                              const tovri::position& src, const tovri::size& imageSize,
                              const tovri::BorderRadiuses& radii, bool flag) {
    // A frame buffer's handle is its address, so the number is compared with the listed ones
    // before anything is read through it; other numbers go to the base as ordinary images.
    for (MTVRframebuffer* fb : mFrameBuffers)
        if (reinterpret_cast<uintptr_t>(fb) == uintptr_t(image)) {
            drawTexture(fb->image, dst, m, src, imageSize, radii, flag);
            return;
        }
    TVRRenderBase::drawImage(image, dst, m, src, imageSize, radii, flag);
}

int TwMetalRenderMgr::renderSupport(int renderType) {
    return (renderType & tovri::TwRenderType_metal) != 0 ? 80 : 0;
}

TwRenderProxy* TwMetalRenderMgr::createRender(int renderId, const tovri::TwViewDeviceParam* param, int width,
                                              int height) {
    if (param == nullptr || (param->renderType & tovri::TwRenderType_metal) == 0)
        return nullptr;
    TwMetalRender* render = new TwMetalRender(renderId, this, param);
    render->resetSize(width, height);
    render->resetScale(param->scale > 0.0f ? param->scale : 1.0f);
    // The context comes after size and scale, and the render is listed last, when it is fully set
    // up. The manager then holds it until destroyRender.
    render->setContext(tvrCreateMTL(
        param->layer, MTVR_ANTIALIAS | MTVR_STENCIL_STROKES | MTVR_DEBUG | MTVR_DAMAGE | MTVR_RECORD, param->scale));
    addRender(render);
    return render;
}
