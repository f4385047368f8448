// Markup in and out of script beside headless Chromium's answers for the same page (its document.title): DOMParser's
// documents, the template element's content fragment (innerHTML, importNode and cloneNode of it) and XMLSerializer.
#include <gtest/gtest.h>

#include "ToolProcess.h"

#include <fstream>
#include <string>

namespace {

const std::string kTfbs = TW_TFBS_PATH;
const std::string kTwheadless = TW_TWHEADLESS_PATH;

class HeadlessMarkup : public toolprocess::ToolDir {};

TEST_F(HeadlessMarkup, ParserSerializerAndTemplateContentAsChromium) {
    write(
        "markup.html",
        "<!DOCTYPE html><html><body>\n"
        "<template id=\"t\"><li class=\"x\">a</li><li>b &amp; c</li></template>\n"
        "<ul id=\"u\"></ul>\n"
        "<script>\n"
        "var out = [];\n"
        "function step(f) { try { out.push(String(f())); } catch (e) { out.push(e.name); } }\n"
        "var d = new DOMParser().parseFromString('<!DOCTYPE html><title>T  x</title><p "
        "id=a>one<b>two</p><table><td>c</table>', 'text/html');\n"
        "step(function () { return d.title + '/' + d.head.childNodes.length + '/' + d.body.innerHTML; });\n"
        "step(function () { return d.getElementById('a').textContent + ' ' + d.querySelectorAll('p, b, td').length + ' "
        "' + d.documentElement.localName + ' ' + d.nodeType; });\n"
        "step(function () { return new DOMParser().parseFromString('x', 'text/plain'); });\n"
        "var t = document.getElementById('t');\n"
        "step(function () { return t.content instanceof DocumentFragment; });\n"
        "step(function () { return t.childNodes.length + ' ' + t.content.childNodes.length + ' ' + "
        "t.content.firstChild.className; });\n"
        "step(function () { return t.innerHTML; });\n"
        "step(function () { var u = document.getElementById('u'); u.appendChild(document.importNode(t.content, true)); "
        "u.appendChild(t.content.cloneNode(true)); return u.innerHTML + ' ' + t.content.childNodes.length; });\n"
        "step(function () { var n = document.createElement('template'); n.innerHTML = '<tr><td>1</td></tr>'; return "
        "n.content.firstChild.localName + ' ' + n.innerHTML; });\n"
        "var s = new XMLSerializer();\n"
        "step(function () { var e = document.createElement('div'); e.setAttribute('title', 'a\"<&>\\n'); e.innerHTML = "
        "'x &amp; &lt;y&gt;<br><span></span><img src=\"i.png\">'; return s.serializeToString(e); });\n"
        "step(function () { return s.serializeToString(document.createTextNode('a<b&c>')) + ' ' + "
        "s.serializeToString(document.createComment('c')); });\n"
        "step(function () { var f = document.createDocumentFragment(); f.appendChild(document.createElement('p')); "
        "f.appendChild(document.createTextNode('t')); return s.serializeToString(f); });\n"
        "step(function () { var e = document.createElementNS('http://www.w3.org/2000/svg', 'svg'); "
        "e.appendChild(document.createElementNS('http://www.w3.org/2000/svg', 'circle')); var p = "
        "document.createElement('p'); p.appendChild(e); return s.serializeToString(p); });\n"
        "step(function () { return s.serializeToString(null); });\n"
        "document.title = out.join(' | ');\n"
        "console.log(document.title);\n"
        "</script></body></html>\n"
        "");
    auto compiled = tool(kTfbs, {"-o", "markup.tov", "markup.html"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    auto r = tool(kTwheadless,
                  {"--no-text", "--page", "markup.tov", "--log", "markup.log", "--times", "0,0.5", "markup.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(cwd / "markup.log");
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind("[script] ", 0) == 0)
            out += line.substr(9) + "\n";
    EXPECT_EQ(
        out,
        std::string(
            "T x/1/<p id=\"a\">one<b>two</b></p><table><tbody><tr><td>c</td></tr></tbody></table> | onetwo 3 html 9 | "
            "TypeError | true | 0 2 x | <li class=\"x\">a</li><li>b &amp; c</li> | <li class=\"x\">a</li><li>b &amp; "
            "c</li><li class=\"x\">a</li><li>b &amp; c</li> 2 | tr <tr><td>1</td></tr> | <div "
            "xmlns=\"http://www.w3.org/1999/xhtml\" title=\"a&quot;&lt;&amp;&gt;&#10;\">x &amp; &lt;y&gt;<br "
            "/><span></span><img src=\"i.png\" /></div> | a&lt;b&amp;c&gt; <!--c--> | <p "
            "xmlns=\"http://www.w3.org/1999/xhtml\"></p>t | <p xmlns=\"http://www.w3.org/1999/xhtml\"><svg "
            "xmlns=\"http://www.w3.org/2000/svg\"><circle/></svg></p> | TypeError") +
            "\n");
}

// DOMParser's document is its own: its nodes' ownerDocument, its html element's parent, its doctype as written (none
// without one), its title apart from the page's, its scripts never run; its address is the page's. The answer is
// headless Chromium's for the same page.
TEST_F(HeadlessMarkup, ParsedDocumentIsItsOwn) {
    write("own.html",
          "<html><head><title>Page</title></head><body><script>\n"
          "var p = new DOMParser().parseFromString('<!DOCTYPE html><title>Q</title><p id=y>yo</p><script>window.ran2 "
          "= 1;<\\/script>', 'text/html');\n"
          "var r = [p.title, p.body.innerHTML, p.getElementById('y').ownerDocument === p, p.body.ownerDocument === p,"
          " document.title, window.ran2, p.compatMode, p.doctype && p.doctype.name, p.childNodes.length,"
          " p instanceof Document, p.documentElement.parentNode === p, document.body.contains(p.body),"
          " p.createElement('i').ownerDocument === p, p.URL === document.URL, p.contentType,"
          " p.head.ownerDocument === p, p.querySelector('p').parentNode === p.body];\n"
          "console.log('parser ' + r.join(' ; '));\n"
          "var q = new DOMParser().parseFromString('<p>no doctype', 'text/html');\n"
          "console.log('quirks ' + [q.compatMode, q.doctype, q.head.outerHTML, q.childNodes.length].join(' ; '));\n"
          "</script></body></html>\n");
    auto compiled = tool(kTfbs, {"-o", "own.tov", "own.html"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    auto r = tool(kTwheadless, {"--no-text", "--page", "own.tov", "--log", "own.log", "--times", "0,0.5", "own.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(cwd / "own.log");
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind("[script] ", 0) == 0)
            out += line.substr(9) + "\n";
    EXPECT_EQ(out, "parser Q ; <p id=\"y\">yo</p><script>window.ran2 = 1;</script> ; true ; true ; Page ;  ; CSS1Compat ;"
                   " html ; 2 ; true ; true ; false ; true ; true ; text/html ; true ; true\n"
                   "quirks BackCompat ;  ; <head></head> ; 1\n");
}

} // namespace
