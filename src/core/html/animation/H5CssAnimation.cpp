#include "core/html/animation/H5CssAnimation.h"

#include <cmath>

namespace tovri {

using csstext::View;

namespace {

float sanitizedTime(View text) {
    float t = H5CssTime::fromView(text);
    return t > 0.0f ? t : 0.0f; // NaN too
}

// A delay may be negative (the run starts partway); only NaN becomes 0.
float sanitizedDelay(View text) {
    float t = H5CssTime::fromView(text);
    return t == t ? t : 0.0f;
}

// The pieces of the eight list texts as views in one vector: split at commas and blanks, empty pieces dropped; groups
// keep their separators (a double-quoted run, and for timing functions a parenthesised argument list).
struct ViewLists {
    std::vector<View, TwAllocator<View>> items;
    size_t begin[8] = {}, end[8] = {};
    void fill(size_t k, View text, View groups) {
        begin[k] = items.size();
        csstext::tokenize(text, ", \t\n", {}, groups, [&](View piece) { items.push_back(piece); });
        end[k] = items.size();
    }
    size_t count(size_t k) const { return end[k] - begin[k]; }
    // Entry i of list k grown to any length by its last entry.
    View at(size_t k, size_t i) const {
        if (count(k) == 0)
            return View();
        return items[i < count(k) ? begin[k] + i : end[k] - 1];
    }
};

} // namespace

void H5CssAnimation::createView(H5CssAnimation& a, View name, View duration, View timingFunction, View iterationCount,
                                View delay, View direction, View playState, View fillMode) {
    a.mName = fromView(name);
    a.mDuration.mValue = sanitizedTime(duration);
    H5CssAnimationTimeingFunction::createView(a.mTimingFunction, timingFunction);
    a.mIterationCount.mValue = H5CssAnimationIterationCount::countFromView(iterationCount);
    a.mDelay.mValue = sanitizedDelay(delay);
    a.mDirection.mValue = H5CssAnimationDirection::fromView(direction);
    a.mPlayState.mValue = H5CssAnimationPlayState::fromView(playState);
    a.mFillMode.mValue = H5CssAnimationFillMode::fromView(fillMode);
}

void H5CssAnimation::create(H5CssAnimation& a, const stringT& name, const stringT& duration,
                            const stringT& timingFunction, const stringT& iterationCount, const stringT& delay,
                            const stringT& direction, const stringT& playState, const stringT& fillMode) {
    createView(a, toView(name), toView(duration), toView(timingFunction), toView(iterationCount), toView(delay),
               toView(direction), toView(playState), toView(fillMode));
}

float H5CssAnimation::getPhase(float time) const {
    return mTimingFunction.getPhase(time, mDuration, mDelay, mIterationCount, mDirection);
}

int H5CssAnimation::getIteration(float time) const {
    float e = time - mDelay;
    if (!(e >= 0.0f) || !(mDuration > 0.0f))
        return 0;
    return csstext::truncToInt((double)e / (double)mDuration.mValue);
}

bool H5CssAnimation::isBegan(float time) const {
    return time - mDelay >= 0.0f;
}

bool H5CssAnimation::isFinished(float time) const {
    if (mIterationCount < 0)
        return false;
    float e = time - mDelay;
    if (!(e >= 0.0f))
        return false;
    // In double: a count near the int range times a duration stays exact enough and never overflows.
    return (double)e >= (double)(int)mIterationCount * (double)mDuration.mValue;
}

void H5CssAnimationArray::create(H5CssAnimationArray& list, const stringT& names, const stringT& durations,
                                 const stringT& timingFunctions, const stringT& iterationCounts, const stringT& delays,
                                 const stringT& directions, const stringT& playStates, const stringT& fillModes) {
    list.mAnimations.clear();
    ViewLists lists;
    lists.items.reserve(32);
    const stringT* texts[8] = {&names,  &durations,  &timingFunctions, &iterationCounts,
                               &delays, &directions, &playStates,      &fillModes};
    for (size_t k = 0; k < 8; ++k)
        lists.fill(k, toView(*texts[k]), k == 2 ? "(\"" : "\"");
    const size_t n = lists.count(0);
    list.mAnimations.resize(n);
    for (size_t i = 0; i < n; ++i)
        H5CssAnimation::createView(list.mAnimations[i], lists.at(0, i), lists.at(1, i), lists.at(2, i), lists.at(3, i),
                                   lists.at(4, i), lists.at(5, i), lists.at(6, i), lists.at(7, i));
}

stringVector H5CssAnimationArray::getAnimationName() const {
    stringVector names;
    names.reserve(mAnimations.size());
    for (const H5CssAnimation& a : mAnimations)
        names.push_back(a.getName());
    return names;
}

} // namespace tovri
