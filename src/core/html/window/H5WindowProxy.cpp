/*
 * Forwards close, resize, move and message calls to the window whose id the proxy holds. The id is
 * looked up on each call, so a call to a window that has gone does nothing. Each proxy also lists
 * itself in a per-thread vector from construction to destruction, which is what the static
 * validity check searches.
 */
#include "core/html/window/H5WindowProxy.h"

#include "core/helper/ThreadData.h"
#include "core/html/window/H5Window.h"

#include <algorithm>

namespace tovri {

constinit thread_local std::vector<H5WindowProxy*> H5WindowProxy::gWndProxyVec;

H5WindowProxy::H5WindowProxy() {
    gWndProxyVec.push_back(this);
}

H5WindowProxy::~H5WindowProxy() {
    auto it = std::find(gWndProxyVec.begin(), gWndProxyVec.end(), this);
    if (it != gWndProxyVec.end())
        gWndProxyVec.erase(it);
}

bool H5WindowProxy::isValid(H5WindowProxy* proxy) {
    // Only addresses are compared, so a pointer to a destroyed proxy can be passed without being
    // dereferenced.
    return proxy && std::find(gWndProxyVec.begin(), gWndProxyVec.end(), proxy) != gWndProxyVec.end();
}

void H5WindowProxy::close() {
    if (!isValid())
        return;
    if (H5WindowRef w = H5Window::get(mWndId))
        w->onClose();
}

void H5WindowProxy::resizeTo(int width, int height) {
    if (!isValid())
        return;
    if (H5WindowRef w = H5Window::get(mWndId))
        w->resizeTo(width, height);
}

void H5WindowProxy::moveTo(int x, int y) {
    if (!isValid())
        return;
    if (H5WindowRef w = H5Window::get(mWndId))
        w->moveTo(x, y);
}

void H5WindowProxy::postMessage(const stringT& text) {
    if (!isValid())
        return;
    H5WindowRef target = H5Window::get(mWndId);
    if (!target)
        return;
    // The sender: the window whose page holds this proxy's script object.
    WeakPtr<H5Window> source;
    // An unbound proxy leaves source empty, and the message then carries sender id -1.
    if (isBound())
        if (script::ScriptContextData* data = script::contextData(getScriptContext()))
            source = data->window;
    WeakPtr<H5Window> weakTarget(target.get());
    const stringT copy = text;
    // Holds weak pointers and its own text, since either window may be gone when it runs.
    auto deliver = [weakTarget, source, copy]() {
        H5Window* to = weakTarget.get();
        if (!to)
            return;
        H5Window* from = source.get();
        to->postScriptMessage(copy.c_str(), from ? from->getId() : -1, nullptr);
    };
    // A target on another thread gets the delivery through its task queue.
    if (ThreadData::getThreadIDByWid(target->getId()) == hf_getCurrentThreadID())
        target->callEndFrame(deliver);
    else {
        Task* task = new ActionTask(deliver);
        // A refused task was not taken over by the queue, so it is freed here.
        if (!H5Window::postTask(target->getId(), task))
            delete task;
    }
}

} // namespace tovri
