#pragma once
// One fuzz input through running animations and transitions: a key-frame rule, the eight animation texts and the four
// transition texts ("|"-separated) start clips and transitions on a small element, which is then stepped on a test
// clock over times from 0 to 10^6 s. Every value written must stay a finite number (the rows refuse non-finite key
// frames), and a clip fires at most one event per step. The answer the seed replay asserts: the number of events
// fired, plus 1000 per clip, plus 100000 per transition.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/html/animation/H5CssAnimationComponent.h"
#include "core/html/animation/H5CssStyleController.h"
#include "core/html/css/H5NameConstants.h"

namespace tovri::fuzz {

inline void animationRunCheck(bool holds) {
    if (!holds)
        __builtin_trap();
}

class FuzzAnimatedElement : public IH5AnimatedElement {
public:
    H5CssAnimatableSnapshot style;
    const H5CssStyleController* registry;
    size_t events = 0;
    size_t eventsThisStep = 0;
    H5CssAnimationComponent animations;

    H5CssAnimationComponent& component() { return animations; }

    explicit FuzzAnimatedElement(const H5CssStyleController* r) : registry(r) { style.hasBorders = true; }
    IH5AnimatableStyle& animatableStyle() override { return style; }
    const H5CssStyleController* getStyleController() const override { return registry; }
    H5Element* getAnimatedNode() override { return nullptr; }
    void matrixDirty(bool) override {}
    void markParentDirty(uint32_t) override {}
    bool event() {
        ++events, ++eventsThisStep;
        return true;
    }
    bool onAnimationstart(const char*) override { return event(); }
    bool onAnimationiteration(const char*) override { return event(); }
    bool onAnimationend(const char*) override { return event(); }
    bool onTransitionstart(const char*) override { return event(); }
    bool onTransitionend(const char*) override { return event(); }
    bool hasTransitionMark() const override { return true; }
    size_t animatedChildCount() const override { return 0; }
    IH5AnimatedElement* animatedChild(size_t) override { return nullptr; }
    void parseTransition(const IH5AnimatableStyle&, const IH5AnimatableStyle&) override {}

    void checkFinite() {
        for (const H5CssLength& l : style.lengths)
            animationRunCheck(std::isfinite(l.mValue));
        animationRunCheck(std::isfinite(style.opacity.mValue));
        animationRunCheck(std::isfinite(style.textShadow.blur));
        animationRunCheck(std::isfinite(style.transformOrigin.x().mValue) &&
                          std::isfinite(style.transformOrigin.y().mValue));
        for (float f : {style.transform.a, style.transform.b, style.transform.c, style.transform.d, style.transform.tx,
                        style.transform.ty})
            animationRunCheck(std::isfinite(f));
    }
};

struct FuzzRunClock {
    static inline double now = 0.0;
    static float engine() { return (float)now; }
    static double frame() { return now; }
};

inline size_t cssAnimationRunFuzzOne(const uint8_t* data, size_t size) {
    static const bool sInited = (NameString::init(), true);
    (void)sInited;
    std::string parts[13];
    size_t k = 0;
    for (size_t i = 0; i < size; ++i) {
        char c = (char)data[i];
        if (c == '|' && k < 12)
            ++k;
        else
            parts[k] += c;
    }
    H5CssAnimationClock::engineTime = &FuzzRunClock::engine;
    H5CssAnimationClock::frameTime = &FuzzRunClock::frame;
    FuzzRunClock::now = 0.0;

    H5CssStyleController registry;
    FuzzAnimatedElement element(&registry);
    H5CssKeyFrameRules rules;
    H5CssAnamationClipSelector rule;
    H5CssAnamationClipSelector::create(rule, stringT(parts[0].c_str()), nullptr);
    rules[rule.getName()] = rule;

    H5CssAnimationComponent::AnimationTexts texts{
        stringT(parts[1].c_str()), stringT(parts[2].c_str()), stringT(parts[3].c_str()), stringT(parts[4].c_str()),
        stringT(parts[5].c_str()), stringT(parts[6].c_str()), stringT(parts[7].c_str()), stringT(parts[8].c_str())};
    H5CssAnimatableSnapshot base(element.style);
    element.component().setAnimations(texts, rules, element, base, base);

    // The transition runs from a style with other values to the element's own.
    H5CssAnimatableSnapshot from(element.style);
    for (H5CssLength& l : from.lengths)
        l = H5CssLength(40.0f, H5CssLength::kUnitPx);
    from.opacity = 0.25f;
    from.color = WebColor(1, 2, 3, 4);
    from.zIndex = -7;
    from.position = H5CssPosition(2);
    element.component().setTransitions(stringT(parts[9].c_str()), stringT(parts[10].c_str()),
                                       stringT(parts[11].c_str()), stringT(parts[12].c_str()), element, from,
                                       element.style);

    static const double kTimes[] = {0.0, 0.01, 0.5, 1.0, 1.5, 2.5, 10.0, 1e3, 1e6};
    size_t clipCount = element.component().clips.size();
    for (double t : kTimes) {
        FuzzRunClock::now = t;
        element.eventsThisStep = 0;
        element.component().step(t, element);
        // One event per clip and per transition at most.
        animationRunCheck(element.eventsThisStep <= clipCount + element.component().transitions.size());
        element.checkFinite();
    }
    size_t answer = element.events + 1000 * clipCount + 100000 * element.component().transitions.size();
    H5CssAnimationClock::reset();
    return answer;
}

} // namespace tovri::fuzz
