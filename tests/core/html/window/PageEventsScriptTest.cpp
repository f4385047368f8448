// Events and script reads as a page's scripts meet them: keys bubbling from the focused element to the window,
// every mouse button, a page's script files, layout reads after changes, animations in hidden subtrees and
// fragments that do not parse.
#include "../support/H5WindowTestSupport.h"

#include "../../../support/ScratchDir.h"

#include <fstream>
#include <string>

#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"

using namespace tovri;
using namespace windowtest;

namespace {

// Listeners that log "<name>:<type>@<current target>" to log.
const char* kLog = "var log = [];"
                   "function nameOf(t) {"
                   " if (t === window) return 'window';"
                   " if (t === document) return 'document';"
                   " return t ? t.localName + (t.id ? '#' + t.id : '') : String(t); }"
                   "function rec(target, name, type, stop) {"
                   " target.addEventListener(type, function (e) {"
                   "  log.push(name + ':' + e.type + '@' + nameOf(e.currentTarget) + (e.button === undefined ? '' :"
                   "   '/' + e.button));"
                   "  if (stop) e.stopPropagation(); }); }";

// Each test gets one 320 by 240 window connected to the fixture's drawing object and recording
// host. A test loads a page, drives it with native input or script, and reads the outcome back as
// text through js(). The page's own globals hold what its listeners saw, so a new load() also
// starts a new log.
class PageEventsScriptTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        w = new H5Window(3851);
        w->initWindow(320, 240, &draw, &host);
    }
    void TearDown() override {
        // The window is let go before the base fixture takes its own state down, the reverse of
        // the order in SetUp.
        w = nullptr;
        WindowFixture::TearDown();
    }
    // Compiles html to the engine's page format, loads it under url and runs up to six frames, so
    // that scripts and layout are done before a test sends input. path is the name of the source
    // given to the page compiler; it matters when the page refers to files beside it. A test may
    // call this again on the same window to get a fresh page.
    void load(const std::string& html, const std::string& path = "test.html",
              const char* url = "file:///events/index.tov") {
        const std::vector<uint8_t> bytes = compiledPage(html, path);
        w->loadPageFromData(bytes.data(), bytes.size(), url);
        // The document is checked before each frame, so a load that gives none ends the loop at
        // once.
        for (int i = 0; w->getDocument() && i < 6; ++i) {
            w->tick();
            w->paint(0);
        }
    }
    // The value of the last expression comes back as text, which is why numbers are compared as
    // strings such as "3400".
    std::string js(const std::string& source) { return eval(*w, source); }
    // The pointer first moves to the point with no button, then the left button goes down and up
    // there. Press and release on the same element make the click, and the press gives the focus
    // to a focusable element.
    void click(int x, int y) {
        w->onMouseEvent(x, y, 0, MouseButton_None, false);
        w->onMouseEvent(x, y, 0, MouseButton_Left, true);
        w->onMouseEvent(x, y, 0, MouseButton_Left, false);
    }
    ObjectPtr<H5Window> w;
};

// A tile that takes the focus (it has a tabindex) and its wrapper, at the top left of a page without margins; every
// level logs key events.
const std::string kKeyPage =
    std::string("<html><body style=\"margin:0\"><div id=\"wrap\">"
                "<div id=\"tile\" tabindex=\"0\" style=\"width:100px;height:40px\"></div></div>"
                "<script>") +
    kLog +
    "var tile = document.getElementById('tile'), wrap = document.getElementById('wrap');"
    "var body = document.body, html = document.documentElement;"
    "</script></body></html>";

// Six levels listen, and each entry holds both the name given at registration and the current
// target, so a wrong order and a wrong currentTarget both show. Key events have no button, so
// their entries lack the "/n" ending that mouse entries carry.
TEST_F(PageEventsScriptTest, KeyOfTheFocusedElementBubblesToTheWindow) {
    load(kKeyPage);
    js("[[tile, 'tile'], [wrap, 'wrap'], [body, 'body'], [html, 'html'], [document, 'document'],"
       " [window, 'window']].forEach(function (p) { rec(p[0], p[1], 'keydown'); rec(p[0], p[1], 'keyup'); })");
    click(20, 20);
    // A false result means that nothing had the focus, and the comparisons below would then say
    // nothing about bubbling.
    ASSERT_TRUE(w->onKeyEvent(65, 0, true));
    EXPECT_EQ(js("log.join(' ')"), "tile:keydown@div#tile wrap:keydown@div#wrap body:keydown@body "
                                   "html:keydown@html document:keydown@document window:keydown@window");
    // Emptied so that the release is compared on its own.
    js("log = []");
    w->onKeyEvent(65, 0, false);
    EXPECT_EQ(js("log.join(' ')"), "tile:keyup@div#tile wrap:keyup@div#wrap body:keyup@body html:keyup@html "
                                   "document:keyup@document window:keyup@window");
    // The target stays the focused element at every level.
    js("log = []; document.addEventListener('keydown', function (e) { log.push('target ' + e.target.id); })");
    // The recorders from above are still registered and log this key too, hence the search for one
    // entry instead of a comparison of the whole log.
    w->onKeyEvent(66, 0, true);
    EXPECT_NE(js("log.join(' ')").find("target tile"), std::string::npos) << js("log.join(' ')");
}

TEST_F(PageEventsScriptTest, GlobalEventOnlyDuringAHandler) {
    load(kKeyPage);
    // typeof gives "undefined" for an undeclared name as well, so this line alone does not show
    // that the name exists; the bare read below does.
    EXPECT_EQ(js("String(typeof event)"), "undefined");
    // A bare `event` reads undefined before any handler, as in browsers (no ReferenceError).
    EXPECT_EQ(js("String(event) + ' ' + ('event' in window)"), "undefined true");
    // The comparison has to run inside the handler, the only time the global holds the event; its
    // result is kept in a page variable for the check afterwards.
    js("var during; tile.addEventListener('click', function (e) { during = (event === e); })");
    click(20, 20);
    // After the handler it is undefined again, as in Chromium.
    EXPECT_EQ(js("during + ' ' + String(event)"), "true undefined");
}

// One level per case gets a stopping listener. It logs before it stops the event, so the level
// itself is the last entry and nothing above it appears.
TEST_F(PageEventsScriptTest, StopPropagationEndsTheKeyWalkAtItsLevel) {
    struct Case {
        // Compared with the name p[1] in the script below, so that rec() gets stop = true for
        // exactly one of the six levels.
        const char* stopAt;
        const char* expected;
    } const kCases[] = {
        {"tile", "tile:keydown@div#tile"},
        {"wrap", "tile:keydown@div#tile wrap:keydown@div#wrap"},
        {"html", "tile:keydown@div#tile wrap:keydown@div#wrap body:keydown@body html:keydown@html"},
        {"document", "tile:keydown@div#tile wrap:keydown@div#wrap body:keydown@body html:keydown@html "
                     "document:keydown@document"},
    };
    for (const Case& c : kCases) {
        // A fresh page per case drops the listeners of the case before, above all its stopping
        // one, and starts with an empty log.
        load(kKeyPage);
        js(std::string("[[tile, 'tile'], [wrap, 'wrap'], [body, 'body'], [html, 'html'], [document, 'document'],"
                       " [window, 'window']].forEach(function (p) { rec(p[0], p[1], 'keydown', p[1] === '") +
           c.stopAt + "'); })");
        // Focus does not carry over to the new page's tile, so it is given again in each round.
        click(20, 20);
        w->onKeyEvent(13, 0, true);
        EXPECT_EQ(js("log.join(' ')"), c.expected) << c.stopAt;
    }
}

TEST_F(PageEventsScriptTest, KeyWithNothingFocusedStartsAtTheBody) {
    load(kKeyPage);
    // The tile listens although it must stay silent: its absence from the log shows that the walk
    // began at the body. The html element has no recorder here, so the step from body to document
    // is not a gap in the walk.
    js("[[tile, 'tile'], [body, 'body'], [document, 'document'], [window, 'window']].forEach(function (p) {"
       " rec(p[0], p[1], 'keydown'); })");
    // Not focused, the host hears "not handled"; the page's shortcuts still see the key.
    EXPECT_FALSE(w->onKeyEvent(27, 0, true));
    EXPECT_EQ(js("log.join(' ')"), "body:keydown@body document:keydown@document window:keydown@window");
}

// The number after the slash is the event's button: 0 left, 1 middle, 2 right. Each type is
// recorded at three levels, so a button without a click gives six entries and the left button
// nine.
TEST_F(PageEventsScriptTest, RightAndMiddleButtonsGivePressAndReleaseWithoutClick) {
    load(kKeyPage);
    js("['mousedown', 'mouseup', 'click'].forEach(function (t) { rec(tile, 'tile', t); rec(document, 'document', t);"
       " rec(window, 'window', t); })");
    // The order of the cases matters: focus given by the left button lasts, so a right or middle
    // case placed after it would find a focused element.
    struct Case {
        MouseButton button;
        const char* expected;
    } const kCases[] = {
        {MouseButton_Right, "tile:mousedown@div#tile/2 document:mousedown@document/2 window:mousedown@window/2 "
                            "tile:mouseup@div#tile/2 document:mouseup@document/2 window:mouseup@window/2"},
        {MouseButton_Middle, "tile:mousedown@div#tile/1 document:mousedown@document/1 window:mousedown@window/1 "
                             "tile:mouseup@div#tile/1 document:mouseup@document/1 window:mouseup@window/1"},
        {MouseButton_Left, "tile:mousedown@div#tile/0 document:mousedown@document/0 window:mousedown@window/0 "
                           "tile:mouseup@div#tile/0 document:mouseup@document/0 window:mouseup@window/0 "
                           "tile:click@div#tile/0 document:click@document/0 window:click@window/0"},
    };
    // One move puts the pointer on the tile; all cases then press and release in place.
    w->onMouseEvent(20, 20, 0, MouseButton_None, false);
    for (const Case& c : kCases) {
        js("log = []");
        EXPECT_TRUE(w->onMouseEvent(20, 20, 0, c.button, true)) << int(c.button);
        EXPECT_TRUE(w->onMouseEvent(20, 20, 0, c.button, false)) << int(c.button);
        EXPECT_EQ(js("log.join(' ')"), c.expected) << int(c.button);
        // Only the left button focuses (it comes last).
        EXPECT_EQ(w->getDocument()->getFocusedElement().isValid(), c.button == MouseButton_Left) << int(c.button);
    }
    // A left press while the right is held is the left button's.
    js("log = []");
    w->onMouseEvent(20, 20, 0, MouseButton_Right, true);
    w->onMouseEvent(20, 20, 0, MouseButton_Left, true);
    // The document and the window log the presses too, so only the tile's entries are kept. The
    // second must end in /0; a window that reported the button already held would give /2 twice.
    EXPECT_EQ(js("log.filter(function (l) { return l.indexOf('tile:mousedown') === 0; }).join(' ')"),
              "tile:mousedown@div#tile/2 tile:mousedown@div#tile/0");
}

TEST_F(PageEventsScriptTest, ClickStoppedAtTheElementDoesNotReachTheDocument) {
    load(kKeyPage);
    // Only clicks are recorded, so the press and release that come before leave no entries.
    js("rec(tile, 'tile', 'click', true); rec(document, 'document', 'click'); rec(window, 'window', 'click')");
    click(20, 20);
    EXPECT_EQ(js("log.join(' ')"), "tile:click@div#tile/0");
}

TEST_F(PageEventsScriptTest, ScriptFileRunsFromTheCompiledPageInDocumentOrder) {
    testsupport::ScratchDir dir("i100-src");
    // With an empty path, lib.js would be written to the working directory.
    ASSERT_FALSE(dir.path().empty());
    {
        // The enclosing block closes the stream, so the text is in the file before the page is
        // compiled.
        std::ofstream lib(dir.path() / "lib.js");
        lib << "var libValue = 42; var order = ['lib'];\n";
    }
    // The first script runs before lib.js and uses typeof, which does not throw for a name not yet
    // declared. The third needs both variables of lib.js, so it would throw if the file ran after
    // it.
    const std::string html = "<html><body><script>var before = typeof libValue;</script>"
                             "<script src=\"lib.js\"></script>"
                             "<script>order.push('inline'); var seen = libValue;</script></body></html>";
    // The file stays where the page says: the engine must not load its text over the compiled code.
    const std::string url = "file://" + (dir.path() / "index.tov").string();
    // The source name lies in the directory that holds lib.js, where the relative src is looked up
    // at compile time.
    load(html, (dir.path() / "index.html").string(), url.c_str());
    EXPECT_EQ(js("before + ' ' + seen + ' ' + order.join(',')"), "undefined 42 lib,inline");
}

TEST_F(PageEventsScriptTest, ScrollHeightFollowsEachAppendedRow) {
    load("<html><body style=\"margin:0\"><div id=\"box\" style=\"height:100px;overflow:scroll;display:flex;"
         "flex-direction:column\"></div></body></html>");
    // All reads happen in one script with no tick between them, so each scrollHeight must take in
    // the row just added. flexShrink 0 keeps the rows at 20px; otherwise the column would squeeze
    // them into the box.
    const std::string got = js("var box = document.getElementById('box'), heights = [];"
                               "for (var i = 0; i < 8; ++i) {"
                               " var row = document.createElement('div');"
                               " row.style.height = '20px'; row.style.flexShrink = '0';"
                               " box.appendChild(row);"
                               " heights.push(box.scrollHeight); }"
                               "box.scrollTop = box.scrollHeight;"
                               "heights.join(',') + ' ' + box.scrollTop + ' ' + box.clientHeight");
    // The height is the larger of the box and its rows: five rows fill 100px, the sixth gives 120
    // and the eighth 160. scrollTop is set to 160 but held at 160 - 100 = 60.
    EXPECT_EQ(got, "100,100,100,100,100,120,140,160 60 100");
}

TEST_F(PageEventsScriptTest, LayoutReadsWithoutChangeLayOutOnce) {
    load("<html><body style=\"margin:0\"><div id=\"box\" style=\"width:50px;height:100px\"></div></body></html>");
    // The read at the end settles the layout after the width change, so nothing is pending when
    // the counter is taken.
    js("var box = document.getElementById('box'); box.style.width = '70px'; box.clientWidth");
    // The counter is static and not tied to this page, so it is compared with an earlier reading
    // and not with zero.
    const uint32_t before = H5ElementTag::sStylePasses.layout.load();
    // Twenty rounds of 70 + 100 make 3400.
    EXPECT_EQ(js("var s = 0; for (var i = 0; i < 20; ++i) s += box.clientWidth + box.scrollHeight; s"), "3400");
    EXPECT_EQ(H5ElementTag::sStylePasses.layout.load(), before);
    // A change after the reads must still lead to a new layout; a kept result would give 70.
    EXPECT_EQ(js("box.style.width = '30px'; box.clientWidth + ' ' + box.getBoundingClientRect().width"), "30 30");
}

TEST_F(PageEventsScriptTest, AnimationUnderDisplayNoneStartsWhenShown) {
    load(std::string("<html><head><style>@keyframes pop { from { opacity: 0 } to { opacity: 1 } }"
                     "#card { width: 10px; height: 10px; animation: pop 0.5s }</style></head><body>"
                     "<div id=\"overlay\" style=\"display:none\"><div id=\"card\"></div></div><script>") +
         kLog +
         "var card = document.getElementById('card'); rec(card, 'card', 'animationstart');"
         "rec(card, 'card', 'animationend');</script></body></html>");
    // Nearly two seconds pass while the card is hidden, several times the 0.5 second animation, so
    // one that ran unseen would have logged both its start and its end.
    for (float t = 10.1f; t < 12.0f; t += 0.1f) {
        setClock(t);
        w->tick();
    }
    EXPECT_EQ(js("log.join(' ')"), "");
    // Only the parent's display changes; nothing is set on the card itself.
    js("document.getElementById('overlay').style.display = 'flex'");
    // These frames span more than the animation's 0.5 seconds, so start and end both fall within
    // them.
    for (float t = 12.1f; t < 13.0f; t += 0.1f) {
        setClock(t);
        w->tick();
    }
    EXPECT_EQ(js("log.join(' ')"), "card:animationstart@div#card card:animationend@div#card");
}

// Markup that HTML mends is mended, as in browsers: nothing throws (Chromium: "none 1 <span>open</span>").
TEST_F(PageEventsScriptTest, FragmentThatHtmlMendsReplacesTheChildren) {
    load("<html><body><div id=\"list\"><span>old</span></div></body></html>");
    // The stray end tag matches nothing inside the fragment and is dropped, and the open span is
    // closed at the end of the text. "none" stays in the variable only if the assignment did not
    // throw.
    const std::string got = js("var list = document.getElementById('list'), what = 'none';"
                               "try { list.innerHTML = '<span>open</div>'; } catch (e) { what = e.name; }"
                               "what + ' ' + list.children.length + ' ' + list.innerHTML");
    EXPECT_EQ(got, "none 1 <span>open</span>");
    // The list takes a further assignment, and again the old child is gone.
    EXPECT_EQ(js("list.innerHTML = '<b>new</b>'; list.innerHTML"), "<b>new</b>");
}

} // namespace
