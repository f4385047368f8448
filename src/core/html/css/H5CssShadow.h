#pragma once
// box-shadow: a list of layers, each an offset, a blur radius, a spread, a colour and whether it is inset.

#include <string_view>
#include <vector>

#include "core/html/css/H5CssLength.h"
#include "core/html/css/WebColor.h"

namespace tovri {

struct H5CssShadow {
    H5CssLength x, y, blur, spread;
    WebColor color = WebColor::kBlack;
    bool hasColor = false; // none given: the element's colour
    bool inset = false;
};

// Reads a box-shadow value into out, its layers in the order written (the first is drawn on top). "none" gives no
// layer. False, with out empty, for a value that is not a shadow list: each layer takes two to four adjacent
// lengths (a blur that is not negative), at most one colour and at most one "inset".
bool cssParseShadows(std::string_view text, std::vector<H5CssShadow>& out);
// The same for text-shadow, whose layers take two or three lengths and no "inset".
bool cssParseTextShadows(std::string_view text, std::vector<H5CssShadow>& out);

} // namespace tovri
