#pragma once
// Parsed selectors: a chain of compound parts joined by combinators. The rightmost link carries the rule's block,
// insertion index, media list and the chain's specificity.

#include <cstdint>
#include <vector>

#include "common/private/stringT.h"
#include "core/helper/ReferrenceObject.h"

namespace tovri {

class H5Style;
class H5MediaQueryList;

// What a change of one name on an element (a class, its id, an attribute, a pseudo-class) can restyle, by the
// selectors that hold the name: bits of H5StyleReach.
enum H5StyleReach : uint8_t {
    kReachSelf = 0x01,            // the element
    kReachDescendants = 0x02,     // the boxes below it
    kReachSiblings = 0x04,        // its later siblings
    kReachSiblingSubtrees = 0x08, // the boxes below its later siblings
    kReachBuiltInSheet = 0x80,    // not a place: rules of the built-in sheet hold the name
};

// The kinds of names whose changes the rule index answers for.
enum class H5StyleChange : uint8_t { kClass, kId, kAttribute };

// One simple selector of a compound.
class CssAttributeSelector {
public:
    enum Op : int32_t {
        kPresent = 0,
        kEqual = 1,
        kContains = 2,   // "*=": substring
        kBeginsWith = 3, // "^=": prefix
        kEndsWith = 4,   // "$=": suffix
        kPseudoClass = 5,
        kPseudoElement = 6,
        kWord = 7,      // "~=": one of the whitespace-separated words
        kDashMatch = 8, // "|=": the value, or the value followed by "-"
    };

    stringT name;
    stringT value;
    std::vector<stringT> values; // class selectors: the value split at spaces
    int32_t op = kPresent;
    // Written as "#id" or ".class" (an id or classes), not as an attribute selector.
    bool shorthand = false;
    // An attribute value compared without regard to ASCII case (the "i" flag, or an HTML attribute such as type).
    bool noCase = false;
    // The "s" flag: compared with regard to case even for such an HTML attribute.
    bool keepCase = false;
};

// A compound selector: a tag and its simple selectors in the order written.
class CssElementSelector {
public:
    stringT tag; // lower-cased, "*", or empty
    std::vector<CssAttributeSelector> attributes;

    // Reads the compound; false when it holds something no selector is (an unknown pseudo-class or
    // pseudo-element, an unclosed bracket, an empty name), and the rule it starts is dropped.
    bool parse(const stringT& text);
    // Adds its counts (ids, classes and attributes and pseudo-classes, types and pseudo-elements) into
    // specificity[1..3]; ":not()", ":is()" and ":has()" count their most specific argument, ":where()" nothing.
    void addSpecificity(int32_t specificity[4]) const;
};

// The selector text with its CSS escapes read ("\:" and "\3a " are ":"): an escaped character that would end an
// identifier is held as a private byte that CssElementSelector::parse gives back in the names and values it keeps.
stringT cssSelectorUnescaped(const stringT& text);

class H5CssSelector : public ReferrenceObject {
public:
    enum Relation : int32_t {
        kDescendant = 0,
        kChild = 1,
        kAdjacentSibling = 2,
        kGeneralSibling = 3,
    };

    int32_t specificity[4] = {0, 0, 0, 0};
    CssElementSelector element;
    ObjectPtr<H5CssSelector> left;
    int32_t relation = kDescendant;
    ObjectPtr<H5Style> style;
    int32_t index = 0;
    ObjectPtr<H5MediaQueryList> mediaList;

    // Longest chain a selector may have: parsing, destruction and matching walk the links recursively, so page
    // text must not make the chain deep enough to exhaust the stack.
    static constexpr int kMaxLinks = 64;

    H5CssSelector();
    ~H5CssSelector() override;

    // Fills this link and the links to its left; false for an empty text, an empty compound, a failing left part or
    // more than kMaxLinks compounds.
    bool parse(const stringT& text);
    // Adds the counts of this link and of the links to its left into specificity.
    void calcSpecificity();
};

// One rule that matched an element (pseudo-classes assumed): its selector, whether the last cascade gave its
// declarations to the element itself, and the sheet it came from (compared, never read). Every element holds a few:
// counted on the view thread without a weak id (nothing looks them up).
class UsedSelector final : public ObjectBase {
public:
    ObjectPtr<H5CssSelector> selector;
    const void* sheet = nullptr;
    bool applied = false;

    UsedSelector() = default;
    UsedSelector(const UsedSelector&) = delete;
    UsedSelector& operator=(const UsedSelector&) = delete;

    void addRef() const { ++mRefCount; }
    void release() const {
        if (--mRefCount == 0)
            delete this;
    }
    int32_t refCount() const { return mRefCount; }

private:
    mutable int32_t mRefCount = 0;
};

// The cascade order: ascending specificity, ties by insertion index.
bool operator<(const ObjectPtr<H5CssSelector>& a, const ObjectPtr<H5CssSelector>& b);

} // namespace tovri
