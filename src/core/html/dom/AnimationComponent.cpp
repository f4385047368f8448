/*
 * Connects a box element to the animation code, which reaches it through two interfaces. The style
 * adapter turns a field identifier into the address of that field in a computed style record, so
 * values are read and written in place. The component wraps its owner's record in such an adapter
 * and forwards events, dirty marks and transition parsing to the owner. It adds little state of
 * its own: the clips, animation list and transitions are inherited members, and stopping
 * animations resets the first two.
 */
#include "core/html/dom/AnimationComponent.h"

#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/H5CSSStyles.h"
#include "core/html/style/H5CssTransform.h"

namespace tovri {

// The result is untyped, so the caller must know which type belongs to each field, and must be
// ready for null. The address points into the wrapped record and is good only while that record,
// or its border or background part, exists.
void* H5StylesAnimatable::animatableField(H5CssAnimField field, bool create) {
    H5CSSStyles& s = mStyles;
    // Border widths sit in a separate part that a record may lack. The four width fields then give
    // null, even when create is set.
    auto border = [&s](int side) -> void* { return s.borders ? &s.borders->sides[side].width : nullptr; };
    switch (field) {
    case H5CssAnimField::Position:
        return &s.position;
    case H5CssAnimField::Visibility:
        return &s.visibility;
    case H5CssAnimField::Width:
        return &s.width;
    case H5CssAnimField::Height:
        return &s.height;
    case H5CssAnimField::MinWidth:
        return &s.minWidth;
    case H5CssAnimField::MaxWidth:
        return &s.maxWidth;
    case H5CssAnimField::MinHeight:
        return &s.minHeight;
    case H5CssAnimField::MaxHeight:
        return &s.maxHeight;
    case H5CssAnimField::Left:
        return &s.offsets.left;
    case H5CssAnimField::Top:
        return &s.offsets.top;
    case H5CssAnimField::Right:
        return &s.offsets.right;
    case H5CssAnimField::Bottom:
        return &s.offsets.bottom;
    case H5CssAnimField::MarginLeft:
        return &s.margins.left;
    case H5CssAnimField::MarginTop:
        return &s.margins.top;
    case H5CssAnimField::MarginRight:
        return &s.margins.right;
    case H5CssAnimField::MarginBottom:
        return &s.margins.bottom;
    case H5CssAnimField::BorderLeftWidth:
        return border(H5CssBorders::kLeft);
    case H5CssAnimField::BorderTopWidth:
        return border(H5CssBorders::kTop);
    case H5CssAnimField::BorderRightWidth:
        return border(H5CssBorders::kRight);
    case H5CssAnimField::BorderBottomWidth:
        return border(H5CssBorders::kBottom);
    case H5CssAnimField::PaddingLeft:
        return &s.paddings.left;
    case H5CssAnimField::PaddingTop:
        return &s.paddings.top;
    case H5CssAnimField::PaddingRight:
        return &s.paddings.right;
    case H5CssAnimField::PaddingBottom:
        return &s.paddings.bottom;
    case H5CssAnimField::Color:
        return &s.color;
    case H5CssAnimField::Opacity:
        return &s.opacity;
    case H5CssAnimField::BackgroundColor:
        // Only this field heeds create: a missing background is allocated so that a colour can be
        // written. A plain read gives null and leaves the record unchanged.
        if (!s.background && create)
            s.background = new BackGround();
        return s.background ? &s.background->mColor : nullptr;
    case H5CssAnimField::Transform:
        return &s.transform;
    case H5CssAnimField::TransformOrigin:
        return &s.transformOrigin;
    case H5CssAnimField::TextShadow:
        return &s.textShadow;
    case H5CssAnimField::ZIndex:
        return &s.zIndex;
    default:
        return nullptr;
    }
}

// The adapter keeps a reference to the owner's styles, taken once here, so that object must stay
// in place for the component's lifetime.
AnimationComponent::AnimationComponent(H5ElementTag& owner) : mOwner(owner), mStyle(owner.getComputedStyles()) {}

// The members go clips, animations, transitions (reverse order of declaration).
AnimationComponent::~AnimationComponent() = default;

// Clears the clips before the list, the order the destructor also follows, then rebuilds the list
// from eight empty texts.
void AnimationComponent::stopAnimations() {
    clips.clear();
    H5CssAnimationArray::create(animations, stringT(), stringT(), stringT(), stringT(), stringT(), stringT(), stringT(),
                                stringT());
}

// Null when the owner has no document. The local pointer holds the document only during the call,
// so callers must not keep the result beyond the document's life.
const H5CssStyleController* AnimationComponent::getStyleController() const {
    ObjectPtr<H5Document> doc = mOwner.getDocument();
    return doc ? &doc->getStyleController() : nullptr;
}

H5Element* AnimationComponent::getAnimatedNode() {
    return &mOwner;
}

void AnimationComponent::matrixDirty(bool recursive) {
    mOwner.matrixDirty(recursive);
}

// The flag goes to the parent, not the owner; without a parent nothing happens.
void AnimationComponent::markParentDirty(uint32_t flag) {
    if (ObjectPtr<H5Element> parent = mOwner.getParent())
        parent->setDirty(flag);
}

bool AnimationComponent::onAnimationstart(const char* name) {
    return mOwner.onAnimationstart(name);
}
bool AnimationComponent::onAnimationiteration(const char* name) {
    return mOwner.onAnimationiteration(name);
}
bool AnimationComponent::onAnimationend(const char* name) {
    return mOwner.onAnimationend(name);
}
bool AnimationComponent::onTransitionstart(const char* name) {
    return mOwner.onTransitionstart(name);
}
bool AnimationComponent::onTransitionend(const char* name) {
    return mOwner.onTransitionend(name);
}

bool AnimationComponent::hasTransitionMark() const {
    return mOwner.hasTransitionMark();
}

// Must agree with animatedChild, which gives null for every index.
size_t AnimationComponent::animatedChildCount() const {
    return 0;
}

IH5AnimatedElement* AnimationComponent::animatedChild(size_t) {
    return nullptr;
}

void AnimationComponent::parseTransition(const IH5AnimatableStyle& from, const IH5AnimatableStyle& to) {
    mOwner.parseTransition(from, to);
}

} // namespace tovri
