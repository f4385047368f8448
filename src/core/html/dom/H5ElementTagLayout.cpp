// The box's layout pass and the geometry built on it.

#include <algorithm>
#include <cfloat>

#include "bx/debug.h"
#include "core/html/dom/H5PassLevel.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"

namespace tovri {

namespace {

// Whether the layout pass the walk follows moved or resized this box or one below it.
bool changedInPass(H5Element* e) {
    const uint32_t pass = H5Element::tLayoutPass;
    if (pass == 0)
        return false;
    H5CssLayout* node = e->getLayout();
    return node && YGNodeLayoutChangedBelowInPass(node->getNode(), pass);
}

} // namespace

void H5ElementTag::layout(float dt) {
    if (!isPositionFixed())
        H5Element::layout(dt);
    if (tEachFrameLayout && layoutsEachFrame())
        tEachFrameLayout->push_back(WeakPtr<H5Element>(this));
    // In a frame that laid nothing out only the marked paths are walked, and after one layout pass also the boxes
    // it changed; a fixed box was laid out on its own this frame, so its whole subtree is.
    const bool stepWalk = tLayoutStepWalk;
    const bool pruned = stepWalk && !isPositionFixed();
    tLayoutStepWalk = pruned;
    const bool scrolling = mScroll && isScroll();
    if (scrolling) {
        updateScrollInfo();
        mScroll->layout(dt);
    }
    const bool shift = isScroll() && shouldScrollOnDrag();
    mChildrenBounds[0] = FLT_MAX;
    mChildrenBounds[1] = FLT_MAX;
    mChildrenBounds[2] = -FLT_MAX;
    mChildrenBounds[3] = -FLT_MAX;
    for (size_t i = 0; i < mChildren.size(); ++i) {
        H5Element* child = mChildren[i].get();
        if (!pruned || child->hasFlag(kFlagLayoutStepPath) || changedInPass(child))
            hf_passLevel([&] { child->layout(dt); });
        else if (mScroll && !child->isPositionFixed())
            child->H5Element::layout(dt); // unmoved, but placed again before the scroll offset below
        if (H5CssLayout* node = child->getLayout()) {
            position b = node->getBoundingBox();
            // A size the kit leaves undefined adds nothing.
            if (!(b.width == b.width))
                b.width = 0.0f;
            if (!(b.height == b.height))
                b.height = 0.0f;
            mChildrenBounds[0] = std::min(mChildrenBounds[0], b.x);
            mChildrenBounds[1] = std::min(mChildrenBounds[1], b.y);
            mChildrenBounds[2] = std::max(mChildrenBounds[2], b.x + b.width);
            mChildrenBounds[3] = std::max(mChildrenBounds[3], b.y + b.height);
        }
        if (shift) {
            position p;
            calcChildOffset(mChildren[i], p);
            child->setLayoutRectangle(p);
        }
    }
    if (scrolling) {
        updateScrollInfo();
        mScroll->placeBars();
    }
    tLayoutStepWalk = stepWalk;
}

void H5ElementTag::calcLayout(float width, float height) {
    if (!getLayout()) {
        bx::debugBreak();
        return;
    }
    getLayout()->calculateLayout(width, height);
}

void H5ElementTag::calcChildOffset(const ObjectPtr<H5Element>& child, position& out) {
    out = child->getLayoutRectangle();
    if (!mScroll)
        return;
    out.x -= mScroll->scrollX();
    out.y -= mScroll->scrollY();
}

void H5ElementTag::updateScrollInfo() {
    if (!mScroll) {
        bx::debugBreak();
        return;
    }
    size s;
    getLayoutSize(s);
    mScroll->scrollMaxX(s.width);
    mScroll->scrollMaxY(s.height);
    mScroll->viewSize(size{width(), height()});
}

bool H5ElementTag::shouldScrollOnDrag() {
    if (!isScroll() || !mScroll)
        return false;
    const size range = mScroll->scrollRange();
    return range.width > 0.0f || range.height > 0.0f;
}

void H5ElementTag::getLayoutSize(size& out) {
    const float minX = mChildrenBounds[0], minY = mChildrenBounds[1];
    const float maxX = mChildrenBounds[2], maxY = mChildrenBounds[3];
    out = size();
    if (!(minX < FLT_MAX) || !(minY < FLT_MAX))
        return;
    // The content's end and the end padding and border after it, as a scroll range reaches.
    const edges p = getPaddings(), b = getBorders();
    out.width = maxX > -FLT_MAX ? maxX + p.right + b.right : 0.0f;
    out.height = maxY > -FLT_MAX ? maxY + p.bottom + b.bottom : 0.0f;
    const flex_direction dir = getFlexDirection();
    if (dir == flex_direction_row_reverse)
        out.width = maxX - minX;
    else if (dir == flex_direction_column_reverse)
        out.height = maxY - minY;
}

void H5ElementTag::getContentSize(size& out) {
    if (width() > 0.0f && height() > 0.0f) {
        out = size{width(), height()};
        return;
    }
    out = size();
    for (const auto& child : mChildren) {
        size s;
        child->getContentSize(s);
        out.width = std::max(out.width, s.width);
        out.height = std::max(out.height, s.height);
    }
}

position H5ElementTag::getAbsPosition() {
    if (!getDocument())
        return position();
    float x = mLayoutRect.x, y = mLayoutRect.y;
    if (!isPositionFixed()) {
        for (ObjectPtr<H5Element> e = getParent(); e; e = e->getParent()) {
            const position& r = e->getLayoutRectangle();
            x += r.x;
            y += r.y;
            if ((e->getType() & kTypeBox) && e->isPositionFixed())
                break;
        }
    }
    return position{x, y, width(), height()};
}

position H5ElementTag::getClientRect() {
    // The box's corners through its transforms and its ancestors': the rectangle that holds them.
    const position local = getLocalRectangle();
    const matrix& m = getGlobalMatrix();
    const point corners[] = {m.apply(local.x, local.y), m.apply(local.x + local.width, local.y),
                             m.apply(local.x, local.y + local.height),
                             m.apply(local.x + local.width, local.y + local.height)};
    float x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
    for (const point& p : corners) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return position{x0, y0, x1 - x0, y1 - y0};
}

ObjectPtr<DomRect> H5ElementTag::getBoundingClientRect() {
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc)
        return nullptr;
    doc->updateLayoutForRead();
    // A new rectangle on each read: one the page keeps does not change under it.
    return DomRect::create(getClientRect());
}

} // namespace tovri
