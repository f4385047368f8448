// Selector matching, the cascade and the computed style of box elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "../../../support/Clocks.h"

#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/css/H5Style.h"
#include "core/html/dom/CSSStyleDeclaration.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/elements/H5ElementAnchor.h"
#include "core/html/style/H5CSSStyleSheet.h"
#include "core/html/style/H5CSSStyles.h"
#include "core/html/style/H5Context.h"
#include "core/html/style/H5MediaQuery.h"
#include "core/html/style/H5StyleSheet.h"
#include "core/html/style/PropertyParser.h"

using namespace tovri;

namespace {

// A text node: a child of the kind that structural pseudo-classes count but that never matches.
class TextNode : public H5Element {
public:
    explicit TextNode(H5Document* doc) : H5Element(doc, false) { setTagName("#text"); }
    // The box bit is left out. The structural tests rely on this node not shifting the positions
    // of its siblings.
    uint32_t getType() const override { return kTypeText | kTypeNode; }
};

// Gives each test a document with an html root and helpers to build a tree, match one selector,
// load a sheet and read a cascaded value. Nothing is applied on its own here: a test loads a sheet
// and then calls applyStyleSheet on the root.
class H5CascadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        hf_setMainThreadID();
        NameString::init();
        // Made after the thread ID and the name table are set up, since documents and elements use
        // names from the start.
        doc = new H5Document();
        root = add(nullptr, "html");
        doc->setRoot(root.get());
    }

    // With a parent, the element is attached before its class and id are set. With a null parent
    // it stays detached, and the returned pointer is what keeps it alive.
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

    // Gives the flags as they are, so a test can tell a selector that does not match (0) from a
    // text that does not parse (-1). With dynamic set, states such as :hover are tested now;
    // otherwise they are only reported in the flags.
    static int32_t match(H5ElementTag* e, const char* selector, bool dynamic) {
        H5CssSelector s;
        if (!s.parse(selector))
            return -1;
        return e->select(s, dynamic);
    }

    // Parses and sorts a sheet the way a document does.
    static void load(H5StyleSheet& sheet, const char* text, H5Document* owner = nullptr) {
        ObjectPtr<H5MediaQueryList> none;
        sheet.parseStyleSheet(text, "", owner, none);
        // After this the selectors need no longer be in source order; a rule's place in the source
        // is kept in its index.
        sheet.sortSelectors();
    }

    // A null value becomes "(none)", which keeps an undeclared property apart from an empty one
    // and avoids building a string from null.
    static std::string prop(H5ElementTag* e, const char* name) {
        const char* v = e->getStyleProperty(name, false, nullptr);
        return v ? v : "(none)";
    }

    // Declared before root, so root's pointer is released first and the document goes after it.
    ObjectPtr<H5Document> doc;
    ObjectPtr<H5ElementTag> root;
};

// Bit 0x01 says the selector matches and 0x02 that this hangs on a state not yet tested. 0x10 is
// added for ::before and 0x20 for ::after, so "p::after" gives 0x21. A pseudo-element outside
// these two, such as ::marker, gives 0.
TEST_F(H5CascadeTest, SelectFlagsOfTheAcceptanceTable) {
    auto body = add(root.get(), "body");
    auto a = add(body.get(), "a");
    auto p = add(body.get(), "p");
    EXPECT_EQ(match(a.get(), "*", false), 0x01);
    EXPECT_EQ(match(a.get(), "a:hover", false), 0x03);
    // Asked dynamically, the selector fails until the state is set; after that it gives a plain
    // 0x01, with nothing left open.
    EXPECT_EQ(match(a.get(), "a:hover", true), 0);
    a->setPseudoClass("hover", true);
    EXPECT_EQ(match(a.get(), "a:hover", true), 0x01);
    EXPECT_EQ(match(p.get(), "p::after", false), 0x21);
    EXPECT_EQ(match(p.get(), "p::before", false), 0x11);
    EXPECT_EQ(match(p.get(), "p::marker", false), 0);
    EXPECT_EQ(match(p.get(), "body > p:hover", false), 0x03);
}

// The outputs are the a and b of "an+b". A number without n has a = 0, a bare sign before n means
// 1 or -1, and blanks are ignored. A text that does not parse gives 0 and 0, a pair that selects
// no child.
TEST_F(H5CascadeTest, NthChildParameters) {
    struct Case {
        const char* text;
        int a, b;
    };
    const Case kCases[] = {{"2n+1", 2, 1},     {"-n+3", -1, 3}, {"3", 0, 3},      {"n+3", 1, 3},
                           {"2n", 2, 0},       {"odd", 2, 1},   {"even", 2, 0},   {"foo", 0, 0},
                           {" 2n + 1 ", 2, 1}, {"+n", 1, 0},    {"-2n-1", -2, -1}};
    ObjectPtr<H5ElementTag> e = add(nullptr, "div");
    for (const auto& c : kCases) {
        // Starting from 99 shows an output that was left unwritten, above all for "foo", where
        // zeros are expected.
        int a = 99, b = 99;
        e->parseNthChildParams(c.text, a, b);
        EXPECT_EQ(a, c.a) << c.text;
        EXPECT_EQ(b, c.b) << c.text;
    }
}

// The mixed case in the class and in lang shows which compares mind case: the title needs the i
// flag, lang does not. A word with a blank in it equals no single word, so ~= fails for "hi
// there". An empty text for *= matches nothing. The |= form wants the whole value or a hyphen
// after the prefix, so "english" fails for "en".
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
    const Case kCases[] = {
        // Class names, ids and attribute values in their case (but for the i flag and HTML's list).
        {".A", 0},
        {".B", 1},
        {".a.B", 1},
        {".a.b", 0},
        {".a.c", 0},
        {"span.B", 1},
        {"span.b", 0},
        {"div.b", 0},
        {"[title]", 1},
        {"[title=\"HI THERE\"]", 0},
        {"[title=\"HI THERE\" i]", 1},
        {"[title=\"hi there\"]", 1},
        {"[lang=EN-us]", 1},
        {":is(.x, .B)", 1},
        {":where(.x)", 0},
        {"span:not(.x, .B)", 0},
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
        // The class attribute as an attribute: its whole value, not one of its words.
        {"[class=a]", 0},
        {"[class=B]", 0},
        {"[class=\"a B\"]", 1},
        {"[class~=B]", 1},
        {"[class^=a]", 1},
        {"span[class]", 1},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(match(e.get(), c.selector, true), c.flags) << c.selector;
}

// Positions count elements only: p1 is 1, p2 is 2, the span 3 and p3 4. Among the p elements p3 is
// third, and p1 is third from the end. "-n+3" covers positions 1 to 3, so it takes p1 and leaves
// out p3.
TEST_F(H5CascadeTest, CombinatorsAndStructuralPseudoClasses) {
    // html > body > div.x > (text, p#p1, p.q, span, p#p3)
    auto body = add(root.get(), "body");
    auto div = add(body.get(), "div", "x");
    // Added as the first child: if it counted, p1 would be second and p3 fifth, and the position
    // cases below would fail.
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
    const Case kCases[] = {
        {p1.get(), "div p", true},
        {p1.get(), "body p", true},
        {p1.get(), "html > p", false},
        {p1.get(), "div > p", true},
        {p1.get(), ":first-child", true}, // the text node before it does not count, as in browsers
        {p1.get(), ":first-of-type", true},
        {p2.get(), "#p1 + p", true},
        {s.get(), "#p1 + span", false},
        {s.get(), "#p1 ~ span", true},
        {p3.get(), ":last-child", true},
        {p3.get(), ":last-of-type", true},
        {p3.get(), ":nth-child(4)", true},
        {p3.get(), ":nth-of-type(3)", true},
        {p1.get(), ":nth-last-of-type(3)", true},
        {p2.get(), ":nth-child(even)", true},
        {p2.get(), ":nth-child(n)", true},
        {p2.get(), ":nth-child(0n+0)", false},
        {p2.get(), ":nth-child(foo)", false},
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
    // An empty argument is no selector (a rule with it is dropped, as in browsers).
    EXPECT_EQ(match(p2.get(), ":nth-child()", true), -1);
    EXPECT_EQ(match(p2.get(), ":not()", true), -1);
    // "a b c": a nearer b without an a above is passed over for a farther one.
    auto b1 = add(p3.get(), "b");
    // The chain upwards is b, p3, then the div with class x, so .x is found two steps above b,
    // while .y exists nowhere.
    auto i1 = add(b1.get(), "i");
    EXPECT_NE(match(i1.get(), ".x b i", true), 0);
    EXPECT_EQ(match(i1.get(), ".y b i", true), 0);
    // A detached element passes no pseudo-class and no combinator.
    auto lone = add(nullptr, "p");
    EXPECT_EQ(match(lone.get(), "p:first-child", true), 0);
    EXPECT_EQ(match(lone.get(), "div p", true), 0);
    EXPECT_EQ(match(lone.get(), "p", true), 1);
}

// A language without a region also matches a document that has one. With a region both parts must
// agree letter by letter, so the document's "CN" fails against the lower-cased argument and "cn"
// passes. Before a language is set nothing matches.
TEST_F(H5CascadeTest, LangComparesTheDocumentTexts) {
    auto body = add(root.get(), "body");
    EXPECT_EQ(match(body.get(), ":lang(zh)", true), 0);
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
    // By index the rules are 0 red, 1 blue, 2 width 1px important, 3 width 2px, 4 height 3px, 5
    // height 4px. Rule 1 beats 0 by coming later, 2 beats 3 by its important flag, and 4 beats 5
    // because an id outranks a tag although 5 comes last.
    load(sheet, "p { color: red } p { color: blue } p { width: 1px !important } #x { width: 2px } "
                "#x { height: 3px } p { height: 4px }");
    root->applyStyleSheet(sheet);
    EXPECT_EQ(prop(p.get(), "color"), "blue");
    EXPECT_EQ(prop(p.get(), "width"), "1px");
    EXPECT_EQ(prop(p.get(), "height"), "3px");
    // The losing rules are recorded as well, since the winner is found for each declaration and
    // not for each rule. A set is used because the order is not under test.
    std::set<std::string> used;
    for (const auto& u : p->getUsedSelectors())
        used.insert(std::to_string(u->selector->index));
    EXPECT_EQ(used, (std::set<std::string>{"0", "1", "2", "3", "4", "5"}));
}

// A rule whose media query fails is still matched and recorded, with its applied flag off. That
// lets a later change of the width switch it on without the sheet being applied again.
TEST_F(H5CascadeTest, MediaListContributesOnceItMatchesAndStylesAreRefreshed) {
    auto body = add(root.get(), "body");
    auto p = add(body.get(), "p");
    // The document's own sheet is used and the document is passed as owner, because the media
    // change is announced to the document.
    H5StyleSheet& sheet = doc->getDocStyleSheet();
    load(sheet, "p { color: red } @media (min-width: 500px) { p { color: blue } }", doc.get());
    ASSERT_EQ(sheet.selectors.size(), 2u);
    MediaFeatures narrow;
    narrow.width = 300;
    // Set before the sheet is applied: 300 is below the 500 of the query, so the first cascade
    // leaves the blue rule out.
    doc->mediaChanged(narrow);
    root->applyStyleSheet(sheet);
    EXPECT_EQ(prop(p.get(), "color"), "red");
    ASSERT_EQ(p->getUsedSelectors().size(), 2u); // recorded though not applied
    EXPECT_FALSE(p->getUsedSelectors()[1]->applied);
    MediaFeatures wide;
    wide.width = 800;
    // Going from 300 to 800 crosses the limit, which the call reports as true. No applyStyleSheet
    // follows, so the call itself has to refresh the styles.
    EXPECT_TRUE(doc->mediaChanged(wide));
    EXPECT_EQ(prop(p.get(), "color"), "blue");
    EXPECT_TRUE(doc->mediaChanged(narrow));
    EXPECT_EQ(prop(p.get(), "color"), "red");
}

// Rules with a state are found when the sheet is applied, but give their declarations only while
// the state holds. findStylesChanges tests them again, updates the element and says whether
// something changed.
TEST_F(H5CascadeTest, HoverRuleContributesWhileHovered) {
    auto body = add(root.get(), "body");
    auto a = add(body.get(), "a");
    auto inner = add(a.get(), "span");
    H5StyleSheet& sheet = doc->getDocStyleSheet();
    load(sheet, "a { color: red } a:hover { color: blue } a:hover span { width: 5px }");
    root->applyStyleSheet(sheet);
    EXPECT_EQ(prop(a.get(), "color"), "red");
    EXPECT_EQ(prop(inner.get(), "width"), "(none)");
    EXPECT_FALSE(a->findStylesChanges());
    a->setPseudoClass("hover", true);
    EXPECT_TRUE(a->findStylesChanges());
    // The span's rule hangs on the state of its ancestor, so the span has to be asked too,
    // although its own state did not change.
    EXPECT_TRUE(inner->findStylesChanges());
    EXPECT_EQ(prop(a.get(), "color"), "blue");
    EXPECT_EQ(prop(inner.get(), "width"), "5px");
    // The change was taken over by the call above, so asking again without a new state reports
    // nothing.
    EXPECT_FALSE(a->findStylesChanges());
    a->setPseudoClass("hover", false);
    EXPECT_TRUE(a->findStylesChanges());
    EXPECT_EQ(prop(a.get(), "color"), "red");
}

// A pseudo-element rule gives its declarations to a generated child and not to the matched
// element. The one span thus becomes three children: ::before at 0, the span at 1 and ::after at
// 2.
TEST_F(H5CascadeTest, BeforeRuleCreatesTheGeneratedFirstChild) {
    auto body = add(root.get(), "body");
    auto p = add(body.get(), "p");
    auto child = add(p.get(), "span");
    H5StyleSheet sheet;
    load(sheet, "p::before { color: green } p::after { color: red } p { width: 1px }");
    root->applyStyleSheet(sheet);
    ASSERT_EQ(p->getChildrenCount(), 3);
    ObjectPtr<H5Element> before = p->getChild(0);
    ObjectPtr<H5Element> after = p->getChild(2);
    EXPECT_STREQ(before->getTagName().c_str(), "::before");
    EXPECT_STREQ(after->getTagName().c_str(), "::after");
    EXPECT_EQ(p->getChild(1).get(), child.get());
    EXPECT_EQ(prop(static_cast<H5ElementTag*>(before.get()), "color"), "green");
    EXPECT_EQ(prop(static_cast<H5ElementTag*>(after.get()), "color"), "red");
    // The two colours belong to the generated children and must not reach p itself, which takes
    // just the width.
    EXPECT_EQ(prop(p.get(), "color"), "(none)");
    EXPECT_EQ(prop(p.get(), "width"), "1px");
    // Applying again replaces the generated children instead of adding more.
    root->applyStyleSheet(sheet);
    EXPECT_EQ(p->getChildrenCount(), 3);
}

// Applying a sheet again keeps the entries of rules that still match and follows every class change in between.
TEST_F(H5CascadeTest, ReapplyingFollowsClassChanges) {
    auto body = add(root.get(), "body");
    auto a = add(body.get(), "div", "x");
    auto b = add(a.get(), "span", "y");
    H5StyleSheet sheet;
    // The span matches .y, ".x .y" and span, which are the three entries counted below. The second
    // of them hangs on the class of its parent.
    load(sheet, ".x { width: 1px } .y { height: 2px } .x .y { color: red } .z { width: 3px } span { top: 4px }");
    root->applyStyleSheet(sheet);
    EXPECT_EQ(prop(a.get(), "width"), "1px");
    EXPECT_EQ(prop(b.get(), "height"), "2px");
    EXPECT_EQ(prop(b.get(), "color"), "red");
    const size_t bRules = b->getUsedSelectors().size();
    ASSERT_EQ(bRules, 3u);
    // Only the address is compared later: finding the same one shows that the entry was kept and
    // not made anew.
    const UsedSelector* kept = b->getUsedSelectors()[0].get();
    root->applyStyleSheet(sheet);
    ASSERT_EQ(b->getUsedSelectors().size(), bRules);
    EXPECT_EQ(b->getUsedSelectors()[0].get(), kept);
    EXPECT_EQ(prop(b.get(), "color"), "red");

    // Just the parent changes, yet the span must lose the colour of ".x .y"; .y and span do not
    // depend on the parent and stay.
    a->setAttr("class", "z");
    root->applyStyleSheet(sheet);
    EXPECT_EQ(prop(a.get(), "width"), "3px");
    EXPECT_EQ(prop(b.get(), "color"), "(none)");
    EXPECT_EQ(prop(b.get(), "height"), "2px");
    EXPECT_EQ(prop(b.get(), "top"), "4px");
    a->setAttr("class", "x");
    // Both classes change before one application. The parent is .x again, but the span is no
    // longer .y, so the colour must not return and the span rule alone is left.
    b->setAttr("class", "w");
    root->applyStyleSheet(sheet);
    EXPECT_EQ(prop(a.get(), "width"), "1px");
    EXPECT_EQ(prop(b.get(), "height"), "(none)");
    EXPECT_EQ(prop(b.get(), "color"), "(none)");
    EXPECT_EQ(prop(b.get(), "top"), "4px");
    EXPECT_EQ(b->getUsedSelectors().size(), 1u);
}

// Boxes whose rules give the same declarations share one block; a change of one box's block (an inline style, a
// script write, a hover rule) copies it first and leaves the others as they were.
TEST_F(H5CascadeTest, RuleDeclarationsAreSharedAndCopiedOnWrite) {
    auto body = add(root.get(), "body");
    auto a = add(body.get(), "p", "x");
    auto b = add(body.get(), "p", "x");
    auto c = add(body.get(), "p", "x");
    auto d = add(body.get(), "p", "y");
    H5StyleSheet sheet;
    // Boxes a, b and c take the same declarations from .x. Those of d differ from them in the
    // important flag alone, and the hover rule gives nothing as yet.
    load(sheet, ".x { color: red; width: 1px } .y { color: red !important; width: 1px } p:hover { width: 9px }");
    root->applyStyleSheet(sheet);
    // Compared by address. readRuleStyle hands out the block that may be shared, while
    // getRuleStyle, used below, gives one that may be written and so has to be the box's own.
    EXPECT_EQ(&a->readRuleStyle(), &b->readRuleStyle());
    EXPECT_EQ(&a->readRuleStyle(), &c->readRuleStyle());
    // An important flag makes other declarations.
    EXPECT_NE(&a->readRuleStyle(), &d->readRuleStyle());

    a->setAttr("style", "color: green");
    EXPECT_NE(&a->readRuleStyle(), &b->readRuleStyle());
    EXPECT_EQ(prop(a.get(), "color"), "green");
    EXPECT_EQ(prop(b.get(), "color"), "red");
    EXPECT_EQ(prop(c.get(), "color"), "red");

    // At this point b still shares its block with c, so the write has to part them first: c keeps
    // 1px.
    b->addStyleProperty(NameString("width"), "7px");
    EXPECT_EQ(prop(b.get(), "width"), "7px");
    EXPECT_EQ(prop(c.get(), "width"), "1px");
    // A write through the returned reference must stay with b as well; c and d would show the
    // height if it reached a shared block.
    b->getRuleStyle().addProperty(NameString("height"), "3px", nullptr, false);
    EXPECT_EQ(prop(b.get(), "height"), "3px");
    EXPECT_EQ(prop(c.get(), "height"), "(none)");
    EXPECT_EQ(prop(d.get(), "height"), "(none)");

    // "p:hover" outranks ".x" because it has a tag on top of a class-level part, so 9px beats 1px.
    // When the state ends, the rule's own width has to come back.
    c->setPseudoClass("hover", true);
    EXPECT_TRUE(c->findStylesChanges());
    EXPECT_EQ(prop(c.get(), "width"), "9px");
    EXPECT_EQ(prop(d.get(), "width"), "1px");
    c->setPseudoClass("hover", false);
    EXPECT_TRUE(c->findStylesChanges());
    EXPECT_EQ(prop(c.get(), "width"), "1px");

    // Matched again, the boxes without changes of their own share one block again.
    auto e = add(body.get(), "p", "x");
    root->applyStyleSheet(sheet);
    EXPECT_EQ(&c->readRuleStyle(), &e->readRuleStyle());
    EXPECT_EQ(prop(e.get(), "color"), "red");
}

// A box that one rule of the page's sheet alone gives declarations holds that rule's block: matching a page of such
// boxes makes no declarations (each box built a block of its own before, only to find an equal one shared); a change
// copies it. (The built-in sheet's blocks are read by the views of every thread: its rules are always copied.)
TEST_F(H5CascadeTest, BoxesOfOneRuleHoldItsBlock) {
    auto body = add(root.get(), "body");
    std::vector<ObjectPtr<H5ElementTag>> boxes;
    // Odd boxes get class x and even ones y, ten of each; the indexes used below depend on this.
    for (int i = 0; i < 20; ++i)
        boxes.push_back(add(body.get(), "p", i % 2 ? "x" : "y"));
    // Two rules give this box declarations, so neither rule's block will do and a merged one must
    // be made. The next box also matches two rules, but its hover rule gives nothing until the
    // state is set.
    auto both = add(body.get(), "p", "x y");
    auto hover = add(body.get(), "p", "x h");
    // This has to be the document's own sheet, since blocks of other sheets are not lent to boxes.
    H5StyleSheet& sheet = doc->getDocStyleSheet();
    load(sheet, ".x { color: red; width: 1px; border: 1px solid red } .y { height: 2px } .h:hover { width: 9px }");
    // Read after the sheet is parsed, so the values made by parsing are left out. The counter
    // keeps running across tests, and only the difference counts.
    const int32_t made = H5PropertyValue::sCounter.constructed.load();
    root->applyStyleSheet(sheet);
    // Only the box of two rules has a block made: its 16 values (the border's longhands too), moved as its map
    // grows. Before, each of the 22 boxes built one (over 300 values).
    EXPECT_EQ(both->readRuleStyle().size(), 16u);
    EXPECT_LT(H5PropertyValue::sCounter.constructed.load() - made, 100);
    const H5Style* x = nullptr;
    const H5Style* y = nullptr;
    // Finds each rule's block by the first value of its first attribute, which is the class name
    // here. A rule added to this sheet must therefore start with a class, or the lookup reads an
    // entry that does not exist.
    for (const ObjectPtr<H5CssSelector>& s : sheet.selectors) {
        if (s->element.attributes[0].values[0] == "x")
            x = s->style.get();
        if (s->element.attributes[0].values[0] == "y")
            y = s->style.get();
    }
    ASSERT_TRUE(x && y);
    EXPECT_EQ(&boxes[1]->readRuleStyle(), x);
    EXPECT_EQ(&boxes[0]->readRuleStyle(), y);
    EXPECT_EQ(&hover->readRuleStyle(), x);
    EXPECT_NE(&both->readRuleStyle(), x);
    EXPECT_EQ(prop(both.get(), "height"), "2px");
    EXPECT_EQ(prop(both.get(), "width"), "1px");
    // The box has no block of its own, so the rule's block has to answer this.
    EXPECT_TRUE(boxes[1]->readRuleStyle().hasBorder());
    // A hover rule on top gives a block of its own; without it the box holds the rule's again.
    hover->setPseudoClass("hover", true);
    EXPECT_TRUE(hover->findStylesChanges());
    EXPECT_EQ(prop(hover.get(), "width"), "9px");
    EXPECT_NE(&hover->readRuleStyle(), x);
    hover->setPseudoClass("hover", false);
    EXPECT_TRUE(hover->findStylesChanges());
    EXPECT_EQ(&hover->readRuleStyle(), x);
    // A write goes to a copy: the rule and the other boxes keep theirs.
    boxes[1]->getRuleStyle().addProperty(NameString("width"), "5px", nullptr, false);
    // Boxes 3 and 5 held the same block as box 1, so a write that went to the rule's block would
    // show in them and in x itself.
    EXPECT_EQ(prop(boxes[1].get(), "width"), "5px");
    EXPECT_EQ(prop(boxes[3].get(), "width"), "1px");
    EXPECT_STREQ(x->getValue(NameString("width")), "1px");
    boxes[3]->addStyleProperty(NameString("width"), "7px");
    EXPECT_STREQ(x->getValue(NameString("width")), "1px");
    EXPECT_EQ(prop(boxes[5].get(), "width"), "1px");
}

// Reading the styles keeps the blocks shared: the style passes copy none.
TEST_F(H5CascadeTest, StylePassesKeepRuleBlocksShared) {
    auto body = add(root.get(), "body");
    auto a = add(body.get(), "p", "x");
    auto b = add(body.get(), "p", "x");
    H5StyleSheet sheet;
    load(sheet, ".x { color: red; width: 1px; visibility: hidden }");
    root->applyStyleSheet(sheet);
    ASSERT_EQ(&a->readRuleStyle(), &b->readRuleStyle());
    // A sheet other than the page's (the built-in one is read by every view's thread) lends its blocks to no box:
    // reads keep parsed values in the block.
    ASSERT_EQ(sheet.selectors.size(), 1u);
    EXPECT_NE(&a->readRuleStyle(), sheet.selectors[0]->style.get());
    // Both passes walk the tree from the root and read many properties. A read that asked for a
    // writable block would part the two boxes.
    root->parseLayoutStyles(true);
    root->parseRenderStyles(true);
    EXPECT_EQ(&a->readRuleStyle(), &b->readRuleStyle());
    EXPECT_EQ(prop(b.get(), "visibility"), "hidden");
}

// Matched-rule entries are counted: one held outside its element stays whole after the element drops it, and each
// element has entries of its own.
TEST_F(H5CascadeTest, MatchedRuleEntriesAreCounted) {
    auto body = add(root.get(), "body");
    auto a = add(body.get(), "p", "x");
    auto b = add(body.get(), "p", "x");
    H5StyleSheet sheet;
    load(sheet, ".x { width: 1px }");
    root->applyStyleSheet(sheet);
    ASSERT_EQ(a->getUsedSelectors().size(), 1u);
    ASSERT_EQ(b->getUsedSelectors().size(), 1u);
    // The rule is the same but the entries differ, because the applied flag belongs to one
    // element's match.
    EXPECT_NE(a->getUsedSelectors()[0].get(), b->getUsedSelectors()[0].get());
    ObjectPtr<UsedSelector> held = a->getUsedSelectors()[0];
    // One count is the element's list and the other is the pointer taken above.
    EXPECT_EQ(held->refCount(), 2);
    a->setAttr("class", "y");
    root->applyStyleSheet(sheet);
    EXPECT_TRUE(a->getUsedSelectors().empty());
    // The element has let go and the local pointer is the last holder. The entry still leads to
    // the very selector that b matched.
    EXPECT_EQ(held->refCount(), 1);
    ASSERT_NE(held->selector.get(), nullptr);
    EXPECT_EQ(held->selector.get(), b->getUsedSelectors()[0]->selector.get());
    EXPECT_TRUE(held->applied);
}

TEST_F(H5CascadeTest, HeadGetsNoStyles) {
    // The head bit comes from getType, so the test sets it in a subclass instead of relying on the
    // tag name.
    class Head : public H5ElementTag {
    public:
        using H5ElementTag::H5ElementTag;
        uint32_t getType() const override { return kTypeHead | kTypeBox | kTypeNode; }
    };
    ObjectPtr<H5ElementTag> head(new Head(doc.get(), "head"));
    root->appendChild(head.get());
    // Leaving out the head must leave out its children too, although "*" would match them. The
    // root's single entry shows that the sheet did apply.
    auto title = add(head.get(), "title");
    H5StyleSheet sheet;
    load(sheet, "* { color: red }");
    root->applyStyleSheet(sheet);
    EXPECT_TRUE(head->getUsedSelectors().empty());
    EXPECT_TRUE(title->getUsedSelectors().empty());
    EXPECT_EQ(root->getUsedSelectors().size(), 1u);
}

// The font size and the flex direction come from the master sheet alone, which is applied first so
// that the page's rules can win over it. Each step below rebuilds the styles in another way, and
// none may lose the master sheet's declarations.
TEST_F(H5CascadeTest, UserAgentDeclarationsSurviveReCascades) {
    H5Context context;
    context.load_master_stylesheet(H5Context::kMasterStyleSheet);
    // The document has to know this sheet, because a class change or a refresh rebuilds the styles
    // without being handed one.
    doc->setMasterStyleSheet(&context.styleSheet);
    auto body = add(root.get(), "body");
    auto h1 = add(body.get(), "h1", "t");
    load(doc->getDocStyleSheet(), "h1 { color: red } .t:hover { color: blue }");
    root->applyStyleSheet(context.styleSheet);
    root->applyStyleSheet(doc->getDocStyleSheet());
    EXPECT_EQ(prop(h1.get(), "font-size"), "2em");
    EXPECT_EQ(prop(body.get(), "flex-direction"), "column");
    EXPECT_EQ(prop(h1.get(), "color"), "red");

    h1->refreshStyles();
    EXPECT_EQ(prop(h1.get(), "font-size"), "2em");
    h1->setPseudoClass("hover", true);
    EXPECT_TRUE(h1->findStylesChanges());
    EXPECT_EQ(prop(h1.get(), "font-size"), "2em");
    EXPECT_EQ(prop(h1.get(), "color"), "blue");
    // A change of language can alter what :lang rules match, so it is one more way to a rebuild.
    doc->setLanguage("en", "");
    EXPECT_EQ(prop(body.get(), "flex-direction"), "column");
    EXPECT_EQ(prop(h1.get(), "font-size"), "2em");
    // The document's sheet applied again (new style text) keeps the user-agent group in front.
    root->applyStyleSheet(doc->getDocStyleSheet());
    EXPECT_EQ(prop(h1.get(), "font-size"), "2em");
    EXPECT_EQ(prop(h1.get(), "color"), "blue");
    // A class change re-applies both sheets.
    h1->setAttr("class", "u");
    EXPECT_EQ(prop(h1.get(), "font-size"), "2em");
    // With class t gone the hover rule no longer matches, although the element is still hovered,
    // so red returns.
    EXPECT_EQ(prop(h1.get(), "color"), "red");
}

// Checks the index in one direction: candidates may offer rules that do not match, but a rule that
// does match must be among them. The full list is found by trying each selector of the sheet on
// the element.
TEST_F(H5CascadeTest, RuleIndexGivesTheSameMatchesAsTheWholeSheet) {
    auto body = add(root.get(), "body", "Main");
    auto div = add(body.get(), "div", "a b", "Box");
    auto p = add(div.get(), "p", "c");
    H5StyleSheet sheet;
    // The rules cover tags, classes, ids, attributes and "*". Some differ from the tree in case
    // alone, so the index and the matcher have to treat case in the same way.
    load(sheet, "p{order:1} .C{order:2} #box p{order:3} * {z:1} [id=box]{z:2} .a.b{z:3} div.b{z:4} "
                "[class=a]{z:5} #BOX{z:6} body.main > div{z:7} .zz{z:8}");
    for (H5ElementTag* e : {body.get(), div.get(), p.get()}) {
        std::vector<uint32_t> candidates;
        e->getAttr("id", nullptr);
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

// Guards against matching time that explodes with the length of a selector. Each selector is built
// to fail at its last step, the leftmost compound, after every other part has found plenty of
// places to match.
TEST_F(H5CascadeTest, LongChainsOverDeepAndWideTreesStayFast) {
    // 200 nested divs; a 60-link descendant chain whose leftmost compound exists nowhere.
    H5ElementTag* at = root.get();
    std::vector<ObjectPtr<H5ElementTag>> keep;
    // After the loop, at is the innermost div, and keep holds the divs at 0 to 199; the spans
    // added later start at 200.
    for (int i = 0; i < 200; ++i) {
        keep.push_back(add(at, "div"));
        at = keep.back().get();
    }
    // No p exists yet, so a matcher that tries each way of placing 60 links on 200 ancestors would
    // not finish.
    std::string chain = "p";
    for (int i = 0; i < 60; ++i)
        chain += " div";
    std::string childChain = "p";
    for (int i = 0; i < 30; ++i)
        childChain += (i % 2 ? " > div" : " div");
    // 300 siblings; a 40-link general-sibling chain whose leftmost compound exists nowhere.
    auto wide = add(root.get(), "section");
    for (int i = 0; i < 300; ++i)
        keep.push_back(add(wide.get(), "span"));
    // The same trap among siblings. Every third link is "+", which fixes the neighbour, and the
    // others are "~", which leave a choice.
    std::string siblings = "em";
    for (int i = 0; i < 40; ++i)
        siblings += (i % 3 ? " ~ span" : " + span");
    // Nested 5000 deep. The expected result is 0 and not -1, so the text has to parse; the span it
    // is tried on then fails on the tag div.
    std::string nots;
    for (int i = 0; i < 5000; ++i)
        nots += ":not(";
    nots += ".x";
    for (int i = 0; i < 5000; ++i)
        nots += ")";

    const double start = clocks::threadCpu(); // processor time: a loaded machine does not count
    EXPECT_EQ(match(at, chain.c_str(), true), 0);
    EXPECT_EQ(match(at, childChain.c_str(), false), 0);
    EXPECT_EQ(match(keep.back().get(), siblings.c_str(), true), 0);
    EXPECT_EQ(match(keep.back().get(), ("div" + nots).c_str(), true), 0);
    // The limit covers the parsing and matching of the four selectors together.
    EXPECT_LT(clocks::threadCpu() - start, 2.0);
    // The same chains match once their leftmost compound exists.
    keep[0]->setTagName("p");
    // The outermost div is now the p, with 199 divs left below it for the 60 links.
    EXPECT_EQ(match(at, chain.c_str(), true), 1);
    // Index 200 is the first span in the section, so the later spans all have an em before them.
    keep[200]->setTagName("em");
    EXPECT_EQ(match(keep.back().get(), "em ~ span ~ span + span", true), 1);
}

// Keywords follow the base size, so "x-large" is 30 at a base of 20. Percentages and em follow the
// parent: 150% of 20 is 30 and 2em is 40. Without a declaration the parent's 20 is taken over, and
// an unknown word gives 9.
TEST_F(H5CascadeTest, FontSizesFollowTheKeywordTableAndTheParent) {
    auto body = add(root.get(), "body");
    auto parent = add(body.get(), "div");
    auto e = add(parent.get(), "span");
    struct Case {
        int base;
        const char* parentSize;
        const char* text;
        int size;
    };
    const Case kCases[] = {
        {16, nullptr, "large", 18},    {16, nullptr, "x-small", 10}, {16, "30px", "larger", 16},
        {16, nullptr, "xx-large", 32}, {20, nullptr, "x-large", 30}, {20, nullptr, "small", 17},
        {20, nullptr, "xx-small", 12}, {16, nullptr, "bogus", 9},    {16, "20px", "150%", 30},
        {16, "20px", "2em", 40},       {16, "20px", nullptr, 20},    {16, "20px", "12px", 12},
        {9, nullptr, "medium", 9},     {13, nullptr, "large", 16},
    };
    for (const auto& c : kCases) {
        doc->setDefaultFontSize(c.base);
        // The elements are used again for each case, so the blocks are emptied first; a null text
        // then truly means no declaration.
        parent->getRuleStyle().clear();
        e->getRuleStyle().clear();
        if (c.parentSize)
            parent->getRuleStyle().addProperty("font-size", c.parentSize, nullptr, false);
        if (c.text)
            e->getRuleStyle().addProperty("font-size", c.text, nullptr, false);
        // Run from the outside in, because the size of an element is worked out from the size its
        // parent already has.
        body->parseFont();
        parent->parseFont();
        e->parseFont();
        EXPECT_EQ(e->getFontSize(), c.size) << c.base << " " << (c.text ? c.text : "(none)");
    }
}

TEST_F(H5CascadeTest, RenderStylesClampOpacityInheritColourAndResetShadows) {
    auto body = add(root.get(), "body");
    auto parent = add(body.get(), "div");
    auto e = add(parent.get(), "span");
    H5StyleSheet& sheet = doc->getDocStyleSheet();
    load(sheet, "div { opacity: 0.5; color: red; pointer-events: none; white-space: pre } "
                "span.a { opacity: 1.7 } span.b { opacity: -0.2 } span.s { text-shadow: 1px 2px 3px blue } "
                "span.n { text-shadow: none } span.i { color: inherit } span.p { pointer-events: auto }");
    struct Case {
        const char* cls;
        float opacity;
    };
    // Values outside 0 to 1 are clamped: 1.7 gives 1 and -0.2 gives 0. The span without a class
    // shows the div's 0.5. Its own value replaces that one and is not multiplied by it, or class a
    // would give 0.5.
    const Case kCases[] = {{"a", 1.0f}, {"b", 0.0f}, {"", 0.5f}};
    for (const auto& c : kCases) {
        e->setAttr("class", c.cls);
        root->applyStyleSheet(sheet);
        // The checks read the computed record, so the update has to run after the sheet is
        // applied.
        doc->updateBody(0);
        EXPECT_FLOAT_EQ(e->getOpacity(), c.opacity) << c.cls;
    }
    // The loop ended with an empty class, so this red is the div's, taken over by the span.
    EXPECT_EQ(e->getComputedStyles().color, WebColor(255, 0, 0, 255));
    EXPECT_EQ(e->getPointerEvents(), pointer_events_none); // inherited, as in browsers
    EXPECT_EQ(parent->getPointerEvents(), pointer_events_none);
    e->setAttr("class", "p");
    root->applyStyleSheet(sheet);
    doc->updateBody(0);
    EXPECT_EQ(e->getPointerEvents(), pointer_events_auto); // its own value inside a "none" box

    e->setAttr("class", "s");
    root->applyStyleSheet(sheet);
    doc->updateBody(0);
    EXPECT_EQ(e->getComputedStyles().textShadow.x, 1);
    EXPECT_EQ(e->getComputedStyles().textShadow.y, 2);
    // A shadow is in the record at this point, so "none" has to clear the offsets and the blur and
    // not just leave them.
    e->setAttr("class", "n");
    root->applyStyleSheet(sheet);
    doc->updateBody(0);
    EXPECT_EQ(e->getComputedStyles().textShadow.x, 0);
    EXPECT_FLOAT_EQ(e->getComputedStyles().textShadow.blur, 0.0f);
    // Set once more, so that the next step starts from a shadow and can show that a missing
    // declaration clears it too.
    e->setAttr("class", "s");
    root->applyStyleSheet(sheet);
    doc->updateBody(0);
    e->setAttr("class", "");
    root->applyStyleSheet(sheet);
    doc->updateBody(0);
    EXPECT_EQ(e->getComputedStyles().textShadow.x, 0); // a removed value goes back to the default

    // "inherit" on the parent resolves through it to the grandparent.
    parent->getInlineStyle().addProperty("color", "inherit", nullptr, false);
    // The div's own rule still says red, but the inline "inherit" outranks it, so the span must
    // get the body's green through the div.
    body->getInlineStyle().addProperty("color", "#00ff00", nullptr, false);
    // The inline blocks were written directly, so the test marks the elements itself. The span is
    // marked as well, because the colour it takes over has changed.
    parent->setDirty(element_dirty_render_styles | element_dirty_layout_styles);
    body->setDirty(element_dirty_render_styles | element_dirty_layout_styles);
    e->setDirty(element_dirty_render_styles);
    doc->updateBody(0);
    EXPECT_EQ(e->getComputedStyles().color, WebColor(0, 255, 0, 255));
}

// A border's image record is made by the first border-image declaration; without one the border reads the record of
// no image, a copy of the computed record gets a record of its own, and a record once made goes back to no image
// when the declarations go.
TEST_F(H5CascadeTest, BorderImageRecordIsMadeOnFirstUse) {
    auto body = add(root.get(), "body");
    auto e = add(body.get(), "div", "plain");
    H5StyleSheet& sheet = doc->getDocStyleSheet();
    load(sheet, "div { border: 2px solid red } div.img { border-image-position: 1px 2px 5px 6px }");
    root->applyStyleSheet(sheet);
    doc->updateBody(0);
    // No image means a null handler and eight plain lengths of 0. It is read through image(), so
    // the same check serves a border without a record and one whose record was cleared.
    auto expectNoImage = [](const CssBorderImage& bi) {
        EXPECT_EQ(bi.mImage.get(), nullptr);
        for (const H5CssLength* l : {&bi.mSliceLeft, &bi.mSliceTop, &bi.mSliceRight, &bi.mSliceBottom, &bi.mPosX,
                                     &bi.mPosY, &bi.mPosWidth, &bi.mPosHeight}) {
            EXPECT_FLOAT_EQ(l->value(), 0.0f);
            EXPECT_FALSE(l->isKeyword());
        }
    };
    const H5CssBorders* borders = e->getComputedStyles().borders;
    ASSERT_NE(borders, nullptr);
    // The pointer is null, yet image() still gives a record to read, so readers need no check for
    // null.
    EXPECT_EQ(borders->borderImage, nullptr);
    expectNoImage(borders->image());

    e->setAttr("class", "img");
    root->applyStyleSheet(sheet);
    doc->updateBody(0);
    // Fetched anew after each update, so the test does not depend on the old pointer staying
    // valid.
    borders = e->getComputedStyles().borders;
    ASSERT_NE(borders, nullptr);
    ASSERT_NE(borders->borderImage, nullptr);
    // The four values are x, y, width and height, so x is 1 and the height 6.
    EXPECT_FLOAT_EQ(borders->image().mPosX.value(), 1.0f);
    EXPECT_FLOAT_EQ(borders->image().mPosHeight.value(), 6.0f);
    H5CSSStyles copy(e->getComputedStyles());
    ASSERT_NE(copy.borders, nullptr);
    ASSERT_NE(copy.borders->borderImage, nullptr);
    // Different addresses show that the copy has a record of its own and does not share the
    // element's.
    EXPECT_NE(copy.borders->borderImage.get(), borders->borderImage.get());
    EXPECT_FLOAT_EQ(copy.borders->image().mPosWidth.value(), 5.0f);

    e->setAttr("class", "plain");
    root->applyStyleSheet(sheet);
    doc->updateBody(0);
    borders = e->getComputedStyles().borders;
    ASSERT_NE(borders, nullptr);
    // Checks what image() gives and not whether the pointer is null, since a record once made may
    // stay in place with its values cleared.
    expectNoImage(borders->image());
    // The copy still has its width of 5, so clearing the element's record did not reach it.
    EXPECT_FLOAT_EQ(copy.borders->image().mPosWidth.value(), 5.0f);
}

TEST_F(H5CascadeTest, KeywordReaders) {
    auto body = add(root.get(), "body");
    auto parent = add(body.get(), "div");
    auto e = add(parent.get(), "span");
    PropertyParser parser(e.get());
    struct Case {
        const char* name;
        const char* value;
        int expected;
        bool found;
    };
    // The value is the word's index in "flex;none", read without case, so "NONE" gives 1. "block"
    // is not in the list and gives the default 0, yet counts as found because it differs from the
    // default text. "flex", which is the default, and a missing value count as not found.
    const Case kCases[] = {{"display", "none", 1, true},
                           {"display", "block", 0, true},
                           {"display", "NONE", 1, true},
                           {"display", "flex", 0, false},
                           {"display", nullptr, 0, false}};
    for (const auto& c : kCases) {
        e->getRuleStyle().clear();
        if (c.value)
            e->getRuleStyle().addProperty(c.name, c.value, nullptr, false);
        // Starts outside the list, so a reader that returns false without writing the default
        // would be noticed.
        style_display d = 7;
        EXPECT_EQ(parser.parse<style_display>(d, "display", "flex", "flex;none", false, style_display(0)), c.found);
        EXPECT_EQ(d, c.expected) << (c.value ? c.value : "(none)");
    }
    e->getRuleStyle().clear();
    e->getRuleStyle().addProperty("-ms-overflow-style", "none", nullptr, false);
    overflow_style os = overflow_style_auto;
    // The name holds two alternatives parted by a semicolon; the first is not declared, so the
    // second one gives the value.
    EXPECT_TRUE(parser.parse<overflow_style>(os, "overflow-style;-ms-overflow-style", "auto", "auto;none;scrollbar",
                                             false, overflow_style_auto));
    EXPECT_EQ(os, overflow_style_none);
    parent->getRuleStyle().addProperty("white-space", "pre", nullptr, false);
    parent->getRuleStyle().addProperty("overflow", "hidden", nullptr, false);
    white_space ws = white_space_normal;
    // The flag is true here, so the span takes "pre" from the parent. The overflow call below
    // passes false and must not see the parent's "hidden".
    parser.parse<white_space>(ws, "white-space", "normal", "normal;nowrap;pre;pre-line;pre-wrap", true,
                              white_space_normal);
    EXPECT_EQ(ws, white_space_pre);
    overflow of = overflow_visible;
    EXPECT_FALSE(parser.parse<overflow>(of, "overflow", "visible", "visible;hidden;scroll;auto;no-display;no-content",
                                        false, overflow_visible));
    EXPECT_EQ(of, overflow_visible);
    // Starts at 2 to prove that the result is written even when the call returns false: "relative"
    // reads as 0, the same as the default.
    H5CssPosition pos(2);
    e->getRuleStyle().addProperty("position", "relative", nullptr, false);
    EXPECT_FALSE(parser.parse(pos, "position", false, H5CssPosition(0)));
    EXPECT_EQ(int(pos), 0);
    // Lengths: em by the element's font, percentages kept, absent with the auto default.
    doc->setDefaultFontSize(16);
    e->getRuleStyle().addProperty("font-size", "20px", nullptr, false);
    e->getRuleStyle().addProperty("width", "2em", nullptr, false);
    e->getRuleStyle().addProperty("height", "50%", nullptr, false);
    // The font has to be known first, because parseSize turns 2em into 2 * 20 = 40px with it.
    e->parseFont();
    parser.parseSize();
    EXPECT_FLOAT_EQ(e->getComputedStyles().width.value(), 40.0f);
    EXPECT_EQ(e->getComputedStyles().width.unit(), H5CssLength::kUnitPx);
    EXPECT_TRUE(e->getComputedStyles().height.isPercent());
    parser.parseOffset();
    // No offset is declared, so left stays the "auto" keyword and does not become a length of 0.
    EXPECT_TRUE(e->getComputedStyles().offsets.left.isKeyword());
}

TEST_F(H5CascadeTest, RecordCopiesAndUnifiesUnits) {
    auto body = add(root.get(), "body");
    auto e = add(body.get(), "div");
    // Built for an element without declarations: its lengths are unset rather than 0, and borders
    // and background stay null until they are needed.
    H5CSSStyles fresh(e.get());
    EXPECT_FALSE(fresh.width.isSet());
    EXPECT_FALSE(fresh.offsets.left.isSet());
    EXPECT_EQ(fresh.color, WebColor::kBlack);
    EXPECT_FLOAT_EQ(fresh.opacity, 1.0f);
    EXPECT_EQ(int(fresh.position), 0);
    EXPECT_EQ(int(fresh.visibility), 1);
    EXPECT_EQ(fresh.borders, nullptr);
    EXPECT_EQ(fresh.background, nullptr);

    // Made on the heap so that it can be deleted before the copy is read. The copy must therefore
    // own its borders and its background.
    H5CSSStyles* source = new H5CSSStyles(e.get());
    source->ensureBorders().sides[0].color = WebColor(1, 2, 3, 4);
    source->background = new BackGround();
    source->background->mColor = WebColor(9, 8, 7, 6);
    H5CSSStyles copy(*source);
    delete source;
    ASSERT_NE(copy.borders, nullptr);
    EXPECT_EQ(copy.borders->sides[0].color, WebColor(1, 2, 3, 4));
    EXPECT_EQ(copy.background->mColor, WebColor(9, 8, 7, 6));
    // The owner is kept as the element's object ID, which the copy takes along.
    EXPECT_EQ(copy.owner, e->getObjectID());

    // Percentages are taken from the parent's layout size: 50% of 300 gives a width of 150px and
    // 50% of 200 a height of 100px. The margin is left as a percentage.
    body->setLayoutRectangle(position{0, 0, 300, 200});
    H5CSSStyles s;
    s.width = H5CssLength(50, H5CssLength::kUnitPercent);
    s.height = H5CssLength(50, H5CssLength::kUnitPercent);
    s.margins.left = H5CssLength(50, H5CssLength::kUnitPercent);
    s.unifyUnit(e.get(), s);
    EXPECT_FLOAT_EQ(s.width.value(), 150.0f);
    EXPECT_EQ(s.width.unit(), H5CssLength::kUnitPx);
    EXPECT_FLOAT_EQ(s.height.value(), 100.0f);
    EXPECT_TRUE(s.margins.left.isPercent());
    // Without a parent there is no size to resolve against, so the percentage stays.
    auto lone = add(nullptr, "div");
    H5CSSStyles t;
    t.width = H5CssLength(50, H5CssLength::kUnitPercent);
    t.unifyUnit(lone.get(), t);
    EXPECT_TRUE(t.width.isPercent());
}

TEST_F(H5CascadeTest, ComputedValueTexts) {
    auto body = add(root.get(), "body");
    doc->setBody(body.get());
    auto e = add(body.get(), "div");
    e->getInlineStyle().parse("opacity: 0.5; color: red; width: 10px", nullptr);
    // Parsing the inline text only stores declarations; the marks tell the element that its
    // computed record is out of date.
    e->setDirty(element_dirty_layout_styles | element_dirty_render_styles);
    EXPECT_EQ(std::string(e->getComputedValue("opacity").c_str()), "0.5");
    EXPECT_EQ(std::string(e->getComputedValue("font-size").c_str()), "16px");
    EXPECT_EQ(std::string(e->getComputedValue("font-weight").c_str()), "400");
    EXPECT_EQ(std::string(e->getComputedValue("font-style").c_str()), "normal");
    EXPECT_EQ(std::string(e->getComputedValue("display").c_str()), "flex");
    EXPECT_EQ(std::string(e->getComputedValue("visibility").c_str()), "visible");
    // Property names keep their case here, so "Width" finds nothing although width is declared.
    EXPECT_EQ(std::string(e->getComputedValue("Width").c_str()), "");
    // An opaque colour is written as rgb(), one with an alpha below 255 as rgba().
    EXPECT_EQ(std::string(e->getComputedValue("color").c_str()), "rgb(255, 0, 0)");
    EXPECT_EQ(std::string(e->getComputedValue("background-color").c_str()), "rgba(0, 0, 0, 0)");
    struct Case {
        const char* colour;
        const char* text;
    };
    // The alpha is kept as a byte cut from the written value: 0.498 is 126/255, read back as 0.494.
    const Case kCases[] = {{"rgba(255,0,0,1)", "rgb(255, 0, 0)"},
                           {"rgba(1,2,3,0.502)", "rgba(1, 2, 3, 0.5)"},
                           {"rgba(1,2,3,0.498)", "rgba(1, 2, 3, 0.494)"}};
    // For 0.502 the byte is 128, from 128.01 cut down, and it prints as 0.5. The last case stays
    // in the inline style and turns up in the list below.
    for (const auto& c : kCases) {
        e->getInlineStyle().addProperty("background-color", c.colour, nullptr, false);
        e->setDirty(element_dirty_layout_styles | element_dirty_render_styles);
        EXPECT_EQ(std::string(e->getComputedValue("background-color").c_str()), c.text) << c.colour;
    }
    // A set, since the order of the pairs is not under test. The values are those written in the
    // style, so the colour is "red" and not its rgb() form.
    std::set<std::string> pairs;
    std::string all = e->getComputedStyle().c_str();
    for (size_t start = 0; start < all.size();) {
        // The loop counts on a semicolon after each pair, the last one included, to move start
        // past it.
        size_t end = all.find(';', start);
        pairs.insert(all.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(pairs,
              (std::set<std::string>{"opacity:0.5", "color:red", "width:10px", "background-color:rgba(1,2,3,0.498)"}));
    auto lone = add(nullptr, "div");
    ObjectPtr<H5Document> other(new H5Document());
    // Made without a document, so there is nothing to compute from and the text is empty.
    ObjectPtr<H5ElementTag> orphan(new H5ElementTag(nullptr, "div"));
    EXPECT_EQ(std::string(orphan->getComputedValue("opacity").c_str()), "");
}

TEST_F(H5CascadeTest, StyleObjectsForScripts) {
    auto body = add(root.get(), "body");
    doc->setBody(body.get());
    auto e = add(body.get(), "div");
    e->getInlineStyle().parse("opacity: 0.25", nullptr);
    e->setDirty(element_dirty_layout_styles | element_dirty_render_styles);
    ObjectPtr<cssstyledeclaration::CSSStyleDeclaration> decl =
        cssstyledeclaration::CSSStyleDeclaration::create(e.get(), body.get());
    EXPECT_EQ(std::string(decl->getPropertyValue("opacity").c_str()), "0.25");
    EXPECT_STREQ(decl->SCRIPT_typename(), "CSSStyleDeclaration");
    {
        // The element leaves the tree and its local pointer ends with this block, while decl lives
        // on. Reading from it afterwards must give an empty text.
        ObjectPtr<H5ElementTag> gone(new H5ElementTag(doc.get(), "div"));
        body->appendChild(gone.get());
        decl = cssstyledeclaration::CSSStyleDeclaration::create(gone.get(), nullptr);
        body->removeChild(gone.get());
    }
    EXPECT_EQ(std::string(decl->getPropertyValue("opacity").c_str()), "");

    H5StyleSheet sheet;
    load(sheet, "div.item {} .item {} *.item {} #main .item:hover {} ul > li.item {} .a > .b {} .a::before {} "
                "[type=text] {} html div .a {} .a { color: red; width: 10px }");
    // Loading sorted the selectors, so a copy is put back into source order by index; the expected
    // texts below are listed in that order.
    std::vector<ObjectPtr<H5CssSelector>> unsorted = sheet.selectors;
    std::sort(unsorted.begin(), unsorted.end(),
              [](const ObjectPtr<H5CssSelector>& a, const ObjectPtr<H5CssSelector>& b) { return a->index < b->index; });
    H5CSSStyleSheet scriptSheet(unsorted);
    std::vector<ObjectPtr<H5CSSStyleRule>> rules = scriptSheet.getCssRules();
    // The texts are rebuilt from the parsed selectors and so differ from the source: a tag stands
    // without its class, ">" is printed as a blank and "::before" with one colon.
    const char* const kTexts[] = {"div",      ".item",  ".item", "#main .item:hover", "li", ".a .b", ".a:before",
                                  "typetext", "div .a", ".a"};
    ASSERT_EQ(rules.size(), 10u);
    for (size_t i = 0; i < rules.size(); ++i)
        EXPECT_EQ(std::string(rules[i]->getSelectorText().c_str()), kTexts[i]);
    std::string css = rules[9]->getCssText().c_str();
    // The order of the two declarations is not fixed, so both are accepted.
    EXPECT_TRUE(css == ".a { color:red;width:10px; } " || css == ".a { width:10px;color:red; } ") << css;
    // A rule without declarations is still listed, with two blanks between its brackets.
    EXPECT_EQ(std::string(rules[0]->getCssText().c_str()), "div {  } ");
}

} // namespace

namespace {

TEST_F(H5CascadeTest, DocumentStyleSheetsListOneRulePerSelector) {
    // The list "p, .a" counts as two rules, one for each selector, and the empty div rule is kept,
    // which makes three. Their texts go into a set because sorting may have changed the order.
    load(doc->getDocStyleSheet(), "p, .a { color: red } div {}");
    auto sheets = doc->getStyleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    auto rules = sheets[0]->getCssRules();
    ASSERT_EQ(rules.size(), 3u);
    std::set<std::string> texts;
    for (const auto& r : rules)
        texts.insert(r->getSelectorText().c_str());
    EXPECT_EQ(texts, (std::set<std::string>{"p", ".a", "div"}));
}

// An href is what makes an anchor a link. The one without it matches neither :link nor the rules
// built on it, and :visited gives no match even for the anchor that has one.
TEST_F(H5CascadeTest, AnchorsWithAnHrefMatchLinkAndNeverVisited) {
    auto body = add(root.get(), "body");
    ObjectPtr<H5ElementAnchor> link(new H5ElementAnchor(doc.get())), plain(new H5ElementAnchor(doc.get()));
    link->setAttr("href", "next.html");
    body->appendChild(link.get());
    body->appendChild(plain.get());
    auto inner = add(link.get(), "span");
    H5StyleSheet& sheet = doc->getDocStyleSheet();
    // "a:link" outranks "a" by its pseudo-class, and "a:link:hover" outranks both with two of
    // them, so black wins while hovered. The plain anchor is left with blue.
    load(sheet, "a { color: blue } a:link { color: red } a:visited { color: green } a:link span { width: 3px }"
                "a:link:hover { color: black }");
    root->applyStyleSheet(sheet);
    EXPECT_EQ(prop(link.get(), "color"), "red");
    EXPECT_EQ(prop(inner.get(), "width"), "3px");
    EXPECT_EQ(prop(plain.get(), "color"), "blue");
    EXPECT_EQ(match(link.get(), "a:link", true), 0x01);
    EXPECT_EQ(match(link.get(), "a:visited", true), 0);
    EXPECT_EQ(match(plain.get(), ":link", true), 0);
    // Hovering keeps the link state and adds its own rule.
    link->setPseudoClass("hover", true);
    EXPECT_TRUE(link->findStylesChanges());
    EXPECT_EQ(prop(link.get(), "color"), "black");
    link->setPseudoClass("hover", false);
    EXPECT_TRUE(link->findStylesChanges());
    EXPECT_EQ(prop(link.get(), "color"), "red");
    // The hover rule styles the link alone. The span's rule asks only for :link on its ancestor,
    // which did not change, so there is nothing to report.
    EXPECT_FALSE(inner->findStylesChanges());
}

} // namespace
