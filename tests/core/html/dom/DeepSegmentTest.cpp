// Deep element chains whose passes run on stack segments: script handlers fired on a segment, segments that cannot
// be mapped and the depth bound of the passes.
#include "../../../support/LogCapture.h"
#include "../../../support/StackThread.h"
#include "../support/H5WindowTestSupport.h"

#include <string>
#include <vector>

#include "common/private/StackSegment.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5PassLevel.h"

using namespace tovri;
using namespace windowtest;

namespace {

class DeepSegment : public WindowFixture {};

struct DeepRun {
    int depth;
    bool mappingFails = false;
    bool loaded = false;
    float leafWidth = -1;
    std::string handler{};
};

// A chain built by script whose innermost element has a transition-end handler that records its depth, how deep
// a recursion goes in it and how a runaway one ends; the transition starts with a style write after the load.
std::string deepPage(int depth) {
    return "<html><head><style>div { display: flex; flex-direction: column }"
           " #leaf { width: 20px; height: 20px; opacity: 1; transition: opacity 0.5s linear }</style></head>"
           "<body><script>var p = document.body; for (var i = 0; i < " +
           std::to_string(depth) +
           "; i++) { var e = document.createElement('div'); p.appendChild(e); p = e; } p.id = 'leaf'; var got = 'none';"
           " p.addEventListener('transitionend', function() {"
           "  var d = 0; for (var e = p; e.parentNode; e = e.parentNode) d++;"
           "  var r = (function r(n) { return n ? 1 + r(n - 1) : 0; })(300);"
           "  var n = 0, end = 'none'; try { (function f() { n++; f(); })(); } catch (x) { end = x.message; }"
           "  got = d + ' ' + r + ' ' + end + ' ' + (n > 300) + ' ' + n; });"
           "</script></body></html>";
}

void* deepOnThread(void* arg) {
    DeepRun& run = *static_cast<DeepRun*>(arg);
    hf_setMainThreadID();
    RecordingHost host;
    RecordingDraw draw;
    {
        ObjectPtr<H5Window> w(new H5Window(3701));
        w->initWindow(320, 240, &draw, &host);
        const std::vector<uint8_t> page = compiledPage(deepPage(run.depth));
        WindowFixture::setClock(10.0f);
        w->loadPageFromData(page.data(), page.size(), "file:///deepseg/index.tov");
        settleWindow(*w);
        H5Document* doc = w->getDocument();
        run.loaded = doc && doc->isLoaded();
        if (ObjectPtr<H5Element> leaf = doc ? doc->getElementById("leaf").lock() : nullptr)
            run.leafWidth = leaf->getLayoutRectangle().width;
        WindowFixture::eval(*w, "p.style.opacity = '0'");
        for (float t : {10.1f, 10.4f, 10.7f, 11.0f}) {
            WindowFixture::setClock(t);
            w->tick();
            w->paint(1);
        }
        run.handler = WindowFixture::eval(*w, "got");
        w = nullptr;
    }
    return nullptr;
}

// The deepest element's transition-end handler runs on a segment of the animation step: it finds its depth (the
// chain, body, html and the document, html's parentNode as in browsers), recurses normally, and a runaway
// recursion ends in a clean "stack overflow".
TEST_F(DeepSegment, TransitionEndHandlerOfTheDeepestElementRunsAndRecordsItsDepth) {
    for (int depth : {60000}) {
        DeepRun run{depth};
        ASSERT_TRUE(stackthread::run(size_t(1) << 20, deepOnThread, &run));
        hf_setMainThreadID();
        EXPECT_TRUE(run.loaded);
        EXPECT_EQ(run.leafWidth, 20.0f);
        // A runaway recursion gets at least the room a 300-deep one had, then ends cleanly.
        EXPECT_EQ(run.handler.substr(0, run.handler.rfind(' ')), std::to_string(depth + 2) + " 300 stack overflow true")
            << depth << ": " << run.handler;
    }
}

// Without memory for segments the passes refuse the levels that would need one, with a logged error: the page
// loads, the deepest elements are not laid out, and nothing overruns the thread's stack.
TEST_F(DeepSegment, SegmentsThatCannotBeMappedEndThePassesWithALoggedError) {
    logcapture::LogCapture sink;
    log::regLogImplement(&sink);
    stackseg::testing::setMappingFails(true);
    DeepRun run{10000};
    const bool ran = stackthread::run(size_t(1) << 20, deepOnThread, &run);
    stackseg::testing::setMappingFails(false);
    log::regLogImplement(nullptr);
    hf_setMainThreadID();
    ASSERT_TRUE(ran);
    EXPECT_TRUE(run.loaded);
    EXPECT_NE(run.leafWidth, 20.0f);
    EXPECT_TRUE(sink.contains("no memory for a stack segment")) << sink.texts().size();
}

// What a script does with a chain three times as deep as the passes enter, what it answers and what it leaves.
struct ChainCase {
    const char* name;
    const char* script;
    const char* answer;
    // #root's children afterwards, and the levels of its last child's chain.
    int children;
    int depth;
    // The script's time limit for the call (0: the view's).
    uint32_t limitMs = 0;
};

struct ChainRun {
    const ChainCase* c;
    bool loaded = false;
    std::string answer{};
    int children = -1;
    int depth = -1;
    std::string after{};
};

constexpr int kChainDepth = 300000;

const char* kChainPage = "<html><body><div id='root'></div><script>var root = document.getElementById('root');"
                         "</script></body></html>";

int chainDepth(ObjectPtr<H5Element> e) {
    int d = 0;
    for (; e; e = e->getChild(0))
        ++d;
    return d;
}

void* chainOnThread(void* arg) {
    ChainRun& run = *static_cast<ChainRun*>(arg);
    hf_setMainThreadID();
    RecordingHost host;
    RecordingDraw draw;
    {
        ObjectPtr<H5Window> w(new H5Window(3702));
        w->initWindow(320, 240, &draw, &host);
        const std::vector<uint8_t> page = compiledPage(kChainPage);
        WindowFixture::setClock(10.0f);
        w->loadPageFromData(page.data(), page.size(), "file:///deepchain/index.tov");
        settleWindow(*w);
        H5Document* doc = w->getDocument();
        run.loaded = doc && doc->isLoaded();
        // Built in place, one level at a time, as a script would (faster than one).
        ObjectPtr<H5Element> root = doc ? doc->getElementById("root").lock() : nullptr;
        if (!root)
            return nullptr;
        ObjectPtr<H5Element> top = doc->createElement("div");
        top->setID("top");
        root->appendChild(top.get());
        ObjectPtr<H5Element> p = top;
        for (int i = 1; i < kChainDepth; ++i) {
            ObjectPtr<H5Element> e = doc->createElement("div");
            p->appendChild(e.get());
            p = e;
        }
        top = p = nullptr;
        w->tick();
        w->paint(1);
        WindowFixture::eval(*w, "var top = document.getElementById('top')");
        JSRuntime* rt = w->scriptState()->getRuntime();
        const uint32_t limit = JS_GetEntryTimeLimit(rt);
        if (run.c->limitMs)
            JS_SetEntryTimeLimit(rt, run.c->limitMs);
        run.answer = WindowFixture::eval(*w, run.c->script);
        JS_SetEntryTimeLimit(rt, limit);
        WindowFixture::setClock(10.5f);
        w->tick();
        w->paint(1);
        run.children = root->getChildrenCount();
        run.depth = run.children ? chainDepth(root->getChild(run.children - 1)) : 0;
        // The view answers afterwards; then it goes with whatever the script left.
        run.after = WindowFixture::eval(*w, "String(root.childNodes.length)");
        root = nullptr;
        w = nullptr;
    }
    return nullptr;
}

// A chain far deeper than the thread's stack has room for, on a 1 MiB stack: taken out, emptied from above, cloned,
// inserted whole and destroyed with the view, each walked without a call per level; a clone is linear (it kept to
// the view's time limit) and keeps to the script's time limit.
TEST_F(DeepSegment, AChainDeeperThanTheStackIsRemovedClonedInsertedAndDestroyed) {
    logcapture::LogCapture sink;
    log::regLogImplement(&sink);
    const ChainCase kCases[] = {
        {"removed", "root.removeChild(top); top = null; String(root.childNodes.length)", "0", 0, 0},
        {"emptied from above", "root.innerHTML = ''; String(root.childNodes.length)", "0", 0, 0},
        {"cloned", "var c = top.cloneNode(true); String(c.childNodes.length)", "1", 1, kChainDepth},
        {"cloned and inserted", "root.appendChild(top.cloneNode(true)); String(root.childNodes.length)", "2", 2,
         kChainDepth},
        {"moved out and back", "var d = document.createElement('div'); d.appendChild(top); root.appendChild(d); 'ok'",
         "ok", 1, kChainDepth + 1},
        {"destroyed with the view", "'ok'", "ok", 1, kChainDepth},
        // One call far longer than the limit ends with the limit's error, not after it.
        {"cloned past the time limit",
         "var m = 'none'; try { top.cloneNode(true); m = 'cloned' } catch (x) { m = x.message } m", "js exec over time",
         1, kChainDepth, 20},
    };
    for (const ChainCase& c : kCases) {
        ChainRun run{&c};
        ASSERT_TRUE(stackthread::run(size_t(1) << 20, chainOnThread, &run)) << c.name;
        hf_setMainThreadID();
        EXPECT_TRUE(run.loaded) << c.name;
        EXPECT_EQ(run.answer, c.answer) << c.name;
        EXPECT_EQ(run.children, c.children) << c.name;
        EXPECT_EQ(run.depth, c.depth) << c.name;
        EXPECT_EQ(run.after, std::to_string(c.children)) << c.name;
    }
    log::regLogImplement(nullptr);
}

struct Nest {
    int levels = 0;
    int depthAfter = -1;
};

void nest(Nest& n) {
    ++n.levels;
    hf_passLevel([&] { nest(n); });
}

void* nestOnThread(void* arg) {
    Nest& n = *static_cast<Nest*>(arg);
    nest(n);
    n.depthAfter = H5PassLevel::depth();
    return nullptr;
}

// However a tree was built, the passes nest at most kMaxPassDepth levels below their start, and say so once a pass.
TEST_F(DeepSegment, PassesNestAtMostTheBoundAndLogItOncePerPass) {
    logcapture::LogCapture sink;
    log::regLogImplement(&sink);
    Nest first, second;
    const bool ran = stackthread::run(size_t(1) << 20, nestOnThread, &first) &&
                     stackthread::run(size_t(1) << 20, nestOnThread, &second);
    log::regLogImplement(nullptr);
    ASSERT_TRUE(ran);
    EXPECT_EQ(first.levels, kMaxPassDepth + 1);
    EXPECT_EQ(second.levels, kMaxPassDepth + 1);
    EXPECT_EQ(first.depthAfter, 0);
    EXPECT_EQ(sink.count("element tree deeper than 100000 levels"), 2u);
}

} // namespace
