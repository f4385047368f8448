#pragma once
// A host for the editable elements (input, textarea), driven through the exported view functions: a host window
// that records input-method calls and keeps an in-memory clipboard, a drawing interface that records every box,
// text and line call and measures with a fixed-advance font (8 px per code point, height 16, descent 4), a test
// clock for double presses and caret blinks, a view that loads an HTML page compiled at test time, and the engine's
// log lines.
// Header-only; the program links the engine libraries and tw_scriptc.

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "IHostDraw.h"
#include "IHostWindow.h"
#include "PageCompiler.h"
#include "ScriptCompiler.h"
#include "TwKit.h"
#include "common/private/BxUtil.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5Element.h"
#include "core/html/window/H5Window.h"
#include "core/script/page/ScriptState.h"

namespace formhost {

// The fixed-advance test font.
constexpr float kAdvance = 8.0f;
constexpr int kFontHeight = 16;
constexpr int kFontAscent = 12;
constexpr int kFontDescent = 4; // below the baseline (the metrics record holds it as -4)

// Code points of UTF-8 text as the fixed font counts them: every byte that does not continue a sequence.
inline size_t codePoints(const char* utf8) {
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8 ? utf8 : ""); *p; ++p)
        n += (*p & 0xC0) != 0x80;
    return n;
}

// Host window services that record the input-method calls and keep the clipboard.
struct RecordingHostWindow : tovri::IHostWindow {
    enum class Clipboard {
        kMemory,  // answers the stored text
        kNull,    // answers a null text
        kDefault, // the interface's own answer ("noClipboard")
    };
    struct Activation {
        int keyboardType;
        std::string text;
        std::string hint;
    };
    Clipboard clipboardMode = Clipboard::kMemory;
    std::string clipboard;
    bool acceptActivate = true;
    bool acceptDeactivate = true;
    std::vector<Activation> activations;
    int deactivations = 0;
    int clipboardReads = 0;
    // "activate", "deactivate", "getClipboard", "setClipboard:<text>", in call order.
    std::vector<std::string> calls;

    bool onActivateInput(tovri::EKeyboardType type, const char* text, const char* hint) override {
        activations.push_back({int(type), text ? text : "", hint ? hint : ""});
        calls.push_back("activate");
        return acceptActivate;
    }
    bool onDeativateInput() override {
        ++deactivations;
        calls.push_back("deactivate");
        return acceptDeactivate;
    }
    const char* getClipboardText() override {
        ++clipboardReads;
        calls.push_back("getClipboard");
        switch (clipboardMode) {
        case Clipboard::kMemory:
            return clipboard.c_str();
        case Clipboard::kNull:
            return nullptr;
        case Clipboard::kDefault:
            break;
        }
        return tovri::IHostWindow::getClipboardText();
    }
    void setClipboardText(const char* text) override {
        calls.push_back(std::string("setClipboard:") + (text ? text : ""));
        if (clipboardMode == Clipboard::kMemory)
            clipboard = text ? text : "";
    }
};

// One recorded drawing call.
struct DrawCall {
    std::string kind; // bg, border, text, line, clip, popClip
    unsigned int layer = 0;
    tovri::matrix m;
    tovri::position rect; // bg: the filled rectangle; text: the text box; clip: the clip rectangle
    tovri::color c;
    std::string text;
    float blur = 0.0f;
    tovri::point from, to; // line ends, before the matrix
    unsigned int width = 0;
    int style = 0;
    // The point (x, y) of the call's own coordinates under its matrix.
    tovri::point at(float x = 0.0f, float y = 0.0f) const { return m.apply(x, y); }
};

// A drawing interface with the fixed-advance font that records the calls the elements make.
struct FixedFontDraw : tovri::IHostDraw {
    std::vector<DrawCall> calls;
    unsigned int fontHandle = 1;
    int fontsMade = 0;
    long measuredCodePoints = 0; // over every textWidth call: what the measurements cost

    unsigned int* createFont(const char*, int, int, unsigned int, tovri::font_style, tovri::FontMetrics* out) override {
        ++fontsMade;
        if (out) {
            out->height = kFontHeight;
            out->ascent = kFontAscent;
            out->descent = -kFontDescent;
        }
        return &fontHandle;
    }
    float textWidth(const char* utf8, unsigned int*) override {
        const size_t n = codePoints(utf8);
        measuredCodePoints += long(n);
        return kAdvance * float(n);
    }
    float charWidth(unsigned int, unsigned int*) override { return kAdvance; }

    void fillBackgroundRect(unsigned int layer, const tovri::matrix& m, const tovri::position& rect,
                            const tovri::color& c, const tovri::BorderRadiuses&) override {
        DrawCall k;
        k.kind = "bg";
        k.layer = layer;
        k.m = m;
        k.rect = rect;
        k.c = c;
        calls.push_back(k);
    }
    void drawBorderRect(unsigned int layer, const tovri::matrix& m, const tovri::position& box, unsigned int lw,
                        tovri::BorderStyle ls, const tovri::color& lc, unsigned int, tovri::BorderStyle,
                        const tovri::color&, unsigned int, tovri::BorderStyle, const tovri::color&, unsigned int,
                        tovri::BorderStyle, const tovri::color&, const tovri::BorderRadiuses&) override {
        DrawCall k;
        k.kind = "border";
        k.layer = layer;
        k.m = m;
        k.rect = box;
        k.c = lc;
        k.width = lw;
        k.style = ls;
        calls.push_back(k);
    }
    void drawContentText(unsigned int layer, unsigned int*, const tovri::matrix& m, const char* utf8,
                         const tovri::color& c, const tovri::position& box, float blur, float) override {
        DrawCall k;
        k.kind = "text";
        k.layer = layer;
        k.m = m;
        k.text = utf8 ? utf8 : "";
        k.c = c;
        k.rect = box;
        k.blur = blur;
        calls.push_back(k);
    }
    void drawContentLine(unsigned int layer, const tovri::matrix& m, unsigned int width, tovri::BorderStyle style,
                         const tovri::color& c, const tovri::point& from, const tovri::point& to) override {
        DrawCall k;
        k.kind = "line";
        k.layer = layer;
        k.m = m;
        k.width = width;
        k.style = style;
        k.c = c;
        k.from = from;
        k.to = to;
        calls.push_back(k);
    }
    void pushClip(unsigned int layer, const tovri::ClipRegion& region) override {
        DrawCall k;
        k.kind = "clip";
        k.layer = layer;
        k.m = region.transform;
        k.rect = region.rect;
        calls.push_back(k);
    }
    void popClip() override {
        DrawCall k;
        k.kind = "popClip";
        calls.push_back(k);
    }

    // The calls of one kind, of one layer (draw id) unless 0.
    std::vector<DrawCall> of(const std::string& kind, unsigned int layer = 0) const {
        std::vector<DrawCall> out;
        for (const DrawCall& k : calls)
            if (k.kind == kind && (layer == 0 || k.layer == layer))
                out.push_back(k);
        return out;
    }
    void clear() { calls.clear(); }
};

// The engine's seconds (double presses, caret blinks, the window clock) on a test clock while it lives.
class TestClock {
public:
    explicit TestClock(float start = 10.0f) : mNow(start) { bxutil::testhook::setTimeFromStart(mNow); }
    ~TestClock() { bxutil::testhook::clearTimeFromStart(); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;
    void set(float seconds) {
        mNow = seconds;
        bxutil::testhook::setTimeFromStart(mNow);
    }
    void advance(float seconds) { set(mNow + seconds); }
    float now() const { return mNow; }

private:
    float mNow;
};

// The engine's log lines while views of this host run (every thread).
struct HostLog {
    std::mutex lock;
    std::vector<std::string> lines;
    static HostLog& get() {
        static HostLog* log = new HostLog();
        return *log;
    }
    static void sink(int, int, const char* text) {
        HostLog& l = get();
        std::lock_guard<std::mutex> hold(l.lock);
        l.lines.push_back(text ? text : "");
    }
    // Lines holding part.
    static size_t count(const std::string& part) {
        HostLog& l = get();
        std::lock_guard<std::mutex> hold(l.lock);
        size_t n = 0;
        for (const std::string& line : l.lines)
            n += line.find(part) != std::string::npos;
        return n;
    }
    static void clear() {
        HostLog& l = get();
        std::lock_guard<std::mutex> hold(l.lock);
        l.lines.clear();
    }
};

// An HTML page compiled at test time.
inline std::vector<uint8_t> compilePage(const std::string& html) {
    std::vector<uint8_t> out;
    tfbs::PageDiagnostic d;
    EXPECT_TRUE(tfbs::compilePage("form.html", html, {}, out, &d)) << d.message;
    return out;
}

// The engine started, one view on the calling thread with the recording host window and drawing interface, and a
// page loaded from HTML. Input goes through the exported functions; script runs in the page's context. One View
// at a time: its end shuts the engine down.
class View {
public:
    static constexpr int kFrameMs = 16;

    explicit View(const std::string& html, int width = 320, int height = 240) {
        static TwPluginImp imp{nullptr, nullptr, &HostLog::sink};
        started = twStartupSimple(&imp, "/tmp", "formhost");
        id = twViewCreate(0);
        twViewInit(id, &host, &draw, width, height, nullptr);
        const std::vector<uint8_t> page = compilePage(html);
        loaded =
            !page.empty() && twViewLoadPageFromData(id, page.data(), uint32_t(page.size()), "http://form.test/p") == 0;
        // The load events fire on the second tick after the build.
        for (int i = 0; i < 4; ++i)
            frame();
    }
    ~View() {
        twViewDestroy(id);
        twShutdown();
    }
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    tovri::H5Window* window() const { return static_cast<tovri::H5Window*>(twViewGetContext(id)); }
    tovri::H5Document* document() const { return window() ? window()->getDocument() : nullptr; }
    tovri::H5Element* byId(const char* elementId) const {
        tovri::H5Document* doc = document();
        return doc ? doc->getElementById(elementId).get() : nullptr;
    }

    // One frame: the clock moves by 16 ms (when a test clock runs), then tick and a forced paint.
    void frame(TestClock* clock = nullptr) {
        if (clock)
            clock->advance(float(kFrameMs) / 1000.0f);
        twViewTick(id);
        twViewPaint(id, 1);
    }
    // A frame whose paint is recorded alone.
    void repaint() {
        twViewTick(id);
        draw.clear();
        twViewPaint(id, 1);
    }

    // Input through the exported functions.
    bool keyDown(int keyCode, uint8_t modifiers = 0) { return twViewKeyEvent(id, keyCode, modifiers, true); }
    bool keyUp(int keyCode, uint8_t modifiers = 0) { return twViewKeyEvent(id, keyCode, modifiers, false); }
    bool key(int keyCode, uint8_t modifiers = 0) {
        const bool down = keyDown(keyCode, modifiers);
        keyUp(keyCode, modifiers);
        return down;
    }
    int typeText(const char* text, bool committed = false, bool finish = false, bool replaceAll = false) {
        return twViewKeyboardInput(id, text, committed, finish, replaceAll);
    }
    // A primary press and release at a view point.
    void press(int x, int y) { twViewMouseEvent(id, x, y, 0, 1, true); }
    void release(int x, int y) { twViewMouseEvent(id, x, y, 0, 1, false); }
    void click(int x, int y) {
        press(x, y);
        release(x, y);
    }
    void moveTo(int x, int y) { twViewMouseEvent(id, x, y, 0, 0, false); }

    // Runs script source in the page's context; the result as text (an exception's message after "error: ").
    std::string eval(const std::string& source) {
        std::vector<uint8_t> code;
        tfbs::ScriptCompileOptions options;
        if (!tfbs::compileScript(source, "eval.js", options, code))
            return "error: does not compile";
        tovri::H5Window* w = window();
        if (!w || !w->scriptState())
            return "error: no script state";
        script::ScriptVar result = w->scriptState()->doBuffer(code.data(), unsigned(code.size()), "eval.js");
        return result.toString().c_str();
    }

    RecordingHostWindow host;
    FixedFontDraw draw;
    bool started = false;
    bool loaded = false;
    uint32_t id = 0;
};

} // namespace formhost
