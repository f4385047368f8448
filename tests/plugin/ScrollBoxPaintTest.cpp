// Scroll boxes of standards-mode pages as a host drives them: overflow auto scrolls by the wheel and by script
// ("scroll" events, scrollTop, scrollHeight), each axis as overflow-x and overflow-y say, clip and hidden never
// scroll, and a sticky table header stays at the top of its scrolled box, painted there and taking the clicks.
// Frames painted with twViewPaint(view, 0) equal whole repaints.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "PageCompiler.h"
#include "PluginTestUtil.h"
#include "TwKit.h"
#include "TwViewDeviceParam.h"
#include "common/private/BxUtil.h"
#include "metal/mtvr.h"

using namespace plugintest;

namespace {

constexpr int kW = 200, kH = 360;

// #s: a 120 x 100 box over a table of a 20 px header and six rows of 30 px (blue header, rows orange and green by
// turns). Below it boxes 60 px high over a 300 x 200 child: overflow-x hidden with y auto, x auto with y hidden,
// the two-word form, clip; and one whose content fits.
const char* kPage = R"(<!DOCTYPE html><html><head><style>
body { margin: 0; background-color: #ffffff; }
#s { width: 120px; height: 100px; overflow: auto; background-color: #eeeeee; }
table { width: 100%; border-collapse: collapse; }
th { position: sticky; top: 0; height: 20px; padding: 0; background-color: #2244cc; }
td { height: 30px; padding: 0; background-color: #cc8844; }
tr.b td { background-color: #44aa66; }
.o { width: 120px; height: 60px; background-color: #dddddd; }
.w { width: 300px; height: 200px; background-color: #aa22aa; }
</style></head><body>
<div id="s"><table><thead><tr><th id="h"></th></tr></thead><tbody>
<tr><td id="r0"></td></tr><tr class="b"><td id="r1"></td></tr><tr><td id="r2"></td></tr>
<tr class="b"><td id="r3"></td></tr><tr><td id="r4"></td></tr><tr class="b"><td id="r5"></td></tr>
</tbody></table></div>
<div id="x" class="o" style="overflow-x: hidden; overflow-y: auto"><div class="w"></div></div>
<div id="y" class="o" style="overflow-x: auto; overflow-y: hidden"><div class="w"></div></div>
<div id="two" class="o" style="overflow: hidden auto"><div class="w"></div></div>
<div id="c" class="o" style="overflow: clip"><div class="w"></div></div>
<div id="fit" class="o" style="overflow: auto; height: 40px"><div style="height: 20px"></div></div>
<script>
var s = document.getElementById('s');
s.addEventListener('scroll', function () { console.log('SCROLL ' + s.scrollTop); });
document.addEventListener('click', function (e) { console.log('CLICK ' + e.target.id); });
console.log('SIZES ' + s.scrollHeight + ' ' + s.clientHeight + ' ' + document.getElementById('fit').scrollHeight);
document.addEventListener('keydown', function () {
  ['x', 'y', 'two', 'c', 'fit'].forEach(function (id) {
    var e = document.getElementById(id);
    console.log('AT ' + id + ' ' + e.scrollLeft + ' ' + e.scrollTop);
  });
});
</script></body></html>)";

struct View {
    std::vector<unsigned char> px;
    MTVRlayer layer{};
    uint32_t id = 0;
    View() {
        px.assign(size_t(kW) * size_t(kH) * 4, 0);
        layer = MTVRlayer{px.data(), kW, kH, kW * 4};
        tovri::TwViewDeviceParam device;
        device.renderType = 0x40;
        device.scale = 1.0f;
        device.layer = &layer;
        id = twViewCreate(0);
        twViewInit(id, nullptr, nullptr, kW, kH, &device);
        std::vector<uint8_t> page;
        tfbs::PageDiagnostic d;
        EXPECT_TRUE(tfbs::compilePage("scroll.html", kPage, {}, page, &d)) << d.message;
        EXPECT_EQ(twViewLoadPageFromData(id, page.data(), uint32_t(page.size()), "file:///tmp/scroll.tov"), 0);
    }
    ~View() { twViewDestroy(id); }
    unsigned rgbAt(int x, int y) const {
        const unsigned char* c = &px[(size_t(y) * kW + size_t(x)) * 4];
        return unsigned(c[0]) << 16 | unsigned(c[1]) << 8 | c[2];
    }
};

class ScrollBoxPaint : public ::testing::Test {
protected:
    void SetUp() override {
        clearLog();
        ASSERT_TRUE(twStartupSimple(&hostImp(), "/tmp", "test"));
    }
    void TearDown() override {
        bxutil::testhook::clearTimeFromStart();
        twShutdown();
    }
    // One frame as a host paints it (only what changed), then whole: the same pixels, and none changed outside
    // the damaged rectangle.
    void frame(View& v) {
        mNow += 0.016f;
        bxutil::testhook::setTimeFromStart(mNow);
        twViewTick(v.id);
        const std::vector<unsigned char> before = v.px;
        const int drew = twViewPaint(v.id, 0);
        twViewRenderFrame(v.id);
        const std::vector<unsigned char> damaged = v.px;
        if (drew == 1) {
            int r[4] = {-1, -1, -1, -1};
            ASSERT_EQ(twViewGetDamagedRect(v.id, &r[0], &r[1], &r[2], &r[3]), 1);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const size_t i = (size_t(y) * kW + size_t(x)) * 4;
                    const bool inside = x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3];
                    if (!inside && std::memcmp(&before[i], &damaged[i], 4) != 0)
                        FAIL() << x << "," << y << " changed outside the damaged rectangle";
                }
        }
        ASSERT_EQ(twViewPaint(v.id, 1), 1);
        twViewRenderFrame(v.id);
        ASSERT_TRUE(damaged == v.px) << "a frame differs from its whole repaint";
    }
    void settle(View& v) {
        for (int i = 0; i < 3000 && !logged("SIZES"); ++i) {
            frame(v);
            usleep(1000);
        }
        for (int i = 0; i < 10; ++i)
            frame(v);
    }
    float mNow = 20.0f;
};

constexpr unsigned kHeader = 0x2244cc, kOrange = 0xcc8844, kGreen = 0x44aa66, kBox = 0xeeeeee;

TEST_F(ScrollBoxPaint, AnAutoBoxScrollsByTheWheelAndItsStickyHeaderStays) {
    View v;
    settle(v);
    EXPECT_TRUE(logged("SIZES 200 100 40")) << "scrollHeight and clientHeight of the auto box, of the one that fits";
    EXPECT_EQ(v.rgbAt(60, 10), kHeader);
    EXPECT_EQ(v.rgbAt(60, 30), kOrange);
    // Three wheel steps of 20 px down over the box.
    for (int step = 0; step < 3; ++step) {
        twViewMouseEvent(v.id, 60, 50, -20, 0, false);
        for (int i = 0; i < 4; ++i)
            frame(v);
    }
    EXPECT_TRUE(logged("SCROLL 20") && logged("SCROLL 40") && logged("SCROLL 60"));
    EXPECT_EQ(countLogged("SCROLL "), 3) << "one event per offset";
    // At 60 px the header still covers the top 20 px; the third row (orange) is under it at 20..50.
    EXPECT_EQ(v.rgbAt(60, 10), kHeader);
    EXPECT_EQ(v.rgbAt(60, 19), kHeader);
    EXPECT_EQ(v.rgbAt(60, 30), kOrange);
    EXPECT_EQ(v.rgbAt(60, 60), kGreen);
    // A click on the header reaches it, not the row scrolled under it.
    twViewMouseEvent(v.id, 60, 10, 0, 1, true);
    frame(v);
    twViewMouseEvent(v.id, 60, 10, 0, 1, false);
    for (int i = 0; i < 4; ++i)
        frame(v);
    EXPECT_TRUE(logged("CLICK h"));
    EXPECT_FALSE(logged("CLICK r1"));
    // To the end (100 px): the header stays, the last row (green) ends at the box's bottom; right of the table
    // nothing is drawn but the box's own grey.
    twViewMouseEvent(v.id, 60, 50, -80, 0, false);
    for (int i = 0; i < 4; ++i)
        frame(v);
    EXPECT_TRUE(logged("SCROLL 100"));
    EXPECT_EQ(v.rgbAt(60, 5), kHeader);
    EXPECT_EQ(v.rgbAt(60, 95), kGreen);
    EXPECT_EQ(v.rgbAt(125, 50), 0xffffffu) << "the box is 120 px wide";
    EXPECT_NE(v.rgbAt(60, 105), kGreen) << "nothing shows below the box";
}

TEST_F(ScrollBoxPaint, EachAxisScrollsAsItsOverflowSays) {
    View v;
    settle(v);
    struct Case {
        const char* id;
        int y;         // a point in the box
        const char* at; // scrollLeft and scrollTop after a wheel step of 20 px
    };
    const Case kCases[] = {
        {"x", 130, "AT x 0 20"},     // only y scrolls: the wheel moves it
        {"y", 190, "AT y 20 0"},     // only x scrolls: the wheel moves it
        {"two", 250, "AT two 0 20"}, // "hidden auto": x hidden, y auto
        {"c", 310, "AT c 0 0"},      // clip: no scrolling
        {"fit", 350, "AT fit 0 0"},  // the content fits
    };
    for (const Case& c : kCases) {
        twViewMouseEvent(v.id, 60, c.y, -20, 0, false);
        for (int i = 0; i < 3; ++i)
            frame(v);
    }
    twViewKeyEvent(v.id, 'R', 0, true);
    twViewKeyEvent(v.id, 'R', 0, false);
    for (int i = 0; i < 3; ++i)
        frame(v);
    for (const Case& c : kCases)
        EXPECT_TRUE(logged(c.at)) << c.at;
    // Every box clips its 300 x 200 child to its 120 x 60: the page's white beside and below each.
    for (int y : {130, 190, 250, 310})
        EXPECT_EQ(v.rgbAt(150, y), 0xffffffu) << y;
    EXPECT_EQ(v.rgbAt(60, 130), 0xaa22aau);
    EXPECT_EQ(v.rgbAt(60, 310), 0xaa22aau);
}

} // namespace
