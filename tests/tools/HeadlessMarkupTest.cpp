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

} // namespace
