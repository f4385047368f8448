// CSS as page scripts read it back: transform function names in any case, custom properties and var(), and the
// computed values as Chromium serialises them (each expected text is what Chromium gives for the same page).
#include "../support/H5WindowTestSupport.h"

#include <algorithm>

#include "common/private/CalcFormula.h"
#include "core/html/dom/H5ElementTag.h"

using namespace tovri;
using namespace windowtest;

namespace {

// Gives each test its own window of 320 by 240. A test loads a page, which replaces the one
// before, then asks through script with js() or looks at the engine's own object with box().
class CssAsAuthorsWrite : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        w = new H5Window(3871);
        w->initWindow(320, 240, &draw, &host);
    }
    void TearDown() override {
        // The window is let go before the base fixture is torn down, the reverse of SetUp, because
        // it was given the addresses of draw and host.
        w = nullptr;
        WindowFixture::TearDown();
    }
    // A page of the sheet and the body markup, settled.
    void load(const std::string& sheet, const std::string& body) {
        // No doctype is written, so these pages are laid out in the engine's own model. Tests that
        // need the layout of a standards page build their own text with a doctype and do not use
        // this helper.
        const std::vector<uint8_t> bytes =
            compiledPage("<html><head><style>" + sheet + "</style></head><body>" + body + "</body></html>");
        w->loadPageFromData(bytes.data(), bytes.size(), "file:///css/index.tov");
        // Runs four rounds of tick and paint so that style and layout are done before a test asks.
        // If the load left no document, the loop ends at once and the test's own checks fail.
        for (int i = 0; w->getDocument() && i < 4; ++i) {
            w->tick();
            w->paint(0);
        }
    }
    // Evaluates in the window's page and gives the result as text. Globals last from one call to
    // the next, so a function or variable defined by one call can be used in later ones.
    std::string js(const std::string& source) { return eval(*w, source); }
    // The engine's box of the element with the id.
    H5ElementTag* box(const char* id) {
        H5Document* doc = w->getDocument();
        H5Element* e = doc ? doc->getElementById(id).get() : nullptr;
        // The type bit is tested before the cast, because static_cast checks nothing itself. No
        // document, no such id and an element that is not a box all give null. The pointer owns
        // nothing, so it must not be kept past the next load.
        return e && (e->getType() & H5Element::kTypeBox) ? static_cast<H5ElementTag*>(e) : nullptr;
    }
    ObjectPtr<H5Window> w;
};

// One script and the text it must give. Tables of these run from top to bottom in one page unless
// the loop loads a new one, so a row may build on what earlier rows set; take care when moving or
// removing rows.
struct Case {
    const char* source;
    const char* expected;
};

TEST_F(CssAsAuthorsWrite, TransformFunctionsKeepTheirNamesAndMeaning) {
    // Each class checks that a function's name picks the right axis, for instance that
    // translateY(-15px) moves down the y axis and not along x. SKEWY is in capitals to show that
    // case makes no difference.
    load(".up { transform: translateY(-15px) } .both { transform: translateX(-10px) translateY(-15px) }"
         ".wide { transform: scaleX(2) } .tilt { transform: SKEWY(45deg) } .z { transform: rotateZ(90deg) }",
         "<div id=up class=up></div><div id=both class=both></div><div id=wide class=wide></div>"
         "<div id=tilt class=tilt></div><div id=z class=z></div><div id=s></div>");
    // The six numbers of a 2D matrix: x' = a*x + c*y + tx and y' = b*x + d*y + ty.
    struct Matrix {
        const char* id;
        float a, b, c, d, tx, ty;
    };
    // skewY(45deg) puts tan 45 = 1 in b. rotateZ(90deg) has cosine 0 and sine 1, so a and d are 0,
    // b is 1 and c is -1.
    const Matrix kMatrices[] = {
        {"up", 1, 0, 0, 1, 0, -15}, {"both", 1, 0, 0, 1, -10, -15}, {"wide", 2, 0, 0, 1, 0, 0},
        {"tilt", 1, 1, 0, 1, 0, 0}, {"z", 0, 1, -1, 0, 0, 0},
    };
    // The numbers come from floating-point sines and tangents, so they are compared within 1e-5
    // and not exactly.
    for (const Matrix& m : kMatrices) {
        H5ElementTag* e = box(m.id);
        ASSERT_NE(e, nullptr) << m.id;
        const H5CssTransform& t = e->getComputedStyles().transform;
        EXPECT_NEAR(t.a, m.a, 1e-5) << m.id;
        EXPECT_NEAR(t.b, m.b, 1e-5) << m.id;
        EXPECT_NEAR(t.c, m.c, 1e-5) << m.id;
        EXPECT_NEAR(t.d, m.d, 1e-5) << m.id;
        EXPECT_NEAR(t.tx, m.tx, 1e-5) << m.id;
        EXPECT_NEAR(t.ty, m.ty, 1e-5) << m.id;
    }
    // What a script reads back has the standard spelling whatever case was written: SCALEY becomes
    // scaleY and 1PX becomes 1px. The last row goes through the style attribute, which must give
    // the same result as the style object.
    const Case kCases[] = {
        {"s.style.transform = 'scaleX(2)'; s.style.transform", "scaleX(2)"},
        {"s.style.transform = 'SCALEY(2) TranslateX(1PX)'; s.style.transform", "scaleY(2) translateX(1px)"},
        {"s.style.transform = 'translate3d(1px, 2px, 3px) rotatez(5deg)'; s.style.transform",
         "translate3d(1px, 2px, 3px) rotateZ(5deg)"},
        {"s.setAttribute('style', 'transform: skewx(10deg)'); s.style.transform", "skewX(10deg)"},
    };
    js("var s = document.getElementById('s')");
    for (const Case& c : kCases)
        EXPECT_EQ(js(c.source), c.expected) << c.source;
}

// Custom properties and var(): fallbacks, inheritance, cycles (invalid where used), shorthands, a value of the wrong
// type, and the custom property read back from the computed style.
const char* const kVarSheet =
    ":root { --Brand: rgb(0, 0, 255); --pad: 1px 2px; --half: 0.5; }"
    ".a { color: var(--Brand); margin: var(--pad); width: calc(var(--w, 10px) * 2); }"
    ".b { margin: var(--pad); margin-top: 7px; }"
    ".cyc { --x: var(--y); --y: var(--x); color: var(--x, green); background-color: var(--y); }"
    ".inh { --c: rgb(255, 0, 0); } .inh span { color: var(--c); }"
    ".miss { color: var(--nope); }"
    ".fb { width: var(--nope, var(--also, 30px)); opacity: var(--half); }"
    ".bad { --t: 12px; color: var(--t); }";
// The ids match the classes of the sheet. The span sp has no class of its own: it gets --c by
// inheritance from the div around it, and a rule on the span uses it.
const char* const kVarBody = "<div id=a class=a></div><div id=b class=b></div><div id=cyc class=cyc></div>"
                             "<div class=inh><span id=sp>x</span></div><div id=miss class=miss></div>"
                             "<div id=fb class=fb></div><div id=bad class=bad></div>";
// Reads through getPropertyValue, so dashed names and custom properties both work. It is defined
// in the page by a js() call after the load.
const char* const kQuery =
    "function g(id, p) { return getComputedStyle(document.getElementById(id)).getPropertyValue(p); }";

TEST_F(CssAsAuthorsWrite, CustomPropertiesAndVarAsChromiumComputesThem) {
    load(kVarSheet, kVarBody);
    js(kQuery);
    // Box a has no --w, so its width is the fallback 10px * 2 = 20px. In b the later margin-top
    // replaces one side of --pad and leaves 2px on the left. In cyc, --x and --y name each other,
    // so both are invalid: the colour takes its fallback green, while the background, without a
    // fallback, is transparent. In bad, 12px is no colour, so the inherited black shows. --brand
    // is empty because custom names keep their case.
    const Case kCases[] = {
        {"g('a', 'color')", "rgb(0, 0, 255)"},
        {"g('a', 'margin-top') + ' ' + g('a', 'margin-left')", "1px 2px"},
        {"g('a', 'width')", "20px"},
        {"g('b', 'margin-top') + ' ' + g('b', 'margin-left')", "7px 2px"},
        {"g('cyc', 'color')", "rgb(0, 128, 0)"},
        {"g('cyc', 'background-color')", "rgba(0, 0, 0, 0)"},
        {"'[' + g('cyc', '--x') + ']'", "[]"},
        {"g('sp', 'color')", "rgb(255, 0, 0)"},
        {"g('miss', 'color')", "rgb(0, 0, 0)"},
        {"g('fb', 'width') + ' ' + g('fb', 'opacity')", "30px 0.5"},
        {"g('bad', 'color')", "rgb(0, 0, 0)"},
        {"'[' + g('a', '--Brand') + '][' + g('a', '--brand') + '][' + g('sp', '--c') + ']'",
         "[rgb(0, 0, 255)][][rgb(255, 0, 0)]"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(js(c.source), c.expected) << c.source;
}

TEST_F(CssAsAuthorsWrite, CustomPropertiesFromScriptRestyleTheBoxesBelow) {
    load(kVarSheet, kVarBody);
    js(kQuery);
    // The variable a made in the second row serves the rows after it. Setting --w to 12px doubles
    // the width to 24px, with the spaces around the value trimmed, and removing it brings back the
    // fallback's 20px. An unknown priority makes setProperty do nothing, so the colour stays red.
    // The new div is never put in the tree; its length is 3 because gap counts as two longhands
    // beside --k.
    const Case kCases[] = {
        {"document.documentElement.style.setProperty('--Brand', 'rgb(0, 128, 0)'); g('a', 'color')", "rgb(0, 128, 0)"},
        {"var a = document.getElementById('a'); a.style.setProperty('--w', ' 12px '); "
         "'[' + a.style.getPropertyValue('--w') + '] ' + g('a', 'width')",
         "[12px] 24px"},
        {"'[' + g('a', '--w') + ']'", "[12px]"},
        {"a.style.removeProperty('--w'); g('a', 'width')", "20px"},
        {"a.style.setProperty('color', 'red', 'important'); a.style.getPropertyValue('color') + ' ' + g('a', 'color')",
         "red rgb(255, 0, 0)"},
        {"a.style.setProperty('color', 'blue', 'bogus'); g('a', 'color')", "rgb(255, 0, 0)"},
        {"var n = document.createElement('div'); n.style.setProperty('gap', '3px'); "
         "n.style.setProperty('--k', '1'); n.style.length + ' ' + n.style.getPropertyValue('gap')",
         "3 3px"},
        // The shorthand's longhands are listed, as in browsers.
        {"[n.style.item(0), n.style.item(1), n.style.item(2)].join() + '|' + n.style.item(5) + '|'",
         "row-gap,column-gap,--k||"},
    };
    // Each row writes and reads in one script, so the answer must already be right without a tick
    // between the two. The tick here only separates the rows.
    for (const Case& c : kCases) {
        w->tick();
        EXPECT_EQ(js(c.source), c.expected) << c.source;
    }
}

TEST_F(CssAsAuthorsWrite, MathFunctionsOfOneUnitAreWorkedOut) {
    // The 33px before the calc() in c3 would show if the formula were dropped as invalid.
    load(".c1 { width: calc(100px / 4 + 2 * 3px); height: min(40px, 2in, 50px); min-width: max(1px, 3px);"
         " max-width: clamp(10px, 500px, 70px); }"
         ".c2 { width: calc(1in + 4px); height: CALC(2 * (3px + 2px)); }"
         ".c3 { width: 33px; width: calc(100% - 20px); height: calc(1px+2px); }",
         "<div id=c1 class=c1></div><div id=c2 class=c2></div><div id=c3 class=c3></div>");
    js(kQuery);
    // For c1, 100 / 4 + 2 * 3 = 31, the least of 40, 192 (2in) and 50 is 40, and clamp() cuts 500
    // down to 70. For c2, 96 + 4 = 100 and 2 * 5 = 10.
    const Case kCases[] = {
        {"g('c1', 'width') + ' ' + g('c1', 'height')", "31px 40px"},
        {"g('c1', 'min-width') + ' ' + g('c1', 'max-width')", "3px 70px"},
        {"g('c2', 'width') + ' ' + g('c2', 'height')", "100px 10px"},
        // Terms of two units are laid out: the body of the engine's own model has no margin (320 - 20).
        {"g('c3', 'width')", "300px"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(js(c.source), c.expected) << c.source;
}

// calc(), min(), max() and clamp() of lengths in several units, resolved where layout knows their base: boxes and
// answers are Chromium's for the same page.
TEST_F(CssAsAuthorsWrite, MathOfSeveralUnitsIsLaidOutAsChromiumDoes) {
    // Each formula has its own box, stacked in a column 400 pixels wide with a font of 10px, so
    // that percentages and em have simple bases. The boxes n to n4 are not displayed and have no
    // layout to resolve against.
    const std::vector<uint8_t> bytes = compiledPage(
        "<!DOCTYPE html><html><head><style>body { margin: 0 } div { display: block }"
        ".wrap { width: 400px; display: flex; flex-direction: column; align-items: flex-start; font-size: 10px }"
        "#a { width: calc(100% - 20px); height: 10px } #b { width: calc(50% + 1em); height: 10px }"
        "#c { width: min(100%, 300px); height: 10px } #d { width: clamp(50px, 50%, 150px); height: 10px }"
        "#e { margin-left: calc(10% + 5px); width: 20px; height: 10px }"
        "#f { padding-left: calc(5% - 2px); width: 10px; height: 10px }"
        ".row { display: flex; width: 400px; column-gap: calc(5% + 4px) }"
        ".row div { flex: 0 0 calc(25% - 10px); height: 10px }"
        "#g { position: relative; left: calc(50% - 10px); width: 10px; height: 10px }"
        "#h { width: 1000px; max-width: calc(100% - 100px); min-width: calc(10% + 1px); height: 10px;"
        " box-sizing: border-box }"
        "#k { width: calc(100% - 20px); padding: 0 5px; border-left: 3px solid; height: 10px }"
        "#n { display: none; width: calc(20px + 100%) } #n2 { display: none; width: calc(50% + 2em); font-size: 10px }"
        "#n3 { display: none; width: max(10%, 2em + 5px); font-size: 10px }"
        "#n4 { display: none; width: clamp(1px, 50% - 2px, 9px) }"
        "</style></head><body>"
        "<div class=wrap><div id=a></div><div id=b></div><div id=c></div><div id=d></div><div id=e></div>"
        "<div id=f></div><div id=g></div><div id=h></div><div id=k></div></div>"
        "<div class=row id=row><div id=r1></div><div id=r2></div></div>"
        "<div id=n></div><div id=n2></div><div id=n3></div><div id=n4></div><div id=s></div></body></html>");
    w->loadPageFromData(bytes.data(), bytes.size(), "file:///css/index.tov");
    for (int i = 0; w->getDocument() && i < 4; ++i) {
        w->tick();
        w->paint(0);
    }
    js(kQuery);
    // Gives x, y, width and height of the border box in one string, so one comparison covers place
    // and size.
    js("function r(id) { var b = document.getElementById(id).getBoundingClientRect();"
       " return b.x + ',' + b.y + ',' + b.width + ',' + b.height; }");
    // Each box is 10 high, so y grows by 10. Against 400: b is 200 + 10 = 210; d is 200 cut to
    // 150; e starts at 40 + 5 = 45; f is 18 of padding and 10 of content; g moves by 200 - 10 =
    // 190; h is 1000 cut to 300; k is 380 + 10 + 3 = 393. In the row, an item is 100 - 10 = 90 and
    // the gap 20 + 4 = 24, so r2 starts at 114.
    const Case kBoxes[] = {
        {"a", "0,0,380,10"},   {"b", "0,10,210,10"}, {"c", "0,20,300,10"}, {"d", "0,30,150,10"},
        {"e", "45,40,20,10"},  {"f", "0,50,28,10"},  {"g", "190,60,10,10"}, {"h", "0,70,300,10"},
        {"k", "0,80,393,10"},  {"r1", "0,90,90,10"}, {"r2", "114,90,90,10"},
    };
    for (const Case& c : kBoxes)
        EXPECT_EQ(js(std::string("r('") + c.source + "')"), c.expected) << c.source;
    // Laid-out boxes answer in pixels. Undisplayed ones keep the formula with em worked out, so
    // 2em + 5px at 10px is 25px. A style read back from script keeps em as written, puts the
    // percentage first and multiplies brackets out: 2 * (10% + 5px) is 20% + 10px. A formula with
    // deg is no length, so the value set before it stays.
    const Case kCases[] = {
        {"g('a', 'width') + '|' + g('e', 'margin-left') + '|' + g('f', 'padding-left') + '|' + g('g', 'left')",
         "380px|45px|18px|190px"},
        // Limits keep their formula through layout; a box that is not laid out answers its own.
        {"g('h', 'max-width') + '|' + g('h', 'min-width')", "calc(100% - 100px)|calc(10% + 1px)"},
        {"g('n', 'width') + '|' + g('n2', 'width') + '|' + g('n3', 'width') + '|' + g('n4', 'width')",
         "calc(100% + 20px)|calc(50% + 20px)|max(10%, 25px)|clamp(1px, 50% - 2px, 9px)"},
        {"var s = document.getElementById('s'); s.style.width = 'calc(20px + 100%)'; s.style.width",
         "calc(100% + 20px)"},
        {"s.style.width = 'calc(1em + 50% - 3px)'; s.style.width", "calc(50% + 1em - 3px)"},
        {"s.style.width = 'min(100%, 600px)'; s.style.width", "min(100%, 600px)"},
        {"s.style.width = 'calc(100% - 20px)'; s.style.width = 'calc(100% - 20deg)'; s.style.width",
         "calc(100% - 20px)"},
        {"s.style.width = 'CALC(2 * (10% + 5px))'; s.style.width", "calc(20% + 10px)"},
        {"s.style.marginTop = 'calc(-10% + 5px)'; s.style.marginTop", "calc(-10% + 5px)"},
        {"s.style.width = 'clamp(200px, 50%, 800px)'; s.style.width", "clamp(200px, 50%, 800px)"},
        {"s.style.padding = 'calc(1% + 1px) 2px'; s.style.paddingTop + '|' + s.style.paddingLeft",
         "calc(1% + 1px)|2px"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(js(c.source), c.expected) << c.source;
}

// Formulas of several units in corner radii, background positions and sizes and the translate functions (a
// percentage there is of the box's own size), and limits that keep their percentages: boxes and answers are
// those headless Chromium gave for the same page.
TEST_F(CssAsAuthorsWrite, FormulasInRadiiBackgroundsAndTranslationsAsChromium) {
    // The boxes of .w are 200 by 100 with a font of 10px and stand in one column, so the seventh,
    // t1, would be at y 600 without its transform. The radii, positions and sizes are read back as
    // formulas and not as pixels.
    const std::vector<uint8_t> bytes = compiledPage(
        "<!DOCTYPE html><html><head><style>body { margin: 0 } div { display: block }"
        ".w { width: 400px; font-size: 10px } .w div { width: 200px; height: 100px }"
        "#r1 { border-radius: calc(10% + 5px) } #r2 { border-top-left-radius: calc(50% - 10px) min(20%, 30px) }"
        "#r3 { border-radius: 10px calc(1em + 5%) / 5% }"
        "#p1 { background-color: red; background-position: calc(50% - 10px) calc(100% + 5px) }"
        "#s1 { background-color: red; background-size: calc(50% + 1em) min(50%, 20px) }"
        "#s2 { background: url(a.png) calc(50% - 10px) 0 / calc(100% - 20px) auto no-repeat }"
        "#t1 { transform: translate(calc(50% - 10px)) }"
        "#t2 { transform: translateX(calc(100% + 1em)) translateY(calc(50% - 5px)) }"
        "#t3 { transform: translate(calc(10% + 2px), calc(-50% + 1em)) }"
        ".w #m1 { width: 400px; min-width: 50%; max-width: 75%; min-height: 10%; max-height: 20% }"
        ".w #m2 { display: none; min-width: 50%; max-width: 75% }"
        "</style></head><body><div class=w><div id=r1></div><div id=r2></div><div id=r3></div><div id=p1></div>"
        "<div id=s1></div><div id=s2></div><div id=t1></div><div id=t2></div><div id=t3></div><div id=m1></div>"
        "<div id=m2></div></div></body></html>");
    w->loadPageFromData(bytes.data(), bytes.size(), "file:///css/index.tov");
    for (int i = 0; w->getDocument() && i < 4; ++i) {
        w->tick();
        w->paint(0);
    }
    js(kQuery);
    js("function r(id) { var b = document.getElementById(id).getBoundingClientRect();"
       " return b.x + ',' + b.y + ',' + b.width + ',' + b.height; }");
    // t1 moves by 100 - 10 = 90. t2 moves by 200 + 10 = 210 and 50 - 5 = 45 from y 700. t3 moves
    // by 20 + 2 = 22 and -50 + 10 = -40 from y 800. A transform does not push the boxes below it.
    // In r3 the part after the slash gives the vertical radii, so the top right corner has two
    // different values.
    const Case kCases[] = {
        {"r('t1') + '|' + r('t2') + '|' + r('t3')", "90,600,200,100|210,745,200,100|22,760,200,100"},
        {"g('r1', 'border-top-left-radius') + '|' + g('r1', 'border-radius')", "calc(10% + 5px)|calc(10% + 5px)"},
        {"g('r2', 'border-top-left-radius')", "calc(50% - 10px) min(20%, 30px)"},
        {"g('r3', 'border-top-right-radius') + '|' + g('r3', 'border-radius')",
         "calc(5% + 10px) 5%|10px calc(5% + 10px) / 5%"},
        {"g('p1', 'background-position')", "calc(50% - 10px) calc(100% + 5px)"},
        {"g('s1', 'background-size')", "calc(50% + 10px) min(50%, 20px)"},
        {"g('s2', 'background-position') + '|' + g('s2', 'background-size')",
         "calc(50% - 10px) 0px|calc(100% - 20px) auto"},
        {"['min-width', 'max-width', 'min-height', 'max-height'].map(p => g('m1', p)).join(' ')", "50% 75% 10% 20%"},
        {"g('m2', 'min-width') + ' ' + g('m2', 'max-width')", "50% 75%"},
        {"var s = document.getElementById('s1'); s.style.backgroundSize = 'calc(20px + 50%) auto';"
         " s.style.backgroundSize",
         "calc(50% + 20px) auto"},
        {"s.style.borderRadius = 'calc(5px + 10%)'; s.style.borderRadius", "calc(10% + 5px)"},
        {"s.style.transform = 'translate(calc(5px + 10%))'; s.style.transform", "translate(calc(10% + 5px))"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(js(c.source), c.expected) << c.source;
}

// A translation in font or view units moves by their pixels; the computed transform is the matrix of the box.
TEST_F(CssAsAuthorsWrite, TransformLengthsInRelativeUnitsAndComputedMatricesAsChromium) {
    // The view is resized before the load, so 10vw is 80px and not the 32px of the fixture's 320
    // pixels.
    w->onWinSizeUpdate(800, 600);
    const std::vector<uint8_t> bytes = compiledPage(
        "<!DOCTYPE html><html><head><style>body { margin: 0 } div { display: block }"
        ".w { font-size: 10px } .w div { width: 200px; height: 100px }"
        "#a { transform: translate(1em) } #b { transform: translateX(2.5em) translateY(1rem) }"
        "#c { transform: translate(0.25em, 10vw) } #d { transform: translate3d(1em, 2em, 3px) }"
        "</style></head><body><div class=w><div id=a></div><div id=b></div><div id=c></div><div id=d></div>"
        "<div id=s></div></div></body></html>");
    w->loadPageFromData(bytes.data(), bytes.size(), "file:///css/index.tov");
    for (int i = 0; w->getDocument() && i < 4; ++i) {
        w->tick();
        w->paint(0);
    }
    js("function r(id) { var b = document.getElementById(id).getBoundingClientRect();"
       " return b.x + ',' + b.y + ',' + b.width + ',' + b.height; }"
       "function t(id) { return getComputedStyle(document.getElementById(id)).transform; }");
    // The boxes are 100 high, so they start at y 0, 100, 200 and 300. b adds 2.5 * 10 = 25 and
    // 1rem = 16; c adds 2.5 and 80; d adds 10 and 20. The 3px along z change nothing in the
    // rectangle, as there is no perspective.
    EXPECT_EQ(js("['a', 'b', 'c', 'd'].map(r).join('|')"), "10,0,200,100|25,116,200,100|2.5,280,200,100|10,320,200,100");
    // A matrix that fits in two dimensions is written with six numbers; the z part of d needs all
    // sixteen, column by column.
    EXPECT_EQ(js("['a', 'b', 'c', 'd'].map(t).join('|')"),
              "matrix(1, 0, 0, 1, 10, 0)|matrix(1, 0, 0, 1, 25, 16)|matrix(1, 0, 0, 1, 2.5, 80)|"
              "matrix3d(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 3, 1)");
    // The box is 200 by 100, so translate(50%, 10%) is 100 and 10. In rotate(90deg)
    // translate(10px) the move is turned too and ends up in y. perspective(100px) puts -1/100 in
    // the fourth row. In the row with three functions, the turn gives 0.5/50 = 0.01 there, and the
    // move by 10 adds 10 * 0.01 to cos 30: 0.866025 + 0.1 = 0.966025. A matrix3d() that stays flat
    // is written as a plain matrix. Numbers have six significant digits.
    const Case kCases[] = {
        {"none", "none"},
        {"translate(10px, 20px)", "matrix(1, 0, 0, 1, 10, 20)"},
        {"translate(50%, 10%)", "matrix(1, 0, 0, 1, 100, 10)"},
        {"rotate(45deg)", "matrix(0.707107, 0.707107, -0.707107, 0.707107, 0, 0)"},
        {"scale(2, 3)", "matrix(2, 0, 0, 3, 0, 0)"},
        {"skewX(30deg)", "matrix(1, 0, 0.57735, 1, 0, 0)"},
        {"skew(10deg, 20deg)", "matrix(1, 0.36397, 0.176327, 1, 0, 0)"},
        {"matrix(1, 2, 3, 4, 5, 6)", "matrix(1, 2, 3, 4, 5, 6)"},
        {"rotate(90deg) translate(10px)", "matrix(0, 1, -1, 0, 0, 10)"},
        {"rotate(1turn)", "matrix(1, 0, 0, 1, 0, 0)"},
        {"rotate(0.5rad)", "matrix(0.877583, 0.479426, -0.479426, 0.877583, 0, 0)"},
        {"scale(0.3333333)", "matrix(0.333333, 0, 0, 0.333333, 0, 0)"},
        {"translate(calc(50% + 1em))", "matrix(1, 0, 0, 1, 110, 0)"},
        {"translateZ(10px)", "matrix3d(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1)"},
        {"rotateX(45deg)", "matrix3d(1, 0, 0, 0, 0, 0.707107, 0.707107, 0, 0, -0.707107, 0.707107, 0, 0, 0, 0, 1)"},
        {"perspective(100px)", "matrix3d(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.01, 0, 0, 0, 1)"},
        {"scale3d(1, 2, 3)", "matrix3d(1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1)"},
        {"scaleZ(2)", "matrix3d(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1)"},
        {"rotate3d(1, 1, 0, 30deg)", "matrix3d(0.933013, 0.0669873, -0.353553, 0, 0.0669873, 0.933013, 0.353553, 0, "
                                     "0.353553, -0.353553, 0.866025, 0, 0, 0, 0, 1)"},
        {"matrix3d(1,0,0,0,0,1,0,0,0,0,1,0,5,6,0,1)", "matrix(1, 0, 0, 1, 5, 6)"},
        {"translate(10px) perspective(50px) rotateY(30deg)",
         "matrix3d(0.966025, 0, -0.5, 0.01, 0, 1, 0, 0, 0.326795, 0, 0.866025, -0.0173205, 10, 0, 0, 1)"},
        {"translateX(1e-7px)", "matrix(1, 0, 0, 1, 1e-07, 0)"},
    };
    js("var s = document.getElementById('s')");
    // Each row replaces the inline value of the same element, so no transform adds to the one
    // before.
    for (const Case& c : kCases)
        EXPECT_EQ(js(std::string("s.style.transform = '") + c.source + "'; t('s')"), c.expected) << c.source;
}

// A page that sets new formulas in every frame keeps them right past the 65,536 the table holds at once: the
// formulas no box holds any more are freed, the ones still held (a rule's, a hidden box's) go on resolving.
TEST_F(CssAsAuthorsWrite, NewFormulasEveryFrameKeepResolvingInAViewLeftOpen) {
    // These two formulas are made before the flood of new ones, which makes them the oldest ones
    // in use. One belongs to a displayed box and one to a box that layout skips, and both must
    // outlive the freeing.
    load(".w { width: 300px } .w div { height: 1px } #s { width: calc(50% - 10px) }"
         "#h { display: none; width: calc(20% + 3px) }",
         "<div class=w id=w><div id=s></div><div id=h></div></div>");
    // 500 boxes, each given a new formula in every frame and read back.
    js("var w = document.getElementById('w'), boxes = [], n = 0, bad = 0, firstBad = -1;"
       "for (var i = 0; i < 500; ++i) boxes.push(w.appendChild(document.createElement('div')));"
       "function batch() { boxes.forEach(function (b, i) { b.style.width = 'calc(10% + ' + (n + i) + 'px)'; });"
       " boxes.forEach(function (b, i) { if (b.getBoundingClientRect().width != 30 + n + i && bad++ == 0)"
       " firstBad = n + i; }); n += 500; }");
    // Taken after the load, so the difference below counts the turns made by the frames of this
    // test alone.
    const int before = calcformula::generation();
    int most = 0;
    // 210 frames of 500 boxes make 105,000 different formulas, well past what the table can hold
    // at one time.
    for (int frame = 0; frame < 210; ++frame) {
        // batch() writes all widths first and then reads them all, so 500 new formulas are in use
        // together. In a parent of 300 pixels, formula number k must measure 30 + k. The script
        // counts the misses and keeps the first, so a failure shows where it began.
        js("batch()");
        w->tick();
        w->paint(0);
        // Keeps the highest count seen after any frame. The limit checked below is 98,304 + 2,000
        // = 100,304, less than the 105,000 formulas made, so a table that never freed any would
        // fail.
        most = std::max(most, calcformula::held());
    }
    // All formulas made, no wrong width, and firstBad still at its starting value.
    EXPECT_EQ(js("n + ' ' + bad + ' ' + firstBad"), "105000 0 -1");
    // Two turns at least: the first generation's formulas are freed.
    EXPECT_GE(calcformula::generation() - before, 2);
    // Bounded: two generations, each turned at three quarters of its 65,536 (and what one frame makes past that).
    EXPECT_LE(most, 65536 / 4 * 3 * 2 + 2 * 1000);
    // 50% of 300 less 10 is 140: the rule's formula still resolves after the turns.
    EXPECT_EQ(js("document.getElementById('s').getBoundingClientRect().width"), "140");
    // The box was hidden during all frames, so its formula is first needed here: 20% of 300 plus 3
    // is 63.
    EXPECT_EQ(js("var h = document.getElementById('h'); h.style.display = 'block'; h.getBoundingClientRect().width"),
              "63");
    // The last box carries the last number made, 105,000 - 1, and its formula can still be written
    // out as text.
    EXPECT_EQ(js("getComputedStyle(h).width + ' ' + boxes[499].style.width"), "63px calc(10% + 104999px)");
}

// Limits in pixels as declared (not the node's border-box limit) and the transform origin in pixels of the box.
TEST_F(CssAsAuthorsWrite, LimitsAndTransformOriginInPixelsAsChromium) {
    // Box x has a border of 5px and a padding of 10px on each side, so a border-box limit would
    // read 30 pixels more than the one declared. The font of 10px makes 1em and 30em into 10px and
    // 300px.
    const std::vector<uint8_t> bytes = compiledPage(
        "<!DOCTYPE html><html><head><style>body { margin: 0 } div { display: block }"
        "#x { width: 200px; height: 100px; font-size: 10px; border: 0.5em solid red; padding: 1em; min-width: 1em;"
        " max-width: 30em; transform-origin: 1em 2em }"
        "#y { width: 200px; height: 100px; padding: 10px; transform-origin: 50% 25%; min-height: 5px;"
        " max-height: 300px }</style></head><body><div id=x></div><div id=y></div></body></html>");
    w->loadPageFromData(bytes.data(), bytes.size(), "file:///css/index.tov");
    for (int i = 0; w->getDocument() && i < 4; ++i) {
        w->tick();
        w->paint(0);
    }
    js(kQuery);
    // The origin is measured on the border box. For y that is 220 by 120 with its padding, so 50%
    // and 25% give 110px and 30px. The limits answer without the padding.
    EXPECT_EQ(js("[g('x', 'min-width'), g('x', 'max-width'), g('x', 'transform-origin'), g('y', 'transform-origin'),"
                 " g('y', 'min-height'), g('y', 'max-height')].join('|')"),
              "10px|300px|10px 20px|110px 30px|5px|300px");
}

// Numbers with an exponent, as lengths.
TEST_F(CssAsAuthorsWrite, LengthsWithAnExponentAsChromium) {
    // The e of an exponent must be told from the e of a unit: 1e-1em is 0.1 em, which is 1px at a
    // font of 10px. A capital E and a negative number are covered too.
    load("#a { width: 1e2px; height: 2.5E1px; margin-left: -1e1px; padding-top: 1e-1em; font-size: 10px }",
         "<div id=a></div>");
    js(kQuery);
    EXPECT_EQ(js("['width', 'height', 'margin-left', 'padding-top'].map(p => g('a', p)).join(' ')"),
              "100px 25px -10px 1px");
}

// Positions of three and four words place from the edges they name.
TEST_F(CssAsAuthorsWrite, BackgroundPositionsFromNamedEdgesAsChromium) {
    load("#d { width: 100px; height: 50px; background: red }", "<div id=d></div>");
    // An offset from the right or bottom is turned round to count from the left or top: right 10px
    // is 100% - 10px, and bottom 20% is 80%. An edge without an offset is 0% or 100%, and center
    // is 50%. The answer has x first even if the bottom was named first. The font is 16px, so 2em
    // takes off 32px.
    const Case kCases[] = {
        {"right 10px bottom 20%", "calc(100% - 10px) 80%"},
        {"left 5px top 6px", "5px 6px"},
        {"right 10px top", "calc(100% - 10px) 0%"},
        {"center bottom 5px", "50% calc(100% - 5px)"},
        {"bottom 10px right 20px", "calc(100% - 20px) calc(100% - 10px)"},
        {"right 1em bottom 2em", "calc(100% - 16px) calc(100% - 32px)"},
        {"right 10% center", "90% 50%"},
        {"top 5px left", "0% 5px"},
        {"left bottom", "0% 100%"},
    };
    js("var d = document.getElementById('d')");
    // The computed value is read in the same script that sets it, on one element that every row
    // reuses.
    for (const Case& c : kCases)
        EXPECT_EQ(js(std::string("d.style.backgroundPosition = '") + c.source +
                     "'; getComputedStyle(d).backgroundPosition"),
                  c.expected)
            << c.source;
}

// The view has no safe-area insets (0px); other names take their fallback, and one without a fallback is invalid
// where it is used (the property as if unset, not the declaration before).
TEST_F(CssAsAuthorsWrite, EnvGivesItsFallback) {
    // The width shows that a known name wins over its fallback: it is 0px and not 20px, and the
    // min-width from --x then lifts it to 7px. The 5px before env(bar) would show if the invalid
    // declaration were dropped while parsing.
    load(".e { --x: env(foo, 7px); width: env(safe-area-inset-top, 20px); height: env(foo, 30px);"
         " margin-left: env(safe-area-inset-left); padding-left: 5px; padding-left: env(bar); min-width: var(--x);"
         " max-width: calc(env(foo, 10px) * 2) }"
         "@supports (width: env(a, 1px)) { .e { border-top-width: 3px; border-top-style: solid } }",
         "<div id=e class=e></div>");
    js(kQuery);
    // The padding is 0px because the declaration with env(bar) won the cascade and then had no
    // value. The border of 3px shows that @supports accepts a value with env() in it.
    EXPECT_EQ(js("['width', 'height', 'margin-left', 'padding-left', 'min-width', 'max-width', 'border-top-width']"
                 ".map(p => g('e', p)).join(' ')"),
              "7px 30px 0px 0px 7px 20px 3px");
}

// A media query list's change listeners run when a new size of the view changes its answer; a style element's new
// text replaces its rules, and a rule inserted from script restyles the boxes.
TEST_F(CssAsAuthorsWrite, MatchMediaListenersAndSheetChangesFromScript) {
    load("#a { width: 10px }", "<div id=a></div>");
    js(kQuery);
    // The view is 320 wide, so the query starts out false. seen and q are put on globalThis so
    // that the calls after the resize can reach them.
    EXPECT_EQ(js("globalThis.seen = []; globalThis.q = matchMedia('(min-width: 400px)');"
                 "q.addEventListener('change', function (e) { seen.push(e.matches); }); q.matches"),
              "false");
    // Going from 320 to 500 crosses the 400 of the query, so its answer changes from false to
    // true.
    w->onWinSizeUpdate(500, 240);
    for (int i = 0; i < 4; ++i) {
        w->tick();
        w->paint(0);
    }
    // Four rounds have run, but seen has a single entry: the listener hears of the change and not
    // of each frame.
    EXPECT_EQ(js("seen.join() + '|' + q.matches"), "true|true");
    // Index 1 puts the new rule after the existing one. The height is read in the same script, so
    // the insertion must take effect without a tick.
    EXPECT_EQ(js("var s = document.querySelector('style'); s.sheet.insertRule('#a { height: 7px }', 1);"
                 "g('a', 'width') + ' ' + g('a', 'height') + ' ' + s.sheet.cssRules.length"),
              "10px 7px 2");
    // New text builds the sheet again, so the inserted rule is lost with the old one: the height
    // falls back to 0px and one rule is left.
    EXPECT_EQ(js("s.textContent = '#a { width: 20px }'; g('a', 'width') + ' ' + g('a', 'height') + ' ' +"
                 "s.sheet.cssRules.length"),
              "20px 0px 1");
    // Empty text leaves a sheet with no rules. The empty box then has no width from anywhere and
    // measures 0px.
    EXPECT_EQ(js("s.textContent = ''; g('a', 'width') + ' ' + s.sheet.cssRules.length"), "0px 0");
}

TEST_F(CssAsAuthorsWrite, ComputedValuesAreSerialisedAsChromiumDoes) {
    load("", "<div id=s></div>");
    js(kQuery + std::string("var s = document.getElementById('s');"));
    // All rows write to one element and nothing is cleared between them. The width is 50px, then
    // 30px, and the later -5px must leave the 30px in both the inline style and the computed one.
    // The alpha 80 in #0000ff80 is 128/255, about 0.502, and is written as 0.5. No height was set
    // before the bad one, so its inline value reads empty.
    const Case kCases[] = {
        {"getComputedStyle(s).backgroundColor", "rgba(0, 0, 0, 0)"},
        {"s.style.backgroundColor = 'rgba(0,0,255,0.5)'; getComputedStyle(s).backgroundColor", "rgba(0, 0, 255, 0.5)"},
        {"s.style.backgroundColor = '#0000ff80'; getComputedStyle(s).backgroundColor", "rgba(0, 0, 255, 0.5)"},
        {"s.style.backgroundColor = 'rgba(1,2,3,0.25)'; getComputedStyle(s).backgroundColor", "rgba(1, 2, 3, 0.25)"},
        {"s.style.backgroundColor = 'blue'; getComputedStyle(s).backgroundColor", "rgb(0, 0, 255)"},
        {"s.style.backgroundColor = 'initial'; getComputedStyle(s).backgroundColor", "rgba(0, 0, 0, 0)"},
        {"s.style.opacity = '0.5'; getComputedStyle(s).opacity", "0.5"},
        {"s.style.width = '50px'; getComputedStyle(s).width", "50px"},
        {"s.style.flexShrink = '0.25'; getComputedStyle(s).flexShrink", "0.25"},
        {"s.style.width = '30px'; getComputedStyle(s).width", "30px"},
        {"s.style.color = 'red'; getComputedStyle(s).color", "rgb(255, 0, 0)"},
        {"s.style.color = 'rgba(1,2,3,0.25)'; getComputedStyle(s).color", "rgba(1, 2, 3, 0.25)"},
        {"s.style.flexGrow = '2'; getComputedStyle(s).flexGrow", "2"},
        // A negative size from a script is ignored, as Chromium ignores it.
        {"s.style.width = '-5px'; s.style.width + ' ' + getComputedStyle(s).width", "30px 30px"},
        {"s.style.maxWidth = '40px'; s.style.maxWidth = '-1px'; s.style.maxWidth", "40px"},
        {"s.style.height = '-3em'; s.style.height", ""},
    };
    // As each row reads its own write at once, the tick only brings the page up to date between
    // rows.
    for (const Case& c : kCases) {
        w->tick();
        EXPECT_EQ(js(c.source), c.expected) << c.source;
    }
}

TEST_F(CssAsAuthorsWrite, RootEmptyAndSupports) {
    // Each @supports block gives the same colour to its own span, so a span that stays black had a
    // condition that was false. The conditions cover a plain test, not, and, or with one false
    // side, and a value with calc().
    load(":root { background-color: rgb(0, 1, 0) } span:empty { color: rgb(9, 9, 9) }"
         "@supports (display: flex) { .s1 { color: rgb(1, 2, 3) } }"
         "@supports (display: nonsense) { .s2 { color: rgb(1, 2, 3) } }"
         "@supports not (display: nonsense) { .s3 { color: rgb(1, 2, 3) } }"
         "@supports (display: flex) and (color: red) { .s4 { color: rgb(1, 2, 3) } }"
         "@supports (nonsense: 1) or (color: red) { .s5 { color: rgb(1, 2, 3) } }"
         "@supports (width: calc(2px * 3)) { .s6 { color: rgb(1, 2, 3) } }"
         "a { color: rgb(4, 4, 4) } } b { color: rgb(5, 5, 5) } i { color: rgb(6, 6, 6) }",
         "<div><span id=s1 class=s1>x</span><span id=s2 class=s2>x</span><span id=s3 class=s3>x</span>"
         "<span id=s4 class=s4>x</span><span id=s5 class=s5>x</span><span id=s6 class=s6>x</span><span id=e></span>"
         "<a id=ta>x</a><b id=tb>x</b><i id=ti>x</i></div>");
    js(kQuery);
    // s2 alone stays black among the six, as its condition is not met. The span e has no text, so
    // it matches :empty, while the spans with an x do not.
    const Case kCases[] = {
        {"getComputedStyle(document.documentElement).backgroundColor", "rgb(0, 1, 0)"},
        {"['s1', 's2', 's3', 's4', 's5', 's6', 'e'].map(function (i) { return g(i, 'color'); }).join(' ')",
         "rgb(1, 2, 3) rgb(0, 0, 0) rgb(1, 2, 3) rgb(1, 2, 3) rgb(1, 2, 3) rgb(1, 2, 3) rgb(9, 9, 9)"},
        // A stray "}" begins a rule that is dropped with its block.
        {"g('ta', 'color') + ' ' + g('tb', 'color') + ' ' + g('ti', 'color')",
         "rgb(4, 4, 4) rgb(0, 0, 0) rgb(6, 6, 6)"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(js(c.source), c.expected) << c.source;
}

TEST_F(CssAsAuthorsWrite, FormStatesMatchTheirPseudoClasses) {
    // Each pseudo-class sets a custom property of its own, so one input can show several matches
    // together without one rule hiding another.
    load("input:checked { --checked: y } input:disabled { --disabled: y } input:enabled { --enabled: y }"
         "input:required { --required: y } input:optional { --optional: y } input:placeholder-shown { --ph: y }"
         "input:invalid { --invalid: y } input:valid { --valid: y }",
         "<input id=c type=checkbox checked><input id=u type=checkbox><input id=r required>"
         "<input id=rv required value=x><input id=p placeholder=hi><input id=d disabled>");
    // Lists the states in the order of this array and not of the sheet, which keeps the expected
    // texts stable.
    js("function states(id) { var cs = getComputedStyle(document.getElementById(id));"
       " return ['checked', 'disabled', 'enabled', 'required', 'optional', 'ph', 'invalid', 'valid'].filter("
       "  function (n) { return cs.getPropertyValue('--' + n) == 'y'; }).join(','); }");
    // An input without required counts as optional, checkboxes too. r is invalid while it is
    // required and empty, and a value from script makes it valid. p shows its placeholder because
    // it has no value. The disabled input is neither valid nor invalid, since disabled controls
    // take no part in validation. The last two rows change state from script and read it back at
    // once.
    const Case kCases[] = {
        {"states('c')", "checked,enabled,optional,valid"},
        {"states('u')", "enabled,optional,valid"},
        {"states('r')", "enabled,required,invalid"},
        {"states('rv')", "enabled,required,valid"},
        {"states('p')", "enabled,optional,ph,valid"},
        {"states('d')", "disabled,optional"},
        {"document.getElementById('u').checked = true; states('u')", "checked,enabled,optional,valid"},
        {"document.getElementById('r').value = 'v'; states('r')", "enabled,required,valid"},
    };
    // The rows that change an input come last, so the ones before them see the page as it was
    // loaded.
    for (const Case& c : kCases) {
        w->tick();
        EXPECT_EQ(js(c.source), c.expected) << c.source;
    }
}

TEST_F(CssAsAuthorsWrite, BoxesNotDrawnHaveAZeroRectangle) {
    // The padding of 10px puts the parent's content corner at 10,10, so a box that wrongly
    // answered with that corner could be told from one that answers zeros.
    load("", "<div style='padding: 10px'><div id=v></div>"
             "<div style='display: none'><div id=nc style='width: 5px; height: 5px'></div></div></div>");
    // nc has a size of its own and is hidden only through its parent; v is hidden directly. When v
    // is shown again, its place comes back as 10,10, so the zeros were not kept. The variables r
    // and v carry over from row to row.
    const Case kCases[] = {
        // Not drawn: a rectangle of zeros, not the parent's corner.
        {"var r = document.getElementById('nc').getBoundingClientRect(); [r.x, r.y, r.width, r.height].join()",
         "0,0,0,0"},
        {"var v = document.getElementById('v'); v.style.display = 'none'; r = v.getBoundingClientRect();"
         " [r.x, r.y, r.width, r.height].join()",
         "0,0,0,0"},
        {"v.style.display = ''; r = v.getBoundingClientRect(); [r.x, r.y].join()", "10,10"},
    };
    for (const Case& c : kCases) {
        w->tick();
        EXPECT_EQ(js(c.source), c.expected) << c.source;
    }
}

// gap, row-gap and column-gap in flex boxes of a standards page (boxes and computed values from Chromium for the
// same page), in a block (no gaps), and in the engine's own model, where every box is a flex box.
TEST_F(CssAsAuthorsWrite, GapsSpaceFlexItemsAsChromiumDoes) {
    // One container for each case: wrapping rows, a percentage, em in a column, a block,
    // space-between and invalid values. They stand below one another, so the height of each sets
    // the y of the next.
    const std::vector<uint8_t> bytes = compiledPage(
        "<!DOCTYPE html><html><head><style>body { margin: 0 }"
        ".row { display: flex; flex-wrap: wrap; width: 200px; gap: 10px 20px; }"
        ".row div { width: 50px; height: 30px; flex-shrink: 0 }"
        ".pct { display: flex; width: 200px; column-gap: 10%; } .pct div { width: 20px; height: 10px; }"
        ".col { display: flex; flex-direction: column; width: 100px; row-gap: 1em; font-size: 8px }"
        ".col div { height: 5px; } .blk { gap: 30px; width: 100px } .blk div { height: 5px; }"
        ".sb { display: flex; width: 200px; justify-content: space-between; column-gap: 50px; }"
        ".sb div { width: 20px; height: 5px; } .bad { gap: 5px; gap: 1px 2px 3px; row-gap: -4px }"
        "</style></head><body>"
        "<div class=row id=row><div id=r1></div><div id=r2></div><div id=r3></div><div id=r4></div></div>"
        "<div class=pct id=pct><div id=p1></div><div id=p2></div></div>"
        "<div class=col id=col><div id=c1></div><div id=c2></div></div>"
        "<div class=blk id=blk><div id=b1></div><div id=b2></div></div>"
        "<div class=sb id=sb><div id=s1></div><div id=s2></div><div id=s3></div></div>"
        "<div class=bad id=bad></div></body></html>");
    w->loadPageFromData(bytes.data(), bytes.size(), "file:///css/index.tov");
    for (int i = 0; w->getDocument() && i < 4; ++i) {
        w->tick();
        w->paint(0);
    }
    js(kQuery);
    js("function r(id) { var b = document.getElementById(id).getBoundingClientRect();"
       " return b.x + ',' + b.y + ',' + b.width + ',' + b.height; }");
    // Three items and two gaps take 190 of 200, so the fourth wraps to y 30 + 10 = 40. In pct the
    // gap is 10% of 200, so p2 starts at 20 + 20 = 40. In col it is 1em = 8, so c2 is at 80 + 5 +
    // 8 = 93. In sb the items take 60 and the gaps 100; the 40 left are shared, so the spaces are
    // 50 + 20 = 70 and the items start at 0, 90 and 180. In bad, three values and a negative gap
    // are both dropped, leaving 5px.
    const Case kCases[] = {
        {"r('r1') + ' ' + r('r2') + ' ' + r('r3') + ' ' + r('r4')", "0,0,50,30 70,0,50,30 140,0,50,30 0,40,50,30"},
        {"r('p1') + ' ' + r('p2')", "0,70,20,10 40,70,20,10"},
        {"r('c1') + ' ' + r('c2')", "0,80,100,5 0,93,100,5"},
        // (A window made without the engine's context has no built-in sheet: a div is inline here, so the empty
        // ones have no box; the block takes no gap either way.)
        {"r('b2').split(',')[1] - r('b1').split(',')[1] - r('b1').split(',')[3]", "0"},
        {"[r('s1'), r('s2'), r('s3')].map(function(t) { return t.split(',')[0]; }).join()", "0,90,180"},
        {"g('row', 'gap') + '|' + g('row', 'row-gap') + '|' + g('row', 'column-gap')", "10px 20px|10px|20px"},
        {"g('pct', 'gap') + '|' + g('col', 'row-gap') + '|' + g('blk', 'gap') + '|' + g('r1', 'gap')",
         "normal 10%|8px|30px|normal"},
        {"g('bad', 'gap')", "5px"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(js(c.source), c.expected) << c.source;
}

TEST_F(CssAsAuthorsWrite, GapsInTheEnginesOwnModel) {
    // Neither container sets display: flex, and the gaps must work all the same. The plain
    // container has no gap and serves as the comparison.
    load(".col { gap: 6px; width: 100px } .col div { height: 10px }"
         ".row { flex-direction: row; column-gap: 5px; row-gap: 50px; width: 100px; height: 20px }"
         ".row div { width: 10px } .plain div { height: 10px }",
         "<div class=col><div id=a></div><div id=b></div></div>"
         "<div class=row><div id=c></div><div id=d></div><div id=e></div></div>"
         "<div class=plain><div id=f></div><div id=g></div></div>");
    struct Place {
        const char* id;
        float x, y;
    };
    // b is at 10 + 6 = 16, and the column ends at 26, where the row begins. Its items are 10 wide
    // with 5 between them: 0, 15 and 30. The row-gap of 50px does nothing on a single line, so the
    // plain boxes follow at 26 + 20 = 46 and then 56.
    const Place kPlaces[] = {{"a", 0, 0}, {"b", 0, 16}, {"c", 0, 26}, {"d", 15, 26}, {"e", 30, 26},
                             {"f", 0, 46}, {"g", 0, 56}};
    js("function at(id) { var b = document.getElementById(id).getBoundingClientRect(); return b.x + ',' + b.y; }");
    // The places are whole numbers. They are cast to int because to_string of a float would write
    // six decimals, which the script's text does not have.
    for (const Place& p : kPlaces)
        EXPECT_EQ(js(std::string("at('") + p.id + "')"), std::to_string(int(p.x)) + "," + std::to_string(int(p.y)))
            << p.id;
}

// box-shadow lists as the engine reads them: layers in order, lengths in pixels, the colour or the element's own,
// inset; a value that is no shadow list is dropped, so that an earlier declaration stands.
TEST_F(CssAsAuthorsWrite, BoxShadowListsAreReadAndBadOnesDropped) {
    // In b a colour stands between the lengths, d has a negative blur, e ends in a comma and g
    // says inset twice; none of these is a valid list. The em in c is relative to its own font of
    // 20px.
    load(".a { color: rgb(1, 2, 3); box-shadow: 1px 2px, inset -3px 4px 5px 6px rgba(0, 0, 255, 0.6) }"
         ".b { box-shadow: 2px 2px red; box-shadow: 2px red 2px } .c { box-shadow: 0.5em 0 2px blue; font-size: 20px }"
         ".d { box-shadow: 1px 1px -2px red } .e { box-shadow: 1px 1px red, } .f { box-shadow: none }"
         ".g { box-shadow: red 1px 1px inset inset }",
         "<div id=a></div><div id=b></div><div id=c></div><div id=d class=d></div><div id=e class=e></div>"
         "<div id=f class=f></div><div id=g class=g></div>");
    H5ElementTag* a = box("a");
    ASSERT_NE(a, nullptr);
    // a, b and c get their classes from script after the load, while d to g have them in the
    // markup, so both ways of reaching a rule are covered.
    js("document.getElementById('a').className = 'a'; document.getElementById('b').className = 'b';"
       "document.getElementById('c').className = 'c'");
    // The list is read from the engine's object and not through script, so the new classes are
    // first applied by a tick and a paint.
    w->tick();
    w->paint(0);
    // A fatal check, because the lines below index into the list.
    ASSERT_EQ(a->shadows().size(), 2u);
    EXPECT_EQ(a->shadows()[0].x.value(), 1.0f);
    EXPECT_EQ(a->shadows()[0].y.value(), 2.0f);
    EXPECT_FALSE(a->shadows()[0].inset);
    // No colour was written in the first layer, so it takes the element's own rgb(1, 2, 3).
    EXPECT_EQ(a->shadows()[0].color, WebColor(1, 2, 3, 255));
    const H5CssShadow& in = a->shadows()[1];
    EXPECT_TRUE(in.inset);
    EXPECT_EQ(in.x.value(), -3.0f);
    EXPECT_EQ(in.blur.value(), 5.0f);
    EXPECT_EQ(in.spread.value(), 6.0f);
    // An alpha of 0.6 is stored as 0.6 * 255 = 153.
    EXPECT_EQ(in.color, WebColor(0, 0, 255, 153));
    // A single red layer shows that the second, invalid declaration did not replace the first.
    ASSERT_EQ(box("b")->shadows().size(), 1u);
    EXPECT_EQ(box("b")->shadows()[0].color, WebColor(255, 0, 0, 255));
    ASSERT_EQ(box("c")->shadows().size(), 1u);
    // 0.5em at a font of 20px is 10 pixels.
    EXPECT_EQ(box("c")->shadows()[0].x.value(), 10.0f);
    for (const char* id : {"d", "e", "f", "g"})
        EXPECT_TRUE(box(id)->shadows().empty()) << id;
}

// Each expected text is what Chromium gives for the same declaration; values it drops read "none".
TEST_F(CssAsAuthorsWrite, GradientsReadBackAsChromiumWritesThem) {
    load("", "<div id=s></div>");
    // Defaults are left out, so 180deg and "to bottom" vanish, as does ellipse. Colours become
    // rgb(), 0.25turn becomes 90deg, 1em becomes 16px, and keywords for a position become
    // percentages. A stop with two positions is written as two stops of one colour. The dropped
    // rows have a wrong unit for an angle or a stop, opposite sides, a circle with two radii, a
    // percentage or a negative one, two hints in a row, or a comma or bracket out of place.
    const Case kCases[] = {
        {"linear-gradient(red, blue)", "linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"linear-gradient(to right, red, blue)", "linear-gradient(to right, rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"linear-gradient(45deg, red 10%, blue 90%)",
         "linear-gradient(45deg, rgb(255, 0, 0) 10%, rgb(0, 0, 255) 90%)"},
        {"linear-gradient(to top left, red, rgba(0,0,255,.5) 50px, #0f0)",
         "linear-gradient(to left top, rgb(255, 0, 0), rgba(0, 0, 255, 0.5) 50px, rgb(0, 255, 0))"},
        {"linear-gradient(0.25turn, red, blue)", "linear-gradient(90deg, rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"linear-gradient(180deg, red, blue)", "linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"linear-gradient(to bottom, red, blue)", "linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"linear-gradient(-45deg, red, blue)", "linear-gradient(-45deg, rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"linear-gradient(0, red, blue)", "linear-gradient(0deg, rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"linear-gradient(red, 30%, blue)", "linear-gradient(rgb(255, 0, 0), 30%, rgb(0, 0, 255))"},
        {"linear-gradient(red 10% 20%, blue)",
         "linear-gradient(rgb(255, 0, 0) 10%, rgb(255, 0, 0) 20%, rgb(0, 0, 255))"},
        {"linear-gradient(red 1em, blue 2em)", "linear-gradient(rgb(255, 0, 0) 16px, rgb(0, 0, 255) 32px)"},
        {"Linear-Gradient(RED, Blue)", "linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"radial-gradient(red, blue)", "radial-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"radial-gradient(circle at 30% 40%, red, blue)",
         "radial-gradient(circle at 30% 40%, rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"radial-gradient(ellipse closest-side at left top, red, blue)",
         "radial-gradient(closest-side at 0% 0%, rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"radial-gradient(40px 20px at 10px 20px, red, blue)",
         "radial-gradient(40px 20px at 10px 20px, rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"radial-gradient(circle 30px, red 20%, blue)", "radial-gradient(30px, rgb(255, 0, 0) 20%, rgb(0, 0, 255))"},
        {"radial-gradient(closest-side circle, red, blue)",
         "radial-gradient(circle closest-side, rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"radial-gradient(at 20px, red, blue)", "radial-gradient(at 20px 50%, rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"radial-gradient(ellipse 50% 20%, red, blue)", "radial-gradient(50% 20%, rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"repeating-linear-gradient(red 0px, blue 10px)",
         "repeating-linear-gradient(rgb(255, 0, 0) 0px, rgb(0, 0, 255) 10px)"},
        {"repeating-radial-gradient(circle closest-corner, red, blue 20%)",
         "repeating-radial-gradient(circle closest-corner, rgb(255, 0, 0), rgb(0, 0, 255) 20%)"},
        {"conic-gradient(red, blue)", "conic-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"conic-gradient(from 0.25turn at 25% 40%, red 10deg, blue 50%)",
         "conic-gradient(from 90deg at 25% 40%, rgb(255, 0, 0) 10deg, rgb(0, 0, 255) 50%)"},
        {"conic-gradient(from 0deg at center, red, 90deg, blue)",
         "conic-gradient(rgb(255, 0, 0), 90deg, rgb(0, 0, 255))"},
        {"repeating-conic-gradient(red 0deg 10deg, blue 10deg 20deg)",
         "repeating-conic-gradient(rgb(255, 0, 0) 0deg, rgb(255, 0, 0) 10deg, rgb(0, 0, 255) 10deg, rgb(0, 0, 255) "
         "20deg)"},
        // Dropped: the earlier value stands.
        {"conic-gradient(from 10px, red, blue)", "none"},
        {"conic-gradient(red 10px, blue)", "none"},
        {"conic-gradient(at, red, blue)", "none"},
        {"linear-gradient(10px, red, blue)", "none"},
        {"linear-gradient(to left right, red, blue)", "none"},
        {"radial-gradient(circle 10px 20px, red, blue)", "none"},
        {"radial-gradient(circle 50%, red, blue)", "none"},
        {"radial-gradient(circle -10px, red, blue)", "none"},
        {"linear-gradient(red,blue,)", "none"},
        {"linear-gradient(red 0, blue 100)", "none"},
        {"linear-gradient(red, 10%, 20%, blue)", "none"},
        {"linear-gradient(red, blue", "none"},
    };
    for (const Case& c : kCases) {
        // Every row has a page of its own, with none declared before the gradient. A value the
        // parser refuses therefore reads "none", and nothing from an earlier row can show through.
        load(std::string("#s { background-image: none; background-image: ") + c.source + " }", "<div id=s></div>");
        EXPECT_EQ(js("getComputedStyle(document.getElementById('s')).backgroundImage"), c.expected) << c.source;
    }
    // The shorthand takes a gradient as its image and keeps its colour.
    load("#s { background: red linear-gradient(red, blue) no-repeat }", "<div id=s></div>");
    // One shorthand fills two longhands: the gradient becomes the image and red the colour.
    EXPECT_EQ(js("var cs = getComputedStyle(document.getElementById('s')); cs.backgroundImage + ' | ' + "
                 "cs.backgroundColor"),
              "linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255)) | rgb(255, 0, 0)");
    // Several layers, in the longhand and in the shorthand (the colour from the last layer).
    load("#s { background-image: linear-gradient(red, blue), radial-gradient(circle, red, blue) }"
         "#t { background: linear-gradient(red, blue) no-repeat 10px 5px, green repeating-linear-gradient(red 0px, "
         "blue 10px) }",
         "<div id=s></div><div id=t></div>");
    // The layers come back in the order written, separated by a comma.
    EXPECT_EQ(js("getComputedStyle(document.getElementById('s')).backgroundImage"),
              "linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255)), radial-gradient(circle, rgb(255, 0, 0), rgb(0, 0, 255))");
    EXPECT_EQ(js("var cs = getComputedStyle(document.getElementById('t')); cs.backgroundImage + ' | ' + "
                 "cs.backgroundColor"),
              "linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255)), repeating-linear-gradient(rgb(255, 0, 0) 0px, "
              "rgb(0, 0, 255) 10px) | rgb(0, 128, 0)");
    // Written from script, on a box with a background and on one without, and taken away again.
    load("#s { background-color: red }", "<div id=s></div><div id=t></div>");
    // s already has a background colour from the sheet and t has no background at all, so script
    // must be able to add an image in both situations.
    EXPECT_EQ(js("var s = document.getElementById('s'), t = document.getElementById('t');"
                 "s.style.backgroundImage = 'linear-gradient(red, blue)'; t.style.backgroundImage = "
                 "'radial-gradient(circle, red, blue)'; getComputedStyle(s).backgroundImage + ' | ' + "
                 "getComputedStyle(t).backgroundImage"),
              "linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255)) | radial-gradient(circle, rgb(255, 0, 0), rgb(0, 0, 255))");
    // Setting none from script takes away the image that the statement before gave to s.
    EXPECT_EQ(js("s.style.backgroundImage = 'none'; getComputedStyle(s).backgroundImage"), "none");
    // Outside a background a gradient is no value: the declaration is dropped.
    load("#s { color: rgb(1, 2, 3); color: linear-gradient(red, blue) }", "<div id=s></div>");
    // The colour declared first stays, because the gradient after it is refused while parsing and
    // never takes part in the cascade.
    EXPECT_EQ(js("getComputedStyle(document.getElementById('s')).color"), "rgb(1, 2, 3)");
}

TEST_F(CssAsAuthorsWrite, BoxShadowsReadBackAsChromiumWritesThem) {
    // The computed text has a fixed order whatever was written: colour, x, y, blur, spread, then
    // inset. Lengths left out read 0px, a missing colour is the element's black, and 1em is 16px.
    // In the last row the colour came first and inset last, with only the spread missing.
    const Case kCases[] = {
        {"none", "none"},
        {"2px 2px 4px red", "rgb(255, 0, 0) 2px 2px 4px 0px"},
        {"inset 1px 1px blue, 3px 3px 3px 3px rgba(0,0,0,.5)",
         "rgb(0, 0, 255) 1px 1px 0px 0px inset, rgba(0, 0, 0, 0.5) 3px 3px 3px 3px"},
        {"1em 1em", "rgb(0, 0, 0) 16px 16px 0px 0px"},
        {"red 0 0 10px inset", "rgb(255, 0, 0) 0px 0px 10px 0px inset"},
    };
    // Each row loads a new page, so a value that was refused would read "none" and not the list of
    // the row before.
    for (const Case& c : kCases) {
        load(std::string("#s { box-shadow: ") + c.source + " }", "<div id=s></div>");
        EXPECT_EQ(js("getComputedStyle(document.getElementById('s')).boxShadow"), c.expected) << c.source;
    }
    // Without any declaration the answer is the initial value, none, the same as when none is
    // written.
    load("", "<div id=s></div>");
    EXPECT_EQ(js("getComputedStyle(document.getElementById('s')).boxShadow"), "none");
}

TEST_F(CssAsAuthorsWrite, TextShadowsReadBackAsChromiumWritesThem) {
    // A text shadow has no spread, so three lengths follow the colour, one fewer than for a box
    // shadow. The blur is filled in as 0px when left out, and the colour as the element's black.
    const Case kCases[] = {
        {"none", "none"},
        {"2px 2px 4px red", "rgb(255, 0, 0) 2px 2px 4px"},
        {"1px 1px blue, 3px 3px 3px rgba(0,0,0,.5)", "rgb(0, 0, 255) 1px 1px 0px, rgba(0, 0, 0, 0.5) 3px 3px 3px"},
        {"1em 1em", "rgb(0, 0, 0) 16px 16px 0px"},
        {"red 0 0", "rgb(255, 0, 0) 0px 0px 0px"},
        {"0 0 2px", "rgb(0, 0, 0) 0px 0px 2px"},
    };
    for (const Case& c : kCases) {
        // The element holds text here, unlike the empty boxes of the box-shadow test, since this
        // property applies to text.
        load(std::string("#s { text-shadow: ") + c.source + " }", "<div id=s>Hi</div>");
        EXPECT_EQ(js("getComputedStyle(document.getElementById('s')).textShadow"), c.expected) << c.source;
    }
}

} // namespace
