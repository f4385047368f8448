// The view registry of the plug-in layer.
#include "plugin/src/TwPlugin.h"

namespace tw_plugin {

void clearViewRegistry() {}

void runInBgThread() {}

} // namespace tw_plugin
