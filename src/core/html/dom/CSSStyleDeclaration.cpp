#include "core/html/dom/CSSStyleDeclaration.h"

#include <cmath>
#include <cstdlib>

#include "core/html/css/H5CssLength.h"
#include "core/html/css/H5CssText.h"
#include "core/html/css/H5Style.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"

namespace cssstyledeclaration {

using namespace tovri;

CSSStyleDeclaration::CSSStyleDeclaration(H5ElementTag* element, H5ElementTag* pseudo)
    : mElement(element ? element->getObjectID() : 0), mPseudo(pseudo ? pseudo->getObjectID() : 0) {}

CSSStyleDeclaration::~CSSStyleDeclaration() = default;

ObjectPtr<CSSStyleDeclaration> CSSStyleDeclaration::create(H5ElementTag* element, H5ElementTag* pseudo) {
    return ObjectPtr<CSSStyleDeclaration>(new CSSStyleDeclaration(element, pseudo));
}

H5ElementTag* CSSStyleDeclaration::getElement() const {
    H5Element* e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(mElement));
    return e && (e->getType() & H5Element::kTypeBox) ? static_cast<H5ElementTag*>(e) : nullptr;
}

namespace {

// A declared value that is one length in a unit other than px (pt, em, mm, vw...) reads in whole pixels, as the
// engine lays it out; anything else stays as written.
stringT lengthInPixels(const H5Document& doc, H5ElementTag& element, const stringT& text) {
    const csstext::View v = csstext::trim(csstext::View(text.c_str(), text.size()));
    if (v.empty() || v.find_first_of(" \t\n\r\f,()/") != csstext::View::npos)
        return text;
    H5CssLength length;
    H5CssLength::create(length, stringT(v.data(), unsigned(v.size())));
    if (!length.isSet() || length.isKeyword())
        return text;
    const int unit = length.unit();
    if (unit == H5CssLength::kUnitPx || unit == H5CssLength::kUnitPercent || unit == H5CssLength::kUnitNone ||
        unit == H5CssLength::kUnitDpi || unit == H5CssLength::kUnitDpcm)
        return text;
    const int px = doc.cvtUnits(length, element.getFontSize(), 0);
    return stringT::format("%dpx", px);
}

} // namespace

// A property the computed styles do not keep answers the value its rules and inline style declare, as written.
stringT CSSStyleDeclaration::getPropertyValue(const stringT& name) {
    ObjectPtr<H5ElementTag> element(getElement());
    if (!element)
        return stringT();
    stringT value = element->getComputedValue(name);
    // A custom property: its value as inherited, var() substituted, without the blanks around it.
    if (name.size() >= 2 && name[0] == '-' && name[1] == '-') {
        const NameString id = NameString::find(name);
        const H5PropertyValue* v = id.empty() ? nullptr : element->getStyleValue(id, true);
        if (!v)
            return stringT();
        const csstext::View text = csstext::trim(csstext::View(v->text.c_str(), v->text.size()));
        return stringT(text.data(), unsigned(text.size()));
    }
    if (value.empty() && !name.empty()) {
        const NameString id = NameString::find(name);
        if (const H5PropertyValue* declared = id.empty() ? nullptr : element->getStyleValue(id, false))
            value = declared->text;
        ObjectPtr<H5Document> doc = element->getDocument();
        if (doc && doc->isStandardsMode()) {
            value = lengthInPixels(*doc, *element, value);
            // A line height given as a factor of the font size reads as the pixels it comes to.
            if (name == "line-height" && !value.empty()) {
                char* end = nullptr;
                const double factor = std::strtod(value.c_str(), &end);
                if (end && *end == '\0' && std::isfinite(factor) && factor >= 0.0)
                    value = cssPixelsText(factor * element->getFontSize());
            }
        }
    }
    return value;
}

} // namespace cssstyledeclaration
