#pragma once
// The animation component of a box element: its transitions, its animation list and the running clips of that
// list, rebuilt from the element's style and stepped once per frame. View thread only.

#include "core/html/animation/H5CssAnimation.h"
#include "core/html/animation/H5CssAnimationClip.h"
#include "core/html/animation/H5CssTransition.h"

namespace tovri {

class H5CssAnimationComponent {
public:
    // The eight "animation-*" texts of an element's style (the caller puts "0", "ease", "1", "0", "normal",
    // "running" and "none" for absent ones).
    struct AnimationTexts {
        stringT name, duration, timingFunction, iterationCount, delay, direction, playState, fillMode;
    };

    H5CssTransitionArray transitions;
    H5CssAnimationArray animations;
    H5CssAnimationClipArray clips;

    // Rebuilds the animation list and restarts every clip when the names differ from the running ones; base and other
    // are the element's style with percentages of sizes and insets made px. True when it rebuilt.
    bool setAnimations(const AnimationTexts& texts, const H5CssKeyFrameRules& rules, IH5AnimatedElement& element,
                       const IH5AnimatableStyle& base, const IH5AnimatableStyle& other);
    // Starts the transitions of a style change (from: the saved style, to: the current one, both made px).
    void setTransitions(const stringT& names, const stringT& durations, const stringT& timingFunctions,
                        const stringT& delays, IH5AnimatedElement& element, const IH5AnimatableStyle& from,
                        const IH5AnimatableStyle& to);

    // One frame: the transitions, then the clips; true when a value changed. The caller keeps the element alive
    // across the call: handlers run inside it.
    bool step(double frameTime, IH5AnimatedElement& element);
    // The values at frameTime for a layout read between two frames: no state moves, no events, no handlers; the
    // next step moves them on. True when a value changed.
    bool sample(double frameTime, IH5AnimatedElement& element);
    // Whether the element still needs frames for its animations or transitions.
    bool isFinished() const { return clips.isFinished() && transitions.isFinished(); }

    // The element left its tree or is going away: every animation and transition stops and its memory goes (at the
    // end of the running step when called from a handler).
    void stop();
};

} // namespace tovri
