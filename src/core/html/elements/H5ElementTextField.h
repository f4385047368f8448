#pragma once
// The element of the tag "text": a div whose text-node children form its content. This form lays its children out
// as the div does (through the flexible-box layout) and answers its height from that layout; the line-by-line flow
// of its content is not part of it. View thread only.

#include "core/html/elements/H5ElementDiv.h"

namespace tovri {

class H5ElementTextField : public H5ElementDiv {
    TW_SCRIPT_CLASS(H5ElementTextField, "H5ElementTextField")
public:
    explicit H5ElementTextField(H5Document* document);
    ~H5ElementTextField() override;

    uint32_t getType() const override { return kTypeTextField | kTypeDiv | kTypeBox | kTypeNode; }
    // The content height with the top and bottom paddings and borders, cut to an integer (0 before any layout).
    int calcHeight() const;
};

} // namespace tovri
