/*
 * Wraps one Yoga node per element and carries data both ways between them. Tree edits and dirty
 * marks go from the wrapper to the node; during calculateLayout Yoga calls back through the node's
 * context to ask the element for its size and baseline. Afterwards layout copies the computed box
 * into the element, so it has to run after calculateLayout.
 */
#include "core/html/H5CssLayout.h"

#include <cmath>

#include "bx/debug.h"
#include "core/html/H5Element.h"

namespace tovri {

namespace {

// Yoga passes only the node, so the wrapper comes from its context; without a wrapper or element
// the node measures as empty.
YGSize measure(YGNodeRef node, float width, YGMeasureMode widthMode, float height, YGMeasureMode heightMode) {
    H5CssLayout* layout = static_cast<H5CssLayout*>(YGNodeGetContext(node));
    if (!layout || !layout->getElement())
        return YGSize{0.0f, 0.0f};
    size s = layout->getElement()->onMeasure(width, widthMode, height, heightMode);
    return YGSize{s.width, s.height};
}

float baseline(YGNodeRef node, float width, float height) {
    H5CssLayout* layout = static_cast<H5CssLayout*>(YGNodeGetContext(node));
    if (!layout || !layout->getElement())
        return 0.0f;
    return layout->getElement()->onGetBaseline(width, height);
}

} // namespace

H5CssLayout* H5CssLayout::create(H5Element* element) {
    YGNodeRef node = YGNodeNew();
    if (!node)
        return nullptr;
    H5CssLayout* layout = new H5CssLayout(element, node);
    // The callbacks find their element through this pointer, so it must stay valid as long as the
    // node.
    YGNodeSetContext(node, layout);
    return layout;
}

void H5CssLayout::release(H5CssLayout* layout) {
    delete layout;
}

H5CssLayout::~H5CssLayout() {
    // Unlinking on both sides before the free leaves no other node pointing here. The children are
    // detached, not freed, because their own wrappers free them.
    if (YGNodeRef owner = YGNodeGetOwner(mNode))
        YGNodeRemoveChild(owner, mNode);
    YGNodeRemoveAllChildren(mNode);
    YGNodeFree(mNode);
}

void H5CssLayout::appendChild(const H5CssLayout* child) {
    if (child)
        YGNodeInsertChild(mNode, child->mNode, YGNodeGetChildCount(mNode));
}

void H5CssLayout::insertChild(unsigned long index, const H5CssLayout* child) {
    if (child)
        YGNodeInsertChild(mNode, child->mNode, index);
}

void H5CssLayout::removeChild(const H5CssLayout* child) {
    if (child)
        YGNodeRemoveChild(mNode, child->mNode);
}

void H5CssLayout::removeAllChildren() {
    YGNodeRemoveAllChildren(mNode);
}

int H5CssLayout::findChild(const H5CssLayout* child) const {
    if (!child)
        return -1;
    const size_t n = YGNodeGetChildCount(mNode);
    for (size_t i = 0; i < n; ++i)
        if (YGNodeGetChild(mNode, i) == child->mNode)
            return static_cast<int>(i);
    return -1;
}

void H5CssLayout::calculateLayout(float width, float height) {
    YGNodeCalculateLayout(mNode, width, height, YGDirectionLTR);
}

position H5CssLayout::getBoundingBox() const {
    return position{YGNodeLayoutGetLeft(mNode), YGNodeLayoutGetTop(mNode), YGNodeLayoutGetWidth(mNode),
                    YGNodeLayoutGetHeight(mNode)};
}

void H5CssLayout::layout(H5Element& element) {
    const float left = YGNodeLayoutGetLeft(mNode), top = YGNodeLayoutGetTop(mNode);
    const float w = YGNodeLayoutGetWidth(mNode), h = YGNodeLayoutGetHeight(mNode);
    // Yoga uses NaN for an undefined value; without a position the element keeps its old
    // rectangle.
    if (std::isnan(left) || std::isnan(top)) {
        bx::debugBreak();
        return;
    }
    // Starting from the current rectangle lets an undefined width or height keep its former value.
    position r = element.getLayoutRectangle();
    r.x = left;
    r.y = top;
    if (!std::isnan(w))
        r.width = w;
    if (!std::isnan(h))
        r.height = h;
    element.setLayoutRectangle(r);
}

void H5CssLayout::markDirty() {
    // Yoga accepts YGNodeMarkDirty only on nodes with a measure function, so others take the
    // propagating call.
    if (YGNodeHasMeasureFunc(mNode))
        YGNodeMarkDirty(mNode);
    else
        YGNodeMarkDirtyAndPropagate(mNode);
}

bool H5CssLayout::isDirty() const {
    return YGNodeIsDirty(mNode);
}

// Yoga allows a measure function only on a node without children.
void H5CssLayout::setMeasureFunc() {
    YGNodeSetMeasureFunc(mNode, measure);
    YGNodeSetBaselineFunc(mNode, baseline);
}

} // namespace tovri
