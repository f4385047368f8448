/*
 * Turns the texts of the animation properties into a list with one animation per name, and answers
 * for a given time how far an animation has come. The list's create splits each text into views
 * and passes matching entries to createView, which parses them into typed values. Times passed to
 * the queries share the delay's unit and starting point.
 */
#include "core/html/H5CssAnimation.h"

#include <cmath>

namespace tovri {

using csstext::View;

namespace {

float sanitizedTime(View text) {
    float t = H5CssTime::fromView(text);
    return t > 0.0f ? t : 0.0f; // NaN too
}

// The pieces of a list text as views: split at commas and blanks, empty pieces dropped; groups keep their
// separators (a double-quoted run, and for timing functions a parenthesised argument list).
struct ViewList {
    // The pieces point into the text given to fill, which must outlive them.
    std::vector<View, TwAllocator<View>> items;
    void fill(View text, View groups) {
        items.clear();
        csstext::tokenize(text, ", \t\n", {}, groups, [&](View piece) { items.push_back(piece); });
    }
    // Entry i of the list grown to any length by its last entry.
    View at(size_t i) const {
        // With no entries the property is parsed from an empty text. Otherwise "1s, 2s" gives a
        // third animation 2s.
        if (items.empty())
            return View();
        return i < items.size() ? items[i] : items.back();
    }
};

} // namespace

void H5CssAnimation::createView(H5CssAnimation& a, View name, View duration, View timingFunction, View iterationCount,
                                View delay, View direction, View playState, View fillMode) {
    a.mName = fromView(name);
    a.mDuration.mValue = sanitizedTime(duration);
    H5CssAnimationTimeingFunction::createView(a.mTimingFunction, timingFunction);
    a.mIterationCount.mValue = H5CssAnimationIterationCount::countFromView(iterationCount);
    a.mDelay.mValue = sanitizedTime(delay);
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

// Counts from 0 and is not capped by the iteration count: with delay 1 and duration 2, time 6
// gives 5 / 2, so 2. The negated tests also send NaN to 0, and a zero duration never reaches the
// division.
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
    // A negative count stands for endless repetition. Otherwise delay 1, duration 2 and count 3
    // finish at time 7, and a zero duration finishes as soon as the delay is over.
    if (mIterationCount < 0)
        return false;
    float e = time - mDelay;
    if (!(e >= 0.0f))
        return false;
    // In double: a count near the int range times a duration stays exact enough and never overflows.
    return (double)e >= (double)(int)mIterationCount * (double)mDuration.mValue;
}

// Pads a short list with copies of its last entry, or with empty texts when it has none; a longer
// list is not cut.
void extend(stringVector& list, size_t n) {
    if (list.size() >= n)
        return;
    stringT last = list.empty() ? stringT() : list.back();
    list.resize(n, last);
}

void H5CssAnimationArray::create(H5CssAnimationArray& list, const stringT& names, const stringT& durations,
                                 const stringT& timingFunctions, const stringT& iterationCounts, const stringT& delays,
                                 const stringT& directions, const stringT& playStates, const stringT& fillModes) {
    // Cleared first, so a text without names leaves no animations from an earlier call.
    list.mAnimations.clear();
    ViewList nameList;
    nameList.fill(toView(names), "\"");
    if (nameList.items.empty())
        return;
    // The order of texts fixes the index of each list and must match the arguments passed to
    // createView below.
    ViewList lists[7];
    const stringT* texts[7] = {&durations,  &timingFunctions, &iterationCounts, &delays,
                               &directions, &playStates,      &fillModes};
    // Index 1 is the timing functions. Grouping at "(" keeps "cubic-bezier(0.1, 0.7, 1, 1)" in one
    // piece, where its commas would otherwise split it.
    for (int k = 0; k < 7; ++k)
        lists[k].fill(toView(*texts[k]), k == 1 ? "(\"" : "\"");
    list.mAnimations.resize(nameList.items.size());
    for (size_t i = 0; i < nameList.items.size(); ++i)
        H5CssAnimation::createView(list.mAnimations[i], nameList.items[i], lists[0].at(i), lists[1].at(i),
                                   lists[2].at(i), lists[3].at(i), lists[4].at(i), lists[5].at(i), lists[6].at(i));
}

// Names come in list order, with duplicates kept.
stringVector H5CssAnimationArray::getAnimationName() const {
    stringVector names;
    names.reserve(mAnimations.size());
    for (const H5CssAnimation& a : mAnimations)
        names.push_back(a.getName());
    return names;
}

} // namespace tovri
