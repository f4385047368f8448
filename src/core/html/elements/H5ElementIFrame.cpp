#include "core/html/elements/H5ElementIFrame.h"

#include <string>

#include "core/helper/NameString.h"
#include "core/html/elements/H5ElementSvg.h"

namespace tovri {

H5ElementIFrame::H5ElementIFrame(H5Document* document) : H5ElementTag(document, true, true) {
    setTagName("iframe");
    H5Style& style = mAttributeStyle.make();
    style.addProperty(NameString("width"), "300px", nullptr, false);
    style.addProperty(NameString("height"), "150px", nullptr, false);
    style.addProperty(NameString("border"), "2px inset", nullptr, false);
}

H5ElementIFrame::~H5ElementIFrame() = default;

void H5ElementIFrame::doSetAttribute(const NameString& name, const stringT& value) {
    const stringT& key = name.getString();
    if (key != "width" && key != "height") {
        H5ElementTag::doSetAttribute(name, value);
        return;
    }
    // Digits with an optional fraction are pixels; a percentage stays one; anything else keeps the default.
    const std::string size = dimensionAttribute(value);
    if (size.empty())
        return;
    mAttributeStyle.make().addProperty(name, size.c_str(), nullptr, false);
    setDirty(element_dirty_layout_styles | element_dirty_render_styles);
}

} // namespace tovri
