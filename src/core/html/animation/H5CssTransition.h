#pragma once
// Transitions: one property of an element moving from its value before a style change to its value after it, the
// element's list of them built from the "transition-*" texts, and the scope that saves a subtree's styles before a
// change and starts the transitions after it. View thread only.

#include <memory>
#include <utility>
#include <vector>

#include "common/private/stringT.h"
#include "core/helper/NameString.h"
#include "core/html/animation/H5CssAnimatedElement.h"
#include "core/html/css/H5CssAnimationValues.h"
#include "core/html/css/H5CssValues.h"

namespace tovri {

class H5CssTransitionBase {
public:
    enum State { kWaiting = 0, kRunning = 1, kEnded = 2, kDone = 3 };

    H5CssTransitionBase();
    virtual ~H5CssTransitionBase() = default;

    float getPhase(float time) const;
    float getYByX(float x) { return mTimingFunction.getYByX(x); }
    float getAlpha(float phase, float from, float to) const { return mTimingFunction.getAlpha(phase, from, to); }
    bool isBegan(float time) const { return time - mDelay >= 0.0f; }
    bool isFinished(float time) const { return time - mDelay >= mDuration; }

    // One step at a transition time (seconds since the list started): the event of a state move first, then the
    // value; true when the value changed. Done transitions write nothing.
    bool update(float time, IH5AnimatedElement& element);
    // The value at a transition time without a state move or an event (a layout read between two steps).
    bool sample(float time, IH5AnimatedElement& element);

    NameString mProperty;
    H5CssTime mDuration{-1.0f};
    H5CssAnimationTimeingFunction mTimingFunction;
    H5CssTime mDelay{0.0f};
    int mState = kWaiting;
    // Set by the factory when the start or the end value is no value to blend (a keyword length, a number that is
    // not finite): the transition then shows its end value at once.
    bool mJump = false;
    // Set when its list drops it inside a step: it stops at the next check and the list frees it.
    bool mRetired = false;

private:
    bool apply(float time, IH5AnimatedElement& element);
};

template <class T> class H5CssTransition : public H5CssTransitionBase {
public:
    using Blend = T (*)(const T& from, const T& to, float progress);

    H5CssTransition(const T& from, const T& to) : mFrom(from), mTo(to) {}

    // The start value before the delay, the end value once finished, the eased blend in between.
    T getValue(float time, Blend blend) {
        if (!isBegan(time))
            return mFrom;
        if (isFinished(time))
            return mTo;
        float p = getPhase(time);
        return blend(mFrom, mTo, getYByX(getAlpha(p, 0.0f, 1.0f)));
    }

    T mFrom;
    T mTo;
};

// An element's transitions, at most one per property name, in the order of "transition-name".
class H5CssTransitionArray {
public:
    H5CssTransitionArray() = default;
    virtual ~H5CssTransitionArray();
    H5CssTransitionArray(const H5CssTransitionArray&) = delete;
    H5CssTransitionArray& operator=(const H5CssTransitionArray&) = delete;

    // Drops every transition, then makes one per name that the registry knows (the first occurrence of a name
    // wins) from the values in from and to. Names, durations and delays split at blanks only; timing functions at
    // blanks and commas outside parentheses; missing entries are 0 s and "ease".
    static void create(H5CssTransitionArray& list, const stringT& names, const stringT& durations,
                       const stringT& timingFunctions, const stringT& delays, IH5AnimatedElement& element,
                       const IH5AnimatableStyle& from, const IH5AnimatableStyle& to);

    // Steps every transition at frameTime - start time. A handler that rebuilds or clears the list ends the step.
    void update(double frameTime, IH5AnimatedElement& element);
    // Writes every transition's value at frameTime without moving a state or firing an event; the flags stay.
    bool sample(double frameTime, IH5AnimatedElement& element);
    // Drops every transition (also from inside a step); the flags and the start time stay.
    void clear();

    bool isActive() const { return mActive; }
    bool isFinished() const { return mFinished; }
    double getStartTime() const { return mStartTime; }
    size_t size() const { return mTransitions.size(); }
    H5CssTransitionBase* find(std::string_view name) const;

private:
    void retireAll();

    std::vector<std::pair<stringT, H5CssTransitionBase*>> mTransitions;
    std::vector<H5CssTransitionBase*> mRetired;
    double mStartTime = 0.0;
    uint32_t mGeneration = 0;
    int mStepping = 0;
    bool mActive = false;
    bool mFinished = false;
};

// Saves the styles of an element and of its marked descendants (reached through marked children) when opened, and
// starts their transitions from the saved styles to the current ones when closed.
class TransitionScope {
public:
    explicit TransitionScope(IH5AnimatedElement* element);
    ~TransitionScope();
    TransitionScope(const TransitionScope&) = delete;
    TransitionScope& operator=(const TransitionScope&) = delete;

    void saveTransitionFrom(IH5AnimatedElement* element);
    void destructTransitionScope(IH5AnimatedElement* element);

    size_t savedCount() const { return mCount - mConsumed; }

private:
    IH5AnimatedElement* mRoot;
    // The first saved style in place, the others (descendants) on the heap, in pre-order.
    H5CssAnimatableSnapshot mFirst;
    std::vector<std::unique_ptr<H5CssAnimatableSnapshot>> mSaved;
    size_t mCount = 0;
    size_t mConsumed = 0;
};

} // namespace tovri
