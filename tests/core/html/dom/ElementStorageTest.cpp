// What an element holds: the layout node and the computed style record made when the element first needs them (it
// enters a tree, gets children or is read), layout reads that answer alike however late they were made, and class
// rules matched once, at the insertion, for a box named before it is appended.
#include "../support/DocumentScriptFixture.h"

#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/H5CssLayout.h"
#include "core/html/style/H5StyleSheet.h"

using namespace scripttest;
using namespace tovri;

namespace {

struct ElementStorageTest : DocumentScriptFixture {
    void sheet(const char* text) {
        ObjectPtr<H5MediaQueryList> none;
        doc->getDocStyleSheet().parseStyleSheet(text, "", doc.get(), none);
        doc->getDocStyleSheet().sortSelectors();
    }
};

// What a plain box does not use stays unmade until the box is styled (the sizes: BoxSize tests).
TEST_F(ElementStorageTest, APlainDivMakesItsRarelyUsedPartsOnFirstUse) {
    ObjectPtr<H5Element> a = doc->createElement("div");
    a->setAttribute("class", "x");
    auto* box = static_cast<H5ElementTag*>(a.get());
    EXPECT_FALSE(box->hasStyleRecord());
    EXPECT_TRUE(box->getEventTable().empty());
    EXPECT_TRUE(box->getPseudoClasses().empty());
    // Styled once it is in the tree and laid out.
    body->appendChild(a.get());
    box->getBoundingClientRect();
    EXPECT_TRUE(box->hasStyleRecord());
}

TEST_F(ElementStorageTest, DetachedElementsMakeTheirLayoutNodeWhenTheyEnterATree) {
    ObjectPtr<H5Element> a = doc->createElement("div");
    ObjectPtr<H5Element> b = doc->createElement("span");
    a->setAttribute("class", "x y");
    a->setAttribute("title", "t");
    EXPECT_EQ(a->madeLayout(), nullptr);
    EXPECT_EQ(b->madeLayout(), nullptr);
    // A child for a detached parent: both need their nodes, linked.
    a->appendChild(b.get());
    ASSERT_NE(a->madeLayout(), nullptr);
    ASSERT_NE(b->madeLayout(), nullptr);
    EXPECT_TRUE(b->madeLayout()->hasParent());
    EXPECT_EQ(a->madeLayout()->findChild(b->madeLayout()), 0);
    ObjectPtr<H5Element> c = doc->createElement("div");
    body->appendChild(c.get());
    ASSERT_NE(c->madeLayout(), nullptr);
    EXPECT_EQ(body->getLayout()->findChild(c->madeLayout()), int(body->getChildrenCount()) - 1);
    // Elements made without one never get one.
    ObjectPtr<H5Element> s = doc->createElement("style");
    body->appendChild(s.get());
    EXPECT_EQ(s->getLayout(), nullptr);
}

TEST_F(ElementStorageTest, LayoutNodesMadeLateAnswerLayoutReadsAsEarlyOnes) {
    // Each case builds a detached box "a" its own way (styled, read, given children before or after it enters the
    // tree), then appends it: the rectangles are those of the same box built in the tree.
    const char* kBuilds[] = {
        "a.style.width = '30px'; a.style.height = '7px';",
        "a.style.width = '30px'; a.getBoundingClientRect(); a.style.height = '7px';",
        "var k = document.createElement('div'); k.style.height = '7px'; a.appendChild(k); a.style.width = '30px';",
        "a.setAttribute('style', 'width:30px;height:7px'); a.className = 'z';",
    };
    for (const char* build : kBuilds) {
        SCOPED_TRACE(build);
        eval("body.innerHTML = ''; var a = document.createElement('div');");
        eval(build);
        eval(
            "body.appendChild(a); var e = document.createElement('div'); e.style.height = '5px'; body.appendChild(e);");
        EXPECT_EQ(eval("var r = a.getBoundingClientRect(), q = e.getBoundingClientRect();"
                       " [r.width, r.height, q.top - r.top, q.height].join()"),
                  "30,7,7,5");
    }
}

TEST_F(ElementStorageTest, ClassesNamedOutsideTheTreeMatchAtTheInsertion) {
    sheet(".w { width: 40px } .n { width: 12px } div .n { height: 9px }");
    eval("var wrap = document.createElement('div'); body.appendChild(wrap);"
         " function size(e) { var r = e.getBoundingClientRect(); return r.width + 'x' + r.height; }");
    // Named before the append, renamed while outside, named inside a detached parent, renamed after removal: each
    // box matches the rules of its classes once it is in the tree, and none of a class it lost.
    EXPECT_EQ(eval("var a = document.createElement('div'); a.className = 'w'; wrap.appendChild(a);"
                   " var b = document.createElement('div'); b.className = 'w'; b.className = 'n'; wrap.appendChild(b);"
                   " var p = document.createElement('div'), c = document.createElement('div'); p.appendChild(c);"
                   " c.className = 'n'; wrap.appendChild(p);"
                   " var d = document.createElement('div'); d.className = 'w'; wrap.appendChild(d); size(d);"
                   " wrap.removeChild(d); d.className = 'n'; wrap.appendChild(d);"
                   " [a, b, c, d].map(size).join()"),
              "40x0,12x9,12x9,12x9");
    // A class list changed on a detached box, then the box appended; a class removed from a detached box.
    EXPECT_EQ(eval("var e = document.createElement('div'); e.classList.add('w'); e.classList.add('n');"
                   " e.classList.remove('n'); wrap.appendChild(e);"
                   " var f = document.createElement('div'); f.className = 'n'; f.removeAttribute('class');"
                   " f.style.height = '3px'; wrap.appendChild(f); size(e) + ',' + size(f).split('x')[1]"),
              "40x0,3");
}

} // namespace
