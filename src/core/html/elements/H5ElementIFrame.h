#pragma once
// The inline frame element ("iframe"): a replaced box of 300 × 150 pixels with a 2-pixel inset border unless the
// page sizes it (its "width" and "height" attributes, or a sheet). Its document and window are the markup script's (documents of document.implementation); the box
// draws its border and background, not the frame's document. View thread only.

#include "core/html/dom/H5ElementTag.h"

namespace tovri {

class H5ElementIFrame : public H5ElementTag {
public:
    explicit H5ElementIFrame(H5Document* document);
    ~H5ElementIFrame() override;
    const H5Style* attributeStyle() const override { return mAttributeStyle.get(); }
    // "width" and "height" size the box (a number is pixels, as in browsers); other names go to the box.
    void doSetAttribute(const NameString& name, const stringT& value) override;

private:
    AttributeStyleBlock mAttributeStyle;
};

} // namespace tovri
