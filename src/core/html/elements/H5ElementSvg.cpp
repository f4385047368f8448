/*
 * Turns the width and height attributes of an svg box into style properties. doSetAttribute()
 * offers each attribute to takeDimensionAttribute(), which writes a usable length to the attribute
 * block and marks the styles dirty; other names go on to H5ElementTag.
 */
#include "core/html/elements/H5ElementSvg.h"

#include <string>

#include "core/helper/NameString.h"
#include "core/html/dom/H5Document.h"

namespace tovri {

std::string dimensionAttribute(const stringT& value) {
    const char* text = value.c_str();
    size_t n = 0;
    while (text[n] == ' ')
        ++n;
    const size_t start = n;
    while ((text[n] >= '0' && text[n] <= '9') || text[n] == '.')
        ++n;
    if (n == start)
        return std::string();
    std::string size(text + start, n - start);
    // The unit is chosen by the character right after the digits: " 120" gives "120px" and "50%"
    // stays "50%".
    size += text[n] == '%' ? "%" : "px";
    return size;
}

H5ElementSvg::H5ElementSvg(H5Document* document) : H5ElementTag(document, true, true) {
    setTagName("svg");
}

H5ElementSvg::~H5ElementSvg() = default;

bool takeDimensionAttribute(H5ElementTag& box, AttributeStyleBlock& block, const NameString& name,
                            const stringT& value) {
    const stringT& key = name.getString();
    if (key != "width" && key != "height")
        return false;
    const std::string size = dimensionAttribute(value);
    // Still answers true: the name is taken, so the caller does not hand the bad value to
    // H5ElementTag, and an earlier size stays.
    if (size.empty())
        return true;
    block.make().addProperty(name, size.c_str(), nullptr, false);
    box.setDirty(element_dirty_layout_styles | element_dirty_render_styles);
    return true;
}

void H5ElementSvg::doSetAttribute(const NameString& name, const stringT& value) {
    if (!takeDimensionAttribute(*this, mAttributeStyle, name, value))
        H5ElementTag::doSetAttribute(name, value);
}

} // namespace tovri
