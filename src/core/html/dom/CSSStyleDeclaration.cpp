#include "core/html/dom/CSSStyleDeclaration.h"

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
    if (value.empty() && !name.empty())
        if (const char* declared = element->readRuleStyle().getValue(NameString::find(name)))
            value = declared;
    return value;
}

} // namespace cssstyledeclaration
