/*
 * Decides whether a window's page may load an address, and starts the load if so. The page's own
 * address is checked first: a remote page is held to two schemes, while for other pages only file
 * addresses need a path check. hf_loadForPage asks hf_pageMayRead before it touches the loaders,
 * so a refused address never reaches them.
 */
#include "core/html/window/PageAccess.h"

#include "core/helper/DataStreamMgr.h"
#include "core/helper/Log.h"
#include "core/helper/PageFileRule.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/html/window/H5Window.h"
#include "core/html/window/ScriptExternal.h"

#include <strings.h>

#include <utility>

namespace tovri {

bool hf_pageFilePathFor(const H5Window* window, const stringT& path, stringT& out) {
    const H5BrowserLocation* location = window ? window->getLocation() : nullptr;
    if (!location || location->isRemotePage())
        return false;
    // A null window or location has already been refused above, so getPageUri is reached only for
    // a page that is not remote.
    if (location->getPageUri().getKind() != Uri::kFile) {
        out = path;
        return true;
    }
    const ScriptExternal* external = window->getExternal();
    return external && external->readablePathFor(path, out);
}

bool hf_windowPageFileRule(int windowId, const Uri& uri) {
    H5WindowRef window = H5Window::get(windowId);
    const H5BrowserLocation* location = window ? window->getLocation() : nullptr;
    if (location && location->isRemotePage()) {
        // Beyond the web a remote page reads only what it holds itself: no file, bundle or other scheme.
        const char* text = uri.getFullText().c_str();
        // The match ignores case and covers the five characters up to the colon, so
        // "DATA:text/plain,x" passes too.
        if (strncasecmp(text, "data:", 5) == 0 || strncasecmp(text, "blob:", 5) == 0)
            return true;
        log::logV(nullptr, LG_Engine, LL_Error,
                  uri.getKind() == Uri::kFile ? "page: local file refused: %s" : "page: a remote page may not load %s",
                  text);
        return false;
    }
    if (uri.getKind() != Uri::kFile)
        return true;
    stringT path;
    // Without a window, file addresses are refused here, though other schemes have already passed.
    if (window && hf_pageFilePathFor(window.get(), uri.getPath(), path))
        return true;
    log::logV(nullptr, LG_Engine, LL_Error, "page: local file refused: %s", uri.getFullText().c_str());
    return false;
}

void hf_loadForPage(H5Window* window, const Uri& uri, LoadCallback callback, int retries) {
    if (!window)
        return;
    if (hf_pageMayRead(window->getId(), uri)) {
        ObjectPtr<DataStreamMgr> loaders = window->getWindowDataStream();
        if (!loaders)
            return;
        // Zero or a negative count takes the plain load.
        if (retries > 0)
            loaders->loadDataAsyncRetry(uri, retries, std::move(callback));
        else
            loaders->loadDataAsync(uri, std::move(callback));
        return;
    }
    // The weak reference lets the queued task outlive the window: the callback is then skipped.
    WeakPtr<H5Window> self(window);
    window->getTaskQueue().addTask([self, uri, callback]() {
        if (self.isValid() && callback)
            callback(nullptr, uri, 0);
    });
}

} // namespace tovri
