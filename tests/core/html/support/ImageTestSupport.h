#pragma once
// Pieces of the image, Lottie, slot and generated-content tests: a drawing interface that keeps the pixels it is
// given, and a window fixture that serves files from a temporary folder.
#include "H5WindowTestSupport.h"

#include "../../../support/Clocks.h"
#include "../../../support/ImageFixtures.h"

#include "bx/os.h"
#include "core/html/dom/H5Document.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>

namespace imagetest {

// One image as the drawing interface holds it.
struct HostImage {
    int width = 0;
    int height = 0;
    int inits = 0;
    int updates = 0;
    std::vector<unsigned char> pixels;
    bool deleted = false;
};

struct DrawnImage {
    unsigned layer = 0;
    unsigned int* image = nullptr;
    tovri::position dst;
    tovri::position src;
    tovri::color tint;
    int repeat = 0;
};

// A drawing interface that keeps each image's pixels and records content images, clips and slots.
struct ImageDraw : tovri::IHostDraw {
    std::deque<unsigned int> handles;
    std::map<unsigned int*, HostImage> images;
    std::vector<DrawnImage> drawn;
    std::vector<tovri::ClipRegion> clips;
    std::vector<std::string> calls;
    unsigned int slotHandle = 7;
    std::string refusedSlot = "refused";
    bool reportSizes = true;

    unsigned int* createImage(const char*) override {
        handles.push_back(unsigned(handles.size() + 1));
        unsigned int* h = &handles.back();
        images[h] = HostImage();
        return h;
    }
    bool initImageByRawData(unsigned int* image, int width, int height, int, tovri::EPixelFormat,
                            const unsigned char* bytes, unsigned long length) override {
        HostImage& i = images[image];
        i.width = width;
        i.height = height;
        ++i.inits;
        i.pixels.assign(bytes, bytes + length);
        return true;
    }
    void updateImageByRawData(unsigned int* image, tovri::EPixelFormat, const unsigned char* bytes,
                              unsigned long length) override {
        HostImage& i = images[image];
        ++i.updates;
        i.pixels.assign(bytes, bytes + length);
    }
    void getImageSize(unsigned int* image, tovri::size& out) override {
        auto it = images.find(image);
        if (reportSizes && it != images.end() && it->second.inits)
            out = tovri::size{float(it->second.width), float(it->second.height)};
    }
    bool delImage(unsigned int* image) override {
        images[image].deleted = true;
        return true;
    }
    void drawContentImage(unsigned int layer, unsigned int* image, const tovri::matrix&, const tovri::position& dst,
                          const tovri::position& src, tovri::BackgroundRepeat repeat, tovri::BackgroundAttachment,
                          const tovri::ImageSlice&, const tovri::color& c, const tovri::BorderRadiuses&) override {
        drawn.push_back(DrawnImage{layer, image, dst, src, c, int(repeat)});
    }
    void pushClip(unsigned int, const tovri::ClipRegion& region) override { clips.push_back(region); }
    void popClip() override { calls.push_back("popClip"); }
    unsigned int* createSlot(const char* name) override {
        calls.push_back(std::string("createSlot:") + name);
        return refusedSlot == name ? nullptr : &slotHandle;
    }
    void deleteSlot(unsigned int*) override { calls.push_back("deleteSlot"); }
    void pushSlot(unsigned int, unsigned int*, const tovri::matrix&, const tovri::position&) override {
        calls.push_back("pushSlot");
    }
    void popSlot() override { calls.push_back("popSlot"); }

    // The number of images ever given pixels.
    int uploadedImages() const {
        int n = 0;
        for (const auto& [h, i] : images)
            n += i.inits ? 1 : 0;
        return n;
    }
};

// A window on the test thread whose page lives in a temporary folder; files written there load by name.
struct ImageWindowTest : windowtest::WindowFixture {
    ImageDraw idraw;
    tovri::ObjectPtr<tovri::H5Window> window;
    std::string dir;
    std::vector<std::string> written;

    void open(int id) {
        // A folder of this process's own: tests in parallel processes write files of the same names.
        std::string tmpl = ::testing::TempDir() + "tw-images-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl + "/";
        window = new tovri::H5Window(id);
        window->initWindow(300, 300, &idraw, &host);
        window->loadPageFromData("x", 1, tovri::stringT(("file://" + dir + "page.tov").c_str()));
    }
    void TearDown() override {
        window = nullptr;
        for (const std::string& f : written)
            std::remove(f.c_str());
        if (!dir.empty())
            rmdir(dir.c_str());
        windowtest::WindowFixture::TearDown();
    }
    tovri::H5Document* doc() { return window->getDocument(); }
    void write(const std::string& name, const std::string& bytes) {
        const std::string path = dir + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        written.push_back(path);
    }
    void write(const std::string& name, const imagefixtures::Bytes& bytes) {
        write(name, std::string(bytes.begin(), bytes.end()));
    }
    template <typename Cond> bool tickUntil(Cond cond) {
        const clocks::Wall wall; // a minute: only a hang takes that long
        while (!cond() && wall.seconds() < 60.0) {
            window->tick();
            if (!cond())
                bx::sleep(5);
        }
        return cond();
    }
    // Sets a script handler under key that appends mark and a ";" to the global text "log".
    void logEvents(tovri::H5Element* element, const char* key, const char* mark) {
        const std::string source =
            std::string("(function(e){ globalThis.log = (globalThis.log || '') + '") + mark + ";'; })";
        element->setEventListener(tovri::stringT(key), function(*window, source));
    }
    std::string log() { return eval(*window, "globalThis.log || ''"); }
};

} // namespace imagetest
