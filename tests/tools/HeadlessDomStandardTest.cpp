// The standard DOM surface of a page (interface objects, names, fragments, DOMExceptions, event objects and
// listener objects, character data and the tree members written for the standard) as the headless host gives it,
// beside what headless Chromium 156 gives for the same page (its lines are the expected ones below; a click made by
// click() is untrusted there, so the page does not read isTrusted of it).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ToolProcess.h"

namespace {

// The macro has to expand to something a std::string can be built from and must be defined before
// this line, or the file does not compile. Both paths are namespace constants, built once and only
// read afterwards, so the two tests share them without affecting each other.
const std::string kTfbs = TW_TFBS_PATH;
// The second path that run() passes on. It has the same type as kTfbs, so the compiler would
// accept the two in the wrong order; keep them in the order used there.
const std::string kTwheadless = TW_TWHEADLESS_PATH;

// t() turns each case into one line "name: result". A throw becomes the error's name, whether it
// is a DOMException, and its code, so one failing case does not stop those after it. The cases run
// in order on one document and some leave changes behind: 'fragment' adds three nodes to the four
// that #d starts with, hence the 7 it reports, and 'children' must run before it to see 3
// elements. join() writes null and undefined as nothing, which gives the empty fields. The raw
// string keeps '\n' as two characters for the script to read.
const char* const kPage = R"PAGE(<html><head></head><body><div id="d">x<span class="a">s</span><br><p>p</p></div><pre id="out"></pre><script>
var lines = [];
function out(s) { lines.push(s); console.log(s); }
function t(name, f) { var r; try { r = String(f()); } catch (e) { r = 'throw ' + e.name + ' ' + (e instanceof DOMException) + ' ' + e.code; } out(name + ': ' + r); }
var d = document.getElementById('d');
t('div', function () { return [d instanceof HTMLDivElement, d instanceof HTMLElement, d instanceof Element, d instanceof Node, d instanceof EventTarget, Object.prototype.toString.call(d)].join(); });
t('span', function () { var s = d.childNodes[1]; return [s instanceof HTMLSpanElement, s.tagName, s.nodeName, s.localName, s.namespaceURI].join(); });
t('p', function () { var p = d.children[2]; return [p instanceof HTMLParagraphElement, Object.getPrototypeOf(HTMLParagraphElement.prototype) === HTMLElement.prototype, p.tagName].join(); });
t('text', function () { var x = d.firstChild; return [x instanceof Text, x instanceof CharacterData, x.nodeName, x.tagName, x.length, Node.TEXT_NODE, x.COMMENT_NODE, Node.DOCUMENT_POSITION_CONTAINED_BY].join(); });
t('children', function () { return [d.children.length, d.children[1].tagName, d.children[1] instanceof HTMLBRElement].join(); });
t('document', function () { return [document instanceof Document, document instanceof HTMLDocument, document.nodeName, document.documentElement.tagName, document.body.nodeName].join(); });
t('svg', function () { var s = document.createElementNS('http://www.w3.org/2000/svg', 'svg'); return [s instanceof SVGElement, s instanceof HTMLElement, s.tagName, s.namespaceURI].join(); });
t('fragment', function () { var f = document.createDocumentFragment(); f.appendChild(document.createElement('i')); f.append('t', document.createElement('b')); var n = f.childNodes.length; d.appendChild(f); return [n, f.childNodes.length, d.lastChild.nodeName, f.nodeType, f.nodeName, f instanceof DocumentFragment, d.childNodes.length].join(); });
t('fragment2', function () { var f = new DocumentFragment(); var u = document.createElement('u'); u.id = 'q'; f.appendChild(u); return [f.getElementById('q') === u, f.querySelector('u') === u, f.firstChild === u, u.parentNode === f].join(); });
t('hierarchy', function () { d.appendChild(d); });
t('notfound', function () { d.removeChild(document.createElement('a')); });
t('insertBefore', function () { d.insertBefore(document.createElement('a'), document.createElement('b')); });
t('typeerror', function () { d.appendChild(null); });
t('exception', function () { var e = new DOMException('m', 'NotFoundError'); return [e.code, e.name, e.message, e instanceof Error, DOMException.SYNTAX_ERR, Object.prototype.toString.call(e)].join(); });
t('badselector', function () { document.querySelector('a['); });
t('badselector2', function () { d.querySelectorAll('::'); });
t('event', function () { var e = new Event('x', {bubbles: true}); return [e instanceof Event, e.isTrusted, e.returnValue, Event.AT_TARGET, e.BUBBLING_PHASE, e.bubbles, e.cancelable].join(); });
t('noType', function () { new Event(); });
t('custom', function () { var c = new CustomEvent('x', {detail: 5}); return [c instanceof Event, c.detail, c instanceof CustomEvent].join(); });
t('mouse', function () { var m = new MouseEvent('click', {clientX: 5, bubbles: true}); return [m instanceof MouseEvent, m instanceof UIEvent, m.clientX, m.button, m.type, m.bubbles, m.relatedTarget].join(); });
t('handleEvent', function () { var got = []; var o = {handleEvent: function (e) { got.push(this === o, e.type); }}; d.addEventListener('foo', o); d.dispatchEvent(new Event('foo')); d.removeEventListener('foo', o); d.dispatchEvent(new Event('foo')); return got.join(); });
t('returnValue', function () { var e = new Event('x', {cancelable: true}); e.returnValue = false; return [e.defaultPrevented, e.returnValue].join(); });
t('click', function () { var p; document.body.addEventListener('click', function (ev) { p = [ev instanceof Event, ev instanceof MouseEvent, ev.composedPath().length, ev.composedPath()[0] === document.body]; }); document.body.click(); return p.join(); });
t('composedAfter', function () { var e = new Event('z'); d.dispatchEvent(e); return e.composedPath().length; });
t('splitText', function () { var x = document.createTextNode('hello'); d.appendChild(x); var y = x.splitText(2); return [x.data, y.data, d.lastChild === y, y.wholeText].join(); });
t('splitTextBad', function () { document.createTextNode('ab').splitText(5); });
t('charData', function () { var c = document.createComment('abc'); c.appendData('d'); c.insertData(0, 'z'); c.deleteData(1, 1); c.replaceData(0, 1, 'QQ'); return [c.data, c.length, c.substringData(1, 2), c.nodeName, c instanceof Comment, c instanceof CharacterData].join(); });
t('position', function () { var a = document.createElement('a'); return [d.compareDocumentPosition(d.firstChild), d.firstChild.compareDocumentPosition(d), d.compareDocumentPosition(document.getElementById('out')), d.compareDocumentPosition(d), d.compareDocumentPosition(a) & 1].join(); });
t('root', function () { var a = document.createElement('a'), b = document.createElement('b'); a.appendChild(b); return [d.getRootNode() === document, b.getRootNode() === a, a.isSameNode(a), a.isSameNode(b)].join(); });
t('equal', function () { var a = document.createElement('p'); a.className = 'x'; a.appendChild(document.createTextNode('t')); var b = a.cloneNode(true); var c = a.cloneNode(false); return [a.isEqualNode(b), a.isEqualNode(c), a.isEqualNode(null)].join(); });
t('normalize', function () { var a = document.createElement('p'); a.appendChild(document.createTextNode('a')); a.appendChild(document.createTextNode('')); a.appendChild(document.createTextNode('b')); a.normalize(); return [a.childNodes.length, a.firstChild.data].join(); });
t('attrs', function () { var a = document.createElement('p'); a.setAttribute('x', '1'); var r1 = a.toggleAttribute('hidden'); var r2 = a.toggleAttribute('hidden'); var r3 = a.toggleAttribute('y', true); return [r1, r2, r3, a.getAttributeNames().join('/'), a.hasAttributes()].join(); });
t('adjacentText', function () { var a = document.createElement('p'); a.appendChild(document.createElement('i')); a.insertAdjacentText('afterbegin', 'A'); a.insertAdjacentText('beforeend', 'B'); return [a.childNodes.length, a.firstChild.data, a.lastChild.data].join(); });
t('replaceChildren', function () { var a = document.createElement('p'); a.appendChild(document.createElement('i')); a.replaceChildren('x', document.createElement('b')); return [a.childNodes.length, a.firstChild.nodeName, a.lastChild.nodeName].join(); });
t('createEvent', function () { var e = document.createEvent('MouseEvents'); return [e instanceof MouseEvent, e.type === '', typeof e.initEvent].join(); });
t('createEventBad', function () { document.createEvent('Foo'); });
t('frames', function () { return [window.parent === window, top === window, frames === window, self === window].join(); });
t('ctors', function () { return [new Text('q').data, new Comment('c').nodeType].join(); });
t('illegal', function () { new HTMLElement(); });
t('illegal2', function () { new Node(); });
document.getElementById('out').textContent = lines.join('\n');
</script></body></html>
)PAGE";

// One line for each t() call of kPage, in the same order. The text starts right after the opening
// parenthesis and ends with a newline, and both count in the comparison. In 'position', 20 is 16
// (contained by) plus 4 (following), and 10 is 8 (contains) plus 2 (preceding). In 'charData', abc
// becomes abcd, zabcd, zbcd and then QQbcd. The 4 in 'click' is the path body, html, document,
// window; 'composedAfter' is 0 because the path is emptied once dispatch ends.
const char* const kChromium = R"LINES(div: true,true,true,true,true,[object HTMLDivElement]
span: true,SPAN,SPAN,span,http://www.w3.org/1999/xhtml
p: true,true,P
text: true,true,#text,,1,3,8,16
children: 3,BR,true
document: true,true,#document,HTML,BODY
svg: true,false,svg,http://www.w3.org/2000/svg
fragment: 3,0,B,11,#document-fragment,true,7
fragment2: true,true,true,true
hierarchy: throw HierarchyRequestError true 3
notfound: throw NotFoundError true 8
insertBefore: throw NotFoundError true 8
typeerror: throw TypeError false undefined
exception: 8,NotFoundError,m,true,12,[object DOMException]
badselector: throw SyntaxError true 12
badselector2: throw SyntaxError true 12
event: true,false,true,2,3,true,false
noType: throw TypeError false undefined
custom: true,5,true
mouse: true,true,5,0,click,true,
handleEvent: true,foo
returnValue: true,false
click: true,true,4,true
composedAfter: 0
splitText: he,llo,true,hello
splitTextBad: throw IndexSizeError true 1
charData: QQbcd,5,Qb,#comment,true,true
position: 20,10,4,0,1
root: true,true,true,false
equal: true,false,false
normalize: 1,ab
attrs: true,false,true,x/y,true
adjacentText: 3,A,B
replaceChildren: 2,#text,B
createEvent: true,true,function
createEventBad: throw NotSupportedError true 9
frames: true,true,true,true
ctors: q,8
illegal: throw TypeError false undefined
illegal2: throw TypeError false undefined
)LINES";

// Collections by tag and class, tree walkers and node iterators (with filters), name checks, rectangles and the
// observers' presence.
const char* const kTraversalPage = R"PAGE(<html><head></head><body><div id="box"><p class="a b">x</p><span class="b">y</span><i class=" b  a ">z</i></div><pre id="out"></pre><script>
var lines = [];
function out(s) { lines.push(s); console.log(s); }
function t(name, f) { var r; try { r = String(f()); } catch (e) { r = 'throw ' + e.name + ' ' + (e instanceof DOMException) + ' ' + e.code; } out(name + ': ' + r); }
var b = document.getElementById("box"); b.firstChild.appendChild(document.createComment("c"));
t('byClass', function () { var c = document.getElementsByClassName('b'); return [c.length, document.getElementsByClassName('a  b').length, document.getElementsByClassName('').length, c.item(1).tagName, c.item(9), c instanceof HTMLCollection, b.getElementsByClassName('b').length].join(); });
t('byTag', function () { return [b.getElementsByTagName('P').length, b.getElementsByTagName('div').length, document.getElementsByTagName('DIV').length, b.getElementsByTagName('*').length, document.getElementsByTagName('html')[0] === document.documentElement].join(); });
t('namedItem', function () { return [document.getElementsByTagName('div').namedItem('box') === b, document.getElementsByTagName('div').namedItem('nope')].join(); });
t('walker', function () { var w = document.createTreeWalker(b, NodeFilter.SHOW_ELEMENT); var n = []; while (w.nextNode()) n.push(w.currentNode.tagName); w.currentNode = b.lastChild; n.push(w.previousNode().tagName, w.parentNode().id, String(w.parentNode())); return n.join('/'); });
t('walkerAll', function () { var w = document.createTreeWalker(b); var n = []; while (w.nextNode()) n.push(w.currentNode.nodeName); return n.join('/'); });
t('walkerFilter', function () { var w = document.createTreeWalker(b, NodeFilter.SHOW_ALL, function (n) { return n.nodeName === 'P' ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT; }); var n = []; while (w.nextNode()) n.push(w.currentNode.nodeName); return n.join('/'); });
t('walkerSkip', function () { var w = document.createTreeWalker(b, NodeFilter.SHOW_ALL, { acceptNode: function (n) { return n.nodeName === 'P' ? NodeFilter.FILTER_SKIP : NodeFilter.FILTER_ACCEPT; } }); var n = [w.firstChild().nodeName, w.nextSibling().nodeName, w.nextSibling().nodeName, w.lastChild().nodeName]; return n.join('/'); });
t('iterator', function () { var it = document.createNodeIterator(b, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_COMMENT); var n = [], x; while ((x = it.nextNode())) n.push(x.nodeName); n.push(it.previousNode().nodeName, it.pointerBeforeReferenceNode, it.root === b, it.whatToShow); return n.join('/'); });
t('badName', function () { document.createElement('1bad'); });
t('badNameAgain', function () { document.createElement('1bad'); });
t('namesAgain', function () { var a = document.createElement('DiV'), c = document.createElement('DiV'), d = document.createElement('div'); return [a.localName, c.localName, d.tagName, a !== c, document.createElement('My-El').localName].join(); });
t('badAttr', function () { b.setAttribute('a b', 'x'); });
t('goodNames', function () { var e = document.createElement('my-el'); e.setAttribute('data-x', '1'); e.setAttribute('XY', '2'); return [e.tagName, e.getAttributeNames().join('/')].join(); });
t('rect', function () { var r = new DOMRect(1, 2, 3, 4); return [r.x, r.right, r.bottom, r instanceof DOMRect, b.getBoundingClientRect() instanceof DOMRect, b.getClientRects().length, b.getClientRects() instanceof DOMRectList].join(); });
t('offsets', function () { var d = document.createElement('div'); return [d.offsetParent, d.offsetWidth, b.offsetParent === document.body, document.body.offsetParent, pageXOffset === scrollX].join(); });
t('observers', function () { return [typeof ResizeObserver, typeof IntersectionObserver, new IntersectionObserver(function () {}).thresholds.join()].join(); });
document.getElementById('out').textContent = lines.join('\n');
</script></body></html>
)PAGE";

// In 'iterator', 132 is SHOW_TEXT (4) plus SHOW_COMMENT (128), and the last #text appears twice
// because previousNode() first steps back over the node just returned, leaving the pointer before
// it. FILTER_REJECT drops P with its subtree, so 'walkerFilter' starts at SPAN; FILTER_SKIP drops
// only P itself, so 'walkerSkip' still enters its text and comment. In 'walker', parentNode() may
// return the root, box, and then gives null, visible only because the page wraps it in String().
// In 'byTag', the 0 for div shows that a search from box leaves out box itself.
const char* const kTraversalChromium = R"LINES(byClass: 3,2,0,SPAN,,true,3
byTag: 1,0,1,3,true
namedItem: true,
walker: P/SPAN/I/SPAN/box/null
walkerAll: P/#text/#comment/SPAN/#text/I/#text
walkerFilter: SPAN/#text/I/#text
walkerSkip: #text/#comment/SPAN/#text
iterator: #text/#comment/#text/#text/#text/true/true/132
badName: throw InvalidCharacterError true 5
badNameAgain: throw InvalidCharacterError true 5
namesAgain: div,div,DIV,true,my-el
badAttr: throw InvalidCharacterError true 5
goodNames: MY-EL,data-x/xy
rect: 1,4,6,true,true,1,true
offsets: ,0,true,,true
observers: function,function,0
)LINES";

// TEST_F needs a class derived from testing::Test, so ToolDir has to supply that base. GoogleTest
// builds a new fixture object for each test, so nothing kept in a member passes from one test to
// the other, and either can run alone or in any order.
class HeadlessDom : public toolprocess::ToolDir {
protected:
    // The page's script log lines, compiled and run for one frame.
    std::string run(const std::string& name, const std::string& page) {
        // The arguments are all strings, so their order is not checked by the compiler: the two
        // tool paths, then the run's name, then the page source. The callers compare the returned
        // text whole, so it has to carry the lines in the order the script logged them, each ended
        // by a newline. What is compared is the console.log output of out(); the copy the page
        // puts into its pre element is not read here.
        return pageScriptLines(kTfbs, kTwheadless, name, page);
    }
};

// Covers kPage. To add a case, put a t() call in the page and its line at the same place in
// kChromium, since the two are matched by position. A case that changes #d or adds a listener to
// the body can alter the results of later ones: the body's click listener, for example, stays
// attached after 'click'.
TEST_F(HeadlessDom, TheStandardSurfaceAnswersAsInChromium) {
    // run() returns a std::string, so this compares characters and not pointers, although
    // kChromium is a plain char pointer. A single differing character fails the test, and because
    // the text has many lines, GoogleTest prints a line diff that shows which named case went
    // wrong. An error outside t() would end the script early, and every line after it would be
    // absent.
    EXPECT_EQ(run("dom", kPage), kChromium);
}

TEST_F(HeadlessDom, CollectionsWalkersAndNameChecksAnswerAsInChromium) {
    // The name "traversal" differs from the "dom" of the other test, which keeps the two runs
    // apart by name. As there, the match is exact, including empty fields: 'namedItem' ends in a
    // comma because a missing name gives null, and 'offsets' begins with one because a detached
    // div has no offsetParent.
    EXPECT_EQ(run("traversal", kTraversalPage), kTraversalChromium);
}

} // namespace
