// The page pipeline's marks, as scripts drive them: update marks that stop at a marked ancestor and stay true when
// subtrees move, class lists that append without splitting again, and a root style change that restyles only
// what can read it.
#include "../../../support/DocumentFrame.h"
#include "../../script/support/ScriptTestSupport.h"
#include "../support/DocumentScriptFixture.h"

#include <chrono>

#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/H5StyleSheet.h"
#include "core/html/dom/IMutationObserverMgr.h"
#include "core/script/runtime/ScriptObject.h"

using namespace scripttest;
using namespace tovri;

namespace {

constexpr uint32_t kStyles = element_dirty_layout_styles | element_dirty_render_styles;

struct PipelineMarksTest : DocumentScriptFixture {
    ObjectPtr<H5Element> byId(const char* id) { return ObjectPtr<H5Element>(doc->getElementById(id).get()); }
    void sheet(const char* text) {
        ObjectPtr<H5MediaQueryList> none;
        doc->getDocStyleSheet().parseStyleSheet(text, "", doc.get(), none);
        doc->getDocStyleSheet().sortSelectors();
    }
    void frame() { docframe::runFrame(root.get(), 800, 600); }
    // A new box asks for one more frame after its first: its layout node is set up by the first one.
    void settle() {
        frame();
        frame();
    }
    static double secondsSince(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Every element from e up to the root carries the needs-update bit.
    static ::testing::AssertionResult markedToTop(H5Element* e) {
        for (int depth = 0; e; e = e->getParent().get(), ++depth)
            if (!e->hasFlag(H5Element::kFlagNeedUpdate))
                return ::testing::AssertionFailure() << e->getTagName().c_str() << " at " << depth << " not marked";
        return ::testing::AssertionSuccess();
    }
    // Every element from e up to the root carries both style bits.
    static ::testing::AssertionResult stylesMarkedToTop(H5Element* e) {
        for (int depth = 0; e; e = e->getParent().get(), ++depth)
            if (!e->isDirty(element_dirty_layout_styles) || !e->isDirty(element_dirty_render_styles))
                return ::testing::AssertionFailure() << e->getTagName().c_str() << " at " << depth << " unstyled";
        return ::testing::AssertionSuccess();
    }
    // A chain of n divs appended one under the other below parent; answers the last.
    ObjectPtr<H5Element> chain(H5Element* parent, int n) {
        ObjectPtr<H5Element> p(parent);
        for (int i = 0; i < n; ++i) {
            ObjectPtr<H5Element> e = doc->createElement("div");
            p->appendChild(e.get());
            p = e;
        }
        return p;
    }
};

TEST_F(PipelineMarksTest, DeepChainsAreBuiltInLinearTimeAndMarkedAgainAfterAFrame) {
    // A walk to the top per append made this quadratic: 5,000 levels took over a minute under a sanitizer.
    const auto start = std::chrono::steady_clock::now();
    eval("var p = body; for (var i = 0; i < 5000; i++) { var e = document.createElement('div');"
         " if (i == 2500) e.id = 'mid'; p.appendChild(e); p = e; } p.id = 'leaf';");
    EXPECT_LT(secondsSince(start), 8.0);
    ObjectPtr<H5Element> leaf = byId("leaf"), mid = byId("mid");
    ASSERT_TRUE(leaf && mid);
    EXPECT_TRUE(markedToTop(leaf.get()));
    settle();
    EXPECT_FALSE(leaf->isDirty(kStyles));
    EXPECT_FALSE(body->hasFlag(H5Element::kFlagNeedUpdate));
    // Marks from before the frame are not trusted: a new mark walks to the top from anywhere.
    mid->needUpdate(true);
    EXPECT_TRUE(markedToTop(mid.get()));
    leaf->setDirty(element_dirty_layout_styles);
    EXPECT_TRUE(markedToTop(leaf.get()));
    frame();
    EXPECT_FALSE(leaf->isDirty(element_dirty_layout_styles));
}

TEST_F(PipelineMarksTest, AppendsMarkStylesUpOnlyToTheFirstMarkedAncestor) {
    const uint64_t before = H5Element::styleMarkSteps();
    eval("var p = body; for (var i = 0; i < 4000; i++) { var e = document.createElement('div');"
         " if (i == 2000) e.id = 'mid'; p.appendChild(e); p = e; } p.id = 'leaf';");
    // Each append looks at its element and its parent: a walk to the top would be some 8 million steps.
    EXPECT_LE(H5Element::styleMarkSteps() - before, 3u * 4000u);
    ObjectPtr<H5Element> leaf = byId("leaf"), mid = byId("mid");
    ASSERT_TRUE(leaf && mid);
    EXPECT_TRUE(stylesMarkedToTop(leaf.get()));
    settle();
    EXPECT_FALSE(leaf->isDirty(element_dirty_layout_styles) || leaf->isDirty(element_dirty_render_styles));
    EXPECT_FALSE(body->isDirty(element_dirty_layout_styles) || body->isDirty(element_dirty_render_styles));
    // After a frame nothing is trusted: an append at the bottom marks the whole chain again, once.
    const uint64_t frameDone = H5Element::styleMarkSteps();
    ObjectPtr<H5Element> tail = chain(leaf.get(), 50);
    EXPECT_TRUE(stylesMarkedToTop(tail.get()));
    EXPECT_LE(H5Element::styleMarkSteps() - frameDone, 4000u + 3u * 50u + 10u);
    frame();
    EXPECT_FALSE(tail->isDirty(element_dirty_render_styles));
    EXPECT_FALSE(mid->isDirty(element_dirty_layout_styles));
}

TEST_F(PipelineMarksTest, StyleMarkClearedBelowAMarkedAncestorIsWalkedAgain) {
    ObjectPtr<H5Element> a = chain(body.get(), 1);
    ObjectPtr<H5Element> c = chain(a.get(), 2);
    ObjectPtr<H5Element> b = c->getParent();
    // b is styled on its own (as an update of b alone would): the marks below it no longer speak for it.
    b->clearDirty(kStyles);
    ObjectPtr<H5Element> d = chain(c.get(), 1);
    EXPECT_TRUE(stylesMarkedToTop(d.get()));
    // Through the flag word too.
    a->setFlag(kStyles << H5Element::kDirtyShift, false);
    ObjectPtr<H5Element> e = chain(d.get(), 1);
    EXPECT_TRUE(stylesMarkedToTop(e.get()));
}

TEST_F(PipelineMarksTest, MovedAndRemovedSubtreesKeepStyleMarksTrue) {
    ObjectPtr<H5Element> top = chain(body.get(), 3);
    ObjectPtr<H5Element> keep = chain(top.get(), 1);
    ObjectPtr<H5Element> other = chain(body.get(), 3);
    settle();
    // A loose box whose marks reach only its own top (insertBefore styles what it inserts) is linked under a
    // clean box without styling (insertChild): a later append below it still styles the chain to the top.
    ObjectPtr<H5Element> loose = doc->createElement("div");
    ObjectPtr<H5Element> y = doc->createElement("div");
    static_cast<H5ElementTag*>(loose.get())->insertBefore(y.get(), nullptr);
    EXPECT_TRUE(stylesMarkedToTop(y.get()));
    top->insertChild(0, loose.get());
    EXPECT_TRUE(y->shouldInit());
    ObjectPtr<H5Element> z = chain(y.get(), 1);
    EXPECT_TRUE(stylesMarkedToTop(z.get()));
    settle();
    EXPECT_FALSE(z->isDirty(element_dirty_layout_styles) || top->isDirty(element_dirty_render_styles));
    // A removal marks the layout styles of the box it leaves and of its ancestors, not their render styles.
    top->removeChild(loose.get());
    for (H5Element* e = top.get(); e; e = e->getParent().get()) {
        EXPECT_TRUE(e->isDirty(element_dirty_layout_styles));
        EXPECT_FALSE(e->isDirty(element_dirty_render_styles));
    }
    EXPECT_FALSE(other->isDirty(element_dirty_layout_styles));
    frame();
    // Marked again while loose, then moved under the other chain's clean middle.
    ObjectPtr<H5Element> w = doc->createElement("div");
    static_cast<H5ElementTag*>(y.get())->insertBefore(w.get(), nullptr);
    ObjectPtr<H5Element> middle = other->getParent();
    middle->insertChild(0, loose.get());
    ObjectPtr<H5Element> v = chain(w.get(), 1);
    EXPECT_TRUE(stylesMarkedToTop(v.get()));
    settle();
    EXPECT_FALSE(v->isDirty(kStyles));
    EXPECT_FALSE(middle->isDirty(kStyles));
    EXPECT_EQ(middle->getChild(0).get(), loose.get());
}

TEST_F(PipelineMarksTest, ClearedMarksBelowAStillMarkedAncestorAreWalkedAgain) {
    eval("var a = document.createElement('div'); a.id = 'a'; body.appendChild(a);"
         "var b = document.createElement('div'); b.id = 'b'; a.appendChild(b);");
    frame();
    ObjectPtr<H5Element> a = byId("a"), b = byId("b");
    b->needUpdate(true);
    // An update of one element clears its mark alone; the marks above it stay, the trust in them does not.
    body->setFlag(H5Element::kFlagNeedUpdate, false);
    b->needUpdate(true);
    EXPECT_TRUE(markedToTop(b.get()));
}

TEST_F(PipelineMarksTest, MovedSubtreesMarkTheirNewAncestors) {
    eval("var a = document.createElement('div'); a.id = 'a'; body.appendChild(a);"
         "var b = document.createElement('div'); b.id = 'b'; body.appendChild(b);"
         "var x = document.createElement('div'); x.id = 'x'; a.appendChild(x);"
         "var y = document.createElement('div'); y.id = 'y'; x.appendChild(y);");
    frame();
    ObjectPtr<H5Element> a = byId("a"), b = byId("b"), x = byId("x"), y = byId("y");
    // Marked under a, then moved through a loose box under b while b's branch is clean.
    y->needUpdate(true);
    EXPECT_TRUE(markedToTop(y.get()));
    a->removeChild(x.get());
    ObjectPtr<H5Element> loose = doc->createElement("div");
    loose->appendChild(x.get());
    EXPECT_FALSE(y->shouldInit()) << "under a box outside the document";
    b->appendChild(loose.get());
    EXPECT_TRUE(y->shouldInit());
    EXPECT_TRUE(markedToTop(y.get()));
    // A new mark below y stops at y: the chain above it is whole.
    ObjectPtr<H5Element> z = doc->createElement("div");
    y->appendChild(z.get());
    z->setDirty(kStyles);
    EXPECT_TRUE(markedToTop(z.get()));
    frame();
    EXPECT_FALSE(z->isDirty(kStyles));
}

// Records what the mutation records carry.
struct RecordingObservers : IMutationObserverMgr {
    std::vector<std::pair<std::string, std::string>> records;
    void recordAttributesMutation(H5Element*, const stringT& name, const stringT& oldValue) override {
        records.emplace_back(name.c_str(), oldValue.c_str());
    }
};

TEST_F(PipelineMarksTest, ClassListAppendsKeepTheAttributeTheNamesAndTheClassStyle) {
    ObjectPtr<H5MediaQueryList> none;
    doc->getDocStyleSheet().parseStyleSheet(".c19999 { padding-left: 7px } .c5 { padding-top: 3px }", "", doc.get(),
                                            none);
    eval("var d = document.createElement('div'); d.id = 'd'; body.appendChild(d);");
    frame();
    const auto start = std::chrono::steady_clock::now();
    eval("for (var i = 0; i < 20000; i++) d.classList.add('c' + i); d.classList.add('c7', 'c8');");
    // Seconds each under a sanitizer when every add split and matched the whole list again.
    EXPECT_LT(secondsSince(start), 10.0);
    ObjectPtr<H5Element> d = byId("d");
    ASSERT_EQ(d->getClassNames().size(), 20000u);
    const std::string text = d->getAttribute("class");
    EXPECT_EQ(text.substr(0, 9), "c0 c1 c2 ");
    EXPECT_EQ(text.substr(text.size() - 13), "c19998 c19999");
    EXPECT_EQ(eval("d.className.length === " + std::to_string(text.size()) +
                   " && d.classList.contains('c12345') && !d.classList.contains('c20000')"),
              "true");
    // The rules of the added classes are in before the style is read.
    EXPECT_TRUE(d->hasFlag(H5Element::kFlagNeedUpdate));
    EXPECT_STREQ(d->getRuleStyle().getValue(NameString("padding-left")), "7px");
    EXPECT_STREQ(d->getRuleStyle().getValue(NameString("padding-top")), "3px");
    frame();
    EXPECT_EQ(static_cast<H5ElementTag*>(d.get())->getComputedStyles().paddings.left.value(), 7.0f);
    // Removal and a name that the attribute would split take the full path; the names are those of the text.
    eval("d.classList.remove('c5'); d.classList.add('p q', 'c5');");
    EXPECT_EQ(d->getClassNames().size(), 20002u);
    EXPECT_STREQ(d->getClassNames().back().c_str(), "c5");
    EXPECT_EQ(eval("d.classList.contains('q') + '|' + d.classList.contains('p q') + '|' + d.classList.length"),
              "true|false|20002");
    EXPECT_EQ(eval("d.classList.toggle('c5') + '|' + d.classList.contains('c5') + '|' + d.classList.toggle('c5')"),
              "false|false|true");
}

TEST_F(PipelineMarksTest, ClassListAppendsReportTheOldTextToAnObserverManager) {
    eval("var d = document.createElement('div'); d.className = 'a  b'; body.appendChild(d);");
    RecordingObservers observers;
    hf_setMutationObserverMgr(&observers);
    // "a  b" is not the joined names: the first append rewrites it, the next ones extend it.
    eval("d.classList.add('c'); d.classList.add('d'); d.classList.toggle('e');");
    hf_setMutationObserverMgr(nullptr);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"class", "a  b"}, {"class", "a b c"}, {"class", "a b c d"}};
    EXPECT_EQ(observers.records, expected);
    EXPECT_EQ(eval("d.className"), "a b c d e");
}

TEST_F(PipelineMarksTest, InheritedValuesComeFromAnAncestorSeveralLevelsUpAndFollowIt) {
    eval("var r = document.createElement('div'); r.id = 'r'; body.appendChild(r);"
         "r.style.cssText = 'color: rgb(1, 2, 3); font-size: 21px; white-space: nowrap; opacity: 0.5;"
         " pointer-events: none';"
         "var p = r; for (var k = 0; k < 6; ++k) { var d = document.createElement('div'); d.id = 'd' + k;"
         " p.appendChild(d); p = d; }");
    settle();
    auto box = [&](const char* id) { return static_cast<H5ElementTag*>(byId(id).get()); };
    H5ElementTag* leaf = box("d5");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->getColor(), WebColor(1, 2, 3, 255));
    EXPECT_EQ(leaf->getFontSize(), 21);
    EXPECT_EQ(leaf->getWhiteSpace(), white_space_nowrap);
    EXPECT_FLOAT_EQ(leaf->getOpacity(), 0.5f);
    EXPECT_EQ(leaf->getPointerEvents(), pointer_events_none);
    EXPECT_EQ(leaf->getFont()->size, box("r")->getFont()->size);

    // A box in the middle that declares its own colour shadows the root's below it.
    eval("document.getElementById('d2').style.color = '#00ff00';");
    frame();
    EXPECT_EQ(leaf->getColor(), WebColor(0, 255, 0, 255));
    EXPECT_EQ(box("d1")->getColor(), WebColor(1, 2, 3, 255));
    eval("r.style.color = '#0000ff'; r.style.fontSize = '13px';");
    frame();
    EXPECT_EQ(leaf->getColor(), WebColor(0, 255, 0, 255));
    EXPECT_EQ(box("d1")->getColor(), WebColor(0, 0, 255, 255));
    EXPECT_EQ(leaf->getFontSize(), 13);
    // "inherit" takes the root's again.
    eval("document.getElementById('d2').style.color = 'inherit';");
    frame();
    EXPECT_EQ(leaf->getColor(), WebColor(0, 0, 255, 255));
    eval("r.style.pointerEvents = 'auto'; document.getElementById('d3').style.pointerEvents = 'none';");
    frame();
    EXPECT_EQ(box("d2")->getPointerEvents(), pointer_events_auto);
    EXPECT_EQ(leaf->getPointerEvents(), pointer_events_none);
    // A declared font property of its own makes the leaf's font its own; the size still comes from above.
    eval("document.getElementById('d4').style.fontWeight = 'bold';");
    frame();
    EXPECT_EQ(leaf->getFont()->weight, 700);
    EXPECT_EQ(box("d3")->getFont()->weight, 400);
    EXPECT_EQ(leaf->getFontSize(), 13);
}

// One row's background colour and a layout read in a long list under descendant rules: at most the row parses its
// render styles, nothing is matched or laid out again, and only the row and its ancestors update, none of them
// reading its siblings.
TEST_F(PipelineMarksTest, OneRowsColourRestylesOnlyThatRow) {
    std::string rules = ".row { flex-direction: row; height: 20px }";
    for (int i = 0; i < 20; ++i)
        rules += " .row .k" + std::to_string(i) + " { color: #0000" + (i < 16 ? "0" : "") + std::to_string(i) + " }";
    sheet(rules.c_str());
    eval("var list = document.createElement('div'); body.appendChild(list);"
         "for (var i = 0; i < 200; i++) { var r = document.createElement('div'); r.id = 'r' + i; r.className = 'row';"
         " list.appendChild(r); for (var c = 0; c < 4; c++) { var cell = document.createElement('div');"
         " cell.className = 'c' + c + ' k' + ((i * 4 + c) % 20); cell.appendChild(document.createTextNode('t'));"
         " r.appendChild(cell); } }");
    settle();
    for (const char* colour : {"#123456", "rgb(1, 2, 3)"}) {
        SCOPED_TRACE(colour);
        const uint32_t matches = H5ElementTag::sStylePasses.matches.load();
        const uint32_t layout = H5ElementTag::sStylePasses.layout.load();
        const uint32_t render = H5ElementTag::sStylePasses.render.load();
        const uint32_t updates = H5ElementTag::sStylePasses.updates.load();
        const uint32_t reads = H5ElementTag::sStylePasses.childMarkReads.load();
        eval(std::string("var r = document.getElementById('r57'); r.style.backgroundColor = '") + colour +
             "'; r.getBoundingClientRect().top;");
        // The read lays out; the frame after it parses the row's render styles.
        frame();
        EXPECT_EQ(H5ElementTag::sStylePasses.matches.load() - matches, 0u);
        EXPECT_EQ(H5ElementTag::sStylePasses.layout.load() - layout, 0u);
        // The row's at most (the colour may be taken without one).
        EXPECT_LE(H5ElementTag::sStylePasses.render.load() - render, 1u);
        // The row, the list, the body and the root element, at the read and at the frame.
        EXPECT_LE(H5ElementTag::sStylePasses.updates.load() - updates, 8u);
        EXPECT_EQ(H5ElementTag::sStylePasses.childMarkReads.load() - reads, 0u);
    }
    const BackGround* background = static_cast<H5ElementTag*>(byId("r57").get())->getComputedStyles().background;
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->mColor, WebColor(1, 2, 3, 255));
}

// Edits of a wide parent next to the child they last touched, and a whole list of children moved at once, step over
// no other child: appending, walking both ways, inserting before the last child, removing from the end and taking
// every child of a holder out (as inserting a fragment does) stay linear in the children.
TEST_F(PipelineMarksTest, WideChildListsAreEditedWithoutScanningOrShiftingThem) {
    constexpr int kCount = 4000;
    eval("var holder = document.createElement('div'); holder.id = 'holder'; body.appendChild(holder);"
         " var list = document.createElement('div'); list.id = 'list'; body.appendChild(list);");
    settle();
    auto* holder = static_cast<H5ElementTag*>(byId("holder").get());
    auto* list = static_cast<H5ElementTag*>(byId("list").get());
    const uint64_t start = H5Element::sTreeEdits.childSteps.load();
    eval("for (var i = 0; i < " + std::to_string(kCount) +
         "; i++) { var e = document.createElement('div'); e.className = 'k' + i; holder.appendChild(e); }");
    std::vector<ObjectPtr<H5Element>> first;
    for (int i = 0; i < 3; ++i)
        first.push_back(holder->getChild(i));
    const std::vector<ObjectPtr<H5Element>> kids = holder->takeChildren();
    ASSERT_EQ(kids.size(), size_t(kCount));
    EXPECT_EQ(holder->getChildrenCount(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(kids[size_t(i)], first[size_t(i)]);
    for (const auto& k : kids) {
        EXPECT_EQ(k->getParent(), nullptr);
        list->appendChild(k.get());
    }
    // Walked both ways, then edited at the end: each step is beside the last.
    EXPECT_EQ(eval("var n = 0; for (var c = list.firstChild; c; c = c.nextSibling) n++;"
                   " for (var c = list.lastChild; c; c = c.previousSibling) n++;"
                   " for (var i = 0; i < 100; i++) list.insertBefore(document.createElement('p'), list.lastChild);"
                   " for (var i = 0; i < " + std::to_string(kCount + 98) + "; i++) list.removeChild(list.lastChild);"
                   " n + ' ' + list.firstChild.className + ' ' + list.lastChild.className"),
              std::to_string(2 * kCount) + " k0 k1");
    // 100 insertions before the last child shift it once each; moved one by one from the front, or found by a scan
    // from the front, the children would be stepped over millions of times.
    EXPECT_LE(H5Element::sTreeEdits.childSteps.load() - start, uint64_t(kCount) * 2);
}

// The marks a box keeps of its children (one is positioned, one is visible) follow the children that change,
// arrive and leave, though an update no longer reads every child.
TEST_F(PipelineMarksTest, ChildMarksFollowTheChildrenThatChange) {
    eval("var list = document.createElement('div'); list.id = 'list'; list.style.visibility = 'hidden';"
         " body.appendChild(list);"
         "for (var i = 0; i < 10; i++) { var r = document.createElement('div'); r.id = 'r' + i;"
         " list.appendChild(r); r.appendChild(document.createElement('div')); }");
    settle();
    auto list = [&] { return static_cast<H5ElementTag*>(byId("list").get()); };
    struct Case {
        const char* script;
        bool positioned;
        bool visible;
    };
    const Case kCases[] = {
        {"", false, false},
        {"document.getElementById('r3').firstChild.style.position = 'absolute'", true, false},
        {"document.getElementById('r3').firstChild.style.position = 'relative'", false, false},
        {"document.getElementById('r6').style.visibility = 'visible'", false, true},
        {"document.getElementById('r6').style.visibility = 'inherit'", false, false},
        {"document.getElementById('r2').firstChild.style.visibility = 'visible'", false, true},
        {"document.getElementById('r2').removeChild(document.getElementById('r2').firstChild)", false, false},
        {"var a = document.createElement('div'); a.style.position = 'absolute'; list.appendChild(a)", true, false},
        {"list.removeChild(list.lastChild)", false, false},
        {"list.style.visibility = 'visible'; list.appendChild(document.createTextNode('t'))", false, true},
        {"list.style.visibility = 'hidden'", false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        eval(std::string("var list = document.getElementById('list');") + c.script);
        frame();
        EXPECT_EQ(list()->hasPositionedChildren(), c.positioned);
        EXPECT_EQ(list()->hasVisibleChildren(), c.visible);
    }
}

TEST_F(PipelineMarksTest, RootColourRestylesOnlyTheBoxesThatTakeIt) {
    eval("var r = document.createElement('div'); r.id = 'r'; body.appendChild(r);"
         "var a = document.createElement('div'); a.id = 'a'; r.appendChild(a);"
         "var a1 = document.createElement('div'); a1.id = 'a1'; a.appendChild(a1);"
         "a1.appendChild(document.createTextNode('text'));"
         "var b = document.createElement('div'); b.id = 'b'; b.style.color = '#00ff00'; r.appendChild(b);"
         "var b1 = document.createElement('div'); b1.id = 'b1'; b.appendChild(b1);"
         "var c = document.createElement('div'); c.id = 'c'; c.style.color = 'inherit'; b1.appendChild(c);");
    settle();
    const uint32_t layout = H5ElementTag::sStylePasses.layout.load();
    const uint32_t render = H5ElementTag::sStylePasses.render.load();
    eval("r.style.color = '#334455';");
    for (const char* id : {"b", "b1", "c"})
        EXPECT_FALSE(byId(id)->isDirty(kStyles)) << id;
    for (const char* id : {"a", "a1"})
        EXPECT_FALSE(byId(id)->isDirty(kStyles)) << id << " takes the new colour without a pass";
    frame();
    // Only the root parses its render styles again; nothing parses its layout styles.
    EXPECT_EQ(H5ElementTag::sStylePasses.render.load() - render, 1u);
    EXPECT_EQ(H5ElementTag::sStylePasses.layout.load() - layout, 0u);
    auto colour = [&](const char* id) { return static_cast<H5ElementTag*>(byId(id).get())->getColor(); };
    const WebColor root(0x33, 0x44, 0x55, 255), green(0, 255, 0, 255);
    EXPECT_EQ(colour("r"), root);
    EXPECT_EQ(colour("a"), root);
    EXPECT_EQ(colour("a1"), root);
    EXPECT_EQ(colour("b"), green);
    EXPECT_EQ(colour("b1"), green);
    EXPECT_EQ(colour("c"), green);
    // Opacity goes the same way; a box that declares transitions parses its render styles instead.
    eval("document.getElementById('a1').setAttribute('style', 'transition-name:color;transition-duration:1s');");
    settle();
    eval("r.style.opacity = '0.25'; r.style.color = '#010203';");
    EXPECT_TRUE(byId("a1")->isDirty(element_dirty_render_styles));
    EXPECT_FALSE(byId("a")->isDirty(element_dirty_render_styles));
    frame();
    EXPECT_FLOAT_EQ(static_cast<H5ElementTag*>(byId("a").get())->getOpacity(), 0.25f);
    EXPECT_EQ(colour("a"), WebColor(1, 2, 3, 255));
    EXPECT_FLOAT_EQ(static_cast<H5ElementTag*>(byId("b1").get())->getOpacity(), 0.25f);
    EXPECT_EQ(colour("b1"), green);
}

TEST_F(PipelineMarksTest, BoxPropertyOfTheRootRestylesOnlyWhatReadsIt) {
    eval("var r = document.createElement('div'); r.id = 'r'; body.appendChild(r);"
         "var c = document.createElement('div'); c.id = 'c'; r.appendChild(c);"
         "var i = document.createElement('div'); i.id = 'i'; i.style.cssText = 'padding-left: inherit';"
         " r.appendChild(i);"
         "var g = document.createElement('div'); g.id = 'g'; c.appendChild(g);");
    frame();
    ObjectPtr<H5Element> r = byId("r"), c = byId("c"), i = byId("i"), g = byId("g");
    eval("r.style.paddingLeft = '9px';");
    EXPECT_TRUE(r->isDirty(kStyles));
    EXPECT_FALSE(c->isDirty(element_dirty_layout_styles));
    EXPECT_FALSE(g->isDirty(element_dirty_layout_styles));
    EXPECT_TRUE(i->isDirty(element_dirty_layout_styles)) << "declares inherit";
    frame();
    EXPECT_EQ(static_cast<H5ElementTag*>(r.get())->getComputedStyles().paddings.left.value(), 9.0f);
    EXPECT_EQ(static_cast<H5ElementTag*>(i.get())->getComputedStyles().paddings.left.value(), 9.0f);
    EXPECT_EQ(static_cast<H5ElementTag*>(c.get())->getComputedStyles().paddings.left.value(), 0.0f);
    // The children are placed by the root's new padding.
    EXPECT_EQ(c->getLayoutRectangle().x, 9.0f);
    // An inherited property reaches the whole subtree.
    eval("r.style.fontSize = '30px';");
    EXPECT_TRUE(g->isDirty(kStyles));
    frame();
    EXPECT_EQ(g->getFontSize(), 30);
}

// A class change matches again and restyles only what the rules on the class reach: a rule on the row alone the row
// (not its cells), a rule on the row's cells the cells, a sibling rule the rows after it, a class no rule
// names nothing.
TEST_F(PipelineMarksTest, AClassChangeRestylesOnlyWhatItsRulesReach) {
    sheet(".row { height: 20px } .sel { background-color: #eeeeff } .open .cell { width: 7px }"
          " .mark + .row { height: 9px } #r3.big { height: 30px }");
    eval("for (var i = 0; i < 20; i++) { var r = document.createElement('div'); r.id = 'r' + i; r.className = 'row';"
         " body.appendChild(r); for (var c = 0; c < 4; c++) { var cell = document.createElement('div');"
         " cell.className = 'cell'; r.appendChild(cell); } }");
    settle();
    auto box = [&](const char* id) { return static_cast<H5ElementTag*>(byId(id).get()); };
    struct Case {
        const char* script;
        uint32_t matched;  // boxes matched again (against the page's sheet: the blank page has no built-in one)
        uint32_t restyled; // layout-style passes in the next frame
    };
    const Case kCases[] = {
        {"r5.classList.add('sel')", 1, 1},
        {"r5.classList.remove('sel')", 1, 1},
        {"r5.className = 'row sel'", 1, 1},
        {"r5.classList.add('unnamed')", 0, 0},
        {"r5.setAttribute('class', 'row sel unnamed other')", 0, 0},
        {"r5.classList.add('open')", 4, 4},
        {"r5.classList.add('mark')", 14, 1},
        {"r3.classList.add('big')", 1, 1},
        {"r3.id = 'r3b'", 1, 1},
    };
    ObjectPtr<H5Element> r5 = byId("r5");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        const uint32_t matches = H5ElementTag::sStylePasses.matches.load();
        const uint32_t layout = H5ElementTag::sStylePasses.layout.load();
        eval(std::string("var r5 = document.getElementById('r5'), r3 = document.getElementById('r3');") + c.script);
        frame();
        EXPECT_EQ(H5ElementTag::sStylePasses.matches.load() - matches, c.matched);
        EXPECT_EQ(H5ElementTag::sStylePasses.layout.load() - layout, c.restyled);
    }
    const BackGround* background = box("r5")->getComputedStyles().background;
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->mColor, WebColor(0xee, 0xee, 0xff, 255));
    EXPECT_EQ(r5->getChild(0)->getLayoutRectangle().width, 7.0f);
    EXPECT_NE(box("r4")->getChild(0)->getLayoutRectangle().width, 7.0f);
    EXPECT_EQ(box("r6")->getLayoutRectangle().height, 9.0f);
    EXPECT_EQ(box("r7")->getLayoutRectangle().height, 20.0f);
    EXPECT_EQ(box("r3b")->getLayoutRectangle().height, 20.0f);
}

} // namespace

// After a row's height changes, the layout walk reads only the boxes the pass moved: the rows below the changed one
// (their cells keep their places in them), not the whole list; a box that starts scrolling is walked to.
TEST_F(PipelineMarksTest, OneRowsHeightChangeReadsOnlyTheBoxesItMoves) {
    eval("var list = document.createElement('div'); list.id = 'list'; body.appendChild(list);"
         "for (var i = 0; i < 100; i++) { var r = document.createElement('div'); r.id = 'r' + i;"
         " r.style.height = '20px'; r.style.flexDirection = 'row'; list.appendChild(r);"
         " for (var c = 0; c < 2; c++) { var cell = document.createElement('div'); cell.id = 'r' + i + 'c' + c;"
         " cell.style.width = '30px'; cell.appendChild(document.createTextNode('c' + c)); r.appendChild(cell); } }");
    // The document's own frame, as a window runs it: the first lays everything out and walks the whole tree.
    doc->setSize(800, 600);
    auto docFrame = [&] { doc->updateBody(0.016f); };
    docFrame();
    docFrame();
    auto top = [&](const char* id) { return static_cast<H5ElementTag*>(byId(id).get())->getAbsPosition().y; };
    uint64_t visits = 0;
    auto readsOf = [&](const char* script) {
        const uint64_t before = H5Element::tLayoutReads, visitsBefore = H5Element::tLayoutVisits;
        eval(script);
        docFrame();
        visits = H5Element::tLayoutVisits - visitsBefore;
        return H5Element::tLayoutReads - before;
    };
    EXPECT_FLOAT_EQ(top("r99") - top("r0"), 99 * 20.0f);
    // The changed row and the 89 rows below it, which move (their cells keep their places and sizes in them), and
    // the list, the body and the root the walk goes down through: 93 of the 503 boxes.
    EXPECT_EQ(readsOf("document.getElementById('r10').style.height = '25px';"), 93u);
    // The walk looks at no child it does not enter: not the rows above, nor the cells of the rows that move.
    EXPECT_EQ(visits, 92u);
    EXPECT_FLOAT_EQ(top("r99") - top("r0"), 98 * 20.0f + 25.0f);
    EXPECT_FLOAT_EQ(top("r11") - top("r10"), 25.0f);
    EXPECT_FLOAT_EQ(top("r11c1"), top("r11"));
    // The last row moves nothing: the row and the boxes it lies in.
    EXPECT_EQ(readsOf("document.getElementById('r99').style.height = '30px';"), 4u);
    EXPECT_EQ(visits, 3u);
    // A cell of a row of fixed height moves nothing outside the row: the cell, the cell after it and the boxes they
    // lie in.
    EXPECT_EQ(readsOf("document.getElementById('r50c0').style.width = '40px';"), 6u);
    EXPECT_EQ(visits, 5u);
    EXPECT_FLOAT_EQ(top("r51") - top("r50"), 20.0f);
    EXPECT_FLOAT_EQ(static_cast<H5ElementTag*>(byId("r50c1").get())->getAbsPosition().x, 40.0f);
    // The list's extent follows the changes the walk did not enter.
    EXPECT_EQ(eval("String(list.scrollHeight)"), std::to_string(98 * 20 + 25 + 30));
    // Scrolling set on a box that keeps its size: its scroll range is known, as on a fresh page.
    eval("list.style.height = '100px';");
    docFrame();
    eval("list.style.overflow = 'scroll';");
    docFrame();
    eval("list.scrollTop = 300;");
    docFrame();
    EXPECT_EQ(eval("String(list.scrollTop)"), "300");
}

// ":has()" rules restyle only the elements that can be their subjects, above (and, for "+" and "~", before) the
// change: a class set far from every ".card" and ".note" matches no other box again, one set inside a card restyles
// that card, and an insertion after a note restyles the note.
TEST_F(PipelineMarksTest, AChangeFarFromEveryHasSubjectRestylesNoOtherBox) {
    sheet(".card:has(.on) { color: #ff0000 } .note:has(+ .on) { color: #00ff00 }");
    eval("var cards = document.createElement('div'); body.appendChild(cards);"
         "for (var i = 0; i < 5; i++) { var c = document.createElement('div'); c.className = 'card'; c.id = 'c' + i;"
         " var k = document.createElement('span'); k.id = 'k' + i; c.appendChild(k); cards.appendChild(c); }"
         "var n = document.createElement('p'); n.className = 'note'; n.id = 'n'; cards.appendChild(n);"
         "var list = document.createElement('div'); body.appendChild(list);"
         "for (var i = 0; i < 200; i++) { var r = document.createElement('div'); r.id = 'r' + i;"
         " r.appendChild(document.createElement('b')); list.appendChild(r); }");
    settle();
    const WebColor black(0, 0, 0, 255), red(255, 0, 0, 255), green(0, 255, 0, 255);
    struct Case {
        const char* script;
        uint32_t matches; // boxes matched again (a whole match of the document is over 600)
        const char* id;
        WebColor colour;
    };
    const Case cases[] = {
        // In the list: no ancestor or earlier sibling can be a card or a note.
        {"document.getElementById('r57').className = 'on';", 0, "c0", black},
        {"document.getElementById('r58').firstChild.className = 'on';", 0, "c0", black},
        // In card 3: that card, and the cards before it (a rule looks at later siblings).
        {"document.getElementById('k3').className = 'on';", 4, "c3", red},
        // The new box alone, matched as it goes in.
        {"document.getElementById('list').appendChild(document.createElement('i'));", 1, "c2", black},
        // The new box, the five cards and the note before it.
        {"var o = document.createElement('i'); o.className = 'on'; cards.appendChild(o);", 7, "n", green},
    };
    eval("list.id = 'list';");
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const uint32_t matches = H5ElementTag::sStylePasses.matches.load();
        eval(c.script);
        frame();
        EXPECT_EQ(H5ElementTag::sStylePasses.matches.load() - matches, c.matches);
        EXPECT_EQ(static_cast<H5ElementTag*>(byId(c.id).get())->getColor(), c.colour);
    }
    EXPECT_EQ(static_cast<H5ElementTag*>(byId("c2").get())->getColor(), black);
}
