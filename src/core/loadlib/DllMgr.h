#pragma once
// Opening shared libraries by path.

namespace tovri {
namespace dllmgr {

struct DllHandle {
    void* handle = nullptr;
    bool valid() const { return handle != nullptr; }
};

// The library at path (as given; callers resolve relative paths first); an empty handle when it cannot be
// opened (logged at level 1).
DllHandle loadDllHandle(const char* path);
// The export, or null.
void* getDllExport(DllHandle& handle, const char* name);
// Closes the library; the handle becomes empty.
void freeDllHandle(DllHandle& handle);

} // namespace dllmgr
} // namespace tovri
