// Selector matching, the cascade and the computed style of box elements.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/H5Context.h"
#include "core/html/H5Document.h"
#include "core/html/H5ElementTag.h"
#include "core/html/H5MediaQuery.h"
#include "core/html/H5Style.h"
#include "core/html/H5StyleSheet.h"

using namespace tovri;

namespace {

// A text node: a child of the kind that structural pseudo-classes count but that never matches.
class TextNode : public H5Element {
public:
    explicit TextNode(H5Document* doc) : H5Element(doc, false) { setTagName("#text"); }
    uint32_t getType() const override { return kTypeText | kTypeNode; }
};

// Gives each test a new document whose root is an html element. Tests hang their own tree under
// root and either match single selectors or apply a whole sheet from root downwards.
class H5CascadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both calls come before the first document or element is created.
        hf_setMainThreadID();
        NameString::init();
        doc = new H5Document();
        root = add(nullptr, "html");
        doc->setRoot(root.get());
    }

    // Attaches the element before setting its class and id. A null parent gives a detached
    // element, and a null cls or id leaves that attribute unset.
    ObjectPtr<H5ElementTag> add(H5ElementTag* parent, const char* tag, const char* cls = nullptr,
                                const char* id = nullptr) {
        ObjectPtr<H5ElementTag> e(new H5ElementTag(doc.get(), tag));
        if (parent)
            parent->appendChild(e.get());
        if (cls)
            e->setAttr("class", cls);
        if (id)
            e->setAttr("id", id);
        return e;
    }

    // Answers the flags of select, or -1 when the selector doesn't parse, which keeps a parse
    // failure apart from 0 for no match.
    static int32_t match(H5ElementTag* e, const char* selector, bool dynamic) {
        H5CssSelector s;
        if (!s.parse(selector))
            return -1;
        return e->select(s, dynamic);
    }

    // Parses and sorts a sheet the way a document does.
    static void load(H5StyleSheet& sheet, const char* text, H5Document* owner = nullptr) {
        // The empty list means that the sheet as a whole depends on no media query. Conditions
        // then come only from @media blocks in the text.
        ObjectPtr<H5MediaQueryList> none;
        sheet.parseStyleSheet(text, "", owner, none);
        // Sorting comes after parsing and before the sheet is applied, because the cascade relies
        // on the order of the selectors.
        sheet.sortSelectors();
    }

    static std::string prop(H5ElementTag* e, const char* name) {
        const char* v = e->getStyleProperty(name, false, nullptr);
        // A property that isn't set comes back as null, which must not reach the std::string
        // constructor.
        return v ? v : "(none)";
    }

    ObjectPtr<H5Document> doc;
    ObjectPtr<H5ElementTag> root;
};

// Bit 0x01 stands for a match, 0x02 for a match that depends on a state such as hover, 0x10 for
// ::before and 0x20 for ::after. So p::after gives 0x20 + 0x01 = 0x21.
TEST_F(H5CascadeTest, SelectFlagsOfTheAcceptanceTable) {
    auto body = add(root.get(), "body");
    auto a = add(body.get(), "a");
    auto p = add(body.get(), "p");
    EXPECT_EQ(match(a.get(), "*", false), 0x01);
    // With dynamic false the hover state isn't tested, only reported by 0x02. With dynamic true
    // the current state decides, so the same selector gives 0 until hover is set.
    EXPECT_EQ(match(a.get(), "a:hover", false), 0x03);
    EXPECT_EQ(match(a.get(), "a:hover", true), 0);
    a->setPseudoClass("hover", true);
    EXPECT_EQ(match(a.get(), "a:hover", true), 0x01);
    EXPECT_EQ(match(p.get(), "p::after", false), 0x21);
    EXPECT_EQ(match(p.get(), "p::before", false), 0x11);
    // A pseudo-element other than before and after gives no match at all, not even 0x01.
    EXPECT_EQ(match(p.get(), "p::marker", false), 0);
    EXPECT_EQ(match(p.get(), "body > p:hover", false), 0x03);
}

TEST_F(H5CascadeTest, NthChildParameters) {
    struct Case {
        const char* text;
        int a, b;
    };
    // The pair describes the positions a*n+b for n = 0, 1, 2 and so on. For "-n+3" that is 3, 2,
    // 1, so the first three children. Text that can't be read gives 0 and 0, which is no position,
    // as counting starts at 1.
    const Case kCases[] = {{"2n+1", 2, 1}, {"-n+3", -1, 3}, {"3", 0, 3},    {"n+3", 1, 3},  {"2n", 2, 0},
                           {"odd", 2, 1},  {"even", 2, 0},  {"foo", 0, 0},  {" 2n + 1 ", 2, 1}, {"+n", 1, 0},
                           {"-2n-1", -2, -1}};
    ObjectPtr<H5ElementTag> e = add(nullptr, "div");
    for (const auto& c : kCases) {
        // Starting at 99, a value none of the cases expects, shows when the parser leaves an
        // output untouched.
        int a = 99, b = 99;
        e->parseNthChildParams(c.text, a, b);
        EXPECT_EQ(a, c.a) << c.text;
        EXPECT_EQ(b, c.b) << c.text;
    }
}

TEST_F(H5CascadeTest, CompoundAndAttributeMatching) {
    auto body = add(root.get(), "body");
    auto e = add(body.get(), "span", "a B");
    e->setAttr("title", "hi there");
    e->setAttr("lang", "en-US");
    e->setAttr("src", "a.png");
    e->setAttr("data-k", "english");
    struct Case {
        const char* selector;
        int32_t flags;
    };
    // Class names and the = operator ignore case here, while ^= respects it. The ~= operator needs
    // one whole word, so "th" and "hi there" both fail. The |= operator needs the full value or a
    // hyphen after it, so "en" fits "en-US" but not "english". An empty *= text matches nothing.
    const Case kCases[] = {
        {".A", 1},
        {".a.b", 1},
        {".a.c", 0},
        {"span.b", 1},
        {"div.b", 0},
        {"[title]", 1},
        {"[title=\"HI THERE\"]", 1},
        {"[title~=hi]", 1},
        {"[title~=there]", 1},
        {"[title~=hi\\ there]", 0},
        {"[title~=th]", 0},
        {"[lang|=en]", 1},
        {"[data-k|=en]", 0},
        {"[lang|=en-US]", 1},
        {"[title^=hi]", 1},
        {"[title^=Hi]", 0},
        {"[title^=there]", 0},
        {"[src$=png]", 1},
        {"[src$=a]", 0},
        {"[title*=\"i t\"]", 1},
        {"[title*=xyz]", 0},
        {"[title*=\"\"]", 0},
        {"[missing]", 0},
        {"span:not(.x)", 1},
        {"span:not(.a)", 0},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(match(e.get(), c.selector, true), c.flags) << c.selector;
}

TEST_F(H5CascadeTest, CombinatorsAndStructuralPseudoClasses) {
    // html > body > div.x > (text, p#p1, p.q, span, p#p3)
    auto body = add(root.get(), "body");
    // The text node takes position 1 in the div, so p1 is child 2, p2 child 3, the span child 4
    // and p3 child 5. Among the p elements alone they are 1, 2 and 3.
    auto div = add(body.get(), "div", "x");
    ObjectPtr<TextNode> text(new TextNode(doc.get()));
    div->appendChild(text.get());
    auto p1 = add(div.get(), "p", nullptr, "p1");
    auto p2 = add(div.get(), "p", "q");
    auto s = add(div.get(), "span");
    auto p3 = add(div.get(), "p", nullptr, "p3");
    struct Case {
        H5ElementTag* e;
        const char* selector;
        bool matches;
    };
    // Positions traced: "-n+3" covers 1 to 3, so p1 at 2 matches and p3 at 5 doesn't. Counting p
    // elements from the end, p1 is the third. "0n+0" gives only 0, which no child has. In the last
    // row, :not() with a descendant selector doesn't exclude p1, although "div p" matches it.
    const Case kCases[] = {
        {p1.get(), "div p", true},
        {p1.get(), "body p", true},
        {p1.get(), "html > p", false},
        {p1.get(), "div > p", true},
        {p1.get(), ":first-child", false}, // a text node comes first
        {p1.get(), ":first-of-type", true},
        {p2.get(), "#p1 + p", true},
        {s.get(), "#p1 + span", false},
        {s.get(), "#p1 ~ span", true},
        {p3.get(), ":last-child", true},
        {p3.get(), ":last-of-type", true},
        {p3.get(), ":nth-child(5)", true},
        {p3.get(), ":nth-of-type(3)", true},
        {p1.get(), ":nth-last-of-type(3)", true},
        {p2.get(), ":nth-child(odd)", true},
        {p2.get(), ":nth-child(n)", true},
        {p2.get(), ":nth-child(0n+0)", false},
        {p2.get(), ":nth-child(foo)", false},
        {p2.get(), ":nth-child()", false},
        {p3.get(), ":nth-child(-n+3)", false},
        {p1.get(), ":nth-child(-n+3)", true},
        {s.get(), ":only-of-type", true},
        {p1.get(), ":only-child", false},
        {p1.get(), ".x p", true},
        {p1.get(), ".y p", false},
        {p1.get(), ":not(div p)", true},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(match(c.e, c.selector, true) != 0, c.matches) << c.selector;
    // "a b c": a nearer b without an a above is passed over for a farther one.
    auto b1 = add(p3.get(), "b");
    auto i1 = add(b1.get(), "i");
    EXPECT_NE(match(i1.get(), ".x b i", true), 0);
    EXPECT_EQ(match(i1.get(), ".y b i", true), 0);
    // A detached element passes no pseudo-class and no combinator.
    auto lone = add(nullptr, "p");
    EXPECT_EQ(match(lone.get(), "p:first-child", true), 0);
    EXPECT_EQ(match(lone.get(), "div p", true), 0);
    // A plain tag test needs no parent, so it still succeeds on the detached element.
    EXPECT_EQ(match(lone.get(), "p", true), 1);
}

TEST_F(H5CascadeTest, LangComparesTheDocumentTexts) {
    auto body = add(root.get(), "body");
    EXPECT_EQ(match(body.get(), ":lang(zh)", true), 0);
    // The primary language alone is enough for ":lang(zh)". The region keeps its upper case here,
    // and since the texts are compared with case, "zh-CN" matches only once the region is set as
    // "cn".
    doc->setLanguage("zh", "CN");
    EXPECT_EQ(match(body.get(), ":lang(zh)", true), 1);
    EXPECT_EQ(match(body.get(), ":lang(zh-CN)", true), 0); // the parser lower-cased the argument
    doc->setLanguage("zh", "cn");
    EXPECT_EQ(match(body.get(), ":lang(zh-CN)", true), 1);
}

TEST_F(H5CascadeTest, LaterRuleWinsAndImportantBeatsSpecificity) {
    auto body = add(root.get(), "body");
    auto p = add(body.get(), "p", nullptr, "x");
    H5StyleSheet sheet;
    // Each property tests one rule. For color, equal specificity lets the later blue win. For
    // width, the important 1px beats the more specific 2px. For height, the id rule's 3px beats
    // the p rule's 4px, although that comes later.
    load(sheet, "p { color: red } p { color: blue } p { width: 1px !important } #x { width: 2px } "
                "#x { height: 3px } p { height: 4px }");
    root->applyStyleSheet(sheet);
    EXPECT_EQ(prop(p.get(), "color"), "blue");
    EXPECT_EQ(prop(p.get(), "width"), "1px");
    EXPECT_EQ(prop(p.get(), "height"), "3px");
    // Rules that matched are recorded even when all their declarations lost, so all six indexes
    // are expected. A set is used because their order doesn't matter here.
    std::set<std::string> used;
    for (const auto& u : p->getUsedSelectors())
        used.insert(std::to_string(u->selector->index));
    EXPECT_EQ(used, (std::set<std::string>{"0", "1", "2", "3", "4", "5"}));
}

TEST_F(H5CascadeTest, MediaListContributesOnceItMatchesAndStylesAreRefreshed) {
    auto body = add(root.get(), "body");
    auto p = add(body.get(), "p");
    // This is the document's own sheet, parsed with the document as owner, because the later width
    // changes go through the document alone.
    H5StyleSheet& sheet = doc->getDocStyleSheet();
    load(sheet, "p { color: red } @media (min-width: 500px) { p { color: blue } }", doc.get());
    // The rule inside @media is in the list from the start, whether or not its query matches.
    ASSERT_EQ(sheet.selectors.size(), 2u);
    MediaFeatures narrow;
    narrow.width = 300;
    // The query is evaluated at width 300 before the sheet is first applied, so the blue rule
    // starts out as not matching.
    doc->mediaChanged(narrow);
    root->applyStyleSheet(sheet);
    EXPECT_EQ(prop(p.get(), "color"), "red");
    ASSERT_EQ(p->getUsedSelectors().size(), 2u); // recorded though not applied
    EXPECT_FALSE(p->getUsedSelectors()[1]->applied);
    MediaFeatures wide;
    wide.width = 800;
    // True means that a query changed its result. The styles are refreshed by this call itself:
    // blue shows up without the sheet being applied again.
    EXPECT_TRUE(doc->mediaChanged(wide));
    EXPECT_EQ(prop(p.get(), "color"), "blue");
    EXPECT_TRUE(doc->mediaChanged(narrow));
    EXPECT_EQ(prop(p.get(), "color"), "red");
}

TEST_F(H5CascadeTest, HoverRuleContributesWhileHovered) {
    auto body = add(root.get(), "body");
    auto a = add(body.get(), "a");
    auto inner = add(a.get(), "span");
    H5StyleSheet& sheet = doc->getDocStyleSheet();
    load(sheet, "a { color: red } a:hover { color: blue } a:hover span { width: 5px }");
    root->applyStyleSheet(sheet);
    EXPECT_EQ(prop(a.get(), "color"), "red");
    EXPECT_EQ(prop(inner.get(), "width"), "(none)");
    // No state has changed since the sheet was applied, so there is nothing to update.
    EXPECT_FALSE(a->findStylesChanges());
    a->setPseudoClass("hover", true);
    // The new styles are read after this call on each element. The span needs its own call: it
    // isn't hovered itself, but its rule depends on the hover state of its ancestor.
    EXPECT_TRUE(a->findStylesChanges());
    EXPECT_TRUE(inner->findStylesChanges());
    EXPECT_EQ(prop(a.get(), "color"), "blue");
    EXPECT_EQ(prop(inner.get(), "width"), "5px");
    // The previous call already took in the change, so asking again reports none.
    EXPECT_FALSE(a->findStylesChanges());
    a->setPseudoClass("hover", false);
    EXPECT_TRUE(a->findStylesChanges());
    EXPECT_EQ(prop(a.get(), "color"), "red");
}

TEST_F(H5CascadeTest, BeforeRuleCreatesTheGeneratedFirstChild) {
    auto body = add(root.get(), "body");
    auto p = add(body.get(), "p");
    auto child = add(p.get(), "span");
    H5StyleSheet sheet;
    load(sheet, "p::before { color: green } p::after { color: red } p { width: 1px }");
    root->applyStyleSheet(sheet);
    // Three children are the generated ::before at index 0, the original span at 1 and the
    // generated ::after at 2. The order of the rules in the sheet doesn't affect these places.
    ASSERT_EQ(p->getChildrenCount(), 3);
    ObjectPtr<H5Element> before = p->getChild(0);
    ObjectPtr<H5Element> after = p->getChild(2);
    EXPECT_STREQ(before->getTagName().c_str(), "::before");
    EXPECT_STREQ(after->getTagName().c_str(), "::after");
    EXPECT_EQ(p->getChild(1).get(), child.get());
    EXPECT_EQ(prop(static_cast<H5ElementTag*>(before.get()), "color"), "green");
    EXPECT_EQ(prop(static_cast<H5ElementTag*>(after.get()), "color"), "red");
    // Declarations of the pseudo-element rules go to the generated children and leave the p itself
    // without a color.
    EXPECT_EQ(prop(p.get(), "color"), "(none)");
    EXPECT_EQ(prop(p.get(), "width"), "1px");
    // Applying again replaces the generated children instead of adding more.
    root->applyStyleSheet(sheet);
    EXPECT_EQ(p->getChildrenCount(), 3);
}

TEST_F(H5CascadeTest, HeadGetsNoStyles) {
    // Reports the head type, which add() can't do because it creates plain elements.
    class Head : public H5ElementTag {
    public:
        using H5ElementTag::H5ElementTag;
        uint32_t getType() const override { return kTypeHead | kTypeBox | kTypeNode; }
    };
    ObjectPtr<H5ElementTag> head(new Head(doc.get(), "head"));
    root->appendChild(head.get());
    auto title = add(head.get(), "title");
    H5StyleSheet sheet;
    load(sheet, "* { color: red }");
    root->applyStyleSheet(sheet);
    EXPECT_TRUE(head->getUsedSelectors().empty());
    // The cascade doesn't go down into the head either, so even the universal rule isn't recorded
    // for its title. The root still gets it.
    EXPECT_TRUE(title->getUsedSelectors().empty());
    EXPECT_EQ(root->getUsedSelectors().size(), 1u);
}

TEST_F(H5CascadeTest, UserAgentDeclarationsSurviveReCascades) {
    H5Context context;
    context.load_master_stylesheet(H5Context::kMasterStyleSheet);
    // The document is told of the master sheet so that later re-cascades can bring in its rules
    // again without the test applying it.
    doc->setMasterStyleSheet(&context.styleSheet);
    auto body = add(root.get(), "body");
    auto h1 = add(body.get(), "h1", "t");
    load(doc->getDocStyleSheet(), "h1 { color: red } .t:hover { color: blue }");
    // The master sheet goes first, so that the document's declarations lie on top of it.
    root->applyStyleSheet(context.styleSheet);
    root->applyStyleSheet(doc->getDocStyleSheet());
    // The size comes from the master sheet alone, as the document's sheet sets only color. That
    // makes it the marker for lost user-agent rules in each step below.
    EXPECT_EQ(prop(h1.get(), "font-size"), "2em");
    EXPECT_EQ(prop(body.get(), "flex-direction"), "column");
    EXPECT_EQ(prop(h1.get(), "color"), "red");

    h1->refreshStyles();
    EXPECT_EQ(prop(h1.get(), "font-size"), "2em");
    h1->setPseudoClass("hover", true);
    EXPECT_TRUE(h1->findStylesChanges());
    EXPECT_EQ(prop(h1.get(), "font-size"), "2em");
    EXPECT_EQ(prop(h1.get(), "color"), "blue");
    doc->setLanguage("en", "");
    EXPECT_EQ(prop(body.get(), "flex-direction"), "column");
    EXPECT_EQ(prop(h1.get(), "font-size"), "2em");
    // The document's sheet applied again (new style text) keeps the user-agent group in front.
    root->applyStyleSheet(doc->getDocStyleSheet());
    EXPECT_EQ(prop(h1.get(), "font-size"), "2em");
    // Hover is still set and the class is still "t", so the hover rule keeps winning after the
    // sheet is applied again.
    EXPECT_EQ(prop(h1.get(), "color"), "blue");
    // A class change re-applies both sheets.
    h1->setAttr("class", "u");
    EXPECT_EQ(prop(h1.get(), "font-size"), "2em");
    EXPECT_EQ(prop(h1.get(), "color"), "red");
}

TEST_F(H5CascadeTest, RuleIndexGivesTheSameMatchesAsTheWholeSheet) {
    auto body = add(root.get(), "body", "Main");
    auto div = add(body.get(), "div", "a b", "Box");
    auto p = add(div.get(), "p", "c");
    H5StyleSheet sheet;
    // Some rules write class names and ids in another case than the elements do, and others, such
    // as "*" and "[id=box]", name no tag, class or id selector to look them up by. The index must
    // still offer each of them wherever select accepts it.
    load(sheet, "p{order:1} .C{order:2} #box p{order:3} * {z:1} [id=box]{z:2} .a.b{z:3} div.b{z:4} "
                "[class=a]{z:5} #BOX{z:6} body.main > div{z:7} .zz{z:8}");
    for (H5ElementTag* e : {body.get(), div.get(), p.get()}) {
        std::vector<uint32_t> candidates;
        e->getAttr("id", nullptr);
        // Candidates may include rules that don't match. The check runs one way only: a rule that
        // select accepts must not be absent, because a missing candidate would silently lose its
        // styles.
        sheet.candidates(e->getTagName(), e->getAttr("id", nullptr), e->getClassNames(), candidates);
        std::vector<uint32_t> all;
        for (uint32_t i = 0; i < sheet.selectors.size(); ++i)
            if (e->select(*sheet.selectors[i], false))
                all.push_back(i);
        for (uint32_t i : all)
            EXPECT_NE(std::find(candidates.begin(), candidates.end(), i), candidates.end())
                << e->getTagName().c_str() << " rule " << i;
    }
}

} // namespace
