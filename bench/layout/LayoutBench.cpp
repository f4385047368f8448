// Per-frame cost of the layout-style pass and the flexbox kit in a 5,000-element page (libbenchmark-dev):
// - one element's width changes: its layout-style pass, its node style, the kit's relayout and the rectangles
//   handed back to every element;
// - 100 elements animate their transforms: the blended transform written into each record, the node styles
//   written again (unchanged, so the kit does nothing), the rectangles handed back and the 100 paint matrices;
// - for scale, a frame with nothing changed, one element's style pass alone, and a full layout from scratch.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/H5CssLayout.h"
#include "core/html/style/H5CssTransform.h"

using namespace tovri;

namespace {

// 50 rows of 99 cells under a column: 5,000 box elements with fixed sizes, margins, paddings and some growing cells.
struct Page {
    ObjectPtr<H5Document> doc;
    ObjectPtr<H5ElementTag> root;
    std::vector<ObjectPtr<H5ElementTag>> all;
    std::vector<H5ElementTag*> cells;

    Page() {
        hf_setMainThreadID();
        NameString::init();
        doc = new H5Document();
        root = make("width: 1200px; height: 900px; flex-direction: column");
        doc->setRoot(root.get());
        for (int r = 0; r < 50; ++r) {
            ObjectPtr<H5ElementTag> row = make("flex-direction: row; flex-wrap: wrap; padding: 2px");
            root->appendChild(row.get());
            for (int c = 0; c < 99; ++c) {
                char style[160];
                snprintf(style, sizeof(style), "width: %dpx; height: %dpx; margin: 1px; flex-grow: %d", 8 + c % 5,
                         6 + r % 4, c % 3 == 0 ? 1 : 0);
                ObjectPtr<H5ElementTag> cell = make(style);
                row->appendChild(cell.get());
                cells.push_back(cell.get());
            }
        }
        for (auto& e : all) {
            e->parseLayoutStyles(true);
            e->setupYogaStyle();
        }
        layoutFrame();
    }

    ObjectPtr<H5ElementTag> make(const char* style) {
        ObjectPtr<H5ElementTag> e(new H5ElementTag(doc.get(), "div"));
        e->getInlineStyle().parse(style, nullptr);
        all.push_back(e);
        return e;
    }

    // What the document does for layout each frame: the kit from the root (nothing when clean), then every element
    // takes its rectangle.
    void layoutFrame() {
        root->getLayout()->calculateLayout(1200, 900);
        for (auto& e : all)
            e->layout(0.0f);
    }
};

} // namespace

static void BM_RelayoutAfterOneWidthChange(benchmark::State& state) {
    Page page;
    int i = 0;
    char style[96];
    for (auto _ : state) {
        H5ElementTag* cell = page.cells[size_t(i * 7919) % page.cells.size()];
        snprintf(style, sizeof(style), "width: %dpx; height: 7px; margin: 1px", 5 + (i++ % 20));
        cell->getInlineStyle().clear();
        cell->getInlineStyle().parse(style, nullptr);
        cell->setDirty(element_dirty_layout_styles);
        cell->parseLayoutStyles(false);
        cell->setupYogaStyle();
        page.layoutFrame();
    }
    state.counters["elements"] = double(page.all.size());
}
BENCHMARK(BM_RelayoutAfterOneWidthChange)->Unit(benchmark::kMicrosecond);

static void BM_HundredAnimatedTransforms(benchmark::State& state) {
    Page page;
    std::vector<H5ElementTag*> animated;
    for (size_t k = 0; k < 100; ++k)
        animated.push_back(page.cells[k * 49]);
    H5CssTransform from, to;
    H5CssTransform::create(nullptr, from, "translate(0px, 0px) rotate(0deg) scale(1)");
    H5CssTransform::create(nullptr, to, "translate(40px, 10px) rotate(270deg) scale(1.5)");
    int frame = 0;
    float sink = 0.0f;
    for (auto _ : state) {
        const float t = float(frame++ % 60) / 60.0f;
        for (H5ElementTag* e : animated) {
            e->getComputedStyles().transform = H5CssTransform::interpolate(from, to, t);
            e->matrixDirty(false);
            e->setupYogaStyle();
        }
        page.layoutFrame();
        for (H5ElementTag* e : animated)
            sink += e->getGlobalMatrix().tx;
    }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_HundredAnimatedTransforms)->Unit(benchmark::kMicrosecond);

// The frame's fixed part: a clean kit pass (nothing to do) and the 5,000 rectangles handed back.
static void BM_UnchangedFrame(benchmark::State& state) {
    Page page;
    for (auto _ : state)
        page.layoutFrame();
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond);

// The changed element's layout-style pass and node style alone, without the kit.
static void BM_OneLayoutStylePass(benchmark::State& state) {
    Page page;
    H5ElementTag* cell = page.cells[777];
    cell->getInlineStyle().parse("width: 9px; height: 7px; margin: 1px", nullptr);
    for (auto _ : state) {
        cell->setDirty(element_dirty_layout_styles);
        cell->parseLayoutStyles(false);
        cell->setupYogaStyle();
    }
}
BENCHMARK(BM_OneLayoutStylePass)->Unit(benchmark::kMicrosecond);

static void BM_FullLayoutFromScratch(benchmark::State& state) {
    Page page;
    for (auto _ : state) {
        YGNodeMarkSubtreeDirty(page.root->getLayout()->getNode());
        page.layoutFrame();
    }
}
BENCHMARK(BM_FullLayoutFromScratch)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
