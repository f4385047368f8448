#pragma once
// A selector prepared for a search of a tree (querySelector, querySelectorAll): candidates are matched right to
// left, the rightmost compound's tag and class names first, so most of them are turned away after reading their
// own names; the walk holds raw pointers and allocates nothing per candidate.

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/private/stringT.h"
#include "core/helper/ReferrenceObject.h"

namespace tovri {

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
    // Appends the boxes at and below top that match, in tree order (top itself only when withTop), at most limit.
    void collect(H5ElementTag* top, bool withTop, size_t limit, std::vector<ObjectPtr<H5Element>>& out) const;

private:
    // A selector and what its rightmost compound asks of a box's own names.
    struct Entry {
        const H5CssSelector* selector;
        std::string_view tag; // empty: any
        std::vector<std::string_view> classes;
    };
    void add(const H5CssSelector& selector);
    // Nothing that fails this can match the entry.
    static bool mayMatch(const Entry& entry, H5Element* e);
    bool matchesBox(H5ElementTag* box) const;

    std::vector<ObjectPtr<H5CssSelector>> mOwned;
    std::vector<Entry> mEntries;
};

} // namespace tovri
