#pragma once
// One frame as the document runs it, for the tests and benchmarks that drive an element tree without a window:
// update from the root, animate, then lay out against the document size.

#include "common/private/BxUtil.h"
#include "core/html/dom/H5Element.h"
#include "core/html/style/H5CssLayout.h"

namespace docframe {

// Answers whether the update or the animation changed anything.
inline bool runFrame(tovri::H5Element* root, int width, int height) {
    bool changed = root->update(0.016f);
    changed = root->animate(bxutil::getTime()) || changed;
    root->getLayout()->calculateLayout(float(width), float(height));
    root->layout(0.0f);
    return changed;
}

} // namespace docframe
