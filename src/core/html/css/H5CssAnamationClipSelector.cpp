/*
 * Reads key-frame rules in three nested steps: the rule text splits into a name and a body, the
 * body into frames, and each frame into a key time and a declaration block that H5Style parses.
 * Text without the expected braces raises no error; reading stops and keeps what it has so far.
 * getStyle and isValid then work on the stored frames in source order.
 */
#include "core/html/css/H5CssAnamationClipSelector.h"

#include <string_view>

#include "core/html/css/H5CssString.h"
#include "core/html/css/H5CssText.h"

namespace tovri {

using csstext::equalsNoCase;
using csstext::View;

// The null row ends both loops that walk this table, so it must stay last.
const H5CssKeywordPair g_def_css_keyframe_time[] = {
    {"from", "0%"},
    {"to", "100%"},
    {nullptr, nullptr},
};

namespace {

// A keyword is replaced by its percentage and read once more with the lookup off, so "to" becomes
// "100%" and then 1. The text must already be trimmed: "50% " does not end in a percent sign and
// gives 0.
void timeFromView(H5CssKeyFrameTime& time, View text, bool resolveKeywords) {
    if (!text.empty() && text.back() == '%') {
        time.mValue = (float)csstext::leadingDouble(text.substr(0, text.size() - 1)) / 100.0f;
        return;
    }
    if (resolveKeywords)
        for (const H5CssKeywordPair* k = g_def_css_keyframe_time; k->keyword; ++k)
            if (equalsNoCase(text, k->keyword)) {
                timeFromView(time, k->canonical, false);
                return;
            }
    time.mValue = 0.0f;
}

// "head { body }": the trimmed text before the first "{" and between it and the last "}" (to the end when no "}"
// follows it); false when there is no "{".
bool splitBlock(View text, View& head, View& body) {
    size_t open = text.find('{');
    if (open == View::npos)
        return false;
    // Taking the last "}" keeps inner blocks whole: "a { from { x } to { y } }" gives the body
    // "from { x } to { y }".
    size_t close = text.rfind('}');
    head = csstext::trim(text.substr(0, open));
    body = csstext::trim(close != View::npos && close > open ? text.substr(open + 1, close - open - 1)
                                                             : text.substr(open + 1));
    return true;
}

} // namespace

void H5CssKeyFrameTime::create(H5CssKeyFrameTime& time, const stringT& text) {
    timeFromView(time, toView(text), true);
}

bool H5CssKeyFrameTime::resolve(stringT& canonical, const stringT& text) {
    for (const H5CssKeywordPair* k = g_def_css_keyframe_time; k->keyword; ++k)
        if (equalsNoCase(toView(text), k->keyword)) {
            canonical = k->canonical;
            return true;
        }
    return false;
}

void H5CssAnamationClipSelector::KeyFrame::create(KeyFrame& frame, const stringT& textIn, const char* baseUrl) {
    View selector, declarations;
    if (!splitBlock(toView(textIn), selector, declarations))
        return;
    timeFromView(frame.time, selector, true);
    // The view ends inside a longer text without a terminator, so a copy is needed for c_str.
    stringT declText(declarations.data(), (unsigned)declarations.size());
    frame.style.parse(declText.c_str(), baseUrl);
}

void H5CssAnamationClipSelector::create(std::vector<KeyFrame>& frames, const stringT& bodyIn, const char* baseUrl) {
    View body = toView(bodyIn);
    size_t pos = csstext::skipBlanks(body, 0);
    while (pos < body.size()) {
        size_t open = body.find('{', pos);
        size_t close = body.find('}', pos);
        // An unfinished frame ends the reading; the frames added before it stay.
        if (open == View::npos || close == View::npos)
            return;
        frames.emplace_back();
        KeyFrame::create(frames.back(), stringT(body.data() + pos, (unsigned)(close + 1 - pos)), baseUrl);
        pos = csstext::skipBlanks(body, close + 1);
    }
}

void H5CssAnamationClipSelector::create(H5CssAnamationClipSelector& rule, const stringT& text, const char* baseUrl) {
    rule.mName.clear();
    rule.mKeyFrames.clear();
    rule.mBody.clear();
    rule.mBaseUrl = baseUrl ? baseUrl : "";
    View name, body;
    if (!splitBlock(toView(text), name, body))
        return;
    rule.mName.assign(name.data(), name.size());
    rule.mBody.assign(body.data(), body.size());
    create(rule.mKeyFrames, rule.mBody, baseUrl);
}

// Both ends count, so getStyle(0.5, 1) takes the frames "50%" and "to".
H5Style H5CssAnamationClipSelector::getStyle(float from, float to) const {
    H5Style merged;
    for (const KeyFrame& frame : mKeyFrames) {
        float t = frame.time;
        if (from <= t && t <= to)
            merged.combine(frame.style);
    }
    return merged;
}

bool H5CssAnamationClipSelector::isValid() const {
    if (mKeyFrames.empty())
        return true;
    const H5Style& first = mKeyFrames.front().style;
    // The first frame is checked against itself too, which is how an empty value in it is caught.
    // Equal counts plus every name found make the sets equal without a reverse check.
    for (const KeyFrame& frame : mKeyFrames) {
        if (frame.style.size() != first.size())
            return false;
        for (const auto& entry : first.properties) {
            const H5PropertyValue* v = frame.style.find(entry.first);
            if (!v || v->text.empty())
                return false;
        }
    }
    return true;
}

} // namespace tovri
