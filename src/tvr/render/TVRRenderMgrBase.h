#pragma once
// The engine's base render manager: the list of live renders, the font manager's start and stop, and the font
// settings a host gives through the manager. It makes no renders itself.

#include "bx/mutex.h"
#include "common/private/stringT.h"
#include "tvr/render/TwRenderProxy.h"

#include <vector>

namespace tovri {

class TVRRenderBase;

class TVRRenderMgrBase : public TwRenderContainerProxy {
public:
    // Starts the font manager.
    TVRRenderMgrBase();
    // Stops the font manager; renders still listed are reported, not deleted.
    ~TVRRenderMgrBase() override;

    const char* renderName() override { return "TvrRender"; }
    const char* renderVersion() override { return "1.0"; }
    int onInit() override;
    int onBeginFrame() override { return 0; }
    int onEndFrame() override { return 0; }
    int onUnInit() override;
    int setFontDefaultName(const char* family) override;
    const char* getFontDefaultName() override;
    int addFontByBuffer(const char* family, const char* bytes, unsigned long long length) override;
    int addFontByPath(const char* family, const char* path, bool flag) override;
    TwRenderProxy* createRender(int, const TwViewDeviceParam*, int, int) override { return nullptr; }
    bool checkRenderValid(TwRenderProxy* render) override;
    int destroyRender(TwRenderProxy* render) override;
    int renderSupport(int) override { return 0; }

    void addRender(TVRRenderBase* render);
    size_t renderCount();

protected:
    std::vector<TwRenderProxy*> mRenders;
    bx::Mutex mRendersLock;
    // The text getFontDefaultName hands out, valid until the next call.
    stringT mDefaultFontName;
};

} // namespace tovri
