/*
 * Holds the renders in a list guarded by one mutex and passes font settings on to FontMgr's static
 * functions. A back-end manager creates a render and hands it to addRender; from then on
 * destroyRender is the way to end it, taking it off the list and deleting it. The font functions
 * depend on the constructor having started FontMgr and do not take the list's mutex.
 */
#include "tvr/render/TVRRenderMgrBase.h"

#include "core/helper/DataStream.h"
#include "core/helper/Log.h"
#include "tvr/FontMgr.h"
#include "tvr/render/TVRRenderBase.h"

#include <algorithm>
#include <cstdint>

namespace tovri {

TVRRenderMgrBase::TVRRenderMgrBase() {
    FontMgr::init();
}

// The count is taken before FontMgr stops, and a render still listed only produces a log line, so
// renders have to be destroyed before their manager.
TVRRenderMgrBase::~TVRRenderMgrBase() {
    size_t left = renderCount();
    if (left != 0)
        log::logV(nullptr, LG_Engine, LL_Error, "~TVRRenderMgrBase error render size expect 0 but got :%d", int(left));
    FontMgr::unInit();
}

int TVRRenderMgrBase::onInit() {
    log::logV(nullptr, LG_Engine, LL_Log, "TVRRenderMgrBase::Init");
    return 0;
}

int TVRRenderMgrBase::onUnInit() {
    log::logV(nullptr, LG_Engine, LL_Log, "TVRRenderMgrBase::UnInit");
    return 0;
}

int TVRRenderMgrBase::setFontDefaultName(const char* family) {
    FontMgr::setDefaultFontName(stringT(family != nullptr ? family : ""));
    return 0;
}

const char* TVRRenderMgrBase::getFontDefaultName() {
    mDefaultFontName = FontMgr::getCurrentDefaultFontName();
    return mDefaultFontName.c_str();
}

int TVRRenderMgrBase::addFontByBuffer(const char* family, const char* bytes, unsigned long long length) {
    if (family == nullptr || bytes == nullptr || length == 0)
        return -1;
    // A data stream holds at most 4 GiB - 1 bytes.
    if (length > UINT32_MAX) {
        log::logV(nullptr, LG_Engine, LL_Error, "TVRRenderMgrBase::addFontByBuffer font of %llu bytes is too large",
                  length);
        return -1;
    }
    ObjectPtr<DataStream> data(new DataStream());
    // The check above keeps this cast from losing bits: 4294967295 bytes still pass, 4294967296
    // are refused.
    data->setData(bytes, unsigned(length), false);
    FontMgr::addFontByData(stringT(family), data, stringT(), false);
    return 0;
}

int TVRRenderMgrBase::addFontByPath(const char* family, const char* path, bool flag) {
    FontMgr::addCustomFont(stringT(family != nullptr ? family : ""), stringT(path != nullptr ? path : ""), flag);
    return 0;
}

// Only the address is compared and nothing is read through it, so the pointer of a render already
// deleted may be asked about.
bool TVRRenderMgrBase::checkRenderValid(TwRenderProxy* render) {
    bx::MutexScope scope(mRendersLock);
    return std::find(mRenders.begin(), mRenders.end(), render) != mRenders.end();
}

int TVRRenderMgrBase::destroyRender(TwRenderProxy* render) {
    if (!checkRenderValid(render)) {
        log::logV(nullptr, LG_Engine, LL_Error, "TVRRenderMgrBase::destroyRender error not found:%p", (void*)render);
        return -1;
    }
    {
        bx::MutexScope scope(mRendersLock);
        auto found = std::find(mRenders.begin(), mRenders.end(), render);
        // Another thread may have taken it between the test and the removal.
        if (found == mRenders.end())
            return -1;
        mRenders.erase(found);
    }
    // Deleted after the lock is released, so the destructor does not run with the list locked;
    // being off the list, the render can no longer be found by another destroyRender.
    delete render;
    return 0;
}

void TVRRenderMgrBase::addRender(TVRRenderBase* render) {
    bx::MutexScope scope(mRendersLock);
    mRenders.push_back(render);
}

size_t TVRRenderMgrBase::renderCount() {
    bx::MutexScope scope(mRendersLock);
    return mRenders.size();
}

} // namespace tovri
