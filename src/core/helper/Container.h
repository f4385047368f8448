#pragma once
// The process-wide engine container: the shared managers, the master style context, the global thread and the
// engine's hook lists. Created by the engine start-up (under its lock), destroyed by the last shut-down.

#include "bx/thread.h"
#include "common/private/MultiFunction.h"
#include "core/helper/ReferrenceObject.h"
#include "core/html/style/H5Context.h"
#include "core/loadlib/DllMgr.h"

#include <cstdint>

namespace script {
class ScriptState;
}

namespace tovri {

class CacheMgr;
class DataStreamMgr;
class FbsUtil;
class H5Window;
class IProfiler;
class IMutationObserverMgr;

// The object the extension framework makes; only the second and third slots are called.
class IEngineExtension {
public:
    virtual void reserved() = 0;
    virtual IProfiler* getProfiler() = 0;
    virtual IMutationObserverMgr* getMutationObserverMgr() = 0;
};

// Free list of 16-bit handles (1..32767 would be ids 0..32766): allocation hands out the next free one, 0xFFFF
// when all are in use.
class HandleAlloc16 {
public:
    static constexpr uint16_t kCapacity = 32767;
    static constexpr uint16_t kInvalid = 0xFFFF;
    HandleAlloc16();
    uint16_t alloc();
    // A handle that is not in use is ignored.
    void free(uint16_t handle);
    uint16_t getNumHandles() const { return mCount; }

private:
    uint16_t mCount;
    uint16_t mDense[kCapacity];
    uint16_t mSparse[kCapacity];
};

class Container {
public:
    using VoidHook = util::multifunction_threadsafe<void()>;
    using ScriptEnvHook = util::multifunction_threadsafe<void(H5Window*, script::ScriptState*)>;

    // The container, made on the first call; withExtension matters only then.
    static Container* get(bool withExtension = true);
    // The container, or null when none exists (never creates one).
    static Container* peek();
    static void destroy();

    ObjectPtr<DataStreamMgr> mGlobalDataStreamMgr;
    ObjectPtr<CacheMgr> mCacheMgr;
    ObjectPtr<FbsUtil> mFbsUtil;
    IProfiler* mProfiler = nullptr;
    IMutationObserverMgr* mMutationObserverMgr = nullptr;
    IEngineExtension* mExtension = nullptr;
    H5Context mMasterContext;
    bx::Thread mGlobalThread;
    HandleAlloc16 mHandleAlloc;
    VoidHook sigOnInit;
    VoidHook sigOnDestroy;
    VoidHook sigOnPostTick;
    VoidHook sigOnPreTick;
    ScriptEnvHook sigOnScriptEnvCreated;
    ScriptEnvHook sigOnScriptEnvDestroyed;
    VoidHook sigOnEnterBackground;
    VoidHook sigOnEnterForeground;
    dllmgr::dll_shared mExtensionLib;

    // Relative path of the extension framework, resolved beside the running executable.
    static const char* const kExtensionPath;

private:
    Container() = default;
    void create(bool withExtension);
    void teardown();
};

} // namespace tovri
