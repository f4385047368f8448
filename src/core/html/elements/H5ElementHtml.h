#pragma once
// The html element: the root box of a page. View thread only.

#include "core/html/dom/H5ElementTag.h"

namespace tovri {

class H5ElementHtml : public H5ElementTag {
public:
    explicit H5ElementHtml(H5Document* document);
    ~H5ElementHtml() override;

    uint32_t getType() const override { return kTypeHtml | kTypeBox | kTypeNode; }
};

} // namespace tovri
