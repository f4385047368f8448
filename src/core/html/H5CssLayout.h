#pragma once
// The layout node of an element: a flex-layout node owned by its element, with the element as its context.

#include <cstddef>

#include "TwDrawTypes.h"
#include "yoga/Yoga.h"

namespace tovri {

class H5Element;

class H5CssLayout {
public:
    typedef YGMeasureMode measure_mode;

    // A wrapper and its node for element, which owns it; null when the kit gives no node.
    static H5CssLayout* create(H5Element* element);
    // Destroys a wrapper (null allowed); its node leaves its parent and its children first.
    static void release(H5CssLayout* layout);

    void appendChild(const H5CssLayout* child);
    void insertChild(unsigned long index, const H5CssLayout* child);
    void removeChild(const H5CssLayout* child);
    void removeAllChildren();
    // Index of child among this node's children, negative when it is not one of them.
    int findChild(const H5CssLayout* child) const;
    void calculateLayout(float width, float height);
    // The node's computed box relative to its parent.
    position getBoundingBox() const;
    // Hands the computed box to the element's setLayoutRectangle (width and height only when they are numbers).
    void layout(H5Element& element);
    void markDirty();
    bool isDirty() const;
    // Measure and baseline callbacks that ask the element.
    void setMeasureFunc();

    YGNodeRef getNode() const { return mNode; }
    H5Element* getElement() const { return mElement; }

private:
    H5CssLayout(H5Element* element, YGNodeRef node) : mElement(element), mNode(node) {}
    ~H5CssLayout();

    H5Element* mElement;
    YGNodeRef mNode;
};

} // namespace tovri
