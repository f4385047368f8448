// The document's id index as scripts change ids: by attribute, by the id member, by removal and insertion of the
// element or of what holds it, by inner HTML; and the tree is not read to answer an id no element has.
#include "../../script/support/ScriptTestSupport.h"
#include "../support/DocumentScriptFixture.h"

#include <string>
#include <vector>

#include "core/html/dom/H5Document.h"

using namespace scripttest;
using namespace tovri;

namespace {

struct IdIndexTest : DocumentScriptFixture {
    uint64_t steps() const { return H5Document::sIdLookups.steps; }
};

// Each script answers the lookups it makes, joined; "f" is a function that names what getElementById answers.
TEST_F(IdIndexTest, LookupsFollowEveryChangeOfAnId) {
    eval("function f(id) { var e = document.getElementById(id); return e ? (e.tagName + (e.title || '')) : 'null'; }"
         " var holder = document.createElement('div'); body.appendChild(holder);");
    struct Case {
        const char* name;
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"attribute", "var e = document.createElement('p'); e.setAttribute('id', 'a'); var r = [f('a')];"
                      " holder.appendChild(e); r.push(f('a')); e.setAttribute('id', 'b'); r.push(f('a'), f('b'));"
                      " e.removeAttribute('id'); r.push(f('b')); e.remove(); r.join()",
         "null,P,null,P,null"},
        {"member", "var e = document.createElement('i'); holder.appendChild(e); e.id = 'm'; var r = [f('m')];"
                   " e.id = ''; r.push(f('m')); e.id = 'm2'; r.push(f('m2')); e.remove(); r.push(f('m2')); r.join()",
         "I,null,I,null"},
        {"subtree", "var box = document.createElement('div'); var e = document.createElement('b'); e.id = 's';"
                    " box.appendChild(e); var r = [f('s')]; holder.appendChild(box); r.push(f('s'));"
                    " holder.removeChild(box); r.push(f('s')); e.id = 's2'; holder.appendChild(box);"
                    " r.push(f('s'), f('s2')); box.remove(); r.join()",
         "null,B,null,null,B"},
        {"innerHTML", "holder.innerHTML = '<p id=\"h1\"><b id=\"h2\"></b></p>'; var r = [f('h1'), f('h2')];"
                      " holder.innerHTML = '<i id=\"h2\"></i>'; r.push(f('h1'), f('h2')); holder.innerHTML = '';"
                      " r.push(f('h2')); r.join()",
         "P,B,null,I,null"},
        {"shared", "var x = document.createElement('p'); x.id = 'd'; x.title = '1'; holder.appendChild(x);"
                   " var y = document.createElement('p'); y.id = 'd'; y.title = '0'; var r = [f('d')];"
                   " holder.insertBefore(y, x); r.push(f('d')); y.remove(); r.push(f('d'));"
                   " holder.appendChild(y); r.push(f('d')); x.id = 'other'; r.push(f('d'), f('other'));"
                   " x.remove(); y.remove(); r.join()",
         "P1,P0,P1,P1,P0,P1"},
        {"template", "holder.innerHTML = '<template><i id=\"tp\"></i></template><b id=\"tq\"></b>';"
                     " var r = [f('tp'), f('tq')]; holder.innerHTML = ''; r.join()",
         "null,B"},
        {"moved", "var e = document.createElement('u'); e.id = 'mv'; holder.appendChild(e);"
                  " var other = document.createElement('div'); other.appendChild(e); var r = [f('mv')];"
                  " body.appendChild(other); r.push(f('mv')); other.remove(); r.join()",
         "null,U"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.script), c.expected) << c.name;
}

// Elements that share an id, inserted each before the others: the lookup answers the first in tree order and the
// list of them is in tree order, for a few (put in order by their places) and for many (found by a walk).
TEST_F(IdIndexTest, ElementsSharingAnIdAnswerInTreeOrder) {
    for (int count : {5, 40}) {
        const std::string id = "many" + std::to_string(count);
        eval("var box = document.createElement('div'); body.appendChild(box); for (var i = 0; i < " +
             std::to_string(count) + "; i++) { var e = document.createElement(i % 2 ? 'b' : 'i'); e.id = '" + id +
             "'; e.title = String(i); box.insertBefore(e, box.firstChild); }");
        EXPECT_EQ(eval("document.getElementById('" + id + "').title"), std::to_string(count - 1)) << count;
        const std::vector<H5Element*> all = doc->elementsWithId(stringT(id.c_str()));
        ASSERT_EQ(all.size(), size_t(count));
        for (int i = 0; i < count; ++i)
            EXPECT_STREQ(all[size_t(i)]->getAttr("title", ""), std::to_string(count - 1 - i).c_str()) << count;
        eval("box.remove()");
        EXPECT_TRUE(doc->elementsWithId(stringT(id.c_str())).empty()) << count;
    }
}

// A page of 10,000 elements edited in a loop: each lookup of an id no element has reads no element, and one that
// names an element reads only its way up to the root.
TEST_F(IdIndexTest, AnIdNoElementHasIsAnsweredWithoutReadingTheTree) {
    eval("var list = document.createElement('div'); body.appendChild(list); for (var i = 0; i < 2000; i++) {"
         " var row = document.createElement('div'); row.id = 'r' + i; list.appendChild(row);"
         " for (var c = 0; c < 4; c++) row.appendChild(document.createElement('span')); }");
    const uint64_t start = steps();
    EXPECT_EQ(eval("var n = 0; for (var i = 0; i < 1000; i++) { list.appendChild(document.createElement('i'));"
                   " if (document.getElementById('nothing' + (i % 7)) === null) n++; } n"),
              "1000");
    EXPECT_EQ(steps() - start, 0u);
    // The row is below the list, the body and the root.
    const uint64_t before = steps();
    EXPECT_EQ(eval("document.getElementById('r1999').id"), "r1999");
    EXPECT_LE(steps() - before, 5u);
    // A detached element of the id costs its own way up, not a walk of the tree.
    const uint64_t detached = steps();
    EXPECT_EQ(eval("var gone = document.getElementById('r5'); gone.remove(); String(document.getElementById('r5'))"),
              "null");
    EXPECT_LE(steps() - detached, 5u + 2u);
}

} // namespace
