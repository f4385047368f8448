// +[lunapi_register_HURVLbsPlugin_v2 initlib:]: the addon entry of the plug-in.
#include "CoreLocation.h"
#include "HURVTOVCore.h"
#include "JSInterface/JSLbsInterface.h"

extern "C" __attribute__((visibility("default"))) void lunapi_register_HURVLbsPlugin_v2_initlib(void* table) {
    lunapi_init(table);
    corelocation::CLLocationManager::setMainThreadRunner(&HURVTOVThreadUtils::runInMainThread);
    registerJSLbsInterface();
}
