/*
 * Implements the C interface of the layout nodes: creating, linking and freeing them, storing
 * their style and reading results back. A style setter turns its input into a stored value,
 * compares it with the current one and, on a difference, calls yoga::markDirtyUp, which flags the
 * node and its owners as needing layout. Parent and child hold raw pointers to each other, so the
 * tree functions change children and owner together. Callers build and style the tree, run
 * YGNodeCalculateLayout, then read the YGNodeLayoutGet functions, which return what the last
 * layout stored. The walk up to the root is cut short with gDirtyEpoch, a per-thread counter that
 * moves on when dirty marks are cleared.
 */
#include "yoga/YGNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// NaN stands for "not set" in the float fields, and NaN == NaN is false. Without the second test,
// clearing a field that is already clear would count as a change and dirty the tree.
bool sameFloat(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Compares the unit first, since 10 points and 10 percent differ although the numbers match.
bool sameValue(const YGValue& a, const YGValue& b) {
    if (a.unit != b.unit)
        return false;
    // Undefined and auto carry no meaningful number, so whatever sits in value is ignored for
    // them.
    if (a.unit == YGUnitUndefined || a.unit == YGUnitAuto)
        return true;
    return sameFloat(a.value, b.value);
}

// Setters write a value and dirty the node only when it changed.
template <typename T> void setField(YGNode* node, T& field, T value) {
    // Plain == is enough for the types used here; float fields go through setFloat, because a NaN
    // would never equal itself.
    if (field == value)
        return;
    field = value;
    yoga::markDirtyUp(node);
}

// The float counterpart of setField: writing NaN over NaN is no change and leaves the node clean.
void setFloat(YGNode* node, float& field, float value) {
    if (sameFloat(field, value))
        return;
    field = value;
    yoga::markDirtyUp(node);
}

// For a style value held in a YGValue of its own, such as flexBasis.
void setValue(YGNode* node, YGValue& field, YGValue value) {
    if (sameValue(field, value))
        return;
    field = value;
    yoga::markDirtyUp(node);
}

// YGValues hands out copies rather than references, so this overload takes the array and an index
// and writes through set(). The index is not checked here: callers must pass one in 0..N-1, which
// the public setters ensure with validEdge, a gutter test or a constant.
template <int N> void setValue(YGNode* node, YGValues<N>& values, int index, YGValue value) {
    if (sameValue(values[index], value))
        return;
    values.set(index, value);
    yoga::markDirtyUp(node);
}

// A NaN input becomes the undefined value, which is how callers clear a property through the
// ordinary point setter.
YGValue pointValue(float v) {
    return std::isnan(v) ? YGValueUndefined : YGValue{v, YGUnitPoint};
}

YGValue percentValue(float v) {
    return std::isnan(v) ? YGValueUndefined : YGValue{v, YGUnitPercent};
}

// Stores the formula number itself under the calc unit, without evaluating it. If YGCalcTerms
// returns zero for it, the property becomes undefined instead. Two calc values therefore count as
// equal when their formula numbers are equal.
YGValue calcValue(float formula) {
    return YGCalcTerms(formula, nullptr) ? YGValue{formula, YGUnitCalc} : YGValueUndefined;
}

// The edge is used directly as an index into the nine-entry style arrays, so an out-of-range
// integer cast to YGEdge must be stopped here before it reaches them.
bool validEdge(YGEdge edge) {
    return edge >= YGEdgeLeft && edge <= YGEdgeAll;
}

// Sizes below zero make no sense; they are kept (and read as 0 by layout) with a warning.
void warnNegative(YGNode* node, const char* what, float v) {
    // NaN compares false, so clearing a property does not warn.
    if (v < 0)
        yoga::log(nullptr, node, YGLogLevelWarn, "%s: negative value %f is laid out as 0", what, (double)v);
}

// Climbs from node through the owner links, so the cost is the depth of node and not the size of
// candidate's subtree.
bool isAncestorOrSelf(const YGNode* candidate, const YGNode* node) {
    for (const YGNode* n = node; n; n = n->owner)
        if (n == candidate)
            return true;
    return false;
}

// Cuts both directions of the link but marks nothing dirty. YGNodeRemoveChild is the variant that
// tells the owner its children changed.
void unlinkFromOwner(YGNode* node) {
    YGNode* owner = node->owner;
    if (!owner)
        return;
    auto it = std::find(owner->children.begin(), owner->children.end(), node);
    if (it != owner->children.end())
        owner->children.erase(it);
    node->owner = nullptr;
}

// Drops the cached results by resetting the counters; the measureEntries buffer stays allocated
// and is filled again from index 0.
void clearCaches(YGNode* node) {
    node->hasLayoutEntry = false;
    node->measureCount = 0;
    node->measureNext = 0;
}

} // namespace

// Compares field by field rather than by bytes, because NaN needs sameFloat and the numbers behind
// undefined or auto units must not matter. A field added to YGStyle has to be added here too:
// otherwise YGNodeCopyStyle would take two styles that differ only in that field as equal and skip
// the copy.
bool YGStyle::operator==(const YGStyle& o) const {
    if (direction != o.direction || flexDirection != o.flexDirection || justifyContent != o.justifyContent ||
        alignContent != o.alignContent || alignItems != o.alignItems || alignSelf != o.alignSelf ||
        positionType != o.positionType || flexWrap != o.flexWrap || overflow != o.overflow || display != o.display)
        return false;
    if (!sameFloat(flex, o.flex) || !sameFloat(flexGrow, o.flexGrow) || !sameFloat(flexShrink, o.flexShrink) ||
        !sameFloat(aspectRatio, o.aspectRatio) || !sameValue(flexBasis, o.flexBasis))
        return false;
    // The bounds match the array sizes in YGStyle: nine edges, then three gutters, then two axes
    // (0 width, 1 height).
    for (int i = 0; i < 9; ++i)
        if (!sameValue(margin[i], o.margin[i]) || !sameValue(position[i], o.position[i]) ||
            !sameValue(padding[i], o.padding[i]) || !sameValue(border[i], o.border[i]))
            return false;
    for (int i = 0; i < 3; ++i)
        if (!sameValue(gap[i], o.gap[i]))
            return false;
    for (int i = 0; i < 2; ++i)
        if (!sameValue(dimensions[i], o.dimensions[i]) || !sameValue(minDimensions[i], o.minDimensions[i]) ||
            !sameValue(maxDimensions[i], o.maxDimensions[i]))
            return false;
    return true;
}

namespace yoga {

// Starts at 1 so that a new node, whose dirtyEpoch is 0, does not look as if it had been marked
// already.
constinit thread_local uint32_t gDirtyEpoch = 1;

// Records that something affecting this node's layout changed, and marks the node and its owners
// dirty.
void markDirtyUp(YGNode* node) {
    if (node) {
        // These resets come before the walk because the walk may return at once on a node that is
        // already dirty. A second style change before the next layout must still discard the box
        // edges and style bits worked out from the earlier style.
        node->boxValid = false;
        node->styleBits = 0;
        node->sensitivityStale = true;
        if (node->owner)
            node->owner->sensitivityStale = true;
    }
    // Walks past dirty nodes (a subtree mark may have left clean ancestors above them) up to a node this walk marked
    // since the last clear of any mark: every owner above that one is dirty already.
    const uint32_t epoch = gDirtyEpoch;
    // Example: YGNodeMarkSubtreeDirty on A dirties A and its leaf L but leaves the root R clean.
    // Marking L now does not stop at L, since its dirtyEpoch is older than the current one, so the
    // walk goes on through A and dirties R. Marking L again in the same epoch returns at L
    // immediately. The shortcut relies on YGNodeInsertChild marking the new owner, because an
    // inserted child may already carry the current epoch.
    for (YGNode* n = node; n; n = n->owner) {
        if (n->dirty && n->dirtyEpoch == epoch)
            return;
        // Stamped on nodes that were dirty already as well, so that the next walk can stop at
        // them.
        n->dirtyEpoch = epoch;
        if (!n->dirty) {
            // Set before the callback, so the callback sees a dirty node and marking it again from
            // there does not call it twice. The callback runs on the change from clean to dirty
            // only, and before the owners further up have been marked.
            n->dirty = true;
            if (n->dirtiedFunc)
                n->dirtiedFunc(n);
        }
    }
}

} // namespace yoga

extern "C" {

YGNodeRef YGNodeNew(void) {
    return YGNodeNewWithConfig(nullptr);
}

// The caller owns the returned node and releases it with YGNodeFree or YGNodeFreeRecursive.
YGNodeRef YGNodeNewWithConfig(YGConfigConstRef config) {
    auto* node = new YGNode();
    YGNodeInitHeld(node, config);
    return node;
}

// Sets up a node that is already constructed; it does not clear earlier state, so it expects a
// fresh one. The config is kept by pointer, so it has to outlive the node. Null selects the shared
// default config.
void YGNodeInitHeld(YGNodeRef node, YGConfigConstRef config) {
    node->config = config ? config : yoga::defaultConfig();
    // The flag is read at this moment and written into the style as ordinary values, which later
    // setters can override.
    if (node->config->useWebDefaults) {
        node->style.flexDirection = YGFlexDirectionRow;
        node->style.alignContent = YGAlignStretch;
    }
}

// Frees this node alone. Its children survive as roots of their own trees, and the caller still
// has to free them.
void YGNodeFree(YGNodeRef node) {
    if (!node)
        return;
    if (node->owner) {
        yoga::log(nullptr, node, YGLogLevelWarn, "YGNodeFree: node freed while still in a tree; unlinked from it");
        // Removes the pointer from the owner's list before the memory goes away, and dirties the
        // owner because its children changed.
        YGNodeRemoveChild(node->owner, node);
    }
    for (YGNode* child : node->children)
        child->owner = nullptr;
    node->children.clear();
    delete node;
}

// Frees the node and all its descendants, so no pointer to any of them may be used afterwards.
void YGNodeFreeRecursive(YGNodeRef node) {
    if (!node)
        return;
    // Only the top node needs unlinking from a living owner; the owners further down are deleted
    // along with their children.
    if (node->owner)
        YGNodeRemoveChild(node->owner, node);
    // Iterative: trees may be deeper than the stack allows.
    std::vector<YGNode*> stack{node};
    while (!stack.empty()) {
        YGNode* n = stack.back();
        stack.pop_back();
        // Children are put on the stack before n is deleted, as n's list is the only route to
        // them.
        for (YGNode* c : n->children) {
            c->owner = nullptr;
            stack.push_back(c);
        }
        n->children.clear();
        delete n;
    }
}

// Returns the node to its freshly created state with the same config. Style, context, callbacks,
// caches and results are all lost.
void YGNodeReset(YGNodeRef node) {
    if (!node)
        return;
    // The assignment below would wipe children and owner on this side only, leaving the relatives
    // with links to a node that no longer knows them.
    if (!node->children.empty() || node->owner) {
        yoga::log(nullptr, node, YGLogLevelError, "YGNodeReset: refused on a node that is linked into a tree");
        return;
    }
    // Saved first because the assignment replaces the whole record, including this pointer.
    const YGConfig* config = node->config;
    *node = YGNode();
    node->config = config;
    // The blank node has the plain style defaults, so the web ones must be applied again, as in
    // YGNodeInitHeld.
    if (config->useWebDefaults) {
        node->style.flexDirection = YGFlexDirectionRow;
        node->style.alignContent = YGAlignStretch;
    }
}

YGConfigConstRef YGNodeGetConfig(YGNodeRef node) {
    return node ? node->config : nullptr;
}

// A null config is ignored here, whereas at creation it selects the default. The style is not
// touched, so a different useWebDefaults in the new config does not change flexDirection or
// alignContent.
void YGNodeSetConfig(YGNodeRef node, YGConfigRef config) {
    if (node && config && node->config != config) {
        node->config = config;
        yoga::markDirtyUp(node);
    }
}

// Links child in at index; later siblings move up by one. A refused insert logs an error and
// leaves both nodes unchanged.
void YGNodeInsertChild(YGNodeRef node, YGNodeRef child, size_t index) {
    if (!node || !child) {
        yoga::log(nullptr, node, YGLogLevelError, "YGNodeInsertChild: null node or child");
        return;
    }
    // A node has a single owner pointer, so accepting a second parent would leave the child in two
    // lists with only one of them known to it.
    if (child->owner) {
        yoga::log(nullptr, node, YGLogLevelError,
                  "YGNodeInsertChild: child already has a parent; remove it from there first");
        return;
    }
    // A child without children can only be the node itself.
    if (child == node || (!child->children.empty() && isAncestorOrSelf(child, node))) {
        // A cycle would make the walks over owner links and over children run forever.
        yoga::log(nullptr, node, YGLogLevelError, "YGNodeInsertChild: inserting the node would make a cycle");
        return;
    }
    // YGNodeSetMeasureFunc refuses nodes with children; together the two checks keep a node from
    // having both children and a measure function.
    if (node->measureFunc) {
        yoga::log(nullptr, node, YGLogLevelError,
                  "YGNodeInsertChild: cannot add a child to a node with a measure function");
        return;
    }
    // An index equal to the child count appends. With three children, 3 is accepted and 4 is
    // refused.
    if (index > node->children.size()) {
        yoga::log(nullptr, node, YGLogLevelError, "YGNodeInsertChild: index %zu beyond child count %zu", index,
                  node->children.size());
        return;
    }
    node->children.insert(node->children.begin() + (ptrdiff_t)index, child);
    child->owner = node;
    // Marks the owner and not the child: the child's own style is unchanged, but its new owner has
    // to place it.
    yoga::markDirtyUp(node);
}

// Unlinks child without freeing it. If child is not in this node's list nothing happens, and the
// node stays as clean as it was.
void YGNodeRemoveChild(YGNodeRef node, YGNodeRef child) {
    if (!node || !child)
        return;
    auto it = std::find(node->children.begin(), node->children.end(), child);
    if (it == node->children.end())
        return;
    node->children.erase(it);
    child->owner = nullptr;
    yoga::markDirtyUp(node);
}

// The children are unlinked but not freed. An empty node returns early, so a call without effect
// does not dirty the tree.
void YGNodeRemoveAllChildren(YGNodeRef node) {
    if (!node || node->children.empty())
        return;
    for (YGNode* child : node->children)
        child->owner = nullptr;
    node->children.clear();
    yoga::markDirtyUp(node);
}

YGNodeRef YGNodeGetChild(YGNodeRef node, size_t index) {
    if (!node || index >= node->children.size())
        return nullptr;
    return node->children[index];
}

size_t YGNodeGetChildCount(YGNodeConstRef node) {
    return node ? node->children.size() : 0;
}

YGNodeRef YGNodeGetOwner(YGNodeRef node) {
    return node ? node->owner : nullptr;
}

YGNodeRef YGNodeGetParent(YGNodeRef node) {
    return node ? node->owner : nullptr;
}

// Removes the node from its owner without causing a new layout of the owner by itself.
void YGNodeDetachWithoutDirtying(YGNodeRef node) {
    if (node)
        unlinkFromOwner(node);
}

void YGNodeCalculateLayout(YGNodeRef node, float availableWidth, float availableHeight, YGDirection ownerDirection) {
    if (!node) {
        yoga::log(nullptr, nullptr, YGLogLevelError, "YGNodeCalculateLayout: null node");
        return;
    }
    yoga::calculateLayout(node, availableWidth, availableHeight, ownerDirection);
}

// For telling the layout that measured content, such as text, has changed. Other nodes are
// refused, as their layout inputs already mark them dirty through the setters;
// YGNodeMarkDirtyAndPropagate has no such restriction.
void YGNodeMarkDirty(YGNodeRef node) {
    if (!node)
        return;
    if (!node->measureFunc) {
        yoga::log(nullptr, node, YGLogLevelError,
                  "YGNodeMarkDirty: only nodes with a measure function can be marked dirty");
        return;
    }
    yoga::markDirtyUp(node);
}

void YGNodeMarkDirtyAndPropagate(YGNodeRef node) {
    if (node)
        yoga::markDirtyUp(node);
}

// Sets only the dirty flag, on the node and everything below it. Owners are not marked, dirtied
// callbacks are not called and dirtyEpoch is left alone, which is why markDirtyUp cannot stop at a
// node merely for being dirty.
void YGNodeMarkSubtreeDirty(YGNodeRef node) {
    if (!node)
        return;
    // Leaves are marked in place: only boxes with children wait on the stack.
    std::vector<YGNode*> stack;
    // Starts with the node itself in hand, so marking a node whose children are all leaves never
    // makes the stack allocate.
    for (YGNode* n = node;;) {
        n->dirty = true;
        for (YGNode* c : n->children) {
            if (c->children.empty())
                c->dirty = true;
            else
                stack.push_back(c);
        }
        if (stack.empty())
            break;
        n = stack.back();
        stack.pop_back();
    }
}

void YGNodeMarkDirtyAndPropogateToDescendants(YGNodeRef node) {
    YGNodeMarkSubtreeDirty(node);
}

bool YGNodeIsDirty(YGNodeConstRef node) {
    return node && node->dirty;
}

// The callback fires on a later change from clean to dirty; setting it on a node that is already
// dirty does not call it.
void YGNodeSetDirtiedFunc(YGNodeRef node, YGDirtiedFunc dirtiedFunc) {
    if (node)
        node->dirtiedFunc = dirtiedFunc;
}

YGDirtiedFunc YGNodeGetDirtiedFunc(YGNodeConstRef node) {
    return node ? node->dirtiedFunc : nullptr;
}

bool YGNodeGetHasNewLayout(YGNodeConstRef node) {
    return node && node->hasNewLayout;
}

uint32_t YGNodeLayoutGetRootPass(YGNodeConstRef root) {
    return root ? root->rootPass : 0;
}

uint32_t YGNodeLayoutGetRootPassCount(YGNodeConstRef root) {
    return root ? root->rootPassCount : 0;
}

// Pass 0 is excluded because subtreeOutGeneration starts at 0, so a node never laid out would
// otherwise report a change.
bool YGNodeLayoutChangedBelowInPass(YGNodeConstRef node, uint32_t pass) {
    return node && pass != 0 && node->subtreeOutGeneration == pass;
}

// Gives an inclusive range of child indexes to visit. On false, first and last are not written, so
// the caller must test the result before using them.
bool YGNodeLayoutChangedChildrenInPass(YGNodeConstRef node, uint32_t pass, size_t* first, size_t* last) {
    // The range is empty when first > last, as in a new node (1 and 0). The last test also covers
    // a node without children, where size() - 1 below would wrap around.
    if (!YGNodeLayoutChangedBelowInPass(node, pass) || node->changedChildFirst > node->changedChildLast ||
        node->changedChildFirst >= node->children.size())
        return false;
    *first = node->changedChildFirst;
    *last = std::min<size_t>(node->changedChildLast, node->children.size() - 1);
    // The upper end was clamped because children may have been removed since the pass: a recorded
    // range of 2 to 7 on a node that now has five children comes back as 2 to 4.
    return true;
}

// The flag belongs to the caller's bookkeeping: clear it after reading the results so that a later
// layout can be told apart.
void YGNodeSetHasNewLayout(YGNodeRef node, bool hasNewLayout) {
    if (node)
        node->hasNewLayout = hasNewLayout;
}

void YGNodeSetContext(YGNodeRef node, void* context) {
    if (node)
        node->context = context;
}

void* YGNodeGetContext(YGNodeConstRef node) {
    return node ? node->context : nullptr;
}

void YGNodeSetMeasureFunc(YGNodeRef node, YGMeasureFunc measureFunc) {
    if (!node)
        return;
    // Null is allowed on any node, since it only removes the function.
    if (measureFunc && !node->children.empty()) {
        yoga::log(nullptr, node, YGLogLevelError,
                  "YGNodeSetMeasureFunc: cannot set a measure function on a node with children");
        return;
    }
    // Cached sizes came from the previous function and say nothing about the new one. Setting the
    // same function again keeps them.
    if (node->measureFunc != measureFunc)
        clearCaches(node);
    node->measureFunc = measureFunc;
    // Overwrites the type each time, so a type chosen with YGNodeSetNodeType has to be set after
    // the measure function.
    node->nodeType = measureFunc ? YGNodeTypeText : YGNodeTypeDefault;
}

YGMeasureFunc YGNodeGetMeasureFunc(YGNodeConstRef node) {
    return node ? node->measureFunc : nullptr;
}

bool YGNodeHasMeasureFunc(YGNodeConstRef node) {
    return node && node->measureFunc;
}

void YGNodeSetBaselineFunc(YGNodeRef node, YGBaselineFunc baselineFunc) {
    if (node)
        node->baselineFunc = baselineFunc;
}

YGBaselineFunc YGNodeGetBaselineFunc(YGNodeConstRef node) {
    return node ? node->baselineFunc : nullptr;
}

bool YGNodeHasBaselineFunc(YGNodeConstRef node) {
    return node && node->baselineFunc;
}

// Goes through setField, so switching the flag dirties the node while repeating the same value
// does not.
void YGNodeSetIsReferenceBaseline(YGNodeRef node, bool isReferenceBaseline) {
    if (node)
        setField(node, node->isReferenceBaseline, isReferenceBaseline);
}

bool YGNodeIsReferenceBaseline(YGNodeConstRef node) {
    return node && node->isReferenceBaseline;
}

void YGNodeSetNodeType(YGNodeRef node, YGNodeType nodeType) {
    if (node)
        node->nodeType = nodeType;
}

YGNodeType YGNodeGetNodeType(YGNodeConstRef node) {
    return node ? node->nodeType : YGNodeTypeDefault;
}

// Copies the style alone; config, context, callbacks and children of the destination stay. Equal
// styles return early and do not dirty it.
void YGNodeCopyStyle(YGNodeRef dstNode, YGNodeConstRef srcNode) {
    if (!dstNode || !srcNode || dstNode->style == srcNode->style)
        return;
    dstNode->style = srcNode->style;
    yoga::markDirtyUp(dstNode);
}

// Defines a setter and getter pair; Direction, for example, yields YGNodeStyleSetDirection and
// YGNodeStyleGetDirection. The compare and write are spelled out instead of using setField because
// these fields are bit-fields, to which a T& cannot bind. For a null node the getter reads the
// default from a temporary YGStyle.
#define YG_ENUM_PROPERTY(Name, Type, field)                                                                            \
    void YGNodeStyleSet##Name(YGNodeRef node, Type value) {                                                            \
        if (node && node->style.field != value) {                                                                      \
            node->style.field = value;                                                                                 \
            yoga::markDirtyUp(node);                                                                                   \
        }                                                                                                              \
    }                                                                                                                  \
    Type YGNodeStyleGet##Name(YGNodeConstRef node) {                                                                   \
        return node ? node->style.field : YGStyle().field;                                                             \
    }

YG_ENUM_PROPERTY(Direction, YGDirection, direction)
YG_ENUM_PROPERTY(FlexDirection, YGFlexDirection, flexDirection)
YG_ENUM_PROPERTY(JustifyContent, YGJustify, justifyContent)
YG_ENUM_PROPERTY(AlignContent, YGAlign, alignContent)
YG_ENUM_PROPERTY(AlignItems, YGAlign, alignItems)
YG_ENUM_PROPERTY(AlignSelf, YGAlign, alignSelf)
YG_ENUM_PROPERTY(PositionType, YGPositionType, positionType)
YG_ENUM_PROPERTY(FlexWrap, YGWrap, flexWrap)
YG_ENUM_PROPERTY(Overflow, YGOverflow, overflow)
YG_ENUM_PROPERTY(Display, YGDisplay, display)

#define YG_FLOAT_PROPERTY(Name, field)                                                                                 \
    void YGNodeStyleSet##Name(YGNodeRef node, float value) {                                                           \
        if (node)                                                                                                      \
            setFloat(node, node->style.field, value);                                                                  \
    }                                                                                                                  \
    float YGNodeStyleGet##Name(YGNodeConstRef node) {                                                                  \
        return node ? node->style.field : NAN;                                                                         \
    }

YG_FLOAT_PROPERTY(Flex, flex)
YG_FLOAT_PROPERTY(FlexGrow, flexGrow)
YG_FLOAT_PROPERTY(FlexShrink, flexShrink)

void YGNodeStyleSetAspectRatio(YGNodeRef node, float aspectRatio) {
    if (!node)
        return;
    // Written as !(x > 0) so that zero and negatives are both caught. NaN is let through without a
    // warning, being the normal way to clear the ratio.
    if (!std::isnan(aspectRatio) && !(aspectRatio > 0)) {
        yoga::log(nullptr, node, YGLogLevelWarn, "YGNodeStyleSetAspectRatio: %f is not above 0; cleared",
                  (double)aspectRatio);
        aspectRatio = NAN;
    }
    // Positive infinity passes the test above, so it is cleared here; negative infinity has been
    // cleared already.
    if (std::isinf(aspectRatio))
        aspectRatio = NAN;
    setFloat(node, node->style.aspectRatio, aspectRatio);
}

float YGNodeStyleGetAspectRatio(YGNodeConstRef node) {
    return node ? node->style.aspectRatio : NAN;
}

void YGNodeStyleSetFlexBasis(YGNodeRef node, float flexBasis) {
    if (!node)
        return;
    // Warns before the comparison, so repeating a negative value logs again although nothing
    // changes.
    warnNegative(node, "YGNodeStyleSetFlexBasis", flexBasis);
    setValue(node, node->style.flexBasis, pointValue(flexBasis));
}

void YGNodeStyleSetFlexBasisPercent(YGNodeRef node, float flexBasis) {
    if (!node)
        return;
    warnNegative(node, "YGNodeStyleSetFlexBasisPercent", flexBasis);
    setValue(node, node->style.flexBasis, percentValue(flexBasis));
}

void YGNodeStyleSetFlexBasisCalc(YGNodeRef node, float formula) {
    if (node)
        setValue(node, node->style.flexBasis, calcValue(formula));
}

void YGNodeStyleSetFlexBasisAuto(YGNodeRef node) {
    if (node)
        setValue(node, node->style.flexBasis, YGValueAuto);
}

// Auto is also what a new style holds, so a null node reads like an unstyled one.
YGValue YGNodeStyleGetFlexBasis(YGNodeConstRef node) {
    return node ? node->style.flexBasis : YGValueAuto;
}

// Defines point, percent and calc setters and a getter for a nine-edge property. A value goes into
// the slot of the given edge alone: setting YGEdgeAll does not touch YGEdgeLeft, and reading
// YGEdgeLeft afterwards still returns that edge's own value. #Name builds the function name for
// the warning, such as "YGNodeStyleSetPaddingPercent".
#define YG_EDGE_PROPERTY(Name, field, checkNegative)                                                                   \
    void YGNodeStyleSet##Name(YGNodeRef node, YGEdge edge, float value) {                                              \
        if (!node || !validEdge(edge))                                                                                 \
            return;                                                                                                    \
        if (checkNegative)                                                                                             \
            warnNegative(node, "YGNodeStyleSet" #Name, value);                                                         \
        setValue(node, node->style.field, edge, pointValue(value));                                                    \
    }                                                                                                                  \
    void YGNodeStyleSet##Name##Percent(YGNodeRef node, YGEdge edge, float value) {                                     \
        if (!node || !validEdge(edge))                                                                                 \
            return;                                                                                                    \
        if (checkNegative)                                                                                             \
            warnNegative(node, "YGNodeStyleSet" #Name "Percent", value);                                               \
        setValue(node, node->style.field, edge, percentValue(value));                                                  \
    }                                                                                                                  \
    void YGNodeStyleSet##Name##Calc(YGNodeRef node, YGEdge edge, float formula) {                                      \
        if (node && validEdge(edge))                                                                                   \
            setValue(node, node->style.field, edge, calcValue(formula));                                               \
    }                                                                                                                  \
    YGValue YGNodeStyleGet##Name(YGNodeConstRef node, YGEdge edge) {                                                   \
        return (node && validEdge(edge)) ? node->style.field[edge] : YGValueUndefined;                                 \
    }

// Offsets and margins may be negative, so only padding asks for the warning.
YG_EDGE_PROPERTY(Position, position, false)
YG_EDGE_PROPERTY(Margin, margin, false)
YG_EDGE_PROPERTY(Padding, padding, true)

void YGNodeStyleSetMarginAuto(YGNodeRef node, YGEdge edge) {
    if (node && validEdge(edge))
        setValue(node, node->style.margin, edge, YGValueAuto);
}

void YGNodeStyleSetBorder(YGNodeRef node, YGEdge edge, float border) {
    if (!node || !validEdge(edge))
        return;
    warnNegative(node, "YGNodeStyleSetBorder", border);
    setValue(node, node->style.border, edge, pointValue(border));
}

// The return type has no room for a unit, so anything but a point value reads as NaN.
float YGNodeStyleGetBorder(YGNodeConstRef node, YGEdge edge) {
    if (!node || !validEdge(edge))
        return NAN;
    return node->style.border[edge].unit == YGUnitPoint ? node->style.border[edge].value : NAN;
}

void YGNodeStyleSetGap(YGNodeRef node, YGGutter gutter, float gapLength) {
    // The gutter indexes the three-entry gap array, so it is range-checked as edges are by
    // validEdge.
    if (!node || gutter < YGGutterColumn || gutter > YGGutterAll)
        return;
    warnNegative(node, "YGNodeStyleSetGap", gapLength);
    setValue(node, node->style.gap, gutter, pointValue(gapLength));
}

// Reports point gaps only. After a gap of 10 percent this returns NaN, while
// YGNodeStyleGetGapValue returns 10 with its unit.
float YGNodeStyleGetGap(YGNodeConstRef node, YGGutter gutter) {
    if (!node || gutter < YGGutterColumn || gutter > YGGutterAll)
        return NAN;
    return node->style.gap[gutter].unit == YGUnitPoint ? node->style.gap[gutter].value : NAN;
}

void YGNodeStyleSetGapPercent(YGNodeRef node, YGGutter gutter, float gapLength) {
    if (!node || gutter < YGGutterColumn || gutter > YGGutterAll)
        return;
    warnNegative(node, "YGNodeStyleSetGapPercent", gapLength);
    setValue(node, node->style.gap, gutter, percentValue(gapLength));
}

void YGNodeStyleSetGapCalc(YGNodeRef node, YGGutter gutter, float formula) {
    if (node && gutter >= YGGutterColumn && gutter <= YGGutterAll)
        setValue(node, node->style.gap, gutter, calcValue(formula));
}

YGValue YGNodeStyleGetGapValue(YGNodeConstRef node, YGGutter gutter) {
    if (!node || gutter < YGGutterColumn || gutter > YGGutterAll)
        return YGValueUndefined;
    return node->style.gap[gutter];
}

// As YG_EDGE_PROPERTY, but the slot is fixed by the index argument, so no range check is needed.
#define YG_SIZE_PROPERTY(Name, field, index)                                                                           \
    void YGNodeStyleSet##Name(YGNodeRef node, float value) {                                                           \
        if (!node)                                                                                                     \
            return;                                                                                                    \
        warnNegative(node, "YGNodeStyleSet" #Name, value);                                                             \
        setValue(node, node->style.field, index, pointValue(value));                                                   \
    }                                                                                                                  \
    void YGNodeStyleSet##Name##Percent(YGNodeRef node, float value) {                                                  \
        if (!node)                                                                                                     \
            return;                                                                                                    \
        warnNegative(node, "YGNodeStyleSet" #Name "Percent", value);                                                   \
        setValue(node, node->style.field, index, percentValue(value));                                                 \
    }                                                                                                                  \
    void YGNodeStyleSet##Name##Calc(YGNodeRef node, float formula) {                                                   \
        if (node)                                                                                                      \
            setValue(node, node->style.field, index, calcValue(formula));                                              \
    }                                                                                                                  \
    YGValue YGNodeStyleGet##Name(YGNodeConstRef node) {                                                                \
        return node ? node->style.field[index] : YGValueUndefined;                                                     \
    }

// Index 0 is the horizontal axis and 1 the vertical one; swapping them would silently exchange
// width and height.
YG_SIZE_PROPERTY(Width, dimensions, 0)
YG_SIZE_PROPERTY(Height, dimensions, 1)
YG_SIZE_PROPERTY(MinWidth, minDimensions, 0)
YG_SIZE_PROPERTY(MinHeight, minDimensions, 1)
YG_SIZE_PROPERTY(MaxWidth, maxDimensions, 0)
YG_SIZE_PROPERTY(MaxHeight, maxDimensions, 1)

void YGNodeStyleSetWidthAuto(YGNodeRef node) {
    if (node)
        setValue(node, node->style.dimensions, 0, YGValueAuto);
}

void YGNodeStyleSetHeightAuto(YGNodeRef node) {
    if (node)
        setValue(node, node->style.dimensions, 1, YGValueAuto);
}

// The position and size getters read the results rounded to the pixel grid, not the unrounded
// position and dimensions. Before any layout, positions read 0 and sizes NaN.
float YGNodeLayoutGetLeft(YGNodeConstRef node) {
    return node ? node->outPosition[YGEdgeLeft] : NAN;
}

float YGNodeLayoutGetTop(YGNodeConstRef node) {
    return node ? node->outPosition[YGEdgeTop] : NAN;
}

float YGNodeLayoutGetRight(YGNodeConstRef node) {
    return node ? node->outPosition[YGEdgeRight] : NAN;
}

float YGNodeLayoutGetBottom(YGNodeConstRef node) {
    return node ? node->outPosition[YGEdgeBottom] : NAN;
}

float YGNodeLayoutGetWidth(YGNodeConstRef node) {
    return node ? node->outDimensions[0] : NAN;
}

float YGNodeLayoutGetHeight(YGNodeConstRef node) {
    return node ? node->outDimensions[1] : NAN;
}

// The direction the layout recorded, not the one in the style, which YGNodeStyleGetDirection
// returns.
YGDirection YGNodeLayoutGetDirection(YGNodeConstRef node) {
    return node ? node->direction : YGDirectionInherit;
}

bool YGNodeLayoutGetHadOverflow(YGNodeConstRef node) {
    return node && node->hadOverflow;
}

// Looks up one edge in a four-entry array of physical edges, translating start and end by the
// laid-out direction. In a right-to-left node with left 4 and right 12, start gives 12 and end
// gives 4; any other direction gives 4 and 12.
static float layoutEdge(YGNodeConstRef node, const float* values, YGEdge edge) {
    if (!node)
        return NAN;
    bool rtl = node->direction == YGDirectionRTL;
    switch (edge) {
    case YGEdgeLeft:
    case YGEdgeTop:
    case YGEdgeRight:
    case YGEdgeBottom:
        return values[edge];
    case YGEdgeStart:
        return rtl ? values[YGEdgeRight] : values[YGEdgeLeft];
    case YGEdgeEnd:
        return rtl ? values[YGEdgeLeft] : values[YGEdgeRight];
    default:
        // Horizontal, vertical and all cover several edges that may differ, and as indexes they
        // would lie past the end of the array.
        yoga::log(nullptr, node, YGLogLevelError, "layout edge %d has no single value", (int)edge);
        return NAN;
    }
}

// The null test is needed in the argument too, as it is evaluated before layoutEdge can check
// node; layoutEdge then returns NaN without reading the array.
float YGNodeLayoutGetMargin(YGNodeConstRef node, YGEdge edge) {
    return layoutEdge(node, node ? node->margin : nullptr, edge);
}

float YGNodeLayoutGetBorder(YGNodeConstRef node, YGEdge edge) {
    return layoutEdge(node, node ? node->border : nullptr, edge);
}

float YGNodeLayoutGetPadding(YGNodeConstRef node, YGEdge edge) {
    return layoutEdge(node, node ? node->padding : nullptr, edge);
}

} // extern "C"
