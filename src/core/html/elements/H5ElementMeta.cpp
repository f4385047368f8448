/*
 * Passes the named attributes of a meta element on to the owning document's meta map. An attribute
 * without a name, or one set while getDocument() gives no document, is dropped, and the element
 * keeps no copy here.
 */
#include "core/html/elements/H5ElementMeta.h"

#include "core/html/dom/H5Document.h"

namespace tovri {

H5ElementMeta::H5ElementMeta(H5Document* document) : H5Element(document, true) {
    setTagName("meta");
}

H5ElementMeta::~H5ElementMeta() = default;

void H5ElementMeta::doSetAttribute(const NameString& name, const stringT& value) {
    if (name.empty())
        return;
    if (ObjectPtr<H5Document> doc = getDocument())
        doc->setMeta(name.getString(), value);
}

void H5ElementMeta::doSetAttributeText(const stringT& name, const stringT& value) {
    if (name.empty())
        return;
    if (ObjectPtr<H5Document> doc = getDocument())
        doc->setMeta(name, value);
}

} // namespace tovri
