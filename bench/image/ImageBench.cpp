// Per-frame costs of animated images in the engine: one GIF frame step (decode the next frame and hand it to the
// drawing interface), and one Lottie element frame (clock step, render at 512 × 512, straight alpha, upload).
// The Lottie benchmark shares its name and document with rlottie's own renderSync in RlottieBench.cpp.
#include <benchmark/benchmark.h>

#include "../../tests/support/ImageFixtures.h"
#include "BenchLottie.h"

#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/media/H5ElementLottie.h"
#include "core/html/style/ImageHandler.h"
#include "core/html/window/H5Window.h"
#include "core/html/window/H5WindowParts.h"

using namespace tovri;

namespace {

// A drawing interface that takes uploads and touches their last byte, as a host copying them would read them.
struct NullDraw : IHostDraw {
    unsigned int handles[8] = {};
    unsigned next = 0;
    volatile unsigned char sink = 0;
    unsigned int* createImage(const char*) override { return &handles[next++ % 8]; }
    bool initImageByRawData(unsigned int*, int, int, int, EPixelFormat, const unsigned char* b,
                            unsigned long n) override {
        sink = b[n - 1];
        return true;
    }
    void updateImageByRawData(unsigned int*, EPixelFormat, const unsigned char* b, unsigned long n) override {
        sink = b[n - 1];
    }
};

struct World {
    NullDraw draw;
    ObjectPtr<H5Window> window;
    ObjectPtr<H5Document> doc;
    World() {
        hf_setMainThreadID();
        NameString::init();
        window = new H5Window(9);
        window->initWindow(512, 512, &draw, nullptr);
        doc = new H5Document(window.get());
    }
};

World& world() {
    static World w;
    return w;
}

ObjectPtr<DataStream> stream(const void* bytes, size_t n) {
    ObjectPtr<DataStream> s(new DataStream());
    s->setData(bytes, unsigned(n), false);
    return s;
}

// A 256 × 256 GIF of 16 frames without delay: every tick decodes and uploads one frame.
void BM_GifFrameStep(benchmark::State& state) {
    World& w = world();
    std::vector<std::pair<uint8_t, unsigned>> frames;
    for (int i = 0; i < 16; ++i)
        frames.emplace_back(uint8_t(i % 4), 0u);
    const imagefixtures::Bytes gif = imagefixtures::makeGif(256, 256, frames);
    ObjectPtr<ImageHandler> h(new ImageHandler(WeakPtr<H5Window>(w.window.get()), "bench.gif"));
    if (!h->load(stream(gif.data(), gif.size()))) {
        state.SkipWithError("gif refused");
        return;
    }
    IWindowTickable* tickable = dynamic_cast<IWindowTickable*>(h->getAnimator());
    for (auto _ : state)
        tickable->tick(0.016f);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GifFrameStep);

class BenchLottieElement : public H5ElementLottie {
public:
    explicit BenchLottieElement(H5Document* doc) : H5ElementLottie(doc) {}
    void show(const ObjectPtr<ImageHandler>& h) { mImage = h; }
};

// One frame of the element at 512 × 512: the clock moves one frame (60 fps), the frame is rendered, its alpha made
// straight and uploaded, as update and paint do.
void BM_LottieFrame512(benchmark::State& state) {
    World& w = world();
    const std::string json = benchlottie::document();
    ObjectPtr<ImageHandler> h(new ImageHandler(WeakPtr<H5Window>(w.window.get()), "bench.json"));
    if (!h->load(stream(json.data(), json.size()))) {
        state.SkipWithError("lottie refused");
        return;
    }
    ObjectPtr<BenchLottieElement> e(new BenchLottieElement(w.doc.get()));
    e->setAttr("style", "width:512px;height:512px");
    e->update(0.0f);
    e->show(h);
    e->onLoad();
    e->setLoop(true);
    e->play();
    const position rect{0, 0, 512, 512};
    for (auto _ : state) {
        e->update(1.0f / 60.0f);
        e->paintImage(nullptr, rect, matrix());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LottieFrame512);

} // namespace

BENCHMARK_MAIN();
