#pragma once
// A built-in render as the plug-in layer sees it (a drawing interface with five more operations), and the
// render-manager interface that builds such renders for views without a drawing interface of their own.

#include "IHostDraw.h"
#include "TwViewDeviceParam.h"

class TwRenderProxy : public tovri::IHostDraw {
public:
    // New view size in logical pixels.
    virtual void resetSize(int width, int height) = 0;
    virtual void resetScale(float pixelRatio) {}
    // Paints an empty frame.
    virtual void clearRender() {
        onPrePaint();
        onEndPaint(0);
    }
    // Submits the frame painted last; the one operation that may come from a render thread (the built-in render
    // rasterises there while the view thread ticks; its device keeps the two apart).
    virtual void renderFrame() {}
    // The render was initialised again.
    virtual void updatedRender() {}
};

class TwRenderContainerProxy {
public:
    virtual ~TwRenderContainerProxy() = default;

    virtual const char* renderName() = 0;
    virtual const char* renderVersion() = 0;
    // 0 on success.
    virtual int onInit() = 0;
    virtual int onBeginFrame() = 0;
    virtual int onEndFrame() = 0;
    virtual int onUnInit() = 0;
    virtual int setFontDefaultName(const char* family) = 0;
    virtual const char* getFontDefaultName() = 0;
    // 0, or -1 for a missing name, bytes or length.
    virtual int addFontByBuffer(const char* family, const char* bytes, unsigned long long length) = 0;
    virtual int addFontByPath(const char* family, const char* path, bool flag) = 0;
    // Null when the manager cannot make a render for the device.
    virtual TwRenderProxy* createRender(int renderId, const tovri::TwViewDeviceParam* param, int width, int height) = 0;
    virtual bool checkRenderValid(TwRenderProxy* render) = 0;
    // 0, or -1 for a render the manager does not list.
    virtual int destroyRender(TwRenderProxy* render) = 0;
    // Support score for the render-type flags; 0 for none.
    virtual int renderSupport(int renderType) = 0;
};
