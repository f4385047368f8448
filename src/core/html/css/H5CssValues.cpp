/*
 * Turns the text of a CSS value into a small numeric type, and blends pairs of numbers, positions
 * or visibilities by a fraction t. The stringT entry points make a view of their text and leave
 * the work to the view functions or the csstext helpers. Parsing reports no error: text that does
 * not match yields a fixed fallback value.
 */
#include "core/html/css/H5CssValues.h"

#include <climits>
#include <cmath>

#include "core/html/css/H5CssText.h"

namespace tovri {

// Initialized at compile time, so start-up code in other files can read it whatever the link
// order.
constinit const H5CssPosition H5CssPosition::Relative{0};

// The unit matches only when its first occurrence is exactly at the end of the text.
static bool unitSuffix(std::string_view text, std::string_view unit) {
    size_t at = text.find(unit);
    return at != std::string_view::npos && at + unit.size() == text.size();
}

float H5CssAngle::fromView(std::string_view text) {
    constexpr double kPi = 3.14159265358979323846;
    double n = csstext::leadingDouble(text);
    if (unitSuffix(text, "deg"))
        return (float)(n / 180.0 * kPi);
    // Has to precede "rad": "100grad" also ends in "rad" and would otherwise give 100 instead of
    // about 1.57.
    if (unitSuffix(text, "grad"))
        return (float)(n / 200.0 * kPi);
    if (unitSuffix(text, "rad"))
        return (float)n;
    if (unitSuffix(text, "turn"))
        return (float)((n + n) * kPi);
    return 0.0f;
}

void H5CssAngle::create(H5CssAngle& out, const stringT& text) {
    out.mValue = fromView(toView(text));
}

float H5CssTime::fromView(std::string_view text) {
    // Has to precede "s", which "200ms" also ends in; the result is 0.2, not 200.
    if (unitSuffix(text, "ms"))
        return (float)(csstext::leadingDouble(text) * 0.001);
    if (unitSuffix(text, "s"))
        return (float)csstext::leadingDouble(text);
    return 0.0f;
}

bool H5CssTime::isValidView(std::string_view text) {
    return unitSuffix(text, "ms") || unitSuffix(text, "s");
}

void H5CssTime::create(H5CssTime& out, const stringT& text) {
    out.mValue = fromView(toView(text));
}

bool H5CssTime::isValid(const stringT& text) {
    return isValidView(toView(text));
}

template <> void H5CssNumber<float>::create(H5CssNumber<float>& out, const stringT& text) {
    out.mValue = (float)csstext::leadingDouble(toView(text));
}

template <> void H5CssNumber<short>::create(H5CssNumber<short>& out, const stringT& text) {
    // Values outside short wrap modulo 65536 rather than clamp: "70000" is stored as 4464.
    out.mValue = (short)(unsigned short)(unsigned)csstext::leadingInt(toView(text));
}

template <>
H5CssNumber<float> H5CssNumber<float>::interpolate(const H5CssNumber<float>& from, const H5CssNumber<float>& to,
                                                   float t) {
    return H5CssNumber<float>(from.mValue * (1.0f - t) + to.mValue * t);
}

// Each product is truncated on its own.
template <>
H5CssNumber<short> H5CssNumber<short>::interpolate(const H5CssNumber<short>& from, const H5CssNumber<short>& to,
                                                   float t) {
    // From 3 to 5 at t = 0.5 this gives 1 + 2 = 3; adding before truncating would give 4.
    int sum = csstext::truncToInt(from.mValue * (1.0f - t)) + csstext::truncToInt(to.mValue * t);
    return H5CssNumber<short>((short)(unsigned short)(unsigned)sum);
}

void H5CssPosition::create(H5CssPosition& out, const stringT& text) {
    // Unknown or empty text becomes 0, relative.
    out.mValue = (uint8_t)csstext::valueIndex(toView(text), "relative;absolute;fixed", 0, ';');
}

H5CssPosition H5CssPosition::interpolate(const H5CssPosition& from, const H5CssPosition& to, float t) {
    return t < 0.5f ? from : to;
}

void H5CssVisibility::create(H5CssVisibility& out, const stringT& text) {
    // Unknown or empty text becomes 1, visible, not the list's first item.
    out.mValue = (uint8_t)csstext::valueIndex(toView(text), "inherit;visible;hidden;collapse", 1, ';');
}

H5CssVisibility H5CssVisibility::interpolate(const H5CssVisibility& from, const H5CssVisibility& to, float t) {
    return t < 0.5f ? from : to;
}

bool cssIsFloatView(std::string_view text) {
    // Only the bytes are checked, not their order: "1-2" passes, "1e3" does not.
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return false;
    return true;
}

bool cssIsFloat(const stringT& text) {
    return cssIsFloatView(toView(text));
}

} // namespace tovri
