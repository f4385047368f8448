#pragma once
// Shared pieces of the page-window tests: a test clock, recording host interfaces, a controllable document and
// a window fixture on the test thread.
#include "../../../support/Clocks.h"
#include "../../script/support/ScriptTestSupport.h"

#include "PageCompiler.h"
#include "common/private/BxUtil.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5Element.h"
#include "core/html/window/H5Window.h"
#include "core/script/page/ScriptState.h"

#include <string>
#include <utility>
#include <vector>

namespace windowtest {

// Host window services that record what the window asks.
struct RecordingHost : tovri::IHostWindow {
    std::vector<std::pair<std::string, int>> loads;
    std::vector<std::string> calls;
    std::string promptAnswer = "answer";
    bool confirmAnswer = true;
    void* openContext = nullptr;
    void (*openCallback)(void*, int, int) = nullptr;
    void onLoadComplete(const char* url, int code) override { loads.emplace_back(url, code); }
    void onAlert(const char* text) override { calls.push_back(std::string("alert:") + text); }
    bool onConfirm(const char* text) override {
        calls.push_back(std::string("confirm:") + text);
        return confirmAnswer;
    }
    const char* onPrompt(const char* text, const char*) override {
        calls.push_back(std::string("prompt:") + text);
        return promptAnswer.c_str();
    }
    void onMoveTo(int x, int y) override { calls.push_back("moveTo:" + std::to_string(x) + "," + std::to_string(y)); }
    void onClose() override { calls.push_back("close"); }
    void onResizeTo(int w, int h) override {
        calls.push_back("resizeTo:" + std::to_string(w) + "," + std::to_string(h));
    }
    void onMessage(const char* text) override { calls.push_back(std::string("message:") + text); }
    int64_t onOpen(const char* url, const char* name, const char* features, bool, void* context,
                   void (*callback)(void*, int, int)) override {
        calls.push_back(std::string("open:") + url + "|" + name + "|" + features);
        openContext = context;
        openCallback = callback;
        return 0;
    }
};

// A drawing interface that records paints and the image and background calls.
struct RecordingDraw : tovri::IHostDraw {
    uint8_t allowSkip = 1;
    int paints = 0;
    int imagesMade = 0;
    std::vector<std::pair<tovri::position, tovri::position>> backgrounds;
    std::vector<std::string> calls;
    unsigned int imageSlots[64] = {};
    unsigned int slot = 7;
    void queryCapability(tovri::Capability* out) override {
        *out = tovri::Capability();
        out->allowSkipPaint = allowSkip;
    }
    void onPrePaint() override { calls.push_back("prePaint"); }
    void onEndPaint(int) override {
        ++paints;
        calls.push_back("endPaint");
    }
    unsigned int* createImage(const char*) override { return &imageSlots[(imagesMade++) % 64]; }
    bool initImageByRawData(unsigned int*, int, int, int, tovri::EPixelFormat, const unsigned char*,
                            unsigned long) override {
        return true;
    }
    void drawBackgroundImage(unsigned int, unsigned int*, const tovri::matrix&, const tovri::position& dst,
                             const tovri::position& src, tovri::BackgroundRepeat, tovri::BackgroundAttachment,
                             const tovri::ImageSlice&, const tovri::color&, const tovri::BorderRadiuses&) override {
        backgrounds.emplace_back(dst, src);
    }
    unsigned int* createSlot(const char* name) override {
        calls.push_back(std::string("createSlot:") + name);
        return &slot;
    }
    void deleteSlot(unsigned int*) override { calls.push_back("deleteSlot"); }
};

// A page compiled from HTML text at test time.
inline std::vector<uint8_t> compiledPage(const std::string& html, const std::string& path = "test.html") {
    std::vector<uint8_t> out;
    tfbs::PageDiagnostic d;
    EXPECT_TRUE(tfbs::compilePage(path, html, {}, out, &d)) << d.message;
    return out;
}

// Makes the next document update report a change: the body asks for a repaint.
inline void changeBody(tovri::H5Window& w) {
    tovri::H5Document* doc = w.getDocument();
    tovri::ObjectPtr<tovri::H5Element> body = doc ? doc->getBody() : nullptr;
    ASSERT_TRUE(body);
    body->setFlag(tovri::H5Element::kFlagNeedRepaint, true);
    body->needUpdate(true);
}

// Ticks and paints a new page until it stops changing, then adds changed ticks until their count is a multiple of
// three: the window's count of changed ticks (every third paints at once) starts over.
inline void settleWindow(tovri::H5Window& w) {
    int changed = 0, quiet = 0;
    for (int i = 0; i < 40 && quiet < 2; ++i) {
        const bool dirty = w.tick();
        w.paint(1);
        changed += dirty ? 1 : 0;
        quiet = dirty ? 0 : quiet + 1;
    }
    for (; changed % 3 != 0; ++changed) {
        changeBody(w);
        w.tick();
        w.paint(1);
    }
}

// The test thread as a window's thread, a test clock at 10 s and the scripted document builder.
struct WindowFixture : scripttest::RuntimeFixture {
    RecordingHost host;
    RecordingDraw draw;
    void SetUp() override {
        RuntimeFixture::SetUp();
        bxutil::testhook::setTimeFromStart(10.0f);
    }
    void TearDown() override {
        bxutil::testhook::clearTimeFromStart();
        RuntimeFixture::TearDown();
    }
    static void setClock(float seconds) { bxutil::testhook::setTimeFromStart(seconds); }
    // A script function made from source (an expression that yields the function).
    static script::ScriptVar function(tovri::H5Window& w, const std::string& source) {
        auto buf = scripttest::compile(source, "fn.js");
        return w.scriptState()->doBuffer(buf.data(), unsigned(buf.size()), "fn.js");
    }
    static std::string eval(tovri::H5Window& w, const std::string& source) {
        return run(*w.scriptState(), source);
    }
    // Ticks w until cond holds; false when it still does not after a minute (only a hang takes that long).
    template <typename Cond> static bool tickUntil(tovri::H5Window& w, Cond cond) {
        return clocks::pollUntil(cond, [&w] { w.tick(); });
    }
};

} // namespace windowtest
