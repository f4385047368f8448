#pragma once
// The "svg" element of a web page: a box of 300 × 150 pixels unless its "width" and "height" attributes or a sheet
// size it, as browsers lay it out; its drawing is not drawn. Made for pages with a doctype (without one "svg" is a plain box).
// View thread only.

#include "core/html/dom/H5ElementTag.h"

namespace tovri {

// The CSS length of a "width" or "height" attribute: digits with an optional fraction are pixels, a percentage
// stays one; empty for anything else.
std::string dimensionAttribute(const stringT& value);
// A "width" or "height" attribute of box written into its attribute block as that length (restyling the box);
// false for any other name. A value that is no length changes nothing.
bool takeDimensionAttribute(H5ElementTag& box, AttributeStyleBlock& block, const NameString& name,
                            const stringT& value);

class H5ElementSvg : public H5ElementTag {
public:
    explicit H5ElementSvg(H5Document* document);
    ~H5ElementSvg() override;
    const H5Style* attributeStyle() const override { return mAttributeStyle.get(); }
    void doSetAttribute(const NameString& name, const stringT& value) override;

private:
    AttributeStyleBlock mAttributeStyle;
};

} // namespace tovri
