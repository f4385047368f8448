// Scrolling a list of 10,000 rows 20 px high in a 400 px scroll box: each frame one wheel step, the window's tick
// and a forced paint. The counter "draws/frame" is the drawing calls that reach the host per frame; with culling it
// stays near the 21 rows in view (plus the boxes around them and the scrollbar thumb). The still list runs the same
// frames without the wheel step: the difference is what scrolling costs (the layout pass shifting every row).
#include <benchmark/benchmark.h>

#include <string>

#include "common/private/BxUtil.h"
#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5Scroll.h"
#include "core/html/window/H5Window.h"

using namespace tovri;

namespace {

constexpr int kRows = 10000;
constexpr float kView = 400.0f;

struct CountingDraw : IHostDraw {
    uint64_t draws = 0;
    void queryCapability(Capability* out) override { *out = Capability(); }
    void fillBackgroundRect(unsigned int, const matrix&, const position&, const color&,
                            const BorderRadiuses&) override {
        ++draws;
    }
    void drawBackgroundImage(unsigned int, unsigned int*, const matrix&, const position&, const position&,
                             BackgroundRepeat, BackgroundAttachment, const ImageSlice&, const color&,
                             const BorderRadiuses&) override {
        ++draws;
    }
    void drawContentImage(unsigned int, unsigned int*, const matrix&, const position&, const position&,
                          BackgroundRepeat, BackgroundAttachment, const ImageSlice&, const color&,
                          const BorderRadiuses&) override {
        ++draws;
    }
};

H5ElementTag* gList = nullptr;

bool listBuilder(H5Document* doc, const ObjectPtr<DataStream>&, H5Window*, const char*) {
    ObjectPtr<H5Element> root = doc->createElement("html");
    ObjectPtr<H5Element> body = doc->createElement("body");
    doc->setRoot(root.get());
    root->appendChild(body.get());
    doc->setBody(body.get());
    body->setAttr("style", "width: 400px; height: 400px; margin: 0px");
    ObjectPtr<H5Element> list = doc->createElement("div");
    list->setAttr("style", "width: 400px; height: 400px; overflow: scroll; flex-direction: column");
    body->appendChild(list.get());
    for (int i = 0; i < kRows; ++i) {
        ObjectPtr<H5Element> row = doc->createElement("div");
        row->setAttr("style", "width: 400px; height: 20px; flex-shrink: 0; background-color: #336699");
        list->appendChild(row.get());
    }
    gList = static_cast<H5ElementTag*>(list.get());
    return true;
}

void runList(benchmark::State& state, bool scrolling) {
    hf_setMainThreadID();
    NameString::init();
    float now = 100.0f;
    bxutil::testhook::setTimeFromStart(now);
    CountingDraw draw;
    ObjectPtr<H5Window> w(new H5Window(4101));
    w->initWindow(uint32_t(kView), uint32_t(kView), &draw, nullptr);
    w->loadPageFromData("list", 4, "http://scroll.test/");
    // The list takes the place of the loaded page's tree.
    if (ObjectPtr<H5Document> doc = w->getDocument())
        listBuilder(doc.get(), nullptr, nullptr, nullptr);
    w->onWinSizeUpdate(uint32_t(kView), uint32_t(kView));
    for (int i = 0; i < 5; ++i) {
        now += 1.0f / 60.0f;
        bxutil::testhook::setTimeFromStart(now);
        w->tick();
        w->paint(1);
    }
    H5Scroll* scroll = gList ? gList->getScroll() : nullptr;
    float direction = -1.0f;
    uint64_t frames = 0;
    draw.draws = 0;
    for (auto _ : state) {
        if (scroll && scrolling) {
            if (scroll->scrollY() >= scroll->scrollMaxY() - kView - 1.0f)
                direction = 1.0f;
            else if (scroll->scrollY() <= 0.0f)
                direction = -1.0f;
            scroll->wheel(direction * 37.0f, 0.0f);
        }
        now += 1.0f / 60.0f;
        bxutil::testhook::setTimeFromStart(now);
        w->tick();
        w->paint(1);
        ++frames;
    }
    state.counters["draws/frame"] = benchmark::Counter(double(draw.draws) / double(frames ? frames : 1));
    state.counters["rows/view"] = benchmark::Counter(kView / 20.0f + 1.0f);
    state.counters["scrollY"] = benchmark::Counter(scroll ? scroll->scrollY() : -1.0);
    gList = nullptr;
    w = nullptr;
    bxutil::testhook::clearTimeFromStart();
}
void BM_ScrollList10000(benchmark::State& state) {
    runList(state, true);
}
void BM_StillList10000(benchmark::State& state) {
    runList(state, false);
}
BENCHMARK(BM_ScrollList10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StillList10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
