/*
 * Feeds small CSS texts to the style sheet, selector, media query and font-face readers and pins
 * down what they keep, drop and compute. Text goes through parseStyleSheet into a flat list of
 * selectors that point to shared declaration blocks and, inside "@media", to a media list; media
 * lists and custom fonts land in the document passed along. Results that need a second step are
 * asked for in order: specificity after calcSpecificity, a media verdict after applyMediaFeatures,
 * cascade order after sortSelectors. Later tests bound the cost of deep nesting and of long
 * malformed input, and compare the hand-written descriptor reader with regular expressions on
 * random lines. Most tables give a text and its expected count, so a changed parsing rule shows up
 * as one failing row.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "../../../support/FuzzReplay.h"
#include "core/helper/RegExp.h"
#include "core/helper/ThreadData.h"
#include "core/html/css/H5CssLength.h"
#include "core/html/css/H5CssText.h"
#include "core/html/css/H5NameConstants.h"
#include "core/html/css/H5Style.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/H5Context.h"
#include "core/html/style/H5StyleSheet.h"

using namespace tovri;

namespace {

// A document without a window: what the parser reports lands in its media lists and custom fonts.
class FakeDocument {
public:
    ObjectPtr<H5Document> doc{new H5Document()};
    // Lets the wrapper be passed wherever a parser wants an H5Document*. The pointer is borrowed:
    // the document is held by this object, so the wrapper must outlive its use.
    operator H5Document*() const { return doc.get(); }
    size_t listCount() const { return doc->getMediaLists().size(); }
    const std::vector<H5Document::CustomFont>& fonts() const { return doc->getCustomFonts(); }
};

// Copies the four counters into a vector so that one comparison covers them all and a failure
// prints them. By the tables below, slot 1 counts ids, slot 2 classes, attributes and
// pseudo-classes, slot 3 tags and pseudo-elements.
std::vector<int> spec(const H5CssSelector& s) {
    return {s.specificity[0], s.specificity[1], s.specificity[2], s.specificity[3]};
}

class StyleSheetTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the sheet starts empty, and both calls run
    // again every time and have to bear being repeated.
    void SetUp() override {
        hf_setMainThreadID();
        NameString::init();
    }
    // Adds to the fixture's sheet and does not clear it: a second call in the same test appends
    // its rules after the first ones. The null media list means that top-level rules carry no
    // condition.
    void parse(const char* text, const char* base = nullptr, H5Document* doc = nullptr) {
        ObjectPtr<H5MediaQueryList> none;
        sheet.parseStyleSheet(text, base, doc, none);
    }
    H5StyleSheet sheet;
};

TEST_F(StyleSheetTest, RulesShareBlocksAndIndexes) {
    parse("a, b { color: red }");
    ASSERT_EQ(sheet.selectors.size(), 2u);
    // Compares the pointers, not the contents: the selectors of one list own a single block
    // together, so a change made through one is seen by the other. The index, in contrast, counts
    // selectors and not rules.
    EXPECT_EQ(sheet.selectors[0]->style.get(), sheet.selectors[1]->style.get());
    EXPECT_EQ(sheet.selectors[0]->index, 0);
    EXPECT_EQ(sheet.selectors[1]->index, 1);
    EXPECT_STREQ(sheet.selectors[0]->style->getValue(NSColor), "red");
}

TEST_F(StyleSheetTest, SkipsWhatItCannotUse) {
    struct Case {
        const char* text;
        size_t selectors;
    };
    // Counts are selectors, not rules. An empty block still counts, a prelude with no block and a
    // block that is never closed give nothing. A comma inside ":not(.x, .y)" does not split the
    // list, and a semicolon inside a quoted url does not end the "@import". The contents of
    // "@supports" count only when its condition holds: 2 with "flex", 1 with "nonsense", where
    // just "b" is left.
    const Case kCases[] = {
        {"", 0},
        {"  /* only a comment */ \n\t", 0},
        {"a { color: red } b", 1},
        {"a { color: red", 0},
        {"p {} p { color: red }", 2},
        {"@import url(x.css); p { color: red }", 1},
        {"@charset 'utf-8'; a { color: red }", 1},
        {"@import url(\"a;b.css\"); p { color: red }", 1},
        {"@supports (display: flex) { a { color: red } } b { }", 2},
        {"@supports (display: nonsense) { a { color: red } } b { }", 1},
        {"a:not(.x, .y) { }", 1},
        // One selector the engine cannot read drops the whole list.
        {"a, , b {}", 0},
        {"a, b, {}", 0},
        {", a {}", 0},
        {"a, b:frobnicate {}", 0},
        {"a, b::frobnicate {}", 0},
        {"a, [x {}", 0},
        {"a, b > > c {}", 0},
        {"a, > b {}", 0},
        {"a, ##b {}", 0},
        {"a, b:checked, c::-webkit-scrollbar {}", 3},
        {".md\\:w-40, .a\\/b {}", 2},
        {"@unknown", 0},
    };
    for (const auto& c : kCases) {
        // A new sheet for each row, because parsing appends and the counts would otherwise add up.
        H5StyleSheet s;
        ObjectPtr<H5MediaQueryList> none;
        s.parseStyleSheet(c.text, nullptr, nullptr, none);
        EXPECT_EQ(s.selectors.size(), c.selectors) << c.text;
    }
}

TEST_F(StyleSheetTest, SortsBySpecificityThenInsertion) {
    parse("#id {} p {} .c {} div p {} p {}");
    sheet.sortSelectors();
    std::vector<int> order;
    for (auto& s : sheet.selectors)
        order.push_back(s->index);
    // Weakest first, so a later entry overrides an earlier one when applied in this order. The two
    // "p" rules (1 and 4) tie at one tag and keep their source order, then "div p" (3) with two
    // tags, ".c" (2) with one class, "#id" (0). The index stays with its selector when the list is
    // sorted.
    EXPECT_EQ(order, (std::vector<int>{1, 4, 3, 2, 0}));
}

// What a change of a name restyles, by the selectors that hold it: the subject's names the element itself, names
// left of a descendant or child combinator the boxes below, left of a sibling combinator the later siblings (and
// the boxes below them when a descendant combinator follows); names inside ":not()" count as the compound's.
TEST_F(StyleSheetTest, ChangesReachWhatTheSelectorsSay) {
    parse(".a { color: red } .b .c { color: red } .d > .e + .f { color: red } .g ~ .h .i { color: red }"
          " #j.k:not(.l) { color: red } [data-m] > p { color: red } .n + .o ~ .p { color: red }"
          " .q:is(.r, [data-s]) .t { color: red } .a.u { color: red }");
    constexpr uint8_t kSelf = kReachSelf, kDown = kReachDescendants, kNext = kReachSiblings,
                      kNextDown = kReachSiblingSubtrees;
    struct Case {
        H5StyleChange kind;
        const char* name;
        uint8_t reach;
    };
    // In ".n + .o ~ .p" both "n" and "o" reach siblings only, since a later sibling of a sibling
    // is still a sibling. In ".g ~ .h .i" the "g" reaches below its siblings, but "h" only below
    // itself. Names inside ":is()" belong to the compound around them, so "r" reaches down like
    // "q". The last four rows give 0: names are case-sensitive, a class does not answer for an id
    // or the reverse, and class selectors do not answer for the attribute "class".
    const Case kCases[] = {
        {H5StyleChange::kClass, "a", kSelf}, {H5StyleChange::kClass, "u", kSelf},
        {H5StyleChange::kClass, "b", kDown}, {H5StyleChange::kClass, "c", kSelf},
        {H5StyleChange::kClass, "d", kDown}, {H5StyleChange::kClass, "e", kNext},
        {H5StyleChange::kClass, "f", kSelf}, {H5StyleChange::kClass, "g", kNextDown},
        {H5StyleChange::kClass, "h", kDown}, {H5StyleChange::kClass, "i", kSelf},
        {H5StyleChange::kId, "j", kSelf},    {H5StyleChange::kClass, "k", kSelf},
        {H5StyleChange::kClass, "l", kSelf}, {H5StyleChange::kAttribute, "data-m", kDown},
        {H5StyleChange::kClass, "n", kNext}, {H5StyleChange::kClass, "o", kNext},
        {H5StyleChange::kClass, "r", kDown}, {H5StyleChange::kAttribute, "data-s", kDown},
        {H5StyleChange::kClass, "A", 0},     {H5StyleChange::kClass, "j", 0},
        {H5StyleChange::kId, "a", 0},        {H5StyleChange::kAttribute, "class", 0},
    };
    // The cast to int makes a failure print numbers: a uint8_t would be printed as a character.
    for (const Case& c : kCases)
        EXPECT_EQ(int(sheet.changeReach(c.kind, stringT(c.name))), int(c.reach)) << c.name;
    // A rule added later is in the answers.
    parse(".A ~ div { color: red }");
    // The same name gave 0 in the table above, so an answer remembered from before this parse
    // would fail here. Adding rules has to renew whatever changeReach keeps.
    EXPECT_EQ(int(sheet.changeReach(H5StyleChange::kClass, stringT("A"))), int(kNext));
}

TEST(H5CssSelector, Specificity) {
    struct Case {
        const char* text;
        std::vector<int> specificity;
    };
    // The counts add up over the whole chain: "a[href] > b" has two tags and one attribute, giving
    // {0, 0, 1, 2}. An id written as "#x" is stored as an attribute named "id", yet it scores in
    // the id slot while "[id=x]" scores as a class, so the two forms must stay distinguishable
    // after parsing.
    const Case kCases[] = {
        {"div p", {0, 0, 0, 2}},
        {"#a .b", {0, 1, 1, 0}},
        {"a:hover::before", {0, 0, 1, 2}},
        {"*", {0, 0, 0, 0}},
        {"ul li.a.b", {0, 0, 2, 2}},
        {"a[href] > b", {0, 0, 1, 2}},
        {"#x#y", {0, 2, 0, 0}},
        {"p:nth-child(2n+1)", {0, 0, 1, 1}},
        // Attribute selectors count as classes, an id attribute too; each one counts.
        {"[id=x]", {0, 0, 1, 0}},
        {"[class~=a][class~=b][class~=c]", {0, 0, 3, 0}},
        // :not(), :is() take their most specific argument, :where() nothing.
        {":not(#x)", {0, 1, 0, 0}},
        {"div:not(.a.b)", {0, 0, 2, 1}},
        {":not(p)", {0, 0, 0, 1}},
        {":is(#a, .b)", {0, 1, 0, 0}},
        {":where(#a) .b", {0, 0, 1, 0}},
        {"a::before", {0, 0, 0, 2}},
        {".md\\:w-40", {0, 0, 1, 0}},
    };
    for (const auto& c : kCases) {
        H5CssSelector s;
        ASSERT_TRUE(s.parse(c.text)) << c.text;
        // Runs after a successful parse, since it counts the compounds that parse has built.
        s.calcSpecificity();
        EXPECT_EQ(spec(s), c.specificity) << c.text;
    }
}

TEST(H5CssSelector, ParsesCompoundsAndCombinators) {
    H5CssSelector s;
    // The tag is folded to lower case, the class value is not. A class has no field of its own: it
    // is one more entry in the attribute list, under the name "class".
    ASSERT_TRUE(s.parse("DIV.Box"));
    EXPECT_STREQ(s.element.tag.c_str(), "div");
    ASSERT_EQ(s.element.attributes.size(), 1u);
    EXPECT_STREQ(s.element.attributes[0].name.c_str(), "class");
    EXPECT_STREQ(s.element.attributes[0].value.c_str(), "Box");

    struct Attr {
        const char* text;
        const char* name;
        const char* value;
        // The match kind, as the rows show: 0 presence, 1 equality (also for ids and classes), 2
        // "*=", 3 "^=", 4 "$=", 5 pseudo-class, 6 pseudo-element, 7 "~=", 8 "|=". The old
        // one-colon form "p:before" gets 6 as well, though its name stays "pseudo" where
        // "p::BEFORE" has "pseudo-el".
        int op;
    };
    // Case folding is selective: attribute names, pseudo names and the argument "2N+1" become
    // lower case, while values and the class inside ":not(.Foo)" keep theirs. In "#\31 23" the hex
    // digits 31 stand for the character "1" and the blank only ends the escape, so the id is
    // "123"; without that rule the blank would read as a descendant combinator.
    const Attr kAttrs[] = {
        {"a[href$=\".png\"]", "href", ".png", 4},
        {"input[type=text i]", "type", "text", 1},
        {"li:nth-child(2N+1)", "pseudo", "nth-child(2n+1)", 5},
        {"p::BEFORE", "pseudo-el", "before", 6},
        {"p:before", "pseudo", "before", 6},
        {"a:not(.x)", "pseudo", "not(.x)", 5},
        {"[Lang|=en]", "lang", "en", 8},
        {"[x~=y]", "x", "y", 7},
        {"[x*=y]", "x", "y", 2},
        {"[x^= 'y' ]", "x", "y", 3},
        {"a:not(.Foo)", "pseudo", "not(.Foo)", 5},
        // Escapes: a colon, a slash, a hex digit with its blank.
        {".md\\:w-40", "class", "md:w-40", 1},
        {".w-1\\/2", "class", "w-1/2", 1},
        {"#\\31 23", "id", "123", 1},
        {".\\31 0\\%", "class", "10%", 1},
        {"[data-x=\"A\" i]", "data-x", "A", 1},
        {"[x]", "x", "", 0},
        {"#Main", "id", "Main", 1},
    };
    for (const auto& a : kAttrs) {
        H5CssSelector t;
        ASSERT_TRUE(t.parse(a.text)) << a.text;
        ASSERT_EQ(t.element.attributes.size(), 1u) << a.text;
        EXPECT_STREQ(t.element.attributes[0].name.c_str(), a.name) << a.text;
        EXPECT_STREQ(t.element.attributes[0].value.c_str(), a.value) << a.text;
        EXPECT_EQ(t.element.attributes[0].op, a.op) << a.text;
    }

    // A selector object is its rightmost compound, and "left" leads to the one before it. The
    // relation tells how the two are joined: 0 descendant, 1 child, 2 next sibling, 3 any later
    // sibling. For "a > b" the object holds "b", the relation is 1 and left holds "a".
    struct Rel {
        const char* text;
        int relation;
        const char* leftTag;
    };
    // Blanks around ">" do not count as a descendant combinator of their own. In "x a:not(b c)"
    // the blank inside the parentheses belongs to the argument, so the left neighbour is "x" and
    // not part of ":not()".
    const Rel kRels[] = {
        {"a + b", 2, "a"}, {"a ~ b", 3, "a"},   {"a b", 0, "a"},          {"a > b", 1, "a"},
        {"a>b", 1, "a"},   {"a\t>\tb", 1, "a"}, {"x a:not(b c)", 0, "x"},
    };
    for (const auto& r : kRels) {
        H5CssSelector t;
        ASSERT_TRUE(t.parse(r.text)) << r.text;
        EXPECT_EQ(t.relation, r.relation) << r.text;
        ASSERT_TRUE(t.left) << r.text;
        EXPECT_STREQ(t.left->element.tag.c_str(), r.leftTag) << r.text;
    }
    H5CssSelector empty;
    EXPECT_FALSE(empty.parse(""));
    H5CssSelector trailing;
    // A trailing blank is refused and not trimmed, so a selector cut out of a prelude such as "div
    // {" has to lose its blank before it gets here.
    EXPECT_FALSE(trailing.parse("div "));
    // Unreadable selectors: a dangling or doubled combinator, an unclosed bracket, an unknown pseudo-class.
    for (const char* bad : {"a >", "> a", "a > + b", "[x", "[x|", "[x~", "a:frobnicate", "p::nope", ".", "#", "a!"}) {
        H5CssSelector t;
        EXPECT_FALSE(t.parse(bad)) << bad;
    }
}

TEST(H5MediaQuery, ParsesAndMatches) {
    FakeDocument doc;
    MediaFeatures screen;
    // 2 is the value that the word "screen" is parsed into, as the test of "@media" rules
    // confirms. The nonzero color depth is what makes a bare "(color)" match.
    screen.type = 2;
    screen.color = 32;
    // Sets window and device to the same size, so the width and device-width forms can be tried
    // with one pair of numbers.
    auto view = [&](int w, int h) {
        MediaFeatures f = screen;
        f.width = f.deviceWidth = w;
        f.height = f.deviceHeight = h;
        return f;
    };
    struct Case {
        const char* text;
        int w, h;
        bool matches;
    };
    // Limits are inclusive: 40em is 640 pixels here, so a width of 640 matches and 641 does not. A
    // square view counts as portrait, not landscape. Ratios are exact for whole numbers: 1920 x
    // 1080 meets 16/9 because 1920 * 9 and 1080 * 16 are both 17280. A comma means that one
    // matching query is enough, and "only" changes nothing in the result.
    const Case kCases[] = {
        {"screen and (min-width: 500px)", 400, 300, false},
        {"screen and (min-width: 500px)", 600, 300, true},
        {"(max-width: 40em)", 640, 100, true},
        {"(max-width: 40em)", 641, 100, false},
        {"(min-width: 50%)", 1, 1, true},
        {"(orientation: portrait)", 500, 500, true},
        {"(orientation: landscape)", 500, 500, false},
        {"(orientation)", 400, 500, true},
        {"(min-aspect-ratio: 16/9)", 1920, 1080, true},
        {"(aspect-ratio: 4/3)", 1920, 1080, false},
        {"(aspect-ratio: 4/3)", 800, 600, true},
        {"(max-aspect-ratio: 1/0)", 800, 600, false},
        {"(min-device-height: 500px)", 100, 600, true},
        {"(min-device-height: 500px)", 100, 400, false},
        {"print", 100, 100, false},
        {"all", 100, 100, true},
        {"screen", 100, 100, true},
        {"tv, screen", 100, 100, true},
        {"not print", 100, 100, true},
        {"not screen", 100, 100, false},
        {"(color)", 100, 100, true},
        {"(monochrome)", 100, 100, false},
        {"(hover: hover)", 100, 100, true},
        {"", 100, 100, false},
        {"print and (min-width: 0px)", 100, 100, false},
        {"only print", 100, 100, false},
        {"only screen and (max-width: 200px)", 100, 100, true},
        {"SCREEN", 100, 100, true},
    };
    for (const auto& c : kCases) {
        ObjectPtr<H5MediaQueryList> list = H5MediaQueryList::createFromString(c.text, doc);
        // The verdict in "matched" is brought up to date by this call, so it has to come before
        // the read.
        list->applyMediaFeatures(view(c.w, c.h));
        EXPECT_EQ(list->matched, c.matches) << c.text << " on " << c.w << "x" << c.h;
    }
    ObjectPtr<H5MediaQueryList> list = H5MediaQueryList::createFromString("(max-width: 40em)", doc);
    ASSERT_EQ(list->queries.size(), 1u);
    EXPECT_EQ(list->queries[0]->exprs[0].value, 640);
    // The return value says whether the verdict changed, not what it is. The first call turns it
    // to a match, the same view again changes nothing, and at width 1000, above 640, it flips
    // back, which is a change and so returns true.
    EXPECT_TRUE(list->applyMediaFeatures(view(100, 100)));
    EXPECT_FALSE(list->applyMediaFeatures(view(100, 100)));
    EXPECT_TRUE(list->applyMediaFeatures(view(1000, 100)));
    // Without a document there is nothing to resolve "em" against, and the bare number 40 is kept
    // where the document above gave 640.
    ObjectPtr<H5MediaQueryList> noDoc = H5MediaQueryList::createFromString("(max-width: 40em)", nullptr);
    EXPECT_EQ(noDoc->queries[0]->exprs[0].value, 40);
    ObjectPtr<H5MediaQueryList> dpi = H5MediaQueryList::createFromString("(min-resolution: 100dpi)", nullptr);
    EXPECT_EQ(dpi->queries[0]->exprs[0].value, 254);
}

// A ratio beyond the int range times 100 is compared in 64 bits: no overflow, and no match on an ordinary view.
TEST(H5MediaQuery, HugeRatiosDoNotOverflow) {
    struct Case {
        const char* query;
        bool matched;
    };
    // 21474837 * 100 is 2147483700, just above the largest 32-bit int, 2147483647. A wrapped
    // product would turn negative and reverse the verdict. The view is 4/3, so a huge minimum
    // fails, a huge maximum holds, and a negative or tiny minimum holds. The last row is an
    // ordinary ratio at its exact limit.
    const Case kCases[] = {
        {"(min-aspect-ratio: 21474837/1)", false},  {"(max-aspect-ratio: 21474837/1)", true},
        {"(aspect-ratio: 21474837/1)", false},      {"(min-aspect-ratio: -21474837/1)", true},
        {"(max-aspect-ratio: 2147483647/1)", true}, {"(min-device-aspect-ratio: 2147483647/1)", false},
        {"(min-aspect-ratio: 1/2147483647)", true}, {"(min-aspect-ratio: 4/3)", true},
    };
    MediaFeatures f;
    f.type = 2;
    f.width = f.deviceWidth = 800;
    f.height = f.deviceHeight = 600;
    for (const auto& c : kCases) {
        ObjectPtr<H5MediaQueryList> list = H5MediaQueryList::createFromString(c.query, nullptr);
        list->applyMediaFeatures(f);
        EXPECT_EQ(list->matched, c.matched) << c.query;
    }
}

TEST_F(StyleSheetTest, MediaRules) {
    FakeDocument doc;
    parse("@media screen { a { color: red } } @media { b {} } @media print { @media screen { c {} } }", nullptr, doc);
    ASSERT_EQ(sheet.selectors.size(), 3u);
    ASSERT_TRUE(sheet.selectors[0]->mediaList);
    ASSERT_EQ(sheet.selectors[0]->mediaList->queries.size(), 1u);
    EXPECT_EQ(sheet.selectors[0]->mediaList->queries[0]->type, 2);
    // "@media" with no query still gives its rule a list object, only an empty one, so a null list
    // is left to mean a rule outside any "@media".
    EXPECT_TRUE(sheet.selectors[1]->mediaList->queries.empty());
    // The rule in the nested block points to the innermost list: it holds the "screen" query
    // alone, and "print" is not merged into it.
    ASSERT_EQ(sheet.selectors[2]->mediaList->queries.size(), 1u);
    EXPECT_EQ(sheet.selectors[2]->mediaList->queries[0]->type, 2);
    // Counts the lists registered with the document, which is not the number of blocks: the text
    // has four "@media" blocks and three lists arrive.
    EXPECT_EQ(doc.listCount(), 3u);
}

TEST_F(StyleSheetTest, KeyframesAndFontFaces) {
    FakeDocument doc;
    parse("@keyframes spin { from { opacity: 0 } }\n@animationclip spin { to { opacity: 1 } }\n"
          "@font-face {\n  font-family: 'Foo';\n  src: url('f.ttf');\n  font-weight: bold;\n}\n"
          "@font-face { font-family: 'One'; src: url('x.ttf'); }\n"
          "@font-face {\n font-family: 'Bad|Name';\n src: url('b.ttf');\n}\n"
          "@font-face {\n font-family: 'Local';\n src: url('file:///etc/passwd');\n}\n"
          "@font-face {\n font-family: 'Web';\n src: url('https://cdn.example/w.ttf');\n}\n",
          "http://host/css/", doc);
    // Both at-rules name the same clip, so the later one replaces the earlier. The body that is
    // kept has lost its outer braces and the blanks next to them.
    ASSERT_EQ(sheet.animationClips.size(), 1u);
    EXPECT_STREQ(sheet.animationClips.begin()->second.getBody().c_str(), "to { opacity: 1 }");
    // Three of the five faces arrive. The family with a "|" in its name and the one with a "file:"
    // url are dropped without disturbing their neighbours. The one-line face is read like the
    // others. A relative url is joined to the base passed to parse, and an absolute one is kept as
    // it is.
    ASSERT_EQ(doc.fonts().size(), 3u);
    EXPECT_EQ(std::string(doc.fonts()[0].family.c_str()), "Foo");
    EXPECT_EQ(std::string(doc.fonts()[0].url.c_str()), "http://host/css/f.ttf");
    EXPECT_EQ(std::string(doc.fonts()[0].weight.c_str()), "bold");
    EXPECT_EQ(std::string(doc.fonts()[1].family.c_str()), "One");
    EXPECT_EQ(std::string(doc.fonts()[2].family.c_str()), "Web");
    EXPECT_EQ(std::string(doc.fonts()[2].url.c_str()), "https://cdn.example/w.ttf");
}

TEST_F(StyleSheetTest, UserAgentSheet) {
    // Pins the length of the built-in sheet, so an edit of its text fails here first and leads to
    // the order and the positions relied on below.
    EXPECT_EQ(strlen(H5Context::kMasterStyleSheet), 1117u);
    H5Context context;
    context.load_master_stylesheet(H5Context::kMasterStyleSheet);
    const char* kTags[] = {"html", "body", "h1", "h2", "h3", "h4", "h5", "h6", "input", "textarea", "pre"};
    ASSERT_EQ(context.styleSheet.selectors.size(), 12u);
    // The selectors are addressed by position from here on. The eleven tags weigh the same and the
    // "hidden" rule weighs more and comes last, so source order and cascade order agree.
    for (int i = 0; i < 11; ++i) {
        const auto& s = context.styleSheet.selectors[i];
        EXPECT_EQ(s->index, i);
        EXPECT_STREQ(s->element.tag.c_str(), kTags[i]);
        EXPECT_EQ(spec(*s), (std::vector<int>{0, 0, 0, 1}));
    }
    const H5Style& h4 = *context.styleSheet.selectors[5]->style;
    EXPECT_STREQ(h4.getValue(NSFontFamily), "sans-serif");
    EXPECT_STREQ(h4.getValue(NSFontWeight), "bold");
    // A property that the block does not declare is reported as null and not as an empty string.
    EXPECT_EQ(h4.getValue(NSFontSize), nullptr);
    EXPECT_STREQ(context.styleSheet.selectors[8]->style->getValue(NSBorderTopColor), "rgb(118, 118, 118)");
    EXPECT_STREQ(context.styleSheet.selectors[10]->style->getValue(NameString("white-space")), "pre");
    // The hidden attribute hides its box, as in browsers.
    const H5CssSelector& hidden = *context.styleSheet.selectors[11];
    ASSERT_EQ(hidden.element.attributes.size(), 1u);
    EXPECT_STREQ(hidden.element.attributes[0].name.c_str(), "hidden");
    EXPECT_STREQ(hidden.style->getValue(NSDisplay), "none");
    ObjectPtr<H5Document> doc(new H5Document());
    ObjectPtr<H5ElementTag> html(new H5ElementTag(doc.get(), "html"));
    doc->setRoot(html.get());
    ObjectPtr<H5ElementTag> shown(new H5ElementTag(doc.get(), "div"));
    ObjectPtr<H5ElementTag> gone(new H5ElementTag(doc.get(), "div"));
    html->appendChild(shown.get());
    html->appendChild(gone.get());
    // The selector asks for presence only, so the empty value is enough. The attribute has to be
    // set before the sheet is applied from the root, which walks down to both children.
    gone->setAttr("hidden", "");
    html->applyStyleSheet(context.styleSheet);
    EXPECT_EQ(shown->getStyleProperty("display", false, nullptr), nullptr);
    EXPECT_STREQ(gone->getStyleProperty("display", false, nullptr), "none");
}

} // namespace

// Deep selector chains and "@media" nesting are cut off before they can exhaust the stack.
TEST_F(StyleSheetTest, DeepNestingIsBounded) {
    // Builds n openings, a tail and n closings. With the default empty "close" the blocks stay
    // open, which is what the last row wants.
    auto repeat = [](const char* unit, int n, const char* tail, const char* close = "") {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += unit;
        s += tail;
        for (int i = 0; i < n; ++i)
            s += close;
        return s;
    };
    struct Case {
        std::string text;
        size_t selectors;
    };
    // The limit counts compounds, not combinators: kMaxLinks - 1 times "a>" plus "b" makes exactly
    // kMaxLinks and passes, one more is dropped. An over-long selector costs only its own rule, so
    // "c{}" after 20000 links is still read. "@media" may nest 16 deep, and the rule at depth 17
    // is lost.
    const Case kCases[] = {
        {repeat("a>", H5CssSelector::kMaxLinks - 1, "b{}"), 1},
        {repeat("a>", H5CssSelector::kMaxLinks, "b{}"), 0},
        {repeat("a ", 20000, "b{} c{}"), 1},
        {repeat("@media screen{", 16, "b{}", "}"), 1},
        {repeat("@media screen{", 17, "b{}", "}"), 0},
        {repeat("@media{", 50000, "b{}"), 0},
    };
    for (const auto& c : kCases) {
        H5StyleSheet s;
        ObjectPtr<H5MediaQueryList> none;
        s.parseStyleSheet(c.text.c_str(), nullptr, nullptr, none);
        EXPECT_EQ(s.selectors.size(), c.selectors) << c.text.substr(0, 40);
    }
    H5CssSelector longest;
    ASSERT_TRUE(longest.parse(stringT(repeat("a ", H5CssSelector::kMaxLinks - 1, "b").c_str())));
    longest.calcSpecificity();
    // Each compound of the longest allowed chain is one tag, so the tag counter equals the limit:
    // counting reaches the far end of the chain.
    EXPECT_EQ(longest.specificity[3], H5CssSelector::kMaxLinks);
}

// Long "@font-face" lines are read whole, in linear time.
TEST_F(StyleSheetTest, FontFaceReadsLongLines) {
    FakeDocument doc;
    std::string longWeight = "  font-weight: " + std::string(3000, 'b') + ";";
    std::string text = "@font-face {\n  font-family: 'Foo';\n" + longWeight + "\n  src: url('f.ttf');\n}\n";
    // These lines hold 40000 quotes and no semicolon, so the weight never completes and stays
    // empty. The face is still registered, because its family was read, even though it has no url.
    std::string flood = "@font-face {\n  font-family: 'Bar';\n";
    for (int i = 0; i < 20; ++i)
        flood += std::string(180, ' ') + "font-weight:" + std::string(40000, '\'') + "\n";
    flood += "}\n";
    parse((text + flood).c_str(), "http://host/", doc);
    ASSERT_EQ(doc.fonts().size(), 2u);
    EXPECT_EQ(std::string(doc.fonts()[0].family.c_str()), "Foo");
    EXPECT_EQ(std::string(doc.fonts()[0].url.c_str()), "http://host/f.ttf");
    EXPECT_EQ(std::string(doc.fonts()[0].weight.c_str()), std::string(3000, 'b'));
    EXPECT_EQ(std::string(doc.fonts()[1].family.c_str()), "Bar");
    EXPECT_EQ(std::string(doc.fonts()[1].weight.c_str()), "");
}

// The descriptor reader gives what the "@font-face" expressions give, on lines made to hit their corners.
TEST(FontFaceValue, AgreesWithTheExpressions) {
    // The order has to follow csstext::FontFaceField, since the loop below uses one index for
    // both. Group 1 is lazy but runs on until its closing part fits: in "font-family:'a'b';" the
    // quote after "a" is not followed by a semicolon, so the value is "a'b". For "src" at least
    // one more character must follow the closing parenthesis.
    const bxutil::RegExp expressions[4] = {
        bxutil::RegExp("[ \t]*font-family[ ]*:[ ]*['\"](.+?)['\"][ ]*;"),
        bxutil::RegExp("[ \t]*src[ ]*:[ ]*url\\(['\"](.+?)['\"]\\).+"),
        bxutil::RegExp("[ \t]*font-weight[ ]*:[ ]*(.+?)[ ]*;"),
        bxutil::RegExp("[ \t]*font-style[ ]*:[ ]*(.+?)[ ]*;"),
    };
    // Single delimiters and blanks produce near misses. The longer openings are there so that
    // complete descriptors come up often enough among random lines.
    static const char* const kPieces[] = {
        "font-family", "src", "font-weight", "font-style", "url(", ":",  ";",  " ",   "  ",  "\t",
        "'",           "\"",  ")",           "a",          "b c",  "\r", "x;", "');", "\";", "font-family: '",
        "src: url('",  "')x", "src:url(\"",  ": ;"};
    const size_t kPieceCount = sizeof(kPieces) / sizeof(kPieces[0]);
    // The fixed seed gives the same lines on each run, so a failing line can be reproduced.
    fuzzreplay::Lcg rng{77};
    int matched[4] = {};
    for (int n = 0; n < 20000; ++n) {
        std::string line;
        const int parts = 1 + rng.next() % 14;
        for (int i = 0; i < parts; ++i)
            line += kPieces[rng.next() % kPieceCount];
        for (int f = 0; f < 4; ++f) {
            bxutil::MatchResult match;
            const bool expected =
                bxutil::regexMatch(stringT(line.data(), (unsigned)line.size()), match, expressions[f]);
            csstext::View value;
            const bool got = csstext::fontFaceValue(line, csstext::FontFaceField(f), value);
            // Whether the line matches is compared first, and the value only when it does: on a
            // failed read nothing is expected of the output.
            ASSERT_EQ(got, expected) << f << " [" << line << "]";
            if (expected) {
                ASSERT_EQ(std::string(value), std::string(match.groups[1].c_str(), match.groups[1].size()))
                    << f << " [" << line << "]";
                ++matched[f];
            }
        }
    }
    // Guards against an empty success: if the random lines hardly ever matched, the reader and the
    // expressions would agree by both saying no.
    for (int f = 0; f < 4; ++f)
        EXPECT_GT(matched[f], 100) << f;
}

// Each text holds about 1 MB of a pattern that took time quadratic in its length. Parsed under the sanitizers in
// well under a second when linear; a quadratic parse of 1 MB takes minutes.
TEST_F(StyleSheetTest, HostileSheetsParseInLinearTime) {
    const size_t kSize = 1 << 20;
    // Stops once the text reaches kSize, so it can run over by less than one unit, and the last
    // unit is always whole.
    auto repeat = [&](const std::string& unit) {
        std::string s;
        while (s.size() < kSize)
            s += unit;
        return s;
    };
    const std::string quoteRule = "p { font-family: Tom's Font; color: red; x: \"y\" \" }\n";
    const std::string quoteDecl = "a: Tom's \"Font\" \" " + std::string(200, 'x') + ";\n";
    // The family and the url come after about a megabyte of blanks and incomplete weights, so the
    // expected font also proves that the reader got to the end of the block.
    std::string blankLines = "@font-face {\n";
    while (blankLines.size() < kSize)
        blankLines +=
            std::string(2000, ' ') + "\n" + std::string(2000, '\t') + "font-weight:" + std::string(2000, ' ') + "x\n";
    blankLines += "  font-family: 'F';\n  src: url('f.ttf');\n}\n";
    struct Case {
        const char* name;
        std::string text;
        size_t selectors;
        size_t fonts;
    };
    // The expected counts keep a fast parse from passing by giving up early: four rows end in a
    // "c{}" that must survive, and the row of stray quotes must still yield its one "p" rule.
    const Case kCases[] = {
        {"stray }", repeat("} ") + "{} c{}", 1, 0},
        {"at-rule with an open (", repeat("@a({}") + " c{}", 1, 0},
        {"@font-face of long blank lines", blankLines + "c{}", 1, 1},
        {"stray quotes", "p {" + repeat(quoteDecl) + "}", 1, 0},
        {"at-rules with stray quotes", repeat("@import 'a;@b \"c(;") + "\n{} c{}", 1, 0},
    };
    for (const auto& c : kCases) {
        FakeDocument doc;
        H5StyleSheet s;
        ObjectPtr<H5MediaQueryList> none;
        const double start = clocks::threadCpu(); // processor time: a loaded machine does not count
        s.parseStyleSheet(c.text.c_str(), "http://host/", doc, none);
        EXPECT_LT(clocks::threadCpu() - start, 1.0) << c.name;
        EXPECT_EQ(s.selectors.size(), c.selectors) << c.name;
        EXPECT_EQ(doc.fonts().size(), c.fonts) << c.name;
    }
    // Every rule of a sheet of stray quotes kept the declarations after its quote.
    H5StyleSheet quotes;
    ObjectPtr<H5MediaQueryList> none;
    std::string rules;
    for (int i = 0; i < 2000; ++i)
        rules += quoteRule;
    quotes.parseStyleSheet(rules.c_str(), nullptr, nullptr, none);
    ASSERT_EQ(quotes.selectors.size(), 2000u);
    // The color stands after the apostrophe of "Tom's", and the last of 2000 rules is the one
    // looked at, so neither a quote left open inside a block nor one carried over from earlier
    // rules may swallow it.
    EXPECT_STREQ(quotes.selectors.back()->style->getValue(NSColor), "red");
}

// The block of every rule keeps the declarations after a stray quote; a stray "}" starts a prelude that no selector
// reads, so the rule it begins is dropped with its block, as in browsers.
TEST_F(StyleSheetTest, StrayQuotesAndBracesLoseNoRule) {
    parse("p { font-family: Tom's Font; color: red; width: 1px } } a } b { color: blue }\nq { color: green }");
    // The prelude after the first rule is "} a } b", which no selector reads, so the blue block
    // goes with it. Parsing resumes behind that block, and "q" becomes the second selector.
    ASSERT_EQ(sheet.selectors.size(), 2u);
    const H5Style& p = *sheet.selectors[0]->style;
    EXPECT_STREQ(p.getValue(NSFontFamily), "Tom's Font");
    EXPECT_STREQ(p.getValue(NSColor), "red");
    EXPECT_STREQ(p.getValue(NSWidth), "1px");
    EXPECT_STREQ(sheet.selectors[1]->element.tag.c_str(), "q");
    EXPECT_STREQ(sheet.selectors[1]->style->getValue(NSColor), "green");
    H5StyleSheet two;
    ObjectPtr<H5MediaQueryList> none;
    two.parseStyleSheet("a { color: red } } b { color: blue }", nullptr, nullptr, none);
    ASSERT_EQ(two.selectors.size(), 1u);
    EXPECT_STREQ(two.selectors[0]->element.tag.c_str(), "a");
}

// A view may hold NUL bytes; they do not end the text.
TEST_F(StyleSheetTest, ViewWithNulBytes) {
    const char kText[] = "a { color: red }\0 b { color: blue }";
    ObjectPtr<H5MediaQueryList> none;
    // The length is given explicitly, because a view made from the bare pointer would end at the
    // NUL behind the first rule. The minus one leaves out the terminator of the literal, and the
    // NUL before "b" does not spoil that selector.
    sheet.parseStyleSheet(std::string_view(kText, sizeof(kText) - 1), nullptr, nullptr, none);
    EXPECT_EQ(sheet.selectors.size(), 2u);
}

// A comment at the start or straight after another one goes like any other.
TEST_F(StyleSheetTest, CommentsAnywhereLeaveOnlyTheRules) {
    // The last text also has an empty comment and one that is never closed, which takes the rest
    // of the text with it and leaves the rules before it alone.
    const char* const kTexts[] = {
        "/* c */ a.x { color: red } b { color: blue }",
        "a.x { color: red } /*1*//*2*/ b { color: blue }",
        "/**/a.x { color: red }/* x */b { color: blue }/* unclosed",
    };
    for (const char* text : kTexts) {
        H5StyleSheet s;
        ObjectPtr<H5MediaQueryList> none;
        s.parseStyleSheet(text, nullptr, nullptr, none);
        ASSERT_EQ(s.selectors.size(), 2u) << text;
        EXPECT_STREQ(s.selectors[0]->element.tag.c_str(), "a") << text;
        // A null left shows that the removed comment left no extra compound or combinator in front
        // of the tag.
        EXPECT_FALSE(s.selectors[0]->left) << text;
        EXPECT_STREQ(s.selectors[1]->element.tag.c_str(), "b") << text;
        EXPECT_FALSE(s.selectors[1]->left) << text;
        EXPECT_STREQ(s.selectors[1]->style->getValue(NSColor), "blue") << text;
    }
}
