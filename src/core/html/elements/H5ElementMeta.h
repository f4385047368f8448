#pragma once
// The meta element: a bare node whose attributes go into the document's meta map. View thread only.

#include "core/html/dom/H5Element.h"

namespace tovri {

class H5ElementMeta : public H5Element {
public:
    explicit H5ElementMeta(H5Document* document);
    ~H5ElementMeta() override;

    uint32_t getType() const override { return kTypeMeta | kTypeNode; }
    // Stores the value under the attribute's name in the document's meta map; a later meta element's value for
    // the same name replaces it.
    void doSetAttribute(const NameString& name, const stringT& value) override;
    // The map is keyed by text: any name is kept, interned or not.
    void doSetAttributeText(const stringT& name, const stringT& value) override;
};

} // namespace tovri
