// Events as authors expect them, through the headless host with replayed input: one event object from its target
// through the ancestors, the document and the window (capture on the way down), listener options, events made by
// scripts, the window's handler properties, the focus a click gives, keys in fields and the order of timers. The
// expected lines are what Chromium logs for the same page and input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolProcess.h"

namespace {

const std::string kTfbs = TW_TFBS_PATH;
const std::string kTwheadless = TW_TWHEADLESS_PATH;

// The page's helper: a short name for a target.
const char* const kNameOf = "<script>function nameOf(e) { return e === window ? 'window' : e === document ? "
                            "'document' : e ? (e.id || 'body') : 'null'; }</script>";

class HeadlessEventPath : public toolprocess::ToolDir {
protected:
    // The page's console lines after the events, in order.
    std::vector<std::string> run(const std::string& body, const std::string& events, const char* size = "300x200",
                                 bool text = false) {
        write("page.html", std::string("<html><body style=\"margin:0\">") + kNameOf + body + "</body></html>");
        auto c = tool(kTfbs, {"-o", "page.tov", "page.html"});
        EXPECT_EQ(c.status, 0) << c.err;
        write("events.txt", events);
        std::vector<std::string> args = {"--writable", (root / "writable").string(), "--size", size};
        if (!text)
            args.push_back("--no-text");
        for (const char* a :
             {"--events", "events.txt", "--log", "page.log", "--times", "0,1", "--page", "page.tov", "out.png"})
            args.push_back(a);
        auto r = tool(kTwheadless, args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines;
        const std::string log = toolprocess::slurp(cwd / "page.log");
        size_t at = 0;
        while (at < log.size()) {
            size_t nl = log.find('\n', at);
            if (nl == std::string::npos)
                nl = log.size();
            const std::string line = log.substr(at, nl - at);
            if (line.rfind("[script] ", 0) == 0)
                lines.push_back(line.substr(9));
            at = nl + 1;
        }
        return lines;
    }
};

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

// Listeners at the target's parent, the document and the window log each level: the target stays, currentTarget
// is the level, the capture listener runs first, and the inner box's stopPropagation ends its "mouseover".
TEST_F(HeadlessEventPath, OneEventTravelsFromTheTargetToTheWindow) {
    const auto lines = run(R"(<div id="outer" style="width:200px;height:100px">
<div id="inner" style="width:100px;height:50px"></div><input id="f" style="width:100px;height:20px"></div>
<div id="plain" style="width:50px;height:50px"></div>
<script>
var outer = document.getElementById('outer'), inner = document.getElementById('inner');
var first = null;
['click', 'mouseover', 'focusin', 'focusout', 'keydown', 'dblclick'].forEach(function (t) {
  [outer, document, window].forEach(function (l) {
    l.addEventListener(t, function (e) {
      if (!first) first = e; else if (e.type === first.type && e !== first) console.log('a new object');
      console.log(t + ' ' + nameOf(l) + ' ' + nameOf(e.target) + ' ' + nameOf(e.currentTarget) + ' ' + e.eventPhase);
      if (l === window) first = null;
    });
  });
});
outer.addEventListener('click', function (e) { console.log('capture ' + nameOf(e.target) + ' ' + e.eventPhase); }, true);
inner.addEventListener('mouseover', function (e) { e.stopPropagation(); });
</script>)",
                           "0.1 move 20 20\n0.2 click 20 20\n0.3 click 20 20\n0.5 click 50 60\n0.6 key Enter\n"
                           "0.7 move 20 130\n0.8 click 20 130\n");
    const std::vector<std::string> expected = {
        "capture inner 1",
        "click outer inner outer 3",
        "click document inner document 3",
        "click window inner window 3",
        "capture inner 1",
        "click outer inner outer 3",
        "click document inner document 3",
        "click window inner window 3",
        "dblclick outer inner outer 3",
        "dblclick document inner document 3",
        "dblclick window inner window 3",
        "mouseover outer f outer 3",
        "mouseover document f document 3",
        "mouseover window f window 3",
        "focusin outer f outer 3",
        "focusin document f document 3",
        "focusin window f window 3",
        "capture f 1",
        "click outer f outer 3",
        "click document f document 3",
        "click window f window 3",
        "keydown outer f outer 3",
        "keydown document f document 3",
        "keydown window f window 3",
        // Enter ends the field's editing after the page heard the key: the field loses the focus.
        "focusout outer f outer 3",
        "focusout document f document 3",
        "focusout window f window 3",
        "mouseover document plain document 3",
        "mouseover window plain window 3",
        "click document plain document 3",
        "click window plain window 3",
    };
    EXPECT_EQ(joined(lines), joined(expected));
}

// A drag, and a field's "input" and "change", heard at the list: the target is the element the event is about.
TEST_F(HeadlessEventPath, DragAndChangeEventsBubbleWithTheirTarget) {
    const auto lines = run(R"(<div id="list" style="width:200px;height:150px">
<div id="item" draggable="true" style="width:100px;height:40px"></div>
<div id="zone" style="width:100px;height:40px"></div><input id="f" style="width:100px;height:20px"></div>
<script>
var list = document.getElementById('list');
['dragstart', 'drop', 'dragend', 'input', 'change'].forEach(function (t) {
  list.addEventListener(t, function (e) { console.log(t + ' ' + nameOf(e.target) + ' ' + nameOf(e.currentTarget)); });
});
document.addEventListener('change', function (e) { console.log('document change ' + nameOf(e.target)); });
</script>)",
                           "0.1 move 20 20\n0.1 down 20 20\n0.15 move 30 30\n0.2 move 30 60\n0.25 up 30 60\n"
                           "0.3 click 20 90\n0.4 commit abcd\n");
    const std::vector<std::string> expected = {
        "dragstart item list", "drop zone list", "dragend item list",
        "input f list",        "change f list",  "document change f",
    };
    EXPECT_EQ(joined(lines), joined(expected));
}

// addEventListener's options and the events scripts make: once runs once, a passive listener cannot prevent,
// removeEventListener matches capture, new Event bubbles only when asked, CustomEvent carries its detail, and
// dispatchEvent works on the document and the window and answers whether the default was prevented.
TEST_F(HeadlessEventPath, ListenerOptionsAndScriptEvents) {
    const auto lines = run(R"(<div id="a"><div id="b"></div></div><script>
var a = document.getElementById('a'), b = document.getElementById('b');
var n = 0;
a.addEventListener('x', function () { n++; }, {once: true});
a.dispatchEvent(new Event('x'));
a.dispatchEvent(new Event('x'));
console.log('once ' + n);
a.addEventListener('p', function (e) { e.preventDefault(); }, {passive: true});
var p = new Event('p', {cancelable: true});
console.log('passive ' + a.dispatchEvent(p) + ' ' + p.defaultPrevented);
a.addEventListener('c', function (e) { e.preventDefault(); });
var c = new Event('c', {cancelable: true});
console.log('prevented ' + a.dispatchEvent(c) + ' ' + c.defaultPrevented + ' ' + c.cancelable);
var log = [];
function f() { log.push('f'); }
a.addEventListener('y', f, true);
a.removeEventListener('y', f);
a.dispatchEvent(new Event('y'));
a.removeEventListener('y', f, {capture: true});
a.dispatchEvent(new Event('y'));
console.log('capture removal ' + log.join(','));
var heard = [];
a.addEventListener('up', function (e) { heard.push(nameOf(e.target) + ' ' + e.bubbles); });
b.dispatchEvent(new Event('up'));
b.dispatchEvent(new Event('up', {bubbles: true}));
b.dispatchEvent(new CustomEvent('up', {bubbles: true, detail: 7}));
console.log('bubbles ' + heard.join(', '));
window.addEventListener('d', function (e) { console.log('window heard ' + nameOf(e.target) + ' ' + e.detail); });
document.dispatchEvent(new CustomEvent('d', {bubbles: true, detail: 'doc'}));
window.dispatchEvent(new CustomEvent('d', {detail: 'win'}));
var s = new Event('s', {bubbles: true});
b.addEventListener('s', function (e) { e.stopImmediatePropagation(); });
b.addEventListener('s', function () { console.log('not reached'); });
a.addEventListener('s', function () { console.log('not reached'); });
b.dispatchEvent(s);
console.log('after ' + s.eventPhase + ' ' + s.currentTarget + ' ' + (typeof s.timeStamp));
</script>)",
                           "");
    const std::vector<std::string> expected = {
        "once 1",
        "passive true false",
        "prevented false true true",
        "capture removal f",
        "bubbles b true, b true",
        "window heard document doc",
        "window heard window win",
        "after 0 null number",
    };
    EXPECT_EQ(joined(lines), joined(expected));
}

// Every handler property of the window runs.
TEST_F(HeadlessEventPath, WindowHandlerPropertiesRun) {
    const auto lines = run(R"(<div id="a" style="width:100px;height:100px"></div><script>
['onkeydown', 'onkeyup', 'onmousedown', 'onmouseup', 'onmousemove', 'onclick', 'onmouseover'].forEach(function (k) {
  window[k] = function (e) { console.log(k + ' ' + e.type); };
});
</script>)",
                           "0.1 move 20 20\n0.2 click 20 20\n0.3 key A\n");
    const std::vector<std::string> expected = {
        "onmouseover mouseover", "onmousemove mousemove", "onmousedown mousedown", "onmouseup mouseup",
        "onclick click",         "onkeydown keydown",     "onkeyup keyup",
    };
    EXPECT_EQ(joined(lines), joined(expected));
}

// A click on a box that cannot take the focus only blurs the field focused before; a box with tabindex takes it.
TEST_F(HeadlessEventPath, ClickOnAPlainBoxOnlyBlurs) {
    const auto lines =
        run(R"(<input id="f" style="width:100px;height:20px"><div id="plain" style="width:100px;height:40px"></div>
<div id="tab" tabindex="0" style="width:100px;height:40px"></div><script>
['f', 'plain', 'tab'].forEach(function (i) {
  var e = document.getElementById(i);
  e.addEventListener('focus', function () { console.log('focus ' + i); });
  e.addEventListener('blur', function () { console.log('blur ' + i); });
});
</script>)",
            "0.1 click 20 10\n0.2 click 20 40\n0.3 click 20 80\n");
    const std::vector<std::string> expected = {"focus f", "blur f", "focus tab"};
    // The view's close blurs the focused box afterwards.
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(joined({lines.begin(), lines.begin() + long(expected.size())}), joined(expected));
}

// The page's keydown runs before the field edits: it sees the old value, and preventDefault keeps the text.
// KeyboardEvent names the key as browsers do.
TEST_F(HeadlessEventPath, FieldKeysRunThePageFirst) {
    const auto lines = run(R"(<input id="f" style="width:200px;height:20px"><script>
var f = document.getElementById('f');
var keep = true;
f.addEventListener('keydown', function (e) {
  console.log(e.key + ' ' + e.code + ' ' + e.shiftKey + ' ' + e.ctrlKey + ' value ' + f.value);
  if (e.key === 'Backspace' && keep) { keep = false; e.preventDefault(); }
});
f.addEventListener('input', function () { console.log('input ' + f.value); });
</script>)",
                           "0.1 click 20 10\n0.2 text abcd\n0.3 key Backspace\n0.4 key Backspace\n0.5 key A shift\n"
                           "0.6 key 1 ctrl\n");
    const std::vector<std::string> expected = {
        "input abcd",
        "Backspace Backspace false false value abcd",
        "Backspace Backspace false false value abcd",
        "input abc",
        "A KeyA true false value abc",
        "1 Digit1 false true value abc",
    };
    EXPECT_EQ(joined(lines), joined(expected));
}

// keyCode and which of "keydown" and "keyup" are the key's legacy code, as Chromium gives them.
TEST_F(HeadlessEventPath, KeyCodesAsBrowsersGiveThem) {
    const auto lines = run(R"(<div id="b" tabindex="0" style="width:100px;height:50px"></div><script>
['keydown', 'keyup'].forEach(function (t) {
  document.getElementById('b').addEventListener(t, function (e) {
    console.log(t + ' ' + e.key + ' ' + e.keyCode + ' ' + e.which); });
});
</script>)",
                           "0.1 click 20 10\n0.2 key Escape\n0.3 key Enter\n0.4 key A\n0.5 key 1\n0.6 key Left\n");
    const std::vector<std::string> expected = {
        "keydown Escape 27 27",    "keyup Escape 27 27",    "keydown Enter 13 13", "keyup Enter 13 13",
        "keydown a 65 65",         "keyup a 65 65",         "keydown 1 49 49",     "keyup 1 49 49",
        "keydown ArrowLeft 37 37", "keyup ArrowLeft 37 37",
    };
    EXPECT_EQ(joined(lines), joined(expected));
}

// Shift with the arrows, Home and End extends the selection from the caret: Backspace then deletes it.
TEST_F(HeadlessEventPath, ShiftArrowsExtendTheSelection) {
    const auto lines = run(R"(<input id="f" style="width:200px;height:20px"><script>
var f = document.getElementById('f');
f.addEventListener('input', function () { console.log('input ' + f.value); });
</script>)",
                           "0.1 click 20 10\n0.2 text abcd\n0.3 key End\n0.4 key Left shift\n0.4 key Left shift\n"
                           "0.5 key Backspace\n0.6 key Home shift\n0.7 key Delete\n");
    const std::vector<std::string> expected = {"input abcd", "input ab", "input "};
    EXPECT_EQ(joined(lines), joined(expected));
}

// Ten timers due together run in the order they were set, and a promise job a callback queues runs before the
// next callback.
TEST_F(HeadlessEventPath, TimersDueTogetherRunInOrderWithPromiseJobsBetween) {
    const auto lines = run(R"(<script>
var order = [];
for (var i = 0; i < 10; i++) (function (i) {
  setTimeout(function () {
    order.push(i);
    if (i === 0) Promise.resolve().then(function () { order.push('job'); });
    if (i === 9) console.log(order.join(','));
  }, 0);
})(i);
</script>)",
                           "");
    const std::vector<std::string> expected = {"0,job,1,2,3,4,5,6,7,8,9"};
    EXPECT_EQ(joined(lines), joined(expected));
}

// A link to a fragment, a written location.hash and pushState('#x') keep the page alive: the address keeps its
// file name, "hashchange" fires and a later timer still runs.
TEST_F(HeadlessEventPath, FragmentAddressesStayOnThePage) {
    const auto lines = run(R"(<a id="l" href="#/active" style="display:flex;width:100px;height:30px">active</a><script>
function tail() { var h = location.href; return h.slice(h.lastIndexOf('/', h.indexOf('#')) + 1); }
window.addEventListener('hashchange', function () { console.log('hashchange ' + location.hash + ' ' + tail()); });
setTimeout(function () {
  location.hash = '#/completed';
  setTimeout(function () {
    history.pushState(null, '', '#/x');
    console.log('pushed ' + location.hash + ' ' + tail());
    setTimeout(function () { console.log('alive ' + tail()); }, 100);
  }, 100);
}, 300);
</script>)",
                           "0.1 click 20 10\n");
    const std::vector<std::string> expected = {
        "hashchange #/active page.tov#/active",
        "hashchange #/completed page.tov#/completed",
        "pushed #/x page.tov#/x",
        "alive page.tov#/x",
    };
    EXPECT_EQ(joined(lines), joined(expected));
}

// Rectangles include the transforms of the box and its ancestors, and each read is a new object; scrollHeight is
// the content's height for a box that does not scroll, one that hides its overflow included. Chromium's values.
TEST_F(HeadlessEventPath, RectanglesWithTransformsAndScrollHeightOfEveryBox) {
    const auto lines = run(R"(<div id="t" style="transform:translateX(100px);width:200px;height:50px">
<div id="c" style="margin-left:20px;width:30px;height:10px"></div></div>
<div id="s" style="transform:scale(0.5);width:200px;height:100px"></div>
<div id="acc" style="overflow:hidden;height:0px"><div style="height:70px;flex-shrink:0"></div></div>
<div id="open" style="width:100px"><div style="height:30px"></div><div style="height:25px"></div></div>
<script>
var el = function (i) { return document.getElementById(i); };
var c = el('c').getBoundingClientRect(), s = el('s').getBoundingClientRect();
console.log([c.left, c.top, c.width, s.left, s.top, s.width, s.height, el('c').getBoundingClientRect() === c,
             el('acc').scrollHeight, el('open').scrollHeight].join(','));
</script>)",
                           "");
    const std::vector<std::string> expected = {"120,0,30,50,75,100,50,false,70,55"};
    EXPECT_EQ(joined(lines), joined(expected));
}

// A layout read inside an animation's handler runs no animation step: the "transitionend" handler that reads a
// rectangle runs once (an input on the page changes the layout at every pass), and each read sees the values at
// its time: the start value just after the style change, the first key frame at "animationstart", the end value
// at "transitionend", the box's own value after "animationend". Chromium's lines.
TEST_F(HeadlessEventPath, LayoutReadsInAnimationHandlersRunNoStep) {
    const auto lines = run(R"(
<div id="b" style="position:relative;left:0px;width:100px;height:20px;transition:left 0.2s linear"></div>
<div id="a" style="position:relative;left:50px;width:100px;height:20px"></div><input id="f">
<style>@keyframes mv { from { left: 80px } to { left: 120px } }</style>
<script>
var b = document.getElementById('b'), a = document.getElementById('a'), calls = 0;
b.addEventListener('transitionend', function (e) {
  ++calls;
  console.log('transitionend ' + e.propertyName + ' ' + calls + ' ' + b.getBoundingClientRect().left);
});
a.addEventListener('animationstart', function (e) {
  console.log('animationstart ' + e.animationName + ' ' + Math.round(a.getBoundingClientRect().left));
});
a.addEventListener('animationend', function () { console.log('animationend ' + Math.round(a.getBoundingClientRect().left)); });
setTimeout(function () {
  b.style.left = '100px';
  console.log('set ' + b.getBoundingClientRect().left);
  a.style.animation = 'mv 0.3s linear';
}, 100);
setTimeout(function () { console.log('calls ' + calls); }, 800);
</script>)",
                           "");
    const std::vector<std::string> expected = {"set 0", "animationstart mv 80", "transitionend left 1 100",
                                               "animationend 50", "calls 1"};
    EXPECT_EQ(joined(lines), joined(expected));
}

// pointer-events and visibility are inherited, and only a box whose own value is "none" (or not visible) is no
// target: the points go to its children that declare "auto" ("visible"), else to what is below it.
// Chromium's targets for the same points.
TEST_F(HeadlessEventPath, PointerEventsNoneLetsChildrenWithAutoBeHit) {
    const auto lines = run(R"(<div id="under" style="width:300px;height:100px"></div>
<div id="none" style="position:absolute;left:0px;top:0px;width:300px;height:100px;pointer-events:none">
<div id="auto" style="width:50px;height:50px;pointer-events:auto"><div id="deep" style="width:20px;height:20px"></div></div>
<div id="plain" style="position:absolute;left:100px;top:0px;width:50px;height:50px"></div>
<div id="back" style="position:absolute;left:200px;top:0px;width:50px;height:50px;pointer-events:none">
<div id="again" style="width:20px;height:20px;pointer-events:auto"></div></div></div>
<div id="hid" style="width:300px;height:60px;visibility:hidden">
<div id="vis" style="width:50px;height:30px;visibility:visible"></div><div id="hidc" style="width:50px;height:30px"></div></div>
<script>
document.addEventListener('click', function (e) { console.log(nameOf(e.target)); });
</script>)",
                           "0.1 click 10 10\n0.15 click 40 40\n0.2 click 120 20\n0.25 click 20 80\n"
                           "0.3 click 205 5\n0.35 click 230 40\n0.4 click 10 110\n0.45 click 10 140\n");
    const std::vector<std::string> expected = {"deep", "auto", "under", "under", "again", "under", "vis", "body"};
    EXPECT_EQ(joined(lines), joined(expected));
}

// An input without a declared height is one line of its font high inside its padding and border from the first
// read at load, as later frames draw it (Chromium: content height 15 for a 15 px line, with or without padding).
TEST_F(HeadlessEventPath, InputsMeasureOneLineFromTheLoad) {
    const auto lines = run(R"(<input id="a"><input id="b" style="padding:6px 4px;border:3px solid black">
<div id="line" style="width:50px">Ag</div>
<script>
var el = function (i) { return document.getElementById(i); };
var line = el('line').getBoundingClientRect().height, edges = {a: 4, b: 18}, first = {};
['a', 'b'].forEach(function (i) {
  first[i] = el(i).getBoundingClientRect().height;
  console.log(i + ' content ' + (first[i] - edges[i] - line));
});
console.log('line ' + (line > 10));
setTimeout(function () {
  ['a', 'b'].forEach(function (i) { console.log(i + ' later ' + (el(i).getBoundingClientRect().height - first[i])); });
}, 300);
</script>)",
                           "", "300x200", true);
    const std::vector<std::string> expected = {"a content 0", "b content 0", "line true", "a later 0", "b later 0"};
    EXPECT_EQ(joined(lines), joined(expected));
}

// Rules whose ":hover", ":active", ":focus" or ":focus-within" sits left of a combinator restyle the boxes they reach
// while the state holds and after: descendants ("#box:hover .x", not the grandchild of "> .z"), the next sibling
// ("+") and the later ones ("~"). The values are what Chromium computes for the same page and input.
TEST_F(HeadlessEventPath, StateRulesRestyleDescendantsAndSiblings) {
    const auto lines = run(R"(<style>
#box { width: 100px; height: 50px; }
.x { display: none; } #box:hover .x { display: flex; }
.z { width: 10px; height: 5px; } #box:hover > .z { width: 30px; }
.s { width: 5px; height: 5px; } #box:hover + .s { width: 15px; }
.t { width: 5px; height: 5px; } #box:hover ~ .t { width: 25px; }
.a { width: 5px; height: 5px; } #box:active .a { width: 50px; }
#fb { width: 100px; height: 20px; }
.fd { width: 5px; height: 5px; } #fb:focus .fd { width: 40px; }
.fs { width: 5px; height: 5px; } #fb:focus + .fs { width: 45px; }
.hint { width: 5px; height: 5px; } #wrap:focus-within .hint { width: 60px; }
</style>
<div id="box"><div class="x" id="x"></div><div class="z" id="z"></div><div><div class="z" id="deep"></div></div>
<div class="a" id="a"></div></div><div class="s" id="s"></div><div class="t" id="t"></div>
<div id="wrap"><div id="fb" tabindex="0"><div class="fd" id="fd"></div></div><div class="fs" id="fs"></div>
<div class="hint" id="hint"></div></div>
<script>
function cs(id, p) { var v = getComputedStyle(document.getElementById(id))[p]; return p == 'display' ? v : parseFloat(v); }
function log(when) {
  console.log(when + ' x=' + cs('x', 'display') + ' z=' + cs('z', 'width') + ' deep=' + cs('deep', 'width') + ' s=' +
    cs('s', 'width') + ' t=' + cs('t', 'width') + ' a=' + cs('a', 'width') + ' fd=' + cs('fd', 'width') + ' fs=' +
    cs('fs', 'width') + ' hint=' + cs('hint', 'width'));
}
['hovered', 'out', 'pressed', 'released', 'focused', 'blurred'].forEach(function (w, i) {
  setTimeout(function () { log(w); }, 100 * (i + 1));
});
</script>)",
                           "0.05 move 50 40\n0.15 move 250 150\n0.25 down 50 40\n0.35 up 50 40\n0.45 click 50 75\n"
                           "0.55 click 250 150\n");
    const std::vector<std::string> expected = {
        "hovered x=flex z=30 deep=10 s=15 t=25 a=5 fd=5 fs=5 hint=5",
        "out x=none z=10 deep=10 s=5 t=5 a=5 fd=5 fs=5 hint=5",
        "pressed x=flex z=30 deep=10 s=15 t=25 a=50 fd=5 fs=5 hint=5",
        "released x=flex z=30 deep=10 s=15 t=25 a=5 fd=5 fs=5 hint=5",
        "focused x=none z=10 deep=10 s=5 t=5 a=5 fd=40 fs=45 hint=60",
        "blurred x=none z=10 deep=10 s=5 t=5 a=5 fd=5 fs=5 hint=5",
    };
    EXPECT_EQ(joined(lines), joined(expected));
}

// A mouse "click" runs the activation of a checkbox or a radio: it flips (or turns on) before the listeners, a
// cancelled click puts it back, and only a control in the document then fires "input" and "change". A plain
// Event does nothing, a child's bubbling click picks the nearest control, click() on a disabled control does
// nothing while a dispatched click still flips it, and a label's click skips a disabled control.
TEST_F(HeadlessEventPath, ClickActivationOfCheckboxesAndRadiosAsInChromium) {
    const auto lines = run(R"(<div id="dump"></div><script>
function input(type, attach) { var i = document.createElement('input'); i.type = type; if (attach) dump.appendChild(i);
  return i; }
function watch(i) { var got = []; ['input', 'change'].forEach(function (t) { i.addEventListener(t, function (e) {
  got.push(t); }); }); return got; }
var cases = [
  ['attached checkbox click()', function () { var i = input('checkbox', true), g = watch(i); i.click();
  return i.checked + ' ' + g; }],
  ['detached checkbox click()', function () { var i = input('checkbox', false), g = watch(i); i.click();
  return i.checked + ' ' + g; }],
  ['attached radio MouseEvent', function () { var i = input('radio', true), g = watch(i);
  i.dispatchEvent(new MouseEvent('click')); return i.checked + ' ' + g; }],
  ['detached radio MouseEvent', function () { var i = input('radio', false), g = watch(i);
  i.dispatchEvent(new MouseEvent('click')); return i.checked + ' ' + g; }],
  ['plain Event click', function () { var i = input('checkbox', true), g = watch(i); i.dispatchEvent(new Event('click',
  {bubbles: true})); return i.checked + ' ' + g; }],
  ['from a child, bubbling', function () { var i = input('checkbox', true); var t = i.appendChild(new Text('x'));
  t.dispatchEvent(new MouseEvent('click', {bubbles: true})); return i.checked; }],
  ['from a child, not bubbling', function () { var i = input('checkbox', true); var t = i.appendChild(new Text('x'));
  t.dispatchEvent(new MouseEvent('click')); return i.checked; }],
  ['nested: the first one', function () { var o = input('checkbox', true), c = o.appendChild(input('checkbox', false));
  c.dispatchEvent(new MouseEvent('click', {bubbles: true})); return o.checked + ' ' + c.checked; }],
  ['cancelled restores', function () { var i = input('checkbox', true), g = watch(i), seen; i.onclick = function (e) {
  seen = i.checked; e.preventDefault(); }; i.dispatchEvent(new MouseEvent('click', {cancelable: true}));
  return seen + ' ' + i.checked + ' ' + g; }],
  ['cancelled radio gives back', function () { var a = input('radio', true), b = input('radio', true);
  a.name = b.name = 'g'; b.checked = true; a.onclick = function (e) { e.preventDefault(); };
  a.dispatchEvent(new MouseEvent('click', {cancelable: true})); return a.checked + ' ' + b.checked; }],
  ['radio already on', function () { var i = input('radio', true); i.checked = true; var g = watch(i); i.click();
  return i.checked + ' ' + g; }],
  ['disabled click()', function () { var i = input('checkbox', true), n = 0; i.disabled = true;
  i.onclick = function () { n++; }; i.click(); return i.checked + ' ' + n; }],
  ['disabled MouseEvent', function () { var i = input('checkbox', true), n = 0; i.disabled = true;
  i.onclick = function () { n++; }; i.dispatchEvent(new MouseEvent('click')); return i.checked + ' ' + n; }],
  ['state during change', function () { var i = input('checkbox', true), e = new MouseEvent('click'), s;
  i.onchange = function () {
  s = e.eventPhase + ' ' + e.currentTarget + ' ' + (e.target === i) + ' ' + e.composedPath().length; };
  i.dispatchEvent(e); return s; }],
  ['label with a disabled box', function () { var l = document.createElement('label'), i = input('checkbox', false);
  i.disabled = true; l.appendChild(i); dump.appendChild(l); l.click(); return i.checked; }],
  ['label with a box', function () { var l = document.createElement('label'), i = input('checkbox', false);
  l.appendChild(i); dump.appendChild(l); l.click(); return i.checked; }],
];
cases.forEach(function (c) { var r; try { r = c[1](); } catch (e) { r = 'threw ' + e; } console.log(c[0] + ': ' + r);
  });
console.log('done');
</script>)",
                           "");
    const std::vector<std::string> expected = {
        "attached checkbox click(): true input,change",
        "detached checkbox click(): true ",
        "attached radio MouseEvent: true input,change",
        "detached radio MouseEvent: true ",
        "plain Event click: false ",
        "from a child, bubbling: true",
        "from a child, not bubbling: false",
        "nested: the first one: false true",
        "cancelled restores: true false ",
        "cancelled radio gives back: false true",
        "radio already on: true ",
        "disabled click(): false 0",
        "disabled MouseEvent: true 1",
        "state during change: 0 null true 0",
        "label with a disabled box: false",
        "label with a box: true",
        "done",
    };
    EXPECT_EQ(joined(lines), joined(expected));
}

// Animation events go up to the window; a trusted one that finds no listener of its own type at a level is
// tried there under its prefixed type (case-sensitive), a script's is not; the handler properties start null.
TEST_F(HeadlessEventPath, AnimationEventsBubbleAndReachPrefixedListenersAsInChromium) {
    const auto lines = run(R"(<style>@keyframes spin { from { opacity: 0 } to { opacity: 1 } }
.go { animation: spin 20ms; }</style>
<div id="outer"><div id="a"></div><div id="b"></div><div id="c"></div></div><script>
var a = document.getElementById('a'), b = document.getElementById('b'), c = document.getElementById('c');
console.log('handlers ' + [a.onanimationend, a.onwebkitanimationend, window.onanimationstart,
  window.onwebkitanimationend, a.onwebkittransitionend].map(String).join(','));
var seen = [];
a.addEventListener('webkitAnimationEnd', function (e) {
  seen.push('a prefixed listener ' + e.type + ' ' + e.animationName); });
a.onwebkitanimationstart = function (e) { seen.push('a prefixed handler ' + e.type); };
b.addEventListener('webkitAnimationEnd', function (e) { seen.push('b prefixed, never'); });
b.addEventListener('animationend', function (e) { seen.push('b ' + e.type + ' ' + e.bubbles); });
c.addEventListener('webkitanimationend', function (e) { seen.push('c lower case, never'); });
document.getElementById('outer').addEventListener('animationend', function (e) {
  seen.push('outer ' + e.type + ' from ' + e.target.id); });
window.addEventListener('animationstart', function (e) {
  seen.push('window start from ' + e.target.id + ' ' + e.isTrusted); });
a.dispatchEvent(new AnimationEvent('animationend'));
seen.push('script event done');
a.dispatchEvent(new AnimationEvent('webkitAnimationEnd', {animationName: 'made'}));
[a, b, c].forEach(function (e) { e.className = 'go'; });
setTimeout(function () { seen.forEach(function (l) { console.log(l); }); console.log('done'); }, 1000);
</script>)",
                           "");
    const std::vector<std::string> expected = {
        "handlers null,null,null,null,null",
        "script event done",
        "a prefixed listener webkitAnimationEnd made",
        "a prefixed handler webkitAnimationStart",
        "window start from a true",
        "window start from b true",
        "window start from c true",
        "a prefixed listener webkitAnimationEnd spin",
        "outer animationend from a",
        "b animationend true",
        "outer animationend from b",
        "outer animationend from c",
        "done",
    };
    EXPECT_EQ(joined(lines), joined(expected));
}

// The flags of a dispatch: a stop set before the dispatch holds for it and is cleared after, cancelBubble cannot
// be set back, a stop in a capture listener at the target skips the target's other listeners, each pass at the
// target copies the listeners anew, the init methods do nothing while dispatching (and dispatching again
// throws), isTrusted is an own accessor, the options are read for a missing listener, and a "load" event stops at
// the document.
TEST_F(HeadlessEventPath, DispatchFlagsAndInitMethodsAsInChromium) {
    const auto lines = run(R"(<div id="outer"><div id="inner"></div></div><script>
var outer = document.getElementById('outer'), inner = document.getElementById('inner');
var log = [];
var e = new Event('x', {bubbles: true});
e.stopPropagation();
outer.addEventListener('x', function () { log.push('outer'); });
console.log('stopped before: ' + inner.dispatchEvent(e) + ' ' + log.length + ' ' + e.cancelBubble);
inner.dispatchEvent(e);
console.log('again: ' + log.join());
var f = new Event('y', {bubbles: true});
inner.addEventListener('y', function (ev) { ev.cancelBubble = true; ev.cancelBubble = false;
  log.push('inner ' + ev.cancelBubble); });
outer.addEventListener('y', function () { log.push('outer y'); });
log = []; inner.dispatchEvent(f);
console.log('cancelBubble back: ' + log.join() + ' after ' + f.cancelBubble);
var g = new MouseEvent('z', {bubbles: true});
inner.addEventListener('z', function (ev) { ev.stopPropagation(); log.push('capture'); }, true);
inner.addEventListener('z', function () { log.push('bubble at target'); });
log = []; inner.dispatchEvent(g);
console.log('capture stop at target: ' + log.join());
var h = new Event('w');
var order = [];
function one() { order.push(1); inner.removeEventListener('w', two); inner.addEventListener('w', three); }
function two() { order.push(2); }
function three() { order.push(3); }
inner.addEventListener('w', one, true);
inner.addEventListener('w', two);
inner.dispatchEvent(h);
console.log('copies at target: ' + order.join());
var m = new MouseEvent('m', {clientX: 3});
inner.addEventListener('m', function (ev) {
  ev.initMouseEvent('other', true, true, null, 0, 9, 9, 9, 9, true, true, true, true, 2, null);
  ev.initEvent('other', true, true);
  var r; try { inner.dispatchEvent(ev); r = 'no throw'; } catch (x) { r = x.name; }
  log.push(ev.type + ' ' + ev.bubbles + ' ' + ev.clientX + ' ' + ev.ctrlKey + ' ' + ev.button + ' ' + r);
});
log = []; inner.dispatchEvent(m);
m.initMouseEvent('later', true, false, null, 0, 1, 2, 3, 4, true, false, false, false, 1, null);
console.log('init while dispatching: ' + log.join() + '; after: ' + [m.type, m.bubbles, m.clientX, m.ctrlKey,
  m.button].join(' '));
var ce = new CustomEvent('c'); ce.initCustomEvent('c2', false, false, 5);
var r; try { ce.initCustomEvent(); r = 'no throw'; } catch (x) { r = x.name; }
console.log('custom: ' + ce.type + ' ' + ce.detail + ' ' + r);
var d1 = Object.getOwnPropertyDescriptor(new Event('a'), 'isTrusted'),
  d2 = Object.getOwnPropertyDescriptor(new Event('b'), 'isTrusted');
console.log('isTrusted own: ' + (typeof d1.get) + ' ' + (d1.get === d2.get) + ' ' + d1.configurable);
var read = [];
var opts = { get capture() { read.push('capture'); return false; }, get once() { read.push('once'); return false; },
  get passive() { read.push('passive'); return false; }, get signal() { read.push('signal'); return undefined; } };
inner.addEventListener('n', null, opts);
console.log('null listener reads: ' + read.join());
var heard = [];
document.addEventListener('load', function () { heard.push('document'); }, true);
window.addEventListener('load', function () { heard.push('window'); }, true);
inner.dispatchEvent(new Event('load'));
console.log('load heard by: ' + heard.join());
console.log('done');
</script>)",
                           "");
    const std::vector<std::string> expected = {
        "stopped before: true 0 false",
        "again: outer",
        "cancelBubble back: inner true after false",
        "capture stop at target: capture",
        "copies at target: 1,3",
        "init while dispatching: m false 3 false 0 InvalidStateError; after: later true 3 true 1",
        "custom: c2 5 TypeError",
        "isTrusted own: function true false",
        "null listener reads: capture,once,passive,signal",
        "load heard by: document",
        "done",
    };
    EXPECT_EQ(joined(lines), joined(expected));
}

} // namespace
