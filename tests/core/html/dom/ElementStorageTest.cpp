// What an element holds: the layout node and the computed style record made when the element first needs them (it
// enters a tree, gets children or is read), layout reads that answer alike however late they were made, class
// rules matched once, at the insertion, for a box named before it is appended, attributes in the order they came,
// shared tag name texts, the id and the font out of line.
#include "../support/DocumentScriptFixture.h"

#include <string>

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

// Measured nodes (text) take their measure function when their layout node is made, however late.
TEST_F(ElementStorageTest, ADetachedTextNodeMakesItsMeasuredNodeWhenItEntersATree) {
    ObjectPtr<H5Element> t = doc->createTextNode("abc");
    EXPECT_EQ(t->madeLayout(), nullptr);
    EXPECT_TRUE(t->hasFlag(H5Element::kFlagMeasure));
    ObjectPtr<H5Element> d = doc->createElement("div");
    d->setAttribute("id", "late");
    body->appendChild(d.get());
    d->appendChild(t.get());
    ASSERT_NE(t->madeLayout(), nullptr);
    EXPECT_EQ(eval("var u = document.createElement('div'); body.appendChild(u); u.textContent = 'abc';"
                   " var r = document.getElementById('late').getBoundingClientRect(), q = u.getBoundingClientRect();"
                   " (r.height > 0) + ',' + (r.height === q.height)"),
              "true,true");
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

// Where an element's rectangle, box and matrix live: in its layout node's wrapper, or apart until the node is made
// (moved in then), or apart for good on an element that never gets a node. Each case places the element, reads
// its geometry back and reads it again after the node, if any, is made.
TEST_F(ElementStorageTest, TheGeometryIsKeptWhereverTheElementHoldsIt) {
    struct Case {
        const char* tag;
        bool inTree;   // appended to the body before it is placed
        bool makeNode; // its layout node asked for after it is placed
        bool getsNode; // it has one at the end
    };
    const Case cases[] = {
        {"div", false, false, false},  {"div", false, true, true},    {"span", true, false, true},
        {"style", false, true, false}, {"style", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + (c.inTree ? " in the tree" : " detached") +
                     (c.makeNode ? ", node asked for" : ""));
        ObjectPtr<H5Element> e = doc->createElement(c.tag);
        if (c.inTree)
            body->appendChild(e.get());
        // Never placed: the zero rectangles and the identity matrix.
        EXPECT_EQ(e->getLayoutRectangle().width, 0.0f);
        EXPECT_EQ(e->getGlobalMatrix().a, 1.0f);
        const position placed{3.0f, 4.0f, 30.0f, 20.0f};
        e->setLayoutRectangle(placed);
        // Worked out before the node is made: the node's wrapper takes it over.
        e->getGlobalMatrix();
        if (c.makeNode)
            e->getLayout();
        EXPECT_EQ(e->madeLayout() != nullptr, c.getsNode);
        const position& r = e->getLayoutRectangle();
        EXPECT_EQ(r.x, 3.0f);
        EXPECT_EQ(r.y, 4.0f);
        EXPECT_EQ(r.width, 30.0f);
        EXPECT_EQ(r.height, 20.0f);
        EXPECT_EQ(e->width(), 30.0f);
        EXPECT_EQ(e->height(), 20.0f);
        if (!c.inTree) {
            // No parent: the matrix is the rectangle's offset and the box on the view is the rectangle.
            const matrix& m = e->getGlobalMatrix();
            EXPECT_EQ(m.tx, 3.0f);
            EXPECT_EQ(m.ty, 4.0f);
            const position& box = e->getBoundingBox();
            EXPECT_EQ(box.x, 3.0f);
            EXPECT_EQ(box.y, 4.0f);
            EXPECT_EQ(box.width, 30.0f);
            EXPECT_EQ(box.height, 20.0f);
        }
        // Placed again once it holds a node.
        if (!c.getsNode)
            continue;
        const position moved{5.0f, 6.0f, 10.0f, 8.0f};
        e->setLayoutRectangle(moved);
        EXPECT_EQ(e->getLayoutRectangle().x, 5.0f);
        EXPECT_EQ(e->getLayoutRectangle().height, 8.0f);
        if (!c.inTree) {
            EXPECT_EQ(e->getGlobalMatrix().tx, 5.0f);
        }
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

TEST_F(ElementStorageTest, AttributesKeepTheOrderTheyCameInAndTheirTexts) {
    // As in browsers: a new name goes last, a value set again keeps its place, a removed name set again goes last.
    EXPECT_EQ(eval("var d = document.createElement('div'); d.setAttribute('data-b', '1'); d.setAttribute('id', 'x');"
                   " d.setAttribute('title', 't'); d.setAttribute('data-b', '2'); d.removeAttribute('id');"
                   " d.setAttribute('id', 'y'); d.outerHTML + '|' + d.attributes.map(function (a) {"
                   " return a.name + '=' + a.value; }).join()"),
              "<div data-b=\"2\" title=\"t\" id=\"y\"></div>|data-b=2,title=t,id=y");
    EXPECT_EQ(eval("body.appendChild(d); var found = document.getElementById('y') === d; d.removeAttribute('id');"
                   " found + ',' + (document.getElementById('y') === null) + ',' + d.hasAttribute('id')"),
              "true,true,false");
    // A value's text stays where it is while other attributes come and go.
    ObjectPtr<H5Element> e = doc->createElement("div");
    EXPECT_TRUE(e->getAttributes().empty());
    EXPECT_TRUE(e->getID().empty());
    e->setAttribute("title", "kept");
    e->setAttribute("lang", "en");
    const char* kept = e->getAttribute("title");
    for (int i = 0; i < 40; ++i)
        e->setAttribute(("data-n" + std::to_string(i)).c_str(), "v");
    e->removeAttribute("lang");
    EXPECT_EQ(e->getAttribute("title"), kept);
    EXPECT_STREQ(kept, "kept");
    EXPECT_EQ(e->getAttributes().size(), 41u);
    EXPECT_EQ(e->getAttribute("lang"), nullptr);
    EXPECT_STREQ(e->getAttribute("data-n39"), "v");
}

TEST_F(ElementStorageTest, CommonTagNamesShareOneTextAndOthersHaveTheirOwn) {
    ObjectPtr<H5Element> a = doc->createElement("div"), b = doc->createElement("DIV");
    ObjectPtr<H5Element> s = doc->createElement("span"), t = doc->createElement("span");
    EXPECT_EQ(&a->getTagName(), &b->getTagName());
    EXPECT_EQ(&s->getTagName(), &t->getTagName());
    EXPECT_EQ(b->getTagName(), "div");
    ObjectPtr<H5Element> c = doc->createElement("My-Widget"), d = doc->createElement("my-widget");
    EXPECT_EQ(c->getTagName(), "my-widget");
    EXPECT_NE(&c->getTagName(), &d->getTagName());
    // Renamed from its own text, and to a shared name and back.
    c->setTagName(c->getTagName().c_str());
    EXPECT_EQ(c->getTagName(), "my-widget");
    c->setTagName("span");
    EXPECT_EQ(&c->getTagName(), &s->getTagName());
    c->setTagName("x-long-custom-name");
    EXPECT_EQ(c->getTagName(), "x-long-custom-name");
    body->appendChild(c.get());
    EXPECT_EQ(eval("document.body.lastChild.outerHTML"), "<x-long-custom-name></x-long-custom-name>");
}

TEST_F(ElementStorageTest, TheFontIsResolvedInTheStyleRecord) {
    // A box read before it is styled answers the document's default size; in the tree it takes its declared size,
    // and its child inherits it.
    ObjectPtr<H5Element> a = doc->createElement("div");
    auto* box = static_cast<H5ElementTag*>(a.get());
    EXPECT_EQ(box->getFontSize(), doc->getDefaultFontSize());
    ASSERT_NE(box->getFont(), nullptr);
    EXPECT_EQ(box->getFont()->size, doc->getDefaultFontSize());
    ObjectPtr<H5Element> f = doc->createElement("div"), g = doc->createElement("div");
    f->setAttribute("style", "font-size: 23px; font-weight: bold");
    f->appendChild(g.get());
    body->appendChild(f.get());
    static_cast<H5ElementTag*>(f.get())->getBoundingClientRect();
    EXPECT_EQ(f->getFontSize(), 23);
    EXPECT_EQ(g->getFontSize(), 23);
    ASSERT_NE(g->getFont(), nullptr);
    EXPECT_EQ(g->getFont()->weight, 700);
}

} // namespace
