#pragma once
// The anchor element ("a"): a box with the pointer cursor that follows its "href" when clicked, unless a listener
// prevents it. Selectors see it as a plain box with the pseudo-class "link" once it has an "href". View thread only.

#include "core/html/dom/H5ElementTag.h"

namespace tovri {

class H5ElementAnchor : public H5ElementTag {
public:
    const H5Style* attributeStyle() const override { return mAttributeStyle.get(); }
    explicit H5ElementAnchor(H5Document* document);
    ~H5ElementAnchor() override;

    // Marks the anchor "link" when it has an "href", then applies the sheet as a box does.
    void applyStyleSheet(const H5StyleSheet& sheet) override;
    // Runs the anchor's own "onclick" listeners with a click event for target; unless one prevented the default,
    // an "href" (any value) is handed to the window, which follows it at the end of the frame. Answers whether
    // the listeners handled the click, not whether a link is followed.
    bool onClick(WeakPtr<H5Element> target, int x, int y) override;

private:
    AttributeStyleBlock mAttributeStyle;
};

} // namespace tovri
