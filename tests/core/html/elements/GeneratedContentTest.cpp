// ::before and ::after content: texts, attr() and url() from the "content" property, through the cascade.
#include "../support/ImageTestSupport.h"

#include "core/helper/NameString.h"
#include "core/html/dom/H5ElementText.h"
#include "core/html/elements/H5ElementBeforeAfter.h"
#include "core/html/media/H5ElementImage.h"
#include "core/html/style/H5MediaQuery.h"
#include "core/html/style/H5StyleSheet.h"

using namespace tovri;
using namespace imagetest;

namespace {

// The tests run a rule through the parser and the cascade onto owner, a p element that is not put
// into the page, and then look at the box the rule made among its children. kids() turns that
// box's children into strings so that a whole list can be compared at once.
struct GeneratedContentTest : ImageWindowTest {
    ObjectPtr<H5ElementTag> owner;
    void SetUp() override {
        ImageWindowTest::SetUp();
        NameString::init();
        // The page must be open before owner is made, because the element takes the document in
        // its constructor.
        open(4301);
        owner = new H5ElementTag(doc(), "p");
    }
    void TearDown() override {
        // The element is let go before the window and its document are torn down.
        owner = nullptr;
        ImageWindowTest::TearDown();
    }
    // Applies one sheet to the owner; the generated box of ::before, or null.
    H5ElementBeforeAfterBase* apply(const std::string& css) {
        // The sheet lives only for this call, while the box stays on as a child of owner. The
        // pointer returned does not hold the box, so it is good only as long as owner keeps it.
        H5StyleSheet sheet;
        ObjectPtr<H5MediaQueryList> none;
        sheet.parseStyleSheet(css.c_str(), "", nullptr, none);
        // Sorting puts the rules in cascade order and has to come before the sheet is applied.
        sheet.sortSelectors();
        owner->applyStyleSheet(sheet);
        ObjectPtr<H5Element> first = owner->getChild(0);
        if (!first || first->getTagName() != "::before")
            return nullptr;
        // The tag name checked above is what makes the cast valid.
        return static_cast<H5ElementBeforeAfterBase*>(first.get());
    }
    // The generated children: "text:..." for text nodes, "img:src" for images.
    static std::vector<std::string> kids(H5Element* box) {
        std::vector<std::string> out;
        for (int i = 0; i < box->getChildrenCount(); ++i) {
            ObjectPtr<H5Element> c = box->getChild(i);
            if (c->getType() & H5Element::kTypeText)
                out.push_back(std::string("text:") + c->getText().c_str());
            else if (c->getType() & H5Element::kTypeImage)
                out.push_back(std::string("img:") + static_cast<H5ElementImage*>(c.get())->getSrc().c_str());
            else
                out.push_back("other");
        }
        return out;
    }
};

TEST_F(GeneratedContentTest, ContentValuesBuildTextsAndImages) {
    owner->setAttr("title", "x");
    struct Case {
        const char* content;
        std::vector<std::string> children;
    };
    // In the raw strings the last bracket ends the literal, so the rows "abc and attr(title are
    // really unclosed and still give their value. A missing attribute or an empty url() makes no
    // child at all, not an empty one, and the unsupported counter() takes the string beside it
    // down too. In the last row \41 is "A", and the space only ends the escape.
    const Case cases[] = {
        {R"("a" attr(title) "b")", {"text:a", "text:x", "text:b"}},
        {R"("a" attr(missing) "b")", {"text:a", "text:b"}},
        {R"(ATTR( Title ))", {"text:x"}},
        {R"(url(pic.png))", {"img:pic.png"}},
        {R"(url("pic.png"))", {"img:pic.png"}},
        {R"(url('pic.png'))", {"img:pic.png"}},
        {R"(url())", {}},
        {R"(url(""))", {}},
        {R"(counter(c) 'single')", {}},
        {R"("abc)", {"text:abc"}},
        {R"(attr(title)", {"text:x"}},
        {R"("   ")", {"text:   "}},
        {R"("\41 b")", {"text:Ab"}},
    };
    // The rows share one owner, so each also shows that the children of the row before were
    // replaced.
    for (const Case& c : cases) {
        H5ElementBeforeAfterBase* box = apply(std::string("p::before { content: ") + c.content + " }");
        ASSERT_NE(box, nullptr) << c.content;
        EXPECT_EQ(kids(box), c.children) << c.content;
    }
}

TEST_F(GeneratedContentTest, UrlMakesAnInlineBlockImage) {
    H5ElementBeforeAfterBase* box = apply("p::before { content: url(\"i26-gen.png\") }");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->getChildrenCount(), 1);
    ObjectPtr<H5Element> img = box->getChild(0);
    EXPECT_EQ(img->getTagName(), stringT("img"));
    EXPECT_STREQ(img->getAttr("src", ""), "i26-gen.png");
    EXPECT_STREQ(static_cast<H5ElementTag*>(img.get())->getInlineStyle().find(NameString("display")) ? "set" : "",
                 "set");
    // The image starts loading as soon as it is generated.
    EXPECT_EQ(window->getPendingLoads(), 1);
}

TEST_F(GeneratedContentTest, KeywordsEmptyTheBoxAndMissingContentKeepsIt) {
    H5ElementBeforeAfterBase* box = apply("p::before { content: \"a\" }");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->getChildrenCount(), 1);
    // A later style without content leaves the children alone.
    ObjectPtr<H5Style> colour(new H5Style());
    colour->parse("color: red", nullptr);
    // addStyle() rebuilds the children only when the style has a content value.
    box->addStyle(colour);
    EXPECT_EQ(box->getChildrenCount(), 1);
    for (const char* keyword : {"none", "normal", "open-quote", "close-quote", "no-open-quote", "no-close-quote"}) {
        // The box is filled again for each keyword; otherwise the first would empty it and the
        // others would have nothing to prove. The count of 1 also shows that new content replaces
        // the old.
        ObjectPtr<H5Style> text(new H5Style());
        text->parse("content: \"again\"", nullptr);
        box->addStyle(text);
        ASSERT_EQ(box->getChildrenCount(), 1) << keyword;
        ObjectPtr<H5Style> k(new H5Style());
        k->parse((std::string("content: ") + keyword).c_str(), nullptr);
        box->addStyle(k);
        EXPECT_EQ(box->getChildrenCount(), 0) << keyword;
    }
}

TEST_F(GeneratedContentTest, AfterBoxAndItsIdComeFromTheRule) {
    H5StyleSheet sheet;
    ObjectPtr<H5MediaQueryList> none;
    // The rule's id declaration becomes the id of the generated box.
    sheet.parseStyleSheet("p::after { content: \"z\"; id: gen }", "", nullptr, none);
    sheet.sortSelectors();
    owner->applyStyleSheet(sheet);
    ASSERT_GE(owner->getChildrenCount(), 1);
    // The ::after box is the last child, where ::before is the first.
    ObjectPtr<H5Element> last = owner->getChild(owner->getChildrenCount() - 1);
    EXPECT_EQ(last->getTagName(), stringT("::after"));
    EXPECT_TRUE(last->isPseudo());
    EXPECT_EQ(last->getID(), stringT("gen"));
    EXPECT_EQ(kids(last.get()), (std::vector<std::string>{"text:z"}));
    EXPECT_EQ(last->getType(), 0x3u);
}

} // namespace
