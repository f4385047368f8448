// The layout-style pass of box elements and the node styles written from it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/H5CssLayout.h"
#include "core/html/style/H5MediaQuery.h"

using namespace tovri;

namespace {

// Supplies a child that reports the text type bits. The flex test needs it next to Box children,
// because a box holding text must come out as a row while a box holding another box comes out as a
// column.
class TextNode : public H5Element {
public:
    explicit TextNode(H5Document* doc) : H5Element(doc, false) { setTagName("#text"); }
    uint32_t getType() const override { return kTypeText | kTypeNode; }
};

// Counts the transform-matrix invalidations the pass asks for.
class Box : public H5ElementTag {
public:
    explicit Box(H5Document* doc) : H5ElementTag(doc, "div") {}
    // Counts first and then forwards, so the element still behaves as an ordinary box and the
    // count does not alter what is under test.
    void matrixDirty(bool deep) override {
        ++matrixDirties;
        H5ElementTag::matrixDirty(deep);
    }
    // Compared as a difference around a pass, not as a total, since creating and first styling the
    // element may already have raised it.
    int matrixDirties = 0;
};

// Each test makes boxes under one root, drives them with style() and then reads the outcome in up
// to three places: members of the element, its computed style record, and the layout kit's node. A
// value can be right in one and wrong in the next, which is why several tests check more than one
// of them.
class H5ElementTagLayoutTest : public ::testing::Test {
protected:
    // The main thread id and the name table are set up before the first document or element
    // exists. The root is made without a parent and only then handed to the document.
    void SetUp() override {
        hf_setMainThreadID();
        NameString::init();
        doc = new H5Document();
        root = add(nullptr);
        doc->setRoot(root.get());
    }

    // Returns an owning pointer that the test keeps for as long as it inspects the box. A null
    // parent leaves the box detached, which SetUp uses to make the root.
    ObjectPtr<Box> add(H5ElementTag* parent) {
        ObjectPtr<Box> e(new Box(doc.get()));
        if (parent)
            parent->appendChild(e.get());
        return e;
    }

    // A new inline style and one forced pass with the node written from it.
    static void style(H5ElementTag* e, const char* text) {
        // Both blocks are emptied, not just the inline one, so that nothing declared by an earlier
        // call survives. The tests that leave a property out of a later style depend on this.
        e->getInlineStyle().clear();
        e->getRuleStyle().clear();
        e->getInlineStyle().parse(text, nullptr);
        // The argument forces the pass, so it also runs on an element that carries no layout-style
        // mark.
        e->parseLayoutStyles(true);
        // The pass alone only marks the node as out of date. This second step writes the values
        // into the kit's node and clears that mark, so node getters read after parseLayoutStyles()
        // alone could still show the earlier style.
        e->setupYogaStyle();
    }
    // Several tests fetch the node once and read it after further style() calls, so they also rely
    // on the element keeping the same node from pass to pass.
    static YGNodeRef node(H5Element* e) { return e->getLayout()->getNode(); }

    // Declared before root, so that on destruction the fixture lets go of the root first and of
    // the document last.
    ObjectPtr<H5Document> doc;
    ObjectPtr<Box> root;
};

// With nothing declared, the direction depends on what the box holds when the pass runs: a box
// child gives column, a text child or no child gives row. The children are therefore added before
// style() is called.
TEST_F(H5ElementTagLayoutTest, EngineFlexDefaultsFollowTheChildren) {
    auto withBox = add(root.get());
    add(withBox.get());
    auto withText = add(root.get());
    ObjectPtr<TextNode> text(new TextNode(doc.get()));
    withText->appendChild(text.get());
    auto empty = add(root.get());
    for (H5ElementTag* e : {withBox.get(), withText.get(), empty.get()})
        style(e, "");
    EXPECT_EQ(withBox->mFlexDirection, 0u);  // column
    EXPECT_EQ(withText->mFlexDirection, 2u); // row
    EXPECT_EQ(empty->mFlexDirection, 2u);
    // The engine's own default shrink is 0, where CSS starts from 1, so items keep their size
    // unless a style says otherwise.
    EXPECT_EQ(withBox->getItemShrink(), 0.0f);
    EXPECT_EQ(YGNodeStyleGetFlexDirection(node(withBox.get())), YGFlexDirectionColumn);
    EXPECT_EQ(YGNodeStyleGetFlexShrink(node(withBox.get())), 0.0f);
    // A declared value wins.
    style(withBox.get(), "flex-direction: row-reverse; flex-shrink: 2");
    EXPECT_EQ(withBox->mFlexDirection, 3u);
    EXPECT_EQ(withBox->getItemShrink(), 2.0f);

    // The page's "flex" meta of "default" asks for the usual defaults.
    doc->setMeta("flex", "default");
    // The meta value takes effect in the next pass, so the box is styled again. It still holds a
    // box child, yet it now gets row and a shrink of 1, as CSS defines the initial values.
    style(withBox.get(), "");
    EXPECT_EQ(withBox->mFlexDirection, 2u);
    EXPECT_EQ(withBox->getItemShrink(), 1.0f);
    // The value is matched with its case: "Default" does not count, and the box falls back to
    // column because of its child.
    doc->setMeta("flex", "Default");
    style(withBox.get(), "");
    EXPECT_EQ(withBox->mFlexDirection, 0u);
}

TEST_F(H5ElementTagLayoutTest, OverflowAndItsStyle) {
    auto e = add(root.get());
    // One row gives the style text, the expected mOverflow, the expected mOverflowStyle and the
    // overflow the kit's node must end up with. The style column is compared only in rows whose
    // overflow is 2, so in the other rows it has no effect on the result.
    struct Case {
        const char* text;
        unsigned overflow;
        unsigned style;
        YGOverflow kit;
    };
    // The engine knows more values than the kit, so several collapse on the way to the node: auto
    // (0) and no-display (4) arrive as visible, no-content (5) as hidden. An unknown word counts
    // as 0.
    const Case kCases[] = {
        {"overflow: auto", 0, 2, YGOverflowVisible},
        {"overflow: hidden", 1, 2, YGOverflowHidden},
        {"overflow: scroll", 2, 2, YGOverflowScroll},
        {"overflow: scroll; overflow-style: none", 2, 1, YGOverflowScroll},
        {"overflow: scroll; -ms-overflow-style: none", 2, 1, YGOverflowScroll},
        {"overflow: scroll; overflow-style: auto", 2, 2, YGOverflowScroll},
        {"overflow: no-content", 5, 1, YGOverflowHidden},
        {"overflow: no-display", 4, 1, YGOverflowVisible},
        {"overflow: bogus", 0, 1, YGOverflowVisible},
        // The engine's own model: clip is hidden, two words take the first, the longhands are not read.
        {"overflow: clip", 1, 1, YGOverflowHidden},
        {"overflow: scroll auto", 2, 2, YGOverflowScroll},
        {"overflow: auto scroll", 0, 2, YGOverflowVisible},
        {"overflow-y: scroll", 0, 2, YGOverflowVisible},
    };
    // All rows run on the same element, so each one also shows that the value of the row before is
    // replaced. "bogus", for instance, has to bring mOverflow back to 0 from the 4 of no-display.
    for (const Case& c : kCases) {
        style(e.get(), c.text);
        EXPECT_EQ(e->mOverflow, c.overflow) << c.text;
        if (c.overflow == 2) {
            EXPECT_EQ(e->mOverflowStyle, c.style) << c.text; // left as it was otherwise
        }
        EXPECT_EQ(YGNodeStyleGetOverflow(node(e.get())), c.kit) << c.text;
    }
}

TEST_F(H5ElementTagLayoutTest, FixedDetachesAndRelativeRelinksAtItsOwnPlace) {
    auto a = add(root.get()), b = add(root.get()), c = add(root.get());
    H5CssLayout* rl = root->getLayout();
    // findChild() answers the position in the parent's layout, which starts here as a 0, b 1, c 2.
    // The assertion fixes that starting point for the moves below.
    ASSERT_EQ(rl->findChild(b->getLayout()), 1);
    // A fixed box leaves its parent's layout although it stays a child element, so c closes the
    // gap and moves from 2 to 1.
    style(b.get(), "position: fixed");
    EXPECT_FALSE(b->getLayout()->hasParent());
    EXPECT_EQ(rl->findChild(c->getLayout()), 1);
    // Linking the box again has to work out its place from its siblings. Appending it would give 2
    // and putting it in front would give 0; only 1 matches the order of the elements.
    style(b.get(), "position: relative");
    EXPECT_EQ(rl->findChild(a->getLayout()), 0);
    EXPECT_EQ(rl->findChild(b->getLayout()), 1); // not first
    EXPECT_EQ(rl->findChild(c->getLayout()), 2);
    // Absolute stays linked and reaches the kit as absolute; fixed lays out as relative in its own root.
    style(c.get(), "position: absolute");
    EXPECT_EQ(rl->findChild(c->getLayout()), 2);
    EXPECT_STREQ(c->getLayout()->getPosition(), "absolute");
}

TEST_F(H5ElementTagLayoutTest, NonZeroIndexAsksTheParentToSort) {
    auto child = add(root.get());
    // Adding the child may itself have left this mark on the root. It is cleared so that the check
    // below can only be satisfied by the style pass.
    root->clearDirty(element_dirty_sort_children);
    style(child.get(), "z-index: 5");
    EXPECT_EQ(child->getComputedStyles().zIndex, 5);
    EXPECT_TRUE(root->isDirty(element_dirty_sort_children));
    root->clearDirty(element_dirty_sort_children);
    // The mark was cleared again just above, so this shows that a pass ending with an index of 0
    // asks for no sort, also when the index was 5 before.
    style(child.get(), "z-index: 0");
    EXPECT_EQ(child->getComputedStyles().zIndex, 0);
    EXPECT_FALSE(root->isDirty(element_dirty_sort_children));
}

TEST_F(H5ElementTagLayoutTest, LengthsReachTheKit) {
    auto e = add(root.get());
    YGNodeRef n = node(e.get());
    // One text covers the different ways a length travels: auto and percentages keep their unit
    // and are left for the kit to resolve, while em is turned into points before it is written.
    style(e.get(), "width: auto; height: 50%; margin-left: auto; margin-top: 10%; padding-right: 2em; left: 3px");
    EXPECT_EQ(YGNodeStyleGetWidth(n).unit, YGUnitAuto);
    EXPECT_EQ(YGNodeStyleGetHeight(n).unit, YGUnitPercent);
    EXPECT_EQ(YGNodeStyleGetHeight(n).value, 50.0f);
    EXPECT_EQ(YGNodeStyleGetMargin(n, YGEdgeLeft).unit, YGUnitUndefined); // no automatic centring
    EXPECT_EQ(YGNodeStyleGetMargin(n, YGEdgeTop).unit, YGUnitPercent);
    EXPECT_EQ(YGNodeStyleGetPadding(n, YGEdgeRight).unit, YGUnitPoint);
    // The em is measured against the element's own font size: a size of 16 would give 32 points
    // here. Reading the size from the element keeps the test independent of the default font.
    EXPECT_EQ(YGNodeStyleGetPadding(n, YGEdgeRight).value, 2.0f * e->getFontSize());
    EXPECT_EQ(YGNodeStyleGetPosition(n, YGEdgeLeft).value, 3.0f);
    // An edge that was not declared stays undefined instead of becoming 0, because for an offset
    // the two mean different things to the kit.
    EXPECT_EQ(YGNodeStyleGetPosition(n, YGEdgeRight).unit, YGUnitUndefined);
    // The same node is written a second time, so the width must change from auto to a number of
    // points.
    style(e.get(), "width: 2em; flex-basis: 40%; flex-grow: 2; align-self: center; justify-content: space-evenly");
    EXPECT_EQ(YGNodeStyleGetWidth(n).value, 2.0f * e->getFontSize());
    EXPECT_EQ(YGNodeStyleGetFlexBasis(n).unit, YGUnitPercent);
    EXPECT_EQ(YGNodeStyleGetFlexGrow(n), 2.0f);
    EXPECT_EQ(YGNodeStyleGetAlignSelf(n), YGAlignCenter);
    EXPECT_EQ(YGNodeStyleGetJustifyContent(n), YGJustifySpaceEvenly);
    // The kit's own default would be stretch, so this value has to be written by the engine even
    // though the style says nothing about it.
    EXPECT_EQ(YGNodeStyleGetAlignItems(n), YGAlignFlexStart); // the engine's default
}

// A later style without an aspect ratio, a limit or a transform clears them from the node, as a fresh page of that
// style has none.
TEST_F(H5ElementTagLayoutTest, RemovedAspectRatioAndLimitsAreCleared) {
    auto e = add(root.get());
    YGNodeRef n = node(e.get());
    // The quarter turn is chosen because its matrix differs from the identity, which makes its
    // later removal visible.
    style(e.get(), "aspect-ratio: 1.5; max-width: 100px; min-height: 5px; transform: rotate(90deg)");
    EXPECT_EQ(YGNodeStyleGetAspectRatio(n), 1.5f);
    EXPECT_EQ(YGNodeStyleGetMaxWidth(n).value, 100.0f);
    EXPECT_FALSE(e->getComputedStyles().transform.isIdentity());
    // Taken after the first style, so that the comparison at the end counts only what the second
    // pass asked for.
    const int dirties = e->matrixDirties;
    style(e.get(), "max-width: none");
    // The kit reports a missing aspect ratio as NaN, which compares unequal to everything, itself
    // included, hence isnan() instead of an equality check.
    EXPECT_TRUE(std::isnan(YGNodeStyleGetAspectRatio(n)));
    EXPECT_EQ(YGNodeStyleGetMaxWidth(n).unit, YGUnitUndefined);
    // max-width was reset by an explicit "none", whereas min-height is simply missing from the
    // second text. Both ways have to leave the limit undefined.
    EXPECT_EQ(YGNodeStyleGetMinHeight(n).unit, YGUnitUndefined);
    EXPECT_TRUE(e->getComputedStyles().transform.isIdentity());
    // Going from a rotation back to the identity is a change too, so the matrix has to be asked
    // for again.
    EXPECT_GT(e->matrixDirties, dirties);
}

// Each of the four limits, set and then left out of a later style, leaves the node; a later value replaces it.
TEST_F(H5ElementTagLayoutTest, OmittedLimitsAreCleared) {
    struct Case {
        const char* first;
        const char* later;
        // A pointer to the kit's getter for the limit of this row, which lets one loop check all
        // four.
        YGValue (*get)(YGNodeConstRef);
        // Unit and number are both compared, because a limit of 0 is not the same as no limit: the
        // min-height row expects 0 with YGUnitPoint, not an undefined value.
        YGValue replaced;
    } const kCases[] = {
        {"min-width: 7px", "min-width: 9px", YGNodeStyleGetMinWidth, {9, YGUnitPoint}},
        {"min-height: 7px", "min-height: 0", YGNodeStyleGetMinHeight, {0, YGUnitPoint}},
        {"max-width: 70%", "max-width: 30px", YGNodeStyleGetMaxWidth, {30, YGUnitPoint}},
        {"max-height: 70px", "max-height: 20%", YGNodeStyleGetMaxHeight, {20, YGUnitPercent}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.first);
        // A new element for each row, so that a limit left over from another row cannot influence
        // this one.
        auto e = add(root.get());
        YGNodeRef n = node(e.get());
        style(e.get(), c.first);
        // For three of the rows this text omits the limit set before; for the max-width row it
        // takes it back by name. The result must be the same.
        style(e.get(), "max-width: none");
        EXPECT_EQ(c.get(n).unit, YGUnitUndefined);
        style(e.get(), c.later);
        EXPECT_EQ(c.get(n).unit, c.replaced.unit);
        EXPECT_EQ(c.get(n).value, c.replaced.value);
    }
}

TEST_F(H5ElementTagLayoutTest, TransformAndOriginIntoTheRecord) {
    auto e = add(root.get());
    style(e.get(), "transform: translate(10px, 20px) rotate(360deg); transform-origin: 0 100%");
    const H5CSSStyles& s = e->getComputedStyles();
    EXPECT_EQ(s.transform.tx, 10.0f);
    // As a matrix, a rotation by 360 degrees equals none at all. The full turn is therefore
    // counted separately, and here it must come out as 1.
    EXPECT_EQ(s.transform.turns, 1);
    EXPECT_EQ(s.transformOrigin.x().value(), 0.0f);
    EXPECT_TRUE(s.transformOrigin.y().isPercent());
    // The same text again does not invalidate the matrix.
    const int dirties = e->matrixDirties;
    style(e.get(), "transform: translate(10px, 20px) rotate(360deg)");
    EXPECT_EQ(e->matrixDirties, dirties);
    EXPECT_EQ(e->getComputedStyles().transformOrigin.x().value(), 50.0f); // an absent origin is 50% 50%
}

TEST_F(H5ElementTagLayoutTest, BorderWidthsOnlyWithBorderDeclarations) {
    auto e = add(root.get());
    YGNodeRef n = node(e.get());
    style(e.get(), "width: 10px");
    // The border record exists only once something about borders is declared. A null pointer is
    // the normal state, so code reading the record has to test for it.
    EXPECT_EQ(e->getComputedStyles().borders, nullptr);
    EXPECT_TRUE(std::isnan(YGNodeStyleGetBorder(n, YGEdgeLeft)));
    // Three edges, three outcomes: left has a plain length, top a percentage, and right no
    // declaration at all.
    style(e.get(), "border-left: 3px solid red; border-top-width: 10%");
    ASSERT_NE(e->getComputedStyles().borders, nullptr);
    EXPECT_EQ(YGNodeStyleGetBorder(n, YGEdgeLeft), 3.0f);
    EXPECT_EQ(YGNodeStyleGetBorder(n, YGEdgeTop), 0.0f);           // a percentage border counts 0
    EXPECT_TRUE(std::isnan(YGNodeStyleGetBorder(n, YGEdgeRight))); // "medium" is a keyword: no width for the kit
    style(e.get(), "outline: 4px solid blue");
    ASSERT_NE(e->getComputedStyles().outline, nullptr);
    // One outline declaration sets the width of every side. The bottom is looked at because it is
    // not the first side and would show an incomplete copy.
    EXPECT_EQ(e->getComputedStyles().outline->sides[H5CssBorders::kBottom].width.value(), 4.0f);
}

TEST_F(H5ElementTagLayoutTest, UnchangedElementMarksNothingDirty) {
    auto e = add(root.get());
    style(e.get(), "width: 40px; height: 30px; margin: 2px; padding: 1px; flex-grow: 1");
    // A layout run clears the kit's own dirty state, which is separate from the element's marks.
    // Without it the checks below would see the state left by building the tree.
    root->getLayout()->calculateLayout(300, 200);
    ASSERT_FALSE(root->getLayout()->isDirty());
    // The pass is called directly, with the inline style left untouched, so that every value
    // written afterwards equals the one already in the node.
    e->parseLayoutStyles(true);
    EXPECT_TRUE(e->isDirty(element_dirty_layout_node));
    // All values are written again here. The kit marks a node only when a value differs from the
    // stored one, so equal values must leave the node and the root clean and cost no new layout.
    e->setupYogaStyle();
    EXPECT_FALSE(e->isDirty(element_dirty_layout_node));
    EXPECT_FALSE(e->getLayout()->isDirty());
    EXPECT_FALSE(root->getLayout()->isDirty());
    // One value changes: the node and its ancestors.
    style(e.get(), "width: 41px; height: 30px; margin: 2px; padding: 1px; flex-grow: 1");
    EXPECT_TRUE(root->getLayout()->isDirty());
}

TEST_F(H5ElementTagLayoutTest, PassMarksAndTransitionFlag) {
    auto parent = add(root.get());
    auto child = add(parent.get());
    parent->getInlineStyle().parse("transition-name: width", nullptr);
    // The pass below is not forced, so both elements need the mark themselves: the parent for the
    // pass to start, the child to be processed when it is reached.
    parent->setDirty(element_dirty_layout_styles);
    child->setDirty(element_dirty_layout_styles);
    parent->parseLayoutStyles(false);
    // The flag follows the element's own transition-name. It is not handed down to the child,
    // which declares none.
    EXPECT_TRUE(parent->hasTransitionMark());
    EXPECT_FALSE(child->hasTransitionMark());
    EXPECT_FALSE(child->isDirty(element_dirty_layout_styles)); // the children ran too
    // Having run, the pass trades the layout-style mark for two others, which hand the element on
    // to the render-style pass and to the writing of the node.
    EXPECT_TRUE(child->isDirty(element_dirty_render_styles));
    EXPECT_TRUE(child->isDirty(element_dirty_layout_node));
    // Unmarked and unforced: nothing runs, the children are not visited.
    child->clearDirty(element_dirty_render_styles);
    // Only the child is marked this time. A pass started at the parent stops there, so marking a
    // descendant alone does not get it processed from above.
    child->setDirty(element_dirty_layout_styles);
    parent->parseLayoutStyles(false);
    EXPECT_TRUE(child->isDirty(element_dirty_layout_styles));
    EXPECT_FALSE(child->isDirty(element_dirty_render_styles));
}

} // namespace

namespace {

class H5ElementTagAnimationTest : public H5ElementTagLayoutTest {
protected:
    void SetUp() override {
        // The base set-up comes first, because it creates the document whose style sheet is filled
        // below.
        H5ElementTagLayoutTest::SetUp();
        ObjectPtr<H5MediaQueryList> none;
        // Makes the names spin and fade known to the document, so that animation-name in the tests
        // has keyframes to refer to. The media list handed over is unset, so no media condition is
        // attached.
        doc->getDocStyleSheet().parseStyleSheet(
            "@keyframes spin { from { transform: rotate(0deg) } to { transform: rotate(360deg) } }"
            "@keyframes fade { from { opacity: 0 } to { opacity: 1 } }",
            "", doc.get(), none);
    }
    // The inline style, then the render-style pass that builds the animations.
    static void render(H5ElementTag* e, const char* text) {
        e->getInlineStyle().clear();
        e->getRuleStyle().clear();
        e->getInlineStyle().parse(text, nullptr);
        // The layout pass runs before the render pass, so the computed record already holds the
        // declared transform when the animations are built.
        e->parseLayoutStyles(true);
        e->parseRenderStyles(true);
    }
};

TEST_F(H5ElementTagAnimationTest, AnimatedElementDropsItsDeclaredTransform) {
    auto e = add(root.get());
    render(e.get(), "transform: translate(5px); animation-name: spin; animation-duration: 1s");
    ASSERT_NE(e->getAnimationComponent(), nullptr);
    // The declared translation must be gone from the record once an animation is attached;
    // NoneKeepsTheTransformAndCreatesNothing covers the opposite, where it stays.
    EXPECT_TRUE(e->getComputedStyles().transform.isIdentity());
    EXPECT_EQ(e->getAnimationComponent()->animations.getAnimationCount(), 1u);
    EXPECT_EQ(e->getAnimationComponent()->clips.size(), 1u);
}

TEST_F(H5ElementTagAnimationTest, NoneKeepsTheTransformAndCreatesNothing) {
    auto e = add(root.get());
    // What the shorthand writes when it names no animation.
    render(e.get(), "transform: translate(5px); animation: ease-in infinite");
    // Confirms the starting condition: the shorthand really did write a name, the word "none".
    // Otherwise the next check could pass merely because there was no name at all.
    ASSERT_STREQ(e->getStyleProperty("animation-name", false, nullptr), "none");
    EXPECT_EQ(e->getAnimationComponent(), nullptr);
    EXPECT_EQ(e->getComputedStyles().transform.tx, 5.0f);
    render(e.get(), "transform: translate(5px)");
    EXPECT_EQ(e->getAnimationComponent(), nullptr); // never declares one: never gets one
}

TEST_F(H5ElementTagAnimationTest, SameNamesKeepRunningRenamedOnesRebuild) {
    auto e = add(root.get());
    render(e.get(), "animation-name: spin, fade; animation-duration: 1s");
    AnimationComponent* c = e->getAnimationComponent();
    ASSERT_NE(c, nullptr);
    // The address of the first clip serves as the identity of the running set. If the set were
    // rebuilt, the name could still be right, but the duration read below would show the new
    // value.
    H5CssAnimationClip* first = &c->clips.getClip(0);
    render(e.get(), "animation-name: spin fade; animation-duration: 2s"); // same names, written with blanks
    EXPECT_EQ(&c->clips.getClip(0), first);
    EXPECT_FLOAT_EQ(c->animations.getAnimation(0).getDuration(), 1.0f); // not restarted
    // The order of the names counts. The same two names the other way round are a different list,
    // so the set is rebuilt and now takes up the duration of 2 seconds.
    render(e.get(), "animation-name: fade, spin; animation-duration: 2s");
    EXPECT_EQ(c->animations.getAnimationName()[0], stringT("fade"));
    EXPECT_FLOAT_EQ(c->animations.getAnimation(0).getDuration(), 2.0f);
    // Removing the name stops what it started; the component stays.
    render(e.get(), "width: 3px");
    // The pointer taken at the start must still be the element's component, which is also what
    // makes reading through it below valid.
    EXPECT_EQ(e->getAnimationComponent(), c);
    EXPECT_EQ(c->animations.getAnimationCount(), 0u);
    EXPECT_EQ(c->clips.size(), 0u);
}

TEST_F(H5ElementTagAnimationTest, TransitionsNeedTheirNameProperty) {
    auto e = add(root.get());
    e->getInlineStyle().parse("width: 10px", nullptr);
    // A copy of the record as it was, used as the starting state of the transition while the
    // element's own record is changed further down.
    H5CSSStyles before(e->getComputedStyles());
    e->parseTransition(before, e->getComputedStyles());
    EXPECT_EQ(e->getAnimationComponent(), nullptr);
    e->getInlineStyle().parse("transition-name: width; transition-duration: 1s", nullptr);
    // No style pass runs in this test, so the inline declarations are merged into the rule style
    // by hand before parseTransition() is called.
    e->getRuleStyle().combine(e->getInlineStyle());
    // Makes the width differ from the copy taken before, which gives the named transition a change
    // to work on.
    e->getComputedStyles().width = H5CssLength(20, H5CssLength::kUnitPx);
    e->parseTransition(before, e->getComputedStyles());
    ASSERT_NE(e->getAnimationComponent(), nullptr);
    EXPECT_EQ(e->getAnimationComponent()->transitions.size(), 1u);
    // Present but empty still rebuilds (to nothing).
    e->getInlineStyle().clear();
    e->getRuleStyle().clear();
    e->getInlineStyle().parse("transition-name: ", nullptr);
    e->getRuleStyle().combine(e->getInlineStyle());
    // Whether a declaration with an empty value is kept at all is left open; the rebuild is
    // checked only when the property can be found.
    if (e->getStyleProperty("transition-name", false, nullptr)) {
        e->parseTransition(before, e->getComputedStyles());
        EXPECT_EQ(e->getAnimationComponent()->transitions.size(), 0u);
    }
}

} // namespace
