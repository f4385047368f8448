#pragma once
// Paths of rounded boxes and their borders for the built-in render: corners with an x and a y radius each, scaled
// down together where they would overlap, and border sides that meet their neighbours along the corner's diagonal.

#include "TwDrawTypes.h"
#include "tvr/tvr.h"

namespace tovri {

enum BoxSide { kBoxTop = 0, kBoxRight = 1, kBoxBottom = 2, kBoxLeft = 3 };

// The box with a non-negative width and height (a negative size flips it to the other side of its origin).
position normalizedBox(const position& box);

// Radii that fit the box: negative and NaN radii become 0, a corner with one zero radius is square, and when the
// radii along a side sum to more than its length all of them shrink by the same factor.
BorderRadiuses fitRadii(const position& box, const BorderRadiuses& radii);

// Adds the rounded box as a closed sub-path, clockwise on screen. The radii must fit (fitRadii).
void addRoundedBox(TVRcontext* ctx, const position& box, const BorderRadiuses& fitted);

// The border's inner edge: the box inset by the widths (left, top, right, bottom), with radii made smaller by the
// widths that meet at each corner; an empty box when the borders meet.
void innerBox(const position& box, const BorderRadiuses& fitted, const float widths[4], position& inner,
              BorderRadiuses& innerRadii);

// Adds the area of one border side as a closed sub-path: between the outer and the inner edge, from the diagonal of
// the corner before it to the diagonal of the corner after it. Widths are left, top, right, bottom.
void addBorderSide(TVRcontext* ctx, const position& box, const BorderRadiuses& fitted, const float widths[4],
                   BoxSide side);

} // namespace tovri
