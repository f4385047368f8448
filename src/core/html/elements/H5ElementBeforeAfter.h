#pragma once
// The generated "::before" and "::after" children of a box: they take the styles of the rules that name them,
// never match a sheet themselves, and build their children from the "content" property. View thread only.

#include "core/html/dom/H5ElementTag.h"

namespace tovri {

class H5ElementBeforeAfterBase : public H5ElementTag {
public:
    H5ElementBeforeAfterBase(H5Document* document, bool before);

    bool isPseudo() override { return true; }
    void applyStyleSheet(const H5StyleSheet&) override {}
    // Takes one rule's style, then rebuilds the children from the combined "content" when it is set.
    void addStyle(ObjectPtr<H5Style> style) override;

    // One text node of the content, CSS hex escapes decoded.
    void addText(const stringT& text);
    // One function of the content: attr() and url(); any other adds nothing.
    void addFunction(const stringT& name, const stringT& argument);

private:
    void buildContent(const stringT& content);
};

class H5ElementBefore : public H5ElementBeforeAfterBase {
public:
    explicit H5ElementBefore(H5Document* document) : H5ElementBeforeAfterBase(document, true) {}
};

class H5ElementAfter : public H5ElementBeforeAfterBase {
public:
    explicit H5ElementAfter(H5Document* document) : H5ElementBeforeAfterBase(document, false) {}
};

} // namespace tovri
