/*
 * Keeps a box element's children in step across the child list, the layout tree and each child's
 * parent link, and resolves lengths and corner radii for the box. insertChild and removeChild
 * change all three places and mark the element for a re-sort; appendChild goes through them. The
 * generated before and after children are built on the same element.
 */
#include "core/html/H5ElementTag.h"

#include <algorithm>

#include "core/html/H5Document.h"

namespace tovri {

H5ElementTag::H5ElementTag(H5Document* document, const char* tagName)
    : H5Element(document, true), mDisplay(0), mWhiteSpace(0), mOverflow(0), mOverflowStyle(overflow_style_scrollbar),
      mFlexDirection(0), mJustifyContent(0), mAlignItems(1), mAlignContent(1), mFlexWrap(0), mAlignSelf(0),
      mRenderLayer(0), mStyles(this) {
    if (tagName)
        setTagName(tagName);
    mStyles.position = H5CssPosition::Relative;
    mStyles.visibility = H5CssVisibility(visibility_visible);
    if (document)
        mFontSize = document->getDefaultFontSize();
    mFont.size = mFontSize;
}

H5ElementTag::~H5ElementTag() {
    // A child may outlive this element through other references, so its parent link is cut. The id
    // check leaves alone a child that already names another parent.
    for (auto& child : mChildren)
        if (child && child->getParentID() == getObjectID())
            child->setParent(nullptr);
}

ObjectPtr<H5Element> H5ElementTag::getChild(int index) const {
    if (index < 0 || index >= static_cast<int>(mChildren.size()))
        return nullptr;
    return mChildren[static_cast<size_t>(index)];
}

int H5ElementTag::insertChild(size_t index, H5Element* child) {
    // Refuses this element itself and its ancestors, since either would close a cycle in the tree.
    if (!child || child == this || isAncestor(child))
        return 0;
    if (index > mChildren.size())
        return 0;
    // Keeps the child alive while its old parent drops what may be the last other reference.
    ObjectPtr<H5Element> keep(child);
    if (ObjectPtr<H5Element> old = child->getParent()) {
        old->removeChild(child);
        // The removal may have shortened this same list: moving the first of three children to
        // index 3 leaves two, so the index becomes 2.
        if (old.get() == this && index > mChildren.size())
            index = mChildren.size();
    }
    mChildren.insert(mChildren.begin() + static_cast<std::ptrdiff_t>(index), keep);
    child->setParent(this);
    if (mLayout && child->getLayout()) {
        // Layout positions skip children without a layout node and fixed ones. With one fixed
        // child followed by two laid-out ones, list index 3 becomes layout index 2.
        unsigned long at = 0;
        for (size_t i = 0; i < index; ++i)
            at += mChildren[i] && mChildren[i]->getLayout() && !mChildren[i]->isPositionFixed();
        mLayout->insertChild(at, child->getLayout());
    }
    setDirty(element_dirty_sort_children);
    return 1;
}

int H5ElementTag::appendChild(H5Element* child) {
    if (!child)
        return 0;
    ObjectPtr<H5Element> keep(child);
    // Removed first, so that the size passed below no longer counts the child.
    if (child->getParentID() == getObjectID())
        removeChild(child);
    return insertChild(mChildren.size(), child);
}

int H5ElementTag::removeChild(H5Element* child) {
    if (!child)
        return 0;
    auto it = std::find_if(mChildren.begin(), mChildren.end(),
                           [&](const ObjectPtr<H5Element>& c) { return c.get() == child; });
    if (it == mChildren.end())
        return 0;
    ObjectPtr<H5Element> keep(child);
    if (mLayout && child->getLayout())
        mLayout->removeChild(child->getLayout());
    mChildren.erase(it);
    child->setParent(nullptr);
    setDirty(element_dirty_sort_children);
    return 1;
}

bool H5ElementTag::haveInlineChild() {
    for (const auto& child : mChildren)
        if (child && (child->getType() & kTypeText))
            return true;
    return false;
}

int H5ElementTag::cvtUnits(H5CssLength& length, int fontSize, int base) {
    ObjectPtr<H5Document> doc = getDocument();
    if (doc)
        return doc->cvtUnits(length, fontSize, base);
    if (length.isKeyword())
        return 0;
    if (length.unit() == H5CssLength::kUnitPercent)
        return static_cast<int>(static_cast<float>(length.value() * base / 100.0));
    // Rewrites the caller's length to pixels: 1.5em at font size 15 is 22.5, rounded to 23px. The
    // percent branch above truncates and leaves the length unchanged.
    if (length.unit() == H5CssLength::kUnitEm) {
        length.setNumber(static_cast<float>(static_cast<int>(length.value() * fontSize + 0.5f)), H5CssLength::kUnitPx);
    }
    return static_cast<int>(length.value());
}

BorderRadiuses H5ElementTag::calcBorderRadii(int width, int height) const {
    BorderRadiuses out;
    if (!mStyles.borders)
        return out;
    // The radii are stored as x, y pairs per corner, with percentages of width and height
    // respectively: 10% on a 200 by 50 box gives 20 and 5.
    const H5CssLength* r = mStyles.borders->radius.radii;
    auto resolve = [](const H5CssLength& l, int extent) -> float {
        if (l.isKeyword() || !l.isSet())
            return 0.0f;
        if (l.unit() == H5CssLength::kUnitPercent)
            return l.value() * static_cast<float>(extent) / 100.0f;
        return l.value();
    };
    out.topLeft = point{resolve(r[0], width), resolve(r[1], height)};
    out.topRight = point{resolve(r[2], width), resolve(r[3], height)};
    out.bottomRight = point{resolve(r[4], width), resolve(r[5], height)};
    out.bottomLeft = point{resolve(r[6], width), resolve(r[7], height)};
    return out;
}

bool H5ElementTag::loadImage(const stringT&, ObjectPtr<ImageHandler>&) {
    // Images reach an element through its window, which has no image loading here.
    return false;
}

H5ElementBeforeAfterBase::H5ElementBeforeAfterBase(H5Document* document, bool after)
    : H5ElementTag(document, after ? "::after" : "::before") {}

void H5ElementBeforeAfterBase::addStyle(ObjectPtr<H5Style> style) {
    if (style)
        mRuleStyle->combine(*style);
    // The merged block can change both layout and drawing, so both style passes are marked.
    setDirty(element_dirty_layout_styles | element_dirty_render_styles);
}

} // namespace tovri
