#pragma once
// The 2D context's font text read as the font shorthand: [style] [variant] [weight] [stretch] size[/line-height]
// family. Plain text in, numbers and the family list out; no engine state.

#include <string>
#include <string_view>

namespace tovri {

struct CanvasFontSpec {
    float size = 10.0f; // pixels, finite and above 0
    float lineHeight = 1.0f;
    bool italic = false;
    int weight = 400; // 1 to 1000
    std::string family; // the family list as written, blanks around it removed; never empty
};

// False when the text is not a font shorthand (no size, or no family after it); out is then unspecified.
bool hf_parseCanvasFont(std::string_view text, CanvasFontSpec& out);

} // namespace tovri
