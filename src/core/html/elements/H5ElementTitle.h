#pragma once
// The title element: a box without a layout node that holds at most one text node and reports its text to the
// window's title hooks. It takes no part in the per-frame update or in animations. View thread only.

#include "core/html/dom/H5ElementTag.h"

namespace tovri {

class H5ElementTitle : public H5ElementTag {
public:
    explicit H5ElementTitle(H5Document* document);
    ~H5ElementTitle() override;

    uint32_t getType() const override { return kTypeTitle | kTypeBox | kTypeNode; }
    bool animate(double now) override;
    bool update(float dt) override;
    // Only a text node, and only while the title is empty: reports its text to the window's title hooks, then
    // appends it. Anything else is refused (0) and changes nothing.
    int appendChild(H5Element* child) override;
    // Only the text node: reports the empty title, then removes it.
    int removeChild(H5Element* child) override;
    bool watchesChildRemovals() const override { return true; }
};

} // namespace tovri
