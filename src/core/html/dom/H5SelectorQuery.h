#pragma once
// A selector prepared for a search of a tree (querySelector, querySelectorAll): candidates are matched right to
// left, the rightmost compound's tag and class names first, so most of them are turned away after reading their
// own names; the walk holds raw pointers and allocates nothing per candidate.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/private/stringT.h"
#include "core/helper/ReferrenceObject.h"

namespace tovri {

class H5ClassName;
class H5CssSelector;
class H5Element;
class H5ElementTag;

class H5SelectorQuery {
public:
    H5SelectorQuery() = default;
    // One selector, which the caller keeps alive.
    explicit H5SelectorQuery(const H5CssSelector& selector);

    // Reads a selector list ("p, .a > b"), commas inside quotes, parentheses and brackets kept; false when the list
    // is empty or one of its selectors is empty or does not parse.
    bool parse(const stringT& text);
    // Whether e matches one selector of the list.
    bool matches(H5Element* e) const;
    // Appends the elements at and below top that match (the boxes and the line breaks), in tree order (top itself
    // only when withTop), at most limit.
    void collect(H5ElementTag* top, bool withTop, size_t limit, std::vector<ObjectPtr<H5Element>>& out) const;
    // The same as plain pointers, valid while the tree is unchanged (for a caller that wraps them at once).
    void collect(H5ElementTag* top, bool withTop, size_t limit, std::vector<H5Element*>& out) const;

    // The tree nodes this thread's searches stepped over (walks of a tree, not the candidates a class list names).
    struct SearchCounter {
        uint64_t visited = 0;
    };
    static constinit thread_local SearchCounter sSearches;

private:
    // What a compound asks of a box's own names: its tag and class words.
    struct Names {
        std::string_view tag; // empty: any
        std::vector<std::string_view> words;
        // The words' interned names, looked up when a search starts (the tree does not change during it, so the
        // names stay held).
        mutable std::vector<const H5ClassName*> classes;
        mutable uint32_t classBits = 0;
    };
    // A selector and what its compounds ask of a box's own names.
    struct Entry {
        const H5CssSelector* selector = nullptr;
        Names right;
        // When every compound is a tag and class words and the combinators are all descendant ones or all child
        // ones, the compounds to the left, nearest first: matched on the walk's path of ancestors, not by select().
        bool onPath = false;
        bool childLinks = false;
        std::vector<Names> left;
        // A class word no list holds: nothing matches.
        mutable bool unmatchable = false;
    };
    void add(const H5CssSelector& selector);
    void resolveNames() const;
    // Whether the box has the tag and every class word.
    static bool hasNames(const Names& names, H5Element* e);
    bool matchesBox(H5ElementTag* box, const std::vector<H5ElementTag*>& path) const;
    // A search of a whole document by one selector whose rightmost compound names a class: the candidates are the
    // document's elements of that class, in tree order; false when the search is not of that kind.
    bool collectByClass(H5ElementTag* top, bool withTop, size_t wanted, std::vector<H5Element*>& found) const;
    bool matchesLineBreak(H5Element* lineBreak) const;

    std::vector<ObjectPtr<H5CssSelector>> mOwned;
    std::vector<Entry> mEntries;
};

} // namespace tovri
