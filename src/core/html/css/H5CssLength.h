#pragma once
// CSS lengths: a number as written with its unit, or a keyword index of a caller-given keyword list.

#include <cstdint>

#include "core/html/css/H5CssString.h"

namespace tovri {

class H5CssLength {
public:
    // Unit indexes in "none;%;in;cm;mm;em;rem;ex;pt;pc;px;dpi;dpcm;vw;vh;vmin;vmax".
    enum Unit : uint16_t {
        kUnitNone = 0,
        kUnitPercent,
        kUnitIn,
        kUnitCm,
        kUnitMm,
        kUnitEm,
        kUnitRem,
        kUnitEx,
        kUnitPt,
        kUnitPc,
        kUnitPx,
        kUnitDpi,
        kUnitDpcm,
        kUnitVw,
        kUnitVh,
        kUnitVmin,
        kUnitVmax,
        // Not in the unit list: the number is a formula of the layout kit's table (calc() and the like over
        // lengths and percentages in two or more units).
        kUnitCalc,
    };
    static constexpr uint16_t kUnitMask = 0x7F;
    static constexpr uint16_t kKeywordMark = 0x80;
    static constexpr const char* kUnitList = "none;%;in;cm;mm;em;rem;ex;pt;pc;px;dpi;dpcm;vw;vh;vmin;vmax";

    float mValue = 0.0f;
    uint16_t mType = 0;

    constexpr H5CssLength() = default;
    constexpr H5CssLength(float value, uint16_t type) : mValue(value), mType(type) {}
    constexpr H5CssLength(const H5CssLength& other) = default;

    // Unit and keyword mark always; the keyword index for a keyword (keeping this number), else the number
    // (keeping this keyword-index byte).
    H5CssLength& operator=(const H5CssLength& other) {
        if (other.mType & kKeywordMark)
            mType = other.mType;
        else
            mValue = other.mValue, mType = uint16_t((mType & 0xFF00) | (other.mType & 0x00FF));
        return *this;
    }

    static void create(H5CssLength& out, const stringT& text);
    static H5CssLength interpolate(const H5CssLength& from, const H5CssLength& to, float t);

    void reset() { mValue = 0.0f, mType = 0; }
    bool isSet() const { return (mType & kUnitMask) != 0; }

    bool isKeyword() const { return (mType & kKeywordMark) != 0; }
    int keywordIndex() const { return mType >> 8; }
    int unit() const { return mType & kUnitMask; }
    float value() const { return mValue; }
    bool isPercent() const { return !isKeyword() && unit() == kUnitPercent; }
    bool isCalc() const { return !isKeyword() && unit() == kUnitCalc; }
    // Takes a share of a base: a percentage or a formula.
    bool isRelative() const { return isPercent() || isCalc(); }
    // In pixels against base: a percentage or a formula of it, else the number (lengths readers converted).
    float resolve(float base) const;

    // Sets a number with a unit, leaving the keyword-index byte as it is.
    void setNumber(float value, int unitIndex) {
        mValue = value;
        mType = uint16_t((mType & 0xFF00) | (unitIndex & kUnitMask));
    }

    static const H5CssLength kAuto;
    static const H5CssLength kZero;
    static const H5CssLength kNone;
    static const H5CssLength kMedium;
};

// Parses a length; a text that is no number and no keyword of the list becomes keyword defaultKeyword.
void cssLengthFromString(H5CssLength& out, const stringT& text, const stringT& keywords, int defaultKeyword);
// The same over a view, for parsers that hold views into a larger text.
void cssLengthFromView(H5CssLength& out, std::string_view text, std::string_view keywords, int defaultKeyword);

// A number as computed values give it: at most six significant digits, no trailing zeros ("50", "0.5", "33.3333").
stringT cssNumberText(double v);
// The same with "px" after it.
stringT cssPixelsText(double v);

} // namespace tovri
