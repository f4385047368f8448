// A search of the whole document by a selector whose rightmost compound names a class reads the document's
// elements of that class, kept between searches while the tree and the attributes stay unchanged: it answers as a
// walk of the tree does, in tree order, after every kind of change, and walks the tree once for many searches.
#include "../support/DocumentScriptFixture.h"

#include <string>

#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5SelectorQuery.h"

using namespace scripttest;
using namespace tovri;

namespace {

struct SelectorClassListTest : DocumentScriptFixture {
    uint64_t visited() const { return H5SelectorQuery::sSearches.visited; }
    // The rows of a list: 200 rows of four cells, every row of class "row", the cells of class "c0" to "c3".
    void list() {
        eval("var list = document.createElement('div'); list.id = 'list'; body.appendChild(list);"
             " for (var i = 0; i < 200; i++) { var row = document.createElement('div'); row.className = 'row';"
             " row.id = 'r' + i; for (var c = 0; c < 4; c++) { var cell = document.createElement('span');"
             " cell.className = 'c' + c; cell.textContent = 'x'; row.appendChild(cell); } list.appendChild(row); }");
    }
};

// The ids (or tags) of what the document's search finds, and whether body's search, which walks, finds the same.
const char* kIds = "function ids(s) { var a = Array.from(document.querySelectorAll(s)), b ="
                   " Array.from(body.querySelectorAll(s)); var same = a.length === b.length &&"
                   " a.every(function (e, i) { return e === b[i]; }); return a.map(function (e) { return e.id ||"
                   " e.tagName; }).join(' ') + (same ? '' : ' != ' + b.map(function (e) { return e.id; }).join(' ')); }";

TEST_F(SelectorClassListTest, AnswersAsAWalkAfterEachChange) {
    eval(kIds);
    eval("body.innerHTML = '<div id=\"a\" class=\"k\"><p id=\"b\" class=\"k m\"></p><br id=\"br\" class=\"k\">"
         "<div id=\"c\"><span id=\"d\" class=\"m k\"></span></div></div><p id=\"e\" class=\"m\"></p>';");
    struct Case {
        const char* name;
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"one class", "ids('.k')", "a b br d"},
        {"two classes", "ids('.m.k')", "b d"},
        {"tag and class", "ids('span.k')", "d"},
        {"descendant", "ids('.k .k')", "b br d"},
        {"child", "ids('#c > .k')", "d"},
        {"not names only", "ids('.k:first-child')", "a b d"},
        {"first only", "document.querySelector('.m').id", "b"},
        {"none", "ids('.nothing')", ""},
        {"class added", "document.getElementById('e').classList.add('k'); ids('.k')", "a b br d e"},
        {"class removed", "document.getElementById('b').classList.remove('k'); ids('.k')", "a br d e"},
        {"toggled", "document.getElementById('b').classList.toggle('k'); ids('.k')", "a b br d e"},
        {"attribute", "document.getElementById('c').setAttribute('class', 'k'); ids('.k .k')", "b br c d"},
        {"className", "document.getElementById('a').className = 'z'; ids('.k')", "b br c d e"},
        {"moved", "body.insertBefore(document.getElementById('e'), body.firstChild); ids('.k')", "e b br c d"},
        {"removed", "document.getElementById('c').remove(); ids('.k')", "e b br"},
        {"inserted", "var n = document.createElement('i'); n.id = 'n'; n.className = 'k';"
                     " document.getElementById('b').appendChild(n); ids('.k')", "e b n br"},
        {"inner HTML", "document.getElementById('a').innerHTML = '<b id=\"f\" class=\"k\"></b>'; ids('.k')", "e f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.script), c.expected) << c.name;
}

// Twenty searches of an unchanged list walk its tree once; a change makes the next search walk it once more. The
// counts come from the tree's own size.
TEST_F(SelectorClassListTest, RepeatedSearchesOfAnUnchangedTreeWalkItOnce) {
    list();
    const uint64_t start = visited();
    EXPECT_EQ(eval("document.querySelectorAll('.row .c1').length"), "200");
    const uint64_t once = visited() - start;
    // The list's 200 rows, 800 cells and 800 texts at least.
    EXPECT_GE(once, 1800u);
    EXPECT_EQ(eval("var n = 0; for (var i = 0; i < 19; i++) n += document.querySelectorAll('.row .c1').length; n"),
              "3800");
    EXPECT_EQ(visited() - start, once);
    EXPECT_EQ(eval("document.getElementById('r7').className = 'other'; document.querySelectorAll('.row .c1').length"),
              "199");
    EXPECT_EQ(visited() - start, 2 * once);
    // A search below the document's root walks that part of the tree.
    const uint64_t below = visited();
    EXPECT_EQ(eval("document.getElementById('r3').querySelectorAll('.c1').length"), "1");
    EXPECT_LE(visited() - below, 16u);
}

} // namespace
