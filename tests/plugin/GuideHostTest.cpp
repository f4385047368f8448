// View calls made from inside the host's callbacks, by the C host of GuideHost.c: a destroy, close or load made
// while the page's script runs takes effect once the engine's call returns, the host goes on and a second view on
// the thread is unharmed; a host message reaches the page in a later tick, never inside twViewPostMessage.
#include <gtest/gtest.h>

#include "GuideHost.h"
#include "PageCompiler.h"
#include "PluginTestUtil.h"

#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

using namespace plugintest;

namespace {

std::vector<uint8_t> compiled(const std::string& html) {
    std::vector<uint8_t> out;
    tfbs::PageDiagnostic d;
    EXPECT_TRUE(tfbs::compilePage("page.html", html, {}, out, &d)) << d.message;
    return out;
}

// The script goes on after the host's call: it builds, allocates and calls the host again.
const char* const kMessagePage = R"(<html><body><p id="p">x</p><script>
setTimeout(function () {
  external.sendMessage('go');
  var made = [];
  for (var i = 0; i < 50; i++) { var d = document.createElement('div'); d.textContent = 'n' + i; made.push(d); }
  document.getElementById('p').textContent = made.length + '';
  external.sendMessage('after');
}, 0);
</script></body></html>)";

const char* const kClosePage = R"(<html><body><p id="p">x</p><script>
setTimeout(function () {
  window.close();
  document.getElementById('p').textContent = 'closed';
  external.sendMessage('after');
}, 0);
</script></body></html>)";

const char* const kPongPage = R"(<html><body><script>
window.addEventListener('message', function (e) { external.sendMessage('pong:' + e.data); });
</script></body></html>)";

class GuideHost : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(twStartupSimple(&hostImp(), "/tmp", "test")); }
    void TearDown() override { twShutdown(); }
};

TEST_F(GuideHost, DestroyCloseAndLoadFromInsideTheCallbacksWaitForTheRunningCall) {
    struct Case {
        int action;
        const char* page;
        const char* heard; // A's host callbacks in order
        int tickAfter;     // twViewTick(A) once the call returned: 0 for a gone view, 1 for a page cleared or replaced
        int destroyAgain;  // twViewDestroy(A) at the end: -101 once destroyed
    };
    const Case kCases[] = {
        // A destroyed view calls its host window no more: "after" is not heard.
        {CallbackAction_DestroyOnMessage, kMessagePage, "load:a.html:200;message:go;", 0, -101},
        {CallbackAction_CloseOnMessage, kMessagePage, "load:a.html:200;message:go;message:after;", 1, 0},
        {CallbackAction_LoadBlankOnMessage, kMessagePage,
         "load:a.html:200;message:go;message:after;load:about:blank:200;load:blank:0;", 1, 0},
        {CallbackAction_DestroyOnClose, kClosePage, "load:a.html:200;close;", 0, -101},
    };
    const std::vector<uint8_t> pageB = compiled(kPongPage);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.action);
        const std::vector<uint8_t> pageA = compiled(c.page);
        CallbackRun run;
        ASSERT_EQ(
            callbackHostRun(c.action, pageA.data(), uint32_t(pageA.size()), pageB.data(), uint32_t(pageB.size()), &run),
            0);
        EXPECT_EQ(run.answer, 0);
        // A tick asked for from inside the callback does not run the page again under its own script.
        EXPECT_EQ(run.inCallbackTick, 0);
        EXPECT_EQ(std::string(run.heardA), c.heard);
        EXPECT_EQ(run.tickAfterA, c.tickAfter);
        EXPECT_EQ(run.destroyAgainA, c.destroyAgain);
        EXPECT_EQ(run.pongsB, 3);
        EXPECT_EQ(run.destroyB, 0);
    }
}

TEST_F(GuideHost, AHostMessageReachesThePageInALaterTickOnly) {
    const std::vector<uint8_t> page = compiled("<html><body><script>window.addEventListener('message', function (e) {"
                                               " external.sendMessage(e.data); });</script></body></html>");
    // Each page message is answered from inside onMessage: one round per tick, however many rounds.
    const int kTicks = 2000;
    std::vector<int> heard(kTicks + 1, -1);
    ASSERT_EQ(callbackHostEcho(page.data(), uint32_t(page.size()), kTicks + 10, kTicks, heard.data()), 0);
    EXPECT_EQ(heard[0], 0);
    for (int i = 1; i <= kTicks; ++i)
        ASSERT_EQ(heard[size_t(i)], i) << "tick " << i;
}

} // namespace

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> px;
    int darkness(int x, int y) const {
        const unsigned char* p = &px[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return 255 - (p[0] + p[1] + p[2]) / 3;
    }
    const unsigned char* at(int x, int y) const { return &px[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

Picture paintPage(const std::string& html, int width, int height, const std::vector<int>& moves = {}) {
    Picture p;
    p.width = width;
    p.height = height;
    p.px.assign(size_t(width) * size_t(height) * 4, 0);
    const std::vector<uint8_t> page = compiled(html);
    EXPECT_EQ(guideHostPaint(page.data(), uint32_t(page.size()), width, height, moves.empty() ? nullptr : moves.data(),
                             int(moves.size() / 2), p.px.data()),
              0);
    return p;
}

// Ink of the band of rows [top, top + rows): its sum of darkness, and how far right the ink of its upper half lies
// of that of its lower half (a slant).
struct Ink {
    double total = 0;
    double slant = 0;
};

Ink inkOf(const Picture& p, int top, int rows) {
    double sum[2] = {0, 0}, moment[2] = {0, 0};
    for (int y = top; y < top + rows; ++y)
        for (int x = 0; x < p.width; ++x) {
            const int d = p.darkness(x, y);
            const int half = y < top + rows / 2 ? 0 : 1;
            sum[half] += d;
            moment[half] += double(d) * x;
        }
    Ink ink;
    ink.total = sum[0] + sum[1];
    if (sum[0] > 0 && sum[1] > 0)
        ink.slant = moment[0] / sum[0] - moment[1] / sum[1];
    return ink;
}

// The runs of rows with ink, as [first, end).
std::vector<std::pair<int, int>> inkedRows(const Picture& p) {
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < p.height; ++y) {
        bool inked = false;
        for (int x = 0; x < p.width && !inked; ++x)
            inked = p.darkness(x, y) > 64;
        if (!inked)
            continue;
        if (!runs.empty() && runs.back().second == y)
            runs.back().second = y + 1;
        else
            runs.push_back({y, y + 1});
    }
    return runs;
}

} // namespace

TEST_F(GuideHost, TheGuidesDefaultFamilyDrawsNormalTextInTheRegularFace) {
    if (access("/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf", R_OK) != 0)
        GTEST_SKIP() << "DejaVu fonts not installed (fonts-dejavu-core, fonts-dejavu-extra)";
    // Four lines: normal, bold, bold italic, italic; letters of stems and bars, so that a slant shows.
    const Picture p = paintPage("<html><body style=\"margin:0;font-size:32px;color:#000;"
                                "background:#fff\"><div>IHIHIHIH</div><div style=\"font-weight:bold\">IHIHIHIH</div>"
                                "<div style=\"font-weight:bold;font-style:italic\">IHIHIHIH</div>"
                                "<div style=\"font-style:italic\">IHIHIHIH</div></body></html>",
                                300, 200);
    const std::vector<std::pair<int, int>> lines = inkedRows(p);
    ASSERT_EQ(lines.size(), 4u);
    Ink ink[4];
    for (size_t i = 0; i < 4; ++i)
        ink[i] = inkOf(p, lines[i].first, lines[i].second - lines[i].first);
    const Ink &regular = ink[0], &bold = ink[1], &boldItalic = ink[2], &italic = ink[3];
    ASSERT_GT(regular.total, 0);
    EXPECT_GT(bold.total, 1.25 * regular.total);
    EXPECT_GT(boldItalic.total, 1.25 * regular.total);
    EXPECT_LT(italic.total, 1.1 * regular.total);
    EXPECT_LT(std::abs(regular.slant), 1.0);
    EXPECT_LT(std::abs(bold.slant), 1.0);
    EXPECT_GT(italic.slant, 2.0);
    EXPECT_GT(boldItalic.slant, 2.0);
}

TEST_F(GuideHost, AMoveOutsideTheViewIsThePointerLeaving) {
    // A 40 x 40 box, green while hovered; the mark turns blue at the box's first mouseleave, black at a second.
    const std::string page =
        "<html><head><style>body{margin:0;background:#fff}"
        "#box{position:absolute;left:0;top:0;width:40px;height:40px;background:#f00}#box:hover{background:#0f0}"
        "#mark{position:absolute;left:50px;top:0;width:20px;height:20px;background:#fff}</style></head><body>"
        "<div id=\"box\"></div><div id=\"mark\"></div><script>"
        "var box = document.getElementById('box'), mark = document.getElementById('mark'), leaves = 0;"
        "box.addEventListener('mouseleave', function () {"
        " mark.style.backgroundColor = ++leaves == 1 ? '#00f' : '#000'; });"
        "</script></body></html>";
    struct Case {
        const char* what;
        std::vector<int> moves;
        uint32_t box;  // 0xRRGGBB at (20, 20)
        uint32_t mark; // at (60, 10)
    };
    const Case kCases[] = {
        {"inside", {10, 10}, 0x00ff00, 0xffffff},
        {"onto the body", {10, 10, 90, 50}, 0xff0000, 0x0000ff},
        {"the view's first pixel is inside", {0, 0}, 0x00ff00, 0xffffff},
        {"left of the view", {10, 10, -1, 10}, 0xff0000, 0x0000ff},
        {"above the view", {10, 10, 10, -1}, 0xff0000, 0x0000ff},
        {"at the view's width", {10, 10, 100, 10}, 0xff0000, 0x0000ff},
        {"at the view's height", {10, 10, 10, 60}, 0xff0000, 0x0000ff},
        {"two moves outside: one leave", {10, 10, -1, 10, -5, -5}, 0xff0000, 0x0000ff},
        {"back in: hovered again", {10, 10, -1, 10, 10, 10}, 0x00ff00, 0x0000ff},
        {"out, in, out: two leaves", {10, 10, -1, 10, 10, 10, 200, 10}, 0xff0000, 0x000000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const Picture p = paintPage(page, 100, 60, c.moves);
        auto rgb = [&](int x, int y) {
            const unsigned char* q = p.at(x, y);
            return uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
        };
        EXPECT_EQ(rgb(20, 20), c.box);
        EXPECT_EQ(rgb(60, 10), c.mark);
    }
}

TEST_F(GuideHost, AKeyboardOnlyHostTypesWithTheNamedKeysAndModifierBits) {
    const std::vector<uint8_t> page =
        compiled("<html><body style=\"margin:0\"><input id=\"i\" style=\"width:150px;height:30px\"><script>"
                 "var i = document.getElementById('i');"
                 "i.oninput = function () { external.sendMessage(i.value); };</script></body></html>");
    char heard[512];
    ASSERT_EQ(guideHostType(page.data(), uint32_t(page.size()), heard, sizeof(heard)), 0);
    EXPECT_STREQ(heard, "abc|abXc|abc|abcd||z||");
}
