#pragma once
// Typed readers of an element's properties and attributes: a property's value (own, cascaded or inherited) becomes
// a computed value, or the caller's default when the element has no usable text. Values keep their parsed form, so
// reading an unchanged declaration again parses nothing.

#include <cstdint>

#include "common/private/TextHelper.h"
#include "common/private/stringT.h"
#include "core/helper/NameString.h"
#include "core/html/css/H5CssLength.h"
#include "core/html/css/H5CssValues.h"
#include "core/html/css/H5Style.h"
#include "core/html/css/TextShadow.h"
#include "core/html/css/WebColor.h"

namespace tovri {

class H5ElementTag;

// A property name as the readers take it: a text (a ";"-separated list where a reader says so), or an interned
// name, which spares the style passes a look-up of the text on every read.
struct PropertyName {
    PropertyName(const char* t) : text(t) {}
    PropertyName(const NameString& n) : name(&n) {}
    const char* text = nullptr;
    const NameString* name = nullptr;
};

class PropertyParser {
public:
    explicit PropertyParser(H5ElementTag* element) : mElement(element) {}

    bool parse(H5CssLength& out, PropertyName name, bool inherit, const H5CssLength& def, const stringT& keywords);
    bool parseByValue(H5CssLength& out, const char* text, const H5CssLength& def, const stringT& keywords);
    bool parse(WebColor& out, PropertyName name, bool inherit, WebColor def);
    bool parseByValue(WebColor& out, const char* text, WebColor def);
    // An absent text or "none" gives the shadow's start values (no shadow) and false.
    bool parse(TextShadow& out, PropertyName name, bool inherit);
    bool parse(H5CssPosition& out, PropertyName name, bool inherit, const H5CssPosition& def);
    bool parse(float& out, PropertyName name, bool inherit, float def);
    // The first name of the ";"-separated list that has a value.
    bool parse(int& out, PropertyName names, bool inherit, int def);
    bool parse(short& out, PropertyName names, bool inherit, short def);
    bool parse(H5CssNumber<float>& out, PropertyName name, bool inherit, const H5CssNumber<float>& def);
    // Always converts (null reads as ""); always true.
    bool parseByValue(H5CssNumber<float>& out, const char* text, const H5CssNumber<float>& def);

    // Keyword reader: the first name whose text is present and not the default text gives the index of that text
    // in keywords (def when unlisted, still true); none: def and false.
    template <class E>
    bool parse(E& out, PropertyName names, const char* defaultText, const char* keywords, bool inherit, const E& def) {
        const H5PropertyValue* v = firstKeywordValue(names, defaultText, inherit);
        if (!v) {
            out = def;
            return false;
        }
        const int index = v->keywordIndex(keywords);
        out = index < 0 ? def : E(index);
        return true;
    }
    template <class E> bool parseByValue(E& out, const char* text, const char* keywords, const E& def) {
        if (!text) {
            out = def;
            return false;
        }
        const int index = keywords ? csstext::valueIndex(csstext::View(text), csstext::View(keywords), -1, ';') : -1;
        out = index < 0 ? def : E(index);
        return true;
    }

    bool parseAttr(bool& out, const char* attr, bool def);
    bool parseAttr(float& out, const char* attr, float def);
    bool parseAttr(int& out, const char* attr, int def);

    // Composite readers into the element's computed style.
    bool parseVisibility();
    void parseDisplay();
    void parseColor();
    void parseOffset();
    void parseSize();
    void parseSizeMinMax();

    H5ElementTag* element() const { return mElement; }

private:
    const H5PropertyValue* value(PropertyName name, bool inherit);
    const H5PropertyValue* firstKeywordValue(PropertyName names, const char* defaultText, bool inherit);
    // in, cm, mm, pt, em and rem to px with the element's font size.
    void convert(H5CssLength& out);

    H5ElementTag* mElement;
};

} // namespace tovri
