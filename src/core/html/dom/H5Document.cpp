#include "core/html/dom/H5Document.h"

#include "core/helper/Profiler.h"

#include "common/private/BxUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "common/private/BxUtil.h"
#include "common/private/TextHelper.h"
#include "core/html/css/H5CssLength.h"
#include "core/html/css/H5CssText.h"
#include "core/html/style/H5CSSStyleSheet.h"
#include "core/html/window/H5Window.h"

namespace tovri {

H5Document::H5Document(H5Window* window)
    : H5Element(nullptr, false), mWindow(window ? window->getObjectID() : 0), mCreateTime(bxutil::getTimeFromStart()) {
    setTagName("#document");
}

H5Document::~H5Document() {
    unregisterVisibilityHooks();
    // The handles the cache still holds go back to the drawing interface.
    clearFontCache();
}

H5Window* H5Document::getWindow() const {
    return static_cast<H5Window*>(ThreadSafeObjectLifeSet::get(mWindow));
}

// ---- id index ----

namespace {

// Whether a comes before b in tree order (an element comes before what it holds).
bool precedes(H5Element* a, H5Element* b) {
    std::vector<H5Element*> up;
    for (ObjectPtr<H5Element> e(a); e; e = e->getParent())
        up.push_back(e.get());
    if (std::find(up.begin(), up.end(), b) != up.end())
        return false;
    ObjectPtr<H5Element> below(b);
    for (ObjectPtr<H5Element> e = below->getParent(); e; below = e, e = e->getParent()) {
        auto at = std::find(up.begin(), up.end(), e.get());
        if (at == up.end())
            continue;
        if (at == up.begin())
            return true;
        // e holds both: the one of its children met first leads.
        H5Element* mine = *(at - 1);
        for (int i = 0, n = e->getChildrenCount(); i < n; ++i) {
            H5Element* c = e->getChild(i).get();
            if (c == mine)
                return true;
            if (c == below.get())
                return false;
        }
        return false;
    }
    return false;
}

} // namespace

constinit thread_local H5Document::IdLookupCounter H5Document::sIdLookups;

void H5Document::idChanged(const stringT& before, const stringT& after, const H5Element* element) {
    const ObjectID self = element->getObjectID();
    if (!before.empty()) {
        auto it = mIdIndex.find(before);
        if (it != mIdIndex.end()) {
            IdHolders& holders = it->second;
            if (holders.first == self) {
                holders.first = 0;
                if (!holders.more.empty()) {
                    holders.first = holders.more.back();
                    holders.more.pop_back();
                }
            } else {
                auto at = std::find(holders.more.begin(), holders.more.end(), self);
                if (at != holders.more.end()) {
                    *at = holders.more.back();
                    holders.more.pop_back();
                }
            }
            if (!holders.first)
                mIdIndex.erase(it);
        }
    }
    if (after.empty() || !self)
        return;
    auto it = mIdIndex.find(after);
    if (it == mIdIndex.end())
        mIdIndex.insert(tinystl::pair<stringT, IdHolders>(after, IdHolders{self, {}}));
    else
        it->second.more.push_back(self);
}

namespace {

// A template's contents are no part of the document's tree, though they hang below it until the script reads them.
bool isTemplate(const H5Element* e) {
    const stringT& tag = e->getTagName();
    return tag.size() == 8 && std::memcmp(tag.c_str(), "template", 8) == 0;
}

// Whether e is the root or below it (not inside a template), counting the steps up.
bool inTreeCounted(const H5Element* root, H5Element* e, uint64_t& steps) {
    for (H5Element* up = e; up; up = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(up->getParentID()))) {
        ++steps;
        if (up == root)
            return true;
        if (up != e && isTemplate(up))
            return false;
    }
    return false;
}

} // namespace

std::vector<H5Element*> H5Document::elementsWithId(const stringT& id) const {
    std::vector<H5Element*> out;
    if (id.empty() || !mRoot)
        return out;
    auto it = mIdIndex.find(id);
    if (it == mIdIndex.end())
        return out;
    uint64_t& steps = sIdLookups.steps;
    auto consider = [&](ObjectID holder) {
        auto* e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(holder));
        // A holder whose count is at 0 is being destroyed.
        if (e && e->refCount() > 0 && inTreeCounted(mRoot.get(), e, steps))
            out.push_back(e);
    };
    consider(it->second.first);
    for (ObjectID holder : it->second.more)
        consider(holder);
    // A few are put in order by their places; many (a page that repeats an id) by one walk of the tree, as
    // sorting them by their places could scan a long list of children again and again.
    constexpr size_t kSortedFew = 16;
    if (out.size() > kSortedFew) {
        out.clear();
        std::vector<std::pair<H5Element*, int>> stack{{mRoot.get(), 0}};
        if (mRoot->getID() == id)
            out.push_back(mRoot.get());
        while (!stack.empty()) {
            H5Element* parent = stack.back().first;
            const int i = stack.back().second++;
            if (i >= parent->getChildrenCount()) {
                stack.pop_back();
                continue;
            }
            H5Element* child = parent->getChild(i).get();
            if (!child)
                continue;
            ++steps;
            if (child->getID() == id)
                out.push_back(child);
            if (child->getChildrenCount() > 0 && !isTemplate(child))
                stack.emplace_back(child, 0);
        }
    } else if (out.size() > 1) {
        std::sort(out.begin(), out.end(), [](H5Element* a, H5Element* b) { return precedes(a, b); });
    }
    return out;
}

WeakPtr<H5Element> H5Document::getElementById(const stringT& id) const {
    if (id.empty() || !mRoot)
        return nullptr;
    auto it = mIdIndex.find(id);
    if (it == mIdIndex.end())
        return nullptr;
    if (it->second.more.empty()) {
        auto* e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(it->second.first));
        if (e && e->refCount() > 0 && inTreeCounted(mRoot.get(), e, sIdLookups.steps))
            return WeakPtr<H5Element>(e);
        return nullptr;
    }
    // The first in tree order: each comparison stops at the earlier of the two, the first found so far.
    H5Element* first = nullptr;
    auto consider = [&](ObjectID holder) {
        auto* e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(holder));
        if (e && e->refCount() > 0 && inTreeCounted(mRoot.get(), e, sIdLookups.steps) && (!first || precedes(e, first)))
            first = e;
    };
    consider(it->second.first);
    for (ObjectID holder : it->second.more)
        consider(holder);
    return first ? WeakPtr<H5Element>(first) : nullptr;
}

// ---- focus ----

namespace {

// ":focus-within" on the focused element and its ancestors: cleared from those of old that are not at or above
// now, then set from now up.
void moveFocusWithin(H5Element* old, H5Element* now) {
    const auto atOrAbove = [](H5Element* e, H5Element* below) {
        for (H5Element* p = below; p; p = p->getParent().get())
            if (p == e)
                return true;
        return false;
    };
    for (ObjectPtr<H5Element> e(old); e; e = e->getParent())
        if (!atOrAbove(e.get(), now))
            e->changePseudoClass("focus-within", false);
    for (ObjectPtr<H5Element> e(now); e; e = e->getParent())
        e->changePseudoClass("focus-within", true);
}

} // namespace

// The focus moves before the events fire, as in browsers: "blur" handlers read the body as the active element and
// "focus" handlers the new one, and a handler that blurs, removes or focuses an element again finds the state
// as it is (a blur handler that removed its own field would otherwise blur it again, without end).
void H5Document::processElementFocus(const WeakPtr<H5Element>& element) {
    ObjectPtr<H5Element> old = mFocused.lock();
    if (old && mFocused == element)
        return;
    ObjectPtr<H5Element> now = element.lock();
    if (old) {
        mFocused = nullptr;
        old->changePseudoClass("focus", false);
    }
    moveFocusWithin(old.get(), now.get());
    if (old) {
        old->onBlur();
        old->onFocusout();
        // A blur handler that focused an element wins, as in browsers.
        if (mFocused.isValid()) {
            moveFocusWithin(now.get(), mFocused.lock().get());
            return;
        }
    }
    if (!now) {
        return;
    }
    mFocused = element;
    now->changePseudoClass("focus", true);
    now->onFocus();
    now->onFocusin();
}

void H5Document::lostFocus(const WeakPtr<H5Element>& element) {
    ObjectPtr<H5Element> old = mFocused.lock();
    if (!old || mFocused != element)
        return;
    mFocused = nullptr;
    old->changePseudoClass("focus", false);
    moveFocusWithin(old.get(), nullptr);
    old->onBlur();
    old->onFocusout();
}

namespace {

// An element Tab stops at: a field, or a box whose "tabindex" is 0 or more; never inside a display:none box.
bool tabStop(H5Element* e) {
    const uint32_t type = e->getType();
    if (!(type & H5Element::kTypeBox) || e->getDisplay() == display_none)
        return false;
    if (type & (H5Element::kTypeInput | H5Element::kTypeTextArea))
        return true;
    const char* index = e->getAttr("tabindex", nullptr);
    if (!index)
        return false;
    char* end = nullptr;
    const long n = std::strtol(index, &end, 10);
    return end != index && n >= 0;
}

} // namespace

bool H5Document::moveFocus(bool backwards) {
    if (!mRoot)
        return false;
    // The tab stops in document order, skipping hidden subtrees.
    std::vector<H5Element*> stops;
    std::vector<H5Element*> stack{mRoot.get()};
    while (!stack.empty()) {
        H5Element* e = stack.back();
        stack.pop_back();
        if ((e->getType() & H5Element::kTypeBox) && e->getDisplay() == display_none)
            continue;
        if (tabStop(e))
            stops.push_back(e);
        for (int i = e->getChildrenCount(); i-- > 0;)
            if (ObjectPtr<H5Element> child = e->getChild(i))
                stack.push_back(child.get());
    }
    if (stops.empty())
        return false;
    const H5Element* current = mFocused.get();
    size_t at = stops.size();
    for (size_t i = 0; i < stops.size(); ++i)
        if (stops[i] == current)
            at = i;
    size_t next;
    if (at == stops.size())
        next = backwards ? stops.size() - 1 : 0;
    else
        next = backwards ? (at + stops.size() - 1) % stops.size() : (at + 1) % stops.size();
    processElementFocus(WeakPtr<H5Element>(stops[next]));
    return true;
}

// ---- style sheets ----

std::vector<ObjectPtr<H5CSSStyleSheet>> H5Document::getStyleSheets() {
    H5Element::flushClassStyles();
    return {ObjectPtr<H5CSSStyleSheet>(new H5CSSStyleSheet(mDocSheet.selectors))};
}

} // namespace tovri
