// A host with a render thread, as docs/embedding.md tells one to be: the view's thread ticks and paints, a render
// thread renders, asks for the damaged rectangle and uploads it (to a "texture" of its own) under the host's lock,
// and changes the layer record there between renders. A view destroyed from a callback, closed or destroyed while
// the render thread works writes nothing into the layer once the call returned; the rectangle fits the layer the
// render drew into; a destruction waits for a render in progress a bounded time, also at a large size.
#include <gtest/gtest.h>

#include "IHostWindow.h"
#include "PageCompiler.h"
#include "PluginTestUtil.h"
#include "TwKit.h"
#include "TwViewDeviceParam.h"
#include "common/private/BxUtil.h"
#include "metal/mtvr.h"

#include <malloc.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's allocator counts the bytes in use (malloc's own counters do not see its heap).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace plugintest;

namespace {

std::vector<uint8_t> compiled(const std::string& html) {
    std::vector<uint8_t> out;
    tfbs::PageDiagnostic d;
    EXPECT_TRUE(tfbs::compilePage("page.html", html, {}, out, &d)) << d.message;
    return out;
}

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The host's side of one view: the layer record and its pixels, and the texture the render thread uploads the
// damaged rectangles into, all under the host's lock.
struct HostLayer {
    std::mutex lock;
    std::unique_ptr<MTVRlayer> record;
    std::unique_ptr<std::vector<unsigned char>> pixels;
    std::vector<unsigned char> texture;
    int textureW = 0, textureH = 0;
    bool alive = false;

    void make(int w, int h) {
        pixels = std::make_unique<std::vector<unsigned char>>(size_t(w) * size_t(h) * 4, 0);
        if (!record)
            record = std::make_unique<MTVRlayer>();
        *record = MTVRlayer{pixels->data(), w, h, w * 4};
        alive = true;
    }
    // The record points at a fresh buffer of the new size (the old one is freed at once).
    void resize(int w, int h) {
        auto next = std::make_unique<std::vector<unsigned char>>(size_t(w) * size_t(h) * 4, 0);
        *record = MTVRlayer{next->data(), w, h, w * 4};
        pixels = std::move(next);
    }
    void free() {
        record.reset();
        pixels.reset();
        alive = false;
    }
    // Copies the rectangle into the texture (sized as the layer); false when it does not fit the layer.
    bool upload(const int r[4]) {
        const int w = record->width, h = record->height;
        if (r[0] < 0 || r[1] < 0 || r[2] < 0 || r[3] < 0 || r[0] + r[2] > w || r[1] + r[3] > h)
            return false;
        if (textureW != w || textureH != h) {
            texture.assign(size_t(w) * size_t(h) * 4, 0);
            textureW = w;
            textureH = h;
        }
        for (int y = r[1]; y < r[1] + r[3]; ++y)
            std::memcpy(&texture[(size_t(y) * w + r[0]) * 4], pixels->data() + size_t(y) * record->stride + r[0] * 4,
                        size_t(r[2]) * 4);
        return true;
    }
    bool textureIsLayer() const {
        return textureW == record->width && textureH == record->height && texture == *pixels;
    }
};

struct Device {
    tovri::TwViewDeviceParam param;
    explicit Device(MTVRlayer* layer) {
        param.renderType = 0x40;
        param.scale = 1.0f;
        param.layer = layer;
    }
};

// A page whose box moves every 5 ms, 60 times, then stands still and says so.
const char* const kMovingPage =
    "<html><head><style>body{margin:0;background:#36c} #m{position:absolute;top:8px;width:30px;height:30px;"
    "background:#fc3} p{position:absolute;top:50px;left:4px;margin:0;font-size:12px}</style></head><body>"
    "<div id='m'></div><p>text</p><script>var n=0;var t=setInterval(function(){n++;"
    "document.getElementById('m').style.left=(n*7%90)+'px';if(n==60){clearInterval(t);external.sendMessage('still');}"
    "},5);</script></body></html>";

struct StillHost : tovri::IHostWindow {
    std::atomic<bool> still{false};
    void onMessage(const char* text) override {
        if (std::strcmp(text, "still") == 0)
            still.store(true);
    }
};

// The page in a view of the view's thread alone, w × h, painted until it stands still and 10 frames after.
std::vector<unsigned char> headlessPicture(const std::vector<uint8_t>& page, int w, int h) {
    HostLayer layer;
    layer.make(w, h);
    Device device(layer.record.get());
    StillHost host;
    const uint32_t v = twViewCreate(0);
    twViewInit(v, &host, nullptr, w, h, &device.param);
    EXPECT_EQ(twViewLoadPageFromData(v, page.data(), uint32_t(page.size()), "moving.html"), 0);
    for (int i = 0, after = 0; i < 5000 && after < 10; ++i) {
        twViewTick(v);
        twViewPaint(v, 0);
        twViewRenderFrame(v);
        after += host.still.load() ? 1 : 0;
        usleep(1000);
    }
    EXPECT_TRUE(host.still.load());
    std::vector<unsigned char> out = *layer.pixels;
    EXPECT_EQ(twViewDestroy(v), 0);
    return out;
}

class RenderThreadHost : public ::testing::Test {
protected:
    void SetUp() override {
        clearLog();
        ASSERT_TRUE(twStartupSimple(&hostImp(), "/tmp", "test"));
    }
    void TearDown() override { twShutdown(); }
};

// The host destroys the view from onMessage and frees its layer record and pixels at once, while its render thread
// goes on rendering the view: nothing is written through them afterwards (the sanitizer reports a write into freed
// memory), the queued destruction included.
TEST_F(RenderThreadHost, DestroyFromACallbackThenFreeTheLayerAtOnce) {
    const std::vector<uint8_t> page = compiled(
        "<html><body style='margin:0;background:#36c'><div id='m' style='position:absolute;width:20px;height:20px;"
        "background:#fc3'></div><script>var n=0;setInterval(function(){n++;"
        "document.getElementById('m').style.left=(n*3%60)+'px';if(n==25)external.sendMessage('bye');"
        "document.body.appendChild(document.createElement('div')).textContent='after '+n;},2);</script>"
        "</body></html>");
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        HostLayer layer;
        layer.make(160, 120);
        Device device(layer.record.get());
        struct Host : tovri::IHostWindow {
            uint32_t view = 0;
            HostLayer* layer = nullptr;
            int answer = -1;
            void onMessage(const char* text) override {
                if (std::strcmp(text, "bye") != 0 || answer != -1)
                    return;
                answer = twViewDestroy(view);
                std::lock_guard<std::mutex> hold(layer->lock);
                layer->free();
            }
        } host;
        host.layer = &layer;
        const uint32_t v = twViewCreate(0);
        host.view = v;
        twViewInit(v, &host, nullptr, 160, 120, &device.param);
        ASSERT_EQ(twViewLoadPageFromData(v, page.data(), uint32_t(page.size()), "bye.html"), 0);
        std::atomic<bool> stop{false};
        std::atomic<int> drawn{0};
        std::thread renderer([&] {
            while (!stop.load()) {
                const int drew = twViewRenderFrame(v);
                std::lock_guard<std::mutex> hold(layer.lock);
                int r[4];
                if (drew == 1 && layer.alive && twViewGetDamagedRect(v, &r[0], &r[1], &r[2], &r[3]) == 1) {
                    EXPECT_TRUE(layer.upload(r)) << r[0] << "," << r[1] << " " << r[2] << "x" << r[3];
                    drawn.fetch_add(1);
                }
            }
        });
        for (int i = 0; i < 5000 && host.answer == -1; ++i) {
            twViewTick(v);
            twViewPaint(v, 0);
            // Now and then the view's thread renders too (renders of the two threads take turns).
            if (i % 7 == 0)
                twViewRenderFrame(v);
            usleep(500);
        }
        EXPECT_EQ(host.answer, 0);
        // The view is gone for the host at once, and renders of it draw nothing from any thread.
        EXPECT_EQ(twViewTick(v), 0);
        EXPECT_EQ(twViewRenderFrame(v), 0);
        usleep(3000);
        stop.store(true);
        renderer.join();
        EXPECT_GT(drawn.load(), 0);
        EXPECT_EQ(twViewDestroy(v), -101);
    }
}

// The render thread renders, uploads the damaged rectangle and, midway, points the record at a smaller buffer (then
// the view's thread gives the new size); the view's thread ticks and paints the moving page meanwhile and closes the
// view at the end. The texture is the layer after every render that drew, the last picture is the view's thread's
// alone at that size, and from the close on the layer keeps its pixels.
TEST_F(RenderThreadHost, CloseWhileTheRenderThreadUploadsAfterAResize) {
    const std::vector<uint8_t> page = compiled(kMovingPage);
    const std::vector<unsigned char> expected = headlessPicture(page, 120, 90);
    HostLayer layer;
    layer.make(160, 120);
    Device device(layer.record.get());
    StillHost host;
    const uint32_t v = twViewCreate(0);
    twViewInit(v, &host, nullptr, 160, 120, &device.param);
    ASSERT_EQ(twViewLoadPageFromData(v, page.data(), uint32_t(page.size()), "moving.html"), 0);
    std::atomic<bool> stop{false}, resizeAsked{false}, resized{false};
    std::atomic<int> renders{0}, idleRenders{0}, badRects{0}, mismatches{0};
    std::thread renderer([&] {
        while (!stop.load()) {
            {
                std::lock_guard<std::mutex> hold(layer.lock);
                if (resizeAsked.load() && !resized.load()) {
                    layer.resize(120, 90);
                    resized.store(true);
                }
                const int drew = twViewRenderFrame(v);
                int r[4];
                if (drew == 1) {
                    idleRenders.store(0);
                    renders.fetch_add(1);
                    if (twViewGetDamagedRect(v, &r[0], &r[1], &r[2], &r[3]) != 1 || !layer.upload(r))
                        badRects.fetch_add(1);
                    else if (!layer.textureIsLayer())
                        mismatches.fetch_add(1);
                } else {
                    idleRenders.fetch_add(1);
                }
            }
            usleep(200);
        }
    });
    bool sized = false;
    for (int i = 0; i < 6000 && !(host.still.load() && sized && i > 400); ++i) {
        if (i == 40)
            resizeAsked.store(true);
        if (!sized && resized.load()) {
            // The record changed on the render thread first; the view hears the new size on its own thread.
            EXPECT_EQ(twViewWinSizeUpdate(v, 120, 90), 0);
            sized = true;
        }
        twViewTick(v);
        twViewPaint(v, 0);
        usleep(1000);
    }
    EXPECT_TRUE(host.still.load());
    EXPECT_TRUE(sized);
    // Everything painted is rendered: renders that find nothing new, one after another.
    for (int i = 0; i < 4000 && idleRenders.load() < 20; ++i)
        usleep(500);
    EXPECT_GT(renders.load(), 10);
    EXPECT_EQ(badRects.load(), 0) << "a damaged rectangle outside the layer";
    EXPECT_EQ(mismatches.load(), 0) << "an upload of the damaged rectangles left the texture unlike the layer";
    std::vector<unsigned char> atClose;
    {
        std::lock_guard<std::mutex> hold(layer.lock);
        EXPECT_TRUE(*layer.pixels == expected) << "the picture differs from the view thread's alone";
    }
    EXPECT_EQ(twViewClose(v), 0);
    {
        std::lock_guard<std::mutex> hold(layer.lock);
        atClose = *layer.pixels;
        EXPECT_TRUE(atClose == expected) << "the close wrote into the layer";
    }
    const int before = idleRenders.load();
    for (int i = 0; i < 4000 && idleRenders.load() < before + 20; ++i)
        usleep(500);
    {
        std::lock_guard<std::mutex> hold(layer.lock);
        EXPECT_TRUE(*layer.pixels == atClose) << "drawn after the close";
    }
    EXPECT_EQ(twViewDestroy(v), 0);
    stop.store(true);
    renderer.join();
    EXPECT_TRUE(*layer.pixels == atClose) << "the destruction wrote into the layer";
}

// The record points at a smaller buffer between two renders, before the view hears the new size: the rectangle the
// render thread reads then fits the smaller layer, whether it asked after the render before or not.
TEST_F(RenderThreadHost, ShrinkBetweenRendersThenReadTheDamage) {
    const std::vector<uint8_t> page = compiled(kMovingPage);
    for (const bool askedBefore : {true, false}) {
        SCOPED_TRACE(askedBefore ? "asked after the first render" : "not asked after the first render");
        HostLayer layer;
        layer.make(400, 300);
        Device device(layer.record.get());
        StillHost host;
        const uint32_t v = twViewCreate(0);
        twViewInit(v, &host, nullptr, 400, 300, &device.param);
        ASSERT_EQ(twViewLoadPageFromData(v, page.data(), uint32_t(page.size()), "moving.html"), 0);
        for (int i = 0; i < 5 || (i < 5000 && !host.still.load()); ++i) {
            twViewTick(v);
            usleep(1000);
        }
        ASSERT_EQ(twViewPaint(v, 1), 1);
        // One render thread, step by step.
        auto onRenderThread = [](const std::function<void()>& fn) { std::thread(fn).join(); };
        int r[4] = {-1, -1, -1, -1};
        int first = -1, known = -1, second = -1;
        onRenderThread([&] {
            first = twViewRenderFrame(v);
            if (askedBefore)
                known = twViewGetDamagedRect(v, &r[0], &r[1], &r[2], &r[3]);
        });
        EXPECT_EQ(first, 1);
        if (askedBefore) {
            EXPECT_EQ(known, 1);
            EXPECT_EQ(r[2] * r[3], 400 * 300);
        }
        twViewPaint(v, 1);
        onRenderThread([&] {
            std::lock_guard<std::mutex> hold(layer.lock);
            layer.resize(200, 150);
            second = twViewRenderFrame(v);
            known = twViewGetDamagedRect(v, &r[0], &r[1], &r[2], &r[3]);
        });
        EXPECT_EQ(second, 1);
        EXPECT_EQ(known, 1);
        EXPECT_LE(r[0] + r[2], 200) << r[0] << "," << r[1] << " " << r[2] << "x" << r[3];
        EXPECT_LE(r[1] + r[3], 150) << r[0] << "," << r[1] << " " << r[2] << "x" << r[3];
        // A render with nothing new painted draws nothing and keeps the rectangle within the layer.
        onRenderThread([&] {
            second = twViewRenderFrame(v);
            known = twViewGetDamagedRect(v, &r[0], &r[1], &r[2], &r[3]);
        });
        EXPECT_EQ(second, 0);
        EXPECT_LE(r[0] + r[2], 200);
        EXPECT_LE(r[1] + r[3], 150);
        EXPECT_EQ(twViewDestroy(v), 0);
    }
}

// A render thread renders the record pointed at a fresh buffer of the same size while nothing new is painted: the
// view's next tick asks for a frame (the layer is drawn whole into the new buffer), without the view's thread ever
// reading the record.
TEST_F(RenderThreadHost, AFreshBufferSwappedOnTheRenderThreadIsDrawnWhole) {
    const std::vector<uint8_t> page = compiled(kMovingPage);
    const std::vector<unsigned char> expected = headlessPicture(page, 120, 90);
    HostLayer layer;
    layer.make(120, 90);
    Device device(layer.record.get());
    StillHost host;
    const uint32_t v = twViewCreate(0);
    twViewInit(v, &host, nullptr, 120, 90, &device.param);
    ASSERT_EQ(twViewLoadPageFromData(v, page.data(), uint32_t(page.size()), "moving.html"), 0);
    auto onRenderThread = [](const std::function<void()>& fn) { std::thread(fn).join(); };
    int drew = -1;
    for (int i = 0; i < 5000 && !host.still.load(); ++i) {
        twViewTick(v);
        twViewPaint(v, 0);
        onRenderThread([&] { twViewRenderFrame(v); });
        usleep(500);
    }
    twViewTick(v);
    twViewPaint(v, 0);
    onRenderThread([&] { twViewRenderFrame(v); });
    EXPECT_EQ(twViewTick(v), 0) << "nothing left to draw";
    onRenderThread([&] {
        std::lock_guard<std::mutex> hold(layer.lock);
        layer.resize(120, 90);
        drew = twViewRenderFrame(v);
    });
    EXPECT_EQ(drew, 0) << "no frame was painted";
    EXPECT_EQ(twViewTick(v), 1) << "the new buffer asks for a frame";
    EXPECT_EQ(twViewPaint(v, 0), 1);
    int r[4] = {0, 0, 0, 0};
    onRenderThread([&] {
        drew = twViewRenderFrame(v);
        twViewGetDamagedRect(v, &r[0], &r[1], &r[2], &r[3]);
    });
    EXPECT_EQ(drew, 1);
    EXPECT_EQ(r[2] * r[3], 120 * 90) << "drawn whole";
    EXPECT_TRUE(*layer.pixels == expected);
    EXPECT_EQ(twViewDestroy(v), 0);
}

// A render of a large frame in progress when the view is destroyed stops before its next drawing call: the
// destruction returns within its bound, long before the render would have ended, without the time-out line, and
// the layer is not written after it returned.
TEST_F(RenderThreadHost, DestroyWaitsABoundedTimeForARenderAtALargeSize) {
    const int kW = 4000, kH = 4000;
    std::string boxes;
    for (int i = 0; i < 24; ++i)
        boxes += "<div style='position:absolute;left:" + std::to_string(i * 3) + "px;top:" + std::to_string(i * 2) +
                 "px;width:3900px;height:3900px;border-radius:40px;background:rgba(" + std::to_string(i * 10) +
                 ",90,200,0.5)'></div>";
    const std::vector<uint8_t> page = compiled("<html><body style='margin:0;background:#fff'>" + boxes +
                                               "<p style='position:absolute;top:10px'>text</p></body></html>");
    HostLayer layer;
    layer.make(kW, kH);
    Device device(layer.record.get());
    tovri::IHostWindow host;
    const uint32_t v = twViewCreate(0);
    twViewInit(v, &host, nullptr, kW, kH, &device.param);
    ASSERT_EQ(twViewLoadPageFromData(v, page.data(), uint32_t(page.size()), "large.html"), 0);
    for (int i = 0; i < 3; ++i)
        twViewTick(v);
    ASSERT_EQ(twViewPaint(v, 1), 1);
    auto t0 = std::chrono::steady_clock::now();
    twViewRenderFrame(v);
    const double renderMs = msSince(t0);
    ASSERT_EQ(twViewPaint(v, 1), 1);
    std::atomic<bool> entered{false};
    int drew = -1;
    std::thread renderer([&] {
        entered.store(true);
        drew = twViewRenderFrame(v);
    });
    while (!entered.load())
        std::this_thread::yield();
    // Well inside the render.
    usleep(useconds_t(std::clamp(renderMs / 4, 2.0, 40.0) * 1000));
    clearLog();
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(twViewDestroy(v), 0);
    const double destroyMs = msSince(t0);
    const std::vector<unsigned char> atDestroy = *layer.pixels;
    renderer.join();
    EXPECT_EQ(drew, 0) << "the render stopped drew no frame";
    EXPECT_TRUE(*layer.pixels == atDestroy) << "the render went on writing after the destruction returned";
    RecordProperty("whole_render_ms", std::to_string(int(renderMs)));
    RecordProperty("destroy_ms", std::to_string(int(destroyMs)));
    std::printf("whole render %.1f ms, destruction during a render %.1f ms\n", renderMs, destroyMs);
    EXPECT_GT(renderMs, 100.0) << "the frame is too small to show the bound";
    EXPECT_LT(destroyMs * 3, renderMs) << "the destruction waited for the render to end";
#ifndef __SANITIZE_THREAD__
    // Under ThreadSanitizer a band takes tens of milliseconds on a loaded machine: only the proportion holds.
    EXPECT_LT(destroyMs, 51.0 + 30.0);
#endif
    // The time-out line only for a wait that reached its bound.
    const int timedOut = countLogged("TwWindow::~TwWindow error was on RenderFrame and timeout");
    EXPECT_LE(timedOut, 1);
    if (timedOut == 1) {
        EXPECT_GE(destroyMs, 51.0);
    }
}

size_t allocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

void quietLog(int, int, const char*) {}

// Cycles of a view thread and a render thread (which also renders an unknown view: a refused call that logs),
// between a start-up and a shut-down: after the shut-down the memory in use does not grow with the cycles.
TEST(RenderThreadCycles, TwoHundredViewAndRenderThreadCyclesKeepNoMemory) {
    static TwPluginImp imp{nullptr, nullptr, &quietLog};
    const std::vector<uint8_t> page =
        compiled("<html><body style='margin:0;background:#36c'><p id='p'>x</p><script>var k=1;"
                 "document.getElementById('p').textContent='y'+k;</script></body></html>");
    auto cycles = [&](int n) {
        ASSERT_TRUE(twStartupSimple(&imp, "/tmp", "test"));
        for (int i = 0; i < n; ++i) {
            std::thread viewThread([&] {
                std::vector<unsigned char> px(64 * 48 * 4);
                MTVRlayer record{px.data(), 64, 48, 64 * 4};
                Device device(&record);
                const uint32_t v = twViewCreate(0);
                twViewInit(v, nullptr, nullptr, 64, 48, &device.param);
                EXPECT_EQ(twViewLoadPageFromData(v, page.data(), uint32_t(page.size()), "cycle.html"), 0);
                twViewTick(v);
                twViewPaint(v, 1);
                int drew = -1;
                std::thread renderThread([&] {
                    drew = twViewRenderFrame(v);
                    twViewRenderFrame(v + 100000);
                });
                renderThread.join();
                EXPECT_EQ(drew, 1);
                EXPECT_EQ(twViewDestroy(v), 0);
            });
            viewThread.join();
        }
        twShutdown();
    };
    cycles(20);
    const size_t before = allocatedBytes();
    cycles(200);
    const size_t after = allocatedBytes();
    const long grown = long(after) - long(before);
    RecordProperty("bytes_per_cycle", std::to_string(grown / 200));
    std::printf("memory in use after 20 cycles %zu, after 200 more %zu (%ld per cycle)\n", before, after, grown / 200);
    EXPECT_LT(grown, 200L * 256) << grown / 200 << " bytes per cycle";
}

// After a change is painted and rendered, nothing is left to draw: the next tick answers 0 and the next paint
// skips (no render that draws nothing), for a style written by a script, a field typed into and a hover rule.
TEST_F(RenderThreadHost, NoEmptyFrameAfterAChangeIsDrawn) {
    const std::vector<uint8_t> page = compiled(
        "<html><head><style>body{margin:0;background:#fff} #s{position:absolute;left:0;top:0;margin:0;color:#000;"
        "font-size:14px} #f{position:absolute;left:0;top:30px;width:120px;height:20px} #h{position:absolute;"
        "left:0;top:70px;width:40px;height:20px;background:#ccc} #h:hover{background:#c33} #t{position:absolute;"
        "left:0;top:100px;width:150px;height:40px}</style></head><body><p id='s'>status</p><input id='f' value=''/>"
        "<div id='h'></div><textarea id='t'></textarea><script>var s=document.getElementById('s');"
        "window.addEventListener('message',function(e){s.style.color=e.data;});document.getElementById('f')"
        ".addEventListener('input',function(e){s.style.color=e.target.value.length%2?'#0a0':'#a0a';});"
        "</script></body></html>");
    HostLayer layer;
    layer.make(200, 150);
    Device device(layer.record.get());
    struct TypingHost : tovri::IHostWindow {
        bool onActivateInput(tovri::EKeyboardType, const char*, const char*) override { return true; }
    } host;
    float now = 100.0f;
    bxutil::testhook::setTimeFromStart(now);
    const uint32_t v = twViewCreate(0);
    twViewInit(v, &host, nullptr, 200, 150, &device.param);
    ASSERT_EQ(twViewLoadPageFromData(v, page.data(), uint32_t(page.size()), "frames.html"), 0);
    // The clock stands still: the caret does not blink.
    auto settle = [&] {
        for (int i = 0, quiet = 0; i < 500 && quiet < 5; ++i) {
            const int ticked = twViewTick(v);
            const int painted = twViewPaint(v, 0);
            twViewRenderFrame(v);
            quiet = ticked == 0 && painted == 0 ? quiet + 1 : 0;
        }
    };
    settle();
    struct Change {
        const char* name;
        std::function<void()> make;
    };
    const Change kChanges[] = {
        {"a style written by a script", [&] { twViewPostMessage(v, "#c00", 0); }},
        {"a pointer over a :hover box", [&] { twViewMouseEvent(v, 10, 80, 0, 0, false); }},
        {"a click into the field",
         [&] {
             twViewMouseEvent(v, 10, 40, 0, tovri::MouseButton_Left, true);
             twViewMouseEvent(v, 10, 40, 0, tovri::MouseButton_Left, false);
         }},
        {"a key typed into the field", [&] { twViewKeyboardInput(v, "k", false, false, false); }},
        {"another key typed", [&] { twViewKeyboardInput(v, "j", false, false, false); }},
        {"text the input method commits", [&] { twViewKeyboardInput(v, "commit", true, true, false); }},
        {"a click into the text area",
         [&] {
             twViewMouseEvent(v, 10, 110, 0, tovri::MouseButton_Left, true);
             twViewMouseEvent(v, 10, 110, 0, tovri::MouseButton_Left, false);
         }},
        {"a key typed into the text area", [&] { twViewKeyboardInput(v, "q", false, false, false); }},
        {"a line typed into the text area", [&] { twViewKeyboardInput(v, "wide words here", false, false, false); }},
        {"another style written", [&] { twViewPostMessage(v, "#00c", 0); }},
    };
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.name);
        c.make();
        EXPECT_EQ(twViewTick(v), 1);
        EXPECT_EQ(twViewPaint(v, 0), 1);
        EXPECT_EQ(twViewRenderFrame(v), 1);
        int r[4] = {0, 0, 0, 0};
        EXPECT_EQ(twViewGetDamagedRect(v, &r[0], &r[1], &r[2], &r[3]), 1);
        EXPECT_GT(r[2] * r[3], 0) << "the change is drawn";
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_EQ(twViewTick(v), 0) << "frame " << frame << " after the change";
            EXPECT_EQ(twViewPaint(v, 0), 0) << "frame " << frame << " after the change";
            EXPECT_EQ(twViewRenderFrame(v), 0) << "frame " << frame << " after the change";
        }
        settle();
    }
    EXPECT_EQ(twViewDestroy(v), 0);
    bxutil::testhook::clearTimeFromStart();
}

// Two changes far apart (a field and a status line 200 px below it) are damaged as two small rectangles, not as the
// one around both; uploading only them keeps a texture equal to the layer, and a list of one is the whole box.
TEST_F(RenderThreadHost, TwoChangesFarApartAreTwoDamagedRectangles) {
    const std::vector<uint8_t> page = compiled(
        "<html><head><style>body{margin:0;background:#fff;font-size:14px} p{margin:0;position:absolute;left:10px}"
        " #a{top:10px} #b{top:220px;left:250px}</style></head><body><p id='a'>field</p><p id='b'>status</p>"
        "<script>window.addEventListener('message',function(e){document.getElementById('a').textContent='field '+"
        "e.data;document.getElementById('b').textContent='status '+e.data;});</script></body></html>");
    HostLayer layer;
    layer.make(400, 300);
    Device device(layer.record.get());
    tovri::IHostWindow host;
    bxutil::testhook::setTimeFromStart(50.0f);
    const uint32_t v = twViewCreate(0);
    twViewInit(v, &host, nullptr, 400, 300, &device.param);
    ASSERT_EQ(twViewLoadPageFromData(v, page.data(), uint32_t(page.size()), "two.html"), 0);
    for (int i = 0; i < 20; ++i) {
        twViewTick(v);
        twViewPaint(v, 0);
        twViewRenderFrame(v);
    }
    int rects[16];
    EXPECT_GE(twViewGetDamagedRects(v, rects, 4), 0);
    std::vector<unsigned char> texture = *layer.pixels;
    for (const char* text : {"1", "22", "333"}) {
        SCOPED_TRACE(text);
        twViewPostMessage(v, text, 0);
        ASSERT_EQ(twViewTick(v), 1);
        ASSERT_EQ(twViewPaint(v, 0), 1);
        ASSERT_EQ(twViewRenderFrame(v), 1);
        int box[4] = {0, 0, 0, 0};
        ASSERT_EQ(twViewGetDamagedRect(v, &box[0], &box[1], &box[2], &box[3]), 1);
        const int n = twViewGetDamagedRects(v, rects, 4);
        ASSERT_EQ(n, 2);
        long area = 0;
        for (int i = 0; i < n; ++i) {
            const int* r = &rects[4 * i];
            EXPECT_GE(r[0], box[0]);
            EXPECT_GE(r[1], box[1]);
            EXPECT_LE(r[0] + r[2], box[0] + box[2]);
            EXPECT_LE(r[1] + r[3], box[1] + box[3]);
            area += long(r[2]) * r[3];
            for (int y = r[1]; y < r[1] + r[3]; ++y)
                std::memcpy(&texture[(size_t(y) * 400 + r[0]) * 4], &(*layer.pixels)[(size_t(y) * 400 + r[0]) * 4],
                            size_t(r[2]) * 4);
        }
        const int* a = &rects[0];
        const int* b = &rects[4];
        EXPECT_FALSE(a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3])
            << "the rectangles overlap";
        EXPECT_LT(area * 4, long(box[2]) * box[3]) << "the two are much smaller than the box around them";
        EXPECT_TRUE(texture == *layer.pixels) << "an upload of the rectangles alone misses a change";
        // Asked again before another render: the same; a list of one is the box.
        int one[4];
        EXPECT_EQ(twViewGetDamagedRects(v, one, 1), 1);
        EXPECT_TRUE(std::equal(one, one + 4, box));
    }
    EXPECT_EQ(twViewDestroy(v), 0);
    bxutil::testhook::clearTimeFromStart();
}

// The host window's focus: losing it blurs the focused field (its :focus style goes, its caret stops blinking, the
// field and then the window hear "blur"); gaining it, the window hears "focus" and the field is focused again.
TEST_F(RenderThreadHost, TheWindowFocusDrivesTheCaretFocusStylesAndEvents) {
    const std::vector<uint8_t> page = compiled(
        "<html><head><style>body{margin:0;background:#fff} #f{width:80px;height:20px;background:#ccc}"
        " #f:focus{background:#0c0}</style></head><body><input id='f' value='ab'/><script>var log=[];"
        "var f=document.getElementById('f');['focus','blur'].forEach(function(t){f.addEventListener(t,function(){"
        "log.push('f:'+t);});window.addEventListener(t,function(){log.push('w:'+t);});});"
        "window.addEventListener('message',function(e){external.sendMessage(e.data=='active'?"
        "(document.activeElement===f?'field':document.activeElement===document.body?'body':'other'):log.join(','));"
        "log=[];});f.focus();"
        "</script></body></html>");
    HostLayer layer;
    layer.make(200, 100);
    Device device(layer.record.get());
    struct Host : tovri::IHostWindow {
        std::string heard;
        void onMessage(const char* text) override { heard = text; }
    } host;
    float now = 10.0f;
    bxutil::testhook::setTimeFromStart(now);
    const uint32_t v = twViewCreate(0);
    twViewInit(v, &host, nullptr, 200, 100, &device.param);
    ASSERT_EQ(twViewLoadPageFromData(v, page.data(), uint32_t(page.size()), "focus.html"), 0);
    auto frame = [&](float dt) {
        now += dt;
        bxutil::testhook::setTimeFromStart(now);
        const int ticked = twViewTick(v);
        twViewPaint(v, 0);
        twViewRenderFrame(v);
        return ticked;
    };
    for (int i = 0; i < 10; ++i)
        frame(0.0f);
    auto ask = [&](const char* what = "") {
        host.heard = "?";
        twViewPostMessage(v, what, 0);
        frame(0.0f);
        return host.heard;
    };
    auto fieldGreen = [&] {
        const unsigned char* p = &(*layer.pixels)[(size_t(10) * 200 + 70) * 4];
        return p[1] > 150 && p[0] < 60;
    };
    auto blinks = [&] {
        int changed = 0;
        for (int i = 0; i < 4; ++i)
            changed += frame(0.6f);
        return changed;
    };
    EXPECT_EQ(ask(), "f:focus");
    EXPECT_TRUE(fieldGreen());
    EXPECT_GT(blinks(), 0) << "the caret blinks";
    EXPECT_EQ(twViewSetFocus(v, 0), 0);
    frame(0.0f);
    EXPECT_FALSE(fieldGreen()) << ":focus is gone";
    EXPECT_EQ(blinks(), 0) << "the caret stopped";
    EXPECT_EQ(ask(), "f:blur,w:blur");
    EXPECT_EQ(ask("active"), "body");
    EXPECT_EQ(twViewSetFocus(v, 0), 0);
    EXPECT_EQ(ask(), "") << "a repeat changes nothing";
    EXPECT_EQ(twViewSetFocus(v, 1), 0);
    frame(0.0f);
    EXPECT_TRUE(fieldGreen()) << ":focus is back";
    EXPECT_EQ(ask(), "w:focus,f:focus");
    EXPECT_EQ(ask("active"), "field");
    EXPECT_GT(blinks(), 0) << "the caret blinks again";
    EXPECT_EQ(twViewSetFocus(v + 1000, 1), -101);
    EXPECT_EQ(twViewDestroy(v), 0);
    bxutil::testhook::clearTimeFromStart();
}

// The guide's pointer input: a move with the left button held drags (no second "mousedown", no click when released
// elsewhere), whether sent with the button and pressed true or with button 0; a negative wheel amount scrolls the
// box under the pointer down by that many pixels, a positive one back up.
TEST_F(RenderThreadHost, DragsAndTheWheelAsTheGuideSays) {
    const std::vector<uint8_t> page = compiled(
        "<html><head><style>body{margin:0;background:#fff} #a{position:absolute;left:0;top:0;width:100px;"
        "height:40px;background:#ccc} #b{position:absolute;left:0;top:60px;width:100px;height:50px;"
        "overflow:scroll} #c{height:400px;background:#9c9}</style></head><body><div id='a'></div><div id='b'>"
        "<div id='c'></div></div><script>var log=[];var a=document.getElementById('a');['mousedown','mouseup',"
        "'click'].forEach(function(t){a.addEventListener(t,function(){log.push(t);});});window.addEventListener("
        "'message',function(e){external.sendMessage(e.data=='scroll'?String(document.getElementById('b').scrollTop):"
        "log.join(','));log=[];});</script></body></html>");
    HostLayer layer;
    layer.make(200, 150);
    Device device(layer.record.get());
    struct Host : tovri::IHostWindow {
        std::string heard;
        void onMessage(const char* text) override { heard = text; }
    } host;
    const uint32_t v = twViewCreate(0);
    twViewInit(v, &host, nullptr, 200, 150, &device.param);
    ASSERT_EQ(twViewLoadPageFromData(v, page.data(), uint32_t(page.size()), "input.html"), 0);
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            twViewTick(v);
            twViewPaint(v, 0);
            twViewRenderFrame(v);
        }
    };
    auto ask = [&](const char* what) {
        host.heard = "?";
        twViewPostMessage(v, what, 0);
        frames(1);
        return host.heard;
    };
    frames(5);
    const int L = tovri::MouseButton_Left;
    struct Case {
        const char* name;
        bool heldMovesWithButton; // the moves carry the button and pressed true, else button 0
        bool releaseElsewhere;
        const char* heard;
    };
    const Case kCases[] = {
        {"a drag with the button in the moves", true, true, "mousedown,mouseup"},
        {"a drag with button 0 in the moves", false, true, "mousedown,mouseup"},
        {"a press and a release in place", true, false, "mousedown,mouseup,click"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        twViewMouseEvent(v, 10, 10, 0, 0, false);
        frames(1);
        twViewMouseEvent(v, 10, 10, 0, L, true);
        frames(1);
        for (int x = 20; x <= 60 && c.releaseElsewhere; x += 20) {
            twViewMouseEvent(v, x, 10, 0, c.heldMovesWithButton ? L : 0, c.heldMovesWithButton);
            frames(1);
        }
        twViewMouseEvent(v, c.releaseElsewhere ? 60 : 10, 10, 0, L, false);
        frames(1);
        EXPECT_EQ(ask("log"), c.heard);
    }
    twViewMouseEvent(v, 20, 80, 0, 0, false);
    frames(1);
    twViewMouseEvent(v, 20, 80, -30, 0, false);
    frames(2);
    EXPECT_EQ(ask("scroll"), "30") << "a negative amount scrolls down";
    twViewMouseEvent(v, 20, 80, 10, 0, false);
    frames(2);
    EXPECT_EQ(ask("scroll"), "20") << "a positive amount scrolls back up";
    EXPECT_EQ(twViewDestroy(v), 0);
}

} // namespace
