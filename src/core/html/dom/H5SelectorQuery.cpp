#include "core/html/dom/H5SelectorQuery.h"

#include <cstring>

#include "core/html/css/H5CssText.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/H5CssSelector.h"

namespace tovri {

namespace {

H5ElementTag* asBox(H5Element* e) {
    return e && (e->getType() & H5Element::kTypeBox) ? static_cast<H5ElementTag*>(e) : nullptr;
}

// The walk waits on memory, not on work: what the siblings ahead will be asked for is fetched early, in steps that
// each read only what an earlier step fetched (the box itself, then its type and lists, then what they point to).
void lookAhead(const H5ElementTag::ElementList& list, size_t next) {
    const size_t n = list.size();
    if (next + 6 < n)
        if (H5Element* e = list[next + 6].get()) {
            __builtin_prefetch(e);
            __builtin_prefetch(&e->getClassNames());
        }
    if (next + 4 < n)
        if (H5ElementTag* box = asBox(list[next + 4].get()))
            __builtin_prefetch(&box->children());
    if (next + 2 < n)
        if (H5ElementTag* box = asBox(list[next + 2].get())) {
            if (!box->getClassNames().empty())
                __builtin_prefetch(box->getClassNames().data());
            if (!box->children().empty())
                __builtin_prefetch(box->children().data());
        }
    if (next + 1 < n)
        if (H5ElementTag* box = asBox(list[next + 1].get())) {
            const H5ElementTag::ElementList& below = box->children();
            for (size_t i = 0; i < below.size() && i < 4; ++i)
                if (H5Element* e = below[i].get()) {
                    __builtin_prefetch(e);
                    __builtin_prefetch(&e->getClassNames());
                }
        }
}

// Names are short: a loop, not a call.
bool same(const stringT& have, std::string_view want) {
    if (have.size() != want.size())
        return false;
    const char* h = have.c_str();
    for (size_t i = 0; i < want.size(); ++i)
        if (h[i] != want[i])
            return false;
    return true;
}

} // namespace

H5SelectorQuery::H5SelectorQuery(const H5CssSelector& selector) {
    add(selector);
}

bool H5SelectorQuery::parse(const stringT& text) {
    const csstext::View all = csstext::trim(csstext::View(text.c_str(), text.size()));
    bool valid = !all.empty(), afterComma = true;
    csstext::tokenize(all, {}, ",", "\"([", [&](csstext::View piece) {
        if (!valid)
            return;
        if (piece == ",") {
            valid = !afterComma;
            afterComma = true;
            return;
        }
        const csstext::View trimmed = csstext::trim(piece);
        ObjectPtr<H5CssSelector> selector(new H5CssSelector());
        if (trimmed.empty() || !selector->parse(stringT(trimmed.data(), unsigned(trimmed.size())))) {
            valid = false;
            return;
        }
        afterComma = false;
        mOwned.push_back(selector);
    });
    if (!valid || afterComma) {
        mOwned.clear();
        return false;
    }
    for (const ObjectPtr<H5CssSelector>& selector : mOwned)
        add(*selector);
    return true;
}

void H5SelectorQuery::add(const H5CssSelector& selector) {
    Entry entry{&selector, {}, {}};
    const CssElementSelector& right = selector.element;
    if (!right.tag.empty() && !(right.tag.size() == 1 && right.tag[0] == '*'))
        entry.tag = std::string_view(right.tag.c_str(), right.tag.size());
    // The class words that select() compares with the box's class names.
    for (const CssAttributeSelector& a : right.attributes)
        if (a.shorthand && a.name.size() == 5 && std::memcmp(a.name.c_str(), "class", 5) == 0)
            for (const stringT& word : a.values)
                entry.classes.emplace_back(word.c_str(), word.size());
    mEntries.push_back(std::move(entry));
}

bool H5SelectorQuery::mayMatch(const Entry& entry, H5Element* e) {
    if (!entry.tag.empty() && !same(e->getTagName(), entry.tag))
        return false;
    if (entry.classes.empty())
        return true;
    const std::vector<stringT>& have = e->getClassNames();
    for (std::string_view want : entry.classes) {
        bool found = false;
        for (const stringT& name : have)
            if (same(name, want)) {
                found = true;
                break;
            }
        if (!found)
            return false;
    }
    return true;
}

bool H5SelectorQuery::matchesBox(H5ElementTag* box) const {
    for (const Entry& entry : mEntries)
        if (mayMatch(entry, box) && box->select(*entry.selector, true))
            return true;
    return false;
}

bool H5SelectorQuery::matches(H5Element* e) const {
    if (!e)
        return false;
    for (const Entry& entry : mEntries)
        if (e->select(*entry.selector, true))
            return true;
    return false;
}

void H5SelectorQuery::collect(H5ElementTag* top, bool withTop, size_t limit,
                              std::vector<ObjectPtr<H5Element>>& out) const {
    if (!top || limit == 0 || mEntries.empty())
        return;
    std::vector<H5ElementTag*> found;
    auto consider = [&](H5ElementTag* box) {
        if (matchesBox(box))
            found.push_back(box);
        return found.size() < limit;
    };
    // Preorder by an explicit stack of (box, next child), so a deep tree does not deepen the call stack.
    struct Level {
        H5ElementTag* box;
        size_t next;
    };
    std::vector<Level> stack;
    if (!withTop || consider(top))
        stack.push_back({top, 0});
    while (!stack.empty()) {
        Level& level = stack.back();
        const H5ElementTag::ElementList& list = level.box->children();
        if (level.next >= list.size()) {
            stack.pop_back();
            continue;
        }
        lookAhead(list, level.next);
        H5Element* child = list[level.next++].get();
        // The generated "::before" and "::after" boxes are no elements of the page.
        H5ElementTag* box = asBox(child);
        if (!box || box->isPseudo())
            continue;
        if (!consider(box))
            break;
        stack.push_back({box, 0});
    }
    out.reserve(out.size() + found.size());
    for (H5ElementTag* box : found)
        out.emplace_back(box);
}

} // namespace tovri
