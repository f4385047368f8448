#pragma once
// The layout node of an element: one flex-layout node held inside its wrapper (one allocation for both), with the
// element as the node's context. The node tree mirrors the element tree; parent and child links own nothing. View
// thread only.

#include <cstddef>
#include <memory>

#include "TwDrawTypes.h"
#include "common/private/stringT.h"
#include "core/html/css/H5CssAnimationValues.h"
#include "core/html/css/H5CssLength.h"
#include "yoga/YGNode.h"
#include "yoga/Yoga.h"

namespace tovri {

class H5Element;
class H5ElementTag;

// The computed values that the node's style is written from, in the kit's numbering (keyword indexes are copied
// as they are: the keyword lists are ordered like the kit's enumerations).
struct H5LayoutStyleValues {
    H5CssLength width;
    H5CssLength height;
    int overflow = 0;
    int alignContent = 1;
    int alignItems = 1;
    int alignSelf = 0;
    int flexWrap = 0;
    int display = 0;
    int justifyContent = 0;
    float grow = 0.0f;
    float shrink = 0.0f;
    H5CssLength basis;
    int position = 0; // relative, absolute, fixed
    float aspectRatio = 0.0f;
    int flexDirection = 0;
    H5CssLength margins[4];                                               // left, right, top, bottom
    const H5CssLength* borders[4] = {nullptr, nullptr, nullptr, nullptr}; // null: the node keeps its borders
    H5CssLength paddings[4];                                              // left, right, top, bottom
    H5CssLength offsets[4];                                               // left, right, top, bottom
    H5CssLength minWidth;
    H5CssLength minHeight;
    H5CssLength maxWidth;
    H5CssLength maxHeight;
    H5CssLength rowGap; // no unit: normal
    H5CssLength columnGap;
};

// Where an element was laid out: its rectangle in its parent, its box on the view and the matrix to the view. An
// element with a layout node keeps it in the node's wrapper; one without keeps it apart once it is set.
struct H5ElementGeometry {
    position layoutRect;
    position boundingBox;
    matrix globalMatrix;
};

class H5CssLayout {
public:
    typedef YGMeasureMode measure_mode;

    static H5CssLayout* create(H5Element& owner);
    static H5CssLayout* create(H5Element* owner) { return owner ? create(*owner) : nullptr; }
    // Destroys a wrapper (null allowed); its node leaves its parent and its children first.
    static void release(H5CssLayout* layout);

    explicit H5CssLayout(H5Element& owner);
    virtual ~H5CssLayout();
    H5CssLayout(const H5CssLayout&) = delete;
    H5CssLayout& operator=(const H5CssLayout&) = delete;

    // Measure and baseline callbacks that ask the element; for leaves that size themselves.
    virtual void setMeasureFunc();
    virtual void setTransition(const H5CssDisplayTransition& settings);
    virtual void insertChild(unsigned long index, const H5CssLayout* child);
    // Moves the child's node here from any former parent, which is marked dirty.
    virtual void appendChild(const H5CssLayout* child);
    virtual void removeChild(const H5CssLayout* child);
    virtual void removeAllChildren();
    // Index of child among this node's children, -1 when it is not one of them.
    virtual int findChild(const H5CssLayout* child);
    virtual bool hadOverflow();
    // Lays out from this node when it is dirty; a clean node costs nothing.
    virtual void calculateLayout(float width, float height);
    // This node and everything below it, without callbacks and without the ancestors.
    virtual void markDirtyAndPropogate();
    // This node and its ancestors; the kit accepts it only for a node with a measure function.
    virtual void markDirty();
    virtual float getPosition(int edge);
    virtual float getDimension(int axis);
    // Writes the element's computed layout values into the node's style (see the values form).
    virtual void setupStyle(H5ElementTag& element);
    // Hands the computed box to the element's setLayoutRectangle.
    virtual void layout(H5Element& element);

    // Writes computed layout values into the node's style; only values that changed dirty the node, so an
    // unchanged element costs no relayout.
    void setupStyle(const H5LayoutStyleValues& values);

    bool hasParent() const;
    void detach();
    bool isDirty() const;

    // Single-value writes for script style changes; each marks the node and its ancestors dirty.
    void setTop(const H5CssLength& v);
    void setLeft(const H5CssLength& v);
    void setRight(const H5CssLength& v);
    void setBottom(const H5CssLength& v);
    void setWidth(const H5CssLength& v);
    void setHeight(const H5CssLength& v);
    // Takes the node out of its parent's layout (display: none) or puts it back.
    void setDisplayNone(bool none);
    static void setStyleDimension(YGNodeRef node, YGDimension dimension, const H5CssLength& v);

    // Computed values for scripts and the element's layout.
    float getComputedPosition(int edge) const;
    float getComputedMargin(int edge) const;
    float getComputedPadding(int edge) const;
    float getMinDimension(int axis) const;
    float getMaxDimension(int axis) const;
    stringT getComputedMargins() const;
    position getBoundingBox() const;
    const char* getPosition() const;
    const char* getFlexDirection() const;
    const char* getFlexWrap() const;
    const char* getJustifyContent() const;
    const char* getAlignItems() const;
    const char* getAlignSelf() const;
    const char* getAlignContent() const;
    float getFlexGrow() const;
    float getFlexShrink() const;
    bool getAspectRatio(float& out) const;
    void getDimension(float& maxWidth, float& maxHeight, float& minWidth, float& minHeight) const;

    // Display transitions, looked up through the ancestors' wrappers.
    bool isEase() const;
    bool isParentEase() const;
    H5CssDisplayTransition getTransition() const;
    void enableTransition() { mTransitionEnabled = true; }
    void disableTransition() { mTransitionEnabled = false; }
    bool isTransitionEnabled() const { return mTransitionEnabled; }

    // Kit callbacks; each takes the element from the node's context.
    static void nodeDirty(YGNodeRef node);
    static YGSize measureNode(YGNodeRef node, float width, YGMeasureMode widthMode, float height,
                              YGMeasureMode heightMode);
    static float fnGetBaseLine(YGNodeRef node, float width, float height);

    YGNodeRef getNode() const { return mNode; }
    H5Element* getElement() const;
    const position& getRect() const { return mRect; }
    H5ElementGeometry& geometry() { return mGeometry; }

private:
    // The first wrapper with easing on, starting at from and walking up through the element tree.
    static const H5CssLayout* findEase(const H5CssLayout* from);
    const H5CssLayout* parentWrapper() const;
    float resolveStyleValue(const YGValue& v, bool heightAxis) const;

    YGNode mHeldNode;
    YGNodeRef mNode = &mHeldNode;
    position mRect;
    // The owning element's geometry (see H5Element::geometry).
    H5ElementGeometry mGeometry;
    bool mTransitionEnabled = true;
    // Made by the first setTransition (display transitions are rare).
    std::unique_ptr<H5CssDisplayTransition> mDisplayTransition;
};

} // namespace tovri
