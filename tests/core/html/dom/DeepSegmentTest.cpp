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
