// The structural elements: type bits and layout nodes, the head and title outside the frame, the title's single
// text child and its hooks, meta data, comments, div alignment, anchors and the body's unload.
#include "../support/ElementTestSupport.h"

#include <typeinfo>

#include "core/html/dom/H5ElementComment.h"
#include "core/html/elements/H5ElementAnchor.h"
#include "core/html/elements/H5ElementDiv.h"
#include "core/html/elements/H5ElementMeta.h"
#include "core/html/elements/H5ElementTextField.h"
#include "core/html/elements/H5ElementTitle.h"
#include "core/html/style/H5StyleSheet.h"

using namespace tovri;
using namespace elementtest;

namespace {

// A box that counts the frame's calls.
class CountingBox : public H5ElementTag {
public:
    explicit CountingBox(H5Document* doc) : H5ElementTag(doc, true, true) {}
    bool update(float dt) override {
        // The call is counted and then handed to the base, whose result is returned, so the box
        // goes through the frame like an ordinary one. The same holds for animate().
        ++updates;
        return H5ElementTag::update(dt);
    }
    bool animate(double now) override {
        ++animations;
        return H5ElementTag::animate(now);
    }
    int updates = 0;
    int animations = 0;
};

struct StructuralTest : PageFixture {};

TEST_F(StructuralTest, TypeBitsLayoutNodesAndScriptNames) {
    ObjectPtr<H5Document> doc(new H5Document());
    struct Case {
        const char* name;
        // The table owns its elements, so they stay alive through the loop and the checks after
        // it.
        ObjectPtr<H5Element> element;
        uint32_t type;
        bool layoutNode;
        const char* scriptName;
    };
    // The type is compared whole, so one bit too many fails as surely as one missing. Every row
    // has bit 0x1, the rows scripted as H5ElementTag have 0x3, and the div and the text field have
    // 0x7. For example, 0x23 for html is 0x20 on top of 0x3.
    const Case kCases[] = {
        {"html", new H5ElementHtml(doc.get()), 0x23, true, "H5ElementTag"},
        {"head", new H5ElementHead(doc.get()), 0x43, true, "H5ElementTag"},
        {"body", new H5ElementBody(doc.get()), 0x13, true, "H5ElementTag"},
        {"title", new H5ElementTitle(doc.get()), 0x2000003, false, "H5ElementTag"},
        {"meta", new H5ElementMeta(doc.get()), 0x80001, true, "H5Element"},
        {"comment", new H5ElementComment("c", doc.get()), 0x8001, false, "H5ElementComment"},
        {"div", new H5ElementDiv(doc.get()), 0x7, true, "H5ElementDiv"},
        {"text", new H5ElementTextField(doc.get()), 0x100007, true, "H5ElementTextField"},
        {"a", new H5ElementAnchor(doc.get()), 0x3, true, "H5ElementTag"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.element->getType(), c.type) << c.name;
        EXPECT_EQ(c.element->getLayout() != nullptr, c.layoutNode) << c.name;
        EXPECT_STREQ(c.element->SCRIPT_typename(), c.scriptName) << c.name;
    }
    // The indexes are positions in the table, 5 for the comment and 6 for the div, so a row added
    // above them shifts both. The values 8 and 1 are the DOM's node types for comments and
    // elements.
    EXPECT_EQ(kCases[5].element->getNodeType(), 8);
    EXPECT_EQ(kCases[6].element->getNodeType(), 1);
}

TEST_F(StructuralTest, NothingInsideTheHeadOrATitleTakesPartInTheFrame) {
    CountingBox* inHead = nullptr;
    CountingBox* inTitle = nullptr;
    CountingBox* inBody = nullptr;
    H5Document* doc = open(4501, [&](H5Document* d, H5ElementTag* head, H5ElementTag* body) {
        // These references end with the callback. From then on the tree keeps the boxes alive, and
        // the raw pointers outside are good only while the boxes stay in it.
        ObjectPtr<CountingBox> a(new CountingBox(d)), b(new CountingBox(d)), c(new CountingBox(d));
        ObjectPtr<H5ElementTitle> title(new H5ElementTitle(d));
        head->appendChild(a.get());
        body->appendChild(title.get());
        // A title takes text nodes only: the box goes in directly for the test.
        title->H5ElementTag::appendChild(b.get());
        body->appendChild(c.get());
        inHead = a.get();
        inTitle = b.get();
        inBody = c.get();
    });
    ASSERT_NE(doc, nullptr);
    // Every box asks for an update, so a count of zero means that the frame never reached it and
    // not that it had nothing to do.
    for (CountingBox* box : {inHead, inTitle, inBody})
        box->needUpdate(true);
    doc->update(0.016f);
    EXPECT_EQ(inHead->updates, 0);
    EXPECT_EQ(inTitle->updates, 0);
    EXPECT_EQ(inBody->updates, 1);
    EXPECT_GE(inBody->animations, 1);
    EXPECT_EQ(inHead->animations, 0);
    EXPECT_EQ(inTitle->animations, 0);
}

TEST_F(StructuralTest, HeadGetsNoRulesFromTheDocumentSheet) {
    CountingBox* inHead = nullptr;
    CountingBox* inBody = nullptr;
    H5Document* doc = open(4502, [&](H5Document* d, H5ElementTag* head, H5ElementTag* body) {
        ObjectPtr<CountingBox> a(new CountingBox(d)), b(new CountingBox(d));
        // Both boxes carry the class that the rule selects, so their place in the tree is the only
        // thing that can make the results differ.
        a->setClassName("x");
        b->setClassName("x");
        head->appendChild(a.get());
        body->appendChild(b.get());
        inHead = a.get();
        inBody = b.get();
    });
    ObjectPtr<H5MediaQueryList> none;
    // The order matters to the check: the rule is parsed into the document's sheet, the selectors
    // are sorted, and only then is the sheet applied from the root down.
    doc->getDocStyleSheet().parseStyleSheet(".x{color:red}", "", doc, none);
    doc->getDocStyleSheet().sortSelectors();
    doc->getRoot()->applyStyleSheet(doc->getDocStyleSheet());
    EXPECT_TRUE(inHead->getMatchedRules().empty());
    EXPECT_EQ(inBody->getMatchedRules().size(), 1u);
}

TEST_F(StructuralTest, TitleTakesOneTextNodeAndReportsItToTheHooks) {
    H5Document* doc = open(4503, nullptr);
    std::vector<std::string> titles;
    window->sigOnTitle.add([&](const stringT& t) { titles.emplace_back(t.c_str()); });
    // The second hook marks its entries with "2:", so the list shows that both hooks ran and that
    // they ran in the order they were added.
    window->sigOnTitle.add([&](const stringT& t) { titles.push_back(std::string("2:") + t.c_str()); });
    ObjectPtr<H5ElementTitle> title(new H5ElementTitle(doc));
    ObjectPtr<H5ElementDiv> div(new H5ElementDiv(doc));
    // A result of 0 means refused. The div must also be left without a parent, so a refusal leaves
    // no half-made link.
    EXPECT_EQ(title->appendChild(div.get()), 0);
    EXPECT_EQ(div->getParent().get(), nullptr);
    ObjectPtr<H5ElementText> first(new H5ElementText("Hello", doc));
    ObjectPtr<H5ElementText> second(new H5ElementText("Again", doc));
    EXPECT_NE(title->appendChild(first.get()), 0);
    // This is a text node too, but the title already has its one child. The refusal reports
    // nothing, so the list below holds one entry for each hook.
    EXPECT_EQ(title->appendChild(second.get()), 0);
    EXPECT_EQ(title->getChildrenCount(), 1);
    EXPECT_EQ(titles, (std::vector<std::string>{"Hello", "2:Hello"}));
    // Removing what is not its text, or a div, is refused and reports nothing.
    EXPECT_EQ(title->removeChild(second.get()), 0);
    EXPECT_EQ(title->removeChild(div.get()), 0);
    EXPECT_EQ(titles.size(), 2u);
    // Taking the text out reports an empty title to both hooks, and the list grows from 2 entries
    // to 4. Removing the same node again below is refused and leaves it at 4.
    EXPECT_NE(title->removeChild(first.get()), 0);
    EXPECT_EQ(title->getChildrenCount(), 0);
    EXPECT_EQ(titles, (std::vector<std::string>{"Hello", "2:Hello", "", "2:"}));
    EXPECT_EQ(title->removeChild(first.get()), 0);
    EXPECT_EQ(titles.size(), 4u);
}

// Every title change the document makes is told to the hooks: a new title, a replaced text, a title made outside
// the tree.
TEST_F(StructuralTest, DocumentTitleChangesReachTheHooks) {
    H5Document* doc = open(4514, nullptr);
    std::vector<std::string> titles;
    window->sigOnTitle.add([&](const stringT& t) { titles.emplace_back(t.c_str()); });
    doc->setTitle("made");
    // Replacing the text is told as one change. No empty title comes between "made" and "changed",
    // although removing a title's text by hand does report one.
    doc->setTitle("changed");
    EXPECT_EQ(doc->getTitle(), "changed");
    EXPECT_EQ(titles, (std::vector<std::string>{"made", "changed"}));
    ObjectPtr<H5Element> title = doc->getTitleElement();
    ASSERT_TRUE(title);
    // The new text takes the place of the old one and is not added beside it.
    EXPECT_EQ(title->getChildrenCount(), 1);
}

TEST_F(StructuralTest, MetaAttributesGoToTheDocumentMap) {
    ObjectPtr<H5Document> doc(new H5Document());
    ObjectPtr<H5ElementMeta> a(new H5ElementMeta(doc.get())), b(new H5ElementMeta(doc.get()));
    a->setAttr("flex", "default");
    a->setAttr("viewport", "width=device-width");
    // The map belongs to the document and not to the element, so the later "flex" from another
    // meta overwrites "default", while "viewport" from the first one stays. A name that was never
    // set reads as an empty string and not as null.
    b->setAttr("flex", "yoga");
    EXPECT_STREQ(doc->getMeta("flex"), "yoga");
    EXPECT_STREQ(doc->getMeta("viewport"), "width=device-width");
    EXPECT_STREQ(doc->getMeta("missing"), "");
}

TEST_F(StructuralTest, CommentTextAppendsAndTheNodeIsHidden) {
    ObjectPtr<H5Document> doc(new H5Document());
    // A null text is accepted and reads back as an empty string.
    ObjectPtr<H5ElementComment> empty(new H5ElementComment(nullptr, doc.get()));
    EXPECT_STREQ(empty->getText().c_str(), "");
    EXPECT_TRUE(empty->hasFlag(H5Element::kFlagHidden));
    ObjectPtr<H5ElementComment> c(new H5ElementComment("b", doc.get()));
    // setData() adds to the text instead of replacing it: "b" and then "a" give "ba", and the null
    // that follows adds nothing.
    c->setData("a");
    c->setData(nullptr);
    EXPECT_STREQ(c->getText().c_str(), "ba");
}

TEST_F(StructuralTest, CreateCommentMakesAHiddenCommentNodeOfTheDocument) {
    ObjectPtr<H5Document> doc(new H5Document());
    ObjectPtr<H5Element> c = doc->createComment("note");
    ASSERT_TRUE(c);
    // Compares the exact dynamic type, so neither the base class nor a class derived from the
    // comment would pass.
    EXPECT_EQ(typeid(*c), typeid(H5ElementComment));
    EXPECT_STREQ(c->getText().c_str(), "note");
    EXPECT_EQ(c->getNodeType(), 8);
    EXPECT_EQ(c->getDocument().get(), doc.get());
    EXPECT_TRUE(c->hasFlag(H5Element::kFlagHidden));
    EXPECT_STREQ(doc->createComment(nullptr)->getText().c_str(), "");
}

TEST_F(StructuralTest, DivAlignBecomesTextAlign) {
    ObjectPtr<H5Document> doc(new H5Document());
    ObjectPtr<H5ElementDiv> aligned(new H5ElementDiv(doc.get())), plain(new H5ElementDiv(doc.get()));
    aligned->setAttr("align", "center");
    // The attribute is turned into a style rule by parseAttributes(), which the test calls by hand
    // after setting it. The div without an align gets no text-align at all: its value is null, not
    // an empty string.
    aligned->parseAttributes();
    plain->parseAttributes();
    EXPECT_STREQ(aligned->getRuleStyle().getValue(NameString("text-align")), "center");
    EXPECT_EQ(plain->getRuleStyle().getValue(NameString("text-align")), nullptr);
}

TEST_F(StructuralTest, AnchorIsALinkOnceAndShowsThePointer) {
    ObjectPtr<H5Document> doc(new H5Document());
    ObjectPtr<H5ElementAnchor> a(new H5ElementAnchor(doc.get()));
    EXPECT_STREQ(a->attributeStyle()->getValue(NameString("cursor")), "pointer");
    // Not the author's inline style: replacing or removing that keeps the pointer.
    a->setAttr("style", "color: red");
    a->setAttr("style", nullptr);
    EXPECT_STREQ(a->readRuleStyle().getValue(NameString("cursor")), "pointer");
    EXPECT_EQ(a->readRuleStyle().getValue(NameString("color")), nullptr);
    // The sheet has no rules, so the pseudo class seen below can only come from the anchor's own
    // work in applyStyleSheet().
    H5StyleSheet sheet;
    a->applyStyleSheet(sheet);
    EXPECT_TRUE(a->getPseudoClasses().empty());
    a->setAttr("href", "x.html");
    // Repeated passes must not pile up entries: after three of them the list still holds a single
    // "link".
    for (int i = 0; i < 3; ++i)
        a->applyStyleSheet(sheet);
    EXPECT_EQ(a->getPseudoClasses(), (std::vector<stringT>{"link"}));
    // It stays a link once the attribute goes.
    a->removeAttribute("href");
    a->applyStyleSheet(sheet);
    EXPECT_EQ(a->getPseudoClasses(), (std::vector<stringT>{"link"}));
}

TEST_F(StructuralTest, AnchorClickFollowsItsLinkUnlessAListenerPreventsIt) {
    H5ElementAnchor* anchor = nullptr;
    H5Document* doc = open(4504, [&](H5Document* d, H5ElementTag*, H5ElementTag* body) {
        ObjectPtr<H5ElementAnchor> a(new H5ElementAnchor(d));
        a->setAttr("href", "next.html");
        a->setAttr("target", "_system");
        body->appendChild(a.get());
        anchor = a.get();
    });
    ASSERT_NE(doc, nullptr);
    ObjectPtr<H5ElementDiv> child(new H5ElementDiv(doc));
    // The clicks start on a child, so the link has to act on a click whose target is not the
    // anchor itself.
    anchor->appendChild(child.get());
    // The link's own action: it is queued for the end of the frame.
    EXPECT_TRUE(anchor->onClick(WeakPtr<H5Element>(child.get()), 3, 4));
    EXPECT_TRUE(host.calls.empty());
    window->tick();
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0], "open:http://page.test/dir/next.html||system=yes");
    // A click on the child reaches the link's listener; one that prevents the default keeps the page.
    eval("var calls = 0; var stop = true;");
    // The listener reads stop on each click, so the same one can hold back the first click and let
    // a later one through. It stops propagation both times, and the later click still opens the
    // link: only preventDefault() keeps the page.
    anchor->addEventListener("click", function(*window, "(function(e){ calls++; if (stop) e.preventDefault(); "
                                                        "e.stopPropagation(); })"));
    EXPECT_TRUE(doc->fireClick(child.get(), WeakPtr<H5Element>(child.get()), 3, 4));
    // A followed link is queued until the frame ends, so a frame has to pass before an unchanged
    // count proves that nothing was queued.
    window->tick();
    EXPECT_EQ(eval("calls"), "1");
    EXPECT_EQ(host.calls.size(), 1u);
    // An empty address is still followed (it resolves to the page itself).
    eval("stop = false;");
    anchor->setAttr("href", "");
    // The listener runs again, but stop is now false, so the default action goes ahead and gives
    // the host its second call.
    anchor->click();
    window->tick();
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[1], "open:http://page.test/dir/index.tov||system=yes");
}

TEST_F(StructuralTest, SystemTargetHandsOnlyWebAndMailAddressesToTheHost) {
    H5ElementAnchor* anchor = nullptr;
    open(4505, [&](H5Document* d, H5ElementTag*, H5ElementTag* body) {
        ObjectPtr<H5ElementAnchor> a(new H5ElementAnchor(d));
        a->setAttr("target", "_system");
        body->appendChild(a.get());
        anchor = a.get();
    });
    struct Case {
        const char* href;
        bool opened;
    };
    // The upper-case "HTTP" row shows that the case of the scheme does not matter. The rows marked
    // false expect no host call at all, even after a frame has passed.
    const Case kCases[] = {
        {"https://x.test/a", true},
        {"HTTP://x.test/b", true},
        {"mailto:me@x.test", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"tel:123", false},
        {"sms:1", false},
    };
    for (const auto& c : kCases) {
        // Recorded calls pile up, so the list is emptied for each row and a size of 1 or 0 speaks
        // for that address alone.
        host.calls.clear();
        anchor->setAttr("href", c.href);
        anchor->onClick(WeakPtr<H5Element>(anchor), 0, 0);
        window->tick();
        EXPECT_EQ(host.calls.size(), c.opened ? 1u : 0u) << c.href;
    }
}

// Kept at file level because the native callback is a plain function and cannot capture a test's
// local. The value outlives a test, so the test that uses it sets it to 0 first.
int gUnloads = 0;

// Adds its first argument to the total, or 1 when called without any. Each listener passes its own
// weight, so the total tells which of them ran.
JSValue countUnload(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
    int32_t n = 1;
    if (argc > 0)
        JS_ToInt32(nullptr, &n, argv[0]);
    gUnloads += n;
    return JS_UNDEFINED;
}

TEST_F(StructuralTest, BodyUnloadFiresAtPageClearAndNotFromItsDestructor) {
    gUnloads = 0;
    H5Document* doc = open(4506, nullptr);
    JSContext* ctx = window->scriptState()->getContext();
    script::setGlobal(ctx, "countUnload", JS_NewCFunction(ctx, &countUnload, "countUnload", 1));
    ObjectPtr<H5Element> body = doc->getBody();
    ASSERT_TRUE(body);
    body->addEventListener("unload", function(*window, "(function(){ countUnload(1); })"));
    // A second body that is dropped on its own runs no page script.
    {
        ObjectPtr<H5ElementBody> loose(new H5ElementBody(doc));
        // The weight of 100 sets this listener apart: had it run when the loose body was dropped,
        // the total would be 100 at the check below and not 0.
        loose->addEventListener("unload", function(*window, "(function(){ countUnload(100); })"));
    }
    EXPECT_EQ(gUnloads, 0);
    // The test gives up its own reference first, so it does not hold the body alive while the page
    // is cleared.
    body = nullptr;
    window->loadBlank();
    // Exactly 1 means that the page's body fired once and the dropped one never did.
    EXPECT_EQ(gUnloads, 1);
}

} // namespace
