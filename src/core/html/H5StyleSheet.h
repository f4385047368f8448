#pragma once
// Style sheets.

#include "common/private/stringT.h"

namespace tovri {

class H5StyleSheet {
public:
    // The address inside "url(...)": the text between the first "(" and the last ")", one quote removed at each end.
    // Empty when there is no parenthesis ("none").
    static void parse_css_url(const stringT& text, stringT& out);
};

} // namespace tovri
