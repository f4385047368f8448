#pragma once
// Framework lookup: a class found by name in the class runtime answers a pointer through its class method
// getTwLibInfor (framework-style native modules, the media library); an application class registers a
// statically linked module through regFramework. Nothing is loaded from disk here: the class must already be
// in the process. The framework loader has no state; the media library's look-up is made once under a lock.

#include "common/private/stringT.h"

#include <atomic>

namespace tovri {

struct TwLibInfor;

class TwFrameworkLoader {
public:
    // +[TwFrameworkLoader loadFramework:clsName:]: the pointer the class method getTwLibInfor of className
    // returns, or null (logged). frameworkName is only named in the log lines.
    static void* loadFramework(const char* frameworkName, const char* className);
    // +[TwFrameworkLoader regFramework:secondParam:]: tovri_register_static_lib(name, info).
    static bool regFramework(const char* name, void* info);
};

// The descriptor of the framework-style module name (class name + "_fw_class"), or null.
TwLibInfor* loadIosFrameworkTwLibInfor(const tinystl::stringT<Qallocator>& name);

namespace loadlib {

// The outside media library's function table, looked for once per process.
class TwVideoLoader {
public:
    static void init();
    // The table, or null when the media library is absent. The first call looks the class "TovVideo_fw_class"
    // up; every later call answers the same without asking again.
    static void* getVideoLibInfo();

    // Views on several threads ask at once: the first look-up runs once, under a lock, and the answer is
    // published with the mark.
    static std::atomic<void*> mVideoFunc;
    static std::atomic<bool> mInited;
};

extern const char* const VideoName;

} // namespace loadlib
} // namespace tovri
