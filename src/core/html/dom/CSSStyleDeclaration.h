#pragma once
// The computed-style object that a script's getComputedStyle returns: computed values of one element. The element
// is held by its weak id, so a declaration outliving its element answers empty texts.

#include "common/private/stringT.h"
#include "core/html/events/EventTarget.h"

namespace tovri {
class H5ElementTag;
}

namespace cssstyledeclaration {

class CSSStyleDeclaration : public tovri::EventTarget {
    TW_SCRIPT_CLASS(CSSStyleDeclaration, "CSSStyleDeclaration")
public:
    CSSStyleDeclaration(tovri::H5ElementTag* element, tovri::H5ElementTag* pseudo);
    ~CSSStyleDeclaration() override;

    static tovri::ObjectPtr<CSSStyleDeclaration> create(tovri::H5ElementTag* element, tovri::H5ElementTag* pseudo);

    bool reachable() override { return true; }
    // The element's computed value of name (the pseudo element does not change it); empty once the element is gone.
    tovri::stringT getPropertyValue(const tovri::stringT& name);

    tovri::H5ElementTag* getElement() const;

private:
    tovri::ObjectID mElement = 0;
    tovri::ObjectID mPseudo = 0;
};

} // namespace cssstyledeclaration
