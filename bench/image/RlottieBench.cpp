// rlottie's own synchronous rendering of the document and size that the engine's Lottie element benchmark renders:
// the next frame of a looping 60 fps run into a reused 512 × 512 buffer per iteration.
#include <benchmark/benchmark.h>
#include <rlottie.h>

#include <memory>
#include <vector>

#include "BenchLottie.h"

namespace {

void BM_LottieFrame512(benchmark::State& state) {
    std::unique_ptr<rlottie::Animation> a = rlottie::Animation::loadFromData(benchlottie::document(), "bench", "", true);
    if (!a) {
        state.SkipWithError("lottie refused");
        return;
    }
    std::vector<uint32_t> buffer(512 * 512);
    const size_t frames = a->totalFrame();
    size_t frame = 0;
    for (auto _ : state) {
        frame = (frame + 1) % frames;
        a->renderSync(frame, rlottie::Surface(buffer.data(), 512, 512, 512 * 4), true);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LottieFrame512);

} // namespace

BENCHMARK_MAIN();
