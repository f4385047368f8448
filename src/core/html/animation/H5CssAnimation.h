#pragma once
// One keyframe animation as its properties declare it, with its time arithmetic, and the list of an element's
// animations built from the eight "animation-*" texts.

#include <cstddef>

#include "core/html/css/H5CssAnimationValues.h"
#include "core/html/css/H5CssString.h"
#include "core/html/css/H5CssValues.h"

namespace tovri {

class H5CssAnimation {
public:
    H5CssAnimation() = default;
    H5CssAnimation(const H5CssAnimation&) = default;
    H5CssAnimation& operator=(const H5CssAnimation&) = default;

    // Copies the name and parses each other text with its value class; a duration or delay that is negative or
    // NaN becomes 0.
    static void create(H5CssAnimation& a, const stringT& name, const stringT& duration, const stringT& timingFunction,
                       const stringT& iterationCount, const stringT& delay, const stringT& direction,
                       const stringT& playState, const stringT& fillMode);
    static void createView(H5CssAnimation& a, std::string_view name, std::string_view duration,
                           std::string_view timingFunction, std::string_view iterationCount, std::string_view delay,
                           std::string_view direction, std::string_view playState, std::string_view fillMode);

    const stringT& getName() const { return mName; }
    const H5CssTime& getDuration() const { return mDuration; }
    const H5CssTime& getDelay() const { return mDelay; }
    H5CssAnimationTimeingFunction& getTimingFunction() { return mTimingFunction; }
    const H5CssAnimationTimeingFunction& getTimingFunction() const { return mTimingFunction; }
    const H5CssAnimationIterationCount& getIterationCount() const { return mIterationCount; }
    const H5CssAnimationDirection& getDirection() const { return mDirection; }
    const H5CssAnimationPlayState& getPlayState() const { return mPlayState; }
    const H5CssAnimationFillMode& getFillMode() const { return mFillMode; }

    float getYByX(float x) { return mTimingFunction.getYByX(x); }
    float getAlpha(float phase, float from, float to) const { return mTimingFunction.getAlpha(phase, from, to); }

    // Times are seconds since the clip started.
    float getPhase(float time) const;
    int getIteration(float time) const;
    bool isBegan(float time) const;
    bool isFinished(float time) const;

private:
    stringT mName;
    H5CssTime mDuration;
    H5CssAnimationTimeingFunction mTimingFunction;
    H5CssAnimationIterationCount mIterationCount;
    H5CssTime mDelay;
    H5CssAnimationDirection mDirection;
    H5CssAnimationPlayState mPlayState;
    H5CssAnimationFillMode mFillMode;
};

// Grows a list to n entries by repeating its last entry (empty entries when it is empty); longer lists stay.
template <class Vec> void extend(Vec& list, size_t n) {
    if (list.size() >= n)
        return;
    typename Vec::value_type last = list.empty() ? typename Vec::value_type() : list.back();
    list.resize(n, last);
}

// An element's animations, one per name, in the order of the names.
class H5CssAnimationArray {
public:
    // Splits each text into its entries (commas and blanks; timing functions keep their parenthesised arguments);
    // the shorter lists repeat their last entry, entries past the number of names are ignored.
    static void create(H5CssAnimationArray& list, const stringT& names, const stringT& durations,
                       const stringT& timingFunctions, const stringT& iterationCounts, const stringT& delays,
                       const stringT& directions, const stringT& playStates, const stringT& fillModes);

    size_t getAnimationCount() const { return mAnimations.size(); }
    H5CssAnimation& getAnimation(size_t i) { return mAnimations[i]; }
    const H5CssAnimation& getAnimation(size_t i) const { return mAnimations[i]; }
    stringVector getAnimationName() const;

private:
    std::vector<H5CssAnimation, TwAllocator<H5CssAnimation>> mAnimations;
};

} // namespace tovri
