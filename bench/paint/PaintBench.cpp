// One frame's paint of box trees into a drawing interface that only counts its calls: a typical page of 300
// elements that all show, a 10,000-element page of which one screenful shows (culled by bounding box, and the same
// tree with culling off), and the update of an unchanged 10,000-element frame (libbenchmark-dev).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../../tests/support/DocumentFrame.h"
#include "../common/CountingDraw.h"
#include "../common/EngineBenchSetUp.h"
#include "common/private/BxUtil.h"
#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5ElementText.h"
#include "core/html/window/H5Window.h"

using namespace tovri;

namespace {

using benchpaint::CountingDraw;

// Builds a document of card rows once, then times single steps on it, either a paint or an update,
// with a drawing interface that counts its calls. The constructor makes the window, the document,
// the root and the cards in that order, because elements are created with the document, and runs
// two frames before any timing starts. The benchmarks set up the engine first, build their Page
// outside the timed loop and report its element count beside a counter of their own.
class Page {
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;

    // rows cards of (card, title, title text, line, line text), 20 px tall each.
    explicit Page(int rows) {
        // The library may call a benchmark function several times to settle its iteration count,
        // so one process can build several pages; the static counter gives their windows different
        // ids, from 9001 on.
        static int sId = 9000;
        hf_setMainThreadID();
        window = new H5Window(++sId);
        window->initWindow(kWidth, kHeight, &draw, nullptr);
        doc = new H5Document(window.get());
        doc->setSize(kWidth, kHeight);
        root = box(nullptr, "width:800px;height:600px;visibility:visible;background-color:white");
        doc->setRoot(root.get());
        for (int i = 0; i < rows; ++i) {
            // Shrinking is off because 2,000 cards of 20 px need 40,000 px and would otherwise be
            // squeezed into the root's 600 px.
            ObjectPtr<H5ElementTag> card =
                box(root.get(), "height:20px;flex-shrink:0;flex-direction:row;background-color:#eef;"
                                "border:1px solid #99a;border-radius:4px");
            ObjectPtr<H5ElementTag> title = box(card.get(), "width:200px;color:#223;font-weight:bold");
            text(title.get(), "Item title");
            ObjectPtr<H5ElementTag> line = box(card.get(), "flex-grow:1;color:#556");
            char buf[64];
            snprintf(buf, sizeof buf, "Line of text number %d", i);
            text(line.get(), buf);
        }
        frame();
        frame();
    }
    // Lets go in the reverse order of building. The window was given the address of draw, which is
    // declared first and so is destroyed after the other members.
    ~Page() {
        keep.clear();
        root = nullptr;
        doc = nullptr;
        window = nullptr;
    }

    bool frame() { return docframe::runFrame(root.get(), kWidth, kHeight); }
    void paint(bool all) {
        H5Element::ElementPaintArg arg;
        arg.area = position{0.0f, 0.0f, float(kWidth), float(kHeight)};
        arg.paintAll = all;
        arg.inheritedVisibility = root->getVisibility(false);
        root->paint(&arg);
    }
    int elements() const { return int(keep.size()) + 1; }

    CountingDraw draw;
    ObjectPtr<H5Window> window;
    ObjectPtr<H5Document> doc;
    ObjectPtr<H5ElementTag> root;

private:
    ObjectPtr<H5ElementTag> box(H5ElementTag* parent, const char* style) {
        ObjectPtr<H5ElementTag> e(new H5ElementTag(doc.get(), "div"));
        e->getInlineStyle().parse(style, nullptr);
        if (parent)
            parent->appendChild(e.get());
        // The style text went straight into the inline style, so both style groups are marked here
        // for the next frame to pick up.
        e->setDirty(element_dirty_layout_styles | element_dirty_render_styles);
        keep.push_back(e.get());
        return e;
    }
    void text(H5ElementTag* parent, const char* t) {
        ObjectPtr<H5ElementText> e(new H5ElementText(t, doc.get()));
        parent->appendChild(e.get());
        keep.push_back(e.get());
    }
    std::vector<ObjectPtr<H5Element>> keep;
};

void BM_PaintTypicalPage(benchmark::State& state) {
    setUpEngineBench();
    Page page(60);
    for (auto _ : state)
        page.paint(false);
    state.counters["elements"] = page.elements();
    state.counters["calls/frame"] = double(page.draw.calls) / double(state.iterations());
}
BENCHMARK(BM_PaintTypicalPage)->Unit(benchmark::kMicrosecond);

void BM_PaintLargePageOneScreenVisible(benchmark::State& state) {
    setUpEngineBench();
    Page page(2000);
    // Argument 0 culls against the 800 by 600 area and 1 paints the whole tree; the page is the
    // same, so the two results differ by the culling.
    const bool all = state.range(0) != 0;
    for (auto _ : state)
        page.paint(all);
    state.counters["elements"] = page.elements();
    state.counters["calls/frame"] = double(page.draw.calls) / double(state.iterations());
}
BENCHMARK(BM_PaintLargePageOneScreenVisible)->Arg(0)->Arg(1)->ArgName("paintAll")->Unit(benchmark::kMicrosecond);

void BM_UnchangedFrameUpdate(benchmark::State& state) {
    setUpEngineBench();
    Page page(2000);
    long changed = 0;
    // Counts the updates that return true, summed over the whole run and not per frame; 0 means
    // that no update reported a change.
    for (auto _ : state)
        changed += page.root->update(0.016f) ? 1 : 0;
    state.counters["elements"] = page.elements();
    state.counters["changed"] = double(changed);
}
BENCHMARK(BM_UnchangedFrameUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
