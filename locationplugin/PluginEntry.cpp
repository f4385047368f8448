// +[lunapi_register_HURVLbsPlugin_v2 initlib:]: the addon entry of the plug-in.
#include "CoreLocation.h"
#include "HURVTOVCore.h"
#include "JSInterface/JSLbsInterface.h"

#include <mutex>

namespace {

// At the engine's shut-down: no location worker outlives it, and no window's state stays.
void shutdownPlugin() {
    corelocation::CLLocationManager::stopAllRequests();
    forgetLbsWindows();
}

} // namespace

extern "C" __attribute__((visibility("default"))) void lunapi_register_HURVLbsPlugin_v2_initlib(void* table) {
    lunapi_init(table);
    corelocation::CLLocationManager::setMainThreadRunner(&HURVTOVThreadUtils::runInMainThread);
    static std::once_flag hooked;
    std::call_once(hooked, [] { HURVTOVThreadUtils::atShutdown(&shutdownPlugin); });
    registerJSLbsInterface();
}
