// The style-sheet object model of a page (style sheets, their rules and declarations, insertRule and deleteRule
// with the restyle they cause, constructed sheets, CSS.supports, matchMedia, the inline style's shorthands and the
// computed style's refusal) as the headless host gives it, beside what headless Chromium gives for the same page
// (its lines are the expected ones below).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ToolProcess.h"

namespace {

const std::string kTfbs = TW_TFBS_PATH;
const std::string kTwheadless = TW_TWHEADLESS_PATH;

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

class HeadlessCssom : public toolprocess::ToolDir {
protected:
    // The page's script log lines (a line of several is continued by "[script]+ "), compiled and run for one frame.
    std::string run(const std::string& name, const std::string& page) {
        return pageScriptLines(kTfbs, kTwheadless, name, page);
    }
};

} // namespace

TEST_F(HeadlessCssom, SheetsRulesAndDeclarationsAnswerAsInChromium) {
    EXPECT_EQ(run("cssom", kPage), kChromium);
}
