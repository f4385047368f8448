#include "core/html/dom/CSSStyleDeclaration.h"

#include "core/html/css/H5CssText.h"
#include "core/html/css/H5Style.h"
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
    }
    return value;
}

} // namespace cssstyledeclaration
