#pragma once
// A comment node: hidden (neither painted nor hit), without a layout node; its text is the node's text.
// View thread only.

#include "core/html/dom/H5Element.h"

namespace tovri {

class H5ElementComment : public H5Element {
    TW_SCRIPT_CLASS(H5ElementComment, "H5ElementComment")
public:
    H5ElementComment(const char* text, H5Document* document);
    ~H5ElementComment() override;

    uint32_t getType() const override { return kTypeComment | kTypeNode; }
    int getNodeType() const override { return 8; }
    // Appends text to the node's text; null changes nothing.
    void setData(const char* text) override;
    const stringT& getText() const override { return mText; }
    void setText(const stringT& text) override { mText = text; }

private:
    stringT mText;
};

} // namespace tovri
