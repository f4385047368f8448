// Markup and text as page scripts write them: innerHTML and its siblings, text node data, className, the tree
// calls' answers, getElementById and the canvas's size attributes; each row as Chromium answers it.
#include "../../script/support/ScriptTestSupport.h"
#include "../support/DocumentScriptFixture.h"

#include "core/html/dom/H5Document.h"

using namespace scripttest;
using namespace tovri;

namespace {

// A script and the string form of its last expression: null reads as "null" and a comparison as
// "true" or "false".
struct Case {
    const char* script;
    const char* expected;
};

struct MarkupScriptTest : DocumentScriptFixture {
    // Runs the rows in order, and later rows use variables and markup left by earlier ones, so
    // reordering or removing a row can change the answers after it. A mismatch is reported with
    // its script and the remaining rows still run.
    void check(const Case* cases, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(cases[i].script);
            EXPECT_EQ(eval(cases[i].script), cases[i].expected);
        }
    }
    // Takes the row count from the array's type, so a new row is run without a count to keep in
    // step.
    template <size_t N> void check(const Case (&cases)[N]) { check(cases, N); }
};

TEST_F(MarkupScriptTest, InnerHtmlGivesEveryNodeOfTheMarkup) {
    // kids() writes a node's children as one string: text as "#" and its data, a comment as "!"
    // and its text, an element as its local name. For 'a<b>b</b>c' that is "#a|b|#c", so a lost or
    // merged text node shows up.
    eval("var d = document.createElement('div'); body.appendChild(d);"
         "function kids(e) { return Array.from(e.childNodes).map(n => n.nodeType == 3 ? '#' + n.data :"
         " n.nodeType == 8 ? '!' + n.textContent : n.localName).join('|') }");
    // The row with six character references expects length 6 because each decodes to one UTF-16
    // unit. The row that only reads d.innerHTML looks at what the try row before it left, so the
    // two must stay together. In the copying row the text "<img src=x>" is escaped by outerHTML
    // and decoded again by innerHTML, so it comes back as a text node (type 3) and not as an
    // image.
    const Case kCases[] = {
        {"d.innerHTML = 'a<b>b</b>c'; kids(d)", "#a|b|#c"},
        {"d.innerHTML = '<strong>0</strong> items left'; kids(d)", "strong|# items left"},
        {"d.innerHTML = '<p>a</p><!-- c --><p>b</p>'; kids(d)", "p|! c |p"},
        {"d.innerHTML = '<input checked disabled>'; [d.children[0].getAttribute('checked'),"
         " d.children[0].hasAttribute('disabled')].join()",
         ",true"},
        {"d.innerHTML = '<p title=x>t</p>'; d.children[0].getAttribute('title')", "x"},
        {"d.innerHTML = 'Tom &amp Jerry'; d.innerHTML", "Tom &amp; Jerry"},
        {"d.innerHTML = 'a < b'; d.childNodes[0].data", "a < b"},
        {"d.innerHTML = '<ul><li>a<li>b</ul>'; d.children[0].children.length", "2"},
        {"d.innerHTML = '&eacute;&mdash;&times;&rarr;&copy;&hellip;'; d.childNodes[0].data.length", "6"},
        {"d.innerHTML = '<li>x'; d.innerHTML", "<li>x</li>"},
        // Markup that HTML mends is mended, never refused.
        {"try { d.innerHTML = '<div><span></div>'; 'ok' } catch (e) { e.name + ': ' + e.message }", "ok"},
        {"d.innerHTML", "<div><span></span></div>"},
        // Copying markup keeps a user's text as text.
        {"var t = document.createElement('p'); t.appendChild(document.createTextNode('<img src=x>'));"
         "d.innerHTML = t.outerHTML; d.children[0].childNodes[0].nodeType + '|' + d.children[0].childNodes[0].data",
         "3|<img src=x>"},
        {"d.innerHTML = ''; var i = document.createElement('input'); d.appendChild(i); d.innerHTML", "<input>"},
    };
    check(kCases);
}

// Fragments parse as HTML parses them in the context element (Chromium's answers).
TEST_F(MarkupScriptTest, FragmentsParseWithTheContextElementsRules) {
    eval("var d = document.createElement('div'); body.appendChild(d);");
    // The same tags give different trees by context: '<td>x</td>y' in a div loses its cell tags
    // and leaves "xy", while a tr keeps both cells of '<td>a<td>b'. A div directly inside a table
    // is moved out in front of it, and a stray </div> inside a p is ignored, so the text around it
    // joins as "ab". A textarea takes '<b>x</b>' as plain text, hence one child. Style and script
    // contents are written back without escaping, unlike ordinary text and attribute values.
    const Case kCases[] = {
        {"d.innerHTML = '<a><b>x</a>y</b>'; d.innerHTML", "<a><b>x</b></a><b>y</b>"},
        {"d.innerHTML = '<p>a<div>b</div>'; d.innerHTML", "<p>a</p><div>b</div>"},
        {"d.innerHTML = '<table><tr><td>1<td>2</table>'; d.innerHTML",
         "<table><tbody><tr><td>1</td><td>2</td></tr></tbody></table>"},
        {"d.innerHTML = '<table><div>f</div><tr><td>c</table>'; d.innerHTML",
         "<div>f</div><table><tbody><tr><td>c</td></tr></tbody></table>"},
        {"d.innerHTML = '<td>x</td>y'; d.innerHTML", "xy"},
        {"var t = document.createElement('table'); t.innerHTML = '<tr><td>1'; t.innerHTML",
         "<tbody><tr><td>1</td></tr></tbody>"},
        {"var r = document.createElement('tr'); r.innerHTML = '<td>a<td>b'; r.children.length + r.innerHTML",
         "2<td>a</td><td>b</td>"},
        {"var s = document.createElement('select'); s.innerHTML = '<option>a<option>b'; s.innerHTML",
         "<option>a</option><option>b</option>"},
        {"var ta = document.createElement('textarea'); ta.innerHTML = '<b>x</b>'; ta.childNodes.length", "1"},
        {"d.innerHTML = '<object><param name=a></param></object>'; d.innerHTML", "<object><param name=\"a\"></object>"},
        {"d.innerHTML = '<p>a</div>b'; d.innerHTML", "<p>ab</p>"},
        {"d.innerHTML = '<svg><circle r=1></circle></svg>'; d.firstChild.firstChild.tagName", "circle"},
        {"d.innerHTML = '<!--c-->x<br/>y'; d.innerHTML", "<!--c-->x<br>y"},
        {"d.innerHTML = '<a title=\"1 < 2 & &quot;\">&lt;&nbsp;</a>'; d.innerHTML",
         "<a title=\"1 &lt; 2 &amp; &quot;\">&lt;&nbsp;</a>"},
        {"d.innerHTML = '<style>a > b { }</style><script>if (a < b) {}</script>'; d.innerHTML",
         "<style>a > b { }</style><script>if (a < b) {}</script>"},
    };
    check(kCases);
}

// A fragment's elements are detached: a title or body in it changes neither the document's title nor its body.
TEST_F(MarkupScriptTest, FragmentParsingNeverTouchesTheDocument) {
    // The first row saves the title and body in t0 and b0 and creates x, which the rows after it
    // reuse. The third answer ends in a comma because join() writes the null from
    // getElementById('z') as an empty string. The last row checks that a later append through
    // document.body still lands in the original body.
    const Case kCases[] = {
        {"var t0 = document.title, b0 = document.body; var x = document.createElement('div');"
         "x.innerHTML = '<title>NEW</title>'; [document.title === t0, x.firstChild.tagName.toLowerCase()].join()",
         "true,title"},
        {"x.innerHTML = '<body>b</body>'; [document.body === b0, x.innerHTML].join()", "true,b"},
        {"x.innerHTML = '<div><body id=z><title>T2</title></div>'; [document.body === b0, document.title === t0,"
         " document.getElementById('z')].join()",
         "true,true,"},
        {"var n = document.createElement('p'); document.body.appendChild(n); n.parentNode === b0", "true"},
    };
    check(kCases);
}

TEST_F(MarkupScriptTest, OuterHtmlAndInsertAdjacentHtml) {
    // p is held from before the edits, so the rows can tell the old element from the markup that
    // replaces it.
    eval("var d = document.createElement('div'); body.appendChild(d); d.innerHTML = '<p>x</p>';"
         "var p = d.children[0];");
    // In the first row "beforebegin" and "afterend" add to d, while "afterbegin" and "beforeend"
    // add inside p, giving "0x<b>3</b>" there. The unknown position throws and must leave the tree
    // alone, since the next row still expects the earlier <i>1</i> and " 2". Setting outerHTML
    // swaps p out of d, so its parentNode becomes null. In the table rows a tr or td survives
    // parsing only if the context is the tbody or the row; a div's rules would drop the tags.
    const Case kCases[] = {
        {"p.insertAdjacentHTML('beforebegin', '<i>1</i>'); p.insertAdjacentHTML('afterend', ' 2');"
         "p.insertAdjacentHTML('afterbegin', '0'); p.insertAdjacentHTML('beforeend', '<b>3</b>'); d.innerHTML",
         "<i>1</i><p>0x<b>3</b></p> 2"},
        {"try { p.insertAdjacentHTML('nowhere', 'y') } catch (e) { e.name }", "SyntaxError"},
        {"p.outerHTML = '<em>e</em>'; d.innerHTML + '|' + (p.parentNode === null)", "<i>1</i><em>e</em> 2|true"},
        // The parent's rules for the markup beside an element, the element's own for the markup inside it.
        {"var tb = document.createElement('table'); tb.innerHTML = '<tr><td>a</td></tr>'; var row = tb.rows ?"
         " tb.rows[0] : tb.firstChild.firstChild; row.insertAdjacentHTML('afterend', '<tr><td>b</td></tr>');"
         " row.insertAdjacentHTML('beforeend', '<td>c</td>'); tb.innerHTML",
         "<tbody><tr><td>a</td><td>c</td></tr><tr><td>b</td></tr></tbody>"},
        {"row.firstChild.outerHTML = '<td>z</td>'; tb.innerHTML",
         "<tbody><tr><td>z</td><td>c</td></tr><tr><td>b</td></tr></tbody>"},
    };
    check(kCases);
}

TEST_F(MarkupScriptTest, TextNodesClassNameAndTreeAnswers) {
    // The className rows keep the leading space of " editing": removing that exact string leaves
    // nothing before the "|", and the attribute reads back unchanged. In the last row the tree
    // calls must answer the very node they were given, and inserting b before a a second time
    // leaves b where it is, with a still its next sibling.
    const Case kCases[] = {
        {"document.createTextNode(' a ').data", " a "},
        {"var t = document.createTextNode(''); t.data = 'Count: '; t.data + '|' + t.nodeValue + '|' + t.textContent",
         "Count: |Count: |Count: "},
        {"var e = document.createElement('li'); e.className = ' editing'; e.className", " editing"},
        {"e.className.replace(' editing', '') + '|' + e.getAttribute('class')", "| editing"},
        {"var u = document.createElement('ul'); body.appendChild(u); var a = document.createElement('li'),"
         " b = document.createElement('li'); (u.appendChild(a) === a) + '|' + (u.insertBefore(b, a) === b) + '|' +"
         " (u.insertBefore(b, a).nextSibling === a) + '|' + (u.removeChild(b) === b)",
         "true|true|true|true"},
    };
    check(kCases);
}

TEST_F(MarkupScriptTest, GetElementByIdFindsOnlyElementsInTheDocument) {
    // x, y and z all carry the id "k", but only y is put in the document, so it is the answer even
    // after z takes the same id. Once y is removed the answer is null, although three detached
    // elements still have the id. The last row shows that an element made by innerHTML inside an
    // attached parent is found as well.
    const Case kCases[] = {
        {"var x = document.createElement('div'); x.id = 'k'; document.getElementById('k')", "null"},
        {"var y = document.createElement('div'); y.id = 'k'; body.appendChild(y); document.getElementById('k') === y",
         "true"},
        {"var z = document.createElement('div'); z.id = 'k'; document.getElementById('k') === y", "true"},
        {"body.removeChild(y); document.getElementById('k')", "null"},
        {"var w = document.createElement('div'); body.appendChild(w); w.innerHTML = '<b id=\"k\"></b>';"
         " document.getElementById('k') === w.children[0]",
         "true"},
    };
    check(kCases);
}

TEST_F(MarkupScriptTest, CanvasSizeAttributesSizeTheCanvas) {
    eval("var d = document.createElement('div'); body.appendChild(d);"
         "d.innerHTML = '<canvas width=\"60\" height=\"30\"></canvas>'; var c = d.children[0];");
    // Layout is brought up to date before the script reads the size, both here and after the
    // attribute changes below.
    doc->updateLayoutForRead();
    // The numbers come from the markup's attributes; a canvas without them would be 300 by 150 in
    // HTML.
    EXPECT_EQ(eval("c.width + 'x' + c.height"), "60x30");
    // Changes the size of a canvas that has already been laid out, so the new width must replace
    // the 60 read above.
    eval("c.setAttribute('width', '80')");
    doc->updateLayoutForRead();
    EXPECT_EQ(eval("c.width"), "80");
}

} // namespace
