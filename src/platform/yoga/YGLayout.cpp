// The flexible-box layout pass: sizes every node of a tree, positions its children, rounds to the pixel grid.
#include "yoga/YGNode.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/private/StackSegment.h"

namespace {

enum Flow : uint8_t { kFlowNone, kFlowItem, kFlowAbsolute };
enum PhysEdge { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };

constexpr float kEpsilon = 0.0001f;

// Each layout pass gets a number of its own; trees on different threads run passes side by side.
std::atomic<uint32_t> gPassCounter{0};
thread_local uint32_t gGeneration = 0;

struct Line {
    size_t start;
    size_t end;
    int items;
    float mainUsed;
    float innerMain;
    float cross;
    float maxAscent;
    float free;
    float lead;
    float between;
    float perAuto;
};

// Set when the last measurement took a size offered without looking inside.
thread_local bool tPlaceholder = false;

// Every container layout gets a number; a box's calls are told apart by the layout of its owner that made them.
thread_local uint64_t tLayoutCounter = 0;
thread_local uint64_t tLayoutId = 0;

// Lines of all containers being laid out, as a stack: a container's lines sit above its ancestors'.
thread_local std::vector<Line> tLines;

inline bool defined(float v) {
    return !std::isnan(v);
}

inline bool near(float a, float b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) < kEpsilon;
}

inline bool isRow(YGFlexDirection d) {
    return d == YGFlexDirectionRow || d == YGFlexDirectionRowReverse;
}

inline bool isReverse(YGFlexDirection d) {
    return d == YGFlexDirectionRowReverse || d == YGFlexDirectionColumnReverse;
}

inline int dimOf(YGFlexDirection d) {
    return isRow(d) ? 0 : 1;
}

// Physical edges where items start and end along an axis, with an optional flip.
inline int startEdge(YGFlexDirection d, bool flip) {
    bool rev = isReverse(d) != flip;
    if (isRow(d))
        return rev ? kRight : kLeft;
    return rev ? kBottom : kTop;
}

inline int endEdge(YGFlexDirection d, bool flip) {
    int s = startEdge(d, flip);
    return (s + 2) % 4;
}

YGFlexDirection resolveMainAxis(YGFlexDirection d, YGDirection dir) {
    if (dir == YGDirectionRTL) {
        if (d == YGFlexDirectionRow)
            return YGFlexDirectionRowReverse;
        if (d == YGFlexDirectionRowReverse)
            return YGFlexDirectionRow;
    }
    return d;
}

YGFlexDirection crossAxisOf(YGFlexDirection main, YGDirection dir) {
    return isRow(main) ? YGFlexDirectionColumn : resolveMainAxis(YGFlexDirectionRow, dir);
}

inline float resolve(const YGValue& v, float base) {
    switch (v.unit) {
    case YGUnitPoint:
        return v.value;
    case YGUnitPercent:
        return v.value * base * 0.01f;
    case YGUnitCalc:
        return YGCalcResolve(v.value, base);
    default:
        return NAN;
    }
}

// A length the kit resolves (points, a percentage or a formula).
inline bool isLength(YGUnit u) {
    return u == YGUnitPoint || u == YGUnitPercent || u == YGUnitCalc;
}

// The style value for a physical edge: start/end first, then the edge, then horizontal/vertical, then all.
YGValue edgeValue(const YGValues<9>& values, int edge, YGDirection dir) {
    if (edge == kLeft || edge == kRight) {
        int logical = ((edge == kLeft) == (dir != YGDirectionRTL)) ? YGEdgeStart : YGEdgeEnd;
        if (values.unit(logical) != YGUnitUndefined)
            return values[logical];
        if (values.unit(edge) != YGUnitUndefined)
            return values[edge];
        if (values.unit(YGEdgeHorizontal) != YGUnitUndefined)
            return values[YGEdgeHorizontal];
    } else {
        if (values.unit(edge) != YGUnitUndefined)
            return values[edge];
        if (values.unit(YGEdgeVertical) != YGUnitUndefined)
            return values[YGEdgeVertical];
    }
    return values[YGEdgeAll];
}

// Valid once the node's box edges are resolved.
inline bool marginIsAuto(const YGNode* n, int edge) {
    return (n->marginAuto >> edge) & 1;
}

YGDirection resolveDirection(const YGNode* n, YGDirection ownerDir) {
    if (n->style.direction != YGDirectionInherit)
        return n->style.direction;
    return ownerDir == YGDirectionInherit ? YGDirectionLTR : ownerDir;
}

// Resolves the node's margins, borders and paddings against the width of its containing block.
void resolveBox(YGNode* n, YGDirection dir, float ownerWidth) {
    n->direction = dir;
    if (n->boxValid && n->boxDirection == dir && (!n->boxPercent || near(n->boxOwnerWidth, ownerWidth)))
        return;
    n->boxValid = true;
    n->boxDirection = dir;
    n->boxOwnerWidth = ownerWidth;
    const YGStyle& s = n->style;
    n->boxPercent = false;
    for (int e = 0; e < 9; ++e)
        n->boxPercent |= s.margin[e].unit == YGUnitPercent || s.margin[e].unit == YGUnitCalc ||
                         s.padding[e].unit == YGUnitPercent || s.padding[e].unit == YGUnitCalc;
    uint8_t autos = 0;
    for (int e = 0; e < 4; ++e) {
        const YGValue& mv = edgeValue(s.margin, e, dir);
        autos |= (uint8_t)((mv.unit == YGUnitAuto) << e);
        float m = resolve(mv, ownerWidth);
        n->margin[e] = defined(m) ? m : 0;
        float p = resolve(edgeValue(s.padding, e, dir), ownerWidth);
        n->padding[e] = defined(p) && p > 0 ? p : 0;
        const YGValue& bv = edgeValue(s.border, e, dir);
        n->border[e] = (bv.unit == YGUnitPoint && bv.value > 0) ? bv.value : 0;
    }
    n->marginAuto = autos;
}

inline float paddingBorder(const YGNode* n, int edge) {
    return n->padding[edge] + n->border[edge];
}

inline float paddingBorderAxis(const YGNode* n, int dim) {
    return dim == 0 ? paddingBorder(n, kLeft) + paddingBorder(n, kRight)
                    : paddingBorder(n, kTop) + paddingBorder(n, kBottom);
}

inline float marginAxis(const YGNode* n, int dim) {
    return dim == 0 ? n->margin[kLeft] + n->margin[kRight] : n->margin[kTop] + n->margin[kBottom];
}

inline float styleDimension(const YGNode* n, int dim, float ownerSize) {
    float v = resolve(n->style.dimensions[dim], ownerSize);
    return defined(v) ? std::max(v, 0.0f) : v;
}

// Resolves against a base (a formula may take a percentage of it).
inline bool isPercent(const YGValue& v) {
    return v.unit == YGUnitPercent || v.unit == YGUnitCalc;
}

// The summary of a style that the cache and the limits read, worked out once per style change.
uint8_t styleBitsOf(const YGNode* node) {
    YGNode* c = const_cast<YGNode*>(node);
    if (c->styleBits & yoga::kStyleKnown)
        return c->styleBits;
    const YGStyle& cs = c->style;
    uint8_t bits = yoga::kStyleKnown;
    for (int d = 0; d < 2; ++d) {
        if (isPercent(cs.minDimensions[d]) || isPercent(cs.maxDimensions[d]))
            bits |= yoga::kStylePercentLimits;
        if (cs.minDimensions[d].unit != YGUnitUndefined || cs.maxDimensions[d].unit != YGUnitUndefined)
            bits |= yoga::kStyleLimited;
        if (isPercent(cs.dimensions[d]))
            bits |= yoga::kStylePercentSizes;
    }
    if (isPercent(cs.flexBasis))
        bits |= yoga::kStylePercentSizes;
    for (int e = 0; e < 9; ++e) {
        if (isPercent(cs.margin[e]))
            bits |= yoga::kStylePercentMargin;
        if (isPercent(cs.padding[e]))
            bits |= yoga::kStylePercentPadding;
    }
    c->styleBits = bits;
    return bits;
}

// Whether the node has any min or max.
inline bool hasLimits(const YGNode* n) {
    return styleBitsOf(n) & yoga::kStyleLimited;
}

// Clamps a border-box size to the node's min/max and to its padding and border.
inline float boundMinMax(const YGNode* n, int dim, float value, float axisOwnerSize) {
    if (!hasLimits(n))
        return value;
    float mx = resolve(n->style.maxDimensions[dim], axisOwnerSize);
    float mn = resolve(n->style.minDimensions[dim], axisOwnerSize);
    // A value past the max takes the max, even below the min.
    if (defined(mx) && mx >= 0 && value > mx)
        return mx;
    if (defined(mn) && mn >= 0 && value < mn)
        return mn;
    return value;
}

float boundAxis(const YGNode* n, int dim, float value, float axisOwnerSize) {
    return std::max(boundMinMax(n, dim, value, axisOwnerSize), paddingBorderAxis(n, dim));
}

float boundAxisMinWins(const YGNode* n, int dim, float value, float axisOwnerSize);

// An exact size given to a flex item: one between a max and a larger min (an item held at its min) stands.
float boundGiven(const YGNode* n, int dim, float value, float axisOwnerSize) {
    if (!hasLimits(n))
        return std::max(value, paddingBorderAxis(n, dim));
    float mn = resolve(n->style.minDimensions[dim], axisOwnerSize);
    if (defined(mn) && value <= mn && n->owner && n->flow == kFlowItem)
        return boundAxisMinWins(n, dim, value, axisOwnerSize);
    return boundAxis(n, dim, value, axisOwnerSize);
}

// As boundAxis, but a min larger than the max wins: sizes a box takes from its content or from flexing.
float boundAxisMinWins(const YGNode* n, int dim, float value, float axisOwnerSize) {
    if (!hasLimits(n))
        return std::max(value, paddingBorderAxis(n, dim));
    float mx = resolve(n->style.maxDimensions[dim], axisOwnerSize);
    float mn = resolve(n->style.minDimensions[dim], axisOwnerSize);
    if (defined(mx) && mx >= 0 && value > mx)
        value = mx;
    if (defined(mn) && mn >= 0 && value < mn)
        value = mn;
    return std::max(value, paddingBorderAxis(n, dim));
}

void constrainMax(const YGNode* n, int dim, float axisOwnerSize, YGMeasureMode& mode, float& size) {
    if (!hasLimits(n))
        return;
    float mx = resolve(n->style.maxDimensions[dim], axisOwnerSize);
    if (!defined(mx) || mx < 0)
        return;
    if (mode == YGMeasureModeUndefined) {
        mode = YGMeasureModeAtMost;
        size = mx;
    } else if (size > mx) {
        size = mx;
    }
}

inline float capAtMax(const YGNode* n, int dim, float value, float axisOwnerSize) {
    if (!hasLimits(n))
        return value;
    float mx = resolve(n->style.maxDimensions[dim], axisOwnerSize);
    return (defined(mx) && mx >= 0 && value > mx) ? mx : value;
}

float flexGrow(const YGNode* n) {
    if (defined(n->style.flexGrow))
        return n->style.flexGrow;
    if (defined(n->style.flex) && n->style.flex > 0)
        return n->style.flex;
    return 0;
}

float flexShrink(const YGNode* n) {
    if (defined(n->style.flexShrink))
        return n->style.flexShrink;
    if (defined(n->style.flex) && n->style.flex < 0)
        return -n->style.flex;
    return n->config->useWebDefaults ? 1.0f : 0.0f;
}

YGValue flexBasisValue(const YGNode* n) {
    const YGValue& b = n->style.flexBasis;
    if (isLength(b.unit))
        return b;
    if (defined(n->style.flex) && n->style.flex > 0 && !n->config->useWebDefaults)
        return YGValue{0, YGUnitPoint};
    return YGValueAuto;
}

inline bool hasDeclaredBasis(const YGNode* c) {
    YGUnit u = flexBasisValue(c).unit;
    return isLength(u);
}

YGAlign alignOf(const YGNode* container, const YGNode* child) {
    YGAlign a = child->style.alignSelf == YGAlignAuto ? container->style.alignItems : child->style.alignSelf;
    if (a == YGAlignBaseline && !isRow(container->style.flexDirection))
        return YGAlignFlexStart;
    return a;
}

struct Key {
    float aw, ah, ownerW, ownerH;
    YGMeasureMode wm, hm;
    YGDirection dir;
    bool ownerSensitive;
    bool limitSensitive;
    bool definedSensitive;
    bool basesOnly;
    bool measured = false; // a leaf with a measure function
};

// Whether a size computed for one constraint on an axis answers another constraint.
bool axisCompatible(YGMeasureMode mode, float avail, const YGCacheEntry& e, YGMeasureMode oldMode, float oldAvail,
                    float oldSize, bool measured) {
    if (mode == oldMode && near(avail, oldAvail))
        return true;
    if (mode == YGMeasureModeExactly && near(avail, oldSize))
        return true;
    if (mode == YGMeasureModeAtMost && oldMode == YGMeasureModeUndefined && (avail >= oldSize || near(avail, oldSize)))
        return true;
    if (mode == YGMeasureModeAtMost && oldMode == YGMeasureModeAtMost && defined(oldAvail) && oldAvail > avail &&
        (oldSize <= avail || near(oldSize, avail)))
        return true;
    // A result that stayed inside its limit did not depend on it: any limit it still fits gives the same. Not so
    // for a measure function: wrapped text comes out narrower than its limit and widens with a wider one.
    if (!measured && oldMode == YGMeasureModeAtMost && oldSize < oldAvail - kEpsilon &&
        (mode == YGMeasureModeUndefined || (mode == YGMeasureModeAtMost && avail >= oldSize - kEpsilon)))
        return true;
    (void)e;
    return false;
}

bool sameOwner(const YGCacheEntry& e, const Key& k) {
    return !k.ownerSensitive || (near(e.ownerWidth, k.ownerW) && near(e.ownerHeight, k.ownerH));
}

bool entryExact(const YGCacheEntry& e, const Key& k);

bool entryMatches(const YGCacheEntry& e, const Key& k) {
    if (e.basesOnly != k.basesOnly || e.keptBases)
        return false;
    // A box offered no room on an axis takes the sizes offered (see layoutImpl), as a fresh layout gives them: a
    // result made with room, which fits any limit, does not answer it.
    const bool noRoom = (k.wm == YGMeasureModeAtMost && k.aw <= 0) || (k.hm == YGMeasureModeAtMost && k.ah <= 0);
    if (e.placeholder || (noRoom && !k.measured))
        return e.placeholder && entryExact(e, k);
    // Percentages of items resolve against the very sizes offered: a result inside one limit says nothing of another.
    if (k.limitSensitive)
        return entryExact(e, k);
    if (e.direction != k.dir || !sameOwner(e, k))
        return false;
    // Declared bases count only against a known main size: a result with a size offered says nothing of one
    // without, nor the other way round.
    if (k.definedSensitive && ((k.wm == YGMeasureModeUndefined) != (e.widthMode == YGMeasureModeUndefined) ||
                               (k.hm == YGMeasureModeUndefined) != (e.heightMode == YGMeasureModeUndefined)))
        return false;
    return axisCompatible(k.wm, k.aw, e, e.widthMode, e.availableWidth, e.width, k.measured) &&
           axisCompatible(k.hm, k.ah, e, e.heightMode, e.availableHeight, e.height, k.measured);
}

bool entryExact(const YGCacheEntry& e, const Key& k) {
    return !e.keptBases && e.direction == k.dir && e.widthMode == k.wm && e.heightMode == k.hm &&
           near(e.availableWidth, k.aw) && near(e.availableHeight, k.ah) && sameOwner(e, k);
}

// The offset of a relatively positioned box along one axis: the leading inset when set, else minus the trailing.
float relativeOffset(const YGNode* n, int lead, int trail, float base) {
    const YGValue& l = edgeValue(n->style.position, lead, n->direction);
    if (isLength(l.unit)) {
        float v = resolve(l, base);
        return defined(v) ? v : 0;
    }
    const YGValue& t = edgeValue(n->style.position, trail, n->direction);
    if (isLength(t.unit)) {
        float v = resolve(t, base);
        return defined(v) ? -v : 0;
    }
    return 0;
}

// Margins of an absolutely placed box along the vertical insets take their percentages from the height.
float verticalMargin(const YGNode* n, int edge, YGDirection dir, float height) {
    float m = resolve(edgeValue(n->style.margin, edge, dir), height);
    return defined(m) ? m : 0;
}

// The leading inset alone, without the trailing one as a fallback.
float leadingInset(const YGNode* n, int edge, float base) {
    const YGValue& v = edgeValue(n->style.position, edge, n->direction);
    float r = isLength(v.unit) ? resolve(v, base) : NAN;
    return defined(r) ? r : 0;
}

// The top inset alone (no bottom fallback), as baseline-aligned items take it.
float topInset(const YGNode* n, float base) {
    const YGValue& t = edgeValue(n->style.position, kTop, n->direction);
    float v = isLength(t.unit) ? resolve(t, base) : NAN;
    return defined(v) ? v : 0;
}

// Whether a node's own layout reads its owner's size (percentages in its box edges or limits, or limits of its
// children that resolve against it while lines are collected), and whether its items size themselves in percent
// of the space it is offered (sizes, limits, bases, box edges; gaps in percent of its own). One walk over the
// children. Items whose own subtrees read the space they are offered add to the latter once laid out.

void readSensitivity(YGNode* n) {
    const YGStyle& s = n->style;
    bool owner = false, limits = false;
    for (int e = 0; e < 9 && !owner; ++e)
        owner = isPercent(s.margin[e]) || isPercent(s.padding[e]);
    for (int d = 0; d < 2 && !owner; ++d)
        owner = isPercent(s.minDimensions[d]) || isPercent(s.maxDimensions[d]);
    for (int g = 0; g < 3 && !limits; ++g)
        limits = isPercent(s.gap[g]);
    // Also whether items declare bases, and whether those read the space offered (in percent, or floored by
    // percent padding); and whether limits of the box's main size or of its items' sizes apply.
    bool declared = false, percentBases = false;
    int mainDim = isRow(s.flexDirection) ? 0 : 1;
    bool limited = s.minDimensions[mainDim].unit != YGUnitUndefined || s.maxDimensions[mainDim].unit != YGUnitUndefined;
    for (YGNode* c : n->children) {
        uint8_t bits = styleBitsOf(c);
        bool pctPadding = bits & yoga::kStylePercentPadding;
        limited = limited || (bits & yoga::kStyleLimited);
        owner = owner || (bits & yoga::kStylePercentLimits);
        limits = limits || (bits & (yoga::kStylePercentLimits | yoga::kStylePercentSizes | yoga::kStylePercentMargin |
                                    yoga::kStylePercentPadding));
        YGUnit basis = flexBasisValue(c).unit;
        if (isLength(basis)) {
            declared = true;
            percentBases = percentBases || basis != YGUnitPoint || pctPadding;
        }
    }
    n->ownerSensitive = owner;
    n->limitSensitive = limits;
    n->declaredBases = n->definedSensitive = declared;
    n->percentBases = percentBases;
    n->basesSensitive = limited;
    n->sensitivityStale = false;
}

void clearCaches(YGNode* n) {
    n->hasLayoutEntry = false;
    n->measureCount = 0;
    n->measureNext = 0;
}

// Zeroes a subtree (hidden or cut off), its rounded results included; iterative, as subtrees can be deep.
void zeroLayout(YGNode* root, uint32_t gen) {
    thread_local std::vector<YGNode*> stack;
    size_t base = stack.size();
    stack.push_back(root);
    while (stack.size() > base) {
        YGNode* n = stack.back();
        stack.pop_back();
        for (int e = 0; e < 4; ++e)
            n->position[e] = n->outPosition[e] = n->lastPosition[e] = 0;
        n->dimensions[0] = n->dimensions[1] = 0;
        n->outDimensions[0] = n->outDimensions[1] = 0;
        n->measuredWidth = n->measuredHeight = 0;
        n->hadOverflow = false;
        n->dirty = false;
        yoga::clearedDirty();
        n->hasNewLayout = true;
        n->laidOutGeneration = gen;
        n->outGeneration = n->subtreeOutGeneration = gen;
        n->changedChildFirst = n->children.empty() ? 1 : 0;
        n->changedChildLast = n->children.empty() ? 0 : (uint32_t)n->children.size() - 1;
        n->rounded = false;
        n->flow = kFlowNone;
        clearCaches(n);
        for (YGNode* c : n->children)
            stack.push_back(c);
    }
}

void layoutNode(YGNode* n, float aw, float ah, YGDirection ownerDir, YGMeasureMode wm, YGMeasureMode hm, float ownerW,
                float ownerH, bool perform);

// The baseline of a laid-out box: its baseline function, else that of its first (or baseline-aligned) item,
// else its height. Walks down iteratively, over laid-out sizes (boxes below may have been measured since).
float baselineOf(YGNode* n) {
    float offset = 0;
    for (;;) {
        if (n->baselineFunc) {
            float b = n->baselineFunc(n, n->dimensions[0], n->dimensions[1]);
            if (!defined(b)) {
                yoga::log(nullptr, n, YGLogLevelError, "baseline function returned NaN; the height is used");
                b = n->dimensions[1];
            }
            return offset + b;
        }
        YGNode* pick = nullptr;
        for (YGNode* c : n->children) {
            if (c->flow != kFlowItem)
                continue;
            if (c->lineIndex > 0)
                break;
            if (c->isReferenceBaseline || alignOf(n, c) == YGAlignBaseline) {
                pick = c;
                break;
            }
            if (!pick)
                pick = c;
        }
        if (!pick)
            return offset + n->dimensions[1];
        offset += pick->position[kTop];
        n = pick;
    }
}

void measureLeaf(YGNode* n, float aw, float ah, YGMeasureMode wm, YGMeasureMode hm, float ownerW, float ownerH) {
    float pbW = paddingBorderAxis(n, 0), pbH = paddingBorderAxis(n, 1);
    if (wm == YGMeasureModeExactly && hm == YGMeasureModeExactly) {
        n->measuredWidth = boundAxis(n, 0, aw, ownerW);
        n->measuredHeight = boundAxis(n, 1, ah, ownerH);
        return;
    }
    float innerW = defined(aw) ? std::max(0.0f, aw - pbW) : NAN;
    float innerH = defined(ah) ? std::max(0.0f, ah - pbH) : NAN;
    YGSize size = n->measureFunc(n, innerW, wm, innerH, hm);
    if (!defined(size.width) || !defined(size.height) || size.width < 0 || size.height < 0) {
        yoga::log(nullptr, n, YGLogLevelWarn, "measure function returned %f x %f; negative or NaN sizes read as 0",
                  (double)size.width, (double)size.height);
        if (!(size.width >= 0))
            size.width = 0;
        if (!(size.height >= 0))
            size.height = 0;
    }
    n->measuredWidth = boundAxis(n, 0, wm == YGMeasureModeExactly ? aw : size.width + pbW, ownerW);
    n->measuredHeight = boundAxis(n, 1, hm == YGMeasureModeExactly ? ah : size.height + pbH, ownerH);
}

float finalSize(const YGNode* n, int dim, YGMeasureMode mode, float avail, float inner, float content,
                float axisOwnerSize, bool cross) {
    if (mode == YGMeasureModeExactly)
        return boundGiven(n, dim, avail, axisOwnerSize);
    // Without an exact size a box takes its content, within its limits, even past the space offered; only a
    // scrolling box keeps its cross size within the space offered.
    float pb = paddingBorderAxis(n, dim);
    float bounded = boundAxisMinWins(n, dim, content + pb, axisOwnerSize);
    if (cross && mode == YGMeasureModeAtMost && n->style.overflow == YGOverflowScroll)
        return std::max(std::min(inner + pb, bounded), pb);
    return bounded;
}

// Sizes a flex item along the main axis before flexing.
float computeFlexBasis(YGNode* n, YGNode* child, YGDirection dir, YGFlexDirection mainAxis, float innerW, float innerH,
                       YGMeasureMode wm, YGMeasureMode hm) {
    bool rowMain = isRow(mainAxis);
    int mainDim = dimOf(mainAxis);
    float innerMain = rowMain ? innerW : innerH;
    float pbMain = paddingBorderAxis(child, mainDim);
    // A flex basis only counts against a known main size.
    float basis = defined(innerMain) ? resolve(flexBasisValue(child), innerMain) : NAN;
    if (defined(basis))
        return std::max(std::max(basis, 0.0f), pbMain);
    float dm = styleDimension(child, mainDim, innerMain);
    if (defined(dm))
        return std::max(dm, pbMain);

    // A percentage across the container resolves against its cross size, definite or a limit.
    float cw = styleDimension(child, 0, innerW);
    float ch = styleDimension(child, 1, innerH);
    bool wrap = n->style.flexWrap != YGWrapNoWrap;
    YGMeasureMode cwm = defined(cw) ? YGMeasureModeExactly : YGMeasureModeUndefined;
    YGMeasureMode chm = defined(ch) ? YGMeasureModeExactly : YGMeasureModeUndefined;
    bool scroll = n->style.overflow == YGOverflowScroll;
    if (!defined(cw) && defined(innerW) && (!rowMain || !scroll)) {
        cw = std::max(0.0f, innerW - marginAxis(child, 0));
        cwm = YGMeasureModeAtMost;
    }
    if (!defined(ch) && defined(innerH) && (rowMain || !scroll)) {
        ch = std::max(0.0f, innerH - marginAxis(child, 1));
        chm = YGMeasureModeAtMost;
    }
    YGAlign align = alignOf(n, child);
    bool crossAutoMargin = rowMain ? (marginIsAuto(child, kTop) || marginIsAuto(child, kBottom))
                                   : (marginIsAuto(child, kLeft) || marginIsAuto(child, kRight));
    // Items of a single line are measured as stretched; a wrapping box's lines are not sized yet.
    if (align == YGAlignStretch && !crossAutoMargin && !wrap) {
        if (!rowMain && !defined(styleDimension(child, 0, innerW)) && wm == YGMeasureModeExactly && defined(innerW)) {
            cw = std::max(0.0f, innerW - marginAxis(child, 0));
            cwm = YGMeasureModeExactly;
        } else if (rowMain && !defined(styleDimension(child, 1, innerH)) && hm == YGMeasureModeExactly &&
                   defined(innerH)) {
            ch = std::max(0.0f, innerH - marginAxis(child, 1));
            chm = YGMeasureModeExactly;
        }
    }
    float ar = child->style.aspectRatio;
    if (defined(ar)) {
        if (!rowMain && cwm == YGMeasureModeExactly) {
            ch = std::max(cw / ar, paddingBorderAxis(child, 1));
            chm = YGMeasureModeExactly;
        } else if (rowMain && chm == YGMeasureModeExactly) {
            cw = std::max(ch * ar, paddingBorderAxis(child, 0));
            cwm = YGMeasureModeExactly;
        }
    }
    constrainMax(child, 0, innerW, cwm, cw);
    constrainMax(child, 1, innerH, chm, ch);
    layoutNode(child, cw, ch, dir, cwm, chm, innerW, innerH, false);
    return std::max(rowMain ? child->measuredWidth : child->measuredHeight, pbMain);
}

// Resolves the flexible lengths of one line in two passes: the first takes items whose share breaks their
// min/max out of the distribution, the second shares what is left among all flexible items.
// Returns the free space left for justification.
float resolveFlexibleLengths(YGNode* n, const Line& line, int mainDim, float sumBase) {
    // Limits in percent resolve against the space the line has, which is its content when unsized.
    float innerMain = line.innerMain;
    auto& kids = n->children;
    float initialFree = line.innerMain - sumBase;
    if (!defined(initialFree))
        initialFree = 0;
    bool growing = initialFree > 0;
    // Shrinking items start from their flex base, unclamped, and share by it; one whose min holds it above its
    // base does not shrink.
    auto factorOf = [&](const YGNode* c) {
        if (growing)
            return flexGrow(c);
        return c->flexBasis < c->hypothetical ? 0.0f : flexShrink(c) * c->flexBasis;
    };
    auto startOf = [&](const YGNode* c) { return growing ? c->hypothetical : c->flexBasis; };
    float totalGrow = 0, totalShrinkScaled = 0, free0 = initialFree;
    for (size_t i = line.start; i < line.end; ++i) {
        YGNode* c = kids[i];
        if (c->flow != kFlowItem)
            continue;
        c->target = c->hypothetical;
        c->frozen = false;
        if (growing) {
            totalGrow += flexGrow(c);
        } else if (initialFree < 0) {
            float f = factorOf(c);
            if (f != 0) {
                totalShrinkScaled += f;
                free0 -= c->flexBasis - c->hypothetical;
            }
        }
    }
    if (totalGrow > 0 && totalGrow < 1)
        totalGrow = 1;
    if (initialFree == 0) {
        for (size_t i = line.start; i < line.end; ++i)
            if (kids[i]->flow == kFlowItem)
                kids[i]->target = capAtMax(kids[i], mainDim, kids[i]->hypothetical, innerMain);
        return 0;
    }
    auto share = [&](const YGNode* c, float free, float grow, float shrinkScaled) {
        float base = startOf(c);
        if (growing) {
            float g = flexGrow(c);
            return (g != 0 && grow > 0) ? base + free / grow * g : base;
        }
        float sc = factorOf(c);
        if (sc == 0)
            return base;
        return shrinkScaled > 0 ? base + free / shrinkScaled * sc : base - sc;
    };
    float delta = 0;
    float grow = totalGrow, shrinkScaled = totalShrinkScaled;
    for (size_t i = line.start; i < line.end; ++i) {
        YGNode* c = kids[i];
        if (c->flow != kFlowItem)
            continue;
        float factor = factorOf(c);
        if (factor == 0)
            continue;
        float t = share(c, free0, totalGrow, totalShrinkScaled);
        float bounded = boundAxisMinWins(c, mainDim, t, innerMain);
        c->violation = bounded;
        if (bounded != t) {
            delta += bounded - startOf(c);
            if (growing)
                grow -= factor;
            else
                shrinkScaled -= factor;
        }
    }
    float free = free0 - delta;
    float distributed = 0;
    for (size_t i = line.start; i < line.end; ++i) {
        YGNode* c = kids[i];
        if (c->flow != kFlowItem)
            continue;
        float factor = factorOf(c);
        if (factor == 0) {
            // Items that do not flex keep their base size, within a max taken against the line.
            c->target = capAtMax(c, mainDim, c->hypothetical, innerMain);
            continue;
        }
        if (growing ? !(free > 0) : !(free < 0)) {
            // The first pass used up the free space: the items keep their bases.
            c->target = capAtMax(c, mainDim, c->hypothetical, innerMain);
            continue;
        }
        float t = (growing ? grow : shrinkScaled) <= 0 ? c->violation // every flexible item hit a limit
                                                       : share(c, free, grow, shrinkScaled);
        c->target = boundAxisMinWins(c, mainDim, t, innerMain);
        distributed += c->target - c->hypothetical;
    }
    return initialFree - distributed;
}

void layoutAbsoluteChild(YGNode* n, YGNode* child, YGDirection dir, YGFlexDirection mainAxis, YGFlexDirection crossAxis,
                         bool crossFlip, float width, float height) {
    float cbW = width - n->border[kLeft] - n->border[kRight];
    float cbH = height - n->border[kTop] - n->border[kBottom];
    YGDirection cdir = resolveDirection(child, dir);
    resolveBox(child, cdir, cbW);
    const YGStyle& cs = child->style;
    float left = resolve(edgeValue(cs.position, kLeft, cdir), cbW);
    float right = resolve(edgeValue(cs.position, kRight, cdir), cbW);
    float top = resolve(edgeValue(cs.position, kTop, cdir), cbH);
    float bottom = resolve(edgeValue(cs.position, kBottom, cdir), cbH);

    float cw = styleDimension(child, 0, cbW);
    float ch = styleDimension(child, 1, cbH);
    if (!defined(cw) && defined(left) && defined(right))
        cw = boundAxis(child, 0, cbW - left - right - marginAxis(child, 0), cbW);
    if (!defined(ch) && defined(top) && defined(bottom))
        ch = boundAxis(child, 1, cbH - top - bottom - marginAxis(child, 1), cbH);
    float ar = cs.aspectRatio;
    if (defined(ar)) {
        if (defined(cw) && !defined(ch))
            ch = std::max(cw / ar, paddingBorderAxis(child, 1));
        else if (defined(ch) && !defined(cw))
            cw = std::max(ch * ar, paddingBorderAxis(child, 0));
    }
    if (!defined(cw) || !defined(ch)) {
        YGMeasureMode mw = defined(cw) ? YGMeasureModeExactly : YGMeasureModeUndefined;
        YGMeasureMode mh = defined(ch) ? YGMeasureModeExactly : YGMeasureModeUndefined;
        float aw = cw, ah = ch;
        // In a column container an unsized absolute child may take at most the container's width.
        if (!defined(cw) && !isRow(mainAxis) && width > 0) {
            aw = std::max(0.0f, cbW - marginAxis(child, 0));
            mw = YGMeasureModeAtMost;
        }
        layoutNode(child, aw, ah, dir, mw, mh, cbW, cbH, false);
        cw = child->measuredWidth;
        ch = child->measuredHeight;
    } else {
        cw = boundAxis(child, 0, cw, cbW);
        ch = boundAxis(child, 1, ch, cbH);
    }
    layoutNode(child, cw, ch, dir, YGMeasureModeExactly, YGMeasureModeExactly, cbW, cbH, true);
    cw = child->measuredWidth;
    ch = child->measuredHeight;

    // Without insets the child keeps its static place, set by the container's justify and align.
    float innerW = width - paddingBorderAxis(n, 0), innerH = height - paddingBorderAxis(n, 1);
    auto staticOffset = [&](YGFlexDirection axis, bool flip, int mode, float size, float inner, float outer) {
        int s = startEdge(axis, flip), e = endEdge(axis, flip);
        float lead = paddingBorder(n, s) + child->margin[s];
        float offset = lead;
        if (mode == 1)
            offset = paddingBorder(n, s) + (inner - size - child->margin[s] - child->margin[e]) / 2 + child->margin[s];
        else if (mode == 2)
            offset = outer - paddingBorder(n, e) - child->margin[e] - size;
        // Offsets run from the start edge; convert to left/top.
        bool fromFar = s == kRight || s == kBottom;
        return fromFar ? outer - offset - size : offset;
    };
    int justifyMode = 0;
    switch (n->style.justifyContent) {
    case YGJustifyCenter:
    case YGJustifySpaceAround:
    case YGJustifySpaceEvenly:
        justifyMode = 1;
        break;
    case YGJustifyFlexEnd:
        justifyMode = 2;
        break;
    default:
        break;
    }
    int alignMode = 0;
    YGAlign a = cs.alignSelf == YGAlignAuto ? n->style.alignItems : cs.alignSelf;
    if (a == YGAlignCenter)
        alignMode = 1;
    else if (a == YGAlignFlexEnd)
        alignMode = 2;

    bool rowMain = isRow(mainAxis);
    float x, y;
    if (defined(left))
        x = n->border[kLeft] + left + child->margin[kLeft];
    else if (defined(right))
        x = width - n->border[kRight] - right - child->margin[kRight] - cw;
    else
        x = rowMain ? staticOffset(mainAxis, false, justifyMode, cw, innerW, width)
                    : staticOffset(crossAxis, crossFlip, alignMode, cw, innerW, width);
    if (defined(top))
        y = n->border[kTop] + top + verticalMargin(child, kTop, cdir, cbH);
    else if (defined(bottom))
        y = height - n->border[kBottom] - bottom - verticalMargin(child, kBottom, cdir, cbH) - ch;
    else
        y = rowMain ? staticOffset(crossAxis, crossFlip, alignMode, ch, innerH, height)
                    : staticOffset(mainAxis, false, justifyMode, ch, innerH, height);
    child->position[kLeft] = x;
    child->position[kTop] = y;
    child->position[kRight] = 0;
    child->position[kBottom] = 0;
}

// The inner size offered along an axis, within the box's limits.
inline float innerSize(float avail, float pb, float mn, float mx) {
    if (!defined(avail))
        return NAN;
    float inner = std::max(0.0f, avail - pb);
    if (defined(mx) && mx >= 0)
        inner = std::min(inner, std::max(0.0f, mx - pb));
    if (defined(mn) && mn >= 0)
        inner = std::max(inner, mn - pb);
    return inner;
}

inline YGMeasureMode mainModeOf(const YGNode* n, YGMeasureMode wm, YGMeasureMode hm) {
    return isRow(n->style.flexDirection) ? wm : hm;
}

// Items' bases are worked out at a box's first call in its owner's layout, or at the latest call there that
// offers no main size (bases from content): later calls with a main size keep them, in place of declared ones.
// Whether this call keeps bases worked out under other constraints.
inline bool keepsEarlierBases(const YGNode* n, float aw, float ah, YGMeasureMode wm, YGMeasureMode hm, float ownerW,
                              float ownerH) {
    const YGNode::Call& b = n->basisCall;
    if (!n->declaredBases || tLayoutId == 0 || b.layout != tLayoutId || mainModeOf(n, wm, hm) == YGMeasureModeUndefined)
        return false;
    if (mainModeOf(n, b.wm, b.hm) == YGMeasureModeUndefined)
        return true;
    // Declared in points they come out the same; in percent they resolve against the space first offered.
    return n->percentBases && !(near(b.aw, aw) && near(b.ah, ah) && b.wm == wm && b.hm == hm &&
                                near(b.ownerW, ownerW) && near(b.ownerH, ownerH));
}

void layoutContainer(YGNode* n, float aw, float ah, YGDirection dir, YGMeasureMode wm, YGMeasureMode hm, float ownerW,
                     float ownerH, bool perform) {
    bool earlierBases = n->keepBases;
    struct LayoutIdScope {
        uint64_t saved = tLayoutId;
        LayoutIdScope() { tLayoutId = ++tLayoutCounter; }
        ~LayoutIdScope() { tLayoutId = saved; }
    } idScope;
    const YGStyle& s = n->style;
    YGFlexDirection mainAxis = resolveMainAxis(s.flexDirection, dir);
    YGFlexDirection crossAxis = crossAxisOf(mainAxis, dir);
    bool rowMain = isRow(mainAxis);
    int mainDim = rowMain ? 0 : 1, crossDim = 1 - mainDim;
    bool wrap = s.flexWrap != YGWrapNoWrap;
    bool crossFlip = s.flexWrap == YGWrapWrapReverse;
    float pbW = paddingBorderAxis(n, 0), pbH = paddingBorderAxis(n, 1);

    float minW = resolve(s.minDimensions[0], ownerW), maxW = resolve(s.maxDimensions[0], ownerW);
    float minH = resolve(s.minDimensions[1], ownerH), maxH = resolve(s.maxDimensions[1], ownerH);
    float innerW = innerSize(aw, pbW, minW, maxW);
    float innerH = innerSize(ah, pbH, minH, maxH);
    float innerMain = rowMain ? innerW : innerH;
    float innerCross = rowMain ? innerH : innerW;
    YGMeasureMode mainMode = rowMain ? wm : hm;
    YGMeasureMode crossMode = rowMain ? hm : wm;
    float pbMain = rowMain ? pbW : pbH, pbCross = rowMain ? pbH : pbW;
    float minMain = rowMain ? minW : minH, maxMain = rowMain ? maxW : maxH;
    float minInnerMain = defined(minMain) && minMain >= 0 ? minMain - pbMain : NAN;
    float maxInnerMain = defined(maxMain) && maxMain >= 0 ? maxMain - pbMain : NAN;
    float minCross = rowMain ? minH : minW, maxCross = rowMain ? maxH : maxW;
    float minInnerCross = defined(minCross) && minCross >= 0 ? minCross - pbCross : NAN;
    float maxInnerCross = defined(maxCross) && maxCross >= 0 ? maxCross - pbCross : NAN;

    auto gapOf = [&](YGGutter g, float base) {
        float v = resolve(s.gap[g], base);
        if (!defined(v))
            v = resolve(s.gap[YGGutterAll], base);
        return defined(v) && v > 0 ? v : 0.0f;
    };
    float gapMain = gapOf(rowMain ? YGGutterColumn : YGGutterRow, innerMain);
    float gapCross = gapOf(rowMain ? YGGutterRow : YGGutterColumn, innerCross);

    float basisW = NAN, basisH = NAN;
    if (earlierBases) {
        const YGNode::Call& b = n->basisCall;
        basisW = innerSize(b.aw, pbW, resolve(s.minDimensions[0], b.ownerW), resolve(s.maxDimensions[0], b.ownerW));
        basisH = innerSize(b.ah, pbH, resolve(s.minDimensions[1], b.ownerH), resolve(s.maxDimensions[1], b.ownerH));
    }

    auto& kids = n->children;
    size_t count = kids.size();
    bool hasAbsolute = false;
    // Wrapping and baseline containers place items against their line; others against the whole box.
    bool rowBox = isRow(s.flexDirection);
    bool baselineLayout = rowBox && s.alignItems == YGAlignBaseline;
    for (size_t i = 0; i < count; ++i) {
        YGNode* c = kids[i];
        c->performed = false;
        c->lineIndex = 0;
        if (c->style.display == YGDisplayNone) {
            if (perform)
                zeroLayout(c, gGeneration);
            c->flow = kFlowNone;
            continue;
        }
        if (c->style.positionType == YGPositionTypeAbsolute) {
            c->flow = kFlowAbsolute;
            hasAbsolute = true;
            continue;
        }
        c->flow = kFlowItem;
        baselineLayout = baselineLayout || (rowBox && c->style.alignSelf == YGAlignBaseline);
        YGDirection cdir = resolveDirection(c, dir);
        if (earlierBases && hasDeclaredBasis(c)) {
            // Worked out as at the call that set the bases, box edges included.
            resolveBox(c, cdir, basisW);
            c->flexBasis = computeFlexBasis(n, c, dir, mainAxis, basisW, basisH, n->basisCall.wm, n->basisCall.hm);
            resolveBox(c, cdir, innerW);
        } else {
            resolveBox(c, cdir, innerW);
            c->flexBasis = computeFlexBasis(n, c, dir, mainAxis, innerW, innerH, wm, hm);
        }
    }

    // Collect lines and flex them.
    size_t lineBase = tLines.size();
    bool needsBaselinePerform = false;
    float crossPct = crossMode == YGMeasureModeExactly ? innerCross : NAN;
    bool lineLayout = wrap || baselineLayout;
    // A wrapping box offered at most some space, whose items do not fit in it, fills it: its lines flex and
    // justify in that space.
    bool fillLines = false;
    if (wrap && mainMode == YGMeasureModeAtMost && defined(innerMain)) {
        float sum = 0;
        int items = 0;
        for (size_t k = 0; k < count; ++k) {
            YGNode* c = kids[k];
            if (c->flow != kFlowItem)
                continue;
            sum += boundMinMax(c, mainDim, c->flexBasis, rowMain ? ownerW : ownerH) + marginAxis(c, mainDim);
            sum += items++ > 0 ? gapMain : 0;
        }
        fillLines = sum > innerMain + kEpsilon;
    }
    bool mainFixed = mainMode == YGMeasureModeExactly || fillLines;
    bool lineOverflow = false;
    size_t i = 0;
    uint32_t lineNo = 0;
    while (i < count) {
        Line line{};
        line.start = i;
        float sumHyp = 0;
        for (; i < count; ++i) {
            YGNode* c = kids[i];
            if (c->flow != kFlowItem)
                continue;
            // Percentages of min/max resolve against the container's own owner here.
            // Padding and border do not floor the size the line counts.
            float hyp = boundMinMax(c, mainDim, c->flexBasis, rowMain ? ownerW : ownerH);
            float outer = hyp + marginAxis(c, mainDim);
            float g = line.items > 0 ? gapMain : 0;
            if (wrap && line.items > 0 && defined(innerMain) && sumHyp + g + outer > innerMain + kEpsilon)
                break;
            c->hypothetical = hyp;
            c->lineIndex = lineNo;
            sumHyp += g + outer;
            ++line.items;
        }
        line.end = i;
        if (line.items == 0)
            break;
        float gaps = gapMain * (float)(line.items - 1);
        if (mainFixed)
            line.innerMain = innerMain;
        else if (defined(minInnerMain) && sumHyp < minInnerMain)
            line.innerMain = minInnerMain;
        else if (defined(maxInnerMain) && sumHyp > maxInnerMain)
            line.innerMain = maxInnerMain;
        else
            line.innerMain = sumHyp;
        if (!perform && crossMode == YGMeasureModeExactly) {
            // Measuring only, with the cross size given: the line takes its items' bases, unflexed.
            float used = gaps;
            for (size_t k = line.start; k < line.end; ++k) {
                YGNode* c = kids[k];
                if (c->flow == kFlowItem)
                    used += c->flexBasis + marginAxis(c, mainDim);
            }
            line.free = line.innerMain - sumHyp;
            float free = line.free;
            if (!mainFixed && free > 0)
                free = defined(minInnerMain) ? std::max(0.0f, minInnerMain - sumHyp) : 0;
            line.mainUsed = used + std::max(0.0f, free);
            line.cross = innerCross;
            tLines.push_back(line);
            ++lineNo;
            continue;
        }
        line.free = resolveFlexibleLengths(n, line, mainDim, sumHyp);

        // Cross sizes of the items.
        float maxAscent = 0, maxDescent = 0, lineCross = 0;
        for (size_t k = line.start; k < line.end; ++k) {
            YGNode* c = kids[k];
            if (c->flow != kFlowItem)
                continue;
            YGAlign align = alignOf(n, c);
            float mCross = marginAxis(c, crossDim);
            int cs0 = startEdge(crossAxis, false), ce0 = endEdge(crossAxis, false);
            bool crossAuto = marginIsAuto(c, cs0) || marginIsAuto(c, ce0);
            float cross = styleDimension(c, crossDim, crossPct);
            YGMeasureMode crossM = YGMeasureModeExactly;
            bool final = true;
            if (defined(c->style.aspectRatio)) {
                cross = rowMain ? c->target / c->style.aspectRatio : c->target * c->style.aspectRatio;
                cross = boundAxis(c, crossDim, std::max(cross, paddingBorderAxis(c, crossDim)), innerCross);
            } else if (defined(cross)) {
                cross = boundAxis(c, crossDim, cross, innerCross);
            } else if (align == YGAlignStretch && !crossAuto && crossMode == YGMeasureModeExactly && !wrap &&
                       defined(innerCross)) {
                cross = boundAxis(c, crossDim, std::max(0.0f, innerCross - mCross), innerCross);
            } else {
                final = false;
                // A measured leaf to be stretched across a wrapping box's line is measured unlimited: the line
                // takes its size from it.
                if (defined(innerCross) && !(wrap && c->measureFunc && align == YGAlignStretch && !crossAuto)) {
                    cross = std::max(0.0f, innerCross - mCross);
                    crossM = YGMeasureModeAtMost;
                } else {
                    crossM = YGMeasureModeUndefined;
                }
                constrainMax(c, crossDim, innerCross, crossM, cross);
            }
            bool baseline = align == YGAlignBaseline;
            bool stretchLater = !final && align == YGAlignStretch && !crossAuto;
            bool doPerform = (perform && !stretchLater) || baseline;
            float w = rowMain ? c->target : cross, h = rowMain ? cross : c->target;
            YGMeasureMode mw = rowMain ? YGMeasureModeExactly : crossM;
            YGMeasureMode mh = rowMain ? crossM : YGMeasureModeExactly;
            layoutNode(c, w, h, dir, mw, mh, innerW, innerH, doPerform);
            c->performed = doPerform;
            if (doPerform && !perform)
                needsBaselinePerform = true;
            c->crossSize = crossDim == 0 ? c->measuredWidth : c->measuredHeight;
            c->mainSize = mainDim == 0 ? c->measuredWidth : c->measuredHeight;
            float outer = c->crossSize + mCross;
            if (baseline) {
                float ascent = baselineOf(c) + c->margin[kTop];
                maxAscent = std::max(maxAscent, ascent);
                maxDescent = std::max(maxDescent, outer - ascent);
            } else {
                lineCross = std::max(lineCross, outer);
            }
        }
        lineCross = std::max(lineCross, maxAscent + maxDescent);
        // A baseline line keeps the height of its items.
        if (!wrap && !baselineLayout) {
            if (crossMode == YGMeasureModeExactly && defined(innerCross))
                lineCross = innerCross;
            if (defined(maxInnerCross))
                lineCross = std::min(lineCross, maxInnerCross);
            if (defined(minInnerCross))
                lineCross = std::max(lineCross, minInnerCross);
        }
        line.cross = lineCross;
        line.maxAscent = maxAscent;

        // Justification; also gives the main size the line takes.
        float free = line.free;
        if (!mainFixed && free > 0)
            free = defined(minInnerMain) ? std::max(0.0f, minInnerMain - (line.innerMain - free)) : 0;
        int mStart = startEdge(mainAxis, false), mEnd = endEdge(mainAxis, false);
        int autoMargins = 0;
        float used = gaps;
        for (size_t k = line.start; k < line.end; ++k) {
            YGNode* c = kids[k];
            if (c->flow != kFlowItem)
                continue;
            autoMargins += marginIsAuto(c, mStart) + marginIsAuto(c, mEnd);
            used += c->mainSize + marginAxis(c, mainDim);
        }
        line.lead = line.between = line.perAuto = 0;
        if (autoMargins > 0 && free > 0) {
            line.perAuto = free / (float)autoMargins;
        } else {
            int items = line.items;
            switch (s.justifyContent) {
            case YGJustifyCenter:
                line.lead = free / 2;
                break;
            case YGJustifyFlexEnd:
                line.lead = free;
                break;
            case YGJustifySpaceBetween:
                if (free > 0 && items > 1)
                    line.between = free / (float)(items - 1);
                break;
            case YGJustifySpaceAround:
                if (free > 0) {
                    line.between = free / (float)items;
                    line.lead = line.between / 2;
                }
                break;
            case YGJustifySpaceEvenly:
                if (free > 0) {
                    line.between = free / (float)(items + 1);
                    line.lead = line.between;
                }
                break;
            default:
                break;
            }
        }
        line.mainUsed = used + line.lead + line.between * (float)(line.items - 1) + line.perAuto * (float)autoMargins;
        if (line.free < -kEpsilon)
            lineOverflow = true;
        tLines.push_back(line);
        ++lineNo;
    }
    if (needsBaselinePerform)
        n->hasLayoutEntry = false;

    size_t lineCount = tLines.size() - lineBase;
    float maxLineMain = 0, totalCross = 0;
    for (size_t l = lineBase; l < tLines.size(); ++l) {
        maxLineMain = std::max(maxLineMain, tLines[l].mainUsed);
        totalCross += tLines[l].cross;
    }
    if (lineCount > 1)
        totalCross += gapCross * (float)(lineCount - 1);

    float availMain = rowMain ? aw : ah, availCross = rowMain ? ah : aw;
    // A wrapping box offered at most some space fills it once its items wrap or overflow.
    if (wrap && mainMode == YGMeasureModeAtMost && defined(innerMain) && (lineCount > 1 || maxLineMain > innerMain))
        maxLineMain = innerMain;
    float mainSize =
        finalSize(n, mainDim, mainMode, availMain, innerMain, maxLineMain, rowMain ? ownerW : ownerH, false);
    float crossSize =
        finalSize(n, crossDim, crossMode, availCross, innerCross, totalCross, rowMain ? ownerH : ownerW, true);
    n->measuredWidth = rowMain ? mainSize : crossSize;
    n->measuredHeight = rowMain ? crossSize : mainSize;

    bool overflow = lineOverflow;

    if (perform) {

        float innerCrossFinal = crossSize - pbCross;
        int mStart = startEdge(mainAxis, false), mEnd = endEdge(mainAxis, false);
        int cStart = startEdge(crossAxis, false), cEnd = endEdge(crossAxis, false);
        bool mainFar = mStart == kRight || mStart == kBottom;
        bool crossFar = cStart == kRight || cStart == kBottom;

        // Lines share the box's own cross size, not the space it was offered.
        float crossFree = innerCrossFinal - totalCross;
        float lineLead = 0, lineBetween = 0, lineExtra = 0;
        if (wrap && lineCount > 0 && defined(innerCross)) {
            switch (s.alignContent) {
            case YGAlignFlexEnd:
                lineLead = crossFree;
                break;
            case YGAlignCenter:
                lineLead = crossFree / 2;
                break;
            case YGAlignStretch:
                if (crossFree > 0)
                    lineExtra = crossFree / (float)lineCount;
                break;
            case YGAlignSpaceBetween:
                if (crossFree > 0 && lineCount > 1)
                    lineBetween = crossFree / (float)(lineCount - 1);
                break;
            case YGAlignSpaceAround:
                if (crossFree > 0) {
                    lineBetween = crossFree / (float)lineCount;
                    lineLead = lineBetween / 2;
                }
                break;
            case YGAlignSpaceEvenly:
                if (crossFree > 0) {
                    lineBetween = crossFree / (float)(lineCount + 1);
                    lineLead = lineBetween;
                }
                break;
            default:
                break;
            }
        }

        // In wrap-reverse the reference kit places items ignoring their cross margins, consistent with line sizes
        // that count a stretched item's cross margins on its main size; the kit sizes those items as CSS does, so
        // there it also places every item by its margin box, as CSS does.
        bool marginBoxFlip = false;
        for (size_t k = 0; k < count && crossFlip && !marginBoxFlip; ++k) {
            YGNode* c = kids[k];
            marginBoxFlip = c->flow == kFlowItem && alignOf(n, c) == YGAlignStretch &&
                            c->style.dimensions[crossDim].unit != YGUnitPoint &&
                            !isPercent(c->style.dimensions[crossDim]) && !defined(c->style.aspectRatio) &&
                            c->margin[cStart] + c->margin[cEnd] != 0 && !marginIsAuto(c, cStart) &&
                            !marginIsAuto(c, cEnd);
        }
        float crossPos = paddingBorder(n, cStart) + lineLead;
        for (size_t l = lineBase; l < tLines.size(); ++l) {
            const Line line = tLines[l];
            float lineCross = line.cross + lineExtra;
            float lead = line.lead, between = line.between, perAuto = line.perAuto;
            float mainPos = paddingBorder(n, mStart) + lead;
            bool first = true;
            for (size_t k = line.start; k < line.end; ++k) {
                YGNode* c = kids[k];
                if (c->flow != kFlowItem)
                    continue;
                if (!first)
                    mainPos += between + gapMain;
                first = false;
                mainPos += c->margin[mStart] + (marginIsAuto(c, mStart) ? perAuto : 0);
                float mainOffset = mainPos;
                mainPos += c->mainSize + c->margin[mEnd] + (marginIsAuto(c, mEnd) ? perAuto : 0);

                YGAlign align = alignOf(n, c);
                // Placed by the margin box, wrap-reverse takes the far margin as the leading one before mirroring.
                int mcs = marginBoxFlip ? cEnd : cStart, mce = marginBoxFlip ? cStart : cEnd;
                float mLead = c->margin[mcs], mTrail = c->margin[mce];
                bool autoLead = marginIsAuto(c, mcs), autoTrail = marginIsAuto(c, mce);
                float cross = c->crossSize;
                // A cross size in percent of a box with a limited cross size is not stretched, resolved or not.
                if (align == YGAlignStretch && !autoLead && !autoTrail &&
                    !defined(styleDimension(c, crossDim, innerCross)) && !defined(c->style.aspectRatio)) {
                    cross = boundAxis(c, crossDim, std::max(0.0f, lineCross - mLead - mTrail), innerCross);
                }
                if (!c->performed || !near(cross, c->crossSize)) {
                    float w = rowMain ? c->mainSize : cross, h = rowMain ? cross : c->mainSize;
                    layoutNode(c, w, h, dir, YGMeasureModeExactly, YGMeasureModeExactly, innerW, innerH, true);
                    c->performed = true;
                    c->crossSize = cross = crossDim == 0 ? c->measuredWidth : c->measuredHeight;
                    c->mainSize = mainDim == 0 ? c->measuredWidth : c->measuredHeight;
                }
                float space = lineCross - cross - mLead - mTrail;
                float crossOffset;
                if (lineLayout && !marginBoxFlip) {
                    if (align == YGAlignCenter)
                        crossOffset = (lineCross - cross) / 2;
                    else if (align == YGAlignFlexEnd)
                        crossOffset = lineCross - mTrail - cross;
                    else if (align == YGAlignBaseline)
                        crossOffset = line.maxAscent - baselineOf(c) + topInset(c, innerH);
                    else if (align == YGAlignStretch)
                        crossOffset = mLead;
                    else // flex-start items keep their leading inset across the line, not their margin
                        crossOffset = rowMain ? leadingInset(c, kTop, innerH) : leadingInset(c, kLeft, innerW);
                } else if (autoLead && autoTrail)
                    crossOffset = mLead + std::max(0.0f, space) / 2;
                else if (autoLead)
                    crossOffset = mLead + std::max(0.0f, space);
                else if (autoTrail)
                    crossOffset = mLead;
                else if (align == YGAlignCenter)
                    crossOffset = mLead + space / 2;
                else if (align == YGAlignFlexEnd)
                    crossOffset = mLead + space;
                else if (align == YGAlignBaseline)
                    crossOffset = line.maxAscent - baselineOf(c);
                else
                    crossOffset = mLead;
                crossOffset += crossPos;

                float mainSizeC = c->mainSize;
                float mainPhys = mainFar ? mainSize - mainOffset - mainSizeC : mainOffset;
                float crossPhys = crossFar ? crossSize - crossOffset - cross : crossOffset;
                // Relative offsets move the box without affecting its siblings; along a reversed main axis
                // they apply mirrored, and line-placed items take none across the line.
                float dx = relativeOffset(c, kLeft, kRight, innerW);
                float dy = relativeOffset(c, kTop, kBottom, innerH);
                float dMain = rowMain ? dx : dy, dCross = rowMain ? dy : dx;
                mainPhys += mainFar ? -dMain : dMain;
                if (!lineLayout)
                    crossPhys += dCross;
                // wrap-reverse mirrors the whole placement across the cross axis.
                if (crossFlip)
                    crossPhys = crossSize - crossPhys - cross;
                float x = rowMain ? mainPhys : crossPhys;
                float y = rowMain ? crossPhys : mainPhys;
                c->position[kLeft] = x;
                c->position[kTop] = y;
                bool rowFar = rowMain ? mainFar : (crossFar != crossFlip);
                bool colFar = rowMain ? (crossFar != crossFlip) : mainFar;
                c->position[kRight] = rowFar ? n->measuredWidth - c->measuredWidth - x : 0;
                c->position[kBottom] = colFar ? n->measuredHeight - c->measuredHeight - y : 0;
                if (c->hadOverflow)
                    overflow = true;
            }
            crossPos += lineCross + lineBetween + gapCross;
        }
        if (hasAbsolute) {
            for (size_t k = 0; k < count; ++k)
                if (kids[k]->flow == kFlowAbsolute)
                    layoutAbsoluteChild(n, kids[k], dir, mainAxis, crossAxis, crossFlip, n->measuredWidth,
                                        n->measuredHeight);
        }
    }
    n->hadOverflow = overflow;
    tLines.resize(lineBase);
}

void layoutImpl(YGNode* n, float aw, float ah, YGDirection dir, YGMeasureMode wm, YGMeasureMode hm, float ownerW,
                float ownerH, bool perform) {
    if (n->measureFunc) {
        measureLeaf(n, aw, ah, wm, hm, ownerW, ownerH);
        n->hadOverflow = false;
        return;
    }
    if (n->children.empty()) {
        float pbW = paddingBorderAxis(n, 0), pbH = paddingBorderAxis(n, 1);
        n->measuredWidth = wm == YGMeasureModeExactly ? boundGiven(n, 0, aw, ownerW) : boundAxis(n, 0, pbW, ownerW);
        n->measuredHeight = hm == YGMeasureModeExactly ? boundGiven(n, 1, ah, ownerH) : boundAxis(n, 1, pbH, ownerH);
        n->hadOverflow = false;
        return;
    }
    // Measuring a box with both sizes given, or with no room at all on an axis, needs no look inside:
    // it takes the sizes offered. The latter is a placeholder that answers no other constraints.
    bool noRoom = (wm == YGMeasureModeAtMost && aw <= 0) || (hm == YGMeasureModeAtMost && ah <= 0);
    if (!perform && ((wm == YGMeasureModeExactly && hm == YGMeasureModeExactly) || noRoom)) {
        n->measuredWidth = boundAxis(n, 0, wm == YGMeasureModeUndefined ? 0 : aw, ownerW);
        n->measuredHeight = boundAxis(n, 1, hm == YGMeasureModeUndefined ? 0 : ah, ownerH);
        tPlaceholder = noRoom;
        return;
    }
    layoutContainer(n, aw, ah, dir, wm, hm, ownerW, ownerH, perform);
}

// Deep trees continue on stack segments of their own (see stackseg); the limit bounds the memory they take.
constexpr int kMaxLayoutDepth = 100000;
thread_local int tLayoutDepth = 0;
thread_local uint32_t tDepthLoggedPass = 0;

struct DepthScope {
    DepthScope() { ++tLayoutDepth; }
    ~DepthScope() { --tLayoutDepth; }
};

void layoutNodeChecked(YGNode* n, float aw, float ah, YGDirection ownerDir, YGMeasureMode wm, YGMeasureMode hm,
                       float ownerW, float ownerH, bool perform);

// An undefined mode or size is both undefined; a negative available size is none.
inline void normaliseAvailable(float& available, YGMeasureMode& mode) {
    if (mode == YGMeasureModeUndefined || !defined(available)) {
        mode = YGMeasureModeUndefined;
        available = NAN;
    } else if (available < 0) {
        available = 0;
    }
}

// A clean box whose last layout answers the call (exactly, to perform it) takes that result here, without entering
// itself: the common case of the unchanged items of a box laid out again. Empty boxes are sized each time, and
// boxes whose items declare bases keep them per layout of their owner: both go the whole way.
bool answeredByLayoutEntry(YGNode* n, float aw, float ah, YGDirection ownerDir, YGMeasureMode wm, YGMeasureMode hm,
                           float ownerW, float ownerH, bool perform) {
    if (n->dirty || !n->hasLayoutEntry || n->declaredBases || (!n->measureFunc && n->children.empty()))
        return false;
    normaliseAvailable(aw, wm);
    normaliseAvailable(ah, hm);
    YGDirection dir = resolveDirection(n, ownerDir);
    bool basesOnly = !perform && n->basesSensitive && (isRow(n->style.flexDirection) ? hm : wm) == YGMeasureModeExactly;
    Key key{aw, ah, ownerW, ownerH, wm, hm, dir, n->ownerSensitive, n->limitSensitive, n->definedSensitive, basesOnly};
    key.measured = n->measureFunc != nullptr;
    if (!(perform ? entryExact(n->layoutEntry, key) : entryMatches(n->layoutEntry, key)))
        return false;
    n->measuredWidth = n->layoutEntry.width;
    n->measuredHeight = n->layoutEntry.height;
    if (perform) {
        n->dimensions[0] = n->measuredWidth;
        n->dimensions[1] = n->measuredHeight;
    }
    return true;
}

// Nesting past the limit is refused: such a box is laid out empty, its subtree zeroed.
void layoutNode(YGNode* n, float aw, float ah, YGDirection ownerDir, YGMeasureMode wm, YGMeasureMode hm, float ownerW,
                float ownerH, bool perform) {
    // Past the depth limit boxes are laid out empty, whatever they held.
    if (tLayoutDepth < kMaxLayoutDepth && answeredByLayoutEntry(n, aw, ah, ownerDir, wm, hm, ownerW, ownerH, perform)) {
        if (n->flow == kFlowItem && n->owner && !n->children.empty()) {
            n->owner->limitSensitive |= n->limitSensitive;
            n->owner->definedSensitive |= n->definedSensitive;
        }
        return;
    }
    if (tLayoutDepth < kMaxLayoutDepth) {
        DepthScope scope;
        // Without memory for a segment the box keeps the layout it had.
        if (!stackseg::tryCall([&] { layoutNodeChecked(n, aw, ah, ownerDir, wm, hm, ownerW, ownerH, perform); }) &&
            tDepthLoggedPass != gGeneration) {
            tDepthLoggedPass = gGeneration;
            yoga::log(nullptr, n, YGLogLevelError, "no memory for a stack segment; deeper boxes keep their layout");
        }
        // An item whose subtree reads the space it is offered makes its container read it too.
        if (n->flow == kFlowItem && n->owner && !n->children.empty()) {
            n->owner->limitSensitive |= n->limitSensitive;
            n->owner->definedSensitive |= n->definedSensitive;
        }
        return;
    }
    if (tDepthLoggedPass != gGeneration) {
        tDepthLoggedPass = gGeneration;
        yoga::log(nullptr, n, YGLogLevelError, "layout tree deeper than %d levels; deeper boxes are laid out empty",
                  kMaxLayoutDepth);
    }
    resolveBox(n, resolveDirection(n, ownerDir), ownerW);
    float pbW = paddingBorderAxis(n, 0), pbH = paddingBorderAxis(n, 1);
    float w = (wm == YGMeasureModeExactly && defined(aw)) ? aw : pbW;
    float h = (hm == YGMeasureModeExactly && defined(ah)) ? ah : pbH;
    for (YGNode* c : n->children)
        zeroLayout(c, gGeneration);
    n->measuredWidth = boundAxis(n, 0, w, ownerW);
    n->measuredHeight = boundAxis(n, 1, h, ownerH);
    n->hadOverflow = false;
    if (perform) {
        n->dimensions[0] = n->measuredWidth;
        n->dimensions[1] = n->measuredHeight;
        n->dirty = false;
        yoga::clearedDirty();
        n->hasNewLayout = true;
        n->laidOutGeneration = gGeneration;
        clearCaches(n);
    }
}

void layoutNodeChecked(YGNode* n, float aw, float ah, YGDirection ownerDir, YGMeasureMode wm, YGMeasureMode hm,
                       float ownerW, float ownerH, bool perform) {
    normaliseAvailable(aw, wm);
    normaliseAvailable(ah, hm);
    YGDirection dir = resolveDirection(n, ownerDir);
    if (!n->measureFunc && n->children.empty()) {
        // An empty box costs less to size than to look up.
        resolveBox(n, dir, ownerW);
        layoutImpl(n, aw, ah, dir, wm, hm, ownerW, ownerH, perform);
        if (perform) {
            n->dimensions[0] = n->measuredWidth;
            n->dimensions[1] = n->measuredHeight;
            n->dirty = false;
            yoga::clearedDirty();
            n->hasNewLayout = true;
            n->laidOutGeneration = gGeneration;
        }
        return;
    }
    if (n->dirty && n->cacheGeneration != gGeneration) {
        clearCaches(n);
        n->cacheGeneration = gGeneration;
        // A box dirty only through a change below keeps what its own and its items' styles say.
        if (n->sensitivityStale)
            readSensitivity(n);
    } else if (n->measureCount == 0 && !n->hasLayoutEntry) {
        readSensitivity(n);
    }
    // Measured only with its cross size given, a box takes its items' bases unflexed: where limits can hold sizes
    // off their bases, such results answer only each other.
    bool basesOnly = !perform && n->basesSensitive && (isRow(n->style.flexDirection) ? hm : wm) == YGMeasureModeExactly;
    Key key{aw, ah, ownerW, ownerH, wm, hm, dir, n->ownerSensitive, n->limitSensitive, n->definedSensitive, basesOnly};
    key.measured = n->measureFunc != nullptr;
    // The call that sets the items' bases is noted for the owner's later calls in the same layout; a call that keeps
    // bases from another depends on that note as well as on its constraints, so it neither reuses nor answers.
    bool keep = keepsEarlierBases(n, aw, ah, wm, hm, ownerW, ownerH);
    n->keepBases = keep;
    if (n->basisCall.layout != tLayoutId || mainModeOf(n, wm, hm) == YGMeasureModeUndefined)
        n->basisCall = YGNode::Call{aw, ah, ownerW, ownerH, wm, hm, tLayoutId};
    if (keep) {
        // laid out anew below
    } else if (n->hasLayoutEntry && (perform ? entryExact(n->layoutEntry, key) : entryMatches(n->layoutEntry, key))) {
        n->measuredWidth = n->layoutEntry.width;
        n->measuredHeight = n->layoutEntry.height;
        if (perform) {
            n->dimensions[0] = n->measuredWidth;
            n->dimensions[1] = n->measuredHeight;
        }
        return;
    }
    // A measured leaf's size does not depend on performing: any compatible measurement answers.
    bool cached = false;
    if (!keep && (!perform || n->measureFunc)) {
        for (int i = 0; i < n->measureCount && !cached; ++i) {
            const YGCacheEntry& e = n->measureEntries[i];
            if (entryMatches(e, key)) {
                n->measuredWidth = e.width;
                n->measuredHeight = e.height;
                cached = true;
            }
        }
        if (cached && !perform)
            return;
    }
    resolveBox(n, dir, ownerW);
    tPlaceholder = false;
    if (!cached)
        layoutImpl(n, aw, ah, dir, wm, hm, ownerW, ownerH, perform);
    else
        n->hadOverflow = false;
    YGCacheEntry entry{aw, ah, ownerW, ownerH,       n->measuredWidth, n->measuredHeight,
                       wm, hm, dir,    tPlaceholder, basesOnly,        keep};
    tPlaceholder = false;
    if (perform) {
        n->layoutEntry = entry;
        n->hasLayoutEntry = true;
        n->dimensions[0] = n->measuredWidth;
        n->dimensions[1] = n->measuredHeight;
        n->dirty = false;
        yoga::clearedDirty();
        n->hasNewLayout = true;
        n->laidOutGeneration = gGeneration;
    } else {
        if (n->measureNext >= n->measureCapacity) {
            // Grown 2, 4, 8: the ring only wraps once it holds kMeasureCacheSize entries.
            uint8_t capacity =
                (uint8_t)std::min(n->measureCapacity ? n->measureCapacity * 2 : 2, YGNode::kMeasureCacheSize);
            std::unique_ptr<YGCacheEntry[]> grown(new YGCacheEntry[capacity]);
            std::copy(n->measureEntries.get(), n->measureEntries.get() + n->measureCount, grown.get());
            n->measureEntries = std::move(grown);
            n->measureCapacity = capacity;
        }
        n->measureEntries[n->measureNext] = entry;
        n->measureNext = (uint8_t)((n->measureNext + 1) % YGNode::kMeasureCacheSize);
        n->measureCount = (uint8_t)std::min(n->measureCount + 1, YGNode::kMeasureCacheSize);
    }
}

// Whether a move by d on the pixel grid of this scale is a whole number of grid steps.
bool wholeGridSteps(double d, float scale) {
    const double steps = d * scale;
    return steps == std::floor(steps);
}

// The rounded place of one edge relative to the owner; text floors its start edges.
inline float roundedEdge(const YGNode* n, int e, float scale) {
    if (scale <= 0)
        return n->position[e];
    if (n->position[e] == 0)
        return 0;
    return yoga::roundToPixelGrid(n->position[e], scale, false, n->nodeType == YGNodeTypeText);
}

// Notes that the pass changed this node's rounded results; nothing below it changed.
inline void changedAlone(YGNode* n) {
    n->outGeneration = n->subtreeOutGeneration = gGeneration;
    n->changedChildFirst = 1;
    n->changedChildLast = 0;
}

// Rounds the box's own results at its absolute place; true when they changed.
bool roundOwn(YGNode* n, float absLeft, float absTop, float scale) {
    n->rounded = true;
    n->lastAbsoluteLeft = absLeft;
    n->lastAbsoluteTop = absTop;
    for (int e = 0; e < 4; ++e)
        n->lastPosition[e] = n->position[e];
    const float before[6] = {n->outPosition[0], n->outPosition[1],   n->outPosition[2],
                             n->outPosition[3], n->outDimensions[0], n->outDimensions[1]};
    float w = n->dimensions[0], h = n->dimensions[1];
    for (int e = 0; e < 4; ++e)
        n->outPosition[e] = roundedEdge(n, e, scale);
    if (scale <= 0) {
        n->outDimensions[0] = w;
        n->outDimensions[1] = h;
    } else {
        bool text = n->nodeType == YGNodeTypeText;
        auto fractional = [&](float v) {
            double scaled = (double)v * scale;
            double f = scaled - yoga::floorOf(scaled);
            return f > 0.0001 && f < 0.9999;
        };
        bool fracW = text && fractional(w), fracH = text && fractional(h);
        // Text keeps its full measured extent: start edges floor, a fractional size rounds the end up.
        n->outDimensions[0] = yoga::roundToPixelGrid(absLeft + w, scale, fracW, text && !fracW) -
                              yoga::roundToPixelGrid(absLeft, scale, false, text);
        n->outDimensions[1] = yoga::roundToPixelGrid(absTop + h, scale, fracH, text && !fracH) -
                              yoga::roundToPixelGrid(absTop, scale, false, text);
    }
    const float after[6] = {n->outPosition[0], n->outPosition[1],   n->outPosition[2],
                            n->outPosition[3], n->outDimensions[0], n->outDimensions[1]};
    // Bitwise, so that NaN sizes compare equal to themselves.
    return std::memcmp(before, after, sizeof before) != 0;
}

// Rounds a box that was not laid out again, when everything below it stands: unmoved, or carried by whole grid
// steps (the box itself is rounded again at its new place; its descendants keep their last absolute places, which
// stay whole steps away from where they are now). False when the box and its subtree must be rounded.
inline bool roundedInPlace(YGNode* n, float absLeft, float absTop, float scale) {
    if (!n->rounded || n->laidOutGeneration == gGeneration)
        return false;
    bool samePlace = true;
    for (int e = 0; e < 4 && samePlace; ++e)
        samePlace = n->position[e] == n->lastPosition[e];
    // Output positions are relative but rounded on the absolute grid: both must be unchanged to skip.
    if (samePlace && absLeft == n->lastAbsoluteLeft && absTop == n->lastAbsoluteTop)
        return true;
    if (scale > 0 && !(wholeGridSteps((double)absLeft - n->lastAbsoluteLeft, scale) &&
                       wholeGridSteps((double)absTop - n->lastAbsoluteTop, scale)))
        return false;
    if (samePlace) {
        n->lastAbsoluteLeft = absLeft;
        n->lastAbsoluteTop = absTop;
        return true;
    }
    if (roundOwn(n, absLeft, absTop, scale))
        changedAlone(n);
    return true;
}

void roundTree(YGNode* n, float parentLeft, float parentTop, float scale, bool force, int depth) {
    float absLeft = parentLeft + n->position[kLeft];
    float absTop = parentTop + n->position[kTop];
    if (!force && roundedInPlace(n, absLeft, absTop, scale))
        return;
    if (roundOwn(n, absLeft, absTop, scale))
        n->outGeneration = gGeneration;
    uint32_t first = 1, last = 0;
    const uint32_t count = (uint32_t)n->children.size();
    for (uint32_t i = 0; i < count; ++i) {
        YGNode* c = n->children[i];
        // Boxes below the depth limit were zeroed, rounded results included.
        if (depth <= kMaxLayoutDepth &&
            (force || !roundedInPlace(c, absLeft + c->position[kLeft], absTop + c->position[kTop], scale)))
            stackseg::call([&] { roundTree(c, absLeft, absTop, scale, force, depth + 1); });
        if (c->subtreeOutGeneration == gGeneration) {
            if (first > last)
                first = i;
            last = i;
        }
    }
    if (n->outGeneration == gGeneration || first <= last) {
        n->subtreeOutGeneration = gGeneration;
        n->changedChildFirst = first;
        n->changedChildLast = last;
    }
}

} // namespace

namespace yoga {

void calculateLayout(YGNode* root, float width, float height, YGDirection direction) {
    float scale = root->config->pointScaleFactor;
    auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    if (!root->dirty && root->hasLayoutEntry && root->rounded && same(root->rootWidth, width) &&
        same(root->rootHeight, height) && root->rootDirection == direction && root->rootScale == scale)
        return;
    bool scaleChanged = root->rootScale != scale;
    gGeneration = gPassCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    if (gGeneration == 0)
        gGeneration = gPassCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    YGDirection dir = resolveDirection(root, direction);
    resolveBox(root, dir, width);

    float w = NAN, h = NAN;
    YGMeasureMode wm = YGMeasureModeUndefined, hm = YGMeasureModeUndefined;
    float sw = styleDimension(root, 0, width);
    float maxW = resolve(root->style.maxDimensions[0], width);
    if (defined(sw)) {
        w = sw;
        wm = YGMeasureModeExactly;
    } else if (defined(maxW) && maxW >= 0) {
        w = std::max(0.0f, maxW - marginAxis(root, 0));
        wm = YGMeasureModeAtMost;
    } else if (defined(width)) {
        w = std::max(0.0f, width - marginAxis(root, 0));
        wm = YGMeasureModeExactly;
    }
    float sh = styleDimension(root, 1, height);
    float maxH = resolve(root->style.maxDimensions[1], height);
    if (defined(sh)) {
        h = sh;
        hm = YGMeasureModeExactly;
    } else if (defined(maxH) && maxH >= 0) {
        h = std::max(0.0f, maxH - marginAxis(root, 1));
        hm = YGMeasureModeAtMost;
    } else if (defined(height)) {
        h = std::max(0.0f, height - marginAxis(root, 1));
        hm = YGMeasureModeExactly;
    }
    layoutNode(root, w, h, dir, wm, hm, width, height, true);

    root->position[kLeft] = root->margin[kLeft] + relativeOffset(root, kLeft, kRight, width);
    root->position[kTop] = root->margin[kTop] + relativeOffset(root, kTop, kBottom, height);
    root->position[kRight] = 0;
    root->position[kBottom] = 0;
    roundTree(root, 0, 0, scale, scaleChanged || !root->rounded, 0);
    root->rootPass = gGeneration;
    ++root->rootPassCount;
    root->rootWidth = width;
    root->rootHeight = height;
    root->rootDirection = direction;
    root->rootScale = scale;
}

} // namespace yoga
