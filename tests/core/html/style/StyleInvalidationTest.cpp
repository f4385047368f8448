// Style invalidation: a class, id or attribute change matches again only the boxes its rules can reach (the boxes
// below by the keys of the rules' rightmost compounds, the built-in sheet only when it names the name), and what it
// gives equals a whole restyle of the page.
#include "../../../support/DocumentFrame.h"
#include "../support/DocumentScriptFixture.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/H5Context.h"
#include "core/html/style/H5StyleSheet.h"

using namespace scripttest;
using namespace tovri;

namespace {

struct StyleInvalidationTest : DocumentScriptFixture {
    H5Context context;

    void SetUp() override {
        DocumentScriptFixture::SetUp();
        context.load_master_stylesheet(H5Context::kMasterStyleSheet);
        doc->setMasterStyleSheet(&context.styleSheet);
        // The blank page's html and body were matched before the built-in sheet was set.
        root->refreshClassStyle();
    }
    void sheet(const char* text) {
        ObjectPtr<H5MediaQueryList> none;
        doc->getDocStyleSheet().parseStyleSheet(text, "", doc.get(), none);
        doc->getDocStyleSheet().sortSelectors();
    }
    void frame() {
        docframe::runFrame(root.get(), 800, 600);
        docframe::runFrame(root.get(), 800, 600);
    }
    // A list of six rows: each holds span.a, span.b and div.c with span.a.d and an h1 inside.
    void buildRows() {
        eval("var list = document.createElement('div'); list.id = 'list'; list.className = 'list';"
             " body.appendChild(list);"
             "function add(p, tag, cls) { var e = document.createElement(tag); if (cls) e.className = cls;"
             " p.appendChild(e); return e; }"
             "for (var i = 0; i < 6; i++) { var r = add(list, 'div', 'row'); r.id = 'r' + i;"
             " add(r, 'span', 'a'); add(r, 'span', 'b'); var c = add(r, 'div', 'c'); add(c, 'span', 'a d');"
             " add(c, 'h1', ''); }");
    }
    // Per box in tree order (generated ones too): its names, its rule block's declarations and its laid-out size
    // and colour.
    std::string snapshot() {
        std::string out;
        std::vector<H5Element*> stack{root.get()};
        while (!stack.empty()) {
            H5Element* e = stack.back();
            stack.pop_back();
            for (int i = e->getChildrenCount(); i-- > 0;)
                if (ObjectPtr<H5Element> c = e->getChild(i))
                    stack.push_back(c.get());
            if (!(e->getType() & H5Element::kTypeBox))
                continue;
            auto* box = static_cast<H5ElementTag*>(e);
            out += std::string(e->getTagName().c_str()) + "#" + e->getID().c_str() + "." + e->getClassName().c_str() +
                   " {";
            std::vector<std::string> declarations;
            for (const auto& kv : e->readRuleStyle().properties)
                declarations.push_back(std::string(kv.first.c_str()) + ":" + kv.second.text.c_str() +
                                       (kv.second.important ? "!" : ""));
            std::sort(declarations.begin(), declarations.end());
            for (const std::string& d : declarations)
                out += d + ";";
            const position r = e->getLayoutRectangle();
            out += "} " + std::to_string(r.width) + "x" + std::to_string(r.height) + " " +
                   std::to_string(box->getComputedStyles().color.toARGB()) + "\n";
        }
        return out;
    }
};

// Counted by the engine's own counters: sheet matches (each box matched against each sheet counts one) and the
// layout-style passes of the next frame. Before, a change reaching below matched the element's whole subtree
// against both sheets and restyled it whole.
TEST_F(StyleInvalidationTest, AChangeUnderDescendantRulesMatchesOnlyTheBoxesThatCanMatch) {
    sheet(".row { height: 40px } .sel { background-color: #eeeeff } .open .a { width: 7px }"
          " .far .c .d { width: 3px } .mark ~ .row .b { width: 5px } #hot .a { width: 6px }"
          " [data-on] .c { width: 8px } .any * { height: 2px }");
    buildRows();
    frame();
    struct Case {
        const char* script;
        uint32_t matched;  // box-sheet matches
        uint32_t restyled; // layout-style passes
    };
    const Case kCases[] = {
        // The row's own rule: the row against the page's sheet alone (the built-in one names no page class).
        {"r2.classList.add('sel')", 1, 1},
        {"r2.classList.remove('sel')", 1, 1},
        // The two boxes with class a below the row (span.a and span.a.d), not the row or its other boxes.
        {"r2.classList.add('open')", 2, 2},
        {"r2.className = 'row'", 2, 2},
        // The one box deep inside.
        {"r2.classList.add('far')", 1, 1},
        // The b spans of the three later rows.
        {"r2.classList.add('mark')", 3, 3},
        {"r3.id = 'hot'", 2, 2},
        // An attribute set empty still matches "[data-on]".
        {"r4.setAttribute('data-on', '')", 1, 1},
        // A universal subject: every box below.
        {"r5.classList.add('any')", 5, 5},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        const uint32_t matches = H5ElementTag::sStylePasses.matches.load();
        const uint32_t layout = H5ElementTag::sStylePasses.layout.load();
        eval(std::string("var r2 = document.getElementById('r2'), r3 = document.getElementById('r3'),"
                         " r4 = document.getElementById('r4'), r5 = document.getElementById('r5');") +
             c.script);
        frame();
        EXPECT_EQ(H5ElementTag::sStylePasses.matches.load() - matches, c.matched);
        EXPECT_EQ(H5ElementTag::sStylePasses.layout.load() - layout, c.restyled);
    }
    // The results, as a whole restyle gives them.
    const std::string incremental = snapshot();
    root->refreshClassStyle();
    frame();
    EXPECT_EQ(snapshot(), incremental);
}

// A script-built element named before it is appended is matched once, at its insertion, against each sheet (it was
// matched for its class while outside the tree, and again at the next reader).
TEST_F(StyleInvalidationTest, AnElementNamedBeforeItsInsertionIsMatchedOnce) {
    sheet(".row { height: 40px } .open .a { width: 7px } .mark ~ .row { height: 9px }");
    buildRows();
    frame();
    struct Case {
        const char* script;
        uint32_t matched;
    };
    const Case kCases[] = {
        {"add(list, 'div', 'row')", 2},
        // A row with a cell, appended whole.
        {"var r = document.createElement('div'); r.className = 'row'; add(r, 'span', 'a'); list.appendChild(r)", 4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        const uint32_t matches = H5ElementTag::sStylePasses.matches.load();
        eval(c.script);
        frame();
        EXPECT_EQ(H5ElementTag::sStylePasses.matches.load() - matches, c.matched);
    }
    EXPECT_EQ(eval("String(list.lastChild.getBoundingClientRect().height)"), "40");
    const std::string incremental = snapshot();
    root->refreshClassStyle();
    frame();
    EXPECT_EQ(snapshot(), incremental);
}

// Each change, made to a laid-out page, gives what matching the whole page again gives: the rule blocks of every
// box, generated boxes, sizes and colours.
TEST_F(StyleInvalidationTest, ChangesGiveWhatAWholeRestyleGives) {
    struct Case {
        const char* rules;
        const char* change;
        const char* setup = ""; // before the first frame
    };
    const Case kCases[] = {
        {".open .a { width: 5px }", "r2.classList.add('open')"},
        {".open > .b { height: 3px }", "r2.classList.add('open')"},
        {".open .c .d { color: red }", "r2.classList.add('open')"},
        {".open .a { width: 5px }", "r2.classList.remove('open')", "r2.classList.add('open')"},
        {".open .a { width: 5px } .a { width: 1px }", "r2.className = 'row open'"},
        {".open :not(.a) { margin-left: 2px }", "r2.classList.add('open')"},
        {".open :is(.a, .b) { padding-left: 1px }", "r2.classList.add('open')"},
        {":not(.open) > .b { height: 7px }", "r2.classList.add('open')"},
        {".row:not(.open) .d { width: 4px }", "r2.classList.add('open')"},
        {":is(.open, .shut) .c { height: 9px }", "r2.classList.add('shut')"},
        {".mark + .row .a { width: 9px }", "r2.classList.add('mark')"},
        {".mark ~ .row > .b { height: 4px }", "r2.classList.add('mark')"},
        {".mark ~ .row { height: 30px } .mark ~ .row .a { width: 3px }", "r1.classList.add('mark')"},
        {"#r2.sel .d { color: blue }", "r2.classList.add('sel')"},
        {"#hot .a { width: 6px }", "r3.id = 'hot'"},
        {"#r3 .a { width: 6px }", "r3.id = 'gone'"},
        {"#r3 .a { width: 6px } #r3 { height: 11px }", "r3.removeAttribute('id')"},
        {"[data-on] .b { height: 6px }", "r1.setAttribute('data-on', '1')"},
        {"[data-on=yes] span { color: green }", "r1.setAttribute('data-on', 'yes')"},
        {"[data-on=yes] span { color: green }", "r1.setAttribute('data-on', 'no')",
         "r1.setAttribute('data-on', 'yes')"},
        {"[data-on] .b { height: 6px }", "r1.removeAttribute('data-on')", "r1.setAttribute('data-on', '1')"},
        {"[class~=open] .a { width: 12px }", "r2.classList.add('open')"},
        {".list.dark .row:not(.x) .a { width: 11px }", "list.classList.add('dark')"},
        {".dark h1 { font-size: 10px } .dark .c { color: #123456 }", "list.classList.add('dark')"},
        {".open .a::before { content: 'x'; width: 2px }", "r2.classList.add('open')"},
        {".open .c { color: red } .d { color: inherit }", "r2.classList.add('open')"},
        {".open .c { font-size: 30px }", "r2.classList.add('open')"},
        {"body .row.sel .a { width: 13px } .sel { height: 12px }", "r4.classList.add('sel')"},
        {".open .a, .shut .b { width: 14px }", "r2.classList.add('open'); r3.classList.add('shut')"},
        {".open * { height: 1px }", "r0.classList.add('open')"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.rules) + " / " + c.change);
        TearDown();
        SetUp();
        sheet(c.rules);
        buildRows();
        const std::string names = "var list = document.getElementById('list'), r0 = document.getElementById('r0'),"
                                  " r1 = document.getElementById('r1'), r2 = document.getElementById('r2'),"
                                  " r3 = document.getElementById('r3'), r4 = document.getElementById('r4');";
        eval(names + c.setup);
        frame();
        const std::string before = snapshot();
        eval(names + c.change);
        frame();
        const std::string incremental = snapshot();
        EXPECT_NE(incremental, before) << "the change restyles nothing";
        root->refreshClassStyle();
        frame();
        EXPECT_EQ(incremental, snapshot());
    }
}

// A class appended (matched at the next reader), then an attribute change or an insertion: that pass reads rule
// styles, which matched the appended class inside it, and the inner pass freed the generated box or the rule block
// the outer one held. No pass runs inside another; each order gives what a whole restyle gives.
TEST_F(StyleInvalidationTest, AnAttributeChangeAfterAnAppendedClassIsNotMatchedInsideItsOwnPass) {
    struct Case {
        const char* rules;
        const char* change;
    };
    const Case kCases[] = {
        {".a::after { content: 'b' } [title] { color: red }", "d.classList.add('a'); d.setAttribute('title', 'x')"},
        {".a::before { content: 'b' } [title] { color: red }", "d.classList.add('a'); d.setAttribute('title', 'x')"},
        {".a::after { content: 'b' } [title] { color: red }",
         "d.setAttribute('title', 'y'); d.classList.add('a'); d.removeAttribute('title')"},
        {".a::before { content: 'b' } .k { color: red }", "d.classList.add('a'); d.classList.add('z');"
                                                          " d.classList.remove('z'); d.setAttribute('title', 'x')"},
        {".a::after { content: 'b' } .k { color: red }", "d.classList.add('a'); d.className = 'k a'"},
        {":not(.a)::after { content: 'b' } [title] { color: red }", "d.classList.add('a'); d.title = 'x'"},
        {".a::after { content: 'b' } [data-k=v] { color: red }", "d.classList.add('a'); d.dataset.k = 'v'"},
        {"[data-k=v] {} .anim { align-items: stretch }",
         "body.style = 'width: 10px'; body.classList.add('anim'); body.dataset.k = 'v'"},
        {"[data-k=v] { color: blue } .anim::before { content: 'x'; align-items: stretch }",
         "d.style = 'width: 10px'; d.classList.add('anim'); d.dataset.k = 'v'"},
        {"[title] ::after { content: 'q' } .a .s::after { content: 'b' }",
         "d.classList.add('a'); d.setAttribute('title', 'x')"},
        // An insertion's own match: the appended box's generated one, freed by the appended class's pass.
        {"canvas::before { content: 'b' } .anim ~ canvas { color: red }",
         "d.classList.add('anim'); body.appendChild(document.createElement('canvas'))"},
        {"span::after { content: 'b' } .anim ~ div span { color: red }",
         "d.classList.add('anim'); var e = document.createElement('div'); e.innerHTML = '<span></span>';"
         " body.appendChild(e)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.rules) + " / " + c.change);
        TearDown();
        SetUp();
        sheet(c.rules);
        eval("var d = document.createElement('div'); body.appendChild(d);"
             " var s = document.createElement('span'); s.className = 's'; d.appendChild(s);");
        // The blank page's boxes were matched before the sheet.
        root->refreshClassStyle();
        frame();
        eval(c.change);
        frame();
        const std::string incremental = snapshot();
        root->refreshClassStyle();
        frame();
        EXPECT_EQ(incremental, snapshot());
    }
}

// Style elements a script appends match the page once, before the next reader or frame, however many come first:
// each appended sheet matched the whole sheet against the whole tree (541 identical 20-rule sheets on a one-div
// page took 28 s). A reader between two appends sees the rules of both.
TEST_F(StyleInvalidationTest, AppendedStyleElementsMatchThePageOncePerReader) {
    eval("var d = document.createElement('div'); d.className = 'x'; body.appendChild(d);"
         "var rules = ''; for (var i = 0; i < 20; i++) rules += '.x { height: ' + (i + 1) + 'px } ';"
         "function addSheet(text) { var s = document.createElement('style'); s.textContent = text;"
         " body.appendChild(s); }");
    frame();
    const uint32_t matches = H5ElementTag::sStylePasses.matches.load();
    eval("for (var k = 0; k < 541; k++) addSheet(rules);");
    frame();
    // Each style element matched against both sheets at its insertion, then html, body, the div and the style
    // elements once against the page's sheet.
    EXPECT_LE(H5ElementTag::sStylePasses.matches.load() - matches, 541u * 3 + 3);
    EXPECT_EQ(eval("String(d.getBoundingClientRect().height)"), "20");
    // A read right after an append sees its rules.
    eval("addSheet('.x { height: 33px }');");
    EXPECT_EQ(eval("String(d.getBoundingClientRect().height)"), "33");
    eval("addSheet('.x { width: 7px }'); addSheet('.x { height: 9px }');");
    EXPECT_EQ(eval("d.getBoundingClientRect().width + 'x' + d.getBoundingClientRect().height"), "7x9");
}

// A style element appended between two reads matches only its own rules, on the boxes they match: each read after
// an append matched every box with the whole page's sheet, so a page that reads after each of 541 appended sheets
// matched the page 541 times over a growing sheet.
TEST_F(StyleInvalidationTest, AStyleElementAppendedBetweenReadsMatchesOnlyItsOwnRules) {
    eval("var d = document.createElement('div'); d.className = 'x'; body.appendChild(d);"
         "var rules = ''; for (var i = 0; i < 20; i++) rules += '.x { height: ' + (i + 1) + 'px } ';"
         "function addSheet(text) { var s = document.createElement('style'); s.textContent = text;"
         " body.appendChild(s); }");
    frame();
    const uint32_t matches = H5ElementTag::sStylePasses.matches.load();
    EXPECT_EQ(eval("var h = ''; for (var k = 0; k < 541; k++) { addSheet(rules); h = d.getBoundingClientRect().height }"
                   " String(h)"),
              "20");
    // Each style element against both sheets at its insertion; at each read the div alone takes the new rules.
    EXPECT_LE(H5ElementTag::sStylePasses.matches.load() - matches, 541u * 3 + 3);
}

// Sheets appended one by one, each read at once, give what a whole restyle of the page gives: specificity across
// sheets, !important, generated boxes, inherited colours, a rule that hides a box.
TEST_F(StyleInvalidationTest, RulesOfAppendedSheetsTakeTheirCascadePlace) {
    buildRows();
    eval("function addSheet(text) { var s = document.createElement('style'); s.textContent = text;"
         " body.appendChild(s); return list.getBoundingClientRect().height; }");
    frame();
    const char* kSheets[] = {
        ".row .a { height: 3px; color: rgb(1, 2, 3) }",
        "#r2 .a { height: 5px }",
        ".a { height: 9px }",
        "span.a.d { width: 7px; height: 1px }",
        ".c::after { content: 'x'; display: block; height: 2px }",
        ".list { color: rgb(9, 8, 7) }",
        ".b { height: 4px !important }",
        ".row .b { height: 6px }",
        ".c h1 { display: none }",
        ".row { height: 30px } .row { height: 31px }",
    };
    for (const char* text : kSheets) {
        eval(std::string("addSheet(\"") + text + "\")");
        frame();
        const std::string incremental = snapshot();
        root->refreshClassStyle();
        frame();
        EXPECT_EQ(incremental, snapshot()) << text;
    }
}

} // namespace
