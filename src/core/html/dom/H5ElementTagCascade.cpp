// Selector matching and the cascade of box elements.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <strings.h>

#include "core/html/dom/H5PassLevel.h"
#include "core/helper/Profiler.h"
#include "core/html/css/H5CssText.h"
#include "core/html/css/H5NameConstants.h"
#include "core/html/css/H5Style.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/elements/H5ElementBeforeAfter.h"
#include "core/html/style/H5MediaQuery.h"
#include "core/html/style/H5StyleSheet.h"

namespace tovri {

namespace {

H5Element* liveParentOf(const H5Element* e) {
    return static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(e->getParentID()));
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The blanks that trimming drops.
bool isTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool sameBytes(const char* a, const char* b, size_t n, bool fold) {
    if (!fold)
        return std::memcmp(a, b, n) == 0;
    for (size_t i = 0; i < n; ++i)
        if (csstext::lowerAscii(a[i]) != csstext::lowerAscii(b[i]))
            return false;
    return true;
}

// "~=": value is one of the whitespace-separated words of text (an empty or blank value never matches).
bool hasWord(const char* text, const stringT& value, bool fold) {
    const size_t n = value.size();
    if (n == 0)
        return false;
    for (const char* c = value.c_str(); *c; ++c)
        if (isBlank(*c))
            return false;
    const char* p = text;
    while (*p) {
        while (*p && isBlank(*p))
            ++p;
        const char* start = p;
        while (*p && !isBlank(*p))
            ++p;
        if (size_t(p - start) == n && sameBytes(start, value.c_str(), n, fold))
            return true;
    }
    return false;
}

// Whether value occurs in text.
bool containsBytes(const char* text, const stringT& value, bool fold) {
    if (!fold)
        return std::strstr(text, value.c_str()) != nullptr;
    const size_t n = std::strlen(text), m = value.size();
    for (size_t i = 0; i + m <= n; ++i)
        if (sameBytes(text + i, value.c_str(), m, true))
            return true;
    return false;
}

// HTML attributes whose values selectors compare without regard to ASCII case.
bool attributeValueNoCase(const stringT& name) {
    static constexpr const char* kNames[] = {"type",     "lang",     "dir",      "rel",     "media",
                                             "method",   "target",   "align",    "checked", "disabled",
                                             "selected", "readonly", "multiple", "charset", "hreflang"};
    for (const char* n : kNames)
        if (name == n)
            return true;
    return false;
}

bool isClassName(const stringT& name) {
    return name.size() == 5 && std::memcmp(name.c_str(), "class", 5) == 0;
}

bool mediaBlocks(const H5CssSelector& selector) {
    const H5MediaQueryList* media = selector.mediaList.get();
    return media && !media->matched;
}

// Reads an optional sign and digits; nothing readable gives 0.
int readInt(const stringT& text) {
    const char* p = text.c_str();
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > 2147483647LL)
            v = 2147483647LL;
    }
    return static_cast<int>(negative ? -v : v);
}

// c == a*k + b for a whole k >= 0.
bool nthMatches(int c, int a, int b) {
    if (a == 0)
        return c == b;
    const long long d = static_cast<long long>(c) - b;
    return d % a == 0 && d / a >= 0;
}

// Position pseudo-classes count element siblings only, as in browsers: no text, comment or ::before box.
bool isElementSibling(H5Element* e) {
    return e && !(e->getType() & (H5Element::kTypeText | H5Element::kTypeComment)) && !e->isPseudo();
}

// The child's place in [first, last), counting only the children of its tag when ofType, matches a*k + b.
template <class It> bool nthAmong(It first, It last, H5Element* child, int a, int b, bool ofType) {
    int c = 0;
    for (; first != last; ++first) {
        const auto& e = *first;
        if (!isElementSibling(e.get()))
            continue;
        if (!ofType || e->getTagName() == child->getTagName())
            ++c;
        if (e.get() == child)
            return nthMatches(c, a, b);
    }
    return false;
}

// Whether child comes first in [first, last) past white space, with only plain text runs before it.
template <class It> bool firstInlineAmong(It first, It last, const H5Element* child) {
    for (; first != last; ++first) {
        const auto& e = *first;
        if (!e || e->isWhiteSpace())
            continue;
        if (e.get() == child)
            return true;
        if (!(e->getType() & H5Element::kTypeText) || e->haveInlineChild())
            return false;
    }
    return false;
}

// Internal outcomes of a chain match besides the flags: the left part failed only here, for every later sibling of
// this parent too, or for every element further up as well. The last two let a search stop early, so that long
// chains of descendant and sibling combinators over deep or wide trees cannot take exponential time.
constexpr int32_t kFailsLocally = 0;
constexpr int32_t kFailsAllSiblings = -1;
constexpr int32_t kFailsCompletely = -2;

// Nested ":not()" deeper than this never matches, so page text cannot exhaust the stack.
constexpr int kMaxNotDepth = 16;
thread_local int tNotDepth = 0;

H5ElementTag* asBox(H5Element* e) {
    return e && (e->getType() & H5Element::kTypeBox) ? static_cast<H5ElementTag*>(e) : nullptr;
}

// The element a ":has()" is tested on, matched by the leftmost compound of its relative selectors (a pseudo-class
// of a value no sheet text gives: it starts with a byte the selector reader drops).
thread_local const H5Element* tHasAnchor = nullptr;
const char kAnchorValue[] = "\x7f" "anchor";

// One relative selector of ":has()", read as the anchor and its combinator before it ("> a" is "* > a", the "*"
// holding the anchor's pseudo-class): matched from the elements it can reach. shallow: the chain's compound next to the
// scope is its last, so for ">", "+" and "~" only the children, the next element or the later siblings are tried.
struct HasArgument {
    ObjectPtr<H5CssSelector> chain;
    int32_t relation = H5CssSelector::kDescendant;
    bool shallow = false;
};

// The arguments of a ":has()" text, read once per thread (a bounded cache: sheets ask for each element).
const std::vector<HasArgument>& hasArguments(std::string_view text) {
    thread_local std::unordered_map<std::string, std::vector<HasArgument>> tCache;
    auto it = tCache.find(std::string(text));
    if (it != tCache.end())
        return it->second;
    if (tCache.size() >= 64)
        tCache.clear();
    std::vector<HasArgument> args;
    csstext::tokenize(text, ",", {}, "\"([", [&](std::string_view piece) {
        const std::string_view t = csstext::trim(piece);
        if (t.empty())
            return;
        stringT chainText("* ");
        chainText.append(t.data(), unsigned(t.size()));
        HasArgument a;
        a.chain = new H5CssSelector();
        if (!a.chain->parse(chainText) || !a.chain->left)
            return;
        H5CssSelector* link = a.chain.get();
        while (link->left && link->left->left)
            link = link->left.get();
        CssAttributeSelector anchor;
        anchor.name = "pseudo";
        anchor.value = kAnchorValue;
        anchor.op = CssAttributeSelector::kPseudoClass;
        link->left->element.attributes.push_back(anchor);
        a.relation = link->relation;
        a.shallow = link == a.chain.get();
        args.push_back(std::move(a));
    });
    return tCache.emplace(std::string(text), std::move(args)).first->second;
}

// Whether the element matches the chain (a line break by its own matcher).
bool matchesChain(H5Element* e, const H5CssSelector& chain) {
    return isElementSibling(e) && e->select(chain, true) > 0;
}

// Whether an element of top's subtree (below top) matches the chain.
bool subtreeMatches(H5ElementTag* top, const H5CssSelector& chain) {
    struct Level {
        H5ElementTag* box;
        size_t next;
    };
    std::vector<Level> stack{{top, 0}};
    while (!stack.empty()) {
        Level& level = stack.back();
        const auto& children = level.box->children();
        if (level.next >= children.size()) {
            stack.pop_back();
            continue;
        }
        H5Element* child = children[level.next++].get();
        if (matchesChain(child, chain))
            return true;
        if (H5ElementTag* box = asBox(child))
            if (!box->isPseudo())
                stack.push_back({box, 0});
    }
    return false;
}

} // namespace

// ---- matching ----

int32_t H5ElementTag::select(const H5CssSelector& selector, bool dynamic) {
    const int32_t r = matchChain(selector, dynamic);
    return r > 0 ? r : 0;
}

// Whichever ancestor or sibling a match goes through, it passes every compound of the chain, so the flags do not
// depend on the path and the nearest candidate may be tried first.
int32_t H5ElementTag::matchChain(const H5CssSelector& selector, bool dynamic) {
    int32_t r = select(selector.element, dynamic);
    if (r == 0)
        return kFailsLocally;
    const H5CssSelector* left = selector.left.get();
    if (!left)
        return r;
    H5Element* parent = liveParentOf(this);
    if (!parent)
        return kFailsCompletely;
    switch (selector.relation) {
    case H5CssSelector::kDescendant:
        for (H5Element* p = parent; p; p = liveParentOf(p)) {
            H5ElementTag* box = asBox(p);
            if (!box)
                continue;
            const int32_t m = box->matchChain(*left, dynamic);
            if (m > 0)
                return r | (m & kAssumedPseudoClass);
            if (m == kFailsCompletely)
                return kFailsCompletely;
        }
        return kFailsCompletely;
    case H5CssSelector::kChild: {
        H5ElementTag* box = asBox(parent);
        if (!box)
            return kFailsCompletely;
        const int32_t m = box->matchChain(*left, dynamic);
        return m > 0 ? (r | m) : m;
    }
    case H5CssSelector::kAdjacentSibling:
    case H5CssSelector::kGeneralSibling: {
        H5ElementTag* box = asBox(parent);
        if (!box)
            return kFailsAllSiblings;
        const auto& list = box->mChildren;
        size_t at = list.size();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].get() == this) {
                at = i;
                break;
            }
        if (at == list.size() || at == 0)
            return kFailsAllSiblings;
        const bool adjacent = selector.relation == H5CssSelector::kAdjacentSibling;
        for (size_t i = at; i-- > 0;) {
            H5Element* node = list[i].get();
            // Texts, comments and generated boxes are no siblings here: "+" takes the nearest element before. A line
            // break is matched as the element it is.
            if (!isElementSibling(node))
                continue;
            H5ElementTag* sibling = asBox(node);
            int32_t m = sibling ? sibling->matchChain(*left, dynamic) : kFailsLocally;
            if (!sibling && (node->getType() & kTypeLineBreak))
                m = node->select(*left, dynamic) > 0 ? kMatched : kFailsLocally;
            if (m > 0)
                return r | (m & kAssumedPseudoClass);
            if (adjacent || m == kFailsAllSiblings || m == kFailsCompletely)
                return m;
        }
        return kFailsAllSiblings;
    }
    default:
        return kFailsLocally;
    }
}

int32_t H5ElementTag::select(const CssElementSelector& compound, bool dynamic) {
    const stringT& tag = compound.tag;
    if (!tag.empty() && !(tag.size() == 1 && tag[0] == '*')) {
        const stringT& own = getTagName();
        if (tag.size() != own.size() || std::memcmp(tag.c_str(), own.c_str(), tag.size()) != 0)
            return 0;
    }
    if (compound.attributes.empty())
        return kMatched;
    int32_t flags = kMatched;
    for (const CssAttributeSelector& entry : compound.attributes) {
        switch (entry.op) {
        case CssAttributeSelector::kPseudoClass:
            if (!dynamic) {
                flags |= kAssumedPseudoClass;
                continue;
            }
            if (!evalPseudoClass(entry, nullptr))
                return 0;
            continue;
        case CssAttributeSelector::kPseudoElement:
            if (entry.value == "after")
                flags |= kPseudoAfter;
            else if (entry.value == "before")
                flags |= kPseudoBefore;
            else
                return 0;
            continue;
        default:
            break;
        }
        if (!matchesAttributeEntry(*this, entry))
            return 0;
    }
    return flags;
}

bool H5ElementTag::matchesAttributeEntry(const H5Element& e, const CssAttributeSelector& entry) {
    if (entry.shorthand && isClassName(entry.name)) {
        // ".name": one of the class attribute's words, no attribute look-up. "[class=...]" compares the whole
        // value below.
        for (const stringT& want : entry.values)
            if (!e.getClassNames().contains(std::string_view(want.c_str(), want.size())))
                return false;
        return true;
    }
    const char* v = e.getAttr(entry.name.c_str(), nullptr);
    if (!v)
        return false;
    const stringT& value = entry.value;
    // The "i" flag folds ASCII case, the "s" flag keeps it even for the attributes HTML compares without it.
    const bool fold = entry.noCase || (!entry.keepCase && attributeValueNoCase(entry.name));
    switch (entry.op) {
    case CssAttributeSelector::kPresent:
        return true;
    case CssAttributeSelector::kEqual: {
        const size_t n = std::strlen(v);
        return n == value.size() && sameBytes(v, value.c_str(), n, fold);
    }
    case CssAttributeSelector::kContains:
        return !value.empty() && containsBytes(v, value, fold);
    case CssAttributeSelector::kBeginsWith:
        return !value.empty() && std::strlen(v) >= value.size() && sameBytes(v, value.c_str(), value.size(), fold);
    case CssAttributeSelector::kEndsWith: {
        const size_t n = std::strlen(v);
        return !value.empty() && n >= value.size() && sameBytes(v + n - value.size(), value.c_str(), value.size(), fold);
    }
    case CssAttributeSelector::kWord:
        return hasWord(v, value, fold);
    case CssAttributeSelector::kDashMatch: {
        const size_t n = value.size();
        return std::strlen(v) >= n && sameBytes(v, value.c_str(), n, fold) && (v[n] == '\0' || v[n] == '-');
    }
    default:
        return false;
    }
}

namespace {
thread_local const H5Element* tScope = nullptr;
} // namespace

H5ElementTag::ScopeGuard::ScopeGuard(const H5Element* scope) : mSaved(tScope) {
    tScope = scope;
}

H5ElementTag::ScopeGuard::~ScopeGuard() {
    tScope = mSaved;
}

int32_t H5ElementTag::evalPseudoClass(const CssAttributeSelector& entry, H5ElementTag*) {
    if (entry.value == kAnchorValue)
        return tHasAnchor == this;
    // ":scope": the element a search or match starts from; elsewhere (a sheet, a search of the document) the root.
    if (entry.value == "scope" && tScope)
        return tScope == this;
    if (entry.value == "root" || entry.value == "scope") {
        H5Document* doc = static_cast<H5Document*>(ThreadSafeObjectLifeSet::get(mDocument));
        return doc && doc->getRoot() == this;
    }
    if (entry.value == "empty") {
        // No element and no text; comments and generated boxes do not count.
        for (const ObjectPtr<H5Element>& child : mChildren) {
            if (!child || child->isPseudo() || (child->getType() & kTypeComment))
                continue;
            if (!(child->getType() & kTypeText) || !child->getText().empty())
                return 0;
        }
        return 1;
    }
    H5Element* parent = liveParentOf(this);
    if (!parent && std::strncmp(entry.value.c_str(), "has(", 4) != 0)
        return 0;
    // Name and argument as views of the value: the common states are told apart without a copy.
    const stringT& value = entry.value;
    const char* v = value.c_str();
    const size_t size = value.size();
    const char* open = static_cast<const char*>(std::memchr(v, '(', size));
    const char* nameEnd = open ? open : v + size;
    const char* argBegin = nullptr;
    const char* argEnd = nullptr;
    if (open) {
        // The ')' that closes the first '('.
        int depth = 0;
        for (const char* c = open; c < v + size; ++c) {
            if (*c == '(')
                ++depth;
            else if (*c == ')' && --depth == 0) {
                argBegin = open + 1;
                argEnd = c;
                break;
            }
        }
    }
    const char* nameBegin = v;
    while (nameBegin < nameEnd && isTrimmed(*nameBegin))
        ++nameBegin;
    while (nameEnd > nameBegin && isTrimmed(nameEnd[-1]))
        --nameEnd;
    const size_t nameSize = size_t(nameEnd - nameBegin);
    auto is = [&](const char* literal) {
        const size_t n = std::strlen(literal);
        return n == nameSize && std::memcmp(nameBegin, literal, n) == 0;
    };
    const size_t argSize = argBegin ? size_t(argEnd - argBegin) : 0;
    if (is("only-child"))
        return parent->isOnlyChild(this, false);
    if (is("only-of-type"))
        return parent->isOnlyChild(this, true);
    if (is("first-child"))
        return parent->isNthChild(this, 0, 1, false);
    if (is("first-of-type"))
        return parent->isNthChild(this, 0, 1, true);
    if (is("last-child"))
        return parent->isNthLastChild(this, 0, 1, false);
    if (is("last-of-type"))
        return parent->isNthLastChild(this, 0, 1, true);
    const bool nthChild = is("nth-child"), nthOfType = is("nth-of-type");
    const bool nthLast = is("nth-last-child"), nthLastOfType = is("nth-last-of-type");
    if (nthChild || nthOfType || nthLast || nthLastOfType) {
        if (argSize == 0)
            return 0;
        int a = 0, b = 0;
        parseNthChildParams(stringT(argBegin, unsigned(argSize)), a, b);
        if (a == 0 && b == 0)
            return 0;
        if (nthChild || nthOfType)
            return parent->isNthChild(this, a, b, nthOfType);
        return parent->isNthLastChild(this, a, b, nthLastOfType);
    }
    const bool isNot = is("not");
    if (isNot || is("is") || is("where") || is("matches") || is("any")) {
        // A list of compounds: ":not()" matches when none does, the others when one does.
        if (tNotDepth >= kMaxNotDepth || !argBegin)
            return 0;
        bool any = false;
        ++tNotDepth;
        csstext::tokenize(std::string_view(argBegin, argSize), ",", {}, "\"([", [&](std::string_view piece) {
            if (any)
                return;
            const std::string_view t = csstext::trim(piece);
            CssElementSelector inner;
            if (!t.empty() && inner.parse(stringT(t.data(), unsigned(t.size()))))
                any = select(inner, true) != 0;
        });
        --tNotDepth;
        return isNot ? !any : any;
    }
    if (is("has")) {
        // Some element it reaches (below it, or after it among its parent's children and below those) matches one
        // of the relative selectors, this element as their scope.
        if (tNotDepth >= kMaxNotDepth || !argBegin)
            return 0;
        const std::vector<HasArgument>& args = hasArguments(std::string_view(argBegin, argSize));
        ++tNotDepth;
        const H5Element* savedAnchor = tHasAnchor;
        tHasAnchor = this;
        bool any = false;
        H5ElementTag* box = asBox(parent);
        for (const HasArgument& a : args) {
            const H5CssSelector& chain = *a.chain;
            if (a.relation == H5CssSelector::kDescendant || a.relation == H5CssSelector::kChild) {
                if (a.shallow && a.relation == H5CssSelector::kChild) {
                    for (const ObjectPtr<H5Element>& child : mChildren)
                        if ((any = matchesChain(child.get(), chain)))
                            break;
                } else {
                    any = subtreeMatches(this, chain);
                }
            } else if (box) {
                const auto& list = box->children();
                size_t at = 0;
                while (at < list.size() && list[at].get() != this)
                    ++at;
                for (size_t i = at + 1; i < list.size() && !any; ++i) {
                    H5Element* sibling = list[i].get();
                    if (!isElementSibling(sibling))
                        continue;
                    any = matchesChain(sibling, chain);
                    if (!any && !a.shallow)
                        if (H5ElementTag* b = asBox(sibling))
                            any = subtreeMatches(b, chain);
                    if (a.shallow && a.relation == H5CssSelector::kAdjacentSibling)
                        break;
                }
            }
            if (any)
                break;
        }
        tHasAnchor = savedAnchor;
        --tNotDepth;
        return any;
    }
    if (is("lang")) {
        while (argSize && argBegin < argEnd && isTrimmed(*argBegin))
            ++argBegin;
        while (argEnd > argBegin && isTrimmed(argEnd[-1]))
            --argEnd;
        const size_t n = argBegin ? size_t(argEnd - argBegin) : 0;
        H5Document* doc = static_cast<H5Document*>(ThreadSafeObjectLifeSet::get(mDocument));
        static const stringT kEmpty;
        const stringT& lang = doc ? doc->getLanguage() : kEmpty;
        const stringT& region = doc ? doc->getLanguageRegion() : kEmpty;
        auto same = [&](const stringT& t) {
            return t.size() == n && (n == 0 || std::memcmp(t.c_str(), argBegin, n) == 0);
        };
        return same(lang) || same(region);
    }
    for (const stringT& state : getPseudoClasses())
        if (state == value)
            return 1;
    return 0;
}

void H5ElementTag::parseNthChildParams(stringT text, int& a, int& b) {
    if (text == "odd") {
        a = 2, b = 1;
        return;
    }
    if (text == "even") {
        a = 2, b = 0;
        return;
    }
    stringT t;
    for (char c : text)
        if (c != ' ')
            t.append(&c, 1);
    const size_t last = t.rfind('n');
    if (last == stringT::npos) {
        a = 0;
        b = readInt(t);
        return;
    }
    size_t before = stringT::npos;
    for (size_t i = last; i-- > 0;)
        if (t[i] == 'n') {
            before = i;
            break;
        }
    const size_t coefStart = before == stringT::npos ? 0 : before + 1;
    const stringT coef = t.substr(coefStart, last - coefStart);
    const stringT offset = t.substr(last + 1);
    if (coef.empty() || coef == "+")
        a = 1;
    else if (coef == "-")
        a = -1;
    else
        a = readInt(coef);
    b = readInt(offset);
}

H5Element* H5ElementTag::findAncestor(const H5CssSelector& selector, bool dynamic, bool* assumed) {
    // Nearest first; iterative so a deep tree does not deepen the stack.
    for (H5Element* p = liveParentOf(this); p; p = liveParentOf(p)) {
        const int32_t r = p->select(selector, dynamic);
        if (r != 0) {
            if (assumed)
                *assumed = (r & kAssumedPseudoClass) != 0;
            return p;
        }
    }
    return nullptr;
}

H5Element* H5ElementTag::findAdjacentSibling(H5Element* child, const H5CssSelector& selector, bool dynamic,
                                             bool* assumed) {
    for (size_t i = 1; i < mChildren.size(); ++i) {
        if (mChildren[i].get() != child)
            continue;
        H5Element* prev = mChildren[i - 1].get();
        const int32_t r = prev ? prev->select(selector, dynamic) : 0;
        if (r == 0)
            return nullptr;
        if (assumed)
            *assumed = (r & kAssumedPseudoClass) != 0;
        return prev;
    }
    return nullptr;
}

H5Element* H5ElementTag::findSibling(H5Element* child, const H5CssSelector& selector, bool dynamic, bool* assumed) {
    H5Element* found = nullptr;
    int32_t flags = 0;
    for (const auto& c : mChildren) {
        if (c.get() == child) {
            if (found && assumed)
                *assumed = (flags & kAssumedPseudoClass) != 0;
            return found;
        }
        if (!found && c) {
            flags = c->select(selector, dynamic);
            if (flags)
                found = c.get();
        }
    }
    return nullptr;
}

bool H5ElementTag::isOnlyChild(H5Element* child, bool ofType) {
    if (!child)
        return false;
    int same = 0;
    bool found = false;
    for (const auto& c : mChildren) {
        if (!isElementSibling(c.get()))
            continue;
        found = found || c.get() == child;
        same += !ofType || c->getTagName() == child->getTagName();
    }
    return found && same < 2;
}

bool H5ElementTag::isNthChild(H5Element* child, int a, int b, bool ofType) {
    return nthAmong(mChildren.begin(), mChildren.end(), child, a, b, ofType);
}

bool H5ElementTag::isNthLastChild(H5Element* child, int a, int b, bool ofType) {
    return nthAmong(mChildren.rbegin(), mChildren.rend(), child, a, b, ofType);
}

bool H5ElementTag::isFirstChildInline(const H5Element* child) {
    return firstInlineAmong(mChildren.begin(), mChildren.end(), child);
}

bool H5ElementTag::isLastChildInline(const H5Element* child) {
    return firstInlineAmong(mChildren.rbegin(), mChildren.rend(), child);
}

bool H5ElementTag::setPseudoClass(const char* name, bool on) {
    if (!name)
        return false;
    if (!on && !mRare)
        return false;
    std::vector<stringT>& states = rare().pseudoClasses;
    auto it = std::find_if(states.begin(), states.end(), [&](const stringT& s) { return s == name; });
    if (on) {
        if (it != states.end())
            return false;
        states.push_back(stringT(name));
        return true;
    }
    if (it == states.end())
        return false;
    states.erase(it);
    return true;
}

const std::vector<stringT>& H5ElementTag::getPseudoClasses() const {
    static const std::vector<stringT> kNone;
    return mRare ? mRare->pseudoClasses : kNone;
}

bool H5ElementTag::findStylesChanges() {
    // The dynamic match of every entry, made once: it decides whether anything changed and feeds the replay. The
    // buffer is borrowed from the thread so that a steady hover allocates nothing.
    thread_local std::vector<int32_t> spare;
    std::vector<int32_t> now;
    now.swap(spare);
    now.clear();
    bool changed = false;
    for (const auto& used : mMatchedRules) {
        const H5CssSelector* selector = used->selector.get();
        int32_t r = -1;
        if (selector && !mediaBlocks(*selector)) {
            r = select(*selector, true);
            // An entry counts as given when it went to this element or to its generated child.
            changed = changed || (r != 0) != used->applied;
        }
        now.push_back(r);
    }
    if (changed) {
        replayDynamic(now);
        // Passes the marks down the whole subtree.
        setDirtyPassdown(element_dirty_layout_styles | element_dirty_render_styles, true);
    }
    now.swap(spare);
    return changed;
}

// ---- cascade ----

void H5ElementTag::addStyle(ObjectPtr<H5Style> style) {
    if (style)
        ownRuleStyle().combine(*style);
}

H5Element* H5ElementTag::makePseudoChild(bool after) {
    if (isPseudo())
        return nullptr;
    ObjectPtr<H5Document> doc = getDocument();
    ObjectPtr<H5Element> child(after ? static_cast<H5Element*>(new H5ElementAfter(doc.get()))
                                     : static_cast<H5Element*>(new H5ElementBefore(doc.get())));
    if (!(after ? appendChild(child.get()) : insertChild(0, child.get())))
        return nullptr;
    return child.get();
}

H5Element* H5ElementTag::getElementBefore() {
    if (!mChildren.empty() && mChildren.front() && mChildren.front()->getTagName() == "::before")
        return mChildren.front().get();
    return makePseudoChild(false);
}

H5Element* H5ElementTag::getElementAfter() {
    if (!mChildren.empty() && mChildren.back() && mChildren.back()->getTagName() == "::after")
        return mChildren.back().get();
    return makePseudoChild(true);
}

void H5ElementTag::removeBeforeAfter() {
    // Every box comes here at each match of a sheet: the names are read only of generated boxes.
    auto generated = [](const ObjectPtr<H5Element>& child, const char* name) {
        return child && child->isPseudo() && child->getTagName() == name;
    };
    if (!mChildren.empty() && generated(mChildren.front(), "::before"))
        removeChild(mChildren.front().get());
    if (!mChildren.empty() && generated(mChildren.back(), "::after"))
        removeChild(mChildren.back().get());
}

void H5ElementTag::reapplyPageRules() {
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc || !doc->isStandardsMode())
        return;
    const void* master = doc->getMasterStyleSheet();
    for (const auto& used : mMatchedRules) {
        const H5CssSelector* selector = used->selector.get();
        if (!used->applied || !selector || !selector->style || used->sheet == master ||
            (select(*selector, false) & (kPseudoAfter | kPseudoBefore)))
            continue;
        ownRuleStyle().combine(*selector->style);
    }
}

void H5ElementTag::routeRule(UsedSelector& used, int32_t flags) {
    const ObjectPtr<H5Style>& style = used.selector->style;
    if (flags & (kPseudoAfter | kPseudoBefore)) {
        H5Element* child = (flags & kPseudoAfter) ? getElementAfter() : getElementBefore();
        if (child) {
            child->addStyle(style);
            used.applied = true;
        }
        return;
    }
    addStyle(style);
    used.applied = true;
}

void H5ElementTag::replayUsed(size_t knownAt, size_t knownCount, const std::vector<int32_t>* knownFlags,
                              size_t flagsAt) {
    removeBeforeAfter();
    const uint8_t marks = mRuleStyle->flags;
    beginRuleRebuild();
    SingleRule single{marks};
    for (size_t i = 0; i < mMatchedRules.size(); ++i) {
        UsedSelector& used = *mMatchedRules[i];
        used.applied = false;
        const H5CssSelector* selector = used.selector.get();
        if (!selector || mediaBlocks(*selector))
            continue;
        // Entries matched a moment ago bring their flags along.
        const int32_t f = i - knownAt < knownCount ? (*knownFlags)[flagsAt + i - knownAt] : select(*selector, false);
        if (f == 0)
            continue;
        if ((f & kAssumedPseudoClass) && select(*selector, true) == 0)
            continue;
        single.note(used, f);
        routeRule(used, f);
    }
    mRuleStyle->endRebuild();
    takeRuleStyle(single);
}

// A dynamic match without the assumed mark carries the pseudo-element bits a static one would, and it is non-zero
// exactly when the static match is and (for an assumed pseudo-class) the dynamic one too: the same routing.
void H5ElementTag::replayDynamic(const std::vector<int32_t>& now) {
    removeBeforeAfter();
    const uint8_t marks = mRuleStyle->flags;
    beginRuleRebuild();
    SingleRule single{marks};
    for (size_t i = 0; i < mMatchedRules.size(); ++i) {
        UsedSelector& used = *mMatchedRules[i];
        used.applied = false;
        if (i < now.size() && now[i] > 0) {
            single.note(used, now[i]);
            routeRule(used, now[i]);
        }
    }
    mRuleStyle->endRebuild();
    takeRuleStyle(single);
}

void H5ElementTag::takeRuleStyle(const SingleRule& single) {
    // A box that takes one rule's declarations alone holds that rule's block (changes copy it first), as the
    // first match gives it (see matchSheet).
    const H5Style* only =
        single.count == 1 && !single.generated && single.used ? single.used->selector->style.get() : nullptr;
    if (only && (single.marks & ~only->flags) == 0) {
        // Of the page's own sheet only (see matchSheet).
        ObjectPtr<H5Document> doc = getDocument();
        if (doc && single.used->sheet == static_cast<const void*>(&ruleSheet(*doc))) {
            mRuleStyle = single.used->selector->style;
            return;
        }
    }
    shareRuleStyle();
}

void H5ElementTag::refreshStyles() {
    replayUsed();
}

void H5ElementTag::applyStyleSheet(const H5StyleSheet& sheet) {
    matchSheet(sheet, true);
}

void H5ElementTag::matchSheet(const H5StyleSheet& sheet, bool deep) {
    TW_PROFILE_SCOPE(__FUNCTION__, "applyStyleSheet");
    if (getType() & kTypeHead)
        return;
    // Whoever asks (a restyle, an insertion, a sheet's refresh), no pass starts inside this one.
    RestylePass pass;
    sStylePasses.matches.fetch_add(1, std::memory_order_relaxed);
    // The entries of other sheets stay (the user-agent sheet's among them); this sheet's are matched again and
    // keep their place among them.
    const void* key = &sheet;
    auto first = std::find_if(mMatchedRules.begin(), mMatchedRules.end(),
                              [&](const ObjectPtr<UsedSelector>& u) { return u->sheet == key; });
    auto last =
        std::find_if(first, mMatchedRules.end(), [&](const ObjectPtr<UsedSelector>& u) { return u->sheet != key; });
    const bool fresh = mMatchedRules.empty();
    const bool hadGroup = first != last;
    size_t insertAt = static_cast<size_t>(first - mMatchedRules.begin());
    // The entries of the previous match are taken again where the same selector matches in the same order (a sheet
    // applied again to an unchanged tree allocates nothing).
    thread_local std::vector<ObjectPtr<UsedSelector>> previous;
    previous.clear();
    if (hadGroup) {
        for (auto it = first; it != last; ++it)
            previous.push_back(std::move(*it));
        // Any other entry of this sheet further on goes too.
        mMatchedRules.erase(first, last);
        mMatchedRules.erase(std::remove_if(mMatchedRules.begin(), mMatchedRules.end(),
                                           [&](const ObjectPtr<UsedSelector>& u) { return u->sheet == key; }),
                            mMatchedRules.end());
    } else {
        ObjectPtr<H5Document> doc = getDocument();
        insertAt = doc && doc->getMasterStyleSheet() == &sheet ? 0 : mMatchedRules.size();
    }
    const bool incremental = !hadGroup && insertAt == mMatchedRules.size();
    if (fresh) {
        removeBeforeAfter();
        clearRuleStyle();
    }

    // Kept across the recursion into the children: the positions of this element's part.
    thread_local std::vector<ObjectPtr<UsedSelector>> added;
    thread_local std::vector<int32_t> addedFlags;
    thread_local std::vector<uint32_t> candidates;
    const size_t addedBase = added.size();
    sheet.candidates(getTagName(), getAttr("id", nullptr), mClassNames, candidates);
    size_t reuse = 0;
    for (uint32_t at : candidates) {
        const ObjectPtr<H5CssSelector>& selector = sheet.selectors[at];
        const int32_t f = selector ? select(*selector, false) : 0;
        if (f == 0)
            continue;
        if (reuse < previous.size() && previous[reuse]->selector.get() == selector.get()) {
            previous[reuse]->applied = false;
            added.push_back(std::move(previous[reuse++]));
        } else {
            ObjectPtr<UsedSelector> used(new UsedSelector());
            used->selector = selector;
            used->sheet = key;
            added.push_back(std::move(used));
        }
        addedFlags.push_back(f);
    }
    previous.clear();
    const size_t count = added.size() - addedBase;
    mMatchedRules.insert(mMatchedRules.begin() + static_cast<std::ptrdiff_t>(insertAt),
                         std::make_move_iterator(added.begin() + static_cast<std::ptrdiff_t>(addedBase)),
                         std::make_move_iterator(added.end()));
    if (incremental) {
        // The entries that apply now keep their flags, the others get 0.
        size_t applying = 0;
        UsedSelector* only = nullptr;
        int32_t onlyFlags = 0;
        for (size_t i = 0; i < count; ++i) {
            UsedSelector& used = *mMatchedRules[insertAt + i];
            int32_t& f = addedFlags[addedBase + i];
            if (mediaBlocks(*used.selector) || ((f & kAssumedPseudoClass) && select(*used.selector, true) == 0))
                f = 0;
            if (f) {
                ++applying;
                only = &used;
                onlyFlags = f;
            }
        }
        // A box that had no declarations and takes one rule's alone holds that rule's block (changes copy it
        // first), as most boxes of a page do: no block is built only to find an equal one shared.
        // The page's own sheet only: the built-in one is shared by the views of every thread, and reads of a block
        // keep parsed forms in it.
        const H5Style* single =
            applying == 1 && !(onlyFlags & (kPseudoAfter | kPseudoBefore)) ? only->selector->style.get() : nullptr;
        bool whole = single && mRuleStyle->size() == 0 && (mRuleStyle->flags & ~single->flags) == 0;
        if (whole) {
            ObjectPtr<H5Document> doc = getDocument();
            whole = doc && &ruleSheet(*doc) == &sheet;
        }
        if (whole) {
            mRuleStyle = only->selector->style;
            only->applied = true;
        } else {
            for (size_t i = 0; i < count; ++i)
                if (const int32_t f = addedFlags[addedBase + i])
                    routeRule(*mMatchedRules[insertAt + i], f);
            if (count)
                shareRuleStyle();
        }
    } else {
        replayUsed(insertAt, count, &addedFlags, addedBase);
    }
    added.resize(addedBase);
    addedFlags.resize(addedBase);
    if (!deep)
        return;
    // The names appended before are matched now (see flushPendingClassStyles).
    setFlag(kFlagClassStylePending, false);
    for (size_t i = 0; i < mChildren.size(); ++i) {
        ObjectPtr<H5Element> child = mChildren[i];
        if (child)
            hf_passLevel([&] { child->applyStyleSheet(sheet); });
    }
    clearDirty(element_dirty_style_sheets);
    setDirty(element_dirty_layout_styles | element_dirty_render_styles);
}

// ---- restyle ----

namespace {

// Properties that no box takes from its parent unless it declares "inherit" (and their shorthands).
bool ownOnlyProperty(std::string_view name) {
    static constexpr std::string_view kPrefixes[] = {
        "width",  "height",   "min-",         "max-",      "margin",   "padding", "border",  "background", "flex",
        "align-", "justify-", "order",        "top",       "left",     "right",   "bottom",  "z-index",    "overflow",
        "box-",   "outline",  "aspect-ratio", "transform", "position", "gap",     "row-gap", "column-gap"};
    for (std::string_view p : kPrefixes)
        if (name.substr(0, p.size()) == p)
            return true;
    return false;
}

bool declaresInherit(const H5Style& style) {
    for (const auto& kv : style.properties)
        if (kv.second.isInherit())
            return true;
    return false;
}

// Properties that children take from their parent and that only the render-style pass reads.
bool renderOnlyInherited(std::string_view name) {
    return name == "color" || name == "opacity";
}

// The box takes the property from its parent: it declares none, or "inherit".
bool inheritsProperty(H5Element& box, const NameString& property) {
    const H5PropertyValue* own = box.readRuleStyle().find(property);
    if (!own && box.hasInlineStyle())
        own = box.getInlineStyle().find(property);
    return !own || own->isInherit();
}

} // namespace

void H5ElementTag::styleChanged(const NameString& property, uint32_t own) {
    constexpr uint32_t kStyles = element_dirty_layout_styles | element_dirty_render_styles;
    const char* name = property.c_str();
    const bool renderOnly = name && renderOnlyInherited(name);
    if (!name || (!renderOnly && !ownOnlyProperty(name))) {
        setDirtyPassdown(kStyles, true);
        return;
    }
    setDirty(own);
    // A colour or opacity that this box declares (not "inherit") and does not animate is the value its render pass
    // will compute: the boxes that take it from their parent get it now, their other styles unchanged. A box that
    // animates or declares transitions parses its render styles again instead, which starts them.
    const bool colour = renderOnly && property == NSColor;
    bool handOn = false;
    WebColor colourValue;
    float opacityValue = 1.0f;
    if (renderOnly && !mHasTransition && !animationPart()) {
        const H5PropertyValue* v = readRuleStyle().find(property);
        if (v && !v->isInherit()) {
            handOn = true;
            if (colour) {
                colourValue = v->color();
            } else {
                // As the render pass clamps it.
                const float o = v->number();
                opacityValue = !(o >= 0.0f) ? 0.0f : o > 1.0f ? 1.0f : o;
            }
        }
    }
    // A colour or opacity reaches the boxes that take it from their parent; a box property only the boxes that
    // declare "inherit".
    walkBelow([&](H5Element& child) {
        if (!(child.getType() & kTypeBox))
            return false;
        if (renderOnly) {
            if (!inheritsProperty(child, property))
                return false;
            H5ElementTag& tag = static_cast<H5ElementTag&>(child);
            if (handOn && !tag.mHasTransition && !tag.animationPart()) {
                if (colour)
                    tag.styles().color = colourValue;
                else
                    tag.styles().opacity = H5CssNumber<float>(opacityValue);
            } else {
                child.setDirty(element_dirty_render_styles);
            }
            return true;
        }
        if ((child.hasInlineStyle() && declaresInherit(child.getInlineStyle())) ||
            declaresInherit(child.readRuleStyle())) {
            child.setDirty(kStyles);
            return true;
        }
        return false;
    });
}

bool H5ElementTag::refreshStyleAttributeRules() {
    // Rules on the attribute can reach this box, the boxes below it and its later siblings with theirs: they are
    // matched again from the parent.
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc)
        return false;
    const H5StyleSheet* master = doc->getMasterStyleSheet();
    if (!(master && master->readsStyleAttribute()) && !ruleSheet(*doc).readsStyleAttribute())
        return false;
    H5Element* parent = liveParentOf(this);
    H5Element* from = parent && (parent->getType() & kTypeBox) && !isPseudo() ? parent : this;
    from->refreshClassStyle();
    return true;
}

void H5ElementTag::rebuildRuleStyle() {
    // The entries the last cascade gave to this box itself, in their order; the generated boxes keep theirs.
    beginRuleRebuild();
    for (const auto& used : mMatchedRules) {
        const H5CssSelector* selector = used->selector.get();
        if (used->applied && selector && !(select(*selector, false) & (kPseudoAfter | kPseudoBefore)))
            addStyle(selector->style);
    }
    mRuleStyle->endRebuild();
    shareRuleStyle();
    combineOwnStyles();
}

void H5ElementTag::handOnOpacity() {
    // It runs at each animation step: the walk allocates nothing once its stack has grown.
    walkBelow([this](H5Element& child) {
        if (!(child.getType() & kTypeBox) || !inheritsProperty(child, NSOpacity))
            return false;
        static_cast<H5ElementTag&>(child).styles().opacity = styles().opacity;
        return true;
    });
}

void H5ElementTag::setStyleAttribute(const stringT* text) {
    constexpr uint32_t kStyles = element_dirty_layout_styles | element_dirty_render_styles;
    // The text replaces the whole inline block: what differs from it (a value that is new, changed or gone) is
    // restyled.
    bool wholeSubtree = false, colour = false, opacity = false, dropped = false;
    NameString boxProperty;
    const auto note = [&](const NameString& name) {
        const char* n = name.c_str();
        if (name == NSColor)
            colour = true;
        else if (name == NSOpacity)
            opacity = true;
        else if (n && ownOnlyProperty(n))
            boxProperty = name;
        else
            wholeSubtree = true;
    };
    H5Style parsed;
    if (text)
        parsed.parse(text->c_str(), nullptr);
    if (mInlineStyle) {
        for (const auto& kv : mInlineStyle->properties) {
            if (!parsed.find(kv.first)) {
                dropped = true;
                note(kv.first);
            }
        }
    }
    for (const auto& kv : parsed.properties) {
        const H5PropertyValue* was = mInlineStyle ? mInlineStyle->find(kv.first) : nullptr;
        if (was && was->important == kv.second.important && was->text == kv.second.text)
            continue;
        // A weaker value may leave a rule's in force, which only a rebuild finds.
        dropped = dropped || (was && was->important && !kv.second.important);
        note(kv.first);
    }
    if (mInlineStyle || parsed.size())
        getInlineStyle() = parsed;
    if (dropped)
        rebuildRuleStyle();
    else
        combineOwnStyles();
    if (refreshStyleAttributeRules())
        return;
    // A property that children take from their parent reaches every box below; the others only the boxes that
    // read them (see styleChanged).
    if (wholeSubtree) {
        setDirtyPassdown(kStyles, true);
        return;
    }
    if (!boxProperty.empty())
        styleChanged(boxProperty);
    if (colour)
        styleChanged(NSColor);
    if (opacity)
        styleChanged(NSOpacity);
}

// ---- invalidation ----

bool H5ElementTag::changePseudoClass(const char* name, bool on) {
    if (!setPseudoClass(name, on))
        return false;
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc)
        return true;
    const H5StyleSheet::CompoundTest matches = [](const CssElementSelector& compound, void* box) {
        return static_cast<H5ElementTag*>(box)->select(compound, false) != 0;
    };
    uint8_t reach = ruleSheet(*doc).pseudoClassReach(name, matches, this);
    if (const H5StyleSheet* master = doc->getMasterStyleSheet())
        reach |= master->pseudoClassReach(name, matches, this);
    if (!reach)
        return true;
    ObjectPtr<H5ElementTag> hold(this);
    RestylePass pass;
    if (reach & kReachSelf)
        findStylesChanges();
    if (reach & kReachDescendants)
        findStylesChangesBelow();
    if (reach & (kReachSiblings | kReachSiblingSubtrees))
        forEachLaterSibling([&](H5ElementTag& sibling) {
            if (reach & kReachSiblings)
                sibling.findStylesChanges();
            if (reach & kReachSiblingSubtrees)
                sibling.findStylesChangesBelow();
        });
    return true;
}

void H5ElementTag::findStylesChangesBelow() {
    // Iterative over a buffer of the thread's: a hover walks it at every change. Generated boxes take their rules
    // from their owner's and are left out.
    thread_local std::vector<H5ElementTag*> boxes;
    const size_t base = boxes.size();
    boxes.push_back(this);
    while (boxes.size() > base) {
        H5ElementTag* box = boxes.back();
        boxes.pop_back();
        if (box != this)
            box->findStylesChanges();
        for (const ObjectPtr<H5Element>& child : box->mChildren)
            if (child && (child->getType() & kTypeBox) && !child->isPseudo())
                boxes.push_back(static_cast<H5ElementTag*>(child.get()));
    }
}

template <class Visit> void H5ElementTag::forEachLaterSibling(Visit&& visit) {
    H5ElementTag* parent = isPseudo() ? nullptr : asBox(liveParentOf(this));
    if (!parent)
        return;
    ObjectPtr<H5ElementTag> holdParent(parent);
    bool later = false;
    // By position: a visit changes the sibling's own children, not its parent's.
    for (size_t i = 0; i < parent->mChildren.size(); ++i) {
        H5Element* c = parent->mChildren[i].get();
        if (c == this) {
            later = true;
            continue;
        }
        if (!later || !c || !(c->getType() & kTypeBox) || c->isPseudo())
            continue;
        ObjectPtr<H5ElementTag> keep(static_cast<H5ElementTag*>(c));
        visit(*keep);
    }
}

void H5ElementTag::restyleReach(const H5RestyleReach& change) {
    const uint8_t reach = change.bits;
    if (!(reach & (kReachSelf | kReachDescendants | kReachSiblings | kReachSiblingSubtrees)) || isPseudo())
        return;
    // Outside the document's tree: its insertion matches it with the boxes below it.
    if (!shouldInit()) {
        ObjectPtr<H5Document> doc = getDocument();
        if (!doc || doc->getRoot() != this)
            return;
    }
    ObjectPtr<H5ElementTag> hold(this);
    RestylePass pass;
    const bool builtIn = (reach & kReachBuiltInSheet) != 0;
    if (reach & kReachSelf)
        matchRulesAgain(builtIn);
    if (reach & kReachDescendants)
        matchBelowAgain(change);
    if (reach & (kReachSiblings | kReachSiblingSubtrees))
        forEachLaterSibling([&](H5ElementTag& sibling) {
            if (reach & kReachSiblings)
                sibling.matchRulesAgain(builtIn);
            if (reach & kReachSiblingSubtrees)
                sibling.matchBelowAgain(change);
        });
}

void H5ElementTag::matchBelowAgain(const H5RestyleReach& reach) {
    const bool builtIn = (reach.bits & kReachBuiltInSheet) != 0;
    const bool ids = reach.readsIds();
    walkBelow([&](H5Element& child) {
        if (!(child.getType() & kTypeBox) || child.isPseudo() || (child.getType() & kTypeHead))
            return false;
        H5ElementTag& box = static_cast<H5ElementTag&>(child);
        if (reach.reachesBox(box.getTagName(), ids ? box.getAttr("id", nullptr) : nullptr, box.mClassNames))
            box.matchRulesAgain(builtIn);
        return true;
    });
}

void H5ElementTag::matchRulesAgain(bool builtIn) {
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc || isPseudo() || (getType() & kTypeHead))
        return;
    const ObjectPtr<H5Style> before = mRuleStyle;
    const bool hadGenerated = hasGeneratedBoxes();
    if (builtIn)
        if (const H5StyleSheet* master = doc->getMasterStyleSheet())
            matchSheet(*master, false);
    matchSheet(ruleSheet(*doc), false);
    // As the layout-style pass combines them, so that the blocks compare alike.
    combineOwnStyles();
    settleRematch(before, hadGenerated);
}

bool H5ElementTag::hasGeneratedBoxes() const {
    return !mChildren.empty() && ((mChildren.front() && mChildren.front()->isPseudo()) ||
                                  (mChildren.back() && mChildren.back()->isPseudo()));
}

void H5ElementTag::settleRematch(const ObjectPtr<H5Style>& before, bool hadGenerated) {
    // The generated boxes were made again.
    if (hadGenerated || hasGeneratedBoxes())
        setDirtyPassdown(element_dirty_layout_styles | element_dirty_render_styles, true);
    if (mRuleStyle.get() == before.get() || (before && mRuleStyle->sameDeclarations(*before)))
        return;
    markChangedDeclarations(*before);
}

void H5ElementTag::markChangedDeclarations(const H5Style& before) {
    const H5Style& after = *mRuleStyle;
    if (after.flags != before.flags)
        setDirty(element_dirty_layout_styles | element_dirty_render_styles);
    // True when the change marked the whole subtree: nothing more to mark.
    const auto changed = [&](const NameString& name) {
        const char* n = name.c_str();
        const bool whole = !n || (!renderOnlyInherited(n) && !ownOnlyProperty(n));
        styleChanged(name);
        return whole;
    };
    for (const auto& kv : after.properties) {
        const H5PropertyValue* was = before.find(kv.first);
        if (was && was->important == kv.second.important && was->text == kv.second.text)
            continue;
        if (changed(kv.first))
            return;
    }
    for (const auto& kv : before.properties)
        if (!after.find(kv.first) && changed(kv.first))
            return;
}

// ---- rules a sheet appended ----

void H5ElementTag::matchAddedRules(const H5StyleSheet& sheet, int32_t firstIndex) {
    ObjectPtr<H5ElementTag> hold(this);
    RestylePass pass;
    const auto enters = [](H5Element& e) {
        return (e.getType() & kTypeBox) && !e.isPseudo() && !(e.getType() & kTypeHead);
    };
    if (!enters(*this))
        return;
    takeAddedRules(sheet, firstIndex);
    walkBelow([&](H5Element& child) {
        if (!enters(child))
            return false;
        static_cast<H5ElementTag&>(child).takeAddedRules(sheet, firstIndex);
        return true;
    });
}

void H5ElementTag::takeAddedRules(const H5StyleSheet& sheet, int32_t firstIndex) {
    const void* key = &sheet;
    thread_local std::vector<uint32_t> candidates;
    sheet.candidates(getTagName(), getAttr("id", nullptr), mClassNames, candidates);
    std::vector<ObjectPtr<UsedSelector>> found;
    for (uint32_t at : candidates) {
        const ObjectPtr<H5CssSelector>& selector = sheet.selectors[at];
        if (!selector || selector->index < firstIndex || select(*selector, false) == 0)
            continue;
        // A box matched with the whole sheet since (inserted, or its names changed) holds the rule already.
        if (std::any_of(mMatchedRules.begin(), mMatchedRules.end(),
                        [&](const ObjectPtr<UsedSelector>& u) { return u->selector.get() == selector.get(); }))
            continue;
        ObjectPtr<UsedSelector> used(new UsedSelector());
        used->selector = selector;
        used->sheet = key;
        found.push_back(std::move(used));
    }
    if (found.empty())
        return;
    sStylePasses.matches.fetch_add(1, std::memory_order_relaxed);
    const ObjectPtr<H5Style> before = mRuleStyle;
    const bool hadGenerated = hasGeneratedBoxes();
    // Into the sheet's entries in cascade order (specificity, then the order written); both runs are in that order.
    auto first = std::find_if(mMatchedRules.begin(), mMatchedRules.end(),
                              [&](const ObjectPtr<UsedSelector>& u) { return u->sheet == key; });
    auto last =
        std::find_if(first, mMatchedRules.end(), [&](const ObjectPtr<UsedSelector>& u) { return u->sheet != key; });
    const size_t from = static_cast<size_t>(first - mMatchedRules.begin());
    const size_t mid = static_cast<size_t>(last - mMatchedRules.begin());
    mMatchedRules.insert(last, std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    std::inplace_merge(
        mMatchedRules.begin() + static_cast<std::ptrdiff_t>(from),
        mMatchedRules.begin() + static_cast<std::ptrdiff_t>(mid),
        mMatchedRules.begin() + static_cast<std::ptrdiff_t>(mid + found.size()),
        [](const ObjectPtr<UsedSelector>& a, const ObjectPtr<UsedSelector>& b) { return a->selector < b->selector; });
    replayUsed();
    // As matchRulesAgain leaves them, so that the blocks compare alike.
    combineOwnStyles();
    settleRematch(before, hadGenerated);
}

} // namespace tovri
