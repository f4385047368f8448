/*
 * Ties each element to one node of the flex kit, turning CSS lengths into the kit's style calls
 * and reading the finished layout back. Style arrives either as a whole record through setupStyle
 * or one value at a time through the setters. calculateLayout then runs the kit, which calls back
 * into the element for measuring and baselines, and layout hands the resulting box to the element.
 * The node's context pointer is the link from node to element, so callbacks and ancestor lookups
 * all pass through it and allow for it being null. Layout results are meaningful only after
 * calculateLayout has run on the tree's root.
 */
#include "core/html/style/H5CssLayout.h"

#include <cmath>

#include "bx/debug.h"
#include "core/helper/Profiler.h"
#include "core/html/dom/H5Element.h"

namespace tovri {

namespace {

// Selects which kit function receives a length, since the kit has separate setters for points,
// percentages and formulas.
enum class LengthKind { Undefined, Percent, Point, Calc };

// The number a length gives the kit (0 for a keyword) and how the kit takes it: unset is undefined, percent a
// percentage, every other unit points (readers have converted to px already).
LengthKind lengthKind(const H5CssLength& v, float& number) {
    // The number is written for every kind, so callers may pass an uninitialised float. A length
    // of 12px gives 12 and Point, 50% gives 50 and Percent.
    number = v.isKeyword() ? 0.0f : v.value();
    switch (v.unit()) {
    case H5CssLength::kUnitNone:
        return LengthKind::Undefined;
    case H5CssLength::kUnitPercent:
        return LengthKind::Percent;
    case H5CssLength::kUnitCalc:
        // A keyword carries no formula to resolve, so it is passed as 0 points even when its unit
        // is calc.
        return v.isKeyword() ? LengthKind::Point : LengthKind::Calc;
    default:
        return LengthKind::Point;
    }
}

typedef void (*EdgeSetter)(YGNodeRef, YGEdge, float);

// Writes one edge through the setter that fits the length's kind. An unset length goes through the
// points setter as YGUndefined, which clears whatever the edge held before, a percentage or
// formula included.
void setEdge(YGNodeRef node, YGEdge edge, const H5CssLength& v, EdgeSetter points, EdgeSetter percent,
             EdgeSetter formula) {
    float n;
    switch (lengthKind(v, n)) {
    case LengthKind::Undefined:
        points(node, edge, YGUndefined);
        break;
    case LengthKind::Percent:
        percent(node, edge, n);
        break;
    case LengthKind::Calc:
        formula(node, edge, n);
        break;
    case LengthKind::Point:
        points(node, edge, n);
        break;
    }
}

typedef void (*ValueSetter)(YGNodeRef, float);

// The counterpart of setEdge for properties without edges. Unset lengths are written as
// YGUndefined here, while setStyleDimension writes auto for them.
void setValue(YGNodeRef node, const H5CssLength& v, ValueSetter points, ValueSetter percent, ValueSetter formula) {
    float n;
    switch (lengthKind(v, n)) {
    case LengthKind::Undefined:
        points(node, YGUndefined);
        break;
    case LengthKind::Percent:
        percent(node, n);
        break;
    case LengthKind::Calc:
        formula(node, n);
        break;
    case LengthKind::Point:
        points(node, n);
        break;
    }
}

// One offset (top, left, right, bottom) set and the node marked for layout.
void setOffset(YGNodeRef node, YGEdge edge, const H5CssLength& v) {
    setEdge(node, edge, v, YGNodeStyleSetPosition, YGNodeStyleSetPositionPercent, YGNodeStyleSetPositionCalc);
    YGNodeMarkDirtyAndPropagate(node);
}

// Left, right, top, bottom: the order of the record's edge arrays.
const YGEdge kRecordEdges[4] = {YGEdgeLeft, YGEdgeRight, YGEdgeTop, YGEdgeBottom};

// Indexed by the numeric value of YGAlign, so the order has to follow that enumeration. Values
// past the end read as "auto" in alignName.
const char* const kAlignNames[] = {"auto",    "flex-start", "center",        "flex-end",
                                   "stretch", "baseline",   "space-between", "space-around"};

const char* alignName(YGAlign a) {
    const unsigned i = static_cast<unsigned>(a);
    return i < sizeof(kAlignNames) / sizeof(kAlignNames[0]) ? kAlignNames[i] : "auto";
}

} // namespace

// The caller owns the returned wrapper and gives it back with release; neither the element nor the
// node tree is made its owner here.
H5CssLayout* H5CssLayout::create(H5Element& owner) {
    return new H5CssLayout(owner);
}

void H5CssLayout::release(H5CssLayout* layout) {
    delete layout;
}

// The node lives inside the wrapper and the tree links to its address, so a wrapper must stay
// where it was built. The context is set before the dirty callback is installed, so that nodeDirty
// finds its element from the first call.
H5CssLayout::H5CssLayout(H5Element& owner) {
    YGNodeInitHeld(mNode, nullptr);
    YGNodeSetContext(mNode, &owner);
    YGNodeSetDirtiedFunc(mNode, nodeDirty);
}

H5CssLayout::~H5CssLayout() {
    // Leave the tree first: the element is going away and must not be called back.
    YGNodeSetDirtiedFunc(mNode, nullptr);
    // With the context cleared, nodeDirty, measureNode and fnGetBaseLine all take their null path
    // if the kit still calls them while the node is being unlinked.
    YGNodeSetContext(mNode, nullptr);
    if (YGNodeRef parent = YGNodeGetParent(mNode))
        YGNodeRemoveChild(parent, mNode);
    // The children belong to their own wrappers and live on; they are only unlinked, or they would
    // keep a parent pointer to a node that is about to vanish.
    YGNodeRemoveAllChildren(mNode);
}

H5Element* H5CssLayout::getElement() const {
    return static_cast<H5Element*>(YGNodeGetContext(mNode));
}

// ---- callbacks ----

void H5CssLayout::nodeDirty(YGNodeRef node) {
    // The context is null while the wrapper is being destroyed, and the notice is then dropped.
    if (H5Element* e = static_cast<H5Element*>(YGNodeGetContext(node)))
        e->onLayoutDirty();
}

// Runs inside YGNodeCalculateLayout. The modes tell the element whether each size is exact, an
// upper limit or undefined, so a width or height must be read together with its mode.
YGSize H5CssLayout::measureNode(YGNodeRef node, float width, YGMeasureMode widthMode, float height,
                                YGMeasureMode heightMode) {
    H5Element* e = static_cast<H5Element*>(YGNodeGetContext(node));
    if (!e)
        return YGSize{0.0f, 0.0f};
    const size s = e->onMeasure(width, widthMode, height, heightMode);
    return YGSize{s.width, s.height};
}

float H5CssLayout::fnGetBaseLine(YGNodeRef node, float width, float height) {
    H5Element* e = static_cast<H5Element*>(YGNodeGetContext(node));
    return e ? e->onGetBaseline(width, height) : 0.0f;
}

// The kit accepts a measure function only on a node without children, so this is for leaves. It is
// also what makes markDirty allowed on the node.
void H5CssLayout::setMeasureFunc() {
    YGNodeSetMeasureFunc(mNode, measureNode);
    YGNodeSetBaselineFunc(mNode, fnGetBaseLine);
}

// The first call allocates the settings and later calls overwrite the same object. Until the first
// call the pointer is null, and findEase passes over this wrapper.
void H5CssLayout::setTransition(const H5CssDisplayTransition& settings) {
    if (!mDisplayTransition)
        mDisplayTransition = std::make_unique<H5CssDisplayTransition>();
    mDisplayTransition->ease = settings.ease;
    mDisplayTransition->rate = settings.rate;
    mDisplayTransition->timingFunction = settings.timingFunction;
    mDisplayTransition->lastValue = settings.lastValue;
}

// ---- tree ----

void H5CssLayout::insertChild(unsigned long index, const H5CssLayout* child) {
    // An index equal to the child count is valid and appends. Unlike appendChild, this does not
    // take the child away from a former parent, so the caller detaches it first.
    if (index > YGNodeGetChildCount(mNode)) {
        bx::debugBreak();
        return;
    }
    if (child)
        YGNodeInsertChild(mNode, child->mNode, index);
}

void H5CssLayout::appendChild(const H5CssLayout* child) {
    if (!child)
        return;
    // The former parent loses a child: it is marked dirty, or it would keep a layout with the child in it.
    if (YGNodeRef former = YGNodeGetParent(child->mNode))
        YGNodeRemoveChild(former, child->mNode);
    // The count is read after the removal above, which makes appending a child already held here
    // move it to the end: with three children, moving the first leaves two, and it goes in at
    // index 2.
    YGNodeInsertChild(mNode, child->mNode, YGNodeGetChildCount(mNode));
}

void H5CssLayout::removeChild(const H5CssLayout* child) {
    if (child)
        YGNodeRemoveChild(mNode, child->mNode);
}

void H5CssLayout::removeAllChildren() {
    YGNodeRemoveAllChildren(mNode);
}

int H5CssLayout::findChild(const H5CssLayout* child) {
    if (!child)
        return -1;
    const size_t n = YGNodeGetChildCount(mNode);
    // Each wrapper holds exactly one node, so comparing node addresses identifies the child.
    for (size_t i = 0; i < n; ++i)
        if (YGNodeGetChild(mNode, i) == child->mNode)
            return static_cast<int>(i);
    return -1;
}

bool H5CssLayout::hadOverflow() {
    return YGNodeLayoutGetHadOverflow(mNode);
}

bool H5CssLayout::hasParent() const {
    return YGNodeGetParent(mNode) != nullptr;
}

void H5CssLayout::detach() {
    if (YGNodeRef parent = YGNodeGetParent(mNode))
        YGNodeRemoveChild(parent, mNode);
}

bool H5CssLayout::isDirty() const {
    return YGNodeIsDirty(mNode);
}

// The offered size is looked at only when the node is dirty. A change of width or height alone
// therefore keeps the old result until something marks the node.
void H5CssLayout::calculateLayout(float width, float height) {
    if (YGNodeIsDirty(mNode))
        YGNodeCalculateLayout(mNode, width, height, YGDirectionLTR);
}

void H5CssLayout::markDirtyAndPropogate() {
    YGNodeMarkSubtreeDirty(mNode);
}

void H5CssLayout::markDirty() {
    YGNodeMarkDirty(mNode);
}

// Edges are numbered left 0, top 1, right 2, bottom 3, as in YGEdge. This differs from the left,
// right, top, bottom order of the style record's arrays. A number outside the range breaks into
// the debugger and gives 0, where getComputedPosition gives 0 silently.
float H5CssLayout::getPosition(int edge) {
    if (edge < 0 || edge > 3) {
        bx::debugBreak();
        return 0.0f;
    }
    return getComputedPosition(edge);
}

// Axis 0 is the width and 1 the height.
float H5CssLayout::getDimension(int axis) {
    switch (axis) {
    case 0:
        return YGNodeLayoutGetWidth(mNode);
    case 1:
        return YGNodeLayoutGetHeight(mNode);
    default:
        bx::debugBreak();
        return 0.0f;
    }
}

void H5CssLayout::layout(H5Element& element) {
    if (!mNode)
        return;
    mRect.x = YGNodeLayoutGetLeft(mNode);
    mRect.y = YGNodeLayoutGetTop(mNode);
    // The kit reports NaN for a size it has not computed. Such a width or height is not stored, so
    // mRect keeps its last one, while x and y are overwritten in any case.
    const float w = YGNodeLayoutGetWidth(mNode), h = YGNodeLayoutGetHeight(mNode);
    if (!std::isnan(w))
        mRect.width = w;
    if (!std::isnan(h))
        mRect.height = h;
    // The element never receives a rectangle with NaN in it; it keeps the one it had.
    if (std::isnan(mRect.x) || std::isnan(mRect.y) || std::isnan(mRect.width) || std::isnan(mRect.height)) {
        bx::debugBreak();
        return;
    }
    element.setLayoutRectangle(mRect);
}

// ---- style ----

void H5CssLayout::setStyleDimension(YGNodeRef node, YGDimension dimension, const H5CssLength& v) {
    if (!node)
        return;
    const bool w = dimension == YGDimensionWidth;
    float n;
    switch (lengthKind(v, n)) {
    case LengthKind::Undefined:
        // An unset width or height becomes auto, so the kit sizes the node itself, whereas the
        // other unset lengths in setupStyle become undefined.
        w ? YGNodeStyleSetWidthAuto(node) : YGNodeStyleSetHeightAuto(node);
        break;
    case LengthKind::Percent:
        w ? YGNodeStyleSetWidthPercent(node, n) : YGNodeStyleSetHeightPercent(node, n);
        break;
    case LengthKind::Calc:
        w ? YGNodeStyleSetWidthCalc(node, n) : YGNodeStyleSetHeightCalc(node, n);
        break;
    case LengthKind::Point:
        w ? YGNodeStyleSetWidth(node, n) : YGNodeStyleSetHeight(node, n);
        break;
    }
}

void H5CssLayout::setTop(const H5CssLength& v) {
    setOffset(mNode, YGEdgeTop, v);
}

void H5CssLayout::setLeft(const H5CssLength& v) {
    setOffset(mNode, YGEdgeLeft, v);
}

void H5CssLayout::setRight(const H5CssLength& v) {
    setOffset(mNode, YGEdgeRight, v);
}

void H5CssLayout::setBottom(const H5CssLength& v) {
    setOffset(mNode, YGEdgeBottom, v);
}

void H5CssLayout::setWidth(const H5CssLength& v) {
    setValue(mNode, v, YGNodeStyleSetWidth, YGNodeStyleSetWidthPercent, YGNodeStyleSetWidthCalc);
    YGNodeMarkDirtyAndPropagate(mNode);
}

void H5CssLayout::setHeight(const H5CssLength& v) {
    setValue(mNode, v, YGNodeStyleSetHeight, YGNodeStyleSetHeightPercent, YGNodeStyleSetHeightCalc);
    YGNodeMarkDirtyAndPropagate(mNode);
}

void H5CssLayout::setDisplayNone(bool none) {
    if (!mNode)
        return;
    // Coming back writes flex rather than a remembered value. A later setupStyle writes display
    // again from its record and so overrides what was set here.
    YGNodeStyleSetDisplay(mNode, none ? YGDisplayNone : YGDisplayFlex);
    YGNodeMarkDirtyAndPropagate(mNode);
}

void H5CssLayout::setupStyle(const H5LayoutStyleValues& s) {
    TW_PROFILE_SCOPE(__FUNCTION__, "setupStyle");
    YGNodeRef n = mNode;
    if (!n)
        return;
    setStyleDimension(n, YGDimensionWidth, s.width);
    setStyleDimension(n, YGDimensionHeight, s.height);
    // Only the low two bits count, and 3, which has no counterpart in YGOverflow, falls back to 0
    // (visible). So 2 stays 2, 6 becomes 2 and 7 becomes 0.
    YGNodeStyleSetOverflow(n, static_cast<YGOverflow>((s.overflow & 3) == 3 ? 0 : (s.overflow & 3)));
    // These casts are unchecked, so the record has to hold numbers that are valid in the kit's
    // enumerations.
    YGNodeStyleSetAlignContent(n, static_cast<YGAlign>(s.alignContent));
    YGNodeStyleSetAlignItems(n, static_cast<YGAlign>(s.alignItems));
    YGNodeStyleSetAlignSelf(n, static_cast<YGAlign>(s.alignSelf));
    YGNodeStyleSetFlexWrap(n, static_cast<YGWrap>(s.flexWrap));
    YGNodeStyleSetDisplay(n, static_cast<YGDisplay>(s.display));
    YGNodeStyleSetJustifyContent(n, static_cast<YGJustify>(s.justifyContent));
    YGNodeStyleSetFlexGrow(n, s.grow);
    YGNodeStyleSetFlexShrink(n, s.shrink);
    setValue(n, s.basis, YGNodeStyleSetFlexBasis, YGNodeStyleSetFlexBasisPercent, YGNodeStyleSetFlexBasisCalc);
    // The low bit alone decides: 1 gives absolute, while 0 and 2 both give relative.
    YGNodeStyleSetPositionType(n, (s.position & 1) ? YGPositionTypeAbsolute : YGPositionTypeRelative);
    // A style without an aspect ratio or a limit ("none" included) clears the node's last one.
    YGNodeStyleSetAspectRatio(n, s.aspectRatio > 0.0f ? s.aspectRatio : YGUndefined);
    YGNodeStyleSetFlexDirection(n, static_cast<YGFlexDirection>(s.flexDirection));
    for (int i = 0; i < 4; ++i)
        setEdge(n, kRecordEdges[i], s.margins[i], YGNodeStyleSetMargin, YGNodeStyleSetMarginPercent,
                YGNodeStyleSetMarginCalc);
    for (int i = 0; i < 4; ++i) {
        // A null entry means the border is left as the node has it, unlike an unset length, which
        // clears it.
        if (!s.borders[i])
            continue;
        // The kit takes border widths in points only; a percentage (no CSS border width is one) counts 0.
        float w;
        const LengthKind k = lengthKind(*s.borders[i], w);
        YGNodeStyleSetBorder(n, kRecordEdges[i],
                             k == LengthKind::Point ? w : (k == LengthKind::Percent ? 0.0f : YGUndefined));
    }
    for (int i = 0; i < 4; ++i)
        setEdge(n, kRecordEdges[i], s.paddings[i], YGNodeStyleSetPadding, YGNodeStyleSetPaddingPercent,
                YGNodeStyleSetPaddingCalc);
    for (int i = 0; i < 4; ++i)
        setEdge(n, kRecordEdges[i], s.offsets[i], YGNodeStyleSetPosition, YGNodeStyleSetPositionPercent,
                YGNodeStyleSetPositionCalc);
    setValue(n, s.minWidth, YGNodeStyleSetMinWidth, YGNodeStyleSetMinWidthPercent, YGNodeStyleSetMinWidthCalc);
    setValue(n, s.minHeight, YGNodeStyleSetMinHeight, YGNodeStyleSetMinHeightPercent, YGNodeStyleSetMinHeightCalc);
    setValue(n, s.maxWidth, YGNodeStyleSetMaxWidth, YGNodeStyleSetMaxWidthPercent, YGNodeStyleSetMaxWidthCalc);
    setValue(n, s.maxHeight, YGNodeStyleSetMaxHeight, YGNodeStyleSetMaxHeightPercent, YGNodeStyleSetMaxHeightCalc);
    // Ordered to match YGGutter, whose column is 0 and row is 1, so the loop index serves as the
    // gutter.
    const H5CssLength* gaps[2] = {&s.columnGap, &s.rowGap};
    for (int g = 0; g < 2; ++g) {
        float w;
        const LengthKind k = lengthKind(*gaps[g], w);
        if (k == LengthKind::Percent)
            YGNodeStyleSetGapPercent(n, YGGutter(g), w);
        else if (k == LengthKind::Calc)
            YGNodeStyleSetGapCalc(n, YGGutter(g), w);
        else
            YGNodeStyleSetGap(n, YGGutter(g), k == LengthKind::Point ? w : YGUndefined);
    }
}

// ---- computed values ----

float H5CssLayout::resolveStyleValue(const YGValue& v, bool heightAxis) const {
    // Turns a stored style value into pixels: points as they are, percentages and formulas against
    // the parent's laid-out size, NaN for auto and undefined. For example, 25% with a parent 200
    // wide gives 50.
    switch (v.unit) {
    case YGUnitPoint:
        // The comparison also matches negative zero, which is returned as plain 0 and so never
        // shows a minus sign in formatted text.
        return v.value == 0.0f ? 0.0f : v.value;
    case YGUnitPercent:
    case YGUnitCalc: {
        // Zero percent is answered before the size is read, because a parent not yet laid out has
        // a NaN size and 0 times NaN is NaN. A formula gets no such shortcut, as its number means
        // something only to YGCalcResolve.
        if (v.unit == YGUnitPercent && v.value == 0.0f)
            return 0.0f;
        // A root resolves against its own laid-out size, which is the size it was offered.
        YGNodeRef parent = YGNodeGetParent(mNode);
        YGNodeConstRef base = parent ? parent : mNode;
        const float size = heightAxis ? YGNodeLayoutGetHeight(base) : YGNodeLayoutGetWidth(base);
        return v.unit == YGUnitCalc ? YGCalcResolve(v.value, size) : v.value * size / 100.0f;
    }
    default:
        return NAN;
    }
}

float H5CssLayout::getComputedPosition(int edge) const {
    switch (edge) {
    case 0:
        return YGNodeLayoutGetLeft(mNode);
    case 1:
        return YGNodeLayoutGetTop(mNode);
    case 2:
        return YGNodeLayoutGetRight(mNode);
    case 3:
        return YGNodeLayoutGetBottom(mNode);
    default:
        return 0.0f;
    }
}

float H5CssLayout::getComputedMargin(int edge) const {
    if (edge < 0 || edge > 3)
        return NAN;
    // Percentages resolve against the parent's width for all four edges, top and bottom included,
    // as CSS defines it for margins. Padding does the same below. The cast relies on edges 0 to 3
    // being numbered as in YGEdge.
    return resolveStyleValue(YGNodeStyleGetMargin(mNode, static_cast<YGEdge>(edge)), false);
}

float H5CssLayout::getComputedPadding(int edge) const {
    if (edge < 0 || edge > 3)
        return NAN;
    return resolveStyleValue(YGNodeStyleGetPadding(mNode, static_cast<YGEdge>(edge)), false);
}

float H5CssLayout::getMinDimension(int axis) const {
    // Axis 0 is the width and any other number the height, which also picks the parent size that a
    // percentage resolves against. A limit that is not set gives NaN.
    return resolveStyleValue(axis == 0 ? YGNodeStyleGetMinWidth(mNode) : YGNodeStyleGetMinHeight(mNode), axis != 0);
}

float H5CssLayout::getMaxDimension(int axis) const {
    return resolveStyleValue(axis == 0 ? YGNodeStyleGetMaxWidth(mNode) : YGNodeStyleGetMaxHeight(mNode), axis != 0);
}

stringT H5CssLayout::getComputedMargins() const {
    const double l = getComputedMargin(0), t = getComputedMargin(1), r = getComputedMargin(2), b = getComputedMargin(3);
    // Builds the shortest CSS margin shorthand. Equal sides and equal top and bottom need two
    // values, or one when all four agree: 10 on every edge gives a single 10, while 10 above and
    // below with 20 at the sides gives 10 then 20.
    if (l == r && t == b)
        return l == t ? stringT::format("%fpx", t) : stringT::format("%fpx %fpx", t, l);
    if (l != r)
        return stringT::format("%fpx %fpx %fpx %fpx", t, r, b, l);
    // Here the sides agree and top differs from bottom, which takes three values: top, sides,
    // bottom.
    return stringT::format("%fpx %fpx %fpx", t, l, b);
}

position H5CssLayout::getBoundingBox() const {
    // The origin is the node's own corner, and only the far edges grow by their margins: a width
    // of 100 with a right margin of 5 gives 105.
    return position{YGNodeLayoutGetLeft(mNode), YGNodeLayoutGetTop(mNode),
                    YGNodeLayoutGetWidth(mNode) + getComputedMargin(2),
                    YGNodeLayoutGetHeight(mNode) + getComputedMargin(3)};
}

const char* H5CssLayout::getPosition() const {
    return YGNodeStyleGetPositionType(mNode) == YGPositionTypeAbsolute ? "absolute" : "relative";
}

const char* H5CssLayout::getFlexDirection() const {
    switch (YGNodeStyleGetFlexDirection(mNode)) {
    case YGFlexDirectionColumn:
        return "Column";
    case YGFlexDirectionColumnReverse:
        return "ColumnReverse";
    case YGFlexDirectionRow:
        return "Row";
    default:
        return "RowReverse";
    }
}

const char* H5CssLayout::getFlexWrap() const {
    switch (YGNodeStyleGetFlexWrap(mNode)) {
    case YGWrapNoWrap:
        return "NoWrap";
    case YGWrapWrap:
        return "Wrap";
    default:
        return "WrapReverse";
    }
}

const char* H5CssLayout::getJustifyContent() const {
    // Follows the order of YGJustify, whose value is the index.
    static const char* const kNames[] = {"flex-start",    "center",       "flex-end",
                                         "space-between", "space-around", "space-evenly"};
    const unsigned i = static_cast<unsigned>(YGNodeStyleGetJustifyContent(mNode));
    return i < 6 ? kNames[i] : "flex-start";
}

const char* H5CssLayout::getAlignItems() const {
    return alignName(YGNodeStyleGetAlignItems(mNode));
}

const char* H5CssLayout::getAlignSelf() const {
    return alignName(YGNodeStyleGetAlignSelf(mNode));
}

const char* H5CssLayout::getAlignContent() const {
    return alignName(YGNodeStyleGetAlignContent(mNode));
}

float H5CssLayout::getFlexGrow() const {
    return YGNodeStyleGetFlexGrow(mNode);
}

float H5CssLayout::getFlexShrink() const {
    return YGNodeStyleGetFlexShrink(mNode);
}

bool H5CssLayout::getAspectRatio(float& out) const {
    const float r = YGNodeStyleGetAspectRatio(mNode);
    // Without a ratio the result is false and out is 0, so callers never see the kit's NaN.
    out = std::isnan(r) ? 0.0f : r;
    return !std::isnan(r);
}

// Gives the limits as stored, without resolving them: 50% and 50 points both come out as 50. Use
// getMinDimension and getMaxDimension for pixels. Unset and auto limits are NaN.
void H5CssLayout::getDimension(float& maxWidth, float& maxHeight, float& minWidth, float& minHeight) const {
    auto raw = [](const YGValue& v) -> float {
        if (v.unit == YGUnitUndefined || v.unit == YGUnitAuto)
            return NAN;
        return v.value == 0.0f ? 0.0f : v.value;
    };
    maxWidth = raw(YGNodeStyleGetMaxWidth(mNode));
    maxHeight = raw(YGNodeStyleGetMaxHeight(mNode));
    minWidth = raw(YGNodeStyleGetMinWidth(mNode));
    minHeight = raw(YGNodeStyleGetMinHeight(mNode));
}

// ---- display transitions ----

const H5CssLayout* H5CssLayout::parentWrapper() const {
    // Goes from the node to its parent node, from there to the parent's element through the
    // context, and on to that element's wrapper. The root has no parent and gives null, which ends
    // the walk in findEase.
    YGNodeRef parent = YGNodeGetParent(mNode);
    if (!parent)
        return nullptr;
    H5Element* e = static_cast<H5Element*>(YGNodeGetContext(parent));
    if (!e) {
        bx::debugBreak();
        return nullptr;
    }
    return e->getLayout();
}

const H5CssLayout* H5CssLayout::findEase(const H5CssLayout* from) {
    // The nearest wrapper wins, so an element's own easing hides that of its ancestors. A null
    // start simply finds nothing. The flag set by enableTransition and disableTransition plays no
    // part here.
    for (const H5CssLayout* l = from; l; l = l->parentWrapper())
        if (l->mDisplayTransition && l->mDisplayTransition->isEase())
            return l;
    return nullptr;
}

bool H5CssLayout::isEase() const {
    return findEase(this) != nullptr;
}

bool H5CssLayout::isParentEase() const {
    // Starts one level up, so the element's own easing does not count.
    return findEase(parentWrapper()) != nullptr;
}

H5CssDisplayTransition H5CssLayout::getTransition() const {
    const H5CssLayout* l = findEase(this);
    // Returns a copy, so changing it does not touch the wrapper it came from; with no easing on
    // the way up it is a default-made one.
    return l ? *l->mDisplayTransition : H5CssDisplayTransition();
}

} // namespace tovri
