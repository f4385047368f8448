#include "tvr/render/metal/TwMetalRender.h"

#include "platform/metal/mtvr.h"

#include <algorithm>
#include <cstdint>

TwMetalRender::TwMetalRender(int id, TwRenderContainerProxy* owner, const tovri::TwViewDeviceParam* params)
    : TVRRenderBase(id, owner, params) {}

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

void TwMetalRender::onEndPaint(int flags) {
    if (mTVRContext == nullptr)
        return;
    mtvrClearWithColor(mTVRContext, tvrRGBA(255, 255, 255, 0));
    TVRRenderBase::onEndPaint(flags);
    mRatioChanged = false;
}

void TwMetalRender::renderFrame() {
    int r[4];
    if (mTVRContext == nullptr || mtvrRenderFrameDamage(mTVRContext, &r[0], &r[1], &r[2], &r[3]) == 0)
        return;
    std::lock_guard<std::mutex> lock(mDamageLock);
    const bool fresh = !mDamageKnown || mDamageAsked;
    mDamageAsked = false;
    mDamageKnown = true;
    const bool none = r[2] <= 0 || r[3] <= 0;
    if (fresh || mDamage[2] <= 0 || mDamage[3] <= 0) {
        std::copy(r, r + 4, mDamage);
        return;
    }
    if (none)
        return;
    const int x1 = std::max(mDamage[0] + mDamage[2], r[0] + r[2]), y1 = std::max(mDamage[1] + mDamage[3], r[1] + r[3]);
    mDamage[0] = std::min(mDamage[0], r[0]);
    mDamage[1] = std::min(mDamage[1], r[1]);
    mDamage[2] = x1 - mDamage[0];
    mDamage[3] = y1 - mDamage[1];
}

void TwMetalRender::clearRender() {
    TwRenderProxy::clearRender();
    renderFrame();
}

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

void TwMetalRender::repaintAll() {
    dropDrawMemos();
    if (mTVRContext != nullptr)
        mtvrRepaintAll(mTVRContext);
}

bool TwMetalRender::damagedRect(int* out4) {
    std::lock_guard<std::mutex> lock(mDamageLock);
    if (!mDamageKnown)
        return false;
    std::copy(mDamage, mDamage + 4, out4);
    mDamageAsked = true;
    return true;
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
    mFrameBuffers.erase(std::remove(mFrameBuffers.begin(), mFrameBuffers.end(), fb), mFrameBuffers.end());
    mtvrDeleteFramebuffer(fb);
}

void TwMetalRender::drawImage(unsigned long long image, const tovri::position& dst, const tovri::matrix& m,
                              const tovri::position& src, const tovri::size& imageSize,
                              const tovri::BorderRadiuses& radii, bool flag) {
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
    render->setContext(tvrCreateMTL(
        param->layer, MTVR_ANTIALIAS | MTVR_STENCIL_STROKES | MTVR_DEBUG | MTVR_DAMAGE | MTVR_RECORD, param->scale));
    addRender(render);
    return render;
}
