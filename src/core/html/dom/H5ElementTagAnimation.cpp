// The bridge from a box element's animation and transition declarations to its running animations.
#include <cstring>

#include "common/private/TextHelper.h"

#include "core/html/css/H5NameConstants.h"
#include "core/html/dom/AnimationComponent.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"

namespace tovri {

namespace {

// Whether a key-frame rule of one of the names declares a transform.
bool animatesTransform(const H5StyleSheet& sheet, const stringVector& names) {
    for (const stringT& name : names) {
        auto it = sheet.animationClips.find(name);
        if (it == sheet.animationClips.end())
            continue;
        for (const auto& frame : it->second.keyframes())
            if (frame.getStyle().find(NSTransform))
                return true;
    }
    return false;
}

// Whether every name of the list is "none": what the animation shorthand writes when it names no animation.
bool namesNothing(const stringVector& names) {
    for (const stringT& n : names)
        if (std::strcmp(n.c_str(), "none") != 0)
            return false;
    return true;
}

stringT prop(H5ElementTag& e, const char* name, const char* fallback) {
    const char* v = e.getStyleProperty(name, false, fallback);
    return stringT(v ? v : "");
}

// A copy of a style with percentage sizes and offsets made px against the parent's box.
void unified(H5ElementTag& e, const IH5AnimatableStyle& style, H5CssAnimatableSnapshot& out) {
    out.capture(style);
    ObjectPtr<H5Element> parent = e.getParent();
    const position r = parent ? parent->getLayoutRectangle() : position();
    out.unifyUnit(parent != nullptr, r.width, r.height);
}

// Whether the box and all its boxed ancestors are displayed.
bool displayed(H5ElementTag& e) {
    for (ObjectPtr<H5Element> p(&e); p; p = p->getParent())
        if ((p->getType() & H5Element::kTypeBox) && p->getDisplay() == display_none)
            return false;
    return true;
}

} // namespace

void H5ElementTag::checkAnimationComponent() {
    if (animationPart())
        return;
    rare().animation = new AnimationComponent(*this);
    needUpdate(true);
    needStep();
}

void H5ElementTag::parseAnimation(H5CSSStyles& from, H5CSSStyles& to) {
    // A restyle may have written over what the clips hold (a finished one keeps its fill value): the next step
    // writes it again.
    if (animationPart())
        needStep();
    const stringT names = prop(*this, "animation-name", nullptr);
    stringVector list;
    splitString(names, list, ", \t\n", "", "\"");
    // No name, or only "none": what an earlier name started stops, and the declared transform stays.
    // Not displayed (itself or an ancestor "display: none"), the element runs no animation: it starts when shown.
    if (list.empty() || namesNothing(list) || !displayed(*this)) {
        if (animationPart() && animationPart()->animations.getAnimationCount())
            animationPart()->stopAnimations();
        return;
    }
    checkAnimationComponent();
    const stringVector running = animationPart()->animations.getAnimationName();
    bool same = running.size() == list.size();
    for (size_t i = 0; same && i < list.size(); ++i)
        same = running[i] == list[i];
    // Animations that ended without a forwards fill leave the declared transform in force.
    if (same && animationPart()->clips.isFinished()) {
        bool fills = false;
        for (size_t i = 0; !fills && i < animationPart()->animations.getAnimationCount(); ++i) {
            const int fill = animationPart()->animations.getAnimation(i).getFillMode();
            fills = fill == 1 || fill == 3;
        }
        if (!fills)
            return;
    }
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc)
        return;
    // The key frames supply the transform of an element whose animations animate it; the others keep their own.
    if (!styles().transform.isIdentity() && animatesTransform(ruleSheet(*doc), list)) {
        styles().transform = H5CssTransform();
        matrixDirty(false);
    }
    if (same)
        return;
    H5CssAnimationComponent::AnimationTexts texts{names,
                                                  prop(*this, "animation-duration", "0"),
                                                  prop(*this, "animation-timing-function", "ease"),
                                                  prop(*this, "animation-iteration-count", "1"),
                                                  prop(*this, "animation-delay", "0"),
                                                  prop(*this, "animation-direction", "normal"),
                                                  prop(*this, "animation-play-state", "running"),
                                                  prop(*this, "animation-fill-mode", "none")};
    H5StylesAnimatable fromStyle(from), toStyle(to);
    H5CssAnimatableSnapshot base, other;
    unified(*this, fromStyle, base);
    unified(*this, toStyle, other);
    animationPart()->setAnimations(texts, ruleSheet(*doc).animationClips, *animationPart(), base, other);
}

void H5ElementTag::parseTransition(const H5CSSStyles& before, const H5CSSStyles& after) {
    H5StylesAnimatable a(const_cast<H5CSSStyles&>(before)), b(const_cast<H5CSSStyles&>(after));
    parseTransition(static_cast<const IH5AnimatableStyle&>(a), static_cast<const IH5AnimatableStyle&>(b));
}

void H5ElementTag::parseTransition(const IH5AnimatableStyle& before, const IH5AnimatableStyle& after) {
    const char* names = getStyleProperty("transition-name", false, nullptr);
    if (!names)
        return;
    checkAnimationComponent();
    H5CssAnimatableSnapshot a, b;
    unified(*this, before, a);
    unified(*this, after, b);
    // A style computed again to the same values (the load's restyle of the whole page) changes nothing to move
    // from: no transition starts and the running ones go on.
    if (a.sameValues(b))
        return;
    animationPart()->setTransitions(stringT(names), prop(*this, "transition-duration", ""),
                                    prop(*this, "transition-timing-function", ""), prop(*this, "transition-delay", ""),
                                    *animationPart(), a, b);
    needStep();
}

} // namespace tovri
