/*
 * Stands between callers of a host window and the window itself, so that the window can be taken
 * away at any moment. The constructor enters each proxy in a process-wide list, and the static
 * functions find proxies there by machine id or by address. A forwarded call either reaches mHost
 * or, once mHost is null, returns a fixed fallback. Two kinds of lock are in play: the global one
 * guards the list, each proxy's mLock guards its mHost.
 */
#include "plugin/src/TwsHostWindowProxy.h"

#include <algorithm>
#include <vector>

namespace tw_plugin {

namespace {

// Allocated on first use and never freed, so a proxy destroyed during process exit can still take
// the lock. The list below lives just as long.
bx::Mutex& gLockHostProxy() {
    static auto* sLock = new bx::Mutex();
    return *sLock;
}

std::vector<TwsHostWindowProxy*>& gVecHostProxy() {
    static auto* sList = new std::vector<TwsHostWindowProxy*>();
    return *sList;
}

} // namespace

TwsHostWindowProxy::TwsHostWindowProxy(uint32_t vmId, tovri::IHostWindow* host) : mVmId(vmId), mHost(host) {
    bx::MutexScope lock(gLockHostProxy());
    // Ids are not checked for duplicates. The list keeps creation order, which decides the proxy
    // that updateVmHostWindow finds.
    gVecHostProxy().push_back(this);
}

TwsHostWindowProxy::~TwsHostWindowProxy() {
    {
        // The inner scope gives mLock back before the global lock is taken. updateVmHostWindow
        // takes mLock while holding the global lock, so holding both here in the opposite order
        // could deadlock.
        bx::MutexScope lock(mLock);
        mHost = nullptr;
    }
    bx::MutexScope lock(gLockHostProxy());
    auto& list = gVecHostProxy();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

TwsHostWindowProxy* TwsHostWindowProxy::newProxy(uint32_t vmId, tovri::IHostWindow* host) {
    return new TwsHostWindowProxy(vmId, host);
}

void TwsHostWindowProxy::updateVmHostWindow(uint32_t vmId, tovri::IHostWindow* host) {
    gLockHostProxy().lock();
    for (TwsHostWindowProxy* p : gVecHostProxy()) {
        if (p->mVmId == vmId) {
            // This can wait for a forwarded call to end, and the global lock stays held meanwhile,
            // so creating, removing and counting proxies wait as well.
            p->mLock.lock();
            gLockHostProxy().unlock();
            p->mHost = host;
            p->mLock.unlock();
            return;
        }
    }
    gLockHostProxy().unlock();
}

void TwsHostWindowProxy::removeProxy(tovri::IHostWindow* proxy) {
    bool found = false;
    {
        bx::MutexScope lock(gLockHostProxy());
        auto& list = gVecHostProxy();
        // Compares addresses only, so a pointer that is not in the list is never dereferenced or
        // cast.
        found = proxy && std::find(list.begin(), list.end(), proxy) != list.end();
    }
    // Deleted outside the scope above because the destructor takes the global lock itself.
    if (found)
        delete static_cast<TwsHostWindowProxy*>(proxy);
}

size_t TwsHostWindowProxy::liveCount() {
    bx::MutexScope lock(gLockHostProxy());
    return gVecHostProxy().size();
}

// Each forward holds the proxy's lock for the whole call, so a detach waits for a call in progress.
#define TW_PROXY_FORWARD(fallback, call)                                                                               \
    bx::MutexScope lock(mLock);                                                                                        \
    if (!mHost)                                                                                                        \
        return fallback;                                                                                               \
    return mHost->call;

// The empty first argument turns the fallback into a plain return, as a void method needs.
void TwsHostWindowProxy::onLoadComplete(const char* url, int code) { TW_PROXY_FORWARD(, onLoadComplete(url, code)) }
void TwsHostWindowProxy::onInternalError(int code, const char* text) { TW_PROXY_FORWARD(, onInternalError(code, text)) }
int64_t TwsHostWindowProxy::onOpen(const char* url, const char* name, const char* features, bool replace, void* context,
                                   void (*callback)(void*, int, int)) {
    TW_PROXY_FORWARD(0, onOpen(url, name, features, replace, context, callback))
}
void TwsHostWindowProxy::onClose() { TW_PROXY_FORWARD(, onClose()) }
void TwsHostWindowProxy::onAlert(const char* text) { TW_PROXY_FORWARD(, onAlert(text)) }
bool TwsHostWindowProxy::onConfirm(const char* text) { TW_PROXY_FORWARD(false, onConfirm(text)) }
const char* TwsHostWindowProxy::onPrompt(const char* text, const char* defaultText) {
    TW_PROXY_FORWARD("", onPrompt(text, defaultText))
}
void TwsHostWindowProxy::onMoveBy(int dx, int dy) { TW_PROXY_FORWARD(, onMoveBy(dx, dy)) }
void TwsHostWindowProxy::onMoveTo(int x, int y) { TW_PROXY_FORWARD(, onMoveTo(x, y)) }
void TwsHostWindowProxy::onResizeBy(int dw, int dh) { TW_PROXY_FORWARD(, onResizeBy(dw, dh)) }
void TwsHostWindowProxy::onResizeTo(int w, int h) { TW_PROXY_FORWARD(, onResizeTo(w, h)) }
void TwsHostWindowProxy::onScrollBy(int dx, int dy) { TW_PROXY_FORWARD(, onScrollBy(dx, dy)) }
void TwsHostWindowProxy::onScrollTo(int x, int y) { TW_PROXY_FORWARD(, onScrollTo(x, y)) }
int TwsHostWindowProxy::getOpener() { TW_PROXY_FORWARD(0, getOpener()) }
int TwsHostWindowProxy::getId() { TW_PROXY_FORWARD(0, getId()) }
void TwsHostWindowProxy::setWindowPass(bool pass) { TW_PROXY_FORWARD(, setWindowPass(pass)) }
void TwsHostWindowProxy::setWindowPriority(int priority) { TW_PROXY_FORWARD(, setWindowPriority(priority)) }
void TwsHostWindowProxy::onMessage(const char* text) { TW_PROXY_FORWARD(, onMessage(text)) }
bool TwsHostWindowProxy::onActivateInput(tovri::EKeyboardType type, const char* text, const char* hint) {
    TW_PROXY_FORWARD(false, onActivateInput(type, text, hint))
}
bool TwsHostWindowProxy::onDeativateInput() { TW_PROXY_FORWARD(false, onDeativateInput()) }
// A detached proxy answers with this literal, so the caller gets ordinary text rather than null or
// an empty string.
const char* TwsHostWindowProxy::getClipboardText() { TW_PROXY_FORWARD("noClipboard", getClipboardText()) }
void TwsHostWindowProxy::setClipboardText(const char* text) { TW_PROXY_FORWARD(, setClipboardText(text)) }

#undef TW_PROXY_FORWARD

} // namespace tw_plugin
