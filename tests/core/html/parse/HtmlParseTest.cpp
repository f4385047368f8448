#include <gtest/gtest.h>

#include <string>

#include "core/html/parse/HtmlParse.h"

using tovri::html_parse::Node;
using tovri::html_parse::parseInnerHTML;
using tovri::html_parse::Parser;

namespace {

// element: name then " key=value" per attribute and the children in brackets; text: in double quotes.
void dump(const Node* node, std::string& out) {
    if (!node->isElement()) {
        out += '"' + std::string(node->text.c_str(), node->text.size()) + '"';
        return;
    }
    out.append(node->name.c_str(), node->name.size());
    for (const auto& kv : node->attributes)
        out += " " + std::string(kv.first.c_str()) + "=" + std::string(kv.second.c_str(), kv.second.size());
    out += '(';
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
        EXPECT_TRUE(nodes.empty());
        return "error: " + std::string(error.c_str(), error.size());
    }
    EXPECT_TRUE(error.empty());
    std::string out;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (i)
            out += ' ';
        dump(nodes[i], out);
        delete nodes[i];
    }
    return out;
}

struct Case {
    const char* text;
    const char* expected;
};

TEST(HtmlParse, BuildsTreesAsSpecified) {
    const Case kCases[] = {
        {"<div class=\"a\"><span>x</span> y</div>", "div class=a(span(\"x\") \"y\")"},
        {"<p>a</p><p>b</p>tail", "p(\"a\") p(\"b\")"},
        {"text outside <p>in</p>", "p(\"in\")"},
        {"<br/><hr />", "br() hr()"},
        {"<a b='1' c=\"2\"></a >", "a b=1 c=2()"},
        {"<p a=\"1\" a=\"2\"></p>", "p a=2()"},
        {"<p a='say \"hi\"' b=\"it's\"></p>", "p a=say \"hi\" b=it's()"},
        {"<DIV Id=\"X\"></DIV>", "DIV Id=X()"},
        {"<?xml></?xml>", "?xml()"},
        {"<p>\r\n  a\r\n b \t</p>", "p(\"a\n b\")"},
        {"<p a=\"x\r\ny\"></p>", "p a=x\ny()"},
        {"<p>\x01 a \x01</p>", "p(\"\x01 a \x01\")"},
        {"<p> <!-- a comment --> </p>", "p()"},
        {"<p><!----></p>", "p()"},
        {"<p>a<!-- x -->b</p>", "p(\"a\" \"b\")"},
        {"<p>   </p>", "p()"},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

// The HTML void elements close with their start tag, with or without "/>"; an end tag of theirs closes nothing.
TEST(HtmlParse, VoidElementsNeedNoEndTag) {
    const Case kCases[] = {
        {"<div><input value=\"a\"><br><img src=\"x.png\">tail</div>",
         "div(input value=a() br() img src=x.png() \"tail\")"},
        {"<p>a<br>b<br/>c<BR>d</p>", "p(\"a\" br() \"b\" br() \"c\" BR() \"d\")"},
        {"<area><base><col><embed><hr><link rel=\"x\"><meta flex=\"default\"><source><track><wbr>",
         "area() base() col() embed() hr() link rel=x() meta flex=default() source() track() wbr()"},
        {"<div><img src=\"a\"></img><input></input></div>", "div(img src=a() input())"},
        {"<ul>\n<li><input>\n</ul>", "error: unmatched end tag line: 3"},
        {"<div><inputs></div>", "error: unmatched end tag line: 1"},
        {"<p><br>", "error: unclosed element <p> line: 1"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

TEST(HtmlParse, DecodesCharacterReferences) {
    const Case kCases[] = {
        {"<p>&amp;&lt;b&gt;</p>", "p(\"&<b>\")"},
        {"<p>&#x41;</p>", "p(\"A\")"},
        {"<p>&#65;&#x42;&#x0x43;&#+68;</p>", "p(\"ABCD\")"},
        {"<p>a&nbsp;b</p>", "p(\"a b\")"},
        {"<p>&quot;&apos;&commat;&copy;&excl;&colon;&comma;&middot;</p>", "p(\"\"'@\xC2\xA9!:,\xC2\xB7\")"},
        {"<p>&ldquo;&rdquo;&lpar;&lsqb;&lcub;&rpar;&rsqb;&rcub;&num;&dollar;&percent;</p>",
         "p(\"\xE2\x80\x9C\xE2\x80\x9D([{)]}#$%\")"},
        {"<p>a&;b</p>", "p(\"ab\")"},
        {"<p>&#x1F600;</p>", "p(\"\xF0\x9F\x98\x80\")"},
        {"<p>&#xD800;x&#x110000;</p>", "p(\"x\")"},
        {"<div>&amp;<b></b></div>", "div(\"&\" b())"},
        {"<p t=\"x&y\" u=\"&amp;\" v=\"&lt;\" w=\"&#x41;&#66;\"></p>", "p t=xy u=& v=< w=AB()"},
        {"<p t=\"a&bcdef;\"></p>", "p t=abcdef;()"},
        {"<p>&#X41;</p>", "error:  line: 1"},
        {"<p>&#4a;</p>", "error:  line: 1"},
        {"<p>&foo;</p>", "error: Unknown name character reference encountered: foo line: 1"},
        {"<p>&AMP;</p>", "error: Unknown name character reference encountered: AMP line: 1"},
        {"<p>x&amp</p><p>y;</p>", "error: Unknown name character reference encountered: amp</p><p>y line: 1"},
        {"<p>x&a\nb;</p>", "error: Unknown name character reference encountered: a\nb line: 2"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

TEST(HtmlParse, ReportsErrorsWithTheirLines) {
    const Case kCases[] = {
        {"<div><b></div>", "error: unmatched end tag line: 1"},
        {"<p>\n\n</x>", "error: unmatched end tag line: 3"},
        {"</p>", "error: unexpected end tag line: 1"},
        {"<p></p>\n</p>", "error: unexpected end tag line: 2"},
        {"<input disabled x>", "error: Unexpected character encountered (0x78), expected '=' line: 1"},
        {"<a b \x80></a>", "error: Unexpected character encountered (0xffffff80), expected '=' line: 1"},
        {"<a b=c></a>", "error: Unexpected character encountered, expected \"'\" or '\"'. line: 1"},
        {"<a></a x>", "error: Unexpected character encountered (x), expected '>'. line: 1"},
        {"<a/ >", "error: Unexpected '/' character in attribute list encountered. line: 1"},
        {"<a =\"1\"></a>", "error: unexpected '=' encountered line: 1"},
        {"<p>a > b</p>", "error: unexpected '>' in content line: 1"},
        {"<p><!--a>b--></p>", "error: unexpected '>' in content line: 1"},
        {"<>", "error: tag name cannot be empty line: 1"},
        {"<p>< b</p>", "error: tag name cannot be empty line: 1"},
        {"</>", "error: end tag cannot be empty line: 1"},
        {"<p></p><", "error: tag name cannot be empty line: 2"},
        // Newlines inside comments are not counted.
        {"<!-- \n\n -->\n</x>", "error: unexpected end tag line: 2"},
        {"<p a=\"1\n2\"\n>\n</q>", "error: unmatched end tag line: 4"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

// Left open, these would parse as success with nothing in them.
TEST(HtmlParse, UnclosedElementsAndAttributesWithoutValueAreErrors) {
    const Case kCases[] = {
        {"<p>never closed", "error: unclosed element <p> line: 1"},
        {"<div>\n<p></p>\n<span>x</div>", "error: unmatched end tag line: 3"},
        {"<div>\n  <span>x</span>\n", "error: unclosed element <div> line: 1"},
        {"<p></p>\n<br", "error: unclosed element <br> line: 2"},
        {"<input disabled>", "error: attribute without value line: 1"},
        {"<input disabled/>", "error: attribute without value line: 1"},
        {"<p>\n<input\n  checked", "error: attribute without value line: 3"},
        {"<input a=", "error: attribute without value line: 1"},
        {"<input a=\"1", "error: unterminated attribute value line: 1"},
        // A reference without ';', text at the end and an unended comment stay silent.
        {"<p></p>&x", "p()"},
        {"<p></p><!-- x", "p()"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

TEST(HtmlParse, RefusesNestingDeeperThanTheLimit) {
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
    for (const Node* n = nodes[0]; n; n = n->children.empty() ? nullptr : n->children[0])
        ++depth;
    EXPECT_EQ(depth, tovri::html_parse::kMaxDepth);
    delete nodes[0];
    EXPECT_EQ(parse(nested(tovri::html_parse::kMaxDepth + 1)), "error: elements nested deeper than 256 line: 1");
    // Far deeper input stops at the limit instead of building the tree.
    EXPECT_EQ(parse(nested(200000)), "error: elements nested deeper than 256 line: 1");
}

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
        "<br/> tail &#66;</div ><p w=\"&bcdefg;\"></p>";
    auto run = [](const std::string& t, size_t split, std::string& out) {
        Parser parser(1);
        parser.feed(utki::span<char const>(t.data(), split));
        parser.feed(utki::span<char const>(t.data() + split, t.size() - split));
        if (parser.getState() != mikroxml::parser::state::idle)
            parser.feed(utki::span<char const>("\n", 1));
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
    EXPECT_EQ(whole, "div class=a&b t=xyzzzz;(\"<\" span a=A(\"x y\") br() \"tail B\")p w=bcdefg;()");
    for (size_t split = 0; split <= text.size(); ++split) {
        std::string pieces;
        EXPECT_EQ(run(text, split, pieces), line) << split;
        EXPECT_EQ(pieces, whole) << split;
    }
    // One byte at a time.
    Parser parser(1);
    for (char c : text)
        parser.feed(utki::span<char const>(&c, 1));
    parser.finish();
    EXPECT_EQ(parser.getError(), "");
}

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
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->line, 3u);
    EXPECT_EQ(nodes[0]->children[0]->line, 4u);
    delete nodes[0];
}

} // namespace
