/*
 * Makes the html box: a tag element given the name html.
 */
#include "core/html/elements/H5ElementHtml.h"

namespace tovri {

H5ElementHtml::H5ElementHtml(H5Document* document) : H5ElementTag(document, true, true) {
    setTagName("html");
}

H5ElementHtml::~H5ElementHtml() = default;

} // namespace tovri
