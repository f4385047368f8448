#pragma once
// The registry between the plug-in layer and the render managers: the registered managers and every live render
// with the manager that made it. Started by twStartup and stopped by twShutdown (one host thread); renders are
// made and destroyed on view threads.

#include "tvr/render/TwRenderProxy.h"

class TwRenderWrapper {
public:
    static void startup();
    static void shutdown();
    static bool isStartup();

    // The render of the best-scoring manager for the device's render type (0 or no device: 0x40), or null.
    static TwRenderProxy* createRender(int viewId, const tovri::TwViewDeviceParam* device, int width, int height);
    // 0, or -1 for an unknown render / a nonzero manager code.
    static int destroyRender(TwRenderProxy* render);

    static int getRenderCount();
    static const char* getRenderName(int index);
    static int setFontDefaultName(int index, const char* name);
    static const char* getFontDefaultName(int index);
    static int addFontByBuffer(int index, const char* name, const char* buffer, unsigned long size);
    static int addFontByPath(int index, const char* name, const char* path, bool flag);

    // For tests: registers an extra manager (the wrapper owns it); only while started.
    static void registerManager(TwRenderContainerProxy* manager);
};
