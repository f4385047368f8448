// Two views of one page driven alike through the exported functions, one painted as a host paints
// (twViewPaint(view, 0)), the other whole: after every frame their layers hold the same bytes and every pixel the
// first one changed lies inside its damaged rectangle. Pages with typed text, layout reads in handlers, scroll bars
// over layout changes, new pixel ratios and buffers, a video, a GIF and a canvas, and every sample page, at ratios
// 1, 1.5 and 2 with uneven frame intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "../support/ImageFixtures.h"
#include "../support/MediaFixtures.h"
#include "IHostWindow.h"
#include "PageCompiler.h"
#include "PluginTestUtil.h"
#include "TovVideo.h"
#include "TwKit.h"
#include "TwViewDeviceParam.h"
#include "common/private/BxUtil.h"
#include "core/html/dom/H5Document.h"
#include "core/html/window/H5Window.h"
#include "metal/mtvr.h"
#include "plugin/src/TwPlugin.h"
#include "plugin/src/TwWindow.h"
#include "tvr/render/TVRRenderBase.h"

using namespace plugintest;

namespace {

// Accepts the input method, so typed text reaches the focused field.
struct TypingHost : tovri::IHostWindow {
    bool onActivateInput(tovri::EKeyboardType, const char*, const char*) override { return true; }
    bool onDeativateInput() override { return true; }
};

struct Layer {
    std::vector<unsigned char> px;
    MTVRlayer record{};
    void size(int w, int h, float ratio) {
        const int pw = int(std::lround(float(w) * ratio)), ph = int(std::lround(float(h) * ratio));
        std::vector<unsigned char> fresh(size_t(pw) * size_t(ph) * 4, 0);
        px.swap(fresh); // a new address, as a host's new buffer
        record = MTVRlayer{px.data(), pw, ph, pw * 4};
    }
};

// One view of the pair.
struct PairView {
    TypingHost host;
    Layer layer;
    uint32_t id = 0;
    void open(int w, int h, float ratio, const std::vector<uint8_t>& page, const std::string& url) {
        layer.size(w, h, ratio);
        tovri::TwViewDeviceParam device;
        device.renderType = 0x40;
        device.scale = ratio;
        device.layer = &layer.record;
        id = twViewCreate(0);
        twViewInit(id, &host, nullptr, w, h, &device);
        EXPECT_EQ(twViewLoadPageFromData(id, page.data(), uint32_t(page.size()), url.c_str()), 0);
    }
    ~PairView() {
        if (id)
            twViewDestroy(id);
    }
};

// Ticks and paints both views whole, the clock standing still, until they give the same picture for 30 ticks in a
// row (pages built, first scripts run, files loaded on loader threads) or 3,000 ticks have passed.
void settle(PairView& partial, PairView& whole) {
    for (int i = 0, same = 0; i < 3000 && same < 30; ++i) {
        twViewTick(partial.id);
        twViewTick(whole.id);
        twViewPaint(partial.id, 1);
        twViewPaint(whole.id, 1);
        twViewRenderFrame(partial.id);
        twViewRenderFrame(whole.id);
        same = partial.layer.px == whole.layer.px ? same + 1 : 0;
        usleep(1000);
    }
}

// What a case does to a view before the tick of frame f (the same to both views).
using Action = std::function<void(uint32_t view, Layer& layer, int frame)>;

struct Case {
    const char* name;
    std::string html;
    Action action;
    int frames;
};

void typeEvery(uint32_t view, int frame, int every, const char* letters) {
    if (frame > 0 && frame % every == 0) {
        const char text[2] = {letters[(frame / every) % std::strlen(letters)], 0};
        twViewKeyboardInput(view, text, true, false, false);
    }
}

const char* kFieldStyle = "body{margin:0;background:#fff} #f{position:absolute;left:10px;top:10px;"
                          "width:160px;height:60px;font-size:14px}";

// A page of a head's style and a body's markup.
std::string doc(const std::string& style, const std::string& body) {
    return "<html><head><style>" + style + "</style></head><body>" + body + "</body></html>";
}

std::vector<Case> makeCases() {
    std::vector<Case> cases;
    const std::string focus = "<script>document.getElementById('f').focus();</script>";
    cases.push_back({"textarea typing", doc(kFieldStyle, "<textarea id='f'></textarea>" + focus),
                     [](uint32_t v, Layer&, int f) { typeEvery(v, f, 6, "abcdefgh"); }, 80});
    cases.push_back({"input typing", doc(kFieldStyle, "<input id='f' value=''/>" + focus),
                     [](uint32_t v, Layer&, int f) { typeEvery(v, f, 5, "klmnop"); }, 60});
    cases.push_back({"password typing", doc(kFieldStyle, "<input id='f' type='password'/>" + focus),
                     [](uint32_t v, Layer&, int f) { typeEvery(v, f, 4, "qrstuv"); }, 50});
    cases.push_back({"script writes value",
                     doc(kFieldStyle, "<input id='f' value='x'/><script>var n=0;setInterval(function(){n++;"
                                      "document.getElementById('f').value='v'+n;},70);</script>"),
                     nullptr, 60});
    // A click handler changes a colour and reads the layout at once; the tick must still report the change.
    for (const char* read :
         {"b.getBoundingClientRect().top", "b.clientWidth", "getComputedStyle(b).getPropertyValue('width')"}) {
        cases.push_back(
            {read,
             doc("body{margin:0} #b{width:100px;height:50px;background:#00f}",
                 std::string("<div id='b'></div><script>var b=document.getElementById('b'),k=0;"
                             "b.addEventListener('click',function(){k++;b.style.backgroundColor=k%2?'#f00':'#0f0';"
                             "window.sink=") +
                     read + ";});</script>"),
             [](uint32_t v, Layer&, int f) {
                 if (f % 7 == 3) {
                     twViewMouseEvent(v, 20, 20, 0, 1, true);
                     twViewMouseEvent(v, 20, 20, 0, 1, false);
                 }
             },
             40});
    }
    // The body grows past the view and shrinks back: its scroll bars come and go with the layout.
    cases.push_back({"scroll bars over layout changes",
                     doc("body{margin:0;background:#eee;overflow:scroll;width:200px;height:120px}"
                         " #g{width:100px;height:50px;background:#393}",
                         "<div id='g'></div><script>var n=0;setInterval(function(){n++;var g=document."
                         "getElementById('g');g.style.width=(n%3==1?500:100)+'px';"
                         "g.style.height=(n%4==2?400:50)+'px';},90);</script>"),
                     nullptr, 70});
    // Shadows that move, blur, spread and go inset, on boxes that move, and gaps that change between the items:
    // the damage covers where a shadow was and where it is.
    cases.push_back({"box shadows and gaps",
                     doc("body{margin:0;background:#eee} #r{display:flex;gap:4px;padding:20px}"
                         " #r div{width:30px;height:30px;background:#fff;border-radius:6px}"
                         " #a{box-shadow:3px 3px 6px rgba(0,0,0,.5)} #b{box-shadow:inset 0 0 8px #036}",
                         "<div id='r'><div id='a'></div><div id='b'></div><div id='c'></div></div><script>var n=0;"
                         "setInterval(function(){n++;var a=document.getElementById('a'),c=document."
                         "getElementById('c');a.style.setProperty('box-shadow',(n%5)+'px '+(n%3*4)+'px '+(n%4*5)+'px '+"
                         "(n%2)+'px rgba(0,0,90,.6)');c.style.setProperty('box-shadow',n%3?'0 0 '+n%7+'px red':'none');"
                         "document.getElementById('r').style.setProperty('column-gap',(n%4*9)+'px');},60);</script>"),
                     nullptr, 60});
    // Gradients whose angle, stops and centre change, on boxes that move and round their corners.
    cases.push_back({"gradients",
                     doc("body{margin:0;background:#eee} #r{display:flex;gap:6px;padding:16px}"
                         " #r div{width:40px;height:30px} #a{background-image:linear-gradient(red,blue)}"
                         " #b{background:radial-gradient(circle,#ff0,#030 60%)}"
                         " #c{background-image:repeating-linear-gradient(45deg,#c00 0 4px,#fff 4px 8px)}",
                         "<div id='r'><div id='a'></div><div id='b'></div><div id='c'></div></div><script>var n=0;"
                         "setInterval(function(){n++;var a=document.getElementById('a'),b=document."
                         "getElementById('b');a.style.setProperty('background-image','linear-gradient('+(n*23)+"
                         "'deg,red,'+(n%5*20)+'%,blue)');b.style.setProperty('background-image',n%3?'radial-gradient("
                         "circle at '+(n%4*10)+'px 5px,#ff0,#030 '+(n%6*8+4)+'px)':'none');b.style.setProperty("
                         "'border-radius',(n%4*5)+'px');document.getElementById('r').style.setProperty('padding-left',"
                         "(16+n%3*7)+'px');},60);</script>"),
                     nullptr, 60});
    // In standards mode: a rounded box with hidden overflow whose corners and child move, and gradient layers
    // whose tile size and position change: the damage covers the clipped corners and the tiles.
    cases.push_back({"rounded clips and gradient tiles",
                     "<!DOCTYPE html>" +
                         doc("body{margin:0;background:#eee} #r{display:flex;gap:6px;padding:16px}"
                             " #a{width:50px;height:40px;overflow:hidden;border-radius:12px;background:#9ab}"
                             " #a div{width:80px;height:60px;background:linear-gradient(#c00,#00c)}"
                             " #b{width:50px;height:40px;background-image:linear-gradient(45deg,#222 25%,transparent "
                             "25%),linear-gradient(#ff0,#0a0);background-size:10px 10px,auto}",
                             "<div id='r'><div id='a'><div id='c'></div></div><div id='b'></div></div><script>var n=0;"
                             "setInterval(function(){n++;var a=document.getElementById('a'),b=document."
                             "getElementById('b');a.style.setProperty('border-radius',(n%4*6)+'px '+(n%3*9)+'px');"
                             "document.getElementById('c').style.setProperty('margin-left',(n%5*6-12)+'px');"
                             "b.style.setProperty('background-size',(6+n%4*4)+'px '+(6+n%3*5)+'px, auto');"
                             "b.style.setProperty('background-position',(n%5*3)+'px '+(n%2*4)+'px, 0 0');},60);"
                             "</script>"),
                     nullptr, 60});
    // A new pixel ratio and a new buffer on an idle page repaint by themselves.
    cases.push_back({"ratio changes and new buffers",
                     doc("body{margin:0;background:#fff} p{font-size:13px}",
                         "<p>Still text</p><div style='width:40px;height:20px;background:#c33;border-radius:6px'>"
                         "</div>"),
                     [](uint32_t v, Layer& layer, int f) {
                         if (f == 12 || f == 30) {
                             const float ratio = f == 12 ? 2.0f : 1.5f;
                             layer.size(200, 120, ratio);
                             twViewResetRenderScale(v, ratio);
                         } else if (f == 20) {
                             layer.size(200, 120, 2.0f);
                         }
                     },
                     40});
    // A standards-mode page: the view takes the root's background, else the body's, as they change.
    cases.push_back({"canvas background",
                     "<!DOCTYPE html><html><head><style>body{margin:10px;background:#cde} p{margin:0;font-size:13px}"
                     "</style></head><body><p>words</p><div id='d' style='height:20px;background:#c33'></div><script>"
                     "var n=0;setInterval(function(){n++;document.body.style.backgroundColor=['#cde','#fed',"
                     "'transparent'][n%3];document.documentElement.style.backgroundColor=n%4==1?'#efe':'';"
                     "document.getElementById('d').style.width=(n%5*30+20)+'px';},70);</script></body></html>",
                     nullptr, 60});
    cases.push_back({"canvas",
                     doc("body{margin:0}", "<canvas id='c' width='100' height='60'></canvas><script>"
                                           "var x=document.getElementById('c').getContext('2d'),n=0;setInterval("
                                           "function(){n++;x.fillStyle=n%2?'#a0a':'#0aa';x.fillRect((n*7)%80,"
                                           "(n*3)%40,12,12);},50);</script>"),
                     nullptr, 50});
    cases.push_back({"video",
                     doc("body{margin:0;background:#ddd} video{width:48px;height:24px}",
                         "<video src='film.nut' autoplay loop></video><p>video</p>"),
                     nullptr, 60});
    cases.push_back(
        {"gif", doc("body{margin:0;background:#ddd} img{width:40px;height:40px}", "<img src='frames.gif'/><p>gif</p>"),
         nullptr, 60});
    // Drawings kept from the last paint must not show where an input they do not name themselves changed: a
    // parent's transform, clip or opacity, a text, an image, the state a canvas leaves, the glyph atlas, the view.
    const std::string kept = "<div class='k'>one</div><div class='k' style='text-decoration:underline'>two</div>";
    const std::string keptStyle = ".k{width:50px;height:14px;margin:3px;background:#8c4;border:1px solid #246;"
                                  "border-radius:4px;font-size:9px}";
    cases.push_back({"a parent's transform",
                     doc("body{margin:0;background:#fff} #p{position:absolute;left:40px;top:20px;width:120px;"
                         "height:70px;animation-name:turn;animation-duration:1.3s;animation-iteration-count:"
                         "infinite;animation-timing-function:linear} @keyframes turn{from{transform:rotate(0deg) "
                         "scale(1)} to{transform:rotate(40deg) scale(1.3)}} " +
                             keptStyle,
                         "<div id='p'>" + kept + "</div>"),
                     nullptr, 50});
    cases.push_back({"a parent's clip",
                     doc("body{margin:0;background:#fff} #c{overflow:hidden;width:100px;height:30px;"
                         "border:2px solid #c33} " +
                             keptStyle,
                         "<div id='c'>" + kept + kept +
                             "</div><script>var n=0;setInterval(function(){n++;document.getElementById('c')."
                             "style.height=(12+(n*7)%50)+'px';},30);</script>"),
                     nullptr, 50});
    cases.push_back({"a parent's opacity",
                     doc("body{margin:0;background:#fff} #o{animation-name:fade;animation-duration:0.7s;"
                         "animation-iteration-count:infinite} @keyframes fade{from{opacity:1} to{opacity:0.2}} " +
                             keptStyle,
                         "<div id='o'>" + kept + "</div>" + kept),
                     nullptr, 50});
    cases.push_back({"a scrolled box",
                     doc("body{margin:0;background:#fff} #s{overflow:scroll;width:90px;height:50px} " + keptStyle,
                         "<div id='s'>" + kept + kept + kept +
                             "</div><script>var n=0;setInterval(function(){n++;document.getElementById('s')."
                             "scrollTop=(n*5)%40;},30);</script>"),
                     nullptr, 50});
    cases.push_back({"a text",
                     doc("body{margin:0;background:#fff} " + keptStyle,
                         kept + "<div class='k' id='t'>0000</div>" + kept +
                             "<script>var n=0;setInterval(function(){n++;document.getElementById('t')."
                             "firstChild.nodeValue=String(1000+(n*37)%9000);},30);</script>"),
                     nullptr, 50});
    // (Both pictures are loaded, on the loader threads, before the clock moves.)
    cases.push_back({"an image swap",
                     doc("body{margin:0;background:#fff} img{width:40px;height:30px} #b{width:40px;height:30px;"
                         "background-image:url(a.png)} #b.o{background-image:url(b.png)} " +
                             keptStyle,
                         "<img id='i' src='a.png'/><div id='b'></div><img src='b.png' style='width:2px;height:2px'/>"
                         "<img src='c.png' style='width:2px;height:2px'/>" +
                             kept +
                             "<script>var n=0;setInterval(function(){n++;document.getElementById('i').src="
                             "['a.png','b.png','c.png'][n%3];document.getElementById('b').className=n%3?'o':'';},40);"
                             "</script>"),
                     nullptr, 50});
    cases.push_back({"text after a canvas",
                     doc("body{margin:0;background:#fff} " + keptStyle,
                         "<canvas id='c' width='60' height='30'></canvas>" + kept +
                             "<script>var x=document.getElementById('c').getContext('2d'),n=0;setInterval("
                             "function(){n++;x.lineWidth=1+n%5;x.lineCap=n%2?'round':'square';x.strokeStyle="
                             "n%2?'#a0a':'#0aa';x.beginPath();x.moveTo(5,5);x.lineTo(50,(n*7)%30);x.stroke();"
                             "},40);</script>"),
                     nullptr, 50});
    // New sizes of text fill the glyph atlas while the text drawn before stays kept.
    cases.push_back({"new text fills the glyph atlas",
                     doc("body{margin:0;background:#fff} p{margin:0} " + keptStyle,
                         kept + "<div id='g'></div><script>var n=0;setInterval(function(){n++;var p="
                                "document.createElement('p');p.style.fontSize=(8+n*3)+'px';p.textContent="
                                "'Sphinx of black quartz judge my vow '+n;document.getElementById('g')."
                                "appendChild(p);},40);</script>"),
                     nullptr, 60});
    cases.push_back({"view resized",
                     doc("body{margin:0;background:#fff} #w{width:50%;height:40px;background:#48c} " + keptStyle,
                         "<div id='w'></div>" + kept),
                     [](uint32_t v, Layer&, int f) {
                         if (f == 10)
                             twViewWinSizeUpdate(v, 150, 90);
                         else if (f == 25)
                             twViewWinSizeUpdate(v, 200, 120);
                     },
                     40});
    return cases;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The media library's clock: the test clock, in milliseconds.
long long testClock(void* now) {
    return (long long)std::llround(double(*static_cast<float*>(now)) * 1000.0);
}

// A host's render thread for one view: on each go it renders, reads the damaged rectangle there and checks that
// every pixel changed since its previous render lies inside it (not across a new buffer).
struct ViewRenderThread {
    uint32_t view;
    Layer& layer;
    std::mutex m;
    std::condition_variable cv;
    int asked = 0, done = 0;
    bool stop = false;
    std::string failure;
    std::vector<unsigned char> previous;
    const unsigned char* previousBuffer = nullptr;
    std::thread thread;
    ViewRenderThread(uint32_t v, Layer& l) : view(v), layer(l), thread([this] { run(); }) {}
    ~ViewRenderThread() {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        cv.notify_all();
        thread.join();
    }
    void run() {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            cv.wait(lock, [&] { return stop || asked > done; });
            if (stop)
                return;
            lock.unlock();
            twViewRenderFrame(view);
            std::string wrong = check();
            lock.lock();
            if (failure.empty())
                failure = wrong;
            done++;
            cv.notify_all();
        }
    }
    std::string check() {
        int r[4] = {0, 0, 0, 0};
        if (twViewGetDamagedRect(view, &r[0], &r[1], &r[2], &r[3]) != 1)
            return "no damaged rectangle on the render thread";
        const MTVRlayer& l = layer.record;
        if (previousBuffer == l.pixels && previous.size() == layer.px.size())
            for (int y = 0; y < l.height; ++y)
                for (int x = 0; x < l.width; ++x) {
                    const size_t i = (size_t(y) * size_t(l.width) + size_t(x)) * 4;
                    const bool inside = x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3];
                    if (!inside && std::memcmp(&previous[i], &layer.px[i], 4) != 0)
                        return std::to_string(x) + "," + std::to_string(y) +
                               " changed outside the rectangle read on the render thread";
                }
        previous = layer.px;
        previousBuffer = l.pixels;
        return "";
    }
    void go() {
        std::lock_guard<std::mutex> lock(m);
        asked++;
        cv.notify_all();
    }
    std::string wait() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return done == asked; });
        return failure;
    }
};

class PartialRepaint : public ::testing::Test {
protected:
    void SetUp() override {
        clearLog();
        // Films decode inside the views' ticks at the test clock's time: both views of a pair show the same frames.
        ASSERT_NE(TovVideo_fw_class_getTwLibInfor(), nullptr);
        tovvideo_set_clock(&testClock, &mNow);
        tovvideo_set_synchronous(1);
        ASSERT_TRUE(twStartupSimple(&hostImp(), "/tmp", "test"));
        mDir = scratchDir();
        ASSERT_FALSE(mDir.empty());
        const imagefixtures::Bytes gif = imagefixtures::makeGif(4, 4, {{0, 5}, {1, 5}, {2, 5}});
        FILE* f = std::fopen((mDir + "/frames.gif").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(gif.data(), 1, gif.size(), f);
        std::fclose(f);
        // A film of eight frames, 12 a second, each a colour of its own.
        std::vector<mediafixtures::Rgb> colours;
        for (int i = 0; i < 8; ++i)
            colours.push_back({uint8_t(30 * i), uint8_t(200 - 20 * i), uint8_t(i % 2 ? 240 : 40)});
        ASSERT_TRUE(mediafixtures::writeVideo(mDir + "/film.nut", "ffv1", 8, 4, 12, colours));
        // Pictures for the image swaps: two of one size, one of another.
        for (const auto& [name, png] :
             {std::make_pair(std::string("a.png"), imagefixtures::makePng(8, 8, 0xFF3030FF)),
              std::make_pair(std::string("b.png"), imagefixtures::makePng(8, 8, 0x3030FFFF)),
              std::make_pair(std::string("c.png"), imagefixtures::makePng(12, 6, 0x30C030FF))}) {
            FILE* p = std::fopen((mDir + "/" + name).c_str(), "wb");
            ASSERT_NE(p, nullptr);
            std::fwrite(png.data(), 1, png.size(), p);
            std::fclose(p);
        }
    }
    void TearDown() override {
        bxutil::testhook::clearTimeFromStart();
        twShutdown();
        tovvideo_set_synchronous(0);
        tovvideo_set_clock(nullptr, nullptr);
        std::remove((mDir + "/frames.gif").c_str());
        std::remove((mDir + "/film.nut").c_str());
        std::remove((mDir + "/a.png").c_str());
        std::remove((mDir + "/b.png").c_str());
        std::remove((mDir + "/c.png").c_str());
        std::remove(mDir.c_str());
    }

    // Runs one page in a pair of views; false with the first difference in why. With lateRender the first view's
    // frame is rendered after the next frame's tick (which may change its images, canvases and glyph atlas) and
    // must still show the frame as painted; with renderThread too, that render runs on a render thread while the
    // view's thread ticks both views.
    bool runPair(const std::string& html, const std::string& url, int w, int h, float ratio, const Action& action,
                 int frames, std::string& why, bool lateRender = false, bool renderThread = false) {
        std::vector<uint8_t> page;
        tfbs::PageDiagnostic d;
        if (!tfbs::compilePage("page.html", html, {}, page, &d)) {
            why = "does not compile: " + d.message;
            return false;
        }
        // The windows' clocks start at the test clock's time.
        bxutil::testhook::setTimeFromStart(mNow);
        PairView partial, whole;
        partial.open(w, h, ratio, page, url);
        whole.open(w, h, ratio, page, url);
        // Frame intervals of a host that does not keep an even pace.
        static const float kSteps[] = {0.016f, 0.033f, 0.008f, 0.016f, 0.050f, 0.017f};
        // Both pages built, their first scripts run and their files loaded (on loader threads) before the clock
        // moves: the clock stands still until both views give the same picture for 30 ticks in a row.
        settle(partial, whole);
        std::vector<unsigned char> before, wholeBefore;
        std::unique_ptr<ViewRenderThread> render;
        if (renderThread)
            render = std::make_unique<ViewRenderThread>(partial.id, partial.layer);
        for (int f = 0; f < frames; ++f) {
            mNow += kSteps[f % 6];
            bxutil::testhook::setTimeFromStart(mNow);
            const unsigned char* buffer = partial.layer.px.data();
            if (action) {
                action(partial.id, partial.layer, f);
                action(whole.id, whole.layer, f);
            }
            const bool sameBuffer = before.size() == partial.layer.px.size();
            before = partial.layer.px;
            if (render && f > 0)
                render->go(); // the frame painted before, while both views tick
            const int reported = twViewTick(partial.id);
            twViewTick(whole.id);
            const std::string at = "frame " + std::to_string(f) + " (ratio " + std::to_string(ratio) + ")";
            if (lateRender && f > 0) {
                // The frame painted before this tick.
                if (render) {
                    const std::string wrong = render->wait();
                    if (!wrong.empty()) {
                        why = at + ": " + wrong;
                        return false;
                    }
                } else {
                    twViewRenderFrame(partial.id);
                }
                // (A frame rendered into a buffer given since its paint is not compared.)
                if (buffer == partial.layer.px.data() && partial.layer.px != wholeBefore) {
                    why = at + ": the frame rendered after the next tick differs from the frame painted";
                    return false;
                }
                before = partial.layer.px;
            }
            const int drew = twViewPaint(partial.id, 0);
            if (sameBuffer && partial.layer.px != before) {
                why = at + ": the paint changed the layer";
                return false;
            }
            twViewPaint(whole.id, 1);
            twViewRenderFrame(whole.id);
            if (lateRender) {
                wholeBefore = whole.layer.px;
                continue;
            }
            twViewRenderFrame(partial.id);
            if (drew == 1 && reported != 1) {
                why = at + ": painted a change the tick did not report";
                return false;
            }
            if (partial.layer.px != whole.layer.px) {
                const MTVRlayer& l = partial.layer.record;
                int first = -1, count = 0;
                for (size_t i = 0; i < partial.layer.px.size() / 4; ++i)
                    if (std::memcmp(&partial.layer.px[i * 4], &whole.layer.px[i * 4], 4) != 0) {
                        if (first < 0)
                            first = int(i);
                        ++count;
                    }
                why = at + ": " + std::to_string(count) + " pixels differ from the whole repaint, the first at " +
                      std::to_string(first % l.width) + "," + std::to_string(first / l.width) +
                      (drew == 1 ? "" : " (the paint skipped the frame)");
                return false;
            }
            int r[4] = {0, 0, 0, 0};
            if (drew == 1 && sameBuffer && twViewGetDamagedRect(partial.id, &r[0], &r[1], &r[2], &r[3]) == 1) {
                const MTVRlayer& l = partial.layer.record;
                for (int y = 0; y < l.height; ++y)
                    for (int x = 0; x < l.width; ++x) {
                        const size_t i = (size_t(y) * size_t(l.width) + size_t(x)) * 4;
                        const bool inside = x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3];
                        if (!inside && std::memcmp(&before[i], &partial.layer.px[i], 4) != 0) {
                            why = at + ": " + std::to_string(x) + "," + std::to_string(y) +
                                  " changed outside the damaged rectangle";
                            return false;
                        }
                    }
            } else if (drew != 1 && sameBuffer && before != partial.layer.px) {
                why = at + ": the layer changed on a skipped paint";
                return false;
            }
        }
        return true;
    }

    std::string mDir;
    float mNow = 20.0f;
};

TEST_F(PartialRepaint, PagesOfChangesEqualWholeRepaints) {
    for (const Case& c : makeCases()) {
        for (float ratio : {1.0f, 1.5f, 2.0f}) {
            std::string why;
            EXPECT_TRUE(runPair(c.html, "file://" + mDir + "/page.tov", 200, 120, ratio, c.action, c.frames, why))
                << c.name << ": " << why;
        }
    }
}

TEST_F(PartialRepaint, AFrameRenderedAfterTheNextTickIsTheFramePainted) {
    for (const Case& c : makeCases()) {
        std::string why;
        EXPECT_TRUE(runPair(c.html, "file://" + mDir + "/page.tov", 200, 120, 1.5f, c.action, c.frames, why, true))
            << c.name << ": " << why;
    }
}

TEST_F(PartialRepaint, AFrameRenderedOnARenderThreadWhileTheViewTicksIsTheFramePainted) {
    for (const Case& c : makeCases()) {
        for (float ratio : {1.0f, 2.0f}) {
            std::string why;
            EXPECT_TRUE(
                runPair(c.html, "file://" + mDir + "/page.tov", 200, 120, ratio, c.action, c.frames, why, true, true))
                << c.name << ": " << why;
        }
    }
}

TEST_F(PartialRepaint, SamplePagesEqualWholeRepaints) {
    const std::string dir = TW_SAMPLES_DIR;
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > 5 && n.compare(n.size() - 5, 5, ".html") == 0)
            names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    ASSERT_GT(names.size(), 20u);
    for (const std::string& n : names) {
        const float ratio = (n.size() % 3) == 0 ? 1.0f : (n.size() % 3) == 1 ? 1.5f : 2.0f;
        std::string why;
        EXPECT_TRUE(runPair(readFile(dir + "/" + n), "file://" + dir + "/" + n.substr(0, n.size() - 5) + ".tov", 320,
                            240, ratio, nullptr, 40, why))
            << n << ": " << why;
    }
}

} // namespace

namespace {

// Text of many sizes fills the first glyph atlas during the first frame: that frame is drawn as any later one.
TEST_F(PartialRepaint, ATextPageGivesTheSameBytesFrameAfterFrame) {
    std::string body;
    for (int size = 9; size <= 40; size += 1)
        body += "<p style='font-size:" + std::to_string(size) +
                "px;margin:0'>Sphinx of black quartz, judge my vow 0123456789 AEIOU</p>";
    const std::string html = doc("body{margin:0;background:#fff}", body);
    std::vector<uint8_t> page;
    tfbs::PageDiagnostic d;
    ASSERT_TRUE(tfbs::compilePage("text.html", html, {}, page, &d)) << d.message;
    for (float ratio : {2.0f, 3.0f}) {
        bxutil::testhook::setTimeFromStart(mNow);
        PairView v;
        v.open(400, 300, ratio, page, "file://" + mDir + "/text.tov");
        // The page has loaded and has its size from the second tick on.
        twViewTick(v.id);
        std::vector<unsigned char> first;
        for (int f = 0; f < 4; ++f) {
            twViewTick(v.id);
            ASSERT_EQ(twViewPaint(v.id, 1), 1);
            twViewRenderFrame(v.id);
            if (f > 0) {
                size_t differ = 0;
                for (size_t i = 0; i < first.size(); ++i)
                    differ += first[i] != v.layer.px[i];
                EXPECT_EQ(differ, 0u) << "ratio " << ratio << ", frame " << f;
            }
            first = v.layer.px;
        }
    }
}

} // namespace

namespace {

// In standards mode the body's background fills the whole view, the root's when it has one (the body's box then
// drawn over it); a page without the doctype leaves the view outside its boxes as it was.
TEST_F(PartialRepaint, TheCanvasTakesTheRootsOrTheBodysBackground) {
    struct Page {
        const char* name;
        std::string html;
        uint32_t corner, inside; // RGBA at (195, 115) and (50, 30), 0: transparent
    };
    const std::string body = "<p style='margin:0'>x</p></body></html>";
    const Page pages[] = {
        {"body",
         "<!DOCTYPE html><html><head><style>body{margin:20px;height:40px;background:#3366cc}</style></head>"
         "<body>" +
             body,
         0x3366ccff, 0x3366ccff},
        {"root",
         "<!DOCTYPE html><html style='background:#cc6633'><head><style>body{margin:20px;height:40px;"
         "background:#3366cc}</style></head><body>" +
             body,
         0xcc6633ff, 0x3366ccff},
        {"own model", "<html><head><style>body{margin:20px;height:40px;background:#3366cc}</style></head><body>" + body,
         0, 0x3366ccff},
    };
    for (const Page& p : pages) {
        SCOPED_TRACE(p.name);
        std::vector<uint8_t> page;
        tfbs::PageDiagnostic d;
        ASSERT_TRUE(tfbs::compilePage("canvas.html", p.html, {}, page, &d)) << d.message;
        bxutil::testhook::setTimeFromStart(mNow);
        PairView v;
        v.open(200, 120, 1.0f, page, "file://" + mDir + "/canvas.tov");
        for (int f = 0; f < 4; ++f) {
            mNow += 0.016f;
            bxutil::testhook::setTimeFromStart(mNow);
            twViewTick(v.id);
            twViewPaint(v.id, 0);
            twViewRenderFrame(v.id);
        }
        auto pixel = [&](int x, int y) {
            const unsigned char* q = &v.layer.px[(size_t(y) * size_t(v.layer.record.width) + size_t(x)) * 4];
            return uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
        };
        EXPECT_EQ(pixel(195, 115), p.corner);
        EXPECT_EQ(pixel(50, 30), p.inside);
    }
}

// A host that renders and uploads every second painted frame, asking for the rectangle when it uploads: the
// rectangle holds every pixel that changed since its previous upload; the layer changes only in the render.
TEST_F(PartialRepaint, TheDamagedRectangleCoversTheFramesSinceThePreviousRender) {
    const std::string html =
        doc("body{margin:0;background:#eee} #m{position:absolute;top:10px;width:20px;height:20px;background:#c33}",
            "<div id='m'></div><script>var n=0;setInterval(function(){n++;"
            "document.getElementById('m').style.left=(n*25%300)+'px';"
            "document.getElementById('m').style.top=(10+n*13%150)+'px';},30);</script>");
    std::vector<uint8_t> page;
    tfbs::PageDiagnostic d;
    ASSERT_TRUE(tfbs::compilePage("moving.html", html, {}, page, &d)) << d.message;
    bxutil::testhook::setTimeFromStart(mNow);
    PairView v;
    v.open(320, 200, 1.0f, page, "file://" + mDir + "/moving.tov");
    twViewTick(v.id);
    twViewPaint(v.id, 1);
    twViewRenderFrame(v.id);
    int r[4] = {0, 0, 0, 0};
    ASSERT_EQ(twViewGetDamagedRect(v.id, &r[0], &r[1], &r[2], &r[3]), 1);
    std::vector<unsigned char> uploaded = v.layer.px;
    const MTVRlayer& l = v.layer.record;
    int partial = 0;
    for (int f = 1; f <= 40; ++f) {
        mNow += 0.034f;
        bxutil::testhook::setTimeFromStart(mNow);
        twViewTick(v.id);
        ASSERT_EQ(twViewPaint(v.id, 0), 1);
        ASSERT_TRUE(uploaded == v.layer.px) << "the paint changed the layer, frame " << f;
        if (f % 2)
            continue;
        twViewRenderFrame(v.id);
        ASSERT_TRUE(uploaded != v.layer.px) << "the render left the layer as it was, frame " << f;
        ASSERT_EQ(twViewGetDamagedRect(v.id, &r[0], &r[1], &r[2], &r[3]), 1);
        int again[4] = {0, 0, 0, 0};
        ASSERT_EQ(twViewGetDamagedRect(v.id, &again[0], &again[1], &again[2], &again[3]), 1);
        EXPECT_TRUE(std::equal(r, r + 4, again)) << "asked again before a render";
        // A render with no frame painted since leaves the layer and the rectangle.
        twViewRenderFrame(v.id);
        ASSERT_EQ(twViewGetDamagedRect(v.id, &again[0], &again[1], &again[2], &again[3]), 1);
        EXPECT_TRUE(std::equal(r, r + 4, again)) << "rendered again without a paint";
        partial += r[2] * r[3] < l.width * l.height;
        for (int y = 0; y < l.height; ++y)
            for (int x = 0; x < l.width; ++x) {
                const size_t i = (size_t(y) * size_t(l.width) + size_t(x)) * 4;
                const bool inside = x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3];
                ASSERT_TRUE(inside || std::memcmp(&uploaded[i], &v.layer.px[i], 4) == 0)
                    << x << "," << y << " changed since the last render outside the rectangle, frame " << f;
            }
        uploaded = v.layer.px;
    }
    EXPECT_GT(partial, 10);
}

} // namespace

namespace {

// The body's scroll bars follow a layout change in the frame that lays it out: whole repaints of the page at rest
// after it stay the same (the horizontal bar shows from that frame on).
TEST_F(PartialRepaint, ScrollBarsFollowALayoutChangeInItsFrame) {
    const std::string html = doc("body{margin:0;background:#eee;overflow:scroll;width:200px;height:120px}"
                                 " #g{width:100px;height:50px;background:#393}",
                                 "<div id='g'></div><script>setTimeout(function(){"
                                 "document.getElementById('g').style.width='500px';},100);</script>");
    std::vector<uint8_t> page;
    tfbs::PageDiagnostic d;
    ASSERT_TRUE(tfbs::compilePage("bars.html", html, {}, page, &d)) << d.message;
    bxutil::testhook::setTimeFromStart(mNow);
    PairView v;
    v.open(200, 120, 1.0f, page, "file://" + mDir + "/bars.tov");
    std::vector<unsigned char> before;
    int changes = 0;
    for (int f = 0; f < 20; ++f) {
        mNow += 0.016f;
        bxutil::testhook::setTimeFromStart(mNow);
        twViewTick(v.id);
        ASSERT_EQ(twViewPaint(v.id, 1), 1);
        twViewRenderFrame(v.id);
        if (f > 2 && before != v.layer.px)
            ++changes;
        before = v.layer.px;
    }
    EXPECT_EQ(changes, 1) << "one change of the picture, at the frame of the timer";
}

} // namespace

namespace {

// A render from another thread draws the frame painted on the view's thread, without a refusal; the rectangle is
// known there and on the view's thread.
TEST_F(PartialRepaint, ARenderFromAnotherThreadDrawsTheFramePainted) {
    std::vector<uint8_t> page;
    tfbs::PageDiagnostic d;
    ASSERT_TRUE(tfbs::compilePage("box.html", doc("body{margin:0;background:#36c}", "<p>box</p>"), {}, page, &d))
        << d.message;
    bxutil::testhook::setTimeFromStart(mNow);
    PairView v;
    v.open(64, 48, 1.0f, page, "file://" + mDir + "/box.tov");
    twViewTick(v.id);
    ASSERT_EQ(twViewPaint(v.id, 1), 1);
    clearLog();
    int answer = -1, known = -1;
    int r[4] = {0, 0, 0, 0};
    std::thread other([&] {
        answer = twViewRenderFrame(v.id);
        known = twViewGetDamagedRect(v.id, &r[0], &r[1], &r[2], &r[3]);
    });
    other.join();
    EXPECT_EQ(answer, 1) << "the render drew the painted frame";
    EXPECT_FALSE(logged("error except in thread:"));
    EXPECT_EQ(int(v.layer.px[3]), 255);
    EXPECT_GT(int(v.layer.px[2]), 2 * int(v.layer.px[0])) << "the page's blue";
    EXPECT_EQ(known, 1);
    EXPECT_EQ(r[2] * r[3], 64 * 48) << "the first frame is whole";
    int again[4] = {0, 0, 0, 0};
    EXPECT_EQ(twViewGetDamagedRect(v.id, &again[0], &again[1], &again[2], &again[3]), 1);
    EXPECT_TRUE(std::equal(r, r + 4, again)) << "the view's thread asked after the render thread";
}

// A page that moves, types, animates a GIF and draws on a canvas, ticked and painted freely on the view's thread
// while a render thread renders as fast as it can: a render that no paint overlapped shows the frame painted last,
// byte for byte as a view painted whole on the view's thread, and every pixel a render changed lies in the
// rectangle the render thread reads after it.
TEST_F(PartialRepaint, AViewThreadTicksAndPaintsWhileARenderThreadRenders) {
    const std::string html =
        doc("body{margin:0;background:#eee} #m{position:absolute;top:10px;width:20px;height:20px;background:#c33}"
            " img{width:30px;height:30px} #f{position:absolute;left:10px;top:60px;width:150px;font-size:13px}",
            "<div id='m'></div><img src='frames.gif'/><input id='f' value=''/><canvas id='c' width='60' height='30'>"
            "</canvas><script>var n=0,x=document.getElementById('c').getContext('2d');setInterval(function(){n++;"
            "document.getElementById('m').style.left=(n*9%150)+'px';x.fillStyle=n%2?'#a0a':'#0aa';"
            "x.fillRect(n*7%50,n*3%20,10,10);},20);document.getElementById('f').focus();</script>");
    std::vector<uint8_t> page;
    tfbs::PageDiagnostic d;
    ASSERT_TRUE(tfbs::compilePage("free.html", html, {}, page, &d)) << d.message;
    bxutil::testhook::setTimeFromStart(mNow);
    PairView partial, whole;
    partial.open(200, 120, 1.5f, page, "file://" + mDir + "/free.tov");
    whole.open(200, 120, 1.5f, page, "file://" + mDir + "/free.tov");
    settle(partial, whole);
    ASSERT_TRUE(partial.layer.px == whole.layer.px) << "the pair did not settle";
    constexpr int kFrames = 150;
    std::vector<std::vector<unsigned char>> expected(kFrames);
    std::atomic<int> started{0}, done{0};
    std::atomic<bool> stop{false};
    struct Shot {
        int frame;
        std::vector<unsigned char> px;
    };
    std::vector<Shot> shots;
    std::string failure;
    int renders = 0;
    {
        ViewRenderThread checker(partial.id, partial.layer);
        checker.previous = partial.layer.px;
        checker.previousBuffer = partial.layer.record.pixels;
        std::thread renderer([&] {
            while (!stop.load() && failure.empty()) {
                const int before = done.load();
                twViewRenderFrame(partial.id);
                ++renders;
                failure = checker.check();
                if (before > 0 && started.load() == before && shots.size() < 300)
                    shots.push_back({before - 1, partial.layer.px});
            }
        });
        for (int k = 0; k < kFrames; ++k) {
            mNow += 0.011f;
            bxutil::testhook::setTimeFromStart(mNow);
            if (k % 9 == 4) {
                const char text[2] = {char('a' + k % 26), 0};
                twViewKeyboardInput(partial.id, text, true, false, false);
                twViewKeyboardInput(whole.id, text, true, false, false);
            }
            if (k % 13 == 7) {
                // The size and ratio the views have, given again while a render may run.
                for (uint32_t id : {partial.id, whole.id}) {
                    twViewWinSizeUpdate(id, 200, 120);
                    twViewResetRenderScale(id, 1.5f);
                }
            }
            twViewTick(partial.id);
            twViewTick(whole.id);
            twViewPaint(whole.id, 1);
            twViewRenderFrame(whole.id);
            expected[k] = whole.layer.px;
            started.store(k + 1);
            twViewPaint(partial.id, 0);
            done.store(k + 1);
        }
        stop.store(true);
        renderer.join();
    }
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_GT(renders, 10);
    ASSERT_GT(shots.size(), 5u);
    for (const Shot& s : shots)
        ASSERT_TRUE(s.px == expected[s.frame]) << "the render after frame " << s.frame << " differs from it";
}

// A view closed or destroyed while a render thread renders it and reads its rectangle, and a second thread asks
// for the rectangle meanwhile: nothing is drawn into the layer from the close or the destruction on, and the render
// thread's calls for the view that went find no view.
TEST_F(PartialRepaint, AViewClosedOrDestroyedWhileARenderThreadRendersIt) {
    std::vector<uint8_t> page;
    tfbs::PageDiagnostic d;
    ASSERT_TRUE(tfbs::compilePage("spin.html",
                                  doc("body{margin:0;background:#36c} #m{position:absolute;width:30px;height:30px;"
                                      "background:#fc3}",
                                      "<div id='m'></div><p>text</p><script>var n=0;setInterval(function(){n++;"
                                      "document.getElementById('m').style.left=(n*7%90)+'px';},5);</script>"),
                                  {}, page, &d))
        << d.message;
    for (int round = 0; round < 6; ++round) {
        const bool close = round % 2 == 0;
        bxutil::testhook::setTimeFromStart(mNow);
        auto v = std::make_unique<PairView>();
        v->open(120, 80, round % 3 == 0 ? 1.0f : 2.0f, page, "file://" + mDir + "/spin.tov");
        const uint32_t id = v->id;
        std::atomic<bool> stop{false}, rendered{false};
        std::thread renderer([&] {
            while (!stop.load()) {
                const int drew = twViewRenderFrame(id);
                EXPECT_TRUE(drew == 0 || drew == 1) << drew;
                int r[4];
                if (twViewGetDamagedRect(id, &r[0], &r[1], &r[2], &r[3]) == 1)
                    rendered.store(true);
            }
        });
        std::thread asker([&] {
            while (!stop.load()) {
                int r[4];
                twViewGetDamagedRect(id, &r[0], &r[1], &r[2], &r[3]);
            }
        });
        for (int f = 0; f < 400 && (f < 12 || !rendered.load()); ++f) {
            mNow += 0.016f;
            bxutil::testhook::setTimeFromStart(mNow);
            twViewTick(id);
            twViewPaint(id, 0);
        }
        EXPECT_TRUE(rendered.load()) << "round " << round;
        // From the close (or the destruction) on, the layer is the host's: the engine writes no pixel of it.
        std::vector<unsigned char> atClose;
        if (close) {
            EXPECT_EQ(twViewClose(id), 0);
            atClose = v->layer.px;
            usleep(2000);
            EXPECT_TRUE(v->layer.px == atClose) << "drawn after the close, round " << round;
        }
        clearLog();
        EXPECT_EQ(twViewDestroy(id), 0);
        v->id = 0;
        if (close) {
            EXPECT_TRUE(v->layer.px == atClose) << "the destruction wrote into the layer, round " << round;
        }
        const std::vector<unsigned char> atDestroy = v->layer.px;
        usleep(2000);
        EXPECT_TRUE(v->layer.px == atDestroy) << "drawn after the destruction, round " << round;
        // The render thread's calls for the view that went.
        for (int i = 0; i < 400 && !logged("twViewRenderFrame error invalid view:" + std::to_string(id), 3); ++i)
            usleep(500);
        EXPECT_TRUE(logged("twViewRenderFrame error invalid view:" + std::to_string(id), 3)) << "round " << round;
        stop.store(true);
        renderer.join();
        asker.join();
        v.reset(); // the layer goes only after the render thread
    }
}

} // namespace

namespace {

// The built-in render keeps each box drawing of a paint for the next one and sends it again while its inputs are
// the same: a frame in which one element changes builds only that element's drawings afresh (a drawing after it
// included), and a forced paint builds every drawing.
TEST_F(PartialRepaint, AFrameBuildsOnlyTheDrawingsOfWhatChanged) {
    const std::string style =
        "body{margin:0;background:#f4f4f0} .card{width:60px;height:16px;margin:2px;background:#fff;"
        "border:1px solid #99c;border-radius:3px;font-size:10px}"
        " #spin{position:absolute;left:100px;top:50px;width:20px;height:20px;background:#36c;"
        "animation-name:spin;animation-duration:1s;animation-iteration-count:infinite;"
        "animation-timing-function:linear}"
        " @keyframes spin{from{transform:rotate(0deg)} to{transform:rotate(360deg)}}";
    std::string cards;
    for (int i = 0; i < 12; ++i)
        cards += "<div class='card' id='c" + std::to_string(i) + "'>Card " + std::to_string(i) + "</div>";
    struct Changing {
        const char* name;
        std::string body;
        const char* element; // the element that changes at every frame
        bool text;           // its text node's drawing, not its own
    };
    const Changing kCases[] = {
        {"a spinner", cards + "<div id='spin'></div><div class='card'>after</div>", "spin", false},
        {"a background",
         cards + "<script>var n=0;setInterval(function(){n++;document.getElementById('c4')."
                 "style.backgroundColor=n%2?'#fdd':'#dfd';},10);</script>",
         "c4", false},
        {"a text",
         cards + "<script>var n=0;setInterval(function(){n++;document.getElementById('c7')."
                 "firstChild.nodeValue='Card '+(n%10);},10);</script>",
         "c7", true},
    };
    for (const Changing& c : kCases) {
        std::vector<uint8_t> page;
        tfbs::PageDiagnostic d;
        ASSERT_TRUE(tfbs::compilePage("memo.html", doc(style, c.body), {}, page, &d)) << d.message;
        bxutil::testhook::setTimeFromStart(mNow);
        PairView v;
        v.open(200, 320, 1.0f, page, "file://" + mDir + "/memo.tov");
        for (int i = 0; i < 5; ++i) {
            twViewTick(v.id);
            twViewPaint(v.id, 1);
            twViewRenderFrame(v.id);
        }
        tw_plugin::TwWindow* view = tw_plugin::findTwWinFromMap(v.id);
        ASSERT_NE(view, nullptr);
        auto* render = dynamic_cast<tovri::TVRRenderBase*>(view->getRender());
        ASSERT_NE(render, nullptr);
        tovri::ObjectPtr<tovri::H5Element> changing =
            tw_plugin::findH5WindowFromMap(v.id)->getDocument()->getElementById(c.element).lock();
        ASSERT_TRUE(changing) << c.name;
        const unsigned layer = unsigned(c.text ? changing->getChild(0)->getObjectID() : changing->getObjectID());
        const tovri::DrawMemo::Stats& stats = render->drawMemo().stats();
        int painted = 0;
        for (int f = 0; f < 12; ++f) {
            mNow += 0.02f;
            bxutil::testhook::setTimeFromStart(mNow);
            twViewTick(v.id);
            if (twViewPaint(v.id, 0) != 1)
                continue;
            twViewRenderFrame(v.id);
            ++painted;
            // Each card draws its background, its border and its text.
            EXPECT_GE(stats.replayed, 36u) << c.name << ", frame " << f;
            EXPECT_GE(stats.recorded, 1u) << c.name << ", frame " << f;
            for (unsigned recorded : stats.recordedLayers)
                EXPECT_EQ(recorded, layer) << c.name << ", frame " << f;
        }
        EXPECT_GT(painted, 8) << c.name;
        twViewTick(v.id);
        ASSERT_EQ(twViewPaint(v.id, 1), 1);
        EXPECT_EQ(stats.replayed, 0u) << c.name << ": a forced paint";
        EXPECT_GE(stats.recorded, 37u) << c.name << ": a forced paint";
        twViewRenderFrame(v.id);
    }
}

} // namespace
