#include "core/loadlib/DllMgr.h"

#include "core/helper/Log.h"

#include <dlfcn.h>

namespace tovri {
namespace dllmgr {

DllHandle loadDllHandle(const char* path) {
    DllHandle h;
    if (!path || !*path)
        return h;
    h.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h.handle) {
        const char* why = dlerror();
        TW_LOGD("loadDllHandle %s failed: %s", path, why ? why : "");
    }
    return h;
}

void* getDllExport(DllHandle& handle, const char* name) {
    if (!handle.handle || !name)
        return nullptr;
    return dlsym(handle.handle, name);
}

void freeDllHandle(DllHandle& handle) {
    if (handle.handle)
        dlclose(handle.handle);
    handle.handle = nullptr;
}

} // namespace dllmgr
} // namespace tovri
