/*
 * Makes the body box: a tag element given the name body.
 */
#include "core/html/elements/H5ElementBody.h"

namespace tovri {

H5ElementBody::H5ElementBody(H5Document* document) : H5ElementTag(document, true, true) {
    setTagName("body");
}

H5ElementBody::~H5ElementBody() = default;

} // namespace tovri
