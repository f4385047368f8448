#pragma once
// The plug-in layer's internal registry and checks, shared by the exported calls.

#include "IPluginImp.h"

namespace tw_plugin {

// The layer is started (set by twStartup, cleared by twShutdown).
bool& beInit();
bool twStartupInner(IPluginImp* plugin, const char* writablePath, const char* externalAgent, bool withExtension);
// Empties the view registry (entries of an earlier run are dropped).
void clearViewRegistry();
// Serves the headless script machines (global thread).
void runInBgThread();
void debugTrace(const char* tag, const char* text);

} // namespace tw_plugin
