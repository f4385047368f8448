#pragma once
// The plug-in layer's internal registry and checks, shared by the exported calls.

#include "IPluginImp.h"
#include "TwKit.h"
#include "common/private/stringT.h"
#include "bx/mutex.h"

#include <cstdint>
#include <unordered_map>

namespace tovri {
class H5Window;
}

namespace tw_plugin {

class TwWindow;

// The layer is started (set by twStartup, cleared by twShutdown).
bool& beInit();
bool twStartupInner(IPluginImp* plugin, const char* writablePath, const char* externalAgent, bool withExtension);
void debugTrace(const char* tag, const char* text);

// The view registry: view id -> view object (owned), under pluginViewLock().
std::unordered_map<uint64_t, TwWindow*>& mapView();
bx::Mutex& pluginViewLock();
// Empties the registry (entries of an earlier run are dropped, not deleted).
void clearViewRegistry();
// Logs "FindViewFromMap not found view handle %d" on a miss.
TwWindow* findTwWinFromMap(uint32_t view);
// No log line.
tovri::H5Window* findH5WindowFromMap(uint32_t view);
// Closes and deletes the view and erases it; false (logged) when it is not registered.
bool deleteViewFromMap(uint32_t view);

// Serves the headless script machines (global thread).
void runInBgThread();

// Splits url at the first "#__TwExtConfig=": config gets the tail (empty without the marker).
void parseTwExtConfig(tovri::stringT& url, tovri::stringT& config);
// The hot-update start message, its texts escaped as JSON strings.
tovri::stringT hotUpdateMessage(uint32_t vm, const ::TwAppLoadArg& arg);

// Host-file loads of a view (the loader is registered by twViewCreate).
void checkLoadedTask(int windowId);
void stopAllFileLoad(int windowId);

} // namespace tw_plugin
