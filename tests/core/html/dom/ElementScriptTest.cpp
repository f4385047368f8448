// Nodes, elements, the document, class lists, the style object and the computed style as page scripts see
// them, over a document of html and body made by the document's own factory.
#include "../../script/support/ScriptTestSupport.h"
#include "../support/DocumentScriptFixture.h"

#include "core/html/animation/H5CssTransition.h"
#include "core/html/dom/CSSStyleDeclaration.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5ElementText.h"
#include "core/script/runtime/ScriptObject.h"

using namespace scripttest;
using namespace tovri;

namespace {

// Each test evaluates script text on a page and compares the result, as text, with an expected
// string. A test usually runs a set-up script, then a table of rows through check, then single
// assertions on thrown messages or native state. The rows of a table run in order on one page, so
// a row may rely on variables and tree changes left by earlier ones. Globals made in one eval are
// read by later ones, and natively through state->get. Elements made natively travel the other
// way, wrapped by ScriptObject::push and named by setGlobal.
struct Case {
    // May hold several statements. The value of the last expression is the result, so a row can
    // change the page first and end in what it wants compared.
    const char* script;
    // The result's text form: a boolean reads true or false, a null reads null. Inside a join() a
    // null or undefined part is empty, which is why some expected lists end in a comma.
    const char* expected;
};

// Adds to the document fixture a shared script log and two ways to state expectations: error for
// what a script throws, check for tables of values.
struct ElementScriptTest : DocumentScriptFixture {
    // The base set-up has to come first, because eval runs on the page it prepares.
    void SetUp() override {
        DocumentScriptFixture::SetUp();
        // Event handlers push to this global array. A test that dispatches more than once empties
        // it in between, so that each reading shows a single dispatch.
        eval("var log = [];");
    }
    // Runs source and reports the thrown message, or "ok".
    std::string error(std::string_view source) {
        // The source is pasted into a try block, so it may be several statements and needs no
        // closing semicolon. The try block ends in 'ok', which becomes the result when nothing
        // threw. The message is read from the caught value, so this suits thrown Error objects. A
        // var declared in the source still becomes a global.
        return eval("try { " + std::string(source) + "; 'ok' } catch (e) { e.message }");
    }
    // Rows are evaluated strictly in order and a mismatch does not stop the loop. One failing row
    // can therefore make later rows fail that build on its effects; look at the first failure
    // first.
    void check(const Case* cases, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            // Puts the row's script into the failure output, which would otherwise show the same
            // source line for each row.
            SCOPED_TRACE(cases[i].script);
            EXPECT_EQ(eval(cases[i].script), cases[i].expected);
        }
    }
    // Takes the row count from the array type, so a table can grow without a count to keep in
    // step. The call with two arguments picks the pointer overload above.
    template <size_t N> void check(const Case (&cases)[N]) { check(cases, N); }
};

// Pins the document as scripts see it: its node data, its factory methods and its lookups on a
// page with just html and body.
TEST_F(ElementScriptTest, DocumentMembers) {
    // The nodeType getter answers 9 even for a plain object, so it does not look at its receiver.
    // The document inherits from H5Element but not from the tag class, hence no classList. body
    // gives the same wrapper on each read, while styleSheets and its entries are new objects each
    // time. createElementNS keeps the namespace as an xmlns attribute.
    const Case kCases[] = {
        {"document.nodeType", "9"},
        {"Object.getOwnPropertyDescriptor(H5Document.prototype, 'nodeType').get.call({})", "9"},
        {"H5Element.prototype.isPrototypeOf(document) && !('classList' in document)", "true"},
        {"document.documentElement.tagName + '|' + document.body.tagName", "HTML|BODY"},
        {"document.documentElement.localName + '|' + document.body.nodeName + '|' + document.nodeName", "html|BODY|#document"},
        {"document.body === document.body", "true"},
        {"document.head", "null"},
        {"document.createEvent('Event').__name", "ElementEvent"},
        {"var e = document.createEvent('Event'); [e.bubbles, e.cancelBubble, e.type === '', e.target].join()",
         "false,false,true,"},
        {"document.createEvent('MouseEvent') instanceof MouseEvent && document.createEvent('event') instanceof Event",
         ""},
        {"try { document.createEvent('Foo') } catch (e) { e.name + '|' + (e instanceof DOMException) }",
         "null"},
        {"try { document.createEvent() } catch (e) { e.name }", "null"},
        {"try { document.createElement() } catch (e) { e.name }", "[H5ElementTag object]"},
        {"document.createElementNS('urn:x', 'div').getAttribute('xmlns')", "urn:x"},
        {"document.createTextNode('hi').textContent + '|' + document.createTextNode('hi').nodeType", "hi|3"},
        {"String(document.createElement('foo'))", "[H5ElementTag object]"},
        {"document.getElementById('nope')", "null"},
        {"document.querySelector('.none') === null && document.querySelectorAll('.none').length", "0"},
        {"document.getElementsByTagName('*').length", "0"},
        {"String(document.defaultView)", "null"},
        {"document.styleSheets.length + '|' + (document.styleSheets !== document.styleSheets) + '|' + "
         "(document.styleSheets[0] !== document.styleSheets[0])",
         "1|true|true"},
        {"try { new H5Document() } catch (e) { e.message }", "Illegal constructor"},
    };
    check(kCases);
}

// Covers the title, the visibility pair and comment nodes, and fixes the list of names on the
// document's prototype.
TEST_F(ElementScriptTest, DocumentTitleVisibilityAndComments) {
    // The title is kept without a title element: after setting it, a search for that tag still
    // finds 0. Undefined is turned into the text 'undefined', both for the title and for
    // createComment. Comments descend from H5Element and not from H5ElementTag, so they have no
    // style, children or click handler. The last row lists the prototype's names in order, so
    // adding, removing or moving a document member means changing it.
    const Case kCases[] = {
        {"document.title", ""},
        {"document.title = 'T'; document.title", "T"},
        {"document.title = 'U'; document.title + '|' + document.getElementsByTagName('title').length", "U|0"},
        {"document.title = undefined; document.title", "undefined"},
        {"document.hidden + '|' + document.visibilityState", "false|visible"},
        {"var c = document.createComment('note'); c.__name + '|' + c.nodeType + '|' + c.textContent",
         "H5ElementComment|8|note"},
        {"String(c) + '|' + String(H5ElementComment)", "[H5ElementComment object]|[H5ElementComment class]"},
        {"'innerHTML' in c || 'style' in c || 'children' in c || 'onclick' in c", "false"},
        {"H5Element.prototype.isPrototypeOf(c) && !H5ElementTag.prototype.isPrototypeOf(c)", "true"},
        {"document.createComment().textContent", "undefined"},
        {"(body.appendChild(c) === c) + '|' + (c.parentNode === body)", "true|true"},
        {"Object.getOwnPropertyNames(H5Document.prototype).filter(n => n !== 'constructor').join()",
         "nodeType,body,head,title,defaultView,documentElement,hidden,visibilityState,styleSheets,createEvent,"
         "createElement,createComment,createElementNS,createTextNode,getElementById,getElementsByClassName,"
         "getElementsByTagName,querySelector,querySelectorAll,activeElement,readyState,compatMode,location,toString,"
         "__name"},
    };
    check(kCases);
    // One native switch drives both script properties: hidden turns true and visibilityState turns
    // from visible to hidden.
    doc->setHiden(true);
    EXPECT_EQ(eval("document.hidden + '|' + document.visibilityState"), "true|hidden");
    // The accessors are taken off the prototype so that they can run on a foreign receiver. The
    // title getter must answer the body element just as the body getter does; the text itself is
    // not spelled out here.
    EXPECT_EQ(error("Object.getOwnPropertyDescriptor(H5Document.prototype, 'title').get.call(body)"),
              error("Object.getOwnPropertyDescriptor(H5Document.prototype, 'body').get.call(body)"));
    EXPECT_NE(error("Object.getOwnPropertyDescriptor(H5Document.prototype, 'hidden').get.call(body)"), "ok");
}

// Shows which class the factory picks for a tag name, how those classes inherit, and what the
// script element adds.
TEST_F(ElementScriptTest, StructuralKindsAndTheScriptElement) {
    // A div gets H5ElementDiv, br the base H5Element, and an unknown name such as foo the general
    // H5ElementTag. async follows script truthiness, so the non-empty text 'false' sets it to true
    // while 0, '', null, undefined and NaN clear it. text, content and textContent are three names
    // for one text. The text and content getters also accept a div, unlike async below.
    const Case kCases[] = {
        {"['div', 'script', 'link', 'text', 'br', 'foo'].map(t => document.createElement(t).__name).join()",
         "H5ElementDiv,H5ElementScript,H5ElementLink,H5ElementTextField,H5Element,H5ElementTag"},
        {"var d = document.createElement('div'); String(d) + '|' + String(H5ElementDiv)",
         "[H5ElementDiv object]|[H5ElementDiv class]"},
        {"Object.getPrototypeOf(H5ElementDiv.prototype) === H5ElementTag.prototype && 'innerHTML' in d", "true"},
        {"String(document.createElement('link')) + '|' + String(H5ElementLink)",
         "[H5ElementLink object]|[H5ElementLink class]"},
        {"var s = document.createElement('script'); String(s) + '|' + String(H5ElementScript)",
         "[H5ElementScript object]|[H5ElementScript class]"},
        {"Object.getOwnPropertyNames(H5ElementScript.prototype).filter(n => n !== 'constructor').join()",
         "async,src,text,content,toString,__name"},
        {"s.async", "false"},
        {"s.async = 'false'; s.async", "true"},
        {"[0, '', undefined, null, NaN].map(v => (s.async = v, s.async)).join()", "false,false,false,false,false"},
        {"s.async = 1; s.async", "true"},
        {"s.src", ""},
        {"s.text = 'a = 1'; s.text + '|' + s.content + '|' + s.textContent", "a = 1|a = 1|a = 1"},
        {"s.content = 'b = 2'; s.text", "b = 2"},
        {"Object.getOwnPropertyDescriptor(H5ElementScript.prototype, 'text').get.call(d)", ""},
        {"d.textContent = 'x'; Object.getOwnPropertyDescriptor(H5ElementScript.prototype, 'content').get.call(d)", "x"},
    };
    check(kCases);
    // The class objects are there for prototypes and String(), but elements come from the
    // document's factory. Calling new on any of these four must throw.
    for (const char* cls : {"H5ElementDiv", "H5ElementScript", "H5ElementLink", "H5ElementComment"})
        EXPECT_EQ(error(std::string("new ") + cls + "()"), "Illegal constructor") << cls;
    // A member of another kind: the receiver check throws.
    const std::string asyncOnDiv =
        error("Object.getOwnPropertyDescriptor(H5ElementScript.prototype, 'async').get.call(d)");
    // The receiver must be a script element. The message has to name that class, so that a page
    // author can tell what was expected.
    EXPECT_NE(asyncOnDiv, "ok");
    EXPECT_NE(asyncOnDiv.find("H5ElementScript"), std::string::npos) << asyncOnDiv;
    // The setter guards its receiver separately from the getter. It is taken from the descriptor
    // because a plain assignment to d.src would not reach it on a div.
    EXPECT_NE(error("Object.getOwnPropertyDescriptor(H5ElementScript.prototype, 'src').set.call(d, 'x.js')"), "ok");
}

// The text element is a div subclass with one extra member, calcHeight, which reports a height
// worked out from content and box edges.
TEST_F(ElementScriptTest, TextElementIsADivWithItsHeight) {
    // The closing getBoundingClientRect call brings the layout up to date, so that calcHeight is
    // read from a laid-out element.
    eval("var t = document.createElement('text'); body.appendChild(t);"
         "t.setAttribute('style', 'width:50px;padding:3px 0 4px 0;border-top:2px solid red;flex-shrink:0');"
         "t.getBoundingClientRect();");
    // With no content the height is padding 3 + 4 plus the top border 2, so 9. calcHeight has no
    // setter: ordinary code ignores the assignment and still reads 9, strict code gets a
    // TypeError.
    const Case kCases[] = {
        {"String(t) + '|' + String(H5ElementTextField)", "[H5ElementTextField object]|[H5ElementTextField class]"},
        {"Object.getPrototypeOf(H5ElementTextField.prototype) === H5ElementDiv.prototype", "true"},
        {"t.tagName + '|' + t.nodeType", "TEXT|1"},
        // Empty: its paddings and borders.
        {"t.calcHeight", "9"},
        {"t.calcHeight = 100; t.calcHeight", "9"},
        {"(function () { 'use strict'; try { t.calcHeight = 1; return 'ok'; } catch (e) { return e.name; } })()",
         "TypeError"},
        {"try { new H5ElementTextField() } catch (e) { e.message }", "Illegal constructor"},
    };
    check(kCases);
    // body is an element but not a text field, so the getter must refuse it.
    EXPECT_NE(error("Object.getOwnPropertyDescriptor(H5ElementTextField.prototype, 'calcHeight').get.call(body)"),
              "ok");
}

// The lookups differ in matching and in order, and scripts may index into the results, so both are
// pinned.
TEST_F(ElementScriptTest, DocumentQueriesKeepTheirOrders) {
    // outer holds inner and both carry class m, which makes the order visible. The third element
    // has two classes in one attribute, to tell whole-text matching from matching by token.
    eval("var outer = document.createElement('div'); outer.className = 'm';"
         "var inner = document.createElement('div'); inner.className = 'm'; inner.id = 'in';"
         "var both = document.createElement('div'); both.className = 'a b';"
         "outer.appendChild(inner); body.appendChild(outer); body.appendChild(both);");
    // The id list reads 'in,' because inner comes first and outer has an empty id. A search for
    // class a finds 0 and for 'a b' finds 1, although classList does split the two. Tag names are
    // matched in lower case here: html finds 1, HTML finds 0. The results are arrays, so map works
    // on them directly.
    const Case kCases[] = {
        // Whole class text, descendants first; selectors go outer first.
        {"document.getElementsByClassName('m').map(e => e.id).join(',')", "in,"},
        {"document.getElementsByClassName('m')[1] === outer", "true"},
        {"document.querySelectorAll('.m')[0] === outer", "true"},
        {"document.getElementsByClassName('a').length + '|' + document.getElementsByClassName('a b').length", "0|1"},
        {"both.classList.contains('a') && both.classList.contains('b')", "true"},
        {"document.getElementsByTagName('body')[0] === body", "true"},
        {"document.getElementsByTagName('html').length + '|' + document.getElementsByTagName('HTML').length", "1|0"},
        {"document.getElementById('in') === inner", "true"},
        {"document.querySelector('#in') === inner", "true"},
        // Element searches walk their own subtree, the element itself last.
        {"outer.getElementsByClassName('m').length + '|' + (outer.getElementsByClassName('m')[1] === outer)", "2|true"},
        {"body.getElementsByClassName().length", "0"},
    };
    check(kCases);
    // A missing argument is searched for as the text 'undefined'. An element with exactly that
    // class turns the 0 of the last row into 1.
    eval("var u = document.createElement('div'); u.className = 'undefined'; body.appendChild(u)");
    EXPECT_EQ(eval("body.getElementsByClassName().length"), "1");
}

// Covers attributes, identity and text on a loose element and a text node, including values whose
// conversion to text fails.
TEST_F(ElementScriptTest, NodeMembers) {
    eval("var d = document.createElement('div'); var t = document.createTextNode('x');");
    // setAttribute lowers the name but getAttribute does not, so 'Data-X' is stored as data-x and
    // is then found under the lower-case name alone. A missing value is stored as the text
    // 'undefined'. attributes is a new array on each read with equal content; the row sorts it so
    // as not to depend on its order. id and the id attribute are one value.
    const Case kCases[] = {
        {"d.getAttribute('nope')", "null"},
        {"d.hasAttribute('nope')", "false"},
        {"d.setAttribute('Data-X', '1'); d.getAttribute('data-x')", "1"},
        {"d.getAttribute('Data-X')", "null"},
        {"d.setAttribute('title'); d.getAttribute('title')", "undefined"},
        {"typeof d.getAttribute('title')", "string"},
        {"d.nodeType + '|' + t.nodeType", "1|3"},
        {"d.attributes !== d.attributes && JSON.stringify(d.attributes) === JSON.stringify(d.attributes)", "true"},
        {"d.attributes.map(a => a.name + '=' + a.value).sort().join(',')", "data-x=1,title=undefined"},
        {"d.removeAttribute('title'); d.hasAttribute('title')", "false"},
        {"d.ownerDocument === document", "true"},
        {"d.parentNode", "null"},
        {"d.nextSibling", "null"},
        {"d.id = 'q'; d.id + '|' + d.getAttribute('id')", "q|q"},
        {"d.tagName + '|' + d.nodeName + '|' + d.localName", "DIV|DIV|div"},
        {"t.data = 'y'; t.textContent + '|' + t.nodeValue + '|' + t.data", "y|y|y"},
        {"Object.getOwnPropertyDescriptor(H5ElementText.prototype, 'data').get.call(d)", ""},
        {"try { new H5Element() } catch (e) { e.message }", "Illegal constructor"},
        // A value whose conversion throws stores the empty text; an Error reaches the caller, anything else not.
        {"try { d.setAttribute('bad', {toString() { throw new Error('no text') }}); 'none' } catch (e) { e.message }",
         "no text"},
        {"d.getAttribute('bad')", ""},
        {"d.setAttribute('odd', {toString() { throw 5 }}); 'went on|' + d.getAttribute('odd')", "went on|"},
        {"d.hasAttribute('odd')", "true"},
    };
    check(kCases);
    // The same rule through the helper: an Error thrown by toString inside setAttribute arrives at
    // the caller with its own message.
    EXPECT_EQ(error("d.setAttribute('t', {toString() { throw new Error('boom') }})"), "boom");
    // The data getter answers '' for a div, yet the setter throws. The message gives the wanted
    // class and the receiver's own; the latter is read from d so that this line does not depend on
    // which class a div gets.
    EXPECT_EQ(error("Object.getOwnPropertyDescriptor(H5ElementText.prototype, 'data').set.call(d, 'z')"),
              "expect type H5ElementText, but got " + eval("d.__name") + " or null");
}

// A wrapper obtained through nextSibling must not keep its element alive, and must fail cleanly
// once the element is gone.
TEST_F(ElementScriptTest, NextSiblingIsWeak) {
    // Children made natively have no script objects yet.
    ObjectPtr<H5Element> p = doc->createElement("div");
    ObjectPtr<H5Element> a = doc->createElement("a1");
    ObjectPtr<H5Element> b = doc->createElement("b1");
    p->appendChild(a.get());
    p->appendChild(b.get());
    // Publishes just the first child. The second gets its wrapper when the script reads
    // nextSibling, and that is the wrapper under examination.
    script::setGlobal(ctx(), "a", script::ScriptObject::push(ctx(), a));
    EXPECT_EQ(eval("var b = a.nextSibling; b.tagName + '|' + JSON.stringify(b.attributes)"), "B1|[]");
    // Both owners have to go: the parent's hold here and the local pointer on the next line. With
    // either one left, the element would live on and the next expectation would fail.
    p->removeChild(b.get());
    b = nullptr;
    // The script variable still holds a wrapper, but with nothing behind it. Reading a member
    // throws a normal script error instead of touching the dead element.
    EXPECT_EQ(error("b.tagName"), "expect type H5Element, but got H5ElementTag or null");
    EXPECT_EQ(eval("a.nextSibling"), "null");
}

// An element of the markup (no script object until getElementById gives a weak one) taken out of the tree and put
// elsewhere, with removeChild and with insertBefore: it lives on while the script holds it, keeps its listeners and
// is found by id in its new place. Once the script lets go, it goes.
TEST_F(ElementScriptTest, MovedMarkupElementStaysScriptable) {
    ObjectPtr<H5Element> left = doc->createElement("div"), right = doc->createElement("div");
    // Both parents hang below body, because getElementById finds elements that are in the
    // document's tree.
    body->appendChild(left.get());
    body->appendChild(right.get());
    ObjectPtr<H5Element> moved = doc->createElement("div");
    moved->setAttribute("id", "m");
    left->appendChild(moved.get());
    ASSERT_EQ(doc->getElementById("m").get(), moved.get());
    // Watches the element's lifetime without extending it. The strong pointer is dropped on the
    // next line, so from there the tree is the native holder, and later the script.
    const WeakPtr<H5Element> weak(moved.get());
    moved = nullptr;
    script::setGlobal(ctx(), "left", script::ScriptObject::push(ctx(), left));
    script::setGlobal(ctx(), "right", script::ScriptObject::push(ctx(), right));
    // The wrapper is made by the lookup, not by script creation. The click counter later shows
    // whether the listener survived each move.
    eval("var m = document.getElementById('m'), clicks = 0;"
         "m.addEventListener('click', function () { clicks++; });");
    // Between removal and reinsertion nothing in the tree holds the element, just the variable m.
    // In that time it has no parent and is not found by id, yet its own id still reads m. clicks
    // goes to 1 after the first move and 2 after the second, so the listener is neither lost nor
    // doubled.
    const Case kCases[] = {
        {"left.removeChild(m) === m", "true"},
        {"m.tagName + '|' + m.id + '|' + (m.parentNode === null)", "DIV|m|true"},
        {"document.getElementById('m')", "null"},
        {"right.appendChild(m) === m", "true"},
        {"m.parentNode === right && document.getElementById('m') === m", "true"},
        {"m.style.width = '5px'; m.style.width", "5px"},
        {"m.click(); clicks", "1"},
        // Back again with insertBefore of a removed element, before a sibling.
        {"right.removeChild(m); left.appendChild(document.createElement('i'));"
         "left.insertBefore(m, left.children[0]) === m",
         "true"},
        {"left.children[0] === m && document.getElementById('m') === m", "true"},
        {"m.click(); clicks", "2"},
    };
    check(kCases);
    // Asserted before the lookup below, which compares against the weak pointer and would mean
    // little if the element had died.
    ASSERT_TRUE(weak.isValid());
    EXPECT_EQ(doc->getElementById("m").get(), weak.get());
    // Out of the tree and no longer held by the script: the collector takes it.
    eval("left.removeChild(m); m = null;");
    // QuickJS frees by reference count, but objects in a cycle wait for its collector. Running it
    // here makes the outcome the same either way.
    JS_RunGC(JS_GetRuntime(ctx()));
    EXPECT_FALSE(weak.isValid());
}

// Covers insertion, moves, removal and the exact errors. p is in the document; c and o start
// without a parent.
TEST_F(ElementScriptTest, TreeEditing) {
    eval("var p = document.createElement('div'), c = document.createElement('div'), o = document.createElement('div');"
         "body.appendChild(p);");
    // Inserting a node that has a parent takes it out of the old one. From c under o,
    // insertBefore(c) without a reference appends, giving p [c] and o empty. insertBefore(o, c)
    // gives [o, c], and c before null goes to the end, so index 1. Removing o leaves [c], and
    // clearRecurise empties p. Rejected calls must leave the tree as it was, which the parentNode
    // row after the failed insertBefore confirms.
    const Case kCases[] = {
        // What cannot go in throws, as in browsers.
        {"[null, undefined, {}, p, p.getBoundingClientRect()].map(x => { try { p.appendChild(x); return 'no' }"
         " catch (e) { return e.message.indexOf('appendChild') >= 0 } }).join()",
         "true,true,true,true,true"},
        {"p.children.length", "0"},
        // The calls answer the node (a keyed diff reads ref = parent.insertBefore(dom, ref)).
        {"p.appendChild(c) === c", "true"},
        {"c.parentNode === p && p.children[0] === c", "true"},
        {"try { p.removeChild(o) } catch (e) { e.message }",
         "Failed to execute 'removeChild' on 'Node': The node to be removed is not a child of this node."},
        {"o.appendChild(c); c.parentNode === o", "true"},
        // A reference that is not a child: nothing moves.
        {"try { p.insertBefore(c, document.createElement('i')) } catch (e) { e.message }",
         "Failed to execute 'insertBefore' on 'Node': The node before which the new node is to be inserted is not "
         "a child of this node."},
        {"c.parentNode === o", "true"},
        {"p.insertBefore(c) === c", "true"},
        {"c.parentNode === p && o.children.length", "0"},
        {"p.insertBefore(o, c) === o && p.children[0] === o && o.nextSibling === c", "true"},
        {"p.insertBefore(c, null) === c && p.children[1] === c", "true"},
        {"c.nextSibling", "null"},
        {"p.removeChild(o) === o", "true"},
        {"p.clearRecurise(); p.children.length + '|' + typeof p.clearRecursive", "0|undefined"},
    };
    check(kCases);
    // The table looks for the method name alone; the full wording is fixed here for a number.
    EXPECT_EQ(error("p.appendChild(42)"),
              "Failed to execute 'appendChild' on 'Node': parameter 1 is not of type 'Node'.");
    // A missing argument, null and a number share this message. A real node that is not a child
    // gets a different one, as in the table above.
    EXPECT_EQ(error("p.removeChild()"),
              "Failed to execute 'removeChild' on 'Node': parameter 1 is not of type 'Node'.");
    EXPECT_EQ(error("p.removeChild(null)"),
              "Failed to execute 'removeChild' on 'Node': parameter 1 is not of type 'Node'.");
    EXPECT_EQ(error("p.removeChild(5)"),
              "Failed to execute 'removeChild' on 'Node': parameter 1 is not of type 'Node'.");
}

// Covers the ways to replace an element's content by markup or by text, including empty and
// cut-off input.
TEST_F(ElementScriptTest, HtmlAndText) {
    // Two children to begin with, so that the first row proves emptying and does not just find an
    // element that was empty anyway.
    eval("var d = document.createElement('div'); body.appendChild(d);"
         "d.appendChild(document.createElement('i')); d.appendChild(document.createElement('b'));");
    // Markup without tags becomes one text node with its leading spaces kept. Setting innerText
    // replaces whatever was there with a single text node. Two empty elements count as 2 children
    // but give no innerText. children is a new array on each read, so it must not be compared by
    // identity.
    const Case kCases[] = {
        {"d.innerHTML = ''; d.children.length", "0"},
        {"d.innerHTML = '  hello'; d.childNodes.length + '|' + d.childNodes[0].nodeType + '|' + "
         "d.childNodes[0].textContent",
         "1|3|  hello"},
        {"d.innerText = 'w'; d.childNodes.length + '|' + d.innerText + '|' + d.childNodes[0].textContent", "1|w|w"},
        // The empty text leaves no child, as in browsers.
        {"d.textContent = ''; d.childNodes.length + '|' + d.textContent", "0|"},
        {"d.innerHTML = '<i></i><b></b>'; d.children.length + '|' + d.innerText", "2|"},
        {"d.innerText = ''; d.children.length", "0"},
        {"d.children !== d.children", "true"},
    };
    check(kCases);
    // A tag that the text ends in makes nothing, as in browsers; nothing is refused or logged.
    eval("d.innerHTML = '<i></i>'");
    // The element has one child at this point, so a count of 0 afterwards shows that the old
    // content was replaced although the new text made nothing.
    eval("d.innerHTML = '<i'");
    EXPECT_EQ(eval("d.children.length"), "0");
    // The log sink is checked too, because a parse complaint would not show in the child count.
    EXPECT_EQ(sink.count("setInnerHTML error:"), 0u);
}

// Both click() and dispatchEvent must reach the target first and then its parent, with this set to
// the element that owns the handler.
TEST_F(ElementScriptTest, ClickAndDispatchClimb) {
    // Each handler records a letter and whether this is its own element, so one joined text checks
    // order and receiver together.
    eval("var p = document.createElement('div'), c = document.createElement('div');"
         "body.appendChild(p); p.appendChild(c);"
         "p.onclick = function (e) { log.push('p:' + (this === p)) };"
         "c.onclick = function (e) { log.push('c:' + (this === c)) };");
    // click() bubbles as a pointer's click does.
    eval("c.click()");
    EXPECT_EQ(eval("log.join()"), "c:true,p:true");
    // The event is made natively and handed over as a global, so dispatchEvent is exercised apart
    // from click().
    script::setGlobal(ctx(), "ev",
                      script::ScriptObject::push(ctx(), ObjectPtr<ElementEvent>(new ElementEvent(nullptr, "click"))));
    eval("log = []; c.dispatchEvent(ev)");
    EXPECT_EQ(eval("log.join()"), "c:true,p:true");
    // Dispatching null must run no handler at all, so the log stays empty.
    eval("log = []; c.dispatchEvent(null)");
    EXPECT_EQ(eval("log.join()"), "");
    // Handler properties read back what was assigned, even a number; unset or cleared ones read
    // null. The last row counts the names starting with 'on' on the tag prototype, so a new
    // handler property there changes the 40.
    const Case kCases[] = {
        {"typeof c.onclick", "function"},
        {"c.onclick = null; c.onclick", "null"},
        {"c.onmouseup", "null"},
        {"c.onkeyup = 5; c.onkeyup", "5"},
        {"Object.getOwnPropertyNames(H5ElementTag.prototype).filter(n => n.startsWith('on')).length", "40"},
    };
    check(kCases);
}

// Walks one class list through its calls, checking the element's className after each change.
TEST_F(ElementScriptTest, ClassList) {
    eval("var d = document.createElement('div'); var cl = d.classList;");
    // Arguments that are not text are skipped, so add('a', 1, 'b') gives 'a b'. As second argument
    // to toggle, 'yes' and 1 change nothing and answer false, while true keeps the class and
    // answers true. With no second argument a is removed, leaving b. replace finds 'a' when asked
    // for 'A', but contains tells C from c. item answers '' outside the range.
    const Case kCases[] = {
        {"d.classList === cl", "true"},
        {"cl.add('a', 1, 'b'); d.className", "a b"},
        {"cl.toggle('a', 'yes') + '|' + d.className", "false|a b"},
        {"cl.toggle('a', 1) + '|' + d.className", "false|a b"},
        {"cl.toggle('a', true) + '|' + d.className", "true|a b"},
        {"cl.toggle('a') + '|' + d.className", "false|b"},
        {"cl.add('a'); cl.replace('A', 'c') + '|' + d.className", "true|b c"},
        {"cl.contains('C') + '|' + cl.contains('c')", "false|true"},
        {"cl.item(-1) === '' && cl.item(cl.length) === '' && cl.item(0)", "b"},
        {"JSON.stringify(cl.entries()) + JSON.stringify(cl.keys()) + JSON.stringify(cl.values())",
         "[[0,\"b\"],[1,\"c\"]][0,1][\"b\",\"c\"]"},
        {"cl.remove('b', 7); cl.value", "c"},
        {"String(cl)", "[H5TokenList object]"},
    };
    check(kCases);
    // Assigning to the list or to its value throws; the last line confirms that the classes and
    // the list object are untouched by the attempts.
    EXPECT_EQ(error("d.classList = 'x'"), "method not implemented");
    EXPECT_EQ(error("cl.value = 'x'"), "method not implemented");
    EXPECT_EQ(eval("cl.value + '|' + (d.classList === cl)"), "c|true");
}

// Repeated names, within one call or over several, must leave a single entry, seen from the native
// side.
TEST_F(ElementScriptTest, ClassListTellsTheElementOnce) {
    ObjectPtr<H5Element> d = doc->createElement("div");
    body->appendChild(d.get());
    script::setGlobal(ctx(), "d", script::ScriptObject::push(ctx(), d));
    eval("var seen = 0; d.classList.add('a', 'a', 3); d.classList.add('a');");
    // The class name and the class attribute are separate native reads and must agree after a
    // change made through the list.
    EXPECT_EQ(d->getClassName(), "a");
    EXPECT_STREQ(d->getAttribute("class"), "a");
}

// A class list does not keep its element alive, so a script can be left holding one whose element
// has gone.
TEST_F(ElementScriptTest, ClassListOfAGoneElementIsInert) {
    // The function returns the list alone, so the element has no script holder once it ends. It
    // was never put in the tree either.
    eval("var cl = (function () { var d = document.createElement('div'); d.className = 'x'; return d.classList })();");
    // The wrapper of the element is collected; the list keeps its own wrapper.
    JS_RunGC(JS_GetRuntime(ctx()));
    // A dead list reads as empty, add does nothing, and toggle and replace answer false. None of
    // these calls may throw, since the row would then not give its text.
    const Case kCases[] = {
        {"cl.length + '|' + cl.value + '|' + cl.contains('x')", "0||false"},
        {"cl.add('y'); cl.toggle('y') + '|' + cl.replace('x', 'z') + '|' + cl.length", "false|false|0"},
    };
    check(kCases);
}

// Covers rectangles, client sizes and scroll offsets of an ordinary box that does not scroll.
TEST_F(ElementScriptTest, GeometryAndScrolling) {
    // flex-shrink:0 keeps the parent's layout from squeezing the box, so the declared sizes can be
    // expected back.
    eval("var d = document.createElement('div'); body.appendChild(d);"
         "d.setAttribute('style', 'width:100.5px;height:20px;flex-shrink:0');");
    eval("var r = d.getBoundingClientRect();");
    // r is a snapshot: after the width becomes 40px a new rectangle says 40 while r keeps its old
    // width. The declared 100.5 may be rounded by layout, so the row allows a difference of 0.5.
    // new DomRect(d) measures the element at the time of the call.
    const Case kCases[] = {
        // A new rectangle on each read.
        {"d.getBoundingClientRect() === r", "false"},
        {"r.right === r.x + r.width && r.bottom === r.y + r.height", "true"},
        // The layout's own rounding decides the size; the rectangle and the box agree.
        {"r.width === d.clientWidth && r.height === 20 && Math.abs(r.width - 100.5) <= 0.5", "true"},
        // A box that does not scroll keeps its offsets at 0; its scroll size is its own.
        {"d.scrollTop + '|' + (d.scrollTop = 50, d.scrollTop) + '|' + d.scrollWidth + '|' + d.scrollHeight",
         "0|0|101|20"},
        {"d.style.width = '40px'; var w = d.getBoundingClientRect().width; r.width !== w && w", "40"},
        {"String(r) + '|' + String(DomRect)", "[DomRect object]|[DomRect class]"},
        {"var n = new DomRect(d); n !== r && n.width", "40"},
    };
    check(kCases);
    // The box's size as laid out, fraction included.
    auto* e = script::ScriptObject::checkValue<H5ElementTag>(ctx(), state->get("d").value());
    // An assertion, not an expectation, because the next line uses the pointer.
    ASSERT_NE(e, nullptr);
    // Writes the box directly, without a layout pass, so that fractions survive. clientWidth and
    // clientHeight then have to give them unrounded.
    e->setLayoutRectangle(position{0.0f, 0.0f, 100.5f, 20.25f});
    EXPECT_EQ(eval("d.clientWidth + '|' + d.clientHeight"), "100.5|20.25");
    // Nothing, null, a number and a plain object are all refused with one message; the constructor
    // needs an element.
    for (const char* bad : {"new DomRect()", "new DomRect(null)", "new DomRect(5)", "new DomRect({})"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(error(bad), "expect object");
    }
}

TEST_F(ElementScriptTest, ScrollOffsetsOfAScroller) {
    // A scroll box with 300 px of content in a 100 px view; its scroller comes from the style pass and learns its
    // limits from the laid-out content.
    eval(
        "var s = document.createElement('div'); body.appendChild(s);"
        "s.setAttribute('style', 'width: 100px; height: 100px; overflow: scroll');"
        "var c = document.createElement('div'); c.setAttribute('style', 'width: 100px; height: 300px; flex-shrink: 0');"
        "s.appendChild(c);");
    auto* e = script::ScriptObject::checkValue<H5ElementTag>(ctx(), state->get("s").value());
    ASSERT_NE(e, nullptr);
    // The limits depend on the laid-out child, so the updates have to come before any offset is
    // written. Otherwise the clamping below would have no content height to work from.
    doc->updateBody(0.0f);
    doc->updateBody(0.0f);
    ASSERT_NE(e->getScroll(), nullptr);
    // The vertical limit is 300 - 100 = 200, so 1000 becomes 200 and -5 becomes 0. The fraction of
    // 10.7 is cut off. The content is as wide as the view, 100 - 100 = 0, so scrollLeft cannot
    // leave 0.
    const Case kCases[] = {
        {"s.scrollTop", "0"},
        {"s.scrollTop = 1000; s.scrollTop", "200"},
        {"s.scrollTop = 10.7; s.scrollTop", "10"},
        {"s.scrollTop = -5; s.scrollTop", "0"},
        {"s.scrollLeft = 30; s.scrollLeft", "0"},
        {"s.scrollHeight", "300"},
    };
    check(kCases);
}

// Covers reading and writing inline style through its various spellings, then what those writes do
// to the computed values.
TEST_F(ElementScriptTest, StyleObject) {
    eval("var d = document.createElement('div'); body.appendChild(d);");
    // Each read of style gives a new object over the same declarations, so writes persist but a
    // plain property such as own is lost. Names work in camelCase and dashed form. Writing text
    // replaces the whole inline style, so marginTop turns empty after cssText. Writing an object
    // merges instead, so paddingTop stays 5px. Opacity reads back as the written '2'; limiting
    // happens in the computed value.
    const Case kCases[] = {
        {"d.style !== d.style", "true"},
        {"d.style.marginTop = '4px'; d.style.marginTop", "4px"},
        {"JSON.stringify(Object.keys(d.style))", "[]"},
        {"d.style.backgroundColor = 'red'; d.style['background-color']", "red"},
        {"d.style.setProperty('margin-left', '3px'); d.style.marginLeft", "3px"},
        {"d.style.setProperty('marginRight', '2px', 'important'); d.style['margin-right']", "2px"},
        {"d.style.width = 12; d.style.width", "12"},
        {"d.style.fastTop = '1'; d.style['fast-top']", "1"},
        // cssText reads the inline text; a text written as cssText or as the style replaces the inline style.
        {"d.style.cssText = 'color:red'; d.style.cssText + '|' + d.style.color + '|' + d.style.marginTop",
         "color:red|red|"},
        {"d.style = 'padding-top:5px'; d.style.paddingTop + '|' + d.style.color", "5px|"},
        {"d.style = {'padding-left': '1px'}; d.style.paddingLeft + '|' + d.style.paddingTop", "1px|5px"},
        // Object keys are stored as written: a camelCase key names no property.
        {"d.style = {paddingRight: '1px'}; d.style.paddingRight", ""},
        {"d.style.opacity = '2'; d.style.opacity", "2"},
        {"var s = d.style; s.own = 1; d.style.own", "undefined"},
        {"typeof d.style.setProperty + '|' + d.style.__name", "function|undefined"},
        {"Object.getPrototypeOf(d.style) === Object.getPrototypeOf(body.style)", "true"},
    };
    check(kCases);
    // One argument is too few: setProperty throws and does not treat the missing value as empty.
    EXPECT_EQ(error("d.style.setProperty('x')"), "setProperty need 2 arg");
    // A number is not converted to text and null does not clear the style; both throw.
    EXPECT_EQ(error("d.style = 5"), "expect object or string as agument");
    EXPECT_EQ(error("d.style = null"), "expect object or string as agument");
    auto* e =
        static_cast<H5ElementTag*>(script::ScriptObject::checkValue<H5ElementTag>(ctx(), state->get("d").value()));
    ASSERT_NE(e, nullptr);
    // The inline '2' left by the table is limited to 1 here, and -3 becomes 0 below. The range is
    // 0 to 1, while inline text is kept as written.
    EXPECT_FLOAT_EQ(e->getComputedStyles().opacity, 1.0f);
    eval("d.style.opacity = '-3'");
    EXPECT_FLOAT_EQ(e->getComputedStyles().opacity, 0.0f);
    eval("d.style.opacity = 'x'");
    EXPECT_FLOAT_EQ(e->getComputedStyles().opacity, 0.0f);
    eval("d.style.opacity = '0.25'");
    EXPECT_FLOAT_EQ(e->getComputedStyles().opacity, 0.25f);
    // Keywords are matched by exact case: 'none' gives one display value, 'None' another. The
    // visibility lines show the same for 'hidden' and 'Hidden'.
    eval("d.style.display = 'none'");
    EXPECT_EQ(e->getDisplay(), display(1));
    eval("d.style.display = 'None'");
    EXPECT_EQ(e->getDisplay(), display(0));
    eval("d.style.visibility = 'hidden'");
    EXPECT_EQ(int(e->getComputedStyles().visibility), 2);
    eval("d.style.visibility = 'Hidden'");
    EXPECT_EQ(int(e->getComputedStyles().visibility), 0);
}

// Style properties are accessors on a shared prototype, and scripts that redefine them rely on
// their shape.
TEST_F(ElementScriptTest, StylePrototypeShape) {
    // Takes the descriptors of both spellings of one property, so the rows can compare their
    // functions.
    eval("var proto = Object.getPrototypeOf(body.style);"
         "var names = Object.getOwnPropertyNames(proto);"
         "var dc = Object.getOwnPropertyDescriptor(proto, 'backgroundColor'),"
         "    dd = Object.getOwnPropertyDescriptor(proto, 'background-color');");
    // The sum is 135 + 110 + 5 = 250, so adding a style property raises it by one, or by two if it
    // also has a dashed spelling. Both spellings share one getter and one setter. The accessors
    // and length are not enumerable, so a for-in loop shows just the four methods. Reading color
    // on the prototype itself has no element behind it and gives ''.
    const Case kCases[] = {
        // 135 camelCase names, 110 more dashed ones, setProperty, getPropertyValue, removeProperty, item and length.
        {"names.length", "250"},
        {"Object.getPrototypeOf(proto) === Object.prototype", "true"},
        {"dc.get === dd.get && dc.set === dd.set", "true"},
        {"dc.get.name + '|' + dc.get.length + '|' + dc.set.name + '|' + dc.set.length",
         "get_backgroundColor|0|set_backgroundColor|1"},
        // Configurable, so that the style-sheet script can put shorthands together over them.
        {"dc.enumerable + '|' + dc.configurable", "false|true"},
        {"'z-index' in proto && 'border-top-left-radius-x' in proto && 'tovri-text-display-onblur' in proto", "true"},
        {"'-tovri-render-layer' in proto && 'cssText' in proto && 'css-text' in proto", "true"},
        {"proto.setProperty.name + '|' + proto.setProperty.length", "style.setProperty|0"},
        {"var k = []; for (var n in body.style) k.push(n); k.join() + '|' + Object.keys(body.style).length",
         "setProperty,getPropertyValue,removeProperty,item|0"},
        {"proto.color", ""},
    };
    check(kCases);
    // Property names are read in any case, as in browsers: the inline style takes it, the object gets no own
    // property.
    EXPECT_EQ(eval("var s = body.style; s.setProperty('MARGIN-LEFT', '1px'); s['MARGIN-LEFT'] + '|' + "
                   "body.style.marginLeft + '|' + Object.keys(s).join()"),
              "undefined|1px|");
}

// No update is run between a write and the native read, so these lines require script writes to
// reach the computed style at once.
TEST_F(ElementScriptTest, StyleDirectWritesReachTheComputedStyle) {
    eval("var d = document.createElement('div'); body.appendChild(d);");
    auto* e = script::ScriptObject::checkValue<H5ElementTag>(ctx(), state->get("d").value());
    ASSERT_NE(e, nullptr);
    eval("d.style.width = '33px'; d.style.left = '4px'");
    EXPECT_EQ(e->getComputedStyles().width.value(), 33.0f);
    EXPECT_EQ(e->getComputedStyles().offsets.left.value(), 4.0f);
    eval("d.style.color = 'rgb(1,2,3)'");
    EXPECT_EQ(e->getComputedStyles().color, WebColor(1, 2, 3, 255));
    // A colour that cannot be parsed gives black; the earlier rgb(1,2,3) is not kept.
    eval("d.style.color = 'nonsense'");
    EXPECT_EQ(e->getComputedStyles().color, WebColor::kBlack);
    eval("d.style.backgroundColor = '#102030'");
    // The background is held through a pointer that may be null, so it is asserted before the
    // colour is read.
    ASSERT_NE(e->getComputedStyles().background, nullptr);
    EXPECT_EQ(e->getComputedStyles().background->mColor, WebColor(0x10, 0x20, 0x30, 255));
    // Uses a new element, because d already has a background from its colour. Even the value
    // 'none' must create one.
    eval("var b = document.createElement('div'); body.appendChild(b); b.style.backgroundImage = 'none'");
    auto* bg = script::ScriptObject::checkValue<H5ElementTag>(ctx(), state->get("b").value());
    ASSERT_NE(bg, nullptr);
    EXPECT_NE(bg->getComputedStyles().background, nullptr);
    EXPECT_EQ(eval("b.style.backgroundImage"), "none");
    // Every write lands in the inline block under the dashed name.
    EXPECT_STREQ(e->getInlineStyle().getValue(NameString("width")), "33px");
    EXPECT_STREQ(e->getInlineStyle().getValue(NameString("background-color")), "#102030");
}

// Follows a scripted width change into a running transition, checking its start and end values.
TEST_F(ElementScriptTest, DirectWriteStartsTheElementsTransition) {
    // The rectangle call forces a layout, so the old width of 10px is in effect before the change.
    // The transition is declared for width alone.
    eval("var d = document.createElement('div'); body.appendChild(d);"
         "d.setAttribute('style', 'width:10px;height:10px;transition-name:width;transition-duration:1s');"
         "d.getBoundingClientRect();");
    auto* e = script::ScriptObject::checkValue<H5ElementTag>(ctx(), state->get("d").value());
    ASSERT_NE(e, nullptr);
    // The first pass builds the holder from the declarations.
    e->parseTransition(e->getComputedStyles(), e->getComputedStyles());
    ASSERT_NE(e->getAnimationComponent(), nullptr);
    // Emptied so that a width entry found later can have come from nothing but the script's write.
    e->getAnimationComponent()->transitions.clear();
    // The write reaches the element through its next restyle, which starts the transition from the old width.
    eval("d.style.width = '100px'");
    // The inline text changes immediately, while the dirty flag on the next line shows that the
    // restyle is still to come.
    EXPECT_EQ(eval("d.style.width"), "100px");
    EXPECT_TRUE(e->isDirty(element_dirty_layout_styles));
    // Runs the pending restyle with zero elapsed time.
    e->update(0.0f);
    const H5CssTransitionBase* t = e->getAnimationComponent()->transitions.find("width");
    ASSERT_NE(t, nullptr);
    // The cast relies on width being a length, so the entry under that name is a length
    // transition. It must run from the old 10 to the new 100.
    EXPECT_EQ(static_cast<const H5CssTransition<H5CssLength>*>(t)->mFrom.value(), 10.0f);
    EXPECT_EQ(static_cast<const H5CssTransition<H5CssLength>*>(t)->mTo.value(), 100.0f);
}

// Identity of wrappers across reads, and the receiver checks of accessors on the tag prototype.
TEST_F(ElementScriptTest, WrappersAreReusedAndHandlersCheckTheirReceiver) {
    // Three elements followed by a text node: children has indexes 0 to 2, and the text is
    // childNodes[3], used below as a receiver of the wrong kind.
    eval(
        "var p = document.createElement('div'); for (var i = 0; i < 3; i++) p.appendChild(document.createElement('i'));"
        "p.appendChild(document.createTextNode('t'));");
    // Unlike the arrays themselves, the wrappers inside them are reused, so nodes can be compared
    // with === whether reached through children or childNodes.
    const Case kCases[] = {
        {"p.children[0] === p.children[0] && p.childNodes[2] === p.children[2]", "true"},
        {"p.children[0].parentNode === p", "true"},
        {"p.outerHTML.indexOf('<div') == 0 && p.innerHTML.indexOf('<i') == 0", "true"},
        {"String(H5ElementTag) + '|' + String(H5Element) + '|' + String(H5Document)",
         "[H5ElementTag class]|[H5Element class]|[H5Document class]"},
        // onload is the node class's; the others the box's.
        {"Object.getOwnPropertyDescriptor(H5ElementTag.prototype, 'onload').get.call(p.childNodes[3])", "null"},
    };
    check(kCases);
    EXPECT_EQ(eval("p.childNodes[3].__name"), "H5ElementText");
    // A plain object has no element class to report, so the message stops after the wanted type.
    // The two receivers below are nodes of other classes, and there the message names what it got.
    EXPECT_EQ(error("Object.getOwnPropertyDescriptor(H5ElementTag.prototype, 'onclick').get.call({})"),
              "expect type H5ElementTag");
    EXPECT_EQ(error("Object.getOwnPropertyDescriptor(H5ElementTag.prototype, 'onclick').set.call(p.childNodes[3], 1)"),
              "expect type H5ElementTag, but got H5ElementText or null");
    EXPECT_EQ(error("Object.getOwnPropertyDescriptor(H5ElementTag.prototype, 'children').get.call(document)"),
              "expect type H5ElementTag, but got H5Document or null");
}

// style shows inline declarations; values coming from a style sheet must not leak into it.
TEST_F(ElementScriptTest, StyleReadsInlineDeclarationsOnly) {
    ObjectPtr<H5MediaQueryList> none;
    // The rule matches the element by its class, so the element does have a margin from the sheet
    // while its inline margin is unset.
    doc->getDocStyleSheet().parseStyleSheet(".s { margin-top: 7px }", "", doc.get(), none);
    eval("var d = document.createElement('div'); d.className = 's'; body.appendChild(d);");
    EXPECT_EQ(eval("d.style.marginTop"), "");
}

// A style object, like a class list, does not hold its element and turns inert when the element
// goes.
TEST_F(ElementScriptTest, StyleObjectOfAGoneElementIsInert) {
    // The colour is read once while the element is still there, which shows that the empty answers
    // later come from its loss.
    eval("var s = (function () { var d = document.createElement('div'); d.style.color = 'red'; return d.style })();"
         "var read = s.color;");
    EXPECT_EQ(eval("read"), "red");
    JS_RunGC(JS_GetRuntime(ctx()));
    // The write must neither throw nor be remembered: color reads '' before and after it, and
    // width is empty as well.
    EXPECT_EQ(eval("s.color + '|' + (s.color = 'blue', s.color) + '|' + s.width"), "||");
    // Accessors used on other objects read "" and write nothing.
    EXPECT_EQ(eval("var g = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(body.style), 'color').get;"
                   "g.call({}) + '|' + g.call(body) + '|' + g.call(Object.getPrototypeOf(body.style))"),
              "||");
}

// CSSStyleDeclaration built from an element answers with computed values, in contrast to the
// inline style object.
TEST_F(ElementScriptTest, ComputedStyle) {
    eval("var d = document.createElement('div'); body.appendChild(d);"
         "d.setAttribute('style', 'width:100px;height:10px;background-color:red;flex-shrink:0');"
         "var cs = new CSSStyleDeclaration(d);");
    // Colours come back in rgb form, so red reads rgb(255, 0, 0). Unknown names give ''. The
    // object is live: cs, made before the width changed to 30px, reports the new width. Null or no
    // argument makes an object that answers '' to the names asked.
    const Case kCases[] = {
        {"cs.getPropertyValue('width')", "100px"},
        {"cs.getPropertyValue('background-color')", "rgb(255, 0, 0)"},
        {"cs.getPropertyValue('no-such-thing')", ""},
        {"new CSSStyleDeclaration(null).getPropertyValue('width')", ""},
        {"new CSSStyleDeclaration().getPropertyValue('width')", ""},
        {"String(cs)", "[CSSStyleDeclaration object]"},
        {"d.style.width = '30px'; cs.getPropertyValue('width')", "30px"},
    };
    check(kCases);
    // Null and a missing argument are accepted above, but any other value that is not an object,
    // such as 5, throws.
    EXPECT_EQ(error("new CSSStyleDeclaration(5)"), "expect object");
    // The element is attached and then removed, so at the end the function's result is all that
    // remains of it.
    eval("var kept = (function () { var e = document.createElement('div'); body.appendChild(e);"
         "var c = new CSSStyleDeclaration(e); body.removeChild(e); return c })();");
    JS_RunGC(JS_GetRuntime(ctx()));
    // The computed style does not keep the element alive either, and answers '' instead of its
    // last width.
    EXPECT_EQ(eval("kept.getPropertyValue('width')"), "");
}

} // namespace
