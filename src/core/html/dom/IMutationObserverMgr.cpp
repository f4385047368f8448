#include "core/html/dom/IMutationObserverMgr.h"

#include <atomic>

namespace tovri {

namespace {
IMutationObserverMgr sBuiltIn;
std::atomic<IMutationObserverMgr*> sMgr{nullptr};
} // namespace

IMutationObserverMgr* hf_getMutationObserverMgr() {
    IMutationObserverMgr* mgr = sMgr.load();
    return mgr ? mgr : &sBuiltIn;
}

bool hf_hasMutationObserverMgr() {
    return sMgr.load() != nullptr;
}

void hf_setMutationObserverMgr(IMutationObserverMgr* mgr) {
    sMgr.store(mgr);
}

} // namespace tovri
