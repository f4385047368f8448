/*
 * Exercises the plain element node, the document that keeps ids, focus and length conversion, and
 * the event objects, through GoogleTest cases. Each case builds its nodes on the spot, holds them
 * in ObjectPtr handles, changes them by public calls and reads the results back. Where children, a
 * visible box or a transform are needed, a small subclass provides them and records the calls it
 * receives. Two recording managers are installed by hf_setMutationObserverMgr, whose setting
 * outlives a single node, so each test that installs one sets it back to nullptr before its local
 * manager goes out of scope.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/css/H5CssLength.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5Element.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/IMutationObserverMgr.h"
#include "core/html/events/ElementEvent.h"

using namespace tovri;

namespace {

// A node with children and a visible box, enough to exercise the node base's tree and geometry rules.
class TestBox : public H5Element {
public:
    // The layout argument defaults to true because a node built without it is never hit by
    // isPointInside; pass false to get that case.
    explicit TestBox(H5Document* doc = nullptr, bool layout = true) : H5Element(doc, layout) {}
    uint32_t getType() const override { return kTypeBox | kTypeNode; }
    display getDisplay() const override { return display_flex; }
    visibility getVisibility(bool) const override { return visibility_visible; }
    int getChildrenCount() const override { return int(children.size()); }
    // No range check: i must lie between 0 and getChildrenCount() - 1.
    ObjectPtr<H5Element> getChild(int i) const override { return children[size_t(i)]; }
    // Links both directions: the list entry lets the parent reach the child, and setParent lets
    // the child climb for matrices and update marks. The child must not be null, and it is not
    // taken out of the list of an earlier parent. The result is 1 in every case.
    int appendChild(H5Element* child) override {
        children.push_back(child);
        child->setParent(this);
        return 1;
    }
    bool isPositionFixed() override { return fixed; }
    // Hands out the public field as it is. Writing to that field notifies nobody, so a test that
    // changes it after a matrix has been computed must call matrixDirty itself.
    void getTransformMatrix(matrix& out) override { out = transform; }
    // Lets the base drop its own state first, then counts the call, and walks the children only
    // when down is true. The count lets a test see whether a matrix query set off a further round
    // of dirtying.
    void matrixDirty(bool down) override {
        H5Element::matrixDirty(down);
        ++matrixDirtyCalls;
        if (down)
            for (auto& c : children)
                c->matrixDirty(true);
    }
    // Logs each switch as the name followed by + or -, so turning on "focus" gives "focus+". The
    // name must not be null, since a std::string is built from it.
    bool setPseudoClass(const char* name, bool on) override {
        pseudo.push_back(std::string(name) + (on ? "+" : "-"));
        return true;
    }
    std::vector<ObjectPtr<H5Element>> children;
    matrix transform;
    // Answer of isPositionFixed; when true, the global matrix leaves the parent out.
    bool fixed = false;
    int matrixDirtyCalls = 0;
    // Entries stand in call order, which the focus test compares as a whole.
    std::vector<std::string> pseudo;
};

class H5ElementTest : public ::testing::Test {
protected:
    // GoogleTest runs this before each test, not once per process, so both calls are repeated many
    // times within one run and have to bear that.
    void SetUp() override {
        hf_setMainThreadID();
        NameString::init();
    }
    static position rect(float x, float y, float w, float h) { return position{x, y, w, h}; }
};

// Keeps one line per report, made of the attribute name as reported and the value before the
// change. The new value is not part of the report, so it cannot appear here.
struct RecordingObserver : IMutationObserverMgr {
    std::vector<std::string> lines;
    void recordAttributesMutation(H5Element*, const stringT& name, const stringT& old) override {
        lines.push_back(std::string(name.c_str()) + "=" + old.c_str());
    }
};

// Setting folds the name to lower case but reading does not, so after setting "Title" only "title"
// finds the value. Callers of getAttribute must pass the lower-case form themselves.
TEST_F(H5ElementTest, AttributesAreStoredLowerCasedAndLookedUpAsGiven) {
    ObjectPtr<H5Element> e(new H5Element(nullptr, false));
    e->setAttribute("Title", "x");
    EXPECT_EQ(e->getAttribute("Title"), nullptr);
    ASSERT_NE(e->getAttribute("title"), nullptr);
    EXPECT_STREQ(e->getAttribute("title"), "x");
    EXPECT_TRUE(e->hasAttribute("title"));
    EXPECT_STREQ(e->getAttr("missing", "dflt"), "dflt");
    // A null name is answered like an absent attribute.
    EXPECT_EQ(e->getAttribute(nullptr), nullptr);
    // Removal finds the name the way setting stored it.
    e->removeAttribute("TITLE");
    EXPECT_FALSE(e->hasAttribute("title"));
}

// The integer reading skips leading blanks, takes a sign and digits and stops at the first other
// character, so "+3x" gives 3 and "a12" gives 0. Values beyond the int range stick to its ends:
// "99999999999" reads as 2147483647. The boolean reading accepts the exact text "true" alone, so
// "TRUE" is false.
TEST_F(H5ElementTest, AttrIntAndBoolReadings) {
    struct Case {
        const char* value;
        int asInt;
        bool asBool;
    };
    const Case kCases[] = {
        {"12ab", 12, false},
        {"a12", 0, false},
        {"  -7", -7, false},
        {"+3x", 3, false},
        {"true", 0, true},
        {"TRUE", 0, false},
        {"", 0, false},
        {"99999999999", 2147483647, false},
        {"-99999999999", -2147483647 - 1, false},
    };
    ObjectPtr<H5Element> e(new H5Element(nullptr, false));
    for (const auto& c : kCases) {
        e->setAttribute("v", c.value);
        // The fallback 5 equals none of the expected numbers, so handing it back for a present but
        // unreadable value would fail. Such a value reads as 0; the same holds for the fallback
        // true below, where it reads as false.
        EXPECT_EQ(e->getAttrInt("v", 5), c.asInt) << c.value;
        EXPECT_EQ(e->getAttrBool("v", true), c.asBool) << c.value;
    }
    // The fallback counts only when the attribute is missing altogether.
    EXPECT_EQ(e->getAttrInt("absent", 5), 5);
    EXPECT_TRUE(e->getAttrBool("absent", true));
}

// A quoted part counts as one name, so the value below yields three names although it holds four
// words. The names are a parsed copy beside the attribute: getClassName gives them back with
// single spaces, while getAttribute returns the text exactly as set, double space included.
TEST_F(H5ElementTest, ClassAttributeSplitsIntoNamesInAnyCase) {
    ObjectPtr<H5Element> e(new H5Element(nullptr, false));
    e->setAttribute("CLASS", "a  b \"c d\"");
    ASSERT_EQ(e->getClassNames().size(), 3u);
    EXPECT_STREQ(e->getClassNames()[0].c_str(), "a");
    EXPECT_STREQ(e->getClassNames()[1].c_str(), "b");
    EXPECT_STREQ(e->getClassName().c_str(), "a b \"c d\"");
    EXPECT_STREQ(e->getAttribute("class"), "a  b \"c d\"");
    // Removal has to empty the parsed names as well as the attribute, or the node would go on
    // matching classes it no longer has.
    e->removeAttribute("class");
    EXPECT_TRUE(e->getClassNames().empty());
    EXPECT_STREQ(e->getClassName().c_str(), "");
}

// The id lives in three places that must agree: the attribute, getID and the document's index.
// Changing "x" to "y" must therefore retire the entry "x" as well as add "y", whatever case the
// attribute name is written in.
TEST_F(H5ElementTest, IdAttributeKeepsTheDocumentIndexInStep) {
    ObjectPtr<H5Document> doc(new H5Document());
    ObjectPtr<H5ElementTag> root(new H5ElementTag(doc.get(), "div"));
    doc->setRoot(root.get());
    ObjectPtr<H5Element> a(new H5Element(doc, false));
    ObjectPtr<H5Element> b(new H5Element(doc, false));
    root->appendChild(a.get());
    root->appendChild(b.get());
    a->setAttribute("id", "x");
    EXPECT_EQ(doc->getElementById("x").get(), a.get());
    // Upper-case "ID" updates the id like "id".
    a->setAttribute("ID", "y");
    EXPECT_STREQ(a->getID().c_str(), "y");
    EXPECT_FALSE(doc->getElementById("x").isValid());
    EXPECT_EQ(doc->getElementById("y").get(), a.get());
    // Removing the id drops it from the index, but not another element's entry of the same id.
    b->setAttribute("id", "z");
    a->removeAttribute("Id");
    EXPECT_STREQ(a->getID().c_str(), "");
    EXPECT_FALSE(doc->getElementById("y").isValid());
    EXPECT_EQ(doc->getElementById("z").get(), b.get());
    // A dead entry answers empty.
    root->removeChild(b.get());
    // The tree has already let go of b, so dropping this handle releases the element. The index
    // must not hand it out afterwards, nor keep it alive.
    b = nullptr;
    EXPECT_FALSE(doc->getElementById("z").isValid());
}

// Four calls give three reports, because removing the absent "none" changes nothing. A report
// carries the name as the caller wrote it, so the first one says "Alt" although the attribute is
// stored as "alt".
TEST_F(H5ElementTest, MutationsAreReportedOnlyForRealChanges) {
    RecordingObserver observer;
    hf_setMutationObserverMgr(&observer);
    ObjectPtr<H5Element> e(new H5Element(nullptr, false));
    e->setAttribute("Alt", "1");
    e->setAttribute("alt", "2");
    e->removeAttribute("none");
    e->removeAttribute("alt");
    // The observer is a local object, so it must be taken out before the function ends; otherwise
    // later attribute changes would reach a dead object.
    hf_setMutationObserverMgr(nullptr);
    // A new attribute reports an empty old value, a change reports the value it replaces ("1"),
    // and a removal the value that was lost ("2").
    EXPECT_EQ(observer.lines, (std::vector<std::string>{"Alt=", "alt=1", "alt=2"}));
}

namespace {

// Records each element call with its element and arguments.
struct ObserverRegistry : IMutationObserverMgr {
    std::vector<std::string> calls;
    // Held only to compare addresses, so it keeps nothing alive.
    H5Element* last = nullptr;
    void note(H5Element* e, const std::string& what) {
        last = e;
        calls.push_back(what);
    }
    void elementGetRegisteredMutationObserversOfType(H5Element* e, MutationObserverOptionsMap& out,
                                                     unsigned char type) override {
        // The cast only gives the map a distinctive key; there is no real MutationObserver behind
        // it and it must not be dereferenced.
        out[reinterpret_cast<MutationObserver*>(this)] = type;
        note(e, "get " + std::to_string(type));
    }
    void elementRegisterMutationObserver(H5Element* e, MutationObserver& o, unsigned char options,
                                         const std::set<stringT>& names) override {
        // The first number is 1 when the observer that arrives is this very object, which shows
        // that the reference was passed on untouched. Options and the count of names follow, so
        // options 7 with two names log "register 1 7 2".
        note(e, "register " + std::to_string(reinterpret_cast<MutationObserver*>(this) == &o) + " " +
                    std::to_string(options) + " " + std::to_string(names.size()));
    }
    void elementUnregisterMutationObserver(H5Element* e, IMutationObserverRegistration* r) override {
        // Only null or not null is noted, because the test passes a pointer that does not lead to
        // a real registration.
        note(e, std::string("unregister ") + (r ? "r" : "null"));
    }
    void elementRegisterTransientMutationObserver(H5Element* e, IMutationObserverRegistration* r) override {
        note(e, std::string("transient ") + (r ? "r" : "null"));
    }
    void elementUnregisterTransientMutationObserver(H5Element* e, IMutationObserverRegistration* r) override {
        note(e, std::string("untransient ") + (r ? "r" : "null"));
    }
    void elementNotifyMutationObserversNodeWillDetach(H5Element* e) override { note(e, "detach"); }
};

} // namespace

// The six forwarders reach the registered manager with the element and their arguments; the built-in
// manager answers nothing.
TEST_F(H5ElementTest, MutationObserverCallsGoToTheManager) {
    ObjectPtr<H5Element> e(new H5Element(nullptr, false));
    // The element's address serves as a non-null marker. It may be passed along and tested for
    // null, but never used as a registration.
    auto* registration = reinterpret_cast<IMutationObserverRegistration*>(e.get());
    MutationObserverOptionsMap found;
    // Asked before a manager is installed, so this reaches the built-in one, which leaves the map
    // empty. The single entry found later must then come from the registry.
    e->getRegisteredMutationObserversOfType(found, 2);
    EXPECT_TRUE(found.empty());
    ObserverRegistry registry;
    hf_setMutationObserverMgr(&registry);
    auto& observer = *reinterpret_cast<MutationObserver*>(&registry);
    e->getRegisteredMutationObserversOfType(found, 4);
    e->registerMutationObserver(observer, 7, {stringT("id"), stringT("class")});
    e->unregisterMutationObserver(registration);
    e->registerTransientMutationObserver(registration);
    // Null on purpose here, in contrast to the call above: the forwarder passes it on instead of
    // dropping the call, so the log shows "untransient null".
    e->unregisterTransientMutationObserver(nullptr);
    e->notifyMutationObserversNodeWillDetach();
    hf_setMutationObserverMgr(nullptr);
    EXPECT_EQ(registry.calls, (std::vector<std::string>{"get 4", "register 1 7 2", "unregister r", "transient r",
                                                        "untransient null", "detach"}));
    EXPECT_EQ(registry.last, e.get());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.begin()->second, 4);
}

// What a plain node answers for the box's style members; the visibility comes from the paint argument.
TEST_F(H5ElementTest, StyleMembersOfAPlainNode) {
    ObjectPtr<H5Element> e(new H5Element(nullptr, false));
    EXPECT_EQ(e->getCursor(), nullptr);
    EXPECT_EQ(e->getFont(), nullptr);
    EXPECT_EQ(e->getBackground(true), nullptr);
    EXPECT_EQ(e->getBackground(false), nullptr);
    // A fresh argument starts at pass 1, with paintAll off and an inherited visibility of visible;
    // painting code that sets nothing relies on these values.
    H5Element::ElementPaintArg arg;
    EXPECT_EQ(arg.pass, 1);
    EXPECT_FALSE(arg.paintAll);
    EXPECT_EQ(e->getVisibilityFast(&arg), visibility_visible);
    for (visibility v : {visibility_visible, visibility_hidden, visibility_collapse}) {
        arg.inheritedVisibility = v;
        EXPECT_EQ(e->getVisibilityFast(&arg), v);
    }
    // Without an argument there is nothing to take the visibility from, so the answer is inherit
    // rather than a definite state.
    EXPECT_EQ(e->getVisibilityFast(nullptr), visibility_inherit);
}

// The document's mask keeps the node's bit 0x1 and adds 0x4000000. Both answer node type 1, so
// getType tells a document from an element while getNodeType does not.
TEST_F(H5ElementTest, TypeBitsAndNodeType) {
    ObjectPtr<H5Element> e(new H5Element(nullptr, false));
    ObjectPtr<H5Document> doc(new H5Document());
    EXPECT_EQ(e->getType(), 0x1u);
    EXPECT_EQ(doc->getType(), 0x4000001u);
    EXPECT_EQ(e->getNodeType(), 1);
    EXPECT_EQ(doc->getNodeType(), 1);
    EXPECT_STREQ(e->getTagName().c_str(), "H5Element");
    EXPECT_STREQ(e->SCRIPT_typename(), "H5Element");
    EXPECT_STREQ(doc->SCRIPT_typename(), "H5Document");
}

// Without style a plain node has display none and is hidden, which is why the geometry tests use a
// subclass that overrides both. The debug path joins source, line, tag and event; a null event
// leaves out that last pair instead of writing an empty one.
TEST_F(H5ElementTest, PlainNodeDefaults) {
    ObjectPtr<H5Element> e(new H5Element(nullptr, false));
    EXPECT_FALSE(e->onClick(nullptr, 0, 0));
    EXPECT_EQ(e->getDisplay(), display_none);
    EXPECT_EQ(e->getVisibility(false), visibility_hidden);
    EXPECT_FALSE(e->getNextSibling().isValid());
    e->setSourceInfo("page.html", 7);
    EXPECT_STREQ(e->getDebugPath("click").c_str(), "page.html?line=7&tag=H5Element&event=click");
    EXPECT_STREQ(e->getDebugPath(nullptr).c_str(), "page.html?line=7&tag=H5Element");
}

// The result of update says whether a repaint was pending, not whether any work was done: a new
// node needs an update, yet its first update returns false. The call also uses up the repaint
// flag, so the second call after raising it returns false again.
TEST_F(H5ElementTest, UpdateReportsARepaintOnce) {
    ObjectPtr<H5Element> e(new H5Element(nullptr, false));
    EXPECT_TRUE(e->hasFlag(H5Element::kFlagNeedUpdate));
    EXPECT_FALSE(e->update(0));
    e->setFlag(H5Element::kFlagNeedRepaint, true);
    EXPECT_TRUE(e->update(0));
    EXPECT_FALSE(e->update(0));
    // Layout styles: the base raises the initialisation stage to 2 and clears the bit.
    e->setDirty(element_dirty_layout_styles);
    EXPECT_TRUE(e->isDirty(element_dirty_layout_styles));
    e->update(0);
    EXPECT_FALSE(e->isDirty(element_dirty_layout_styles));
    EXPECT_EQ(e->getInitStage(), 2);
    // Takes the initialisation stage from the 2 reached by update on to 4.
    e->init();
    EXPECT_EQ(e->getInitStage(), 4);
}

// setDirty climbs to the root, so that a walk from the top finds the dirty node. setDirtyPassdown
// with false marks no ancestor, so its caller must see to it that the node is reached.
TEST_F(H5ElementTest, NeedUpdateMarksEveryAncestor) {
    ObjectPtr<TestBox> a(new TestBox()), b(new TestBox()), c(new TestBox());
    a->appendChild(b);
    b->appendChild(c);
    // New nodes start with the update flag raised. These three updates clear it, as otherwise the
    // checks on a and b would pass without setDirty doing anything.
    a->update(0);
    b->update(0);
    c->update(0);
    c->setDirty(element_dirty_render_styles);
    EXPECT_TRUE(a->hasFlag(H5Element::kFlagNeedUpdate));
    EXPECT_TRUE(b->hasFlag(H5Element::kFlagNeedUpdate));
    a->update(0);
    b->update(0);
    c->setDirtyPassdown(element_dirty_render_styles, false);
    EXPECT_FALSE(b->hasFlag(H5Element::kFlagNeedUpdate));
}

TEST_F(H5ElementTest, TreeLinks) {
    ObjectPtr<TestBox> parent(new TestBox());
    ObjectPtr<TestBox> first(new TestBox()), last(new TestBox());
    parent->appendChild(first);
    parent->appendChild(last);
    EXPECT_EQ(first->getNextSibling().get(), last.get());
    EXPECT_FALSE(last->getNextSibling().isValid());
    // The question is whether the argument lies above the node it is asked on, not the other way
    // round.
    EXPECT_TRUE(last->isAncestor(parent));
    EXPECT_FALSE(parent->isAncestor(last));
    EXPECT_EQ(first->getParent().get(), parent.get());
    // reachable: only under an html element.
    EXPECT_FALSE(first->reachable());
}

// The counters are shared by all nodes of the process, so the test compares with the values read
// at the start instead of fixed numbers.
TEST_F(H5ElementTest, CountersCountLiveAndCreatedInstances) {
    const int live = H5Element::sCounter.live.load();
    const int created = H5Element::sCounter.created.load();
    {
        // The inner scope destroys the vector, and with it the nodes, before the next check. The
        // live count then falls back, while the created count keeps its 10000 more.
        std::vector<ObjectPtr<H5Element>> many;
        // Alternating the layout argument has both kinds of node counted.
        for (int i = 0; i < 10000; ++i)
            many.push_back(new H5Element(nullptr, i % 2 == 0));
        EXPECT_EQ(H5Element::sCounter.live.load(), live + 10000);
    }
    EXPECT_EQ(H5Element::sCounter.live.load(), live);
    EXPECT_EQ(H5Element::sCounter.created.load(), created + 10000);
}

// ---- geometry ----

TEST_F(H5ElementTest, ToClientSpaceThroughParentAndTranslation) {
    // The child's origin is the sum of the parent's place, its own place and its translation: 5 +
    // 0 + 10 = 15 across and 5 + 0 + 20 = 25 down. The point (20, 30) therefore becomes (5, 5),
    // and the bounding box starts at (15, 25) with its width unchanged.
    ObjectPtr<TestBox> parent(new TestBox()), child(new TestBox());
    parent->appendChild(child);
    parent->setLayoutRectangle(rect(5, 5, 100, 100));
    child->setLayoutRectangle(rect(0, 0, 50, 50));
    child->transform.tx = 10;
    child->transform.ty = 20;
    int x = 20, y = 30;
    child->toClientSpace(x, y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 5);
    const position& box = child->getBoundingBox();
    EXPECT_FLOAT_EQ(box.x, 15);
    EXPECT_FLOAT_EQ(box.y, 25);
    EXPECT_FLOAT_EQ(box.width, 50);
}

TEST_F(H5ElementTest, ToClientSpaceTruncatesTowardZero) {
    ObjectPtr<TestBox> e(new TestBox());
    e->setLayoutRectangle(rect(0, 0, 10, 10));
    e->transform.a = 4; // x scaled by 4: -3 maps to -0.75
    e->transform.d = 4;
    int x = -3, y = 6;
    // The inverse gives -0.75 and 1.5. Cutting toward zero makes 0 and 1; rounding down would turn
    // the first into -1, and rounding to nearest would turn the second into 2.
    e->toClientSpace(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 1);
}

TEST_F(H5ElementTest, PointInsideEdgesAndZeroSize) {
    ObjectPtr<TestBox> e(new TestBox());
    e->setLayoutRectangle(rect(10, 10, 20, 10));
    struct Case {
        int x, y;
        bool inside;
    };
    // The far edges belong to the box: with x 10 and width 20 the column 30 still hits and 31 does
    // not, and with y 10 and height 10 the row 20 hits and 21 does not.
    const Case kCases[] = {{10, 10, true}, {30, 20, true}, {31, 20, false}, {9, 15, false}, {20, 21, false}};
    for (const auto& c : kCases)
        EXPECT_EQ(e->isPointInside(c.x, c.y), c.inside) << c.x << "," << c.y;
    // Asked again because the table ended with a miss; the point read next must belong to this
    // hit. It is kept in the element's own space, so (30, 20) less the origin (10, 10) gives (20,
    // 10).
    EXPECT_TRUE(e->isPointInside(30, 20));
    EXPECT_FLOAT_EQ(e->getLastHitPoint().x, 20);
    EXPECT_FLOAT_EQ(e->getLastHitPoint().y, 10);

    ObjectPtr<TestBox> empty(new TestBox());
    empty->setLayoutRectangle(rect(0, 0, 0, 0));
    // Since edges are inclusive, a box of zero size would still contain its own corner; an empty
    // size has to be ruled out separately.
    EXPECT_FALSE(empty->isPointInside(0, 0));
    // Hidden nodes, nodes without a layout node and nodes without a box are never hit.
    e->setFlag(H5Element::kFlagHidden, true);
    EXPECT_FALSE(e->isPointInside(15, 15));
    ObjectPtr<TestBox> noLayout(new TestBox(nullptr, false));
    noLayout->setLayoutRectangle(rect(0, 0, 10, 10));
    EXPECT_FALSE(noLayout->isPointInside(5, 5));
    ObjectPtr<H5Element> plain(new H5Element(nullptr, true));
    plain->setLayoutRectangle(rect(0, 0, 10, 10));
    EXPECT_FALSE(plain->isPointInside(5, 5));
}

// With both scale factors at 0 the determinant is 0 and no inverse exists. The inverse is then a
// matrix of zeros, so each point lands on (0, 0) instead of becoming infinite or NaN, which could
// not be turned into an int.
TEST_F(H5ElementTest, SingularMatrixMapsEveryPointToTheOrigin) {
    ObjectPtr<TestBox> e(new TestBox());
    e->setLayoutRectangle(rect(3, 4, 10, 10));
    e->transform.a = 0;
    e->transform.d = 0;
    for (auto [px, py] : {std::pair{0, 0}, std::pair{100, -50}, std::pair{7, 7}}) {
        int x = px, y = py;
        e->toClientSpace(x, y);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
    }
    const matrix& inv = e->getGlobalMatrixInverse();
    EXPECT_EQ(inv.a, 0.0f);
    EXPECT_EQ(inv.tx, 0.0f);
}

// The local matrix and the global inverse are kept only once asked for; from then on they follow every change, a
// transform set and cleared again included, and hit tests answer the same before and after.
TEST_F(H5ElementTest, LocalAndInverseMatricesFollowChangesOnceAskedFor) {
    ObjectPtr<TestBox> parent(new TestBox()), e(new TestBox());
    parent->appendChild(e);
    parent->setLayoutRectangle(rect(100, 0, 400, 400));
    e->setLayoutRectangle(rect(10, 20, 50, 50));
    int x = 130, y = 40;
    // The global origin is 100 + 10 = 110 across and 0 + 20 = 20 down, so (130, 40) becomes (20,
    // 20). This runs before the local or inverse matrix is requested, so the test covers the path
    // without them.
    e->toClientSpace(x, y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 20);

    e->transform.a = 2.0f;
    e->transform.d = 2.0f;
    e->matrixDirty(false);
    EXPECT_FLOAT_EQ(e->getLocalMatrix().a, 2.0f);
    EXPECT_FLOAT_EQ(e->getLocalMatrix().tx, 10.0f);
    EXPECT_FLOAT_EQ(e->getGlobalMatrixInverse().a, 0.5f);
    // Undoing a scale of 2 around an origin of 110 halves the coordinate and subtracts 110 / 2 =
    // 55. The point x = 200 thus maps to 200 * 0.5 - 55 = 45, still inside the width of 50.
    EXPECT_FLOAT_EQ(e->getGlobalMatrixInverse().tx, -55.0f);
    EXPECT_TRUE(e->isPointInside(200, 110));
    EXPECT_FLOAT_EQ(e->getLastHitPoint().x, 45.0f);

    e->transform = matrix();
    e->matrixDirty(false);
    // Two changes come before the next query, the cleared transform and the moved box, and both
    // must show. The new origin is 100 + 12 = 112, so the inverse shifts by -112 and x = 130
    // becomes 18. The point x = 200 now maps to 88 and misses.
    e->setLayoutRectangle(rect(12, 20, 50, 50));
    const matrix& local = e->getLocalMatrix();
    EXPECT_FLOAT_EQ(local.a, 1.0f);
    EXPECT_FLOAT_EQ(local.tx, 12.0f);
    const matrix& inverse = e->getGlobalMatrixInverse();
    EXPECT_FLOAT_EQ(inverse.a, 1.0f);
    EXPECT_FLOAT_EQ(inverse.tx, -112.0f);
    EXPECT_FLOAT_EQ(inverse.ty, -20.0f);
    x = 130, y = 40;
    e->toClientSpace(x, y);
    EXPECT_EQ(x, 18);
    EXPECT_EQ(y, 20);
    EXPECT_FALSE(e->isPointInside(200, 110));
}

TEST_F(H5ElementTest, MatricesStayValidForAnEqualRectangleAndSmallChanges) {
    ObjectPtr<TestBox> e(new TestBox());
    e->setLayoutRectangle(rect(1, 2, 3, 4));
    // Called for its effect: computing the matrix raises kFlagMatrixValid, which the next check
    // needs.
    e->getGlobalMatrix();
    EXPECT_TRUE(e->hasFlag(H5Element::kFlagMatrixValid));
    e->setLayoutRectangle(rect(1, 2, 3, 4));
    EXPECT_TRUE(e->hasFlag(H5Element::kFlagMatrixValid));
    const int calls = e->matrixDirtyCalls;
    // A change below 2^-23 keeps the stored global matrix and does not pass dirtiness down.
    e->transform.a = 1.0f + 5e-8f;
    e->matrixDirty(false);
    // Read after the explicit call, which accounts for the one extra count expected below. If the
    // query that follows dirtied the node again, the number would move past this.
    const int afterOwn = e->matrixDirtyCalls;
    e->getGlobalMatrix();
    EXPECT_EQ(e->matrixDirtyCalls, afterOwn);
    EXPECT_EQ(afterOwn, calls + 1);
    // A NaN rectangle counts as a change.
    position nan = rect(1, 2, 3, 4);
    // NaN is unequal to everything, itself included, so the width cannot pass as unchanged and the
    // matrix has to be recomputed.
    nan.width = std::nanf("");
    e->setLayoutRectangle(nan);
    EXPECT_FALSE(e->hasFlag(H5Element::kFlagMatrixValid));
}

// Were the parent counted, the origin would be (55, 56); a fixed child keeps its own (5, 6). The
// flag is set before the first matrix query, so no matrixDirty call is needed.
TEST_F(H5ElementTest, FixedElementIgnoresItsParent) {
    ObjectPtr<TestBox> parent(new TestBox()), child(new TestBox());
    parent->appendChild(child);
    parent->setLayoutRectangle(rect(50, 50, 100, 100));
    child->setLayoutRectangle(rect(5, 6, 10, 10));
    child->fixed = true;
    const matrix& g = child->getGlobalMatrix();
    EXPECT_FLOAT_EQ(g.tx, 5);
    EXPECT_FLOAT_EQ(g.ty, 6);
}

// Without a clip condition no point is outside the clip, not even one far beyond the parent. The
// clip rectangle is still available and takes the parent's size, as the child has no rectangle of
// its own here.
TEST_F(H5ElementTest, ClipDefaults) {
    ObjectPtr<TestBox> parent(new TestBox()), child(new TestBox());
    parent->appendChild(child);
    parent->setLayoutRectangle(rect(0, 0, 30, 40));
    EXPECT_FALSE(child->isClipCondition());
    EXPECT_FALSE(child->isPointOutClip(1000, 1000));
    position r = child->getClipRectangle();
    EXPECT_FLOAT_EQ(r.width, 30);
    EXPECT_FLOAT_EQ(r.height, 40);
}

// ---- focus through the document ----

TEST_F(H5ElementTest, FocusMovesThroughTheDocument) {
    ObjectPtr<H5Document> doc(new H5Document());
    ObjectPtr<TestBox> a(new TestBox(doc)), b(new TestBox(doc));
    a->focus();
    EXPECT_EQ(doc->getFocusedElement().get(), a.get());
    b->focus();
    EXPECT_EQ(doc->getFocusedElement().get(), b.get());
    EXPECT_EQ(a->pseudo, (std::vector<std::string>{"focus-within+", "focus+", "focus-", "focus-within-"}));
    a->blur(); // not focused: nothing
    EXPECT_EQ(doc->getFocusedElement().get(), b.get());
    b->blur();
    EXPECT_FALSE(doc->getFocusedElement().isValid());
    EXPECT_EQ(b->pseudo, (std::vector<std::string>{"focus-within+", "focus+", "focus-", "focus-within-"}));
}

// ---- units ----

TEST_F(H5ElementTest, DocumentConvertsLengths) {
    ObjectPtr<H5Document> doc(new H5Document());
    doc->getMediaFeatures().width = 400;
    doc->getMediaFeatures().height = 200;
    struct Case {
        const char* text;
        // font is the base for em and reference the base for percentages, so 2em at 15 is 30 and
        // 50% of 300 is 150. px is the expected whole number.
        int font, reference, px;
        // Tells whether the conversion rewrites the length itself to pixels. A percentage is left
        // alone, because its result depends on the reference given with each call.
        bool becomesPx;
    };
    // An inch is 72 pixels here, so 12pt is 12 and 10mm is 10 / 25.4 * 72 = 28.3, cut to 28. With
    // a 400 by 200 viewport, 10vw is 40 and 10vmin takes the smaller side and gives 20. A huge
    // length stops at kMaxLengthPx instead of overflowing.
    const Case kCases[] = {
        {"2em", 15, 0, 30, true},     {"50%", 16, 0, 0, false},
        {"50%", 16, 300, 150, false}, {"1in", 16, 0, 72, true},
        {"10mm", 16, 0, 28, true},    {"12pt", 16, 0, 12, true},
        {"10vw", 16, 0, 40, true},    {"10vmin", 16, 0, 20, true},
        {"7.9px", 16, 0, 7, false},   {"1000000000em", 16, 0, H5Document::kMaxLengthPx, true},
    };
    for (const auto& c : kCases) {
        H5CssLength length;
        H5CssLength::create(length, c.text);
        EXPECT_EQ(doc->cvtUnits(length, c.font, c.reference), c.px) << c.text;
        EXPECT_EQ(length.unit() == H5CssLength::kUnitPx,
                  c.becomesPx || std::string(c.text).find("px") != std::string::npos)
            << c.text;
        // The length now holds pixels, so converting it again must not apply the factor a second
        // time.
        if (c.becomesPx) {
            EXPECT_EQ(doc->cvtUnits(length, c.font, c.reference), c.px) << c.text << " twice";
        }
    }
    // This overload takes no reference, so a percentage comes back as 0 with the flag raised. The
    // caller has to check the flag to tell it from a real zero.
    bool percent = false;
    EXPECT_EQ(doc->cvtUnits(stringT("25%"), 16, &percent), 0);
    EXPECT_TRUE(percent);
}

// ---- events ----

TEST_F(H5ElementTest, EventPointRule) {
    ObjectPtr<TestBox> e(new TestBox());
    e->setLayoutRectangle(rect(0, 0, 100, 100));
    e->transform.tx = 5;
    e->transform.ty = 5;
    // The client point stays as given, and the offset is the same point in the target's space:
    // (10, 20) less the translation (5, 5) gives (5, 15).
    ObjectPtr<ElementEvent> ev(new ElementEvent(e, "click", 10, 20));
    EXPECT_EQ(ev->getClientX(), 10);
    EXPECT_EQ(ev->getClientY(), 20);
    EXPECT_EQ(ev->getOffsetX(), 5);
    EXPECT_EQ(ev->getOffsetY(), 15);
    // The point (0, 0) is not mapped, or the offsets would be -5. The values are joined by a
    // bitwise or, which is 0 only if all four are.
    ObjectPtr<ElementEvent> zero(new ElementEvent(e, "click", 0, 0));
    EXPECT_EQ(zero->getClientX() | zero->getClientY() | zero->getOffsetX() | zero->getOffsetY(), 0);
    // A gone target keeps the offsets.
    ObjectPtr<ElementEvent> later(new ElementEvent(e, "click", 10, 20));
    EXPECT_EQ(later->getTarget().get(), static_cast<EventTarget*>(e.get()));
    // Three events still refer to the element, yet this releases it: an event does not own its
    // target. With no matrix left to map by, calcOffset moves the client point to 50 and leaves
    // the offset at 5.
    e = nullptr;
    later->calcOffset(50, 60);
    EXPECT_EQ(later->getClientX(), 50);
    EXPECT_EQ(later->getOffsetX(), 5);
    EXPECT_FALSE(later->getTarget().isValid());
    EXPECT_FALSE(later->getCurrentTarget().isValid());
}

TEST_F(H5ElementTest, EventFlags) {
    // A null type name is taken as an empty one.
    ObjectPtr<ElementEvent> ev(new ElementEvent(nullptr, nullptr));
    EXPECT_STREQ(ev->getType().c_str(), "");
    ev->initEvent("x", true, false);
    EXPECT_FALSE(ev->isPropagationStopped());
    EXPECT_FALSE(ev->isDefaultPrevented());
    // The second argument sets bubbling and the third whether the event can be cancelled;
    // preventDefault has an effect only with the latter on.
    ev->initEvent("x", false, true);
    EXPECT_FALSE(ev->isPropagationStopped());
    EXPECT_FALSE(ev->isDefaultPrevented());
    EXPECT_FALSE(ev->getBubbles());
    EXPECT_TRUE(ev->getCancelable());
    ev->preventDefault();
    ev->stopPropagation();
    EXPECT_TRUE(ev->isDefaultPrevented());
    // initEvent starts the event afresh; one that cannot be cancelled ignores preventDefault.
    ev->initEvent("x", false, false);
    EXPECT_FALSE(ev->isPropagationStopped());
    ev->preventDefault();
    EXPECT_FALSE(ev->isDefaultPrevented());
    EXPECT_STREQ(ev->getType().c_str(), "x");
    ev->setCancelBubble(false);
    EXPECT_FALSE(ev->getCancelBubble());
    // cancelBubble is another way to stop propagation, so setting it shows in
    // isPropagationStopped.
    ev->setCancelBubble(true);
    EXPECT_TRUE(ev->isPropagationStopped());
}

TEST_F(H5ElementTest, EventClasses) {
    ObjectPtr<DomRect> r = DomRect::create(position{10, 20, 30, 40});
    EXPECT_FLOAT_EQ(r->getRight(), 40);
    EXPECT_FLOAT_EQ(r->getBottom(), 60);
    EXPECT_FLOAT_EQ(r->getLeft(), 10);
    EXPECT_FLOAT_EQ(r->getTop(), 20);

    struct Case {
        uint8_t modifiers;
        bool alt, control;
    };
    // Either of the bits 0x01 and 0x02 means alt, and any of 0x04, 0x08, 0x40 and 0x80 means
    // control. The value 0x30 holds the two remaining bits and must raise neither.
    const Case kCases[] = {{0x01, true, false}, {0x02, true, false}, {0x04, false, true},  {0x08, false, true},
                           {0x40, false, true}, {0x80, false, true}, {0x30, false, false}, {0x00, false, false}};
    for (const auto& c : kCases) {
        ObjectPtr<KeyboardEvent> k(new KeyboardEvent(nullptr, "keydown", 65, c.modifiers));
        EXPECT_EQ(k->isAlt(), c.alt) << int(c.modifiers);
        EXPECT_EQ(k->isControl(), c.control) << int(c.modifiers);
    }

    // The property name comes before the event type here, whereas the drag event below takes its
    // type first. Both are strings, so swapping them would still compile.
    ObjectPtr<TransitionEvent> t(new TransitionEvent(nullptr, "opacity", "transitionend"));
    EXPECT_STREQ(t->getType().c_str(), "transitionend");
    EXPECT_STREQ(t->getName().c_str(), "opacity");
    EXPECT_STREQ(t->SCRIPT_typename(), "TransitionEvent");

    ObjectPtr<H5Element> dragged(new H5Element(nullptr, false));
    ObjectPtr<MouseDragEvent> d(new MouseDragEvent("drop", nullptr, 0, 0, dragged));
    EXPECT_EQ(d->getDragged().get(), dragged.get());
    // The drag event does not keep the dragged element alive; once the last handle goes, it
    // answers null instead of a stale pointer.
    dragged = nullptr;
    EXPECT_EQ(d->getDragged().get(), nullptr);
}

TEST_F(H5ElementTest, MessageResultReachesAWaitingSender) {
    ObjectPtr<AsyncMessage> msg(new AsyncMessage());
    ObjectPtr<WindowMessageEvent> ev(new WindowMessageEvent(nullptr, stringT("hi"), 3, msg));
    ev->setResult(stringT("one"));
    ev->setResult(stringT("two"));
    // The sender reads the reply once the semaphore is posted: only the first answer goes, posted once.
    EXPECT_TRUE(msg->mSemaphore.wait(0));
    // The wait before this one used up the only post, so a zero timeout now fails at once. A
    // second post would leave the semaphore raised with no sender waiting for it.
    EXPECT_FALSE(msg->mSemaphore.wait(0));
    EXPECT_EQ(msg->mAnswered.load(), 1);
    EXPECT_STREQ(msg->mReply.c_str(), "one");
    // The event does not own the message, so a sender may give up and drop it while the event is
    // still being handled.
    msg = nullptr;
    ev->setResult(stringT("gone")); // the sender is gone: nothing
    EXPECT_EQ(ev->getSourceId(), 3);
}

} // namespace
