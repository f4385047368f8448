// Internal node, style and configuration records of the layout kit.
#pragma once

#include "yoga/Yoga.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

struct YGConfig {
    float pointScaleFactor = 1.0f;
    bool useWebDefaults = false;
    YGLogger logger = nullptr;
    void* context = nullptr;
};

// N style values stored as numbers and unit bytes (a YGValue array pads every unit to four bytes). Read by value.
template <int N> struct YGValues {
    float values[N];
    uint8_t units[N];

    explicit YGValues(YGValue v = {NAN, YGUnitUndefined}) {
        for (int i = 0; i < N; ++i)
            set(i, v);
    }
    YGValue operator[](int i) const { return YGValue{values[i], YGUnit(units[i])}; }
    YGUnit unit(int i) const { return YGUnit(units[i]); }
    void set(int i, YGValue v) {
        values[i] = v.value;
        units[i] = uint8_t(v.unit);
    }
};

struct YGStyle {
    YGDirection direction : 8 = YGDirectionInherit;
    YGFlexDirection flexDirection : 8 = YGFlexDirectionColumn;
    YGJustify justifyContent : 8 = YGJustifyFlexStart;
    YGAlign alignContent : 8 = YGAlignFlexStart;
    YGAlign alignItems : 8 = YGAlignStretch;
    YGAlign alignSelf : 8 = YGAlignAuto;
    YGPositionType positionType : 8 = YGPositionTypeRelative;
    YGWrap flexWrap : 8 = YGWrapNoWrap;
    YGOverflow overflow : 8 = YGOverflowVisible;
    YGDisplay display : 8 = YGDisplayFlex;
    float flex = NAN;
    float flexGrow = NAN;
    float flexShrink = NAN;
    float aspectRatio = NAN;
    YGValue flexBasis = {NAN, YGUnitAuto};
    YGValues<9> margin;
    YGValues<9> position;
    YGValues<9> padding;
    YGValues<9> border;
    YGValues<3> gap;
    YGValues<2> dimensions{YGValue{NAN, YGUnitAuto}};
    YGValues<2> minDimensions;
    YGValues<2> maxDimensions;

    bool operator==(const YGStyle& other) const;
};

struct YGCacheEntry {
    float availableWidth;
    float availableHeight;
    float ownerWidth;
    float ownerHeight;
    float width;
    float height;
    YGMeasureMode widthMode : 8;
    YGMeasureMode heightMode : 8;
    YGDirection direction : 8;
    // A size taken without looking inside (no room on an axis): answers only the very same constraints.
    bool placeholder;
    // Measured only with the cross size given, from the items' bases unflexed.
    bool basesOnly;
    // Laid out with the items' bases of an earlier call: answers nothing.
    bool keptBases;
};

struct YGNode {
    static constexpr int kMeasureCacheSize = 8;

    // Fields an owner's flex pass reads or writes for every item come first, then the style, so that an item
    // costs few cache lines.

    // Scratch of the owner's flex pass.
    uint8_t flow = 0;
    bool frozen = false;
    bool performed = false;
    // Physical edges (bit per edge) whose margin is auto, resolved with the box edges.
    uint8_t marginAuto = 0;
    // What the owner's cache needs to know of this style (yoga::kStyle* bits); 0 until worked out, and again
    // whenever the style changes.
    uint8_t styleBits = 0;
    uint32_t lineIndex = 0;
    float flexBasis = 0;
    float hypothetical = 0;
    float target = 0;
    float violation = 0;
    float crossSize = 0;
    float mainSize = 0;

    // Size from the last layout call, performed or measured.
    float measuredWidth = NAN;
    float measuredHeight = NAN;

    // Unrounded results.
    float position[4] = {0, 0, 0, 0};
    float dimensions[2] = {NAN, NAN};
    float margin[4] = {0, 0, 0, 0};
    float border[4] = {0, 0, 0, 0};
    float padding[4] = {0, 0, 0, 0};
    YGDirection direction = YGDirectionInherit;
    bool hadOverflow = false;
    // Box edges above were resolved for this direction and owner width, and the style has not changed since.
    bool boxValid = false;
    bool boxPercent = false;
    // The style of this node or of a child, or the children, changed since readSensitivity last ran.
    bool sensitivityStale = true;
    bool dirty = false;
    YGDirection boxDirection = YGDirectionInherit;
    float boxOwnerWidth = NAN;
    YGMeasureFunc measureFunc = nullptr;
    std::vector<YGNode*> children;
    YGNode* owner = nullptr;

    // Caches; only valid while the node is clean or was refilled in the current pass.
    // The mark epoch of the last walk up that marked this node dirty (see markDirtyUp).
    uint32_t dirtyEpoch = 0;
    uint32_t cacheGeneration = 0;
    bool hasLayoutEntry = false;
    bool ownerSensitive = true;
    bool limitSensitive = true;
    bool definedSensitive = true;
    bool basesSensitive = true;
    bool declaredBases = true;
    bool percentBases = true;
    // The current call keeps the bases of basisCall.
    bool keepBases = false;
    uint8_t measureCount = 0;
    uint8_t measureNext = 0;

    YGStyle style;
    const YGConfig* config = nullptr;
    void* context = nullptr;
    YGBaselineFunc baselineFunc = nullptr;
    YGDirtiedFunc dirtiedFunc = nullptr;
    YGNodeType nodeType = YGNodeTypeDefault;
    bool isReferenceBaseline = false;
    bool hasNewLayout = true;

    // Public results, rounded to the pixel grid.
    float outPosition[4] = {0, 0, 0, 0};
    float outDimensions[2] = {NAN, NAN};

    // The call whose items' bases later calls in the same layout of the owner keep, and the owner's layout.
    struct Call {
        float aw, ah, ownerW, ownerH;
        YGMeasureMode wm, hm;
        uint64_t layout;
    } basisCall{};
    YGCacheEntry layoutEntry{};
    // The measurements, oldest replaced first once kMeasureCacheSize are kept; made by the first one and grown as
    // they are kept (most nodes are measured under one or two constraints).
    std::unique_ptr<YGCacheEntry[]> measureEntries;
    uint8_t measureCapacity = 0;

    // Pass bookkeeping.
    uint32_t laidOutGeneration = 0;
    // The passes that last changed this node's rounded results, and those of a node in its subtree.
    uint32_t outGeneration = 0;
    uint32_t subtreeOutGeneration = 0;
    // In the pass subtreeOutGeneration names: the first and last child whose subtree it changed (none: first > last).
    uint32_t changedChildFirst = 1;
    uint32_t changedChildLast = 0;
    bool rounded = false;
    float lastAbsoluteLeft = 0;
    float lastAbsoluteTop = 0;
    float lastPosition[4] = {0, 0, 0, 0};

    // Root inputs of the last layout, to skip a pass on an unchanged tree.
    float rootWidth = NAN;
    float rootHeight = NAN;
    YGDirection rootDirection = YGDirectionInherit;
    float rootScale = 0;
    // Passes calculated from this node as the root: the last one's number, and how many.
    uint32_t rootPass = 0;
    uint32_t rootPassCount = 0;
};

namespace yoga {

enum StyleBits : uint8_t {
    kStyleKnown = 1,
    kStylePercentLimits = 2,   // min or max in percent
    kStylePercentSizes = 4,    // width, height or flex-basis in percent
    kStylePercentMargin = 8,   // a margin in percent
    kStylePercentPadding = 16, // a padding in percent
    kStyleLimited = 32,        // any min or max
};

// floor and ceil without a library call: doubles this large are whole already.
inline double floorOf(double x) {
    if (!(std::fabs(x) < 4503599627370496.0))
        return x;
    double t = (double)(int64_t)x;
    return t > x ? t - 1 : t;
}

inline double ceilOf(double x) {
    if (!(std::fabs(x) < 4503599627370496.0))
        return x;
    double t = (double)(int64_t)x;
    return t < x ? t + 1 : t;
}

inline float roundToPixelGrid(double value, double pointScaleFactor, bool forceCeil, bool forceFloor) {
    if (std::isnan(value) || pointScaleFactor <= 0)
        return (float)value;
    double scaled = value * pointScaleFactor;
    double down = floorOf(scaled);
    double fraction = scaled - down;
    double result;
    // Values within float noise of a grid line snap to it.
    if (fraction < 0.0001)
        result = down;
    else if (fraction > 0.9999)
        result = ceilOf(scaled);
    else if (forceCeil)
        result = ceilOf(scaled);
    else if (forceFloor)
        result = down;
    else
        result = fraction >= 0.5 ? ceilOf(scaled) : down;
    return (float)(result / pointScaleFactor);
}

void log(const YGConfig* config, const YGNode* node, YGLogLevel level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
const YGConfig* defaultConfig();
void markDirtyUp(YGNode* node);
// Bumped whenever a node's dirty mark is cleared: marks made before are no longer trusted to have marked their
// owners. Per thread: a tree is marked and laid out on its view's thread only.
extern constinit thread_local uint32_t gDirtyEpoch;
inline void clearedDirty() {
    ++gDirtyEpoch;
}
void calculateLayout(YGNode* root, float width, float height, YGDirection direction);
} // namespace yoga
