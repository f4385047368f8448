// Live lists (childNodes, children, getElementsByTagName(NS), getElementsByClassName, getElementsByName, the
// document's lists, a form's elements), NodeList and HTMLCollection, Attr and NamedNodeMap, as the headless host
// gives them, beside what headless Chromium 156 gives for the same page (its lines are the expected ones below);
// and the cost of a loop over a live list that nothing changes.
#include <gtest/gtest.h>

#include <string>

#include "ToolProcess.h"

namespace {

// The tests below run the two programs one after the other: this one turns a page's HTML into a
// .tov file, and kTwheadless then loads that file and writes the script's log.
const std::string kTfbs = TW_TFBS_PATH;
const std::string kTwheadless = TW_TWHEADLESS_PATH;

// The cases share the element d, and most counts rely on its markup: two p and a form with no
// white space between them, so d has three child nodes and its first child is p1. A space there
// would add text nodes and shift the indexes. A case that adds something to d removes it again for
// the same reason. "named" must stay ahead of "writeIndex", which leaves a property foo on the p
// list; the same list object is handed out again, so foo could turn up among its names. t() also
// prints whether an exception is a DOMException, and its code.
const char* const kPage = R"PAGE(<!DOCTYPE html>
<html><head><title>c</title></head><body><div id="d" class="x"><p id="p1" class="a">one</p><p name="n2" class="a b">two</p><form id="f"><input name="i1"><input type="image" name="img"><fieldset><select name="s"></select></fieldset></form></div><input form="f" name="outside"><pre id="out"></pre><script>
var lines = [];
function out(s) { lines.push(s); console.log(s); }
function t(name, f) { var r; try { r = String(f()); } catch (e) { r = 'throw ' + e.name + ' ' + (e instanceof DOMException) + ' ' + e.code; } out(name + ': ' + r); }
var d = document.getElementById('d');
t('tagLive', function () { var c = d.getElementsByTagName('p'); var r = [c.length, c === d.getElementsByTagName('p'), c instanceof HTMLCollection, c instanceof NodeList]; var q = d.appendChild(document.createElement('P')); r.push(c.length, c[2] === q, c.item(2) === q); d.removeChild(q); r.push(c.length, c[2], c.item(2)); return r.join(); });
t('tagNSLive', function () { var c = d.getElementsByTagNameNS('urn:x', '*'); var r = [c.length]; var q = d.appendChild(document.createElementNS('urn:x', 'q')); r.push(c.length, c[0] === q); q.remove(); r.push(c.length, c === d.getElementsByTagNameNS('urn:x', '*')); return r.join(); });
t('classLive', function () { var c = document.getElementsByClassName('a'); var r = [c.length]; d.firstChild.className = 'z'; r.push(c.length, c[0].getAttribute('name')); d.firstChild.classList.add('a'); r.push(c.length, c[0].id); return r.join(); });
t('named', function () { var c = d.getElementsByTagName('p'); return [c.p1 === c[0], c.namedItem('n2') === c[1], c.n2 === c[1], 'p1' in c, c.hasOwnProperty('n2'), c.nope, c.namedItem(''), Object.getOwnPropertyNames(c).join('/'), Object.keys(c).join('/')].join(); });
t('namedDesc', function () { var c = d.getElementsByTagName('p'); var x = Object.getOwnPropertyDescriptor(c, 'p1'), y = Object.getOwnPropertyDescriptor(c, '0'); return [x.enumerable, x.configurable, x.writable, y.enumerable, y.configurable, y.writable].join(); });
t('writeIndex', function () { var c = d.getElementsByTagName('p'); c[5] = 1; c.p1 = 2; c.foo = 3; return [c[5], c.p1 === c[0], c.foo, delete c[0], delete c[9], c.length].join(); });
t('writeIndexStrict', function () { 'use strict'; d.getElementsByTagName('p')[0] = 1; });
t('iterate', function () { var c = d.getElementsByTagName('p'), r = []; for (var e of c) r.push(e.textContent); r.push(Array.from(c).length, [].slice.call(c).length, HTMLCollection.prototype[Symbol.iterator] === Array.prototype.values, 'map' in c, Object.getPrototypeOf(HTMLCollection.prototype) === Object.prototype); return r.join(); });
t('childNodes', function () { var l = d.childNodes; var r = [l === d.childNodes, l instanceof NodeList, l.length]; var x = d.appendChild(document.createTextNode('x')); r.push(l.length, l[l.length - 1] === x, l.item(l.length - 1) === x); x.remove(); r.push(l.length, typeof l.forEach, NodeList.prototype.forEach === Array.prototype.forEach, 'map' in l, Array.from(l.keys()).join('/')); return r.join(); });
t('childNodesForOf', function () { var e = document.createElement('div'); e.appendChild(document.createElement('i')); var n = 0; for (var c of e.childNodes) { if (n++ < 3) e.appendChild(document.createElement('b')); } return [n, e.childNodes.length].join(); });
t('children', function () { var c = d.children; var r = [c === d.children, c.length, c.p1 === d.firstChild, c.f === c[2]]; var b = d.appendChild(document.createElement('br')); r.push(c.length, c[3] === b); b.remove(); r.push(c.length, document.children.length, document.children[0] === document.documentElement); return r.join(); });
t('metaChildren', function () { var h = document.createElement('div'); h.innerHTML = '<meta name=a><link rel=x><b></b>'; return [h.children.length, h.childElementCount, h.firstElementChild.tagName, h.lastElementChild.tagName, h.getElementsByTagName('*').length].join(); });
t('docChildNodes', function () { var l = document.childNodes; return [l === document.childNodes, l.length, l[0] === document.doctype].join(); });
t('textChildNodes', function () { var x = document.createTextNode('t'); return [x.childNodes === x.childNodes, x.childNodes.length].join(); });
t('staticQuery', function () { var l = d.querySelectorAll('p'); var r = [l instanceof NodeList, l.length]; d.appendChild(document.createElement('p')).id = 'tmp'; r.push(l.length, d.querySelectorAll('p').length); document.getElementById('tmp').remove(); return r.join(); });
t('byName', function () { var l = document.getElementsByName('i1'); return [l instanceof NodeList, l.length, l[0].tagName, l === document.getElementsByName('i1')].join(); });
t('docLists', function () { var f = document.forms; var r = [f instanceof HTMLCollection, f.length, f.f === f[0], document.images.length, document.scripts.length, document.links.length]; var a = d.appendChild(document.createElement('a')); a.href = '#x'; r.push(document.links.length); a.remove(); return r.join(); });
t('formElements', function () { var e = document.getElementById('f').elements; var r = [e.length, e.i1 === e[0], e[1].tagName, e[2].getAttribute('name'), e[3].getAttribute('name'), document.getElementById('f').length]; var t2 = document.getElementById('f').appendChild(document.createElement('textarea')); r.push(e.length, e[3] === t2); t2.remove(); return r.join(); });
t('attributes', function () { var e = document.createElement('div'); e.setAttribute('a', '1'); e.setAttribute('b', '2'); var m = e.attributes; var r = [m === e.attributes, m instanceof NamedNodeMap, m.length, m[0].name, m.item(1).value, m.a === m[0], m.getNamedItem('B') === m[1], m[0] === e.getAttributeNode('a')]; e.setAttribute('c', '3'); r.push(m.length, m[2].name); e.removeAttribute('a'); r.push(m.length, m[0].name, Array.from(m, function (x) { return x.name; }).join('/'), Object.getOwnPropertyNames(m).join('/')); return r.join(); });
t('attr', function () { var e = document.createElement('div'); e.setAttribute('title', 't'); var a = e.getAttributeNode('title'); var r = [a instanceof Attr, a instanceof Node, a.nodeType, a.nodeName, a.name, a.localName, a.namespaceURI, a.prefix, a.value, a.nodeValue, a.textContent, a.ownerElement === e, a.specified, a.ownerDocument === document, a.parentNode, a.childNodes.length, a.hasChildNodes(), String(a)]; a.value = 'u'; r.push(e.getAttribute('title')); e.setAttribute('title', 'v'); r.push(a.value); e.removeAttribute('title'); r.push(a.ownerElement, a.value, e.getAttributeNode('title')); return r.join(); });
t('attrNS', function () { var e = document.createElement('div'); e.setAttributeNS('urn:a', 'p:Loc', 'v'); var a = e.attributes[0]; return [a.name, a.localName, a.prefix, a.namespaceURI, e.getAttributeNodeNS('urn:a', 'Loc') === a, e.attributes.getNamedItemNS('urn:a', 'Loc') === a, e.attributes.getNamedItem('p:Loc') === a].join(); });
t('createAttribute', function () { var a = document.createAttribute('Foo'); var r = [a.name, a.value, a.ownerElement, a.ownerDocument === document]; a.value = 'x'; var e = document.createElement('div'); r.push(e.setAttributeNode(a), e.getAttribute('foo'), a.ownerElement === e, e.attributes[0] === a); var b = document.createAttribute('foo'); b.value = 'y'; r.push(e.setAttributeNode(b) === a, a.ownerElement, a.value, e.getAttribute('foo'), b.ownerElement === e); r.push(e.removeAttributeNode(b) === b, e.hasAttribute('foo'), b.ownerElement, b.value); return r.join(); });
t('createAttributeNS', function () { var a = document.createAttributeNS('urn:q', 'q:Z'); a.value = '1'; var e = document.createElement('div'); e.setAttributeNodeNS(a); return [a.name, a.localName, a.prefix, a.namespaceURI, e.getAttributeNS('urn:q', 'Z'), a.ownerElement === e].join(); });
t('createAttributeBad', function () { document.createAttribute('a b'); });
t('inUse', function () { var e = document.createElement('div'), f = document.createElement('div'); e.setAttribute('x', '1'); f.setAttributeNode(e.getAttributeNode('x')); });
t('removeNamed', function () { var e = document.createElement('div'); e.setAttribute('x', '1'); var a = e.attributes.removeNamedItem('x'); return [a.name, a.value, a.ownerElement, e.attributes.length].join(); });
t('removeNamedMissing', function () { document.createElement('div').attributes.removeNamedItem('x'); });
t('setNamedItem', function () { var e = document.createElement('div'); var a = document.createAttribute('k'); a.value = 'v'; var r = [e.attributes.setNamedItem(a), e.getAttribute('k')]; return r.join(); });
t('attrPosition', function () { var e = document.createElement('div'); e.setAttribute('a', '1'); e.setAttribute('b', '2'); var a = e.getAttributeNode('a'), b = e.getAttributeNode('b'); return [a.compareDocumentPosition(b), b.compareDocumentPosition(a), e.compareDocumentPosition(a), a.compareDocumentPosition(e), a.compareDocumentPosition(a)].join(); });
t('attrIsEqual', function () { var a = document.createAttribute('x'), b = document.createAttribute('x'); a.value = b.value = 'v'; var c = a.cloneNode(); return [a.isEqualNode(b), a.isEqualNode(c), c.value, c === a, a.lookupNamespaceURI('xml')].join(); });
t('attrAppend', function () { document.createAttribute('x').appendChild(document.createTextNode('t')); });
t('toggleKeepsValue', function () { var e = document.createElement('div'); e.setAttribute('h', 'v'); var a = e.getAttributeNode('h'); e.toggleAttribute('h'); return [a.ownerElement, a.value, e.hasAttribute('h')].join(); });
t('svgGetAttribute', function () { var e = document.createElementNS('http://www.w3.org/2000/svg', 'svg'); e.setAttribute('viewBox', '0 0 1 1'); var d = document.createElement('div'); d.setAttribute('data-x', '1'); return [e.getAttribute('viewBox'), e.hasAttribute('viewBox'), d.getAttribute('DATA-X'), d.hasAttribute('Data-X')].join(); });
t('htmlNameCase', function () { var e = document.createElement('div'); e.setAttribute('DaTa-X', '1'); var r = [e.getAttribute('data-x'), e.getAttribute('DATA-X'), e.hasAttribute('Data-X'), e.getAttributeNames().join('/'), e.attributes[0].name, e.toggleAttribute('HIDDEN'), e.hasAttribute('hidden'), e.toggleAttribute('Hidden'), e.toggleAttribute('FOO', true), e.getAttributeNames().join('/'), e.toggleAttribute('foo', false), e.getAttributeNode('DATA-x') === e.attributes[0]]; e.removeAttribute('DATA-x'); r.push(e.hasAttribute('data-x'), e.attributes.length); e.setAttribute('ID', 'z'); r.push(e.id, e.matches('[ID=z]'), e.matches('[id=Z]')); return r.join(); });
document.getElementById('out').textContent = lines.join('\n');
</script></body></html>
)PAGE";

// Null and undefined join as empty text, so "tagLive" ends in two commas for an index and an
// item() past the end. Names are listed by getOwnPropertyNames but not by Object.keys, as they are
// not enumerable. The numbers of "attrPosition" are sums of flags: 36 is 32 (order chosen by the
// implementation) plus 4 (following), 34 is 32 plus 2 (preceding), 20 is 16 (contained by) plus 4,
// and 10 is 8 (contains) plus 2. The TypeError of "writeIndexStrict" is no DOMException, so it
// prints "false undefined".
const char* const kChromium = R"LINES(tagLive: 2,true,true,false,3,true,true,2,,
tagNSLive: 0,1,true,0,true
classLive: 2,1,n2,2,p1
named: true,true,true,true,true,,,0/1/p1/n2,0/1
namedDesc: false,true,false,true,true,false
writeIndex: ,true,3,false,true,2
writeIndexStrict: throw TypeError false undefined
iterate: one,two,2,2,true,false,true
childNodes: true,true,3,4,true,true,3,function,true,false,0/1/2
childNodesForOf: 4,4
children: true,3,true,true,4,true,3,1,true
metaChildren: 3,3,META,B,3
docChildNodes: true,2,true
textChildNodes: true,0
staticQuery: true,2,2,3
byName: true,1,INPUT,true
docLists: true,1,true,0,1,0,1
formElements: 4,true,FIELDSET,s,outside,4,5,true
attributes: true,true,2,a,2,true,true,true,3,c,2,b,b/c,0/1/b/c
attr: true,true,2,title,title,title,,,t,t,t,true,true,true,,0,false,[object Attr],u,v,,v,
attrNS: p:Loc,Loc,p,urn:a,true,true,true
createAttribute: foo,,,true,,x,true,true,true,,x,y,true,true,false,,y
createAttributeNS: q:Z,Z,q,urn:q,1,true
createAttributeBad: throw InvalidCharacterError true 5
inUse: throw InUseAttributeError true 10
removeNamed: x,1,,0
removeNamedMissing: throw NotFoundError true 8
setNamedItem: ,v
attrPosition: 36,34,20,10,0
attrIsEqual: true,true,v,false,
attrAppend: throw HierarchyRequestError true 3
toggleKeepsValue: ,v,false
svgGetAttribute: 0 0 1 1,true,1,true
htmlNameCase: 1,1,true,data-x,data-x,true,true,false,true,data-x/foo,false,true,false,0,z,true,false
)LINES";

// 20,000 elements (out of the document: no layout) read by index through live lists, then one change: a list that
// walked the tree again on each read would visit 400 million elements.
const char* const kLoopPage = R"PAGE(<!DOCTYPE html><body><script>
var box = document.createElement('div');
for (var i = 0; i < 20000; i++) box.appendChild(document.createElement(i % 2 ? 'p' : 'span'));
var c = box.getElementsByTagName('p'), k = box.children, l = box.childNodes, n = 0;
for (var i = 0; i < c.length; i++) if (c[i].localName === 'p') n++;
for (var i = 0; i < k.length; i++) if (k.item(i)) n++;
for (var i = 0; i < l.length; i++) if (l[i].nodeType === 1) n++;
box.appendChild(document.createElement('p'));
console.log(n + ' ' + c.length + ' ' + k.length + ' ' + l.length);
</script></body>
)PAGE";

// 20,000 children whose classes and ids change while a loop reads them through the live lists: the lists of
// children and tags keep their items through attribute changes (a list walked again after each would visit 400
// million elements), their names and the class list follow each change.
const char* const kToggleLoopPage = R"PAGE(<!DOCTYPE html><body><script>
var box = document.createElement('div');
for (var i = 0; i < 20000; i++) box.appendChild(document.createElement('p'));
var k = box.children, t = box.getElementsByTagName('p'), c = box.getElementsByClassName('on'), n = 0;
for (var i = 0; i < k.length; i++) { k[i].classList.toggle('on'); if (t[i] === k[i]) n++; }
var last = k[19999];
last.id = 'z';
var named = k.z === last && t.namedItem('z') === last;
last.removeAttribute('id');
console.log(n + ' ' + c.length + ' ' + named + ' ' + (k.z === undefined) + ' ' + k.length);
</script></body>
)PAGE";

// A parent of 100,000 children (out of the document) walked by its siblings both ways, then walked and read again
// after a node went in front of them and one of them went (the lines headless Chromium 156 gives): a sibling found by scanning the parent would make each
// walk visit five billion children.
const char* const kWalkPage = R"PAGE(<!DOCTYPE html><body><script>
var box = document.createElement('div');
box.innerHTML = new Array(50001).join('<i></i>x');
function walks() {
  var r = [];
  for (var n = box.firstChild, k = 0; n; n = n.nextSibling) k++;
  r.push(k);
  for (var n = box.lastChild, k = 0; n; n = n.previousSibling) k++;
  r.push(k);
  for (var n = box.firstElementChild, k = 0; n; n = n.nextElementSibling) k++;
  r.push(k);
  for (var n = box.lastElementChild, k = 0; n; n = n.previousElementSibling) k++;
  r.push(k);
  return r.join(' ');
}
var out = [walks()];
var mid = box.childNodes[5001], list = box.childNodes;
box.insertBefore(document.createElement('b'), box.firstChild);
out.push(walks(), mid.previousSibling === list[5001], mid.nextSibling === list[5003], mid.nextSibling.nextSibling.nodeType);
box.removeChild(box.childNodes[1]);
out.push(walks(), mid.previousSibling === list[5000], mid.nextElementSibling === list[5003], mid.previousElementSibling === list[4999]);
console.log(out.join(' / '));
</script></body>
)PAGE";

// Offsets and offset parents of a page for browsers, positioned or not (Chromium's line).
const char* const kOffsetsPage = R"PAGE(<!DOCTYPE html><html><head><style>#rel { position: relative; left: 5px; top: 4px; border: 3px solid; padding: 2px; margin: 10px } .s { position: sticky; top: 0 }</style></head><body>
<div id="plain" style="margin-left:20px;height:18px"><span id="inner"></span></div><div id="st" class="s" style="height:1px"></div><div id="rel"><div id="inRel" style="margin:6px"></div></div><div id="abs" style="position:absolute;left:30px;top:40px"><i id="inAbs"></i></div><div id="fx" style="position:fixed;top:1px;left:2px"></div>
<script>
var out = [];
['plain', 'inner', 'rel', 'inRel', 'abs', 'inAbs', 'st', 'fx'].forEach(function (id) {
  var e = document.getElementById(id), p = e.offsetParent;
  out.push(id + ':' + getComputedStyle(e).position + ',' + (p ? (p.id || p.tagName) : 'null') + ',' + e.offsetLeft + ',' + e.offsetTop);
});
out.push('body:' + getComputedStyle(document.body).position + ',' + document.body.offsetParent + ',' + document.body.offsetLeft + ',' + document.body.offsetTop);
console.log(out.join(' '));
</script></body></html>)PAGE";

// The body's margin of 8 starts the sums. plain is at 8 + 20 = 28 across and 8 down; 18 high, it
// puts st at 26. st is 1 high, so rel follows at 27 + 10 of margin + 4 of relative shift = 41, and
// across at 8 + 10 + 5 = 23. inRel is measured from inside the border of rel: 2 of padding and 6
// of margin give 8. The fixed box and the body have no offset parent. The text is searched for in
// the raw log, hence the "[script] " in front, and the pieces need their closing spaces.
const char* const kOffsetsLine = "[script] plain:static,BODY,28,8 inner:static,BODY,28,8 rel:relative,BODY,23,41 "
                                 "inRel:static,rel,8,8 abs:absolute,BODY,30,40 inAbs:static,abs,0,0 "
                                 "st:sticky,BODY,8,26 fx:fixed,null,2,1 body:static,null,0,0";

// 20,000 blocks in one parent, an empty one after every tenth (their margins collapse with their neighbours').
const char* const kWideFlowPage = R"PAGE(<!DOCTYPE html><html><head><style>body { margin: 0 } .r { height: 2px; margin: 3px 0 } .e { margin: 5px 0 }</style></head><body><div id="w"></div><script>
var w = document.getElementById('w'), html = '';
for (var i = 0; i < 20000; ++i) html += '<div class="r"></div>' + (i % 10 == 9 ? '<div class="e"></div>' : '');
w.innerHTML = html;
console.log(w.children[5500].offsetTop + ' ' + w.children[5509].offsetTop + ' ' + w.offsetHeight);
</script></body></html>
)PAGE";

// Adds nothing to ToolDir but a name for the suite. The first test lets pageScriptLines do the
// whole run and compares all lines. The other five write the page, compile it and run it
// themselves, because that gives them the result of the run: its status, its error text and, in
// the four about cost, the processor time used. They look for one line in the log and do not mind
// others around it.
class HeadlessCollections : public toolprocess::ToolDir {};

// Two cases show that the lists are live while in use. In "childNodesForOf" the loop starts with
// one child and adds one in each of its first three rounds, so it visits 4 nodes, the new ones
// included. In "formElements" the image input is left out, and the input outside the form belongs
// to it through its form attribute; a textarea appended to the form comes before that input in the
// document and so takes index 3 from it.
TEST_F(HeadlessCollections, LiveListsAttrAndNamedNodeMapAnswerAsInChromium) {
    // The first argument is a std::string, so the characters are compared and not the pointers.
    // Each case needs its line at the same place in kChromium.
    EXPECT_EQ(pageScriptLines(kTfbs, kTwheadless, "collections", kPage), kChromium);
}

// Of the 20,000 children the odd ones are p, 10,000 in all. The three loops count 10,000 + 20,000
// + 20,000 = 50,000. The p appended afterwards does not change that count but must show in the
// lengths read last: 10001, 20001 and 20001. A list that kept its items without noticing the
// change would pass the time limit and fail here.
TEST_F(HeadlessCollections, ALoopOverLiveListsThatNothingChangesWalksTheTreeOnce) {
    write("loop.html", kLoopPage);
    // The tools get bare file names, while the test reads the log from cwd, so both must run with
    // cwd as their working directory.
    auto compiled = tool(kTfbs, {"-o", "loop.tov", "loop.html"});
    // ASSERT ends the test here: without loop.tov the next run has nothing to load, and its
    // failure would hide the compiler's message.
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    // The page's script runs within this call and writes to the file named after --log, which is
    // read below. One frame is enough, as the script does all its work while the page loads.
    auto r = tool(kTwheadless, {"--no-text", "--page", "loop.tov", "--log", "loop.log", "--frames", "1", "loop.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // find() gives npos when the line is missing. The check of the answer belongs with the limit
    // below: a script that stopped early would be quick as well.
    EXPECT_NE(toolprocess::slurp(cwd / "loop.log").find("[script] 50000 10001 20001 20001"), std::string::npos);
    // Linear, this is about two seconds under the sanitizers; walking again on each read takes minutes.
    EXPECT_LT(r.cpuSeconds, 30.0);
}

// Each round toggles a class on and compares the same index in two lists, so n reaches 20000 if
// neither loses its place. The class list starts empty and must hold all 20000 at the end. The id
// is set and taken away again on the last child: "named" needs the name to be found through both
// lists, and the next value needs it to be gone. A cache of names that outlives an attribute
// change fails one of the two.
TEST_F(HeadlessCollections, ClassAndIdChangesKeepTheChildrenAndTagListsItems) {
    write("toggle.html", kToggleLoopPage);
    auto compiled = tool(kTfbs, {"-o", "toggle.tov", "toggle.html"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    // The run is made directly and not through pageScriptLines because the limit at the end needs
    // cpuSeconds from its result. Processor time depends less on what else the machine is doing
    // than time on the clock.
    auto r = tool(kTwheadless, {"--no-text", "--page", "toggle.tov", "--log", "toggle.log", "--frames", "1", "t.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The text after "[script]" is, in order, the matching indexes, the length of the class list,
    // the two checks of the name and the number of children.
    EXPECT_NE(toolprocess::slurp(cwd / "toggle.log").find("[script] 20000 20000 true true 20000"), std::string::npos)
        << toolprocess::slurp(cwd / "toggle.log");
    // Linear, a few seconds under the sanitizers; walking the children again after each toggle takes many minutes.
    EXPECT_LT(r.cpuSeconds, 60.0);
}

// The markup repeats an i and a text 50,000 times, so even indexes are elements and odd ones
// texts; mid, at 5001, is a text. With a b in front it moves to 5002, between list[5001] and
// list[5003], and the node two further on is a text again, type 3. Removing the first i moves it
// back to 5001, with list[5000] before it. Each walk is made in both directions, over all nodes
// and over elements, so that a link missed by an insertion or a removal shows as a wrong count.
TEST_F(HeadlessCollections, SiblingWalksOfAWideParentVisitEachChildOnce) {
    write("walk.html", kWalkPage);
    auto compiled = tool(kTfbs, {"-o", "walk.tov", "walk.html"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    auto r = tool(kTwheadless, {"--no-text", "--page", "walk.tov", "--log", "walk.log", "--frames", "1", "walk.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The last two answers are meant to be false. With mid back at 5001, its element neighbours
    // are list[5002] and list[5000], while the page compares them with list[5003] and list[4999],
    // which are texts. An element walk that stopped at texts would make them true.
    EXPECT_NE(toolprocess::slurp(cwd / "walk.log")
                  .find("[script] 100000 100000 50000 50000 / 100001 100001 50001 50001 / true / true / 3 / "
                        "100000 100000 50000 50000 / true / false / false"),
              std::string::npos)
        << toolprocess::slurp(cwd / "walk.log");
    // About nine seconds under the sanitizers, most of it the markup; scanning the parent for each sibling takes hours.
    EXPECT_LT(r.cpuSeconds, 30.0);
}

// This one checks positions and has no time limit. The page covers each kind of position, and puts
// a static box inside a relative and an absolute one to show that the nearest positioned ancestor
// becomes the offset parent.
TEST_F(HeadlessCollections, OffsetsAndOffsetParentsOfAPageForBrowsersAnswerAsInChromium) {
    write("offsets.html", kOffsetsPage);
    auto compiled = tool(kTfbs, {"-o", "offsets.tov", "offsets.html"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    auto r = tool(kTwheadless, {"--no-text", "--page", "offsets.tov", "--log", "offsets.log", "--frames", "1", "o.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // All nine entries are on one log line, so a single wrong offset makes the search fail; the
    // log is printed to show which.
    EXPECT_NE(toolprocess::slurp(cwd / "offsets.log").find(kOffsetsLine), std::string::npos)
        << toolprocess::slurp(cwd / "offsets.log");
}

// Blocks of 2px with margins of 3px collapsed between them follow every 5px. The empty block after
// each tenth has no height, and its 5px margins merge with those beside it, so that gap is 5px
// instead of 3px and a group takes 52px. Child 5500 opens group 500, as a group has 11 children: 3
// + 500 * 52 = 26003. Child 5509 is nine blocks on: 26003 + 45 = 26048. The height is 2000 * 52
// less the last gap of 5, as the outer margins collapse out of the parent: 103995.
TEST_F(HeadlessCollections, AWideParentOfBlocksLaysOutInLinearTime) {
    write("wide.html", kWideFlowPage);
    auto compiled = tool(kTfbs, {"-o", "wide.tov", "wide.html"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    // Reading offsetTop in the script forces the layout at that point, so its cost falls within
    // this run's processor time even before the frame is drawn.
    auto r = tool(kTwheadless, {"--no-text", "--page", "wide.tov", "--log", "wide.log", "--frames", "1", "wide.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Chromium's offsets.
    EXPECT_NE(toolprocess::slurp(cwd / "wide.log").find("[script] 26003 26048 103995"), std::string::npos)
        << toolprocess::slurp(cwd / "wide.log");
    // About two seconds under the sanitizers; finding each block among its siblings from the first took 34.
    EXPECT_LT(r.cpuSeconds, 20.0);
}

} // namespace
