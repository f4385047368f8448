#pragma once
// Style sheets: rules parsed from CSS text into a flat list of selectors, each bound to its rule's declaration
// block, insertion index and media list, plus the key-frame clips by name.

#include <atomic>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/private/StringHash.h"
#include "common/private/stringT.h"
#include "core/helper/ReferrenceObject.h"
#include "core/html/css/H5CssAnamationClipSelector.h"
#include "core/html/style/H5CssSelector.h"
#include "core/html/style/H5MediaQuery.h"

namespace tovri {

class H5ClassList;
class H5Style;
class H5Document;

// The keys of the rightmost compounds of the rules that a name's change reaches below an element (or below its later
// siblings): a box below is matched again only when it holds one of them (the rule index's keys: id, first class or
// tag), or when some such rule is keyed on none (any).
struct H5RuleSubjects {
    std::unordered_set<stringT, bxutil::StringHash> ids, classes, tags;
    bool any = false;
};

// The positions of a sheet's selectors by the id, first class or tag of their rightmost compound; a selector
// with none of these is listed as universal. An element can only match the selectors of its own keys.
struct H5RuleIndex {
    std::unordered_map<stringT, std::vector<uint32_t>, bxutil::StringHash> ids;     // lower-cased
    std::unordered_map<stringT, std::vector<uint32_t>, bxutil::StringHash> classes; // lower-cased
    std::unordered_map<stringT, std::vector<uint32_t>, bxutil::StringHash> tags;
    std::vector<uint32_t> universal;
    // Some selector reads the style attribute.
    bool styleAttribute = false;
    // What a change of a class name, an id or an attribute name restyles (H5StyleReach bits); a name no selector
    // holds is absent. Names inside ":not()" and ":is()" count for the compound that holds them.
    std::unordered_map<stringT, uint8_t, bxutil::StringHash> classReach;
    std::unordered_map<stringT, uint8_t, bxutil::StringHash> idReach;
    std::unordered_map<stringT, uint8_t, bxutil::StringHash> attributeReach; // lower-cased names
    // For the names whose change reaches below: the subjects there.
    std::unordered_map<stringT, H5RuleSubjects, bxutil::StringHash> classSubjects, idSubjects, attributeSubjects;
    // A pseudo-class by name: each compound that holds it, with what a change reaches from an element that matches
    // the compound (its pseudo-classes assumed). The compounds live in the sheet's selectors.
    struct PseudoReach {
        const CssElementSelector* compound = nullptr;
        uint8_t reach = 0;
    };
    std::unordered_map<stringT, std::vector<PseudoReach>, bxutil::StringHash> pseudoReach;
    const void* data = nullptr;
    size_t count = 0;
    uint64_t generation = 0;
};

class H5StyleSheet;

// What one change of names on an element restyles by the document's sheets: the H5StyleReach bits and which boxes
// below can match the rules that reach there.
class H5RestyleReach {
public:
    H5RestyleReach() = default;
    // Adds what a change of the name reaches by the sheet's rules (builtIn: the sheet is the built-in one).
    void add(const H5StyleSheet& sheet, H5StyleChange kind, const stringT& name, bool builtIn);
    // Adds what other reaches.
    void merge(const H5RestyleReach& other);
    // Whether a box below with this tag, id (may be null) and classes can match a rule the change reaches there.
    bool reachesBox(const stringT& tag, const char* id, const H5ClassList& classes) const;
    // Whether some subject set is keyed on ids (the box's id is looked up only then).
    bool readsIds() const { return mAny || mReadsIds; }

    // H5StyleReach bits, kReachBuiltInSheet among them.
    uint8_t bits = 0;

private:
    // Keeps index alive while subject sets of it are listed (a null index needs nothing); false when both places
    // hold other indexes.
    bool hold(const std::shared_ptr<const H5RuleIndex>& index);
    // Every box below can match: no subject set is consulted.
    void matchAllBelow();

public:
    // The element and every box below it are matched again.
    void matchWholeSubtree() {
        bits |= kReachSelf | kReachDescendants;
        matchAllBelow();
    }

private:

    bool mAny = false;
    bool mReadsIds = false;
    std::vector<const H5RuleSubjects*> mSubjects;
    // The indexes the subject sets live in.
    std::shared_ptr<const H5RuleIndex> mHeld[2];
};

class H5StyleSheet {
public:
    std::vector<ObjectPtr<H5CssSelector>> selectors;
    std::unordered_map<stringT, H5CssAnamationClipSelector, bxutil::StringHash> animationClips;
    // Where the media lists of the rules parsed go when set (a frame's sheet answers its own viewport); else the
    // parsing document keeps them.
    std::vector<ObjectPtr<H5MediaQueryList>>* mediaSink = nullptr;

    // Appends the rules of text; the media list applies to every rule of it. Does not sort.
    void parseStyleSheet(const char* text, const char* baseUrl, H5Document* doc, ObjectPtr<H5MediaQueryList>& media);
    // The same over a view, which may hold NUL bytes.
    void parseStyleSheet(std::string_view text, const char* baseUrl, H5Document* doc,
                         ObjectPtr<H5MediaQueryList>& media);
    // Adds the selectors of one rule; true when at least one was added.
    bool parse_selectors(const stringview& text, const ObjectPtr<H5Style>& style, ObjectPtr<H5MediaQueryList>& media);
    // Stamps the insertion index and appends.
    void add_selector(const ObjectPtr<H5CssSelector>& selector);
    // Drops every rule and key-frame clip (the sheet is parsed again from its texts).
    void clear();
    // Whether a "@supports" condition holds ("(display: flex)", "not (...)", "selector(...)").
    static bool supports(std::string_view condition);
    // Ascending specificity, ties in insertion order.
    void sortSelectors();
    // One at-rule: "@import", "@media", "@keyframes", "@animationclip" and "@font-face"; others are ignored.
    void parse_atrule(const stringT& text, const char* baseUrl, H5Document* doc, ObjectPtr<H5MediaQueryList>& media);

    // The address inside "url(...)": the text between the first "(" and the last ")", one quote removed at each
    // end. Empty when there is no parenthesis ("none").
    static void parse_css_url(const stringT& text, stringT& out);

    // The positions, ascending, of the selectors that an element with this tag, id (may be null) and classes can
    // match; every other selector fails on its rightmost compound.
    void candidates(const stringT& tag, const char* id, const H5ClassList& classes, std::vector<uint32_t>& out) const;
    // Whether a selector holds ":has()".
    bool holdsRelational() const { return mRelational; }
    // The selectors whose subject (rightmost) compound holds ":has()" at its top level: a change restyles the
    // elements among the changed node's ancestors (and, with relationalSiblings(), the earlier siblings of it and of
    // its ancestors) that can match one of these compounds.
    const std::vector<ObjectPtr<H5CssSelector>>& relationalSubjects() const { return mRelationalSubjects; }
    // Some ":has()" argument may look at later siblings ("+" or "~").
    bool relationalSiblings() const { return mRelationalSiblings; }
    // Some ":has()" sits elsewhere (left of a combinator, or inside another pseudo-class): a change may restyle
    // any element, and the whole document is matched again.
    bool relationalWhole() const { return mRelationalWhole; }
    // Whether a selector reads the style attribute (in any compound of its chain, ":not()" included).
    bool readsStyleAttribute() const { return ruleIndex()->styleAttribute; }
    // What a change of the name restyles by this sheet's rules (H5StyleReach bits; 0: nothing).
    uint8_t changeReach(H5StyleChange kind, const stringT& name) const;
    // The same with the subjects below (null when the change reaches nothing below); held keeps them alive.
    uint8_t changeReach(H5StyleChange kind, const stringT& name, const H5RuleSubjects** below,
                        std::shared_ptr<const H5RuleIndex>* held) const;
    // Whether the element whose state changed matches a compound, its pseudo-classes assumed.
    using CompoundTest = bool (*)(const CssElementSelector& compound, void* context);
    // The same for a change of the pseudo-class name ("hover") on an element: the rules whose compound with the
    // pseudo-class matches(compound, context) accepts.
    uint8_t pseudoClassReach(const char* name, CompoundTest matches, void* context) const;

private:
    // The index of the rules as they stand; views on several threads read one sheet (the master sheet), so the
    // index is made and swapped under a lock and each reader keeps the one it got.
    std::shared_ptr<const H5RuleIndex> ruleIndex() const;

    uint64_t mGeneration = 1;
    bool mRelational = false;
    bool mRelationalSiblings = false;
    bool mRelationalWhole = false;
    std::vector<ObjectPtr<H5CssSelector>> mRelationalSubjects;
    mutable std::shared_ptr<const H5RuleIndex> mIndex;
};

} // namespace tovri
