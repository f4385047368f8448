// Paints with the built-in renderer that redraw only what changed since the last frame, against whole repaints
// of the same frames: a page with an animation, a transition, a scrolled box, a text field's caret, an animated
// GIF, a box that moves and boxes added and removed by script, at pixel ratios 1 and 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "../support/ImageFixtures.h"
#include "PageCompiler.h"
#include "PluginTestUtil.h"
#include "TwKit.h"
#include "TwViewDeviceParam.h"
#include "common/private/BxUtil.h"
#include "metal/mtvr.h"

using namespace plugintest;

namespace {

// The page mixes changes of different kinds so that their damage overlaps in time. The script's
// counter n staggers them: #mover turns to 'far' at n = 3 and back at n = 11, a card is added at
// each multiple of 5 and the oldest removed at each multiple of 7, and #jumper moves at multiples
// of 3, as at n = 3 to 60 + 21 = 81 px and at n = 9 to 60 + 13 = 73 px. The two static cards come
// first, so added cards push nothing that is positioned absolutely.
const char* kPage = R"(<html><head><style>
body { margin: 0; background-color: #eeeeee; }
.card { width: 70px; height: 14px; margin: 3px; background-color: #ffffff; border: 1px solid #999999; font-size: 10px; }
#spin { position: absolute; left: 20px; top: 150px; width: 24px; height: 24px; background-color: #3366cc;
  box-shadow: 3px 3px 4px #000000; outline: 2px solid #cc0000;
  animation-name: spin; animation-duration: 1s; animation-iteration-count: infinite;
  animation-timing-function: linear; }
@keyframes spin { from { transform: rotate(0deg); } to { transform: rotate(360deg); } }
#mover { position: absolute; left: 100px; top: 10px; width: 50px; height: 20px; background-color: #88cc44;
  background-image: linear-gradient(30deg, #88cc44, #224488 70%, #ffffff);
  transition-name: left; transition-duration: 0.3s; }
#mover.far { left: 200px; }
#list { position: absolute; left: 180px; top: 100px; width: 100px; height: 80px; overflow: scroll; }
.row { height: 16px; margin: 2px; background-color: #ccaa88; font-size: 10px; }
#field { position: absolute; left: 10px; top: 200px; width: 120px; height: 20px; }
#gif { position: absolute; left: 250px; top: 20px; width: 40px; height: 40px; }
#jumper { position: absolute; left: 150px; top: 60px; width: 16px; height: 16px; background-color: #aa22aa; }
</style></head><body>
<div class="card">one</div><div class="card">two</div>
<div id="extra"></div>
<div id="mover"></div>
<div id="spin"></div>
<div id="jumper"></div>
<div id="list"><div class="row">a</div><div class="row">b</div><div class="row">c</div><div class="row">d</div>
<div class="row">e</div><div class="row">f</div><div class="row">g</div><div class="row">h</div></div>
<input id="field" value="caret"/>
<img id="gif" src="frames.gif"/>
<script>
var n = 0;
document.getElementById('field').focus();
setInterval(function () {
  n++;
  if (n % 8 == 3) document.getElementById('mover').className = n % 16 < 8 ? 'far' : '';
  var extra = document.getElementById('extra');
  if (n % 5 == 0) { var d = document.createElement('div'); d.className = 'card'; d.innerText = 'new ' + n; extra.appendChild(d); }
  if (n % 7 == 0 && extra.children.length > 0) extra.removeChild(extra.children[0]);
  if (n % 3 == 0) document.getElementById('jumper').style.top = (60 + (n * 7) % 50) + 'px';
  document.getElementById('list').scrollTop = (n * 3) % 60;
}, 40);
</script></body></html>)";

// One view together with the memory it draws into. The engine is given raw addresses of px's
// storage and of layer, so do not resize px, and do not copy or move the object: a copy would also
// destroy the same view id a second time.
struct DamagedView {
    std::vector<unsigned char> px;
    MTVRlayer layer{};
    uint32_t id = 0;
    // w and h are the view's size before scaling, and only the pixel buffer grows with the ratio.
    // For 320 by 240 at ratio 2 the layer is 640 by 480 with a stride of 2560 bytes, while
    // twViewInit still gets 320 and 240.
    DamagedView(const std::string& dir, int w, int h, float ratio) {
        const int pw = int(float(w) * ratio), ph = int(float(h) * ratio);
        px.assign(size_t(pw) * size_t(ph) * 4, 0);
        layer = MTVRlayer{px.data(), pw, ph, pw * 4};
        tovri::TwViewDeviceParam device;
        device.renderType = 0x40;
        device.scale = ratio;
        device.layer = &layer;
        id = twViewCreate(0);
        twViewInit(id, nullptr, nullptr, w, h, &device);
        std::vector<uint8_t> page;
        tfbs::PageDiagnostic d;
        // A constructor cannot use the ASSERT macros, which return from the function they stand
        // in, so a failed compile is recorded and the constructor runs on.
        EXPECT_TRUE(tfbs::compilePage("page.html", kPage, {}, page, &d)) << d.message;
        // The page's address lies in the scratch folder so that the relative src "frames.gif"
        // resolves to the file that SetUp wrote there.
        EXPECT_EQ(
            twViewLoadPageFromData(id, page.data(), uint32_t(page.size()), ("file://" + dir + "/page.tov").c_str()), 0);
    }
    // The destructor's body runs before the members go, so the view is gone before the pixels it
    // draws into are freed.
    ~DamagedView() { twViewDestroy(id); }
};

class DamagedPaint : public ::testing::Test {
protected:
    // The engine must be up before a test creates a view, and the GIF must be on disk before a
    // page that names it is loaded. A failed ASSERT here skips the test's body, but TearDown still
    // runs.
    void SetUp() override {
        clearLog();
        ASSERT_TRUE(twStartupSimple(&hostImp(), "/tmp", "test"));
        mDir = scratchDir();
        ASSERT_FALSE(mDir.empty());
        // Three frames, matching the three distinct colours that FramesEqualWholeRepaints expects
        // to see at the picture's middle.
        const imagefixtures::Bytes gif = imagefixtures::makeGif(4, 4, {{0, 5}, {1, 5}, {2, 5}});
        FILE* f = std::fopen((mDir + "/frames.gif").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(gif.data(), 1, gif.size(), f);
        std::fclose(f);
    }
    void TearDown() override {
        // The tests pin the engine's clock to chosen times. The pin is process-wide, so it is
        // lifted here or later tests would inherit a clock that stands still.
        bxutil::testhook::clearTimeFromStart();
        twShutdown();
        std::remove((mDir + "/frames.gif").c_str());
        // Removing a folder this way works only when it is empty, so the GIF has to go first.
        std::remove(mDir.c_str());
    }
    std::string mDir;
};

// Each frame is painted as a host paints it (only what changed), then whole: the same bytes, every pixel that
// changed inside the damaged rectangle, and some frames smaller than the view.
TEST_F(DamagedPaint, FramesEqualWholeRepaints) {
    // The clock goes on from view to view (a picture's animation is kept by its address).
    float now = 10.0f;
    for (float ratio : {1.0f, 2.0f}) {
        // The view lives for one pass of the loop, so the first is destroyed before the one at the
        // next ratio is made, and both before TearDown stops the engine.
        DamagedView v(mDir, 320, 240, ratio);
        bxutil::testhook::setTimeFromStart(now);
        // The GIF loads on a loader thread.
        auto gifAt = [&] {
            // Reads the pixel in the middle of #gif, at 250 + 20 and 20 + 20 in page units. At
            // ratio 2 that is pixel (540, 80), byte (80 * 640 + 540) * 4 = 206960. Copying the
            // bytes avoids reading them through a pointer of another type.
            uint32_t p;
            std::memcpy(&p, &v.px[(size_t(int(40 * ratio)) * size_t(v.layer.width) + size_t(int(270 * ratio))) * 4], 4);
            return p;
        };
        for (int i = 0; i < 2000 && gifAt() == 0xFFEEEEEEu; ++i) {
            twViewTick(v.id);
            twViewPaint(v.id, 1);
            twViewRenderFrame(v.id);
            usleep(1000);
        }
        std::vector<unsigned char> before, damaged;
        int partial = 0, painted = 0;
        std::vector<uint32_t> gifColours;
        const int full = v.layer.width * v.layer.height;
        for (int f = 0; f < 90; ++f) {
            // The clock moves by hand, 16 ms a frame, so 90 frames cover 1.44 s: more than a full
            // turn of the 1 s animation and several times the 0.3 s transition.
            now += 0.016f;
            bxutil::testhook::setTimeFromStart(now);
            twViewTick(v.id);
            // After the first frame, px holds the whole repaint of the frame before, and the
            // partial paint draws on top of it. The copy must be taken before that paint, as it is
            // what the pixels outside the rectangle are held against.
            before = v.px;
            const int drew = twViewPaint(v.id, 0);
            twViewRenderFrame(v.id);
            // Copied even when nothing was painted. The frame is then still compared with a whole
            // repaint below, so a change that the paint failed to notice makes the test fail.
            damaged = v.px;
            int r[4] = {-1, -1, -1, -1};
            if (drew == 1) {
                ++painted;
                ASSERT_EQ(twViewGetDamagedRect(v.id, &r[0], &r[1], &r[2], &r[3]), 1);
                // The rectangle is x, y, width and height in the layer's pixels, so the area to
                // stay under is 76800 at ratio 1 and 307200 at ratio 2.
                partial += r[2] * r[3] < full;
                for (int y = 0; y < v.layer.height; ++y)
                    for (int x = 0; x < v.layer.width; ++x) {
                        const size_t i = (size_t(y) * size_t(v.layer.width) + size_t(x)) * 4;
                        // The right and bottom edges are exclusive: a rectangle at x = 10 with
                        // width 4 covers columns 10 to 13.
                        const bool inside = x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3];
                        if (!inside && std::memcmp(&before[i], &damaged[i], 4) != 0)
                            FAIL() << "ratio " << ratio << ", frame " << f << ": " << x << "," << y
                                   << " changed outside the damaged rectangle";
                    }
            }
            // The 1 forces a paint of everything. There is no tick and no clock step since the
            // partial paint, so both show the same moment, and any difference comes from how it
            // was drawn. This paint overwrites px, hence the copy taken first.
            ASSERT_EQ(twViewPaint(v.id, 1), 1);
            twViewRenderFrame(v.id);
            // Asking here also uses up the forced paint's damage. Left unasked, it would be part
            // of the next frame's answer, which would then be the whole view each time, and
            // partial would stay 0.
            ASSERT_EQ(twViewGetDamagedRect(v.id, &r[0], &r[1], &r[2], &r[3]), 1);
            EXPECT_EQ(r[2] * r[3], full) << "a forced paint draws the whole view";
            ASSERT_TRUE(damaged == v.px) << "ratio " << ratio << ", frame " << f;
            const uint32_t gif = gifAt();
            if (std::find(gifColours.begin(), gifColours.end(), gif) == gifColours.end())
                gifColours.push_back(gif);
        }
        // The comparisons above would also hold if nothing were ever painted or if each paint
        // covered the whole view. These counts make sure that partial paints really took place.
        EXPECT_GT(painted, 40) << "ratio " << ratio;
        EXPECT_GT(partial, 20) << "ratio " << ratio;
        EXPECT_GE(gifColours.size(), 3u) << "the GIF's frames show, ratio " << ratio;
    }
}

// A square turning over a still page repaints a small part of the view; without a built-in renderer or before a
// paint there is no rectangle to give.
TEST_F(DamagedPaint, ASpinnerRepaintsItsOwnRows) {
    const char* spinner = R"(<html><head><style>
body { margin: 0; background-color: #ffffff; }
.card { height: 20px; margin: 4px; background-color: #ddeeff; }
#spin { position: absolute; left: 140px; top: 100px; width: 20px; height: 20px; background-color: #3366cc;
  animation-name: spin; animation-duration: 1s; animation-iteration-count: infinite; animation-timing-function: linear; }
@keyframes spin { from { transform: rotate(0deg); } to { transform: rotate(360deg); } }
</style></head><body><div class="card"></div><div class="card"></div><div class="card"></div><div class="card"></div>
<div id="spin"></div></body></html>)";
    std::vector<unsigned char> px(320 * 240 * 4);
    MTVRlayer layer{px.data(), 320, 240, 320 * 4};
    // The scale is left at its default and the layer has the view's own size, so the rectangle can
    // be compared directly with the page's CSS positions.
    tovri::TwViewDeviceParam device;
    device.renderType = 0x40;
    device.layer = &layer;
    uint32_t v = twViewCreate(0);
    int r[4];
    // An existing view with no rectangle answers 0, which differs from the error for an unknown id
    // at the end of the test.
    EXPECT_EQ(twViewGetDamagedRect(v, &r[0], &r[1], &r[2], &r[3]), 0) << "no page yet";
    twViewInit(v, nullptr, nullptr, 320, 240, &device);
    std::vector<uint8_t> page;
    tfbs::PageDiagnostic d;
    ASSERT_TRUE(tfbs::compilePage("spin.html", spinner, {}, page, &d)) << d.message;
    ASSERT_EQ(twViewLoadPageFromData(v, page.data(), uint32_t(page.size()), "http://spin.test/p"), 0);
    EXPECT_EQ(twViewGetDamagedRect(v, &r[0], &r[1], &r[2], &r[3]), 0) << "nothing painted yet";
    float now = 5.0f;
    int small = 0;
    for (int f = 0; f < 30; ++f) {
        now += 0.016f;
        bxutil::testhook::setTimeFromStart(now);
        twViewTick(v);
        // The host asks at every frame it painted: each answer covers the paints since it last asked.
        if (twViewPaint(v, 0) != 1)
            continue;
        twViewRenderFrame(v);
        ASSERT_EQ(twViewGetDamagedRect(v, &r[0], &r[1], &r[2], &r[3]), 1);
        // The first frames may repaint far more than the square, so they are not measured. They
        // still ask for their rectangle, or their damage would be added to that of frame 5.
        if (f < 5)
            continue;
        // The square turned lies within 15 px of its centre (150, 110), its fringe and margin 3 px more.
        EXPECT_GE(r[0], 150 - 18);
        EXPECT_GE(r[1], 110 - 18);
        EXPECT_LE(r[0] + r[2], 150 + 18);
        EXPECT_LE(r[1] + r[3], 110 + 18);
        // Counts the rectangles that had an area, out of at most 25 measured frames, so the test
        // cannot pass by skipping nearly all of them.
        small += r[2] > 0 && r[3] > 0;
    }
    EXPECT_GT(small, 10);
    // No view has this id, so the call answers with an error code and not with 0.
    EXPECT_EQ(twViewGetDamagedRect(4242, &r[0], &r[1], &r[2], &r[3]), -101);
    twViewDestroy(v);
}


// A frame's script changes a box's colour in its document: the parent repaints, each paint equal to a whole
// repaint of the same frame, and the box shows each of its colours.
TEST_F(DamagedPaint, AFramesChangeRepaintsTheParent) {
    // The frame's script cycles the box's colour: n = 1 gives #30c030, n = 2 gives #3030c0 and n =
    // 3 returns to #c03030. The parent's own content stays still, so the repaints must start from
    // the inner document. The srcdoc value stands in double quotes, so its script uses single
    // quotes only.
    const char* page = R"(<!DOCTYPE html><html><head><style>
body { margin: 0; background-color: #ffffff; }
#f { position: absolute; left: 40px; top: 50px; width: 160px; height: 100px; border: 2px solid #204080; }
.card { height: 20px; margin: 4px; background-color: #ddeeff; }
</style></head><body><div class="card"></div><div class="card"></div>
<iframe id="f" srcdoc="<!DOCTYPE html><style>body{margin:0;background:#e0f0e0} #box{position:absolute;left:20px;top:20px;width:30px;height:30px;background:#c03030}</style><div id=box></div><script>var n = 0; setInterval(function () { n++; document.getElementById('box').style.backgroundColor = ['#c03030', '#30c030', '#3030c0'][n % 3]; }, 50);</script>"></iframe>
</body></html>)";
    std::vector<unsigned char> px(320 * 240 * 4);
    MTVRlayer layer{px.data(), 320, 240, 320 * 4};
    tovri::TwViewDeviceParam device;
    device.renderType = 0x40;
    device.layer = &layer;
    const uint32_t v = twViewCreate(0);
    twViewInit(v, nullptr, nullptr, 320, 240, &device);
    std::vector<uint8_t> bytes;
    tfbs::PageDiagnostic d;
    ASSERT_TRUE(tfbs::compilePage("frame.html", page, {}, bytes, &d)) << d.message;
    ASSERT_EQ(twViewLoadPageFromData(v, bytes.data(), uint32_t(bytes.size()), "http://frame.test/p"), 0);
    float now = 5.0f;
    // Holds each distinct colour once. #c03030 lies in memory as C0 30 30 FF and so reads as
    // 0xFF3030C0, with red in the lowest byte.
    std::vector<uint32_t> colours;
    int painted = 0;
    for (int f = 0; f < 120; ++f) {
        now += 0.016f;
        bxutil::testhook::setTimeFromStart(now);
        twViewTick(v);
        const int drew = twViewPaint(v, 0);
        twViewRenderFrame(v);
        // The forced paint below draws into the same buffer, so the partial result is kept apart
        // first.
        const std::vector<unsigned char> damaged = px;
        if (drew == 1)
            ++painted;
        ASSERT_EQ(twViewPaint(v, 1), 1);
        twViewRenderFrame(v);
        ASSERT_TRUE(damaged == px) << "frame " << f;
        // The box's middle: view 42 + 20 + 15, 52 + 20 + 15.
        uint32_t c;
        // The 42 is the frame's left of 40 plus its 2 px border. The pixel is (77, 87), byte (87 *
        // 320 + 77) * 4 = 111668, read from the partial paint's copy so that the forced paint
        // cannot supply a missing colour.
        std::memcpy(&c, &damaged[(size_t(87) * 320 + size_t(77)) * 4], 4);
        if (std::find(colours.begin(), colours.end(), c) == colours.end())
            colours.push_back(c);
    }
    // The three colours of the box (RGBA bytes read little-endian).
    for (uint32_t want : {0xFF3030C0u, 0xFF30C030u, 0xFFC03030u})
        EXPECT_NE(std::find(colours.begin(), colours.end(), want), colours.end()) << std::hex << want;
    EXPECT_GT(painted, 10) << "the colour changes are painted";
    twViewDestroy(v);
}

} // namespace
