#pragma once
// What an inline root keeps of its inline formatting context between layouts. View thread only.

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TwDrawTypes.h"
#include "core/html/flow/FlowInline.h"
#include "yoga/Yoga.h"

namespace tovri {

class H5Element;

// Set by the layout walk when a float's place moved a cleared block or the height of the box that holds it: the
// frame lays out and walks again.
extern thread_local bool tFlowFloatsMoved;

// The block formatting contexts the layout walk of a standards-mode page is in, each with the floats placed in it so
// far (their margin boxes in its root's border box). Empty outside such a walk.
struct FlowFloat {
    position rect;
    uint8_t side = 0; // 1 left, 2 right
};
struct FlowContexts {
    struct Context {
        H5Element* root;
        size_t begin; // its first float
    };
    std::vector<Context> open;
    std::vector<FlowFloat> floats;
    bool active = false; // a standards-mode walk
};
extern thread_local FlowContexts tFlowContexts;

// Opens a context at root for the scope's life (nothing when the walk is not a standards-mode one).
class FlowContextScope {
public:
    explicit FlowContextScope(H5Element* root) {
        if (root && tFlowContexts.active) {
            tFlowContexts.open.push_back(FlowContexts::Context{root, tFlowContexts.floats.size()});
            mOpen = true;
        }
    }
    ~FlowContextScope() {
        if (mOpen) {
            tFlowContexts.floats.resize(tFlowContexts.open.back().begin);
            tFlowContexts.open.pop_back();
        }
    }
    FlowContextScope(const FlowContextScope&) = delete;
    FlowContextScope& operator=(const FlowContextScope&) = delete;

private:
    bool mOpen = false;
};

struct H5ElementTag::FlowState {
    std::vector<flow::InlineItem> items;
    std::vector<H5Element*> owners; // by item: the text node, inline box or atom
    // Absolute boxes in the inline content, each with the item it stands before.
    std::vector<std::pair<H5ElementTag*, uint32_t>> statics;
    flow::InlineResult result;
    float laidOutWidth = -1.0f; // the width result is of; negative: none
    bool itemsValid = false;
    // Counts the layouts of result; the one placed last, where and at what width; whether the items are text and
    // inline boxes only, none positioned (their places then follow from the lines alone).
    uint32_t version = 0, placedVersion = ~0u;
    point placedAt{NAN, NAN};
    float placedWidth = NAN;
    bool plain = false;
    // Gathered again after a change of styles (not of the content): result stands when the items and the
    // parameters it was laid out with are the same.
    bool recheck = false;
    flow::InlineParams params;
    // An inline box's line fragments, in its own box, and the line of each.
    std::vector<position> rects;
    std::vector<uint32_t> rectLines;
    // A block that holds blocks beside inline content: each run of that content is an anonymous block, a kit node
    // of its own among the blocks' nodes that measures the run's lines.
    struct Run;
    std::vector<std::unique_ptr<Run>> runs;
    // A list item's marker: its number among the items, its text ("\u2022 ", "3. "; empty: none) and, inside, where
    // the first line put it (as an item before its content).
    int ordinal = 1;
    std::string marker;
    bool markerInside = false;
    position markerRect;
    // An absolute box in inline content: where its line put it (its static position), in its parent's box.
    point staticPos;
    // A fixed box: its static position in the view, NAN on an axis that has an offset.
    point fixedStatic{NAN, NAN};
    // An absolute box laid out alone: the room its last layout was offered.
    float aloneWidth = NAN, aloneHeight = NAN, aloneRoom = NAN;
    // Floats: the side of a float (1 left, 2 right; it is laid out alone too), the side(s) a block clears (1 left,
    // 2 right, 3 both), the float's margin box in its parent, the room a cleared block moved down by, and whether
    // the box holds floats among its children.
    uint8_t floatSide = 0, clearSide = 0;
    bool hasFloats = false;
    position floatRect;
    float clearance = 0.0f;
    // The floats beside the lines, in the content's coordinates, and whether the walk set the box's min-height (to
    // hold the floats of its context or its list marker's line).
    std::vector<flow::Exclusion> exclusions;
    bool holdsHeight = false;
    // Whether the box's side margins were grown to stand beside floats (see avoidFloats).
    bool besideFloats = false;
    // An atom past the cut of its line's ellipsis: laid out, not drawn.
    bool cutHidden = false;
    // An inline box that runs right to left: its first line's piece is open on its left, its last one's on its
    // right.
    bool rtlEdges = false;
};

struct H5ElementTag::FlowState::Run {
    Run() = default;
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    // The box that holds the node may be going too: the node leaves it without marks.
    ~Run() {
        YGNodeDetachWithoutDirtying(node);
        YGNodeFree(node);
    }
    H5ElementTag* box = nullptr; // the block it is a run of
    int begin = 0, end = 0;      // the children it holds
    FlowState state;
    YGNodeRef node = nullptr;
};

} // namespace tovri
