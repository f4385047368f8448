#pragma once
// The style texts of a document's style and link elements: the sheet text, the base URL its relative addresses
// resolve against, and its media text (empty: every medium).

#include <cstdint>

#include "common/private/stringT.h"

namespace tovri {

struct CssText {
    stringT text;
    stringT baseUrl;
    stringT media;

    CssText() = default;
    CssText(const stringT& sheet, const stringT& base, const stringT& mediaText)
        : text(sheet), baseUrl(base), media(mediaText) {}
};

// One style entry of a document, under the key of the element that gave it.
struct CssData {
    uint32_t key = 0;
    CssText text;
};

} // namespace tovri
