#pragma once
// The library manager: opens shared libraries through a list of opening strategies and looks symbols up in
// them. It has no lock: the native-module loader calls it under its own lock, the container at start-up and
// shut-down.

#include "common/private/stringT.h"

namespace tovri {

// One way of opening libraries.
class TwDllProcess {
public:
    virtual ~TwDllProcess() = default;
    virtual void* loadDllHandle(const char* path) = 0;
    // True when the handle was released.
    virtual bool freeDllHandle(void* handle) = 0;
    virtual void* getDllExport(void* handle, const char* name) = 0;
};

namespace dllmgr {

// An opened library; with no_free set, releasing skips the strategy's release step.
struct dll_shared {
    unsigned int* handle = nullptr;
    bool no_free = false;
    bool valid() const { return handle != nullptr; }
};

// The platform's dynamic loader. An image already in the process is found first (no second load); libraries
// are never closed (functions and objects a module handed out may still be in use), so release reports
// failure.
class TwDefaultProcess : public TwDllProcess {
public:
    void* loadDllHandle(const char* path) override;
    bool freeDllHandle(void* handle) override;
    void* getDllExport(void* handle, const char* name) override;
};

// The first strategy that opens path; an empty handle when none does.
dll_shared loadDllHandle(const tinystl::stringT<Qallocator>& path);
// Releases through the strategy that opened the handle; false (and a log line) when there is none or the
// release fails, the handle's record then kept.
bool freeDllHandle(dll_shared& lib);
// The export of an opened library; null for a handle the manager did not open.
void* getDllExport(dll_shared& lib, const tinystl::stringT<Qallocator>& name);
// The symbol among every image loaded in the process, or null.
void* getCurrentModuleExport(const tinystl::stringT<Qallocator>& name);

} // namespace dllmgr
} // namespace tovri
