#pragma once
// Colours of the style system: four bytes blue, green, red, alpha (0xAARRGGBB as a little-endian word).

#include <cstdint>

#include "TwDrawTypes.h"

#include "core/html/css/H5CssString.h"

namespace tovri {

// The drawing interface's colour (same bytes), with the style system's parsing.
struct WebColor : color {
    constexpr WebColor() = default;
    constexpr WebColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) : color{blue, green, red, alpha} {}
    // From 0xAARRGGBB.
    constexpr explicit WebColor(uint32_t argb)
        : color{uint8_t(argb), uint8_t(argb >> 8), uint8_t(argb >> 16), uint8_t(argb >> 24)} {}

    constexpr uint32_t toARGB() const { return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24; }
    constexpr bool operator==(const WebColor& o) const { return toARGB() == o.toARGB(); }
    constexpr bool operator!=(const WebColor& o) const { return !(*this == o); }

    // Stores the colour of the text up to its first NUL.
    static void create(WebColor& out, const stringT& text);

    static const WebColor kBlack;
    static const WebColor kWhite;
    static const WebColor kGray;
    static const WebColor kTransparent;
};

// A named colour and its value text; the table ends with a null name.
struct WebColorName {
    const char* name;
    const char* value;
};
extern const WebColorName gDefColors[];
// Number of named colours before the end mark.
extern const int gDefColorsCount;

// A converter of a colour function: its argument pieces to a colour.
using WebColorConverter = WebColor (*)(const stringVector& args);
// The colour-function table: "rgba", "rgb", "hsla", "hsl" to their converters; built once, read-only afterwards.
class WebColorFunctions {
public:
    WebColorConverter find(std::string_view name) const;
    int size() const { return mCount; }

private:
    friend const WebColorFunctions& defWebColors();
    struct Entry {
        const char* name;
        WebColorConverter fn;
    };
    Entry mEntries[4] = {};
    int mCount = 0;
};
const WebColorFunctions& defWebColors();

WebColor webColorFromString(std::string_view text);
inline WebColor webColorFromString(const stringT& text) {
    return webColorFromString(toView(text));
}
WebColor webColorFromString(const char* text);
inline WebColor webColorFromString(const stringview& text) {
    stringview r = text.resolved();
    return webColorFromString(std::string_view(r.data ? r.data : "", r.size));
}
bool webColorIsColor(std::string_view text);
// A colour webColorFromString reads as written: "#" and 3, 6 or 8 hex digits, a named colour ("currentColor" reads
// as black), or rgb(), rgba(), hsl(), hsla() with the count of numeric arguments each takes.
bool webColorIsReadable(std::string_view text);
inline bool webColorIsColor(const stringT& text) {
    return webColorIsColor(toView(text));
}
inline bool webColorIsColor(const char* text) {
    return webColorIsColor(text ? std::string_view(text) : std::string_view());
}
inline bool webColorIsColor(const stringview& text) {
    stringview r = text.resolved();
    return webColorIsColor(std::string_view(r.data ? r.data : "", r.size));
}

// The colour as computed values give it: "rgb(r, g, b)", or "rgba(r, g, b, a)" with the shortest alpha of at most
// three decimals that gives back the same byte.
stringT webColorText(const WebColor& c);

WebColor webColorFromRgb(const stringVector& args);
WebColor webColorFromRgba(const stringVector& args);
WebColor webColorFromHsl(const stringVector& args);
WebColor webColorFromHsla(const stringVector& args);

} // namespace tovri
