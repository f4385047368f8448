// The style-sheet object model of a page (style sheets, their rules and declarations, insertRule and deleteRule
// with the restyle they cause, constructed sheets, CSS.supports, matchMedia, the inline style's shorthands and the
// computed style's refusal) as the headless host gives it, beside what headless Chromium gives for the same page
// (its lines are the expected ones below).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ToolProcess.h"

namespace {

// The build must define TW_TFBS_PATH and TW_TWHEADLESS_PATH as string literals, or this file does
// not compile. Both programs are needed for each page: the tests hand the two paths to one helper
// together with the page's text.
const std::string kTfbs = TW_TFBS_PATH;
const std::string kTwheadless = TW_TWHEADLESS_PATH;

// The cases share one sheet and one element, so their order matters. The sheet starts with three
// rules; "insert" appends a fourth at index 3, which "selectorText", "bad selector" and "delete"
// then address by that number. "insert media" puts a rule at 0 and moves the others up by one, so
// a case added after it finds the #a rule at index 1. t() turns an exception into a line "throw"
// with its name, so that one failing case does not stop those below it. An error case that does
// not throw prints "undefined" and fails the comparison.
const char* const kPage =
    R"PAGE(<!DOCTYPE html><html><head><style id="s">#a { width: 10px; height: 10px; margin: 1px 2px }
@media (min-width: 1px) { #b { color: rgb(0, 0, 255) } }
@keyframes k { from { opacity: 0 } to { opacity: 1 } }</style></head><body><div id="a"></div><div id="b"></div><pre id="out"></pre><script>
var lines = [];
function out(s) { lines.push(s); console.log(s); }
function t(name, f) { var r; try { r = String(f()); } catch (e) { r = 'throw ' + e.name; } out(name + ': ' + r); }
var sheet = document.getElementById('s').sheet, a = document.getElementById('a'), b = document.getElementById('b');
t('sheets', function () { return [document.styleSheets.length, document.styleSheets[0] === sheet, sheet instanceof CSSStyleSheet, sheet.ownerNode.id, sheet.cssRules.length].join(); });
t('types', function () { return Array.prototype.map.call(sheet.cssRules, function (r) { return r.type + ':' + r.constructor.name; }).join(); });
t('style rule', function () { var r = sheet.cssRules[0]; return [r.selectorText, r.style.margin, r.style.marginLeft, r.style.length, r.cssText].join('|'); });
t('media rule', function () { var m = sheet.cssRules[1]; return [m.media.mediaText, m.conditionText, m.cssRules.length, m.cssRules[0].parentRule === m, m.cssText].join('|'); });
t('keyframes', function () { var k = sheet.cssRules[2]; return [k.name, k.cssRules.length, k.cssRules[0].keyText, k.findRule('to').style.opacity, k.cssText].join('|'); });
t('insert', function () { var i = sheet.insertRule('#a { width: 30px }', sheet.cssRules.length); return [i, sheet.cssRules.length, getComputedStyle(a).width].join(); });
t('set style', function () { sheet.cssRules[0].style.height = '20px'; return getComputedStyle(a).height; });
t('selectorText', function () { var r = sheet.cssRules[3]; r.selectorText = '#b'; return [r.selectorText, getComputedStyle(a).width, getComputedStyle(b).width].join(); });
t('bad selector', function () { var r = sheet.cssRules[3]; r.selectorText = '#b]['; return r.selectorText; });
t('delete', function () { sheet.deleteRule(3); return [sheet.cssRules.length, getComputedStyle(b).width].join(); });
t('insert media', function () { sheet.insertRule('@media (max-width: 1px) { #a { width: 50px } }', 0); return [sheet.cssRules[0].type, getComputedStyle(a).width].join(); });
t('index error', function () { sheet.insertRule('#a { }', 99); });
t('syntax error', function () { sheet.insertRule('nonsense', 0); });
t('delete error', function () { sheet.deleteRule(99); });
t('constructed', function () { var c = new CSSStyleSheet(); c.replaceSync('p { color: red } q { color: blue }'); return [c.cssRules.length, c.cssRules[1].cssText, c.ownerNode].join('|'); });
t('supports', function () { return [CSS.supports('display', 'flex'), CSS.supports('(color: red)'), CSS.supports('color', 'nope'), CSS.supports('--x', 'y')].join(); });
t('matchMedia', function () { var q = matchMedia('(min-width: 100px)'); return [q.matches, q.media, matchMedia('(max-width: 100px)').matches, typeof q.addEventListener].join(); });
t('inline', function () { a.style.margin = '3px 4px'; a.style.setProperty('color', 'red', 'important'); return [a.style.margin, a.style.getPropertyPriority('color'), a.style.length, a.style.cssText].join('|'); });
t('inline remove', function () { var old = a.style.removeProperty('margin-top'); a.style.removeProperty('margin'); return [old, a.style.length, a.style.cssText].join('|'); });
t('computed', function () { var c = getComputedStyle(a); try { c.color = 'blue'; } catch (e) { return e.name + '|' + c.parentRule; } });
document.getElementById('out').textContent = lines.join('\n');
</script></body></html>)PAGE";

// The lines stand in the order of the t() calls. The rule texts of @media and @keyframes hold line
// breaks, so those cases take several lines, and "@keyframes k { " ends in a space that must stay.
// A null joined into a list prints as nothing, hence the bare bar that ends "constructed". Lengths
// count longhands: width, height and four margins make 6; four inline margins and color make 5,
// and 1 once the margins are gone. The width 784px is that of an undeclared block: 800 less the
// default body margin of 8 on each side.
const char* const kChromium = R"LINES(sheets: 1,true,true,s,3
types: 1:CSSStyleRule,4:CSSMediaRule,7:CSSKeyframesRule
style rule: #a|1px 2px|2px|6|#a { width: 10px; height: 10px; margin: 1px 2px; }
media rule: (min-width: 1px)|(min-width: 1px)|1|true|@media (min-width: 1px) {
  #b { color: rgb(0, 0, 255); }
}
keyframes: k|2|0%|1|@keyframes k { 
  0% { opacity: 0; }
  100% { opacity: 1; }
}
insert: 3,4,30px
set style: 20px
selectorText: #b,10px,30px
bad selector: #b
delete: 3,784px
insert media: 4,10px
index error: throw IndexSizeError
syntax error: throw SyntaxError
delete error: throw IndexSizeError
constructed: 2|q { color: blue; }|
supports: true,true,false,true
matchMedia: true,(min-width: 100px),false,function
inline: 3px 4px|important|5|margin: 3px 4px; color: red !important;
inline remove: 3px|1|color: red !important;
computed: NoModificationAllowedError|null
)LINES";

// Shorthands of the inline style read back as browsers write them: font and background put together from the
// longhands the engine keeps, a font with " / " before its line height read again when written back.
const char* const kInlinePage = R"PAGE(<!DOCTYPE html><html><head></head><body><script>
function log(s) { console.log(s); }
function t(name, f) { var r; try { r = String(f()); } catch (e) { r = 'throw ' + e.name; } log(name + ': ' + r); }
function put(prop, v) { var e = document.createElement('div'); e.style[prop] = v; return e; }
[['margin', '3px 4px'], ['padding', '1px 2px 3px'], ['border', '1px solid red'], ['borderTop', '2px dotted blue'], ['flex', '1 0 auto'], ['flexFlow', 'row wrap'], ['flexFlow', 'column'],
 ['background', 'red'], ['background', 'url(a.png) no-repeat'], ['background', 'none'],
 ['font', 'italic 12px serif'], ['font', 'bold 14px/2 Arial, sans-serif'], ['font', 'small-caps 700 10px "A B"'], ['font', 'oblique 1.5em/120% monospace'], ['font', 'normal normal 400 16px/normal x'], ['font', 'large / 1.2 serif']].forEach(function (c) {
    t(c[0] + ' ' + c[1], function () { var e = put(c[0], c[1]); return [e.style[c[0]], e.style.cssText].join(' | '); });
});
t('font then weight', function () { var e = put('font', 'italic 12px serif'); e.style.fontWeight = 'bold'; return [e.style.font, e.style.fontStyle, e.style.lineHeight, e.style.fontFamily].join(); });
t('font longhands only', function () { var e = document.createElement('div'); e.style.fontSize = '12px'; e.style.fontFamily = 'serif'; return JSON.stringify(e.style.font); });
t('font round trip', function () { var e = put('font', 'bold 14px/2 Arial'); var f = document.createElement('div'); f.style.cssText = e.style.cssText; return [f.style.font, f.style.lineHeight, f.style.fontFamily].join(); });
t('font attribute', function () { var e = document.createElement('div'); e.setAttribute('style', 'font: italic 12px / 3 serif; color: red'); return e.style.font + ' | ' + e.style.cssText; });
t('font computed', function () { var e = document.createElement('div'); e.setAttribute('style', 'font: italic bold 20px / 1.5 monospace'); document.body.appendChild(e); var s = getComputedStyle(e); var r = [s.fontStyle, s.fontWeight, s.fontSize, s.fontFamily]; e.remove(); return r.join(); });
)PAGE"
                                "</script></body></html>\n";

// Shorthands come back in their shortest form, not as written. "row wrap" reads "wrap", since row
// is the initial direction, and "16px/normal" loses its line height, while an explicit 400 stays.
// Setting font also resets the longhands it does not name, so "font then weight" reads "normal"
// for the line height, and the later bold shows up inside font. With just size and family set
// there is no complete font to write, and the answer is an empty string; JSON.stringify makes it
// visible as a pair of quotes.
const char* const kInlineChromium = R"LINES(margin 3px 4px: 3px 4px | margin: 3px 4px;
padding 1px 2px 3px: 1px 2px 3px | padding: 1px 2px 3px;
border 1px solid red: 1px solid red | border: 1px solid red;
borderTop 2px dotted blue: 2px dotted blue | border-top: 2px dotted blue;
flex 1 0 auto: 1 0 auto | flex: 1 0 auto;
flexFlow row wrap: wrap | flex-flow: wrap;
flexFlow column: column | flex-flow: column;
background red: red | background: red;
background url(a.png) no-repeat: url("a.png") no-repeat | background: url("a.png") no-repeat;
background none: none | background: none;
font italic 12px serif: italic 12px serif | font: italic 12px serif;
font bold 14px/2 Arial, sans-serif: bold 14px / 2 Arial, sans-serif | font: bold 14px / 2 Arial, sans-serif;
font small-caps 700 10px "A B": small-caps 700 10px "A B" | font: small-caps 700 10px "A B";
font oblique 1.5em/120% monospace: oblique 1.5em / 120% monospace | font: oblique 1.5em / 120% monospace;
font normal normal 400 16px/normal x: 400 16px x | font: 400 16px x;
font large / 1.2 serif: large / 1.2 serif | font: large / 1.2 serif;
font then weight: italic bold 12px serif,italic,normal,serif
font longhands only: ""
font round trip: bold 14px / 2 Arial,2,Arial
font attribute: italic 12px / 3 serif | font: italic 12px / 3 serif; color: red;
font computed: italic,700,20px,monospace
)LINES";

// Computed sizes of boxes of a page written for browsers. Chromium's answers, but where the engine lays out in whole
// pixels (10pt: Chromium 13.3281px; letter-spacing 1pt: 1.33333px) and where a property the box does not declare
// reads "" (docs/scripting.md; Chromium "normal", "normal" and "3px"). Lengths are held to 33554432 px, the box
// too, so that d has no room left for its 1px height (Chromium 1px).
const char* const kBoxPage = R"PAGE(<!DOCTYPE html><html><head></head><body>
<div id="a" style="border-style:solid;border-width:3pt 1em 2px 0.5in;padding:3pt 4px;margin:1em;width:10pt;height:20px;font-size:12pt;letter-spacing:1pt;line-height:1.5;outline:2pt solid"></div>
<div id="b" style="box-sizing:border-box;width:100px;height:50px;padding:10px;border:2px solid"></div>
<div id="c" style="width:50px;padding:0 5px;border-width:3px;border-left-style:solid"></div>
<div id="d" style="border:4294967296pt solid;width:99999999px;height:1px"></div>
<script>
function line(id) { var s = getComputedStyle(document.getElementById(id)); console.log(id + ': ' + [s.width, s.height, s.borderTopWidth, s.borderRightWidth, s.borderBottomWidth, s.borderLeftWidth, s.paddingTop, s.paddingLeft, s.marginTop, s.marginBottom, s.letterSpacing, s.lineHeight, s.outlineWidth].join(' ')); }
line('a'); line('b'); line('c'); line('d');
</script></body></html>
)PAGE";

// Each row follows the order of the array in line(). In row a, 12pt is 16px, so the 1em border and
// margins are 16px, 0.5in is 48px and line-height 1.5 gives 24px; the 2pt outline, 2.67px, is cut
// to 2px. Row b keeps 100px and 50px because with border-box the declared size includes padding
// and border. In row c a border without a style counts as 0px, which leaves the left one. Rows b,
// c and d end in three spaces, from three empty values joined by spaces; an editor that strips
// them breaks the test.
const char* const kBoxExpected = R"LINES(a: 13px 20px 4px 16px 2px 48px 4px 4px 16px 16px 1px 24px 2px
b: 100px 50px 2px 2px 2px 2px 10px 10px 0px 0px   
c: 50px 0px 0px 0px 0px 3px 0px 5px 0px 0px   
d: 33554432px 0px 33554432px 33554432px 33554432px 33554432px 0px 0px 0px 0px   
)LINES";

// Rules with ":has()": what they reach is restyled when a class changes below or beside, and when elements come and go.
const char* const kHasPage = R"PAGE(<!DOCTYPE html><html><head><style>
div:has(> .on) { color: rgb(255, 0, 0); }
section:has(.deep) { height: 50px; }
h1:has(+ p) { height: 7px; }
li:has(~ .last) { margin-left: 3px; }
</style></head><body>
<div id=a><span></span></div>
<section id=s><p><b id=b></b></p></section>
<h1 id=h></h1><i id=sp></i>
<ul><li id=l1></li><li id=l2></li></ul>
<script>
const cs = (id, p) => getComputedStyle(document.getElementById(id))[p];
const out = [];
const snap = (t) => out.push(t + ': ' + [cs('a','color'), cs('s','height'), cs('h','height'), cs('l1','marginLeft')].join(' | '));
snap('start');
document.querySelector('#a span').className = 'on';
snap('class on child');
document.getElementById('b').className = 'deep';
snap('class on grandchild');
document.getElementById('sp').remove();
document.getElementById('h').after(document.createElement('p'));
snap('p after h1');
const last = document.createElement('li'); last.className = 'last'; document.querySelector('ul').appendChild(last);
snap('li.last appended');
document.querySelector('#a span').remove();
document.getElementById('b').removeAttribute('class');
snap('removed');
out.forEach(l => console.log(l));
</script></body></html>)PAGE";

// The columns are the color of a, the heights of s and h, and the left margin of l1. Each of the
// first four changes turns one column: red for the child's class, 50px for the grandchild's, 7px
// for the p next to h1, 3px for the later li. The last step takes back just the first two, so 7px
// and 3px must stay: the p and the li are still there. The styles are read in the same script
// right after each change, so the restyle cannot wait for the next frame.
const char* const kHasChromium = R"LINES(start: rgb(0, 0, 0) | 0px | 0px | 0px
class on child: rgb(255, 0, 0) | 0px | 0px | 0px
class on grandchild: rgb(255, 0, 0) | 50px | 0px | 0px
p after h1: rgb(255, 0, 0) | 50px | 7px | 0px
li.last appended: rgb(255, 0, 0) | 50px | 7px | 3px
removed: rgb(0, 0, 0) | 0px | 7px | 3px
)LINES";

// Google Test makes a new fixture object for each test, so nothing kept in a member passes from
// one test to the next. The helper is protected because each TEST_F body is a method of a class
// derived from this one.
class HeadlessCssom : public toolprocess::ToolDir {
protected:
    // The page's script log lines (a line of several is continued by "[script]+ "), compiled and run for one frame.
    std::string run(const std::string& name, const std::string& page) {
        // The tests compare this result as a whole, so an extra, missing or moved script line
        // fails them just as a wrong value does.
        return pageScriptLines(kTfbs, kTwheadless, name, page);
    }
};

} // namespace

// Since the cases build on one another, look at the first line that differs: a failed "insert",
// for instance, also changes the answers of the cases that use index 3.
TEST_F(HeadlessCssom, SheetsRulesAndDeclarationsAnswerAsInChromium) {
    EXPECT_EQ(run("cssom", kPage), kChromium);
}

// Unlike the cases of kPage, these each make their own elements, so they can be added or moved
// freely as long as the expected line moves too. "font computed" is the one that puts its element
// into the body, for the computed style, and takes it out again.
TEST_F(HeadlessCssom, InlineShorthandsReadBackAsInChromium) {
    EXPECT_EQ(run("inline", kInlinePage), kInlineChromium);
}

// The sizes are compared as text, so a box that is off by a single pixel, or a value printed with
// a fraction, fails.
TEST_F(HeadlessCssom, ComputedBoxSizesReadTheContentBoxAndPixels) {
    EXPECT_EQ(run("box", kBoxPage), kBoxExpected);
}

// This page collects its lines and logs them at the very end, with nothing to catch an exception.
// If one step throws, no line at all comes out, and the difference shows the whole expected text
// as missing.
TEST_F(HeadlessCssom, RulesWithHasFollowChangesBelowAndBesideAsInChromium) {
    EXPECT_EQ(run("has", kHasPage), kHasChromium);
}
