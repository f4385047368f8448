// Element members as the headless host gives them beside what headless Chromium 156 gives for the same page (its
// lines are the expected ones below): the members that reflect content attributes on the common elements (set the
// member, read the attribute; set the attribute, read the member; the answer when it is missing), the value and
// checkedness that follow their attributes until a script sets them, radios grouped by a name a script gave; a line
// break as an element of the selectors' members; and the elements a window answers by their ids.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ToolProcess.h"

namespace {

// Compiler path for the first step of run(), taken from a macro that the build must define, since
// nothing here supplies a default.
const std::string kTfbs = TW_TFBS_PATH;
// Path of the program that loads the compiled page in the second step of run() and writes the log
// that the tests compare.
const std::string kTwheadless = TW_TWHEADLESS_PATH;

// The loop takes a fresh element for each direction: e has its member set, f has its attribute
// set, and g gets the non-number "zz" for numeric members. Sharing one would spoil the result, as
// an input's value stops following its attribute once a script has set it. Boolean cases add a
// switch back to false. "#text" is no attribute name; it makes the loop use textContent, where a
// textarea keeps its default value. A default equal to the page's address is logged as "URL",
// because that address depends on the directory the test runs in.
const char* const kPage = R"PAGE(<html><head></head><body><input type="radio" name="m" id="r1" checked><input type="radio" id="r2"><script>
function log(s) { console.log(s); }
var cases = [
 // tag, member, attribute, value the member is given
 ['input','name','name','g'], ['input','type','type','checkbox'], ['input','placeholder','placeholder','ph'],
 ['input','disabled','disabled',true], ['input','required','required',true], ['input','readOnly','readonly',true],
 ['input','min','min','1'], ['input','max','max','9'], ['input','step','step','2'], ['input','maxLength','maxlength',5],
 ['input','autocomplete','autocomplete','off'], ['input','defaultValue','value','dv'], ['input','defaultChecked','checked',true],
 ['input','value','value','v'], ['input','checked','checked',true], ['input','multiple','multiple',true],
 ['input','autofocus','autofocus',true], ['input','size','size',7], ['input','pattern','pattern','a+'], ['input','accept','accept','image/*'],
 ['input','src','src','/x.png'], ['input','alt','alt','al'], ['input','minLength','minlength',2],
 ['button','name','name','b'], ['button','type','type','button'], ['button','disabled','disabled',true], ['button','value','value','bv'],
 ['select','name','name','s'], ['select','disabled','disabled',true], ['select','multiple','multiple',true], ['select','required','required',true], ['select','size','size',3],
 ['textarea','name','name','t'], ['textarea','placeholder','placeholder','tp'], ['textarea','disabled','disabled',true], ['textarea','readOnly','readonly',true],
 ['textarea','required','required',true], ['textarea','rows','rows',4], ['textarea','cols','cols',30], ['textarea','maxLength','maxlength',9], ['textarea','defaultValue','#text','tdv'],
 ['form','action','action','http://a.test/x'], ['form','method','method','post'], ['form','name','name','f'], ['form','target','target','_blank'], ['form','noValidate','novalidate',true], ['form','enctype','enctype','multipart/form-data'], ['form','autocomplete','autocomplete','off'],
 ['option','value','value','ov'], ['option','label','label','ol'], ['option','disabled','disabled',true], ['option','defaultSelected','selected',true], ['option','selected','selected',true],
 ['label','htmlFor','for','i1'],
 ['a','href','href','http://a.test/p'], ['a','target','target','_blank'], ['a','rel','rel','noopener'], ['a','download','download','f.txt'], ['a','hreflang','hreflang','en'], ['a','type','type','text/html'],
 ['img','alt','alt','pic'], ['img','src','src','http://a.test/i.png'], ['img','width','width',10], ['img','height','height',11],
 ['div','id','id','i'], ['div','className','class','c d'], ['div','title','title','tt'], ['div','lang','lang','fr'], ['div','dir','dir','rtl'], ['div','hidden','hidden',true], ['div','tabIndex','tabindex',3],
 ['div','accessKey','accesskey','k'],
 ['span','id','id','i'], ['p','title','title','tt'],
];
function fmt(v) { return v === null ? 'null' : typeof v === 'string' ? JSON.stringify(v) : String(v); }
function readAttr(e, a) { return a === '#text' ? e.textContent : e.getAttribute(a); }
cases.forEach(function (c) {
  var tag = c[0], prop = c[1], attr = c[2], val = c[3], r = [];
  try {
    var e = document.createElement(tag);
    r.push('default=' + (e[prop] === document.URL ? 'URL' : fmt(e[prop])));
    e[prop] = val;
    r.push('set=' + fmt(readAttr(e, attr)) + '/' + fmt(e[prop]));
    var f = document.createElement(tag);
    var av = typeof val === 'boolean' ? '' : String(val);
    if (attr === '#text') f.textContent = av; else f.setAttribute(attr, av);
    r.push('attr=' + fmt(f[prop]));
    if (typeof val === 'boolean') { f[prop] = false; r.push('off=' + fmt(attr === '#text' ? null : f.getAttribute(attr))); }
    if (typeof val === 'number') { var g = document.createElement(tag); g.setAttribute(attr, 'zz'); r.push('bad=' + fmt(g[prop])); }
  } catch (x) { r.push('throw ' + x.name); }
  log(tag + '.' + prop + ': ' + r.join(' '));
});
// radio groups by a script-set name
(function () {
  var a = document.createElement('input'), b = document.createElement('input');
  a.type = 'radio'; b.type = 'radio'; a.name = 'g'; b.name = 'g';
  document.body.appendChild(a); document.body.appendChild(b);
  a.checked = true; b.checked = true;
  log('radios: ' + a.checked + ',' + b.checked + ' ' + document.querySelectorAll('input[name=g]').length);
  a.remove(); b.remove();
  var r1 = document.getElementById('r1'), r2 = document.getElementById('r2');
  r2.name = 'm'; r2.checked = true;
  var r = [r1.checked, r2.checked];
  r1.click(); r.push(r1.checked, r2.checked, document.querySelectorAll('input[name=m]:checked').length);
  log('markupRadios: ' + r.join());
})();
(function () {
  var e = document.createElement('input'); e.setAttribute('value', 'a'); var r = [e.value]; e.value = 'b'; e.setAttribute('value', 'c'); r.push(e.value, e.defaultValue);
  var c = document.createElement('input'); c.type = 'checkbox'; c.setAttribute('checked', ''); r.push(c.checked); c.checked = false; c.removeAttribute('checked'); c.setAttribute('checked', ''); r.push(c.checked, c.defaultChecked);
  var o = document.createElement('option'); o.textContent = '  a \n b '; r.push(JSON.stringify(o.value), JSON.stringify(o.label), JSON.stringify(o.text));
  var b = document.createElement('button'); b.setAttribute('type', 'RESET'); r.push(b.type); b.setAttribute('type', 'x'); r.push(b.type);
  var f = document.createElement('form'); f.setAttribute('method', 'POST'); r.push(f.method); f.setAttribute('method', 'put'); r.push(f.method);
  try { e.maxLength = -2; } catch (x) { r.push(x.name); } e.maxLength = 3; r.push(e.getAttribute('maxlength'));
  var d = document.createElement('div'); d.setAttribute('dir', 'RTL'); r.push(d.dir); d.setAttribute('dir', 'up'); r.push(JSON.stringify(d.dir));
  log('states: ' + r.join());
})();
(function () {
var r=[]; function t(f){try{r.push(String(f()))}catch(x){r.push('throw '+x.name)}}
var ta=document.createElement('textarea'); t(function(){ta.rows=0; return ta.getAttribute('rows')+' '+ta.rows});
t(function(){ta.cols=-3; return ta.getAttribute('cols')+' '+ta.cols});
var i=document.createElement('input'); t(function(){i.size=0; return i.getAttribute('size')});
t(function(){i.size=-1; return i.getAttribute('size')});
t(function(){i.maxLength=-1; return i.getAttribute('maxlength')});
var s=document.createElement('select'); t(function(){s.size=-1; return s.getAttribute('size')+' '+s.size});
t(function(){i.maxLength=3.7; return i.getAttribute('maxlength')});
t(function(){i.setAttribute('size','0'); return i.size});
log('integers: ' + r.join());
})();
)PAGE"
                          "</script></body></html>\n";

// In "set=A/B", A is the attribute after the member was set and B the member read back.
// input.value gives null/"v" because setting it leaves the attribute alone, and input.checked ends
// with off="" because clearing the member keeps the attribute. maxLength shows the numeric form:
// -1 when missing, 5 both ways, and -1 again for "zz". The integers line covers the limits: rows =
// 0 is stored as 2, cols = -3 as 20, a select's size of -1 as 0 and maxLength = 3.7 as 3, while an
// input's size of 0 and a maxLength of -1 throw.
const char* const kExpected = R"LINES(input.name: default="" set="g"/"g" attr="g"
input.type: default="text" set="checkbox"/"checkbox" attr="checkbox"
input.placeholder: default="" set="ph"/"ph" attr="ph"
input.disabled: default=false set=""/true attr=true off=null
input.required: default=false set=""/true attr=true off=null
input.readOnly: default=false set=""/true attr=true off=null
input.min: default="" set="1"/"1" attr="1"
input.max: default="" set="9"/"9" attr="9"
input.step: default="" set="2"/"2" attr="2"
input.maxLength: default=-1 set="5"/5 attr=5 bad=-1
input.autocomplete: default="" set="off"/"off" attr="off"
input.defaultValue: default="" set="dv"/"dv" attr="dv"
input.defaultChecked: default=false set=""/true attr=true off=null
input.value: default="" set=null/"v" attr="v"
input.checked: default=false set=null/true attr=true off=""
input.multiple: default=false set=""/true attr=true off=null
input.autofocus: default=false set=""/true attr=true off=null
input.size: default=20 set="7"/7 attr=7 bad=20
input.pattern: default="" set="a+"/"a+" attr="a+"
input.accept: default="" set="image/*"/"image/*" attr="image/*"
input.src: default="" set="/x.png"/"file:///x.png" attr="file:///x.png"
input.alt: default="" set="al"/"al" attr="al"
input.minLength: default=-1 set="2"/2 attr=2 bad=-1
button.name: default="" set="b"/"b" attr="b"
button.type: default="submit" set="button"/"button" attr="button"
button.disabled: default=false set=""/true attr=true off=null
button.value: default="" set="bv"/"bv" attr="bv"
select.name: default="" set="s"/"s" attr="s"
select.disabled: default=false set=""/true attr=true off=null
select.multiple: default=false set=""/true attr=true off=null
select.required: default=false set=""/true attr=true off=null
select.size: default=0 set="3"/3 attr=3 bad=0
textarea.name: default="" set="t"/"t" attr="t"
textarea.placeholder: default="" set="tp"/"tp" attr="tp"
textarea.disabled: default=false set=""/true attr=true off=null
textarea.readOnly: default=false set=""/true attr=true off=null
textarea.required: default=false set=""/true attr=true off=null
textarea.rows: default=2 set="4"/4 attr=4 bad=2
textarea.cols: default=20 set="30"/30 attr=30 bad=20
textarea.maxLength: default=-1 set="9"/9 attr=9 bad=-1
textarea.defaultValue: default="" set="tdv"/"tdv" attr="tdv"
form.action: default=URL set="http://a.test/x"/"http://a.test/x" attr="http://a.test/x"
form.method: default="get" set="post"/"post" attr="post"
form.name: default="" set="f"/"f" attr="f"
form.target: default="" set="_blank"/"_blank" attr="_blank"
form.noValidate: default=false set=""/true attr=true off=null
form.enctype: default="application/x-www-form-urlencoded" set="multipart/form-data"/"multipart/form-data" attr="multipart/form-data"
form.autocomplete: default="on" set="off"/"off" attr="off"
option.value: default="" set="ov"/"ov" attr="ov"
option.label: default="" set="ol"/"ol" attr="ol"
option.disabled: default=false set=""/true attr=true off=null
option.defaultSelected: default=false set=""/true attr=true off=null
option.selected: default=false set=null/true attr=true off=""
label.htmlFor: default="" set="i1"/"i1" attr="i1"
a.href: default="" set="http://a.test/p"/"http://a.test/p" attr="http://a.test/p"
a.target: default="" set="_blank"/"_blank" attr="_blank"
a.rel: default="" set="noopener"/"noopener" attr="noopener"
a.download: default="" set="f.txt"/"f.txt" attr="f.txt"
a.hreflang: default="" set="en"/"en" attr="en"
a.type: default="" set="text/html"/"text/html" attr="text/html"
img.alt: default="" set="pic"/"pic" attr="pic"
img.src: default="" set="http://a.test/i.png"/"http://a.test/i.png" attr="http://a.test/i.png"
img.width: default=0 set="10"/10 attr=10 bad=0
img.height: default=0 set="11"/11 attr=11 bad=0
div.id: default="" set="i"/"i" attr="i"
div.className: default="" set="c d"/"c d" attr="c d"
div.title: default="" set="tt"/"tt" attr="tt"
div.lang: default="" set="fr"/"fr" attr="fr"
div.dir: default="" set="rtl"/"rtl" attr="rtl"
div.hidden: default=false set=""/true attr=true off=null
div.tabIndex: default=-1 set="3"/3 attr=3 bad=-1
div.accessKey: default="" set="k"/"k" attr="k"
span.id: default="" set="i"/"i" attr="i"
p.title: default="" set="tt"/"tt" attr="tt"
radios: false,true 2
markupRadios: false,true,true,false,1
states: a,b,c,true,false,true,"a b","a b","a b",reset,submit,post,get,IndexSizeError,3,rtl,""
integers: 2 2,20 20,throw IndexSizeError,20,throw IndexSizeError,0 0,3,20
)LINES";

// The paragraph holds text, an i, the br, text and a span, so the br has an element on both sides
// for the sibling selectors to cross. Cases that change the tree undo it: classList takes "z" off
// again and made removes its extra br, otherwise the later :last-child case would find a different
// element. The layout case expects a height above 30, which the text reaches because the break
// splits it into two lines. The last two cases catch the error themselves, so their lines hold its
// name without "throw".
const char* const kLineBreakPage =
    R"PAGE(<html><head></head><body><div id="d"><p id="p">a<i>i</i><br class="x" data-k="v" id="b1">b<span>s</span></p></div><script>
function log(s) { console.log(s); }
function t(name, f) { var r; try { r = String(f()); } catch (e) { r = 'throw ' + e.name; } log(name + ': ' + r); }
var p = document.getElementById('p'), b = p.getElementsByTagName('br')[0];
t('found', function () { return [p.querySelector('br') === b, document.querySelectorAll('br').length, p.querySelectorAll('br.x').length, document.querySelectorAll('#p > br').length, document.querySelectorAll('p br').length, document.querySelectorAll('[data-k=v]').length, document.querySelectorAll('br, i').length, document.querySelector('span ~ br, .x') === b, document.querySelectorAll('i + br').length].join(); });
t('order', function () { return Array.prototype.map.call(document.querySelectorAll('#p *'), function (e) { return e.tagName; }).join(); });
t('matches', function () { return [b.matches('br'), b.matches('.x'), b.matches('#p > .x'), b.matches('p br.x[data-k]'), b.matches('div br'), b.matches('i + br'), b.matches('span'), b.matches('.y'), b.matches('i ~ br')].join(); });
t('closest', function () { return [b.closest('br') === b, b.closest('p') === p, b.closest('.x') === b, b.closest('span')].join(); });
t('members', function () { return [b.parentElement === p, b.previousElementSibling && b.previousElementSibling.tagName, b.nextElementSibling && b.nextElementSibling.tagName, p.children.length, b.id, b.className, b.classList.contains('x'), b.getAttribute('data-k'), b.attributes.length, b.tagName].join(); });
t('neighbours', function () { var i = p.querySelector('i'); return [i.nextElementSibling === b, p.querySelector('span').previousElementSibling === b].join(); });
t('classList', function () { b.classList.add('z'); var r = [b.className, document.querySelectorAll('.z').length]; b.classList.remove('z'); return r.concat(b.className).join(); });
t('made', function () { var n = document.createElement('br'); n.className = 'm'; p.appendChild(n); var r = [document.querySelectorAll('br.m').length, p.lastElementChild === n]; n.remove(); return r.join(); });
t('layout', function () { return [p.getBoundingClientRect().height > 30].join(); });
t('boxesBesideIt', function () { return [document.querySelectorAll('br ~ span').length, document.querySelectorAll('#p > :nth-child(3)').length, document.querySelector('#p > :last-child').tagName].join(); });
t('errors', function () { try { b.matches('::'); } catch (e) { return e.name; } });
t('textReceiver', function () { try { return Element.prototype.matches.call(p.firstChild, 'p'); } catch (e) { return e.name; } });
)PAGE"
    "</script></body></html>\n";

// The br has to count as an element child: ":nth-child(3)" matches the span because i is first and
// br second, with text nodes left out. The attribute count of 3 is class, data-k and id. The
// closest line ends with a comma because no span encloses the br and the null answer joins as
// nothing.
const char* const kLineBreakExpected = R"LINES(found: true,1,1,1,1,1,2,true,1
order: I,BR,SPAN
matches: true,true,true,true,true,true,false,false,true
closest: true,true,true,
members: true,I,SPAN,3,b1,x,true,v,3,BR
neighbours: true,true
classList: x z,1,x
made: 1,true
layout: true
boxesBesideIt: 1,1,SPAN
errors: SyntaxError
textReceiver: TypeError
)LINES";

// Ids that name the window's own members, a prototype's member, a declared variable and the window itself stay theirs;
// of two elements with one id, getElementById answers the first in the tree.
const char* const kNamedPage =
    R"PAGE(<html><head></head><body><div id="d">x</div><p id="location"></p><p id="document"></p><p id="setTimeout"></p><span id="addEventListener"></span><b id="toString"></b><i id="d2"></i><script>var g = 1;</script><p id="g"></p><p id="top"></p><p id="two">1</p><p id="two">2</p><script>
function log(s) { console.log(s); }
function t(name, f) { var r; try { r = String(f()); } catch (e) { r = 'throw ' + e.name; } log(name + ': ' + r); }
t('window', function () { return [window.d === document.getElementById('d'), d === window.d, 'd' in window, typeof d, window.hasOwnProperty('d'), Object.keys(window).indexOf('d')].join(); });
t('shadowed', function () { return [typeof window.document, window.location === location, typeof window.setTimeout, typeof window.addEventListener, typeof window.toString, String(window.g), window.top === window].join(); });
t('missing', function () { try { nope; return 'found'; } catch (e) { return e.name + ' ' + typeof window.nope + ' ' + ('nope' in window); } });
t('late', function () { var e = document.createElement('i'); e.id = 'late'; var r = [typeof window.late]; document.body.appendChild(e); r.push(window.late === e, late === e); e.remove(); r.push(typeof window.late); return r.join(); });
t('assign', function () { window.d2 = 5; return [window.d2, typeof document.getElementById('d2')].join(); });
t('descriptor', function () { var x = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Object.getPrototypeOf(window)), 'd'); return x ? [x.writable, x.enumerable, x.configurable].join() : String(x); });
t('loop', function () { var n = 0; for (var i = 0; i < 20000; i++) if (typeof zzz === 'undefined') n++; return n; });
t('renamed', function () { var e = document.createElement('i'); e.id = 'before'; document.body.appendChild(e); var r = [typeof window.before]; e.setAttribute('id', 'after'); r.push(typeof window.before, window.after === e); e.remove(); r.push(typeof window.after); return r.join(); });
t('held', function () { var box = document.createElement('div'); box.innerHTML = '<b id="inner"></b>'; var r = [typeof window.inner]; document.body.appendChild(box); r.push(window.inner === box.firstChild); box.remove(); r.push(typeof window.inner); return r.join(); });
t('template', function () { var box = document.createElement('div'); box.innerHTML = '<template><i id="tpl"></i></template>'; document.body.appendChild(box); var r = [typeof window.tpl, document.getElementById('tpl')]; box.remove(); return r.join(); });
t('duplicates', function () { var r = [document.getElementById('two').textContent]; var n = document.createElement('p'); n.id = 'two'; n.textContent = '0'; document.body.insertBefore(n, document.body.firstChild); r.push(document.getElementById('two').textContent); var m = document.createElement('b'); m.id = 'two'; m.textContent = '3'; document.body.appendChild(m); r.push(document.getElementById('two').textContent); m.remove(); n.remove(); r.push(document.getElementById('two').textContent); return r.join(); });
)PAGE"
    "</script></body></html>\n";

// The window line has "d" in window but neither as an own property nor among the keys, and the
// descriptor line finds it two prototypes up, writable and configurable but not enumerable. That
// is why assigning window.d2 gives 5 while the element can still be looked up. In late, renamed
// and held, the answer follows the tree: an id counts once its element is attached, even inside an
// attached parent, and stops when it is detached or renamed. Template content does not count.
// Duplicates reads 1, then 0 after an earlier element is inserted, still 0 after a later one, and
// 1 once both are gone.
const char* const kNamedExpected = R"LINES(window: true,true,true,object,false,-1
shadowed: object,true,function,function,function,1,true
missing: ReferenceError undefined false
late: undefined,true,true,undefined
assign: 5,object
descriptor: true,false,true
loop: 20000
renamed: object,undefined,true,undefined
held: undefined,true,undefined
template: undefined,
duplicates: 1,0,0,1
)LINES";

// The window's name and the nodes' base address, with elements whose ids are those names (the lines headless
// Chromium gives).
const char* const kNamePage = R"PAGE(<!DOCTYPE html><html><body><p id="name"></p><p id="baseURI"></p><script>
function t(label, f) { var r; try { r = String(f()); } catch (e) { r = 'throw ' + e.name; } console.log(label + ': ' + r); }
t('name', function () { var r = [typeof window.name, JSON.stringify(name)]; window.name = 42; r.push(JSON.stringify(window.name), name === '42'); window.name = ''; return r.join(); });
t('baseURI', function () { var d = document.implementation.createHTMLDocument('x'); return [typeof document.baseURI, document.baseURI === document.URL, document.body.baseURI === document.URL, document.createTextNode('t').baseURI === document.URL, document.createComment('c').baseURI === document.URL, d.body.baseURI, d.baseURI].join(); });
</script></body></html>
)PAGE";

// Assigning the number 42 to the window's name reads back as the string "42", even though a
// paragraph has that id. The nodes of the page share the page's address, also the text and comment
// nodes that were never attached, while the document made by script and its body answer
// about:blank.
const char* const kNameExpected = R"LINES(name: string,"","42",true
baseURI: string,true,true,true,true,about:blank,about:blank
)LINES";

// List boxes: an option selected by a script deselects the others of a single-choice list; the index, the value,
// the options and the selected options follow (the lines headless Chromium gives).
const char* const kSelectPage = R"PAGE(<!DOCTYPE html><html><body>
<select id=s><option>a</option><option selected>b</option><optgroup><option value=cv>c</option></optgroup></select>
<select id=m multiple><option selected>x</option><option>y</option><option selected>z</option></select>
<select id=d><option disabled>p</option><option>q</option></select>
<select id=z size=3><option>u</option><option>v</option></select>
<select id=e></select>
<script>
const s = document.getElementById('s'), m = document.getElementById('m');
const st = (x) => [x.selectedIndex, x.value, [...x.querySelectorAll('option')].map(o => o.selected ? 1 : 0).join(''), x.selectedOptions.length].join(' | ');
const line = (t) => console.log(t + ': ' + st(s));
line('start');
s.querySelectorAll('option')[2].selected = true; line('c selected');
s.querySelectorAll('option')[0].selected = true; line('a selected');
s.querySelectorAll('option')[0].selected = false; line('a unselected');
s.selectedIndex = 1; line('index 1');
s.value = 'cv'; line('value cv');
s.selectedIndex = -1; line('index -1');
s.value = 'b'; line('value b');
s.value = 'nope'; line('value nope');
s.options[0].selected = true; line('options[0]');
const n = document.createElement('option'); n.textContent = 'n'; s.appendChild(n); line('appended');
console.log('lists: ' + [s.options.length, s.length, s.options[2].value, s.item(1).text, s.type, m.type, s.options instanceof HTMLCollection, s.options === s.options, s.options[1].index].join());
console.log('multiple: ' + st(m));
m.options[1].selected = true; console.log('multiple y: ' + st(m));
m.selectedIndex = 2; console.log('multiple index 2: ' + st(m));
m.value = 'y'; console.log('multiple value y: ' + st(m));
for (const id of ['d', 'z', 'e']) console.log(id + ': ' + st(document.getElementById(id)));
const w = document.createElement('select'); w.innerHTML = '<option>1</option><option selected>2</option><option selected>3</option>';
console.log('detached: ' + st(w));
</script></body></html>
)PAGE";

// The fields are the index, the value, one digit per option and the number of selected options. A
// drop-down falls back to its first enabled option: unselecting "a" leaves index 0, and list d
// starts at 1 because its first option is disabled. A list with size=3 has no such fallback and
// starts at -1, and so does a drop-down after an index of -1 or an unknown value. With several
// selected, the index is the first of them, so 101 gives 0. The detached list marks two options in
// its markup and the last wins, giving 001.
const char* const kSelectExpected = R"LINES(start: 1 | b | 010 | 1
c selected: 2 | cv | 001 | 1
a selected: 0 | a | 100 | 1
a unselected: 0 | a | 100 | 1
index 1: 1 | b | 010 | 1
value cv: 2 | cv | 001 | 1
index -1: -1 |  | 000 | 0
value b: 1 | b | 010 | 1
value nope: -1 |  | 000 | 0
options[0]: 0 | a | 100 | 1
appended: 0 | a | 1000 | 1
lists: 4,4,cv,b,select-one,select-multiple,true,true,1
multiple: 0 | x | 101 | 2
multiple y: 0 | x | 111 | 3
multiple index 2: 2 | z | 001 | 1
multiple value y: 1 | y | 010 | 1
d: 1 | q | 01 | 1
z: -1 |  | 00 | 0
e: -1 |  |  | 0
detached: 2 | 3 | 001 | 1
)LINES";

// Several elements of one id: the window answers them as an HTMLCollection, one element when one is left (the lines
// headless Chromium gives).
const char* const kSeveralPage = R"PAGE(<!DOCTYPE html><html><body><p id="dup">1</p><div><b id="dup">2</b></div><i id="one">x</i><script>
function t(label, f) { var r; try { r = String(f()); } catch (e) { r = 'throw ' + e.name; } console.log(label + ': ' + r); }
t('several', function () { return [dup instanceof HTMLCollection, dup.length, dup[0].textContent, dup.item(1).tagName, window.dup.length, typeof dup.namedItem, one.tagName, Object.prototype.toString.call(dup)].join(); });
t('one left', function () { document.querySelector('b').remove(); return [dup instanceof HTMLCollection, dup.tagName, dup.textContent].join(); });
t('again', function () { var n = document.createElement('span'); n.id = 'one'; document.body.appendChild(n); return [one.length, one[1].tagName, 'one' in window].join(); });
</script></body></html>
)PAGE";

// The collection is in tree order and reaches into nested elements, so item 1 is the b inside the
// div. With that b removed, the same name answers the paragraph itself. The last line goes the
// other way: "one" was a single element until a span with the same id was appended.
const char* const kSeveralExpected = R"LINES(several: true,2,1,B,2,function,I,[object HTMLCollection]
one left: false,P,1
again: 2,SPAN,true
)LINES";

// The collection of several elements of one id is one live object: the same on each read, following appends,
// removals and id changes, until one element is left (the lines headless Chromium gives).
const char* const kLiveSeveralPage = R"PAGE(<!DOCTYPE html><html><body><div id="dup">one</div><p id="dup">two</p><div id="solo"></div><script>
var first = window.dup;
console.log('kind: ' + Object.prototype.toString.call(first) + ' ' + first.length + ' ' + (window.dup === first) + ' ' + (dup === first));
var third = document.createElement('span'); third.id = 'dup'; document.body.appendChild(third);
console.log('after append: ' + first.length + ' ' + first[2].tagName + ' ' + (window.dup === first));
first[0].remove(); third.id = 'other';
console.log('after removals: ' + first.length + ' ' + first[0].tagName + ' ' + (window.dup === first ? 'same' : window.dup.tagName));
var again = document.createElement('b'); again.id = 'dup'; document.body.appendChild(again);
console.log('back to two: ' + (window.dup === first) + ' ' + window.dup.length + ' ' + first.namedItem('dup').tagName);
console.log('solo: ' + solo.tagName);
console.log('done');
</script></body></html>
)PAGE";

// The length goes 2, 3, 1, 2 on the one object held in "first". With one element left, the window
// answers that paragraph, but "first" is still live and has length 1. When a second element
// appears the window must answer "first" again and not a new collection, so the object has to
// outlast the time with a single element. These statements have no try around them, so "done"
// shows that the script reached its end.
const char* const kLiveSeveralExpected = R"LINES(kind: [object HTMLCollection] 2 true true
after append: 3 SPAN true
after removals: 1 P P
back to two: true 2 P
solo: DIV
done
)LINES";

// Fixture that runs compiler and viewer as separate processes and reads the answers from a log
// file. The name given to run() is the stem of its four files (.html, .tov, .log and .png), so
// calls that share a directory need different names or they overwrite each other.
class HeadlessElements : public toolprocess::ToolDir {
protected:
    // The page's script log lines after two frames.
    std::string run(const std::string& name, const char* page) {
        write(name + ".html", page);
        // Arguments go as a list, with the output named before the input. The .tov file written
        // here is the one the next step opens, so both steps must build its name in the same way.
        auto compiled = tool(kTfbs, {"-o", name + ".tov", name + ".html"});
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // string. A failed compile is therefore recorded with the tool's error output and run()
        // goes on, so one broken page can report several failures: this one, the next step's and
        // the comparison in the test.
        EXPECT_EQ(compiled.status, 0) << compiled.err;
        // The log file is what the tests compare; the picture, named last, is not looked at here.
        // The frame count is fixed at two for all the pages of this fixture, and their scripts do
        // their work while the page loads, so no case waits for a later frame.
        auto r = tool(kTwheadless,
                      {"--no-text", "--page", name + ".tov", "--log", name + ".log", "--frames", "2", name + ".png"});
        // Checked before the log is read, so that a run that ended badly is reported with its own
        // error output beside the text difference that follows from it.
        EXPECT_EQ(r.status, 0) << r.err;
        // The tools were given bare file names, while this reads from the test process itself, so
        // the directory is put in front. The log is complete by now, as the exit status was
        // already available above.
        return toolprocess::scriptLines(cwd / (name + ".log"));
    }
};

// Besides the table of members, the page checks radios that get their group from a script. In
// markupRadios the second radio is given the name "m" and checked, which clears the first; a click
// on the first then reverses it, giving false,true,true,false,1.
TEST_F(HeadlessElements, ReflectedAttributesAndScriptGroupedRadiosAnswerAsInChromium) {
    // The states line follows the switch from attribute to member. The input reads "a" from its
    // attribute, then "b" once a script sets the value, and a later attribute "c" changes the
    // default value alone. The checkbox does the same: after a script clears it, setting the
    // attribute again leaves checked false and defaultChecked true.
    EXPECT_EQ(run("reflect", kPage), kExpected);
}

// Covers the br from both sides: found by queries on the document and the paragraph, and asked
// itself through matches() and closest(). A change in how breaks are kept in the tree can break
// one side and leave the other working.
TEST_F(HeadlessElements, ALineBreakIsFoundAndMatchedByTheSelectorsMembersAsInChromium) {
    // A malformed selector must give a SyntaxError and a text node as receiver a TypeError, so
    // neither may end as a plain false.
    EXPECT_EQ(run("linebreak", kLineBreakPage), kLineBreakExpected);
}

// The page puts ids such as location, setTimeout and toString on elements, and each of these names
// must still answer what the window or its prototypes hold. The variable g is declared before the
// element of that id is parsed and stays 1.
TEST_F(HeadlessElements, TheWindowAnswersItsDocumentsElementsByIdAfterItsOwnNamesAsInChromium) {
    // The loop case reads an unknown name 20000 times and counts how often it is undefined. Its
    // line must be exactly 20000, so an answer that changed after many reads would show.
    EXPECT_EQ(run("named", kNamedPage), kNamedExpected);
}

// Kept apart from the shadowing test above because these two names need more than an identity
// check: one converts what is assigned to it, and the other differs between the page's document
// and one made by a script.
TEST_F(HeadlessElements, TheWindowsNameAndTheNodesBaseAddressAnswerAsInChromium) {
    EXPECT_EQ(run("name", kNamePage), kNameExpected);
}

// The steps on the first list build on each other, each starting from the selection the previous
// one left, so inserting or moving a step changes the lines after it. The appended option, for
// example, adds a fourth digit to 100 and gives 1000 without moving the selection.
TEST_F(HeadlessElements, ListBoxSelectionIndexAndValueAnswerAsInChromium) {
    // The lists line also fixes identity: reading options twice must give the same object. Its
    // length of 4 includes the option inside the optgroup, so groups are looked through and not
    // counted.
    EXPECT_EQ(run("select", kSelectPage), kSelectExpected);
}

// Checks the kind of answer for a given number of elements: a collection for two, the element
// itself for one. The collection must also be a real HTMLCollection with item() and namedItem(),
// not an array.
TEST_F(HeadlessElements, SeveralElementsOfOneIdAnswerTheWindowAsACollectionAsInChromium) {
    EXPECT_EQ(run("several", kSeveralPage), kSeveralExpected);
}

// Differs from the previous test in holding on to the first answer across changes. A collection
// built anew on each read would satisfy that test but fail the identity checks here.
TEST_F(HeadlessElements, SeveralElementsOfOneIdAreOneLiveCollectionAsInChromium) {
    // Both ways out of the collection are used before the second count: the div is removed from
    // the tree and the span is given another id. From three elements that leaves the paragraph
    // alone.
    EXPECT_EQ(run("live-several", kLiveSeveralPage), kLiveSeveralExpected);
}

} // namespace
