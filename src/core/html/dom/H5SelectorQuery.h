#pragma once
// A selector prepared for a search of a tree (querySelector, querySelectorAll): candidates are matched right to
// left, the rightmost compound's tag and class names first, so most of them are turned away after reading their
// own names; the walk holds raw pointers and allocates nothing per candidate.

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/helper/ReferrenceObject.h"

namespace tovri {

class H5CssSelector;
class H5Element;
class H5ElementTag;

class H5SelectorQuery {
public:
    explicit H5SelectorQuery(const H5CssSelector& selector);

    // Appends the boxes at and below top that match, in tree order (top itself only when withTop), at most limit.
    void collect(H5ElementTag* top, bool withTop, size_t limit, std::vector<ObjectPtr<H5Element>>& out) const;

private:
    // What the rightmost compound asks of a box's own names: nothing that passes these can be left out.
    bool mayMatch(H5Element* e) const;

    const H5CssSelector& mSelector;
    std::string_view mTag; // empty: any
    std::vector<std::string_view> mClasses;
};

} // namespace tovri
