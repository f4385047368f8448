#pragma once
// What an inline root keeps of its inline formatting context between layouts. View thread only.

#include <vector>

#include "TwDrawTypes.h"
#include "core/html/flow/FlowInline.h"

namespace tovri {

class H5Element;

struct H5ElementTag::FlowState {
    std::vector<flow::InlineItem> items;
    std::vector<H5Element*> owners; // by item: the text node, inline box or atom
    flow::InlineResult result;
    float laidOutWidth = -1.0f; // the width result is of; negative: none
    bool itemsValid = false;
    // An inline box's line fragments, in its own box.
    std::vector<position> rects;
};

} // namespace tovri
