#pragma once
// The body element: the box that the document paints and animates from. Its "unload" event fires while the page
// is being cleared, before the tree is torn down; its destructor runs no page script. View thread only.

#include "core/html/dom/H5ElementTag.h"

namespace tovri {

class H5ElementBody : public H5ElementTag {
public:
    explicit H5ElementBody(H5Document* document);
    ~H5ElementBody() override;

    uint32_t getType() const override { return kTypeBody | kTypeBox | kTypeNode; }
};

} // namespace tovri
