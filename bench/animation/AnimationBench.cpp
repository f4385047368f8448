// The timing-function solver per call beside a Newton-and-bisection solver of the same curves to the same accuracy,
// and the building of an element's animation list from its declared longhands. run.sh runs each benchmark in its own
// process, interleaved, and prints medians.

#include "core/helper/NameString.h"
#include "core/html/animation/H5CssAnimation.h"
#include "core/html/animation/H5CssAnimationComponent.h"
#include "core/html/animation/H5CssStyleController.h"
#include "core/html/css/H5NameConstants.h"
#include "core/html/css/H5Style.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "../common/MallocCount.h"

namespace {

using tovri::stringT;

const char* const kCurves[] = {"ease", "ease-in-out", "cubic-bezier(0.68, -0.55, 0.27, 1.55)",
                               "cubic-bezier(0.1, 0.7, 1.0, 0.1)"};
constexpr int kCurveCount = 4;
constexpr int kXs = 1024;

// Frame-like inputs: progress values spread over [0, 1].
std::vector<float> xs() {
    std::vector<float> out(kXs);
    for (int i = 0; i < kXs; ++i)
        out[i] = (float)((i * 617) % kXs) / (float)(kXs - 1);
    return out;
}

// The usual solver of the peer kind: Newton steps on x(t) from t = x, then bisection when the slope is too flat; in
// double, to |x(t) - x| below 1e-7, so both sides answer within the same tolerance.
struct PeerBezier {
    double ax, bx, cx, ay, by, cy;
    PeerBezier(double x1, double y1, double x2, double y2) {
        cx = 3.0 * x1, bx = 3.0 * (x2 - x1) - cx, ax = 1.0 - cx - bx;
        cy = 3.0 * y1, by = 3.0 * (y2 - y1) - cy, ay = 1.0 - cy - by;
    }
    double sampleX(double t) const { return ((ax * t + bx) * t + cx) * t; }
    double sampleY(double t) const { return ((ay * t + by) * t + cy) * t; }
    double slopeX(double t) const { return (3.0 * ax * t + 2.0 * bx) * t + cx; }
    double solveT(double x) const {
        if (!(x > 0.0))
            return 0.0;
        if (x >= 1.0)
            return 1.0;
        double t = x;
        for (int i = 0; i < 8; ++i) {
            double r = sampleX(t) - x;
            if (std::fabs(r) < 1e-7)
                return t;
            double d = slopeX(t);
            if (std::fabs(d) < 1e-6)
                break;
            t -= r / d;
        }
        double lo = 0.0, hi = 1.0;
        t = x;
        while (lo < hi) {
            double v = sampleX(t);
            if (std::fabs(v - x) < 1e-7)
                return t;
            (x > v ? lo : hi) = t;
            t = 0.5 * (lo + hi);
            if (hi - lo < 1e-12)
                break;
        }
        return t;
    }
    float yAt(float x) const { return (float)sampleY(solveT(x)); }
};

void BM_GetYByX_Engine(benchmark::State& state) {
    tovri::H5CssAnimationTimeingFunction fns[kCurveCount];
    for (int i = 0; i < kCurveCount; ++i)
        tovri::H5CssAnimationTimeingFunction::create(fns[i], stringT(kCurves[i]));
    const std::vector<float> x = xs();
    size_t i = 0;
    long before = tMallocs;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fns[i & 3].getYByX(x[i & (kXs - 1)]));
        ++i;
    }
    state.counters["allocs"] = (double)(tMallocs - before);
}

void BM_GetYByX_Peer(benchmark::State& state) {
    std::vector<PeerBezier> fns;
    for (int i = 0; i < kCurveCount; ++i) {
        tovri::H5CssAnimationTimeingFunction f;
        tovri::H5CssAnimationTimeingFunction::create(f, stringT(kCurves[i]));
        fns.emplace_back(f.x1, f.y1, f.x2, f.y2);
    }
    const std::vector<float> x = xs();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fns[i & 3].yAt(x[i & (kXs - 1)]));
        ++i;
    }
}

// One frame of a clip with eight animated properties on one key-frame segment: eight calls with the same progress.
void BM_ClipFrame_Engine(benchmark::State& state) {
    tovri::H5CssAnimationTimeingFunction fn;
    tovri::H5CssAnimationTimeingFunction::create(fn, stringT("ease"));
    const std::vector<float> x = xs();
    size_t i = 0;
    for (auto _ : state) {
        const float alpha = x[i++ & (kXs - 1)];
        for (int track = 0; track < 8; ++track)
            benchmark::DoNotOptimize(fn.getYByX(alpha));
    }
}

void BM_ClipFrame_Peer(benchmark::State& state) {
    const PeerBezier fn(0.25, 0.1, 0.25, 1.0);
    const std::vector<float> x = xs();
    size_t i = 0;
    for (auto _ : state) {
        const float alpha = x[i++ & (kXs - 1)];
        for (int track = 0; track < 8; ++track)
            benchmark::DoNotOptimize(fn.yAt(alpha));
    }
}

// What an element's style code does when its animation names change: read the eight longhands with their fallbacks
// and build the list (here two animations from the "animation" shorthand).
void BM_CreateAnimationArray(benchmark::State& state) {
    tovri::NameString::init();
    tovri::H5Style style;
    style.parse("animation: spin 2s cubic-bezier(0.1, 0.7, 1.0, 0.1) infinite alternate, fade 500ms 1s ease-in both",
                nullptr);
    auto text = [&](const tovri::NameString& name, const char* fallback) {
        const char* v = style.getValue(name);
        return stringT(v ? v : fallback);
    };
    tovri::H5CssAnimationArray list;
    long before = tMallocs;
    for (auto _ : state) {
        tovri::H5CssAnimationArray::create(
            list, text(tovri::NSAnimationName, ""), text(tovri::NSAnimationDuration, "0"),
            text(tovri::NSAnimationTimingFunction, "ease"), text(tovri::NSAnimationIterationCount, "1"),
            text(tovri::NSAnimationDelay, "0"), text(tovri::NSAnimationDirection, "normal"),
            text(tovri::NSAnimationPlayState, "running"), text(tovri::NSAnimationFillMode, "none"));
        benchmark::DoNotOptimize(list.getAnimationCount());
    }
    state.counters["allocs/call"] = benchmark::Counter((double)(tMallocs - before), benchmark::Counter::kAvgIterations);
}

// An element of the stepping benchmarks: its style is a value record; events and marks are counted.
class BenchElement : public tovri::IH5AnimatedElement {
public:
    tovri::H5CssAnimatableSnapshot style;
    const tovri::H5CssStyleController* registry;
    tovri::H5CssAnimationComponent animations;
    long events = 0;

    explicit BenchElement(const tovri::H5CssStyleController* r) : registry(r) {}
    tovri::IH5AnimatableStyle& animatableStyle() override { return style; }
    const tovri::H5CssStyleController* getStyleController() const override { return registry; }
    tovri::H5Element* getAnimatedNode() override { return nullptr; }
    void matrixDirty(bool) override {}
    void markParentDirty(uint32_t) override {}
    bool onAnimationstart(const char*) override { return ++events, true; }
    bool onAnimationiteration(const char*) override { return ++events, true; }
    bool onAnimationend(const char*) override { return ++events, true; }
    bool onTransitionstart(const char*) override { return ++events, true; }
    bool onTransitionend(const char*) override { return ++events, true; }
    bool hasTransitionMark() const override { return true; }
    size_t animatedChildCount() const override { return 0; }
    tovri::IH5AnimatedElement* animatedChild(size_t) override { return nullptr; }
    void parseTransition(const tovri::IH5AnimatableStyle& from, const tovri::IH5AnimatableStyle& to) override {
        static const stringT names("width"), durations("300ms"), timing("ease-out"), delays("0s");
        animations.setTransitions(names, durations, timing, delays, *this, from, to);
    }
};

double gBenchNow = 0.0;
float benchEngineTime() {
    return (float)gBenchNow;
}
double benchFrameTime() {
    return gBenchNow;
}

// 1,000 elements, each running one infinite keyframe animation of transform and opacity: the cost of one frame of
// stepping them (clip state, both tracks' values, the writes), with the clock moving 1/60 s per frame.
void BM_StepTransformOpacity1000(benchmark::State& state) {
    tovri::NameString::init();
    tovri::H5CssAnimationClock::engineTime = &benchEngineTime;
    tovri::H5CssAnimationClock::frameTime = &benchFrameTime;
    gBenchNow = 0.0;
    tovri::H5CssStyleController registry;
    tovri::H5CssKeyFrameRules rules;
    tovri::H5CssAnamationClipSelector rule;
    tovri::H5CssAnamationClipSelector::create(
        rule,
        stringT("spin { from { transform: rotate(0deg) scale(1); opacity: 0 } to { transform: rotate(360deg) scale(2); opacity: 1 } }"),
        nullptr);
    rules[rule.getName()] = rule;
    std::vector<std::unique_ptr<BenchElement>> elements;
    const tovri::H5CssAnimationComponent::AnimationTexts texts{"spin", "2s",        "ease-in-out", "infinite",
                                                               "0s",   "alternate", "running",     "none"};
    for (int i = 0; i < 1000; ++i) {
        elements.push_back(std::make_unique<BenchElement>(&registry));
        tovri::H5CssAnimatableSnapshot base(elements.back()->style);
        elements.back()->animations.setAnimations(texts, rules, *elements.back(), base, base);
        gBenchNow += 0.001; // staggered starts
    }
    long before = tMallocs;
    long changed = 0;
    for (auto _ : state) {
        gBenchNow += 1.0 / 60.0;
        for (auto& e : elements)
            changed += e->animations.step(gBenchNow, *e);
    }
    state.counters["allocs/frame"] =
        benchmark::Counter((double)(tMallocs - before), benchmark::Counter::kAvgIterations);
    state.counters["changed/frame"] = benchmark::Counter((double)changed, benchmark::Counter::kAvgIterations);
    tovri::H5CssAnimationClock::reset();
}

// 1,000 elements whose width changes in one frame: each change inside a transition scope starts a 300 ms width
// transition (the scope saves the style, the list is rebuilt from the "transition-*" texts); then one frame steps
// them all.
void BM_StartWidthTransitions1000(benchmark::State& state) {
    tovri::NameString::init();
    tovri::H5CssAnimationClock::engineTime = &benchEngineTime;
    tovri::H5CssAnimationClock::frameTime = &benchFrameTime;
    tovri::H5CssStyleController registry;
    std::vector<std::unique_ptr<BenchElement>> elements;
    for (int i = 0; i < 1000; ++i)
        elements.push_back(std::make_unique<BenchElement>(&registry));
    float width = 10.0f;
    long before = tMallocs;
    for (auto _ : state) {
        width += 1.0f;
        for (auto& e : elements) {
            tovri::TransitionScope scope(e.get());
            e->style.lengths[0] = tovri::H5CssLength(width, tovri::H5CssLength::kUnitPx);
        }
        gBenchNow += 1.0 / 60.0;
        for (auto& e : elements)
            e->animations.step(gBenchNow, *e);
    }
    state.counters["allocs/frame"] =
        benchmark::Counter((double)(tMallocs - before), benchmark::Counter::kAvgIterations);
    tovri::H5CssAnimationClock::reset();
}

} // namespace

BENCHMARK(BM_StepTransformOpacity1000);
BENCHMARK(BM_StartWidthTransitions1000);
BENCHMARK(BM_GetYByX_Engine);
BENCHMARK(BM_GetYByX_Peer);
BENCHMARK(BM_ClipFrame_Engine);
BENCHMARK(BM_ClipFrame_Peer);
BENCHMARK(BM_CreateAnimationArray);
BENCHMARK_MAIN();
