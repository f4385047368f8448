/*
 * Checks how H5Style turns declaration text into stored properties and how blocks are merged,
 * rebuilt, copied and shared. parsed() takes the way of a style sheet, where values that do not
 * read are dropped, while added() takes the way of addProperty(), which expands shorthands without
 * that check. Both hand back a map from entriesOf(), which the tables compare whole, so an
 * unexpected extra entry fails too. The name table must be filled before any property is stored; a
 * global test environment does this. Counters of H5PropertyValue run on through the whole process,
 * so tests compare differences.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "../../../support/LogCapture.h"
#include "core/helper/Log.h"
#include "core/html/css/H5NameConstants.h"
#include "core/html/css/H5Style.h"

using namespace tovri;

namespace {

using Entries = std::map<std::string, std::string>;

// The block as a set of name -> text; important entries carry a trailing " !".
Entries entriesOf(const H5Style& style) {
    // The map sorts by name, so the order in which a block stores its entries plays no part in the
    // comparisons.
    Entries out;
    for (const auto& e : style.properties)
        out[e.first.getString().c_str()] = std::string(e.second.text.c_str()) + (e.second.important ? " !" : "");
    return out;
}

// Starts from an empty block, so a row that tests an earlier declaration against a later one has
// to write both into its text.
Entries parsed(const char* text, const char* baseUrl = nullptr) {
    H5Style style;
    style.parse(text, baseUrl);
    return entriesOf(style);
}

// Fills the name table before the first test runs, since the property constants get their ids from
// it.
class NameTableEnvironment : public ::testing::Environment {
public:
    void SetUp() override { NameString::init(); }
};
// The variable exists only to make the registration happen during static initialisation, before
// the tests are run. googletest takes over the object and deletes it, so it must not be deleted
// here.
const auto* const kNameTable = ::testing::AddGlobalTestEnvironment(new NameTableEnvironment);

// Names, keywords and units end in lower case, and blanks around name and value go. A declaration
// without a colon, a name or a value is skipped, and the ones after it are still read.
TEST(H5Style, ParsesDeclarations) {
    struct Case {
        const char* text;
        Entries expected;
    };
    // The word important must follow the bang directly and end the flag: "! important" and
    // "!importantly" do not set it, but the text from the bang on is still cut off. A bang without
    // a blank before it stays in the value, so content keeps "red!" while color, which has to read
    // as a colour, drops it. With nothing before the bang, "!important" is itself the value.
    const Case kCases[] = {
        {"  COLOR :  Red  ", {{"color", "red"}}},
        {"color:red;;width:10px;", {{"color", "red"}, {"width", "10px"}}},
        {"color: red !important", {{"color", "red !"}}},
        {"color: red !IMPORTANT", {{"color", "red !"}}},
        {"color: red ! important", {{"color", "red"}}},
        {"content: !important", {{"content", "!important"}}},
        {"content: red!", {{"content", "red!"}}},
        {"color: !important", {}}, // no colour: dropped
        {"color: red!", {}},
        {"color: !", {}},
        {"color: red !important !x", {{"color", "red !"}}},
        {"color: red !importantly", {{"color", "red"}}},
        {"color: red !important x", {{"color", "red"}}},
        {"color: red !imp", {{"color", "red"}}},
        {"color: red !important \t;width: 1px !Important\n", {{"color", "red !"}, {"width", "1px !"}}},
        {"content: \"a!b\"", {{"content", "\"a!b\""}}},
        {"color:red;/* x: y; */width:1px", {{"color", "red"}, {"width", "1px"}}},
        {"color:red;/* unclosed", {{"color", "red"}}},
        {"nocolon; : empty; color: ", {}},
        {"unknown-thing: 12", {{"unknown-thing", "12"}}},
        {"Width: 1PX", {{"width", "1px"}}},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(parsed(c.text), c.expected) << c.text;
}

// Dropping happens before storing, so a bad value never replaces a good one. This is what lets a
// page write a plain value first and a newer form after it.
TEST(H5Style, UnreadableValuesAreDroppedAndTheEarlierDeclarationStands) {
    struct Case {
        const char* text;
        Entries expected;
    };
    // Most rows store a good value, then a bad one, and expect the first. A math function must
    // come out as what the property takes: a length with an angle, or a length with a bare number,
    // does not. One bad part drops a whole shorthand, so the second margin changes none of the
    // four sides, and the eleven entries of the first border-radius all stay.
    const Case kCases[] = {
        // The fallbacks authors write.
        {"width: 100px; width: calc(100% - 40deg)", {{"width", "100px"}}},
        {"width: 10px; width: min(50%, 30deg)", {{"width", "10px"}}},
        {"width: 10px; width: calc(1em + 2)", {{"width", "10px"}}},
        {"opacity: 1; opacity: calc(50% + 1px)", {{"opacity", "1"}}},
        // Unknown keywords, malformed lengths and colours.
        {"position: absolute; position: bogus", {{"position", "absolute"}}},
        {"overflow: hidden; overflow: bogus", {{"overflow", "hidden"}}},
        {"overflow: hidden; overflow: auto scroll visible", {{"overflow", "hidden"}}},
        {"overflow-x: auto; overflow-x: sticky", {{"overflow-x", "auto"}}},
        {"width: 10px; width: 10qq", {{"width", "10px"}}},
        {"width: 10px; width: 1.2.3px", {{"width", "10px"}}},
        {"width: 10px; width: px", {{"width", "10px"}}},
        {"width: 10px; width: 5px 6px", {{"width", "10px"}}},
        {"color: red; color: #12", {{"color", "red"}}},
        {"color: red; color: #12345", {{"color", "red"}}},
        {"color: red; color: #ggg", {{"color", "red"}}},
        {"color: red; color: notacolour", {{"color", "red"}}},
        {"color: red; color: rgb(1, 2)", {{"color", "red"}}},
        {"color: red; color: rgb(1, 2, x)", {{"color", "red"}}},
        {"color: red; color: hsla(1, 2%, 3%)", {{"color", "red"}}},
        {"opacity: 0.5; opacity: half", {{"opacity", "0.5"}}},
        {"z-index: 2; z-index: 1.5", {{"z-index", "2"}}},
        // A dropped important value leaves the earlier one as it was.
        {"color: red !important; color: calc(1px + 1%) !important", {{"color", "red !"}}},
        // Shorthands are dropped whole.
        {"margin: 4px; margin: 1px calc(2px + 1deg)",
         {{"margin-top", "4px"}, {"margin-right", "4px"}, {"margin-bottom", "4px"}, {"margin-left", "4px"}}},
        {"padding: 1px 2px 3px 4px 5px", {}},

        {"border: 1px solid hsl(0, 0%, 0%)", {}}, // the shorthand would take the colour for a width
        {"border: 1px 2px solid", {}},
        {"border-radius: 4px; border-radius: 50% / auto",
         {{"border-radius", "4px"},
          {"border-radius-x", "4px"},
          {"border-radius-y", "4px"},
          {"border-top-left-radius-x", "4px"},
          {"border-top-right-radius-x", "4px"},
          {"border-bottom-right-radius-x", "4px"},
          {"border-bottom-left-radius-x", "4px"},
          {"border-top-left-radius-y", "4px"},
          {"border-top-right-radius-y", "4px"},
          {"border-bottom-right-radius-y", "4px"},
          {"border-bottom-left-radius-y", "4px"}}},
        {"box-shadow: 0 0 calc(2px + 1em) red", {}},
        // A gradient that does not read and one outside a background are dropped: the value before them stays.
        // Linear, radial and conic ones are read.
        {"background-color: blue; background-image: conic-gradient(from 10px, red, blue)",
         {{"background-color", "blue"}}},
        {"background-image: conic-gradient(from 90deg at 10% 20%, red, blue 50%)",
         {{"background-image", "conic-gradient(from 90deg at 10% 20%, red, blue 50%)"}}},
        {"background-image: url(a.png); background-image: radial-gradient(circle 50%, red, blue)",
         {{"background-image", "url(a.png)"}}},
        {"color: red; color: linear-gradient(red, blue)", {{"color", "red"}}},
        {"background-image: url(a.png); background-image: radial-gradient(red, blue)",
         {{"background-image", "radial-gradient(red, blue)"}}},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(parsed(c.text), c.expected) << c.text;
    // A shorthand with var() is stored whole under its own name and does not touch the longhands,
    // so the earlier red can still be read. A missing name would read as an empty text here and
    // fail the comparison.
    EXPECT_EQ(parsed("background: red; background: var(--bg)")["background-color"], "red");
    EXPECT_EQ(parsed("background-color: red; background: url(a.png) var(--x)")["background-color"], "red");
}

// The other side of the dropping test: a check of values that is too strict shows up here as an
// empty block.
TEST(H5Style, ReadableValuesAreKeptAsWritten) {
    // What the readers take stays (keywords and units in lower case): lengths with any unit case, keywords, CSS-wide
    // keywords, colour forms, custom properties and names without a typed reader.
    const char* const kKept[] = {
        "width: 10PX",
        "width: auto",
        "width: fit-content",
        "width: min-content",
        "min-width: max-content",
        "max-width: min-content",
        "margin-left: -2.5em",
        "width: .5vmin",
        "height: 50%",
        "max-width: none",
        "min-width: 0",
        "margin: auto 1px",
        "border-width: thin 2px",
        "font-size: larger",
        "color: #0a0",
        "color: #00aa00ff",
        "color: WhiteSmoke",
        "color: transparent",
        "color: rgb(10%, 20%, 30%)",
        "color: rgba(1,2,3,0.5)",
        "color: hsl(120deg, 50%, 50%)",
        "color: inherit",
        "width: initial",
        "position: sticky",
        "overflow: clip",
        "overflow: hidden auto",
        "overflow-x: scroll",
        "overflow-y: clip",
        "border: 1px solid rgba(0, 0, 0, 0.1)",
        "border: none",
        "outline: 2px dashed red",
        "opacity: 50%",
        "z-index: auto",
        "flex-grow: 2",
        "border-radius: 10px 20px / 5px",
        "--brand: var(--x)",
        "transform: translate(-50%, -50%)",
        "gap: 4px",
        "background-image: url(min(1).png)",
    };
    // The loop asks only whether something was stored. The two lines after it look at the text
    // itself: the commas without blanks stay as written, and the unit goes to lower case.
    for (const char* text : kKept)
        EXPECT_FALSE(parsed(text).empty()) << text;
    EXPECT_EQ(parsed("color: rgba(1,2,3,0.5)")["color"], "rgba(1,2,3,0.5)");
    EXPECT_EQ(parsed("width: 10PX")["width"], "10px");
}

// Each row looks at one stored name, which for a shorthand is one of the properties it expands to.
TEST(H5Style, KeywordsUnitsAndFunctionsAreReadInAnyCase) {
    struct Case {
        const char* text;
        const char* name;
        const char* value;
    };
    // Three treatments meet here. Keywords, units and hex digits go to lower case. Known functions
    // take their usual spelling, so SCALEX becomes scaleX and translate3D becomes translate3d.
    // Quoted text, url() contents, family and animation names and custom properties keep their
    // case. Math is still worked out in capitals: CALC(2 * 3PX) is 6px.
    const Case kCases[] = {
        {"border: 4px SOLID RED", "border-left-style", "solid"},
        {"border: 4px SOLID RED", "border-top-color", "red"},
        {"display: FLEX", "display", "flex"},
        {"border-style: DASHED", "border-top-style", "dashed"},
        {"width: 10PX", "width", "10px"},
        {"color: RGB(255, 0, 0)", "color", "rgb(255, 0, 0)"},
        {"position: ABSOLUTE", "position", "absolute"},
        {"background-color: #ABCDEF", "background-color", "#abcdef"},
        {"width: INHERIT", "width", "inherit"},
        // Text inside quotes and url() and the page's own names keep their case.
        {"background-image: URL(A/B.PNG)", "background-image", "url(A/B.PNG)"},
        {"font-family: Liberation Sans", "font-family", "Liberation Sans"},
        {"animation-name: SlideIn", "animation-name", "SlideIn"},
        {"content: \"ABC\"", "content", "\"ABC\""},
        {"--Brand: RED", "--Brand", "RED"},
        // Function names take their written spelling; the names var() reads keep their case.
        {"transform: SCALEX(2)", "transform", "scaleX(2)"},
        {"transform: translatey(1PX) ROTATEZ(2DEG)", "transform", "translateY(1px) rotateZ(2deg)"},
        {"transform: translate3D(1px, 2px, 3px)", "transform", "translate3d(1px, 2px, 3px)"},
        {"color: VAR(--Brand, RED)", "color", "var(--Brand, red)"},
        {"width: CALC(2 * 3PX)", "width", "6px"},
    };
    // A name that was not stored reads as an empty text, so a dropped value fails the row instead
    // of stopping the test.
    for (const Case& c : kCases)
        EXPECT_EQ(parsed(c.text)[c.name], c.value) << c.text;
}

// Two kinds of value take different ways. var() cannot be resolved while parsing and is kept as
// text, replacing an earlier value even though nobody knows yet whether it will read. Math is
// reduced as far as the units allow.
TEST(H5Style, VarIsKeptForTheElementAndMathOfOneUnitIsWorkedOut) {
    struct Case {
        const char* text;
        Entries expected;
    };
    // One inch is 96px, so 96 - 2 * 12 gives 72px. clamp(1px, 5px, 3px) limits 5 to 3. A quarter
    // turn is 90deg, less 45deg leaves 45deg. 100 / 3 is written with six digits as 33.3333. In
    // mixed calls like terms are added and the percentage goes first: 20px + 100% - 5px becomes
    // 100% + 15px.
    const Case kCases[] = {
        {"color: green; color: var(--brand)", {{"color", "var(--brand)"}}},
        {"color: red !important; color: var(--x) !important", {{"color", "var(--x) !"}}},
        // A shorthand that calls var() stays whole until the element's values are known.
        {"margin: var(--pad)", {{"margin", "var(--pad)"}}},
        {"border: 1px solid var(--line)", {{"border", "1px solid var(--line)"}}},
        {"width: 10px; width: MAX(1px, 2px)", {{"width", "2px"}}},
        {"width: clamp(1px, 5px, 3px)", {{"width", "3px"}}},
        {"width: calc(100px / 3)", {{"width", "33.3333px"}}},
        {"width: calc(1in - 2 * (10px + 2px))", {{"width", "72px"}}},
        {"margin: 1px calc(2px)",
         {{"margin-top", "1px"}, {"margin-right", "2px"}, {"margin-bottom", "1px"}, {"margin-left", "2px"}}},
        {"transition-duration: calc(1s + 500ms)", {{"transition-duration", "1.5s"}}},
        {"transform: rotate(calc(0.25turn - 45deg))", {{"transform", "rotate(45deg)"}}},
        {"opacity: calc(1 / 4)", {{"opacity", "0.25"}}},
        // Lengths in several units stay a call, its terms ordered and added up as Chromium writes them.
        {"width: calc(20px + 100% - 5px)", {{"width", "calc(100% + 15px)"}}},
        {"width: calc(1em + 50% - 3px)", {{"width", "calc(50% + 1em - 3px)"}}},
        {"width: min(100%, 600px)", {{"width", "min(100%, 600px)"}}},
        {"max-width: Clamp(200px, 50%, 2 * 400px)", {{"max-width", "clamp(200px, 50%, 800px)"}}},
        {"width: calc(100% - min(10%, 2em))", {{"width", "calc(100% - min(10%, 2em))"}}},
        {"margin: 1px calc(2px + 1%)",
         {{"margin-top", "1px"}, {"margin-right", "calc(1% + 2px)"}, {"margin-bottom", "1px"},
          {"margin-left", "calc(1% + 2px)"}}},
        // A division by zero, two units, a missing blank around "+": not worked out, so dropped.
        {"width: 4px; width: calc(1px / 0)", {{"width", "4px"}}},
        {"width: 4px; width: calc(1px+2px)", {{"width", "4px"}}},
        {"width: 4px; width: calc(2px * 3px)", {{"width", "4px"}}},
        // Custom properties keep their tokens.
        {"--w: calc(2px * 3)", {{"--w", "calc(2px * 3)"}}},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(parsed(c.text), c.expected) << c.text;
    // The mark is set on the block and on the entry, so a caller can ask the block first and look
    // at single entries only when it answers yes.
    H5Style block;
    block.parse("color: var(--x)", nullptr);
    EXPECT_TRUE(block.hasVar());
    EXPECT_TRUE(block.find(NSColor)->hasVar());
    // The letters var( inside a url() are part of an address and not a call, so they do not set
    // the mark.
    H5Style plain;
    plain.parse("color: red; background-image: url(var(x).png)", nullptr);
    EXPECT_FALSE(plain.hasVar());
}

// A negative value is unreadable for properties that cannot take one, so it is dropped like any
// other and the earlier value stays.
TEST(H5Style, NegativeSizesAreDropped) {
    struct Case {
        const char* text;
        Entries expected;
    };
    // Percentages, other units and a number without a leading zero are covered too. One negative
    // side drops the whole padding, the good 1px with it.
    const Case kCases[] = {
        {"width: 100px; width: -10px", {{"width", "100px"}}},
        {"height: -1px", {}},
        {"min-width: -5%", {}},
        {"max-height: -.5em", {}},
        {"flex-grow: -1", {}},
        {"font-size: -2px", {}},
        {"border-top-width: -1px", {}},
        {"padding: 1px -2px", {}},
        // Offsets and margins take negative values.
        {"margin-left: -10px", {{"margin-left", "-10px"}}},
        {"left: -3px", {{"left", "-3px"}}},
        {"z-index: -1", {{"z-index", "-1"}}},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(parsed(c.text), c.expected) << c.text;
}

// Splitting at a plain semicolon would end the data address after "image/png" and read
// "base64,AAAA)" as the next declaration. The bang needs the same care, or "a!b.png" would be cut
// at its middle, while the flag after the closing parenthesis must still be found.
TEST(H5Style, SemicolonOrBangInsideQuotesOrParenthesesStaysInTheValue) {
    struct Case {
        const char* text;
        Entries expected;
    };
    const Case kCases[] = {
        {"background-image: url(data:image/png;base64,AAAA); color: red",
         {{"background-image", "url(data:image/png;base64,AAAA)"}, {"color", "red"}}},
        {"content: \"a;b\"; width: 1px", {{"content", "\"a;b\""}, {"width", "1px"}}},
        {"content: 'x;y'", {{"content", "'x;y'"}}},
        {"background-image: url(a!b.png) !important", {{"background-image", "url(a!b.png) !"}}},
        {"content: 'a!b'", {{"content", "'a!b'"}}},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(parsed(c.text), c.expected) << c.text;
}

// A quote with no partner protects nothing, and one left open at a line break ends there: the declarations after
// either survive.
TEST(H5Style, StrayOrBadQuotesKeepTheDeclarationsAfterThem) {
    struct Case {
        const char* text;
        Entries expected;
    };
    // In "'a;\n b: 1" the first semicolon is protected, the line break ends the quote, and the
    // semicolon after 1 ends the value. A backslash carries a quote over an escaped quote mark or
    // an escaped line break. Inside double quotes an apostrophe is plain text. An open parenthesis
    // is different from a stray quote: it holds everything up to the end of the text, so "b: 1"
    // becomes part of the value of a.
    const Case kCases[] = {
        {"font-family: Tom's Font; color: red; width: 1px",
         {{"font-family", "Tom's Font"}, {"color", "red"}, {"width", "1px"}}},
        {"font-family: Tom's Font !important; color: red", {{"font-family", "Tom's Font !"}, {"color", "red"}}},
        {"content: \"a;b\" \"; color: red", {{"content", "\"a;b\" \""}, {"color", "red"}}},
        {"content: 'a;\n b: 1; color: red", {{"content", "'a;\n b: 1"}, {"color", "red"}}},
        {"content: \"a;\r\n; color: red", {{"content", "\"a;"}, {"color", "red"}}},
        {"content: 'it\\'s;'; color: red", {{"content", "'it\\'s;'"}, {"color", "red"}}},
        {"content: 'a\\\nb;c'; color: red", {{"content", "'a\\\nb;c'"}, {"color", "red"}}},
        {"content: \"x'y;z\"; color: red", {{"content", "\"x'y;z\""}, {"color", "red"}}},
        {"a: f('x;y'); b: f(\";\", ')'); c: 1", {{"a", "f('x;y')"}, {"b", "f(\";\", ')')"}, {"c", "1"}}},
        {"a: f(x; b: 1", {{"a", "f(x; b: 1"}}},
        {"a: 'x' 'y; b: 1; c: 2", {{"a", "'x' 'y"}, {"b", "1"}, {"c", "2"}}},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(parsed(c.text), c.expected) << c.text;
}

// A view may hold NUL bytes: they are bytes of the text like any other.
TEST(H5Style, ViewWithNulBytes) {
    // A literal ends its octal escape at the first character that is not an octal digit, so the
    // letters and signs after each \0 matter: a digit from 0 to 7 there would become part of the
    // escape.
    const char kText[] = "font-family: r\0d; width: 1px\0; \0height: 2px; color: r\0d";
    H5Style style;
    // The length is given because a view made from the pointer alone would end at the first NUL.
    // The 1 taken off is the terminator that the compiler adds to the literal.
    style.parse(std::string_view(kText, sizeof(kText) - 1), nullptr);
    ASSERT_NE(style.find(NSFontFamily), nullptr);
    // Three bytes: r, the NUL and d. font-family takes any text, so the value shows that nothing
    // was cut at the NUL.
    EXPECT_EQ(style.find(NSFontFamily)->text.size(), 3u);
    // No colour or length has a NUL byte: dropped.
    EXPECT_EQ(style.find(NSColor), nullptr);
    EXPECT_EQ(style.find(NSWidth), nullptr);
    EXPECT_EQ(style.getValue(NSHeight), nullptr); // its name holds the NUL
}

// Walks through the order rule: a later value wins unless the stored one is important and the new
// one is not. The same rule holds within one text, between two parse() calls and in combine().
TEST(H5Style, ImportantRuleAndCombine) {
    H5Style style;
    style.parse("color: red !important; color: blue", nullptr);
    EXPECT_EQ(entriesOf(style), (Entries{{"color", "red !"}}));
    // Important against important is decided by order again, so green replaces red.
    style.parse("color: green !important", nullptr);
    EXPECT_EQ(entriesOf(style), (Entries{{"color", "green !"}}));
    H5Style normal;
    normal.parse("color: blue; color: red !important", nullptr);
    EXPECT_EQ(entriesOf(normal), (Entries{{"color", "red !"}}));

    // The marks are set while parsing, by the outline shorthand in one block and a border
    // shorthand in the other, so that combine() has something to bring together.
    H5Style a, b;
    a.parse("color: red !important; width: 1px; outline: red", nullptr);
    b.parse("color: blue; width: 2px; border-color: red", nullptr);
    EXPECT_EQ(a.flags, H5Style::kFlagOutline);
    EXPECT_EQ(b.flags, H5Style::kFlagBorder);
    // The values of b go over those of a: width becomes 2px and the border colours are added, but
    // the important red holds against blue.
    a.combine(b);
    EXPECT_EQ(a.flags, 0x22);
    Entries merged = entriesOf(a);
    EXPECT_EQ(merged["color"], "red !");
    EXPECT_EQ(merged["width"], "2px");
    EXPECT_EQ(merged["border-top-color"], "red");
    // clear() removes the entries but leaves the marks as they were, so flags can name a border
    // that the block no longer has. The important red is gone as well, which is why a normal
    // colour can be stored next.
    a.clear();
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.flags, 0x22);
    a.parse("color: red", nullptr);
    EXPECT_STREQ(a.getValue(NSColor), "red");
    EXPECT_EQ(a.getValue(NSWidth), nullptr);
}

// A rebuild fills a block anew in place: between beginRebuild() and endRebuild() the old entries
// neither count as declared nor hold anything back, and those not stored again are removed at the
// end.
TEST(H5Style, RebuildKeepsOnlyWhatIsStoredAgain) {
    H5Style block;
    block.parse("color: red !important; width: 1px; height: 2px; margin-left: 3px", nullptr);
    H5Style rule, other;
    rule.parse("color: blue; width: 10px; padding-left: 4px", nullptr);
    // The important rule already works inside this text, so other holds 20px as important and the
    // 30px is lost before the rebuild starts.
    other.parse("width: 20px !important; width: 30px", nullptr);
    // Width is stored twice in this rebuild, first 10px, then the important 20px. Height and
    // margin-left come from neither block and go at endRebuild(), so the calls must stand in
    // pairs.
    block.beginRebuild();
    block.combine(rule);
    block.combine(other);
    block.endRebuild();
    // The important colour from before does not hold back the new one; what was not stored again is gone.
    EXPECT_EQ(entriesOf(block), (Entries{{"color", "blue"}, {"width", "20px !"}, {"padding-left", "4px"}}));
    EXPECT_EQ(block.getValue(NSHeight), nullptr);
    // Outside a rebuild the important rule holds again.
    block.parse("width: 5px", nullptr);
    EXPECT_EQ(entriesOf(block)["width"], "20px !");
    // A copy rebuilds on its own.
    H5Style copy(block);
    // The important 20px and the other entries of the copy disappear in its rebuild, while the
    // source still has its three.
    copy.beginRebuild();
    copy.parse("height: 1px", nullptr);
    copy.endRebuild();
    EXPECT_EQ(entriesOf(copy), (Entries{{"height", "1px"}}));
    EXPECT_EQ(block.size(), 3u);
    // Texts of any length replace each other in one entry; an empty rebuild empties the block.
    const char* kTexts[] = {"a-long-family-name-of-the-page", "b", "another-long-name", "c"};
    for (const char* text : kTexts) {
        // The first round also has to remove the colour, width and padding left from above. The
        // later ones swap long and short texts in the one entry that remains.
        block.beginRebuild();
        block.addProperty(NameString("font-family"), text, nullptr, false);
        block.endRebuild();
        EXPECT_EQ(entriesOf(block), (Entries{{"font-family", text}})) << text;
    }
    block.beginRebuild();
    block.endRebuild();
    EXPECT_EQ(block.size(), 0u);
}

// A copy takes over entries and marks but is an object of its own, with its own id. Changing it
// must leave the source as it was, both for a replaced value and for an added one.
TEST(H5Style, CopyIsIndependent) {
    H5Style source;
    source.parse("color: red; border: 1px", nullptr);
    H5Style copy(source);
    EXPECT_EQ(entriesOf(copy), entriesOf(source));
    EXPECT_EQ(copy.flags, source.flags);
    EXPECT_NE(copy.getObjectID(), source.getObjectID());
    copy.parse("color: blue; width: 3px", nullptr);
    EXPECT_STREQ(source.getValue(NSColor), "red");
    EXPECT_EQ(source.getValue(NSWidth), nullptr);
}

// Blocks that declare the same are shared through the thread's table: the order of the declarations does not count,
// a text, an important flag or a mark does.
TEST(H5Style, EqualDeclarationsAreSharedThroughTheTable) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"color: red; width: 1px", "width: 1px; color: red", true},
        {"color: red", "color: red !important", false},
        {"color: red", "color: blue", false},
        {"color: red", "color: red; width: 1px", false},
        {"", "", true},
    };
    // Equality is asked in both directions, since a block that holds all of the other and one
    // entry more must not pass from either side.
    for (const auto& c : cases) {
        ObjectPtr<H5Style> a(new H5Style()), b(new H5Style());
        a->parse(c.a, nullptr);
        b->parse(c.b, nullptr);
        EXPECT_EQ(a->sameDeclarations(*b), c.same) << c.a << " | " << c.b;
        EXPECT_EQ(b->sameDeclarations(*a), c.same) << c.a << " | " << c.b;
        // Equal blocks must have equal hashes. The reverse is not asked, because two different
        // blocks may share a hash.
        if (c.same) {
            EXPECT_EQ(a->declarationsHash(), b->declarationsHash()) << c.a;
        }
        // The first share() offers a to the table and the second finds it when b declares the
        // same. Comparing the pointers, not the contents, is what shows that one object now serves
        // both.
        ObjectPtr<H5Style> sharedA = H5Style::share(a);
        ObjectPtr<H5Style> sharedB = H5Style::share(b);
        EXPECT_EQ(sharedB.get() == sharedA.get(), c.same) << c.a << " | " << c.b;
    }
    // The marks count.
    ObjectPtr<H5Style> plain(new H5Style()), marked(new H5Style());
    plain->parse("border-left-width: 1px", nullptr);
    marked->parse("border-left-width: 1px", nullptr);
    // Sets the mark by hand, so the two blocks differ in nothing else.
    marked->flags |= H5Style::kFlagBorder;
    EXPECT_FALSE(plain->sameDeclarations(*marked));
    EXPECT_NE(H5Style::share(plain).get(), H5Style::share(marked).get());
    // A null pointer goes through share() and comes back as null. The shared empty block is one
    // object for repeated calls.
    EXPECT_EQ(H5Style::share(ObjectPtr<H5Style>()).get(), nullptr);
    EXPECT_EQ(H5Style::sharedEmpty()->size(), 0u);
    EXPECT_EQ(H5Style::sharedEmpty().get(), H5Style::sharedEmpty().get());
}

// Other tests have made values before this one, so both counters are read first and compared by
// difference.
TEST(H5Style, PropertyValueCounts) {
    int alive = H5PropertyValue::sCounter.alive.load();
    int constructed = H5PropertyValue::sCounter.constructed.load();
    {
        // A copy counts as a construction like any other. The braces end both lifetimes before
        // alive is read again; constructed only goes up and keeps its 2.
        H5PropertyValue v("x", true);
        H5PropertyValue w(v);
        EXPECT_EQ(H5PropertyValue::sCounter.alive.load(), alive + 2);
        EXPECT_STREQ(w.text.c_str(), "x");
        EXPECT_TRUE(w.important);
    }
    EXPECT_EQ(H5PropertyValue::sCounter.alive.load(), alive);
    EXPECT_EQ(H5PropertyValue::sCounter.constructed.load(), constructed + 2);
    // A null text is stored as an empty one, so text can be read without a check for null.
    H5PropertyValue empty(nullptr, false);
    EXPECT_STREQ(empty.text.c_str(), "");
}

// A value's typed reads against the readers of the text it came from.
TEST(H5Style, TypedValuesAgreeWithTheirTexts) {
    struct LengthCase {
        const char* text;
        float value;
        int unit; // -1: a keyword
        int keyword;
    };
    static const stringT kNoKeywords;
    // No keyword list is given, so "auto", "garbage" and math of mixed kinds all give keyword 0
    // with the value 0. The unit -1 of these rows is a sign for the loop below and not a unit of
    // the class.
    const LengthCase kLengths[] = {
        {"10px", 10.0f, H5CssLength::kUnitPx, 0},
        {"2.5em", 2.5f, H5CssLength::kUnitEm, 0},
        {"50%", 50.0f, H5CssLength::kUnitPercent, 0},
        {"3in", 3.0f, H5CssLength::kUnitIn, 0},
        {"1cm", 1.0f, H5CssLength::kUnitCm, 0},
        {"4mm", 4.0f, H5CssLength::kUnitMm, 0},
        {"12pt", 12.0f, H5CssLength::kUnitPt, 0},
        {"1pc", 1.0f, H5CssLength::kUnitPc, 0},
        {"2rem", 2.0f, H5CssLength::kUnitRem, 0},
        {"10vw", 10.0f, H5CssLength::kUnitVw, 0},
        {"5vh", 5.0f, H5CssLength::kUnitVh, 0},
        {"1vmin", 1.0f, H5CssLength::kUnitVmin, 0},
        {"-3.5px", -3.5f, H5CssLength::kUnitPx, 0},
        {"7", 7.0f, H5CssLength::kUnitPx, 0},
        {"auto", 0.0f, -1, 0},
        {"calc(1px + 2deg)", 0.0f, -1, 0},
        {"garbage", 0.0f, -1, 0},
    };
    // The typed read must agree with cssLengthFromString() exactly, hence the plain comparison of
    // the numbers. The expected columns are compared as well, so a mistake that both readers share
    // does not go unseen.
    for (const auto& c : kLengths) {
        const H5PropertyValue v(c.text);
        const H5CssLength l = v.length(kNoKeywords);
        H5CssLength oracle;
        cssLengthFromString(oracle, stringT(c.text), kNoKeywords, 0);
        EXPECT_EQ(l.mType, oracle.mType) << c.text;
        EXPECT_EQ(l.mValue, oracle.mValue) << c.text;
        EXPECT_EQ(l.isKeyword(), c.unit < 0) << c.text;
        if (c.unit >= 0) {
            EXPECT_EQ(l.unit(), c.unit) << c.text;
            EXPECT_FLOAT_EQ(l.value(), c.value) << c.text;
        } else {
            EXPECT_EQ(l.keywordIndex(), c.keyword) << c.text;
        }
        // Read again: the same answer.
        EXPECT_EQ(v.length(kNoKeywords).mType, l.mType) << c.text;
    }
    // With a list, the position of the word is the answer: thin 0, medium 1, thick 2. A number is
    // still read as a length when a list is given.
    static const stringT kWidths("thin;medium;thick");
    EXPECT_EQ(H5PropertyValue("thick").length(kWidths).keywordIndex(), 2);
    EXPECT_TRUE(H5PropertyValue("thick").length(kWidths).isKeyword());
    EXPECT_FLOAT_EQ(H5PropertyValue("3px").length(kWidths).value(), 3.0f);

    struct ColourCase {
        const char* text;
    };
    const ColourCase kColours[] = {
        {"red"},         {"#0f0"},     {"#123456"}, {"rgba(0, 0, 255, 0.5)"}, {"hsl(120, 100%, 50%)"},
        {"transparent"}, {"nonsense"}, {""}};
    // Text that is no colour counts too: the typed read has to give the same colour for "nonsense"
    // and for the empty text as webColorFromString().
    for (const auto& c : kColours)
        EXPECT_EQ(H5PropertyValue(c.text).color(), webColorFromString(c.text)) << c.text;
    EXPECT_EQ(H5PropertyValue("red").color(), WebColor(255, 0, 0, 255));

    const char* const kDirections = "column;column-reverse;row;row-reverse";
    struct KeywordCase {
        const char* text;
        int index;
    };
    // Whole words are compared: "row" gives 2 and does not stop at "row-reverse", and "rows" is
    // not found. Unlike length(), a miss is -1 and not a default. The match is case sensitive, so
    // it relies on keywords having been stored in lower case.
    const KeywordCase kKeywords[] = {{"column", 0}, {"row", 2}, {"row-reverse", 3},
                                     {"Row", -1},   {"", -1},   {"rows", -1}};
    for (const auto& c : kKeywords)
        EXPECT_EQ(H5PropertyValue(c.text).keywordIndex(kDirections), c.index) << c.text;

    struct NumberCase {
        const char* text;
        float number, leading;
        int integer;
    };
    // Three reads of one text differ on purpose. "50%" is 0.5 as number() but 50 as
    // leadingNumber() and integer(). "1e2" is 100 for the first two, while integer() stops at the
    // e and gives 1. Text without a number gives 0.
    const NumberCase kNumbers[] = {{"0.5", 0.5f, 0.5f, 0}, {"50%", 0.5f, 50.0f, 50}, {"12abc", 12.0f, 12.0f, 12},
                                   {"x", 0.0f, 0.0f, 0},   {"-3", -3.0f, -3.0f, -3}, {"1e2", 100.0f, 100.0f, 1}};
    // One object serves all three reads, so a parsed form kept for one kind must not be handed out
    // for another.
    for (const auto& c : kNumbers) {
        const H5PropertyValue v(c.text);
        EXPECT_FLOAT_EQ(v.number(), c.number) << c.text;
        EXPECT_FLOAT_EQ(v.leadingNumber(), c.leading) << c.text;
        EXPECT_EQ(v.integer(), c.integer) << c.text;
        // Each read kind after another still answers its own.
        EXPECT_FLOAT_EQ(v.number(), c.number) << c.text;
    }

    struct InheritCase {
        const char* text;
        bool inherit;
    };
    // inherit matches in any case but as the whole text: a longer word or a leading blank does not
    // count.
    const InheritCase kInherits[] = {
        {"inherit", true}, {"INHERIT", true}, {"inherits", false}, {" inherit", false}, {"", false}};
    for (const auto& c : kInherits)
        EXPECT_EQ(H5PropertyValue(c.text).isInherit(), c.inherit) << c.text;
}

// Follows the parse counter to show when a kept parsed form is used again. It goes up once for red
// and once more for the new hex colour. A second read and a rebuild with the same text add
// nothing.
TEST(H5Style, TypedValuesAreParsedOnceUntilTheTextChanges) {
    H5Style style;
    style.parse("color: red; width: 10px; inherit-me: inherit; background: 0px", nullptr);
    const H5PropertyValue* colour = style.find(NSColor);
    ASSERT_NE(colour, nullptr);
    // Read after the block was parsed, so that the work done while storing does not count here.
    const int before = H5PropertyValue::sCounter.parsed.load();
    EXPECT_EQ(colour->color(), WebColor(255, 0, 0, 255));
    EXPECT_EQ(colour->color(), WebColor(255, 0, 0, 255));
    EXPECT_EQ(H5PropertyValue::sCounter.parsed.load(), before + 1);
    // The same text stored again (a rebuild of the block) keeps the parsed form.
    style.beginRebuild();
    // Stores the same two texts again. The other entries are left out on purpose, to show that the
    // rebuild keeps parsed forms and still removes what is missing.
    style.addProperty(NSColor, "red", nullptr, false);
    style.addProperty(NSWidth, "10px", nullptr, false);
    style.endRebuild();
    // The entry is looked up again, since the earlier pointer need not be good after the block has
    // been rebuilt.
    colour = style.find(NSColor);
    EXPECT_EQ(colour->color(), WebColor(255, 0, 0, 255));
    EXPECT_EQ(H5PropertyValue::sCounter.parsed.load(), before + 1);
    EXPECT_EQ(style.getValue(NameString("inherit-me")), nullptr) << "not stored again";
    // Another text is parsed again; the text reads back in lower case.
    style.addProperty(NSColor, "#00FF00", nullptr, false);
    EXPECT_EQ(style.find(NSColor)->color(), WebColor(0, 255, 0, 255));
    EXPECT_STREQ(style.getValue(NSColor), "#00ff00");
    EXPECT_EQ(H5PropertyValue::sCounter.parsed.load(), before + 2);
    // A new text must also replace what an earlier read as a colour left behind.
    style.addProperty(NSColor, "inherit", nullptr, false);
    EXPECT_TRUE(style.find(NSColor)->isInherit());
    // An important value stays against a later normal one, parsed form included.
    style.addProperty(NSWidth, "4px", nullptr, true);
    static const stringT kNone;
    EXPECT_FLOAT_EQ(style.find(NSWidth)->length(kNone).value(), 4.0f);
    style.addProperty(NSWidth, "8px", nullptr, false);
    EXPECT_FLOAT_EQ(style.find(NSWidth)->length(kNone).value(), 4.0f);
    EXPECT_STREQ(style.getValue(NSWidth), "4px");
    // Position words appended to a stored position drop its parsed form.
    H5Style bg;
    // The first number() call parses the text before the counter is read. The shorthand then
    // appends its two words, which changes the text, so the next number() has to parse again. The
    // answer is 5 both times, and only the counter shows the difference.
    bg.parse("background-position: 5px", nullptr);
    EXPECT_FLOAT_EQ(bg.find(NSBackgroundPosition)->number(), 5.0f);
    const int parsed = H5PropertyValue::sCounter.parsed.load();
    bg.parse("background: 7px 9px", nullptr);
    EXPECT_STREQ(bg.getValue(NSBackgroundPosition), "5px 7px 9px");
    EXPECT_FLOAT_EQ(bg.find(NSBackgroundPosition)->number(), 5.0f);
    EXPECT_EQ(H5PropertyValue::sCounter.parsed.load(), parsed + 1);
}

struct ShorthandCase {
    const char* text;
    Entries expected;
};

// The expansion of one "name: value" through addProperty, as element attributes and scripts add properties (the
// parse-time check of values is not part of it).
Entries added(const char* text) {
    // Splits at the first colon and skips the blanks after it; blanks at the end are left in. The
    // text must have a colon. The value is passed as a pointer into this string, which lives until
    // the function returns.
    const std::string all(text);
    const size_t colon = all.find(':');
    size_t v = colon + 1;
    while (v < all.size() && all[v] == ' ')
        ++v;
    H5Style style;
    style.addProperty(NameString(all.substr(0, colon).c_str()), all.c_str() + v, nullptr, false);
    return entriesOf(style);
}

void expectShorthands(const ShorthandCase* begin, const ShorthandCase* end) {
    for (const ShorthandCase* c = begin; c != end; ++c)
        EXPECT_EQ(added(c->text), c->expected) << c->text;
}

// Some shorthands keep an entry of their own beside the expansion (border, outline, border-radius,
// border-spacing), others leave only their parts (margin, padding, border-color, border-width).
TEST(H5Style, BoxAndBorderShorthands) {
    // Box values go top, right, bottom, left, and missing ones are copied from the opposite side:
    // "1px 2px 3px" gives left 2px. A fifth margin value is ignored on this way, while parse()
    // drops a padding of five. The radius is split at the slash with the blanks left in ("10px
    // 20px " and " 5px"), then goes clockwise from the top left, so 10px 20px gives 10, 20, 10,
    // 20. Five radii, or three spacings, are stored without being expanded.
    const ShorthandCase kCases[] = {
        {"border: 1px solid red",
         {{"border", "1px solid red"},
          {"border-left-width", "1px"},
          {"border-right-width", "1px"},
          {"border-top-width", "1px"},
          {"border-bottom-width", "1px"},
          {"border-left-style", "solid"},
          {"border-right-style", "solid"},
          {"border-top-style", "solid"},
          {"border-bottom-style", "solid"},
          {"border-left-color", "red"},
          {"border-right-color", "red"},
          {"border-top-color", "red"},
          {"border-bottom-color", "red"}}},
        {"border: solid",
         {{"border", "solid"},
          {"border-left-style", "solid"},
          {"border-right-style", "solid"},
          {"border-top-style", "solid"},
          {"border-bottom-style", "solid"}}},
        {"outline: red dashed 2px",
         {{"outline", "red dashed 2px"},
          {"outline-color", "red"},
          {"outline-style", "dashed"},
          {"outline-width", "2px"}}},
        // Keywords in capitals are keywords.
        {"outline: DASHED", {{"outline", "dashed"}, {"outline-style", "dashed"}}},
        {"margin: 1px 2px 3px",
         {{"margin-top", "1px"}, {"margin-right", "2px"}, {"margin-left", "2px"}, {"margin-bottom", "3px"}}},
        {"margin: 1px 2px 3px 4px 5px",
         {{"margin-top", "1px"}, {"margin-right", "2px"}, {"margin-bottom", "3px"}, {"margin-left", "4px"}}},
        {"padding: 1px 2px",
         {{"padding-top", "1px"}, {"padding-bottom", "1px"}, {"padding-right", "2px"}, {"padding-left", "2px"}}},
        {"margin: inherit",
         {{"margin-top", "inherit"},
          {"margin-bottom", "inherit"},
          {"margin-right", "inherit"},
          {"margin-left", "inherit"}}},
        {"border-color: red green",
         {{"border-top-color", "red"},
          {"border-bottom-color", "red"},
          {"border-right-color", "green"},
          {"border-left-color", "green"}}},
        {"border-width: 1px 2px 3px 4px",
         {{"border-top-width", "1px"},
          {"border-right-width", "2px"},
          {"border-bottom-width", "3px"},
          {"border-left-width", "4px"}}},
        {"border-radius: 10px 20px / 5px",
         {{"border-radius", "10px 20px / 5px"},
          {"border-radius-x", "10px 20px "},
          {"border-radius-y", " 5px"},
          {"border-top-left-radius-x", "10px"},
          {"border-top-right-radius-x", "20px"},
          {"border-bottom-right-radius-x", "10px"},
          {"border-bottom-left-radius-x", "20px"},
          {"border-top-left-radius-y", "5px"},
          {"border-top-right-radius-y", "5px"},
          {"border-bottom-right-radius-y", "5px"},
          {"border-bottom-left-radius-y", "5px"}}},
        {"border-radius-x: 1px 2px 3px",
         {{"border-radius-x", "1px 2px 3px"},
          {"border-top-left-radius-x", "1px"},
          {"border-top-right-radius-x", "2px"},
          {"border-bottom-right-radius-x", "3px"},
          {"border-bottom-left-radius-x", "2px"}}},
        {"border-radius-x: 1px 2px 3px 4px 5px", {{"border-radius-x", "1px 2px 3px 4px 5px"}}},
        {"border-top-left-radius: 4px",
         {{"border-top-left-radius", "4px"}, {"border-top-left-radius-x", "4px"}, {"border-top-left-radius-y", "4px"}}},
        {"border-bottom-right-radius: 4px 6px",
         {{"border-bottom-right-radius", "4px 6px"},
          {"border-bottom-right-radius-x", "4px"},
          {"border-bottom-right-radius-y", "6px"}}},
        {"border-spacing: 2px 4px",
         {{"border-spacing", "2px 4px"}, {"-tovri-border-spacing-x", "2px"}, {"-tovri-border-spacing-y", "4px"}}},
        {"border-spacing: 3px",
         {{"border-spacing", "3px"}, {"-tovri-border-spacing-x", "3px"}, {"-tovri-border-spacing-y", "3px"}}},
        {"border-spacing: 1px 2px 3px", {{"border-spacing", "1px 2px 3px"}}},
    };
    expectShorthands(std::begin(kCases), std::end(kCases));
}

// Width, style and colour are told apart by what each word is, so their order is free. Parts that
// are not written are not stored, not even with a default. A colour function counts as one word,
// blanks included.
TEST(H5Style, BorderSidesAssignTokensByKind) {
    const ShorthandCase kCases[] = {
        {"border-left: 2px solid currentColor",
         {{"border-left-color", "currentcolor"}, {"border-left-style", "solid"}, {"border-left-width", "2px"}}},
        {"border-left: red solid 1px",
         {{"border-left-color", "red"}, {"border-left-style", "solid"}, {"border-left-width", "1px"}}},
        {"border-left: 1px solid red",
         {{"border-left-color", "red"}, {"border-left-style", "solid"}, {"border-left-width", "1px"}}},
        {"border-top: solid blue", {{"border-top-style", "solid"}, {"border-top-color", "blue"}}},
        {"border-top: thick dashed", {{"border-top-width", "thick"}, {"border-top-style", "dashed"}}},
        {"border-bottom: 2px", {{"border-bottom-width", "2px"}}},
        {"border-right: rgb(1, 2, 3) 2px dotted",
         {{"border-right-color", "rgb(1, 2, 3)"}, {"border-right-width", "2px"}, {"border-right-style", "dotted"}}},
    };
    expectShorthands(std::begin(kCases), std::end(kCases));
    // The side shorthand sets the border mark but has no entry of its own, so asking for
    // border-top gives null.
    H5Style style;
    style.parse("border-top: 1px solid red", nullptr);
    EXPECT_TRUE(style.hasBorder());
    EXPECT_EQ(style.getValue(NSBorderTop), nullptr);
}

// The shorthand keeps its own text and fills in source, slice, repeat and model, with the defaults
// 0, stretch and fill for what it does not find.
TEST(H5Style, BorderImageShorthand) {
    // The slice is the run of numbers directly after the image, "30 30" in the first row. In the
    // second a word stands there, so the slice stays 0 although a 30 follows. Of the words in
    // these rows, repeat and border are taken up, while round leaves the repeat at stretch.
    const ShorthandCase kCases[] = {
        {"border-image: url(a.png) 30 30 round",
         {{"border-image", "url(a.png) 30 30 round"},
          {"border-image-source", "url(a.png)"},
          {"border-image-slice", "30 30"},
          {"border-image-repeat", "stretch"},
          {"border-image-model", "fill"}}},
        {"border-image: url(a.png) stretch 30",
         {{"border-image", "url(a.png) stretch 30"},
          {"border-image-source", "url(a.png)"},
          {"border-image-slice", "0"},
          {"border-image-repeat", "stretch"},
          {"border-image-model", "fill"}}},
        {"border-image: url(a.png) 30 border repeat",
         {{"border-image", "url(a.png) 30 border repeat"},
          {"border-image-source", "url(a.png)"},
          {"border-image-slice", "30"},
          {"border-image-repeat", "repeat"},
          {"border-image-model", "border"}}},
        {"border-image-slice: 10 20", {{"border-image-slice", "10 20"}}},
    };
    expectShorthands(std::begin(kCases), std::end(kCases));
    // The slice alone marks the block as having a border; the image source alone does not.
    H5Style style;
    style.parse("border-image-slice: 1", nullptr);
    EXPECT_TRUE(style.hasBorder());
    H5Style other;
    other.parse("border-image-source: url(a.png)", nullptr);
    EXPECT_FALSE(other.hasBorder());
}

// The shorthand first resets the eight properties below, so "background: none" also removes what
// earlier declarations had set. The position is not among them: a single layer stores it only when
// it is written.
TEST(H5Style, BackgroundShorthand) {
    const Entries defaults = {{"background-color", "transparent"},  {"background-image", ""},
                              {"background-image-baseurl", ""},     {"background-repeat", "repeat"},
                              {"background-origin", "padding-box"}, {"background-clip", "border-box"},
                              {"background-attachment", "scroll"}, {"background-size", "auto"}};
    // Works on a copy of the defaults, so a row lists only what differs from a plain reset.
    auto with = [&](Entries changes) {
        Entries e = defaults;
        for (auto& [k, v] : changes)
            e[k] = v;
        return e;
    };
    // With several layers the lists must stay of equal length, so a layer without a position gets
    // "0% 0%", one without a repeat gets "repeat" and one without a size "auto". Of two box words
    // the first is the origin and the second the clip. A slash inside url() is part of the
    // address; only the one after a position starts the size.
    const ShorthandCase kCases[] = {
        {"background: none", defaults},
        {"background: red url(img/a.png) no-repeat fixed 10px 20px", with({{"background-color", "red"},
                                                                           {"background-image", "url(img/a.png)"},
                                                                           {"background-repeat", "no-repeat"},
                                                                           {"background-attachment", "fixed"},
                                                                           {"background-position", "10px 20px"}})},
        {"background: content-box border-box",
         with({{"background-origin", "content-box"}, {"background-clip", "border-box"}})},
        {"background: content-box padding-box",
         with({{"background-origin", "content-box"}, {"background-clip", "padding-box"}})},
        // Layers: each one's image, position and repeat in the lists, the colour from the last.
        {"background: url(a.png), url(b.png)", with({{"background-image", "url(a.png), url(b.png)"},
                                                    {"background-position", "0% 0%, 0% 0%"},
                                                    {"background-repeat", "repeat, repeat"},
                                                    {"background-size", "auto, auto"}})},
        {"background: url(a.png) no-repeat 10px 5px, red linear-gradient(red, blue)",
         with({{"background-image", "url(a.png), linear-gradient(red, blue)"},
               {"background-position", "10px 5px, 0% 0%"},
               {"background-repeat", "no-repeat, repeat"},
               {"background-size", "auto, auto"},
               {"background-color", "red"}})},
        // A position may be followed by "/" and the size, with or without blanks (as Chromium reads it).
        {"background: center/cover", with({{"background-position", "center"}, {"background-size", "cover"}})},
        {"background: url(a.png) center / cover no-repeat",
         with({{"background-image", "url(a.png)"},
               {"background-position", "center"},
               {"background-size", "cover"},
               {"background-repeat", "no-repeat"}})},
        {"background: 0 0/50% auto", with({{"background-position", "0 0"}, {"background-size", "50% auto"}})},
        {"background: url(a/b.png) left top / 10px, linear-gradient(red, blue) right / contain",
         with({{"background-image", "url(a/b.png), linear-gradient(red, blue)"},
               {"background-position", "left top, right"},
               {"background-repeat", "repeat, repeat"},
               {"background-size", "10px, contain"}})},
        {"background: rgb(255, 0, 0)", with({{"background-color", "rgb(255, 0, 0)"}})},
        {"background: left top", with({{"background-position", "left top"}})},
    };
    expectShorthands(std::begin(kCases), std::end(kCases));

    // The base address comes as the second argument of parse() and is stored beside the image, so
    // a relative address can be resolved later.
    EXPECT_EQ(parsed("background: red url(x.png)", "http://h/")["background-image-baseurl"], "http://h/");
    H5Style style;
    // The words of the shorthand are added to the stored position instead of replacing it, and the
    // entry stays important although the shorthand is not.
    style.parse("background-position: center !important; background: 5px", nullptr);
    EXPECT_EQ(entriesOf(style)["background-position"], "center 5px !");
    H5Style important;
    important.parse("background: red !important", nullptr);
    // The flag passes to all the entries made from the shorthand. An entry with an empty text
    // reads " !" here, which is just the two characters that are cut off.
    for (auto& [k, v] : entriesOf(important))
        EXPECT_EQ(v.substr(v.size() - 2), " !") << k;
}

// Without a base address the stored one is left alone. After the second parse() the block has the
// new image with the base address of the first.
TEST(H5Style, BackgroundImageKeepsBaseUrl) {
    H5Style style;
    style.parse("background-image: url(x.png)", "http://host/dir/");
    EXPECT_EQ(entriesOf(style),
              (Entries{{"background-image", "url(x.png)"}, {"background-image-baseurl", "http://host/dir/"}}));
    style.parse("background-image: url(y.png)", nullptr);
    EXPECT_STREQ(style.getValue(NSBackgroundImageBaseurl), "http://host/dir/");
}

// The shorthand sets all six properties, so an earlier bold does not survive a later "font: 12px".
TEST(H5Style, FontShorthand) {
    auto font = [](const char* style, const char* variant, const char* weight, const char* size, const char* line,
                   const char* family) {
        return Entries{{"font-style", style}, {"font-variant", variant}, {"font-weight", weight},
                       {"font-size", size},   {"line-height", line},     {"font-family", family}};
    };
    // Style, variant and weight may stand before the size, the line height follows it after a
    // slash, and the rest is the family as written, with commas and quotes. The size is what the
    // reading hangs on: where the text starts with a word that is none of these, as in "Arial bold
    // 12px", all of it becomes the family and the size stays medium.
    const ShorthandCase kCases[] = {
        {"font: italic bold 12px/30px Georgia, serif",
         font("italic", "normal", "bold", "12px", "30px", "Georgia, serif")},
        {"font: 12px", font("normal", "normal", "normal", "12px", "normal", "")},
        {"font: normal 14px Arial", font("normal", "normal", "normal", "14px", "normal", "Arial")},
        {"font: 14px Times New Roman", font("normal", "normal", "normal", "14px", "normal", "Times New Roman")},
        {"font: 14px \"Times New Roman\", Arial, sans-serif",
         font("normal", "normal", "normal", "14px", "normal", "\"Times New Roman\", Arial, sans-serif")},
        {"font: 900 12px serif", font("normal", "normal", "900", "12px", "normal", "serif")},
        {"font: 800 12px serif", font("normal", "normal", "800", "12px", "normal", "serif")},
        {"font: small-caps 700 10px a", font("normal", "small-caps", "700", "10px", "normal", "a")},
        {"font: Arial bold 12px", font("normal", "normal", "normal", "medium", "normal", "Arial bold 12px")},
    };
    expectShorthands(std::begin(kCases), std::end(kCases));
}

// The shorthand becomes eight lists joined by blanks, one place for each animation, so the n-th
// entries of all lists belong together. What an item leaves out is filled with its default to keep
// them in step.
TEST(H5Style, AnimationShorthand) {
    auto anim = [](const char* play, const char* fill, const char* timing, const char* count, const char* dir,
                   const char* duration, const char* delay, const char* name) {
        return Entries{
            {"animation-play-state", play},       {"animation-fill-mode", fill}, {"animation-timing-function", timing},
            {"animation-iteration-count", count}, {"animation-direction", dir},  {"animation-duration", duration},
            {"animation-delay", delay},           {"animation-name", name}};
    };
    // In an item the first word is the name, the first time after it the duration and the second
    // the delay. That is why "2s spin" does not run spin: "2s" becomes the name, and a second item
    // called none appears. The empty item between two commas also counts as one, with the name
    // none and 0s. Commas inside cubic-bezier() and steps() do not split items.
    const ShorthandCase kCases[] = {
        {"animation: spin 2s 1s", anim("running", "none", "ease", "1", "normal", "2s", "1s", "spin")},
        {"animation: a 1s, b 2s 500ms",
         anim("running running", "none none", "ease ease", "1 1", "normal normal", "1s 2s", "0s 500ms", "a b")},
        {"animation: a 1s,, b 1s", anim("running running running", "none none none", "ease ease ease", "1 1 1",
                                        "normal normal normal", "1s 0s 1s", "0s 0s 0s", "a none b")},
        {"animation: 2s spin",
         anim("running running", "none none", "ease ease", "1 1", "normal normal", "0s 0s", "0s 0s", "2s none")},
        {"animation: x 3s cubic-bezier(0.1, 0.7, 1.0, 0.1) infinite alternate paused both",
         anim("paused", "both", "cubic-bezier(0.1, 0.7, 1.0, 0.1)", "infinite", "alternate", "3s", "0s", "x")},
        // steps() is a timing function: the values after it stay in the same item.
        {"animation: y 1s steps(4, end)", anim("running", "none", "steps(4, end)", "1", "normal", "1s", "0s", "y")},
        {"animation: out 0.2s steps(2) forwards",
         anim("running", "forwards", "steps(2)", "1", "normal", "0.2s", "0s", "out")},
    };
    expectShorthands(std::begin(kCases), std::end(kCases));

    // An empty value gives one item made of defaults, and the shorthand itself is not stored.
    H5Style empty;
    empty.addProperty(NSAnimation, "", nullptr, false);
    EXPECT_STREQ(empty.getValue(NSAnimationName), "none");
    EXPECT_STREQ(empty.getValue(NSAnimationPlayState), "running");
    EXPECT_EQ(empty.getValue(NSAnimation), nullptr);
}

// Built like the animation lists: one place for each transition, the first time is the duration
// and the second the delay, with 0s and ease for what is missing.
TEST(H5Style, TransitionShorthands) {
    // In display-transition the first rate is stored as written. The second of "0.5 0.7" is stored
    // as 0.3, which is 1 - 0.7. The timing list gets an ease for each rate that has none.
    const ShorthandCase kCases[] = {
        {"transition: opacity 0.3s 0.1s, transform 1s",
         {{"transition-name", "opacity transform"},
          {"transition-duration", "0.3s 1s"},
          {"transition-delay", "0.1s 0s"},
          {"transition-timing-function", "ease ease"}}},
        {"transition: all",
         {{"transition-name", "all"},
          {"transition-duration", "0s"},
          {"transition-delay", "0s"},
          {"transition-timing-function", "ease"}}},
        {"transition: width 2s linear",
         {{"transition-name", "width"},
          {"transition-duration", "2s"},
          {"transition-delay", "0s"},
          {"transition-timing-function", "linear"}}},
        {"display-transition: 0.5",
         {{"display-transition-timing-function", "ease"}, {"display-transition-rate", "0.5"}}},
        {"display-transition: 0.5 0.7",
         {{"display-transition-timing-function", "ease ease"}, {"display-transition-rate", "0.5 0.3"}}},
        {"display-transition: ease-in 0.2",
         {{"display-transition-timing-function", "ease-in"}, {"display-transition-rate", "0.2"}}},
    };
    expectShorthands(std::begin(kCases), std::end(kCases));
    // An important shorthand makes its parts important. The value is at least two characters long
    // then, so the end can be cut off and compared.
    for (auto& [k, v] : parsed("transition: opacity 1s !important"))
        EXPECT_EQ(v.substr(v.size() - 2), " !") << k;
}

} // namespace

namespace {

// Filling the process-wide name table is irreversible, so it runs in a child process.
TEST(H5StyleDeathTest, FullNameTableSkipsNewPropertyWithALogLine) {
    // In this style the child process starts the test program anew and runs only this test,
    // instead of continuing from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child ends with 0 only if three things hold: one entry was stored, it is the colour,
    // whose name was in the table before it filled up, and the log names the skipped property. The
    // log sink is taken out before exit(), because static objects are destroyed there and a later
    // log line would reach a dead one.
    EXPECT_EXIT(
        {
            NameString::init();
            static logcapture::LogCapture sink;
            tovri::log::regLogImplement(&sink);
            char name[32];
            for (int i = 0; NameString::count() < NameString::kMaxNames; ++i) {
                // The running number makes a new name each round; a repeated one would not raise
                // the count and the loop would not end. "filler-" with the longest int and the
                // terminator takes 18 characters, so 32 are enough.
                snprintf(name, sizeof(name), "filler-%d", i);
                NameString filler(name);
            }
            H5Style style;
            style.parse("brand-new-property: 1; color: red", nullptr);
            bool ok = style.size() == 1 && style.getValue(NSColor) && sink.contains("brand-new-property");
            tovri::log::regLogImplement(nullptr);
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
