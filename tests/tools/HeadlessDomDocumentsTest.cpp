// Documents that are not displayed (document.implementation), document types, processing instructions, names
// with namespaces, the checks of the tree's insertion members, classList, dataset, eval of property paths, new
// EventTarget with the signal option and the legacy event names, as the headless host gives them, beside what
// headless Chromium 156 gives for the same page (its lines are the expected ones below).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ToolProcess.h"

namespace {

// The path comes from a macro that the build has to define, as there is no fallback here. It is
// handed to the helper in run() as the first of the two tool paths.
const std::string kTfbs = TW_TFBS_PATH;
// Second tool path for run(). Both paths are plain strings, so exchanging them would still compile
// and would show up as a failing run and not as a build error.
const std::string kTwheadless = TW_TWHEADLESS_PATH;

// Each case goes through t(), which catches what the case throws and logs one line, so a failing
// case does not stop those after it. A thrown value is logged as its name, whether it is a
// DOMException, and its code; a TypeError therefore ends in "false undefined". Results are mostly
// arrays put through join(), where null and undefined become nothing: [null, 0, null] in
// xmlDocNull logs ",0,". The cases share the element d, so adopt removes the paragraph it
// appended, and the two cases that replace methods of Element.prototype put them back in a finally
// block.
const char* const kPage = R"PAGE(<!DOCTYPE html>
<html><head><title>d</title></head><body><div id="d" class="x">x<p>p</p></div><pre id="out"></pre><script>
var lines = [];
function out(s) { lines.push(s); console.log(s); }
function t(name, f) { var r; try { r = String(f()); } catch (e) { r = 'throw ' + e.name + ' ' + (e instanceof DOMException) + ' ' + e.code; } out(name + ': ' + r); }
var d = document.getElementById('d');
t('doctype', function () { var dt = document.doctype; return [dt instanceof DocumentType, dt.nodeType, dt.name, dt.publicId === '', dt.parentNode === document, dt.nextSibling === document.documentElement, document.firstChild === dt, document.documentElement.previousSibling === dt, document.childNodes.length, document.lastChild === document.documentElement, dt.ownerDocument === document, Object.prototype.toString.call(dt)].join(); });
t('docTree', function () { return [document.contains(document.body), document.contains(d.firstChild), d.contains(document), document.hasChildNodes(), document.textContent, document.ownerDocument, document.body.ownerDocument === document].join(); });
t('htmlDoc', function () { var h = document.implementation.createHTMLDocument('T'); return [h instanceof Document, h.nodeType, h.nodeName, h.title, h.body.nodeName, h.head.firstChild.nodeName, h.doctype.name, h.documentElement.parentNode === h, h.body.ownerDocument === h, h.contains(h.body), document.contains(h.body), h.body !== document.body, document.body.id, h.childNodes.length, h.ownerDocument].join(); });
t('htmlDocNodes', function () { var h = document.implementation.createHTMLDocument(''); var p = h.createElement('P'); var c = h.createComment('c'); p.appendChild(h.createTextNode('t')); h.body.appendChild(p); h.body.appendChild(c); return [p.tagName, p.ownerDocument === h, c.ownerDocument === h, p.firstChild.ownerDocument === h, h.getElementById('nope'), h.getElementsByTagName('p').length, h.querySelector('p') === p, h.body.textContent].join(); });
t('adopt', function () { var h = document.implementation.createHTMLDocument(''); var p = h.createElement('p'); d.appendChild(p); var r = [p.ownerDocument === document]; d.removeChild(p); var q = document.adoptNode(h.createElement('b')); var i = document.importNode(h.body, true); r.push(q.ownerDocument === document, i.ownerDocument === document, i.nodeName, h.body.parentNode !== null); return r.join(); });
t('xmlDoc', function () { var dt = document.implementation.createDocumentType('qorf', 'pub', 'sys'); var x = document.implementation.createDocument('urn:x', 'r:root', dt); var pi = x.createProcessingInstruction('tgt', 'da ta'); x.appendChild(pi); return [x instanceof XMLDocument, x.doctype === dt, dt.ownerDocument === x, x.documentElement.tagName, x.documentElement.localName, x.documentElement.prefix, x.documentElement.namespaceURI, x.childNodes.length, pi.nodeType, pi.target, pi.data, pi.nodeName, pi instanceof ProcessingInstruction, pi instanceof CharacterData, x.contentType, x.createElement('Foo').tagName].join(); });
t('xmlDocNull', function () { var x = document.implementation.createDocument(null, null, null); return [x.documentElement, x.childNodes.length, x.doctype].join(); });
t('piBad', function () { document.createProcessingInstruction('x', 'a?>b'); });
t('piBadName', function () { document.createProcessingInstruction('1x', 'a'); });
t('textInDoc', function () { document.implementation.createHTMLDocument('').appendChild(document.createTextNode('t')); });
t('twoRoots', function () { var h = document.implementation.createHTMLDocument(''); h.appendChild(h.createElement('div')); });
t('doctypeInElement', function () { d.appendChild(document.implementation.createDocumentType('a', '', '')); });
t('docInElement', function () { d.appendChild(document.implementation.createHTMLDocument('')); });
t('intoText', function () { d.firstChild.appendChild(document.createElement('i')); });
t('replaceMissing', function () { d.replaceChild(document.createElement('i'), document.createElement('b')); });
t('nsBad', function () { document.createElementNS(null, 'a:b'); });
t('nsXmlns', function () { document.createElementNS('urn:x', 'xmlns'); });
t('nsElement', function () { var e = document.createElementNS('urn:x', 'pre:Local'); return [e.namespaceURI, e.prefix, e.localName, e.tagName, e instanceof Element, document.createElementNS('http://www.w3.org/1999/xhtml', 'DIV').tagName, document.createElement('div').prefix].join(); });
t('attrNS', function () { var e = document.createElement('p'); e.setAttributeNS('urn:a', 'a:x', '1'); e.setAttributeNS('http://www.w3.org/2000/xmlns/', 'xmlns:b', 'urn:b'); return [e.getAttributeNS('urn:a', 'x'), e.getAttributeNS(null, 'x'), e.hasAttributeNS('urn:a', 'x'), e.getAttribute('a:x'), e.lookupNamespaceURI('b'), e.lookupPrefix('urn:b'), e.lookupNamespaceURI('xml'), e.isDefaultNamespace('http://www.w3.org/1999/xhtml'), document.lookupNamespaceURI(null)].join(); });
t('byTagNS', function () { var e = document.createElement('div'); e.appendChild(document.createElementNS('urn:x', 'q:i')); e.appendChild(document.createElement('i')); return [e.getElementsByTagNameNS('*', 'i').length, e.getElementsByTagNameNS('urn:x', '*').length, e.getElementsByTagName('q:i').length, e.getElementsByTagName('I').length].join(); });
t('position', function () { var a = document.createElement('a'), b = document.createElement('b'); var ab = a.compareDocumentPosition(b), ba = b.compareDocumentPosition(a); return [(ab & 1) && (ab & 32), (ab & 6) !== 0 && (ab & 6) !== 6, (ab & 6) !== (ba & 6), document.compareDocumentPosition(document.doctype), document.doctype.compareDocumentPosition(document.body)].join(); });
t('classList', function () { var e = document.createElement('p'); e.className = ' a  a b '; var c = e.classList; var r = [c.length, c[0], c[1], c[2], c.item(-1), c.value, String(c), c === e.classList, c instanceof DOMTokenList]; c.add('c', 'a'); r.push(e.className); c.remove('a'); r.push(e.className); r.push(c.toggle('z'), c.toggle('z'), c.replace('b', 'c'), e.className); e.classList = 'q r'; r.push(e.className, Array.from(c).join('/')); return r.join(); });
t('classListEmpty', function () { document.createElement('p').classList.add(''); });
t('classListSpace', function () { document.createElement('p').classList.toggle('a b'); });
t('classListSupports', function () { document.createElement('p').classList.supports('a'); });
t('classListNoAttr', function () { var e = document.createElement('p'); e.classList.remove('a'); return [e.hasAttribute('class'), e.classList.toggle('a', false), e.hasAttribute('class')].join(); });
t('classListOwnSteps', function () { var e = document.createElement('p'); e.className = 'a\tb a'; var calls = 0; var g = Element.prototype.getAttribute, s = Element.prototype.setAttribute; Element.prototype.getAttribute = function () { calls++; return g.apply(this, arguments); }; Element.prototype.setAttribute = function () { calls++; return s.apply(this, arguments); }; var r; try { var c = e.classList; r = [c.contains('b'), c.contains('a b'), c.toggle('b'), e.className, c.toggle('a', true), c.toggle('x', false), e.className, c.add('a'), e.className, c.remove('q'), e.className, c.toggle('x'), e.className, c.toggle('y', 1), c.contains('y'), e.className]; } finally { Element.prototype.getAttribute = g; Element.prototype.setAttribute = s; } r.push(calls); return r.join(); });
t('classListRecords', function () { var e = document.createElement('p'); e.className = 'x'; var o = new MutationObserver(function () {}); o.observe(e, { attributes: true, attributeOldValue: true }); e.classList.add('a'); e.classList.add('a'); e.classList.remove('z'); e.classList.toggle('a', true); e.classList.toggle('a'); e.classList.toggle('b'); return o.takeRecords().map(function (m) { return m.attributeName + '=' + m.oldValue; }).join('|') + ' ' + JSON.stringify(e.getAttribute('class')); });
t('classListOwnMore', function () { var e = document.createElement('p'); e.className = 'a b'; var calls = 0; var g = Element.prototype.getAttribute, s = Element.prototype.setAttribute; Element.prototype.getAttribute = function () { calls++; return g.apply(this, arguments); }; Element.prototype.setAttribute = function () { calls++; return s.apply(this, arguments); }; var r; try { var c = e.classList; r = [c.replace('a', 'q'), e.className, c.length, c.value, c[1], c.add('m', 'n'), e.className, c.remove('m', 'x'), e.className, c.item(2), Array.from(c).join('/')]; c.value = 'v w'; r.push(e.className); } finally { Element.prototype.getAttribute = g; Element.prototype.setAttribute = s; } r.push(calls); return r.join(); });
t('evalPath', function () { window.paths = [d]; return [eval('paths[0].firstChild') === d.firstChild, eval('document["body"]') === document.body, eval('document.body.hasChildNodes()'), eval(7), eval('"s"')].join(); });
t('uninitialized', function () { document.dispatchEvent(document.createEvent('Event')); });
t('initialized', function () { var e = document.createEvent('Event'); e.initEvent('q', true, true); return document.dispatchEvent(e); });
t('eventTarget', function () { class F extends EventTarget { m() { return 2; } } var f = new F(), n = 0, c = new AbortController(); f.addEventListener('y', function () { n++; c.abort(); }, { signal: c.signal }); f.addEventListener('y', function () { n += 10; }, { signal: c.signal }); f.dispatchEvent(new Event('y')); f.dispatchEvent(new Event('y')); f.addEventListener('y', function () { n += 100; }, { signal: c.signal }); f.dispatchEvent(new Event('y')); return [n, f.m(), f instanceof EventTarget, f instanceof Node, Object.prototype.toString.call(new EventTarget())].join(); });
t('badSignal', function () { new EventTarget().addEventListener('y', function () {}, { signal: null }); });
t('dataset', function () { var e = document.createElement('p'); var m = e.dataset; m.fooBar = 'x'; var r = [m === e.dataset, m instanceof DOMStringMap, e.getAttribute('data-foo-bar'), 'toString' in m, Object.keys(m).join('/'), m.fooBar]; delete m.fooBar; r.push(e.hasAttribute('data-foo-bar'), Object.prototype.toString.call(m)); return r.join(); });
t('datasetBad', function () { document.createElement('p').dataset['-foo'] = 'x'; });
t('otherNamespace', function () { var e = document.createElementNS('urn:x', 'q'); return [e instanceof HTMLElement, e instanceof Element, e.dataset, e.style].join(); });
t('legacyEvents', function () { return ['DragEvent', 'StorageEvent', 'BeforeUnloadEvent', 'DeviceMotionEvent', 'DeviceOrientationEvent'].map(function (n) { var e = document.createEvent(n); return e instanceof window[n] && e instanceof Event; }).join(); });
t('keyboardWhich', function () { return new KeyboardEvent('k').which; });
t('badView', function () { new UIEvent('x', { view: 7 }); });
document.getElementById('out').textContent = lines.join('\n');
</script></body></html>
)PAGE";

// One line per t() call, in call order, so a case added to the page needs its line at the same
// place here. Bit values can be worked out: in position, 20 is 16 (contained) plus 4 (following),
// as the doctype is inside the document and comes after it, while the body merely follows the
// doctype and gives 4. In xmlDoc the 3 counts the doctype, the root and the processing
// instruction. Spaces count too: the classList line keeps the raw value " a  a b " beside its
// length of 2.
const char* const kChromium = R"LINES(doctype: true,10,html,true,true,true,true,true,2,true,true,[object DocumentType]
docTree: true,true,false,true,,,true
htmlDoc: true,9,#document,T,BODY,TITLE,html,true,true,true,false,true,,2,
htmlDocNodes: P,true,true,true,,1,true,t
adopt: true,true,true,BODY,true
xmlDoc: true,true,true,r:root,root,r,urn:x,3,7,tgt,da ta,tgt,true,true,application/xml,Foo
xmlDocNull: ,0,
piBad: throw InvalidCharacterError true 5
piBadName: throw InvalidCharacterError true 5
textInDoc: throw HierarchyRequestError true 3
twoRoots: throw HierarchyRequestError true 3
doctypeInElement: throw HierarchyRequestError true 3
docInElement: throw HierarchyRequestError true 3
intoText: throw HierarchyRequestError true 3
replaceMissing: throw NotFoundError true 8
nsBad: throw NamespaceError true 14
nsXmlns: throw NamespaceError true 14
nsElement: urn:x,pre,Local,pre:Local,true,DIV,
attrNS: 1,,true,1,urn:b,b,http://www.w3.org/XML/1998/namespace,true,http://www.w3.org/1999/xhtml
byTagNS: 2,1,1,1
position: 32,true,true,20,4
classList: 2,a,b,,, a  a b , a  a b ,true,true,a b c,b c,true,false,true,c,q r,q/r
classListEmpty: throw SyntaxError true 12
classListSpace: throw InvalidCharacterError true 5
classListSupports: throw TypeError false undefined
classListNoAttr: false,false,false
classListOwnSteps: true,false,false,a,true,false,a,,a,,a,true,a x,true,true,a x y,0
classListRecords: class=x|class=x a|class=x a|class=x a|class=x "x b"
classListOwnMore: true,q b,2,q b,b,,q b m n,,q b n,n,q/b/n,v w,0
evalPath: true,true,true,7,s
uninitialized: throw InvalidStateError true 11
initialized: true
eventTarget: 1,2,true,false,[object EventTarget]
badSignal: throw TypeError false undefined
dataset: true,true,x,true,fooBar,x,false,[object DOMStringMap]
datasetBad: throw SyntaxError true 12
otherNamespace: false,true,,
legacyEvents: true,true,true,true,true
keyboardWhich: 0
badView: throw TypeError false undefined
)LINES";

// Source that is no property path runs as any other source (headless Chromium: "ran", then two ReferenceErrors).
const char* const kEvalPage = R"PAGE(<!DOCTYPE html><body><script>
try { console.log(eval('1 + 1') === 2 ? 'ran' : 'wrong'); } catch (e) { console.log(e.name + ': ' + e.message); }
try { eval('f(1)'); console.log('ran'); } catch (e) { console.log(e.name); }
try { eval('missingName.x'); console.log('ran'); } catch (e) { console.log(e.name); }
</script></body>
)PAGE";

// Fixture for pages whose answers arrive solely as console lines. The page reports everything
// through console.log and the C++ side compares text, so a test needs no access to the document
// itself. Both tests go through run() and differ in the name and the page they pass.
class HeadlessDocuments : public toolprocess::ToolDir {
protected:
    // The page's script log lines, compiled and run for one frame.
    std::string run(const std::string& name, const std::string& page) {
        // The order is compiler path, headless path, name, page. All four are strings, so a wrong
        // order is not caught by the compiler. The result is one string with a newline after each
        // logged line, which is why the expected texts end with a newline as well.
        return pageScriptLines(kTfbs, kTwheadless, name, page);
    }
};

// Several cases check what a script can observe besides the result. classListRecords makes six
// calls but expects five records: adding a present token and removing a missing one still write
// the attribute, while toggle('a', true) on a present token does not. The two classListOwn cases
// replace getAttribute and setAttribute with counting versions and expect 0 calls, so the token
// list must not go through methods a page can override. In eventTarget the first listener aborts
// the shared signal, which drops the second before its turn and keeps the third from being added,
// so n stays 1.
TEST_F(HeadlessDocuments, MadeDocumentsNamespacesInsertionChecksClassListAndTargetsAnswerAsInChromium) {
    // run() returns a std::string, so this compares contents and not pointers, although the
    // expected side is a const char*. The whole log is compared at once: a missing, extra or
    // reordered line fails the test, and for texts of several lines the failure message of the
    // test library shows a line difference that names the case.
    EXPECT_EQ(run("documents", kPage), kChromium);
}

// The three sources cover a plain expression, a call and a name followed by a member. The last one
// has the shape of a property path, but its first name is not defined, so it has to throw as
// ordinary source does and must not quietly answer undefined. evalPath in the other page covers
// paths that do resolve, and values such as 7 that are no strings and come back unchanged.
TEST_F(HeadlessDocuments, EvalOfSourceThatIsNoPathRunsAsInChromium) {
    // The first line would read "wrong" for a result other than 2, or the error's name and message
    // if eval threw. The two failing sources log just the error's name, so the wording of the
    // engine's messages is not part of the comparison.
    EXPECT_EQ(run("eval", kEvalPage), "ran\nReferenceError\nReferenceError\n");
}

} // namespace
