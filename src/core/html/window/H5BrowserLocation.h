#pragma once
// The one object behind a page's "location" and "history": the window's current address, its parts, navigation
// and the history list. Lives as long as its window, on the window's thread.

#include "common/private/stringT.h"
#include "core/helper/Uri.h"
#include "core/html/events/EventTarget.h"
#include "core/script/runtime/ScriptVar.h"

#include <vector>

namespace tovri {

class H5Window;

class H5BrowserLocation : public EventTarget {
    TW_SCRIPT_CLASS(H5BrowserLocation, "H5BrowserLocation")
public:
    struct HistoryItem {
        script::ScriptVar state;
        stringT url;
    };

    explicit H5BrowserLocation(H5Window* window) : m_window(window) {}
    // The window goes: navigations no longer reach it.
    void detachWindow() { m_window = nullptr; }

    stringT getHref() const { return m_uri.getFullText(); }
    void setHref(const stringT& url) { assign(url); }
    stringT getProtocol() const { return m_uri.getScheme(); }
    void setProtocol(const stringT& text);
    stringT getHost() const { return m_uri.getHost(); }
    void setHost(const stringT& text);
    stringT getPort() const { return m_uri.getPort(); }
    void setPort(const stringT& text);
    stringT getPath() const { return m_uri.getPath(); }
    void setPath(const stringT& text);
    stringT getSearch() const { return m_uri.getQuery(); }
    void setSearch(const stringT& text);
    // "#" and the fragment, "" without one, as in browsers.
    stringT getHash() const;
    // With or without its "#": changes the fragment only, without a load.
    void setHash(const stringT& text);
    // An address that differs from the current one only in a fragment it has: the fragment changes, a history
    // entry is added (push), "hashchange" fires at the window on its next task and nothing loads. False for any
    // other address.
    bool changeFragment(const stringT& resolved, bool push = true);

    void assign(const stringT& url);
    void replace(const stringT& url) { assign(url); }
    // Loads the current address again on the window's next task drain; the flag has no effect.
    void reload(bool flag = false);
    void back() { go(-1); }
    void forward() { go(1); }
    void go(int delta);
    void pushState(const script::ScriptVar& state, const stringT& title, const stringT& url);
    // Milliseconds since the engine clock started.
    double getTime() const;
    stringT toString() const { return getHref(); }

    // The address of a page that finished loading; a new address becomes a history entry.
    void setUri(const Uri& uri);
    const Uri& getUri() const { return m_uri; }
    // The address the shown page was loaded from: its origin and, for a file, its folder. Unlike getUri it does
    // not follow the script's changes of the address before the next page has loaded.
    const Uri& getPageUri() const { return m_pageUri; }
    // A page from a file compiled with a site root: the folder (a file address ending in "/") that addresses
    // starting with one "/" resolve in; empty otherwise. up is the way to it from the page's folder ("../..").
    void setSiteRoot(const std::string& up);
    const stringT& getSiteRoot() const { return m_siteRoot; }
    // A link against the document's address, or against the site root for one that starts with one "/".
    stringT resolveLink(const stringT& link) const;
    // The page was loaded over http or https.
    bool isRemotePage() const;
    // A page loaded over the network goes only to http, https and about: addresses (never to a local file); any
    // other page anywhere.
    bool mayNavigateTo(const Uri& target) const;
    const std::vector<HistoryItem>& getHistory() const { return m_history; }
    int getHistoryIndex() const { return m_historyIndex; }

    void gcMark(JSRuntime* rt, JS_MarkFunc* mark) override;
    // The page's script context closes: the history states it made go (the entries keep their addresses).
    void releaseStates();

private:
    // Recomposes the whole address from the parts.
    void rebuild();

    Uri m_uri;
    Uri m_pageUri;
    stringT m_siteRoot;
    H5Window* m_window;
    bool m_navigating = false;
    std::vector<HistoryItem> m_history;
    int32_t m_historyIndex = -1;
};

} // namespace tovri
