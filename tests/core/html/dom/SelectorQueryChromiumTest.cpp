// querySelectorAll, querySelector, matches and closest with combinators, :is(), :not(), attribute selectors and the
// position pseudo-classes, on one small page, compared with headless Chromium's answers. Skipped when no Chromium is
// installed. Also a search of a chain deeper than the call stack allows.
#include "../../../support/Chromium.h"
#include "../../script/support/ScriptTestSupport.h"

#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/script/runtime/ScriptObject.h"

#include <cstdio>
#include <sstream>

using namespace scripttest;
using namespace tovri;

namespace {

// Every element has an id; no text, so the same nodes on both sides.
const char kBody[] =
    "<div id='t' class='box outer' data-k='alpha beta'>"
    "<p id='p1' class='x first' title='Hello'></p>"
    "<span id='s1' class='x'></span>"
    "<p id='p2' class='y' data-k='a-b'></p>"
    "<div id='d1' class='x y'>"
    "<span id='s2' class='z'></span><p id='p3'></p><span id='s3' class='z x'></span>"
    "<div id='d2'><span id='s4' class='z'></span></div>"
    "</div>"
    "<ul id='u1'><li id='l1' class='i'></li><li id='l2' class='i'></li><li id='l3' class='i last'></li>"
    "<li id='l4' class='i'></li><li id='l5' class='i'></li></ul>"
    "<div id='d3' data-n='10'><p id='p4' class='x'></p></div>"
    "</div>";

// Generated boxes are no elements: a search never finds them.
const char kSheet[] = "#d3::after { content: 'a' } #u1::before { content: 'b' }";

// A search from the element of id scope (or the document when empty) for selector.
struct Case {
    // A non-empty scope also makes collectScript call matches and closest on that element, so its
    // lines have four fields; from the document they have two.
    const char* scope;
    // Passed through quoted(), so backslashes and line breaks reach the selector parser as written
    // here. It may be malformed on purpose: the answer is then the name of the error thrown.
    const char* selector;
};

// No answers are written down: both engines run the same list and line i of each belongs to entry
// i. A search from the document must not match head or style, which only the Chromium page has;
// hence the long :not() chain that names them. Example: d1 searched for "#d1" gives
// "/null/true/d1", since an element is no result of its own search yet matches itself and is its
// own closest.
const Case kCases[] = {
    // Type, class, id and their compounds.
    {"t", "p"},
    {"t", "*"},
    {"", ".x"},
    {"", ".x.y"},
    {"", "span.z.x"},
    {"", "#d1"},
    {"", "div#d1.x"},
    {"", "p.y#p2"},
    // Combinators.
    {"", "div .x"},
    {"", "#t > .x"},
    {"", "#d1 > *"},
    {"", "#d1 span"},
    {"", "div > div > span"},
    {"", ".outer .z"},
    {"", "#t .y .z"},
    {"", "p + span"},
    {"", "p ~ span"},
    {"", ".x + .y"},
    {"", "span ~ p"},
    {"", "#u1 li + li"},
    {"", ".last ~ .i"},
    {"", "ul > li.i:nth-child(3) ~ li"},
    {"", "#p1 ~ div > span + p"},
    {"", "div div span"},
    {"", ".box > div ~ ul > li"},
    {"", ".outer .x .z"},
    {"", "div.outer > div.x > span.z"},
    {"", "div > .x > span"},
    {"", ".box div .z.x"},
    {"", ".outer > .z"},
    {"", ".y .y"},
    {"", ".x .x"},
    {"", ".z .x"},
    {"d1", ".outer .z"},
    {"d1", ".box > .x > .z"},
    // Searches from an element: its ancestors still count, it is never a result.
    {"d1", "#t span"},
    {"d1", "div span"},
    {"d1", "div > span"},
    {"d1", "#d1"},
    {"d1", "* > span"},
    {"u1", ".outer li:last-child"},
    // :is() and :not().
    {"t", ":is(.x, #p3)"},
    {"", "span:is(.z)"},
    {"", "span:not(.z)"},
    {"t", ":not(p):not(div)"},
    {"", "li:not(:first-child)"},
    {"", "#d1 :not(.x)"},
    {"", "div > :is(span, p).x"},
    {"", ":not(li):not(div):not(p):not(span):not(ul):not(html):not(head):not(body):not(style):not(script)"},
    {"", "#t > :not(.x)"},
    // Attribute selectors.
    {"", "[data-k]"},
    {"", "[data-k~=beta]"},
    {"", "[data-k|=a]"},
    {"", "[data-k^=al]"},
    {"", "[data-k$=ta]"},
    {"", "[data-k*=ph]"},
    {"", "[title=Hello]"},
    {"", "[title=hello i]"},
    {"", "[title=hello]"},
    {"", "[class~=x]"},
    {"", "[class=x]"},
    {"", "[class=\"z x\"]"},
    {"", "[data-n=\"10\"] > p"},
    {"", "p[class]"},
    {"", "[id^=s][class$=x]"},
    // Position pseudo-classes.
    {"", "li:first-child"},
    {"", "li:last-child"},
    {"", "li:nth-child(2n+1)"},
    {"", "li:nth-child(odd)"},
    {"", "li:nth-child(even)"},
    {"", "li:nth-child(-n+2)"},
    {"", "li:nth-child(n+4)"},
    {"", "li:nth-last-child(2)"},
    {"", "li:nth-last-child(-n+2)"},
    {"t", "span:first-of-type"},
    {"t", "p:last-of-type"},
    {"t", "p:nth-of-type(2)"},
    {"t", "span:nth-last-of-type(1)"},
    {"t", ":only-child"},
    {"t", "p:only-of-type"},
    {"t", "div:first-child"},
    // The generated boxes of d3 and u1.
    {"d3", "*"},
    {"", "#u1 > *"},
    {"", "#u1 > :first-child"},
    {"", "#d3 > :last-child"},
    {"", "#d1 > :last-child"},
    // Nothing matches.
    {"", ".nothing"},
    {"", "#t > li"},
    {"", "p + p + p"},
    // Selector lists: each element once, in tree order.
    {"", "p, span"},
    {"", "#d1 > p, .z"},
    {"", "#d1 > *, #d1 span"},
    {"", ".last, li:first-child, [title]"},
    {"", "ul > li:nth-child(2) , #p4,#s1"},
    {"d1", "span, p"},
    {"d2", "#d1, div, span"},
    {"", ":is(.x, .y), #u1"},
    // Lists that do not parse throw.
    {"t", "p,"},
    {"t", ", p"},
    {"t", "p,,span"},
    {"t", "p, :bogus"},
};

// Escapes, the attribute flags, ":scope", "+" past texts and comments, and the errors, on a page of their own.
const char kEscapeBody[] =
    "<div id='e'>"
    "<p id='123' class='a:b'></p><p id='x.y' class='c d' data-q='say &quot;hi&quot;, &#92;o/'></p>"
    "<input id='i1' type='TEXT' name='User' lang='EN-us'><input id='i2' type='text' name='user-x'>"
    "<span id='sp a' class='&#9;t'></span><span id='&#xFFFD;' class='x&#xFFFD;y'></span>"
    "<div id='s1'><p id='s2'><span id='s3'></span></p><p id='s4'></p></div>"
    "<p id='f1'></p> <p id='f2'></p><p id='f3'></p><!--c--><p id='f4'></p>"
    "<b id='--x'></b><b id='-a'></b><b id='-1' class='1a'></b>"
    "</div>";

// Raw strings hand the backslashes on untouched; ordinary strings are used where a real line break
// or form feed belongs in the selector. Example: in "#\31 23" the hex escape is the digit 1, the
// space ends the escape and is dropped, and 23 follows, so the id sought is "123". A line break,
// CR LF included, ends an escape in the same way.
const Case kEscapeCases[] = {
    // Escapes in ids, classes and strings.
    {"", R"(#\31 23)"},
    {"", R"(#\0031 23)"},
    {"", R"(.a\:b)"},
    {"", R"(.\61 \3A b)"},
    {"", R"(#x\.y)"},
    {"", R"(#\78 \2e y.c.d)"},
    {"", R"(#sp\ a)"},
    {"", R"(#sp\20 a)"},
    {"", R"(.\9 t)"},
    {"", R"([data-q="say \"hi\", \\o/"])"},
    {"", R"([data-q='say "hi", \\o/'])"},
    {"", R"([data-q*="\,"])"},
    {"", R"(p.a\:b, #x\.y, #\,)"},
    {"", "#\\0"},
    {"", "#\\"},
    {"", "#\\110000"},
    {"", ".x\\0y"},
    {"", "#s1\n>\rp\f+ p"},
    {"", "#s1\r\n  span"},
    {"", "#\\31\r\n23"},
    {"", "[data-q^=\"say"},
    {"", "#s1 :is(p"},
    {"", "p:not([id=f2"},
    // Attribute flags and the values HTML compares without case.
    {"", "[name=user i]"},
    {"", "[name=user]"},
    {"", "[name=USER I]"},
    {"", "[name='USER' i]"},
    {"", "[name*=SER i]"},
    {"", "input[name*=user i]"},
    {"", "[name^=us i]"},
    {"", "[name$=R i]"},
    {"", "[name|=USER i]"},
    {"", "[name~=user i]"},
    {"", "[name=User  i ]"},
    {"", "[NAME=User]"},
    {"", "[type=text]"},
    {"", "[type^=te]"},
    {"", "[type$=XT]"},
    {"", "[lang|=en]"},
    {"", "[lang=en-US]"},
    // ":scope": the element searched from; from the document, the root.
    {"s1", ":scope > p"},
    {"s1", ":scope span"},
    {"s1", ":scope"},
    {"s2", ":scope"},
    {"s2", "div > :scope"},
    {"s3", "p > :scope"},
    {"s3", "#s1 :scope"},
    {"s2", ":scope + p"},
    {"s1", ":scope > p:first-child, :scope > :last-child"},
    {"", ":scope"},
    {"", ":scope > body"},
    {"", ":scope p"},
    // "+" takes the element before, past texts and comments; "~" the same.
    {"", "#f1 + p"},
    {"", "#f3 + p"},
    {"", "#f1 ~ p"},
    {"", "p + #f4"},
    // What does not parse throws a SyntaxError.
    {"", "#"},
    {"", "."},
    {"", "div >"},
    {"", "> div"},
    {"", "a:nope"},
    {"", "[name=user x]"},
    {"", "[name=user ii]"},
    {"", "[=a]"},
    {"", "a::nope"},
    {"", "p:not("},
    {"", "p:not( )"},
    {"", "p:not(,p)"},
    {"", "p:has()"},
    {"", "p:is()"},
    {"", "p:is(,#f1)"},
    {"", "p:nth-child()"},
    // Ids, classes, names and unquoted values are identifiers: a digit first only when escaped.
    {"", "#1a"},
    {"", ".1a"},
    {"", "#-1"},
    {"", "#-"},
    {"", "#--x"},
    {"", "#-a"},
    {"", "1a"},
    {"", "[1a]"},
    {"", "[id=123]"},
    {"", "[id=-1]"},
    {"", "[id=\\31 23]"},
    {"", "[id=--]"},
    {"", "[id='123']"},
    {"", "#\\-1"},
    {"", ".\\31 a"},
    {"", "p#\\31 23.a\\:b"},
    {"", ""},
    {"", " "},
};

// ":has()" with relative selectors of each combinator, nested in ":not()" and ":is()", and what does not parse.
const Case kHasCases[] = {
    {"", "div:has(.z)"},
    {"", "div:has(> .z)"},
    {"", "div:has(> div > .z)"},
    {"", "div:has(> .x .z)"},
    {"", ":has(> #s4)"},
    {"", "p:has(+ span)"},
    {"", "p:has(+ div)"},
    {"", "p:has(~ ul)"},
    {"", "p:has(~ div .z)"},
    {"", "span:has(+ p + span)"},
    {"", "li:has(+ .last)"},
    {"", "li:has(~ .last)"},
    {"", "div:has(p, ul)"},
    {"", "div:has(#nothing, > #p4)"},
    {"", "div:not(:has(span))"},
    {"", ":is(div, ul):has(li.i)"},
    {"", "#t > :has(.z):has(> p)"},
    {"", "div:has(> p:first-child)"},
    {"", "div:has([data-n])"},
    {"", "div:has(:scope > #d2)"},
    {"", "body :has(#s4) span"},
    {"d1", ":has(#s4)"},
    {"d1", "div:has(> span)"},
    {"s4", "div:has(> span)"},
    {"s2", "div:has(+ ul)"},
    {"s2", ":has(~ div)"},
    {"p1", "#t:has(.y)"},
    {"s4", ":has(> :scope)"},
    {"s2", ":has(:scope)"},
    {"d1", "span:has(~ :scope)"},
    {"", "div:has(> )"},
    {"", "div:has(+)"},
    {"", "div:has(:has(p))"},
    {"", "div:has(p,)"},
    {"", "div:has(p:nope)"},
};

// A script string literal of text.
std::string quoted(const char* text) {
    // Single quotes delimit the literal, so the double quotes of attribute selectors need no
    // escape.
    std::string out = "'";
    for (const char* c = text; *c; ++c) {
        // Where plain char is signed, a UTF-8 byte from 0x80 up would be negative and fall into
        // the control character branch below.
        const unsigned char u = (unsigned char)*c;
        // A lone backslash would be consumed by the script's own string syntax before the selector
        // parser saw it: "#\31 23" has to be written '#\\31 23' in the script.
        if (*c == '\\' || *c == '\'') {
            out += '\\';
            out += *c;
        } else if (u < 0x20) {
            // Four characters and the terminator fit. A raw line break would end the script
            // literal with a syntax error, and an HTML page would turn a raw CR into LF before the
            // script ran; the escape keeps both as they are.
            char hex[8];
            // Two digits always, as a script's \x escape takes exactly two: a line feed becomes
            // \x0a.
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else {
            out += *c;
        }
    }
    return out + "'";
}

// Per case "ids found by querySelectorAll/id found by querySelector", from an element also "/matches/closest", or
// the name of the error thrown; one line each.
template <size_t N> std::string collectScript(const Case (&cases)[N]) {
    // The whole script is one function call expression, so the engine can return its value and the
    // Chromium page can assign it to a variable. N comes from the array, so each table is passed
    // without a count.
    std::string s = "(function () { var cases = [";
    // The comma after the last entry adds no element to a script array, so the script sees exactly
    // N cases.
    for (const Case& c : cases)
        s += "[" + quoted(c.scope) + "," + quoted(c.selector) + "],";
    // The only push of the normal path is the last statement in the try block, so a case that
    // throws adds just the error's name and the count of lines stays N. Example: from t, "p" gives
    // "p1,p2,p3,p4/p1/false/null". An element without an id is shown by its tag, as html is for
    // ":scope" from the document.
    s += "], out = [];"
         "cases.forEach(function (c) {"
         "  var from = c[0] ? document.getElementById(c[0]) : document;"
         "  try {"
         "    var all = from.querySelectorAll(c[1]), one = from.querySelector(c[1]), ids = [];"
         "    for (var i = 0; i < all.length; i++) ids.push(all[i].id || all[i].tagName.toLowerCase());"
         "    var near = c[0] ? from.closest(c[1]) : null;"
         "    out.push(ids.join(',') + '/' + (one ? one.id || one.tagName.toLowerCase() : 'null') +"
         "             (c[0] ? '/' + from.matches(c[1]) + '/' + (near ? near.id : 'null') : ''));"
         "  } catch (e) { out.push(e.name); }"
         "});"
         "return out.join('\\n'); })()";
    return s;
}

// Splits at line feeds and drops them. Empty text gives no entries, and a final line feed adds no
// empty one, so the size can be compared with the number of cases.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// The engine's side of each comparison: it builds a page by hand, runs the script on it and
// returns the joined lines. The Chromium side is chromiumRecord, which must present the same body.
struct SelectorQueryChromiumTest : RuntimeFixture {
    void SetUp() override {
        RuntimeFixture::SetUp();
        // Done before any test body creates a document; the tests without this fixture make the
        // same call themselves.
        NameString::init();
    }

    // The page and cases of the first test; the other tests pass their own to the overload below.
    std::string engineRecord() { return engineRecord(kSheet, kBody, collectScript(kCases)); }

    // Each call makes its own document and script state, so no change made by one script reaches
    // the next. The markup is parsed through innerHTML once html and body exist.
    std::string engineRecord(const char* sheet, const char* markup, const std::string& script) {
        ObjectPtr<H5Document> doc(new H5Document());
        // The same size as chromiumRecord asks for.
        doc->setSize(800, 600);
        ObjectPtr<H5MediaQueryList> none;
        // The rules have to be there before the layout below, which is what makes the boxes of
        // ::before and ::after.
        doc->getDocStyleSheet().parseStyleSheet(sheet, "", doc.get(), none);
        // Only html and body are made, no head: a selector that finds a head or a style element
        // would answer differently in Chromium.
        ObjectPtr<H5Element> root = doc->createElement("html");
        ObjectPtr<H5Element> body = doc->createElement("body");
        doc->setRoot(root.get());
        doc->preInitElement(root.get());
        root->appendChild(body.get());
        doc->setBody(body.get());
        std::string result;
        script::ScriptState state;
        state.init();
        // The scripts reach the page only through this global, so it is set before the first run.
        script::setGlobal(state.getContext(), "document", script::ScriptObject::push(state.getContext(), doc));
        // The markup lands inside a double-quoted script literal, so it must hold no double quote,
        // backslash or line break of its own. That is why the pages quote attributes with single
        // quotes and kEscapeBody spells the others as &quot; and &#92;.
        run(state, std::string("document.body.innerHTML = \"") + markup + "\";");
        // Styled and laid out, so that the generated boxes exist.
        run(state, "document.body.getBoundingClientRect().width");
        // The result is copied into a string of its own, which outlives the script state closed
        // next. The document is still held here and is released only after that close.
        result = run(state, script);
        state.close();
        return result;
    }
};

// What script gives in Chromium on the page of sheet and body, one line per entry; empty when it gave nothing.
std::vector<std::string> chromiumRecord(const std::string& program, const char* sheet, const char* body,
                                        const std::string& script) {
    // The doctype matters: without it the page is in quirks mode, where class and id selectors
    // ignore case, and "a" and "A" in kClassBody would no longer differ. The script takes the pre
    // element and itself out before it evaluates the cases, so that neither is found or counted as
    // a last child, and puts the pre back only to carry the answer.
    const std::string html = std::string("<!doctype html><html><head><style>") + sheet + "</style></head><body>" +
                             body +
                             "<pre id='o'></pre><script>var o = document.getElementById('o'); o.remove();"
                             "document.querySelector('script').remove(); var r = " +
                             script + "; document.body.appendChild(o); o.textContent = r;</script></body></html>";
    // What comes back is the page written out again after the script ran. Text in it keeps HTML
    // escapes, which nothing here decodes, so an id holding &, < or > would not compare equal.
    const std::string out = chromium::dumpDom(program, html, 800, 600);
    // The double quotes are those of the written-out page; the source above uses single quotes, so
    // the search cannot hit the source text.
    const size_t b = out.find("<pre id=\"o\">");
    if (b == std::string::npos)
        return {};
    // 12 is the length of the opening tag just found. Were the end tag absent, substr would clamp
    // the count and take the rest.
    const size_t s = b + 12, e = out.find("</pre>", s);
    return lines(out.substr(s, e - s));
}

// Runs the main table on kBody with the sheet that generates boxes, so a box counted as an element
// would shift the child position answers.
TEST_F(SelectorQueryChromiumTest, TrickySelectorsFindWhatChromiumFinds) {
    const std::string program = chromium::find();
    if (program.empty())
        GTEST_SKIP() << "chromium not installed (apt-get install chromium): oracle comparison skipped";
    const auto chrome = chromiumRecord(program, kSheet, kBody, collectScript(kCases));
    // Tells a page that gave nothing apart from one that gave the wrong number of lines, which the
    // size checks below report.
    ASSERT_FALSE(chrome.empty()) << "chromium gave no result";
    const auto engine = lines(engineRecord());
    constexpr size_t kCount = sizeof(kCases) / sizeof(kCases[0]);
    // Both sizes must hold before the loop, which indexes the two records and the table with the
    // same i.
    ASSERT_EQ(chrome.size(), kCount);
    ASSERT_EQ(engine.size(), kCount);
    for (size_t i = 0; i < kCount; ++i)
        EXPECT_EQ(engine[i], chrome[i]) << "from '" << kCases[i].scope << "': " << kCases[i].selector;
}

// No sheet here, only kEscapeBody. Error cases compare the name of the exception, not its message.
TEST_F(SelectorQueryChromiumTest, EscapesFlagsScopeAndErrorsAnswerAsInChromium) {
    const std::string program = chromium::find();
    if (program.empty())
        GTEST_SKIP() << "chromium not installed (apt-get install chromium): oracle comparison skipped";
    // Built once and given to both sides, so they cannot run different cases.
    const std::string script = collectScript(kEscapeCases);
    const auto chrome = chromiumRecord(program, "", kEscapeBody, script);
    const auto engine = lines(engineRecord("", kEscapeBody, script));
    constexpr size_t kCount = sizeof(kEscapeCases) / sizeof(kEscapeCases[0]);
    ASSERT_EQ(chrome.size(), kCount);
    ASSERT_EQ(engine.size(), kCount);
    for (size_t i = 0; i < kCount; ++i)
        EXPECT_EQ(engine[i], chrome[i]) << "from '" << kEscapeCases[i].scope << "': " << kEscapeCases[i].selector;
}

// Uses the page and sheet of the first test again, so the ids in kHasCases are those of kBody.
TEST_F(SelectorQueryChromiumTest, RelativeSelectorsOfHasFindWhatChromiumFinds) {
    const std::string program = chromium::find();
    if (program.empty())
        GTEST_SKIP() << "chromium not installed (apt-get install chromium): oracle comparison skipped";
    const std::string script = collectScript(kHasCases);
    const auto chrome = chromiumRecord(program, kSheet, kBody, script);
    // The sheet is passed here too: "+" and "~" inside :has() walk siblings, among which the
    // generated boxes must not count.
    const auto engine = lines(engineRecord(kSheet, kBody, script));
    constexpr size_t kCount = sizeof(kHasCases) / sizeof(kHasCases[0]);
    ASSERT_EQ(chrome.size(), kCount);
    ASSERT_EQ(engine.size(), kCount);
    for (size_t i = 0; i < kCount; ++i)
        EXPECT_EQ(engine[i], chrome[i]) << "from '" << kHasCases[i].scope << "': " << kHasCases[i].selector;
}

// Class lists changed by className, classList and setAttribute, with every kind of whitespace and names that differ
// only in case; after each step the searches by class, the class attribute and the list's names.
const char kClassBody[] = "<div id='r'><p id='e1' class='a'></p><p id='e2' class='A b'></p><p id='e3'></p>"
                          "<span id='e4' class='a b c'></span><div id='e5' class='w'><p id='e6' class='b'></p></div>"
                          "</div>";

// The steps add up: each starts from what the ones before left, so a step inserted or moved
// changes every later line. The empty first step records the page as parsed. Example for e3: "a
// b\tc\nd" is set, adding e and a gives "a b c d e" as a is there already, removing b gives "a c d
// e", toggling c "a d e", f on and e off "a d f", and replacing a by g "g d f".
const char* const kClassSteps[] = {
    "",
    "e3.className = 'a  b\\tc\\nd'",
    "e3.classList.add('e', 'a')",
    "e3.classList.remove('b', 'zz')",
    "e3.classList.toggle('c')",
    "e3.classList.toggle('f', true); e3.classList.toggle('e', false)",
    "e3.classList.replace('a', 'g')",
    "e1.setAttribute('class', ' \\f b \\r')",
    "e2.removeAttribute('class')",
    "e4.className = ''",
    "e1.classList.add('A')",
    "e4.setAttribute('class', 'x\\r\\ny')",
    "e5.classList.replace('w', 'v'); e6.classList.add('a')",
    "e2.classList.toggle('a'); e2.classList.toggle('A')",
    "e5.className = 'w'",
    "e6.setAttribute('CLASS', 'q')",
};

// Every step is followed by all the searches, so the searches after a change come after the same
// searches before it, and an answer kept too long would show up.
std::string classScript() {
    std::string s = "(function () { var steps = [";
    // Each step becomes the body of a function. It may name e1 to e6 although they are assigned
    // later in the script, because it runs only in the loop after them.
    for (const char* step : kClassSteps)
        s += std::string("function () {") + step + "},";
    // A line holds 16 search results and then 6 entries for the elements, joined by slashes.
    // JSON.stringify writes tabs and line breaks in className as escapes; a raw line break, as in
    // the second step, would split the line and upset the count.
    s += "], sel = ['.a', '.A', '.b', '.c', '.a.b', '#r .b', '.w .b', '.w > p', 'p.e', '.g', '.x.y', '.d', '.f', '.q',"
         "'.v .a', '.a, .A'], out = [];"
         "var e1 = document.getElementById('e1'), e2 = document.getElementById('e2'),"
         "    e3 = document.getElementById('e3'), e4 = document.getElementById('e4'),"
         "    e5 = document.getElementById('e5'), e6 = document.getElementById('e6');"
         "steps.forEach(function (step) {"
         "  step();"
         "  var line = [];"
         "  sel.forEach(function (q) {"
         "    var all = document.querySelectorAll(q), ids = [];"
         "    for (var i = 0; i < all.length; i++) ids.push(all[i].id);"
         "    line.push(ids.join(','));"
         "  });"
         "  [e1, e2, e3, e4, e5, e6].forEach(function (e) {"
         "    var names = [];"
         "    for (var i = 0; i < e.classList.length; i++) names.push(e.classList.item(i));"
         "    line.push(JSON.stringify(e.className) + ':' + names.join('|') + ':' + e.classList.contains('a'));"
         "  });"
         "  out.push(line.join('/'));"
         "});"
         "return out.join('\\n'); })()";
    return s;
}

// One line per step is compared. The failure message names the last step only, but the state is
// the sum of all steps up to it.
TEST_F(SelectorQueryChromiumTest, ClassChangesAreFoundAsChromiumFindsThem) {
    const std::string program = chromium::find();
    if (program.empty())
        GTEST_SKIP() << "chromium not installed (apt-get install chromium): oracle comparison skipped";
    const auto chrome = chromiumRecord(program, "", kClassBody, classScript());
    const auto engine = lines(engineRecord("", kClassBody, classScript()));
    // Counts the empty first step too.
    constexpr size_t kCount = sizeof(kClassSteps) / sizeof(kClassSteps[0]);
    ASSERT_EQ(chrome.size(), kCount);
    ASSERT_EQ(engine.size(), kCount);
    for (size_t i = 0; i < kCount; ++i)
        EXPECT_EQ(engine[i], chrome[i]) << "after " << kClassSteps[i];
}

} // namespace

namespace {

// The "s" flag keeps the case of a value HTML compares without it (Chromium does not read the flag yet); "i" folds
// it for any attribute.
TEST(SelectorQuery, TheCaseFlagsOfAttributeValues) {
    // This test has no fixture, so it marks the main thread itself and clears the mark at its end.
    hf_setMainThreadID();
    NameString::init();
    ObjectPtr<H5Document> doc(new H5Document());
    ObjectPtr<H5ElementTag> root(new H5ElementTag(doc.get(), "html"));
    doc->setRoot(root.get());
    // HTML compares the value of type without case and that of name with case; the two attributes
    // below show the flags against both defaults.
    ObjectPtr<H5ElementTag> input(new H5ElementTag(doc.get(), "input"));
    input->setAttr("type", "TEXT");
    input->setAttr("name", "User");
    root->appendChild(input.get());
    // Hides the table of the same name above. Root has neither attribute and input is its only
    // child, so found is 0 or 1. Example: "[type=text]" finds TEXT by the default, "s" makes the
    // same value miss, and "[name=user i]" finds User only through the flag.
    const struct {
        const char* selector;
        size_t found;
    } kCases[] = {
        {"[type=text]", 1},      {"[type=text s]", 0},     {"[type=TEXT s]", 1},  {"[type^=te s]", 0},
        {"[type^=TE S]", 1},     {"[name=user]", 0},       {"[name=user i]", 1},  {"[name$=SER i]", 1},
        {"[name=\"user\" s]", 0}, {"[name=\"User\" s]", 1},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(root->selectAll(stringT(c.selector)).size(), c.found) << c.selector;
    // A flag other than a single i or s leaves the whole selector unparsed, and the query is then
    // null.
    EXPECT_EQ(doc->selectorQuery(stringT("[type=text x]")), nullptr);
    EXPECT_EQ(doc->selectorQuery(stringT("[type=text si]")), nullptr);
    root->removeChild(input.get());
    hf_clearMainThreadID();
}

// A search walks without a call per level: a chain far deeper than the call stack allows is searched whole.
TEST(SelectorQuery, SearchesAChainDeeperThanTheCallStack) {
    hf_setMainThreadID();
    NameString::init();
    ObjectPtr<H5Document> doc(new H5Document());
    ObjectPtr<H5ElementTag> root(new H5ElementTag(doc.get(), "html"));
    doc->setRoot(root.get());
    // A search that called itself once per level would need this many nested calls.
    constexpr int kDepth = 200000;
    std::vector<ObjectPtr<H5ElementTag>> chain;
    chain.reserve(kDepth);
    // A plain pointer to the current lowest element; the chain vector holds the references.
    H5ElementTag* at = root.get();
    for (int i = 0; i < kDepth; ++i) {
        chain.emplace_back(new H5ElementTag(doc.get(), "div"));
        at->appendChild(chain.back().get());
        at = chain.back().get();
    }
    // The leaf is at index 199999 and mid at 100000, so matching ".mid .leaf" has to climb 99999
    // levels, which must not recurse either.
    chain.back()->setAttr("class", "leaf");
    chain[kDepth / 2]->setAttr("class", "mid");
    // The list names the leaf first, yet mid has to come first in the result, since results are in
    // tree order and not in the order of the list.
    const auto found = root->selectAll(stringT(".mid .leaf, .mid"));
    // Stops here on a wrong size, as the next lines index both entries.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].get(), chain[kDepth / 2].get());
    EXPECT_EQ(found[1].get(), chain.back().get());
    // Only the last element has the class, so the search for a first match has to go all the way
    // down before it can stop.
    EXPECT_EQ(root->selectOne(stringT("div > .leaf")).get(), chain.back().get());
    EXPECT_EQ(root->selectOne(stringT(".none")).get(), nullptr);
    // Taken apart from the leaf up, so that no release goes deep.
    for (int i = kDepth - 1; i >= 0; --i) {
        // The topmost div, index 0, hangs from root and not from another entry of the chain.
        H5ElementTag* parent = i ? chain[size_t(i) - 1].get() : root.get();
        // The vector still holds the element, so it is not freed here. When the vector goes, each
        // div has lost its child already, and freeing one does not free the next.
        parent->removeChild(chain[size_t(i)].get());
    }
    hf_clearMainThreadID();
}

} // namespace
