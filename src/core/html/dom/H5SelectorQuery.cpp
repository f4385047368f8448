#include "core/html/dom/H5SelectorQuery.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/html/css/H5CssText.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5DomVersion.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/H5ClassList.h"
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
            if (const void* block = box->getClassNames().block())
                __builtin_prefetch(block);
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

H5Element* liveParentOf(const H5Element* e) {
    return static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(e->getParentID()));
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

namespace {

// Calls piece with each selector of a list: commas inside quotes, parentheses and brackets, or escaped, part none.
// Gives the closers of what is left open at the end ("[a='b" leaves "']"), which the end of the text closes.
template <class F> std::string splitList(csstext::View all, F piece) {
    size_t from = 0;
    std::string open;
    char quote = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const char c = all[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (quote) {
            quote = c == quote ? 0 : quote;
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '(' || c == '[')
            open.push_back(c == '(' ? ')' : ']');
        else if ((c == ')' || c == ']') && !open.empty() && open.back() == c)
            open.pop_back();
        else if (c == ',' && open.empty()) {
            piece(all.substr(from, i - from));
            from = i + 1;
        }
    }
    piece(all.substr(from));
    std::reverse(open.begin(), open.end());
    if (quote)
        open.insert(open.begin(), quote);
    return open;
}

} // namespace

bool H5SelectorQuery::parse(const stringT& text) {
    csstext::View all = csstext::trim(csstext::View(text.c_str(), text.size()));
    bool valid = !all.empty();
    auto read = [&](csstext::View piece) {
        if (!valid)
            return;
        const csstext::View trimmed = csstext::trim(piece);
        ObjectPtr<H5CssSelector> selector(new H5CssSelector());
        if (trimmed.empty() || !selector->parse(stringT(trimmed.data(), unsigned(trimmed.size())))) {
            valid = false;
            return;
        }
        mOwned.push_back(selector);
    };
    // A text that ends inside a string or brackets is read as if they were closed.
    const std::string closers = splitList(all, [](csstext::View) {});
    std::string closed;
    if (!closers.empty() && all.back() != '\\') {
        closed.assign(all.data(), all.size());
        closed += closers;
        all = csstext::View(closed);
    }
    splitList(all, read);
    if (!valid) {
        mOwned.clear();
        return false;
    }
    for (const ObjectPtr<H5CssSelector>& selector : mOwned)
        add(*selector);
    return true;
}

namespace {

bool isClassWord(const CssAttributeSelector& a) {
    return a.shorthand && a.name.size() == 5 && std::memcmp(a.name.c_str(), "class", 5) == 0;
}

} // namespace

// The names a compound asks for; false when it asks for more than names (ids, attributes, pseudo-classes).
static bool namesOf(const CssElementSelector& compound, std::string_view& tag, std::vector<std::string_view>& words) {
    bool onlyNames = true;
    if (!compound.tag.empty() && !(compound.tag.size() == 1 && compound.tag[0] == '*'))
        tag = std::string_view(compound.tag.c_str(), compound.tag.size());
    // The class words that select() compares with the box's class names.
    for (const CssAttributeSelector& a : compound.attributes) {
        if (!isClassWord(a)) {
            onlyNames = false;
            continue;
        }
        for (const stringT& word : a.values)
            words.emplace_back(word.c_str(), word.size());
    }
    return onlyNames;
}

void H5SelectorQuery::add(const H5CssSelector& selector) {
    Entry entry;
    entry.selector = &selector;
    bool onPath = namesOf(selector.element, entry.right.tag, entry.right.words);
    bool descendants = true, children = true;
    for (const H5CssSelector* link = &selector; onPath && link->left; link = link->left.get()) {
        descendants = descendants && link->relation == H5CssSelector::kDescendant;
        children = children && link->relation == H5CssSelector::kChild;
        entry.left.emplace_back();
        onPath =
            namesOf(link->left->element, entry.left.back().tag, entry.left.back().words) && (descendants || children);
    }
    entry.onPath = onPath;
    entry.childLinks = onPath && !entry.left.empty() && children;
    if (!onPath)
        entry.left.clear();
    mEntries.push_back(std::move(entry));
}

void H5SelectorQuery::resolveNames() const {
    auto resolve = [](const Names& names) {
        names.classes.clear();
        names.classBits = 0;
        for (std::string_view word : names.words) {
            const H5ClassName* name = H5ClassName::find(word);
            if (!name)
                return false;
            names.classes.push_back(name);
            names.classBits |= H5ClassName::bitOf(word);
        }
        return true;
    };
    for (const Entry& entry : mEntries) {
        entry.unmatchable = !resolve(entry.right);
        for (const Names& names : entry.left)
            entry.unmatchable = entry.unmatchable || !resolve(names);
    }
}

bool H5SelectorQuery::hasNames(const Names& names, H5Element* e) {
    if (!names.classes.empty()) {
        const H5ClassList& have = e->getClassNames();
        if ((have.bits() & names.classBits) != names.classBits)
            return false;
        for (const H5ClassName* want : names.classes)
            if (!have.contains(want))
                return false;
    }
    return names.tag.empty() || same(e->getTagName(), names.tag);
}

bool H5SelectorQuery::matchesBox(H5ElementTag* box, const std::vector<H5ElementTag*>& path) const {
    for (const Entry& entry : mEntries) {
        if (entry.unmatchable || !hasNames(entry.right, box))
            continue;
        if (!entry.onPath) {
            if (box->select(*entry.selector, true))
                return true;
            continue;
        }
        // Nearest ancestor first: for a chain of descendant combinators the nearest match of each compound leaves
        // the most room for the ones to its left; a chain of child combinators has one candidate per step.
        size_t at = path.size();
        bool matched = true;
        for (const Names& names : entry.left) {
            if (entry.childLinks) {
                if (at == 0 || !hasNames(names, path[at - 1])) {
                    matched = false;
                    break;
                }
                --at;
                continue;
            }
            while (at > 0 && !hasNames(names, path[at - 1]))
                --at;
            if (at == 0) {
                matched = false;
                break;
            }
            --at;
        }
        if (matched)
            return true;
    }
    return false;
}

constinit thread_local H5SelectorQuery::SearchCounter H5SelectorQuery::sSearches;

namespace {

// The elements of a document's tree that have one class name, in tree order, kept while this thread's trees and
// attributes stay unchanged (tDomVersion counts every change of a parent link and of an attribute, the class
// names' included). The pointers stay valid meanwhile: an element cannot leave a tree without a change.
struct ClassMembers {
    ObjectID document = 0;
    const H5Element* root = nullptr;
    const H5ClassName* name = nullptr;
    uint64_t version = 0;
    std::vector<H5Element*> elements;
};
// A few classes per thread, as a view's documents live on its thread; the one used last first.
constexpr size_t kClassListsKept = 4;
thread_local std::array<ClassMembers, kClassListsKept> tClassLists;

// The preorder of collect's walk: the boxes (not the generated ones, nor what they hold) and the line breaks.
template <class Visit> void walkElements(H5ElementTag* top, Visit visit) {
    struct Level {
        H5ElementTag* box;
        size_t next;
    };
    std::vector<Level> stack{{top, 0}};
    visit(top);
    uint64_t visited = 1;
    while (!stack.empty()) {
        Level& level = stack.back();
        const H5ElementTag::ElementList& list = level.box->children();
        if (level.next >= list.size()) {
            stack.pop_back();
            continue;
        }
        lookAhead(list, level.next);
        H5Element* child = list[level.next++].get();
        ++visited;
        H5ElementTag* box = asBox(child);
        if (!box) {
            if (child && (child->getType() & H5Element::kTypeLineBreak))
                visit(child);
            continue;
        }
        if (box->isPseudo())
            continue;
        visit(box);
        stack.push_back({box, 0});
    }
    H5SelectorQuery::sSearches.visited += visited;
}

const std::vector<H5Element*>& classMembers(const H5Document& document, H5ElementTag* root,
                                            const H5ClassName* name) {
    auto& lists = tClassLists;
    for (size_t i = 0; i < lists.size(); ++i) {
        ClassMembers& m = lists[i];
        if (m.version == tDomVersion && m.document == document.getObjectID() && m.root == root && m.name == name) {
            std::rotate(lists.begin(), lists.begin() + std::ptrdiff_t(i), lists.begin() + std::ptrdiff_t(i) + 1);
            return lists.front().elements;
        }
    }
    std::rotate(lists.begin(), lists.end() - 1, lists.end());
    ClassMembers& m = lists.front();
    m.document = document.getObjectID();
    m.root = root;
    m.name = name;
    m.version = tDomVersion;
    m.elements.clear();
    walkElements(root, [&](H5Element* e) {
        if (e->getClassNames().contains(name))
            m.elements.push_back(e);
    });
    // A list far larger than its use is not kept.
    if (m.elements.capacity() > 2 * m.elements.size() + 64)
        m.elements.shrink_to_fit();
    return m.elements;
}

} // namespace

bool H5SelectorQuery::collectByClass(H5ElementTag* top, bool withTop, size_t wanted,
                                     std::vector<H5Element*>& found) const {
    if (mEntries.size() != 1 || mEntries[0].right.classes.empty())
        return false;
    const H5Document* document = top->liveDocument();
    if (!document || document->getRoot() != top)
        return false;
    // A list read from one walk, so the candidates must not change while they are read.
    const std::vector<H5Element*> candidates = classMembers(*document, top, mEntries[0].right.classes.front());
    // The boxes above the candidate, outermost first, as collect's walk holds them, and their ids. Candidates in
    // tree order share most of their ancestors with the one before: only the boxes below the nearest shared one
    // are looked up.
    std::vector<H5ElementTag*> path;
    std::vector<ObjectID> pathIds;
    std::vector<H5ElementTag*> fresh;
    std::vector<ObjectID> freshIds;
    H5ElementTag* last = nullptr;
    for (H5Element* e : candidates) {
        if (e == top && !withTop)
            continue;
        H5ElementTag* box = asBox(e);
        bool matched = false;
        if (!box) {
            matched = matchesLineBreak(e);
        } else if (hasNames(mEntries[0].right, box)) {
            // The last candidate box is an ancestor candidate too.
            if (last) {
                path.push_back(last);
                pathIds.push_back(last->getObjectID());
            }
            fresh.clear();
            freshIds.clear();
            size_t kept = 0;
            for (ObjectID up = box->getParentID(); up;) {
                auto at = std::find(pathIds.rbegin(), pathIds.rend(), up);
                if (at != pathIds.rend()) {
                    kept = size_t(pathIds.rend() - at);
                    break;
                }
                auto* above = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(up));
                if (!above)
                    break;
                if (H5ElementTag* aboveBox = asBox(above)) {
                    fresh.push_back(aboveBox);
                    freshIds.push_back(up);
                }
                up = above->getParentID();
            }
            path.resize(kept);
            pathIds.resize(kept);
            path.insert(path.end(), fresh.rbegin(), fresh.rend());
            pathIds.insert(pathIds.end(), freshIds.rbegin(), freshIds.rend());
            matched = matchesBox(box, path);
            last = box;
        }
        if (matched) {
            found.push_back(e);
            if (found.size() >= wanted)
                break;
        }
    }
    return true;
}

bool H5SelectorQuery::matches(H5Element* e) const {
    if (!e)
        return false;
    for (const Entry& entry : mEntries)
        if (e->select(*entry.selector, true))
            return true;
    return false;
}

bool H5SelectorQuery::matchesLineBreak(H5Element* lineBreak) const {
    for (const Entry& entry : mEntries)
        if (!entry.unmatchable && hasNames(entry.right, lineBreak) && lineBreak->select(*entry.selector, true) > 0)
            return true;
    return false;
}

void H5SelectorQuery::collect(H5ElementTag* top, bool withTop, size_t limit,
                              std::vector<ObjectPtr<H5Element>>& out) const {
    std::vector<H5Element*> found;
    collect(top, withTop, limit, found);
    out.reserve(out.size() + found.size());
    for (H5Element* e : found)
        out.emplace_back(e);
}

void H5SelectorQuery::collect(H5ElementTag* top, bool withTop, size_t limit, std::vector<H5Element*>& found) const {
    if (!top || limit == 0 || mEntries.empty())
        return;
    resolveNames();
    // A class no list holds: nothing to walk for.
    if (std::all_of(mEntries.begin(), mEntries.end(), [](const Entry& entry) { return entry.unmatchable; }))
        return;
    const size_t wanted = found.size() + std::min(limit, SIZE_MAX - found.size());
    if (collectByClass(top, withTop, wanted, found))
        return;
    // The boxes above the one considered, outermost first: top's own ancestors, then the walk's stack.
    std::vector<H5ElementTag*> path;
    for (H5Element* up = liveParentOf(top); up; up = liveParentOf(up))
        if (H5ElementTag* box = asBox(up))
            path.push_back(box);
    std::reverse(path.begin(), path.end());
    auto consider = [&](H5ElementTag* box) {
        if (matchesBox(box, path))
            found.push_back(box);
        return found.size() < wanted;
    };
    // Preorder by an explicit stack of (box, next child), so a deep tree does not deepen the call stack.
    struct Level {
        H5ElementTag* box;
        size_t next;
    };
    std::vector<Level> stack;
    uint64_t visited = 1;
    if (!withTop || consider(top)) {
        stack.push_back({top, 0});
        path.push_back(top);
    }
    while (!stack.empty()) {
        Level& level = stack.back();
        const H5ElementTag::ElementList& list = level.box->children();
        if (level.next >= list.size()) {
            stack.pop_back();
            path.pop_back();
            continue;
        }
        lookAhead(list, level.next);
        H5Element* child = list[level.next++].get();
        ++visited;
        // The generated "::before" and "::after" boxes are no elements of the page.
        H5ElementTag* box = asBox(child);
        if (!box) {
            // A line break has no box but is an element the selectors find.
            if (child && (child->getType() & H5Element::kTypeLineBreak) && matchesLineBreak(child)) {
                found.push_back(child);
                if (found.size() >= wanted)
                    break;
            }
            continue;
        }
        if (box->isPseudo())
            continue;
        if (!consider(box))
            break;
        stack.push_back({box, 0});
        path.push_back(box);
    }
    sSearches.visited += visited;
}

std::shared_ptr<const H5SelectorQuery> H5Document::selectorQuery(const stringT& text) {
    constexpr size_t kKept = 8;
    for (size_t i = 0; i < mSelectorQueries.size(); ++i) {
        const stringT& have = mSelectorQueries[i].first;
        if (have.size() != text.size() || std::memcmp(have.c_str(), text.c_str(), text.size()) != 0)
            continue;
        std::rotate(mSelectorQueries.begin(), mSelectorQueries.begin() + std::ptrdiff_t(i),
                    mSelectorQueries.begin() + std::ptrdiff_t(i) + 1);
        return mSelectorQueries.front().second;
    }
    auto query = std::make_shared<H5SelectorQuery>();
    std::shared_ptr<const H5SelectorQuery> kept;
    if (query->parse(text))
        kept = std::move(query);
    if (mSelectorQueries.size() == kKept)
        mSelectorQueries.pop_back();
    mSelectorQueries.emplace(mSelectorQueries.begin(), text, kept);
    return kept;
}

} // namespace tovri
