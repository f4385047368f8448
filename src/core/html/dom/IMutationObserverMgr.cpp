/*
 * Keeps two atomic pointers, a registered manager and a built-in one to fall back on, so a lookup
 * still finds a manager when none is registered. The fallback starts as a static object that
 * records nothing.
 */
#include "core/html/dom/IMutationObserverMgr.h"

#include <atomic>

namespace tovri {

namespace {
IMutationObserverMgr sNone;
std::atomic<IMutationObserverMgr*> sBuiltIn{&sNone};
std::atomic<IMutationObserverMgr*> sMgr{nullptr};
} // namespace

IMutationObserverMgr* hf_getMutationObserverMgr() {
    IMutationObserverMgr* mgr = sMgr.load();
    return mgr ? mgr : sBuiltIn.load();
}

bool hf_hasMutationObserverMgr() {
    return sMgr.load() != nullptr;
}

void hf_setMutationObserverMgr(IMutationObserverMgr* mgr) {
    sMgr.store(mgr);
}

void hf_setBuiltInMutationObserverMgr(IMutationObserverMgr* mgr) {
    sBuiltIn.store(mgr ? mgr : &sNone);
}

} // namespace tovri
