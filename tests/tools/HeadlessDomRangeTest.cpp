// Ranges, static ranges, contextual fragments and the window's selection as the headless host gives them, beside
// what headless Chromium 156 gives for the same page (its lines are the expected ones below): the boundary points,
// the comparisons, the content members, and the points kept across inserts, removals and text changes.
#include <gtest/gtest.h>

#include <string>

#include "ToolProcess.h"

namespace {

// TW_TFBS_PATH and TW_TWHEADLESS_PATH are macros that have to be defined when this file is
// compiled, each as something a std::string can be built from; without them the file does not
// build. Both constants are set up before main runs the tests, and each test hands them on
// unchanged.
const std::string kTfbs = TW_TFBS_PATH;
// Both tests pass this second, after kTfbs. The two constants have the same type, so a call with
// them swapped can still compile and would show up only when the test runs.
const std::string kTwheadless = TW_TWHEADLESS_PATH;

// Each t() call logs one line, because its try block turns a throw into text: a DOMException gives
// "throw IndexSizeError true 1", while a TypeError is no DOMException and has no code, so it ends
// in "false undefined". Cases that change the document's tree work on the div from fresh() and
// remove it before they end, some through finally. Its ids are looked up by getElementById, so a
// leftover copy would be found in place of the next one. nm() prints text as quoted data and
// elements by id, else by nodeName, so a paragraph without an id shows as P.
const char* const kPage = R"PAGE(<!DOCTYPE html>
<html><head><title>r</title></head><body><div id="d"><p id="p1">one <b id="b">two</b> three</p><p id="p2">four</p></div><pre id="out"></pre><script>
var lines = [];
function out(s) { lines.push(s); console.log(s); }
function t(name, f) { var r; try { r = String(f()); } catch (e) { r = 'throw ' + e.name + ' ' + (e instanceof DOMException) + ' ' + e.code; } out(name + ': ' + r); }
function nm(n) { return n === null ? 'null' : n.nodeType === 3 ? '"' + n.data + '"' : n.nodeType === 9 ? '#doc' : n.nodeType === 11 ? '#frag' : (n.id || n.nodeName); }
function b(r) { return nm(r.startContainer) + ':' + r.startOffset + '-' + nm(r.endContainer) + ':' + r.endOffset; }
function ser(f) { return Array.prototype.map.call(f.childNodes, function (n) { return n.nodeType === 3 ? n.data : n.nodeType === 8 ? '<!--' + n.data + '-->' : n.outerHTML; }).join('|'); }
function fresh() { var h = document.createElement('div'); h.id = 'h'; h.innerHTML = '<p id="x">ab<i id="i">cd</i>ef</p><p id="y">gh<u id="u">ij</u></p><!--c-->'; document.body.appendChild(h); return h; }
var d = document.getElementById('d');
t('basics', function () { var r = new Range(); return [b(r), r.collapsed, r instanceof AbstractRange, Object.prototype.toString.call(r), Range.END_TO_START, r.START_TO_END, r.commonAncestorContainer === document, document.createRange() instanceof Range].join(); });
t('setBoth', function () { var r = document.createRange(); var t1 = document.getElementById('b').firstChild; r.setStart(t1, 1); r.setEnd(d, 2); var a = b(r); r.setStart(d, 2); r.setEnd(t1, 0); return [a, b(r), r.collapsed].join(); });
t('badOffset', function () { document.createRange().setStart(document.getElementById('b').firstChild, 4); });
t('doctype', function () { document.createRange().setStart(document.doctype, 0); });
t('notNode', function () { document.createRange().setStart(null, 0); });
t('beforeAfter', function () { var r = document.createRange(); var p2 = document.getElementById('p2'); r.setStartBefore(p2); r.setEndAfter(p2); var a = b(r); r.setStartAfter(document.getElementById('p1')); r.setEndBefore(p2); return [a, b(r)].join(); });
t('noParent', function () { document.createRange().setStartBefore(document.createElement('q')); });
t('select', function () { var r = document.createRange(); r.selectNode(document.getElementById('b')); var a = b(r); r.selectNodeContents(document.getElementById('p1')); var c = r.commonAncestorContainer.id; r.collapse(true); return [a, c, b(r)].join(); });
t('compare', function () { var r = document.createRange(), s = document.createRange(); r.selectNode(document.getElementById('p1')); s.selectNodeContents(document.getElementById('b')); return [0, 1, 2, 3].map(function (h) { return r.compareBoundaryPoints(h, s); }).join('/') + ',' + s.compareBoundaryPoints(Range.START_TO_START, r); });
t('compareHow', function () { var r = document.createRange(); r.compareBoundaryPoints(4, r); });
t('compareDoc', function () { var r = document.createRange(), s = document.createRange(); s.selectNode(document.createElement('div').appendChild(document.createElement('i'))); r.compareBoundaryPoints(0, s); });
t('points', function () { var r = document.createRange(); var tx = document.getElementById('b').firstChild; r.setStart(tx, 1); r.setEnd(document.getElementById('p2'), 0); return [r.comparePoint(tx, 0), r.comparePoint(tx, 1), r.comparePoint(d, 1), r.comparePoint(d, 2), r.isPointInRange(tx, 0), r.isPointInRange(tx, 3), r.isPointInRange(document.createElement('z'), 0), r.intersectsNode(document.getElementById('p1')), r.intersectsNode(document.getElementById('p2')), r.intersectsNode(document.body.lastChild), r.intersectsNode(document)].join(); });
t('pointOther', function () { document.createRange().comparePoint(document.createElement('z'), 0); });
t('pointBig', function () { document.createRange().isPointInRange(d, 9); });
t('string', function () { var r = document.createRange(); r.setStart(document.getElementById('p1').firstChild, 2); r.setEnd(document.getElementById('p2').firstChild, 2); var a = r.toString(); r.selectNodeContents(d); return JSON.stringify([a, r.toString(), String(r)]); });
t('clone', function () { var h = fresh(); var r = document.createRange(); r.setStart(document.getElementById('i').firstChild, 1); r.setEnd(document.getElementById('u').firstChild, 1); var f = r.cloneContents(); var out = [ser(f), h.innerHTML, b(r), f instanceof DocumentFragment]; h.remove(); return out.join(' ; '); });
t('extract', function () { var h = fresh(); var r = document.createRange(); r.setStart(document.getElementById('i').firstChild, 1); r.setEnd(document.getElementById('u').firstChild, 1); var f = r.extractContents(); var out = [ser(f), h.innerHTML, b(r)]; h.remove(); return out.join(' ; '); });
t('delete', function () { var h = fresh(); var r = document.createRange(); r.setStart(document.getElementById('x').firstChild, 1); r.setEnd(h, 3); r.deleteContents(); var out = [h.innerHTML, b(r)]; h.remove(); return out.join(' ; '); });
t('deleteText', function () { var h = fresh(); var r = document.createRange(), s = document.createRange(); var tx = document.getElementById('x').firstChild; r.setStart(tx, 0); r.setEnd(tx, 1); s.setStart(tx, 2); s.setEnd(h, 1); r.deleteContents(); var out = [h.innerHTML, b(r), b(s)]; h.remove(); return out.join(' ; '); });
t('insertText', function () { var h = fresh(); var r = document.createRange(); var tx = document.getElementById('x').firstChild; r.setStart(tx, 1); r.collapse(true); r.insertNode(document.createElement('s')); var out = [h.innerHTML, b(r), document.getElementById('x').childNodes.length]; h.remove(); return out.join(' ; '); });
t('insertFrag', function () { var h = fresh(); var r = document.createRange(); r.setStart(h, 1); r.setEnd(h, 2); var f = document.createDocumentFragment(); f.appendChild(document.createElement('em')); f.appendChild(document.createTextNode('t')); r.insertNode(f); var out = [h.innerHTML, b(r)]; h.remove(); return out.join(' ; '); });
t('insertBad', function () { var h = fresh(); var r = document.createRange(); var tx = document.getElementById('x').firstChild; r.setStart(tx, 1); try { r.insertNode(h); } catch (e) { h.remove(); return e.name + ' ' + tx.data; } });
t('insertComment', function () { var h = fresh(); var r = document.createRange(); r.setStart(h.lastChild, 0); try { r.insertNode(document.createElement('s')); } finally { h.remove(); } });
t('surround', function () { var h = fresh(); var r = document.createRange(); var tx = document.getElementById('x').firstChild; r.setStart(tx, 1); r.setEnd(document.getElementById('x').lastChild, 1); var w = document.createElement('span'); w.textContent = 'old'; r.surroundContents(w); var out = [h.innerHTML, b(r)]; h.remove(); return out.join(' ; '); });
t('surroundPartial', function () { var h = fresh(); var r = document.createRange(); r.setStart(document.getElementById('i').firstChild, 1); r.setEnd(document.getElementById('u').firstChild, 1); try { r.surroundContents(document.createElement('span')); } finally { h.remove(); } });
t('liveInsert', function () { var h = fresh(); var r = document.createRange(); r.setStart(h, 1); r.setEnd(h, 3); h.insertBefore(document.createElement('a'), h.firstChild); var a = b(r); h.appendChild(document.createElement('a')); var c = b(r); h.insertBefore(document.createElement('a'), h.childNodes[3]); var e = b(r); h.remove(); return [a, c, e].join(' ; '); });
t('liveRemove', function () { var h = fresh(); var r = document.createRange(); r.setStart(document.getElementById('i').firstChild, 1); r.setEnd(h, 3); document.getElementById('x').remove(); var a = b(r); h.removeChild(h.firstChild); var c = b(r); h.remove(); return [a, c].join(' ; '); });
t('liveMove', function () { var h = fresh(); var r = document.createRange(); r.setStart(document.getElementById('i').firstChild, 1); r.setEnd(h, 2); h.appendChild(document.getElementById('x')); var a = b(r); var f = document.createDocumentFragment(); f.appendChild(document.createElement('q')); f.appendChild(document.createElement('q')); var s = document.createRange(); s.setStart(f, 1); s.setEnd(f.lastChild, 0); h.insertBefore(f, h.firstChild); var c = b(r) + '/' + b(s); h.remove(); return [a, c].join(' ; '); });
t('liveData', function () { var tx = document.createTextNode('abcdef'); var p = document.createElement('p'); p.appendChild(tx); var r = document.createRange(); r.setStart(tx, 2); r.setEnd(tx, 5); var o = []; tx.insertData(1, 'XY'); o.push(b(r)); tx.deleteData(0, 4); o.push(b(r)); tx.replaceData(1, 2, '123'); o.push(b(r)); tx.appendData('zz'); o.push(b(r)); tx.data = 'new'; o.push(b(r)); r.setStart(tx, 1); r.setEnd(tx, 3); tx.nodeValue = 'x'; o.push(b(r)); return o.join(' ; '); });
t('liveSplit', function () { var p = document.createElement('p'); var tx = document.createTextNode('abcdef'); p.appendChild(tx); p.appendChild(document.createElement('i')); var r = document.createRange(), s = document.createRange(); r.setStart(tx, 1); r.setEnd(tx, 5); s.setStart(p, 1); s.setEnd(p, 2); var rest = tx.splitText(3); return [b(r), b(s), tx.data, rest.data, p.childNodes.length].join(' ; '); });
t('liveNormalize', function () { var p = document.createElement('p'); p.appendChild(document.createTextNode('ab')); p.appendChild(document.createTextNode('')); p.appendChild(document.createTextNode('cd')); p.appendChild(document.createTextNode('ef')); var r = document.createRange(), s = document.createRange(); r.setStart(p.childNodes[2], 1); r.setEnd(p.childNodes[3], 2); s.setStart(p, 3); s.setEnd(p, 4); p.normalize(); return [b(r), b(s), p.childNodes.length, p.firstChild.data].join(' ; '); });
t('liveInner', function () { var h = fresh(); var r = document.createRange(); r.setStart(document.getElementById('i').firstChild, 1); r.setEnd(h, 2); var s = document.createRange(); s.setStart(d, 1); document.getElementById('x').innerHTML = '<b>q</b>'; var a = b(r); h.textContent = 'z'; var c = b(r); h.remove(); return [a, c, b(s)].join(' ; '); });
t('static', function () { var tx = document.createTextNode('abc'); var s = new StaticRange({ startContainer: tx, startOffset: 2, endContainer: tx, endOffset: 9 }); tx.data = ''; return [b(s), s.collapsed, s instanceof AbstractRange, s instanceof Range, Object.prototype.toString.call(s)].join(); });
t('staticBad', function () { new StaticRange({ startContainer: document.doctype, startOffset: 0, endContainer: d, endOffset: 0 }); });
t('staticMissing', function () { new StaticRange({ startContainer: d, endContainer: d, endOffset: 0 }); });
t('contextual', function () { var r = document.createRange(); r.selectNodeContents(d); var f = r.createContextualFragment('<td>x</td><b>y</b>'); r.selectNodeContents(document.createElement('tr')); var g = r.createContextualFragment('<td>x</td>'); return [ser(f), ser(g), f instanceof DocumentFragment].join(' ; '); });
t('selectionNone', function () { var s = getSelection(); s.removeAllRanges(); return [s === document.getSelection(), s instanceof Selection, s.rangeCount, s.type, s.isCollapsed, s.anchorNode, s.focusOffset, String(s), Object.prototype.toString.call(s)].join(); });
t('selectionGetNone', function () { getSelection().removeAllRanges(); getSelection().getRangeAt(0); });
t('selectionAdd', function () { var s = getSelection(); s.removeAllRanges(); var r = document.createRange(); r.setStart(document.getElementById('p1').firstChild, 1); r.setEnd(document.getElementById('b').firstChild, 2); s.addRange(r); var x = document.createRange(); x.selectNode(d); s.addRange(x); return [s.rangeCount, s.getRangeAt(0) === r, s.type, nm(s.anchorNode), s.anchorOffset, nm(s.focusNode), s.focusOffset, JSON.stringify(s.toString().replace(/\s+/g, ' ')), s.containsNode(document.getElementById('b')), s.containsNode(document.getElementById('p1')), s.containsNode(document.getElementById('p1'), true)].join(); });
t('selectionCollapse', function () { var s = getSelection(); s.collapse(document.getElementById('b'), 1); var a = [s.rangeCount, s.type, nm(s.anchorNode), s.anchorOffset, s.isCollapsed].join(); s.extend(document.getElementById('p1'), 0); return a + ' ; ' + [nm(s.anchorNode), s.anchorOffset, nm(s.focusNode), s.focusOffset, b(s.getRangeAt(0)), s.type].join(); });
t('selectionCollapseBad', function () { getSelection().collapse(document.getElementById('b'), 5); });
t('selectionDetached', function () { var s = getSelection(); s.collapse(document.getElementById('b'), 0); s.collapse(document.createElement('z'), 0); return [s.rangeCount, nm(s.anchorNode)].join(); });
t('selectionExtendNone', function () { var s = getSelection(); s.removeAllRanges(); s.extend(d, 0); });
t('selectionAll', function () { var s = getSelection(); s.selectAllChildren(document.getElementById('p1')); var a = [nm(s.anchorNode), s.anchorOffset, nm(s.focusNode), s.focusOffset].join(); s.collapseToEnd(); var c = [nm(s.anchorNode), s.anchorOffset].join(); s.setBaseAndExtent(document.getElementById('p2').firstChild, 3, document.getElementById('p2').firstChild, 1); return [a, c, nm(s.anchorNode), s.anchorOffset, s.focusOffset, b(s.getRangeAt(0)), s.toString()].join(' ; '); });
t('selectionDelete', function () { var h = fresh(); var s = getSelection(); s.selectAllChildren(document.getElementById('x')); s.deleteFromDocument(); var out = [h.innerHTML, b(s.getRangeAt(0)), s.isCollapsed]; h.remove(); s.removeAllRanges(); return out.join(' ; '); });
t('selectionRemoveOther', function () { var s = getSelection(); s.collapse(d, 0); s.removeRange(document.createRange()); });
t('selectionMadeDoc', function () { return document.implementation.createHTMLDocument('').getSelection(); });
document.getElementById('out').textContent = lines.join('\n');
</script></body></html>
)PAGE";

// One line for each t() call in kPage, in call order, with a newline after the last. An insertion
// moves only offsets greater than its index: in liveInsert, h:1-h:3 becomes h:2-h:4 on an insert
// at 0, stays when a child is appended at 4, and becomes h:2-h:5 on an insert at 3. liveSplit
// needs one more step: the new text enters P at index 1, which moves the end from 2 to 3, and a
// start equal to the split node's index plus one is then raised from 1 to 2, giving P:2-P:3.
const char* const kChromium = R"LINES(basics: #doc:0-#doc:0,true,true,[object Range],3,1,true,true
setBoth: "two":1-d:2,"two":0-"two":0,true
badOffset: throw IndexSizeError true 1
doctype: throw InvalidNodeTypeError true 24
notNode: throw TypeError false undefined
beforeAfter: d:1-d:2,d:1-d:1
noParent: throw InvalidNodeTypeError true 24
select: p1:1-p1:2,p1,p1:0-p1:0
compare: -1/1/1/-1,1
compareHow: throw NotSupportedError true 9
compareDoc: throw WrongDocumentError true 4
points: -1,0,0,1,false,true,false,true,true,false,true
pointOther: throw WrongDocumentError true 4
pointBig: throw IndexSizeError true 1
string: ["e two threefo","one two threefour","one two threefour"]
clone: <p id="x"><i id="i">d</i>ef</p>|<p id="y">gh<u id="u">i</u></p> ; <p id="x">ab<i id="i">cd</i>ef</p><p id="y">gh<u id="u">ij</u></p><!--c--> ; "cd":1-"ij":1 ; true
extract: <p id="x"><i id="i">d</i>ef</p>|<p id="y">gh<u id="u">i</u></p> ; <p id="x">ab<i id="i">c</i></p><p id="y"><u id="u">j</u></p><!--c--> ; h:1-h:1
delete: <p id="x">a</p> ; h:1-h:1
deleteText: <p id="x">b<i id="i">cd</i>ef</p><p id="y">gh<u id="u">ij</u></p><!--c--> ; "b":0-"b":0 ; "b":1-h:1
insertText: <p id="x">a<s></s>b<i id="i">cd</i>ef</p><p id="y">gh<u id="u">ij</u></p><!--c--> ; "a":1-x:2 ; 5
insertFrag: <p id="x">ab<i id="i">cd</i>ef</p><em></em>t<p id="y">gh<u id="u">ij</u></p><!--c--> ; h:1-h:4
insertBad: HierarchyRequestError ab
insertComment: throw HierarchyRequestError true 3
surround: <p id="x">a<span>b<i id="i">cd</i>e</span>f</p><p id="y">gh<u id="u">ij</u></p><!--c--> ; x:1-x:2
surroundPartial: throw InvalidStateError true 11
liveInsert: h:2-h:4 ; h:2-h:4 ; h:2-h:5
liveRemove: h:0-h:2 ; h:0-h:1
liveMove: h:0-h:1 ; h:0-h:3/#frag:0-#frag:0
liveData: "aXYbcdef":4-"aXYbcdef":7 ; "cdef":0-"cdef":3 ; "c123f":0-"c123f":1 ; "c123fzz":0-"c123fzz":1 ; "new":0-"new":0 ; "x":0-"x":0
liveSplit: "abc":1-"def":2 ; P:2-P:3 ; abc ; def ; 3
liveNormalize: "abcdef":3-"abcdef":6 ; "abcdef":4-P:1 ; 1 ; abcdef
liveInner: x:0-h:2 ; h:0-h:0 ; d:1-d:1
static: "":2-"":9,false,true,false,[object StaticRange]
staticBad: throw InvalidNodeTypeError true 24
staticMissing: throw TypeError false undefined
contextual: x|<b>y</b> ; <td>x</td> ; true
selectionNone: true,true,0,None,true,,0,,[object Selection]
selectionGetNone: throw IndexSizeError true 1
selectionAdd: 1,true,Range,"one ",1,"two",2,"ne tw",false,false,true
selectionCollapse: 1,Caret,b,1,true ; b,1,p1,0,p1:0-b:1,Range
selectionCollapseBad: throw IndexSizeError true 1
selectionDetached: 1,b
selectionExtendNone: throw InvalidStateError true 11
selectionAll: p1,0,p1,3 ; p1,3 ; "four" ; 3 ; 1 ; "four":1-"four":3 ; ou
selectionDelete: <p id="x"></p><p id="y">gh<u id="u">ij</u></p><!--c--> ; x:0-x:0 ; true
selectionRemoveOther: throw NotFoundError true 8
selectionMadeDoc: null
)LINES";

// Every pair of boundary points in a small fixture made into a range: its members' answers for each point and node,
// and its content members on a fresh fixture; then a range from each point to the end through each kind of tree
// edit. Each section is logged as its line count and a hash of its lines; in Chromium the page also writes the lines
// themselves below "====" in its <pre>, to compare a section that differs.
const char* const kSweepPage = R"SWEEP(<!DOCTYPE html>
<html><body><div id="f"></div><script>
var kFixture = 'ab<b>c<i>e</i></b><' + '!--g--><p>i</p>kl';
var f = document.getElementById('f');
function reset() { f.innerHTML = kFixture; }
function nodes() { var list = [f]; for (var i = 0; i < list.length; i++) for (var c = list[i].firstChild; c; c = c.nextSibling) list.push(c); return list; }
function len(n) { return n.nodeType === 3 || n.nodeType === 8 ? n.data.length : n.childNodes.length; }
function path(n) { if (n === f) return 'f'; if (n.nodeType === 11) return '#frag'; var p = []; for (var m = n; m && m !== f; m = m.parentNode) { var i = 0; for (var s = m.previousSibling; s; s = s.previousSibling) i++; p.unshift(i); } return (m === f ? 'f/' : '?/') + p.join('/'); }
function find(p) { if (p === 'f') return f; var n = f; p.slice(2).split('/').forEach(function (i) { n = n.childNodes[+i]; }); return n; }
function points() { var out = []; nodes().forEach(function (n) { for (var o = 0; o <= len(n); o++) out.push([path(n), o]); }); return out; }
function b(r) { return path(r.startContainer) + ':' + r.startOffset + '-' + path(r.endContainer) + ':' + r.endOffset; }
function ser(n) { return Array.prototype.map.call(n.childNodes, function (c) { return c.nodeType === 3 ? c.data : c.nodeType === 8 ? '<' + '!--' + c.data + '--' + '>' : c.outerHTML; }).join('|'); }
function hash(s) { var h = 2166136261; for (var i = 0; i < s.length; i++) { h ^= s.charCodeAt(i); h = Math.imul(h, 16777619) >>> 0; } return ('0000000' + h.toString(16)).slice(-8); }
function tryIt(f) { try { return String(f()); } catch (e) { return 'throw ' + e.name; } }
var sections = {};
function add(name, line) { (sections[name] = sections[name] || []).push(line); }
reset();
var pts = points(), all = nodes();
function pairs(fn) { pts.forEach(function (a) { pts.forEach(function (z) { reset(); var r = document.createRange(); r.setStart(find(a[0]), a[1]); r.setEnd(find(z[0]), z[1]); fn(r, a, z); }); }); }
</script><script>
pts.forEach(function (a) {
  pts.forEach(function (z) {
    reset();
    var r = document.createRange(); r.setStart(find(a[0]), a[1]); r.setEnd(find(z[0]), z[1]);
    var line = b(r) + ' ' + r.collapsed + ' ' + path(r.commonAncestorContainer) + ' ' + JSON.stringify(r.toString());
    add('set', line);
    var fix = document.createRange(); fix.setStart(find('f/2'), 0); fix.setEnd(find('f/3/0'), 1);
    add('compare', [0, 1, 2, 3].map(function (h) { return r.compareBoundaryPoints(h, fix); }).join(','));
    add('points', pts.map(function (p) { return r.comparePoint(find(p[0]), p[1]) + (r.isPointInRange(find(p[0]), p[1]) ? 'y' : 'n'); }).join(''));
    add('intersects', nodes().map(function (n) { return r.intersectsNode(n) ? 1 : 0; }).join(''));
  });
});
</script><script>
pairs(function (r) { add('clone', tryIt(function () { return ser(r.cloneContents()) + ' ' + b(r); })); });
pairs(function (r) { var s = r.cloneRange(); add('extract', tryIt(function () { var x = r.extractContents(); return ser(x) + ' ' + f.innerHTML + ' ' + b(r) + ' ' + b(s); })); });
</script><script>
pairs(function (r) { add('delete', tryIt(function () { r.deleteContents(); return f.innerHTML + ' ' + b(r); })); });
pairs(function (r) { add('insert', tryIt(function () { r.insertNode(document.createElement('s')); return f.innerHTML + ' ' + b(r); })); });
</script><script>
pairs(function (r) { add('surround', tryIt(function () { r.surroundContents(document.createElement('s')); return f.innerHTML + ' ' + b(r); })); });
</script><script>
// One range from each point to the end of the fixture, then each edit on a fresh fixture.
var edits = [
  ['remove b', function () { find('f/1').remove(); }],
  ['remove i', function () { find('f/1/1').remove(); }],
  ['remove text', function () { find('f/0').remove(); }],
  ['insert first', function () { f.insertBefore(document.createElement('q'), f.firstChild); }],
  ['insert in b', function () { find('f/1').insertBefore(document.createElement('q'), find('f/1/1')); }],
  ['append', function () { f.appendChild(document.createElement('q')); }],
  ['move p first', function () { f.insertBefore(find('f/3'), f.firstChild); }],
  ['move i to end', function () { f.appendChild(find('f/1/1')); }],
  ['fragment', function () { var x = document.createDocumentFragment(); x.append('u', document.createElement('q')); find('f/1').insertBefore(x, find('f/1/1')); }],
  ['replaceChild', function () { f.replaceChild(document.createElement('q'), find('f/1')); }],
  ['split', function () { find('f/1/0').splitText(1); }],
  ['split end', function () { find('f/4').splitText(2); }],
  ['data', function () { find('f/1/0').data = 'xyz'; }],
  ['insertData', function () { find('f/1/0').insertData(1, 'XY'); }],
  ['deleteData', function () { find('f/0').deleteData(0, 1); }],
  ['replaceData', function () { find('f/3/0').replaceData(1, 1, 'QQQ'); }],
  ['comment data', function () { find('f/2').data = 'z'; }],
  ['normalize', function () { find('f/1/0').splitText(1); find('f/0').splitText(1); f.appendChild(document.createTextNode('')); f.normalize(); }],
  ['innerHTML', function () { find('f/1').innerHTML = 'w'; }],
  ['textContent', function () { find('f/3').textContent = 'v'; }],
  ['outerHTML', function () { find('f/1/1').outerHTML = '<q>1</q><q>2</q>'; }],
  ['adjacentHTML', function () { find('f/1').insertAdjacentHTML('afterend', '<q>1</q>'); }],
  ['adjacentElement', function () { find('f/3').insertAdjacentElement('beforebegin', find('f/1/1')); }],
  ['adjacentElement out', function () { find('f/1').insertAdjacentElement('afterend', find('f/1/1')); }],
  ['replaceChildren', function () { find('f/1').replaceChildren('n', document.createElement('q')); }],
  ['before after', function () { find('f/1/1').before('x'); find('f/1/1').after(document.createElement('q')); }],
];
edits.forEach(function (e) {
  pts.forEach(function (a) {
    reset();
    var r = document.createRange(); r.setStart(find(a[0]), a[1]); r.setEnd(f, f.childNodes.length);
    var c = document.createRange(); c.setStart(find(a[0]), a[1]);
    var line = tryIt(function () { e[1](); return b(r) + ' ' + b(c); });
    add('edit ' + e[0], a.join(':') + ' ' + line);
  });
});
function nmN(n) { return n.nodeType === 3 ? '"' + n.data + '"' : 'P'; }
function run(texts) {
  var mk = function () { var p = document.createElement('p'); texts.forEach(function (t) { p.appendChild(t === '<i>' ? document.createElement('i') : document.createTextNode(t)); }); return p; };
  var out = [];
  for (var k = 0; k <= texts.length; k++) { var p = mk(); var r = document.createRange(); r.setStart(p, k); p.normalize(); out.push(k + '>' + nmN(r.startContainer) + ':' + r.startOffset); }
  var p = mk(); var kids = Array.prototype.slice.call(p.childNodes); var rs = kids.map(function (c) { var r = document.createRange(); r.setStart(c, c.nodeType === 3 ? c.data.length : 0); return r; });
  p.normalize(); rs.forEach(function (r, i) { out.push('c' + i + '>' + nmN(r.startContainer) + ':' + r.startOffset); });
  add('normalize', JSON.stringify(texts) + ' ' + out.join(' '));
}
run(['ab', '', 'cd', 'ef']); run(['kl', '']); run(['ab', 'cd', '']); run(['', 'ab']); run(['ab', '', '', 'cd']); run(['ab', '<i>', '', 'cd']); run(['', '']); run(['a', '', 'b', '', 'c']);
var full = window.location.search.indexOf('full') >= 0;
Object.keys(sections).forEach(function (k) { var s = sections[k].join('\n'); console.log(k + ': ' + sections[k].length + ' ' + hash(s)); if (full) document.title += ''; });
window.__sections = sections;
var pre = document.createElement('pre'); pre.id = 'out'; pre.textContent = Object.keys(sections).map(function (k) { return k + ': ' + sections[k].length + ' ' + hash(sections[k].join('\n')); }).join('\n') + '\n====\n' + Object.keys(sections).map(function (k) { return sections[k].map(function (l) { return k + ' | ' + l; }).join('\n'); }).join('\n');
f.innerHTML = ''; document.body.appendChild(pre);
</script></body></html>
)SWEEP";

// Lines stand in the order in which the page first adds to each section. The fixture has 27
// boundary points: six in f, three each in "ab", b and "kl", and two in each of the other six
// nodes. Every start with every end makes 729 lines, while an edit section has one line per point.
// The hash covers the lines but not the section name, so edits with the same effect share a value:
// append, insertData and replaceData leave every point in place and all read ec669ca8. A change to
// kFixture or to a line's format needs new values from Chromium.
const char* const kSweepChromium = R"LINES(set: 729 9db22929
compare: 729 7cf98737
points: 729 4113c323
intersects: 729 af8f04c5
clone: 729 70cc1866
extract: 729 1da4b535
delete: 729 52782329
insert: 729 8bcd0eba
surround: 729 b3dfc45e
edit remove b: 27 3ceb8c5f
edit remove i: 27 af615411
edit remove text: 27 e4da2c00
edit insert first: 27 f84a0e4d
edit insert in b: 27 81b410f7
edit append: 27 ec669ca8
edit move p first: 27 13862081
edit move i to end: 27 af615411
edit fragment: 27 d7ab4d72
edit replaceChild: 27 b3ca951c
edit split: 27 05b4353e
edit split end: 27 4e4538d8
edit data: 27 96dce87f
edit insertData: 27 ec669ca8
edit deleteData: 27 e8db54f6
edit replaceData: 27 ec669ca8
edit comment data: 27 1038bd0f
edit normalize: 27 ec669ca8
edit innerHTML: 27 b014aa06
edit textContent: 27 6fceac5c
edit outerHTML: 27 af615411
edit adjacentHTML: 27 e06ba801
edit adjacentElement: 27 47f33361
edit adjacentElement out: 27 7052525c
edit replaceChildren: 27 b014aa06
edit before after: 27 d7ab4d72
normalize: 8 f05c24d5
)LINES";

// The empty class gives the suite its name and takes its setup from ToolDir, which TEST_F requires
// to be a googletest fixture. A new object is built for each test, so members of one are not
// carried over to the other.
class HeadlessRanges : public toolprocess::ToolDir {};

// The selection is one object for the whole page and keeps its range from case to case, so the
// order of calls matters. selectionExtendNone clears it first; otherwise the caret left by
// selectionDetached would still be there and extend would have an anchor to work from. A backward
// selection keeps its direction only in anchor and focus: setBaseAndExtent from 3 to 1 in "four"
// reports 3 and 1, while its range is 1 to 3 and its text "ou". The output is compared as one
// text, so a missing or moved line fails as surely as a wrong one.
TEST_F(HeadlessRanges, RangesStaticRangesAndTheSelectionAnswerAsInChromium) {
    EXPECT_EQ(pageScriptLines(kTfbs, kTwheadless, "ranges", kPage), kChromium);
}

// The page keeps points as paths such as f/1/1/0, not as nodes, because reset() rewrites innerHTML
// and the old nodes leave the fixture; for the same reason the range used by the compare section
// is made anew for each pair. Pairs are taken in both orders: where the end lies before the start,
// setEnd moves the start onto it and the case runs on a collapsed range. A path that begins with
// "?/" shows a boundary left in a node outside the fixture. The extract section also prints a
// clone of the range, which shows how the removal moves a range other than the one called.
TEST_F(HeadlessRanges, EveryRangeOfAFixtureAndItsEditsAnswerAsInChromium) {
    EXPECT_EQ(pageScriptLines(kTfbs, kTwheadless, "sweep", kSweepPage), kSweepChromium);
}

} // namespace
