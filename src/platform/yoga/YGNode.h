// Internal node, style and configuration records of the layout kit.
#pragma once

#include "yoga/Yoga.h"

#include <cstdint>
#include <vector>

struct YGConfig {
    float pointScaleFactor = 1.0f;
    bool useWebDefaults = false;
    YGLogger logger = nullptr;
    void* context = nullptr;
};

struct YGStyle {
    YGDirection direction = YGDirectionInherit;
    YGFlexDirection flexDirection = YGFlexDirectionColumn;
    YGJustify justifyContent = YGJustifyFlexStart;
    YGAlign alignContent = YGAlignFlexStart;
    YGAlign alignItems = YGAlignStretch;
    YGAlign alignSelf = YGAlignAuto;
    YGPositionType positionType = YGPositionTypeRelative;
    YGWrap flexWrap = YGWrapNoWrap;
    YGOverflow overflow = YGOverflowVisible;
    YGDisplay display = YGDisplayFlex;
    float flex = NAN;
    float flexGrow = NAN;
    float flexShrink = NAN;
    float aspectRatio = NAN;
    YGValue flexBasis = {NAN, YGUnitAuto};
    YGValue margin[9];
    YGValue position[9];
    YGValue padding[9];
    YGValue border[9];
    YGValue gap[3];
    YGValue dimensions[2] = {{NAN, YGUnitAuto}, {NAN, YGUnitAuto}};
    YGValue minDimensions[2];
    YGValue maxDimensions[2];

    YGStyle();
    bool operator==(const YGStyle& other) const;
};

struct YGCacheEntry {
    float availableWidth;
    float availableHeight;
    float ownerWidth;
    float ownerHeight;
    YGMeasureMode widthMode;
    YGMeasureMode heightMode;
    YGDirection direction;
    float width;
    float height;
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
    bool dirty = false;
    YGDirection boxDirection = YGDirectionInherit;
    float boxOwnerWidth = NAN;
    YGMeasureFunc measureFunc = nullptr;
    std::vector<YGNode*> children;

    YGStyle style;
    const YGConfig* config = nullptr;
    YGNode* owner = nullptr;
    void* context = nullptr;
    YGBaselineFunc baselineFunc = nullptr;
    YGDirtiedFunc dirtiedFunc = nullptr;
    YGNodeType nodeType = YGNodeTypeDefault;
    bool isReferenceBaseline = false;
    bool hasNewLayout = true;

    // Public results, rounded to the pixel grid.
    float outPosition[4] = {0, 0, 0, 0};
    float outDimensions[2] = {NAN, NAN};

    // Caches; only valid while the node is clean or was refilled in the current pass.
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
    int measureCount = 0;
    int measureNext = 0;
    // The call whose items' bases later calls in the same layout of the owner keep, and the owner's layout.
    struct Call {
        float aw, ah, ownerW, ownerH;
        YGMeasureMode wm, hm;
        uint64_t layout;
    } basisCall{};
    YGCacheEntry layoutEntry{};
    YGCacheEntry measureEntries[kMeasureCacheSize]{};

    // Pass bookkeeping.
    uint32_t laidOutGeneration = 0;
    bool rounded = false;
    float lastAbsoluteLeft = 0;
    float lastAbsoluteTop = 0;
    float lastPosition[4] = {0, 0, 0, 0};

    // Root inputs of the last layout, to skip a pass on an unchanged tree.
    float rootWidth = NAN;
    float rootHeight = NAN;
    YGDirection rootDirection = YGDirectionInherit;
    float rootScale = 0;
};

namespace yoga {
void log(const YGConfig* config, const YGNode* node, YGLogLevel level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
const YGConfig* defaultConfig();
void markDirtyUp(YGNode* node);
void calculateLayout(YGNode* root, float width, float height, YGDirection direction);
} // namespace yoga
