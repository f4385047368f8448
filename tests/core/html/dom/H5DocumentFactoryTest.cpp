// The document's element factory and its queries.
#include "../../script/support/ScriptTestSupport.h"

#include <string>
#include <typeinfo>
#include <vector>

#include "core/helper/NameString.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5ElementText.h"
#include "core/html/elements/H5ElementFactory.h"
#include "core/html/elements/H5ElementSlot.h"
#include "core/html/media/H5ElementImage.h"
#include "core/html/media/H5ElementLottie.h"

using namespace tovri;

namespace {

// Checks how an H5Document makes elements from tags and how it answers lookups by tag, class, id,
// head, title and body. Each test starts with a fresh document that has no root. Elements come
// from el() and stay detached until a test links them, either through buildTree() or by hand. The
// fixture and the tests hold them by ObjectPtr, so an element taken out of the tree stays alive
// and can be compared, put back or dropped on purpose to see what the document answers next.
class FactoryTest : public scripttest::RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        NameString::init();
        doc = new H5Document();
    }
    ObjectPtr<H5Element> el(const char* tag) { return doc->createElement(tag); }
    // html(head(title), body(div)) as the document's tree.
    void buildTree() {
        html = el("html");
        head = el("head");
        title = el("title");
        // Created before setRoot and before any append, so this body is outside the tree when it
        // is made. It still replaces an earlier detached body as the document's own.
        body = el("body");
        div = el("div");
        doc->setRoot(html.get());
        html->appendChild(head.get());
        head->appendChild(title.get());
        html->appendChild(body.get());
        body->appendChild(div.get());
    }
    // Reduces a query result to tag names, so that one comparison covers content and order, and a
    // mismatch prints readable text.
    static std::vector<std::string> tags(const std::vector<ObjectPtr<H5Element>>& list) {
        std::vector<std::string> out;
        for (const auto& e : list)
            out.push_back(e->getTagName().c_str());
        return out;
    }
    ObjectPtr<H5Document> doc;
    ObjectPtr<H5Element> html, head, title, body, div;
};

TEST_F(FactoryTest, TableHoldsItsTagsInOrder) {
    size_t n = 0;
    const H5ElementFactoryEntry* table = hf_elementFactoryTable(&n);
    const std::vector<std::string> want = {"html",  "head",     "link",   "script", "style",   "meta",
                                           "body",  "div",      "img",    "text",   "br",      "a",
                                           "video", "audio",    "input",  "textarea", "canvas", "iframe", "svg", "tovslot",
                                           "lottie", "tovri-lottie", "title"};
    // Must stop the test on a mismatch: the loop indexes want by the table's count and would read
    // past its end if the table were longer.
    ASSERT_EQ(n, want.size());
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(want[i], table[i].tag);
        ASSERT_NE(table[i].make, nullptr);
    }
}

// Walks the factory table itself, so a tag added there is covered without a change here, unless it
// makes a bare node; then the condition on the box bit needs the new tag too.
TEST_F(FactoryTest, EveryTagMakesAnElementThatKeepsTheTagAndNeedsAnUpdate) {
    size_t n = 0;
    const H5ElementFactoryEntry* table = hf_elementFactoryTable(&n);
    for (size_t i = 0; i < n; ++i) {
        ObjectPtr<H5Element> e = el(table[i].tag);
        ASSERT_TRUE(e) << table[i].tag;
        EXPECT_STREQ(e->getTagName().c_str(), table[i].tag);
        EXPECT_TRUE(e->hasFlag(H5Element::kFlagNeedUpdate)) << table[i].tag;
        // The meta and line-break elements are bare nodes; every other tag makes a box.
        const std::string tag = table[i].tag;
        EXPECT_EQ((e->getType() & H5Element::kTypeBox) != 0, tag != "meta" && tag != "br") << tag;
    }
}

TEST_F(FactoryTest, BrMakesTheLineBreakNode) {
    ObjectPtr<H5Element> br = el("br");
    EXPECT_EQ(typeid(*br), typeid(H5ElementBR));
    // The whole type value is compared rather than one bit, so an additional flag on this node
    // fails the test.
    EXPECT_EQ(br->getType(), 0x40001u);
    EXPECT_NE(br->getLayout(), nullptr);
    // Script sees the base type name, although the C++ class is H5ElementBR.
    EXPECT_STREQ(br->SCRIPT_typename(), "H5Element");
    EXPECT_STREQ(br->getTagName().c_str(), "br");
}

TEST_F(FactoryTest, LottieTagsGiveOneClass) {
    ObjectPtr<H5Element> a = el("lottie"), b = el("tovri-lottie");
    EXPECT_EQ(typeid(*a), typeid(*b));
    EXPECT_EQ(a->getType(), b->getType());
}

TEST_F(FactoryTest, ImageLottieAndSlotTagsMakeTheirClasses) {
    struct Case {
        const char* tag;
        // A reference because std::type_info cannot be copied; the object a typeid expression
        // refers to lives until the program ends.
        const std::type_info& type;
        uint32_t kind;
    } cases[] = {
        {"img", typeid(H5ElementImage), H5Element::kTypeImage},
        {"lottie", typeid(H5ElementLottie), H5Element::kTypeImage | H5Element::kTypeLottie},
        {"tovri-lottie", typeid(H5ElementLottie), H5Element::kTypeImage | H5Element::kTypeLottie},
        {"tovslot", typeid(H5ElementSlot), 0},
    };
    for (const Case& c : cases) {
        ObjectPtr<H5Element> e = el(c.tag);
        ASSERT_TRUE(e) << c.tag;
        EXPECT_EQ(typeid(*e), c.type) << c.tag;
        // Bits beyond kind are allowed. For "tovslot" kind is 0, so this line holds for any type
        // value and the class comparison above does the work.
        EXPECT_EQ(e->getType() & c.kind, c.kind) << c.tag;
    }
}

// The lookup is exact: a tag in capitals is not the class's tag (the box stores tag names lower-cased).
TEST_F(FactoryTest, UnknownAndCapitalTagsGiveAGenericBox) {
    struct Case {
        const char* tag;
        // The tag name the element must report: "DIV" comes back as "div", and a null tag as the
        // empty string.
        const char* kept;
    } cases[] = {{"DIV", "div"}, {"Body", "body"}, {"x-widget", "x-widget"}, {"", ""}, {nullptr, ""}};
    for (const auto& c : cases) {
        ObjectPtr<H5Element> e = el(c.tag);
        ASSERT_TRUE(e);
        EXPECT_EQ(typeid(*e), typeid(H5ElementTag)) << c.kept;
        EXPECT_STREQ(e->getTagName().c_str(), c.kept);
        EXPECT_EQ(e->getType(), uint32_t(H5Element::kTypeBox | H5Element::kTypeNode));
    }
    // "Body" gave an element named "body", yet the document did not take it as its body: the
    // generic path does not register one.
    EXPECT_FALSE(doc->getBody());
}

// A body made while the document's own is in its tree (one for a document a script builds) leaves it in place; a
// body made while there is none, or while the document's is out of the tree, becomes the body.
TEST_F(FactoryTest, ABodyMadeWhileTheDocumentsBodyIsInTheTreeLeavesItInPlace) {
    ObjectPtr<H5Element> early = el("body");
    EXPECT_EQ(doc->getBody().get(), early.get());
    buildTree();
    // The early body never entered the tree, so the one buildTree() made took its place.
    EXPECT_EQ(doc->getBody().get(), body.get());
    ObjectPtr<H5Element> second = el("body");
    EXPECT_EQ(doc->getBody().get(), body.get());
    // The fixture still holds the removed body; being out of the tree is enough for the next one
    // made to replace it.
    html->removeChild(body.get());
    ObjectPtr<H5Element> third = el("body");
    EXPECT_EQ(doc->getBody().get(), third.get());
    // This was the last owner, so the document does not keep its body alive. It also does not fall
    // back to the two older bodies that are still held here.
    third = nullptr;
    EXPECT_FALSE(doc->getBody());
}

TEST_F(FactoryTest, CreateElementNSSetsXmlns) {
    ObjectPtr<H5Element> e = doc->createElementNS("urn:test:svg", "svg");
    EXPECT_STREQ(e->getAttr("xmlns", nullptr), "urn:test:svg");
    EXPECT_STREQ(e->getTagName().c_str(), "svg");
}

TEST_F(FactoryTest, CreateEventOnlyForEventExactly) {
    ObjectPtr<ElementEvent> e = doc->createEvent("Event");
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->getTarget().isValid());
    EXPECT_STREQ(e->getType().c_str(), "");
    // The match is case-sensitive, and null is refused like any other name. The cast gives the
    // null the same type as the strings, without which the list's element type could not be
    // deduced.
    for (const char* t : {"event", "EVENT", "MouseEvent", "", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(doc->createEvent(t)) << (t ? t : "null");
}

TEST_F(FactoryTest, TagNameWalkVisitsChildrenBeforeParents) {
    buildTree();
    EXPECT_EQ(tags(doc->getElementsByTagName("div")), std::vector<std::string>{"div"});
    std::vector<std::string> all;
    // Siblings go in order and a parent follows its children: title closes before head, then div
    // before body, and html comes last.
    H5Document::forEachElement(html.get(), [&all](H5Element* e) { all.push_back(e->getTagName().c_str()); });
    EXPECT_EQ(all, (std::vector<std::string>{"title", "head", "div", "body", "html"}));
    // The star is compared as a plain name, not as a wildcard, and the searched tag is not
    // lower-cased.
    EXPECT_TRUE(doc->getElementsByTagName("*").empty());
    EXPECT_TRUE(doc->getElementsByTagName("DIV").empty());
}

TEST_F(FactoryTest, ClassNameSearchMatchesTheWholeAttributeText) {
    buildTree();
    // With this value neither "a" nor "b" finds the div; only the full text "a b" does.
    div->setAttr("class", "a b");
    body->setAttr("class", "a");
    EXPECT_EQ(tags(doc->getElementsByClassName("a")), std::vector<std::string>{"body"});
    EXPECT_EQ(tags(doc->getElementsByClassName("a b")), std::vector<std::string>{"div"});
    EXPECT_TRUE(doc->getElementsByClassName("b").empty());
}

TEST_F(FactoryTest, QueriesOnADocumentWithoutRootAnswerEmpty) {
    EXPECT_TRUE(doc->getElementsByTagName("div").empty());
    EXPECT_TRUE(doc->getElementsByClassName("a").empty());
    EXPECT_FALSE(doc->querySelector("div"));
    EXPECT_TRUE(doc->querySelectorAll("div").empty());
    EXPECT_FALSE(doc->getHead());
    EXPECT_EQ(doc->getTitle(), "");
}

TEST_F(FactoryTest, HeadOnlyWithExactlyTwoChildrenAndTheHeadFirst) {
    buildTree();
    EXPECT_EQ(doc->getHead().get(), head.get());
    ObjectPtr<H5Element> extra = el("div");
    html->appendChild(extra.get());
    // Three children under the root: the head is still first, but the count alone makes the answer
    // empty.
    EXPECT_FALSE(doc->getHead());
    html->removeChild(extra.get());
    html->removeChild(head.get());
    // Appending puts the head behind the body, so there are two children again but the first is
    // not the head.
    html->appendChild(head.get());
    EXPECT_FALSE(doc->getHead());
}

TEST_F(FactoryTest, SetTitleWithoutTitleElementMakesOneOutsideTheTree) {
    ObjectPtr<H5Element> root = el("html");
    doc->setRoot(root.get());
    doc->setTitle("first");
    EXPECT_EQ(doc->getTitle(), "first");
    // The title was stored and can be read back, yet the root gained no child for it.
    EXPECT_EQ(root->getChildrenCount(), 0);
    ObjectPtr<H5Element> t = doc->getTitleElement();
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->getParent());
    doc->setTitle("second");
    EXPECT_EQ(doc->getTitle(), "second");
    // Setting the title twice leaves one child in the element, so the new text does not pile up
    // behind the old.
    EXPECT_EQ(t->getChildrenCount(), 1);
}

TEST_F(FactoryTest, SetTitleReplacesTheTextOfTheTreesTitle) {
    buildTree();
    // A title element without any child reads as an empty title.
    EXPECT_EQ(doc->getTitle(), "");
    doc->setTitle("page");
    EXPECT_EQ(doc->getTitle(), "page");
    EXPECT_EQ(title->getChildrenCount(), 1);
    doc->setTitle("again");
    EXPECT_EQ(title->getChildrenCount(), 1);
    EXPECT_EQ(doc->getTitle(), "again");
}

TEST_F(FactoryTest, MutationObserverKinds) {
    EXPECT_FALSE(doc->hasMutationObservers());
    doc->addMutationObserverTypes(0x4);
    EXPECT_TRUE(doc->hasMutationObservers());
    // Any shared bit is enough: 0x6 and the added 0x4 overlap in 0x4, while 0x1 and 0x4 share
    // nothing.
    EXPECT_TRUE(doc->hasMutationObserversOfType(0x6));
    EXPECT_FALSE(doc->hasMutationObserversOfType(0x1));
}

// Of two elements of the tree with one id the first in tree order is answered, whichever took the id first; an
// element out of the tree, or gone, is not.
TEST_F(FactoryTest, IdIndexAnswersTheFirstElementOfTheTreeWithTheId) {
    buildTree();
    div->setAttr("id", "y");
    EXPECT_EQ(doc->getElementById("y").get(), div.get());
    // The body takes the id later but stands above the div, and a parent comes before its children
    // in this order, so it wins.
    body->setAttr("id", "y");
    EXPECT_EQ(doc->getElementById("y").get(), body.get());
    // A null value removes the attribute, and the div, which kept its id throughout, is found
    // again.
    body->setAttr("id", nullptr);
    EXPECT_EQ(doc->getElementById("y").get(), div.get());
    ObjectPtr<H5Element> out = el("div");
    out->setAttr("id", "z");
    EXPECT_FALSE(doc->getElementById("z").isValid());
    body->appendChild(out.get());
    EXPECT_EQ(doc->getElementById("z").get(), out.get());
    body->removeChild(out.get());
    EXPECT_FALSE(doc->getElementById("z").isValid());
    body->appendChild(out.get());
    ObjectPtr<H5Element> twin = el("p");
    twin->setAttr("id", "z");
    body->appendChild(twin.get());
    // Gone while in the tree: its twin answers.
    body->removeChild(out.get());
    out = nullptr;
    EXPECT_EQ(doc->getElementById("z").get(), twin.get());
    // The change must drop the old key as well as add the new one, so "z" has no element left.
    twin->setAttr("id", "w");
    EXPECT_FALSE(doc->getElementById("z").isValid());
    EXPECT_EQ(doc->getElementById("w").get(), twin.get());
}

} // namespace
