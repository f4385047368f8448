// Typing into the editable elements as a user does: characters typed one by one through the host's input method
// into an input and into a text area, each keystroke followed by a frame (update and layout) and a paint, and one
// paste of a large clipboard text into each, followed by a frame and a paint. One iteration is the whole run, timed
// in the view thread's CPU time; the element is made afresh outside the timing (libbenchmark-dev).
#include <benchmark/benchmark.h>

#include <string>

#include "../common/EngineBenchSetUp.h"
#include "../common/FieldView.h"
#include "IHostWindow.h"
#include "common/private/UString.h"
#include "core/html/elements/H5ElementInput.h"
#include "core/html/elements/H5ElementTextArea.h"

using namespace tovri;

namespace {

struct ClipboardHost : IHostWindow {
    std::string clipboard;
    const char* getClipboardText() override { return clipboard.c_str(); }
    void setClipboardText(const char* text) override { clipboard = text ? text : ""; }
};

// One element of type E, 400 px wide, in a view of 800 by 600; the host (a base, so it outlives the view) keeps
// the clipboard.
template <typename E> struct Field : ClipboardHost, benchpaint::FieldView<E> {
    Field()
        : benchpaint::FieldView<E>("width:400px;height:300px;overflow:scroll;padding:0 5px;border:1px solid #767676",
                                   this) {}
};

// Letters and spaces; with lineLength > 0 a "\n" ends every line of that many bytes.
std::string clipboardText(size_t bytes, size_t lineLength) {
    std::string text;
    text.reserve(bytes);
    for (size_t i = 0; text.size() < bytes; ++i) {
        if (lineLength && (i + 1) % (lineLength + 1) == 0)
            text += '\n';
        else
            text += i % 7 == 6 ? ' ' : char('a' + i % 26);
    }
    return text;
}

template <typename E> void typeOneByOne(benchmark::State& state) {
    setUpEngineBench();
    const int count = int(state.range(0));
    const stringT one("x");
    long measured = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            Field<E> f;
            state.ResumeTiming();
            for (int i = 0; i < count; ++i) {
                f.field->onTextInsert(one, false);
                f.frame();
                f.paint();
            }
            state.PauseTiming();
            measured = f.draw.measured;
            if (bxutil::Utf8ToUtf32(f.field->getValue().c_str()).length() != size_t(count))
                state.SkipWithError("the typed text did not arrive");
        }
        state.ResumeTiming();
    }
    state.counters["measures"] = double(measured);
}

template <typename E> void pasteOnce(benchmark::State& state) {
    setUpEngineBench();
    const std::string text = clipboardText(size_t(state.range(0)), size_t(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        {
            Field<E> f;
            f.clipboard = text;
            state.ResumeTiming();
            f.field->paste();
            f.frame();
            f.paint();
            state.PauseTiming();
            if (f.field->getValue().size() < text.size() / 2)
                state.SkipWithError("the pasted text did not arrive");
        }
        state.ResumeTiming();
    }
}

void BM_TypeInput(benchmark::State& state) {
    typeOneByOne<H5ElementInput>(state);
}
void BM_TypeTextArea(benchmark::State& state) {
    typeOneByOne<H5ElementTextArea>(state);
}
void BM_PasteInput(benchmark::State& state) {
    pasteOnce<H5ElementInput>(state);
}
void BM_PasteTextArea(benchmark::State& state) {
    pasteOnce<H5ElementTextArea>(state);
}

// TYPED and PASTED (bytes) choose the sizes: the old code needs smaller ones.
std::vector<int64_t> sizes(const char* name, std::vector<int64_t> fallback) {
    const char* env = getenv(name);
    if (!env || !*env)
        return fallback;
    std::vector<int64_t> out;
    for (const char* p = env; *p;) {
        char* end = nullptr;
        out.push_back(strtoll(p, &end, 10));
        p = *end ? end + 1 : end;
    }
    return out;
}

void registerAll() {
    for (int64_t n : sizes("TYPED", {1000, 10000})) {
        benchmark::RegisterBenchmark("BM_TypeInput", BM_TypeInput)
            ->Arg(n)
            ->ArgName("chars")
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_TypeTextArea", BM_TypeTextArea)
            ->Arg(n)
            ->ArgName("chars")
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    for (int64_t n : sizes("PASTED", {16384, 65536, 1048576})) {
        benchmark::RegisterBenchmark("BM_PasteInput", BM_PasteInput)
            ->Args({n, 0})
            ->ArgNames({"bytes", "line"})
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        for (int64_t line : {0, 80})
            benchmark::RegisterBenchmark("BM_PasteTextArea", BM_PasteTextArea)
                ->Args({n, line})
                ->ArgNames({"bytes", "line"})
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
