#pragma once
// Engine string glue of the CSS value types: views over engine strings and back.

#include <string_view>
#include <vector>

#include "common/private/stringT.h"
#include "core/html/css/H5CssText.h"

namespace tovri {

using stringVector = std::vector<stringT, TwAllocator<stringT>>;

inline std::string_view toView(const stringT& s) {
    return std::string_view(s.c_str(), s.size());
}
inline stringT fromView(std::string_view v) {
    return stringT(v.data(), (unsigned)v.size());
}
// The view in ASCII lower case.
inline stringT lowered(std::string_view v) {
    stringT s = fromView(v);
    for (char& c : s)
        c = csstext::lowerAscii(c);
    return s;
}

} // namespace tovri
