#include "core/html/elements/H5ElementStyle.h"

#include "core/html/dom/H5Document.h"

namespace tovri {

H5ElementStyle::H5ElementStyle(H5Document* document) : H5ElementTag(document, false, true) {
    setTagName("style");
}

H5ElementStyle::~H5ElementStyle() = default;

int H5ElementStyle::appendChild(H5Element* child) {
    if (!child || !(child->getType() & kTypeText))
        return 0;
    ObjectPtr<H5Element> self(this);
    if (!H5ElementTag::appendChild(child))
        return 0;
    stringT text;
    for (const auto& c : mChildren)
        if (c && (c->getType() & kTypeText))
            text.append(c->getText());
    H5Element::setText(text);
    if (shouldInit())
        execute();
    return 1;
}

void H5ElementStyle::setText(const stringT& text) {
    ObjectPtr<H5Element> self(this);
    H5ElementTag::setText(text);
    H5Element::setText(text);
    if (shouldInit())
        execute();
}

void H5ElementStyle::parseAttributes() {
    execute();
}

void H5ElementStyle::execute() {
    ObjectPtr<H5Document> doc = getDocument();
    // The rules of a frame's or a parsed document are its own, never the page's.
    if (!doc || inMadeDocument())
        return;
    const uint32_t key = getCssKey();
    // A new text replaces the rules of the old one: the document's sheets are parsed again.
    if (const CssData* entry = doc->getCssData(key)) {
        if (!(entry->text.text == getText()))
            doc->replaceSheetText(key, getText(), entry->text.baseUrl, entry->text.media);
        return;
    }
    if (getText().empty())
        return;
    doc->insertCssVector(key);
    doc->addCssData(CssData{key, CssText(getText(), getDebugPath(nullptr), stringT(getAttr("media", "")))});
    doc->queueStyleRefresh(key);
}

} // namespace tovri
