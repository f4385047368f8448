// The box element's tree, layout pass and geometry, attributes and properties.
#include "../../script/support/ScriptTestSupport.h"

#include <string>
#include <vector>

#include "../support/PlaceBox.h"
#include "core/helper/NameString.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5ElementText.h"
#include "core/html/dom/H5Scroll.h"
#include "core/html/dom/IMutationObserverMgr.h"
#include "core/html/parse/HtmlParse.h"
#include "core/html/elements/H5ElementDiv.h"

using namespace tovri;

namespace {

// A box that counts its initialisations, so that tests can tell which ways of joining a tree call
// init() and which do not.
struct Box : H5ElementTag {
    explicit Box(H5Document* doc, const char* tag = "div") : H5ElementTag(doc, tag) {}
    int inits = 0;
    // The base still runs after the count, because some tests depend on what initialisation does
    // to the children.
    void init() override {
        ++inits;
        H5ElementTag::init();
    }
};

// Adds a document with an html root to the script runtime fixture, whose sink collects the logged
// lines. A box keeps its children twice, as elements and as nodes of the layout kit. list() and
// layoutOrder() turn both into plain vectors, and the tree tests compare the two because every
// change has to reach both in the same order.
class BoxTest : public scripttest::RuntimeFixture {
protected:
    // The runtime comes up first, then the name table, and only then the document and the root
    // that use them.
    void SetUp() override {
        RuntimeFixture::SetUp();
        NameString::init();
        doc = new H5Document();
        root = new Box(doc.get(), "html");
        doc->setRoot(root.get());
    }
    ObjectPtr<Box> box(const char* tag = "div") { return ObjectPtr<Box>(new Box(doc.get(), tag)); }
    ObjectPtr<H5Element> text(const char* t) { return doc->createTextNode(t); }
    // The result holds bare pointers for comparison only. It keeps nothing alive, so the tests
    // hold on to the elements they compare.
    static std::vector<H5Element*> list(const H5ElementTag::ElementList& l) {
        std::vector<H5Element*> out;
        for (const auto& e : l)
            out.push_back(e.get());
        return out;
    }
    // The order of the child nodes inside the box's layout node, as elements.
    static std::vector<H5Element*> layoutOrder(H5Element* b) {
        std::vector<H5Element*> out;
        // Reads the kit's node directly and goes back to the element through the context pointer
        // stored in each child node. Every node in the list therefore has to carry its element
        // there.
        YGNodeRef n = b->getLayout()->getNode();
        for (size_t i = 0; i < YGNodeGetChildCount(n); ++i)
            out.push_back(static_cast<H5Element*>(YGNodeGetContext(YGNodeGetChild(n, i))));
        return out;
    }
    static void place(H5Element* e, float x, float y, float w, float h) { boxtest::place(e, x, y, w, h); }
    // Declared before root, so the root is released first when the fixture is destroyed.
    ObjectPtr<H5Document> doc;
    ObjectPtr<Box> root;
};

// ---- children ----

// Every element of a page carries these: members few elements use live in records made on first use (the layout
// node, the computed style record with the resolved font, the flex item's values and the children's extent, the
// event table, the pseudo-class states, the paint order, the id, the last hit point and the index of a long class
// list), the geometry lives in the layout node's wrapper, the attributes are one pointer until there are any and
// the tag name points at a shared text. A member added inline to every element should be one that every element
// uses (as the pointer to the view's memory budget that every node of a page counts against).
TEST(BoxSize, ElementRecordsStayWithinTheirBounds) {
    // The limits are upper bounds: a smaller element passes, and only growth fails. Raising one of
    // these numbers costs memory for every element of every page.
    EXPECT_LE(sizeof(H5Element), 232u);
    // The boxes hold one pointer to their normal-flow state (made only in standards mode) and two bytes of its kind.
    EXPECT_LE(sizeof(H5ElementTag), 320u);
    EXPECT_LE(sizeof(H5ElementDiv), 320u);
    EXPECT_LE(sizeof(H5ElementText), 328u);
    // Checked for equality, not as a bound: an element without attributes pays for one pointer and
    // nothing else.
    EXPECT_EQ(sizeof(H5AttributeMap), sizeof(void*));
    // 16 of them hold the transform's translate percentages, resolved against the box at layout.
    EXPECT_LE(sizeof(H5CSSStyles), 264u);
    // The wrapper holds the kit's node and the element's geometry: one allocation for all three.
    EXPECT_LE(sizeof(H5CssLayout), 48u + sizeof(H5ElementGeometry) + sizeof(YGNode));
}

// The inline block is made by the first inline declaration; the style passes, the computed-style text and the
// readers of its values answer the same without one.
TEST_F(BoxTest, InlineDeclarationsAreMadeOnFirstUse) {
    ObjectPtr<Box> b = box();
    root->appendChild(b.get());
    // Being appended to the tree must not create the block. The same check after both style passes
    // shows that reading styles does not create it either.
    EXPECT_FALSE(b->hasInlineStyle());
    b->parseLayoutStyles(true);
    b->parseRenderStyles(true);
    EXPECT_FALSE(b->hasInlineStyle());
    EXPECT_EQ(b->getComputedStyle(), stringT());
    b->setAttr("style", "width: 40px; color: red");
    ASSERT_TRUE(b->hasInlineStyle());
    EXPECT_STREQ(b->getInlineStyle().getValue(NameString("width")), "40px");
    // The text is written anew from the parsed declarations, which is why the blanks of the
    // attribute are gone and a semicolon follows the last value.
    EXPECT_EQ(b->getComputedStyle(), stringT("width:40px;color:red;"));
    b->parseLayoutStyles(true);
    // The property is read through the general lookup, so this shows that the pass carries an
    // inline declaration into the styles of the element.
    EXPECT_STREQ(b->getStyleProperty("width", false, nullptr), "40px");
}

TEST_F(BoxTest, AppendingAnExistingChildMovesItToTheEndOfBothLists) {
    auto a = box(), b = box(), c = box();
    root->appendChild(a.get());
    root->appendChild(b.get());
    root->appendChild(c.get());
    // The return value is 1 for a move as well as for a new child. From a, b, c the result is b,
    // c, a, with a present once and not twice.
    EXPECT_EQ(1, root->appendChild(a.get()));
    EXPECT_EQ((std::vector<H5Element*>{b.get(), c.get(), a.get()}), list(root->children()));
    EXPECT_EQ((std::vector<H5Element*>{b.get(), c.get(), a.get()}), layoutOrder(root.get()));
    EXPECT_EQ(root.get(), a->getParent().get());
}

TEST_F(BoxTest, InsertChildAtTheCountAppendsAndBeyondItFails) {
    auto a = box(), b = box(), e = box(), f = box();
    root->appendChild(a.get());
    root->appendChild(b.get());
    // With two children, 3 lies beyond the end. The call answers 0, and the refused element must
    // be left without a parent.
    EXPECT_EQ(0, root->insertChild(3, e.get()));
    EXPECT_EQ(2, root->getChildrenCount());
    EXPECT_FALSE(e->getParent());
    // 2 equals the count, which is the last position allowed, and puts e behind b.
    EXPECT_EQ(1, root->insertChild(2, e.get()));
    EXPECT_EQ(e.get(), root->getChild(2).get());
    // Position 1 pushes b and e back by one and gives a, f, b, e.
    EXPECT_EQ(1, root->insertChild(1, f.get()));
    EXPECT_EQ((std::vector<H5Element*>{a.get(), f.get(), b.get(), e.get()}), list(root->children()));
    EXPECT_EQ((std::vector<H5Element*>{a.get(), f.get(), b.get(), e.get()}), layoutOrder(root.get()));
}

TEST_F(BoxTest, InsertChildTakesTheChildOutOfItsEarlierParent) {
    auto p = box(), q = box(), a = box(), b = box(), c = box();
    p->appendChild(a.get());
    q->appendChild(b.get());
    q->appendChild(c.get());
    // The index refers to the new parent's list: b, c with a at 1 becomes b, a, c. The child
    // leaves p in both lists, which is why the kit's child count of p is checked too.
    EXPECT_EQ(1, q->insertChild(1, a.get()));
    EXPECT_EQ(0, p->getChildrenCount());
    EXPECT_EQ(0u, YGNodeGetChildCount(p->getLayout()->getNode()));
    EXPECT_EQ((std::vector<H5Element*>{b.get(), a.get(), c.get()}), list(q->children()));
    EXPECT_EQ((std::vector<H5Element*>{b.get(), a.get(), c.get()}), layoutOrder(q.get()));
    // Within the same box the child moves instead of appearing twice.
    EXPECT_EQ(1, q->insertChild(0, c.get()));
    EXPECT_EQ((std::vector<H5Element*>{c.get(), b.get(), a.get()}), list(q->children()));
    EXPECT_EQ((std::vector<H5Element*>{c.get(), b.get(), a.get()}), layoutOrder(q.get()));
}

TEST_F(BoxTest, CyclesAreRefusedAndChangeNothing) {
    // The chain is root, a, b, c, other. The last one exists so that insertBefore() gets a valid
    // reference child of c; its refusal can then only come from the cycle and not from an unknown
    // reference.
    auto a = box(), b = box(), c = box(), other = box();
    root->appendChild(a.get());
    a->appendChild(b.get());
    b->appendChild(c.get());
    c->appendChild(other.get());
    struct Case {
        const char* what;
        bool result;
    };
    // The calls run while the table is being built, so all seven attempts have been made before
    // the first result is looked at. The checks after the loop then see the tree as all of them
    // together left it.
    const Case cases[] = {
        {"append self", a->appendChild(a.get()) != 0},
        {"append parent", b->appendChild(a.get()) != 0},
        {"append grandparent", c->appendChild(a.get()) != 0},
        {"insertBefore ancestor", c->insertBefore(a.get(), other.get())},
        {"insertBefore self", a->insertBefore(a.get(), nullptr)},
        {"insertChild ancestor", c->insertChild(0, b.get()) != 0},
        {"insertChild self at end", c->insertChild(1, c.get()) != 0},
    };
    for (const auto& k : cases)
        EXPECT_FALSE(k.result) << k.what;
    // A refusal has to come before anything is unlinked. Parents and child counts are compared
    // because a half-finished move would show here even when the call answers false.
    EXPECT_EQ(root.get(), a->getParent().get());
    EXPECT_EQ(a.get(), b->getParent().get());
    EXPECT_EQ(b.get(), c->getParent().get());
    EXPECT_EQ(1, a->getChildrenCount());
    EXPECT_EQ(1, b->getChildrenCount());
    EXPECT_EQ(1, c->getChildrenCount());
    EXPECT_EQ((std::vector<H5Element*>{b.get()}), layoutOrder(a.get()));
}

TEST_F(BoxTest, FailedInsertBeforeLeavesTheChildWhereItWas) {
    auto p = box(), q = box(), a = box(), stranger = box();
    p->appendChild(a.get());
    // The reference is not a child of q, so there is no place to insert at. This must be found out
    // before the child is taken from p, or it would end up in neither box.
    EXPECT_FALSE(q->insertBefore(a.get(), stranger.get()));
    EXPECT_EQ(p.get(), a->getParent().get());
    EXPECT_EQ((std::vector<H5Element*>{a.get()}), list(p->children()));
    EXPECT_EQ((std::vector<H5Element*>{a.get()}), layoutOrder(p.get()));
    EXPECT_EQ(0, q->getChildrenCount());
    // A null child is refused as well, although a null reference by itself is not what makes a
    // call fail here.
    EXPECT_FALSE(q->insertBefore(nullptr, nullptr));
}

TEST_F(BoxTest, InsertBeforePlacesTheChildAndInitialisesItEvenWhenDetached) {
    auto detached = box(), a = box(), b = box(), c = box();
    detached->appendChild(a.get());
    EXPECT_EQ(0, a->inits) << "appendChild does not initialise outside the document";
    // Unlike appendChild(), insertBefore() initialises the child even though the tree is not part
    // of the document; the count of 1 also shows that it happens once.
    EXPECT_TRUE(detached->insertBefore(b.get(), a.get()));
    EXPECT_EQ(1, b->inits);
    EXPECT_EQ((std::vector<H5Element*>{b.get(), a.get()}), list(detached->children()));
    EXPECT_EQ((std::vector<H5Element*>{b.get(), a.get()}), layoutOrder(detached.get()));
    root->appendChild(c.get());
    EXPECT_EQ(1, c->inits) << "appendChild under the root initialises";
}

TEST_F(BoxTest, RemoveChildOnlyRemovesOwnChildren) {
    auto p = box(), q = box(), a = box();
    p->appendChild(a.get());
    // Only the actual parent may remove a child. The other box answers 0 and leaves the link to p
    // as it was.
    EXPECT_EQ(0, q->removeChild(a.get()));
    EXPECT_EQ(p.get(), a->getParent().get());
    EXPECT_EQ(1, p->removeChild(a.get()));
    EXPECT_FALSE(a->getParent());
    EXPECT_EQ(0, p->getChildrenCount());
    EXPECT_EQ(0u, YGNodeGetChildCount(p->getLayout()->getNode()));
}

TEST_F(BoxTest, RemoveChildOfNullFailsWithTheElementTypeError) {
    EXPECT_EQ(0, root->removeChild(nullptr));
    // The failure is reported in two ways, by the return value of 0 and by one logged line naming
    // the parameter and the expected type.
    EXPECT_EQ(1u, sink.count("parameter 1 is not of type 'Element'"));
}

TEST_F(BoxTest, RemoveChildDropsTheIdAndTheFocus) {
    auto a = box();
    root->appendChild(a.get());
    a->setAttr("id", "x");
    doc->processElementFocus(WeakPtr<H5Element>(a.get()));
    // Ensures the id was registered in the first place, so that its absence after the removal
    // means something.
    ASSERT_TRUE(doc->getElementById(stringT("x")).isValid());
    // The test still holds the box, so it stays alive after the removal. The id and the focus must
    // therefore be dropped by removeChild() itself and cannot vanish because the element was
    // destroyed.
    root->removeChild(a.get());
    EXPECT_FALSE(doc->getElementById(stringT("x")).isValid());
    EXPECT_FALSE(doc->getFocusedElement().isValid());
}

TEST_F(BoxTest, ChildAccessorsAnswerNullOutOfRange) {
    auto a = box(), b = box();
    root->appendChild(a.get());
    root->appendChild(b.get());
    EXPECT_FALSE(root->getChild(-1));
    EXPECT_FALSE(root->getChild(2));
    // A box without a parent answers 0, the same as a first child. The index alone does not tell
    // whether an element is attached.
    EXPECT_EQ(0, box()->getSiblingIndex());
    EXPECT_EQ(1, b->getSiblingIndex());
    EXPECT_EQ(b.get(), a->getNextElementSibling().get());
    EXPECT_FALSE(b->getNextElementSibling());
    EXPECT_EQ(a.get(), root->getFirstChild().get());
    EXPECT_EQ(b.get(), root->getLastChild().get());
}

TEST_F(BoxTest, InitKeepsTheFirstOfEachRunOfWhitespaceTexts) {
    auto p = box();
    auto t1 = text(" "), t2 = text("\n"), t3 = text(" "), t4 = text(" ");
    auto d = box();
    // The order is blank, newline, box, blank, blank. The box separates two runs, so one text of
    // each must survive: t1 for the first and t3 for the second.
    for (H5Element* e : std::vector<H5Element*>{t1.get(), t2.get(), d.get(), t3.get(), t4.get()})
        p->appendChild(e);
    EXPECT_TRUE(t1->isWhiteSpace());
    EXPECT_FALSE(text(" x ")->isWhiteSpace());
    // Called by hand, since p is not under the root and appending to it initialised nothing.
    p->init();
    EXPECT_EQ((std::vector<H5Element*>{t1.get(), d.get(), t3.get()}), list(p->children()));
    EXPECT_EQ((std::vector<H5Element*>{t1.get(), d.get(), t3.get()}), layoutOrder(p.get()));
    EXPECT_TRUE(p->haveInlineChild());
}

TEST_F(BoxTest, ClearRecursiveEmptiesEveryLevel) {
    auto a = box(), b = box(), c = box();
    root->appendChild(a.get());
    a->appendChild(b.get());
    b->appendChild(c.get());
    // The boxes are held by the test, which allows each level to be looked at after it has been
    // unlinked from the one above.
    root->clearRecursive();
    EXPECT_EQ(0, root->getChildrenCount());
    EXPECT_EQ(0, a->getChildrenCount());
    EXPECT_EQ(0, b->getChildrenCount());
    EXPECT_FALSE(c->getParent());
}

// ---- paint order ----

TEST_F(BoxTest, PaintOrderSortsByZindexWhileChildrenKeepDocumentOrder) {
    auto a = box(), b = box(), c = box();
    for (H5Element* e : std::vector<H5Element*>{a.get(), b.get(), c.get()})
        root->appendChild(e);
    // One full update first, so that the marks left by building the page are dealt with before the
    // indices change.
    doc->updateBody(0.0f);
    a->setZindex(3);
    b->setZindex(1);
    EXPECT_EQ(list(root->children()), list(root->getChildrenForPaint())) << "inactive before the update";
    // Only the paint-order mark: the update then sorts and nothing else.
    root->clearDirty(0x3FFF & ~uint32_t(element_dirty_sort_children));
    root->update(0.0f);
    // The indices are c 0, b 1 and a 3, so c is painted first and a last, on top. Scripts walking
    // children() must still see a, b, c.
    EXPECT_EQ((std::vector<H5Element*>{c.get(), b.get(), a.get()}), list(root->getChildrenForPaint()));
    EXPECT_EQ((std::vector<H5Element*>{a.get(), b.get(), c.get()}), list(root->children()));
    // Once active, later tree changes sort again.
    auto d = box();
    // An index of 2 belongs between b with 1 and a with 3. There is no update() before the check,
    // so the new child has to be sorted in without one.
    d->setZindex(2);
    root->appendChild(d.get());
    EXPECT_EQ((std::vector<H5Element*>{c.get(), b.get(), d.get(), a.get()}), list(root->getChildrenForPaint()));
}

TEST_F(BoxTest, EqualZindexKeepsDocumentOrderWithTextNodesCountingAsZero) {
    std::vector<ObjectPtr<H5Element>> kids;
    // Forty equal entries, every third of them a text, make a list long enough for a sort that
    // does not keep equal elements in order to show itself.
    for (int i = 0; i < 40; ++i) {
        // Both branches have to be of one type. The new pointer takes hold of the box while the
        // temporary returned by box() still exists.
        kids.push_back(i % 3 == 0 ? text("t") : ObjectPtr<H5Element>(box().get()));
        root->appendChild(kids.back().get());
    }
    auto top = box();
    top->setZindex(1);
    root->appendChild(top.get());
    auto below = box();
    // Inserted in front of everything and only afterwards given its index, so both the tree change
    // and the later index change have to be reflected in the paint order.
    root->insertBefore(below.get(), kids[0].get());
    below->setZindex(-1);
    root->update(0.0f);
    // The expected order is -1 first, then the forty entries with 0 just as they were added, then
    // the one with 1.
    std::vector<H5Element*> expected{below.get()};
    for (auto& k : kids)
        expected.push_back(k.get());
    expected.push_back(top.get());
    EXPECT_EQ(expected, list(root->getChildrenForPaint()));
}

TEST_F(BoxTest, SetZindexMarksTheParentForAnyChange) {
    auto a = box();
    root->appendChild(a.get());
    a->setZindex(5);
    root->clearDirty(element_dirty_sort_children);
    a->setZindex(5);
    EXPECT_FALSE(root->isDirty(element_dirty_sort_children)) << "an unchanged value marks nothing";
    // Returning to 0 is a change like any other: the box has to leave the place that 5 gave it
    // among its siblings.
    a->setZindex(0);
    EXPECT_EQ(0, a->getZindex());
    EXPECT_TRUE(root->isDirty(element_dirty_sort_children)) << "back to 0 must re-sort too";
    root->clearDirty(element_dirty_sort_children);
    a->setZindex(2);
    EXPECT_TRUE(root->isDirty(element_dirty_sort_children));
}

// ---- queries ----

TEST_F(BoxTest, TagAndClassQueriesVisitChildrenBeforeTheBox) {
    auto a = box(), b = box(), c = box("span");
    root->appendChild(a.get());
    a->appendChild(b.get());
    a->appendChild(c.get());
    a->setAttr("class", "k");
    b->setAttr("class", "k");
    c->setAttr("class", "k j");
    // The box the query is called on is part of the result and comes after its descendants, so b
    // is listed before a. The span does not match this tag name.
    EXPECT_EQ((std::vector<H5Element*>{b.get(), a.get()}), list(a->getElementsByTagName("div")));
    EXPECT_EQ((std::vector<H5Element*>{b.get(), a.get()}), list(a->getElementsByClassName("k")));
    EXPECT_TRUE(a->getElementsByTagName("p").empty());
}

// Twenty thousand nested elements are far deeper than a walk with one call per level could be
// relied on to handle, so both the query and the serialising have to keep their own list of open
// elements.
TEST_F(BoxTest, DeepTreesAreWalkedWithoutRecursion) {
    ObjectPtr<H5ElementTag> top = box();
    H5ElementTag* cur = top.get();
    // Holds every box for the length of the test, independently of the chain of parents.
    std::vector<ObjectPtr<Box>> keep;
    for (int i = 0; i < 20000; ++i) {
        keep.push_back(box("b"));
        cur->appendChild(keep.back().get());
        cur = keep.back().get();
    }
    EXPECT_EQ(20000u, top->getElementsByTagName("b").size());
    // Each element writes "<b></b>", 7 characters, and the outer box adds 5 for "<div>" and 6 for
    // "</div>": 140011 in all.
    EXPECT_EQ(20000u * 7 + 5 + 6, top->getOuterHtml().size());
}

// ---- layout pass and geometry ----

TEST_F(BoxTest, ChildrenBoundsAndLayoutSizeFollowFlexDirection) {
    auto p = box(), a = box(), b = box();
    root->appendChild(p.get());
    p->appendChild(a.get());
    p->appendChild(b.get());
    // This child covers x 10 to 60 and y 10 to 30, the next one x 0 to 30 and y 40 to 70. Together
    // they give the bounds left 0, top 10, right 60 and bottom 70 expected below.
    place(a.get(), 10, 10, 50, 20);
    place(b.get(), 0, 40, 30, 30);
    YGNodeStyleSetWidth(p->getLayout()->getNode(), 200);
    YGNodeStyleSetHeight(p->getLayout()->getNode(), 200);
    p->calcLayout(200, 200);
    p->layout(0.0f);
    const float* bounds = p->getLayoutBounding();
    EXPECT_EQ((std::vector<float>{0, 10, 60, 70}), std::vector<float>(bounds, bounds + 4));
    struct Case {
        flex_direction dir;
        size expected;
    };
    // The size runs from the origin to the far edge, giving 60 by 70, except along a reversed
    // axis, where it is the extent of the children. For column-reverse that is 70 - 10 = 60; for
    // row-reverse 60 - 0 is still 60.
    const Case cases[] = {
        {flex_direction_column, {60, 70}},
        {flex_direction_column_reverse, {60, 60}},
        {flex_direction_row_reverse, {60, 70}},
        {flex_direction_row, {60, 70}},
    };
    for (const auto& c : cases) {
        // Only the direction changes between the rows. The bounds of the one layout above are
        // reused, so no new pass is needed.
        p->setFlexDirection(c.dir);
        size s;
        p->getLayoutSize(s);
        EXPECT_EQ(c.expected.width, s.width) << int(c.dir);
        EXPECT_EQ(c.expected.height, s.height) << int(c.dir);
    }
    // A child at a negative offset does not add to the width.
    place(a.get(), -20, 0, 50, 10);
    // The second child is taken out of the kit's node only, so that it no longer adds to the
    // bounds; it remains a child element.
    YGNodeRemoveChild(p->getLayout()->getNode(), b->getLayout()->getNode());
    p->calcLayout(200, 200);
    p->layout(0.0f);
    p->setFlexDirection(flex_direction_row);
    size s;
    p->getLayoutSize(s);
    EXPECT_EQ(30.0f, s.width);
    size empty;
    // A box without children has no bounds to measure and answers 0 for both sides.
    box()->getLayoutSize(empty);
    EXPECT_EQ(0.0f, empty.width);
    EXPECT_EQ(0.0f, empty.height);
}

TEST_F(BoxTest, ScrollContainerShiftsChildrenByItsOffset) {
    auto p = box(), a = box(), b = box();
    root->appendChild(p.get());
    p->appendChild(a.get());
    p->appendChild(b.get());
    // The children take y 0 to 300 and 300 to 600, three times the height of the container, so
    // there is something to scroll.
    place(a.get(), 0, 0, 50, 300);
    place(b.get(), 0, 300, 50, 300);
    p->setAttr("style", "width: 100px; height: 200px; overflow: scroll");
    YGNodeStyleSetWidth(p->getLayout()->getNode(), 100);
    YGNodeStyleSetHeight(p->getLayout()->getNode(), 200);
    p->setOverflow(overflow_scroll);
    p->setScroll(ObjectPtr<H5Scroll>(new H5Scroll(p.get())));
    p->calcLayout(100, 200);
    p->layout(0.0f);
    p->setScrollTop(100);
    EXPECT_EQ(100, p->getScrollTop());
    // Setting the offset does not move the children by itself; the following pass does. With 100
    // scrolled, a goes from 0 to -100 and b from 300 to 200.
    p->layout(0.0f);
    EXPECT_EQ(-100.0f, a->getLayoutRectangle().y);
    EXPECT_EQ(200.0f, b->getLayoutRectangle().y);
    EXPECT_EQ(600.0f, p->getScroll()->scrollMaxY());
    // The content is 600 high and the box 200, so the larger number is the answer. The last checks
    // of this test cover the opposite case.
    EXPECT_EQ(600, p->getScrollHeight());
    // Content that fits is not shifted, whatever the offset was.
    place(b.get(), 0, 0, 50, 50);
    // Both children now lie within 50 by 50, inside the 100 by 200 of the box. The offset of 100
    // set before has to go back to 0, or the children would remain shifted with no way to scroll
    // back.
    place(a.get(), 0, 0, 50, 50);
    p->calcLayout(100, 200);
    p->layout(0.0f);
    p->layout(0.0f);
    EXPECT_EQ(0.0f, a->getLayoutRectangle().y);
    EXPECT_EQ(0, p->getScrollTop());
    EXPECT_EQ(200, p->getScrollHeight()) << "its own height when taller than the content";
    EXPECT_EQ(100, p->getScrollWidth()) << "its own width when wider than the content";
}

TEST_F(BoxTest, ContentSizeTakesTheLargestChildWhenTheBoxHasNoArea) {
    // Answers a fixed content size, which makes the test independent of layout and text measuring.
    struct Sized : H5ElementTag {
        Sized(H5Document* d, size s) : H5ElementTag(d, "div"), s(s) {}
        void getContentSize(size& out) override { out = s; }
        size s;
    };
    auto p = box();
    // The largest value is taken for each side separately: the width of 30 comes from b and the
    // height of 40 from a, a size neither child has.
    ObjectPtr<Sized> a(new Sized(doc.get(), {10, 40})), b(new Sized(doc.get(), {30, 5}));
    p->appendChild(a.get());
    p->appendChild(b.get());
    // A width of 100 with a height of 0 still counts as no area, so the box's own width is ignored
    // as well.
    p->setLayoutRectangle(position{0, 0, 100, 0});
    size s;
    p->getContentSize(s);
    EXPECT_EQ(30.0f, s.width);
    EXPECT_EQ(40.0f, s.height);
    // With both sides above 0 the box answers its own rectangle and the children no longer matter.
    p->setLayoutRectangle(position{0, 0, 100, 20});
    p->getContentSize(s);
    EXPECT_EQ(100.0f, s.width);
    EXPECT_EQ(20.0f, s.height);
}

TEST_F(BoxTest, AbsolutePositionStopsAtAFixedAncestor) {
    auto a = box(), b = box(), c = box();
    root->appendChild(a.get());
    a->appendChild(b.get());
    b->appendChild(c.get());
    a->setLayoutRectangle(position{5, 5, 100, 100});
    b->setLayoutRectangle(position{10, 20, 50, 50});
    c->setLayoutRectangle(position{1, 2, 3, 4});
    position p = c->getAbsPosition();
    // The offsets add up along the parents: 1 + 10 + 5 = 16 and 2 + 20 + 5 = 27. Width and height
    // are those of c itself.
    EXPECT_EQ(16.0f, p.x);
    EXPECT_EQ(27.0f, p.y);
    EXPECT_EQ(3.0f, p.width);
    // 2 is the value for fixed. The offset of b still counts but that of its parent does not,
    // since a fixed box is not placed inside it: 1 + 10 = 11 and 2 + 20 = 22.
    b->getStyles().position = 2;
    EXPECT_TRUE(b->isPositionFixed());
    p = c->getAbsPosition();
    EXPECT_EQ(11.0f, p.x);
    EXPECT_EQ(22.0f, p.y);
    struct Body : H5ElementTag {
        using H5ElementTag::H5ElementTag;
        uint32_t getType() const override { return kTypeBody | kTypeBox | kTypeNode; }
    };
    ObjectPtr<Body> body(new Body(doc.get(), "body"));
    body->getStyles().position = 2;
    // A body is never treated as fixed, even with the same value in its record, so the type bits
    // are looked at together with the position.
    EXPECT_FALSE(body->isPositionFixed());
}

TEST_F(BoxTest, BoundingClientRectIsANewObjectOnEachRead) {
    auto a = box();
    root->appendChild(a.get());
    // Gives the document a size to lay out in, since reading the rectangle needs a finished
    // layout.
    doc->setSize(300, 200);
    YGNodeStyleSetWidth(a->getLayout()->getNode(), 40);
    YGNodeStyleSetHeight(a->getLayout()->getNode(), 30);
    ObjectPtr<DomRect> r1 = a->getBoundingClientRect();
    ASSERT_TRUE(r1);
    EXPECT_EQ(40.0f, r1->getWidth());
    EXPECT_EQ(30.0f, r1->getBottom());
    YGNodeStyleSetWidth(a->getLayout()->getNode(), 70);
    // The width was written straight into the node, past the style system, so the element is
    // marked by hand to have the next read bring the layout up to date.
    a->setDirty(element_dirty_layout_styles);
    ObjectPtr<DomRect> r2 = a->getBoundingClientRect();
    // Both pointers are held at the same time, so different addresses prove two objects.
    EXPECT_NE(r1.get(), r2.get());
    EXPECT_EQ(40.0f, r1->getWidth()) << "a kept rectangle does not change";
    EXPECT_EQ(70.0f, r2->getWidth());
    // An element without a document has nothing to be laid out in; it answers an empty pointer,
    // which callers must check for.
    ObjectPtr<Box> orphan(new Box(nullptr));
    EXPECT_FALSE(orphan->getBoundingClientRect());
}

// ---- attributes ----

TEST_F(BoxTest, BooleanAttributesAreExactlyTrue) {
    auto a = box();
    struct Case {
        const char* name;
        const char* value;
        bool draggable, noclip;
    };
    // Only the exact lower-case word switches a flag on. "TRUE" and "yes" both count as off,
    // although HTML authors may expect otherwise.
    const Case cases[] = {
        {"draggable", "true", true, false}, {"draggable", "false", false, false}, {"draggable", "TRUE", false, false},
        {"noclip", "true", false, true},    {"noclip", "yes", false, false},
    };
    for (const auto& c : cases) {
        a->setAttr(c.name, c.value);
        EXPECT_EQ(c.draggable, a->isDraggable()) << c.name << "=" << c.value;
        EXPECT_EQ(c.noclip, a->isNoClip()) << c.name << "=" << c.value;
        // Resets both flags, so that a value switched on by one row cannot satisfy the next.
        a->setAttr("draggable", "false");
        a->setAttr("noclip", "false");
    }
}

TEST_F(BoxTest, StyleAttributeMarksWhatItReachesButOtherAttributesOnlyDeclare) {
    auto a = box(), b = box();
    root->appendChild(a.get());
    a->appendChild(b.get());
    a->clearDirty(0x3FFF);
    b->clearDirty(0x3FFF);
    // The attribute is turned into a declaration that the property lookup finds at once, but it
    // does not ask for a new style pass.
    a->setAttr("width", "10px");
    EXPECT_FALSE(a->isDirty(6));
    EXPECT_STREQ("10px", a->getStyleProperty("width", false, nullptr));
    a->setAttr("style", "color: red");
    EXPECT_TRUE(a->isDirty(element_dirty_layout_styles) && a->isDirty(element_dirty_render_styles));
    // The child takes the colour without parsing its styles again.
    EXPECT_FALSE(b->isDirty(element_dirty_layout_styles) || b->isDirty(element_dirty_render_styles));
    // The colour reaches the child when it is read, which is why no mark is needed on it.
    EXPECT_EQ(WebColor(255, 0, 0, 255), b->getColor());
    EXPECT_EQ("color: red", std::string(a->getStyle().c_str()));
    // A property the children take as a whole marks the subtree.
    a->setAttr("style", "font-size: 20px");
    EXPECT_TRUE(b->isDirty(element_dirty_layout_styles) && b->isDirty(element_dirty_render_styles));
}

TEST_F(BoxTest, StylePropertyInheritsThroughAncestors) {
    auto a = box(), b = box(), c = box();
    a->appendChild(b.get());
    b->appendChild(c.get());
    // No box of this detached chain declares a colour, so the search reaches the top and ends with
    // the default passed in.
    EXPECT_STREQ("black", c->getStyleProperty("color", true, "black"));
    a->setAttr("style", "color: blue");
    // b declares nothing, so the search passes through it to a. Without the inherit argument, as
    // on the next line, only the box itself is asked.
    EXPECT_STREQ("blue", c->getStyleProperty("color", true, "black"));
    EXPECT_STREQ("black", c->getStyleProperty("color", false, "black"));
    // The keyword is recognised whatever its case. It leads to the parent b, which has no colour
    // yet, so the default is returned and the blue of a is not reached.
    c->setAttr("style", "color: INHERIT");
    EXPECT_STREQ("black", c->getStyleProperty("color", false, "black")) << "the parent is asked without inherit";
    b->setAttr("style", "color: green");
    EXPECT_STREQ("green", c->getStyleProperty("color", false, "black"));
    auto t = text("x");
    c->appendChild(t.get());
    // A text node has no declarations of its own. It gets a value only by inheriting, here the
    // green found by way of c.
    EXPECT_STREQ("green", t->getStyleProperty("color", true, nullptr));
    EXPECT_STREQ("d", t->getStyleProperty("color", false, "d"));
}

// ---- properties ----

TEST_F(BoxTest, TagNamesAreLowerCased) {
    auto a = box();
    a->setTagName("DIV");
    EXPECT_EQ("div", std::string(a->getTagName().c_str()));
}

TEST_F(BoxTest, PseudoClassesReportChanges) {
    auto a = box();
    // The return value says whether the state changed, not what it is now. A caller can use it to
    // skip work when the class was already set or already gone.
    EXPECT_TRUE(a->setPseudoClass("hover", true));
    EXPECT_FALSE(a->setPseudoClass("hover", true));
    EXPECT_TRUE(a->setPseudoClass("hover", false));
    EXPECT_FALSE(a->setPseudoClass("hover", false));
}

TEST_F(BoxTest, OuterAndInnerHtml) {
    auto a = box(), empty = box("span"), q = box("p");
    a->setAttr("id", "a");
    // The text is a temporary; from the end of this line the box is the only one keeping it.
    a->appendChild(text("hi").get());
    EXPECT_EQ("<div id=\"a\">hi</div>", std::string(a->getOuterHtml().c_str()));
    EXPECT_EQ("hi", std::string(a->getInnerHtml().c_str()));
    a->appendChild(empty.get());
    q->setAttr("title", "say \"x\"");
    a->appendChild(q.get());
    // A bare element with neither tag name nor text. The expected markup below shows no trace of
    // it, so serialising has to pass over such children.
    ObjectPtr<H5Element> comment(new H5Element(doc.get(), false));
    a->appendChild(comment.get());
    EXPECT_EQ("hi<span></span><p title=\"say &quot;x&quot;\"></p>", std::string(a->getInnerHtml().c_str()));
}

// Text and attribute values are escaped as browsers write them, void elements have no end tag, comments come back,
// and a round trip through innerHTML gives the same markup.
TEST_F(BoxTest, SerialisingEscapesAndRoundTrips) {
    struct Case {
        const char* markup;
        const char* serialised;
    };
    // Each row gives markup and the form it is written back in. An attribute without a value comes
    // back with an empty one, a missing end tag is supplied, and the contents of a style element
    // are left unescaped, because HTML does not decode entities there.
    const Case kCases[] = {
        {"&lt;img src=x&gt;", "&lt;img src=x&gt;"},
        {"Tom & Jerry", "Tom &amp; Jerry"},
        {"<p title='a \"q\" &amp; <b>'>x</p>", "<p title=\"a &quot;q&quot; &amp; &lt;b&gt;\">x</p>"},
        {"a<br>b<br/>c<hr><img src=\"i.png\"><input checked>",
         "a<br>b<br>c<hr><img src=\"i.png\"><input checked=\"\">"},
        {"x <!-- note --> y", "x <!-- note --> y"},
        {"a&nbsp;b", "a&nbsp;b"},
        {"<style>a > b { }</style>", "<style>a > b { }</style>"},
        {"<ul><li>1<li>2</ul>", "<ul><li>1</li><li>2</li></ul>"},
    };
    for (const Case& c : kCases) {
        auto a = box(), b = box();
        ASSERT_TRUE(a->setInnerHtml(c.markup)) << c.markup;
        EXPECT_EQ(c.serialised, std::string(a->getInnerHtml().c_str())) << c.markup;
        // Copying one element's markup into another keeps text as text.
        ASSERT_TRUE(b->setInnerHtml(a->getInnerHtml().c_str())) << c.markup;
        EXPECT_EQ(c.serialised, std::string(b->getInnerHtml().c_str())) << c.markup;
        // Equal markup could still come from differently split children, so their number is
        // compared as well.
        EXPECT_EQ(a->getChildrenCount(), b->getChildrenCount()) << c.markup;
    }
}

// Writing innerHTML gives exactly the texts, elements and comments of the markup, in order, with text as written.
TEST_F(BoxTest, InnerHtmlKeepsEveryTextAndComment) {
    struct Case {
        const char* markup;
        // The expected children in short form, separated by bars: # starts a text, ! starts a
        // comment and a bare word is the tag name of an element.
        const char* children;
    };
    // The rows concentrate on what is easily lost: text around elements, leading and trailing
    // blanks, and an entity without its semicolon, which still becomes "&".
    const Case kCases[] = {
        {"a<b>b</b>c", "#a|b|#c"},
        {"<strong>0</strong> items left", "strong|# items left"},
        {"<span>Hello</span> world", "span|# world"},
        {"x <!-- c --><i></i>", "#x |! c |i"},
        {"Tom &amp Jerry", "#Tom & Jerry"},
        {"  spaced  ", "#  spaced  "},
    };
    for (const Case& c : kCases) {
        auto a = box();
        ASSERT_TRUE(a->setInnerHtml(c.markup)) << c.markup;
        std::string got;
        for (int i = 0; i < a->getChildrenCount(); ++i) {
            // Only direct children are listed, so the text inside an element such as the b of the
            // first row does not appear.
            ObjectPtr<H5Element> e = a->getChild(i);
            if (i)
                got += '|';
            if (e->getType() & H5Element::kTypeText)
                got += "#" + std::string(e->getText().c_str());
            else if (e->getType() & H5Element::kTypeComment)
                got += "!" + std::string(e->getText().c_str());
            else
                got += e->getTagName().c_str();
        }
        EXPECT_EQ(c.children, got) << c.markup;
    }
}

TEST_F(BoxTest, OuterHtmlAndInsertAdjacentHtmlUseTheFragmentParser) {
    auto parent = box(), a = box("p");
    parent->appendChild(a.get());
    a->setInnerHtml("x");
    EXPECT_EQ(0, a->insertAdjacentHtml("beforebegin", "<i>1</i>"));
    // The position word is accepted in any case.
    EXPECT_EQ(0, a->insertAdjacentHtml("AfterBegin", "2"));
    EXPECT_EQ(0, a->insertAdjacentHtml("beforeend", "<b>3</b>"));
    EXPECT_EQ(0, a->insertAdjacentHtml("afterend", "4<!--5-->"));
    // The first and last insertion landed in the parent, on either side of the p. The other two
    // went inside it, before and after the x that was already there.
    EXPECT_EQ("<i>1</i><p>2x<b>3</b></p>4<!--5-->", std::string(parent->getInnerHtml().c_str()));
    stringT error;
    // -2 reports an unknown position word. Nothing may be inserted then, which the markup checked
    // below confirms by containing no "y".
    EXPECT_EQ(-2, a->insertAdjacentHtml("middle", "y", &error));
    // Markup HTML mends is mended: an element left open is closed at the end.
    EXPECT_EQ(0, a->insertAdjacentHtml("beforeend", "<div>", &error));
    EXPECT_EQ("<i>1</i><p>2x<b>3</b><div></div></p>4<!--5-->", std::string(parent->getInnerHtml().c_str()));
    EXPECT_EQ("", std::string(error.c_str()));
    auto lone = box();
    // -3 reports that there is no parent to insert into. The inner positions need none, so the
    // next call on the same box succeeds.
    EXPECT_EQ(-3, lone->insertAdjacentHtml("afterend", "y"));
    EXPECT_EQ(0, lone->insertAdjacentHtml("beforeend", "y"));
    // outerHTML replaces the element in its parent.
    EXPECT_EQ(a.get(), parent->getChild(1).get());
    // One element is replaced by two nodes, an em and the text " f". The text stands directly
    // before the existing "4", which is why the expected markup reads " f4".
    EXPECT_TRUE(a->setOuterHtml("<em>e</em> f"));
    EXPECT_EQ("<i>1</i><em>e</em> f4<!--5-->", std::string(parent->getInnerHtml().c_str()));
    EXPECT_FALSE(a->getParent());
    // Without a parent nothing changes.
    EXPECT_TRUE(lone->setOuterHtml("<em></em>"));
    EXPECT_EQ("y", std::string(lone->getInnerHtml().c_str()));
}

TEST_F(BoxTest, SetTextReplacesOrUpdatesTheChildren) {
    auto a = box();
    a->appendChild(text("old").get());
    // Held, so that a new child can never take its address.
    ObjectPtr<H5Element> only = a->getChild(0);
    a->setText(stringT("x"));
    // A single text child is updated in place and keeps its identity, so pointers held to it stay
    // attached.
    EXPECT_EQ(only.get(), a->getChild(0).get());
    EXPECT_EQ("x", std::string(only->getText().c_str()));
    a->appendChild(box().get());
    // With a second child present there is no single text to update. All children go and a new
    // text node takes their place.
    a->setText(stringT("y"));
    ASSERT_EQ(1, a->getChildrenCount());
    EXPECT_NE(only.get(), a->getChild(0).get());
    EXPECT_EQ("y", std::string(a->getInnerHtml().c_str()));
    // The empty text leaves no child, as in browsers, whether one text child or more were there.
    a->setText(stringT(""));
    EXPECT_EQ(0, a->getChildrenCount());
    a->appendChild(text("t").get());
    a->appendChild(box().get());
    a->setText(stringT(""));
    EXPECT_EQ(0, a->getChildrenCount());
}

TEST_F(BoxTest, EdgesReadTheComputedLengths) {
    auto a = box();
    edges e = a->getBorders();
    // No border is declared, and the edges must then come out as 0 and not as undefined numbers.
    EXPECT_EQ(0.0f, e.left + e.right + e.top + e.bottom);
    a->getStyles().paddings.left = H5CssLength(3, H5CssLength::kUnitPx);
    // Auto has no length of its own, so it is read as 0 instead of leaking a special value into
    // calculations.
    a->getStyles().paddings.bottom = H5CssLength::kAuto;
    e = a->getPaddings();
    EXPECT_EQ(3.0f, e.left);
    EXPECT_EQ(0.0f, e.bottom);
}

TEST_F(BoxTest, AfterAndBeforeBoxesAreMadeOnce) {
    auto a = box();
    a->appendChild(box().get());
    // The box is made at the first request and appended. Asking again has to return the same one,
    // or every read would add another child.
    H5Element* after = a->getElementAfter();
    EXPECT_EQ(after, a->getElementAfter());
    H5Element* before = a->getElementBefore();
    EXPECT_EQ(before, a->getElementBefore());
    // One ordinary child plus the two generated ones. They are real children and count as such,
    // with the one for before placed at index 0.
    EXPECT_EQ(3, a->getChildrenCount());
    EXPECT_EQ(before, a->getChild(0).get());
    EXPECT_EQ(after, a->getChild(2).get());
    EXPECT_TRUE(after->isPseudo());
}

TEST_F(BoxTest, SetInnerHtmlWithPlainTextOrNothing) {
    auto a = box();
    a->appendChild(box().get());
    a->setInnerHtml("   hello  world");
    ASSERT_EQ(1, a->getChildrenCount());
    // Leading and doubled blanks stay in the text as written; any collapsing is not done at this
    // stage.
    EXPECT_EQ("   hello  world", std::string(a->getChild(0)->getText().c_str()));
    a->setInnerHtml("");
    EXPECT_EQ(0, a->getChildrenCount());
}

} // namespace

namespace {

TEST_F(BoxTest, SetInnerHtmlBuildsTheParsedElements) {
    auto a = box();
    root->appendChild(a.get());
    a->appendChild(box().get());
    a->setInnerHtml("  <p class=\"x\">one &amp;&lt;b&gt;</p><span id=\"s\"><i>&#x41;</i></span>");
    // The two blanks in front form a text node of their own, so they are child 0, followed by the
    // p and the span.
    ASSERT_EQ(3, a->getChildrenCount());
    // The character reference for A comes back as the plain letter, while "&" and the angle
    // brackets are escaped again.
    EXPECT_EQ("  <p class=\"x\">one &amp;&lt;b&gt;</p><span id=\"s\"><i>A</i></span>",
              std::string(a->getInnerHtml().c_str()));
    EXPECT_EQ("x", std::string(a->getChild(1)->getClassName().c_str()));
    // Built under the root: initialised and indexed.
    EXPECT_EQ(a->getChild(2).get(), doc->getElementById(stringT("s")).get());
    EXPECT_EQ(a.get(), a->getChild(2)->getParent().get());
}

// Any text parses, as HTML parses it, and nothing is logged.
TEST_F(BoxTest, AnyMarkupParsesAndNothingIsLogged) {
    auto a = box(), kept = box();
    a->appendChild(kept.get());
    struct Case {
        const char* markup;
        const char* html;
    };
    // A stray end tag is ignored and open elements are closed at the end. In the last row the
    // quote is never closed, so the value swallows the rest of the input and no element comes out
    // of it.
    const Case cases[] = {
        {"<div>\n<p>\n</span>", "<div>\n<p>\n</p></div>"},
        {"<div>", "<div></div>"},
        {"<a b=\"x>y</a>", ""},
    };
    for (const auto& c : cases) {
        // Starts each row with an empty log, so that a line can be assigned to the markup that
        // caused it.
        sink.lines.clear();
        EXPECT_TRUE(a->setInnerHtml(c.markup));
        EXPECT_EQ(0u, sink.count("setInnerHTML error: ")) << c.markup;
        EXPECT_EQ(c.html, std::string(a->getInnerHtml().c_str())) << c.markup;
    }
    // Nesting beyond the parser's limit: what is deeper joins the deepest element.
    std::string deep;
    // Three hundred levels are meant to exceed the limit of the parser, so that the tags beyond it
    // are nested no further.
    for (int i = 0; i < 300; ++i)
        deep += "<b>";
    deep += "x";
    for (int i = 0; i < 300; ++i)
        deep += "</b>";
    sink.lines.clear();
    a->setInnerHtml(deep.c_str());
    EXPECT_EQ(0u, sink.count("setInnerHTML error: "));
    const std::string html = a->getInnerHtml().c_str();
    size_t opened = 0;
    // Counts the start tags that were written back; searching again from at + 1 finds each of them
    // once.
    for (size_t at = html.find("<b>"); at != std::string::npos; at = html.find("<b>", at + 1))
        ++opened;
    // The number of elements must be exactly the limit: none of the allowed levels is lost and
    // none is added beyond it.
    EXPECT_EQ(opened, size_t(html_parse::kMaxDepth));
    // The text survives although it stood below the limit; it has to be found inside the deepest
    // element that was made.
    EXPECT_NE(html.find("<b>x</b>"), std::string::npos);
}

// A fragment's title or body is neither the document's title nor its body, also when it joins the tree after the
// document's own (the first title in the tree holds).
TEST_F(BoxTest, FragmentsMakeNoTitleOrBodyOfTheDocument) {
    // The document gets its own title and body first. The box for the fragments is placed between
    // them, so that it comes after the title but before the body in the tree.
    ObjectPtr<H5Element> title = doc->createElement("title");
    title->appendChild(text("T").get());
    root->appendChild(title.get());
    auto a = box();
    root->appendChild(a.get());
    ObjectPtr<H5Element> body = doc->createElement("body");
    root->appendChild(body.get());
    // Both are confirmed before the loop, since comparing against a title or body that never
    // registered would prove nothing.
    ASSERT_EQ(body.get(), doc->getBody().get());
    ASSERT_EQ("T", std::string(doc->getTitle().c_str()));
    // Each markup tries to bring in a body or a title, mixed with unmatched tags. After each one
    // the document must still answer with the elements created above.
    for (const char* markup : {"<body></body><span>", "<p><title>t</title></div>", "<b><body></b></i>"}) {
        EXPECT_TRUE(a->setInnerHtml(markup)) << markup;
        EXPECT_EQ(body.get(), doc->getBody().get()) << markup;
        EXPECT_EQ("T", std::string(doc->getTitle().c_str())) << markup;
    }
    auto detached = box();
    detached->setInnerHtml("<title>NEW</title>");
    EXPECT_EQ("T", std::string(doc->getTitle().c_str()));
    // The element itself is not thrown away: the detached box holds an ordinary title element, and
    // only its effect on the document is absent.
    EXPECT_EQ("<title>NEW</title>", std::string(detached->getInnerHtml().c_str()));
}

} // namespace
