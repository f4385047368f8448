/*
 * Builds the link box: the pointer cursor goes into the attribute style, the href sets the
 * pseudo-class before a sheet is applied, and a click passes the href to the window.
 */
#include "core/html/elements/H5ElementAnchor.h"

#include "core/helper/NameString.h"
#include "core/html/dom/H5Document.h"
#include "core/html/window/H5Window.h"

namespace tovri {

H5ElementAnchor::H5ElementAnchor(H5Document* document) : H5ElementTag(document, true, true) {
    setTagName("a");
    mAttributeStyle.make().addProperty(NameString("cursor"), "pointer", nullptr, false);
}

H5ElementAnchor::~H5ElementAnchor() = default;

void H5ElementAnchor::applyStyleSheet(const H5StyleSheet& sheet) {
    // Set before the base applies the sheet, so that this same call sees it. An empty href counts
    // too.
    if (getAttr("href", nullptr))
        setPseudoClass("link", true);
    H5ElementTag::applyStyleSheet(sheet);
}

// The extra reference keeps the anchor alive while the window works with the raw pointer.
bool H5ElementAnchor::onClick(WeakPtr<H5Element>, int, int) {
    // The click went along its path and no handler prevented it: follow the link.
    ObjectPtr<H5ElementAnchor> self(this);
    const char* href = getAttr("href", nullptr);
    if (!href)
        return false;
    ObjectPtr<H5Document> doc = getDocument();
    if (H5Window* window = doc ? doc->getWindow() : nullptr)
        window->onAnchorClick(stringT(href), this);
    return true;
}

} // namespace tovri
