// Tree edits, dirty marks, measure callbacks and their cache, refusals of bad input.
#include "YogaTestUtil.h"
#include "yoga/YGNode.h"

using namespace ygtest;

namespace {

// The arguments of one callback run, kept as they came. A width or height whose mode is undefined
// arrives as NaN, so compare it with isnan, not with ==.
struct MeasureCall {
    float width;
    YGMeasureMode widthMode;
    float height;
    YGMeasureMode heightMode;
};

// Reached through the node's context as a raw pointer, so a log must stay at one address for as
// long as its node can be measured.
struct MeasureLog {
    std::vector<MeasureCall> calls;
    // The answer given to each call. A test may change it between layouts, but the node can't see
    // that: until the leaf is marked dirty, its cached size stands.
    YGSize result{40, 10};
};

// A measure callback is a plain function pointer and can capture nothing, so the log travels in
// the node's context. The cast holds only for nodes whose context was set to a MeasureLog.
YGSize loggingMeasure(YGNodeRef node, float w, YGMeasureMode wm, float h, YGMeasureMode hm) {
    auto* log = static_cast<MeasureLog*>(YGNodeGetContext(node));
    log->calls.push_back({w, wm, h, hm});
    return log->result;
}

// Adds a leaf that records into the caller's log. The context is set along with the callback,
// because loggingMeasure dereferences it on its first call.
YGNodeRef measuredLeaf(YGNodeRef parent, MeasureLog* log) {
    return Tree::add(parent, [log](YGNodeRef n) {
        YGNodeSetContext(n, log);
        YGNodeSetMeasureFunc(n, loggingMeasure);
    });
}

} // namespace

// These asserts pin the number behind each enumerator, so reordering or inserting one stops the
// build here instead of silently changing what a stored or cast integer means.
static_assert(YGFlexDirectionColumn == 0 && YGFlexDirectionColumnReverse == 1 && YGFlexDirectionRow == 2 &&
              YGFlexDirectionRowReverse == 3);
static_assert(YGJustifyFlexStart == 0 && YGJustifyCenter == 1 && YGJustifyFlexEnd == 2 && YGJustifySpaceBetween == 3 &&
              YGJustifySpaceAround == 4 && YGJustifySpaceEvenly == 5);
static_assert(YGAlignAuto == 0 && YGAlignFlexStart == 1 && YGAlignCenter == 2 && YGAlignFlexEnd == 3 &&
              YGAlignStretch == 4 && YGAlignBaseline == 5 && YGAlignSpaceBetween == 6 && YGAlignSpaceAround == 7);
static_assert(YGWrapNoWrap == 0 && YGWrapWrap == 1 && YGWrapWrapReverse == 2);
static_assert(YGOverflowVisible == 0 && YGOverflowHidden == 1 && YGOverflowScroll == 2);
static_assert(YGDisplayFlex == 0 && YGDisplayNone == 1);
static_assert(YGMeasureModeUndefined == 0 && YGMeasureModeExactly == 1 && YGMeasureModeAtMost == 2);
// The style test below also walks the edges by integer, casting each number back to YGEdge.
static_assert(YGEdgeLeft == 0 && YGEdgeTop == 1 && YGEdgeRight == 2 && YGEdgeBottom == 3);
static_assert(YGDimensionWidth == 0 && YGDimensionHeight == 1);

// Checks how the parent's alignment and width turn into the width mode offered to a leaf. In a
// column the width is the cross axis, so stretching fixes it, while start alignment only caps it.
TEST(YogaMeasure, ModesFollowTheConstraints) {
    struct Case {
        const char* name;
        YGAlign alignItems;
        float rootWidth;
        YGMeasureMode expectWidthMode;
        float expectWidth;
    };
    // The 190 is the root's 200 less the horizontal padding of 5 on each side. With no width on
    // the root and none passed to the layout, nothing limits the leaf and the offered width is
    // NaN.
    const Case kCases[] = {
        {"stretched", YGAlignStretch, 200, YGMeasureModeExactly, 190},
        {"aligned to start", YGAlignFlexStart, 200, YGMeasureModeAtMost, 190},
        {"no width anywhere", YGAlignFlexStart, NAN, YGMeasureModeUndefined, NAN},
    };
    for (const auto& c : kCases) {
        // Log and tree are made anew for each case, so no cached measurement or earlier call can
        // leak into the next one.
        MeasureLog log;
        Tree t([&](YGNodeRef n) {
            YGNodeStyleSetAlignItems(n, c.alignItems);
            YGNodeStyleSetPadding(n, YGEdgeHorizontal, 5);
            // A NaN width stands for "leave it unset" in the table; the setter is then not called
            // at all.
            if (!std::isnan(c.rootWidth))
                YGNodeStyleSetWidth(n, c.rootWidth);
        });
        measuredLeaf(t.root(), &log);
        YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
        // Fatal on purpose: front() on an empty vector below would be undefined behaviour.
        ASSERT_FALSE(log.calls.empty()) << c.name;
        // The first call sizes the leaf before flexing: its main axis (height) is unconstrained.
        const auto& call = log.calls.front();
        EXPECT_EQ(call.widthMode, c.expectWidthMode) << c.name;
        // NaN equals nothing, itself included, so the float comparison could not pass for the
        // unconstrained case.
        if (std::isnan(c.expectWidth))
            EXPECT_TRUE(std::isnan(call.width)) << c.name;
        else
            EXPECT_FLOAT_EQ(call.width, c.expectWidth) << c.name;
        EXPECT_EQ(call.heightMode, YGMeasureModeUndefined) << c.name;
    }
}

// Stretching to the root gives the leaf a width of 100 and its own style a height of 20. With both
// sizes settled there is nothing to ask, and the log's 40 by 10 must not show up in the result.
TEST(YogaMeasure, ExactSizesSkipTheCallback) {
    MeasureLog log;
    Tree t([](YGNodeRef n) { YGNodeStyleSetWidth(n, 100); });
    YGNodeRef leaf = measuredLeaf(t.root(), &log);
    YGNodeStyleSetHeight(leaf, 20);
    YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
    EXPECT_TRUE(log.calls.empty());
    expectRect(leaf, {0, 0, 100, 20}, "leaf");
}

// Follows one leaf through four layouts: first measure, clean tree, new sibling, dirty leaf. The
// call count tells whether the cache or the callback answered.
TEST(YogaMeasure, CleanTreeCostsNothing) {
    MeasureLog log;
    Tree t([](YGNodeRef n) { YGNodeStyleSetWidth(n, 100); });
    YGNodeRef leaf = measuredLeaf(t.root(), &log);
    YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
    // One pass may measure a leaf more than once, so the count is remembered rather than pinned;
    // later steps compare against it.
    size_t first = log.calls.size();
    EXPECT_GE(first, 1u);
    EXPECT_FALSE(YGNodeIsDirty(t.root()));
    YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
    EXPECT_EQ(log.calls.size(), first);

    // A sibling change re-lays out the parent but serves the clean leaf from its cache.
    YGNodeRef sibling = Tree::add(t.root(), [](YGNodeRef n) { YGNodeStyleSetHeight(n, 5); });
    YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
    EXPECT_EQ(log.calls.size(), first);
    // The sibling sits right under the leaf, so its top is the leaf's height: 10 from the cached
    // answer, and 25 once the new result has been fetched.
    EXPECT_FLOAT_EQ(YGNodeLayoutGetTop(sibling), 10);

    // Marking the leaf dirty measures it again.
    log.result = YGSize{40, 25};
    // Needed because the new result lives in the log, outside the node. Without the mark the next
    // layout would go on using the cached height of 10.
    YGNodeMarkDirty(leaf);
    EXPECT_TRUE(YGNodeIsDirty(t.root()));
    YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
    EXPECT_GT(log.calls.size(), first);
    EXPECT_FLOAT_EQ(YGNodeLayoutGetTop(sibling), 25);
}

// The measure cache is made by the first measurement and grown as entries are kept: a clean leaf answers its last
// eight constraints from it, and a ninth replaces the oldest.
TEST(YogaMeasure, CacheAnswersTheLastEightConstraints) {
    MeasureLog log;
    // With start alignment the leaf's width is its own answer instead of a stretched one, so each
    // available width reaches the callback as a separate constraint.
    Tree t([](YGNodeRef n) { YGNodeStyleSetAlignItems(n, YGAlignFlexStart); });
    YGNodeRef leaf = Tree::add(t.root(), [&log](YGNodeRef n) {
        YGNodeSetContext(n, &log);
        // As wide as offered: an answer fits no other width, so only the same constraints hit.
        YGNodeSetMeasureFunc(n, [](YGNodeRef node, float w, YGMeasureMode wm, float h, YGMeasureMode hm) {
            static_cast<MeasureLog*>(YGNodeGetContext(node))->calls.push_back({w, wm, h, hm});
            return YGSize{w, 10};
        });
    });
    // Runs one layout at the given width and returns how many measurements it took. It also checks
    // the leaf's width, so an answer served from the wrong cache entry fails even when the count
    // is right.
    auto layoutAt = [&](float width) {
        size_t before = log.calls.size();
        YGNodeCalculateLayout(t.root(), width, NAN, YGDirectionLTR);
        EXPECT_FLOAT_EQ(YGNodeLayoutGetWidth(leaf), width);
        return log.calls.size() - before;
    };
    // Widths 100 to 107 are new constraints, one measurement each, and fill the eight entries.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(layoutAt(100.0f + i), 1u) << i;
    // Reading back from newest to oldest must hit each time. It also makes 100 the most recently
    // used entry, which matters for the next step.
    for (int i = 7; i >= 0; --i)
        EXPECT_EQ(layoutAt(100.0f + i), 0u) << i;
    // The ninth width pushes out the entry stored first, not the one used least recently: 100 has
    // just been read, yet it is the one that has to be measured again, while 101 still hits.
    EXPECT_EQ(layoutAt(108), 1u);
    EXPECT_EQ(layoutAt(101), 0u);
    EXPECT_EQ(layoutAt(100), 1u);
    // A dirty leaf starts over: its cache answers nothing it held before.
    YGNodeMarkDirty(leaf);
    EXPECT_EQ(layoutAt(101), 1u);
    EXPECT_EQ(layoutAt(101), 0u);
}

// A card grid (a wrapping row of column cards, each with a text-like leaf whose height grows as its width
// shrinks) whose root width changes: only the root turns dirty; cards of a fixed width keep their measurements and
// only move; cards that share their row measure each leaf once at its new width; both give the layout of a fresh
// tree at that width.
TEST(YogaMeasure, RootWidthChangeMeasuresOnlyWhatItsConstraintsReach) {
    // One card style, with the number of measurements each text leaf may need after the root
    // narrows from 780 to 700.
    struct Case {
        const char* name;
        bool flexible;
        size_t measuresPerLeaf; // at the changed width
    };
    const Case kCases[] = {{"fixed cards", false, 0}, {"flexible cards", true, 1}};
    constexpr int kCards = 12;
    // 600 units of text: lines of 12 as wide as the width allows.
    auto textMeasure = [](YGNodeRef node, float w, YGMeasureMode wm, float h, YGMeasureMode hm) {
        static_cast<MeasureLog*>(YGNodeGetContext(node))->calls.push_back({w, wm, h, hm});
        // An undefined or non-positive width counts as a single line, which also keeps the
        // division away from zero. A fixed card of 180 less 6 of padding on each side offers 168,
        // and 600 / 168 = 3.57 makes 4 lines, 48 high.
        const float lines = wm == YGMeasureModeUndefined || w <= 0 ? 1.0f : std::ceil(600.0f / w);
        return YGSize{wm == YGMeasureModeUndefined ? 600.0f : std::min(w, 600.0f), 12.0f * lines};
    };
    // Fills a grid with twelve cards, each holding a box 18 high and then the text leaf. The
    // leaves keep pointers to elements of logs, so that vector must already have its full size and
    // must not grow afterwards.
    auto build = [&](Tree& t, std::vector<MeasureLog>& logs, std::vector<YGNodeRef>& cards, bool flexible) {
        for (int i = 0; i < kCards; ++i) {
            YGNodeRef card = Tree::add(t.root(), [flexible](YGNodeRef n) {
                YGNodeStyleSetMargin(n, YGEdgeAll, 4);
                YGNodeStyleSetPadding(n, YGEdgeAll, 6);
                if (flexible) {
                    YGNodeStyleSetFlexGrow(n, 1);
                    YGNodeStyleSetFlexShrink(n, 1);
                    YGNodeStyleSetFlexBasis(n, 160);
                } else {
                    YGNodeStyleSetWidth(n, 180);
                }
            });
            Tree::add(card, [](YGNodeRef n) { YGNodeStyleSetHeight(n, 18); });
            Tree::add(card, [&logs, i, &textMeasure](YGNodeRef n) {
                YGNodeSetContext(n, &logs[size_t(i)]);
                // The lambda captures nothing and turns into a plain function pointer here, so the
                // node doesn't depend on the local variable textMeasure.
                YGNodeSetMeasureFunc(n, textMeasure);
            });
            cards.push_back(card);
        }
    };
    // Both trees get their root style from here, so width is the only thing that can differ
    // between them. Start alignment leaves each card at the height of its own content instead of
    // stretching it to its row.
    auto grid = [](YGNodeRef n, float width) {
        YGNodeStyleSetFlexDirection(n, YGFlexDirectionRow);
        YGNodeStyleSetFlexWrap(n, YGWrapWrap);
        YGNodeStyleSetAlignItems(n, YGAlignFlexStart);
        YGNodeStyleSetAlignContent(n, YGAlignFlexStart);
        YGNodeStyleSetWidth(n, width);
    };
    for (const Case& c : kCases) {
        Tree t([&](YGNodeRef n) { grid(n, 780); });
        // Sized in full before build runs, since each leaf stores the address of its element.
        std::vector<MeasureLog> logs(kCards);
        std::vector<YGNodeRef> cards;
        build(t, logs, cards, c.flexible);
        YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
        // Drops the calls of the first layout, so that the counts below belong to the relayout
        // alone.
        for (auto& l : logs)
            l.calls.clear();
        YGNodeStyleSetWidth(t.root(), 700);
        EXPECT_TRUE(YGNodeIsDirty(t.root())) << c.name;
        // Dirt travels from a node up to its ancestors, not down. The cards stay clean, which is
        // what lets them reuse their measurements.
        for (YGNodeRef card : cards)
            EXPECT_FALSE(YGNodeIsDirty(card)) << c.name;
        YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
        for (size_t i = 0; i < logs.size(); ++i)
            EXPECT_EQ(c.measuresPerLeaf, logs[i].calls.size()) << c.name << " leaf " << i;

        // The reference: the same grid built at 700 from the start, with no cache or earlier
        // layout to draw on. Reused results must match it for each card and its text leaf.
        Tree fresh([&](YGNodeRef n) { grid(n, 700); });
        std::vector<MeasureLog> freshLogs(kCards);
        std::vector<YGNodeRef> freshCards;
        build(fresh, freshLogs, freshCards, c.flexible);
        YGNodeCalculateLayout(fresh.root(), NAN, NAN, YGDirectionLTR);
        for (size_t i = 0; i < cards.size(); ++i) {
            const Rect r = rectOf(freshCards[i]);
            expectRect(cards[i], r, std::string(c.name) + " card " + std::to_string(i));
            // Child 1 is the text leaf; child 0 is the box of fixed height above it.
            const Rect leaf = rectOf(YGNodeGetChild(freshCards[i], 1));
            expectRect(YGNodeGetChild(cards[i], 1), leaf, std::string(c.name) + " leaf " + std::to_string(i));
        }
        // The rows really changed: fixed cards four to a row went three to a row, flexible ones narrowed from 187.
        if (c.flexible)
            EXPECT_FLOAT_EQ(167.0f, YGNodeLayoutGetWidth(cards[0])) << c.name;
        else
            EXPECT_GT(YGNodeLayoutGetTop(cards[3]), 4.5f) << c.name;
    }
}

// Style values are stored packed; each edge, size and gap reads back as written and resets alone.
TEST(YogaTree, StyleValuesReadBackAsWritten) {
    // A limit on memory per node: a new field that takes the struct past this size stops the
    // build.
    static_assert(sizeof(YGNode) <= 704, "a layout node is made for every element");
    YGNodeRef n = YGNodeNew();
    // Each property gets its own number for each edge, so a value landing in another slot shows.
    // Edge 3, for example, holds margin 3, padding 3.5 percent, position -3 and border 6.
    for (int e = YGEdgeLeft; e <= YGEdgeAll; ++e) {
        YGNodeStyleSetMargin(n, YGEdge(e), float(e));
        YGNodeStyleSetPaddingPercent(n, YGEdge(e), float(e) + 0.5f);
        YGNodeStyleSetPosition(n, YGEdge(e), -float(e));
        YGNodeStyleSetBorder(n, YGEdge(e), float(e) * 2);
    }
    // Overwrites the points the loop wrote for this one edge; the read-back below expects auto
    // here and points on the others.
    YGNodeStyleSetMarginAuto(n, YGEdgeEnd);
    YGNodeStyleSetGap(n, YGGutterRow, 3);
    YGNodeStyleSetMinWidthPercent(n, 50);
    YGNodeStyleSetMaxHeight(n, 70);
    YGNodeStyleSetHeightAuto(n);
    YGNodeStyleSetWidth(n, 30);
    for (int e = YGEdgeLeft; e <= YGEdgeAll; ++e) {
        YGValue m = YGNodeStyleGetMargin(n, YGEdge(e));
        if (e == YGEdgeEnd) {
            EXPECT_EQ(m.unit, YGUnitAuto);
        } else {
            EXPECT_EQ(m.unit, YGUnitPoint) << e;
            EXPECT_FLOAT_EQ(m.value, float(e)) << e;
        }
        YGValue p = YGNodeStyleGetPadding(n, YGEdge(e));
        EXPECT_EQ(p.unit, YGUnitPercent) << e;
        EXPECT_FLOAT_EQ(p.value, float(e) + 0.5f) << e;
        EXPECT_FLOAT_EQ(YGNodeStyleGetPosition(n, YGEdge(e)).value, -float(e)) << e;
        EXPECT_FLOAT_EQ(YGNodeStyleGetBorder(n, YGEdge(e)), float(e) * 2) << e;
    }
    EXPECT_FLOAT_EQ(YGNodeStyleGetGap(n, YGGutterRow), 3);
    // Setting the row gap leaves the column gap unset. The gap getter returns a bare float, so
    // unset shows as NaN instead of as a unit.
    EXPECT_TRUE(std::isnan(YGNodeStyleGetGap(n, YGGutterColumn)));
    EXPECT_EQ(YGNodeStyleGetMinWidth(n).unit, YGUnitPercent);
    EXPECT_EQ(YGNodeStyleGetMinHeight(n).unit, YGUnitUndefined);
    EXPECT_FLOAT_EQ(YGNodeStyleGetMaxHeight(n).value, 70);
    EXPECT_EQ(YGNodeStyleGetHeight(n).unit, YGUnitAuto);
    EXPECT_EQ(YGNodeStyleGetWidth(n).unit, YGUnitPoint);
    // Writing NaN is how a style value is cleared: the top margin becomes undefined while the left
    // one keeps its points.
    YGNodeStyleSetMargin(n, YGEdgeTop, NAN);
    EXPECT_EQ(YGNodeStyleGetMargin(n, YGEdgeTop).unit, YGUnitUndefined);
    EXPECT_EQ(YGNodeStyleGetMargin(n, YGEdgeLeft).unit, YGUnitPoint);
    YGNodeFree(n);
}

// A NaN width and a negative height are both taken as 0 and logged, so a faulty callback can't
// spread NaN through the layout.
TEST(YogaMeasure, BadResultsReadAsZeroWithALogLine) {
    LogCapture logs;
    MeasureLog log;
    log.result = YGSize{NAN, -5};
    // Start alignment makes the leaf's width come from the callback; stretching would cover the
    // NaN with 100.
    Tree t([](YGNodeRef n) { YGNodeStyleSetAlignItems(n, YGAlignFlexStart); });
    YGNodeRef leaf = measuredLeaf(t.root(), &log);
    YGNodeCalculateLayout(t.root(), 100, 100, YGDirectionLTR);
    expectRect(leaf, {0, 0, 0, 0}, "leaf");
    EXPECT_TRUE(logs.contains("measure function returned"));
}

// A setter compares before it stores: an equal value leaves the tree clean, a different one
// dirties the node and its ancestors.
TEST(YogaDirty, SettersMarkOnlyOnChange) {
    Tree t([](YGNodeRef n) { YGNodeStyleSetWidth(n, 100); });
    YGNodeRef child = t.add([](YGNodeRef n) { YGNodeStyleSetHeight(n, 10); });
    YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
    EXPECT_FALSE(YGNodeIsDirty(child));
    YGNodeStyleSetHeight(child, 10);
    // Column is already the default direction, so spelling it out counts as no change.
    YGNodeStyleSetFlexDirection(child, YGFlexDirectionColumn);
    EXPECT_FALSE(YGNodeIsDirty(child));
    EXPECT_FALSE(YGNodeIsDirty(t.root()));
    YGNodeStyleSetHeight(child, 12);
    EXPECT_TRUE(YGNodeIsDirty(child));
    EXPECT_TRUE(YGNodeIsDirty(t.root()));
    YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
    EXPECT_FALSE(YGNodeIsDirty(child));
    // The root has no height of its own and follows its child, so 12 shows that the new value
    // reached the layout.
    EXPECT_FLOAT_EQ(YGNodeLayoutGetHeight(t.root()), 12);
}

// Callbacks run from the marked node upwards, and only for nodes that go from clean to dirty.
TEST(YogaDirty, DirtiedCallbackOncePerNodeTurningDirty) {
    // Static because the callback must be a plain function pointer and so can't capture a local.
    // Its contents outlive the test body, hence the clear at the start.
    static std::vector<YGNodeRef> dirtied;
    dirtied.clear();
    auto onDirty = [](YGNodeRef n) { dirtied.push_back(n); };
    MeasureLog log;
    Tree t([&](YGNodeRef n) { YGNodeSetDirtiedFunc(n, onDirty); });
    YGNodeRef mid = t.add([&](YGNodeRef n) { YGNodeSetDirtiedFunc(n, onDirty); });
    YGNodeRef leaf = measuredLeaf(mid, &log);
    YGNodeSetDirtiedFunc(leaf, onDirty);
    YGNodeCalculateLayout(t.root(), 100, 100, YGDirectionLTR);
    // Forgets what was reported while the tree was being built. The layout before it matters too,
    // since a node that is still dirty would not report again.
    dirtied.clear();

    YGNodeMarkDirty(leaf);
    // The second mark finds the leaf dirty already and reports nothing, so the count stays at
    // three: leaf, mid, root.
    YGNodeMarkDirty(leaf);
    ASSERT_EQ(dirtied.size(), 3u);
    EXPECT_EQ(dirtied[0], leaf);
    EXPECT_EQ(dirtied[1], mid);
    EXPECT_EQ(dirtied[2], t.root());

    // Subtree marking runs no callbacks and leaves ancestors alone.
    YGNodeCalculateLayout(t.root(), 100, 100, YGDirectionLTR);
    dirtied.clear();
    YGNodeMarkSubtreeDirty(mid);
    EXPECT_TRUE(dirtied.empty());
    EXPECT_TRUE(YGNodeIsDirty(mid));
    EXPECT_TRUE(YGNodeIsDirty(leaf));
    EXPECT_FALSE(YGNodeIsDirty(t.root()));

    // Propagation then reaches the ancestors the subtree mark skipped.
    YGNodeMarkDirtyAndPropagate(leaf);
    EXPECT_TRUE(YGNodeIsDirty(t.root()));
    // The walk goes on past leaf and mid although both are dirty already. They report nothing,
    // since they didn't turn dirty now; the root did, and it is the only entry.
    ASSERT_EQ(dirtied.size(), 1u);
    EXPECT_EQ(dirtied[0], t.root());
}

// Marking by hand is meant for nodes whose content the layout can't see, which are those with a
// callback. On a plain node it is refused with a log line and the node stays clean.
TEST(YogaDirty, MarkDirtyNeedsAMeasureFunction) {
    LogCapture logs;
    Tree t;
    YGNodeRef child = t.add(nullptr);
    YGNodeCalculateLayout(t.root(), 10, 10, YGDirectionLTR);
    YGNodeMarkDirty(child);
    EXPECT_FALSE(YGNodeIsDirty(child));
    EXPECT_TRUE(logs.contains("measure function"));
}

// Pins what reads back before any setter or layout: NaN for the computed width and the unset flex
// grow, auto for the style width. The first real change then turns the node dirty.
TEST(YogaTree, NewNodesStartClean) {
    YGNodeRef n = YGNodeNew();
    EXPECT_FALSE(YGNodeIsDirty(n));
    EXPECT_TRUE(std::isnan(YGNodeLayoutGetWidth(n)));
    EXPECT_TRUE(std::isnan(YGNodeStyleGetFlexGrow(n)));
    EXPECT_EQ(YGNodeStyleGetWidth(n).unit, YGUnitAuto);
    YGNodeStyleSetWidth(n, 10);
    EXPECT_TRUE(YGNodeIsDirty(n));
    YGNodeFree(n);
}

// Covers the ways a child comes and goes, and which of them dirty the parent.
TEST(YogaTree, InsertRemoveAndDetach) {
    Tree t;
    YGNodeRef a = t.add(nullptr);
    YGNodeRef b = YGNodeNew();
    // Inserting at 0 shifts the child already there to index 1.
    YGNodeInsertChild(t.root(), b, 0);
    EXPECT_EQ(YGNodeGetChild(t.root(), 0), b);
    EXPECT_EQ(YGNodeGetChild(t.root(), 1), a);
    EXPECT_EQ(YGNodeGetParent(b), t.root());
    // An index past the end gives null instead of reading outside the child list.
    EXPECT_EQ(YGNodeGetChild(t.root(), 5), nullptr);

    // Leaves the root clean, so the checks that follow can tell a dirtying removal from a quiet
    // one.
    YGNodeCalculateLayout(t.root(), 10, 10, YGDirectionLTR);
    YGNodeDetachWithoutDirtying(b);
    EXPECT_EQ(YGNodeGetChildCount(t.root()), 1u);
    EXPECT_EQ(YGNodeGetParent(b), nullptr);
    EXPECT_FALSE(YGNodeIsDirty(t.root()));

    // The detached node is no longer a child, so this removal finds nothing and must not dirty the
    // root.
    YGNodeRemoveChild(t.root(), b);
    EXPECT_FALSE(YGNodeIsDirty(t.root()));
    YGNodeRemoveChild(t.root(), a);
    EXPECT_TRUE(YGNodeIsDirty(t.root()));
    EXPECT_EQ(YGNodeGetChildCount(t.root()), 0u);
    // Both nodes have left the tree and have no parent, so the test frees them itself.
    YGNodeFree(a);
    YGNodeFree(b);
}

// A refused insertion must leave the child count as it was and log its reason. Each case is built
// to run into one particular check.
TEST(YogaTree, RefusesBadInsertionsWithALogLine) {
    LogCapture logs;
    Tree t;
    YGNodeRef a = t.add(nullptr);
    YGNodeRef b = Tree::add(a, nullptr);

    struct Case {
        const char* name;
        YGNodeRef parent;
        YGNodeRef child;
        size_t index;
        const char* log;
    };
    MeasureLog mlog;
    YGNodeRef leaf = measuredLeaf(t.root(), &mlog);
    YGNodeRef loose = YGNodeNew();
    // The root has no parent, so putting it under its grandchild b gets past the parent check and
    // meets the cycle check. For the last case, a has one child, which makes 7 too large an index.
    const Case kCases[] = {
        {"child with a parent", t.root(), b, 0, "already has a parent"},
        {"ancestor under its descendant", b, t.root(), 0, "cycle"},
        {"node under itself", loose, loose, 0, "cycle"},
        {"child under a measured node", leaf, loose, 0, "measure function"},
        {"index past the end", a, loose, 7, "beyond child count"},
    };
    for (const auto& c : kCases) {
        size_t before = YGNodeGetChildCount(c.parent);
        // The line count is taken before the call, so the last line examined below is known to
        // come from this insertion and not from an earlier case.
        size_t lines = logs.lines().size();
        YGNodeInsertChild(c.parent, c.child, c.index);
        EXPECT_EQ(YGNodeGetChildCount(c.parent), before) << c.name;
        ASSERT_GT(logs.lines().size(), lines) << c.name;
        EXPECT_NE(logs.lines().back().find(c.log), std::string::npos) << c.name << ": " << logs.lines().back();
    }
    EXPECT_EQ(YGNodeGetParent(b), a);

    // The same rule from the other side: a node has either children or a measure callback. Since a
    // still holds b, the callback is turned down.
    YGNodeSetMeasureFunc(a, loggingMeasure);
    EXPECT_FALSE(YGNodeHasMeasureFunc(a));
    EXPECT_TRUE(logs.contains("node with children"));
    YGNodeFree(loose);
}

// Freeing a node that is still linked takes it out of its parent, dirties that parent and leaves
// its children without one.
TEST(YogaTree, FreeingALinkedNodeUnlinksIt) {
    LogCapture logs;
    Tree t;
    YGNodeRef a = t.add(nullptr);
    YGNodeRef grandchild = Tree::add(a, nullptr);
    YGNodeCalculateLayout(t.root(), 10, 10, YGDirectionLTR);
    YGNodeFree(a);
    EXPECT_EQ(YGNodeGetChildCount(t.root()), 0u);
    EXPECT_TRUE(YGNodeIsDirty(t.root()));
    EXPECT_EQ(YGNodeGetParent(grandchild), nullptr);
    EXPECT_TRUE(logs.contains("still in a tree"));
    // Laying out again shows that the root kept no pointer to the freed node.
    YGNodeCalculateLayout(t.root(), 10, 10, YGDirectionLTR);
    // YGNodeFree releases a single node and not its subtree, so the orphaned grandchild is freed
    // separately.
    YGNodeFree(grandchild);
}

TEST(YogaTree, NaNAndNegativeSizesDoNotBreakLayout) {
    LogCapture logs;
    Tree t([](YGNodeRef n) {
        YGNodeStyleSetWidth(n, -50);
        YGNodeStyleSetHeight(n, NAN);
    });
    YGNodeRef c = t.add([](YGNodeRef n) {
        YGNodeStyleSetHeight(n, -10);
        YGNodeStyleSetPadding(n, YGEdgeLeft, -5);
        YGNodeStyleSetFlexGrow(n, NAN);
    });
    // Checked before any layout has run, so the line must come from the setters themselves.
    EXPECT_TRUE(logs.contains("negative value"));
    EXPECT_EQ(YGNodeStyleGetHeight(t.root()).unit, YGUnitUndefined);
    // Bad available sizes on top of bad styles: the result still has to be plain zeros, not NaN or
    // negative numbers.
    YGNodeCalculateLayout(t.root(), NAN, -3, YGDirectionLTR);
    expectRect(t.root(), {0, 0, 0, 0}, "root");
    expectRect(c, {0, 0, 0, 0}, "child");
    // A null root is reported in the log and the call returns.
    YGNodeCalculateLayout(nullptr, 1, 1, YGDirectionLTR);
    EXPECT_TRUE(logs.contains("null node"));
}

// Copying takes the destination first and dirties it. Reset returns a node to its new state, which
// clears the dirty mark its setters left as well.
TEST(YogaTree, ResetAndCopyStyle) {
    YGNodeRef a = YGNodeNew();
    YGNodeRef b = YGNodeNew();
    YGNodeStyleSetWidth(a, 30);
    YGNodeStyleSetAlignSelf(a, YGAlignCenter);
    YGNodeCopyStyle(b, a);
    EXPECT_EQ(YGNodeStyleGetWidth(b).value, 30);
    EXPECT_EQ(YGNodeStyleGetAlignSelf(b), YGAlignCenter);
    EXPECT_TRUE(YGNodeIsDirty(b));
    YGNodeReset(a);
    EXPECT_EQ(YGNodeStyleGetWidth(a).unit, YGUnitAuto);
    EXPECT_FALSE(YGNodeIsDirty(a));
    YGNodeFree(a);
    YGNodeFree(b);
}

// The third argument forces rounding up and the fourth rounding down; with neither, the nearest
// grid place wins and 10.5 goes up to 11.
TEST(YogaConfig, DefaultScaleFactorAndRounding) {
    EXPECT_FLOAT_EQ(YGConfigGetPointScaleFactor(YGConfigGetDefault()), 1);
    EXPECT_FLOAT_EQ(YGRoundValueToPixelGrid(10.5, 1, false, false), 11);
    EXPECT_FLOAT_EQ(YGRoundValueToPixelGrid(10.2, 1, true, false), 11);
    EXPECT_FLOAT_EQ(YGRoundValueToPixelGrid(10.7, 1, false, true), 10);
    // A scale of 2 makes half-point steps: 10.3 * 2 = 20.6 rounds to 21, which is 10.5.
    EXPECT_FLOAT_EQ(YGRoundValueToPixelGrid(10.3, 2, false, false), 10.5);
    EXPECT_FLOAT_EQ(YGRoundValueToPixelGrid(-2.4, 1, false, false), -2);
    // A scale of 0 turns rounding off, which also avoids dividing by it.
    EXPECT_FLOAT_EQ(YGRoundValueToPixelGrid(10.3, 0, false, false), 10.3f);
}

TEST(YogaConfig, ChangingTheScaleRelaysOutACleanTree) {
    YGConfigRef config = YGConfigNew();
    {
        // The inner block ends the tree's life before the config that its nodes use is freed.
        Tree t([](YGNodeRef n) { YGNodeStyleSetWidth(n, 100); }, config);
        YGNodeRef c = t.add([](YGNodeRef n) { YGNodeStyleSetHeight(n, 10.4f); });
        YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
        EXPECT_FLOAT_EQ(YGNodeLayoutGetHeight(c), 10);
        // No node is marked dirty here. The layout has to notice the new scale by itself, or the
        // clean tree would keep the height of 10 rounded at scale 1.
        YGConfigSetPointScaleFactor(config, 0);
        YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
        EXPECT_FLOAT_EQ(YGNodeLayoutGetHeight(c), 10.4f);
    }
    YGConfigFree(config);
}

// Deep nesting goes on on stack segments: 5,000 levels (once cut at 1,000 with a log line) are laid out whole.
TEST(YogaTree, VeryDeepNestingIsLaidOutWhole) {
    LogCapture logs;
    YGNodeRef root = YGNodeNew();
    YGNodeStyleSetWidth(root, 100);
    YGNodeRef parent = root;
    std::vector<YGNodeRef> chain;
    for (int i = 0; i < 5000; ++i) {
        YGNodeRef c = YGNodeNew();
        // One point of padding per level makes the depth measurable: the innermost node is 1 high,
        // and each level above adds 1 until the root reaches 5000. A chain cut short would give a
        // smaller root.
        YGNodeStyleSetPadding(c, YGEdgeTop, 1);
        YGNodeInsertChild(parent, c, 0);
        chain.push_back(c);
        parent = c;
    }
    YGNodeCalculateLayout(root, NAN, NAN, YGDirectionLTR);
    EXPECT_FALSE(logs.contains("deeper than"));
    EXPECT_FLOAT_EQ(YGNodeLayoutGetTop(chain[10]), 1);
    EXPECT_FLOAT_EQ(YGNodeLayoutGetWidth(chain[10]), 100);
    EXPECT_FLOAT_EQ(YGNodeLayoutGetHeight(chain.back()), 1);
    EXPECT_FLOAT_EQ(YGNodeLayoutGetHeight(root), 5000);
    // Marking and freeing walk the same 5,000 levels, so they are exercised at full depth too.
    YGNodeMarkSubtreeDirty(root);
    YGNodeFreeRecursive(root);
}

// A column of rows, each with a box of fractional size and place: changing one row's height moves the rows after
// it by whole or fractional pixel-grid steps. Each relayout rounds as a fresh layout of the final tree does, and the
// pass counts as changed only the rows it moved or resized, the range of the root's children it names (by whole
// steps, their boxes keep their rounded results, and nothing below them counts as changed).
TEST(YogaRounding, MovedRowsRoundAsAFreshLayoutAndOnlyMovedBoxesCountAsChanged) {
    constexpr int kRows = 12;
    // A grid scale, and the row whose height goes from 10 to the given one.
    struct Case {
        float scale, height;
        int row;
        bool wholeSteps; // the move from 10 is a whole number of grid steps
    };
    // Whole steps means that the change in height times the scale is an integer: from 10 to 12 at
    // 1.5 is 3 steps, from 10 to 10.5 at 2 is 1, but from 10 to 10.5 at 1 is half a step.
    const Case kCases[] = {{1, 12, 0, true},    {1, 10.5f, 0, false},    {2, 10.5f, 0, true},  {2, 10.3f, 0, false},
                           {1.5f, 12, 0, true}, {1, 12, 5, true},        {1, 10.5f, 5, false}, {2, 10.5f, 7, true},
                           {1.5f, 12, 5, true}, {1.5f, 10.5f, 5, false}, {2, 11, 11, true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale) + " height " + std::to_string(c.height) + " row " +
                     std::to_string(c.row));
        // Serves both trees: with height 10 it makes the starting state, and with the case's
        // height the tree that the relayout has to match.
        auto build = [](Tree& t, int changedRow, float height, std::vector<YGNodeRef>& rows,
                        std::vector<YGNodeRef>& boxes) {
            for (int i = 0; i < kRows; ++i) {
                rows.push_back(t.add([&](YGNodeRef n) {
                    YGNodeStyleSetFlexDirection(n, YGFlexDirectionRow);
                    YGNodeStyleSetHeight(n, i == changedRow ? height : 10.25f);
                }));
                boxes.push_back(Tree::add(rows.back(), [](YGNodeRef n) {
                    YGNodeStyleSetMargin(n, YGEdgeLeft, 0.4f);
                    YGNodeStyleSetMargin(n, YGEdgeTop, 0.7f);
                    YGNodeStyleSetWidth(n, 10.3f);
                    YGNodeStyleSetHeight(n, 5.6f);
                }));
            }
        };
        YGConfigRef config = YGConfigNew();
        // Set before any node is laid out, so both layouts of the changed tree and the fresh one
        // round on the same grid.
        YGConfigSetPointScaleFactor(config, c.scale);
        {
            Tree changed([](YGNodeRef n) { YGNodeStyleSetWidth(n, 100); }, config);
            std::vector<YGNodeRef> rows, boxes;
            // The changed row starts 10 high, the others 10.25.
            build(changed, c.row, 10, rows, boxes);
            YGNodeCalculateLayout(changed.root(), NAN, NAN, YGDirectionLTR);
            // Kept from the first layout, to work out independently which boxes the second one
            // really altered.
            std::vector<Rect> boxesBefore;
            for (YGNodeRef b : boxes)
                boxesBefore.push_back(rectOf(b));
            YGNodeStyleSetHeight(rows[c.row], c.height);
            YGNodeCalculateLayout(changed.root(), NAN, NAN, YGDirectionLTR);
            // Identifies the latest layout of this root. The change queries below take it, so they
            // answer for that layout and not for the first.
            const uint32_t pass = YGNodeLayoutGetRootPass(changed.root());
            EXPECT_EQ(YGNodeLayoutGetRootPassCount(changed.root()), 2u);

            Tree fresh([](YGNodeRef n) { YGNodeStyleSetWidth(n, 100); }, config);
            std::vector<YGNodeRef> freshRows, freshBoxes;
            build(fresh, c.row, c.height, freshRows, freshBoxes);
            YGNodeCalculateLayout(fresh.root(), NAN, NAN, YGDirectionLTR);
            // Sizes are differences of two grid places in floats: at 1.5 the same size at two places can differ in
            // its last bits, far below a pixel.
            auto same = [](Rect a, Rect b) {
                auto near = [](float x, float y) { return std::fabs(x - y) < 1e-4f; };
                return near(a.left, b.left) && near(a.top, b.top) && near(a.width, b.width) && near(a.height, b.height);
            };
            for (int i = 0; i < kRows; ++i) {
                EXPECT_TRUE(same(rectOf(rows[i]), rectOf(freshRows[i]))) << "row " << i;
                EXPECT_TRUE(same(rectOf(boxes[i]), rectOf(freshBoxes[i]))) << "box " << i;
            }
            EXPECT_TRUE(YGNodeLayoutChangedBelowInPass(changed.root(), pass));
            // Starting values that no row index can equal, so a range left unwritten would fail
            // the checks.
            size_t first = 99, last = 99;
            ASSERT_TRUE(YGNodeLayoutChangedChildrenInPass(changed.root(), pass, &first, &last));
            // The range starts at the row that was resized and runs to the last one, because each
            // row below it moves.
            EXPECT_EQ(first, size_t(c.row));
            EXPECT_EQ(last, size_t(kRows - 1));
            int boxesChanged = 0;
            for (int i = 0; i < kRows; ++i) {
                SCOPED_TRACE("row " + std::to_string(i));
                EXPECT_EQ(YGNodeLayoutChangedBelowInPass(rows[i], pass), i >= c.row);
                // The changed row's box keeps its place in it; moved rows' boxes are rounded again when the move
                // is not a whole number of grid steps, and count as changed when that changes a bit of their
                // results.
                const Rect now = rectOf(boxes[i]), was = boxesBefore[i];
                // Compared bit for bit, unlike the tolerant check above, because the change mark
                // is expected to follow the smallest difference.
                const bool boxChanged =
                    now.left != was.left || now.top != was.top || now.width != was.width || now.height != was.height;
                // Rows above the change don't move, and the changed row keeps its own top, so
                // their boxes are rounded from the same places as before.
                if (c.wholeSteps || i <= c.row) {
                    EXPECT_FALSE(boxChanged);
                }
                EXPECT_EQ(YGNodeLayoutChangedBelowInPass(boxes[i], pass), boxChanged);
                // The box is its row's only child, so the row names a changed range exactly when
                // the box changed. Here first and last only receive output.
                EXPECT_EQ(YGNodeLayoutChangedChildrenInPass(rows[i], pass, &first, &last), boxChanged);
                boxesChanged += boxChanged;
            }
            // Moves by fractions of a grid step round some boxes to other sizes.
            if (!c.wholeSteps && c.row < kRows - 1) {
                // At scale 1, when row 0 goes from 10 to 10.5, the box in row 1 spans 10.7 to 16.3
                // at first, rounded 11 to 16, then 11.2 to 16.8, rounded 11 to 17: its height goes
                // from 5 to 6. The last row is left out because nothing follows it.
                EXPECT_GT(boxesChanged, 0);
            }
        }
        YGConfigFree(config);
    }
}

// A box of fixed size whose item grows: the pass changes the item and the path to it, and names only the changed
// item among each box's children.
TEST(YogaRounding, AChangeInsideABoxOfFixedSizeNamesOnlyThePathToIt) {
    Tree t([](YGNodeRef n) { YGNodeStyleSetWidth(n, 100); });
    // Cells are stored flat, three to a row, so cell k of row i is cells[i * 3 + k].
    std::vector<YGNodeRef> rows, cells;
    for (int i = 0; i < 5; ++i) {
        rows.push_back(t.add([](YGNodeRef n) {
            YGNodeStyleSetFlexDirection(n, YGFlexDirectionRow);
            YGNodeStyleSetHeight(n, 20);
        }));
        for (int k = 0; k < 3; ++k)
            cells.push_back(Tree::add(rows.back(), [](YGNodeRef n) { YGNodeStyleSetWidth(n, 10); }));
    }
    YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
    // The middle cell of row 2. The row's height is fixed, so the rows around it have no reason to
    // move.
    YGNodeStyleSetWidth(cells[2 * 3 + 1], 15);
    YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
    const uint32_t pass = YGNodeLayoutGetRootPass(t.root());
    size_t first = 99, last = 99;
    ASSERT_TRUE(YGNodeLayoutChangedChildrenInPass(t.root(), pass, &first, &last));
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(last, 2u);
    // The wider cell and the one after it, which moves.
    ASSERT_TRUE(YGNodeLayoutChangedChildrenInPass(rows[2], pass, &first, &last));
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(last, 2u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(YGNodeLayoutChangedBelowInPass(rows[i], pass), i == 2) << "row " << i;
    // 10 for the first cell plus 15 for the widened one; it was 20 before.
    EXPECT_FLOAT_EQ(YGNodeLayoutGetLeft(cells[2 * 3 + 2]), 25.0f);
    EXPECT_FLOAT_EQ(YGNodeLayoutGetTop(rows[3]), 60.0f);
    // A pass that changes nothing names nothing.
    YGNodeStyleSetWidth(cells[2 * 3 + 1], 15);
    // Setting the same width again leaves the tree clean, so the path is dirtied by hand to force
    // a pass. YGNodeMarkDirty would refuse, as the cell has no measure callback.
    YGNodeMarkDirtyAndPropagate(cells[2 * 3 + 1]);
    YGNodeCalculateLayout(t.root(), NAN, NAN, YGDirectionLTR);
    EXPECT_FALSE(YGNodeLayoutChangedChildrenInPass(t.root(), YGNodeLayoutGetRootPass(t.root()), &first, &last));
}

// Formulas of points and percentages: the same terms give the same number, bad terms none, and each resolves
// against the base it is given.
TEST(YogaCalc, FormulasResolveAgainstTheirBase) {
    // Operands come before their operator, whose third field says how many entries it takes. A
    // term with 1 in its second field is a percentage and with 0 points, so this is 100% - 20: 380
    // at a base of 400.
    const YGCalcOp lessTwenty[] = {{YGCalcTerm, 1, 0, 100}, {YGCalcTerm, 0, 0, -20}, {YGCalcAdd, 0, 2, 0}};
    const YGCalcOp atMost[] = {{YGCalcTerm, 1, 0, 100}, {YGCalcTerm, 0, 0, 600}, {YGCalcMin, 0, 2, 0}};
    // Lower bound, value, upper bound: 50% of 100 is 50 and is raised to 200, 50% of 1000 passes
    // as 500, and 50% of 4000 is cut to 800.
    const YGCalcOp clamped[] = {
        {YGCalcTerm, 0, 0, 200}, {YGCalcTerm, 1, 0, 50}, {YGCalcTerm, 0, 0, 800}, {YGCalcClamp, 0, 3, 0}};
    // 100% less the smaller of 10% and 30: at 100 that is 100 - 10 = 90, at 1000 it is 1000 - 30 =
    // 970.
    const YGCalcOp negated[] = {
        {YGCalcTerm, 1, 0, 100}, {YGCalcTerm, 1, 0, 10}, {YGCalcTerm, 0, 0, 30}, {YGCalcMin, 0, 2, 0},
        {YGCalcNegate, 0, 1, 0}, {YGCalcAdd, 0, 2, 0}};
    // This one is accepted and gets an index, but its first term can't be resolved against a base,
    // so the whole sum comes out as NaN.
    const YGCalcOp callers[] = {{YGCalcTerm, 2, 0, 1}, {YGCalcTerm, 0, 0, 2}, {YGCalcAdd, 0, 2, 0}};
    const int a = YGCalcIntern(lessTwenty, 3), b = YGCalcIntern(atMost, 3), c = YGCalcIntern(clamped, 4),
              d = YGCalcIntern(negated, 6), e = YGCalcIntern(callers, 3);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    ASSERT_GE(d, 0);
    ASSERT_GE(e, 0);
    // Interning the same terms again returns the index already given, so equal formulas can be
    // compared by number.
    EXPECT_EQ(YGCalcIntern(lessTwenty, 3), a);
    EXPECT_NE(a, b);
    struct Case {
        int formula;
        float base, expected;
    };
    const Case kCases[] = {{a, 400, 380}, {a, 0, -20},  {b, 400, 400}, {b, 1000, 600}, {c, 100, 200},
                           {c, 1000, 500}, {c, 4000, 800}, {d, 100, 90}, {d, 1000, 970}};
    for (const Case& k : kCases)
        EXPECT_FLOAT_EQ(YGCalcResolve(float(k.formula), k.base), k.expected) << k.formula << " at " << k.base;
    EXPECT_TRUE(std::isnan(YGCalcResolve(float(a), NAN)));
    EXPECT_TRUE(std::isnan(YGCalcResolve(float(e), 100)));
    // Formula numbers are passed as floats, so the resolver also meets values that name no
    // formula: -1, the refusal result, and 0.5, which is not whole. Both give NaN.
    EXPECT_TRUE(std::isnan(YGCalcResolve(-1, 100)));
    EXPECT_TRUE(std::isnan(YGCalcResolve(0.5f, 100)));
    const YGCalcOp* ops = nullptr;
    // Returns the number of terms and points ops at them, in the order they were interned.
    EXPECT_EQ(YGCalcTerms(float(b), &ops), 3);
    EXPECT_EQ(ops[2].kind, YGCalcMin);
    // No formula: an operator short of operands, two entries left, a clamp of two, a value that is not finite.
    const YGCalcOp shortAdd[] = {{YGCalcTerm, 0, 0, 1}, {YGCalcAdd, 0, 2, 0}};
    const YGCalcOp twoLeft[] = {{YGCalcTerm, 0, 0, 1}, {YGCalcTerm, 0, 0, 2}};
    const YGCalcOp clampTwo[] = {{YGCalcTerm, 0, 0, 1}, {YGCalcTerm, 0, 0, 2}, {YGCalcClamp, 0, 2, 0}};
    const YGCalcOp infinite[] = {{YGCalcTerm, 0, 0, INFINITY}};
    // Refusal is reported as -1, which cannot be mistaken for a formula because accepted ones
    // count from 0 up.
    EXPECT_EQ(YGCalcIntern(shortAdd, 2), -1);
    EXPECT_EQ(YGCalcIntern(twoLeft, 2), -1);
    EXPECT_EQ(YGCalcIntern(clampTwo, 3), -1);
    EXPECT_EQ(YGCalcIntern(infinite, 1), -1);
    EXPECT_EQ(YGCalcIntern(nullptr, 0), -1);

    // In a tree: a width, a margin, a flex basis and a gap of a row 400 wide.
    Tree t;
    YGNodeStyleSetFlexDirection(t.root(), YGFlexDirectionRow);
    YGNodeStyleSetWidth(t.root(), 400);
    YGNodeStyleSetHeight(t.root(), 100);
    YGNodeStyleSetGapCalc(t.root(), YGGutterColumn, float(YGCalcIntern(callers, 3))); // undefined terms: no gap
    YGNodeRef first = Tree::add(t.root(), [&](YGNodeRef n) {
        // The width resolves to the smaller of 400 and 600, so 400; the maximum of 400 - 20 then
        // cuts it to 380.
        YGNodeStyleSetWidthCalc(n, float(b));
        YGNodeStyleSetMaxWidthCalc(n, float(a));
        // The row is overfull, so without this the first item could shrink and the 380 would no
        // longer show the formulas' result.
        YGNodeStyleSetFlexShrink(n, 0);
    });
    YGNodeRef second = Tree::add(t.root(), [&](YGNodeRef n) {
        YGNodeStyleSetFlexBasisCalc(n, float(a));
        YGNodeStyleSetMarginCalc(n, YGEdgeLeft, float(c));
    });
    YGNodeCalculateLayout(t.root(), 400, 100, YGDirectionLTR);
    EXPECT_FLOAT_EQ(YGNodeLayoutGetWidth(first), 380);
    // 380 for the first item, no gap, and a left margin of 50% of 400 = 200, which lies on the
    // clamp's lower bound.
    EXPECT_FLOAT_EQ(YGNodeLayoutGetLeft(second), 580);
    EXPECT_EQ(YGNodeStyleGetWidth(first).unit, YGUnitCalc);
    YGNodeStyleSetWidthCalc(first, 0.5f); // no formula: undefined
    EXPECT_EQ(YGNodeStyleGetWidth(first).unit, YGUnitUndefined);
}
