#pragma once
// One fuzz input through the animation value parsers and their arithmetic. The first byte picks the parser; the rest
// is the text. Results that must hold for any input (an eased value that is a number, a phase within [0, 1]) trap
// when broken. The answer the seed replay asserts: for a timing function its validity plus its eased value at 0.5 in
// thousandths (times 10); for an animation list the number of animations plus 1000 for each finished at 100 s; for a
// key-frame rule the number of key frames plus 1000 when valid.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzRepeat.h"
#include "core/html/animation/H5CssAnimation.h"
#include "core/html/css/H5CssAnamationClipSelector.h"
#include "core/html/css/H5NameConstants.h"

namespace tovri::fuzz {

inline void animationCheck(bool holds) {
    if (!holds)
        __builtin_trap();
}

inline size_t cssAnimationFuzzOne(const uint8_t* data, size_t size) {
    static const bool sInited = (NameString::init(), true);
    (void)sInited;
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view view(text);

    switch (selector % 3) {
    case 0: {
        H5CssAnimationTimeingFunction fn;
        H5CssAnimationTimeingFunction::createView(fn, view);
        const bool valid = H5CssAnimationTimeingFunction::isValidView(view);
        static const float kXs[] = {0.0f,         1e-7f, 0.01f, 0.25f, 0.5f, 0.75f,   0.99f,
                                    1.0f - 1e-7f, 1.0f,  -1.0f, 2.0f,  NAN,  INFINITY};
        for (float x : kXs) {
            const float t = fn.getTByX(x);
            animationCheck(t >= 0.0f && t <= 1.0f);
            const float y = fn.getYByX(x);
            animationCheck(y == y && y >= -1e-3f && y <= 1.0f + 1e-3f);
        }
        return (valid ? 1 : 0) + 10 * (size_t)std::lround(fn.getYByX(0.5f) * 1000.0f);
    }
    case 1: {
        // Eight "|"-separated texts: names, durations, timing functions, counts, delays, directions, play states,
        // fill modes.
        std::string parts[8];
        size_t k = 0;
        for (char c : text) {
            if (c == '|' && k < 7)
                ++k;
            else
                parts[k] += c;
        }
        H5CssAnimationArray list;
        H5CssAnimationArray::create(list, stringT(parts[0].c_str()), stringT(parts[1].c_str()),
                                    stringT(parts[2].c_str()), stringT(parts[3].c_str()), stringT(parts[4].c_str()),
                                    stringT(parts[5].c_str()), stringT(parts[6].c_str()), stringT(parts[7].c_str()));
        size_t answer = list.getAnimationCount();
        static const float kTimes[] = {-1.0f, 0.0f, 0.5f, 1.0f, 2.5f, 100.0f, 1e9f, 3e38f, NAN};
        for (size_t i = 0; i < list.getAnimationCount(); ++i) {
            H5CssAnimation& a = list.getAnimation(i);
            for (float t : kTimes) {
                const float phase = a.getPhase(t);
                animationCheck(phase >= 0.0f && phase <= 1.0f);
                const float alpha = a.getAlpha(phase, 0.0f, 1.0f);
                animationCheck(alpha >= 0.0f && alpha <= 1.0f);
                const float y = a.getYByX(alpha);
                animationCheck(y == y);
                (void)a.getIteration(t);
                (void)a.isBegan(t);
            }
            answer += a.isFinished(100.0f) ? 1000 : 0;
        }
        return answer;
    }
    default: {
        // With 0x30 both set the first line is repeated up to 64 KB before the rest (rarely: such a parse takes a
        // good part of a second under the sanitizers).
        const std::string rule = (selector & 0x30) == 0x30 ? amplified(text, 64 * 1024) : text;
        H5CssAnamationClipSelector clip;
        H5CssAnamationClipSelector::create(clip, stringT(rule.c_str()), (selector & 8) ? "http://host/" : nullptr);
        (void)clip.getStyle(0.0f, 1.0f);
        (void)clip.getStyle(0.0f, 0.0f);
        H5CssKeyFrameTime time;
        H5CssKeyFrameTime::create(time, stringT(text.c_str()));
        return clip.keyframes().size() + (clip.isValid() ? 1000 : 0);
    }
    }
}

} // namespace tovri::fuzz
