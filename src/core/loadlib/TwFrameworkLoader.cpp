/*
 * Finds native module descriptors through the class runtime instead of opening files. A module
 * name becomes a class name, the class's getTwLibInfor is called as a plain function, and its
 * pointer is handed on as the module's descriptor. The media library uses the same path once, with
 * the answer kept in two atomics. Both static methods of TwFrameworkLoader are also entered in the
 * class runtime while this library's static objects are set up.
 */
#include "core/loadlib/TwFrameworkLoader.h"

#include "TwLibInfor.h"
#include "core/helper/Log.h"
#include "objc/ClassRuntime.h"

#include <exception>
#include <mutex>

namespace tovri {

namespace {

using GetInforFn = void* (*)();
using RegFrameworkFn = bool (*)(const char*, void*);
using LoadFrameworkFn = void* (*)(const char*, const char*);

} // namespace

void* TwFrameworkLoader::loadFramework(const char* frameworkName, const char* className) {
    const char* fw = frameworkName ? frameworkName : "";
    const char* cls = className ? className : "";
    objc::platformLog("TwFrameworkLoader loadFramework frameworkName:%s  ns_class:%s", fw, cls);
    // Fails here when the class is unknown and no method is found either; a known class that lacks
    // getTwLibInfor gets past this test and is refused below with its own message.
    if (!objc::classExists(cls) && !objc::lookupClassMethod(cls, "getTwLibInfor")) {
        objc::platformLog("TwFrameworkLoader loadFramework %s can not found class:%s", fw, cls);
        log::logV(nullptr, LG_Engine, LL_Error, "TwFrameworkLoader loadFramework %s can not found class:%s ", fw, cls);
        return nullptr;
    }
    auto imp = reinterpret_cast<GetInforFn>(objc::lookupClassMethod(cls, "getTwLibInfor"));
    if (!imp) {
        objc::platformLog("TwFrameworkLoader loadFramework %s can not found selector getTwLibInfor", fw);
        log::logV(nullptr, LG_Engine, LL_Error,
                  "TwFrameworkLoader loadFramework %s can not found class:%s or selector getTwLibInfor", fw, cls);
        return nullptr;
    }
    void* result = nullptr;
    // No exception crosses the engine: one the class method raises is logged and gives null.
    try {
        result = imp();
    } catch (const std::exception& e) {
        objc::platformLog("TwFrameworkLoader loadFramework Exception: %s", e.what());
        log::logV(nullptr, LG_Engine, LL_Error,
                  "TwFrameworkLoader loadFramework Exception %s class:%s or selector getTwLibInfor not found", fw, cls);
        result = nullptr;
    } catch (...) {
        objc::platformLog("TwFrameworkLoader loadFramework Exception: %s", "unknown exception");
        log::logV(nullptr, LG_Engine, LL_Error,
                  "TwFrameworkLoader loadFramework Exception %s class:%s or selector getTwLibInfor not found", fw, cls);
        result = nullptr;
    }
    objc::platformLog("TwFrameworkLoader loadFramework finally");
    return result;
}

bool TwFrameworkLoader::regFramework(const char* name, void* info) {
    const char* n = name ? name : "";
    objc::platformLog("TwFrameworkLoader regFramework %s %p", n, info);
    log::logV(nullptr, LG_Engine, LL_Log, "TwFrameworkLoader regFramework %s %p ", n, info);
    // The descriptor is not looked at here: a null or mismatched info is refused by the loader's
    // addStaticLibInfo, whose result comes back to the caller.
    return tovri_register_static_lib(n, static_cast<TwLibInfor*>(info));
}

TwLibInfor* loadIosFrameworkTwLibInfor(const tinystl::stringT<Qallocator>& name) {
    log::logV(nullptr, LG_Engine, LL_Log, "loadIosFrameworkTwLibInfor %s ", name.c_str());
    // For example "TovVideo" is looked up as class "TovVideo_fw_class".
    const tinystl::stringT<Qallocator> cls = name + "_fw_class";
    return static_cast<TwLibInfor*>(TwFrameworkLoader::loadFramework(name.c_str(), cls.c_str()));
}

namespace loadlib {

const char* const VideoName = "TovVideo";
std::atomic<void*> TwVideoLoader::mVideoFunc{nullptr};
std::atomic<bool> TwVideoLoader::mInited{false};

namespace {
std::mutex gVideoLock;
} // namespace

void TwVideoLoader::init() {
    if (mInited.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> guard(gVideoLock);
    // A thread that waited for the lock while another did the look-up finds the mark set and must
    // not ask again.
    if (mInited.load(std::memory_order_relaxed))
        return;
    // The relaxed store is enough because the release store of mInited follows it: a thread that
    // sees the mark also sees this pointer. Swapping the two would let a reader take null for the
    // answer. A null result is kept as well, so an absent library is not looked for again.
    mVideoFunc.store(loadIosFrameworkTwLibInfor(VideoName), std::memory_order_relaxed);
    mInited.store(true, std::memory_order_release);
}

void* TwVideoLoader::getVideoLibInfo() {
    init();
    return mVideoFunc.load(std::memory_order_acquire);
}

} // namespace loadlib

namespace {

// The framework loader is a class of the engine, known to the class runtime once the library is loaded.
const bool kRegistered =
    objc::registerClassMethod(
        "TwFrameworkLoader", "loadFramework:clsName:",
        reinterpret_cast<void*>(static_cast<LoadFrameworkFn>(&TwFrameworkLoader::loadFramework))) &&
    objc::registerClassMethod("TwFrameworkLoader", "regFramework:secondParam:",
                              reinterpret_cast<void*>(static_cast<RegFrameworkFn>(&TwFrameworkLoader::regFramework)));

} // namespace

} // namespace tovri
