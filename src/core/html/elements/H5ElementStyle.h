#pragma once
// The style element: its text (the texts of its text children) becomes one of the document's style entries, which
// the document parses in creation order. Neither laid out nor painted. View thread only.

#include "core/html/dom/H5ElementTag.h"

namespace tovri {

class H5ElementStyle : public H5ElementTag {
public:
    explicit H5ElementStyle(H5Document* document);
    ~H5ElementStyle() override;

    uint32_t getType() const override { return kTypeStyle | kTypeBox | kTypeNode; }
    void layout(float) override {}
    bool paint(ElementPaintArg*) override { return false; }
    // Text nodes only: appends the child, takes the texts of all text children as the element's text and, when
    // the element is under the document's root, stores it. Anything else is refused (0).
    int appendChild(H5Element* child) override;
    // A new text (textContent) is the element's sheet from now on.
    void setText(const stringT& text) override;
    // Stores the text as a style entry; no "style" attribute, no children.
    void parseAttributes() override;
    // Stores the element's text under its key and asks the document to parse what waits; a stored entry whose text
    // changed (kept with its base URL and media) has the document's sheets parsed again. An empty text stores nothing.
    void execute() override;
    // The key of the element's style entry: the low 32 bits of its object id.
    uint32_t getCssKey() const { return static_cast<uint32_t>(getObjectID()); }
};

} // namespace tovri
