#pragma once
// The animation holder of a box element: its running transitions, its animation list and the running clips, made the
// first time the element declares an animation or a transition and kept while the element lives. It is also the
// element as the animations see it (its computed style, events and marks). View thread only.

#include "core/helper/ReferrenceObject.h"
#include "core/html/animation/H5CssAnimatedElement.h"
#include "core/html/animation/H5CssAnimationComponent.h"

namespace tovri {

class H5CSSStyles;
class H5ElementTag;

// A computed style record as the animations read and write it.
class H5StylesAnimatable : public IH5AnimatableStyle {
public:
    explicit H5StylesAnimatable(H5CSSStyles& styles) : mStyles(styles) {}
    void* animatableField(H5CssAnimField field, bool create) override;

private:
    H5CSSStyles& mStyles;
};

class AnimationComponent : public ReferrenceObject, public H5CssAnimationComponent, public IH5AnimatedElement {
public:
    // owner holds the component and outlives it.
    explicit AnimationComponent(H5ElementTag& owner);
    ~AnimationComponent() override;

    // Stops the animations (the list and its clips) and leaves the transitions running.
    void stopAnimations();

    IH5AnimatableStyle& animatableStyle() override { return mStyle; }
    const H5CssStyleController* getStyleController() const override;
    H5Element* getAnimatedNode() override;
    void matrixDirty(bool recursive) override;
    void markParentDirty(uint32_t flag) override;
    bool onAnimationstart(const char* name) override;
    bool onAnimationiteration(const char* name) override;
    bool onAnimationend(const char* name) override;
    bool onTransitionstart(const char* name) override;
    bool onTransitionend(const char* name) override;
    bool hasTransitionMark() const override;
    size_t animatedChildCount() const override;
    IH5AnimatedElement* animatedChild(size_t index) override;
    void parseTransition(const IH5AnimatableStyle& from, const IH5AnimatableStyle& to) override;

private:
    H5ElementTag& mOwner;
    H5StylesAnimatable mStyle;
};

} // namespace tovri
