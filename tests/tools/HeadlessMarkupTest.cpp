// Markup in and out of script beside headless Chromium's answers for the same page (its document.title): DOMParser's
// documents, the template element's content fragment (innerHTML, importNode and cloneNode of it) and XMLSerializer.
#include <gtest/gtest.h>

#include "ToolProcess.h"

#include <fstream>
#include <string>

namespace {

// Each test writes an HTML page whose script probes markup calls, compiles it with the first tool,
// runs the result in the second and compares the script's console lines with fixed text. The page
// goes from .html to .tov to a log, so the steps must run in this order, and an ASSERT after each
// tool stops the test before it reads output that was never made. The script gathers its answers
// in an array and logs them joined, which makes the expected text positional: a probe added or
// moved shifts everything after it. Tests share only the tool paths and the fixture's helpers.
const std::string kTfbs = TW_TFBS_PATH;
const std::string kTwheadless = TW_TWHEADLESS_PATH;

// Adds nothing to its base; deriving gives the tests their own suite name. The helpers write(),
// tool() and cwd are inherited, and googletest builds a new fixture object for each test.
class HeadlessMarkup : public toolprocess::ToolDir {};

// Inside the page, step() turns a thrown exception into its name in the results, so a call that
// must throw, such as parseFromString with 'text/plain', is an answer like the others and the
// probes after it still run. The joined answers go through document.title before they are logged,
// so they also pass the title getter, which collapses runs of spaces; a probe whose answer depends
// on repeated spaces or raw line breaks can't be checked this way.
TEST_F(HeadlessMarkup, ParserSerializerAndTemplateContentAsChromium) {
    // Two levels of escaping apply: \n before a closing quote ends a line of the page, while \\n
    // reaches the script as its own \n escape, here a line feed inside the title attribute. The
    // template is filled twice into the list, once by importNode and once by cloneNode, and its
    // content is counted afterwards to show that both made copies: the count stays 2.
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
    // The file names are relative to the test's directory, the same one the log is read from below
    // through cwd.
    auto compiled = tool(kTfbs, {"-o", "markup.tov", "markup.html"});
    // Fatal on purpose: without markup.tov the next tool would have nothing to load. The tool's
    // error output is printed with the failure.
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    // The answers come back through the file named by --log. The picture named last is not
    // compared with anything.
    auto r = tool(kTwheadless,
                  {"--no-text", "--page", "markup.tov", "--log", "markup.log", "--times", "0,0.5", "markup.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Keeps the script's console output from the log, each line ending in a newline, which is why
    // the expected text has one appended.
    const std::string out = toolprocess::scriptLines(cwd / "markup.log");
    // Answers in step order. "T  x" comes back as "T x"; the unclosed b is closed inside its p,
    // and the bare td gains a tbody and tr. "0 2 x" means the template has no children itself
    // while its content has two. The tr survives in a template's innerHTML, where a div would drop
    // the tag. In the serializer's XML form an empty HTML void element ends in " />", an empty
    // span keeps its end tag, and an empty SVG element ends in "/>" without the space.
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
    // The inner end tag is written <\\/script> so that the page holds <\/script>: a plain one
    // would end the outer script element in the middle of the string. The script engine reads \/
    // as /, so DOMParser still receives a real end tag.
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
    // Two console.log calls make two lines here, one for the document with a doctype and one for
    // that without.
    const std::string out = toolprocess::scriptLines(cwd / "own.log");
    // join() writes null and undefined as empty text. The empty sixth field is therefore
    // window.ran2, still undefined because the parsed script did not run, and the empty field
    // after BackCompat is the null doctype. The single false is document.body.contains(p.body).
    // The child counts are 2 for doctype and html, and 1 for html alone; the second document still
    // gets a head its markup never wrote.
    EXPECT_EQ(out, "parser Q ; <p id=\"y\">yo</p><script>window.ran2 = 1;</script> ; true ; true ; Page ;  ; CSS1Compat ;"
                   " html ; 2 ; true ; true ; false ; true ; true ; text/html ; true ; true\n"
                   "quirks BackCompat ;  ; <head></head> ; 1\n");
}

// DOMParser's XML types: namespaces, attributes, CDATA, comments and instructions, entities (an external one expands
// to nothing and is never read), the declared encoding ignored, and errors as a parsererror element. Each answer is
// headless Chromium's for the same page, but for CDATA sections, which are text nodes here (Chromium: nodeType 4,
// serialised as "<![CDATA[<z>]]>").
TEST_F(HeadlessMarkup, XmlDocumentsAsChromium) {
    write("xml.html", R"(<!DOCTYPE html><html><body><script>
var out = [];
var p = new DOMParser();
function s(d) { return new XMLSerializer().serializeToString(d); }
function errors(d) { return d.getElementsByTagName('parsererror').length; }
var d = p.parseFromString('<a xmlns="urn:x" xmlns:b="urn:b" b:c="1"><b:d>t&amp;<![CDATA[<z>]]></b:d><!--c--><?pi data?></a>', 'application/xml');
out.push(d instanceof XMLDocument, d.contentType, d.documentElement.namespaceURI, d.documentElement.firstChild.namespaceURI,
         d.documentElement.firstChild.prefix, d.documentElement.getAttributeNS('urn:b', 'c'),
         d.documentElement.firstChild.childNodes.length, d.documentElement.firstChild.lastChild.nodeType, s(d));
var e = p.parseFromString('<a><b></a>', 'text/xml');
var pe = e.documentElement.firstChild;
out.push('ERR', e.documentElement.localName, e.documentElement.namespaceURI, errors(e), pe.localName, pe.namespaceURI,
         pe.firstChild.textContent, pe.lastChild.textContent, pe.nextSibling.localName, pe.childNodes[1].textContent.indexOf('error on line 1 at column '));
var e2 = p.parseFromString('', 'text/xml');
out.push('EMPTY', e2.documentElement.localName, e2.documentElement.namespaceURI, e2.documentElement.firstChild.localName,
         e2.documentElement.firstChild.firstChild.localName);
var e3 = p.parseFromString('<!DOCTYPE x [<!ENTITY e "hi">]><x>&e;</x>', 'text/xml');
out.push('ENT', e3.documentElement.textContent, e3.doctype && e3.doctype.name, s(e3));
out.push('NBSP', errors(p.parseFromString('<x>&nbsp;</x>', 'text/xml')));
var sv = p.parseFromString('<svg xmlns="http://www.w3.org/2000/svg"><rect/></svg>', 'image/svg+xml');
out.push('SVG', sv.documentElement.namespaceURI, sv.contentType, sv.documentElement.firstChild.localName);
var xh = p.parseFromString('<html xmlns="http://www.w3.org/1999/xhtml"><body><p>x</p></body></html>', 'application/xhtml+xml');
out.push('XHTML', xh.contentType, xh.body && xh.body.localName, xh.querySelector('p').namespaceURI);
var ws = p.parseFromString('<?xml version="1.0"?>\n<!-- c -->\n<r> <i/> </r>\n', 'text/xml');
out.push('WS', ws.childNodes.length, ws.firstChild.nodeType, ws.documentElement.childNodes.length);
var x1 = p.parseFromString('<!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/hostname">]><x>[&e;]</x>', 'text/xml');
out.push('XXE', x1.documentElement.textContent, errors(x1));
var lol = '<!DOCTYPE l [<!ENTITY a "aaaaaaaaaa">', prev = 'a';
for (var k = 0; k < 9; k++) { var n = 'e' + k; lol += '<!ENTITY ' + n + ' "' + ('&' + prev + ';').repeat(10) + '">'; prev = n; }
lol += ']><l>&' + prev + ';</l>';
out.push('LOL', errors(p.parseFromString(lol, 'text/xml')));
out.push('DUP', errors(p.parseFromString('<r a="1" a="2"/>', 'text/xml')));
var x4 = p.parseFromString('<p:r/>', 'text/xml');
out.push('NSP', errors(x4), x4.documentElement.localName);
var x5 = p.parseFromString('<?xml version="1.0" encoding="ISO-8859-1"?><r>\u00e9\u4e2d</r>', 'text/xml');
out.push('ENC', x5.documentElement.textContent, errors(x5));
var at = p.parseFromString('<r xmlns:x="urn:x" x:a="1" b="2"><x:i/></r>', 'text/xml').documentElement.attributes;
out.push('ATTRS', at.length, at[0].name, at[0].namespaceURI, at[1].name, at[1].namespaceURI, at[2].name, at[2].namespaceURI);
var ser = new XMLSerializer();
out.push('SER', ser.serializeToString(p.parseFromString('<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd"><html xmlns="http://www.w3.org/1999/xhtml"><body/></html>', 'application/xml')),
         ser.serializeToString(p.parseFromString('<!DOCTYPE r SYSTEM "r.dtd"><r/>', 'text/xml')),
         ser.serializeToString(p.parseFromString('<x:r xmlns:x="urn:x" xmlns="urn:d"><c/><x:c/></x:r>', 'text/xml')));
var md = document.implementation.createDocument(null, null, null), me = md.createElementNS('urn:q', 'q:e');
me.appendChild(md.createElementNS('urn:q', 'q:f'));
me.appendChild(md.createElementNS(null, 'g'));
md.appendChild(me);
out.push(ser.serializeToString(md));
console.log(out.join(' | '));
</script></body></html>
)");
    auto compiled = tool(kTfbs, {"-o", "xml.tov", "xml.html"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    auto r = tool(kTwheadless, {"--no-text", "--page", "xml.tov", "--log", "xml.log", "--times", "0,0.5", "xml.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = toolprocess::scriptLines(cwd / "xml.log");
    EXPECT_EQ(out,
              "true | application/xml | urn:x | urn:b | b | 1 | 2 | 3 | <a xmlns=\"urn:x\" xmlns:b=\"urn:b\" b:c=\"1\"><b:d>"
              "t&amp;&lt;z&gt;</b:d><!--c--><?pi data?></a> | "
              "ERR | a |  | 1 | parsererror | http://www.w3.org/1999/xhtml | This page contains the following errors: | "
              "Below is a rendering of the page up to the first error. | b | 0 | "
              "EMPTY | html | http://www.w3.org/1999/xhtml | body | parsererror | "
              "ENT | hi | x | <!DOCTYPE x><x>hi</x> | NBSP | 1 | "
              "SVG | http://www.w3.org/2000/svg | image/svg+xml | rect | XHTML | application/xhtml+xml | body | "
              "http://www.w3.org/1999/xhtml | WS | 2 | 8 | 3 | XXE | [] | 0 | LOL | 1 | DUP | 1 | NSP | 1 | html | "
              "ENC | \xc3\xa9\xe4\xb8\xad | 0 | ATTRS | 3 | xmlns:x | http://www.w3.org/2000/xmlns/ | x:a | urn:x | b |  | "
              "SER | <!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
              "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"><html xmlns=\"http://www.w3.org/1999/xhtml\"><body>"
              "</body></html> | <!DOCTYPE r SYSTEM \"r.dtd\"><r/> | <x:r xmlns=\"urn:d\" xmlns:x=\"urn:x\"><c/><x:c/></x:r> | "
              "<q:e xmlns:q=\"urn:q\"><q:f/><g/></q:e>\n");
}

} // namespace
