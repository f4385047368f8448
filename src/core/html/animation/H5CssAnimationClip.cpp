/*
 * Builds clips from keyframe rules, steps them through waiting, running, ended and done, and
 * writes their track values into the element through the style registry. The clip list keeps one
 * clip per animation, matched by index. A step first moves a clip's state, which may run an event
 * handler, and then applies its tracks; sampling applies the tracks alone. Since a handler can
 * rebuild or clear the list in mid-step, removed clips are parked until the outermost step ends,
 * and a generation count tells the running loop to stop.
 */
#include "core/html/animation/H5CssAnimationClip.h"

#include <algorithm>

#include "common/private/BxUtil.h"
#include "core/html/animation/H5CssStyleController.h"

namespace tovri {

float (*H5CssAnimationClock::engineTime)() = &bxutil::getTimeFromStart;
double (*H5CssAnimationClock::frameTime)() = &bxutil::getTime;

void H5CssAnimationClock::reset() {
    engineTime = &bxutil::getTimeFromStart;
    frameTime = &bxutil::getTime;
}

// Time zero of a clip is its construction; update and sample subtract this from the engine clock.
H5CssAnimationClip::H5CssAnimationClip() : mStartTime(H5CssAnimationClock::engineTime()) {}

H5CssAnimationClip::~H5CssAnimationClip() {
    for (auto& t : mTracks)
        delete t.second;
}

H5CssAnimationClip::TrackBase* H5CssAnimationClip::findTrack(const NameString& name) const {
    for (const auto& t : mTracks)
        if (t.first == name)
            return t.second;
    return nullptr;
}

void H5CssAnimationClip::create(H5CssAnimationClip& clip, const H5CssAnamationClipSelector& rule,
                                IH5AnimatedElement& element, const IH5AnimatableStyle& base,
                                const IH5AnimatableStyle& other) {
    const H5CssStyleController* registry = element.getStyleController();
    H5Style all = rule.getStyle(0.0f, 1.0f);
    H5Style first = rule.getStyle(0.0f, 0.0f);
    H5Style last = rule.getStyle(1.0f, 1.0f);
    // The name is set before the registry check, so a clip without a registry has no tracks but
    // still fires its events under its name.
    clip.mName = rule.getName();
    if (!registry)
        return;

    // Tracks in the order the properties first appear; each gets its frames at 0 and 1, from the rule or from the
    // registry's default text.
    for (const auto& decl : all.properties) {
        // Properties without a registry row are skipped, and one that already has a track is not
        // given its two end frames again.
        const H5CssStyleController::entry* e = registry->find(decl.first);
        if (!e || clip.findTrack(decl.first))
            continue;
        TrackBase* track = e->trackFactory(base, other);
        if (!track)
            continue;
        // From here the clip owns the track and deletes it in its destructor.
        clip.mTracks.emplace_back(decl.first, track);
        const H5PropertyValue* v0 = first.find(decl.first);
        const H5PropertyValue* v1 = last.find(decl.first);
        // Adding both ends gives every track the two frames getValue needs. A rule with only
        // opacity 0.3 at 0.5 yields "1" at 0, "1" at 1, then 0.3 at 0.5.
        track->addKeyFrame(&element, H5CssKeyFrameTime(0.0f), v0 ? v0->text : e->defaultText.getString());
        track->addKeyFrame(&element, H5CssKeyFrameTime(1.0f), v1 ? v1->text : e->defaultText.getString());
    }
    for (const auto& frame : rule.keyframes()) {
        float t = frame.time.mValue;
        // These two times were already filled through first and last; adding them here would
        // duplicate the end frames.
        if (t == 0.0f || t == 1.0f)
            continue;
        for (const auto& decl : frame.style.properties)
            if (TrackBase* track = clip.findTrack(decl.first))
                track->addKeyFrame(&element, frame.time, decl.second.text);
    }
    // The end frames were appended before the inner ones, while findKeyFrames walks the times in
    // rising order. The sort is stable, so frames with equal times keep their source order.
    for (auto& t : clip.mTracks)
        t.second->sort();
}

// With one move per call, a clip whose whole run passes between two steps still fires its start
// event on one step and its end event on a later one. The new state is stored before the handler
// runs, so a nested step does not fire the same event again.
int H5CssAnimationClip::updateState(float time, H5CssAnimation& animation, IH5AnimatedElement& element) {
    switch (mState) {
    case kWaiting:
        if (animation.isBegan(time)) {
            mState = kRunning;
            element.onAnimationstart(mName.c_str());
        }
        break;
    case kRunning:
        if (animation.isFinished(time)) {
            mState = kEnded;
            element.onAnimationend(mName.c_str());
        } else {
            int iteration = animation.getIteration(time);
            // mLastIteration starts at 0, so iteration 0 fires nothing. A jump from 1 to 4 between
            // two steps fires one event, not three.
            if (iteration != mLastIteration) {
                mLastIteration = iteration;
                element.onAnimationiteration(mName.c_str());
            }
        }
        break;
    case kEnded:
        mState = kDone;
        break;
    default:
        break;
    }
    return mState;
}

bool H5CssAnimationClip::update(float now, H5CssAnimation& animation, IH5AnimatedElement& element) {
    const float time = now - mStartTime;
    // Read before the state moves, so the step that goes from ended to done still applies the
    // tracks once more.
    const bool wasDone = mState == kDone;
    updateState(time, animation, element);
    return apply(time, wasDone, animation, element);
}

bool H5CssAnimationClip::sample(float now, H5CssAnimation& animation, IH5AnimatedElement& element) {
    return apply(now - mStartTime, mState == kDone, animation, element);
}

bool H5CssAnimationClip::apply(float time, bool wasDone, H5CssAnimation& animation, IH5AnimatedElement& element) {
    // A handler may have dropped this clip (and the animation it ran): touch neither.
    if (mRetired)
        return false;
    // Ended without a forwards fill: the end step gave the element its own values back; from then on they hold, and
    // later restyles and transitions change them.
    const int fill = animation.getFillMode();
    // 1 and 3 are the modes for which Track::getValue holds the last frame after the end, so only
    // they keep writing once the clip is done.
    if (wasDone && fill != 1 && fill != 3)
        return false;
    const H5CssStyleController* registry = element.getStyleController();
    if (!registry)
        return false;
    bool changed = false;
    for (auto& t : mTracks) {
        const H5CssStyleController::entry* e = registry->find(t.first);
        if (e && e->animationApplier(*t.second, time, animation, element))
            changed = true;
    }
    return changed;
}

H5CssAnimationClipArray::~H5CssAnimationClipArray() {
    for (H5CssAnimationClip* c : mClips)
        delete c;
    for (H5CssAnimationClip* c : mRetired)
        delete c;
}

// The generation changes even when the list is empty, so a running update notices any rebuild or
// clear.
void H5CssAnimationClipArray::retireAll() {
    ++mGeneration;
    // During a step one of these clips may be the caller further up the stack, so it is flagged
    // and parked rather than deleted; update frees it later.
    if (mStepping) {
        for (H5CssAnimationClip* c : mClips) {
            c->retire();
            mRetired.push_back(c);
        }
    } else {
        for (H5CssAnimationClip* c : mClips)
            delete c;
    }
    mClips.clear();
}

void H5CssAnimationClipArray::clear() {
    retireAll();
    // Nothing left to run: the owner needs no more frames for it.
    mActive = false;
    mFinished = true;
}

void H5CssAnimationClipArray::create(H5CssAnimationClipArray& clips, const H5CssAnimationArray& animations,
                                     const H5CssKeyFrameRules& rules, IH5AnimatedElement& element,
                                     const IH5AnimatableStyle& base, const IH5AnimatableStyle& other) {
    clips.retireAll();
    size_t n = animations.getAnimationCount();
    clips.mActive = false;
    // An empty list is finished at once; otherwise update works the flag out from the clip states.
    clips.mFinished = n == 0;
    clips.mClips.reserve(n);
    for (size_t i = 0; i < n; ++i)
        clips.mClips.push_back(new H5CssAnimationClip());
    static const H5CssAnamationClipSelector kEmptyRule;
    for (size_t i = 0; i < n; ++i) {
        auto it = rules.find(animations.getAnimation(i).getName());
        H5CssAnimationClip::create(*clips.mClips[i], it != rules.end() ? it->second : kEmptyRule, element, base, other);
    }
}

void H5CssAnimationClipArray::update(double, H5CssAnimationArray& animations, IH5AnimatedElement& element) {
    if (mClips.size() != animations.getAnimationCount())
        bx::debugBreak();
    mActive = false;
    mFinished = true;
    uint32_t generation = mGeneration;
    // A count rather than a flag, because a handler may start a nested step; only the outermost
    // one frees the parked clips.
    ++mStepping;
    size_t n = std::min(mClips.size(), animations.getAnimationCount());
    for (size_t i = 0; i < n; ++i) {
        H5CssAnimationClip* clip = mClips[i];
        bool changed = clip->update(H5CssAnimationClock::engineTime(), animations.getAnimation(i), element);
        // The old clip is still allocated here because it was parked, but mClips may hold other
        // clips, so the loop must not go on.
        if (generation != mGeneration) {
            // Rebuilt or cleared by a handler: the new clips start on the next step.
            mActive = mActive || changed;
            mFinished = mClips.empty();
            break;
        }
        mActive = mActive || changed;
        // Ended is not yet done, so the list stays unfinished for at least one more step after an
        // end event.
        mFinished = mFinished && clip->getState() == H5CssAnimationClip::kDone;
    }
    if (--mStepping == 0) {
        for (H5CssAnimationClip* c : mRetired)
            delete c;
        mRetired.clear();
    }
}

bool H5CssAnimationClipArray::sample(H5CssAnimationArray& animations, IH5AnimatedElement& element) {
    const size_t n = std::min(mClips.size(), animations.getAnimationCount());
    const float now = H5CssAnimationClock::engineTime();
    bool changed = false;
    // The call stands left of the ||, so every clip is sampled even after one has reported a
    // change. All of them use the same clock reading.
    for (size_t i = 0; i < n; ++i)
        changed = mClips[i]->sample(now, animations.getAnimation(i), element) || changed;
    return changed;
}

} // namespace tovri
