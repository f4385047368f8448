/*
 * Converts CSS colour text to 8-bit channels and back. webColorFromString sends "#" texts to
 * hexPair, plain words to a binary search over the name table, and functional forms through
 * defWebColors to a converter working on the split arguments. Bad text still yields a colour,
 * black for an unknown word and transparent for a wrong hex length or unknown function, so a
 * caller who must tell bad text apart asks webColorIsColor, which is lenient, or
 * webColorIsReadable, which checks the whole text. The name index and the function table are built
 * on first use and then shared.
 */
#include "core/html/css/WebColor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/html/css/H5CssText.h"

namespace tovri {

// The top byte is alpha, as opaque black 0xFF000000 shows. constinit fixes these values before any
// dynamic initialisation, so static objects in other files can use them whatever the start-up
// order.
constinit const WebColor WebColor::kBlack{0xFF000000u};
constinit const WebColor WebColor::kWhite{0xFFFFFFFFu};
constinit const WebColor WebColor::kGray{0xFF808080u};
constinit const WebColor WebColor::kTransparent{0x00000000u};

// "transparent" and the whole named-colour list of CSS.
const WebColorName gDefColors[] = {
    {"transparent", "rgba(0, 0, 0, 0)"},
    {"AliceBlue", "#F0F8FF"},
    {"AntiqueWhite", "#FAEBD7"},
    {"Aqua", "#00FFFF"},
    {"Aquamarine", "#7FFFD4"},
    {"Azure", "#F0FFFF"},
    {"Beige", "#F5F5DC"},
    {"Bisque", "#FFE4C4"},
    {"Black", "#000000"},
    {"BlanchedAlmond", "#FFEBCD"},
    {"Blue", "#0000FF"},
    {"BlueViolet", "#8A2BE2"},
    {"Brown", "#A52A2A"},
    {"BurlyWood", "#DEB887"},
    {"CadetBlue", "#5F9EA0"},
    {"Chartreuse", "#7FFF00"},
    {"Chocolate", "#D2691E"},
    {"Coral", "#FF7F50"},
    {"CornflowerBlue", "#6495ED"},
    {"Cornsilk", "#FFF8DC"},
    {"Crimson", "#DC143C"},
    {"Cyan", "#00FFFF"},
    {"DarkBlue", "#00008B"},
    {"DarkCyan", "#008B8B"},
    {"DarkGoldenRod", "#B8860B"},
    {"DarkGray", "#A9A9A9"},
    {"DarkGrey", "#A9A9A9"},
    {"DarkGreen", "#006400"},
    {"DarkKhaki", "#BDB76B"},
    {"DarkMagenta", "#8B008B"},
    {"DarkOliveGreen", "#556B2F"},
    {"DarkOrange", "#FF8C00"},
    {"DarkOrchid", "#9932CC"},
    {"DarkRed", "#8B0000"},
    {"DarkSalmon", "#E9967A"},
    {"DarkSeaGreen", "#8FBC8F"},
    {"DarkSlateBlue", "#483D8B"},
    {"DarkSlateGray", "#2F4F4F"},
    {"DarkSlateGrey", "#2F4F4F"},
    {"DarkTurquoise", "#00CED1"},
    {"DarkViolet", "#9400D3"},
    {"DeepPink", "#FF1493"},
    {"DeepSkyBlue", "#00BFFF"},
    {"DimGray", "#696969"},
    {"DimGrey", "#696969"},
    {"DodgerBlue", "#1E90FF"},
    {"FireBrick", "#B22222"},
    {"FloralWhite", "#FFFAF0"},
    {"ForestGreen", "#228B22"},
    {"Fuchsia", "#FF00FF"},
    {"Gainsboro", "#DCDCDC"},
    {"GhostWhite", "#F8F8FF"},
    {"Gold", "#FFD700"},
    {"GoldenRod", "#DAA520"},
    {"Gray", "#808080"},
    {"Grey", "#808080"},
    {"Green", "#008000"},
    {"GreenYellow", "#ADFF2F"},
    {"HoneyDew", "#F0FFF0"},
    {"HotPink", "#FF69B4"},
    {"IndianRed", "#CD5C5C"},
    {"Indigo", "#4B0082"},
    {"Ivory", "#FFFFF0"},
    {"Khaki", "#F0E68C"},
    {"Lavender", "#E6E6FA"},
    {"LavenderBlush", "#FFF0F5"},
    {"LawnGreen", "#7CFC00"},
    {"LemonChiffon", "#FFFACD"},
    {"LightBlue", "#ADD8E6"},
    {"LightCoral", "#F08080"},
    {"LightCyan", "#E0FFFF"},
    {"LightGoldenRodYellow", "#FAFAD2"},
    {"LightGray", "#D3D3D3"},
    {"LightGrey", "#D3D3D3"},
    {"LightGreen", "#90EE90"},
    {"LightPink", "#FFB6C1"},
    {"LightSalmon", "#FFA07A"},
    {"LightSeaGreen", "#20B2AA"},
    {"LightSkyBlue", "#87CEFA"},
    {"LightSlateGray", "#778899"},
    {"LightSlateGrey", "#778899"},
    {"LightSteelBlue", "#B0C4DE"},
    {"LightYellow", "#FFFFE0"},
    {"Lime", "#00FF00"},
    {"LimeGreen", "#32CD32"},
    {"Linen", "#FAF0E6"},
    {"Magenta", "#FF00FF"},
    {"Maroon", "#800000"},
    {"MediumAquaMarine", "#66CDAA"},
    {"MediumBlue", "#0000CD"},
    {"MediumOrchid", "#BA55D3"},
    {"MediumPurple", "#9370DB"},
    {"MediumSeaGreen", "#3CB371"},
    {"MediumSlateBlue", "#7B68EE"},
    {"MediumSpringGreen", "#00FA9A"},
    {"MediumTurquoise", "#48D1CC"},
    {"MediumVioletRed", "#C71585"},
    {"MidnightBlue", "#191970"},
    {"MintCream", "#F5FFFA"},
    {"MistyRose", "#FFE4E1"},
    {"Moccasin", "#FFE4B5"},
    {"NavajoWhite", "#FFDEAD"},
    {"Navy", "#000080"},
    {"OldLace", "#FDF5E6"},
    {"Olive", "#808000"},
    {"OliveDrab", "#6B8E23"},
    {"Orange", "#FFA500"},
    {"OrangeRed", "#FF4500"},
    {"Orchid", "#DA70D6"},
    {"PaleGoldenRod", "#EEE8AA"},
    {"PaleGreen", "#98FB98"},
    {"PaleTurquoise", "#AFEEEE"},
    {"PaleVioletRed", "#DB7093"},
    {"PapayaWhip", "#FFEFD5"},
    {"PeachPuff", "#FFDAB9"},
    {"Peru", "#CD853F"},
    {"Pink", "#FFC0CB"},
    {"Plum", "#DDA0DD"},
    {"PowderBlue", "#B0E0E6"},
    {"Purple", "#800080"},
    {"RebeccaPurple", "#663399"},
    {"Red", "#FF0000"},
    {"RosyBrown", "#BC8F8F"},
    {"RoyalBlue", "#4169E1"},
    {"SaddleBrown", "#8B4513"},
    {"Salmon", "#FA8072"},
    {"SandyBrown", "#F4A460"},
    {"SeaGreen", "#2E8B57"},
    {"SeaShell", "#FFF5EE"},
    {"Sienna", "#A0522D"},
    {"Silver", "#C0C0C0"},
    {"SkyBlue", "#87CEEB"},
    {"SlateBlue", "#6A5ACD"},
    {"SlateGray", "#708090"},
    {"SlateGrey", "#708090"},
    {"Snow", "#FFFAFA"},
    {"SpringGreen", "#00FF7F"},
    {"SteelBlue", "#4682B4"},
    {"Tan", "#D2B48C"},
    {"Teal", "#008080"},
    {"Thistle", "#D8BFD8"},
    {"Tomato", "#FF6347"},
    {"Turquoise", "#40E0D0"},
    {"Violet", "#EE82EE"},
    {"Wheat", "#F5DEB3"},
    {"White", "#FFFFFF"},
    {"WhiteSmoke", "#F5F5F5"},
    {"Yellow", "#FFFF00"},
    {"YellowGreen", "#9ACD32"},
    {nullptr, nullptr},
};
// Leaves out the closing null row, whose name must never reach compareNoCase.
const int gDefColorsCount = int(sizeof(gDefColors) / sizeof(gDefColors[0])) - 1;

namespace {

// Sorting and lookup both rely on this one order, so a change here affects both alike. When one
// text is a prefix of the other the shorter comes first, as "Gold" before "GoldenRod". Bytes
// compare as unsigned, which keeps the order the same whether char is signed or not.
int compareNoCase(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char x = csstext::lowerAscii(a[i]), y = csstext::lowerAscii(b[i]);
        if (x != y)
            return (unsigned char)x < (unsigned char)y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The names sorted without regard to case, for a binary search; built once.
struct NameIndex {
    // Holds positions in gDefColors rather than the rows, so the table keeps its own order and
    // need not be written sorted.
    int order[sizeof(gDefColors) / sizeof(gDefColors[0])];
    int count = 0;
    NameIndex() {
        count = gDefColorsCount;
        for (int i = 0; i < count; ++i)
            order[i] = i;
        std::sort(order, order + count,
                  [](int x, int y) { return compareNoCase(gDefColors[x].name, gDefColors[y].name) < 0; });
    }
    // Searches the half-open range from lo to hi: names before lo sort below the wanted one, names
    // from hi on sort above it. An empty range means the name is absent and gives null.
    const WebColorName* find(std::string_view name) const {
        int lo = 0, hi = count;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            int c = compareNoCase(gDefColors[order[mid]].name, name);
            if (c == 0)
                return &gDefColors[order[mid]];
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return nullptr;
    }
};

// The static index is built by the first call, and the language makes that safe across threads.
// The result points into gDefColors, so it stays valid for the whole run and nobody frees it.
const WebColorName* findNamedColor(std::string_view name) {
    static const NameIndex index;
    return index.find(name);
}

// Two characters read as a base-16 integer the way the C library does, clamped to 0-255.
uint8_t hexPair(const char* p) {
    // strtol needs a terminated text, and the two characters usually sit in the middle of a longer
    // one.
    char buf[3] = {p[0], p[1], 0};
    // Reading stops at the first character that is no hex digit: "1G" gives 1 and "G1" gives 0. A
    // sign is accepted too, so "-F" is -15 and clamps to 0.
    long v = strtol(buf, nullptr, 16);
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

uint8_t clampByte(int v) {
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

bool isPercent(std::string_view text) {
    return text.find('%') != std::string_view::npos;
}

// Alpha from a number text (a percentage is per hundred): clamped to 0-1, times 255, truncated.
uint8_t alphaByte(std::string_view text) {
    float a = (float)csstext::leadingDouble(text);
    if (isPercent(text))
        a /= 100.0f;
    // Written as a negated test so that NaN, for which every comparison is false, also becomes 0
    // before the integer cast.
    if (!(a > 0.0f))
        a = 0.0f;
    if (a > 1.0f)
        a = 1.0f;
    // Cuts instead of rounding: 0.5 gives 127.5 and so 127, while rgbChannel rounds "50%" to 128.
    return (uint8_t)(int)(a * 255.0f);
}

// Reads "50%" as its leading integer per hundred and any other text as a float.
float strtofPercent(std::string_view text) {
    if (text.find('%') != std::string_view::npos)
        return (float)csstext::leadingInt(text) / 100.0f;
    return (float)csstext::leadingDouble(text);
}

using Args = csstext::TokenList<8>;

// One channel of rgb(): an integer, or a percentage of 255 rounded to the nearest byte.
uint8_t rgbChannel(std::string_view text) {
    if (!isPercent(text))
        return clampByte(csstext::leadingInt(text));
    // "50%" becomes 127.5 and rounds to 128. The range is checked on the double, before the cast,
    // and the negated test turns NaN into 0.
    const double v = std::round(csstext::leadingDouble(text) * 255.0 / 100.0);
    return !(v > 0.0) ? 0 : v >= 255.0 ? 255 : uint8_t(v);
}

// Takes three or four arguments, which lets rgba() without an alpha come out opaque. Callers that
// stand for plain rgb() check for exactly three themselves.
WebColor rgbFromArgs(const Args& args) {
    if (args.size() != 3 && args.size() != 4)
        return WebColor::kTransparent;
    WebColor c(rgbChannel(args[0]), rgbChannel(args[1]), rgbChannel(args[2]), 255);
    if (args.size() == 4)
        c.a = alphaByte(args[3]);
    return c;
}

// NaN has to be sorted out first, since it would pass both range tests and reach the integer cast,
// which is undefined for it. In range the value is cut, so 0.5 gives 127.
uint8_t channelByte(float v) {
    float x = v * 255.0f;
    if (!(x == x))
        return 0;
    // Saturation and lightness within 0-100 % keep channels within range; clamp anything else.
    if (x <= 0.0f)
        return 0;
    if (x >= 255.0f)
        return 255;
    return (uint8_t)(int)x;
}

// Reads args[0] to args[2] without checking the count, so callers must do that first. The hue is
// in degrees and becomes a fraction of a turn: 480 is 1.333 turns, and fmod leaves 0.333, the same
// as 120.
WebColor hslFromArgs(const Args& args, uint8_t alpha) {
    float h = (float)(csstext::leadingDouble(args[0]) / 360.0);
    float s = strtofPercent(args[1]);
    float l = strtofPercent(args[2]);
    float e = std::fmod(h, 1.0f);
    // v is the largest channel and m below the smallest. For hsl(30, 100%, 50%) v is 1 and m is 0;
    // e6 is 0.5, so sextant 0 applies with f at 0.5 and mid1 at 0.5, giving the bytes 255, 127, 0.
    float v = l <= 0.5f ? l * (s + 1.0f) : s + l - s * l;
    float r = l, g = l, b = l;
    // v is 0 for a lightness of 0; skipping the block avoids dividing by it and leaves the three
    // channels at l.
    if (v > 0.0f) {
        float m = l + l - v;
        float e6 = e * 6.0f;
        float sextantF = std::trunc(e6);
        // Only a value from 0 up to 6 is cast. NaN, as an infinite hue produces, fails both tests
        // and takes the default branch, a grey of lightness l.
        int sextant = (sextantF >= 0.0f && sextantF < 6.0f) ? (int)sextantF : -1;
        // f is the way travelled through the sextant. mid1 climbs from m to v and serves the even
        // cases, mid2 falls from v to m and serves the odd ones, so neighbouring sextants meet
        // without a jump.
        float f = e6 - sextantF;
        float d = (v - m) / v * v;
        float mid1 = m + d * f;
        float mid2 = v - d * f;
        switch (sextant) {
        case 0:
            r = v, g = mid1, b = m;
            break;
        case 1:
            r = mid2, g = v, b = m;
            break;
        case 2:
            r = m, g = v, b = mid1;
            break;
        case 3:
            r = m, g = mid2, b = v;
            break;
        case 4:
            r = mid1, g = m, b = v;
            break;
        case 5:
            r = v, g = m, b = mid2;
            break;
        default:
            r = l, g = l, b = l;
            break;
        }
    }
    return WebColor(channelByte(r), channelByte(g), channelByte(b), alpha);
}

// The list is meant for use within the calling expression or function, while v is still alive.
Args argsFromVector(const stringVector& v) {
    Args a;
    for (const auto& s : v)
        a.push(toView(s));
    return a;
}

WebColor rgbConv(const stringVector& v) {
    return v.size() == 3 ? rgbFromArgs(argsFromVector(v)) : WebColor::kTransparent;
}
WebColor rgbaConv(const stringVector& v) {
    return rgbFromArgs(argsFromVector(v));
}
WebColor hslConv(const stringVector& v) {
    return v.size() == 3 ? hslFromArgs(argsFromVector(v), 255) : WebColor::kTransparent;
}
// The count is checked before a[3] is read for the alpha.
WebColor hslaConv(const stringVector& v) {
    if (v.size() != 4)
        return WebColor::kTransparent;
    Args a = argsFromVector(v);
    return hslFromArgs(a, alphaByte(a[3]));
}

// View forms of the converters, which the parser uses without building strings.
WebColor convertView(WebColorConverter fn, const Args& args) {
    if (fn == &webColorFromRgb)
        return args.size() == 3 ? rgbFromArgs(args) : WebColor::kTransparent;
    if (fn == &webColorFromRgba)
        return rgbFromArgs(args);
    if (fn == &webColorFromHsl)
        return args.size() == 3 ? hslFromArgs(args, 255) : WebColor::kTransparent;
    if (fn == &webColorFromHsla)
        return args.size() == 4 ? hslFromArgs(args, alphaByte(args[3])) : WebColor::kTransparent;
    stringVector v;
    for (size_t i = 0; i < args.kept(); ++i)
        v.push_back(fromView(args[i]));
    return fn(v);
}

} // namespace

// The addresses of the four public converters serve as keys in defWebColors and convertView.
// Another converter works with a table entry alone, but then takes the string-copying path.
WebColor webColorFromRgb(const stringVector& args) {
    return rgbConv(args);
}
WebColor webColorFromRgba(const stringVector& args) {
    return rgbaConv(args);
}
WebColor webColorFromHsl(const stringVector& args) {
    return hslConv(args);
}
WebColor webColorFromHsla(const stringVector& args) {
    return hslaConv(args);
}

// Compares whole names and minds case, so "RGB" finds nothing and the order of the entries does
// not matter.
WebColorConverter WebColorFunctions::find(std::string_view name) const {
    for (int i = 0; i < mCount; ++i)
        if (name == mEntries[i].name)
            return mEntries[i].fn;
    return nullptr;
}

const WebColorFunctions& defWebColors() {
    static const WebColorFunctions table = [] {
        WebColorFunctions t;
        t.mEntries[0] = {"rgba", &webColorFromRgba};
        t.mEntries[1] = {"rgb", &webColorFromRgb};
        t.mEntries[2] = {"hsla", &webColorFromHsla};
        t.mEntries[3] = {"hsl", &webColorFromHsl};
        // find stops at this count, so it has to match the number of entries filled above.
        t.mCount = 4;
        return t;
    }();
    return table;
}

// Does no trimming: a name with a space around it is not found and reads as black. Empty text is
// black as well.
WebColor webColorFromString(std::string_view text) {
    if (text.empty())
        return WebColor::kBlack;
    if (text[0] == '#') {
        switch (text.size()) {
        case 4: {
            // Doubles each digit, so "#f80" reads as "ff", "88", "00", that is 255, 136, 0.
            char pr[2] = {text[1], text[1]}, pg[2] = {text[2], text[2]}, pb[2] = {text[3], text[3]};
            return WebColor(hexPair(pr), hexPair(pg), hexPair(pb), 255);
        }
        case 7:
            return WebColor(hexPair(&text[1]), hexPair(&text[3]), hexPair(&text[5]), 255);
        case 9:
            // Alpha comes last in the text, unlike in the packed constants: "#FF000080" is red
            // with alpha 128.
            return WebColor(hexPair(&text[1]), hexPair(&text[3]), hexPair(&text[5]), hexPair(&text[7]));
        default:
            return WebColor::kTransparent;
        }
    }
    size_t open = text.find('(');
    if (open == std::string_view::npos) {
        const WebColorName* named = findNamedColor(text);
        // Table values are "#" texts or a functional form, never names, so this recursion ends.
        return named ? webColorFromString(std::string_view(named->value)) : WebColor::kBlack;
    }
    std::string_view name = text.substr(0, open);
    std::string_view rest = text.substr(open + 1);
    // Cuts at the last bracket; if there is none the rest is used whole, so "rgb(1, 2, 3" still
    // reads.
    size_t close = rest.rfind(')');
    if (close != std::string_view::npos)
        rest = rest.substr(0, close);
    WebColorConverter fn = defWebColors().find(name);
    if (!fn)
        return WebColor::kTransparent;
    Args args;
    csstext::tokenize(rest, ", \t", {}, "\"", [&](std::string_view piece) { args.push(piece); });
    return convertView(fn, args);
}

// Null becomes an empty view and therefore black.
WebColor webColorFromString(const char* text) {
    return webColorFromString(text ? std::string_view(text) : std::string_view());
}

// Judges "#" and "rgb" texts by their opening alone, so "#zz" passes. Use webColorIsReadable when
// the remainder matters.
bool webColorIsColor(std::string_view text) {
    if (text.empty())
        return false;
    // Read as black, but a colour: "border: 1px solid currentColor" keeps its width.
    if (csstext::equalsNoCase(text, "currentcolor"))
        return true;
    if (text[0] == '#')
        return true;
    if (text.size() > 2 && (text.substr(0, 3) == "rgb" || text.substr(0, 3) == "RGB"))
        return true;
    const WebColorName* named = findNamedColor(text);
    return named && named->value && named->value[0] != '\0';
}

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A number as the channel readers take it, with an optional "%" (or, for a hue, "deg").
bool isColorArg(std::string_view arg, bool hue) {
    size_t i = 0;
    if (i < arg.size() && (arg[i] == '+' || arg[i] == '-'))
        ++i;
    size_t digits = 0;
    bool point = false;
    for (; i < arg.size(); ++i) {
        if (arg[i] >= '0' && arg[i] <= '9')
            ++digits;
        else if (arg[i] == '.' && !point)
            point = true;
        else
            break;
    }
    // At least one digit is required, so "-" and "." fail here. A second point ends the loop,
    // which leaves ".3" of "1.2.3" as a unit to be refused below; "1e3" fails the same way through
    // "e3".
    if (digits == 0)
        return false;
    std::string_view unit = arg.substr(i);
    return unit.empty() || unit == "%" || (hue && csstext::equalsNoCase(unit, "deg"));
}

} // namespace

// Accepts the hex lengths and argument counts that webColorFromString can convert, and also checks
// each digit and argument, which the converters read leniently. A change to the accepted forms
// there must be repeated here.
bool webColorIsReadable(std::string_view text) {
    if (text.empty())
        return false;
    if (text[0] == '#') {
        if (text.size() != 4 && text.size() != 7 && text.size() != 9)
            return false;
        for (size_t i = 1; i < text.size(); ++i)
            if (!isHexDigit(text[i]))
                return false;
        return true;
    }
    const size_t open = text.find('(');
    if (open == std::string_view::npos)
        return findNamedColor(text) != nullptr || csstext::equalsNoCase(text, "currentcolor");
    if (text.back() != ')')
        return false;
    const std::string_view name = text.substr(0, open);
    // The length leaves out both brackets: "rgb(1)" has size 6 and open at 3, which leaves 1. It
    // cannot underflow, since the text holds a "(" and was just seen to end in ")".
    const std::string_view rest = text.substr(open + 1, text.size() - open - 2);
    if (rest.find_first_of("()") != std::string_view::npos)
        return false;
    // rgb and hsl need three arguments, rgba takes three or four, hsla exactly four.
    size_t lo = 3, hi = 3;
    if (name == "rgba")
        hi = 4;
    else if (name == "hsla")
        lo = hi = 4;
    else if (name != "rgb" && name != "hsl")
        return false;
    const bool hsl = name[0] == 'h';
    size_t count = 0;
    bool ok = true;
    csstext::tokenize(rest, ", \t", {}, "\"", [&](std::string_view piece) {
        // Only the first argument of an hsl form is a hue and may carry "deg". Counting goes on
        // after a bad piece, but ok stays false.
        ok = ok && isColorArg(piece, hsl && count == 0);
        ++count;
    });
    return ok && count >= lo && count <= hi;
}

// Overwrites out even for bad text, with the black or transparent fallback.
void WebColor::create(WebColor& out, const stringT& text) {
    out = webColorFromString(text.c_str());
}

stringT webColorText(const WebColor& c) {
    if (c.a == 255)
        return stringT::format("rgb(%d, %d, %d)", c.r, c.g, c.b);
    // Two decimals when they give the byte back, rounded or cut as the colour readers take an alpha, else three.
    double alpha = std::round(c.a / 255.0 * 100.0) / 100.0;
    // Alpha 127 is 0.498 and shortens to 0.5, which cuts back to 127, so two decimals do. Alpha 1
    // would shorten to 0, so it is written as 0.004.
    if (int(std::lround(alpha * 255.0)) != c.a && int(alpha * 255.0) != c.a)
        alpha = std::round(c.a / 255.0 * 1000.0) / 1000.0;
    stringT digits = stringT::format("%.3f", alpha);
    // Zeros go before the point: "0.500" ends as "0.5", while "0.000" shrinks to "0." and then to
    // "0". The loop halts at the point, so the digit in front of it survives.
    while (digits.size() > 1 && digits[digits.size() - 1] == '0')
        digits.resize(digits.size() - 1);
    if (digits.size() > 1 && digits[digits.size() - 1] == '.')
        digits.resize(digits.size() - 1);
    return stringT::format("rgba(%d, %d, %d, %s)", c.r, c.g, c.b, digits.c_str());
}

} // namespace tovri
