#pragma once
// Running keyframe animations: a clip pairs one animation of an element with its keyframe rule and holds one track
// per animated property; the clip list steps an element's clips each frame, fires the animation events and writes the
// tracks' values into the element's computed style. View thread only.

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "bx/debug.h"
#include "common/private/StringHash.h"
#include "common/private/stringT.h"
#include "core/helper/NameString.h"
#include "core/html/animation/H5CssAnimatedElement.h"
#include "core/html/animation/H5CssAnimation.h"
#include "core/html/css/H5CssAnamationClipSelector.h"

namespace tovri {

// The clocks the animations read: the engine clock for clips, the frame clock for the start of transitions.
// Tests replace them with a clock of their own.
struct H5CssAnimationClock {
    static float (*engineTime)();
    static double (*frameTime)();
    // Back to bxutil::getTimeFromStart and bxutil::getTime.
    static void reset();
};

using H5CssKeyFrameRules = std::unordered_map<stringT, H5CssAnamationClipSelector, bxutil::StringHash>;

class H5CssAnimationClip {
public:
    class TrackBase {
    public:
        explicit TrackBase(const char* name) { mName.set(stringT(name)); }
        virtual ~TrackBase() = default;
        // Parses text as the property's value and appends the key frame.
        virtual void addKeyFrame(IH5AnimatedElement* element, const H5CssKeyFrameTime& time, const stringT& text) = 0;
        virtual void sort() = 0;
        virtual size_t keyFrameCount() const = 0;

        const NameString& getName() const { return mName; }

    private:
        NameString mName;
    };

    template <class T> struct KeyFrame {
        H5CssKeyFrameTime time;
        T value;
        bool operator<(const KeyFrame& o) const { return time < o.time; }
    };

    // How a key-frame text becomes a T: specialised with the value rows; false when the text gave a number that is
    // not finite, and the track then uses its row's default value.
    template <class T> struct Parser { static bool parse(T& out, IH5AnimatedElement* element, const stringT& text); };

    template <class T> class Track : public TrackBase {
    public:
        using Blend = T (*)(const T& from, const T& to, float progress);

        Track(const char* name, const T& base, const T& fallback) : TrackBase(name), mBase(base), mFallback(fallback) {}

        void addKeyFrame(IH5AnimatedElement* element, const H5CssKeyFrameTime& time, const stringT& text) override {
            KeyFrame<T> frame{time, T()};
            if (!Parser<T>::parse(frame.value, element, text))
                frame.value = mFallback;
            mKeyFrames.push_back(frame);
        }
        void sort() override { std::stable_sort(mKeyFrames.begin(), mKeyFrames.end()); }
        size_t keyFrameCount() const override { return mKeyFrames.size(); }

        const T& getBase() const { return mBase; }
        const std::vector<KeyFrame<T>>& keyFrames() const { return mKeyFrames; }

        // a = the last frame strictly before the phase (the first when none is), b the one after it.
        void findKeyFrames(float phase, int& a, int& b) const {
            int count = (int)mKeyFrames.size();
            a = 0, b = 1;
            for (int i = 0; i < count && phase > mKeyFrames[i].time.mValue; ++i) {
                a = i;
                b = i + 1 < count ? i + 1 : count - 1;
            }
        }

        // The value at a clip time: the eased blend of the two frames around the phase while running, else the
        // fill mode's frame or the base value.
        T getValue(float time, H5CssAnimation& animation, Blend blend) const {
            if (mKeyFrames.size() < 2) {
                bx::debugBreak();
                return mBase;
            }
            float phase = animation.getPhase(time);
            int a = 0, b = 1;
            findKeyFrames(phase, a, b);
            int fill = animation.getFillMode();
            if (animation.isBegan(time)) {
                if (!animation.isFinished(time)) {
                    float alpha = animation.getAlpha(phase, mKeyFrames[a].time, mKeyFrames[b].time);
                    return blend(mKeyFrames[a].value, mKeyFrames[b].value, animation.getYByX(alpha));
                }
                return fill == 1 || fill == 3 ? mKeyFrames.back().value : mBase;
            }
            return fill == 2 || fill == 3 ? mKeyFrames[a].value : mBase;
        }

    private:
        std::vector<KeyFrame<T>> mKeyFrames;
        T mBase;
        T mFallback;
    };

    enum State { kWaiting = 0, kRunning = 1, kEnded = 2, kDone = 3 };

    H5CssAnimationClip();
    virtual ~H5CssAnimationClip();
    H5CssAnimationClip(const H5CssAnimationClip&) = delete;
    H5CssAnimationClip& operator=(const H5CssAnimationClip&) = delete;

    // Fills a fresh clip from a rule: a frame at 0 and at 1 for every animated property (the registry's default
    // text where the rule has none), then the rule's other frames in source order.
    static void create(H5CssAnimationClip& clip, const H5CssAnamationClipSelector& rule, IH5AnimatedElement& element,
                       const IH5AnimatableStyle& base, const IH5AnimatableStyle& other);

    // One step at an engine-clock time; true when a track changed a value.
    bool update(float now, H5CssAnimation& animation, IH5AnimatedElement& element);
    // The values at an engine-clock time without a state move or an event (a layout read between two steps).
    bool sample(float now, H5CssAnimation& animation, IH5AnimatedElement& element);
    // At most one state move and one event; answers the state after the step.
    int updateState(float time, H5CssAnimation& animation, IH5AnimatedElement& element);

    const stringT& getName() const { return mName; }
    int getState() const { return mState; }
    float getStartTime() const { return mStartTime; }
    size_t trackCount() const { return mTracks.size(); }
    TrackBase* findTrack(const NameString& name) const;

    // A clip taken out of its list while it steps: it stops at the next check and is freed by the list.
    void retire() { mRetired = true; }
    bool isRetired() const { return mRetired; }

private:
    bool apply(float time, bool wasDone, H5CssAnimation& animation, IH5AnimatedElement& element);

    stringT mName;
    std::vector<std::pair<NameString, TrackBase*>> mTracks;
    int mLastIteration = 0;
    float mStartTime = 0.0f;
    int mState = kWaiting;
    bool mRetired = false;
};

// An element's running clips, clip i for animation i of its animation list.
class H5CssAnimationClipArray {
public:
    H5CssAnimationClipArray() = default;
    virtual ~H5CssAnimationClipArray();
    H5CssAnimationClipArray(const H5CssAnimationClipArray&) = delete;
    H5CssAnimationClipArray& operator=(const H5CssAnimationClipArray&) = delete;

    // Drops every clip and starts one per animation, from its rule or, without one, as a clip with an empty name
    // and no tracks that still fires its events.
    static void create(H5CssAnimationClipArray& clips, const H5CssAnimationArray& animations,
                       const H5CssKeyFrameRules& rules, IH5AnimatedElement& element, const IH5AnimatableStyle& base,
                       const IH5AnimatableStyle& other);

    // Steps every clip on the engine clock (the frame time is not read). A handler that rebuilds or clears the list
    // ends the step.
    void update(double frameTime, H5CssAnimationArray& animations, IH5AnimatedElement& element);
    // Writes every clip's values on the engine clock without moving a state or firing an event; the flags stay.
    bool sample(H5CssAnimationArray& animations, IH5AnimatedElement& element);
    // Drops every clip (also from inside a step).
    void clear();

    bool isActive() const { return mActive; }
    bool isFinished() const { return mFinished; }
    size_t size() const { return mClips.size(); }
    H5CssAnimationClip& getClip(size_t i) { return *mClips[i]; }

private:
    void retireAll();

    std::vector<H5CssAnimationClip*> mClips;
    std::vector<H5CssAnimationClip*> mRetired;
    uint32_t mGeneration = 0;
    int mStepping = 0;
    bool mActive = false;
    bool mFinished = false;
};

} // namespace tovri
