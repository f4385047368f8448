#pragma once
// What an iframe's document holds of its own while the iframe shows it: the iframe, the rules of the document's
// sheets (matched with its elements instead of the page's) and their media lists, answered at the frame's size.
// Held by the document node at the top of the frame's tree. View thread only.

#include <vector>

#include "core/helper/ReferrenceObject.h"
#include "core/html/style/H5MediaQuery.h"
#include "core/html/style/H5StyleSheet.h"

namespace tovri {

class H5Element;

struct H5FrameScope {
    H5FrameScope() { sheet.mediaSink = &media; }
    H5FrameScope(const H5FrameScope&) = delete;
    H5FrameScope& operator=(const H5FrameScope&) = delete;

    WeakPtr<H5Element> iframe;
    H5StyleSheet sheet;
    std::vector<ObjectPtr<H5MediaQueryList>> media;
    stringT text; // the sheet's text as last set
    int32_t width = -1, height = -1; // the size the media lists were last answered at
};

} // namespace tovri
