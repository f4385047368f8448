/*
 * Builds the div box and, after the base has parsed the attributes, copies a present align value
 * unchanged into a text-align property.
 */
#include "core/html/elements/H5ElementDiv.h"

#include "core/helper/NameString.h"

namespace tovri {

H5ElementDiv::H5ElementDiv(H5Document* document) : H5ElementTag(document, true, true) {
    setTagName("div");
}

H5ElementDiv::~H5ElementDiv() = default;

void H5ElementDiv::parseAttributes() {
    H5ElementTag::parseAttributes();
    if (const char* align = getAttr("align", nullptr))
        ownRuleStyle().addProperty(NameString("text-align"), align, nullptr, false);
}

} // namespace tovri
