#include "core/html/elements/H5ElementHead.h"

namespace tovri {

H5ElementHead::H5ElementHead(H5Document* document) : H5ElementTag(document, true, true) {
    setTagName("head");
}

H5ElementHead::~H5ElementHead() = default;

// Nothing inside takes part in the frame: the step stops here.
bool H5ElementHead::animate(double now) {
    return H5Element::animate(now);
}

bool H5ElementHead::update(float) {
    // Consumed, so that a frame walk does not come back here until something asks again.
    setFlag(kFlagNeedUpdate, false);
    return false;
}

} // namespace tovri
