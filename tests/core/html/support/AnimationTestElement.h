/*
 * Lets a test run CSS animations and transitions on one element without a document or layout. A
 * sheet parsed by sheetOf gives its clips to animate, which starts them on the element's
 * component, and each step then moves the shared clock and the component to the same time. Results
 * are read from the style record, the counters and the event log. A TestClock has to be alive
 * during this, since it is what connects the engine's time hooks to the test's time.
 */
#pragma once
// A small animated element for the animation tests: its style is a value record, its events go to a log, a test
// clock drives the clips and transitions, and it parses the few transform functions the tests use.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/html/animation/H5CssAnimationComponent.h"
#include "core/html/animation/H5CssStyleController.h"
#include "core/html/style/H5StyleSheet.h"

namespace animtest {

using namespace tovri;

// The time is static because the hooks are plain functions with no object, so all instances share
// it, and constructing another one sets it back to 0.
struct TestClock {
    static inline double now = 0.0;
    static float engine() { return (float)now; }
    static double frame() { return now; }
    TestClock() {
        now = 0.0;
        H5CssAnimationClock::engineTime = &engine;
        H5CssAnimationClock::frameTime = &frame;
    }
    ~TestClock() { H5CssAnimationClock::reset(); }
};

class TestElement : public IH5AnimatedElement {
public:
    H5CssAnimatableSnapshot style;
    // Not owned: the caller keeps the controller alive as long as the element may use it.
    const H5CssStyleController* registry;
    std::vector<std::string> events;
    std::function<void(const std::string&)> onEvent;
    int matrixDirtyCalls = 0;
    uint32_t parentDirty = 0;
    bool mark = false;
    std::vector<TestElement*> children; // a null child stands for a child without a box
    H5CssAnimationComponent component;
    std::string transitionName, transitionDuration, transitionTiming, transitionDelay;

    explicit TestElement(const H5CssStyleController* r) : registry(r) { style.hasBorders = true; }

    IH5AnimatableStyle& animatableStyle() override { return style; }
    const H5CssStyleController* getStyleController() const override { return registry; }
    H5Element* getAnimatedNode() override { return nullptr; }
    void matrixDirty(bool) override { ++matrixDirtyCalls; }
    // Flags only add up here: 1 and then 4 leaves 5, until a test clears the field itself.
    void markParentDirty(uint32_t flag) override { parentDirty |= flag; }

    bool fire(const char* type, const char* name) {
        std::string e = std::string(type) + ":" + name;
        events.push_back(e);
        // Runs after the event is logged, so the callback already finds it in events; e is a local
        // copy and stays valid if the callback calls takeEvents.
        if (onEvent)
            onEvent(e);
        return true;
    }
    bool onAnimationstart(const char* n) override { return fire("animationstart", n); }
    bool onAnimationiteration(const char* n) override { return fire("animationiteration", n); }
    bool onAnimationend(const char* n) override { return fire("animationend", n); }
    bool onTransitionstart(const char* n) override { return fire("transitionstart", n); }
    bool onTransitionend(const char* n) override { return fire("transitionend", n); }

    bool hasTransitionMark() const override { return mark; }
    size_t animatedChildCount() const override { return children.size(); }
    IH5AnimatedElement* animatedChild(size_t i) override { return children[i]; }
    void parseTransition(const IH5AnimatableStyle& from, const IH5AnimatableStyle& to) override {
        // Without a transition name the component is left untouched.
        if (transitionName.empty())
            return;
        H5CssAnimatableSnapshot a(from), b(to);
        component.setTransitions(stringT(transitionName.c_str()), stringT(transitionDuration.c_str()),
                                 stringT(transitionTiming.c_str()), stringT(transitionDelay.c_str()), *this, a, b);
    }

    // Starts the animations of a sheet's rules.
    void animate(const H5StyleSheet& sheet, const char* name, const char* duration, const char* timing,
                 const char* iterations, const char* delay, const char* direction, const char* fill) {
        H5CssAnimationComponent::AnimationTexts t{name,  duration,  timing,    iterations,
                                                  delay, direction, "running", fill};
        H5CssAnimatableSnapshot base(style);
        // The same snapshot is passed for both style arguments.
        component.setAnimations(t, sheet.animationClips, *this, base, base);
    }
    // One frame at the test clock's time.
    bool step(double at) {
        // Set before the component steps, so code that reads the clock hooks during the step gets
        // the same time as the argument.
        TestClock::now = at;
        return component.step(at, *this);
    }
    std::string takeEvents() {
        std::string all;
        for (auto& e : events)
            all += (all.empty() ? "" : " ") + e;
        // Emptied so that the next call returns only newer events.
        events.clear();
        return all;
    }
    // Width maps to index 0 and the enumerator after it to 1; f must be a length field, as the
    // index is unchecked.
    H5CssLength& length(H5CssAnimField f) { return style.lengths[int(f) - int(H5CssAnimField::Width)]; }
};

inline H5StyleSheet sheetOf(const char* css) {
    H5StyleSheet sheet;
    ObjectPtr<H5MediaQueryList> media;
    sheet.parseStyleSheet(css, nullptr, nullptr, media);
    return sheet;
}

} // namespace animtest
