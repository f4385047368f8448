/*
 * Builds an element's transitions from its style texts, steps them by frame time and starts them
 * around a style change. A TransitionScope walks the marked elements when it opens and again when
 * it closes, handing each its saved and its current style. H5CssTransitionArray::create turns
 * names into transitions through the style registry, and update then moves their states, fires
 * events and writes values through the same registry. An event handler may rebuild or clear the
 * list in the middle of a step, so dropped transitions are parked until the outermost step ends.
 */
#include "core/html/animation/H5CssTransition.h"

#include <cmath>

#include "core/html/animation/H5CssAnimationClip.h"
#include "core/html/animation/H5CssStyleController.h"
#include "core/html/css/H5CssText.h"

namespace tovri {

namespace {

using csstext::View;

// The pieces of a list text; the first 16 without allocating.
class Pieces {
public:
    void push_back(View v) {
        if (mCount < kInline)
            mInline[mCount] = v;
        else
            mMore.push_back(v);
        ++mCount;
    }
    size_t size() const { return mCount; }
    View operator[](size_t i) const { return i < kInline ? mInline[i] : mMore[i - kInline]; }

private:
    static constexpr size_t kInline = 16;
    View mInline[kInline];
    std::vector<View, TwAllocator<View>> mMore;
    size_t mCount = 0;
};

void splitPieces(View text, View separators, View groups, Pieces& out) {
    csstext::tokenize(text, separators, {}, groups, [&](View piece) { out.push_back(piece); });
}

// A list shorter than the names yields an empty view here; its entries are not repeated from the
// start.
View pieceAt(const Pieces& list, size_t i) {
    return i < list.size() ? list[i] : View();
}

// A time of the list: non-finite texts ("1e999s") count as 0 s, so that every transition ends.
float listTime(View text, bool allowNegative) {
    // A negative delay is kept and starts the transition part way: with -1s and a duration of 3s
    // it is 1 s in at time 0 and ends at time 2.
    float t = H5CssTime::fromView(text);
    if (!std::isfinite(t) || (!allowNegative && t < 0.0f))
        return 0.0f;
    return t;
}

} // namespace

H5CssTransitionBase::H5CssTransitionBase() {
    static const NameString kNone = [] {
        NameString n;
        n.set(stringT("none"));
        return n;
    }();
    mProperty = kNone;
    H5CssAnimationTimeingFunction::createView(mTimingFunction, "ease");
}

float H5CssTransitionBase::getPhase(float time) const {
    return mTimingFunction.getPhase(time, mDuration, mDelay, 1, H5CssAnimationDirection(0));
}

// One call makes at most one state move. Even with zero delay and duration it takes three steps to
// reach kDone: the start event, the end event, then a last move without an event, each still going
// on to apply.
bool H5CssTransitionBase::update(float time, IH5AnimatedElement& element) {
    // The state moves before its event: a layout read inside the handler samples the new state.
    switch (mState) {
    case kWaiting:
        if (time - mDelay >= 0.0f) {
            mState = kRunning;
            element.onTransitionstart(mProperty.c_str());
        }
        break;
    case kRunning:
        if (time - mDelay >= mDuration) {
            mState = kEnded;
            element.onTransitionend(mProperty.c_str());
        }
        break;
    case kEnded:
        mState = kDone;
        break;
    default:
        return false;
    }
    return apply(time, element);
}

bool H5CssTransitionBase::sample(float time, IH5AnimatedElement& element) {
    return mState != kDone && apply(time, element);
}

bool H5CssTransitionBase::apply(float time, IH5AnimatedElement& element) {
    // A handler run by update may have dropped this transition. The object is still alive then,
    // but its write would land on top of whatever the handler set.
    if (mRetired)
        return false;
    const H5CssStyleController* registry = element.getStyleController();
    const H5CssStyleController::entry* e = registry ? registry->find(mProperty) : nullptr;
    return e && e->transitionApplier(*this, time, element);
}

H5CssTransitionArray::~H5CssTransitionArray() {
    for (auto& t : mTransitions)
        delete t.second;
    for (H5CssTransitionBase* t : mRetired)
        delete t;
}

H5CssTransitionBase* H5CssTransitionArray::find(std::string_view name) const {
    for (const auto& t : mTransitions)
        if (toView(t.first) == name)
            return t.second;
    return nullptr;
}

// The new generation tells a running update that its list has changed. Inside a step the
// transition being updated is still in use up the call stack, so it is parked in mRetired instead
// of deleted.
void H5CssTransitionArray::retireAll() {
    ++mGeneration;
    for (auto& t : mTransitions) {
        if (mStepping) {
            t.second->mRetired = true;
            mRetired.push_back(t.second);
        } else {
            delete t.second;
        }
    }
    mTransitions.clear();
}

// Unlike create, this reports the list as finished; the start time is left alone.
void H5CssTransitionArray::clear() {
    retireAll();
    // Nothing left to run: the owner needs no more frames for it.
    mActive = false;
    mFinished = true;
}

void H5CssTransitionArray::create(H5CssTransitionArray& list, const stringT& names, const stringT& durations,
                                  const stringT& timingFunctions, const stringT& delays, IH5AnimatedElement& element,
                                  const IH5AnimatableStyle& from, const IH5AnimatableStyle& to) {
    list.retireAll();
    list.mActive = false;
    list.mFinished = false;

    Pieces nameList, durationList, timingList, delayList;
    splitPieces(toView(names), " \t\n", "\"", nameList);
    splitPieces(toView(durations), " \t\n", "\"", durationList);
    splitPieces(toView(delays), " \t\n", "\"", delayList);
    splitPieces(toView(timingFunctions), " \t\n,", "(", timingList);

    const H5CssStyleController* registry = element.getStyleController();
    for (size_t i = 0; i < nameList.size(); ++i) {
        View name = nameList[i];
        const H5CssStyleController::entry* e = registry ? registry->findByText(name) : nullptr;
        // A skipped name still uses up its position: for names "x width" and durations "1s 2s",
        // width gets 2s even when x is unknown.
        if (e && !list.find(name)) {
            if (H5CssTransitionBase* t = e->transitionFactory(from, to)) {
                t->mProperty = e->propertyName;
                t->mDuration.mValue = listTime(pieceAt(durationList, i), false);
                View fn = pieceAt(timingList, i);
                H5CssAnimationTimeingFunction::createView(t->mTimingFunction, fn.empty() ? View("ease") : fn);
                t->mDelay.mValue = listTime(pieceAt(delayList, i), true);
                // With both at 0, getValue sees the transition as finished from time 0 and returns
                // mTo on the first step.
                if (t->mJump)
                    t->mDuration.mValue = 0.0f, t->mDelay.mValue = 0.0f;
                list.mTransitions.emplace_back(fromView(name), t);
            }
        }
        list.mStartTime = H5CssAnimationClock::frameTime();
    }
}

void H5CssTransitionArray::update(double frameTime, IH5AnimatedElement& element) {
    mActive = false;
    mFinished = true;
    uint32_t generation = mGeneration;
    ++mStepping;
    // The subtraction is done in double: near 100000 s a float only resolves about 0.008 s, too
    // coarse for frame steps.
    float time = (float)(frameTime - mStartTime);
    for (size_t i = 0; i < mTransitions.size(); ++i) {
        H5CssTransitionBase* t = mTransitions[i].second;
        bool changed = t->update(time, element);
        mActive = mActive || changed;
        if (generation != mGeneration) {
            // Rebuilt or cleared by a handler: the new transitions start on the next step.
            mFinished = mTransitions.empty();
            break;
        }
        mFinished = mFinished && t->mState == H5CssTransitionBase::kDone;
    }
    // A nested step leaves the parked transitions alone, since an outer step may still be using
    // one of them.
    if (--mStepping == 0) {
        for (H5CssTransitionBase* t : mRetired)
            delete t;
        mRetired.clear();
    }
}

bool H5CssTransitionArray::sample(double frameTime, IH5AnimatedElement& element) {
    const float time = (float)(frameTime - mStartTime);
    bool changed = false;
    // The sample call stands left of the || so that every transition writes its value, even after
    // one has reported a change.
    for (size_t i = 0; i < mTransitions.size(); ++i)
        changed = mTransitions[i].second->sample(time, element) || changed;
    return changed;
}

TransitionScope::TransitionScope(IH5AnimatedElement* element) : mRoot(element) {
    if (element && element->hasTransitionMark())
        saveTransitionFrom(element);
}

TransitionScope::~TransitionScope() {
    if (mRoot && savedCount() > 0)
        destructTransitionScope(mRoot);
}

// Saves in pre-order: entry 0 goes to mFirst and entry n to mSaved[n - 1]. No element is stored
// beside its style, so the closing walk must meet the same marked children in the same order.
void TransitionScope::saveTransitionFrom(IH5AnimatedElement* element) {
    if (mCount == 0)
        mFirst.capture(element->animatableStyle());
    else
        mSaved.push_back(std::make_unique<H5CssAnimatableSnapshot>(element->animatableStyle()));
    ++mCount;
    size_t n = element->animatedChildCount();
    for (size_t i = 0; i < n; ++i) {
        IH5AnimatedElement* child = element->animatedChild(i);
        if (child && child->hasTransitionMark())
            saveTransitionFrom(child);
    }
}

void TransitionScope::destructTransitionScope(IH5AnimatedElement* element) {
    if (mConsumed >= mCount)
        return;
    if (mConsumed == 0) {
        ++mConsumed;
        element->parseTransition(mFirst, element->animatableStyle());
    } else {
        // mConsumed counts mFirst too, so the value 1 takes mSaved[0] and then becomes 2. It moves
        // on before parseTransition runs.
        std::unique_ptr<H5CssAnimatableSnapshot> from = std::move(mSaved[mConsumed++ - 1]);
        element->parseTransition(*from, element->animatableStyle());
    }
    size_t n = element->animatedChildCount();
    for (size_t i = 0; i < n && mConsumed < mCount; ++i) {
        IH5AnimatedElement* child = element->animatedChild(i);
        if (child && child->hasTransitionMark())
            destructTransitionScope(child);
    }
}

} // namespace tovri
