// Flexible-box layout kit: C interface used by the engine's layout bridge.
#pragma once

#include <math.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "TwExport.h"

// Every function of the kit is part of the engine library's exported interface.
#ifdef __cplusplus
#define YG_EXTERN_C_BEGIN extern "C" { TW_EXPORT_BEGIN
#define YG_EXTERN_C_END TW_EXPORT_END }
#else
#define YG_EXTERN_C_BEGIN TW_EXPORT_BEGIN
#define YG_EXTERN_C_END TW_EXPORT_END
#endif

#define YGUndefined NAN

YG_EXTERN_C_BEGIN

// The numbering of these enums is fixed: the engine copies its keyword indexes straight into them.
typedef enum YGAlign {
    YGAlignAuto,
    YGAlignFlexStart,
    YGAlignCenter,
    YGAlignFlexEnd,
    YGAlignStretch,
    YGAlignBaseline,
    YGAlignSpaceBetween,
    YGAlignSpaceAround,
    YGAlignSpaceEvenly,
} YGAlign;

typedef enum YGDimension { YGDimensionWidth, YGDimensionHeight } YGDimension;
typedef enum YGDirection { YGDirectionInherit, YGDirectionLTR, YGDirectionRTL } YGDirection;
typedef enum YGDisplay { YGDisplayFlex, YGDisplayNone } YGDisplay;

typedef enum YGEdge {
    YGEdgeLeft,
    YGEdgeTop,
    YGEdgeRight,
    YGEdgeBottom,
    YGEdgeStart,
    YGEdgeEnd,
    YGEdgeHorizontal,
    YGEdgeVertical,
    YGEdgeAll,
} YGEdge;

typedef enum YGFlexDirection {
    YGFlexDirectionColumn,
    YGFlexDirectionColumnReverse,
    YGFlexDirectionRow,
    YGFlexDirectionRowReverse,
} YGFlexDirection;

typedef enum YGGutter { YGGutterColumn, YGGutterRow, YGGutterAll } YGGutter;

typedef enum YGJustify {
    YGJustifyFlexStart,
    YGJustifyCenter,
    YGJustifyFlexEnd,
    YGJustifySpaceBetween,
    YGJustifySpaceAround,
    YGJustifySpaceEvenly,
} YGJustify;

typedef enum YGLogLevel {
    YGLogLevelError,
    YGLogLevelWarn,
    YGLogLevelInfo,
    YGLogLevelDebug,
    YGLogLevelVerbose,
    YGLogLevelFatal,
} YGLogLevel;

typedef enum YGMeasureMode { YGMeasureModeUndefined, YGMeasureModeExactly, YGMeasureModeAtMost } YGMeasureMode;
typedef enum YGNodeType { YGNodeTypeDefault, YGNodeTypeText } YGNodeType;
typedef enum YGOverflow { YGOverflowVisible, YGOverflowHidden, YGOverflowScroll } YGOverflow;
typedef enum YGPositionType { YGPositionTypeRelative, YGPositionTypeAbsolute } YGPositionType;
// A value in YGUnitCalc holds the number of a formula (see YGCalcIntern).
typedef enum YGUnit { YGUnitUndefined, YGUnitPoint, YGUnitPercent, YGUnitAuto, YGUnitCalc } YGUnit;
typedef enum YGWrap { YGWrapNoWrap, YGWrapWrap, YGWrapWrapReverse } YGWrap;

typedef struct YGNode* YGNodeRef;
typedef const struct YGNode* YGNodeConstRef;
typedef struct YGConfig* YGConfigRef;
typedef const struct YGConfig* YGConfigConstRef;

typedef struct YGSize {
    float width;
    float height;
} YGSize;

typedef struct YGValue {
    float value;
    YGUnit unit;
} YGValue;

extern const YGValue YGValueUndefined;
extern const YGValue YGValueAuto;
extern const YGValue YGValueZero;

typedef YGSize (*YGMeasureFunc)(YGNodeRef node, float width, YGMeasureMode widthMode, float height,
                                YGMeasureMode heightMode);
typedef float (*YGBaselineFunc)(YGNodeRef node, float width, float height);
typedef void (*YGDirtiedFunc)(YGNodeRef node);
typedef int (*YGLogger)(YGConfigConstRef config, YGNodeConstRef node, YGLogLevel level, const char* format,
                        va_list args);

bool YGFloatIsUndefined(float value);
const char* YGAlignToString(YGAlign value);
const char* YGFlexDirectionToString(YGFlexDirection value);
const char* YGJustifyToString(YGJustify value);
const char* YGWrapToString(YGWrap value);
const char* YGMeasureModeToString(YGMeasureMode value);

// Configuration
YGConfigRef YGConfigNew(void);
void YGConfigFree(YGConfigRef config);
YGConfigRef YGConfigGetDefault(void);
// Layout is rounded to 1/factor device pixels; 0 turns rounding off.
void YGConfigSetPointScaleFactor(YGConfigRef config, float pixelsInPoint);
float YGConfigGetPointScaleFactor(YGConfigConstRef config);
void YGConfigSetUseWebDefaults(YGConfigRef config, bool enabled);
bool YGConfigGetUseWebDefaults(YGConfigConstRef config);
// A null logger restores the default one (stderr).
void YGConfigSetLogger(YGConfigRef config, YGLogger logger);
void YGConfigSetContext(YGConfigRef config, void* context);
void* YGConfigGetContext(YGConfigConstRef config);

// Nodes and the tree
YGNodeRef YGNodeNew(void);
YGNodeRef YGNodeNewWithConfig(YGConfigConstRef config);
// Sets up a node that another object holds inside itself (a freshly constructed YGNode of YGNode.h): the config and
// its defaults, as YGNodeNewWithConfig gives them. Such a node is never passed to YGNodeFree; its holder unlinks it
// from its parent and children before destroying it.
void YGNodeInitHeld(YGNodeRef node, YGConfigConstRef config);
void YGNodeFree(YGNodeRef node);
void YGNodeFreeRecursive(YGNodeRef node);
void YGNodeReset(YGNodeRef node);
YGConfigConstRef YGNodeGetConfig(YGNodeRef node);
void YGNodeSetConfig(YGNodeRef node, YGConfigRef config);

void YGNodeInsertChild(YGNodeRef node, YGNodeRef child, size_t index);
void YGNodeRemoveChild(YGNodeRef node, YGNodeRef child);
void YGNodeRemoveAllChildren(YGNodeRef node);
YGNodeRef YGNodeGetChild(YGNodeRef node, size_t index);
size_t YGNodeGetChildCount(YGNodeConstRef node);
YGNodeRef YGNodeGetOwner(YGNodeRef node);
YGNodeRef YGNodeGetParent(YGNodeRef node);
// Unlinks the node from its parent without marking the parent dirty.
void YGNodeDetachWithoutDirtying(YGNodeRef node);

void YGNodeCalculateLayout(YGNodeRef node, float availableWidth, float availableHeight, YGDirection ownerDirection);

// Dirty marks. YGNodeMarkDirty accepts only nodes with a measure function.
void YGNodeMarkDirty(YGNodeRef node);
// Marks the node and all its ancestors dirty (any node); the dirtied callback runs for each node turning dirty.
void YGNodeMarkDirtyAndPropagate(YGNodeRef node);
// Marks the node and its whole subtree dirty, without callbacks and without touching ancestors.
void YGNodeMarkSubtreeDirty(YGNodeRef node);
void YGNodeMarkDirtyAndPropogateToDescendants(YGNodeRef node);
bool YGNodeIsDirty(YGNodeConstRef node);
void YGNodeSetDirtiedFunc(YGNodeRef node, YGDirtiedFunc dirtiedFunc);
YGDirtiedFunc YGNodeGetDirtiedFunc(YGNodeConstRef node);
bool YGNodeGetHasNewLayout(YGNodeConstRef node);
// The number of the last pass calculated from this root, and how many passes were calculated from it.
uint32_t YGNodeLayoutGetRootPass(YGNodeConstRef root);
uint32_t YGNodeLayoutGetRootPassCount(YGNodeConstRef root);
// Whether the pass numbered pass changed the rounded results of this node or of a node below it.
bool YGNodeLayoutChangedBelowInPass(YGNodeConstRef node, uint32_t pass);
// The children (indexes first to last) among which the pass changed some subtree; false when it changed none.
bool YGNodeLayoutChangedChildrenInPass(YGNodeConstRef node, uint32_t pass, size_t* first, size_t* last);
void YGNodeSetHasNewLayout(YGNodeRef node, bool hasNewLayout);

void YGNodeSetContext(YGNodeRef node, void* context);
void* YGNodeGetContext(YGNodeConstRef node);
void YGNodeSetMeasureFunc(YGNodeRef node, YGMeasureFunc measureFunc);
YGMeasureFunc YGNodeGetMeasureFunc(YGNodeConstRef node);
bool YGNodeHasMeasureFunc(YGNodeConstRef node);
void YGNodeSetBaselineFunc(YGNodeRef node, YGBaselineFunc baselineFunc);
YGBaselineFunc YGNodeGetBaselineFunc(YGNodeConstRef node);
bool YGNodeHasBaselineFunc(YGNodeConstRef node);
void YGNodeSetIsReferenceBaseline(YGNodeRef node, bool isReferenceBaseline);
bool YGNodeIsReferenceBaseline(YGNodeConstRef node);
void YGNodeSetNodeType(YGNodeRef node, YGNodeType nodeType);
YGNodeType YGNodeGetNodeType(YGNodeConstRef node);

// Style
void YGNodeCopyStyle(YGNodeRef dstNode, YGNodeConstRef srcNode);
void YGNodeStyleSetDirection(YGNodeRef node, YGDirection direction);
YGDirection YGNodeStyleGetDirection(YGNodeConstRef node);
void YGNodeStyleSetFlexDirection(YGNodeRef node, YGFlexDirection flexDirection);
YGFlexDirection YGNodeStyleGetFlexDirection(YGNodeConstRef node);
void YGNodeStyleSetJustifyContent(YGNodeRef node, YGJustify justifyContent);
YGJustify YGNodeStyleGetJustifyContent(YGNodeConstRef node);
void YGNodeStyleSetAlignContent(YGNodeRef node, YGAlign alignContent);
YGAlign YGNodeStyleGetAlignContent(YGNodeConstRef node);
void YGNodeStyleSetAlignItems(YGNodeRef node, YGAlign alignItems);
YGAlign YGNodeStyleGetAlignItems(YGNodeConstRef node);
void YGNodeStyleSetAlignSelf(YGNodeRef node, YGAlign alignSelf);
YGAlign YGNodeStyleGetAlignSelf(YGNodeConstRef node);
void YGNodeStyleSetPositionType(YGNodeRef node, YGPositionType positionType);
YGPositionType YGNodeStyleGetPositionType(YGNodeConstRef node);
void YGNodeStyleSetFlexWrap(YGNodeRef node, YGWrap flexWrap);
YGWrap YGNodeStyleGetFlexWrap(YGNodeConstRef node);
void YGNodeStyleSetOverflow(YGNodeRef node, YGOverflow overflow);
YGOverflow YGNodeStyleGetOverflow(YGNodeConstRef node);
void YGNodeStyleSetDisplay(YGNodeRef node, YGDisplay display);
YGDisplay YGNodeStyleGetDisplay(YGNodeConstRef node);

// Flex numbers read back as stored: NaN when never set.
void YGNodeStyleSetFlex(YGNodeRef node, float flex);
float YGNodeStyleGetFlex(YGNodeConstRef node);
void YGNodeStyleSetFlexGrow(YGNodeRef node, float flexGrow);
float YGNodeStyleGetFlexGrow(YGNodeConstRef node);
void YGNodeStyleSetFlexShrink(YGNodeRef node, float flexShrink);
float YGNodeStyleGetFlexShrink(YGNodeConstRef node);
void YGNodeStyleSetFlexBasis(YGNodeRef node, float flexBasis);
void YGNodeStyleSetFlexBasisPercent(YGNodeRef node, float flexBasis);
void YGNodeStyleSetFlexBasisAuto(YGNodeRef node);
void YGNodeStyleSetFlexBasisCalc(YGNodeRef node, float formula);
YGValue YGNodeStyleGetFlexBasis(YGNodeConstRef node);

void YGNodeStyleSetPosition(YGNodeRef node, YGEdge edge, float position);
void YGNodeStyleSetPositionCalc(YGNodeRef node, YGEdge edge, float formula);
void YGNodeStyleSetPositionPercent(YGNodeRef node, YGEdge edge, float position);
YGValue YGNodeStyleGetPosition(YGNodeConstRef node, YGEdge edge);
void YGNodeStyleSetMargin(YGNodeRef node, YGEdge edge, float margin);
void YGNodeStyleSetMarginCalc(YGNodeRef node, YGEdge edge, float formula);
void YGNodeStyleSetMarginPercent(YGNodeRef node, YGEdge edge, float margin);
void YGNodeStyleSetMarginAuto(YGNodeRef node, YGEdge edge);
YGValue YGNodeStyleGetMargin(YGNodeConstRef node, YGEdge edge);
void YGNodeStyleSetPadding(YGNodeRef node, YGEdge edge, float padding);
void YGNodeStyleSetPaddingCalc(YGNodeRef node, YGEdge edge, float formula);
void YGNodeStyleSetPaddingPercent(YGNodeRef node, YGEdge edge, float padding);
YGValue YGNodeStyleGetPadding(YGNodeConstRef node, YGEdge edge);
void YGNodeStyleSetBorder(YGNodeRef node, YGEdge edge, float border);
float YGNodeStyleGetBorder(YGNodeConstRef node, YGEdge edge);
void YGNodeStyleSetGap(YGNodeRef node, YGGutter gutter, float gapLength);
float YGNodeStyleGetGap(YGNodeConstRef node, YGGutter gutter);
void YGNodeStyleSetGapPercent(YGNodeRef node, YGGutter gutter, float gapLength);
void YGNodeStyleSetGapCalc(YGNodeRef node, YGGutter gutter, float formula);
YGValue YGNodeStyleGetGapValue(YGNodeConstRef node, YGGutter gutter);

void YGNodeStyleSetWidth(YGNodeRef node, float width);
void YGNodeStyleSetWidthPercent(YGNodeRef node, float width);
void YGNodeStyleSetWidthCalc(YGNodeRef node, float formula);
void YGNodeStyleSetWidthAuto(YGNodeRef node);
YGValue YGNodeStyleGetWidth(YGNodeConstRef node);
void YGNodeStyleSetHeight(YGNodeRef node, float height);
void YGNodeStyleSetHeightPercent(YGNodeRef node, float height);
void YGNodeStyleSetHeightCalc(YGNodeRef node, float formula);
void YGNodeStyleSetHeightAuto(YGNodeRef node);
YGValue YGNodeStyleGetHeight(YGNodeConstRef node);
void YGNodeStyleSetMinWidth(YGNodeRef node, float minWidth);
void YGNodeStyleSetMinWidthPercent(YGNodeRef node, float minWidth);
void YGNodeStyleSetMinWidthCalc(YGNodeRef node, float formula);
YGValue YGNodeStyleGetMinWidth(YGNodeConstRef node);
void YGNodeStyleSetMinHeight(YGNodeRef node, float minHeight);
void YGNodeStyleSetMinHeightPercent(YGNodeRef node, float minHeight);
void YGNodeStyleSetMinHeightCalc(YGNodeRef node, float formula);
YGValue YGNodeStyleGetMinHeight(YGNodeConstRef node);
void YGNodeStyleSetMaxWidth(YGNodeRef node, float maxWidth);
void YGNodeStyleSetMaxWidthPercent(YGNodeRef node, float maxWidth);
void YGNodeStyleSetMaxWidthCalc(YGNodeRef node, float formula);
YGValue YGNodeStyleGetMaxWidth(YGNodeConstRef node);
void YGNodeStyleSetMaxHeight(YGNodeRef node, float maxHeight);
void YGNodeStyleSetMaxHeightPercent(YGNodeRef node, float maxHeight);
void YGNodeStyleSetMaxHeightCalc(YGNodeRef node, float formula);
YGValue YGNodeStyleGetMaxHeight(YGNodeConstRef node);
// width / height; NaN (or a value not above 0) clears it.
void YGNodeStyleSetAspectRatio(YGNodeRef node, float aspectRatio);
float YGNodeStyleGetAspectRatio(YGNodeConstRef node);

// Layout results of the last YGNodeCalculateLayout
float YGNodeLayoutGetLeft(YGNodeConstRef node);
float YGNodeLayoutGetTop(YGNodeConstRef node);
float YGNodeLayoutGetRight(YGNodeConstRef node);
float YGNodeLayoutGetBottom(YGNodeConstRef node);
float YGNodeLayoutGetWidth(YGNodeConstRef node);
float YGNodeLayoutGetHeight(YGNodeConstRef node);
YGDirection YGNodeLayoutGetDirection(YGNodeConstRef node);
bool YGNodeLayoutGetHadOverflow(YGNodeConstRef node);
float YGNodeLayoutGetMargin(YGNodeConstRef node, YGEdge edge);
float YGNodeLayoutGetBorder(YGNodeConstRef node, YGEdge edge);
float YGNodeLayoutGetPadding(YGNodeConstRef node, YGEdge edge);

// Formulas of points and percentages (sums, min, max, clamp), kept out of line in one table for the process: the
// same terms give the same number, and a number stays valid for the process's life. Terms in postfix order: a term
// pushes value (in its unit), an operator pops count entries and pushes one. Units 0 (points) and 1 (percent of the
// base) are the kit's; a caller may keep its own units (2 and up) in a formula it resolves itself, which the kit
// takes as undefined.
// Negate pops one entry and pushes it negated (count 1).
typedef enum YGCalcKind { YGCalcTerm, YGCalcAdd, YGCalcMin, YGCalcMax, YGCalcClamp, YGCalcNegate } YGCalcKind;
typedef struct YGCalcOp {
    uint8_t kind;  // YGCalcKind
    uint8_t unit;  // of a term
    uint16_t count; // of an operator: Add, Min and Max at least 1, Clamp 3
    float value;   // of a term, finite
} YGCalcOp;
// The formula's number, or -1 when the terms form no formula (more than 64 of them, a stack deeper than 16, a value
// not finite) or the table holds 65,536 formulas already.
int YGCalcIntern(const YGCalcOp* ops, int count);
// Its terms and their count; 0 for a number that is no formula.
int YGCalcTerms(float formula, const YGCalcOp** ops);
// Its value against base: NaN for no formula, or when a percentage of an undefined base or a caller's unit is asked.
float YGCalcResolve(float formula, float base);

float YGRoundValueToPixelGrid(double value, double pointScaleFactor, bool forceCeil, bool forceFloor);

YG_EXTERN_C_END
