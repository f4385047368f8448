/*
 * Builds and tears down the engine container held in gContainer, and implements the 16-bit handle
 * allocator. The first get makes the object and runs create, which sets up the managers, fires
 * sigOnInit and then chooses the profiler and mutation observer manager, from the extension
 * library or the defaults. destroy runs teardown before deleting the object, after which another
 * get starts afresh.
 */
#include "core/helper/Container.h"

#include "core/helper/DataStreamMgr.h"
#include "core/helper/FbsUtil.h"
#include "core/helper/IProfiler.h"
#include "core/helper/NameString.h"
#include "core/helper/Profiler.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/IMutationObserverMgr.h"
#include "core/net/CacheMgr.h"
#include "twext/ExtensionPath.h"

namespace tovri {

namespace {
Container* gContainer = nullptr;
}

const char* const Container::kExtensionPath = "Frameworks/TwExt.framework/TwExt";

HandleAlloc16::HandleAlloc16() : mCount(0) {
    for (uint16_t i = 0; i < kCapacity; ++i) {
        mDense[i] = i;
        mSparse[i] = i;
    }
}

uint16_t HandleAlloc16::alloc() {
    if (mCount >= kCapacity)
        return kInvalid;
    uint16_t index = mCount++;
    uint16_t handle = mDense[index];
    mSparse[handle] = index;
    return handle;
}

// Handles in use fill mDense[0..mCount-1], and mSparse holds each one's place there. Freeing swaps
// the last used handle into the gap: with 0, 1 and 2 in use, free(0) leaves mDense starting 2, 1,
// 0 and mCount at 2, so the next alloc returns 0 again. A repeated free(0) finds its place, 2, not
// below mCount and does nothing.
void HandleAlloc16::free(uint16_t handle) {
    if (handle >= kCapacity)
        return;
    uint16_t index = mSparse[handle];
    if (index >= mCount || mDense[index] != handle)
        return;
    --mCount;
    uint16_t last = mDense[mCount];
    mDense[mCount] = handle;
    mSparse[last] = index;
    mDense[index] = last;
    mSparse[handle] = mCount;
}

Container* Container::get(bool withExtension) {
    if (!gContainer) {
        // Published before the managers are made, so code they run that asks for the container finds it.
        gContainer = new Container();
        gContainer->create(withExtension);
    }
    return gContainer;
}

Container* Container::peek() {
    return gContainer;
}

void Container::create(bool withExtension) {
    // The load hooks are process-wide and outlive a container, so old ones go before the new cache
    // adds its own.
    DataStreamMgr::clear();
    mCacheMgr = new CacheMgr();
    // The cache hooks the load signals once the managers exist.
    sigOnInit += [this]() { mCacheMgr->init(); };
    mGlobalDataStreamMgr = new DataStreamMgr(-1);
    ThreadData::regWindowId(-1);
    mFbsUtil = new FbsUtil();
    sigOnInit();
    NameString::init();
    mMasterContext.loadBuiltinSheets(H5Context::kMasterStyleSheet);
    if (withExtension) {
        const std::string path = twext::resolveBesideExecutable(kExtensionPath);
        if (!path.empty())
            mExtensionLib = dllmgr::loadDllHandle(stringT(path.c_str()));
        if (mExtensionLib.valid()) {
            using CreateFn = IEngineExtension* (*)();
            if (auto create = reinterpret_cast<CreateFn>(dllmgr::getDllExport(mExtensionLib, "createTovriExtension")))
                mExtension = create();
        }
    }
    // An empty path, a library that does not load or a lacking export leaves mExtension null, and
    // the defaults step in.
    if (mExtension) {
        mProfiler = mExtension->getProfiler();
        mMutationObserverMgr = mExtension->getMutationObserverMgr();
    } else {
        mProfiler = &gDummyProfiler;
        mMutationObserverMgr = hf_getMutationObserverMgr();
    }
    Profiler::setImplement(mProfiler);
    if (mExtension)
        hf_setMutationObserverMgr(mMutationObserverMgr);
}

void Container::teardown() {
    // Hooks run first, while the managers still exist. The profiler and observer pointers are
    // withdrawn before destroyExt, because they may come from the extension.
    sigOnDestroy();
    mProfiler = nullptr;
    mMutationObserverMgr = nullptr;
    Profiler::setImplement(nullptr);
    if (mExtension)
        hf_setMutationObserverMgr(nullptr);
    mFbsUtil = nullptr;
    mGlobalDataStreamMgr = nullptr;
    mCacheMgr = nullptr;
    ThreadData::unRegWindowId(-1);
    if (mExtensionLib.valid()) {
        using DestroyFn = void (*)(IEngineExtension*);
        if (auto destroyExt = reinterpret_cast<DestroyFn>(dllmgr::getDllExport(mExtensionLib, "destoryTovriExtension")))
            destroyExt(mExtension);
        mExtension = nullptr;
        // The default strategy keeps libraries loaded; the container forgets the handle all the same.
        dllmgr::freeDllHandle(mExtensionLib);
        mExtensionLib = dllmgr::dll_shared();
    }
}

void Container::destroy() {
    if (!gContainer)
        return;
    Container* c = gContainer;
    c->teardown();
    // Cleared only after teardown, so sigOnDestroy hooks can still reach the container through
    // peek.
    gContainer = nullptr;
    delete c;
}

} // namespace tovri
