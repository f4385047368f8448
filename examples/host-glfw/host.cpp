// A host that shows a view in a GLFW window, as the host guide's section on threads describes it.
// usage: host-glfw PAGE.tov [OUT.png]
// The main thread is the view's thread (GLFW's events come to it): it sends the window's input to the view, ticks
// and paints. A render thread owns the window's OpenGL context: for each painted frame it renders into the layer,
// uploads only the damaged rectangles to a texture and draws the texture over the window. With OUT.png the host
// plays a round by itself (a click on the box, text typed into the field, Enter), then reads the window's pixels
// back and writes them as OUT.png; without, it runs until the window is closed.
#include <GLFW/glfw3.h>
#include <IHostWindow.h>
#include <TwKit.h>
#include <TwViewDeviceParam.h>
#include <metal/mtvr.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 320, kHeight = 240; // logical pixels, device pixel ratio 1

class Host : public tovri::IHostWindow {
public:
    void onLoadComplete(const char* url, int code) override {
        if (code != 0 && code != 200) {
            failed = true;
            std::fprintf(stderr, "host-glfw: %s did not load (code %d)\n", url, code);
        }
    }
    void onMessage(const char* text) override {
        std::printf("host-glfw: page says \"%s\"\n", text);
        messages.emplace_back(text);
    }
    // The field asks for text: the window's key and character callbacks send it.
    bool onActivateInput(tovri::EKeyboardType, const char*, const char*) override { return true; }
    bool heard(const std::string& text) const {
        for (const std::string& m : messages)
            if (m == text)
                return true;
        return false;
    }

    bool failed = false;
    std::vector<std::string> messages;
};

// What the two threads share. layerLock is the host's own lock around each render and upload, taken for anything
// else done with the layer record or its pixels; signalLock guards the flags the render thread waits on.
struct Shared {
    uint32_t view = 0;
    GLFWwindow* window = nullptr;
    std::mutex layerLock;
    std::vector<unsigned char> pixels = std::vector<unsigned char>(size_t(kWidth) * kHeight * 4);
    MTVRlayer layer{pixels.data(), kWidth, kHeight, kWidth * 4};

    std::mutex signalLock;
    std::condition_variable wake, done;
    bool frameReady = false; // twViewPaint answered 1
    long renderedPaints = 0;  // the paints made before the last render began
    bool quit = false;
    bool captureAsked = false, captured = false;
    std::vector<unsigned char> shot; // the window's pixels, top row first

    // Figures: paints that recorded a frame (the view's thread); renders, those that drew, pixels uploaded (the
    // render thread).
    long paints = 0, renders = 0, rendersThatDrew = 0, uploadedPixels = 0;
};

Shared shared;
Host host;
int heldButton = 0;       // the engine's button held since its press, 0 for none
double pointerX = -1, pointerY = -1;

void onLog(int group, int level, const char* text) {
    if (level >= 2) // warnings and errors
        std::fprintf(stderr, "host-glfw: [%s] %s\n", group == 1 ? "script" : "engine", text);
}

bool onLoadFile(int, const char*, TwFileLoadedFn) {
    return false; // the engine's own loaders read the page file
}

// ---- the render thread ----

void upload(const MTVRlayer& layer, int x, int y, int width, int height) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, layer.stride / 4);
    const unsigned char* from = static_cast<const unsigned char*>(layer.pixels) + size_t(y) * size_t(layer.stride) +
                                size_t(x) * 4;
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, from);
    shared.uploadedPixels += long(width) * height;
}

void drawTexture() {
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(shared.window, &fw, &fh);
    glViewport(0, 0, fw, fh);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWidth, kHeight, 0, -1, 1); // y down, one unit a pixel
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(0, 0);
    glTexCoord2f(1, 0), glVertex2f(kWidth, 0);
    glTexCoord2f(1, 1), glVertex2f(kWidth, kHeight);
    glTexCoord2f(0, 1), glVertex2f(0, kHeight);
    glEnd();
}

void readWindow() {
    std::vector<unsigned char> rows(size_t(kWidth) * kHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    shared.shot.resize(rows.size());
    for (int y = 0; y < kHeight; ++y) // GL's rows go bottom up
        std::memcpy(&shared.shot[size_t(y) * kWidth * 4], &rows[size_t(kHeight - 1 - y) * kWidth * 4],
                    size_t(kWidth) * 4);
}

void renderThread() {
    glfwMakeContextCurrent(shared.window);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    bool whole = true; // the texture's first upload
    for (;;) {
        bool capture = false;
        long paints = 0;
        {
            std::unique_lock<std::mutex> lock(shared.signalLock);
            shared.wake.wait(lock, [] { return shared.frameReady || shared.quit || shared.captureAsked; });
            if (shared.quit)
                break;
            shared.frameReady = false;
            capture = shared.captureAsked;
            paints = shared.paints;
        }
        bool drew = false;
        {
            std::lock_guard<std::mutex> lock(shared.layerLock);
            ++shared.renders;
            drew = twViewRenderFrame(shared.view) == 1;
            if (drew) {
                ++shared.rendersThatDrew;
                int rects[16];
                const int n = twViewGetDamagedRects(shared.view, rects, 4);
                if (n < 0 || whole) {
                    upload(shared.layer, 0, 0, kWidth, kHeight);
                    whole = false;
                } else {
                    for (int i = 0; i < n; ++i)
                        upload(shared.layer, rects[4 * i], rects[4 * i + 1], rects[4 * i + 2], rects[4 * i + 3]);
                }
            }
        }
        if (drew || capture) {
            drawTexture();
            if (capture)
                readWindow();
            glfwSwapBuffers(shared.window);
        }
        std::lock_guard<std::mutex> lock(shared.signalLock);
        shared.renderedPaints = paints;
        if (capture) {
            shared.captureAsked = false;
            shared.captured = true;
        }
        shared.done.notify_all();
    }
    glDeleteTextures(1, &texture);
    glfwMakeContextCurrent(nullptr);
}

// ---- the view's thread ----

// One frame: timers, events, style and layout, and a paint, which the render thread draws when it recorded one.
// Whether the page had changed.
bool frame() {
    const bool changed = twViewTick(shared.view) == 1;
    if (twViewPaint(shared.view, 0) == 1) {
        std::lock_guard<std::mutex> lock(shared.signalLock);
        ++shared.paints;
        shared.frameReady = true;
        shared.wake.notify_one();
    }
    return changed;
}

// The window's input, in logical pixels (the window is as large as the view).
void pointerMoved(double x, double y) {
    pointerX = x, pointerY = y;
    // A move while a button is held is a drag: the same button, pressed.
    twViewMouseEvent(shared.view, int(x), int(y), 0, heldButton, heldButton != 0);
}

void buttonChanged(int glfwButton, bool pressed) {
    const int button = glfwButton == GLFW_MOUSE_BUTTON_LEFT    ? tovri::MouseButton_Left
                       : glfwButton == GLFW_MOUSE_BUTTON_RIGHT ? tovri::MouseButton_Right
                       : glfwButton == GLFW_MOUSE_BUTTON_MIDDLE ? tovri::MouseButton_Middle
                                                                : 0;
    if (!button)
        return;
    twViewMouseEvent(shared.view, int(pointerX), int(pointerY), 0, button, pressed);
    heldButton = pressed ? button : 0;
}

int keyCodeOf(int key) {
    if ((key >= GLFW_KEY_A && key <= GLFW_KEY_Z) || (key >= GLFW_KEY_0 && key <= GLFW_KEY_9) || key == GLFW_KEY_SPACE)
        return key; // the same codes
    switch (key) {
    case GLFW_KEY_BACKSPACE: return TwKey_Backspace;
    case GLFW_KEY_TAB: return TwKey_Tab;
    case GLFW_KEY_ENTER: return TwKey_Enter;
    case GLFW_KEY_ESCAPE: return TwKey_Escape;
    case GLFW_KEY_HOME: return TwKey_Home;
    case GLFW_KEY_END: return TwKey_End;
    case GLFW_KEY_LEFT: return TwKey_Left;
    case GLFW_KEY_UP: return TwKey_Up;
    case GLFW_KEY_RIGHT: return TwKey_Right;
    case GLFW_KEY_DOWN: return TwKey_Down;
    case GLFW_KEY_DELETE: return TwKey_Delete;
    case GLFW_KEY_LEFT_SHIFT: case GLFW_KEY_RIGHT_SHIFT: return TwKey_Shift;
    case GLFW_KEY_LEFT_CONTROL: case GLFW_KEY_RIGHT_CONTROL: return TwKey_Control;
    case GLFW_KEY_LEFT_ALT: case GLFW_KEY_RIGHT_ALT: return TwKey_Alt;
    }
    return 0;
}

void keyChanged(int key, int mods, bool pressed) {
    const int code = keyCodeOf(key);
    if (!code)
        return;
    const uint8_t modifiers = uint8_t(((mods & GLFW_MOD_SHIFT) ? TwKeyModifier_Shift : 0) |
                                      ((mods & GLFW_MOD_CONTROL) ? TwKeyModifier_Control : 0) |
                                      ((mods & GLFW_MOD_ALT) ? TwKeyModifier_Alt : 0) |
                                      ((mods & GLFW_MOD_SUPER) ? TwKeyModifier_Meta : 0));
    twViewKeyEvent(shared.view, code, modifiers, pressed);
}

// Keys give no text: each typed character goes as text, inserted at the caret.
void typed(unsigned codepoint) {
    char text[5] = {0, 0, 0, 0, 0};
    if (codepoint < 0x80) {
        text[0] = char(codepoint);
    } else if (codepoint < 0x800) {
        text[0] = char(0xC0 | (codepoint >> 6)), text[1] = char(0x80 | (codepoint & 0x3F));
    } else if (codepoint < 0x10000) {
        text[0] = char(0xE0 | (codepoint >> 12)), text[1] = char(0x80 | ((codepoint >> 6) & 0x3F));
        text[2] = char(0x80 | (codepoint & 0x3F));
    } else {
        text[0] = char(0xF0 | (codepoint >> 18)), text[1] = char(0x80 | ((codepoint >> 12) & 0x3F));
        text[2] = char(0x80 | ((codepoint >> 6) & 0x3F)), text[3] = char(0x80 | (codepoint & 0x3F));
    }
    twViewKeyboardInput(shared.view, text, false, false, false);
}

void connectInput(GLFWwindow* w) {
    glfwSetCursorPosCallback(w, [](GLFWwindow*, double x, double y) { pointerMoved(x, y); });
    glfwSetMouseButtonCallback(w, [](GLFWwindow*, int b, int action, int) { buttonChanged(b, action == GLFW_PRESS); });
    // GLFW's positive y offset is a scroll back up: the engine's positive wheel.
    glfwSetScrollCallback(w, [](GLFWwindow*, double, double dy) {
        twViewMouseEvent(shared.view, int(pointerX), int(pointerY), int(dy * 40), 0, false);
    });
    glfwSetKeyCallback(w, [](GLFWwindow*, int key, int, int action, int mods) {
        keyChanged(key, mods, action != GLFW_RELEASE); // a repeat is another press
    });
    glfwSetCharCallback(w, [](GLFWwindow*, unsigned c) { typed(c); });
    glfwSetWindowFocusCallback(w, [](GLFWwindow*, int focused) { twViewSetFocus(shared.view, focused); });
    // The pointer leaving the window leaves the view.
    glfwSetCursorEnterCallback(w, [](GLFWwindow*, int entered) {
        if (!entered)
            pointerMoved(-1, -1);
    });
}

// Frames (about one in 2 ms, for at most 10 s) until the page has said text.
bool waitFor(const std::string& text) {
    for (int i = 0; i < 5000 && !host.failed; ++i) {
        glfwPollEvents();
        frame();
        if (host.heard(text))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::fprintf(stderr, "host-glfw: the page did not say \"%s\"\n", text.c_str());
    return false;
}

// Waits until the render thread has drawn every frame painted so far (the round shows each step).
bool waitRendered() {
    std::unique_lock<std::mutex> lock(shared.signalLock);
    return shared.done.wait_for(lock, std::chrono::seconds(10),
                                [] { return shared.renderedPaints >= shared.paints; });
}

// The round the host plays by itself, through the same calls as the window's input.
bool playRound() {
    if (!waitFor("ready"))
        return false;
    pointerMoved(60, 50);
    buttonChanged(GLFW_MOUSE_BUTTON_LEFT, true);
    buttonChanged(GLFW_MOUSE_BUTTON_LEFT, false);
    if (!waitFor("clicked"))
        return false;
    pointerMoved(200, 34);
    buttonChanged(GLFW_MOUSE_BUTTON_LEFT, true);
    buttonChanged(GLFW_MOUSE_BUTTON_LEFT, false);
    for (const char* c = "hello"; *c; ++c) {
        frame();
        if (!waitRendered())
            return false;
        typed(unsigned(*c));
    }
    keyChanged(GLFW_KEY_ENTER, 0, true); // ends the field's input: "change", and it loses the focus
    keyChanged(GLFW_KEY_ENTER, 0, false);
    if (!waitFor("changed hello"))
        return false;
    // Frames until nothing is left to paint, then the window as the render thread last drew it.
    for (int quiet = 0, i = 0; quiet < 10 && i < 1000; ++i) {
        quiet = frame() ? 0 : quiet + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::unique_lock<std::mutex> lock(shared.signalLock);
    shared.captureAsked = true;
    shared.wake.notify_one();
    return shared.done.wait_for(lock, std::chrono::seconds(10), [] { return shared.captured; });
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: host-glfw PAGE.tov [OUT.png]\n");
        return 2;
    }
    const char* out = argc == 3 ? argv[2] : nullptr;
    if (!glfwInit()) {
        std::fprintf(stderr, "host-glfw: no display (GLFW did not start)\n");
        return 1;
    }
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    shared.window = glfwCreateWindow(kWidth, kHeight, "host-glfw", nullptr, nullptr);
    if (!shared.window) {
        std::fprintf(stderr, "host-glfw: no OpenGL window\n");
        glfwTerminate();
        return 1;
    }
    const char* tmp = std::getenv("TMPDIR");
    static TwPluginImp imp{&onLoadFile, nullptr, &onLog}; // borrowed by the engine until twShutdown
    if (!twStartupSimple(&imp, tmp ? tmp : "/tmp", "host-glfw")) {
        std::fprintf(stderr, "host-glfw: the engine did not start\n");
        return 1;
    }
    twInnerRenderSetFontDefaultName(0, "DejaVu Sans");

    tovri::TwViewDeviceParam device;
    device.renderType = tovri::TwRenderType_metal;
    device.scale = 1.0f;
    device.layer = &shared.layer; // the record and its pixels live until twViewDestroy returns
    shared.view = twViewCreate(0); // this thread is now the view's thread
    twViewInit(shared.view, &host, nullptr, kWidth, kHeight, &device);
    connectInput(shared.window);
    std::thread render(renderThread);

    bool ok = shared.view != 0 && twViewLoadPageFromUrl(shared.view, argv[1]) == 0;
    if (ok && out) {
        ok = playRound();
        if (ok) {
            std::lock_guard<std::mutex> lock(shared.layerLock);
            ok = shared.shot == shared.pixels;
            std::printf("host-glfw: the window's pixels %s the layer's\n", ok ? "equal" : "differ from");
        }
        if (ok && !mtvrWritePNGPixels(out, kWidth, kHeight, shared.shot.data(), kWidth * 4)) {
            std::fprintf(stderr, "host-glfw: cannot write %s\n", out);
            ok = false;
        }
    } else {
        while (ok && !glfwWindowShouldClose(shared.window) && !host.failed) {
            glfwPollEvents();
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    }

    // In order: the render thread ends, the view goes (it borrows host and the layer), then the window and the
    // engine.
    {
        std::lock_guard<std::mutex> lock(shared.signalLock);
        shared.quit = true;
        shared.wake.notify_one();
    }
    render.join();
    std::printf("host-glfw: %ld paints, %ld renders, %ld drew, %ld pixels uploaded (%ld a whole view)\n",
                shared.paints, shared.renders, shared.rendersThatDrew, shared.uploadedPixels, long(kWidth) * kHeight);
    twViewDestroy(shared.view);
    glfwDestroyWindow(shared.window);
    glfwTerminate();
    twShutdown();
    if (ok && out)
        std::printf("host-glfw: wrote %s\n", out);
    return ok ? 0 : 1;
}
