/*
 * Keeps an element's transitions, animation list and clips in step with each other when they are
 * rebuilt, advanced, sampled or stopped. Transitions run before clips, so a clip's value is
 * written last where both drive the same property. Clips are matched to animations by index, so
 * the two lists are replaced together, clips dropped first.
 */
#include "core/html/animation/H5CssAnimationComponent.h"

#include "core/html/css/H5CssText.h"

namespace tovri {

namespace {

// Whether the names of text (split as the animation list splits them) are those of the running animations.
bool sameNames(const stringT& text, const H5CssAnimationArray& animations) {
    // Order and count both matter: with "a, b" running, the text "a, b" matches, while "b, a" and
    // "a" do not.
    size_t i = 0;
    bool same = true;
    csstext::tokenize(toView(text), ", \t\n", {}, "\"", [&](csstext::View piece) {
        if (i >= animations.getAnimationCount() || toView(animations.getAnimation(i).getName()) != piece)
            same = false;
        ++i;
    });
    return same && i == animations.getAnimationCount();
}

} // namespace

bool H5CssAnimationComponent::setAnimations(const AnimationTexts& t, const H5CssKeyFrameRules& rules,
                                            IH5AnimatedElement& element, const IH5AnimatableStyle& base,
                                            const IH5AnimatableStyle& other) {
    // Only names are compared, so a new duration or delay alone does not restart running clips.
    // The size test forces a rebuild when the clips were dropped but the animation list was not.
    if (sameNames(t.name, animations) && clips.size() == animations.getAnimationCount())
        return false;
    // Clips first: a step running a handler may still read the old animations until it notices the rebuild.
    clips.clear();
    H5CssAnimationArray::create(animations, t.name, t.duration, t.timingFunction, t.iterationCount, t.delay,
                                t.direction, t.playState, t.fillMode);
    H5CssAnimationClipArray::create(clips, animations, rules, element, base, other);
    return true;
}

void H5CssAnimationComponent::setTransitions(const stringT& names, const stringT& durations,
                                             const stringT& timingFunctions, const stringT& delays,
                                             IH5AnimatedElement& element, const IH5AnimatableStyle& from,
                                             const IH5AnimatableStyle& to) {
    H5CssTransitionArray::create(transitions, names, durations, timingFunctions, delays, element, from, to);
}

bool H5CssAnimationComponent::step(double frameTime, IH5AnimatedElement& element) {
    transitions.update(frameTime, element);
    clips.update(frameTime, animations, element);
    return transitions.isActive() || clips.isActive();
}

bool H5CssAnimationComponent::sample(double frameTime, IH5AnimatedElement& element) {
    // Stored first so that the clips are sampled whether or not a transition moved.
    const bool moved = transitions.sample(frameTime, element);
    return clips.sample(animations, element) || moved;
}

void H5CssAnimationComponent::stop() {
    transitions.clear();
    clips.clear();
    H5CssAnimationArray::create(animations, stringT(), stringT(), stringT(), stringT(), stringT(), stringT(), stringT(),
                                stringT());
}

} // namespace tovri
