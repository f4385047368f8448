// CSS as authors write it, compiled by tfbs and rendered by twheadless: each page's pixels well inside its boxes
// against what headless Chromium draws for the same page (keywords in capitals, viewport units, fixed boxes, changes
// after an animation, initial and unset, specificity, selector case and escapes, limits that reset, dropped values
// and selector lists, positioned boxes over plain ones, dotted edges, steps with forwards).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PngPicture.h"
#include "ToolProcess.h"

namespace fs = std::filesystem;

namespace {

using Picture = pngpicture::Picture;

constexpr unsigned kRed = 0xff0000, kLime = 0x00ff00, kBlue = 0x0000ff, kWhite = 0xffffff;

struct Probe {
    int x, y;
    unsigned rgb;
};

class HeadlessCssAsWritten : public toolprocess::FolderTest {
protected:
    HeadlessCssAsWritten() : FolderTest("tw-css-written") {}
    // Draw text (the view's default face); without it no font is loaded.
    bool withText = false;

    // The body (white) of a page with the style sheet; rendered at size ("300x200") and page time, with the events
    // of the events text replayed.
    Picture render(const std::string& sheet, const std::string& body, const std::string& size = "300x200",
                   const std::string& time = "0.5", const std::string& events = "") {
        std::ofstream(dir / "page.html") << "<html><head><style>body { background-color: #ffffff }" << sheet
                                         << "</style></head><body>" << body << "</body></html>";
        auto compiled = tool({TW_TFBS_PATH, "-o", (dir / "page.tov").string(), (dir / "page.html").string()});
        EXPECT_EQ(compiled.status, 0) << compiled.err;
        std::vector<std::string> args = {TW_TWHEADLESS_PATH,
                                         "--page",
                                         (dir / "page.tov").string(),
                                         "--size",
                                         size,
                                         "--times",
                                         time,
                                         "--writable",
                                         (dir / "writable").string()};
        if (!withText)
            args.push_back("--no-text");
        if (!events.empty()) {
            std::ofstream(dir / "events.txt") << events;
            args.push_back("--events");
            args.push_back((dir / "events.txt").string());
        }
        args.push_back("--");
        args.push_back((dir / "out.png").string());
        auto r = tool(args);
        EXPECT_EQ(r.status, 0) << r.err;
        Picture p = pngpicture::load(dir / "out.png");
        EXPECT_GT(p.width, 0);
        return p;
    }
};

unsigned rgbAt(const Picture& p, int x, int y) {
    if (x < 0 || y < 0 || x >= p.width || y >= p.height)
        return 0x1000000;
    const unsigned char* c = p.at(x, y);
    return unsigned(c[0]) << 16 | unsigned(c[1]) << 8 | c[2];
}

void expectProbes(const Picture& p, const std::vector<Probe>& probes, const char* what) {
    for (const Probe& probe : probes)
        EXPECT_EQ(rgbAt(p, probe.x, probe.y), probe.rgb)
            << what << " at " << probe.x << "," << probe.y << std::hex << " got " << rgbAt(p, probe.x, probe.y);
}

struct PageCase {
    const char* name;
    const char* sheet;
    const char* body;
    std::vector<Probe> probes;
};

} // namespace

class HeadlessCssCases : public HeadlessCssAsWritten {
protected:
    void run(const std::vector<PageCase>& cases) {
        for (const PageCase& c : cases) {
            const Picture p = render(c.sheet, c.body);
            if (p.width == 0)
                continue;
            expectProbes(p, c.probes, c.name);
        }
    }
};

TEST_F(HeadlessCssCases, KeywordsUnitsAndFunctionsInCapitals) {
    run({
        {"border SOLID RED",
         "",
         "<div style=\"width: 100px; height: 40px; border: 4px SOLID RED; background-color: #ffffff\"></div>",
         {{1, 20, kRed}, {98, 20, kRed}, {50, 1, kRed}, {50, 20, kWhite}}},
        {"display FLEX, direction ROW",
         "",
         "<div style=\"display: FLEX; flex-direction: ROW; width: 200px; height: 40px\">"
         "<div style=\"width: 50px; height: 40px; background-color: #0000FF\"></div>"
         "<div style=\"width: 50PX; height: 40Px; background-color: LIME\"></div></div>",
         {{25, 20, kBlue}, {75, 20, kLime}, {25, 60, kWhite}}},
        {"RGB() and HSL()",
         "#a { BACKGROUND-COLOR: RGB(255, 0, 0) } #b { background-color: Hsl(240, 100%, 50%) }",
         "<div id=\"a\" style=\"height: 20px; width: 40px\"></div><div id=\"b\" style=\"height: 20px; width: 40px\">"
         "</div>",
         {{20, 10, kRed}, {20, 30, kBlue}}},
        {"POSITION ABSOLUTE",
         "",
         "<div style=\"position: ABSOLUTE; left: 50px; top: 60px; width: 20px; height: 20px; "
         "background-color: #ff0000\"></div>",
         {{60, 70, kRed}, {10, 10, kWhite}}},
    });
}

// A dashed edge in capitals is dashed: the top edge holds gaps.
TEST_F(HeadlessCssCases, DashedInCapitalsDrawsDashes) {
    const Picture p = render("", "<div style=\"width: 200px; height: 40px; border-width: 4px; border-color: #ff0000; "
                                 "border-style: DASHED\"></div>");
    ASSERT_GT(p.width, 0);
    int red = 0, white = 0;
    for (int x = 6; x < 194; ++x) {
        red += rgbAt(p, x, 1) == kRed ? 1 : 0;
        white += rgbAt(p, x, 1) == kWhite ? 1 : 0;
    }
    EXPECT_GT(red, 40);
    EXPECT_GT(white, 40);
}

// In a 300 x 200 view: 10vw is 30 px, 10vh 20, 10vmin 20, 10vmax 30, in sizes, offsets, margins and paddings.
TEST_F(HeadlessCssCases, ViewportUnitsAreOfTheView) {
    run({
        {"width 10vw, height 10vh",
         "",
         "<div style=\"width: 10vw; height: 10vh; background-color: #ff0000\"></div>",
         {{28, 18, kRed}, {32, 10, kWhite}, {10, 22, kWhite}}},
        {"vmin, vmax",
         "",
         "<div style=\"position: absolute; left: 0; top: 50px; width: 10vmin; height: 10vmax; "
         "background-color: #ff0000\"></div>",
         {{18, 78, kRed}, {22, 60, kWhite}, {10, 82, kWhite}}},
        {"left in vw, top in vh",
         "",
         "<div style=\"position: absolute; left: 10vw; top: 50vh; width: 20px; height: 20px; "
         "background-color: #0000ff\"></div>",
         {{31, 101, kBlue}, {28, 110, kWhite}, {40, 98, kWhite}}},
        {"margin and padding",
         "",
         "<div style=\"margin-left: 10vw; padding-top: 10vh; width: 40px; background-color: #ff0000\">"
         "<div style=\"width: 40px; height: 10px; background-color: #0000ff\"></div></div>",
         {{28, 10, kWhite}, {35, 10, kRed}, {35, 25, kBlue}, {35, 32, kWhite}}},
    });
}

TEST_F(HeadlessCssCases, FixedBoxesAreSizedByContentAndInsets) {
    run({
        // Chromium: 108 x 28 at 10, 10.
        {"tooltip",
         "",
         "<div style=\"position: fixed; left: 10px; top: 10px; padding: 4px; background-color: #ff0000\">"
         "<div style=\"width: 100px; height: 20px; background-color: #0000ff\"></div></div>",
         {{12, 12, kRed}, {60, 24, kBlue}, {116, 20, kRed}, {120, 20, kWhite}, {60, 36, kRed}, {60, 40, kWhite}}},
        // Two toasts in a box held 10 px from the bottom right: 80 x 40 at 210, 150.
        {"toast stack",
         "",
         "<div style=\"position: fixed; right: 10px; bottom: 10px; flex-direction: column\">"
         "<div style=\"width: 80px; height: 20px; background-color: #ff0000\"></div>"
         "<div style=\"width: 80px; height: 20px; background-color: #0000ff\"></div></div>",
         {{250, 155, kRed}, {250, 175, kBlue}, {250, 195, kWhite}, {205, 170, kWhite}, {212, 152, kRed}}},
        // A backdrop over the whole view and its dialog centred: 120 x 60 at 90, 70.
        {"backdrop",
         "",
         "<div style=\"position: fixed; left: 0; top: 0; right: 0; bottom: 0; background-color: #00ff00; "
         "flex-direction: column; align-items: center; justify-content: center\">"
         "<div style=\"width: 120px; height: 60px; background-color: #ff0000\"></div></div>",
         {{5, 5, kLime}, {295, 195, kLime}, {150, 100, kRed}, {92, 72, kRed}, {88, 100, kLime}, {150, 132, kLime}}},
        // Opposite insets with a margin: 260 x 160 at 20, 20.
        {"insets and margin",
         "",
         "<div style=\"position: fixed; left: 10px; right: 10px; top: 10px; bottom: 10px; margin: 10px; "
         "background-color: #0000ff\"></div>",
         {{22, 22, kBlue}, {278, 178, kBlue}, {18, 100, kWhite}, {282, 100, kWhite}, {150, 182, kWhite}}},
    });
}

// A child appended by script into a fixed box is laid out as the markup's child is.
TEST_F(HeadlessCssCases, AChildAppendedToAFixedBoxIsLaidOut) {
    const Picture p = render(
        ".item { width: 200px; height: 34px; background-color: #0000ff } "
        "#f { position: fixed; left: 0; top: 0; flex-direction: column; background-color: #ff0000 }",
        "<div id=\"f\"><div class=\"item\"></div></div><script>window.addEventListener('load', function () {"
        "setTimeout(function () { var d = document.createElement('div'); d.className = 'item';"
        "d.style.backgroundColor = '#00ff00'; document.getElementById('f').appendChild(d); }, 100); });</script>");
    expectProbes(p, {{190, 30, kBlue}, {190, 40, kLime}, {190, 66, kLime}, {190, 70, kWhite}, {210, 40, kWhite}},
                 "appended");
}

// After a key-frame animation without fill ends, the element's own values hold again: a class change to opacity
// 0.2 fades the red box to (255, 204, 204) and one to a translate moves it.
TEST_F(HeadlessCssCases, OwnValuesHoldAfterAnAnimationEnds) {
    const Picture p =
        render("@keyframes show { from { opacity: 0 } to { opacity: 1 } }"
               "@keyframes slide { from { transform: translateX(100px) } to { transform: translateX(0px) } }"
               "#a { width: 50px; height: 50px; background-color: #ff0000; animation: show 0.2s linear }"
               "#a.gone { opacity: 0.2 }"
               "#b { width: 50px; height: 50px; background-color: #0000ff; animation: slide 0.2s linear }"
               "#b.moved { transform: translateX(100px) }"
               "#c { width: 50px; height: 50px; background-color: #ff0000; animation: show 0.2s linear }",
               "<div id=\"a\"></div><div id=\"b\"></div><div id=\"c\"></div><script>"
               "window.addEventListener('load', function () { setTimeout(function () {"
               "document.getElementById('a').className = 'gone'; document.getElementById('b').className = 'moved';"
               "document.getElementById('c').style.opacity = '0.2'; }, 400); });</script>",
               "300x200", "1");
    expectProbes(p, {{25, 25, 0xffcccc}, {25, 75, kWhite}, {125, 75, kBlue}, {25, 125, 0xffcccc}}, "after the end");
}

// An animation of opacity alone (kept by a forwards fill) leaves the class's transform drawn, during and after it;
// a transition of opacity runs after a key-frame animation ended.
TEST_F(HeadlessCssCases, AnOpacityAnimationKeepsTheClassTransform) {
    const char* sheet = "@keyframes show { from { opacity: 0 } to { opacity: 1 } }"
                        "#f { width: 50px; height: 50px; background-color: #0000ff; transform: translateX(100px);"
                        " animation: show 0.2s linear forwards }"
                        "#t { width: 50px; height: 50px; background-color: #ff0000; animation: show 0.2s linear;"
                        " transition: opacity 0.4s linear } #t.dim { opacity: 0.2 }";
    const char* body = "<div id=\"f\"></div><div id=\"t\"></div><script>window.addEventListener('load', function () {"
                       "setTimeout(function () { document.getElementById('t').className = 'dim'; }, 400); });</script>";
    expectProbes(render(sheet, body, "300x200", "0.1"), {{25, 25, kWhite}, {125, 25, 0x8080ff}}, "during");
    const Picture mid = render(sheet, body, "300x200", "0.6");
    // Half-way through the transition (0.6 opacity, give or take a frame): neither its start nor its end.
    const unsigned g = (rgbAt(mid, 25, 75) >> 8) & 0xff;
    EXPECT_TRUE(g > 0x50 && g < 0x80) << std::hex << rgbAt(mid, 25, 75);
    expectProbes(render(sheet, body, "300x200", "1.5"), {{25, 25, kWhite}, {125, 25, kBlue}, {25, 75, 0xffcccc}},
                 "after");
}

TEST_F(HeadlessCssCases, InitialAndUnsetGiveTheInitialValue) {
    run({
        {"background-color initial",
         "#a { background-color: red; background-color: initial }",
         "<div id=\"a\" style=\"width: 50px; height: 50px\"></div>",
         {{25, 25, kWhite}}},
        {"background-color unset over a rule",
         ".x { background-color: #ff0000 } #a.x { background-color: unset }",
         "<div id=\"a\" class=\"x\" style=\"width: 50px; height: 50px\"></div>",
         {{25, 25, kWhite}}},
        {"width initial",
         "#a { width: 50px } #a { width: initial }",
         "<div style=\"flex-direction: column; align-items: stretch; width: 200px\">"
         "<div id=\"a\" style=\"height: 20px; background-color: #0000ff\"></div></div>",
         {{150, 10, kBlue}}},
        // visibility is inherited: unset takes the parent's (hidden), initial is visible.
        {"visibility unset and initial",
         ".p { visibility: hidden } .c { visibility: visible }",
         "<div class=\"p\"><div class=\"c\" style=\"visibility: unset; width: 40px; height: 20px; "
         "background-color: #ff0000\"></div><div class=\"c\" style=\"visibility: initial; width: 40px; height: 20px; "
         "background-color: #0000ff\"></div></div>",
         {{20, 10, kWhite}, {20, 30, kBlue}}},
    });
}

TEST_F(HeadlessCssCases, SpecificityAsCssCountsIt) {
    const char* box = "<div id=\"t\" class=\"a b c\" style=\"width: 50px; height: 50px\"></div>";
    run({
        {":not(#id) beats two classes",
         "div:not(#zz) { background-color: #00ff00 } .a.b { background-color: #ff0000 }",
         box,
         {{25, 25, kLime}}},
        {":not(.x) is one class",
         ".a.b { background-color: #00ff00 } :not(.x) { background-color: #ff0000 }",
         box,
         {{25, 25, kLime}}},
        {"[id=t] is a class",
         "[id=t] { background-color: #ff0000 } .a.b { background-color: #00ff00 }",
         box,
         {{25, 25, kLime}}},
        {"three [class~=] beat two classes",
         "[class~=a][class~=b][class~=c] { background-color: #00ff00 } .a.b { background-color: #ff0000 }",
         box,
         {{25, 25, kLime}}},
        {":is(#t) is an id",
         ":is(#t) { background-color: #00ff00 } .a.b.c { background-color: #ff0000 }",
         box,
         {{25, 25, kLime}}},
    });
}

TEST_F(HeadlessCssCases, ClassAndIdMatchCaseSensitivelyAndEscapesAreRead) {
    run({
        {".Foo does not match foo",
         ".foo { background-color: #00ff00 } .Foo { background-color: #ff0000 }",
         "<div class=\"foo\" style=\"width: 50px; height: 50px\"></div>",
         {{25, 25, kLime}}},
        {"#T does not match t",
         "#t { background-color: #00ff00 } #T { background-color: #ff0000 }",
         "<div id=\"t\" style=\"width: 50px; height: 50px\"></div>",
         {{25, 25, kLime}}},
        {"an attribute value in its case",
         "[data-k=\"abc\"] { background-color: #00ff00 } "
         "[data-k=\"ABC\"] { background-color: #ff0000 }",
         "<div data-k=\"abc\" style=\"width: 50px; height: 50px\"></div>",
         {{25, 25, kLime}}},
        {"escaped colon",
         ".md\\:w-40 { width: 40px; height: 20px; background-color: #0000ff }",
         "<div class=\"md:w-40\"></div>",
         {{20, 10, kBlue}, {45, 10, kWhite}}},
        {"escaped digit and hex",
         "#\\31 23 { background-color: #0000ff } .a\\2f b { height: 30px }",
         "<div id=\"123\" class=\"a/b\" style=\"width: 50px\"></div>",
         {{25, 25, kBlue}, {25, 35, kWhite}}},
    });
}

// A limit removed or set back to none no longer holds, whether a class change or a style write removes it.
TEST_F(HeadlessCssCases, LimitsResetWhenTheirStyleGoes) {
    const Picture p =
        render(".lim { max-width: 50px } .lim.off { max-width: none } .ar { aspect-ratio: 2 } .mn { min-width: 120px }"
               ".mh { max-height: 10px }",
               "<div id=\"a\" class=\"lim\" style=\"width: 150px; height: 20px; background-color: #ff0000\"></div>"
               "<div id=\"b\" class=\"ar\" style=\"width: 100px; background-color: #0000ff\"></div>"
               "<div id=\"c\" class=\"mn\" style=\"width: 50px; height: 20px; background-color: #ff0000\"></div>"
               "<div id=\"d\" style=\"width: 50px; height: 40px; max-height: 10px; background-color: #0000ff\"></div>"
               "<script>window.addEventListener('load', function () { setTimeout(function () {"
               "document.getElementById('a').className = 'lim off'; document.getElementById('b').className = '';"
               "document.getElementById('c').className = ''; document.getElementById('d').style.maxHeight = '';"
               "}, 100); });</script>");
    expectProbes(p,
                 {{140, 10, kRed},
                  {25, 30, kRed}, // b is 0 high: c follows a at 20
                  {60, 30, kWhite},
                  {25, 50, kBlue}, // d is 40 high from 40
                  {25, 78, kBlue},
                  {25, 82, kWhite}},
                 "after the removal");
}

TEST_F(HeadlessCssCases, NegativeSizesAndInvalidSelectorListsAreDropped) {
    run({
        {"negative width",
         "#a { width: 100px; width: -10px; height: 20px; background-color: #ff0000 }",
         "<div id=\"a\"></div>",
         {{90, 10, kRed}}},
        {"negative padding",
         "#a { padding: 10px; padding: -5px; width: 40px; background-color: #ff0000 }",
         "<div id=\"a\"><div style=\"width: 20px; height: 10px; background-color: #0000ff\"></div></div>",
         {{5, 5, kRed}, {20, 15, kBlue}}},
        {"a list with an unknown pseudo-class",
         "#a { background-color: #00ff00 } #a, #a:frobnicate { background-color: #ff0000 }",
         "<div id=\"a\" style=\"width: 50px; height: 50px\"></div>",
         {{25, 25, kLime}}},
        {"a list with an empty selector",
         "#a { background-color: #00ff00 } #a, , p { background-color: #ff0000 }",
         "<div id=\"a\" style=\"width: 50px; height: 50px\"></div>",
         {{25, 25, kLime}}},
    });
}

// An absolutely placed box paints over a later sibling that declares no position, and takes the click there.
TEST_F(HeadlessCssCases, PositionedBoxesPaintAndTakeClicksAbovePlainOnes) {
    const Picture p = render(
        "",
        "<div style=\"width: 100px; height: 100px\">"
        "<div id=\"abs\" style=\"position: absolute; left: 0; top: 0; width: 50px; height: 50px; "
        "background-color: #0000ff\" onclick=\"document.getElementById('out').style.backgroundColor = '#00ff00'\">"
        "</div>"
        "<div style=\"width: 100px; height: 100px; background-color: #ff0000\"></div></div>"
        "<div id=\"out\" style=\"width: 20px; height: 20px; background-color: #ff0000\"></div>",
        "300x200", "0.5", "0.2 click 25 25\n");
    expectProbes(p, {{25, 25, kBlue}, {75, 75, kRed}, {10, 110, kLime}}, "positioned");
}

// Dots of a 1 px dotted edge fall on whole pixels, one on and one off: no grey.
TEST_F(HeadlessCssCases, OnePixelDotsFallOnWholePixels) {
    const Picture p = render("", "<div style=\"width: 100px; height: 20px; border: 1px dotted #000000\"></div>");
    ASSERT_GT(p.width, 0);
    int black = 0, grey = 0;
    for (int x = 0; x < 100; ++x) {
        const unsigned c = rgbAt(p, x, 0);
        black += c == 0 ? 1 : 0;
        grey += c != 0 && c != kWhite ? 1 : 0;
    }
    EXPECT_EQ(grey, 0);
    EXPECT_NEAR(black, 50, 2);
}

// The animation shorthand with steps() keeps forwards: the box ends transparent.
TEST_F(HeadlessCssCases, StepsInTheShorthandKeepForwards) {
    const Picture p = render("@keyframes out { from { opacity: 1 } to { opacity: 0 } }"
                             "#a { width: 50px; height: 50px; background-color: #ff0000; "
                             "animation: out 0.2s steps(2) forwards }",
                             "<div id=\"a\"></div>", "300x200", "1");
    expectProbes(p, {{25, 25, kWhite}}, "after the end");
}

// Text of font size 0 takes no room: the box after it starts at the top (Chromium: a 0 px high line).
TEST_F(HeadlessCssCases, FontSizeZeroTakesNoRoom) {
    withText = true;
    const Picture p = render("", "<div style=\"font-size: 0; background-color: #ff0000\">Hello</div>"
                                 "<div style=\"width: 50px; height: 30px; background-color: #0000ff\"></div>");
    expectProbes(p, {{5, 2, kBlue}, {25, 25, kBlue}, {25, 35, kWhite}}, "font-size 0");
}
