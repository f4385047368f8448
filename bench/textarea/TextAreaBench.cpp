// Typing into a large text area: one character at the end of a text area of 100, 1,000 and 10,000 lines, each
// keystroke with its edit, the re-wrap of the edited line, the value string, the events, a frame (update and
// layout) and a paint into a drawing interface that counts its calls; beside it, re-wrapping every line of the
// 10,000-line text, which is what a keystroke would cost if it re-wrapped unchanged lines (libbenchmark-dev).
#include <benchmark/benchmark.h>

#include <string>

#include "../../tests/support/DocumentFrame.h"
#include "../common/CountingDraw.h"
#include "../common/EngineBenchSetUp.h"
#include "common/private/UString.h"
#include "core/html/dom/H5Document.h"
#include "core/html/elements/H5ElementTextArea.h"
#include "core/html/window/H5Window.h"

using namespace tovri;

namespace {

// 8 px per code point; counts the measurements, so that a run shows how many code points a keystroke measured.
struct MeasuringDraw : benchpaint::CountingDraw {
    long measured = 0;
    float textWidth(const char* utf8, unsigned int*) override {
        ++measured;
        return 8.0f * float(bxutil::Utf8ToUtf32(utf8).length());
    }
};

class Area {
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;

    // lines of 60 code points in a 400 px wide text area (two rows each).
    explicit Area(int lines) {
        static int sId = 7600;
        window = new H5Window(++sId);
        window->initWindow(kWidth, kHeight, &draw, nullptr);
        doc = new H5Document(window.get());
        doc->setSize(kWidth, kHeight);
        root = new H5ElementTag(doc.get(), "div");
        root->getInlineStyle().parse("width:800px;height:600px;visibility:visible", nullptr);
        root->setDirty(element_dirty_layout_styles | element_dirty_render_styles);
        doc->setRoot(root.get());
        area = new H5ElementTextArea(doc.get());
        area->getInlineStyle().parse("width:400px;height:500px;overflow:scroll;padding:0 5px;border:1px solid #767676",
                                     nullptr);
        area->setDirty(element_dirty_layout_styles | element_dirty_render_styles);
        root->appendChild(area.get());
        frame();
        std::string text;
        for (int i = 0; i < lines; ++i) {
            if (i)
                text += '\n';
            text += std::string(60 - std::to_string(i).size(), 'a') + std::to_string(i);
        }
        area->setValue(stringT(text.c_str()));
        area->onTextInsert(stringT(""), false);
        frame();
    }
    ~Area() {
        area = nullptr;
        root = nullptr;
        doc = nullptr;
        window = nullptr;
    }
    void frame() { docframe::runFrame(root.get(), kWidth, kHeight); }
    void paint() {
        H5Element::ElementPaintArg arg;
        arg.area = position{0.0f, 0.0f, float(kWidth), float(kHeight)};
        arg.inheritedVisibility = root->getVisibility(false);
        root->paint(&arg);
    }

    MeasuringDraw draw;
    ObjectPtr<H5Window> window;
    ObjectPtr<H5Document> doc;
    ObjectPtr<H5ElementTag> root;
    ObjectPtr<H5ElementTextArea> area;
};

// One keystroke: a character at the end of the text (every 50th an Enter, so that the last line stays short).
void BM_TypeAtTheEnd(benchmark::State& state) {
    setUpEngineBench();
    Area a(int(state.range(0)));
    const stringT one("x");
    int typed = 0;
    long measuredBefore = a.draw.measured;
    long callsBefore = a.draw.calls;
    for (auto _ : state) {
        if (++typed % 50 == 0) {
            KeyboardEvent enter(a.area.get(), "keydown", 13, 0);
            a.area->onKey(enter);
        } else {
            a.area->onTextInsert(one, false);
        }
        a.frame();
        a.paint();
    }
    state.counters["lines"] = double(a.area->getBlocks().size());
    state.counters["measures/key"] = double(a.draw.measured - measuredBefore) / double(state.iterations());
    state.counters["draws/key"] = double(a.draw.calls - callsBefore) / double(state.iterations());
}
BENCHMARK(BM_TypeAtTheEnd)->Arg(100)->Arg(1000)->Arg(10000)->ArgName("lines")->Unit(benchmark::kMicrosecond);

// The cost of re-wrapping every line once: what a keystroke would add if it re-wrapped unchanged lines.
void BM_RewrapEveryLine(benchmark::State& state) {
    setUpEngineBench();
    Area a(int(state.range(0)));
    const int lines = int(a.area->getBlocks().size());
    for (auto _ : state)
        for (int i = 0; i < lines; ++i)
            a.area->updateBlockInfo(i);
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_RewrapEveryLine)->Arg(10000)->ArgName("lines")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
