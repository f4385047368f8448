#pragma once
// The div element: a box that also reads the "align" attribute as "text-align". The base of the text field
// element. View thread only.

#include "core/html/dom/H5ElementTag.h"

namespace tovri {

class H5ElementDiv : public H5ElementTag {
    TW_SCRIPT_CLASS(H5ElementDiv, "H5ElementDiv")
public:
    explicit H5ElementDiv(H5Document* document);
    ~H5ElementDiv() override;

    uint32_t getType() const override { return kTypeDiv | kTypeBox | kTypeNode; }
    // The box element's attribute parsing, then "align" as the rule style's "text-align".
    void parseAttributes() override;
};

} // namespace tovri
