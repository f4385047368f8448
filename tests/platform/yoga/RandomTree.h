// Random trees from a fixed seed, described as plain records so that the same trees can be rebuilt anywhere.
#pragma once

#include "yoga/Yoga.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ygtest {

struct Rng {
    uint32_t state;
    // The odd factor gives different seeds different states. Adding 1 starts seed 0 at state 1;
    // from 0 the shifts below would produce nothing but zeros.
    explicit Rng(uint32_t seed) : state(seed * 2654435761u + 1u) {}
    // A xorshift step on 32-bit unsigned values, which wrap the same way on every platform, so a
    // seed gives the same sequence everywhere.
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Gives 0 to n - 1. n must be above zero, because it is the divisor.
    int below(int n) { return (int)(next() % (uint32_t)n); }
    // below(100) gives 0 to 99, so 0 percent never holds and 100 always does. Either way one
    // number is drawn.
    bool chance(int percent) { return below(100) < percent; }
};

// A length: unit 0 unset, 1 points, 2 percent, 3 auto.
struct Len {
    // With unit 0 buildTree calls no setter and Yoga's own default stays in force.
    int unit = 0;
    float value = 0;
};

struct NodeSpec {
    // Index of the parent in TreeSpec::nodes, always lower than the node's own; -1 marks the root.
    int parent = -1;
    // These hold the numeric values of Yoga's enums and are cast unchanged in buildTree, so they
    // depend on the numbering there: 4 is YGAlignStretch and 1 is YGAlignFlexStart.
    int flexDirection = 0, justify = 0, alignItems = 4, alignSelf = 0, alignContent = 1, wrap = 0;
    int positionType = 0, display = 0, overflow = 0;
    // NAN means not set: buildTree skips the setter and describe writes null.
    float grow = NAN, shrink = NAN, aspectRatio = NAN;
    Len basis{3, 0};
    Len width{3, 0}, height{3, 0}, minWidth, minHeight, maxWidth, maxHeight;
    // The index is the YGEdge value: 0 left, 1 top, 2 right, 3 bottom.
    Len margin[4], padding[4], position[4];
    float border[4] = {NAN, NAN, NAN, NAN};
    // Set only on nodes without children, as Yoga does not allow a measure function on a node that
    // has any.
    bool measure = false;
    float measureWidth = 0, measureHeight = 0;
};

struct TreeSpec {
    // Parents come before their children, which lets buildTree link every node in a single pass.
    std::vector<NodeSpec> nodes;
    float availableWidth = NAN, availableHeight = NAN;
};

// Percentages are multiples of 5 from 0 to 100, as below(21) ends at 20. Points are whole numbers
// from 0 to maxPoints inclusive. With unsetPercent at 0 the result always has a unit, though the
// draw for it is still made.
inline Len randomLen(Rng& r, int unsetPercent, int maxPoints, bool allowPercent) {
    Len l;
    if (r.chance(unsetPercent))
        return l;
    if (allowPercent && r.chance(25)) {
        l.unit = 2;
        l.value = (float)(5 * r.below(21));
        return l;
    }
    l.unit = 1;
    l.value = (float)r.below(maxPoints + 1);
    return l;
}

// Without wrap the trees stay single-line, where the reference kit's behaviour is plain flexbox.
inline TreeSpec randomTree(uint32_t seed, bool allowWrap = true) {
    // All draws come from this one generator, so their order is part of the result. Adding,
    // removing or moving a draw changes the trees that existing seeds produce.
    Rng r(seed);
    TreeSpec t;
    int count = 1 + r.below(12);
    for (int i = 0; i < count; ++i) {
        NodeSpec n;
        if (i > 0) {
            // Parents are earlier nodes without a measure function.
            for (int tries = 0; tries < 20; ++tries) {
                // Drawing below i picks an earlier node, which rules out cycles and keeps parents
                // ahead of children.
                int p = r.below(i);
                if (!t.nodes[(size_t)p].measure) {
                    n.parent = p;
                    break;
                }
            }
            if (n.parent < 0)
                break;
        }
        n.flexDirection = r.below(4);
        n.justify = r.below(6);
        // Stretch is listed twice and so comes up in two of six draws; 0, auto, is left out.
        static const int kAlignItems[] = {1, 2, 3, 4, 4, 5};
        n.alignItems = kAlignItems[r.below(6)];
        n.alignSelf = r.chance(70) ? 0 : r.below(6);
        n.alignContent = r.chance(50) ? 1 : r.below(8);
        // The draw above can give 0, auto, which is replaced by flex-start.
        if (n.alignContent == 0)
            n.alignContent = 1;
        n.wrap = r.chance(60) ? 0 : r.below(3);
        // The draws for wrap are made before this, whether or not it is allowed, so a seed gives
        // the same tree in both modes except for this field.
        if (!allowWrap)
            n.wrap = 0;
        // The root is never absolute, nor hidden by the next line. The test of i comes first, so
        // the root makes no draw for either.
        n.positionType = (i > 0 && r.chance(12)) ? 1 : 0;
        n.display = (i > 0 && r.chance(4)) ? 1 : 0;
        n.overflow = r.chance(80) ? 0 : r.below(3);
        if (r.chance(40))
            n.grow = (float)r.below(3);
        if (r.chance(40))
            n.shrink = (float)r.below(3);
        if (r.chance(5))
            n.aspectRatio = r.chance(50) ? 2.0f : 0.5f;
        if (r.chance(20)) {
            n.basis = randomLen(r, 0, 120, true);
        }
        if (i == 0) {
            // The root mostly gets a fixed size of 100 to 499 points, and otherwise stays auto.
            n.width = r.chance(85) ? Len{1, (float)(100 + r.below(400))} : Len{3, 0};
            n.height = r.chance(85) ? Len{1, (float)(100 + r.below(400))} : Len{3, 0};
        } else {
            if (r.chance(55))
                n.width = randomLen(r, 0, 150, true);
            if (r.chance(55))
                n.height = randomLen(r, 0, 150, true);
        }
        if (r.chance(12))
            n.minWidth = randomLen(r, 0, 120, true);
        if (r.chance(12))
            n.minHeight = randomLen(r, 0, 120, true);
        if (r.chance(12))
            n.maxWidth = randomLen(r, 0, 150, true);
        if (r.chance(12))
            n.maxHeight = randomLen(r, 0, 150, true);
        for (int e = 0; e < 4; ++e) {
            if (r.chance(20))
                n.margin[e] = randomLen(r, 0, 20, true);
            if (r.chance(20))
                n.padding[e] = randomLen(r, 0, 20, true);
            if (r.chance(10))
                n.border[e] = (float)r.below(6);
            // Offsets matter most to absolute nodes, so those get them far more often, at 45
            // percent for each edge against 8.
            if (r.chance(n.positionType == 1 ? 45 : 8))
                n.position[e] = randomLen(r, 0, 40, true);
        }
        t.nodes.push_back(n);
    }
    // Leaves may size themselves through a measure function.
    for (size_t i = 1; i < t.nodes.size(); ++i) {
        // This needs the finished list, because a node can gain children until the last one has
        // been placed. The loop begins at 1, so the root is never measured.
        bool leaf = true;
        for (const auto& o : t.nodes)
            if (o.parent == (int)i)
                leaf = false;
        if (leaf && r.chance(50)) {
            t.nodes[i].measure = true;
            t.nodes[i].measureWidth = (float)(1 + r.below(80));
            t.nodes[i].measureHeight = (float)(1 + r.below(60));
        }
    }
    // In the other cases both sizes stay NAN, which is how Yoga marks an undefined available size.
    if (r.chance(30)) {
        t.availableWidth = (float)(50 + r.below(500));
        t.availableHeight = (float)(50 + r.below(500));
    }
    return t;
}

// Returns the size stored in the spec and ignores the offered sizes and modes, so the answer can
// be larger than the space offered. It finds the spec through the node's context, which buildTree
// must have set.
inline YGSize fixedMeasure(YGNodeRef node, float, YGMeasureMode, float, YGMeasureMode) {
    const auto* spec = static_cast<const NodeSpec*>(YGNodeGetContext(node));
    return YGSize{spec->measureWidth, spec->measureHeight};
}

// Calls the one setter that fits the unit and none for unit 0. au may be null, as it is for the
// minimum and maximum sizes; auto is then ignored.
inline void applyLen(YGNodeRef n, const Len& l, void (*pt)(YGNodeRef, float), void (*pc)(YGNodeRef, float),
                     void (*au)(YGNodeRef)) {
    if (l.unit == 1)
        pt(n, l.value);
    else if (l.unit == 2)
        pc(n, l.value);
    else if (l.unit == 3 && au)
        au(n);
}

// Has no case for auto, and none is needed here: randomLen yields only unset, points and percent.
inline void applyEdge(YGNodeRef n, YGEdge e, const Len& l, void (*pt)(YGNodeRef, YGEdge, float),
                      void (*pc)(YGNodeRef, YGEdge, float)) {
    if (l.unit == 1)
        pt(n, e, l.value);
    else if (l.unit == 2)
        pc(n, e, l.value);
}

// Builds the tree; the returned vector holds every node (index 0 is the root).
inline std::vector<YGNodeRef> buildTree(const TreeSpec& t, YGConfigRef config) {
    std::vector<YGNodeRef> nodes;
    for (const auto& s : t.nodes) {
        YGNodeRef n = YGNodeNewWithConfig(config);
        // The node keeps a pointer into t.nodes, so the TreeSpec must outlive the nodes and its
        // vector must not grow or move meanwhile. The const_cast is there because the context is a
        // plain void pointer; fixedMeasure only reads through it.
        YGNodeSetContext(n, const_cast<NodeSpec*>(&s));
        YGNodeStyleSetFlexDirection(n, (YGFlexDirection)s.flexDirection);
        YGNodeStyleSetJustifyContent(n, (YGJustify)s.justify);
        YGNodeStyleSetAlignItems(n, (YGAlign)s.alignItems);
        YGNodeStyleSetAlignSelf(n, (YGAlign)s.alignSelf);
        YGNodeStyleSetAlignContent(n, (YGAlign)s.alignContent);
        YGNodeStyleSetFlexWrap(n, (YGWrap)s.wrap);
        YGNodeStyleSetPositionType(n, (YGPositionType)s.positionType);
        YGNodeStyleSetDisplay(n, (YGDisplay)s.display);
        YGNodeStyleSetOverflow(n, (YGOverflow)s.overflow);
        if (!std::isnan(s.grow))
            YGNodeStyleSetFlexGrow(n, s.grow);
        if (!std::isnan(s.shrink))
            YGNodeStyleSetFlexShrink(n, s.shrink);
        if (!std::isnan(s.aspectRatio))
            YGNodeStyleSetAspectRatio(n, s.aspectRatio);
        applyLen(n, s.basis, YGNodeStyleSetFlexBasis, YGNodeStyleSetFlexBasisPercent, YGNodeStyleSetFlexBasisAuto);
        applyLen(n, s.width, YGNodeStyleSetWidth, YGNodeStyleSetWidthPercent, YGNodeStyleSetWidthAuto);
        applyLen(n, s.height, YGNodeStyleSetHeight, YGNodeStyleSetHeightPercent, YGNodeStyleSetHeightAuto);
        applyLen(n, s.minWidth, YGNodeStyleSetMinWidth, YGNodeStyleSetMinWidthPercent, nullptr);
        applyLen(n, s.minHeight, YGNodeStyleSetMinHeight, YGNodeStyleSetMinHeightPercent, nullptr);
        applyLen(n, s.maxWidth, YGNodeStyleSetMaxWidth, YGNodeStyleSetMaxWidthPercent, nullptr);
        applyLen(n, s.maxHeight, YGNodeStyleSetMaxHeight, YGNodeStyleSetMaxHeightPercent, nullptr);
        for (int e = 0; e < 4; ++e) {
            applyEdge(n, (YGEdge)e, s.margin[e], YGNodeStyleSetMargin, YGNodeStyleSetMarginPercent);
            applyEdge(n, (YGEdge)e, s.padding[e], YGNodeStyleSetPadding, YGNodeStyleSetPaddingPercent);
            applyEdge(n, (YGEdge)e, s.position[e], YGNodeStyleSetPosition, YGNodeStyleSetPositionPercent);
            if (!std::isnan(s.border[e]))
                YGNodeStyleSetBorder(n, (YGEdge)e, s.border[e]);
        }
        if (s.measure)
            YGNodeSetMeasureFunc(n, fixedMeasure);
        // Inserting at the current child count appends, so siblings keep the order of the spec.
        // The parent already exists because its index is lower.
        if (s.parent >= 0)
            YGNodeInsertChild(nodes[(size_t)s.parent], n, YGNodeGetChildCount(nodes[(size_t)s.parent]));
        nodes.push_back(n);
    }
    // The caller takes over the nodes and has to free them.
    return nodes;
}

// Writes a JSON member with a comma after it, for example "w":[1,120], for 120 points. Another
// member must therefore follow.
inline void appendLen(std::string& out, const char* name, const Len& l) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "\"%s\":[%d,%g],", name, l.unit, (double)l.value);
    out += buf;
}

// JSON description of a tree, one object per node.
inline std::string describe(const TreeSpec& t) {
    std::string out = "{\"aw\":";
    char buf[96];
    // JSON has no NaN, so an unset value becomes null. Each result is a string of its own, which
    // lets several calls in one expression share buf.
    auto num = [&](float v) {
        if (std::isnan(v))
            return std::string("null");
        std::snprintf(buf, sizeof buf, "%g", (double)v);
        return std::string(buf);
    };
    out += num(t.availableWidth) + ",\"ah\":" + num(t.availableHeight) + ",\"nodes\":[";
    for (size_t i = 0; i < t.nodes.size(); ++i) {
        const auto& s = t.nodes[i];
        std::snprintf(buf, sizeof buf, "{\"p\":%d,\"fd\":%d,\"jc\":%d,\"ai\":%d,\"as\":%d,\"ac\":%d,", s.parent,
                      s.flexDirection, s.justify, s.alignItems, s.alignSelf, s.alignContent);
        out += buf;
        std::snprintf(buf, sizeof buf, "\"wr\":%d,\"pt\":%d,\"di\":%d,\"ov\":%d,", s.wrap, s.positionType, s.display,
                      s.overflow);
        out += buf;
        out += "\"gr\":" + num(s.grow) + ",\"sh\":" + num(s.shrink) + ",\"ar\":" + num(s.aspectRatio) + ",";
        appendLen(out, "fb", s.basis);
        appendLen(out, "w", s.width);
        appendLen(out, "h", s.height);
        appendLen(out, "minw", s.minWidth);
        appendLen(out, "minh", s.minHeight);
        appendLen(out, "maxw", s.maxWidth);
        appendLen(out, "maxh", s.maxHeight);
        for (int e = 0; e < 4; ++e) {
            std::string k = std::to_string(e);
            appendLen(out, ("m" + k).c_str(), s.margin[e]);
            appendLen(out, ("p" + k).c_str(), s.padding[e]);
            appendLen(out, ("pos" + k).c_str(), s.position[e]);
            // The comma is always right here, since the "me" member still follows after the last
            // edge.
            out += "\"b" + k + "\":" + num(s.border[e]) + ",";
        }
        out += "\"me\":" + std::string(s.measure ? "true" : "false") + ",\"mw\":" + num(s.measureWidth) +
               ",\"mh\":" + num(s.measureHeight) + "}";
        // A comma only goes between nodes, because JSON allows none before the closing bracket.
        if (i + 1 < t.nodes.size())
            out += ",";
    }
    out += "]}";
    return out;
}

} // namespace ygtest
