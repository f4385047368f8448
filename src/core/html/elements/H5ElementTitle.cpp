/*
 * Passes the title's text on to the window as its one text node comes and goes. Both paths check
 * the child first, then report, then let H5ElementTag change the tree, so listeners hear of a
 * change before it is made and a refused child reports nothing.
 */
#include "core/html/elements/H5ElementTitle.h"

#include "core/html/dom/H5Document.h"
#include "core/html/window/H5Window.h"

namespace tovri {

namespace {

void reportTitle(H5Element* title, const stringT& text) {
    // A title with no document, or whose document has no window, changes without a report.
    ObjectPtr<H5Document> doc = title->getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    if (window)
        window->sigOnTitle(text);
}

} // namespace

H5ElementTitle::H5ElementTitle(H5Document* document) : H5ElementTag(document, false, true) {
    setTagName("title");
}

H5ElementTitle::~H5ElementTitle() = default;

// Nothing inside takes part in the frame: the step stops here.
bool H5ElementTitle::animate(double now) {
    return H5Element::animate(now);
}

bool H5ElementTitle::update(float) {
    setFlag(kFlagNeedUpdate, false);
    return false;
}

int H5ElementTitle::appendChild(H5Element* child) {
    if (!child || !(child->getType() & kTypeText) || getChildrenCount() != 0)
        return 0;
    // The report runs listeners before the append, so both references keep child and title alive
    // until the base call returns.
    ObjectPtr<H5Element> hold(child);
    ObjectPtr<H5Element> self(this);
    reportTitle(this, child->getText());
    return H5ElementTag::appendChild(child);
}

int H5ElementTitle::removeChild(H5Element* child) {
    if (!child || !(child->getType() & kTypeText) || getChildrenCount() == 0)
        return 0;
    // Only the title's own child is reported gone.
    if (child->getParentID() != getObjectID())
        return 0;
    // The tree may hold the last reference to the child, and the base call still needs it after
    // the listeners ran.
    ObjectPtr<H5Element> hold(child);
    ObjectPtr<H5Element> self(this);
    reportTitle(this, stringT());
    return H5ElementTag::removeChild(child);
}

} // namespace tovri
