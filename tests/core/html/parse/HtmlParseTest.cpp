/*
 * Compares the trees that the HTML fragment parser builds with expected text. Most tests hand a
 * table of rows to parse(), which runs parseInnerHTML and gives back one string, either the dumped
 * nodes or the error, so that good and broken markup are checked alike. The last tests drive a
 * Parser by hand: feed the text, call finish, read the error, then take the nodes. Whoever
 * receives the nodes has to delete the top-level ones.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/html/parse/HtmlParse.h"
#include "core/html/parse/NamedReferences.h"

using tovri::html_parse::Node;
using tovri::html_parse::parseInnerHTML;
using tovri::html_parse::Parser;

namespace {

// element: name then " key=value" per attribute and the children in brackets; text: in double quotes.
void dump(const Node* node, std::string& out) {
    if (node->isComment()) {
        // Built from pointer and size, so that a zero byte inside the text would show in the dump
        // instead of cutting it short.
        out += "<!" + std::string(node->text.c_str(), node->text.size()) + ">";
        return;
    }
    // What is neither comment nor element is text. Its quotes make white space visible and keep a
    // text "b" apart from an element b.
    if (!node->isElement()) {
        out += '"' + std::string(node->text.c_str(), node->text.size()) + '"';
        return;
    }
    out.append(node->name.c_str(), node->name.size());
    // An attribute without a value still gets its "=", so "checked" is dumped as " checked=".
    for (const auto& kv : node->attributes)
        out += " " + std::string(kv.first.c_str()) + "=" + std::string(kv.second.c_str(), kv.second.size());
    out += '(';
    // Siblings are set apart by one space, so two neighbouring text nodes would read "a" "b" and
    // one merged node "ab". The row "a</>b" depends on that difference.
    for (size_t i = 0; i < node->children.size(); ++i) {
        if (i)
            out += ' ';
        dump(node->children[i], out);
    }
    out += ')';
}

// The dumped top-level nodes separated by spaces, or "error: " and the error text.
std::string parse(const std::string& text) {
    tinystl::vector<Node*, Qallocator> nodes;
    stringT error;
    if (!parseInnerHTML(text.c_str(), nodes, error)) {
        // The vector starts empty, so a failed parse must not have handed over a partial tree.
        EXPECT_TRUE(nodes.empty());
        return "error: " + std::string(error.c_str(), error.size());
    }
    // Success is told by the return value and by an empty error text; both must agree.
    EXPECT_TRUE(error.empty());
    std::string out;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (i)
            out += ' ';
        dump(nodes[i], out);
        // The nodes belong to this function once the parse succeeds. Each is deleted only after
        // its whole subtree has been dumped.
        delete nodes[i];
    }
    return out;
}

// One table row: the markup and the exact string that parse() must return for it, which for broken
// markup begins with "error: ".
struct Case {
    const char* text;
    const char* expected;
};

// Each row as Chromium's innerHTML gives it (its comments dumped as <!text>).
TEST(HtmlParse, KeepsEveryTextElementAndCommentInOrder) {
    // White space is kept, but "\r\n" becomes "\n". A doctype leaves no node, "<?...>" and "</ x>"
    // become comments, and "</>" vanishes, so the texts around it join. A comment left open at the
    // end of the input is closed there: "<!-- x" gives <! x>.
    const Case kCases[] = {
        {"a<b>b</b>c", "\"a\" b(\"b\") \"c\""},
        {"x <b>y</b>", "\"x \" b(\"y\")"},
        {"<strong>0</strong> items left", "strong(\"0\") \" items left\""},
        {"<span>Hello</span> world", "span(\"Hello\") \" world\""},
        {"<p>a</p><!-- c --><p>b</p>", "p(\"a\") <! c > p(\"b\")"},
        {"<div class=\"a\"><span>x</span> y</div>", "div class=a(span(\"x\") \" y\")"},
        {"<p>\r\n  a\r\n b \t</p>", "p(\"\n  a\n b \t\")"},
        {"<p> <!-- a comment --> </p>", "p(\" \" <! a comment > \" \")"},
        {"<!----><!--><!---><!-- a ---><!x>", "<!> <!> <!> <! a -> <!x>"},
        {"<?xml version=\"1.0\"?><p>x</p>", "<!?xml version=\"1.0\"?> p(\"x\")"},
        {"<!DOCTYPE html><p>x</p>", "p(\"x\")"},
        {"</ x>y", "<! x> \"y\""},
        {"a</>b", "\"ab\""},
        {"<p>\x01 a \x01</p>", "p(\"\x01 a \x01\")"},
        {"<p></p><!-- x", "p() <! x>"},
        {"   ", "\"   \""},
        {"", ""},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

// Names are lower-cased and the first of two equal names wins: Id="X" id="Y" gives id=X. A slash
// inside an unquoted value belongs to it (title=x/y), while one between attributes is skipped, as
// in "<a/ b=1>".
TEST(HtmlParse, TakesAttributesAsHtmlWritesThem) {
    const Case kCases[] = {
        {"<input checked disabled autofocus>", "input checked= disabled= autofocus=()"},
        {"<p title=x>t</p>", "p title=x(\"t\")"},
        {"<p title=x/y class=a>t</p>", "p title=x/y class=a(\"t\")"},
        {"<p\ttitle = \"x\" >y</p>", "p title=x(\"y\")"},
        {"<a b='1' c=\"2\"></a >", "a b=1 c=2()"},
        {"<p a=\"1\" a=\"2\"></p>", "p a=1()"},
        {"<p a='say \"hi\"' b=\"it's\"></p>", "p a=say \"hi\" b=it's()"},
        {"<DIV Id=\"X\" id=\"Y\"></DIV>", "div id=X()"},
        {"<a/ b=1>x</a>", "a b=1(\"x\")"},
        {"<input value=a&b>", "input value=a&b()"},
        {"<input a=>", "input a=()"},
        {"<input disabled/>", "input disabled=()"},
        {"<p>x</p y=z>", "p(\"x\")"},
        {"<p a=\"x\r\ny\"></p>", "p a=x\ny()"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

// li, p, option, tr, td, th, dt and dd close where HTML closes them; "/>" closes any element.
TEST(HtmlParse, ImpliesTheEndTagsHtmlImplies) {
    // A start tag closes only what lies within its own container: in the second row "<li>b" sits
    // in the inner ul and leaves the outer li open, while "<li>c", after "</ul>", closes it.
    // Missing table parts are added, so a td directly in a table gets tbody and tr around it. End
    // tags such as "</img>" are dropped without an error.
    const Case kCases[] = {
        {"<ul><li>a<li>b</ul>", "ul(li(\"a\") li(\"b\"))"},
        {"<ul><li>a<ul><li>b</ul><li>c</ul>", "ul(li(\"a\" ul(li(\"b\"))) li(\"c\"))"},
        {"<p>a<p>b", "p(\"a\") p(\"b\")"},
        {"<p>a<div>b</div>", "p(\"a\") div(\"b\")"},
        {"<div><p>a</div>", "div(p(\"a\"))"},
        {"<select><option>a<option>b</select>", "select(option(\"a\") option(\"b\"))"},
        {"<table><tr><td>a<td>b<tr><td>c</table>", "table(tbody(tr(td(\"a\") td(\"b\")) tr(td(\"c\"))))"},
        {"<table><td>x</table>", "table(tbody(tr(td(\"x\"))))"},
        {"<table><thead><tr><th>h<tbody><tr><td>d</table>", "table(thead(tr(th(\"h\"))) tbody(tr(td(\"d\"))))"},
        {"<dl><dt>a<dd>b<dt>c</dl>", "dl(dt(\"a\") dd(\"b\") dt(\"c\"))"},
        {"<h1>a<h2>b</h2>", "h1(\"a\") h2(\"b\")"},
        {"<li><p>a<li>b", "li(p(\"a\")) li(\"b\")"},
        {"<p>a</P>", "p(\"a\")"},
        {"<div><input value=\"a\"><br><img src=\"x.png\">tail</div>",
         "div(input value=a() br() img src=x.png() \"tail\")"},
        {"<p>a<br>b<br/>c<BR>d</p>", "p(\"a\" br() \"b\" br() \"c\" br() \"d\")"},
        {"<div><img src=\"a\"></img><input></input></div>", "div(img src=a() input())"},
        {"<br/><hr />", "br() hr()"},
        {"<div/><span/>", "div() span()"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

// Without ';' the longest known prefix is taken: "&notit;" gives the not sign and then "it;",
// while "&notin;" is a name of its own. In an attribute, "&copy=2" stays as written because '='
// follows, yet "&copy" at the end of the value decodes. Zero, surrogates and numbers beyond
// 0x10FFFF become U+FFFD, and 128 becomes the euro sign.
TEST(HtmlParse, DecodesCharacterReferencesAsHtml) {
    // Some expected strings are split in two because a hex escape takes every hex digit after it:
    // "\xA0b" would be read as one escape, so the "b" starts a new literal.
    const Case kCases[] = {
        {"<p>&amp;&lt;b&gt;</p>", "p(\"&<b>\")"},
        {"&amp", "\"&\""},
        {"Tom & Jerry", "\"Tom & Jerry\""},
        {"a < b", "\"a < b\""},
        {"a > b", "\"a > b\""},
        {"&eacute;&mdash;&times;&rarr;&copy;&hellip;",
         "\"\xC3\xA9\xE2\x80\x94\xC3\x97\xE2\x86\x92\xC2\xA9\xE2\x80\xA6\""},
        {"a&nbsp;b", "\"a\xC2\xA0"
                     "b\""},
        {"&notit; &notin; &ampx &amp;x &copy2 &#65 &#x41; &#X42;", "\"\xC2\xACit; \xE2\x88\x89 &x &x \xC2\xA9"
                                                                   "2 A A B\""},
        {"&#0;&#x110000;&#xD800;&#128;", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xE2\x82\xAC\""},
        {"&#; &#x; & &; &foo; &AMP;", "\"&#; &#x; & &; &foo; &\""},
        {"&#x1F600;&#00000000000000000000000000000000000000000000000000065;", "\"\xF0\x9F\x98\x80"
                                                                              "A\""},
        {"&#99999999999999999999;", "\"\xEF\xBF\xBD\""},
        {"<a href=\"?a=1&copy=2&copy\">x</a>", "a href=?a=1&copy=2\xC2\xA9(\"x\")"},
        {"<a title=&amp>x</a>", "a title=&(\"x\")"},
        {"<p t=\"x&y\" u=\"&amp;\" v=\"&lt;\" w=\"&#x41;&#66;\"></p>", "p t=x&y u=& v=< w=AB()"},
        {"<div>&amp;<b></b></div>", "div(\"&\" b())"},
        {"x&amp", "\"x&\""},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

// Markup that is still broken fails, with the line of the fault.
TEST(HtmlParse, ReportsBrokenMarkupWithItsLine) {
    const Case kCases[] = {
        {"<div><b></div>", "error: unmatched end tag line: 1"},
        {"<p>\n\n</x>", "error: unexpected end tag line: 3"},
        {"<div>\n\n</x>", "error: unmatched end tag line: 3"},
        {"</p>", "error: unexpected end tag line: 1"},
        {"<p></p>\n</p>", "error: unexpected end tag line: 2"},
        {"<a =\"1\"></a>", "error: unexpected '=' encountered line: 1"},
        {"<div><inputs></div>", "error: unmatched end tag line: 1"},
        {"<ul>\n<li><span>\n</ul>", "error: unmatched end tag line: 3"},
        {"<div>never closed", "error: unclosed element <div> line: 1"},
        {"<div>\n<p></p>\n<span>x</div>", "error: unmatched end tag line: 3"},
        {"<div>\n  <span>x</span>\n", "error: unclosed element <div> line: 1"},
        {"<p></p>\n<br", "error: unterminated tag line: 2"},
        {"<p></p>\n<input\n  checked", "error: unterminated tag line: 2"},
        {"<input a=", "error: unterminated tag line: 1"},
        {"<input a=\"1", "error: unterminated attribute value line: 1"},
        // Newlines inside comments are not counted.
        {"<!-- \n\n -->\n</x>", "error: unexpected end tag line: 2"},
        {"<p a=\"1\n2\"\n>\n</q>", "error: unexpected end tag line: 4"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

// Every named reference of HTML's table decodes, with ';' and (the legacy ones) without.
TEST(HtmlParse, KnowsHtmlsWholeTableOfNamedReferences) {
    // Pins the size of the table, so that a lost or doubled entry is noticed even if no row below
    // uses it.
    EXPECT_EQ(tovri::html_parse::namedReferenceCount(), 2231u);
    // Names are case-sensitive: "&yuml" decodes without ';' but "&Yuml" does not. One name may
    // also stand for two code points, as in the last row.
    const Case kCases[] = {
        {"&CounterClockwiseContourIntegral;", "\"\xE2\x88\xB3\""},
        {"&zwnj;&zwj;", "\"\xE2\x80\x8C\xE2\x80\x8D\""},
        {"&yuml &Yuml;", "\"\xC3\xBF \xC5\xB8\""},
        {"&Yuml", "\"&Yuml\""},
        {"&NotEqualTilde;", "\"\xE2\x89\x82\xCC\xB8\""},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

TEST(HtmlParse, RefusesNestingDeeperThanTheLimit) {
    // Gives depth start tags followed by as many end tags: 2 gives "<i><i></i></i>".
    auto nested = [](unsigned depth) {
        std::string s;
        for (unsigned i = 0; i < depth; ++i)
            s += "<i>";
        for (unsigned i = 0; i < depth; ++i)
            s += "</i>";
        return s;
    };
    tinystl::vector<Node*, Qallocator> nodes;
    stringT error;
    ASSERT_TRUE(parseInnerHTML(nested(tovri::html_parse::kMaxDepth).c_str(), nodes, error));
    ASSERT_EQ(nodes.size(), 1u);
    unsigned depth = 0;
    // Each element holds just the next one, so following the first child down to a node without
    // children counts the levels.
    for (const Node* n = nodes[0]; n; n = n->children.empty() ? nullptr : n->children[0])
        ++depth;
    EXPECT_EQ(depth, tovri::html_parse::kMaxDepth);
    delete nodes[0];
    // One level more than the limit is refused. The message spells out 256, so a change of
    // kMaxDepth needs a change here and below.
    EXPECT_EQ(parse(nested(tovri::html_parse::kMaxDepth + 1)), "error: elements nested deeper than 256 line: 1");
    // Far deeper input stops at the limit instead of building the tree.
    EXPECT_EQ(parse(nested(200000)), "error: elements nested deeper than 256 line: 1");
}

// Runs a failing parse between two good ones on the same vector: the failure must neither remove
// nor add nodes, and the later success appends after the first.
TEST(HtmlParse, KeepsWhatTheCallerAlreadyHeld) {
    tinystl::vector<Node*, Qallocator> nodes;
    stringT error;
    ASSERT_TRUE(parseInnerHTML("<a></a>", nodes, error));
    ASSERT_FALSE(parseInnerHTML("<b>", nodes, error));
    EXPECT_EQ(std::string(error.c_str()), "unclosed element <b> line: 1");
    ASSERT_TRUE(parseInnerHTML("<c></c>", nodes, error));
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_STREQ(nodes[0]->name.c_str(), "a");
    EXPECT_STREQ(nodes[1]->name.c_str(), "c");
    for (Node* n : nodes)
        delete n;
}

// A construct split between feeds parses as when fed whole, at every split point.
TEST(HtmlParse, FeedsInPiecesLikeWhole) {
    const std::string text =
        "<div class=\"a&amp;b\" t=\"x&yzzzz;\">\r\n &lt;<!-- c -->\n<span a='&#x41;'>x&nbsp;y</span>"
        "<br/> tail &#66;</div ><p w=\"&bcdefg;\" checked title=x&amp>a < b & c &notit;</p><ul><li>d</ul> e&copy"
        "<!doctype x><?pi?>&#x110000;</>";
    // Parses t in two pieces cut at split and writes the error, if there is one, followed by the
    // dumped nodes to out. The error comes first, so a failed run cannot pass for a good one. The
    // returned line lets the caller check that line counting does not depend on the cut either.
    auto run = [](const std::string& t, size_t split, std::string& out) {
        Parser parser(1);
        parser.feed(utki::span<char const>(t.data(), split));
        parser.feed(utki::span<char const>(t.data() + split, t.size() - split));
        // Only this call tells the parser that no more text follows, so it must come before the
        // error and the nodes are read.
        parser.finish();
        out = parser.getError();
        tinystl::vector<Node*, Qallocator> nodes;
        parser.takeNodes(nodes);
        for (Node* n : nodes) {
            dump(n, out);
            delete n;
        }
        return parser.getLine();
    };
    std::string whole;
    const unsigned line = run(text, text.size(), whole);
    EXPECT_EQ(whole, "div class=a&b t=x&yzzzz;(\"\n <\" <! c > \"\n\" span a=A(\"x\xC2\xA0y\") br() \" tail B\")"
                     "p w=&bcdefg; checked= title=x&(\"a < b & c \xC2\xACit;\")ul(li(\"d\"))\" e\xC2\xA9\"<!?pi?>"
                     "\"\xEF\xBF\xBD\"");
    // Both ends are included: at 0 and at text.size() one of the pieces is empty, so an empty feed
    // must change nothing.
    for (size_t split = 0; split <= text.size(); ++split) {
        std::string pieces;
        EXPECT_EQ(run(text, split, pieces), line) << split;
        EXPECT_EQ(pieces, whole) << split;
    }
    // One byte at a time.
    Parser parser(1);
    // The span points at the loop variable, which changes with every step, so the parser has to
    // copy what it wants to keep between feeds.
    for (char c : text)
        parser.feed(utki::span<char const>(&c, 1));
    parser.finish();
    EXPECT_EQ(parser.getError(), "");
}

// The text has a wrong end tag on each of its two lines, and only the first may be reported.
// Neither more input nor a direct setError replaces the error once it is set.
TEST(HtmlParse, StopsAtTheFirstError) {
    Parser parser(1);
    const std::string text = "</a>\n</b>";
    parser.feed(utki::span<char const>(text.data(), text.size()));
    EXPECT_TRUE(parser.isStopped());
    EXPECT_EQ(parser.getError(), "unexpected end tag line: 1");
    parser.feed(utki::span<char const>("<x>", 3));
    parser.setError(9, "later");
    EXPECT_EQ(parser.getError(), "unexpected end tag line: 1");
}

TEST(HtmlParse, RemembersLinesOfNodes) {
    Parser parser(1);
    parser.countAnnotationLines(true);
    const std::string text = "<!-- \n -->\n<div>\n<p>x\n</p></div>";
    parser.feed(utki::span<char const>(text.data(), text.size()));
    parser.finish();
    ASSERT_EQ(parser.getError(), "");
    tinystl::vector<Node*, Qallocator> nodes;
    parser.takeNodes(nodes);
    // The three are the comment, the line break after it as a text node, and the div. The div
    // likewise starts with a text node, so its p is child 1.
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_TRUE(nodes[0]->isComment());
    EXPECT_EQ(nodes[2]->line, 3u);
    ASSERT_EQ(nodes[2]->children.size(), 2u);
    EXPECT_EQ(nodes[2]->children[1]->line, 4u);
    for (Node* n : nodes)
        delete n;
}

} // namespace
