/*
 * Turns an element's style values and attributes into typed results. The property readers fetch a
 * stored value through value(), convert it or take the caller's default, and in general answer
 * whether a value was found. Lengths pass through convert() as a last step, which needs the
 * element's font. The composite readers at the end, from parseVisibility() on, hand their results
 * to the element and use mElement unchecked, so they need a parser made with an element, while the
 * generic readers accept a null one and give the default.
 */
#include "core/html/style/PropertyParser.h"

#include <cstdlib>
#include <cstring>

#include "core/html/css/H5NameConstants.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"

namespace tovri {

namespace {

// Calls fn with each name of a ";"-separated list until it answers true.
template <class F> bool forEachName(const char* names, F&& fn) {
    // A PropertyName made from a null text ends up here and counts as an empty list.
    if (!names)
        return false;
    const char* p = names;
    char name[128];
    while (*p) {
        const char* end = std::strchr(p, ';');
        const size_t n = end ? size_t(end - p) : std::strlen(p);
        // The bound leaves room for the terminating zero. Empty names and names of 128 characters
        // or more are passed over, so "a;;b" calls fn with "a" and then "b".
        if (n > 0 && n < sizeof(name)) {
            std::memcpy(name, p, n);
            name[n] = 0;
            // The buffer is reused for the next name, so fn must not keep the pointer.
            if (fn(static_cast<const char*>(name)))
                return true;
        }
        if (!end)
            break;
        p = end + 1;
    }
    return false;
}

} // namespace

// Looks up exactly one name: a ";"-separated text is not split here, so the readers that take
// lists split it with forEachName() first.
const H5PropertyValue* PropertyParser::value(PropertyName name, bool inherit) {
    if (!mElement)
        return nullptr;
    // An interned name is used as it is, while a text has to be made into a NameString for each
    // call.
    if (name.name)
        return mElement->getStyleValue(*name.name, inherit);
    return name.text ? mElement->getStyleValue(NameString(name.text), inherit) : nullptr;
}

// A value equal to defaultText counts as missing, so a later name of the list can still win. With
// names "a;b" and default "flex", a set to "flex" and b set to "none", the result is b's value. A
// null defaultText switches this test off.
const H5PropertyValue* PropertyParser::firstKeywordValue(PropertyName names, const char* defaultText, bool inherit) {
    auto usable = [&](const H5PropertyValue* v) {
        return v && !(defaultText && std::strcmp(v->text.c_str(), defaultText) == 0);
    };
    // An interned name is a single name, so there is no list to walk.
    if (names.name) {
        const H5PropertyValue* v = value(names, inherit);
        return usable(v) ? v : nullptr;
    }
    const H5PropertyValue* found = nullptr;
    forEachName(names.text, [&](const char* name) {
        const H5PropertyValue* v = value(name, inherit);
        if (!usable(v))
            return false;
        found = v;
        return true;
    });
    return found;
}

// Reads the size through getFont() without a check, so the element's font must be in place before
// its lengths are parsed.
void PropertyParser::convert(H5CssLength& out) {
    if (mElement)
        mElement->cvtUnits(out, mElement->getFont()->size, 0);
}

bool PropertyParser::parse(H5CssLength& out, PropertyName name, bool inherit, const H5CssLength& def,
                           const stringT& keywords) {
    const H5PropertyValue* v = value(name, inherit);
    // A copy, so that converting with this element's font size changes neither the stored value
    // nor def. The default is converted as well and may therefore be given in a relative unit.
    const H5CssLength parsed = v ? v->length(keywords) : def;
    out.mValue = parsed.mValue;
    out.mType = parsed.mType;
    convert(out);
    return v != nullptr;
}

// Same steps as the reader above for a text at hand: null selects def, while an empty text is
// still parsed and answers true.
bool PropertyParser::parseByValue(H5CssLength& out, const char* t, const H5CssLength& def, const stringT& keywords) {
    bool found = false;
    if (t) {
        H5CssLength parsed;
        cssLengthFromView(parsed, csstext::View(t), toView(keywords), 0);
        out.mValue = parsed.mValue;
        out.mType = parsed.mType;
        found = true;
    } else {
        out.mValue = def.mValue;
        out.mType = def.mType;
    }
    convert(out);
    return found;
}

bool PropertyParser::parse(WebColor& out, PropertyName name, bool inherit, WebColor def) {
    const H5PropertyValue* v = value(name, inherit);
    out = v ? v->color() : def;
    return v != nullptr;
}

bool PropertyParser::parseByValue(WebColor& out, const char* t, WebColor def) {
    if (!t) {
        out = def;
        return false;
    }
    out = webColorFromString(t);
    return true;
}

bool PropertyParser::parse(TextShadow& out, PropertyName name, bool inherit) {
    const H5PropertyValue* v = value(name, inherit);
    const char* t = v ? v->text.c_str() : nullptr;
    // An explicit "none" is treated like an absent value, so the caller gets false for both.
    if (!t || std::strcmp(t, "none") == 0) {
        out = TextShadow();
        return false;
    }
    out = TextShadow::fromString(t);
    return true;
}

bool PropertyParser::parse(H5CssPosition& out, PropertyName name, bool inherit, const H5CssPosition& def) {
    const H5PropertyValue* v = value(name, inherit);
    // "relative" gives def and false just as an absent value does, so def decides the result even
    // when the keyword was written out.
    if (!v || std::strcmp(v->text.c_str(), "relative") == 0) {
        out = def;
        return false;
    }
    // The index in "relative;absolute;fixed", relative when unlisted.
    const int index = v->keywordIndex("relative;absolute;fixed");
    // "absolute" gives 1 and "fixed" gives 2. An unlisted word gives -1, which becomes 0.
    out = H5CssPosition(index < 0 ? 0 : index);
    return true;
}

bool PropertyParser::parse(float& out, PropertyName name, bool inherit, float def) {
    const H5PropertyValue* v = value(name, inherit);
    out = v ? v->number() : def;
    return v != nullptr;
}

bool PropertyParser::parse(int& out, PropertyName names, bool inherit, int def) {
    const H5PropertyValue* found = nullptr;
    if (names.name)
        found = value(names, inherit);
    else
        forEachName(names.text, [&](const char* name) {
            // The walk stops at the first name with a value, whatever its text, unlike
            // firstKeywordValue(), which can pass over a default.
            found = value(name, inherit);
            return found != nullptr;
        });
    out = found ? found->integer() : def;
    return found != nullptr;
}

bool PropertyParser::parse(short& out, PropertyName names, bool inherit, short def) {
    int v = 0;
    // The int reader fills v in either case, with def when no name has a value.
    const bool found = parse(v, names, inherit, int(def));
    out = static_cast<short>(v);
    return found;
}

bool PropertyParser::parse(H5CssNumber<float>& out, PropertyName name, bool inherit, const H5CssNumber<float>& def) {
    const H5PropertyValue* v = value(name, inherit);
    if (!v) {
        out = def;
        return false;
    }
    out.mValue = v->leadingNumber();
    return true;
}

// The default is not used: a null text is converted as "", and the answer does not tell the two
// apart.
bool PropertyParser::parseByValue(H5CssNumber<float>& out, const char* t, const H5CssNumber<float>&) {
    out.mValue = float(csstext::leadingDouble(csstext::View(t ? t : "")));
    return true;
}

// Answers true even when def was taken, unlike the float and int readers below.
bool PropertyParser::parseAttr(bool& out, const char* attr, bool def) {
    out = mElement ? mElement->getAttrBool(attr, def) : def;
    return true;
}

bool PropertyParser::parseAttr(float& out, const char* attr, float def) {
    // The null default tells a missing attribute from an empty one, which is still converted and
    // answers true.
    const char* t = mElement ? mElement->getAttr(attr, nullptr) : nullptr;
    out = t ? hf_strtof(t) : def;
    return t != nullptr;
}

bool PropertyParser::parseAttr(int& out, const char* attr, int def) {
    const char* t = mElement ? mElement->getAttr(attr, nullptr) : nullptr;
    // atoi stops at the first character that is no digit: "12px" gives 12, and "abc" gives 0
    // rather than def.
    out = t ? std::atoi(t) : def;
    return t != nullptr;
}

bool PropertyParser::parseVisibility() {
    H5CssVisibility v;
    // The results are indices in the list: inherit 0, visible 1, hidden 2, collapse 3. "inherit"
    // is also the default text, so writing it gives 0 and false, like no declaration.
    bool found = parse<H5CssVisibility>(v, NSVisibility, "inherit", "inherit;visible;hidden;collapse", false,
                                        H5CssVisibility(0));
    // The engine's default is to inherit; the initial value CSS gives is visible.
    if (const H5PropertyValue* own = mElement->readRuleStyle().find(NSVisibility))
        if (own->isInitial()) {
            // 1 is the index of "visible" in the list above. This must come after the parse, whose
            // result it replaces.
            v = H5CssVisibility(1);
            found = true;
        }
    mElement->getComputedStyles().visibility = v;
    return found;
}

void PropertyParser::parseDisplay() {
    style_display d = 0;
    // Only "none" gives 1. "flex", an absent value and any unlisted word give 0.
    parse<style_display>(d, NSDisplay, "flex", "flex;none", false, style_display(0));
    mElement->setDisplay(d);
}

void PropertyParser::parseColor() {
    ObjectPtr<H5Document> doc = mElement->getDocument();
    const WebColor def = doc ? doc->getDefaultColor() : WebColor::kBlack;
    // Read with inherit on, unlike the other composite readers, so the document's default color
    // counts only when the look-up finds no value at all.
    parse(mElement->getComputedStyles().color, NSColor, true, def);
}

void PropertyParser::parseOffset() {
    H5CssOffsets& o = mElement->getComputedStyles().offsets;
    // An empty keyword list: the offsets tell no keywords apart, and an absent side becomes auto.
    const stringT none;
    parse(o.left, NSLeft, false, H5CssLength::kAuto, none);
    parse(o.right, NSRight, false, H5CssLength::kAuto, none);
    parse(o.top, NSTop, false, H5CssLength::kAuto, none);
    parse(o.bottom, NSBottom, false, H5CssLength::kAuto, none);
}

void PropertyParser::parseSize() {
    H5CSSStyles& s = mElement->getComputedStyles();
    const stringT none;
    // The keyword's index tells the intrinsic widths apart (see H5ElementTag::resolveIntrinsicWidths).
    static const stringT kWidthKeywords("auto;fit-content;min-content;max-content");
    parse(s.width, NSWidth, false, H5CssLength::kAuto, kWidthKeywords);
    parse(s.height, NSHeight, false, H5CssLength::kAuto, none);
}

void PropertyParser::parseSizeMinMax() {
    H5CSSStyles& s = mElement->getComputedStyles();
    const stringT none;
    // An omitted limit stays unset (as "none"), so that the layout node keeps the last one it was given.
    static const stringT kLimitKeywords("none;min-content;max-content");
    // Only the width limits take the intrinsic keywords; the height limits get the empty list.
    parse(s.minWidth, NSMinWidth, false, H5CssLength::kNone, kLimitKeywords);
    parse(s.minHeight, NSMinHeight, false, H5CssLength::kNone, none);
    parse(s.maxWidth, NSMaxWidth, false, H5CssLength::kNone, kLimitKeywords);
    parse(s.maxHeight, NSMaxHeight, false, H5CssLength::kNone, none);
}

} // namespace tovri
