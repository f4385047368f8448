// The canvas, rendering context and text metrics classes as page scripts see them.
#include "CanvasTestSupport.h"

#include "core/html/media/H5ElementCanvas.h"
#include "core/html/media/RenderingContext.h"
#include "core/script/runtime/ScriptObject.h"

#include <cmath>

using namespace tovri;
using namespace imagetest;

namespace {

// One script and the text its result must turn into; the result is compared as a string, so true
// is written "true".
struct Case {
    const char* script;
    const char* expected;
};

// Gives each test a window that draws into cdraw, with the script globals c (the canvas) and x
// (its 2d context) ready. The canvas is created but not appended to the page, so what keeps it
// alive is the fixture's pointer and the script object behind c.
struct CanvasScriptTest : ImageWindowTest {
    canvastest::CanvasDraw cdraw;
    ObjectPtr<H5ElementCanvas> canvas;
    // The order matters: the window needs its drawing interface before the page loads, the page
    // must be there before an element can be created from its document, and c must be a global
    // before the script that makes x runs.
    void SetUp() override {
        ImageWindowTest::SetUp();
        NameString::init();
        // mkdtemp replaces the six X characters in place, so the string must end with them and be
        // writable; afterwards tmpl holds the real directory name.
        std::string tmpl = ::testing::TempDir() + "tw-canvas-js-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl + "/";
        window = new H5Window(4902);
        window->initWindow(300, 300, &cdraw, &host);
        window->loadPageFromData("x", 1, stringT(("file://" + dir + "page.tov").c_str()));
        // The cast gives null if the document makes another class for this tag, which the
        // assertion below turns into a plain failure instead of a crash in every test.
        canvas = dynamic_cast<H5ElementCanvas*>(doc()->createElement("canvas").get());
        ASSERT_TRUE(canvas);
        JSContext* ctx = window->scriptState()->getContext();
        script::setGlobal(ctx, "c", script::ScriptObject::push(ctx, canvas));
        js("var x = c.getContext('2d');");
    }
    void TearDown() override {
        // The fixture's reference goes before the base class takes the window down, so this
        // pointer does not hold the canvas past that point.
        canvas = nullptr;
        ImageWindowTest::TearDown();
    }
    std::string js(const std::string& source) { return eval(*window, source); }
    // Reads the commands through the native side. It relies on getContext giving the same context
    // that the scripts hold as x; with a fresh one per call the list would miss what the scripts
    // drew.
    std::vector<float> list() { return canvas->getContext(stringT("2d"))->getCommandList(); }
    // The cases run in order in one window, so variables and context state set by one case are
    // seen by the next. The trace names the script that failed.
    template <size_t N> void check(const Case (&cases)[N]) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.script);
            EXPECT_EQ(js(c.script), c.expected);
        }
    }
};

TEST_F(CanvasScriptTest, ContextIdentityDefaultsAndAccessors) {
    // Defaults come first, since later rows change the same context. The rows that assign twice
    // check that a refused value leaves the former one: lineWidth takes '3', ignores -1 and still
    // answers 3.
    const Case kCases[] = {
        {"c.getContext('2d') === x && x !== null", "true"},
        {"[c.getContext('2D'), c.getContext(''), c.getContext(), c.getContext('webgl')].every(v => v === null)",
         "true"},
        {"x.canvas === c", "true"},
        {"x.fillStyle", "rgba(0.000000,0.000000,0.000000,1.000000)"},
        {"x.strokeStyle", "rgba(0.000000,0.000000,0.000000,1.000000)"},
        {"[x.lineWidth, x.lineCap, x.lineJoin].join()", "1,butt,miter"},
        {"x.fillStyle = 'red'; x.fillStyle", "rgba(255.000000,0.000000,0.000000,255.000000)"},
        {"x.font = 'italic 20px/1.5 serif'; typeof x.font", "undefined"},
        {"x.lineWidth = '3'; x.lineWidth = -1; x.lineWidth", "3"},
        {"x.lineCap = 'round'; x.lineCap = 'ROUND'; x.lineCap", "round"},
        {"x.lineJoin = 'bevel'; x.lineJoin = 'nope'; x.lineJoin", "bevel"},
        {"x.canvas = null; x.canvas === c", "true"},
        {"String(x) + ' ' + String(RenderingContext) + ' ' + String(c)",
         "[RenderingContext object] [RenderingContext class] [H5ElementCanvas object]"},
        {"x instanceof EventTarget && typeof x.appendChild", "undefined"},
        {"typeof x.addEventListener", "function"},
        {"[x.arc.length, x.drawImage.length, x.fillText.length, x.rotate.length].join()", "6,9,3,1"},
        {"c.width + ' ' + c.height", "0 0"},
    };
    check(kCases);
}

TEST_F(CanvasScriptTest, ClassesCannotBeMadeByScripts) {
    // The first three rows call constructors directly; the last two borrow a method and call it on
    // the wrong class, where the message must name both the expected and the actual type.
    const Case kCases[] = {
        {"try { new RenderingContext(); 'no' } catch (e) { e.message }", "Illegal constructor"},
        {"try { new TexMetr(); 'no' } catch (e) { e.message }", "Illegal constructor"},
        {"try { new H5ElementCanvas(); 'no' } catch (e) { e.message }", "Illegal constructor"},
        {"try { RenderingContext.prototype.fill.call(c); 'no' } catch (e) { e.message }",
         "expect type RenderingContext, but got H5ElementCanvas or null"},
        {"try { H5ElementCanvas.prototype.getContext.call(x, '2d'); 'no' } catch (e) { e.message }",
         "expect type H5ElementCanvas, but got RenderingContext or null"},
    };
    check(kCases);
}

TEST_F(CanvasScriptTest, MissingNumbersAreNaNAndDropOnlyWhatTheContextDrops) {
    // A missing coordinate arrives as NaN. The fillRect without a height adds nothing to the list,
    // while the moveTo without a y is still recorded.
    js("x.fillRect(1, 2, 3); x.moveTo(5); x.arc(1, 2, 3, 4, 5); x.arc(1, 2, 3, 4, 5, true); x.arc(1, 2, 3, 4, 5, "
       "2.7);");
    const std::vector<float> l = list();
    // The moveTo takes 3 floats (operation, x, y) and each of the three arcs takes 7 (operation,
    // x, y, radius, two angles, direction), so 3 + 3 * 7 = 24.
    ASSERT_EQ(l.size(), 3u + 21u);
    EXPECT_EQ(l[0], 1.0f);
    EXPECT_EQ(l[1], 5.0f);
    EXPECT_TRUE(std::isnan(l[2]));
    // The direction is the last float of each arc, at offset 6: left out it is 0, true becomes 1,
    // and 2.7 is cut to 2 rather than reduced to a flag.
    EXPECT_EQ(l[3 + 6], 0.0f);
    EXPECT_EQ(l[3 + 7 + 6], 1.0f);
    EXPECT_EQ(l[3 + 14 + 6], 2.0f);
}

TEST_F(CanvasScriptTest, DrawImageTakesOnlyElementsAndThrowsForOtherValues) {
    // Null, undefined and a plain object are accepted silently, as is the canvas itself; a number
    // or a string is not an object and throws.
    const Case kCases[] = {
        {"x.drawImage(null, 1, 2); x.drawImage(undefined, 1, 2); x.drawImage({}, 1, 2); 'ok'", "ok"},
        {"x.drawImage(c, 1, 2); 'ok'", "ok"},
        {"try { x.drawImage(5, 1, 2); 'no' } catch (e) { e.message }", "expect object"},
        {"try { x.drawImage('img', 1, 2); 'no' } catch (e) { e.message }", "expect object"},
    };
    check(kCases);
    // The calls that did not throw must not have recorded a command either.
    EXPECT_TRUE(list().empty());
}

TEST_F(CanvasScriptTest, MeasureTextMakesANewObjectWithTheElementsWidth) {
    canvas->parseLayoutStyles(true);
    // The variable m from the first row is used by the later ones. Changing x.font leaves the
    // measured width as it was, and assigning to m.width has no effect.
    const Case kCases[] = {
        {"var m = x.measureText('abc'); m instanceof TexMetr && m !== x.measureText('abc')", "true"},
        {"x.font = '40px serif'; x.measureText('abc').width === m.width && m.width > 0", "true"},
        {"m.width = 1; m.width === x.measureText('abc').width", "true"},
        {"String(m)", "[TexMetr object]"},
    };
    check(kCases);
}

// The sizes are the canvas's own, as its attributes give them: the inline style stays the page's.
TEST_F(CanvasScriptTest, WidthAndHeightSetTheBoxSizeApartFromTheInlineStyle) {
    // Before the first layout the sizes written answer.
    EXPECT_EQ(js("c.width = '64px'; c.height = 32; c.width + 'x' + c.height"), "64x32");
    // From here on the canvas has a layout rectangle, so the same question is asked again in the
    // state after layout.
    canvas->update(0.0f);
    canvas->setLayoutRectangle(position{0, 0, 64, 32});
    EXPECT_EQ(js("c.width + 'x' + c.height"), "64x32");
    // Had the sizes been stored as inline style, the width would show here, and replacing cssText
    // in the next line would wipe it.
    EXPECT_EQ(js("c.style.width"), "");
    EXPECT_EQ(js("c.style.cssText = 'opacity: 0.5'; c.width + 'x' + c.height"), "64x32");
}

TEST_F(CanvasScriptTest, ADroppedCanvasAndContextAreFreed) {
    // Weak pointers let the test see whether the natives still exist without keeping them alive
    // itself.
    WeakPtr<H5ElementCanvas> weakCanvas;
    {
        // The block ends the native reference, which leaves the global d as the holder of the
        // canvas.
        ObjectPtr<H5ElementCanvas> made = dynamic_cast<H5ElementCanvas*>(doc()->createElement("canvas").get());
        weakCanvas = WeakPtr<H5ElementCanvas>(made.get());
        JSContext* ctx = window->scriptState()->getContext();
        script::setGlobal(ctx, "d", script::ScriptObject::push(ctx, made));
    }
    js("var y = d.getContext('2d'); y.fillRect(0, 0, 1, 1);");
    // Checks that the canvas is alive through its script object alone; otherwise the final checks
    // could pass without having tested the release.
    ASSERT_TRUE(weakCanvas.lock());
    // The strong pointers in this statement are temporaries and are gone at its end, so they do
    // not keep the canvas or the context alive.
    WeakPtr<RenderingContext> weakContext(weakCanvas.lock()->getContext(stringT("2d")).get());
    JSRuntime* rt = JS_GetRuntime(window->scriptState()->getContext());
    // Both script objects dropped: both natives go, with no cycle left between them (the context's object is
    // collected once the canvas has let go of the context, by the next collection).
    js("d = null; y = null;");
    JS_RunGC(rt);
    JS_RunGC(rt);
    EXPECT_FALSE(weakCanvas.lock());
    EXPECT_FALSE(weakContext.lock());
}

TEST_F(CanvasScriptTest, AContextKeptAfterItsCanvasWentAnswersNoCanvas) {
    {
        // As in the test before, the native reference ends with the block, so that d = null below
        // can let the canvas go while y still holds the context.
        ObjectPtr<H5ElementCanvas> made = dynamic_cast<H5ElementCanvas*>(doc()->createElement("canvas").get());
        JSContext* ctx = window->scriptState()->getContext();
        script::setGlobal(ctx, "d", script::ScriptObject::push(ctx, made));
    }
    js("var y = d.getContext('2d'); d = null;");
    JS_RunGC(JS_GetRuntime(window->scriptState()->getContext()));
    // Without its canvas the context must still take calls: drawing does no harm, text measures 0
    // wide and the canvas property answers null.
    EXPECT_EQ(js("y.fillRect(0, 0, 1, 1); y.measureText('ab').width + ' ' + y.canvas"), "0 null");
}

} // namespace
