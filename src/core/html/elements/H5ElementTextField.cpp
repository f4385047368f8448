#include "core/html/elements/H5ElementTextField.h"

#include <cmath>

#include "core/html/style/H5CssLayout.h"
#include "yoga/Yoga.h"

namespace tovri {

H5ElementTextField::H5ElementTextField(H5Document* document) : H5ElementDiv(document) {
    setTagName("text");
}

H5ElementTextField::~H5ElementTextField() = default;

int H5ElementTextField::calcHeight() const {
    H5CssLayout* layout = getLayout();
    if (!layout || !layout->getNode())
        return 0;
    // The laid-out box height is the content plus paddings and borders.
    const float h = YGNodeLayoutGetHeight(layout->getNode());
    return std::isfinite(h) && h > 0.0f && h < 2147483520.0f ? int(h) : 0;
}

} // namespace tovri
