#pragma once
// Key-frame rules ("@keyframes" and "@animationclip"): the rule name and its key frames, each a key time and a
// declaration block, in the order of the source text.

#include <vector>

#include "common/private/stringT.h"
#include "core/html/css/H5CssAnimationValues.h"
#include "core/html/css/H5Style.h"

namespace tovri {

// A key position as a fraction of one iteration: "0%" is 0, "100%" is 1; not clamped.
class H5CssKeyFrameTime {
public:
    float mValue = 0.0f;

    H5CssKeyFrameTime() = default;
    H5CssKeyFrameTime(float value) : mValue(value) {}
    operator float() const { return mValue; }
    bool operator<(const H5CssKeyFrameTime& o) const { return mValue < o.mValue; }

    // "N%" gives N / 100; "from" and "to" (any case) give 0 and 1; anything else 0.
    static void create(H5CssKeyFrameTime& time, const stringT& text);
    // Looks the whole text up in the key-time keywords, ignoring case; on a match stores the canonical text.
    static bool resolve(stringT& canonical, const stringT& text);
};

// "from" → "0%", "to" → "100%".
extern const H5CssKeywordPair g_def_css_keyframe_time[];

class H5CssAnamationClipSelector {
public:
    class KeyFrame {
    public:
        H5CssKeyFrameTime time;
        H5Style style;

        KeyFrame() = default;
        KeyFrame(const KeyFrame& other) = default;
        KeyFrame& operator=(const KeyFrame& other) = default;

        const H5CssKeyFrameTime& getProgress() const { return time; }
        const H5Style& getStyle() const { return style; }

        // "selector { declarations }": the key time from the selector, the block from the declarations.
        static void create(KeyFrame& frame, const stringT& text, const char* baseUrl);
    };

    H5CssAnamationClipSelector() = default;

    // Reads "name { key frames }" (the text after the at-keyword); without a "{" the rule stays empty.
    static void create(H5CssAnamationClipSelector& rule, const stringT& text, const char* baseUrl);
    // Appends the key frames of a rule body; each frame ends at its first "}".
    static void create(std::vector<KeyFrame>& frames, const stringT& body, const char* baseUrl);

    const stringT& getName() const { return mName; }
    const std::vector<KeyFrame>& keyframes() const { return mKeyFrames; }
    // The blocks of every key frame whose time lies within [from, to], merged in source order.
    H5Style getStyle(float from, float to) const;
    // Whether every key frame declares the same set of properties as the first.
    bool isValid() const;

    // The key-frame text between the outer braces, trimmed, and the base URL its declarations resolve against.
    const stringT& getBody() const { return mBody; }
    const stringT& getBaseUrl() const { return mBaseUrl; }

private:
    stringT mName;
    std::vector<KeyFrame> mKeyFrames;
    stringT mBody;
    stringT mBaseUrl;
};

} // namespace tovri
