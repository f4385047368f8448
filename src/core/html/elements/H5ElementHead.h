#pragma once
// The head element: a box that takes no part in the per-frame update or in animations, nor does anything inside
// it (scripts, style sheets, links, meta data, the title). View thread only.

#include "core/html/dom/H5ElementTag.h"

namespace tovri {

class H5ElementHead : public H5ElementTag {
public:
    explicit H5ElementHead(H5Document* document);
    ~H5ElementHead() override;

    uint32_t getType() const override { return kTypeHead | kTypeBox | kTypeNode; }
    // Both stop at once without visiting the children.
    bool animate(double now) override;
    bool update(float dt) override;
};

} // namespace tovri
