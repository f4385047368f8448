/*
 * Builds small trees of H5Element boxes and checks their layout wrapper from both ends: what style
 * values become on the Yoga node underneath, and what the wrapper's getters report. The usual path
 * is setupStyle with a set of H5LayoutStyleValues, appendChild to join the trees, calculateLayout
 * on the root, and then the queries. Dirty state links many of the tests, because a pass over a
 * clean root does nothing and a change must therefore reach the root to take effect. Side effects
 * are seen through counters: a debug-break hook installed by the fixture, and an element that
 * counts its measure and dirtied callbacks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bx/debug.h"
#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Element.h"
#include "core/html/style/H5CssLayout.h"

using namespace tovri;

namespace {

// An element that sizes itself and counts the kit's calls into it.
class Leaf : public H5Element {
public:
    Leaf() : H5Element(nullptr, true) {}
    // Ignores the offered space and its modes and answers 30 x 10 on each call, so a laid-out
    // width of 30 shows that the size came from here.
    size onMeasure(float, H5CssLayout::measure_mode, float, H5CssLayout::measure_mode) override {
        ++measures;
        return size{30.0f, 10.0f};
    }
    // Counts first and then hands the call on, so the element's own reaction to a dirty layout
    // still takes place.
    void onLayoutDirty() override {
        ++dirtied;
        H5Element::onLayoutDirty();
    }
    int measures = 0;
    int dirtied = 0;
};

H5CssLength px(float v) {
    return H5CssLength(v, H5CssLength::kUnitPx);
}
H5CssLength pct(float v) {
    return H5CssLength(v, H5CssLength::kUnitPercent);
}
// A length built without value or unit. Passed to a setter it clears the field to undefined.
const H5CssLength kUnset;

// The hook is a lambda without captures, so it can only count in something with static storage; a
// fixture member would be out of its reach.
int gBreaks = 0;

class H5CssLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Thread and name setup run here so that both are done before a test body creates its
        // first element.
        hf_setMainThreadID();
        NameString::init();
        // The counter outlives the fixture object, which gtest creates anew for each test, so
        // breaks of an earlier test must be cleared.
        gBreaks = 0;
        // The call returns the hook that was in place before; TearDown puts that one back so other
        // tests in the program don't count into gBreaks.
        mPrevHook = bx::setDebugBreakHook([] { ++gBreaks; });
    }
    void TearDown() override { bx::setDebugBreakHook(mPrevHook); }

    ObjectPtr<H5Element> box() { return ObjectPtr<H5Element>(new H5Element(nullptr, true)); }
    // Dereferences without a check and returns a reference tied to the element: an ObjectPtr must
    // keep the element alive while the result is in use.
    static H5CssLayout& L(const ObjectPtr<H5Element>& e) { return *e->getLayout(); }

    bx::DebugBreakHook mPrevHook = nullptr;
};

TEST_F(H5CssLayoutTest, ComputedMarginsPickTheShortestForm) {
    struct Case {
        float l, t, r, b;
        const char* text;
    };
    // Expected texts follow the CSS shorthand order top, right, bottom, left. Left 10, top 20,
    // right 10, bottom 30 has equal sides but unequal top and bottom, so three values remain: 20,
    // 10, 30. With bottom 20 as well, two are enough.
    const Case kCases[] = {
        {10, 20, 10, 20, "20.000000px 10.000000px"},
        {1, 2, 3, 4, "2.000000px 3.000000px 4.000000px 1.000000px"},
        {5, 5, 5, 5, "5.000000px"},
        {10, 20, 10, 30, "20.000000px 10.000000px 30.000000px"},
        {0, 0, 0, 0, "0.000000px"},
    };
    for (const Case& c : kCases) {
        ObjectPtr<H5Element> e = box();
        H5LayoutStyleValues v;
        // The style array is ordered left, right, top, bottom, unlike both the table and the text.
        // The second row is stored as 1, 3, 2, 4 and printed as 2, 3, 4, 1.
        v.margins[0] = px(c.l), v.margins[1] = px(c.r), v.margins[2] = px(c.t), v.margins[3] = px(c.b);
        L(e).setupStyle(v);
        EXPECT_STREQ(L(e).getComputedMargins().c_str(), c.text) << c.l << " " << c.t << " " << c.r << " " << c.b;
    }
    // An auto margin is NaN and NaN never equals itself: the four-value form.
    ObjectPtr<H5Element> e = box();
    H5LayoutStyleValues v;
    L(e).setupStyle(v);
    EXPECT_STREQ(L(e).getComputedMargins().c_str(), "nanpx nanpx nanpx nanpx");
}

TEST_F(H5CssLayoutTest, PercentMarginsResolveAgainstTheParentWidthAndAutoIsNaN) {
    ObjectPtr<H5Element> root = box(), child = box();
    H5LayoutStyleValues rv;
    // Width and height differ on purpose: 10% is 20 of the width but 8 of the height, so a top
    // margin resolved against the wrong side would show.
    rv.width = px(200), rv.height = px(80);
    L(root).setupStyle(rv);
    L(root).appendChild(child->getLayout());
    H5LayoutStyleValues cv;
    cv.margins[0] = pct(10); // left
    cv.margins[2] = pct(10); // top: against the width as well
    cv.paddings[1] = pct(5); // right
    cv.maxHeight = pct(50);
    cv.minWidth = pct(25);
    L(child).setupStyle(cv);
    // NaN is Yoga's undefined size, so the root's own 200 x 80 decides.
    L(root).calculateLayout(NAN, NAN);
    // Computed values are indexed left 0, top 1, right 2, while the style arrays have right at 1
    // and top at 2. That is why margins[2] is read back here with index 1, and paddings[1] with
    // index 2.
    EXPECT_FLOAT_EQ(L(child).getComputedMargin(0), 20.0f);
    EXPECT_FLOAT_EQ(L(child).getComputedMargin(1), 20.0f);
    EXPECT_TRUE(std::isnan(L(child).getComputedMargin(2)));
    EXPECT_FLOAT_EQ(L(child).getComputedPadding(2), 10.0f);
    // Limits resolve against the matching side of the parent: 50% of height 80 is 40, and 25% of
    // width 200 is 50.
    EXPECT_FLOAT_EQ(L(child).getMaxDimension(1), 40.0f);
    EXPECT_FLOAT_EQ(L(child).getMinDimension(0), 50.0f);
    EXPECT_TRUE(std::isnan(L(child).getMaxDimension(0)));
    float maxW, maxH, minW, minH;
    // This overload gives the numbers as written, without resolving percentages: 50 and 25 here,
    // where the single getters above gave 40 and 50. An unset limit comes back as NaN.
    L(child).getDimension(maxW, maxH, minW, minH);
    EXPECT_TRUE(std::isnan(maxW));
    EXPECT_EQ(maxH, 50.0f);
    EXPECT_EQ(minW, 25.0f);
    EXPECT_TRUE(std::isnan(minH));
}

TEST_F(H5CssLayoutTest, BoundingBoxAddsRightAndBottomMargins) {
    ObjectPtr<H5Element> root = box(), child = box();
    H5LayoutStyleValues rv;
    rv.width = px(300), rv.height = px(300);
    rv.paddings[0] = px(5), rv.paddings[2] = px(6);
    rv.alignItems = 1; // flex-start: no stretching
    L(root).setupStyle(rv);
    L(root).appendChild(child->getLayout());
    H5LayoutStyleValues cv;
    cv.width = px(100), cv.height = px(50);
    cv.margins[1] = px(10), cv.margins[3] = px(4);
    L(child).setupStyle(cv);
    L(root).calculateLayout(NAN, NAN);
    // The origin comes from the root's padding, 5 and 6. The size is the child's own plus its
    // right and bottom margins: 100 + 10 and 50 + 4.
    const position b = L(child).getBoundingBox();
    EXPECT_EQ(b.x, 5.0f);
    EXPECT_EQ(b.y, 6.0f);
    EXPECT_EQ(b.width, 110.0f);
    EXPECT_EQ(b.height, 54.0f);
    EXPECT_EQ(L(child).getPosition(0), 5.0f);
    EXPECT_EQ(L(child).getDimension(1), 50.0f);
    EXPECT_EQ(L(child).getComputedPosition(1), 6.0f);
    EXPECT_EQ(L(child).getComputedPosition(7), 0.0f);
    // The element gets the rectangle.
    L(child).layout(*child);
    EXPECT_EQ(child->getLayoutRectangle().x, 5.0f);
    // The element receives the width without the margin, 100 and not the 110 of the bounding box.
    EXPECT_EQ(child->getLayoutRectangle().width, 100.0f);
    // Checked before the next two calls, so it also shows that the out-of-range
    // getComputedPosition(7) answered 0 without a debug break.
    EXPECT_EQ(gBreaks, 0);
    // Index 4 is one past the four edges and index 2 one past width and height. Each call adds one
    // break.
    L(child).getPosition(4);
    L(child).getDimension(2);
    EXPECT_EQ(gBreaks, 2);
}

TEST_F(H5CssLayoutTest, UnchangedFrameCallsNoMeasureFunction) {
    ObjectPtr<H5Element> root = box();
    ObjectPtr<Leaf> leaf(new Leaf());
    leaf->needMeasure();
    H5LayoutStyleValues rv;
    rv.width = px(200), rv.height = px(100);
    L(root).setupStyle(rv);
    L(root).appendChild(leaf->getLayout());
    H5LayoutStyleValues lv;
    lv.margins[0] = px(3);
    leaf->getLayout()->setupStyle(lv);
    // Later passes repeat the same 200 x 100, so a change in available space can't be the reason
    // for new measuring.
    L(root).calculateLayout(200, 100);
    leaf->getLayout()->layout(*leaf);
    // Yoga may measure a leaf more than once in a pass, so the tests compare counts with an
    // earlier count and not with a fixed number.
    const int first = leaf->measures;
    EXPECT_GT(first, 0);
    EXPECT_FALSE(L(root).isDirty());
    EXPECT_EQ(leaf->getLayoutRectangle().width, 30.0f);

    // The same values again: nothing turns dirty, the next frame measures nothing.
    const int dirtiedBefore = leaf->dirtied;
    // The style pass has to compare against what the node holds: if it marked the node for equal
    // values, the checks below would find it dirty and the leaf would be told once more.
    L(root).setupStyle(rv);
    leaf->getLayout()->setupStyle(lv);
    EXPECT_FALSE(L(root).isDirty());
    EXPECT_FALSE(leaf->getLayout()->isDirty());
    EXPECT_EQ(leaf->dirtied, dirtiedBefore);
    L(root).calculateLayout(200, 100);
    EXPECT_EQ(leaf->measures, first);
    EXPECT_EQ(leaf->getLayoutRectangle().x, 3.0f);

    // One changed value relayouts, and the dirtied callback reaches the element.
    lv.margins[0] = px(4);
    leaf->getLayout()->setupStyle(lv);
    EXPECT_TRUE(L(root).isDirty());
    EXPECT_EQ(leaf->dirtied, dirtiedBefore + 1);
    L(root).calculateLayout(200, 100);
    leaf->getLayout()->layout(*leaf);
    EXPECT_EQ(leaf->getLayoutRectangle().x, 4.0f);
    // markDirty is the way a measured leaf asks for a new measurement.
    const int m = leaf->measures;
    leaf->getLayout()->markDirty();
    // The mark climbs from the leaf to the root; without that the pass below would be skipped and
    // the leaf not measured again.
    EXPECT_TRUE(L(root).isDirty());
    L(root).calculateLayout(200, 100);
    EXPECT_GT(leaf->measures, m);
}

TEST_F(H5CssLayoutTest, SettersUseTheLengthRuleAndDirtyTheAncestors) {
    ObjectPtr<H5Element> root = box(), child = box();
    L(root).appendChild(child->getLayout());
    L(root).calculateLayout(100, 100);
    // An assertion and not an expectation, since the dirty check further down proves nothing
    // unless the tree starts clean.
    ASSERT_FALSE(L(root).isDirty());
    YGNodeRef n = L(child).getNode();

    L(child).setTop(pct(50));
    EXPECT_EQ(YGNodeStyleGetPosition(n, YGEdgeTop).unit, YGUnitPercent);
    EXPECT_EQ(YGNodeStyleGetPosition(n, YGEdgeTop).value, 50.0f);
    EXPECT_TRUE(L(root).isDirty());
    L(child).setTop(kUnset);
    EXPECT_EQ(YGNodeStyleGetPosition(n, YGEdgeTop).unit, YGUnitUndefined);
    L(child).setTop(px(12));
    EXPECT_EQ(YGNodeStyleGetPosition(n, YGEdgeTop).unit, YGUnitPoint);
    EXPECT_EQ(YGNodeStyleGetPosition(n, YGEdgeTop).value, 12.0f);
    L(child).setLeft(px(1)), L(child).setRight(px(2)), L(child).setBottom(pct(3));
    EXPECT_EQ(YGNodeStyleGetPosition(n, YGEdgeLeft).value, 1.0f);
    EXPECT_EQ(YGNodeStyleGetPosition(n, YGEdgeRight).value, 2.0f);
    EXPECT_EQ(YGNodeStyleGetPosition(n, YGEdgeBottom).unit, YGUnitPercent);

    // The setter leaves "auto" undefined; the style pass writes the kit's auto.
    L(child).setWidth(kUnset);
    EXPECT_EQ(YGNodeStyleGetWidth(n).unit, YGUnitUndefined);
    H5LayoutStyleValues v;
    L(child).setupStyle(v);
    EXPECT_EQ(YGNodeStyleGetWidth(n).unit, YGUnitAuto);
    L(child).setHeight(pct(20));
    EXPECT_EQ(YGNodeStyleGetHeight(n).unit, YGUnitPercent);
    // A keyword-marked length with a unit gives 0 of that unit.
    H5LayoutStyleValues k;
    k.width = H5CssLength(7, H5CssLength::kUnitPx | H5CssLength::kKeywordMark);
    L(child).setupStyle(k);
    EXPECT_EQ(YGNodeStyleGetWidth(n).unit, YGUnitPoint);
    EXPECT_EQ(YGNodeStyleGetWidth(n).value, 0.0f);

    // Writing the same value again still marks dirty: scripts expect a relayout after every write.
    L(root).calculateLayout(100, 100);
    ASSERT_FALSE(L(root).isDirty());
    L(child).setLeft(px(1));
    EXPECT_TRUE(L(root).isDirty());
}

TEST_F(H5CssLayoutTest, ChildOperations) {
    ObjectPtr<H5Element> a = box(), b = box(), c1 = box(), c2 = box(), other = box();
    L(a).insertChild(0, c1->getLayout());
    L(a).insertChild(1, c2->getLayout()); // index = child count appends
    EXPECT_EQ(L(a).findChild(c1->getLayout()), 0);
    EXPECT_EQ(L(a).findChild(c2->getLayout()), 1);
    EXPECT_EQ(L(a).findChild(other->getLayout()), -1);
    EXPECT_EQ(L(a).findChild(nullptr), -1);
    EXPECT_EQ(gBreaks, 0);
    // The parent has two children, so index 2 would still append and 3 is refused: one break, and
    // the child stays without a parent.
    L(a).insertChild(3, other->getLayout()); // one more than the count: an internal error
    EXPECT_EQ(gBreaks, 1);
    EXPECT_FALSE(L(other).hasParent());
    // Null is accepted by all three calls. Getting past them is the check; no count is compared
    // afterwards.
    L(a).insertChild(0, nullptr);
    L(a).appendChild(nullptr);
    L(a).removeChild(nullptr);

    // Moving a child between parents dirties the former parent, which would otherwise keep a stale layout.
    L(a).calculateLayout(100, 100);
    L(b).calculateLayout(100, 100);
    ASSERT_FALSE(L(a).isDirty());
    // Yoga does not take a node that still has an owner, so appending must first remove c1 from
    // its old parent.
    L(b).appendChild(c1->getLayout());
    EXPECT_TRUE(L(a).isDirty());
    EXPECT_TRUE(L(b).isDirty());
    EXPECT_EQ(L(a).findChild(c1->getLayout()), -1);
    EXPECT_EQ(L(b).findChild(c1->getLayout()), 0);

    L(c2).detach();
    EXPECT_FALSE(L(c2).hasParent());
    L(b).removeAllChildren();
    EXPECT_FALSE(L(c1).hasParent());

    // A released wrapper leaves its parent.
    {
        ObjectPtr<H5Element> tmp = box();
        // The parent is empty by now, as c1 moved away and c2 was detached, so the count of 1 is
        // this child alone.
        L(a).appendChild(tmp->getLayout());
        EXPECT_EQ(YGNodeGetChildCount(L(a).getNode()), 1u);
    }
    EXPECT_EQ(YGNodeGetChildCount(L(a).getNode()), 0u);
}

TEST_F(H5CssLayoutTest, MarkDirtyAndPropogateMarksTheSubtreeOnly) {
    ObjectPtr<H5Element> root = box(), mid = box(), leaf = box();
    L(root).appendChild(mid->getLayout());
    L(mid).appendChild(leaf->getLayout());
    L(root).calculateLayout(50, 50);
    // Works downwards, the opposite of markDirty, which climbs to the root. To have such a subtree
    // laid out again, the root must be marked as well.
    L(mid).markDirtyAndPropogate();
    EXPECT_FALSE(L(root).isDirty());
    EXPECT_TRUE(L(mid).isDirty());
    EXPECT_TRUE(L(leaf).isDirty());
    // A clean root skips the pass, dirty nodes below it or not.
    L(root).calculateLayout(50, 50);
    EXPECT_TRUE(L(mid).isDirty());
}

// A later style without an aspect ratio or a limit ("none" included) keeps the node's last one.
TEST_F(H5CssLayoutTest, AspectRatioAndLimitsLeaveWithALaterStyleWithoutThem) {
    ObjectPtr<H5Element> e = box();
    YGNodeRef n = L(e).getNode();
    H5LayoutStyleValues v;
    v.aspectRatio = 1.5f;
    v.maxWidth = px(100);
    v.minHeight = pct(10);
    L(e).setupStyle(v);
    float r = 0;
    EXPECT_TRUE(L(e).getAspectRatio(r));
    EXPECT_EQ(r, 1.5f);
    EXPECT_EQ(YGNodeStyleGetMaxWidth(n).value, 100.0f);
    // The node holds what the present style says: no ratio, no limits.
    H5LayoutStyleValues none;
    // A real change in the same style: finding width 40 afterwards shows that this style was
    // applied and the cleared fields are no accident of a skipped pass.
    none.width = px(40);
    L(e).setupStyle(none);
    EXPECT_FALSE(L(e).getAspectRatio(r));
    EXPECT_EQ(YGNodeStyleGetMaxWidth(n).unit, YGUnitUndefined);
    EXPECT_EQ(YGNodeStyleGetMinHeight(n).unit, YGUnitUndefined);
    EXPECT_EQ(YGNodeStyleGetWidth(n).value, 40.0f);
    H5LayoutStyleValues other;
    other.aspectRatio = 2.0f;
    other.maxWidth = pct(50);
    L(e).setupStyle(other);
    EXPECT_TRUE(L(e).getAspectRatio(r));
    EXPECT_EQ(r, 2.0f);
    EXPECT_EQ(YGNodeStyleGetMaxWidth(n).unit, YGUnitPercent);
}

TEST_F(H5CssLayoutTest, StyleValuesReachTheKitAndTheQueries) {
    ObjectPtr<H5Element> e = box();
    YGNodeRef n = L(e).getNode();
    H5LayoutStyleValues v;
    v.overflow = 5; // no-content: hidden
    // The plain numbers follow Yoga's enum order, for example direction 3 is row-reverse,
    // alignment 5 baseline and 7 space-around. Overflow 5 and position 2 are mapped to another
    // value first.
    v.flexDirection = 3;
    v.flexWrap = 2;
    v.justifyContent = 5;
    v.alignItems = 5, v.alignSelf = 7, v.alignContent = 4;
    v.grow = 2, v.shrink = 0;
    v.position = 2; // fixed lays out as relative
    v.basis = pct(30);
    // Borders are passed as pointers, unlike margins, so these locals must live until setupStyle
    // returns. A null entry means no value.
    H5CssLength border = px(3), percentBorder = pct(10);
    v.borders[0] = &border;
    v.borders[2] = &percentBorder;
    L(e).setupStyle(v);
    EXPECT_EQ(YGNodeStyleGetOverflow(n), YGOverflowHidden);
    EXPECT_STREQ(L(e).getFlexDirection(), "RowReverse");
    EXPECT_STREQ(L(e).getFlexWrap(), "WrapReverse");
    EXPECT_STREQ(L(e).getJustifyContent(), "space-evenly");
    EXPECT_STREQ(L(e).getAlignItems(), "baseline");
    EXPECT_STREQ(L(e).getAlignSelf(), "space-around");
    EXPECT_STREQ(L(e).getAlignContent(), "stretch");
    EXPECT_STREQ(L(e).getPosition(), "relative");
    EXPECT_EQ(L(e).getFlexGrow(), 2.0f);
    EXPECT_EQ(L(e).getFlexShrink(), 0.0f);
    EXPECT_EQ(YGNodeStyleGetFlexBasis(n).unit, YGUnitPercent);
    EXPECT_EQ(YGNodeStyleGetBorder(n, YGEdgeLeft), 3.0f);
    // A percentage is no valid border width and becomes 0, while the right edge, whose pointer
    // stayed null, remains undefined.
    EXPECT_EQ(YGNodeStyleGetBorder(n, YGEdgeTop), 0.0f);
    EXPECT_TRUE(std::isnan(YGNodeStyleGetBorder(n, YGEdgeRight)));
    // Without border values the node keeps its borders.
    H5LayoutStyleValues w;
    w.position = 1;
    w.overflow = 2;
    L(e).setupStyle(w);
    EXPECT_EQ(YGNodeStyleGetBorder(n, YGEdgeLeft), 3.0f);
    EXPECT_STREQ(L(e).getPosition(), "absolute");
    EXPECT_EQ(YGNodeStyleGetOverflow(n), YGOverflowScroll);
    // Unlike the borders, a direction missing from the new style does fall back to its default.
    EXPECT_STREQ(L(e).getFlexDirection(), "Column");
    // Auto margins reach the kit undefined: no automatic centring.
    EXPECT_EQ(YGNodeStyleGetMargin(n, YGEdgeLeft).unit, YGUnitUndefined);
}

TEST_F(H5CssLayoutTest, DisplayTransitionsAreFoundThroughTheAncestors) {
    ObjectPtr<H5Element> g = box(), p = box(), c = box();
    L(g).appendChild(p->getLayout());
    L(p).appendChild(c->getLayout());
    EXPECT_FALSE(L(c).isEase());
    H5CssDisplayTransition s;
    H5CssDisplayTransition::create(s, "linear", "0.7");
    L(g).setTransition(s);
    EXPECT_TRUE(L(c).isEase());
    EXPECT_TRUE(L(c).isParentEase());
    EXPECT_TRUE(L(g).isEase());
    EXPECT_FALSE(L(g).isParentEase());
    // Neither c nor p has settings of its own, so the search goes up two levels and returns those
    // of g.
    H5CssDisplayTransition got = L(c).getTransition();
    EXPECT_TRUE(got.isEase());
    EXPECT_FLOAT_EQ(got.rate, 0.7f);
    // Reads as a condition: if p reports an easing at all, it must be the one with rate 0.7 from
    // g.
    EXPECT_FALSE(L(p).getTransition().isEase() && L(p).getTransition().rate != 0.7f);
    // Own settings win over the ancestors'.
    H5CssDisplayTransition own;
    H5CssDisplayTransition::create(own, "ease", "0.2");
    L(c).setTransition(own);
    EXPECT_FLOAT_EQ(L(c).getTransition().rate, 0.2f);
    // Settings are inherited downwards only; those of c must not show up in g.
    EXPECT_FALSE(L(g).getTransition().rate == 0.2f);
    EXPECT_TRUE(L(c).isTransitionEnabled());
    L(c).disableTransition();
    EXPECT_FALSE(L(c).isTransitionEnabled());
    L(c).enableTransition();
    EXPECT_TRUE(L(c).isTransitionEnabled());
}

} // namespace
