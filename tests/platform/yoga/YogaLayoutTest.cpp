// Layout results of small trees; expected values agree with the reference flexbox kit.
#include "../../support/StackThread.h"
#include "YogaTestUtil.h"

#include <pthread.h>

using namespace ygtest;

namespace {

using Setup = std::function<void(YGNodeRef)>;

// Has the signature of a Setup, so a case can also name it directly as its root setup.
void row(YGNodeRef n) {
    YGNodeStyleSetFlexDirection(n, YGFlexDirectionRow);
}

void size(YGNodeRef n, float w, float h) {
    YGNodeStyleSetWidth(n, w);
    YGNodeStyleSetHeight(n, h);
}

// One tree of a root and its children, with the rectangles expected after layout, given as left,
// top, width and height. A child's rectangle is relative to the root. childRects needs one entry
// for each child, in the same order; deeper nodes are built inside a child's setup and are not
// checked themselves.
struct Case {
    const char* name;
    Setup root;
    std::vector<Setup> children;
    Rect rootRect;
    std::vector<Rect> childRects;
    // NAN offers no limit, so the root is sized by its own style and content. These two come last
    // with defaults so that a case can leave them off.
    float availableWidth = NAN;
    float availableHeight = NAN;
};

// The table of cases. Setups are stored as functions and run later, when the test builds the tree.
std::vector<Case> cases() {
    // Growing items without content share the room equally. In the case of 100 split in three, the
    // edges at 33.3 and 66.7 are rounded rather than the widths, giving 33, 34 and 33 with no gap
    // or overlap.
    auto grow = [](YGNodeRef n) { YGNodeStyleSetFlexGrow(n, 1); };
    // Setups that use this capture it by value, because they run after cases() has returned and
    // its locals are gone.
    auto absolute = [](YGNodeRef n) { YGNodeStyleSetPositionType(n, YGPositionTypeAbsolute); };
    return {
        {"grow 1/1/1 in 300",
         [](YGNodeRef n) { size(n, 300, 100), row(n); },
         {grow, grow, grow},
         {0, 0, 300, 100},
         {{0, 0, 100, 100}, {100, 0, 100, 100}, {200, 0, 100, 100}}},
        {"grow thirds round to the pixel grid",
         [](YGNodeRef n) { size(n, 100, 10), row(n); },
         {grow, grow, grow},
         {0, 0, 100, 10},
         {{0, 0, 33, 10}, {33, 0, 34, 10}, {67, 0, 33, 10}}},
        {"wrap with align-content center",
         [](YGNodeRef n) {
             // The direction is the default column, so two items of height 60 do not fit in 100
             // and form two columns, 20 and 30 wide. Half of the 50 left over goes in front: the
             // columns start at 25 and 45.
             size(n, 100, 100);
             YGNodeStyleSetFlexWrap(n, YGWrapWrap);
             YGNodeStyleSetAlignContent(n, YGAlignCenter);
         },
         {[](YGNodeRef n) { size(n, 20, 60); }, [](YGNodeRef n) { size(n, 30, 60); }},
         {0, 0, 100, 100},
         {{25, 0, 20, 60}, {45, 0, 30, 60}}},
        {"wrap rows with align-content flex-end",
         [](YGNodeRef n) {
             // 60 + 60 exceeds 100, so the second item opens a new line, where the third still
             // fits at 60 + 30. The lines are 20 and 30 high, and the free 50 goes above them:
             // tops 50 and 70.
             size(n, 100, 100), row(n);
             YGNodeStyleSetFlexWrap(n, YGWrapWrap);
             YGNodeStyleSetAlignContent(n, YGAlignFlexEnd);
             YGNodeStyleSetAlignItems(n, YGAlignFlexStart);
         },
         {[](YGNodeRef n) { size(n, 60, 20); }, [](YGNodeRef n) { size(n, 60, 30); },
          [](YGNodeRef n) { size(n, 30, 10); }},
         {0, 0, 100, 100},
         {{0, 50, 60, 20}, {0, 70, 60, 30}, {60, 70, 30, 10}}},
        {"wrap rows with align-content space-between",
         [](YGNodeRef n) {
             // Two lines of 20 and 30 leave 50, which goes between them: the second starts at 20 +
             // 50 = 70.
             size(n, 100, 100), row(n);
             YGNodeStyleSetFlexWrap(n, YGWrapWrap);
             YGNodeStyleSetAlignContent(n, YGAlignSpaceBetween);
             YGNodeStyleSetAlignItems(n, YGAlignFlexStart);
         },
         {[](YGNodeRef n) { size(n, 60, 20); }, [](YGNodeRef n) { size(n, 60, 30); }},
         {0, 0, 100, 100},
         {{0, 0, 60, 20}, {0, 70, 60, 30}}},
        {"baseline alignment",
         [](YGNodeRef n) {
             // A box without children or a baseline function has its baseline at its bottom edge.
             // The ascents are 30 and 10, so the second item moves down by 20.
             size(n, 100, 100), row(n);
             YGNodeStyleSetAlignItems(n, YGAlignBaseline);
         },
         {[](YGNodeRef n) { size(n, 10, 30); }, [](YGNodeRef n) { size(n, 10, 10); }},
         {0, 0, 100, 100},
         {{0, 0, 10, 30}, {10, 20, 10, 10}}},
        {"baseline from the first child",
         [](YGNodeRef n) {
             size(n, 100, 100), row(n);
             YGNodeStyleSetAlignItems(n, YGAlignBaseline);
         },
         {[](YGNodeRef n) { size(n, 10, 30); },
          [](YGNodeRef n) {
              // The baseline comes from the first child only: margin 3 plus height 12 is 15. To
              // meet the first item's baseline at 30 the box starts at 15. Its height is 15 + 20 =
              // 35, with the second child counted.
              YGNodeStyleSetWidth(n, 20);
              Tree::add(n, [](YGNodeRef g) {
                  YGNodeStyleSetHeight(g, 12);
                  YGNodeStyleSetMargin(g, YGEdgeTop, 3);
              });
              Tree::add(n, [](YGNodeRef g) { YGNodeStyleSetHeight(g, 20); });
          }},
         {0, 0, 100, 100},
         {{0, 0, 10, 30}, {10, 15, 20, 35}}},
        {"absolute with percent offsets",
         [](YGNodeRef n) {
             // The padding and the one-sided border make the possible reference boxes differ, so
             // the expected numbers tell which of them each percentage uses.
             size(n, 200, 100);
             YGNodeStyleSetPadding(n, YGEdgeAll, 10);
             YGNodeStyleSetBorder(n, YGEdgeLeft, 4);
         },
         {[=](YGNodeRef n) {
              // The left offset is 10% of the full width 200, counted from inside the border: 4 +
              // 20 = 24. The padding does not shift it.
              absolute(n), size(n, 50, 20);
              YGNodeStyleSetPositionPercent(n, YGEdgeLeft, 10);
              YGNodeStyleSetPositionPercent(n, YGEdgeTop, 50);
          },
          [=](YGNodeRef n) {
              // The width is 25% of the 196 inside the border, which is 49, while the right offset
              // is 10% of the full 200: left is 200 - 20 - 49 = 131. The top is 100 - 5 - 50 = 45.
              absolute(n);
              YGNodeStyleSetPositionPercent(n, YGEdgeRight, 10);
              YGNodeStyleSetPosition(n, YGEdgeBottom, 5);
              YGNodeStyleSetWidthPercent(n, 25);
              YGNodeStyleSetHeightPercent(n, 50);
          },
          [=](YGNodeRef n) {
              // Two opposite offsets and no width stretch the box between the borders: 196 wide
              // from 4. With no vertical offset it starts at the padding, at 10.
              absolute(n);
              YGNodeStyleSetPosition(n, YGEdgeLeft, 0);
              YGNodeStyleSetPosition(n, YGEdgeRight, 0);
              YGNodeStyleSetHeight(n, 10);
          }},
         {0, 0, 200, 100},
         {{24, 50, 50, 20}, {131, 45, 49, 50}, {4, 10, 196, 10}}},
        {"shrink stops at min-width",
         [](YGNodeRef n) { size(n, 100, 20), row(n); },
         {[](YGNodeRef n) {
              // The items overflow by 20 and have equal weights, so both lose 10. The first lands
              // exactly on its min of 50.
              YGNodeStyleSetWidth(n, 60);
              YGNodeStyleSetFlexShrink(n, 1);
              YGNodeStyleSetMinWidth(n, 50);
          },
          [](YGNodeRef n) {
              YGNodeStyleSetWidth(n, 60);
              YGNodeStyleSetFlexShrink(n, 1);
          }},
         {0, 0, 100, 20},
         {{0, 0, 50, 20}, {50, 0, 50, 20}}},
        {"grow with max and min",
         [](YGNodeRef n) { size(n, 300, 20), row(n); },
         {[](YGNodeRef n) {
              // The third item's min of 150 is already in its starting size, so 150 remains to
              // share, 50 for each item. The first reaches its max of 50, and the third ends at
              // 150 + 50 = 200.
              YGNodeStyleSetFlexGrow(n, 1);
              YGNodeStyleSetMaxWidth(n, 50);
          },
          grow,
          [](YGNodeRef n) {
              YGNodeStyleSetFlexGrow(n, 1);
              YGNodeStyleSetMinWidth(n, 150);
          }},
         {0, 0, 300, 20},
         {{0, 0, 50, 20}, {50, 0, 50, 20}, {100, 0, 200, 20}}},
        {"shrink weighted by basis",
         [](YGNodeRef n) { size(n, 100, 20), row(n); },
         {[](YGNodeRef n) {
              // Shrinking is weighted by factor times basis: 1 * 100 and 2 * 50 are equal, so the
              // overflow of 50 is split evenly into 75 and 25. Weighting by the factor alone would
              // give other widths.
              YGNodeStyleSetWidth(n, 100);
              YGNodeStyleSetFlexShrink(n, 1);
          },
          [](YGNodeRef n) {
              YGNodeStyleSetWidth(n, 50);
              YGNodeStyleSetFlexShrink(n, 2);
          }},
         {0, 0, 100, 20},
         {{0, 0, 75, 20}, {75, 0, 25, 20}}},
        {"justify space-evenly",
         [](YGNodeRef n) {
             // The free 60 makes three gaps of 20, before, between and after: lefts 20 and 20 + 10
             // + 20 = 50.
             size(n, 100, 20), row(n);
             YGNodeStyleSetJustifyContent(n, YGJustifySpaceEvenly);
         },
         {[](YGNodeRef n) { YGNodeStyleSetWidth(n, 10); }, [](YGNodeRef n) { YGNodeStyleSetWidth(n, 30); }},
         {0, 0, 100, 20},
         {{20, 0, 10, 20}, {50, 0, 30, 20}}},
        {"justify space-around",
         [](YGNodeRef n) {
             // The free 60 gives each item 15 on either side: lefts 15 and 15 + 10 + 15 + 15 = 55.
             size(n, 100, 20), row(n);
             YGNodeStyleSetJustifyContent(n, YGJustifySpaceAround);
         },
         {[](YGNodeRef n) { YGNodeStyleSetWidth(n, 10); }, [](YGNodeRef n) { YGNodeStyleSetWidth(n, 30); }},
         {0, 0, 100, 20},
         {{15, 0, 10, 20}, {55, 0, 30, 20}}},
        {"row-reverse",
         [](YGNodeRef n) {
             // Items run from the right edge: 100 - 5 padding - 2 margin - 10 gives 83 for the
             // first, and the second ends where it begins, at 53.
             size(n, 100, 20);
             YGNodeStyleSetFlexDirection(n, YGFlexDirectionRowReverse);
             YGNodeStyleSetPadding(n, YGEdgeRight, 5);
         },
         {[](YGNodeRef n) {
              YGNodeStyleSetWidth(n, 10);
              YGNodeStyleSetMargin(n, YGEdgeRight, 2);
          },
          [](YGNodeRef n) { YGNodeStyleSetWidth(n, 30); }},
         {0, 0, 100, 20},
         {{83, 0, 10, 20}, {53, 0, 30, 20}}},
        {"column-reverse centred",
         [](YGNodeRef n) {
             // The first child sits at the bottom, at 100 - 10 = 90, and the second above it at
             // 70. Centring gives lefts of (50 - 10) / 2 = 20 and (50 - 30) / 2 = 10.
             size(n, 50, 100);
             YGNodeStyleSetFlexDirection(n, YGFlexDirectionColumnReverse);
             YGNodeStyleSetAlignItems(n, YGAlignCenter);
         },
         {[](YGNodeRef n) { size(n, 10, 10); }, [](YGNodeRef n) { size(n, 30, 20); }},
         {0, 0, 50, 100},
         {{20, 90, 10, 10}, {10, 70, 30, 20}}},
        {"percent margin and padding against the parent width",
         [](YGNodeRef n) { size(n, 200, 100); },
         {[](YGNodeRef n) {
             // Vertical margins and paddings in percent use the parent's width: 10% of 200 is a
             // top of 20, where the height of 100 would give 10. The bottom padding of 10 just
             // fits in the height of 10.
             YGNodeStyleSetMarginPercent(n, YGEdgeTop, 10);
             YGNodeStyleSetPaddingPercent(n, YGEdgeBottom, 5);
             YGNodeStyleSetWidthPercent(n, 50);
             YGNodeStyleSetHeight(n, 10);
         }},
         {0, 0, 200, 100},
         {{0, 20, 100, 10}}},
        {"aspect ratio",
         [](YGNodeRef n) {
             size(n, 200, 200);
             YGNodeStyleSetAlignItems(n, YGAlignFlexStart);
         },
         {[](YGNodeRef n) {
              // The ratio is width over height, whichever of the two is given: 80 / 2 is a height
              // of 40, and below 30 * 0.5 is a width of 15. The second item's own row direction
              // does not change that.
              YGNodeStyleSetWidth(n, 80);
              YGNodeStyleSetAspectRatio(n, 2);
          },
          [](YGNodeRef n) {
              YGNodeStyleSetHeight(n, 30);
              YGNodeStyleSetAspectRatio(n, 0.5f);
              row(n);
          }},
         {0, 0, 200, 200},
         {{0, 0, 80, 40}, {0, 40, 15, 30}}},
        {"display none takes no space",
         [](YGNodeRef n) { size(n, 100, 100), row(n); },
         {[](YGNodeRef n) {
              // A hidden item gets an empty rectangle in spite of its width of 30, and the next
              // item starts at 0.
              YGNodeStyleSetWidth(n, 30);
              YGNodeStyleSetDisplay(n, YGDisplayNone);
          },
          [](YGNodeRef n) { YGNodeStyleSetWidth(n, 20); }},
         {0, 0, 100, 100},
         {{0, 0, 0, 0}, {0, 0, 20, 100}}},
        {"border-box sizes",
         [](YGNodeRef n) {
             size(n, 100, 100);
             YGNodeStyleSetAlignItems(n, YGAlignFlexStart);
         },
         {[](YGNodeRef n) {
              // Sizes include padding and border but cannot be smaller than them: the width stays
              // 50, while the height of 10 is raised to 2 * (10 + 5) = 30.
              size(n, 50, 10);
              YGNodeStyleSetPadding(n, YGEdgeAll, 10);
              YGNodeStyleSetBorder(n, YGEdgeAll, 5);
          },
          [](YGNodeRef n) {
              // Without a size the box is just its insets: 7 + 3 wide and 0 high.
              YGNodeStyleSetPadding(n, YGEdgeLeft, 7);
              YGNodeStyleSetBorder(n, YGEdgeRight, 3);
          }},
         {0, 0, 100, 100},
         {{0, 0, 50, 30}, {0, 30, 10, 0}}},
        {"relative offsets",
         [](YGNodeRef n) { size(n, 100, 100); },
         {[](YGNodeRef n) {
              // The offset moves the finished box and leaves its place in the flow alone: this one
              // goes down by 10% of 100, yet the next still starts from 10.
              YGNodeStyleSetHeight(n, 10);
              YGNodeStyleSetPosition(n, YGEdgeLeft, 5);
              YGNodeStyleSetPositionPercent(n, YGEdgeTop, 10);
          },
          [](YGNodeRef n) {
              // Right and bottom offsets move the box the other way, to -5 and 10 - 3 = 7, without
              // changing its size.
              YGNodeStyleSetHeight(n, 10);
              YGNodeStyleSetPosition(n, YGEdgeRight, 5);
              YGNodeStyleSetPosition(n, YGEdgeBottom, 3);
          }},
         {0, 0, 100, 100},
         {{5, 10, 100, 10}, {-5, 7, 100, 10}}},
        {"auto margins",
         [](YGNodeRef n) { size(n, 100, 100), row(n); },
         {[](YGNodeRef n) {
              // The free 70 along the row is split between the two auto margins, 35 each, so the
              // first item starts at 35 and the second right after it at 45. Across the row the
              // single auto margin takes the whole 90.
              size(n, 10, 10);
              YGNodeStyleSetMarginAuto(n, YGEdgeLeft);
              YGNodeStyleSetMarginAuto(n, YGEdgeTop);
          },
          [](YGNodeRef n) {
              size(n, 20, 10);
              YGNodeStyleSetMarginAuto(n, YGEdgeRight);
          }},
         {0, 0, 100, 100},
         {{35, 90, 10, 10}, {45, 0, 20, 10}}},
        {"root takes the available width",
         nullptr,
         {[](YGNodeRef n) { size(n, 30, 40); }},
         {0, 0, 300, 40},
         {{0, 0, 30, 40}},
         300,
         NAN},
        {"root max-width sizes to content",
         [](YGNodeRef n) { YGNodeStyleSetMaxWidth(n, 200); },
         {[](YGNodeRef n) { size(n, 30, 40); }},
         {0, 0, 30, 40},
         {{0, 0, 30, 40}},
         300,
         NAN},
        {"percent max of an unsized column against the line's content",
         nullptr,
         {[](YGNodeRef n) {
             // The parent has no height of its own, so the percentage is taken of the line's
             // content: 70% of 114 is 79.8, rounded to 80. The parent then fits the item as cut.
             YGNodeStyleSetHeight(n, 114);
             YGNodeStyleSetMaxHeightPercent(n, 70);
         }},
         {0, 0, 0, 80},
         {{0, 0, 0, 80}}},
        {"percent max of an unsized row against the line's content",
         row,
         {[](YGNodeRef n) {
             YGNodeStyleSetWidth(n, 114);
             YGNodeStyleSetMaxWidthPercent(n, 70);
         }},
         {0, 0, 80, 0},
         {{0, 0, 80, 0}}},
        {"percent max against a line it does not cut",
         nullptr,
         {[](YGNodeRef n) {
              // The line now holds 114 + 50 = 164, and 70% of that is 114.8, just above the item's
              // height, so nothing is cut.
              YGNodeStyleSetHeight(n, 114);
              YGNodeStyleSetMaxHeightPercent(n, 70);
          },
          [](YGNodeRef n) { YGNodeStyleSetHeight(n, 50); }},
         {0, 0, 0, 164},
         {{0, 0, 0, 114}, {0, 114, 0, 50}}},
        {"percent min of an unsized column does not grow the item",
         nullptr,
         {[](YGNodeRef n) {
             // A percent min is not resolved against the content in this way: 170% of 114 would be
             // about 194, but the item stays at 114.
             YGNodeStyleSetHeight(n, 114);
             YGNodeStyleSetMinHeightPercent(n, 170);
         }},
         {0, 0, 0, 114},
         {{0, 0, 0, 114}}},
        {"free space counts a padded item at its max, not its padding",
         [](YGNodeRef n) { size(n, 200, 300); },
         {[](YGNodeRef n) {
              // The padding of 150 keeps the item above its max of 100, but the free space is
              // reckoned with the 100. The growing item gets 300 - 100 = 200 and starts at 150, so
              // it runs past the parent's end.
              YGNodeStyleSetMaxHeight(n, 100);
              YGNodeStyleSetPadding(n, YGEdgeTop, 150);
          },
          grow},
         {0, 0, 200, 300},
         {{0, 0, 200, 150}, {0, 150, 200, 200}}},
        {"free space counts a padded row item at its max",
         [](YGNodeRef n) { size(n, 200, 300), row(n); },
         {[](YGNodeRef n) {
              // The same along a row: the item is 150 wide but counts as 100, so the growing one
              // gets 100 from 150 on.
              YGNodeStyleSetMaxWidth(n, 100);
              YGNodeStyleSetPadding(n, YGEdgeLeft, 150);
          },
          grow},
         {0, 0, 200, 300},
         {{0, 0, 150, 300}, {150, 0, 100, 300}}},
        {"a baseline row centres items in its items' height, not its min height",
         [](YGNodeRef n) {
             // A single item with baseline alignment is enough to change how the others are
             // placed: centring uses the tallest item, (20 - 10) / 2 = 5, not the min height,
             // which would give 15.
             row(n);
             YGNodeStyleSetWidth(n, 100);
             YGNodeStyleSetMinHeight(n, 40);
             YGNodeStyleSetAlignItems(n, YGAlignCenter);
         },
         {[](YGNodeRef n) { size(n, 10, 10); },
          [](YGNodeRef n) {
              size(n, 10, 20);
              YGNodeStyleSetAlignSelf(n, YGAlignBaseline);
          }},
         {0, 0, 100, 40},
         {{0, 5, 10, 10}, {10, 0, 10, 20}}},
        {"a baseline row ends items past its max height",
         [](YGNodeRef n) {
             // Here too the items' height of 20 counts and not the root's 10: the first item ends
             // at 20 and so starts at 10, below the root's own edge.
             row(n);
             YGNodeStyleSetWidth(n, 100);
             YGNodeStyleSetMaxHeight(n, 10);
             YGNodeStyleSetAlignItems(n, YGAlignFlexEnd);
         },
         {[](YGNodeRef n) { size(n, 10, 10); },
          [](YGNodeRef n) {
              size(n, 10, 20);
              YGNodeStyleSetAlignSelf(n, YGAlignBaseline);
          }},
         {0, 0, 100, 10},
         {{0, 10, 10, 10}, {10, 0, 10, 20}}},
        {"a root height past its max takes the max, below its min",
         [](YGNodeRef n) {
             // The limits contradict each other. The height of 354 is above the max of 28 and is
             // cut to it, and the min of 91 does not raise it again.
             YGNodeStyleSetHeight(n, 354);
             YGNodeStyleSetMinHeight(n, 91);
             YGNodeStyleSetMaxHeight(n, 28);
         },
         {},
         {0, 0, 0, 28},
         {}},
        {"min over max: a measured leaf takes the max, an empty one the min",
         [](YGNodeRef n) { size(n, 100, 100), row(n); },
         {[](YGNodeRef n) {
              // The measured width of 40 is above the max of 28 and is cut to it. The item below
              // has the same limits but no content, and takes the min of 91.
              YGNodeStyleSetMinWidth(n, 91);
              YGNodeStyleSetMaxWidth(n, 28);
              YGNodeSetMeasureFunc(n, [](YGNodeRef, float, YGMeasureMode, float, YGMeasureMode) {
                  return YGSize{40, 10};
              });
          },
          [](YGNodeRef n) {
              YGNodeStyleSetMinWidth(n, 91);
              YGNodeStyleSetMaxWidth(n, 28);
          }},
         {0, 0, 100, 100},
         {{0, 0, 28, 100}, {28, 0, 91, 100}}},
        {"an absolute box with min over max takes the max",
         [](YGNodeRef n) { size(n, 200, 200); },
         {[](YGNodeRef n) {
              // Unlike the empty row item in the case before, an empty absolute box with
              // contradicting limits ends at its max of 60.
              YGNodeStyleSetPositionType(n, YGPositionTypeAbsolute);
              YGNodeStyleSetMinWidth(n, 120);
              YGNodeStyleSetMaxWidth(n, 60);
          },
          [](YGNodeRef n) {
              YGNodeStyleSetPositionType(n, YGPositionTypeAbsolute);
              YGNodeStyleSetMaxWidth(n, 60);
              YGNodeSetMeasureFunc(n, [](YGNodeRef, float, YGMeasureMode, float, YGMeasureMode) {
                  return YGSize{100, 10};
              });
          }},
         {0, 0, 200, 200},
         {{0, 0, 60, 0}, {0, 0, 60, 10}}},
        {"an item whose margin leaves it no room measures empty",
         [](YGNodeRef n) { size(n, 100, 100); },
         {[](YGNodeRef n) {
              // The margin of 150 exceeds the parent's 100, so the item gets height 0 although its
              // child is 3 high. The next item starts at 150, right after the margin.
              YGNodeStyleSetMargin(n, YGEdgeTop, 150);
              YGNodeInsertChild(n, YGNodeNew(), 0);
              YGNodeStyleSetHeight(YGNodeGetChild(n, 0), 3);
          },
          [](YGNodeRef n) { YGNodeStyleSetHeight(n, 5); }},
         {0, 0, 100, 100},
         {{0, 150, 100, 0}, {0, 150, 100, 5}}},
        {"an item with a little room keeps its content",
         [](YGNodeRef n) { size(n, 100, 100); },
         {[](YGNodeRef n) {
             // The counterpart of the case before: a margin of 99 leaves 1, and with any room at
             // all the item takes its full content height of 3, past the parent's end.
             YGNodeStyleSetMargin(n, YGEdgeTop, 99);
             YGNodeInsertChild(n, YGNodeNew(), 0);
             YGNodeStyleSetHeight(YGNodeGetChild(n, 0), 3);
         }},
         {0, 0, 100, 100},
         {{0, 99, 100, 3}}},
        {"wrapped flex-start items move by their top inset only",
         [](YGNodeRef n) {
             size(n, 100, 100), row(n);
             YGNodeStyleSetFlexWrap(n, YGWrapWrap);
             YGNodeStyleSetAlignItems(n, YGAlignFlexStart);
         },
         {[](YGNodeRef n) {
              // In a wrapping row with flex-start a bottom offset has no effect: the item stays at
              // 0, where the plain column of the relative offsets case moves up. The top offset of
              // the next item does apply.
              size(n, 10, 10);
              YGNodeStyleSetPosition(n, YGEdgeBottom, 5);
          },
          [](YGNodeRef n) {
              size(n, 10, 10);
              YGNodeStyleSetPosition(n, YGEdgeTop, 5);
          }},
         {0, 0, 100, 100},
         {{0, 0, 10, 10}, {10, 5, 10, 10}}},
        {"column gap",
         [](YGNodeRef n) {
             // The gap comes off before the growing items share the room: (100 - 10) / 2 = 45
             // each, with the second at 45 + 10 = 55.
             size(n, 100, 50), row(n);
             YGNodeStyleSetGap(n, YGGutterColumn, 10);
         },
         {grow, grow},
         {0, 0, 100, 50},
         {{0, 0, 45, 50}, {55, 0, 45, 50}}},
    };
}

} // namespace

TEST(YogaLayout, MatchesReferenceOnHandWrittenTrees) {
    // Builds a new tree for each case, so no cached layout carries over. The children are added in
    // the order of the table, which ties kids[i] to childRects[i].
    for (const auto& c : cases()) {
        Tree t(c.root);
        std::vector<YGNodeRef> kids;
        for (const auto& s : c.children)
            kids.push_back(t.add(s));
        YGNodeCalculateLayout(t.root(), c.availableWidth, c.availableHeight, YGDirectionLTR);
        expectRect(t.root(), c.rootRect, std::string(c.name) + " root");
        // Must come before the loop, which indexes childRects by the number of children. A wrong
        // count ends the test here.
        ASSERT_EQ(kids.size(), c.childRects.size()) << c.name;
        for (size_t i = 0; i < kids.size(); ++i)
            expectRect(kids[i], c.childRects[i], std::string(c.name) + " child " + std::to_string(i));
    }
}

TEST(YogaLayout, BaselineFunctionPlacesItems) {
    Tree t([](YGNodeRef n) {
        size(n, 100, 100), row(n);
        YGNodeStyleSetAlignItems(n, YGAlignBaseline);
    });
    YGNodeRef a = t.add([](YGNodeRef n) {
        size(n, 10, 30);
        // Replaces the default baseline at the bottom edge, which would be 30 for this item.
        YGNodeSetBaselineFunc(n, [](YGNodeRef, float, float) { return 5.0f; });
    });
    YGNodeRef b = t.add([](YGNodeRef n) { size(n, 10, 10); });
    YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
    // Ascents 5 and 10: the line's baseline sits at 10.
    expectRect(a, {0, 5, 10, 30}, "a");
    expectRect(b, {10, 0, 10, 10}, "b");
}

TEST(YogaLayout, RightToLeftRowStartsAtTheRight) {
    Tree t([](YGNodeRef n) { size(n, 100, 20), row(n); });
    YGNodeRef a = t.add([](YGNodeRef n) { YGNodeStyleSetWidth(n, 10); });
    YGNodeRef b = t.add([](YGNodeRef n) { YGNodeStyleSetWidth(n, 30); });
    // The direction is passed for the root alone and the children inherit it, as the last check
    // shows. The row then fills from the right: 100 - 10 = 90, then 90 - 30 = 60.
    YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionRTL);
    expectRect(a, {90, 0, 10, 20}, "a");
    expectRect(b, {60, 0, 30, 20}, "b");
    EXPECT_EQ(YGNodeLayoutGetDirection(a), YGDirectionRTL);
}

TEST(YogaLayout, ScaleFactorZeroKeepsFractions) {
    // Both trees use this config, so each lives in a block of its own and is gone before the
    // config is freed at the end.
    YGConfigRef config = YGConfigNew();
    // A factor of 0 turns off rounding to the pixel grid, so the thirds of 100 come out as
    // fractions.
    YGConfigSetPointScaleFactor(config, 0);
    {
        Tree t([](YGNodeRef n) { size(n, 100, 10), row(n); }, config);
        auto grow = [](YGNodeRef n) { YGNodeStyleSetFlexGrow(n, 1); };
        YGNodeRef a = t.add(grow);
        YGNodeRef b = t.add(grow);
        YGNodeRef c = t.add(grow);
        YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
        EXPECT_NEAR(YGNodeLayoutGetWidth(a), 100.0f / 3, 1e-4);
        EXPECT_NEAR(YGNodeLayoutGetLeft(b), 100.0f / 3, 1e-4);
        EXPECT_NEAR(YGNodeLayoutGetLeft(c), 200.0f / 3, 1e-4);
    }
    // A factor of 2 gives a grid of half points: a third of 100 is 33.33, and the nearest half is
    // 33.5. The factor is changed while no tree is using the config.
    YGConfigSetPointScaleFactor(config, 2);
    {
        Tree t([](YGNodeRef n) { size(n, 100, 10), row(n); }, config);
        auto grow = [](YGNodeRef n) { YGNodeStyleSetFlexGrow(n, 1); };
        YGNodeRef a = t.add(grow);
        t.add(grow);
        t.add(grow);
        YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
        EXPECT_FLOAT_EQ(YGNodeLayoutGetWidth(a), 33.5f);
    }
    YGConfigFree(config);
}

// Items do not shrink by default, so 80 + 40 overflows the 100. After the change 50 + 40 fits, and
// the second layout has to clear the flag that the first one set on the same root.
TEST(YogaLayout, HadOverflowWhenItemsDoNotFit) {
    Tree t([](YGNodeRef n) { size(n, 100, 20), row(n); });
    YGNodeRef a = t.add([](YGNodeRef n) { YGNodeStyleSetWidth(n, 80); });
    t.add([](YGNodeRef n) { YGNodeStyleSetWidth(n, 40); });
    YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
    EXPECT_TRUE(YGNodeLayoutGetHadOverflow(t.root()));
    YGNodeStyleSetWidth(a, 50);
    YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
    EXPECT_FALSE(YGNodeLayoutGetHadOverflow(t.root()));
}

// The content keeps its full height of 200, and the box keeps its own 50 rather than growing to
// hold it.
TEST(YogaLayout, OverflowScrollLetsContentExceedTheBox) {
    Tree t([](YGNodeRef n) {
        size(n, 100, 50);
        YGNodeStyleSetOverflow(n, YGOverflowScroll);
        YGNodeStyleSetAlignItems(n, YGAlignFlexStart);
    });
    YGNodeRef c = t.add([](YGNodeRef n) { size(n, 40, 200); });
    YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
    expectRect(c, {0, 0, 40, 200}, "content");
    EXPECT_FLOAT_EQ(YGNodeLayoutGetHeight(t.root()), 50);
}

TEST(YogaLayout, LayoutEdgesResolvePercentages) {
    Tree t([](YGNodeRef n) { size(n, 200, 100); });
    // Both percentages refer to the parent's width of 200, the top padding included: 10% is 20 and
    // 5% is 10, where the height would give 5.
    YGNodeRef c = t.add([](YGNodeRef n) {
        YGNodeStyleSetMarginPercent(n, YGEdgeLeft, 10);
        YGNodeStyleSetPaddingPercent(n, YGEdgeTop, 5);
        YGNodeStyleSetBorder(n, YGEdgeBottom, 3);
    });
    YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
    EXPECT_FLOAT_EQ(YGNodeLayoutGetMargin(c, YGEdgeLeft), 20);
    // In a left-to-right layout the start edge is the left one, so it reports the margin that was
    // set as left.
    EXPECT_FLOAT_EQ(YGNodeLayoutGetMargin(c, YGEdgeStart), 20);
    EXPECT_FLOAT_EQ(YGNodeLayoutGetPadding(c, YGEdgeTop), 10);
    EXPECT_FLOAT_EQ(YGNodeLayoutGetBorder(c, YGEdgeBottom), 3);
}

namespace {

// Carries the depth into layDeepChain and the results back out. The results start at -1, which
// differs from every expected value, so one that was never written fails its check.
struct DeepChain {
    int depth = 0;
    float rootHeight = -1, leafWidth = -1, leafHeight = -1, leafLeft = -1;
};

// Takes and returns void pointers as a thread's entry function does. It makes no assertions itself
// but copies the results into the DeepChain, for the test to check afterwards.
void* layDeepChain(void* arg) {
    DeepChain& c = *static_cast<DeepChain*>(arg);
    YGNodeRef root = YGNodeNew();
    YGNodeStyleSetWidth(root, 100);
    YGNodeRef p = root;
    // Builds the chain in a loop, so that building needs no stack per level. With the root it has
    // c.depth nodes, rows at odd depths and columns at even ones.
    for (int d = 1; d < c.depth; ++d) {
        YGNodeRef n = YGNodeNew();
        if (d % 2)
            YGNodeStyleSetFlexDirection(n, YGFlexDirectionRow);
        YGNodeInsertChild(p, n, 0);
        p = n;
    }
    // p is now the deepest node. It alone has a height, so the height of every box above it has to
    // come up from here.
    YGNodeStyleSetHeight(p, 20);
    YGNodeStyleSetWidth(p, 30);
    YGNodeStyleSetMargin(p, YGEdgeLeft, 5);
    YGNodeCalculateLayout(root, 100, NAN, YGDirectionLTR);
    c.rootHeight = YGNodeLayoutGetHeight(root);
    c.leafWidth = YGNodeLayoutGetWidth(p);
    c.leafHeight = YGNodeLayoutGetHeight(p);
    c.leafLeft = YGNodeLayoutGetLeft(p);
    // The results are copied out before this, since the nodes are gone afterwards. Freeing happens
    // on the same small stack and so has to cope with the full depth as well.
    YGNodeFreeRecursive(root);
    return nullptr;
}

} // namespace

// Deep subtrees go on on stack segments of their own: a chain far deeper than the thread's stack allows for is
// laid out whole.
TEST(YogaLayout, FiftyThousandLevelChainIsLaidOutOnASmallStack) {
    DeepChain c;
    c.depth = 50000;
    // 256 KB over 50000 levels is about 5 bytes a level, far less than a recursive call takes. The
    // results in c mean something only if the run succeeded, hence the assertion before they are
    // read.
    ASSERT_TRUE(stackthread::run(size_t(256) << 10, layDeepChain, &c));
    EXPECT_EQ(c.rootHeight, 20.0f);
    EXPECT_EQ(c.leafWidth, 30.0f);
    EXPECT_EQ(c.leafHeight, 20.0f);
    EXPECT_EQ(c.leafLeft, 5.0f);
}
