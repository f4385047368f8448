#pragma once
// One fuzz input through the image and Lottie elements' decoding paths. The first byte picks the path: even
// bytes load the rest as a picture (stills, and an animated GIF stepped for eight ticks), odd bytes as a Lottie
// document that a Lottie element sizes, renders and seeks. The drawing interface checks every upload's length.
// The answer, asserted by the seed replay test: 0 for a refused input; for a picture 1 + width × height + 1000000
// × the frames uploaded after the first; for a Lottie document 2 + 1000 × its frame count + its rendered width.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <rlottie.h>

#include "bimg/bimg.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/media/H5ElementLottie.h"
#include "core/html/style/ImageHandler.h"
#include "core/html/window/H5Window.h"
#include "core/html/window/H5WindowParts.h"

namespace tovri::fuzz {

namespace elementimage {

// Keeps each image's size and counts uploads; an upload whose length is not width × height × 4 aborts.
struct CheckingDraw : IHostDraw {
    struct Image {
        int width = 0;
        int height = 0;
    };
    Image images[4096];
    unsigned next = 0;
    size_t uploads = 0;
    unsigned int* createImage(const char*) override { return reinterpret_cast<unsigned int*>(&images[next++ % 4096]); }
    bool initImageByRawData(unsigned int* image, int width, int height, int, EPixelFormat, const unsigned char* bytes,
                            unsigned long length) override {
        Image* i = reinterpret_cast<Image*>(image);
        if (width <= 0 || height <= 0 || length != (unsigned long)width * (unsigned long)height * 4ul || !bytes)
            abort();
        i->width = width;
        i->height = height;
        volatile unsigned char last = bytes[length - 1];
        (void)last;
        return true;
    }
    void updateImageByRawData(unsigned int* image, EPixelFormat, const unsigned char* bytes,
                              unsigned long length) override {
        Image* i = reinterpret_cast<Image*>(image);
        if (length != (unsigned long)i->width * (unsigned long)i->height * 4ul || !bytes)
            abort();
        volatile unsigned char last = bytes[length - 1];
        (void)last;
        ++uploads;
    }
};

// A Lottie element that shows a handler it is given.
class Lottie : public H5ElementLottie {
public:
    explicit Lottie(H5Document* doc) : H5ElementLottie(doc) {}
    void show(const ObjectPtr<ImageHandler>& handler) { mImage = handler; }
};

struct World {
    CheckingDraw draw;
    ObjectPtr<H5Window> window;
    ObjectPtr<H5Document> doc;
    World() {
        hf_setMainThreadID();
        // Small caps keep each input fast; sizes past them are refused like larger ones.
        bimg::setImageMaxPixels(1u << 20);
        // Every input is parsed afresh: rlottie would answer a cached model for the same key.
        rlottie::configureModelCacheSize(0);
        window = new H5Window(77);
        window->initWindow(64, 64, &draw, nullptr);
        doc = new H5Document(window.get());
    }
};

inline World& world() {
    static World w;
    return w;
}

} // namespace elementimage

inline size_t elementImageFuzzOne(const uint8_t* data, size_t size) {
    using namespace elementimage;
    if (size < 1)
        return 0;
    World& w = world();
    const bool lottie = data[0] & 1;
    ObjectPtr<DataStream> stream(new DataStream());
    stream->setData(data + 1, unsigned(size - 1), false);
    ObjectPtr<ImageHandler> handler(new ImageHandler(WeakPtr<H5Window>(w.window.get()), lottie ? "f.json" : "f.png"));
    if (!handler->load(stream))
        return 0;
    if (!lottie) {
        const size_t before = w.draw.uploads;
        if (IWindowTickable* gif = dynamic_cast<IWindowTickable*>(handler->getAnimator()))
            for (int i = 0; i < 8; ++i)
                gif->tick(0.05f);
        const tovri::size natural = handler->getNaturalSize();
        return 1 + size_t(natural.width) * size_t(natural.height) + 1000000 * (w.draw.uploads - before);
    }
    ObjectPtr<Lottie> element(new Lottie(w.doc.get()));
    element->show(handler);
    element->onLoad();
    const float count = element->getDuration(true);
    const int frames = count < 1e6f ? int(count) : 1000000;
    const int seeks[] = {0, frames / 2, frames - 1, -3, frames + 5};
    for (int at : seeks) {
        element->gotoAndStop(at, true);
        element->paintImage(nullptr, position{0, 0, 10, 10}, matrix());
    }
    element->setLoop(true);
    element->play();
    for (int i = 0; i < 3; ++i)
        element->update(0.4f);
    element->setProperty("fillcolor", "**", "#ff0000");
    element->setProperty("trscale", "**", "50,50");
    element->gotoAndStop(1, true);
    element->paintImage(nullptr, position{0, 0, 10, 10}, matrix());
    return 2 + 1000 * size_t(frames < 0 ? 0 : frames) + size_t(element->getFrameWidth());
}

} // namespace tovri::fuzz
