/*
 * Keeps a list of opening strategies and a map from each opened handle to the strategy that opened
 * it. loadDllHandle tries the strategies in list order and files the handle; freeDllHandle and
 * getDllExport look the handle up in that map first, so a handle opened elsewhere is refused.
 * getCurrentModuleExport bypasses both and searches the whole process.
 */
#include "core/loadlib/DllMgr.h"

#include "core/helper/Log.h"

#include <dlfcn.h>
#include <list>
#include <map>

namespace tovri {
namespace dllmgr {

namespace {

TwDllProcess* default_process_s() {
    static TwDefaultProcess* process = new TwDefaultProcess();
    return process;
}

// Made on first use with the default strategy at its front, so a static initialiser elsewhere that opens a
// library finds it.
std::list<TwDllProcess*>& ProcessList_() {
    static std::list<TwDllProcess*>* list_process_s = new std::list<TwDllProcess*>{default_process_s()};
    return *list_process_s;
}

std::map<void*, TwDllProcess*>& ProcessMap_() {
    static std::map<void*, TwDllProcess*>* map_process_s = new std::map<void*, TwDllProcess*>();
    return *map_process_s;
}

} // namespace

void* TwDefaultProcess::loadDllHandle(const char* path) {
    if (!path || !*path)
        return nullptr;
    void* handle = dlopen(path, RTLD_NOLOAD | RTLD_LOCAL | RTLD_LAZY);
    if (!handle)
        handle = dlopen(path, RTLD_LOCAL | RTLD_LAZY);
    // Reading the error clears it, so this failure is not reported by a later dlerror call.
    if (!handle)
        dlerror();
    return handle;
}

bool TwDefaultProcess::freeDllHandle(void*) {
    return false;
}

void* TwDefaultProcess::getDllExport(void* handle, const char* name) {
    // Drops an older error, so the text read after a failed dlsym belongs to this lookup.
    dlerror();
    void* address = dlsym(handle, name);
    if (!address) {
        const char* why = dlerror();
        log::logV(nullptr, LG_Engine, LL_Log, "getDllExport dlsym error:%s", why ? why : "");
    }
    return address;
}

dll_shared loadDllHandle(const tinystl::stringT<Qallocator>& path) {
    dll_shared lib;
    for (TwDllProcess* process : ProcessList_()) {
        void* handle = process->loadDllHandle(path.c_str());
        if (handle) {
            // Opening a library twice can give the same handle; emplace then keeps the first
            // record, so one handle has one strategy.
            ProcessMap_().emplace(handle, process);
            lib.handle = static_cast<unsigned int*>(handle);
            return lib;
        }
    }
    return lib;
}

bool freeDllHandle(dll_shared& lib) {
    auto it = ProcessMap_().find(lib.handle);
    if (!lib.handle || it == ProcessMap_().end()) {
        log::logV(nullptr, LG_Engine, LL_Error, "freeDllHandle error, can not found handle process");
        return false;
    }
    // With no_free set the strategy is not asked, yet the record is still erased below and
    // getDllExport no longer accepts the handle.
    if (!lib.no_free && !it->second->freeDllHandle(lib.handle)) {
        log::logV(nullptr, LG_Engine, LL_Error, "freeDllHandle error, can not freeDllHandle handle");
        return false;
    }
    ProcessMap_().erase(it);
    return true;
}

void* getDllExport(dll_shared& lib, const tinystl::stringT<Qallocator>& name) {
    auto it = ProcessMap_().find(lib.handle);
    if (!lib.handle || it == ProcessMap_().end())
        return nullptr;
    return it->second->getDllExport(lib.handle, name.c_str());
}

void* getCurrentModuleExport(const tinystl::stringT<Qallocator>& name) {
    if (name.empty())
        return nullptr;
    return dlsym(RTLD_DEFAULT, name.c_str());
}

} // namespace dllmgr
} // namespace tovri
