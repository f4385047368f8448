// The view registry and the exported view calls: creation, initialisation, loading, the frame, input, messages and
// script calls. Every view call checks, in order: the layer started, the view registered, the calling thread is the
// view's thread, the page window exists, twViewInit has run.
#include "TwKit.h"
#include "core/helper/AsynQueue.h"
#include "core/helper/DataStreamMgr.h"
#include "core/helper/HtmlMgr.h"
#include "core/helper/Log.h"
#include "core/helper/Profiler.h"
#include "core/helper/ThreadData.h"
#include "core/helper/Uri.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/html/window/H5Window.h"
#include "core/script/page/ScriptState.h"
#include "plugin/src/PluginLoader.h"
#include "plugin/src/TwPlugin.h"
#include "plugin/src/TwViewCalls.h"
#include "plugin/src/TwWindow.h"
#include "tvr/render/metal/TwMetalRender.h"

#include <cstring>
#include <functional>
#include <string>

using tovri::H5Window;
using tovri::LG_Engine;
using tovri::LL_Error;
using tovri::log::logV;
using tovri::stringT;

namespace tw_plugin {

std::unordered_map<uint64_t, TwWindow*>& mapView() {
    static auto* sMapView = new std::unordered_map<uint64_t, TwWindow*>();
    return *sMapView;
}

bx::Mutex& pluginViewLock() {
    static auto* sPluginViewsLock = new bx::Mutex();
    return *sPluginViewsLock;
}

void clearViewRegistry() {
    bx::MutexScope lock(pluginViewLock());
    mapView().clear();
}

TwWindow* findTwWinFromMap(uint32_t view) {
    {
        bx::MutexScope lock(pluginViewLock());
        auto it = mapView().find(view);
        if (it != mapView().end())
            return it->second;
    }
    logV(nullptr, LG_Engine, LL_Error, "FindViewFromMap not found view handle %d", int(view));
    return nullptr;
}

H5Window* findH5WindowFromMap(uint32_t view) {
    bx::MutexScope lock(pluginViewLock());
    auto it = mapView().find(view);
    return it != mapView().end() ? it->second->getWindow() : nullptr;
}

bool deleteViewFromMap(uint32_t view) {
    {
        bx::MutexScope lock(pluginViewLock());
        auto it = mapView().find(view);
        if (it != mapView().end()) {
            TwWindow* w = it->second;
            if (H5Window* page = w->getWindow())
                page->close();
            // The destructor waits (bounded) for a render frame; render threads wait for the lock meanwhile.
            delete w;
            mapView().erase(it);
            return true;
        }
    }
    logV(nullptr, LG_Engine, LL_Error, "DeleteViewFromMap not fonud view handle %d", int(view));
    return false;
}

namespace {

// The checks of one view call, in order; each failure logs the call's own line unless silent.
enum class Check { Ok, NotStarted, NoView, WrongThread, NoWindow, NotInited };

struct ViewCheck {
    Check result = Check::Ok;
    TwWindow* view = nullptr;
    ViewCallScope scope; // counts the call as running on its thread until it returns
};

// The T check, with the call's refusal line: a view belongs to the thread that made it.
bool onViewThread(const char* call, uint32_t view) {
    const int owner = tovri::ThreadData::getThreadIDByWid(int(view));
    const int current = tovri::hf_getCurrentThreadID();
    if (owner == current)
        return true;
    logV(nullptr, LG_Engine, LL_Error, "%s error except in thread:%d but in thread:%d", call, owner, current);
    return false;
}

// S, V, T, then W and (with needInit) I. Logging per the call's table: V logs unless silent, T always; W is
// silent; I logs.
ViewCheck checkView(const char* call, uint32_t view, bool needInit, bool silent = false) {
    ViewCheck c;
    if (!beInit()) {
        c.result = Check::NotStarted;
        return c;
    }
    // The registry's own miss line is written also for silent calls.
    c.view = isDestroyPending(view) ? nullptr : findTwWinFromMap(view);
    if (!c.view) {
        if (!silent)
            logV(nullptr, LG_Engine, LL_Error, "%s error invalid view:%d", call, int(view));
        c.result = Check::NoView;
        return c;
    }
    if (!onViewThread(call, view)) {
        c.result = Check::WrongThread;
        return c;
    }
    if (!c.view->getWindow()) {
        c.result = Check::NoWindow;
        return c;
    }
    if (needInit && !c.view->isInited()) {
        if (!silent)
            logV(nullptr, LG_Engine, LL_Error, "%s error invalid view:%d not called twViewInit", call, int(view));
        c.result = Check::NotInited;
    }
    return c;
}

int statusOf(Check c) {
    switch (c) {
    case Check::Ok:
        return 0;
    case Check::NotStarted:
        return -100;
    case Check::NotInited:
        return -104;
    default:
        return -101;
    }
}

const char* const kExtConfigMarker = "#__TwExtConfig=";

// The host's messages posted before this tick; those its listeners post meanwhile wait for the next one.
void deliverPostedMessages(uint32_t view, H5Window* window) {
    std::vector<std::string> texts;
    takePostedMessages(view, texts);
    const int wid = int(view);
    for (const std::string& text : texts) {
        tovri::H5WindowRef w = H5Window::get(wid);
        if (!w || w.get() != window)
            break;
        w->postScriptMessage(text.c_str(), wid, nullptr);
    }
}

void runScript(H5Window* window, const void* buffer, size_t length, const char* chunkName) {
    if (!window || !window->scriptState() || !buffer)
        return;
    if (length == 0)
        length = std::strlen(static_cast<const char*>(buffer));
    window->scriptState()->doBuffer(buffer, unsigned(length), chunkName ? chunkName : "");
}

} // namespace

// Splits url at the first marker: config gets the tail, url keeps the head.
void parseTwExtConfig(stringT& url, stringT& config) {
    config.clear();
    const size_t p = url.find(kExtConfigMarker);
    if (p == stringT::npos)
        return;
    config = stringT(url.c_str() + p + std::strlen(kExtConfigMarker));
    url = stringT(url.c_str(), unsigned(p));
}

} // namespace tw_plugin

using namespace tw_plugin;

extern "C" {

uint32_t twViewCreate(uint32_t viewId) {
    if (!beInit())
        return 0;
    {
        // An id already registered keeps its view: nothing is made.
        bx::MutexScope lock(pluginViewLock());
        if (viewId != 0 && mapView().count(viewId))
            return viewId;
    }
    auto* view = new TwWindow(viewId);
    const uint32_t id = view->getId();
    view->getWindow()->getWindowDataStream()->registerLoader(new PluginLoader(int(id)));
    bool inserted;
    {
        bx::MutexScope lock(pluginViewLock());
        inserted = mapView().emplace(id, view).second;
    }
    if (!inserted)
        delete view; // a fresh id that another thread registered meanwhile
    return id;
}

void twViewInit(uint32_t view, TwHostWindow* hostWindow, TwHostDraw* draw, int width, int height,
                const TwDeviceParam* device) {
    ViewCheck c = checkView("twViewInit", view, false);
    if (c.result == Check::NotStarted || c.result == Check::NoView || c.result == Check::WrongThread)
        return;
    if (c.view->isInited() && c.view->getWindow() && ViewCallScope::nested()) {
        const TwDeviceParam copy = device ? *device : TwDeviceParam();
        const bool hasDevice = device != nullptr;
        // The old layer is the host's when this call returns: renders stop now.
        c.view->stopRenders();
        deferViewCall([=] { twViewInit(view, hostWindow, draw, width, height, hasDevice ? &copy : nullptr); });
        return;
    }
    if (c.view->isInited() && c.view->getWindow()) {
        // Again: the page goes as with twViewClose (without its empty frame), then everything is bound anew.
        if (!c.view->getWindow()->endReplacedLoad())
            return;
        checkLoadedTask(int(view));
        stopAllFileLoad(int(view));
    }
    c.view->init(hostWindow, draw, width, height, device);
}

void* twViewGetContext(uint32_t view) {
    ViewCheck c = checkView("twViewGetContext", view, false);
    return c.result == Check::Ok ? c.view->getWindow() : nullptr;
}

int twViewLoadPageFromUrl(uint32_t view, const char* url) {
    stringT text(url ? url : "");
    stringT config;
    parseTwExtConfig(text, config);
    tovri::Uri uri(text);
    // "about:blank" is the host's form of the built-in pages, not a relative file path.
    if (uri.getKind() == 0 && std::strncmp(text.c_str(), "about:", 6) != 0)
        uri = tovri::Uri::fromRelativePath(text);
    else if (uri.getKind() == tovri::Uri::kFile && text.c_str()[0] == '/')
        uri = tovri::Uri(stringT("file://") + text); // an absolute path: loaded and reported as its file: URL
    ViewCheck c = checkView("twViewLoadPageFromUrl", view, true);
    if (c.result != Check::Ok)
        return statusOf(c.result);
    H5Window* window = c.view->getWindow();
    if (ViewCallScope::nested()) {
        if (window->getLoadState() == 1 && std::strncmp(text.c_str(), "about:", 6) != 0)
            return -984;
        deferViewCall([view, whole = stringT(url ? url : "")] { twViewLoadPageFromUrl(view, whole.c_str()); });
        return 0;
    }
    window->setTwExtConfig(config);
    return window->loadPageFromUrl(tovri::Uri(uri.getFullText()));
}

int twViewLoadPageFromData(uint32_t view, const uint8_t* data, uint32_t size, const char* url) {
    ViewCheck c = checkView("twViewLoadPageFromData", view, true);
    if (c.result != Check::Ok)
        return statusOf(c.result);
    if (ViewCallScope::nested()) {
        if (data && size == 0)
            size = uint32_t(std::strlen(reinterpret_cast<const char*>(data)));
        std::string bytes(data ? reinterpret_cast<const char*>(data) : "", data ? size : 0);
        deferViewCall([view, bytes = std::move(bytes), where = stringT(url ? url : ""), hasData = data != nullptr] {
            const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
            twViewLoadPageFromData(view, hasData ? p : nullptr, uint32_t(bytes.size()), where.c_str());
        });
        return 0;
    }
    return c.view->getWindow()->loadPageFromData(data, size, stringT(url ? url : ""));
}

void twViewHistoryGo(uint32_t view, int delta) {
    ViewCheck c = checkView("twViewHistoryGo", view, true, true);
    if (c.result != Check::Ok)
        return;
    tovri::ObjectPtr<tovri::H5BrowserLocation> location(c.view->getWindow()->getLocation());
    if (location)
        location->go(delta);
}

int twViewTick(uint32_t view) {
    TW_PROFILE_SCOPE("twViewTick", "twViewTick");
    if (!beInit())
        return 0;
    int result = 0;
    ViewCheck c = checkView("twViewTick", view, false);
    // Made from inside a host callback, the tick would run pages under their own running script: the next one does.
    if (ViewCallScope::nested())
        return 0;
    if (c.result == Check::Ok) {
        deliverPostedMessages(view, c.view->getWindow());
        result = c.view->onTick();
    }
    tovri::ThreadData::get(0)->getTaskQueue().checkQueue();
    return result;
}

int twViewPaint(uint32_t view, int flags) {
    TW_PROFILE_SCOPE("twViewPaint", "twViewPaint");
    ViewCheck c = checkView("twViewPaint", view, false);
    if (c.result == Check::NoWindow)
        return 0;
    if (c.result != Check::Ok)
        return statusOf(c.result);
    return c.view->onPaint(flags);
}

namespace {

// Looks a view up for a call of the render thread and marks the call as a render frame (a destruction, which runs
// under the registry lock, waits for it); null, with the registry's and the call's lines, for an unknown view.
std::shared_ptr<RenderGuard> beginRenderCall(const char* call, uint32_t view) {
    {
        bx::MutexScope lock(pluginViewLock());
        auto it = mapView().find(view);
        if (it != mapView().end())
            return it->second->beginRenderFrame();
    }
    logV(nullptr, LG_Engine, LL_Error, "FindViewFromMap not found view handle %d", int(view));
    logV(nullptr, LG_Engine, LL_Error, "%s error invalid view:%d", call, int(view));
    return nullptr;
}

} // namespace

} // extern "C"

namespace {

// Runs fn with the view's built-in render (null without one) for a damage call: on the render thread as a render
// frame, on the view's thread after the checks. The call's status when refused, else 0.
int withDamageRender(const char* call, uint32_t view, const std::function<void(TwMetalRender*)>& fn) {
    if (beInit() && tovri::ThreadData::getThreadIDByWid(int(view)) != tovri::hf_getCurrentThreadID()) {
        // The render thread asks after its render: the render is used as by a render frame.
        std::shared_ptr<RenderGuard> guard = beginRenderCall(call, view);
        if (!guard)
            return -101;
        bool ran = false;
        TwWindow::runRenderFrame(guard, [&](TwRenderProxy* proxy) {
            ran = true;
            fn(dynamic_cast<TwMetalRender*>(proxy));
        });
        if (!ran)
            fn(nullptr);
        return 0;
    }
    ViewCheck c = checkView(call, view, false);
    if (c.result == Check::NoWindow) {
        fn(nullptr);
        return 0;
    }
    if (c.result != Check::Ok)
        return statusOf(c.result);
    fn(dynamic_cast<TwMetalRender*>(c.view->getRender()));
    return 0;
}

} // namespace

extern "C" {

int twViewGetDamagedRect(uint32_t view, int* x, int* y, int* width, int* height) {
    int r[4];
    bool known = false;
    const int status = withDamageRender("twViewGetDamagedRect", view,
                                        [&](TwMetalRender* render) { known = render && render->damagedRect(r); });
    if (status != 0)
        return status;
    if (!known)
        return 0;
    int* out[4] = {x, y, width, height};
    for (int i = 0; i < 4; i++)
        if (out[i])
            *out[i] = r[i];
    return 1;
}

int twViewGetDamagedRects(uint32_t view, int* rects, int capacity) {
    int count = -1;
    const int status = withDamageRender("twViewGetDamagedRects", view, [&](TwMetalRender* render) {
        if (render)
            count = render->damagedRects(rects, capacity);
    });
    return status != 0 ? status : count;
}

int twViewRenderFrame(uint32_t view) {
    if (!beInit())
        return -100;
    // Any thread: the view's or a render thread. The frame is marked under the registry lock, so that a
    // destruction (which runs under it) sees it and waits; the render's device keeps it apart from the view
    // thread's ticks and paints.
    bool drew = false;
    if (std::shared_ptr<RenderGuard> guard = beginRenderCall("twViewRenderFrame", view))
        TwWindow::runRenderFrame(guard, [&drew](TwRenderProxy* render) { drew = TwWindow::renderOnce(render); });
    return drew ? 1 : 0;
}

int twViewClose(uint32_t view) {
    ViewCheck c = checkView("twViewClose", view, false);
    if (c.result != Check::Ok)
        return statusOf(c.result);
    if (ViewCallScope::nested()) {
        // The layer is the host's when this call returns: renders stop now, the page goes when the running call
        // returns.
        c.view->stopRenders();
        deferViewCall([view] { twViewClose(view); });
        return 0;
    }
    // A URL load still running ends in its reports; the host may destroy the view while it hears them.
    if (!c.view->getWindow()->endReplacedLoad())
        return 0;
    checkLoadedTask(int(view));
    stopAllFileLoad(int(view));
    return c.view->onClose();
}

int twViewDestroy(uint32_t view) {
    ViewCheck c = checkView("twViewDestroy", view, false);
    if (c.result == Check::NotStarted || c.result == Check::NoView || c.result == Check::WrongThread)
        return statusOf(c.result);
    if (ViewCallScope::nested()) {
        // The running script finishes without calling the host window again: the host may free it now.
        if (c.view->getWindow())
            c.view->getWindow()->setHostWindow(nullptr);
        // Nor is the layer written again: the host may free it as soon as this call returns.
        c.view->stopRenders();
        markDestroyPending(view);
        deferViewCall([view] {
            clearDestroyPending(view);
            twViewDestroy(view);
        });
        return 0;
    }
    checkLoadedTask(int(view));
    stopAllFileLoad(int(view));
    dropPostedMessages(view);
    const bool deleted = deleteViewFromMap(view);
    // The thread's last window gone, its loader workers end with it (the thread itself may end next).
    if (deleted && tovri::ThreadData::getWindowInThread(0).empty())
        tovri::AsynQueue::stop(0, false);
    return deleted ? 0 : -101;
}

bool twViewHitTest(uint32_t view, int x, int y) {
    ViewCheck c = checkView("twViewHitTest", view, false);
    return c.result == Check::Ok && c.view->getWindow()->hitTest(x, y) != 0;
}

bool twViewMouseEvent(uint32_t view, int x, int y, int wheel, int button, bool pressed) {
    ViewCheck c = checkView("twViewMouseEvent", view, false);
    return c.result == Check::Ok && c.view->getWindow()->onMouseEvent(x, y, wheel, tovri::MouseButton(button), pressed);
}

int twViewTouchEvent(uint32_t view, int x, int y, int pointerId, int phase) {
    ViewCheck c = checkView("twViewTouchEvent", view, false);
    if (c.result != Check::Ok && c.result != Check::NoWindow)
        return 0;
    const tovri::TouchData* points = c.view->updateTouchEvent(x, y, pointerId, tovri::ETouchPhase(phase));
    int result = 0;
    if (H5Window* window = c.view->getWindow())
        result = window->onTouchEvents(int(c.view->getTouchCount()), points) ? 1 : 0;
    if (phase == tovri::ETouchPhase_End || phase == tovri::ETouchPhase_Cancel)
        c.view->removeTouch(pointerId);
    return result;
}

bool twViewKeyEvent(uint32_t view, int keyCode, uint8_t modifiers, bool pressed) {
    ViewCheck c = checkView("twViewKeyEvent", view, false);
    return c.result == Check::Ok && c.view->getWindow()->onKeyEvent(keyCode, modifiers, pressed);
}

int twViewKeyboardInput(uint32_t view, const char* text, bool committed, bool finish, bool insertFlag) {
    ViewCheck c = checkView("twViewKeyboardInput", view, false);
    if (c.result != Check::Ok)
        return statusOf(c.result);
    c.view->getWindow()->onKeyBoardInput(stringT(text ? text : ""), committed, finish, insertFlag);
    return 0;
}

int twViewSetFocus(uint32_t view, int focused) {
    ViewCheck c = checkView("twViewSetFocus", view, false);
    if (c.result != Check::Ok)
        return statusOf(c.result);
    c.view->onHostFocus(focused != 0);
    return 0;
}

int twViewWinSizeUpdate(uint32_t view, uint32_t width, uint32_t height) {
    ViewCheck c = checkView("twViewWinSizeUpdate", view, false);
    if (c.result == Check::NotStarted)
        return -100;
    if (c.result == Check::Ok || c.result == Check::NoWindow)
        c.view->onSizeUpdate(int(width), int(height));
    return 0;
}

void twViewScreenSizeUpdate(uint32_t view, int width, int height) {
    ViewCallScope scope;
    TwWindow* w = findTwWinFromMap(view);
    if (!w) {
        logV(nullptr, LG_Engine, LL_Error, "twViewScreenSizeUpdate error invalid view:%d", int(view));
        return;
    }
    const int owner = tovri::ThreadData::getThreadIDByWid(int(view));
    if (owner != tovri::hf_getCurrentThreadID()) {
        logV(nullptr, LG_Engine, LL_Error, "twViewScreenSizeUpdate error except in thread:%d but in thread:%d", owner,
             tovri::hf_getCurrentThreadID());
        return;
    }
    if (H5Window* window = w->getWindow())
        window->onScreenSizeUpdate(uint32_t(width > 0 ? width : 0), uint32_t(height > 0 ? height : 0));
}

void twViewResetRenderScale(uint32_t view, float scale) {
    TwWindow* w = findTwWinFromMap(view);
    if (!w) {
        logV(nullptr, LG_Engine, LL_Error, "twViewResetRenderScale error invalid view:%d", int(view));
        return;
    }
    const int owner = tovri::ThreadData::getThreadIDByWid(int(view));
    if (owner != tovri::hf_getCurrentThreadID()) {
        logV(nullptr, LG_Engine, LL_Error, "twViewResetRenderScale error except in thread:%d but in thread:%d", owner,
             tovri::hf_getCurrentThreadID());
        return;
    }
    w->onResetRenderScale(scale);
}

int twViewPostMessage(uint32_t view, const char* text, int) {
    ViewCheck c = checkView("twViewPostMessage", view, false);
    if (c.result != Check::Ok)
        return statusOf(c.result);
    // Delivered by the view's next tick, never inside this call (the host may be answering the page's own message).
    queuePostedMessage(view, std::string(text ? text : ""));
    return 0;
}

int twViewDoScriptBuffer(uint32_t view, const void* buffer, size_t length, const char* chunkName) {
    ViewCallScope scope;
    TwWindow* w = findTwWinFromMap(view);
    if (!w) {
        logV(nullptr, LG_Engine, LL_Error, "twViewDoScriptBuffer error invalid view:%d", int(view));
        return 0;
    }
    if (!onViewThread("twViewDoScriptBuffer", view))
        return -101;
    runScript(w->getWindow(), buffer, length, chunkName);
    return 0;
}

int twViewSetSourceCompile(uint32_t view, int enabled) {
    ViewCheck c = checkView("twViewSetSourceCompile", view, false);
    if (c.result != Check::Ok)
        return statusOf(c.result);
    c.view->getWindow()->setSourceCompile(enabled != 0);
    return 0;
}

int twViewDoScriptFile(uint32_t view, const char* path, const char* chunkName) {
    ViewCallScope scope;
    TwWindow* w = findTwWinFromMap(view);
    if (!w) {
        logV(nullptr, LG_Engine, LL_Error, "twViewDoScriptFile error invalid view:%d", int(view));
        return 0;
    }
    if (!onViewThread("twViewDoScriptFile", view))
        return -101;
    H5Window* window = w->getWindow();
    if (!window)
        return 0;
    stringT text(path ? path : "");
    tovri::Uri uri(text);
    if (uri.getKind() == 0)
        uri = tovri::Uri::fromRelativePath(text);
    const stringT name(chunkName ? chunkName : "");
    window->getWindowDataStream()->loadDataAsync(uri, [view, name](const tovri::ObjectPtr<tovri::DataStream>& data,
                                                                   const tovri::Uri& u, int code) {
        if (code == 42) {
            logV(nullptr, LG_Engine, LL_Error, "twViewDoScriptFile error TOVRI_CURLE_ABORTED_BY_CALLBACK");
            return;
        }
        if (!data) {
            logV(nullptr, LG_Engine, LL_Error, "twViewDoScriptFile error data is nullptr %s", u.getFullText().c_str());
            return;
        }
        H5Window* target = findH5WindowFromMap(view);
        if (!target) {
            logV(nullptr, LG_Engine, LL_Error, "twViewDoScriptBuffer error invalid view:%d", int(view));
            return;
        }
        const stringT bytes = data->toString();
        runScript(target, bytes.c_str(), bytes.size(), name.c_str());
    });
    return 0;
}

uint32_t twViewGetScriptVM(uint32_t view) {
    return view;
}

TwScriptState* twViewGetScriptState(uint32_t view) {
    ViewCheck c = checkView("twViewGetScriptState", view, false, true);
    if (c.result != Check::Ok && c.result != Check::NotInited)
        return nullptr;
    return c.view->getWindow()->scriptState();
}

TwWindowSignal* twViewGetSignals(uint32_t view) {
    ViewCheck c = checkView("twViewGetSignals", view, false);
    if (c.result != Check::Ok)
        return nullptr;
    return static_cast<tovri::IWindowSignal*>(c.view->getWindow());
}

} // extern "C"
