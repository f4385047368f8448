#pragma once
// The link element: loads the style sheet ("rel" "stylesheet") or the resource ("rel" "import") that its "href"
// names. A style sheet takes its place among the document's sheets in creation order, whenever it arrives.
// View thread only.

#include "core/html/dom/H5ElementTag.h"

namespace tovri {

class DataStream;

class H5ElementLink : public H5ElementTag {
    TW_SCRIPT_CLASS(H5ElementLink, "H5ElementLink")
public:
    explicit H5ElementLink(H5Document* document);
    ~H5ElementLink() override;

    uint32_t getType() const override { return kTypeLink | kTypeBox | kTypeNode; }
    // While the link is new: starts the load that "rel" asks for, then parses attributes as a box does. Later
    // calls do nothing.
    void parseAttributes() override;
    // Records the digest of an imported resource in the document, once per distinct content.
    void importLink(ObjectPtr<DataStream>& stream);
    // The key of the link's style entry: the low 32 bits of its object id.
    uint32_t getCssKey() const { return static_cast<uint32_t>(getObjectID()); }
};

} // namespace tovri
