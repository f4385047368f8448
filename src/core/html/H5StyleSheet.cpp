/*
 * Cuts the address out of a CSS url(...) text without checking what stands before the bracket.
 */
#include "core/html/H5StyleSheet.h"

namespace tovri {

void H5StyleSheet::parse_css_url(const stringT& text, stringT& out) {
    out.clear();
    size_t open = text.find('(');
    size_t close = text.rfind(')');
    if (open == stringT::npos || close == stringT::npos)
        return;
    size_t begin = open + 1;
    size_t end = close > open ? close : text.size();
    if (end <= begin)
        return;
    const char* p = text.c_str() + begin;
    size_t n = end - begin;
    if (p[0] == '"' || p[0] == '\'') {
        ++p, --n;
        if (n == 0)
            return;
    }
    // The returns above keep n at 1 or more here; for ("") it goes 2, 1, 0.
    if (p[n - 1] == '\'' || p[n - 1] == '"')
        --n;
    out.assign(p, n);
}

} // namespace tovri
