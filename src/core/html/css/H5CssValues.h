#pragma once
// Small CSS value types: angles, times, plain numbers, position and visibility.

#include <cstdint>

#include "core/html/css/H5CssString.h"

namespace tovri {

// An angle in radians.
class H5CssAngle {
public:
    float mValue = 0.0f;

    H5CssAngle() = default;
    explicit H5CssAngle(float radians) : mValue(radians) {}
    operator float() const { return mValue; }

    // "deg", "grad", "rad" and "turn", each only as the text's suffix; anything else is 0.
    static void create(H5CssAngle& out, const stringT& text);
    static float fromView(std::string_view text);
};

// A duration in seconds.
class H5CssTime {
public:
    float mValue = 0.0f;

    H5CssTime() = default;
    H5CssTime(float seconds) : mValue(seconds) {}
    H5CssTime(const H5CssTime&) = default;
    H5CssTime& operator=(const H5CssTime&) = default;
    operator float() const { return mValue; }

    // "ms" or "s" as the text's suffix; anything else is 0.
    static void create(H5CssTime& out, const stringT& text);
    static bool isValid(const stringT& text);
    static float fromView(std::string_view text);
    static bool isValidView(std::string_view text);
};

// A plain number: float for opacity, short for z-index.
template <class T> class H5CssNumber {
public:
    T mValue = 0;

    H5CssNumber() = default;
    H5CssNumber(T v) : mValue(v) {}
    operator T() const { return mValue; }

    static void create(H5CssNumber& out, const stringT& text);
    static H5CssNumber interpolate(const H5CssNumber& from, const H5CssNumber& to, float t);
};

template <> void H5CssNumber<float>::create(H5CssNumber<float>& out, const stringT& text);
template <> void H5CssNumber<short>::create(H5CssNumber<short>& out, const stringT& text);
template <>
H5CssNumber<float> H5CssNumber<float>::interpolate(const H5CssNumber<float>& from, const H5CssNumber<float>& to,
                                                   float t);
template <>
H5CssNumber<short> H5CssNumber<short>::interpolate(const H5CssNumber<short>& from, const H5CssNumber<short>& to,
                                                   float t);

// The position property: index in "relative;absolute;fixed".
class H5CssPosition {
public:
    uint8_t mValue = 0;

    H5CssPosition() = default;
    constexpr H5CssPosition(int index) : mValue(uint8_t(index)) {}
    ~H5CssPosition() {}
    operator int() const { return mValue; }
    bool operator==(const H5CssPosition& o) const { return mValue == o.mValue; }

    static void create(H5CssPosition& out, const stringT& text);
    static H5CssPosition interpolate(const H5CssPosition& from, const H5CssPosition& to, float t);

    static const H5CssPosition Relative;
};

// The visibility property: index in "inherit;visible;hidden;collapse".
class H5CssVisibility {
public:
    uint8_t mValue = 1;

    constexpr H5CssVisibility() = default;
    constexpr H5CssVisibility(int index) : mValue(uint8_t(index)) {}
    ~H5CssVisibility() {}
    operator int() const { return mValue; }
    bool operator==(const H5CssVisibility& o) const { return mValue == o.mValue; }

    static void create(H5CssVisibility& out, const stringT& text);
    static H5CssVisibility interpolate(const H5CssVisibility& from, const H5CssVisibility& to, float t);
};

// True when every byte is a digit, "+", "-" or "." (the empty text included).
bool cssIsFloat(const stringT& text);
bool cssIsFloatView(std::string_view text);

} // namespace tovri
