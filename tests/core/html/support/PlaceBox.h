#pragma once
// Puts a box at an absolute place: the inline style and the layout node at once, so a test needs no style pass.

#include "core/html/dom/H5Element.h"
#include "core/html/style/H5CssLayout.h"

namespace boxtest {

inline void place(tovri::H5Element* e, float x, float y, float w, float h) {
    e->setAttr("style", stringT::format("position: absolute; left: %gpx; top: %gpx; width: %gpx; height: %gpx; "
                                        "margin: 0px",
                                        x, y, w, h)
                            .c_str());
    YGNodeRef n = e->getLayout()->getNode();
    YGNodeStyleSetPositionType(n, YGPositionTypeAbsolute);
    YGNodeStyleSetPosition(n, YGEdgeLeft, x);
    YGNodeStyleSetPosition(n, YGEdgeTop, y);
    YGNodeStyleSetWidth(n, w);
    YGNodeStyleSetHeight(n, h);
    for (YGEdge edge : {YGEdgeLeft, YGEdgeTop, YGEdgeRight, YGEdgeBottom})
        YGNodeStyleSetMargin(n, edge, 0);
}

} // namespace boxtest
