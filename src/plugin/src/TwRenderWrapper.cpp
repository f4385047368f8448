/*
 * Keeps the list of render managers and a map from each live render to the manager that made it,
 * both under one lock. Startup adds the Metal manager and initialises the whole list; createRender
 * then asks each manager for a score, lets the best one make the render and records the pair, and
 * destroyRender follows that record back. Shutdown destroys the renders still recorded before it
 * deletes the managers. The font and name calls pick a manager by its position in the list.
 */
#include "plugin/src/TwRenderWrapper.h"

#include "bx/mutex.h"
#include "core/helper/Log.h"
#include "tvr/render/metal/TwMetalRender.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <vector>

using tovri::log::logV;
using tovri::LG_Engine;
using tovri::LL_Error;
using tovri::LL_Warning;

namespace {

// Atomic because createRender reads it on view threads without taking the lock; startup sets it
// last, after the onInit calls.
std::atomic<bool> gBeStartUpRender{false};

bx::Mutex& gRendersLock() {
    static bx::Mutex* sLock = new bx::Mutex();
    return *sLock;
}

std::vector<TwRenderContainerProxy*>& twRenderContainerList() {
    static std::vector<TwRenderContainerProxy*> sListRender;
    return sListRender;
}

std::unordered_map<TwRenderProxy*, TwRenderContainerProxy*>& twRenderProxyMap() {
    static std::unordered_map<TwRenderProxy*, TwRenderContainerProxy*> sMapRenderProxy;
    return sMapRenderProxy;
}

// Compares addresses only, so it never touches the manager itself and can vet a pointer before it
// is used. The caller must hold gRendersLock().
bool listed(TwRenderContainerProxy* manager) {
    auto& list = twRenderContainerList();
    return std::find(list.begin(), list.end(), manager) != list.end();
}

// The manager at index, or null after logging the error line with its tag.
TwRenderContainerProxy* managerAt(int index, const char* tag) {
    {
        // The lock covers the lookup and is released before the caller uses the manager, so the
        // pointer holds only until shutdown deletes it. With one manager listed, 0 is found while
        // 1 and -1 end in the error line.
        bx::MutexScope lock(gRendersLock());
        auto& list = twRenderContainerList();
        if (index >= 0 && index < int(list.size()))
            return list[size_t(index)];
    }
    int count;
    {
        bx::MutexScope lock(gRendersLock());
        count = int(twRenderContainerList().size());
    }
    logV(nullptr, LG_Engine, LL_Error, "TwRenderWrapper %s nIndexRender error expect < %d bug got %d", tag, count, index);
    return nullptr;
}

} // namespace

void TwRenderWrapper::startup() {
    if (gBeStartUpRender.load()) {
        logV(nullptr, LG_Engine, LL_Warning, "TwRenderWrapper already startup !!!!!!!!!!!!!");
        return;
    }
    auto* metal = new TwMetalRenderMgr();
    bx::MutexScope lock(gRendersLock());
    twRenderContainerList().push_back(metal);
    // A failed onInit is only logged: the manager stays in the list and can still be chosen by
    // createRender.
    for (TwRenderContainerProxy* m : twRenderContainerList()) {
        int code = m->onInit();
        if (code != 0)
            logV(nullptr, LG_Engine, LL_Error, "TwRenderWrapper Startup TwRenderContainerProxy:%s ver:%s init error code:%d",
                 m->renderName(), m->renderVersion(), code);
    }
    gBeStartUpRender.store(true);
}

// The list takes ownership, so a manager may be registered only once, else shutdown would delete
// it twice. Null is ignored, and onInit is not called here.
void TwRenderWrapper::registerManager(TwRenderContainerProxy* manager) {
    if (!manager)
        return;
    bx::MutexScope lock(gRendersLock());
    twRenderContainerList().push_back(manager);
}

bool TwRenderWrapper::isStartup() {
    return gBeStartUpRender.load();
}

void TwRenderWrapper::shutdown() {
    if (!gBeStartUpRender.load())
        return;
    bx::MutexScope lock(gRendersLock());
    auto& map = twRenderProxyMap();
    if (!map.empty()) {
        logV(nullptr, LG_Engine, LL_Error, "TwRenderWrapper::Shutdown error TwRenderProxyMap().size() > 0");
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns;
        // refused or unlisted entries are stepped over and dropped by the clear below.
        for (auto it = map.begin(); it != map.end();) {
            if (!listed(it->second)) {
                logV(nullptr, LG_Engine, LL_Error, "TwRenderWrapper ContainerInvalid error");
                ++it;
                continue;
            }
            int code = it->second->destroyRender(it->first);
            if (code != 0) {
                logV(nullptr, LG_Engine, LL_Error, "TwRenderWrapper Shutdown error in DestroyRender render:%p  container:%s ver:%s ",
                     (void*)it->first, it->second->renderName(), it->second->renderVersion());
                ++it;
            } else {
                it = map.erase(it);
            }
        }
        map.clear();
    }
    for (TwRenderContainerProxy* m : twRenderContainerList()) {
        int code = m->onUnInit();
        if (code != 0)
            logV(nullptr, LG_Engine, LL_Error, "TwRenderWrapper Shutdown TwRenderContainerProxy:%s ver:%s init error code:%d",
                 m->renderName(), m->renderVersion(), code);
        delete m;
    }
    twRenderContainerList().clear();
    gBeStartUpRender.store(false);
}

TwRenderProxy* TwRenderWrapper::createRender(int viewId, const tovri::TwViewDeviceParam* device, int width, int height) {
    int type = device ? int(device->renderType) : 0;
    if (type == 0)
        type = 0x40;
    if (!gBeStartUpRender.load()) {
        logV(nullptr, LG_Engine, LL_Error, "TwRenderWrapper CreateRender error not startup!!!!!!!!!!!!!!!!!!!!!!");
        return nullptr;
    }
    TwRenderContainerProxy* winner = nullptr;
    {
        bx::MutexScope lock(gRendersLock());
        // Starting at 0 means a score of 0 or less never wins, and the strict comparison leaves a
        // tie to the manager listed first: scores 0, 5, 5 pick the second manager.
        int best = 0;
        for (TwRenderContainerProxy* m : twRenderContainerList()) {
            int score = m->renderSupport(type);
            if (score > best) {
                best = score;
                winner = m;
            }
        }
    }
    if (!winner) {
        logV(nullptr, LG_Engine, LL_Error,
             "TwRenderWrapper CreateRender error not finder render support type:%d !!!!!!!!!!!!!!!!!!!!!!", type);
        return nullptr;
    }
    // The manager sees the type it was chosen for (a record with type 0 asks for the default).
    tovri::TwViewDeviceParam resolved;
    // Works on a copy so the caller's record keeps its own renderType: a 0 there stays 0 while the
    // manager receives 0x40. Without a device the manager gets null.
    if (device) {
        resolved = *device;
        resolved.renderType = uint32_t(type);
    }
    // Runs outside the lock, so making a render does not hold up other threads; shutdown must not
    // run meanwhile, as it deletes the winner.
    TwRenderProxy* render = winner->createRender(viewId, device ? &resolved : nullptr, width, height);
    if (!render)
        return nullptr;
    bx::MutexScope lock(gRendersLock());
    twRenderProxyMap()[render] = winner;
    return render;
}

// The lock is held through the manager's own destroyRender, which keeps shutdown from deleting the
// manager midway.
int TwRenderWrapper::destroyRender(TwRenderProxy* render) {
    bx::MutexScope lock(gRendersLock());
    auto& map = twRenderProxyMap();
    auto it = map.find(render);
    if (it == map.end()) {
        logV(nullptr, LG_Engine, LL_Error, "TwRenderWrapper DestroyRender error not finder render:%p !!!!!!!!!!!!!!!!!!!!!!",
             (void*)render);
        return -1;
    }
    TwRenderContainerProxy* manager = it->second;
    if (!listed(manager)) {
        logV(nullptr, LG_Engine, LL_Error, "TwRenderWrapper DestroyRender error not container invalid ");
        logV(nullptr, LG_Engine, LL_Error, "TwRenderWrapper DestroyRender error not finder render:%p !!!!!!!!!!!!!!!!!!!!!!",
             (void*)render);
        return -1;
    }
    int code = manager->destroyRender(render);
    // The entry stays in the map, so the destroy can be tried again, at the latest by shutdown.
    if (code != 0) {
        logV(nullptr, LG_Engine, LL_Error, "TwRenderWrapper DestroyRender error render:%p  container:%s ver:%s ",
             (void*)render, manager->renderName(), manager->renderVersion());
        return code;
    }
    map.erase(it);
    return 0;
}

int TwRenderWrapper::getRenderCount() {
    bx::MutexScope lock(gRendersLock());
    return int(twRenderContainerList().size());
}

// A bad index yields the text "null", not a null pointer; getFontDefaultName answers "default" in
// the same way.
const char* TwRenderWrapper::getRenderName(int index) {
    TwRenderContainerProxy* m = managerAt(index, "GetRegRenderName");
    return m ? m->renderName() : "null";
}

int TwRenderWrapper::setFontDefaultName(int index, const char* name) {
    TwRenderContainerProxy* m = managerAt(index, "SetDefaultName");
    return m ? m->setFontDefaultName(name) : -1;
}

const char* TwRenderWrapper::getFontDefaultName(int index) {
    TwRenderContainerProxy* m = managerAt(index, "GetDefaultName");
    return m ? m->getFontDefaultName() : "default";
}

int TwRenderWrapper::addFontByBuffer(int index, const char* name, const char* buffer, unsigned long size) {
    TwRenderContainerProxy* m = managerAt(index, "AddFont");
    return m ? m->addFontByBuffer(name, buffer, size) : -1;
}

int TwRenderWrapper::addFontByPath(int index, const char* name, const char* path, bool flag) {
    TwRenderContainerProxy* m = managerAt(index, "AddFont");
    return m ? m->addFontByPath(name, path, flag) : -1;
}
