// Typing into a large text area: one character at the end of a text area of 100, 1,000 and 10,000 lines, each
// keystroke with its edit, the re-wrap of the edited line, the value string, the events, a frame (update and
// layout) and a paint into a drawing interface that counts its calls; beside it, re-wrapping every line of the
// 10,000-line text, which is what a keystroke would cost if it re-wrapped unchanged lines (libbenchmark-dev).
#include <benchmark/benchmark.h>

#include <string>

#include "../common/EngineBenchSetUp.h"
#include "../common/FieldView.h"
#include "common/private/UString.h"
#include "core/html/dom/H5Document.h"
#include "core/html/elements/H5ElementTextArea.h"
#include "core/html/window/H5Window.h"

using namespace tovri;

namespace {

// A text area of the given lines of 60 code points, 400 px wide (two rows each), in a view of 800 by 600.
class Area : public benchpaint::FieldView<H5ElementTextArea> {
public:
    explicit Area(int lines)
        : FieldView("width:400px;height:500px;overflow:scroll;padding:0 5px;border:1px solid #767676", nullptr),
          area(field) {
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

    ObjectPtr<H5ElementTextArea>& area;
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
