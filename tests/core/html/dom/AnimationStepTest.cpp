// The per-frame animation step visits only the marked paths: a static page with one running animation steps the
// animating paths alone, in tree order, with the events in that order; animations that start later, on elements
// inserted mid-step or after a handler changed the tree are stepped; scroll physics go on without the step.
#include "../support/H5WindowTestSupport.h"

#include <functional>
#include <string>
#include <vector>

#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5Scroll.h"

using namespace tovri;
using namespace windowtest;

namespace {

constexpr int kSections = 20;
constexpr int kRows = 50;

// kSections sections of kRows static rows; extra[i] goes at the end of section i.
std::string page(const std::string& style, const std::vector<std::pair<int, std::string>>& extra,
                 const std::string& script) {
    std::string html = "<html><head><style>@keyframes fade { from { opacity: 0 } to { opacity: 1 } }"
                       ".r { height: 2px } " +
                       style + "</style></head><body>";
    for (int s = 0; s < kSections; ++s) {
        html += "<div class=\"s\">";
        for (int r = 0; r < kRows; ++r)
            html += "<div class=\"r\"></div>";
        for (const auto& [at, text] : extra)
            if (at == s)
                html += text;
        html += "</div>";
    }
    return html + "<script>" + script + "</script></body></html>";
}

// Listeners that log "<id>:start", "<id>:iteration" and "<id>:end" (and "<id>:tend" for transitions) to log.
const char* kListen = "var log = [];"
                      "function listen(e) {"
                      " e.addEventListener('animationstart', function() { log.push(e.id + ':start'); });"
                      " e.addEventListener('animationiteration', function() { log.push(e.id + ':iteration'); });"
                      " e.addEventListener('animationend', function() { log.push(e.id + ':end'); });"
                      " e.addEventListener('transitionend', function() { log.push(e.id + ':tend'); });"
                      " return e; }";

// A box that runs a hook after its own step, as an event handler inside the step would.
class HookBox : public H5ElementTag {
public:
    explicit HookBox(H5Document* doc) : H5ElementTag(doc, true, true) {}
    bool animate(double now) override {
        const bool changed = H5ElementTag::animate(now);
        std::function<void()> run = std::move(hook);
        hook = nullptr;
        if (run)
            run();
        return changed;
    }
    std::function<void()> hook;
};

class AnimationStepTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        w = new H5Window(3601);
        w->initWindow(320, 240, &draw, &host);
    }
    void TearDown() override {
        w = nullptr;
        WindowFixture::TearDown();
    }
    H5Document* load(const std::string& html) {
        const std::vector<uint8_t> bytes = compiledPage(html);
        w->loadPageFromData(bytes.data(), bytes.size(), "file:///step/index.tov");
        H5Document* doc = w->getDocument();
        for (int i = 0; doc && i < 6; ++i) {
            w->tick();
            w->paint(0);
        }
        return doc;
    }
    // One frame at clock t; answers the elements the animation step visited.
    uint64_t frameAt(float t) {
        setClock(t);
        const uint64_t before = H5ElementTag::stepVisits();
        w->tick();
        return H5ElementTag::stepVisits() - before;
    }
    float opacity(const char* id) {
        ObjectPtr<H5Element> e = w->getDocument()->getElementById(id).lock();
        return e ? float(static_cast<H5ElementTag*>(e.get())->getComputedStyles().opacity) : -1.0f;
    }
    std::string log() { return eval(*w, "log.join(' ')"); }
    ObjectPtr<H5Window> w;
};

TEST_F(AnimationStepTest, StaticPageStepsOnlyTheAnimatingPathsInTreeOrder) {
    setClock(20.0f);
    H5Document* doc = load(page("#a, #b { width: 10px; height: 10px; animation: fade 1s linear 2 }",
                                {{13, "<div id=\"b\"></div>"}, {7, "<div id=\"a\"></div>"}},
                                std::string(kListen) + "listen(document.getElementById('b'));"
                                                       "listen(document.getElementById('a'));"));
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->getBody()->getChildrenCount(), kSections + 1);
    // Both clips began with the page's first frames, a in the earlier section: its events come first.
    EXPECT_EQ(log(), "a:start b:start");
    // body, the two sections and the two animating boxes: nothing of the thousand static rows.
    EXPECT_EQ(frameAt(20.25f), 5u);
    EXPECT_NEAR(opacity("a"), 0.25f, 0.02f);
    EXPECT_NEAR(opacity("b"), 0.25f, 0.02f);
    EXPECT_EQ(frameAt(20.5f), 5u);
    EXPECT_NEAR(opacity("a"), 0.5f, 0.02f);
    EXPECT_EQ(frameAt(21.25f), 5u);
    EXPECT_NEAR(opacity("a"), 0.25f, 0.02f);
    EXPECT_EQ(log(), "a:start b:start a:iteration b:iteration");
    frameAt(22.5f);
    EXPECT_EQ(log(), "a:start b:start a:iteration b:iteration a:end b:end");
    // The clips settle, then the marks go: a changed frame steps nothing.
    for (float t : {22.6f, 22.7f, 22.8f})
        frameAt(t);
    changeBody(*w);
    EXPECT_EQ(frameAt(23.0f), 0u);
    ObjectPtr<H5Element> body = doc->getBody();
    EXPECT_FALSE(body->hasFlag(H5Element::kFlagNeedStep));
}

TEST_F(AnimationStepTest, AnimationsStartedLaterAndOnElementsInsertedMidStepAreStepped) {
    setClock(30.0f);
    H5Document* doc = load(page(".go { animation: fade 1s linear } #t { opacity: 1; transition-name: opacity; "
                                "transition-duration: 1s } #late, #t, .n { width: 10px; height: 10px }",
                                {{15, "<div id=\"late\"></div>"}, {4, "<div id=\"t\"></div>"}},
                                std::string(kListen) +
                                    "var late = listen(document.getElementById('late'));"
                                    "listen(document.getElementById('t'));"
                                    // The first start of late inserts an animating element into the last section.
                                    "late.addEventListener('animationstart', function() {"
                                    " if (document.getElementById('n')) return;"
                                    " var n = listen(document.createElement('div')); n.id = 'n'; n.className = 'n go';"
                                    " document.body.children[" +
                                    std::to_string(kSections - 1) + "].appendChild(n); });"));
    ASSERT_NE(doc, nullptr);
    // t's first style starts no transition, and the load's restyle changes nothing: nothing is left to step.
    for (float t : {31.5f, 31.6f, 31.7f})
        frameAt(t);
    EXPECT_EQ(log(), "");
    eval(*w, "log = []");
    changeBody(*w);
    EXPECT_EQ(frameAt(32.0f), 0u);

    eval(*w, "late.className = 'go'");
    frameAt(32.1f);
    EXPECT_EQ(log(), "late:start");
    // body, late's section and late, the last section and n.
    for (float t : {32.2f, 32.3f})
        EXPECT_LE(frameAt(t), 5u) << t;
    EXPECT_EQ(log(), "late:start n:start");
    EXPECT_NEAR(opacity("late"), 0.2f, 0.02f);
    EXPECT_NEAR(opacity("n"), 0.1f, 0.12f);
    frameAt(33.2f);
    frameAt(33.5f);
    EXPECT_EQ(log(), "late:start n:start late:end n:end");

    // A transition started by a style write steps until it ends.
    eval(*w, "log = []; document.getElementById('t').style.opacity = '0'");
    frameAt(40.0f);
    frameAt(40.5f);
    EXPECT_GT(opacity("t"), 0.0f);
    EXPECT_LT(opacity("t"), 1.0f);
    frameAt(41.1f);
    EXPECT_EQ(log(), "t:tend");
    EXPECT_EQ(opacity("t"), 0.0f);
}

TEST_F(AnimationStepTest, HandlersThatChangeTheTreeMidStepKeepTheOrderAndTheMarks) {
    setClock(50.0f);
    // x removes its next sibling y at its start: y is not stepped and the step goes on with z; z's start gives v,
    // stepped before it in the same section, an animation.
    H5Document* doc = load(page(
        "#v, #x, #y, #z { width: 10px; height: 10px } #x, #y, #z, .go { animation: fade 1s linear }",
        {{9, "<div id=\"v\"></div><div id=\"x\"></div><div id=\"y\"></div><div id=\"z\"></div>"}},
        std::string(kListen) + "var v = listen(document.getElementById('v')), x = listen(document.getElementById('x'));"
                               "var y = listen(document.getElementById('y')), z = listen(document.getElementById('z'));"
                               "x.addEventListener('animationstart', function() { x.parentNode.removeChild(y); });"
                               "z.addEventListener('animationstart', function() { v.className = 'go';"
                               " v.getBoundingClientRect(); });"));
    ASSERT_NE(doc, nullptr);
    frameAt(50.1f);
    frameAt(50.2f);
    EXPECT_EQ(log(), "x:start z:start v:start");
    EXPECT_GT(opacity("v"), 0.0f);
    const float before = opacity("v");
    frameAt(50.6f);
    EXPECT_GT(opacity("v"), before);
    frameAt(52.0f);
    EXPECT_EQ(log(), "x:start z:start v:start v:end x:end z:end");
    // y, out of the tree, stopped when it left and is stepped no more; the ended clips leave nothing marked.
    frameAt(52.1f);
    changeBody(*w);
    EXPECT_EQ(frameAt(52.2f), 0u);
}

TEST_F(AnimationStepTest, MarkMadeMidStepOnAnEarlierSubtreeIsSteppedNextFrame) {
    setClock(55.0f);
    H5Document* doc = load(page("", {}, ""));
    ASSERT_NE(doc, nullptr);
    ObjectPtr<H5Element> body = doc->getBody();
    ObjectPtr<HookBox> hook(new HookBox(doc));
    body->getChild(12)->appendChild(hook.get());
    for (float t : {55.1f, 55.2f})
        frameAt(t);
    changeBody(*w);
    EXPECT_EQ(frameAt(55.3f), 0u);
    // Stepped after the earlier section, the hook gives one of its rows a layout node to set up; the hook's own
    // path has nothing left.
    ObjectPtr<H5Element> row = body->getChild(3)->getChild(10);
    hook->hook = [&row] { row->setDirty(element_dirty_layout_node); };
    hook->needStep();
    changeBody(*w);
    EXPECT_EQ(frameAt(55.4f), 3u);
    EXPECT_TRUE(row->isDirty(element_dirty_layout_node));
    EXPECT_TRUE(body->hasFlag(H5Element::kFlagNeedStep));
    EXPECT_FALSE(hook->hasFlag(H5Element::kFlagNeedStep));
    changeBody(*w);
    EXPECT_EQ(frameAt(55.5f), 3u);
    EXPECT_FALSE(row->isDirty(element_dirty_layout_node));
    changeBody(*w);
    EXPECT_EQ(frameAt(55.6f), 0u);
}

TEST_F(AnimationStepTest, ScrollPhysicsGoOnWithoutTheAnimationStep) {
    setClock(60.0f);
    H5Document* doc =
        load(page("#sc { width: 100px; height: 100px; overflow: scroll } #in { width: 100px; height: 3000px }",
                  {{3, "<div id=\"sc\"><div id=\"in\"></div></div>"}}, ""));
    ASSERT_NE(doc, nullptr);
    ObjectPtr<H5Element> sc = doc->getElementById("sc").lock();
    ASSERT_TRUE(sc);
    H5Scroll* scroll = static_cast<H5ElementTag*>(sc.get())->getScroll();
    ASSERT_NE(scroll, nullptr);
    constexpr float kFrame = 1.0f / 60.0f;
    scroll->dragStart(50, 80);
    scroll->drag(kFrame, 50, 60, -20.0f, 0.0f, false);
    scroll->drag(kFrame, 50, 40, -20.0f, 0.0f, true);
    ASSERT_TRUE(scroll->hasFlag(H5Scroll::kFling));
    const uint64_t visits = H5ElementTag::stepVisits();
    float last = scroll->scrollY();
    sc->needUpdate(true);
    // The fling asks for its own frames.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(doc->update(kFrame)) << i;
        EXPECT_GT(scroll->scrollY(), last) << i;
        last = scroll->scrollY();
    }
    EXPECT_EQ(H5ElementTag::stepVisits(), visits);
}

TEST_F(AnimationStepTest, FirstStylesStartNoTransitionAndALaterChangeDoes) {
    // An element of the page and one made by the load script, each declaring an opacity and a colour transition.
    const char* kStyle = ".t { width: 10px; height: 10px; opacity: 0.5; color: #ff0000; transition-name: opacity color;"
                         " transition-duration: 0.2s 0.2s }";
    const char* kLog = "var log = [];"
                       "function listen(e) {"
                       " ['transitionrun', 'transitionstart', 'transitionend'].forEach(function(type) {"
                       "  e.addEventListener(type, function(ev) { log.push(type + ':' + ev.name); }); });"
                       " return e; }";
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> extra;
        std::string script;
    };
    const Case kCases[] = {
        {"markup", {{3, "<div id=\"e\" class=\"t\"></div>"}}, "listen(document.getElementById('e'));"},
        {"script",
         {},
         "var e = listen(document.createElement('div')); e.id = 'e'; e.className = 't';"
         " document.body.children[3].appendChild(e);"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        setClock(70.0f);
        H5Document* doc = load(page(kStyle, c.extra, std::string(kLog) + c.script));
        ASSERT_NE(doc, nullptr);
        for (float t : {70.1f, 70.3f, 70.6f, 71.0f})
            frameAt(t);
        EXPECT_EQ(log(), "");
        EXPECT_FLOAT_EQ(opacity("e"), 0.5f);
        // A change after the first style runs the transitions of both names (the colour's value stays).
        eval(*w, "document.getElementById('e').style.opacity = '1'");
        frameAt(72.0f);
        frameAt(72.1f);
        EXPECT_GT(opacity("e"), 0.5f);
        EXPECT_LT(opacity("e"), 1.0f);
        for (float t : {72.3f, 72.4f, 72.5f})
            frameAt(t);
        EXPECT_EQ(log(), "transitionstart:opacity transitionstart:color transitionend:opacity transitionend:color");
        EXPECT_FLOAT_EQ(opacity("e"), 1.0f);
    }
}

} // namespace
