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

void H5ElementStyle::parseAttributes() {
    execute();
}

void H5ElementStyle::execute() {
    if (getText().empty())
        return;
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc)
        return;
    const uint32_t key = getCssKey();
    doc->insertCssVector(key);
    if (CssData* entry = doc->getCssData(key))
        entry->text.text = getText();
    else
        doc->addCssData(CssData{key, CssText(getText(), getDebugPath(nullptr), stringT(getAttr("media", "")))});
    doc->queueStyleRefresh(key);
}

} // namespace tovri
