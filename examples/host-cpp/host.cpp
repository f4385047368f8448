// A C++ host of the engine, built against the installed engine with pkg-config only (see the Makefile).
// usage: host-cpp PAGE.tov OUT.png
// The same round as the C host, with a host window derived from tovri::IHostWindow and a device pixel ratio of 2:
// the view is 320 x 240 logical pixels, the host's pixels 640 x 480. It starts the engine, loads the page, clicks,
// presses a key, posts a message, waits for the page's answers, checks the pixels, writes OUT.png, shuts down.
#include <IHostWindow.h>
#include <TwKit.h>
#include <TwViewDeviceParam.h>
#include <metal/mtvr.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 320, kHeight = 240; // logical pixels
constexpr float kRatio = 2.0f;
constexpr int kPixelWidth = 640, kPixelHeight = 480;

// The host's window services: only what this host needs is overridden.
class Host : public tovri::IHostWindow {
public:
    void onLoadComplete(const char* url, int code) override {
        if (code != 0 && code != 200) {
            failed = true;
            std::fprintf(stderr, "host-cpp: %s did not load (code %d)\n", url, code);
        }
    }
    // A page's external.sendMessage(text).
    void onMessage(const char* text) override {
        std::printf("host-cpp: page says \"%s\"\n", text);
        messages.emplace_back(text);
    }
    bool heard(const std::string& text) const {
        for (const std::string& m : messages)
            if (m == text)
                return true;
        return false;
    }

    bool failed = false;
    std::vector<std::string> messages;
};

void onLog(int group, int level, const char* text) {
    if (level >= 2) // warnings and errors
        std::fprintf(stderr, "host-cpp: [%s] %s\n", group == 1 ? "script" : "engine", text);
}

// Declines every load: the engine's own loaders read the page file.
bool onLoadFile(int, const char*, TwFileLoadedFn) {
    return false;
}

// One frame, on the view's thread: script timers and events, layout and style, then painting and rendering.
void frame(uint32_t view) {
    twViewTick(view);
    twViewPaint(view, 1);
    twViewRenderFrame(view);
}

// Frames (about one a millisecond, for at most 10 s) until the page has said text.
bool waitFor(uint32_t view, const Host& host, const std::string& text) {
    for (int i = 0; i < 10000 && !host.failed; ++i) {
        frame(view);
        if (host.heard(text))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::fprintf(stderr, "host-cpp: the page did not say \"%s\"\n", text.c_str());
    return false;
}

// The device pixel under the logical point (x, y) is the opaque colour r, g, b (premultiplied RGBA8).
bool pixelIs(const std::vector<unsigned char>& pixels, int x, int y, int r, int g, int b) {
    const size_t at = (size_t(y * kRatio) * kPixelWidth + size_t(x * kRatio)) * 4;
    const unsigned char* p = &pixels[at];
    const bool ok = std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2 && p[3] == 255;
    if (!ok)
        std::fprintf(stderr, "host-cpp: pixel %d,%d is %d %d %d %d, not %d %d %d\n", x, y, p[0], p[1], p[2], p[3], r, g,
                     b);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: host-cpp PAGE.tov OUT.png\n");
        return 2;
    }
    const char* tmp = std::getenv("TMPDIR");
    static TwPluginImp imp{&onLoadFile, nullptr, &onLog}; // borrowed by the engine until twShutdown
    if (!twStartupSimple(&imp, tmp ? tmp : "/tmp", "host-cpp")) {
        std::fprintf(stderr, "host-cpp: the engine did not start\n");
        return 1;
    }
    twInnerRenderSetFontDefaultName(0, "DejaVu Sans"); // the family of text that names no font-family

    // The built-in renderer draws into the host's pixels: no drawing interface, a device record with a layer.
    std::vector<unsigned char> pixels(size_t(kPixelWidth) * kPixelHeight * 4);
    MTVRlayer layer{pixels.data(), kPixelWidth, kPixelHeight, kPixelWidth * 4};
    tovri::TwViewDeviceParam device; // C++ defaults; C hosts start from TW_VIEW_DEVICE_PARAM_INIT
    device.renderType = tovri::TwRenderType_metal;
    device.scale = kRatio;
    device.layer = &layer;

    Host host;
    const uint32_t view = twViewCreate(0); // this thread is now the view's thread
    twViewInit(view, &host, nullptr, kWidth, kHeight, &device);
    twViewResetRenderScale(view, kRatio);
    bool ok = view != 0 && twViewLoadPageFromUrl(view, argv[1]) == 0 && waitFor(view, host, "ready");

    if (ok) { // a click on the first box, in logical pixels: press and release at one point
        twViewMouseEvent(view, 60, 60, 0, tovri::MouseButton_Left, true);
        twViewMouseEvent(view, 60, 60, 0, tovri::MouseButton_Left, false);
        ok = waitFor(view, host, "clicked");
    }
    if (ok) { // a key: down and up; the clicked box has the focus
        twViewKeyEvent(view, 66, 0, true);
        twViewKeyEvent(view, 66, 0, false);
        ok = waitFor(view, host, "key 66");
    }
    if (ok) { // a message to the page, which echoes it
        twViewPostMessage(view, "from C++", 0);
        ok = waitFor(view, host, "echo from C++");
    }
    if (ok) {
        frame(view); // the last change painted
        ok = pixelIs(pixels, 10, 10, 255, 255, 255) && pixelIs(pixels, 60, 60, 255, 0, 0) &&
             pixelIs(pixels, 160, 60, 0, 255, 0) && pixelIs(pixels, 260, 60, 0, 0, 255);
    }
    if (ok && !mtvrWritePNGPixels(argv[2], kPixelWidth, kPixelHeight, pixels.data(), kPixelWidth * 4)) {
        std::fprintf(stderr, "host-cpp: cannot write %s\n", argv[2]);
        ok = false;
    }

    // Shut down in order: the view (it borrows host and the pixels), then the engine; nothing is called after.
    twViewDestroy(view);
    twShutdown();
    if (ok)
        std::printf("host-cpp: wrote %s\n", argv[2]);
    return ok ? 0 : 1;
}
