#pragma once
// A key-frame rule ("@keyframes" or "@animationclip") as the style-sheet parser hands it over: its name and the
// text of its key frames.

#include "common/private/stringT.h"

namespace tovri {

class H5CssAnamationClipSelector {
public:
    H5CssAnamationClipSelector() = default;

    // Reads "name { key frames }" (the text after the at-keyword); without a "{" the rule stays empty.
    static void create(H5CssAnamationClipSelector& rule, const stringT& text, const char* baseUrl);

    const stringT& getName() const { return mName; }
    // The key-frame text between the outer braces, trimmed, and the base URL its declarations resolve against.
    const stringT& getBody() const { return mBody; }
    const stringT& getBaseUrl() const { return mBaseUrl; }

private:
    stringT mName;
    stringT mBody;
    stringT mBaseUrl;
};

} // namespace tovri
