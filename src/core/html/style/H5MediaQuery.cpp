/*
 * Turns the text of a media condition into queries and tests them against the facts of a view. The
 * list splits its text at commas, lowers each piece and hands it to the query parser, which
 * collects a media type, a negation flag and feature tests. Evaluation joins the tests of one
 * query with "and" and the queries of a list with "or". Values become integers once, at parse
 * time, using the document's units when there is a document. The list remembers its last outcome,
 * so a caller learns whether it changed.
 */
#include "core/html/style/H5MediaQuery.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "core/html/css/H5CssLength.h"
#include "core/html/css/H5CssString.h"
#include "core/html/css/H5CssText.h"
#include "core/html/dom/H5Document.h"

namespace tovri {

using csstext::truncToInt;
using csstext::View;

namespace {

// An optional sign and digits; anything unreadable gives 0.
int readInteger(View text) {
    return csstext::leadingInt(csstext::trim(text));
}

// A keyword gives 0. A length is converted against the default font size when there is a document;
// without one its unit is ignored and the number is cut to an integer, so "40.5em" gives 40.
int readLengthValue(View text, const H5Document* doc) {
    H5CssLength length;
    cssLengthFromView(length, text, {}, 0);
    if (length.isKeyword())
        return 0;
    if (length.unit() == H5CssLength::kUnitDpi || length.unit() == H5CssLength::kUnitDpcm)
        return truncToInt(length.mValue * 2.54);
    if (doc)
        return doc->cvtUnits(length, doc->getDefaultFontSize(), 0);
    return truncToInt(length.mValue);
}

// roundD: the integer part plus one when the rest is at least one half. In 64 bits: a ratio of two ints times 100
// passes the int range ("21474837/1").
int64_t roundRatio(double v) {
    if (!(v == v))
        return 0;
    // Casting a double outside the int64_t range is undefined, so the value is limited first. NaN
    // fails every comparison and would slip through the clamp, which is why it is sent out above.
    v = std::clamp(v, -9.0e18, 9.0e18);
    int64_t t = (int64_t)v;
    // 177.78 gives 178 and 177.4 gives 177.
    return (v - (double)t >= 0.5) ? t + 1 : t;
}

} // namespace

ObjectPtr<H5MediaQuery> H5MediaQuery::createFromString(const stringT& textIn, const H5Document* doc) {
    ObjectPtr<H5MediaQuery> query(new H5MediaQuery());
    View text(textIn.c_str(), textIn.size());
    // The "(" argument keeps a bracketed condition in one token despite its blanks: "screen and
    // (min-width: 600px)" gives "screen", "and" and the condition. Words are compared as they
    // stand, so the text must already be in lower case.
    csstext::tokenize(text, " \t\r\n", {}, "(", [&](View token) {
        if (token == "not") {
            query->negated = true;
            return;
        }
        // "and" and "only" join a type to its conditions; they do not make the query apply to all media.
        if (token == "and" || token == "only")
            return;
        if (token[0] != '(') {
            query->type = csstext::valueIndex(token, kTypeList, 1, ';');
            return;
        }
        View body = token.substr(1);
        if (!body.empty() && body.back() == ')')
            body.remove_suffix(1);
        csstext::TokenList<2> parts;
        csstext::tokenize(body, ":", {}, "\"", [&](View p) { parts.push(p); });
        if (parts.size() == 0)
            return;
        int feature = csstext::valueIndex(csstext::trim(parts[0]), H5MediaQueryExpr::kFeatureList, 0, ';');
        if (feature <= 0)
            return;
        H5MediaQueryExpr expr;
        expr.feature = feature;
        if (parts.size() < 2) {
            // "(color)" carries no value; check() then asks whether the view's fact is non-zero
            // instead of comparing it.
            expr.noValue = true;
            query->exprs.push_back(expr);
            return;
        }
        View value = csstext::trim(parts[1]);
        if (feature == H5MediaQueryExpr::kOrientation) {
            // The index counts from 0, so portrait is 0 and landscape 1; check() relies on that.
            expr.value = csstext::valueIndex(value, "portrait;landscape", 1, ';');
        } else if (size_t slash = value.find('/'); slash != View::npos) {
            // "16/9" is kept as value 16 and value2 9. Without a slash value2 stays 0, and the
            // ratio tests then fail.
            expr.value = readInteger(value.substr(0, slash));
            expr.value2 = readInteger(value.substr(slash + 1));
        } else {
            expr.value = readLengthValue(value, doc);
        }
        query->exprs.push_back(expr);
    });
    return query;
}

ObjectPtr<H5MediaQueryList> H5MediaQueryList::createFromString(const stringT& textIn, const H5Document* doc) {
    ObjectPtr<H5MediaQueryList> list(new H5MediaQueryList());
    View text(textIn.c_str(), textIn.size());
    csstext::tokenize(text, ",", {}, "\"", [&](View piece) {
        View trimmed = csstext::trim(piece);
        list->queries.push_back(H5MediaQuery::createFromString(lowered(trimmed), doc));
    });
    return list;
}

bool H5MediaQueryExpr::check(const MediaFeatures& f) const {
    auto plain = [&](int v) { return noValue ? v != 0 : v == value; };
    // Ratios are compared as rounded hundredths, so near misses count as equal: "16/9" gives 178,
    // and a 1366 by 768 view (177.86) gives 178 too. A zero divisor on either side fails the test.
    auto ratio = [&](int a, int b, int cmp) {
        if (value2 == 0 || b == 0)
            return false;
        int64_t r = roundRatio((double)value / value2 * 100.0);
        int64_t p = roundRatio((double)a / b * 100.0);
        return cmp == 0 ? p == r : cmp > 0 ? p >= r : p <= r;
    };
    switch (feature) {
    case kWidth:
        return plain(f.width);
    case kMinWidth:
        return f.width >= value;
    case kMaxWidth:
        return f.width <= value;
    case kHeight:
        return plain(f.height);
    case kMinHeight:
        return f.height >= value;
    case kMaxHeight:
        return f.height <= value;
    case kDeviceWidth:
        return plain(f.deviceWidth);
    case kMinDeviceWidth:
        return f.deviceWidth >= value;
    case kMaxDeviceWidth:
        return f.deviceWidth <= value;
    case kDeviceHeight:
        return plain(f.deviceHeight);
    case kMinDeviceHeight:
        return f.deviceHeight >= value;
    case kMaxDeviceHeight:
        return f.deviceHeight <= value;
    case kOrientation:
        // A square view counts as portrait, so exactly one of the two orientations holds for any
        // size.
        return value == 0 ? f.height >= f.width : f.height < f.width;
    case kAspectRatio:
        return ratio(f.width, f.height, 0);
    case kMinAspectRatio:
        return ratio(f.width, f.height, 1);
    case kMaxAspectRatio:
        return ratio(f.width, f.height, -1);
    case kDeviceAspectRatio:
        return ratio(f.deviceWidth, f.deviceHeight, 0);
    case kMinDeviceAspectRatio:
        return ratio(f.deviceWidth, f.deviceHeight, 1);
    case kMaxDeviceAspectRatio:
        return ratio(f.deviceWidth, f.deviceHeight, -1);
    case kColor:
        return plain(f.color);
    case kMinColor:
        return f.color >= value;
    case kMaxColor:
        return f.color <= value;
    case kColorIndex:
        return plain(f.colorIndex);
    case kMinColorIndex:
        return f.colorIndex >= value;
    case kMaxColorIndex:
        return f.colorIndex <= value;
    case kMonochrome:
        return plain(f.monochrome);
    case kMinMonochrome:
        return f.monochrome >= value;
    case kMaxMonochrome:
        return f.monochrome <= value;
    case kResolution:
        return f.resolution == value;
    case kMinResolution:
        return f.resolution >= value;
    case kMaxResolution:
        return f.resolution <= value;
    default:
        return false;
    }
}

bool H5MediaQueryList::applyMediaFeatures(const MediaFeatures& features) {
    bool result = false;
    for (const auto& q : queries) {
        bool r = q->type == 1 || q->type == features.type;
        for (size_t i = 0; r && i < q->exprs.size(); ++i)
            r = q->exprs[i].check(features);
        // The negation flips the whole query, type and tests together: "not print" fails its type
        // test on a screen and so matches. One matching query settles the list.
        if (r != q->negated) {
            result = true;
            break;
        }
    }
    // matched starts as false, so the first evaluation reports a change only when the list
    // matches.
    bool changed = result != matched;
    matched = result;
    return changed;
}

} // namespace tovri
