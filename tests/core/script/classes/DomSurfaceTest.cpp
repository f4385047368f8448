// The member census: the tree walking and editing members, the document's and elements' reflected members, the
// style object and MutationObserver, each on a small case whose answer is the one headless Chromium gives for the
// same script (the answers were taken from Chromium, each script run in order in one global scope of a page
// whose body is empty).
#include <chrono>
#include <vector>

#include "../../html/support/DocumentScriptFixture.h"
#include "../support/ScriptTestSupport.h"

#include "core/script/runtime/ScriptContext.h"

using namespace scripttest;

namespace {

// One step of a script session: expected is the text of the script's last expression, so null is
// written "null", true is "true" and an empty string is "".
struct Case {
    const char* script;
    const char* expected;
};

// Runs tables of scripts against the fixture's document. The scripts reach the page through the
// global body, while tests that build nodes in C++ use doc and ctx().
struct DomSurfaceTest : DocumentScriptFixture {
    // Runs the cases in order in one script context, so a var made by one case is there for the
    // next, and rows cannot be reordered or dropped without looking at what later rows use. A
    // mismatch does not stop the loop; the first failure reported is the one to look at, since
    // those after it may only follow from it.
    void check(const Case* cases, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            // All mismatches are reported from the same line below, so the trace is what names the
            // failing script.
            SCOPED_TRACE(cases[i].script);
            EXPECT_EQ(eval(cases[i].script), cases[i].expected);
        }
    }
    // Takes the row count from the array type, so a new row needs no change elsewhere. The call
    // inside picks the overload with two arguments.
    template <size_t N> void check(const Case (&cases)[N]) { check(cases, N); }
    // The promise jobs a script left, as the window's tick runs them.
    void runJobs() { script::tick(JS_GetRuntime(ctx()), 0.0f); }
};

// Many scripts chain comparisons with && and end in a value of another kind. For
// "t.previousSibling === a && ... && a.previousSibling" the answer "null" proves the earlier
// comparisons too, since a failed one would make the result "false".
TEST_F(DomSurfaceTest, TreeWalkingAndEditing) {
    // The children of p are tracked through the whole table. They start as a, t, b; prepend(c,
    // 'y') makes five, c.remove() four, a.before(c) and a.after('z') six, and c.replaceWith(d,
    // 'w') seven. replaceChild(e2, d) swaps one for one, and the failed replaceChild(d, c) changes
    // nothing, so the later count of 7 also checks that the error left the tree alone. Selector
    // queries look below their element only: giving p the class 'k' leaves
    // p.querySelectorAll('.k') at 2.
    const Case kCases[] = {
        {"var p = document.createElement('div'); body.appendChild(p); var a = document.createElement('a'); var t = "
         "document.createTextNode('x'); var b = document.createElement('b'); p.append(a, t, b); p.childNodes.length",
         "3"},
        {"p.firstChild === a && p.lastChild === b", "true"},
        {"t.previousSibling === a && b.previousSibling === t && a.previousSibling", "null"},
        {"a.nextElementSibling === b && b.previousElementSibling === a && t.nextElementSibling === b", "true"},
        {"p.firstElementChild === a && p.lastElementChild === b && p.childElementCount", "2"},
        {"p.children.length + '|' + (p.children[1] === b)", "2|true"},
        {"a.parentElement === p && t.parentElement === p && document.documentElement.parentElement", "null"},
        {"document.documentElement.parentNode === document", "true"},
        {"var ic = document.createElement('div'), ic2 = document.createElement('b'); ic.appendChild(ic2); var ic3 = "
         "ic2.isConnected; body.appendChild(ic); ic3 + '|' + ic2.isConnected + '|' + document.isConnected + '|' + "
         "document.createTextNode('x').isConnected + '|' + (ic.remove(), ic2.isConnected)",
         "false|true|true|false|false"},
        {"p.contains(t) + '|' + p.contains(p) + '|' + a.contains(p) + '|' + p.contains(null)", "true|true|false|false"},
        {"p.hasChildNodes() + '|' + a.hasChildNodes() + '|' + t.hasChildNodes()", "true|false|false"},
        {"t.firstChild + '|' + a.firstChild + '|' + a.lastElementChild", "null|null|null"},
        {"p.childNodes instanceof NodeList", "true"},
        {"var seen = []; p.childNodes.forEach(function (n, i) { seen.push(i + ':' + n.nodeType) }); seen.join()",
         "0:1,1:3,2:1"},
        {"p.childNodes.item(2) === b && p.childNodes.item(3)", "null"},
        {"typeof NodeList + '|' + typeof NodeList.prototype.forEach + '|' + typeof NodeList.prototype.item",
         "function|function|function"},
        {"try { new NodeList(); 'made' } catch (e) { e.name }", "TypeError"},
        {"Array.prototype.slice.call(p.childNodes).length + '|' + Array.from(p.childNodes).length", "3|3"},
        {"a.className = 'k'; b.className = 'k'; b.id = 'bb'; p.querySelectorAll('.k').length + '|' + "
         "(p.querySelector('.k') === a)",
         "2|true"},
        {"p.querySelector('#bb') === b && p.querySelector('div') === null", "true"},
        {"p.className = 'k'; p.querySelectorAll('.k').length", "2"},
        {"body.querySelector('div .k') === a", "true"},
        {"a.matches('.k') + '|' + a.matches('div a') + '|' + a.matches('b')", "true|true|false"},
        {"a.closest('div') === p && a.closest('a') === a && a.closest('span')", "null"},
        {"try { a.matches(''); 'ok' } catch (e) { e.name }", "SyntaxError"},
        {"try { p.querySelector(''); 'ok' } catch (e) { e.name }", "SyntaxError"},
        {"var c = document.createElement('i'); p.prepend(c, 'y'); p.childNodes.length + '|' + (p.firstChild === c) + "
         "'|' + p.childNodes[1].nodeValue",
         "5|true|y"},
        {"c.remove(); p.childNodes.length + '|' + c.parentNode", "4|null"},
        {"c.remove(); c.parentNode", "null"},
        {"a.before(c); p.childNodes[1] === c && c.nextSibling === a", "true"},
        {"a.after('z'); a.nextSibling.nodeType + '|' + a.nextSibling.nodeValue", "3|z"},
        {"var d = document.createElement('u'); c.replaceWith(d, 'w'); c.parentNode + '|' + (d.parentNode === p) + '|' "
         "+ d.nextSibling.nodeValue",
         "null|true|w"},
        {"var e2 = document.createElement('s'); var old = p.replaceChild(e2, d); (old === d) + '|' + d.parentNode + "
         "'|' + (e2.parentNode === p)",
         "true|null|true"},
        {"try { p.replaceChild(d, c); 'ok' } catch (e) { e.name }", "NotFoundError"},
        {"p.childNodes.length", "7"},
        {"var f = document.createElement('em'); (a.insertAdjacentElement('beforebegin', f) === f) + '|' + "
         "(f.nextSibling === a)",
         "true|true"},
        {"var g = document.createElement('em'); a.insertAdjacentElement('afterbegin', g); a.firstChild === g", "true"},
        {"var h = document.createElement('em'); a.insertAdjacentElement('beforeend', h); a.lastChild === h", "true"},
        {"var k = document.createElement('em'); a.insertAdjacentElement('afterend', k); a.nextSibling === k", "true"},
        {"document.createElement('div').insertAdjacentElement('afterend', document.createElement('p'))", "null"},
        {"try { a.insertAdjacentElement('nowhere', k); 'ok' } catch (e) { e.name }", "SyntaxError"},
        {"a.setAttribute('title', 'T'); a.appendChild(document.createTextNode('in')); var cl = a.cloneNode(true); "
         "cl.getAttribute('title') + '|' + cl.childNodes.length + '|' + cl.lastChild.nodeValue + '|' + cl.parentNode",
         "T|3|in|null"},
        {"var sh = a.cloneNode(); sh.childNodes.length + '|' + sh.className + '|' + (sh !== a)", "0|k|true"},
        {"t.cloneNode().nodeValue + '|' + t.cloneNode().parentNode", "x|null"},
        {"try { p.append(body); 'ok' } catch (e) { e.name }", "HierarchyRequestError"},
        {"var m = document.createElement('div'); m.append(); m.append('a', 'b'); m.childNodes.length + '|' + "
         "m.childNodes[0].nodeValue + m.childNodes[1].nodeValue",
         "2|ab"},
        {"m.textContent = 'new'; m.childNodes.length + '|' + m.firstChild.nodeType + '|' + m.textContent", "1|3|new"},
        {"m.textContent = ''; m.childNodes.length", "0"},
        {"var tn = document.createTextNode('q'); tn.textContent = 'r'; tn.nodeValue", "r"},
        {"var x1 = document.createElement('div'), x2 = document.createElement('p'); x1.appendChild(x2); "
         "x2.before(x1.firstChild); x1.childNodes.length",
         "1"},
        {"var y1 = document.createElement('div'), y2 = document.createElement('p'), y3 = document.createElement('p'); "
         "y1.append(y2, y3); y3.before(y3, y2); (y1.firstChild === y3) + '|' + y1.childNodes.length",
         "true|2"},
        {"y2.after(y3, y2); (y1.firstChild === y3) + '|' + y1.childNodes.length", "true|2"},
    };
    // The last rows pass before() and after() the very node they are called on. The insertion
    // point then has to be a sibling that is not among the arguments, because the arguments leave
    // their places first: y3.before(y3, y2) turns y2, y3 into y3, y2, and y2.after(y3, y2) keeps
    // that order, with two children each time.
    check(kCases);
}

// The reflected members hold no value of their own here: each is written on one side and read on
// the other, as property to attribute and as attribute to property.
TEST_F(DomSurfaceTest, ReflectedMembersAndDocumentState) {
    // A dataset name maps capitals to hyphens, so fooBar is data-foo-bar and data-x-y is xY. The
    // key list is read while both exist, and the JSON row after the delete sees xY alone. In the
    // hidden row the middle part is empty because the attribute is present with an empty value,
    // which differs from the missing attribute that hasAttribute reports as false at the end.
    // Without a tabindex attribute a div answers -1, while input, a and button answer 0.
    const Case kCases[] = {
        {"document.createElementNS('http://www.w3.org/1999/xhtml', 'p').hasAttribute('xmlns')", "false"},
        {"document.activeElement === document.body", "true"},
        {"document.documentElement.nodeName.toLowerCase() + '|' + (document.documentElement === "
         "document.body.parentNode)",
         "html|true"},
        {"var q = document.createElement('div'); body.appendChild(q); q.dataset.fooBar = '1'; "
         "q.getAttribute('data-foo-bar')",
         "1"},
        {"q.setAttribute('data-x-y', 'z'); q.dataset.xY + '|' + ('xY' in q.dataset) + '|' + ('nope' in q.dataset) + "
         "'|' + q.dataset.nope",
         "z|true|false|undefined"},
        {"Object.keys(q.dataset).sort().join()", "fooBar,xY"},
        {"delete q.dataset.fooBar; q.hasAttribute('data-foo-bar')", "false"},
        {"JSON.stringify(Object.assign({}, q.dataset))", "{\"xY\":\"z\"}"},
        {"q.hidden + '|' + (q.hidden = true, q.getAttribute('hidden')) + '|' + (q.hidden = false, "
         "q.hasAttribute('hidden'))",
         "false||false"},
        {"q.tabIndex + '|' + document.createElement('input').tabIndex + '|' + document.createElement('a').tabIndex + "
         "'|' + document.createElement('button').tabIndex",
         "-1|0|0|0"},
        {"q.tabIndex = 3; q.getAttribute('tabindex') + '|' + q.tabIndex", "3|3"},
        {"q.setAttribute('tabindex', '-1'); q.tabIndex", "-1"},
        {"q.title + '|' + (q.title = 'T', q.getAttribute('title'))", "|T"},
        {"q.id = 'qq'; q.getAttribute('id') + '|' + q.id", "qq|qq"},
        {"q.setAttribute('title', 'U'); q.title", "U"},
        {"typeof document.readyState + '|' + ['loading', 'interactive', 'complete'].includes(document.readyState)",
         "string|true"},
    };
    check(kCases);
}

// textContent reads the text of the whole subtree; a checkbox input has checked (from the attribute until set) and
// type, and a click flips it before the click's listeners, then fires "input" and "change" (undone when prevented);
// a click on a radio turns the others of its group (same name) off.
TEST_F(DomSurfaceTest, TextContentAndCheckboxes) {
    // The comment node is left out of its parent's text but answers its own, hence "abcd" for q
    // and "x" for its third child. For c, the checked attribute counts until the property is
    // written: after c.checked = false, removing and setting the attribute again no longer turns
    // it on. An unknown type reads as "text" while the attribute keeps "nonsense", and a click on
    // such a field fires no change.
    const Case kCases[] = {
        {"var q = document.createElement('div'); q.innerHTML = 'a<b>b<i>c</i></b><!--x-->d'; q.textContent", "abcd"},
        {"q.innerText", "abcd"},
        {"q.firstChild.textContent + '|' + q.childNodes[2].textContent + '|' + q.childNodes[1].textContent", "a|x|bc"},
        {"q.textContent = 'z'; q.childNodes.length + q.textContent", "1z"},
        {"document.createElement('span').textContent + '|' + document.createElement('span').innerText", "|"},
        {"var l = document.createElement('label'); l.appendChild(document.createTextNode('one ')); "
         "l.appendChild(document.createTextNode('two')); l.textContent",
         "one two"},
        {"var c = document.createElement('input'); c.type + '|' + c.checked", "text|false"},
        {"c.setAttribute('type', 'CheckBox'); c.type", "checkbox"},
        {"c.setAttribute('checked', ''); c.checked", "true"},
        {"c.checked = false; c.hasAttribute('checked') + '|' + c.checked", "true|false"},
        {"c.removeAttribute('checked'); c.setAttribute('checked', ''); c.checked", "false"},
        {"body.appendChild(c); var log = []; ['click', 'input', 'change'].forEach(function (t) { c.addEventListener(t, "
         "function (e) { log.push(t + ' ' + c.checked + ' ' + e.bubbles); }); }); c.click(); log.join()",
         "click true true,input true true,change true true"},
        {"log = []; c.addEventListener('click', function (e) { e.preventDefault(); }); c.click(); log.join() + '|' + "
         "c.checked",
         "click false true|true"},
        {"var t = document.createElement('input'); t.type = 'nonsense'; t.type + '|' + t.getAttribute('type')",
         "text|nonsense"},
        {"body.appendChild(t); var n = 0; t.addEventListener('change', function () { n++; }); t.click(); n + '|' + "
         "t.checked",
         "0|false"},
        {"q.innerHTML = '<input class=\"toggle\" type=\"checkbox\" checked>'; q.firstChild.checked + '|' + "
         "q.firstChild.type",
         "true|checkbox"},
        {"var rs = [0, 1, 2, 3].map(function () { var r = document.createElement('input'); r.setAttribute('type', "
         "'radio'); r.setAttribute('name', 'g'); return r; }); rs[3].setAttribute('name', 'h'); "
         "body.append.apply(body, rs); var rlog = []; rs.forEach(function (r, i) { r.addEventListener('change', "
         "function () { rlog.push('change' + i); }); }); rs[3].click(); rs[0].click(); rs[1].click(); rs.map(function "
         "(r) { return r.checked ? 1 : 0; }).join('') + '|' + rlog.join()",
         "0101|change3,change0,change1"},
        {"rlog = []; rs[1].click(); rs.map(function (r) { return r.checked ? 1 : 0; }).join('') + '|' + rlog.join()",
         "0101|"},
        {"rs[2].addEventListener('click', function (e) { rlog.push('click ' + rs[1].checked + rs[2].checked); "
         "e.preventDefault(); }); rs[2].click(); rs.map(function (r) { return r.checked ? 1 : 0; }).join('') + '|' + "
         "rlog.join()",
         "0101|click falsetrue"},
    };
    // The prevented checkbox click starts from checked: its listener sees false, then the old
    // state comes back and neither input nor change fires. Of the radios, 0 to 2 share the name g
    // and 3 has h. Clicking 3, 0, 1 ends in 0101 with one change for each click, so radio 0 gets
    // none when it is turned off. Clicking the checked radio 1 again fires nothing. The prevented
    // click on radio 2 shows it on and radio 1 off inside the listener, after which radio 1 is on
    // again.
    check(kCases);
}

// The focus moves before "blur" and "focus" fire: a blur handler that blurs and removes its own field ends (it
// blurred it again without end before), a focus handler reads its element as active, and a blur handler's focus wins.
TEST_F(DomSurfaceTest, FocusMovesBeforeItsEvents) {
    // In the first row the handler runs once: body is already active when it is called, so the
    // inner f.blur() finds nothing to blur. In the last row h1's logging listener was added before
    // the one that calls h2.focus(), which puts blur1 ahead of focus2.
    const Case kCases[] = {
        {"var f = document.createElement('input'); body.appendChild(f); var seen = []; f.addEventListener('blur', "
         "function () { seen.push('blur ' + (document.activeElement === body)); f.blur(); f.remove(); }); f.focus(); "
         "f.blur(); seen.join() + '|' + (document.activeElement === body) + '|' + f.isConnected",
         "blur true|true|false"},
        {"var g = document.createElement('input'); body.appendChild(g); var s2 = []; g.addEventListener('focus', "
         "function () { s2.push(document.activeElement === g); }); g.focus(); s2.join()",
         "true"},
        {"var h1 = document.createElement('input'), h2 = document.createElement('input'), h3 = "
         "document.createElement('input'); body.append(h1, h2, h3); var s3 = []; [h1, h2, h3].forEach(function (h, i) "
         "{ h.addEventListener('focus', function () { s3.push('focus' + (i + 1)); }); h.addEventListener('blur', "
         "function () { s3.push('blur' + (i + 1)); }); }); h1.addEventListener('blur', function () { h2.focus(); }); "
         "h1.focus(); h3.focus(); s3.join() + '|' + [h1, h2, h3].indexOf(document.activeElement)",
         "focus1,blur1,focus2|1"},
    };
    // While h3.focus() is taking the focus from h1, the blur handler gives it to h2. The outer
    // call then gives way: no blur2 and no focus3 are logged, and the active field is at index 1,
    // which is h2.
    check(kCases);
}

// A click on a label goes on to its field (its "for" element, else the first field inside it): the field takes the
// focus and a click of its own, which bubbles through the label again; not when the click is on the field itself,
// nor when a listener prevented the label's click.
TEST_F(DomSurfaceTest, LabelsClickTheirFields) {
    // Log entries read listener:target. The label la stands beside its field lc, so the forwarded
    // click does not pass through la. The label lb holds ld, so a click on the span gives lb:ls,
    // then ld:ld, then lb:ld as the second click bubbles. That last one has to end there:
    // forwarded again, it would flip the box back or go on without end.
    const Case kCases[] = {
        {"var lw = document.createElement('div'); lw.innerHTML = '<label id=\"la\" for=\"lc\">text</label><input "
         "type=\"checkbox\" id=\"lc\"><label id=\"lb\"><span id=\"ls\">t</span><input type=\"checkbox\" "
         "id=\"ld\"></label><label id=\"le\" for=\"lt\">name</label><input id=\"lt\">'; body.appendChild(lw); var llog "
         "= []; ['la', 'lc', 'lb', 'ld'].forEach(function (id) { document.getElementById(id).addEventListener('click', "
         "function (e) { llog.push(id + ':' + e.target.id); }); }); document.getElementById('la').click(); llog.join() "
         "+ '|' + document.getElementById('lc').checked",
         "la:la,lc:lc|true"},
        {"llog = []; document.getElementById('ls').click(); llog.join() + '|' + document.getElementById('ld').checked",
         "lb:ls,ld:ld,lb:ld|true"},
        {"llog = []; document.getElementById('ld').click(); llog.join() + '|' + document.getElementById('ld').checked",
         "ld:ld,lb:ld|false"},
        {"document.getElementById('le').click(); document.activeElement === document.getElementById('lt')", "true"},
        {"llog = []; document.getElementById('la').addEventListener('click', function (e) { e.preventDefault(); }); "
         "document.getElementById('la').click(); llog.join() + '|' + document.getElementById('lc').checked",
         "la:la|true"},
    };
    // The checkbox states carry over from row to row. ld is turned on through its label and off by
    // the direct click, which flips it only once although the click also passes lb. lc is still on
    // from the first row when the prevented click leaves it alone, so "true" there means
    // unchanged.
    check(kCases);
}

// The window's getComputedStyle is the computed style object of the element here (the fixture has no window).
TEST_F(DomSurfaceTest, StyleObjectWritesAndRemoves) {
    // Has to run before the table, whose font size and text transform rows call it by its global
    // name.
    eval("var getComputedStyle = function (e) { return new CSSStyleDeclaration(e); };");
    // The replace(/;$/, '') drops a closing semicolon, so the rows compare the declarations and
    // not how the text ends. Writing an empty string removes a property, and this holds for
    // setProperty and for shorthands too: margin = '2px' is read back through marginTop, and
    // margin = '' clears that side as well.
    const Case kCases[] = {
        {"var s = document.createElement('div'); body.appendChild(s); s.style.textTransform = 'uppercase'; "
         "s.style.textTransform + '|' + s.getAttribute('style').replace(/;$/, '')",
         "uppercase|text-transform: uppercase"},
        {"s.style.textTransform = ''; s.style.textTransform + '|' + s.style.cssText.replace(/;$/, '')", "|"},
        {"s.style.width = '40px'; s.style.height = '10px'; s.style.width = ''; s.style.cssText.replace(/;$/, '')",
         "height: 10px"},
        {"s.style.getPropertyValue('height') + '|' + s.style.getPropertyValue('width')", "10px|"},
        {"s.style.removeProperty('height') + '|' + s.style.cssText.replace(/;$/, '') + '|' + "
         "s.style.removeProperty('height')",
         "10px||"},
        {"s.style.setProperty('opacity', '0.5'); s.style.opacity + '|' + s.style.getPropertyValue('opacity')",
         "0.5|0.5"},
        {"s.style.setProperty('opacity', ''); s.style.opacity", ""},
        {"s.style.margin = '2px'; s.style.marginTop + '|' + (s.style.margin = '', s.style.marginTop) + '|' + "
         "s.style.cssText.replace(/;$/, '')",
         "2px||"},
        {"s.style.transition = 'none'; s.style.transition = ''; s.style.cssText.replace(/;$/, '')", ""},
        {"s.style.fontSize = '20px'; getComputedStyle(s).fontSize + '|' + "
         "getComputedStyle(s).getPropertyValue('font-size')",
         "20px|20px"},
        {"s.style.textTransform = 'lowercase'; getComputedStyle(s).textTransform", "lowercase"},
        {"typeof s.style.outlineColor + '|' + typeof s.style.backgroundClip + '|' + typeof s.style.transitionDuration",
         "string|string|string"},
    };
    // removeProperty returns the value it removed, so its first call on height gives 10px and the
    // second, with nothing left, an empty string. The typeof row asks only that the members exist
    // as strings, whatever their value.
    check(kCases);
}

// Four observers watch overlapping parts of one small tree, and a single log holds both what the
// script pushed itself and what the callbacks pushed, so its order shows when each callback ran.
TEST_F(DomSurfaceTest, MutationObserverRecordsAfterTheScript) {
    // mo covers root and everything below it and asks for old values: the first title write gives
    // null, the second 'a', and the text change 't'. The className write is recorded under the
    // attribute name class. other filters on id, so kid's title reaches mo alone while kid.id
    // reaches both. third disconnects with a record pending and is never called. taken empties its
    // queue through takeRecords, gets 1, and has nothing left for a callback.
    eval("var log = [];\n"
         "var root = document.createElement('div'); body.appendChild(root);\n"
         "var kid = document.createElement('p'); root.appendChild(kid);\n"
         "var text = document.createTextNode('t'); kid.appendChild(text);\n"
         "function nm(n) { return n === null ? 'null' : n.nodeType === 3 ? '#text' : n.nodeName.toLowerCase(); }\n"
         "function names(list) { return Array.prototype.map.call(list, nm).join('+'); }\n"
         "function show(r) {\n"
         "  return r.type + ':' + nm(r.target) +\n"
         "    (r.type === 'childList' ? '[+' + names(r.addedNodes) + ' -' + names(r.removedNodes) + ' prev=' + "
         "nm(r.previousSibling) + ' next=' + nm(r.nextSibling) + ']' : '') +\n"
         "    (r.attributeName ? '[' + r.attributeName + ']' : '') + '=' + r.oldValue;\n"
         "}\n"
         "var mo = new MutationObserver(function (records, observer) {\n"
         "  log.push((observer === mo) + ' ' + records.map(show).join(' '));\n"
         "});\n"
         "mo.observe(root, { childList: true, attributes: true, subtree: true, characterData: true, attributeOldValue: "
         "true, characterDataOldValue: true });\n"
         "root.setAttribute('title', 'a');\n"
         "root.setAttribute('title', 'b');\n"
         "var s = document.createElement('span');\n"
         "root.appendChild(s);\n"
         "kid.className = 'k';\n"
         "text.data = 'u';\n"
         "s.remove();\n"
         "root.insertBefore(s, kid);\n"
         "log.push('sync ' + log.length);\n"
         "var other = new MutationObserver(function (r) { log.push('other ' + r.map(show).join(' ')); });\n"
         "other.observe(kid, { attributes: true, attributeFilter: ['id'] });\n"
         "kid.setAttribute('title', 'x');\n"
         "kid.id = 'k1';\n"
         "var third = new MutationObserver(function () { log.push('third'); });\n"
         "third.observe(root, { childList: true });\n"
         "root.appendChild(document.createElement('i'));\n"
         "third.disconnect();\n"
         "var taken = new MutationObserver(function () { log.push('taken ran'); });\n"
         "taken.observe(root, { attributes: true });\n"
         "root.setAttribute('lang', 'x');\n"
         "log.push('took ' + taken.takeRecords().length);\n"
         "var errs = [];\n"
         "try { new MutationObserver(1) } catch (e) { errs.push(e.name) }\n"
         "try { mo.observe(root, {}) } catch (e) { errs.push(e.name) }\n"
         "try { mo.observe(null, { childList: true }) } catch (e) { errs.push(e.name) }\n"
         "log.push(errs.join());\n");
    // The callbacks wait as jobs until this call; before it the log holds only the three lines the
    // script pushed itself.
    runJobs();
    // The first line shows that no callback ran between the changes. After the script's own lines
    // each observer gets all of its records in one call, mo before other, in the order they were
    // made. Siblings are those at the time of the change: the span is appended after p (prev=p),
    // removed from there, and then inserted in front of p (prev=null next=p), so the later i again
    // follows p.
    EXPECT_EQ(eval("log.join('\\n')"),
              "sync 0\n"
              "took 1\n"
              "TypeError,TypeError,TypeError\n"
              "true attributes:div[title]=null attributes:div[title]=a childList:div[+span - prev=p next=null]=null "
              "attributes:p[class]=null characterData:#text=t childList:div[+ -span prev=p next=null]=null "
              "childList:div[+span - prev=null next=p]=null attributes:p[title]=null attributes:p[id]=null "
              "childList:div[+i - prev=p next=null]=null attributes:div[lang]=null\n"
              "other attributes:p[id]=null");
}

// The 2D context's transform, dash, text and path-test members (what the context keeps; its drawing is tested with
// the canvas element).
TEST_F(DomSurfaceTest, CanvasContextMembers) {
    // New transforms apply inside the present one: after scale(2, 3), translate(5, 7) gives e =
    // 2*5 = 10 and f = 3*7 = 21, whereas a scale after translate(10, 0) leaves e at 10. Bad input
    // is dropped whole and the old value stays: NaN in setTransform, a negative dash, an unknown
    // textAlign or textBaseline. A dash list of odd length is doubled, 5,10,15 becoming six
    // entries, and save and restore cover the transform, the dashes and their offset.
    const Case kCases[] = {
        {"var cv = document.createElement('canvas'); body.appendChild(cv); var x = cv.getContext('2d'); var t = "
         "x.getTransform(); [t.a, t.b, t.c, t.d, t.e, t.f, t.isIdentity].join()",
         "1,0,0,1,0,0,true"},
        {"x.scale(2, 3); x.translate(5, 7); t = x.getTransform(); [t.a, t.d, t.e, t.f, t.isIdentity].join()",
         "2,3,10,21,false"},
        {"x.save(); x.setTransform(1, 0, 0, 1, 4, 4); t = x.getTransform(); x.restore(); var u = x.getTransform(); t.e "
         "+ '|' + u.e + '|' + u.m41",
         "4|10|10"},
        {"x.resetTransform(); x.getTransform().isIdentity", "true"},
        {"x.setTransform(1, 0, 0, 1, NaN, 0); x.getTransform().isIdentity", "true"},
        {"x.transform(1, 0, 0, 1, 10, 0); x.transform(2, 0, 0, 2, 0, 0); t = x.getTransform(); [t.a, t.e].join()",
         "2,10"},
        {"x.resetTransform(); x.getLineDash().length + '|' + x.lineDashOffset", "0|0"},
        {"x.setLineDash([5, 10, 15]); x.getLineDash().join()", "5,10,15,5,10,15"},
        {"x.setLineDash([1, -1]); x.getLineDash().join()", "5,10,15,5,10,15"},
        {"x.lineDashOffset = 3; x.save(); x.setLineDash([]); x.lineDashOffset = 0; x.restore(); x.getLineDash().length "
         "+ '|' + x.lineDashOffset",
         "6|3"},
        {"x.textAlign + '|' + x.textBaseline", "start|alphabetic"},
        {"x.textAlign = 'center'; x.textAlign = 'middle'; x.textBaseline = 'top'; x.textBaseline = 'nope'; x.textAlign "
         "+ '|' + x.textBaseline",
         "center|top"},
        {"x.beginPath(); x.rect(10, 10, 20, 20); x.isPointInPath(15, 15) + '|' + x.isPointInPath(5, 15) + '|' + "
         "x.isPointInPath(30.5, 20)",
         "true|false|false"},
        {"x.beginPath(); x.translate(100, 0); x.rect(0, 0, 10, 10); x.isPointInPath(105, 5) + '|' + x.isPointInPath(5, "
         "5)",
         "true|false"},
        {"x.resetTransform(); x.beginPath(); x.arc(50, 50, 10, 0, Math.PI * 2); x.isPointInPath(50, 50) + '|' + "
         "x.isPointInPath(50, 65)",
         "true|false"},
        {"x.beginPath(); x.rect(0, 0, 40, 40); x.rect(10, 10, 20, 20); x.isPointInPath(20, 20) + '|' + "
         "x.isPointInPath(20, 20, 'evenodd')",
         "true|false"},
        {"x.beginPath(); x.moveTo(0, 0); x.lineTo(40, 0); x.lineTo(0, 40); x.closePath(); x.isPointInPath(5, 5) + '|' "
         "+ x.isPointInPath(35, 35)",
         "true|false"},
        {"x.beginPath(); x.isPointInPath(5, 5)", "false"},
        {"x.clip(); typeof x.clip", "function"},
        {"var mt = x.measureText('Hello'); ['actualBoundingBoxLeft', 'actualBoundingBoxRight', "
         "'actualBoundingBoxAscent', 'actualBoundingBoxDescent', 'fontBoundingBoxAscent', 'fontBoundingBoxDescent', "
         "'width'].map(function (k) { return typeof mt[k]; }).join()",
         "number,number,number,number,number,number,number"},
        {"mt.actualBoundingBoxAscent > 0 && mt.fontBoundingBoxDescent >= 0", "true"},
    };
    // The path keeps the transform it was built under, and the tested point is not transformed:
    // with translate(100, 0) the rectangle lies at 100 to 110, so x = 105 hits and x = 5 misses.
    // The two nested rectangles run the same way round, so (20, 20) has winding number 2: inside
    // by the default rule, outside by 'evenodd'. Text measures depend on the font, so the rows
    // check their types and signs and no exact sizes.
    check(kCases);
}

// An observer the page keeps no reference to lives while it observes; an innerHTML write is one record.
TEST_F(DomSurfaceTest, MutationObserverOutlivesItsLastReference) {
    // The observer is made and used in one expression and no variable holds it; only its
    // registration on box can keep it alive.
    eval("var seen = []; var box = document.createElement('div'); body.appendChild(box);"
         "box.appendChild(document.createElement('a'));"
         "new MutationObserver(function (rs) { rs.forEach(function (r) {"
         "  seen.push(r.type + ':' + r.addedNodes.length + '-' + r.removedNodes.length); }); })"
         ".observe(box, { childList: true, attributes: true });");
    // The collection has to come between observe and the changes: an observer held by nothing
    // would be gone here and seen would stay empty.
    JS_RunGC(JS_GetRuntime(ctx()));
    // The first write takes out the a and puts in b and i, which is 2-1 in one record. The colour
    // goes through the style attribute, so it arrives as an attributes record with empty node
    // lists.
    eval("box.innerHTML = '<b>1</b><i>2</i>'; box.style.color = 'red';");
    runJobs();
    EXPECT_EQ(eval("seen.join()"), "childList:2-1,attributes:0-0");
}

// An innerHTML write of many top-level nodes under an observer is one record whose siblings are found from the end:
// the write stays linear (each appended node's place was searched from the first child: quadratic, 60,000 nodes
// took about 40 s under the sanitizers, a second now).
TEST_F(DomSurfaceTest, MutationRecordOfALargeInnerHtmlWrite) {
    // Leaves box with one child, first, under the observer. The long HTML string is built here
    // too, so that its cost stays out of the timed part.
    eval("var seen = []; var box = document.createElement('div'); body.appendChild(box);"
         "var first = document.createElement('a'); box.appendChild(first);"
         "new MutationObserver(function (rs) { rs.forEach(function (r) {"
         "  seen.push(r.addedNodes.length + '-' + r.removedNodes.length + ' ' +"
         "    (r.previousSibling === first ? 'first' : r.previousSibling) + ' ' + r.nextSibling); }); })"
         ".observe(box, { childList: true });"
         "var parts = []; for (var i = 0; i < 60000; i++) parts.push('<i></i>'); var html = parts.join('');");
    // The clock covers the two writes alone. The set-up is done before it starts, and the
    // observer's callback runs in runJobs after it is read.
    const auto start = std::chrono::steady_clock::now();
    // The small insert comes first and goes behind the existing child, so its record has first as
    // previous sibling and null as next. Box then holds three nodes, all of which the innerHTML
    // write replaces: 60000 added, 3 removed, no sibling on either side.
    eval("box.insertAdjacentHTML('beforeend', '<b></b><u></u>'); box.innerHTML = html;");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    runJobs();
    EXPECT_EQ(eval("seen.join()"), "2-0 first null,60000-3 null null");
    // This is elapsed time and varies with the machine and its load, so the bound sits far above
    // what a linear write needs and is there to catch growth with the square of the node count.
    EXPECT_LT(seconds, 10.0);
}

// Changes outside the document are recorded only where a registration reaches: on an observed detached box, not on
// a detached box beside an observed subtree, until that box joins it.
TEST_F(DomSurfaceTest, MutationRecordsOfDetachedTrees) {
    // Both observers share show, which logs the target's id, so an entry tells where the change
    // happened. One registration is on a detached box itself and without subtree, the other on
    // body with subtree; loose has none of its own.
    eval("var seen = []; var show = function (rs) { rs.forEach(function (r) {"
         "  seen.push(r.target.id + ':' + r.addedNodes.length + '-' + r.removedNodes.length); }); };"
         "var watched = document.createElement('div'); watched.id = 'w';"
         "var loose = document.createElement('div'); loose.id = 'l'; body.id = 'b';"
         "new MutationObserver(show).observe(watched, { childList: true });"
         "new MutationObserver(show).observe(body, { childList: true, subtree: true });");
    // watched is observed, so its write gives w:2-0 although it is detached. Filling loose and
    // putting watched into it changes only loose, which no registration reaches yet, and leaves no
    // record. Appending loose to body gives b:1-0. From then on the subtree registration covers
    // it, so the s added to its p is recorded, with an empty id because the p has none.
    eval("watched.innerHTML = '<b></b><i></i>'; loose.innerHTML = '<p><u></u></p>'; loose.appendChild(watched);"
         "body.appendChild(loose); loose.firstChild.appendChild(document.createElement('s'));");
    runJobs();
    EXPECT_EQ(eval("seen.join()"), "w:2-0,b:1-0,:1-0");
}

// A child removed from a detached parent that no registration reaches (no record is made) leaves nothing of its
// siblings behind: they were held by the thread until its exit, where an image's handler tripped the main-thread
// check.
TEST_F(DomSurfaceTest, ARemovalOutsideAnyRecordKeepsNoSibling) {
    // Keeps an observer registered while the nodes below are built and removed. Those nodes never
    // join body, so its subtree registration does not reach them.
    eval("new MutationObserver(function () {}).observe(body, { childList: true, subtree: true });");
    // Index 0 is a child with only a next sibling, 1 one with both, and 2 one with only a previous
    // sibling, so a reference kept on either side would show.
    for (int removed : {0, 1, 2}) {
        SCOPED_TRACE(removed);
        tovri::ObjectPtr<tovri::H5Element> d = doc->createElement("div");
        // Weak pointers, since a counted one here would itself keep the children alive and spoil
        // the check.
        std::vector<tovri::WeakPtr<tovri::H5Element>> kept;
        // A plain pointer is enough: the child stays in d's child list until the removeChild call
        // that uses it.
        tovri::H5Element* gone = nullptr;
        for (const char* tag : {"img", "span", "b"}) {
            tovri::ObjectPtr<tovri::H5Element> c = doc->createElement(tag);
            d->appendChild(c.get());
            kept.emplace_back(c.get());
            // The child was just added to kept, so its index is size() - 1, and this matches the
            // one with index removed.
            if (kept.size() == size_t(removed) + 1)
                gone = c.get();
        }
        // If the removal failed, the checks below would say nothing about what a removal leaves
        // behind, so the test stops here.
        ASSERT_EQ(d->removeChild(gone), 1);
        // With the last reference to the parent gone, the two remaining children have no owner
        // left. The removed child lost its own with the removal, so all three weak pointers have
        // to be invalid.
        d = nullptr;
        for (const auto& w : kept)
            EXPECT_FALSE(w.isValid());
    }
}

// A deep copy of a chain keeps its order and attributes at every level (the copy walks with a list of its own, not
// the native stack).
TEST_F(DomSurfaceTest, CloneNodeOfADeepChain) {
    // Each turn hangs the new element under the one before, which makes a chain of 2000 levels
    // below top, numbered 0 to 1999 in data-i. The count walks down the copy by firstChild, so a
    // lost or misplaced level would end it early or leave it on another number.
    eval("var top = document.createElement('div'), at = top;"
         "for (var i = 0; i < 2000; i++) { var c = document.createElement(i % 2 ? 'p' : 'div');"
         "  c.setAttribute('data-i', String(i)); at.appendChild(c); at = c; }"
         "var copy = top.cloneNode(true), n = 0, last = null;"
         "for (var e = copy.firstChild; e; e = e.firstChild) { n++; last = e; }");
    // 2000 levels were reached and the deepest carries the last number, 1999. The final part makes
    // sure that the walk went through new nodes and not through the source chain.
    EXPECT_EQ(eval("n + '|' + last.getAttribute('data-i') + '|' + (copy.firstChild !== top.firstChild)"),
              "2000|1999|true");
}

} // namespace
