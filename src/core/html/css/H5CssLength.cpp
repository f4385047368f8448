/*
 * Reads CSS length text into H5CssLength, resolves lengths against a base, mixes two of them and
 * writes numbers back as text. Text goes through cssLengthFromView, which tries math calls first,
 * then the caller's keywords, then a number with its unit. The outcome is packed into mType: unit
 * in the low seven bits, keyword mark in bit 7, keyword index in the high byte. For a formula,
 * mValue holds an id in the calcformula table instead of a quantity.
 */
#include "core/html/css/H5CssLength.h"

#include <cmath>

#include "core/html/css/H5CssMath.h"
#include "core/html/css/H5CssText.h"
#include "common/private/CalcFormula.h"

namespace tovri {

// Constant-initialised, so they hold their values before any other static constructor runs.
constinit const H5CssLength H5CssLength::kAuto{0.0f, H5CssLength::kKeywordMark};
constinit const H5CssLength H5CssLength::kZero{0.0f, H5CssLength::kUnitPx};
constinit const H5CssLength H5CssLength::kNone{0.0f, H5CssLength::kKeywordMark};
constinit const H5CssLength H5CssLength::kMedium{0.0f, 1 * 256 + H5CssLength::kKeywordMark};

static uint16_t keywordWord(int index) {
    return uint16_t(((index & 0xFF) << 8) | H5CssLength::kKeywordMark);
}

// The fields are set directly because operator= would keep part of the old value.
void cssLengthFromView(H5CssLength& out, std::string_view text, std::string_view keywords, int defaultKeyword) {
    out.mValue = 0.0f;
    out.mType = 0;
    if (!text.empty() && text.back() == ')' && cssCallsMath(text)) {
        // Terms of one unit are worked out; lengths in several units are a formula, its relative units taken to
        // pixels where the element's are known.
        stringT worked;
        // Text that still calls math after this has several units and goes on to the formula
        // below, so the recursion ends. "calc(1px + 2px)" comes back as "3px" and is read as a
        // plain length.
        if (cssResolveMath(text, worked) && !cssCallsMath(toView(worked))) {
            cssLengthFromView(out, toView(worked), keywords, defaultKeyword);
            return;
        }
        const int formula = cssMixedLengthFormula(text);
        if (formula >= 0) {
            out.mValue = float(formula);
            out.mType = H5CssLength::kUnitCalc;
            return;
        }
    }
    // A calc() that could be neither worked out nor kept as a formula becomes keyword 0, whatever
    // defaultKeyword is.
    if (text.substr(0, 4) == "calc") {
        out.mType = H5CssLength::kKeywordMark;
        return;
    }
    int k = csstext::valueIndex(text, keywords, -1, ';');
    if (k >= 0) {
        out.mType = keywordWord(k);
        return;
    }
    size_t split = 0;
    while (split < text.size()) {
        char c = text[split];
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')
            ++split;
        else
            break;
    }
    if (split == 0) {
        out.mType = keywordWord(defaultKeyword);
        return;
    }
    // An exponent ("1e-7px"), not the e of em or ex.
    if (split < text.size() && (text[split] == 'e' || text[split] == 'E')) {
        // In "1e-7px" the split moves from 1 to 4, just before "px". In "2em" no digit follows the
        // e, so the split stays at 1.
        size_t at = split + 1;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        if (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                ++at;
            split = at;
        }
    }
    out.mValue = (float)csstext::leadingDouble(text.substr(0, split));
    out.mType = (uint16_t)csstext::valueIndex(text.substr(split), H5CssLength::kUnitList, H5CssLength::kUnitPx, ';');
}

void cssLengthFromString(H5CssLength& out, const stringT& text, const stringT& keywords, int defaultKeyword) {
    cssLengthFromView(out, toView(text), toView(keywords), defaultKeyword);
}

void H5CssLength::create(H5CssLength& out, const stringT& text) {
    cssLengthFromView(out, toView(text), {}, 0);
}

// 25% of a base of 200 gives 50. Units such as em come back as their bare number, so they must be
// converted before this call.
float H5CssLength::resolve(float base) const {
    if (isKeyword() || !isSet())
        return 0.0f;
    if (unit() == kUnitPercent)
        return mValue * base / 100.0f;
    if (unit() == kUnitCalc) {
        const float v = calcformula::resolve(mValue, base);
        // The comparison with itself fails for NaN alone, which becomes 0.
        return v == v ? v : 0.0f;
    }
    return mValue;
}

H5CssLength H5CssLength::interpolate(const H5CssLength& from, const H5CssLength& to, float t) {
    H5CssLength result;
    if (from.isKeyword()) {
        result.mType = uint16_t((from.mType & 0xFF80) | (to.mType & kUnitMask));
        return result;
    }
    // A formula's number is no quantity: the value jumps halfway.
    if (from.isCalc() || to.isCalc())
        return t < 0.5f ? from : to;
    // The numbers are mixed without conversion and the result takes the unit of to, so both ends
    // need the same unit: 10 to 20 at t = 0.25 gives 12.5.
    result.mValue = (1.0f - t) * from.mValue + t * to.mValue;
    result.mType = uint16_t(to.mType & kUnitMask);
    return result;
}

// Infinity and NaN are written as "0". 2500000 takes the "%.0f" path, since "%.6g" would write it
// as "2.5e+06".
stringT cssNumberText(double v) {
    if (!std::isfinite(v))
        return stringT("0");
    // Whole numbers of any size without an exponent.
    if (std::fabs(v) >= 1e6)
        return stringT::format("%.0f", v);
    stringT text = stringT::format("%.6g", v);
    if (text == "-0")
        return stringT("0");
    return text;
}

stringT cssPixelsText(double v) {
    stringT text = cssNumberText(v);
    text.append("px");
    return text;
}

} // namespace tovri
