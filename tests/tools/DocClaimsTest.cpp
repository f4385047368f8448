// What docs/scripting.md says of a page's script surface, checked in a page run by the headless host: the
// differences from browsers it lists answer as it says, and the members it says behave as in browsers answer as
// headless Chromium 156 does for the same page (those lines were taken from it).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ToolProcess.h"

namespace {

// Each test runs one page script through the compiler and the headless host, then compares
// everything the script logged with one fixed text. A script is a list of small probes, and the
// t() helper in kHead turns each into a line of its name and its result or the error it threw.
// DocClaims::run joins kHead and the script into a page, compiles it, plays a few frames and
// returns the log lines. Scripts and expected texts come in pairs whose order matters: lines stand
// in the order they were logged, so those from timers and promises come after those the script
// writes directly.
const std::string kTfbs = TW_TFBS_PATH;
const std::string kTwheadless = TW_TWHEADLESS_PATH;

// The start of each page, with the script element left open for run() to fill and close. The
// probes depend on this markup: without a doctype compatMode is BackCompat, d has two element
// children, and p.childNodes[1] is the br. t() catches what a probe throws, so one failing probe
// still gives a line and the next ones run; DOMException is marked because its name alone would
// not tell it from a plain error. All probes of a page share d and p, so what one leaves in them
// is seen by the later ones.
const char* const kHead =
    R"PAGE(<html><head></head><body><div id="d">x<span class="a">s</span><p id="p">a<br>b<span style="display:none">h</span></p></div><form id="f"></form><canvas id="c"></canvas><script>
function t(name, f) { var r; try { r = String(f()); } catch (e) { r = 'throw ' + e.name + (e instanceof DOMException ? ' (DOMException)' : ''); } console.log(name + ': ' + r); }
var d = document.getElementById('d'), p = document.getElementById('p');
)PAGE";

// The differences from browsers, as the document gives them.
const char* const kDifferences = R"PAGE(
t('identity', function () { return [d.childNodes === d.childNodes, d.style === d.style, d.dataset === d.dataset, d.classList === d.classList].join(); });
t('live', function () { var c = d.children; d.appendChild(document.createElement('b')); var n = c.length; d.lastChild.remove(); return n; });
t('innerText', function () { return [p.innerText === p.textContent, JSON.stringify(p.innerText)].join(); });
t('styleAttribute', function () { var e = document.createElement('i'); e.style.margin = '3px 4px'; return e.getAttribute('style') + ' | ' + e.style.cssText; });
t('clickTrusted', function () { var r; d.addEventListener('click', function (e) { r = e.isTrusted; }); d.click(); return r; });
t('absent', function () { return [typeof WeakRef, typeof FinalizationRegistry, typeof crypto.subtle, typeof TextEncoderStream, typeof TextDecoderStream, typeof new Blob(['a']).stream, typeof URL.createObjectURL].join(); });
t('iframe', function () { var f = document.createElement('iframe'), n = 0; f.onload = function () { n++; }; var before = String(f.contentDocument); document.body.appendChild(f); var r = [before, n, f.contentDocument.URL].join(); f.remove(); return r; });
t('responseBody', function () { return String(new Response('x').body); });
t('formDataOfAForm', function () { new FormData(document.getElementById('f')); });
t('canvasFont', function () { var x = document.getElementById('c').getContext('2d'); x.font = '20px serif'; return String(x.font); });
t('computed', function () { var e = document.createElement('i'); e.style.setProperty('letter-spacing', '2px'); document.body.appendChild(e); var s = getComputedStyle(e); var r = [s.getPropertyValue('letter-spacing'), JSON.stringify(s.getPropertyValue('text-transform')), s.length, s[0]]; e.remove(); return r.join(); });
t('postMessageText', function () { var got = []; window.addEventListener('message', function h(e) { got.push(typeof e.data + ':' + e.data); window.removeEventListener('message', h); }); window.postMessage('hi', '*'); return got.length + ' ' + got.join(); });
t('documentNames', function () { return [document.compatMode, document.characterSet, document.charset, document.inputEncoding, document.contentType, document.URL === document.documentURI].join(); });
var seen = [];
setTimeout(function () { seen.push('a' + arguments.length); }, 0, 7);
setTimeout(function () { seen.push('b'); Promise.resolve().then(function () { seen.push('job'); }); }, 0);
setTimeout(function () { seen.push('c'); }, 0);
setTimeout('seen.push("text")', 0);
setTimeout(function () { seen.push('negative'); }, -1);
setTimeout(function () { seen.push('nan'); }, NaN);
requestAnimationFrame(function () { seen.push('frame' + arguments.length); });
setTimeout(function () { console.log('timers: ' + seen.join()); }, 40);
)PAGE";

// Some lines need working out. live: d has two element children and the list taken before the
// append counts the third. innerText: the hidden h is included and the br adds no line break.
// computed: length and s[0] are undefined, which join() writes as nothing, hence the two last
// commas. postMessageText: the count is already 1 right after the call, so the listener ran inside
// it. timers: a0 shows that the extra argument 7 is not passed on, job comes before c because
// promise jobs run between two timers, and the timer with delay -1 has not run by 40 ms although
// the NaN one has.
const char* const kDifferencesExpected = R"LINES(identity: true,true,true,true
live: 3
innerText: true,"abh"
styleAttribute: margin-top: 3px; margin-bottom: 3px; margin-right: 4px; margin-left: 4px; | margin: 3px 4px;
clickTrusted: true
absent: undefined,undefined,undefined,undefined,undefined,undefined,undefined
iframe: null,0,about:blank
responseBody: null
formDataOfAForm: throw TypeError
canvasFont: undefined
computed: 2px,"",,
postMessageText: 1 string:hi
documentNames: BackCompat,UTF-8,UTF-8,UTF-8,text/html,true
timers: frame0,a0,b,job,c,text,nan
)LINES";

// Members the document says answer as in browsers.
const char* const kAsInBrowsers = R"PAGE(
t('textContentWrite', function () { var e = document.createElement('p'); e.appendChild(document.createTextNode('a')); var c = e.firstChild; e.textContent = 'b'; var r = [e.firstChild === c, c.data, e.firstChild.data]; e.textContent = ''; r.push(e.childNodes.length); return r.join(); });
t('setPropertyOneArgument', function () { document.createElement('i').style.setProperty('color'); });
t('setPropertyNoArgument', function () { document.createElement('i').style.setProperty(); });
t('setPropertyPriority', function () { var e = document.createElement('i'); e.style.setProperty('color', 'red', 'nope'); e.style.setProperty('width', '5px', 'important'); e.style.setProperty('height', '2px'); e.style.setProperty('height', ''); return [e.style.color === '', e.style.getPropertyPriority('width'), e.style.cssText].join('|'); });
t('requestMethods', function () { return ['get', 'post', 'put', 'delete', 'head', 'options', 'patch', 'Connect2'].map(function (m) { return new Request('http://a.test/', {method: m}).method; }).join(); });
t('adjacentWithoutParent', function () { document.createElement('i').insertAdjacentHTML('afterend', 'x'); });
t('adjacentBadPosition', function () { d.insertAdjacentHTML('middle', 'x'); });
t('abortSignals', function () { var c = new AbortController(); var s = AbortSignal.any([c.signal]); c.abort(); return [s.aborted, s.reason.name, AbortSignal.abort().reason.name].join(); });
t('throwIfAborted', function () { AbortSignal.abort().throwIfAborted(); });
t('listenerOptions', function () { var c = new AbortController(), n = 0, e = document.createElement('i'), f = function () { n++; }; e.addEventListener('x', f, {signal: c.signal}); e.addEventListener('x', f, {signal: c.signal}); e.dispatchEvent(new Event('x')); c.abort(); e.dispatchEvent(new Event('x')); e.addEventListener('x', function () { n += 10; }, {signal: AbortSignal.abort()}); e.addEventListener('y', function () { n += 100; }, {once: true}); e.dispatchEvent(new Event('x')); e.dispatchEvent(new Event('y')); e.dispatchEvent(new Event('y')); e.addEventListener('z', function (ev) { ev.preventDefault(); }, {passive: true}); var z = new Event('z', {cancelable: true}); return [n, e.dispatchEvent(z), z.defaultPrevented].join(); });
t('listenerBadSignal', function () { d.addEventListener('x', function () {}, {signal: 5}); });
t('dispatchNoEvent', function () { d.dispatchEvent('x'); });
t('nullListener', function () { d.addEventListener('x', null); return 'added nothing'; });
t('contains', function () { return [d.contains(null), d.contains(d), d.contains(p.firstChild), p.contains(d)].join(); });
t('containsNoNode', function () { d.contains({}); });
t('connected', function () { return [document.isConnected, d.isConnected, document.createElement('i').isConnected].join(); });
t('nodeValueOfAnElement', function () { var e = document.createElement('i'); e.textContent = 'x'; e.nodeValue = 'zz'; return [e.nodeValue, e.textContent].join(); });
t('headers', function () { var h = new Headers([['Set-Cookie', 'a=1'], ['set-cookie', 'b=2'], ['X', '1'], ['x', '2']]); var names = []; h.forEach(function (v, n) { names.push(n); }); return [h.get('x'), h.getSetCookie().join('|'), h.get('set-cookie'), names.join('|')].join(' / '); });
t('keyboardEvent', function () { var k = new KeyboardEvent('keydown', {key: 'a', code: 'KeyA'}); return [k.key, k.code, k.keyCode, k instanceof UIEvent].join(); });
t('timeoutSignal', function () { var s = AbortSignal.timeout(10); s.onabort = function () { console.log('timeoutSignal: ' + s.reason.name + ' ' + (s.reason instanceof DOMException)); }; return s.aborted; });
t('clickInItsOwnClick', function () { var n = 0, b = document.createElement('button'); document.body.appendChild(b); b.addEventListener('click', function () { n++; b.click(); }); b.click(); b.remove(); return n; });
t('initEventDuringDispatch', function () { var r, e = new Event('a'); d.addEventListener('a', function (ev) { ev.initEvent('zz', true, true); r = [ev.type, ev.bubbles].join(); }); d.dispatchEvent(e); return r; });
t('br', function () { var b = p.childNodes[1]; return [b instanceof HTMLBRElement, b.matches('*'), b.matches('br'), b.matches('p > br'), b.children.length, p.querySelectorAll('br').length, p.getElementsByTagName('br').length].join(); });
t('anchorParts', function () { var a = document.createElement('a'); var r = [JSON.stringify(a.href), a.protocol]; a.href = 'http://u:p@ex.test:81/p?q#h'; r.push(a.username, a.password, a.host, a.port, a.pathname, a.search, a.hash, a.origin); a.port = '82'; r.push(a.getAttribute('href')); var b = document.createElement('a'); b.pathname = '/x'; r.push(b.hasAttribute('href')); return r.join(); });
)PAGE";

// listenerOptions gives 101: the same listener added twice runs once (1), the abort removes it,
// the one added with an aborted signal never runs (no 10), and the once listener counts a single
// time (100). The passive listener's preventDefault has no effect, so dispatchEvent returns true.
// requestMethods: the first six names are put in capitals, while patch and Connect2 keep their
// case. headers: the x values are joined, but set-cookie is visited once for each value.
// timeoutSignal appears twice: false at once from t(), then the abort line at the end, when its 10
// ms timer fires.
const char* const kAsInBrowsersExpected = R"LINES(textContentWrite: false,a,b,0
setPropertyOneArgument: throw TypeError
setPropertyNoArgument: throw TypeError
setPropertyPriority: true|important|width: 5px !important;
requestMethods: GET,POST,PUT,DELETE,HEAD,OPTIONS,patch,Connect2
adjacentWithoutParent: throw NoModificationAllowedError (DOMException)
adjacentBadPosition: throw SyntaxError (DOMException)
abortSignals: true,AbortError,AbortError
throwIfAborted: throw AbortError (DOMException)
listenerOptions: 101,true,false
listenerBadSignal: throw TypeError
dispatchNoEvent: throw TypeError
nullListener: added nothing
contains: false,true,true,false
containsNoNode: throw TypeError
connected: true,true,false
nodeValueOfAnElement: ,x
headers: 1, 2 / a=1|b=2 / a=1, b=2 / set-cookie|set-cookie|x
keyboardEvent: a,KeyA,0,true
timeoutSignal: false
clickInItsOwnClick: 1
initEventDuringDispatch: a,false
br: true,true,true,true,0,1,1
anchorParts: "",:,u,p,ex.test:81,81,/p,?q,#h,http://ex.test:81,http://u:p@ex.test:82/p?q#h,false
timeoutSignal: TimeoutError true
)LINES";

// What docs/css.md says of env(), @supports, class names and computed styles of pseudo-elements.
const char* const kStyles = R"PAGE(
var st = document.createElement('style');
st.textContent = '#e1 { width: env(keyboard-inset-height, 20px); height: env(safe-area-inset-top) } @supports (display: grid) { #s1 { width: 7px } } @supports (display: flex) { #s2 { width: 7px } } @supports selector(a > b) { #s3 { width: 7px } } @supports (gap: 4px) { #s4 { width: 7px } } @supports (--x: 1) { #s5 { width: 7px } } @supports selector(a:nonsense) { #s6 { width: 7px } } .c\\"d { color: rgb(1, 2, 3) } .x { height: 3px }';
document.head.appendChild(st);
['e1', 's1', 's2', 's3', 's4', 's5', 's6'].forEach(function (id) { var e = document.createElement('div'); e.id = id; document.body.appendChild(e); });
function cs(id, name) { return getComputedStyle(document.getElementById(id)).getPropertyValue(name); }
t('env', function () { return [cs('e1', 'width'), cs('e1', 'height')].join(); });
t('envInline', function () { var e = document.createElement('i'); e.style.width = 'env(keyboard-inset-height, 20px)'; return e.style.width; });
t('supports', function () { return ['s1', 's2', 's3', 's4', 's5', 's6'].map(function (id) { return cs(id, 'width') === '7px'; }).join(); });
t('quotedClass', function () { var e = document.createElement('div'); e.setAttribute('class', 'a"b c"d x'); document.body.appendChild(e); var s = getComputedStyle(e); return [s.color, s.height].join(); });
t('pseudoElement', function () { return getComputedStyle(d, '::before').width === getComputedStyle(d).width; });
)PAGE";

// env: keyboard-inset-height takes its fallback of 20px, while safe-area-inset-top has a value of
// its own, 0px. envInline: the inline style gives back the text as written, since env() is only
// replaced in the computed style. supports: the two false answers are for grid and the unknown
// pseudo-class. quotedClass: the rule with the escaped quote does not match, so the colour stays
// black instead of rgb(1, 2, 3), yet the class x after it still gives 3px. pseudoElement: asking
// for ::before gives the same width as the element itself.
const char* const kStylesExpected = R"LINES(env: 20px,0px
envInline: env(keyboard-inset-height, 20px)
supports: false,true,true,true,true,false
quotedClass: rgb(0, 0, 0),3px
pseudoElement: true
)LINES";

// What docs/scripting.md's console table says each member writes.
const char* const kConsole = R"PAGE(
console.count(); console.count('a'); console.count('a'); console.countReset('a'); console.count('a');
console.time('t'); console.timeLog('t', 'x', 1); console.timeEnd('t'); console.timeEnd('t'); console.timeLog('none');
console.dir({a: [1, 'b']}); console.dir(function f() {}); console.dir(undefined); var o = {}; o.o = o; console.dir(o);
console.group('g'); console.log('in'); console.groupEnd(); console.log('out');
console.table([{a: 1, b: 'x'}, {a: 2}]);
var detached = console.log; detached('detached', 2);
)PAGE";

// The script logs directly, without t(), so an uncaught error would cut off all the lines after
// it. The times are compared as exactly 0 ms, so the clock behind console.time must not visibly
// advance while the script runs. The first timeEnd removes t, which is why the second reports it
// missing. An object that contains itself is written as [object Object] instead of JSON. Table
// columns are padded to their widest cell: 'x' with its quotes makes column b three wide, and the
// missing b of the second row stays blank.
const char* const kConsoleExpected = R"LINES(default: 1
a: 1
a: 2
a: 1
t: 0 ms x 1
t: 0 ms
Timer 't' does not exist
Timer 'none' does not exist
{"a":[1,"b"]}
function f() {}
undefined
[object Object]
g
  in
out
| (index) | a | b   |
|---------|---|-----|
| 0       | 1 | 'x' |
| 1       | 2 |     |
detached 2
)LINES";

// What docs/elements.md says of the media elements (with the media library beside the engine) and the canvas.
const char* const kElements = R"PAGE(
document.body.insertAdjacentHTML('beforeend', '<video id="v" width="320" autoplay="false" style="height:10px"></video><audio id="a" loop></audio>');
var v = document.getElementById('v'), a = document.getElementById('a'), c = document.getElementById('c');
t('otherAttributes', function () { return JSON.stringify(v.style.width) + ' ' + v.offsetWidth; });
t('flagFalse', function () { return v.autoPlay; });
t('bareFlag', function () { return a.loop; });
t('autoPlayOnAudio', function () { return 'autoPlay' in a; });
t('missingMembers', function () { return [typeof v.error, typeof v.defaultPlaybackRate, typeof v.preservesPitch, typeof v.played, typeof v.textTracks, typeof v.preload].join(); });
t('volume', function () { v.volume = 0.555; return v.volume; });
t('volumeOutside', function () { v.volume = 1.5; });
t('rateZero', function () { v.playbackRate = 0; });
t('canPlayType', function () { return [v.canPlayType('video/webm; codecs="vp8, vorbis"'), v.canPlayType('video/mp4'), v.canPlayType('audio/flac'), JSON.stringify(v.canPlayType('text/plain'))].join(); });
t('durationBefore', function () { return v.duration; });
t('contexts', function () { var x = c.getContext('2d'); return [x === c.getContext('2d'), String(c.getContext('webgl')), String(c.getContext('2D'))].join(); });
t('fillStyle', function () { var x = c.getContext('2d'); x.fillStyle = 'red'; return x.fillStyle; });
v.play().then(function () { console.log('play: resolved'); }, function (e) { console.log('play: ' + e.name); });
)PAGE";

// otherAttributes: the width attribute sets the layout width to 320 but does not show in
// style.width. flagFalse: autoplay="false" reads as false, whereas the bare loop attribute reads
// as true. fillStyle: red comes back with six decimals and an alpha on the 0 to 255 scale, so
// opaque is 255. play is last because its promise callback runs only after the script has ended;
// the video has no source, and the promise is rejected.
const char* const kElementsExpected = R"LINES(otherAttributes: "" 320
flagFalse: false
bareFlag: true
autoPlayOnAudio: false
missingMembers: undefined,undefined,undefined,undefined,undefined,undefined
volume: 0.555
volumeOutside: throw IndexSizeError (DOMException)
rateZero: throw NotSupportedError (DOMException)
canPlayType: probably,maybe,probably,""
durationBefore: 0
contexts: true,null,null
fillStyle: rgba(255.000000,0.000000,0.000000,255.000000)
play: NotSupportedError
)LINES";

// The base class supplies write(), tool() and the folder cwd. The name given to run() is the stem
// of the page, the compiled page, the log and the picture, so a second call with the same name in
// one test would reuse those files.
class DocClaims : public toolprocess::ToolDir {
protected:
    // The page's script log lines over six frames (a tenth of a second of page time: its timers run).
    std::string run(const std::string& name, const std::string& script) {
        // This closes the script element that kHead left open. A probe must therefore not contain
        // a literal closing script tag, even inside a JavaScript string, because the HTML parser
        // would end the script there.
        write(name + ".html", std::string(kHead) + script + "</script></body></html>\n");
        auto compiled = tool(kTfbs, {"-o", name + ".tov", name + ".html"});
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns a string. After a failed compile the run goes on, so further failures may
        // follow; the compiler's own message here is the one to read first.
        EXPECT_EQ(compiled.status, 0) << compiled.err;
        // Six frames in a tenth of a second are about 16.7 ms each. They must outlast the latest
        // timer of the scripts, the 40 ms one that logs the timers line: two frames, about 33 ms,
        // would end before it. The picture is named as the output, but no test here reads it.
        auto r = tool(kTwheadless,
                      {"--no-text", "--page", name + ".tov", "--log", name + ".log", "--frames", "6", name + ".png"});
        EXPECT_EQ(r.status, 0) << r.err;
        // The text returned must end with a line break after its last line and keep leading
        // spaces, as the expected texts do; the console group test depends on its two-space
        // indent.
        return toolprocess::scriptLines(cwd / (name + ".log"));
    }
};

TEST_F(DocClaims, TheListedDifferencesFromBrowsersAnswerAsTheDocumentSays) {
    // The whole log is compared as one string, so a missing, extra or reordered line fails just as
    // a wrong value does.
    EXPECT_EQ(run("differences", kDifferences), kDifferencesExpected);
}

// No browser is started here: the answers are compared with the recorded lines, so the test also
// runs where Chromium is not installed.
TEST_F(DocClaims, MembersDocumentedAsInBrowsersAnswerAsInChromium) {
    EXPECT_EQ(run("browsers", kAsInBrowsers), kAsInBrowsersExpected);
}

// The page adds its style sheet by script and reads computed styles in the same run, so this also
// checks that a sheet added late takes effect before the next frame.
TEST_F(DocClaims, StyleStatementsAnswerAsTheDocumentSays) {
    EXPECT_EQ(run("styles", kStyles), kStylesExpected);
}

TEST_F(DocClaims, ConsoleMembersWriteTheLinesTheDocumentGives) {
    EXPECT_EQ(run("console", kConsole), kConsoleExpected);
}

// The canPlayType answers depend on the media library being found, so this test can fail from the
// setup of the build alone.
TEST_F(DocClaims, MediaAndCanvasStatementsOfTheElementsGuideHold) {
    EXPECT_EQ(run("elements", kElements), kElementsExpected);
}

} // namespace
