#pragma once
// A resolved font of an element: family, size in px, weight, italic flag and text decoration.

#include "common/private/stringT.h"

namespace tovri {

struct FontItem {
    stringT family; // empty: the default family
    int size = 16;
    int weight = 400;
    int italic = 0;
    int decoration = 0; // index in "none;underline;overline;line-through"
};

} // namespace tovri
