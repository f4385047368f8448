// The document's frame: update and its skipping, the load events, size, visibility and the animation step.
#include "../../../support/StackThread.h"
#include "../support/H5WindowTestSupport.h"

#include <map>
#include <pthread.h>
#include <string>
#include <vector>

#include "core/helper/Container.h"
#include "core/helper/IProfiler.h"
#include "core/helper/Profiler.h"
#include "core/html/css/FontItem.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5Scroll.h"

using namespace tovri;
using namespace windowtest;

namespace {

// Counts the profiler scopes opened, by name.
struct ScopeCounter : IProfiler {
    // Keyed by the name argument, with a null name counted under the empty string. Looking up a
    // scope that was never opened inserts a zero, so the tests can expect 0 without checking for
    // the key.
    std::map<std::string, int> scopes;
    void beginProfiler(unsigned, const char*, const char*, const char* name) override { ++scopes[name ? name : ""]; }
};

// Gives each test a 320 by 240 window on the fixture's draw and host. A test loads a page, then
// drives it by ticks, since load() returns before the page has finished loading.
class DocumentFrameTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        w = new H5Window(3501);
        w->initWindow(320, 240, &draw, &host);
    }
    void TearDown() override {
        // The profiler hook is global while the counters live on the tests' stacks, so it must not
        // stay set after a test. The window is released next, before the base fixture takes down
        // what the window was built on.
        Profiler::setImplement(nullptr);
        w = nullptr;
        WindowFixture::TearDown();
    }
    // Compiles the markup to page data and hands it to the window. The result is a plain pointer
    // to the window's document, so it is of no use once the page is replaced or closed, and
    // callers check it for null.
    H5Document* load(const std::string& html) {
        const std::vector<uint8_t> page = compiledPage(html);
        w->loadPageFromData(page.data(), page.size(), "file:///frame/index.tov");
        return w->getDocument();
    }
    // Ticks (and paints) until the page has loaded and settled.
    void settle() {
        for (int i = 0; i < 6; ++i) {
            w->tick();
            w->paint(0);
        }
        // A failed ASSERT returns from this helper only; the calling test runs on.
        ASSERT_TRUE(w->getDocument()->isLoaded());
    }
    ObjectPtr<H5Window> w;
};

TEST_F(DocumentFrameTest, UnchangedFrameDoesNoStyleLayoutOrPaintWork) {
    H5Document* doc = load("<html><head></head><body style=\"background-color: red\"><div style=\"width: 10px; "
                           "height: 10px\"></div></body></html>");
    ASSERT_NE(doc, nullptr);
    settle();
    ScopeCounter counter;
    Profiler::setImplement(&counter);
    const int paints = draw.paints;
    EXPECT_FALSE(doc->update(0.016f));
    // The tick enters the document's update a second time, which gives the count of 2 expected
    // below: both calls enter it and leave before any inner scope opens.
    EXPECT_FALSE(w->tick());
    EXPECT_EQ(w->paint(0), 0);
    Profiler::setImplement(nullptr);
    EXPECT_EQ(draw.paints, paints);
    for (const char* name : {"update root", "update animate", "calc layout", "get layout", "parseRenderStyles",
                             "parseLayoutStyles", "H5Document::paint"})
        EXPECT_EQ(counter.scopes[name], 0) << name;
    EXPECT_EQ(counter.scopes["H5Document::update"], 2);
    // A change brings the whole frame back.
    changeBody(*w);
    Profiler::setImplement(&counter);
    EXPECT_TRUE(w->tick());
    Profiler::setImplement(nullptr);
    // The counter was not reset, but this scope stood at 0 after the idle frame, so the 1 belongs
    // to the tick after the change.
    EXPECT_EQ(counter.scopes["calc layout"], 1);
    EXPECT_EQ(counter.scopes["update root"], 1);
}

TEST_F(DocumentFrameTest, ContentLoadedThenLoadOnceEach) {
    H5Document* doc = load("<html><head></head><body onload=\"window.order.push('body load')\"></body></html>");
    ASSERT_NE(doc, nullptr);
    // The array must exist before the first tick, because the body's onload and both listeners
    // push into it, and the events are sent by the ticks, not by load().
    eval(*w, "window.order = [];");
    w->setEventListener("onDOMContentLoaded", function(*w, "(function () { order.push('ready'); })"));
    w->setEventListener("onload", function(*w, "(function () { order.push('load'); })"));
    EXPECT_EQ(doc->getLoadTime(), 0.0f);
    // The ticks go on after the events are due, so an event sent twice would show up as an
    // additional entry in the joined text.
    for (int i = 0; i < 8; ++i)
        w->tick();
    EXPECT_EQ(eval(*w, "order.join(',')"), "ready,body load,load");
    EXPECT_TRUE(doc->isLoaded());
    EXPECT_GT(doc->getLoadTime(), 0.0f);
    EXPECT_EQ(doc->width(), 320.0f);
    EXPECT_EQ(doc->height(), 240.0f);
}

TEST_F(DocumentFrameTest, NoBodyInTheTreeMeansNoUpdate) {
    H5Document* doc = load("<html><head></head><body></body></html>");
    ObjectPtr<H5Element> body = doc->getBody();
    ASSERT_TRUE(body);
    doc->getRoot()->removeChild(body.get());
    // Marks the detached body as changed, so the false from update below comes from the missing
    // body and not from an idle document.
    body->needUpdate(true);
    EXPECT_FALSE(doc->update(0.016f));
    doc->paint();
    EXPECT_EQ(doc->findFirstMouseResponser(5, 5), nullptr);
}

TEST_F(DocumentFrameTest, SetSizeWithoutMediaListsDirtiesTheTreeAndRunsTheResizeHooks) {
    H5Document* doc = load("<html><head></head><body></body></html>");
    settle();
    int resized = 0;
    doc->sigOnResize += [&resized]() { ++resized; };
    // Settling has cleared the flag, so finding it set after setSize proves that the resize put it
    // there.
    EXPECT_FALSE(doc->getRoot()->hasFlag(H5Element::kFlagNeedUpdate));
    doc->setSize(100.0f, 50.0f);
    EXPECT_EQ(resized, 1);
    EXPECT_TRUE(doc->getRoot()->hasFlag(H5Element::kFlagNeedUpdate));
    EXPECT_EQ(doc->width(), 100.0f);
    // The document's own width changes at once, but the root's rectangle follows only with the
    // next update.
    doc->update(0.016f);
    EXPECT_EQ(doc->getRoot()->getLayoutRectangle().width, 100.0f);
}

TEST_F(DocumentFrameTest, BackgroundAndForegroundReachTheListenersThroughTheViewThread) {
    Container* container = Container::get(false);
    ASSERT_NE(container, nullptr);
    // Other owners may have hooks on the container, so the counts are compared with this baseline
    // and not with fixed numbers.
    const size_t hooks = container->sigOnEnterBackground.size();
    H5Document* doc = load("<html><head></head><body></body></html>");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(container->sigOnEnterBackground.size(), hooks + 1);
    EXPECT_EQ(container->sigOnEnterForeground.size(), hooks + 1);
    eval(*w, "window.seen = [];");
    doc->addEventListener("visibilitychange",
                          function(*w, "(function () { window.seen.push(document.visibilityState || '?'); })"));
    EXPECT_STREQ(doc->getVisibilityState(), "visible");
    std::vector<std::string> states;
    container->sigOnEnterBackground();
    // Only a task so far: the view thread delivers it.
    states.push_back(doc->getVisibilityState());
    w->tick();
    states.push_back(doc->getVisibilityState());
    // A repeated background signal leaves the state at "hidden" but still reaches the listener:
    // two background signals and one foreground signal make the 3 entries expected below.
    container->sigOnEnterBackground();
    w->tick();
    states.push_back(doc->getVisibilityState());
    container->sigOnEnterForeground();
    w->tick();
    states.push_back(doc->getVisibilityState());
    EXPECT_EQ(states, (std::vector<std::string>{"visible", "hidden", "hidden", "visible"}));
    EXPECT_EQ(eval(*w, "seen.length"), "3");
    // Sets the flag alone; no event is sent, so the listener's count stays at 3.
    doc->setHiden(true);
    EXPECT_TRUE(doc->getHiden());
    EXPECT_EQ(eval(*w, "seen.length"), "3");
    // A cleared page leaves no hook behind.
    w->close();
    EXPECT_EQ(container->sigOnEnterBackground.size(), hooks);
    EXPECT_EQ(container->sigOnEnterForeground.size(), hooks);
    // Comes after the hook counts have been read, since the container pointer must not be used
    // past this point.
    Container::destroy();
}

TEST_F(DocumentFrameTest, KeyframeAnimationAdvancesWithTheClockAndStopsWhenRemoved) {
    H5Document* doc = load("<html><head></head><body><div id=\"a\"></div></body></html>");
    ASSERT_NE(doc, nullptr);
    // The clock is set before the rules are applied, so the animation begins near 20 and the
    // sampled times fall inside its one second.
    setClock(20.0f);
    ObjectPtr<H5MediaQueryList> none;
    // The rules go into the document's sheet by hand after loading, so they do not reach the
    // elements until applyStyleSheet is run from the root.
    doc->getDocStyleSheet().parseStyleSheet("@keyframes fade { from { opacity: 0 } to { opacity: 1 } }"
                                            "#a { width: 10px; height: 10px; animation: fade 1s linear; }",
                                            "", doc, none);
    doc->getRoot()->applyStyleSheet(doc->getDocStyleSheet());
    ObjectPtr<H5Element> a = doc->getElementById("a").lock();
    ASSERT_TRUE(a);
    H5ElementTag* box = static_cast<H5ElementTag*>(a.get());
    std::vector<float> seen;
    for (float t : {20.0f, 20.25f, 20.5f, 20.75f}) {
        setClock(t);
        w->tick();
        seen.push_back(float(box->getComputedStyles().opacity));
    }
    ASSERT_NE(box->getAnimationComponent(), nullptr);
    // Steps are compared rather than absolute values, since the exact start may be off a little:
    // 0.25 s of a linear one-second fade from 0 to 1 adds 0.25. The last value gets a wide
    // tolerance for the same reason.
    EXPECT_NEAR(seen[1] - seen[0], 0.25f, 0.02f);
    EXPECT_NEAR(seen[2] - seen[1], 0.25f, 0.02f);
    EXPECT_NEAR(seen[3], 0.75f, 0.3f);
    EXPECT_LT(seen[0], seen[3]);
    // Removed from the tree: the animation stops and the value stays.
    doc->getBody()->removeChild(a.get());
    EXPECT_TRUE(box->getAnimationComponent()->isFinished());
    EXPECT_EQ(box->getAnimationComponent()->animations.getAnimationCount(), 0u);
    const float kept = float(box->getComputedStyles().opacity);
    // A fade still running would be near 0.9 here, well away from the value kept from about 0.75.
    setClock(20.9f);
    w->tick();
    EXPECT_EQ(float(box->getComputedStyles().opacity), kept);
}

TEST_F(DocumentFrameTest, TransformAnimationFramesRunNoLayoutWalk) {
    H5Document* doc = load("<html><head><style>@keyframes spin { from { transform: rotate(0deg) } to { transform: "
                           "rotate(360deg) } } #s { width: 20px; height: 20px; animation: spin 1s linear infinite }"
                           "</style></head><body><div id=\"s\"></div><div>a</div><div>b</div></body></html>");
    ASSERT_NE(doc, nullptr);
    setClock(20.0f);
    settle();
    ObjectPtr<H5Element> s = doc->getElementById("s").lock();
    ASSERT_TRUE(s);
    ScopeCounter counter;
    std::vector<float> angles;
    // One turn a second puts these at 36, 72 and 126 degrees from a start at 20. Even steps would
    // give 108 for the last, whose sine equals that of 72, and a sine term of the matrix could
    // then look unmoved.
    for (float t : {20.1f, 20.2f, 20.35f}) {
        setClock(t);
        Profiler::setImplement(&counter);
        w->tick();
        Profiler::setImplement(nullptr);
        w->paint(0);
        angles.push_back(s->getGlobalMatrix().b);
    }
    EXPECT_GT(counter.scopes["update animate"], 0);
    // Each of the three ticks opens the layout pass, but none goes on to the walk over the tree.
    EXPECT_EQ(counter.scopes["calc layout"], 3);
    EXPECT_EQ(counter.scopes["get layout"], 0);
    // The rotation still moves.
    EXPECT_NE(angles[0], angles[1]);
    EXPECT_NE(angles[1], angles[2]);
    // A layout change brings the walk back, one that follows the pass to the boxes it changed.
    static_cast<H5ElementTag*>(s.get())->getInlineStyle().parse("width: 30px", nullptr);
    // The width was parsed straight into the inline style, so the box is marked here to have its
    // layout styles read again.
    s->setDirty(element_dirty_layout_styles);
    Profiler::setImplement(&counter);
    w->tick();
    Profiler::setImplement(nullptr);
    // Counts add up over all four ticks, so the full walk has not run even for the width change.
    EXPECT_EQ(counter.scopes["get layout"], 0);
    EXPECT_EQ(counter.scopes["follow layout"], 1);
    EXPECT_EQ(s->getLayoutRectangle().width, 30.0f);
}

// Frames that lay nothing out walk only to the scrollers; they must end where frames that walk the whole tree do:
// each scroller steps its fling once a frame, nested scrollers place their children in tree order.
TEST_F(DocumentFrameTest, StepFramesEndWhereWholeWalksEnd) {
    // Both scrollers overflow: the inner one shows 80 px of a 400 px child, and the outer one 100
    // px of 480 px, the inner scroller plus a second tall box. The text in the last div lies
    // outside both and serves to force whole walks.
    const std::string page = "<html><head><style>#o { width: 100px; height: 100px; overflow: scroll }"
                             "#i { width: 80px; height: 80px; overflow: scroll }"
                             ".tall { width: 60px; height: 400px }</style></head><body><div id=\"o\"><div id=\"i\">"
                             "<div class=\"tall\" id=\"a\"></div></div><div class=\"tall\" id=\"b\"></div></div>"
                             "<div id=\"t\">t</div></body></html>";
    // Declared before w2, so it is destroyed after the window that draws into it.
    RecordingDraw draw2;
    ObjectPtr<H5Window> w2(new H5Window(3503));
    w2->initWindow(320, 240, &draw2, &host);
    H5Window* windows[2] = {w.get(), w2.get()};
    struct Frame {
        float outer, inner, ay, by, ag;
        // Floats are compared exactly, without tolerance: the two ways of walking must give the
        // same numbers, not close ones.
        bool operator==(const Frame&) const = default;
    };
    std::vector<Frame> frames[2];
    H5Document* docs[2];
    setClock(20.0f);
    for (int k = 0; k < 2; ++k) {
        const std::vector<uint8_t> bytes = compiledPage(page);
        windows[k]->loadPageFromData(bytes.data(), bytes.size(), "file:///frame/index.tov");
        docs[k] = windows[k]->getDocument();
        ASSERT_NE(docs[k], nullptr);
        // Done by hand because settle() drives the fixture's window only.
        for (int i = 0; i < 6; ++i) {
            windows[k]->tick();
            windows[k]->paint(0);
        }
        // A fling on both scrollers.
        for (const char* id : {"o", "i"}) {
            ObjectPtr<H5Element> e = docs[k]->getElementById(id).lock();
            ASSERT_TRUE(e);
            H5Scroll* scroll = static_cast<H5ElementTag*>(e.get())->getScroll();
            ASSERT_NE(scroll, nullptr) << id;
            // Both windows get the same moves, 50 to 40 to 30 in steps of 0.016 s, so their flings
            // begin with equal speed and any later difference comes from the walk.
            scroll->dragStart(0.0f, 50.0f);
            scroll->drag(0.016f, 0.0f, 40.0f, -10.0f, 0.0f, false);
            scroll->drag(0.016f, 0.0f, 30.0f, -10.0f, 0.0f, true);
            e->needUpdate(true);
        }
    }
    ScopeCounter counter;
    float t = 20.0f;
    for (int f = 0; f < 30; ++f) {
        t += 0.016f;
        setClock(t);
        // Both windows run the frame at the same clock value before it moves on; otherwise their
        // fling steps would differ.
        for (int k = 0; k < 2; ++k) {
            H5Document* doc = docs[k];
            if (k == 1) // the second window walks the whole tree every frame
                doc->getElementById("t").lock()->getChild(0)->getLayout()->markDirty();
            // Only the first window is counted. The hook is taken off before the other one ticks,
            // whose whole walks must not enter the figures.
            if (k == 0)
                Profiler::setImplement(&counter);
            windows[k]->tick();
            Profiler::setImplement(nullptr);
            windows[k]->paint(0);
            ObjectPtr<H5Element> o = doc->getElementById("o").lock(), i = doc->getElementById("i").lock();
            ObjectPtr<H5Element> a = doc->getElementById("a").lock(), b = doc->getElementById("b").lock();
            frames[k].push_back(Frame{static_cast<H5ElementTag*>(o.get())->getScroll()->scrollY(),
                                      static_cast<H5ElementTag*>(i.get())->getScroll()->scrollY(),
                                      a->getLayoutRectangle().y, b->getLayoutRectangle().y, a->getGlobalMatrix().ty});
        }
    }
    // Shows that the short path was really taken in most of the 30 frames; without this the
    // comparison could pass with two windows that both walk the whole tree.
    EXPECT_GT(counter.scopes["step layout"], 20);
    ASSERT_EQ(frames[0].size(), frames[1].size());
    for (size_t f = 0; f < frames[0].size(); ++f) {
        const Frame& x = frames[0][f];
        const Frame& y = frames[1][f];
        EXPECT_TRUE(x == y) << "frame " << f << ": " << x.outer << "," << x.inner << "," << x.ay << "," << x.by << ","
                            << x.ag << " vs " << y.outer << "," << y.inner << "," << y.ay << "," << y.by << "," << y.ag;
    }
    // The flings moved both scrollers and their children.
    EXPECT_NE(frames[0].front().outer, frames[0].back().outer);
    EXPECT_NE(frames[0].front().inner, frames[0].back().inner);
    EXPECT_NE(frames[0].front().ay, frames[0].back().ay);
    w2->clearPage();
}

// Records the background fills of one colour.
struct FillRecorder : RecordingDraw {
    // Each fill keeps its matrix with its rectangle, since the matrix carries the offset on the
    // page and the rectangle the size.
    std::vector<std::pair<matrix, position>> reds;
    void fillBackgroundRect(unsigned int, const matrix& m, const position& rect, const color& c,
                            const BorderRadiuses&) override {
        // Only the three colour channels are compared, and fills of other colours are dropped.
        if (c.r == 255 && c.g == 0 && c.b == 0)
            reds.emplace_back(m, rect);
    }
};

// Carries the input and the answers of the deep chain run between the two threads. The caller sets
// depth; the rest is filled in by the thread. A measure left at -1 means that the leaf or the top
// box was not found.
struct DeepChainResult {
    int depth = 10000;
    bool loaded = false;
    float leafX = -1, leafWidth = -1, leafHeight = -1, topHeight = -1;
    std::vector<std::pair<matrix, position>> reds;
};

void* deepChainOnThread(void* arg) {
    DeepChainResult& out = *static_cast<DeepChainResult*>(arg);
    // The window is made, ticked and released on this thread, so it takes the main thread's role
    // until deepChain() gives it back.
    hf_setMainThreadID();
    RecordingHost host;
    FillRecorder draw;
    {
        // The inner block ends the window's life before draw and host go, and keeps the release of
        // the deep tree on this small stack too.
        ObjectPtr<H5Window> w(new H5Window(3502));
        w->initWindow(320, 240, &draw, &host);
        // The script hangs each new div in the one before. The first 100 levels have 1 px of left
        // padding, which puts the leaf at x = 100, and the leaf gets its id only after it is in
        // place.
        const std::vector<uint8_t> page = compiledPage(
            "<html><head><style>body { margin: 0 } div { display: flex; flex-direction: column }"
            " .l { padding-left: 1px } #leaf { width: 20px; height: 20px; background-color: #ff0000 }</style></head>"
            "<body><script>var p = document.body; for (var i = 0; i < " +
            std::to_string(out.depth) +
            "; i++) {"
            " var e = document.createElement('div'); if (i < 100) e.className = 'l'; if (i == 0) e.id = 'top';"
            " p.appendChild(e); p = e; } p.id = 'leaf';</script></body></html>");
        w->loadPageFromData(page.data(), page.size(), "file:///deep/index.tov");
        settleWindow(*w);
        H5Document* doc = w->getDocument();
        out.loaded = doc && doc->isLoaded();
        ObjectPtr<H5Element> leaf = doc ? doc->getElementById("leaf").lock() : nullptr;
        ObjectPtr<H5Element> top = doc ? doc->getElementById("top").lock() : nullptr;
        if (leaf && top) {
            out.leafX = static_cast<H5ElementTag*>(leaf.get())->getAbsPosition().x;
            out.leafWidth = leaf->getLayoutRectangle().width;
            out.leafHeight = leaf->getLayoutRectangle().height;
            out.topHeight = top->getLayoutRectangle().height;
        }
        // Copied out because the recorder dies with this function.
        out.reds = draw.reds;
        // The handles go first, so that they do not keep part of the tree alive past the window.
        leaf = nullptr;
        top = nullptr;
        w = nullptr;
    }
    return nullptr;
}

// Builds, lays out and paints a chain of the given depth on a thread with the given stack.
DeepChainResult deepChain(int depth, size_t stackBytes) {
    DeepChainResult result;
    result.depth = depth;
    // The thread writes into a local of this function, so run must not return before the thread
    // has ended.
    EXPECT_TRUE(stackthread::run(stackBytes, deepChainOnThread, &result));
    // Takes the role back for the calling thread, on which the remaining tests go on using
    // windows.
    hf_setMainThreadID();
    return result;
}

TEST_F(DocumentFrameTest, TenThousandLevelChainIsLaidOutAndPaintedOnAOneMegabyteStack) {
    // One megabyte over 10000 levels leaves about 104 bytes for each, too little for a recursive
    // call per level, so layout, paint and release must do without one.
    DeepChainResult result = deepChain(10000, size_t(1) << 20);
    EXPECT_TRUE(result.loaded);
    // 100 padded levels put the leaf 100 px in: every level was laid out and placed without overflowing the stack.
    EXPECT_EQ(result.leafX, 100.0f);
    // The leaf's id, given once it hangs in the chain, styles it; its height reaches the top through every level.
    EXPECT_EQ(result.leafWidth, 20.0f);
    EXPECT_EQ(result.leafHeight, 20.0f);
    EXPECT_EQ(result.topHeight, 20.0f);
    // Must stop here when nothing was painted, since back() on an empty vector is undefined.
    ASSERT_FALSE(result.reds.empty());
    const auto& [m, rect] = result.reds.back();
    EXPECT_EQ(m.tx, 100.0f);
    EXPECT_EQ(m.ty, 0.0f);
    EXPECT_EQ(rect.width, 20.0f);
    EXPECT_EQ(rect.height, 20.0f);
}

// Inherited reads on a deep chain whose every level declares a font size (so each level reads the font's other
// properties up the chain in its style pass): each level answers with the nearest declaration above it.
TEST_F(DocumentFrameTest, InheritedReadsOnADeepChainGiveTheNearestDeclaration) {
    // Classes repeat every 1000 levels: bold at 0, normal at 500, and an explicit inherit for the
    // cursor at 250 and 750. Level 1750, for example, inherits its cursor from level 1500 and must
    // answer "text".
    const int depth = 3000;
    H5Document* doc = load("<html><head><style>.l { font-size: 12px } .b { font-weight: bold; cursor: pointer }"
                           " .n { font-weight: normal; text-decoration: underline; cursor: text }"
                           " .i { cursor: inherit }</style></head><body><script>var p = document.body;"
                           " for (var i = 0; i < " +
                           std::to_string(depth) +
                           "; i++) { var e = document.createElement('div'); e.className = 'l' + (i % 1000 == 0 ? ' b' :"
                           " i % 1000 == 500 ? ' n' : i % 500 == 250 ? ' i' : ''); e.id = 'e' + i; p.appendChild(e);"
                           " p = e; }</script></body></html>");
    ASSERT_NE(doc, nullptr);
    settle();
    ObjectPtr<H5Element> e = doc->getElementById("e0").lock();
    int levels = 0;
    // Follows the first child down until there is none. The count kept in levels is checked after
    // the loop, so a chain that breaks off early cannot pass unnoticed.
    for (int i = 0; i < depth && e; ++i, ++levels, e = e->getChildrenCount() ? e->getChild(0) : nullptr) {
        ASSERT_TRUE(e->getType() & H5Element::kTypeBox) << i;
        H5ElementTag* box = static_cast<H5ElementTag*>(e.get());
        // Levels 0 to 499 are bold, 500 to 999 normal, 1000 to 1499 bold again, and so on.
        const bool bold = (i / 500) % 2 == 0;
        const char* cursor = box->getCursor();
        ASSERT_NE(cursor, nullptr) << i;
        EXPECT_STREQ(cursor, bold ? "pointer" : "text") << i;
        EXPECT_STREQ(box->getStyleProperty("font-weight", true, ""), bold ? "bold" : "normal") << i;
        // The bold class declares no decoration, so the underline from level 500 goes on through
        // later bold stretches, level 1200 among them.
        EXPECT_STREQ(box->getStyleProperty("text-decoration", true, "none"), i >= 500 ? "underline" : "none") << i;
        // No rule declares this property, so the search runs up the whole chain and gives back the
        // passed default.
        EXPECT_EQ(box->getStyleProperty("line-clamp", true, nullptr), nullptr) << i;
        // What the style pass read: the font it resolved.
        ASSERT_NE(box->getFont(), nullptr) << i;
        EXPECT_EQ(box->getFont()->weight, bold ? 700 : 400) << i;
        EXPECT_EQ(box->getFont()->decoration, i >= 500 ? FontItem::kUnderline : 0u) << i;
        EXPECT_EQ(box->getFontSize(), 12) << i;
    }
    EXPECT_EQ(levels, depth);
}

// An id given, changed or removed on a box already in the tree matches the rules again.
TEST_F(DocumentFrameTest, IdChangedOnABoxInTheTreeMatchesItsRules) {
    struct Case {
        const char* script;
        // The height of the rule that must match in the end; 0 where the id was removed, as an
        // empty div has no height of its own.
        float height;
    } cases[] = {
        {"var e = document.createElement('div'); e.id = 'a'; document.body.appendChild(e);", 20.0f},
        {"var e = document.createElement('div'); document.body.appendChild(e); e.id = 'a';", 20.0f},
        {"var e = document.createElement('div'); document.body.appendChild(e); e.id = 'a'; e.id = 'b';", 30.0f},
        {"var e = document.createElement('div'); e.id = 'a'; document.body.appendChild(e); e.id = 'b';", 30.0f},
        {"var e = document.createElement('div'); e.id = 'a'; document.body.appendChild(e);"
         " e.removeAttribute('id'); e.className = 'x';",
         0.0f},
    };
    for (const Case& c : cases) {
        // Each case replaces the page in the same window. The shared ending sets a class that no
        // rule names, so the id's rule must still hold after a further style change.
        H5Document* doc =
            load(std::string("<html><head><style>body { margin: 0 } #a { height: 20px } #b { height: 30px }"
                             "</style></head><body><script>") +
                 c.script + " e.className = 'x';</script></body></html>");
        ASSERT_NE(doc, nullptr);
        settle();
        // The body holds the script element and the div it appended, which is why the box is taken
        // at index 1.
        ASSERT_EQ(doc->getBody()->getChildrenCount(), 2) << c.script;
        ObjectPtr<H5Element> e = doc->getBody()->getChild(1);
        ASSERT_TRUE(e) << c.script;
        EXPECT_EQ(e->getLayoutRectangle().height, c.height) << c.script;
    }
}

} // namespace
