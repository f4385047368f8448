// Trees written as text, one node a line: "depth key value ...", keys named as the style properties
// ("m W H" a measured leaf of fixed size, "t W H" a text that narrows to the width it is given).
#pragma once

#include "yoga/Yoga.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ygtest {

// What one measured leaf reports to the layout. An "m" leaf has narrows false and keeps its width
// whatever it is offered; a "t" leaf has narrows true and treats width as its unlimited width.
struct TextLeaf {
    float width = 0, height = 0;
    bool narrows = false;
};

// Finds the leaf's sizes through the node's context, so apply sets the context together with this
// function. The height and its mode are ignored: a "t 150 10" measured within 100 reports 100 by
// 10, without growing taller as wrapped text would.
inline YGSize textLeafMeasure(YGNodeRef n, float w, YGMeasureMode wm, float, YGMeasureMode) {
    const auto* leaf = static_cast<const TextLeaf*>(YGNodeGetContext(n));
    float width = leaf->width;
    // The mode is tested first because w is no limit when the mode is undefined. At-most and exact
    // widths narrow the text alike, and a wider offer never stretches it.
    if (leaf->narrows && wm != YGMeasureModeUndefined && w < width)
        width = w;
    return YGSize{width, leaf->height};
}

// Owns the nodes and the leaves' sizes; nodes in build order, the root first.
class TextTree {
public:
    // Builds the tree in one pass, with stack holding the path from the root to the latest node.
    // After depths 0, 1, 2 a line of depth 1 cuts the path back to the root and becomes its second
    // child. The first line must be the one line of depth 0, and a line may be at most one deeper
    // than the line before it, or stack has no parent for it.
    explicit TextTree(const std::string& text) {
        std::istringstream lines(text);
        std::string line;
        std::vector<YGNodeRef> stack;
        while (std::getline(lines, line)) {
            std::istringstream in(line);
            size_t depth = 0;
            in >> depth;
            YGNodeRef n = YGNodeNew();
            std::string k, v;
            // Takes pairs until the line runs out. The stream goes along to apply because "m 40
            // 20" has a third token, which must be consumed before the next key is read.
            while (in >> k >> v)
                apply(n, k, v, in);
            stack.resize(depth);
            // Inserting at the current child count appends, so siblings keep the order of their
            // lines.
            if (depth > 0)
                YGNodeInsertChild(stack[depth - 1], n, YGNodeGetChildCount(stack[depth - 1]));
            stack.push_back(n);
            mNodes.push_back(n);
        }
    }
    ~TextTree() {
        // Freeing the root takes its attached descendants with it. This body runs before the
        // members are destroyed, so the leaves outlive the nodes that point at them.
        if (!mNodes.empty())
            YGNodeFreeRecursive(mNodes[0]);
    }
    // A copy would hold the same node pointers and free them a second time.
    TextTree(const TextTree&) = delete;
    TextTree& operator=(const TextTree&) = delete;

    // Needs a text of at least one line; node() below throws on an index out of range instead.
    YGNodeRef root() const { return mNodes[0]; }
    YGNodeRef node(size_t i) const { return mNodes.at(i); }
    // left top width height of every node, in build order.
    std::vector<float> layout() const {
        // Left and top are relative to the parent. Value k belongs to node k / 4, which the tests
        // use to name the node that differs.
        std::vector<float> out;
        for (YGNodeRef n : mNodes)
            out.insert(out.end(), {YGNodeLayoutGetLeft(n), YGNodeLayoutGetTop(n), YGNodeLayoutGetWidth(n),
                                   YGNodeLayoutGetHeight(n)});
        return out;
    }

private:
    using Set = void (*)(YGNodeRef, float);
    using SetEdge = void (*)(YGNodeRef, YGEdge, float);

    // Picks the setter by the last character. strtof stops at the percent sign, so "40%" hands 40
    // to the percent setter and "40" hands 40 to the point setter.
    static void length(YGNodeRef n, const std::string& v, Set pt, Set pc) {
        if (!v.empty() && v.back() == '%')
            pc(n, std::strtof(v.c_str(), nullptr));
        else
            pt(n, std::strtof(v.c_str(), nullptr));
    }
    static void edgeLength(YGNodeRef n, YGEdge e, const std::string& v, SetEdge pt, SetEdge pc) {
        if (!v.empty() && v.back() == '%')
            pc(n, e, std::strtof(v.c_str(), nullptr));
        else
            pt(n, e, std::strtof(v.c_str(), nullptr));
    }
    // Maps the capitalised end of a key to its edge. A suffix outside the map, such as the empty
    // one of a plain "margin", selects all edges.
    static YGEdge edgeOf(const std::string& s) {
        static const std::map<std::string, YGEdge> kEdges{
            {"Left", YGEdgeLeft}, {"Top", YGEdgeTop}, {"Right", YGEdgeRight}, {"Bottom", YGEdgeBottom}};
        auto it = kEdges.find(s);
        return it == kEdges.end() ? YGEdgeAll : it->second;
    }
    // An unknown word throws from at(), whereas the other keyword styles in apply fall back to the
    // last value of their chain.
    static YGAlign align(const std::string& v) {
        static const std::map<std::string, YGAlign> kAligns{
            {"auto", YGAlignAuto},        {"flex-start", YGAlignFlexStart}, {"center", YGAlignCenter},
            {"flex-end", YGAlignFlexEnd}, {"stretch", YGAlignStretch},      {"baseline", YGAlignBaseline},
            {"space-between", YGAlignSpaceBetween}, {"space-around", YGAlignSpaceAround}};
        return kAligns.at(v);
    }

    // Sets one style on n from a key and its value. f is parsed up front for the purely numeric
    // styles; for a word it is 0 and goes unused. Inset keys are capitalised, "left" to "Left", to
    // share edgeOf with keys such as "marginLeft".
    void apply(YGNodeRef n, const std::string& k, const std::string& v, std::istringstream& in) {
        float f = std::strtof(v.c_str(), nullptr);
        if (k == "flexDirection")
            YGNodeStyleSetFlexDirection(n, v == "row"              ? YGFlexDirectionRow
                                           : v == "row-reverse"    ? YGFlexDirectionRowReverse
                                           : v == "column-reverse" ? YGFlexDirectionColumnReverse
                                                                   : YGFlexDirectionColumn);
        else if (k == "justifyContent")
            YGNodeStyleSetJustifyContent(n, v == "center"          ? YGJustifyCenter
                                            : v == "flex-end"      ? YGJustifyFlexEnd
                                            : v == "space-between" ? YGJustifySpaceBetween
                                            : v == "space-around"  ? YGJustifySpaceAround
                                            : v == "space-evenly"  ? YGJustifySpaceEvenly
                                                                   : YGJustifyFlexStart);
        else if (k == "alignItems")
            YGNodeStyleSetAlignItems(n, align(v));
        else if (k == "alignSelf")
            YGNodeStyleSetAlignSelf(n, align(v));
        else if (k == "alignContent")
            YGNodeStyleSetAlignContent(n, align(v));
        else if (k == "flexWrap")
            YGNodeStyleSetFlexWrap(n, v == "wrap" ? YGWrapWrap : v == "wrap-reverse" ? YGWrapWrapReverse : YGWrapNoWrap);
        else if (k == "position")
            YGNodeStyleSetPositionType(n, v == "absolute" ? YGPositionTypeAbsolute : YGPositionTypeRelative);
        else if (k == "display")
            YGNodeStyleSetDisplay(n, v == "none" ? YGDisplayNone : YGDisplayFlex);
        else if (k == "overflow")
            YGNodeStyleSetOverflow(n, v == "hidden" ? YGOverflowHidden : v == "scroll" ? YGOverflowScroll : YGOverflowVisible);
        else if (k == "aspectRatio")
            YGNodeStyleSetAspectRatio(n, f);
        else if (k == "flexBasis")
            length(n, v, YGNodeStyleSetFlexBasis, YGNodeStyleSetFlexBasisPercent);
        else if (k == "flexGrow")
            YGNodeStyleSetFlexGrow(n, f);
        else if (k == "flexShrink")
            YGNodeStyleSetFlexShrink(n, f);
        else if (k == "width")
            length(n, v, YGNodeStyleSetWidth, YGNodeStyleSetWidthPercent);
        else if (k == "height")
            length(n, v, YGNodeStyleSetHeight, YGNodeStyleSetHeightPercent);
        else if (k == "minWidth")
            length(n, v, YGNodeStyleSetMinWidth, YGNodeStyleSetMinWidthPercent);
        else if (k == "minHeight")
            length(n, v, YGNodeStyleSetMinHeight, YGNodeStyleSetMinHeightPercent);
        else if (k == "maxWidth")
            length(n, v, YGNodeStyleSetMaxWidth, YGNodeStyleSetMaxWidthPercent);
        else if (k == "maxHeight")
            length(n, v, YGNodeStyleSetMaxHeight, YGNodeStyleSetMaxHeightPercent);
        else if (k == "left" || k == "top" || k == "right" || k == "bottom")
            edgeLength(n, edgeOf(std::string(1, (char)std::toupper(k[0])) + k.substr(1)), v, YGNodeStyleSetPosition,
                       YGNodeStyleSetPositionPercent);
        else if (k.rfind("margin", 0) == 0)
            edgeLength(n, edgeOf(k.substr(6)), v, YGNodeStyleSetMargin, YGNodeStyleSetMarginPercent);
        else if (k.rfind("padding", 0) == 0)
            edgeLength(n, edgeOf(k.substr(7)), v, YGNodeStyleSetPadding, YGNodeStyleSetPaddingPercent);
        else if (k.rfind("border", 0) == 0)
            YGNodeStyleSetBorder(n, edgeOf(k.substr(6)), f);
        else if (k == "m" || k == "t") {
            // The width came in as v; the height is the next token on the line and is read
            // straight into the stored leaf.
            mLeaves.push_back(TextLeaf{f, 0, k == "t"});
            in >> mLeaves.back().height;
            YGNodeSetContext(n, &mLeaves.back());
            YGNodeSetMeasureFunc(n, textLeafMeasure);
        } else {
            // Records a failure without stopping, so the rest of the tree is still built and
            // further unknown keys are reported too.
            ADD_FAILURE() << "unknown key " << k;
        }
    }

    // Build order is what lets an expected layout be matched to the lines of the text by position.
    std::vector<YGNodeRef> mNodes;
    std::deque<TextLeaf> mLeaves; // stable addresses: nodes point at their leaf
};

} // namespace ygtest
