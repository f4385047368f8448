#pragma once
// The built-in render manager and its render on the Metal back-end kit (here the CPU device of
// platform/metal): the device parameters' layer names the host's pixel buffer. A paint records the frame; the
// render rasterises the frame painted last into the layer, redrawing only the rows that changed since the frame
// rendered before (the layer keeps its pixels). The render is used on its view's thread; renderFrame and
// damagedRect may also come from one render thread (the device and the rectangle have their locks).

#include "tvr/render/TVRRenderBase.h"
#include "tvr/render/TVRRenderMgrBase.h"

#include <mutex>
#include <vector>

struct MTVRframebuffer;

class TwMetalRender : public tovri::TVRRenderBase {
public:
    TwMetalRender(int id, TwRenderContainerProxy* owner, const tovri::TwViewDeviceParam* params);
    // Deletes the context with its textures and fonts.
    ~TwMetalRender() override;

    void onPrePaint() override;
    // Records the frame, to be cleared to transparent black and drawn by renderFrame.
    void onEndPaint(int flags) override;
    // Rasterises the frame painted last, if not yet (on the view's thread or a render thread).
    void renderFrame() override;
    // renderFrame: true when it drew a frame (one was painted since the render before).
    bool renderFrameDrew();
    // The layer is not written again (stopScreen): it is the host's once no render runs.
    void clearRender() override;
    // From any thread: no flush or render writes the layer any more; a render in progress stops before its next
    // drawing call.
    void stopScreen();
    void beginFrame(int width, int height) override;
    void resetSize(int width, int height) override;
    tovri::IHFFrameBuffer* createFrameBufferInternal(void* context, int width, int height, int flags) override;
    void bindFrameBuffer(tovri::IHFFrameBuffer* frameBuffer) override;
    void deleteFrameBuffer(tovri::IHFFrameBuffer* frameBuffer) override;
    // A handle is an image of this render or one of its frame buffers.
    void drawImage(unsigned long long image, const tovri::position& dst, const tovri::matrix& m,
                   const tovri::position& src, const tovri::size& imageSize, const tovri::BorderRadiuses& radii,
                   bool flag) override;

    void resetScale(float pixelRatio) override;
    // The next frame is painted whole, its box drawings built afresh (none replayed from the last paint).
    void repaintAll();
    // While held, a render on another thread waits (the paints of one frame are rendered as the last of them).
    void holdDevice(bool hold);
    // Moves to a new glyph atlas so far (a frame whose text began in the old atlas draws differently from the next).
    unsigned atlasMoves() const;
    // A frame was painted and the next one draws whole by itself: a new pixel ratio, layer buffer or size.
    bool repaintDue();
    // The layer pixels that the renders since the rectangle was last asked for (before: since the render began)
    // changed or may have changed (x, y, width, height); false before a frame was rendered. Asked again before a
    // render that draws, the same rectangle.
    bool damagedRect(int* out4);
    // The same pixels as at most capacity (up to kDamageRects) rectangles that do not overlap, x, y, width, height
    // each: their number (0: none changed), or -1 before a frame was rendered. Counts as asking.
    int damagedRects(int* rects, int capacity);
    static constexpr int kDamageRects = 4;

    void setContext(TVRcontext* context) { mTVRContext = context; }

private:
    std::vector<MTVRframebuffer*> mFrameBuffers;
    float mRatio = 0.0f;
    bool mRatioChanged = false;
    std::mutex mDamageLock;           // the rectangles, between the render thread and the view's
    int mRects[kDamageRects][4] = {}; // x, y, width, height
    int mRectCount = 0;
    bool mDamageKnown = false;
    bool mDamageAsked = false;
};

class TwMetalRenderMgr : public tovri::TVRRenderMgrBase {
public:
    const char* renderName() override { return "TVRMetalRender"; }
    const char* renderVersion() override { return "1.0"; }
    // 80 for render types with the Metal bit (0x40), else 0.
    int renderSupport(int renderType) override;
    TwRenderProxy* createRender(int renderId, const tovri::TwViewDeviceParam* param, int width, int height) override;
};
