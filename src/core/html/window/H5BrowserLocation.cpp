/*
 * Keeps a window's address, the shown page's address and the history list in step, and turns
 * address changes into page loads. assign() and go() first offer an address to changeFragment(),
 * which settles a change of fragment alone; otherwise m_uri is set and reload() checks the target
 * and queues the load. The part setters go through rebuild() straight to reload(). A finished load
 * arrives in setUri(), which updates m_pageUri, the base of the origin and remote-page checks, and
 * adds a history entry through pushState() when needed. setSiteRoot() has to follow setUri(),
 * which clears the root.
 */
#include "core/html/window/H5BrowserLocation.h"

#include "core/helper/UriOrigin.h"

#include "common/private/BxUtil.h"
#include "core/helper/Log.h"
#include "core/html/window/H5Window.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace tovri {

// Reports the state objects held by the history to the QuickJS cycle collector. Without this, a
// reference cycle running through a state would never be found and freed.
void H5BrowserLocation::gcMark(JSRuntime* rt, JS_MarkFunc* mark) {
    EventTarget::gcMark(rt, mark);
    // States of an earlier page belong to a context that has gone, maybe of another runtime.
    for (const HistoryItem& item : m_history) {
        JSContext* ctx = item.state.getContextPtr();
        if (ctx && JS_GetRuntime(ctx) == rt && item.state.isObject())
            JS_MarkValue(rt, item.state.value(), mark);
    }
}

// Only the states are emptied. The entries stay, so m_historyIndex still points at the same
// address.
void H5BrowserLocation::releaseStates() {
    for (HistoryItem& item : m_history)
        item.state = script::ScriptVar();
}

void H5BrowserLocation::rebuild() {
    stringT href = m_uri.mScheme;
    href += "://";
    if (!m_uri.mUserName.empty()) {
        href += m_uri.mUserName;
        if (!m_uri.mPassword.empty()) {
            href += ":";
            href += m_uri.mPassword;
        }
        href += "@";
    }
    if (!m_uri.mHost.empty()) {
        href += m_uri.mHost;
        if (!m_uri.mPort.empty()) {
            href += ":";
            href += m_uri.mPort;
        }
    }
    href += m_uri.mPath;
    if (!m_uri.mQuery.empty()) {
        href += "?";
        href += m_uri.mQuery;
    }
    if (!m_uri.mFragment.empty()) {
        href += "#";
        href += m_uri.mFragment;
    }
    // Parsed again: the parts a check reads are those of the address the text names.
    m_uri.set(href);
}

// Like the other part setters, this has to rebuild before it reloads: mayNavigateTo() reads the
// full text, not the single part.
void H5BrowserLocation::setProtocol(const stringT& text) {
    m_uri.mScheme = text;
    rebuild();
    reload();
}

void H5BrowserLocation::setHost(const stringT& text) {
    m_uri.mHost = text;
    rebuild();
    reload();
}

void H5BrowserLocation::setPort(const stringT& text) {
    m_uri.mPort = text;
    rebuild();
    reload();
}

void H5BrowserLocation::setSearch(const stringT& text) {
    m_uri.mQuery = text;
    rebuild();
    reload();
}

stringT H5BrowserLocation::getHash() const {
    const stringT& f = m_uri.getFragment();
    return f.empty() ? stringT() : stringT("#") + f;
}

void H5BrowserLocation::setHash(const stringT& text) {
    // An empty text becomes "#", so the resolved address can still count as a change of fragment
    // and not as a load.
    const stringT link = !text.empty() && text[0] == '#' ? text : stringT("#") + text;
    assign(link);
}

namespace {

// The address without its fragment.
stringT withoutFragment(const stringT& url) {
    const size_t hash = url.find('#');
    return hash == stringT::npos ? url : stringT(url.c_str(), hash);
}

} // namespace

// Both addresses are compared up to their "#". From "p.html#a", "p.html#b" is handled here, while
// "p.html" has no "#" and is left to the caller.
bool H5BrowserLocation::changeFragment(const stringT& resolved, bool push) {
    if (resolved.find('#') == stringT::npos || withoutFragment(resolved) != withoutFragment(m_uri.getFullText()))
        return false;
    const stringT oldUrl = m_uri.getFullText();
    if (push) {
        // A new entry drops those ahead of the current one: at index 1 of 4 entries, 2 and 3 go
        // and the new one gets index 2. go() passes push as false because it has already moved the
        // index.
        if (m_historyIndex + 1 < int32_t(m_history.size()))
            m_history.erase(m_history.begin() + (m_historyIndex + 1), m_history.end());
        m_history.push_back(HistoryItem{script::ScriptVar(), resolved});
        m_historyIndex = int32_t(m_history.size()) - 1;
    }
    // Set before the signal and the event, so that their receivers read the new address.
    m_uri.set(resolved);
    if (!m_window || oldUrl == resolved)
        return true;
    m_window->sigOnUrlChanged(m_uri.getFullText());
    // The task may run after the window has gone, so it holds a weak pointer and takes a strong
    // one only while it dispatches.
    WeakPtr<H5Window> window(m_window);
    m_window->getTaskQueue().addTask([window]() {
        ObjectPtr<H5Window> w(window.get());
        if (!w)
            return;
        ObjectPtr<ElementEvent> event(new ElementEvent(w.get(), "hashchange"));
        event->setBubbles(false);
        w->dispatchPath(event.get());
    });
    return true;
}

void H5BrowserLocation::setPath(const stringT& text) {
    // Cleared first, since rebuild() would carry the old fragment over to the new path. The query
    // is kept.
    m_uri.mFragment.clear();
    if (text.empty() || text[0] != '/') {
        stringT path("/");
        path += text;
        m_uri.mPath = path;
    } else {
        m_uri.mPath = text;
    }
    rebuild();
    reload();
}

void H5BrowserLocation::assign(const stringT& url) {
    const stringT resolved = m_uri.resolveLink(url);
    if (changeFragment(resolved))
        return;
    m_uri.set(resolved);
    reload();
}

bool H5BrowserLocation::isRemotePage() const {
    // Asks the shown page's address, not m_uri, which may already hold the target of the
    // navigation being checked.
    const int32_t kind = m_pageUri.getKind();
    return kind == Uri::kHttp || kind == Uri::kHttps;
}

bool H5BrowserLocation::mayNavigateTo(const Uri& target) const {
    if (!isRemotePage())
        return true;
    // Parsed again: an address composed from parts (location.protocol written) keeps the kind it had.
    const int32_t kind = Uri(target.getFullText()).getKind();
    return kind == Uri::kHttp || kind == Uri::kHttps || kind == Uri::kAbout ||
           std::strncmp(target.getFullText().c_str(), "about:", 6) == 0;
}

void H5BrowserLocation::reload(bool) {
    // pushState() sets m_navigating, which lets it change the address without a load.
    if (m_navigating || !m_window)
        return;
    if (!mayNavigateTo(m_uri)) {
        log::logV(nullptr, LG_Engine, LL_Error, "location: a remote page may not go to %s",
                  m_uri.getFullText().c_str());
        // The address stays that of the page shown.
        if (m_historyIndex >= 0 && size_t(m_historyIndex) < m_history.size())
            m_uri.set(m_history[size_t(m_historyIndex)].url);
        else
            m_uri = m_pageUri;
        return;
    }
    WeakPtr<H5BrowserLocation> self(this);
    m_window->getTaskQueue().addTask([self]() {
        H5BrowserLocation* location = self.get();
        if (!location || !location->m_window)
            return;
        // The address is read when the task runs, not when it was queued, so a later change made
        // before then is the one that loads.
        location->m_window->loadPageFromUrl(location->m_uri);
    });
}

void H5BrowserLocation::go(int delta) {
    // The sum is made in 64 bits, so a large delta from a script cannot overflow. A target outside
    // the list is ignored, not clamped.
    const long long target = (long long)m_historyIndex + delta;
    if (target < 0 || target >= (long long)m_history.size())
        return;
    // Checked before the index moves, so a refused step leaves both the index and the address as
    // they were.
    if (!mayNavigateTo(Uri(m_history[size_t(target)].url))) {
        log::logV(nullptr, LG_Engine, LL_Error, "history: a remote page may not go to %s",
                  m_history[size_t(target)].url.c_str());
        return;
    }
    // Moved before the load: setUri() then finds the loaded address in the current entry and adds
    // no second one.
    m_historyIndex = int32_t(target);
    const stringT url = m_uri.resolveLink(m_history[size_t(target)].url);
    if (changeFragment(url, false))
        return;
    m_uri.set(url);
    reload();
}

void H5BrowserLocation::setUri(const Uri& uri) {
    m_uri = uri;
    // Must precede pushState() below, which compares origins with m_pageUri and would otherwise
    // measure the new page against the previous one.
    m_pageUri = uri;
    m_siteRoot = stringT();
    if (!m_history.empty() && m_historyIndex >= 0 && size_t(m_historyIndex) < m_history.size() &&
        std::strcmp(uri.getFullText().c_str(), m_history[size_t(m_historyIndex)].url.c_str()) == 0)
        return;
    pushState(script::ScriptVar(), stringT(), uri.getFullText());
}

namespace {

// A path from a site's root ("/a/../b/./c?q") without its dot segments, ".." stopping at the root as on a server,
// and without the leading "/": "b/c?q".
std::string sitePath(const char* link) {
    const char* end = link + std::strcspn(link, "?#");
    std::vector<std::string> parts;
    std::string part;
    bool last = false;
    for (const char* p = link + 1;; ++p) {
        // A backslash separates parts just as "/" does. Reaching end closes the last part.
        if (p < end && *p != '/' && *p != '\\') {
            part += *p;
            continue;
        }
        last = p >= end;
        std::string lower = part;
        // Lower case is used for the comparison only, so "%2E" also counts as a dot while ordinary
        // parts keep their spelling.
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        const bool dot = lower == "." || lower == "%2e";
        const bool dots = lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
        if (dots) {
            if (!parts.empty())
                parts.pop_back();
            // A closing dot segment names a folder, and the empty part keeps its trailing slash:
            // "/a/b/.." gives "a/", and "/a/b/." gives "a/b/".
            if (last)
                parts.emplace_back();
        } else if (dot) {
            if (last)
                parts.emplace_back();
        } else {
            parts.push_back(part);
        }
        part.clear();
        if (last)
            break;
    }
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? "/" : "") + parts[i];
    // end still points at the "?" or "#", so the query and fragment are appended unchanged.
    return out + end;
}

} // namespace

// Each way out before the last step leaves the root empty, which makes resolveLink() use the
// document's address alone.
void H5BrowserLocation::setSiteRoot(const std::string& up) {
    m_siteRoot = stringT();
    if (m_pageUri.getKind() != Uri::kFile)
        return;
    // Only steps up: "../" repeated, nothing else.
    for (size_t i = 0; i < up.size(); i += 3)
        if (up.compare(i, 3, "../") != 0)
            return;
    m_siteRoot = m_pageUri.resolveLink(up.empty() ? stringT("./") : stringT(up.c_str()));
    if (Uri(m_siteRoot).getKind() != Uri::kFile)
        m_siteRoot = stringT();
}

stringT H5BrowserLocation::resolveLink(const stringT& link) const {
    const char* text = link.c_str();
    // "//host/path" names another host, so it is left to the ordinary resolution.
    if (!m_siteRoot.empty() && text[0] == '/' && text[1] != '/') {
        const std::string inSite = sitePath(text);
        return Uri(m_siteRoot).resolveLink(stringT(inSite.c_str(), unsigned(inSite.size())));
    }
    return m_uri.resolveLink(link);
}

void H5BrowserLocation::pushState(const script::ScriptVar& state, const stringT&, const stringT& url) {
    const stringT resolved = m_uri.resolveLink(url);
    // An entry of the page's own origin only: another address would pass for another origin's page.
    const Uri target(resolved);
    if (!m_pageUri.getFullText().empty() && (resolved.empty() || hf_originOf(target) != hf_originOf(m_pageUri))) {
        log::logV(nullptr, LG_Engine, LL_Error, "history: pushState to another origin refused: %s", resolved.c_str());
        return;
    }
    // As in changeFragment(), the entries ahead of the current one are dropped before the new one
    // is added.
    if (m_historyIndex + 1 < int32_t(m_history.size()))
        m_history.erase(m_history.begin() + (m_historyIndex + 1), m_history.end());
    m_history.push_back(HistoryItem{state, resolved});
    m_historyIndex = int32_t(m_history.size()) - 1;
    // Makes reload() return at once, both here and when a popstate handler asks for a load, until
    // it is reset at the end.
    m_navigating = true;
    m_uri.set(m_uri.resolveLink(resolved));
    reload();
    if (m_window) {
        WeakPtr<H5BrowserLocation> self(this);
        ObjectPtr<ElementEvent> event(new ElementEvent(nullptr, "popstate"));
        m_window->fireonpopstate(event, false);
        // The handler may have led to this object's destruction, so no member may be touched
        // before this check. m_window is tested again because it may have been detached meanwhile.
        if (!self.isValid())
            return;
        if (m_window)
            m_window->sigOnUrlChanged(m_uri.getFullText());
    }
    m_navigating = false;
}

double H5BrowserLocation::getTime() const {
    // The clock's value is scaled by 1000: 1.5 becomes 1500.
    return double(bxutil::getTimeFromStart() * 1000.0f);
}

} // namespace tovri
