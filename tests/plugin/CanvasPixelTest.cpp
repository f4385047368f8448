// Canvas line dashes, clips and text baselines as a host sees them: each scene is page script on a canvas, run in
// a view through the exported functions and painted with twViewPaint(view, 0), and run by headless Chromium on a
// canvas of its own. Coverage masks (ink darker than half) must agree with an intersection over union of at least
// 0.97 for clipped fills and 0.92 for dashes (the render's path tests ask 0.98 of whole shapes; a dash pattern is
// mostly edges, and the render's round caps are its own); text baselines are compared by how far each moves the
// ink from the alphabetic one. Skipped without Chromium.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <stb_image.h>
#include <unistd.h>

#include "../support/Chromium.h"
#include "IHostWindow.h"
#include "PageCompiler.h"
#include "PagePaint.h"
#include "PluginTestUtil.h"
#include "TwKit.h"
#include "TwViewDeviceParam.h"
#include "common/private/Base64.h"
#include "metal/mtvr.h"

using namespace plugintest;

namespace {

constexpr int kW = 200, kH = 150;

struct Mask {
    int width = 0, height = 0;
    std::vector<uint8_t> on;
    bool at(int x, int y) const { return on[size_t(y) * size_t(width) + size_t(x)] != 0; }
};

double iou(const Mask& a, const Mask& b) {
    size_t both = 0, either = 0;
    for (size_t i = 0; i < a.on.size() && i < b.on.size(); ++i) {
        both += a.on[i] && b.on[i];
        either += a.on[i] || b.on[i];
    }
    return either ? double(both) / double(either) : 1.0;
}

size_t count(const Mask& m) {
    size_t n = 0;
    for (uint8_t v : m.on)
        n += v;
    return n;
}

// One scene: script on a context named x. later, when given, runs some frames after the first part has been
// painted (a second list of commands in the engine); Chromium runs both parts at once.
struct Scene {
    const char* name;
    std::string script;
    std::string later;
};

// The scenes in one view's canvas of w × h at the page's top left, the page white, black ink.
Mask engineMask(const Scene& s, int w, int h) {
    const std::string size = "width:" + std::to_string(w) + "px;height:" + std::to_string(h) + "px";
    std::string later;
    if (!s.later.empty())
        later = "var n = 0; function step() { if (++n == 6) { " + s.later +
                " } else { requestAnimationFrame(step); } } requestAnimationFrame(step);";
    const std::string html = "<html><head><style>body{margin:0;background:#fff} canvas{" + size +
                             "}</style></head><body><canvas id='c'></canvas><script>var x = document."
                             "getElementById('c').getContext('2d'); x.fillStyle = '#000'; x.strokeStyle = '#000';\n" +
                             s.script + "\n" + later + "</script></body></html>";
    std::vector<uint8_t> page;
    tfbs::PageDiagnostic d;
    Mask m;
    if (!tfbs::compilePage("canvas.html", html, {}, page, &d)) {
        ADD_FAILURE() << s.name << ": " << d.message;
        return m;
    }
    const std::vector<unsigned char> px = plugintest::paintPage(page, w, h, "file:///tmp/canvas.tov");
    m.width = w;
    m.height = h;
    for (size_t i = 0; i < px.size(); i += 4)
        m.on.push_back(px[i] < 128);
    return m;
}

// Chromium's masks: every scene on a canvas of its own in one page, read back as PNG data URLs.
std::vector<Mask> chromiumMasks(const std::string& program, const std::vector<Scene>& all, int w, int h) {
    std::string html = "<html><body>";
    for (size_t i = 0; i < all.size(); ++i)
        html += "<canvas id='c" + std::to_string(i) + "' width='" + std::to_string(w) + "' height='" +
                std::to_string(h) + "'></canvas>";
    html += "<pre id='out'></pre><script>\nvar out = '';\n";
    for (size_t i = 0; i < all.size(); ++i)
        html += "(function () {\nvar c = document.getElementById('c" + std::to_string(i) +
                "'); var x = c.getContext('2d');\nx.fillStyle = '#000'; x.strokeStyle = '#000';\n" + all[i].script +
                "\n" + all[i].later + "\nout += c.toDataURL('image/png') + ' ';\n})();\n";
    html += "document.getElementById('out').textContent = out;\n</script></body></html>";
    const std::string dom = chromium::dumpDom(program, html, 800, 600);
    std::vector<Mask> masks;
    const std::string marker = "data:image/png;base64,";
    for (size_t at = dom.find(marker); at != std::string::npos; at = dom.find(marker, at + 1)) {
        const size_t begin = at + marker.size();
        const size_t end = dom.find_first_of(" <", begin);
        const std::string b64 = dom.substr(begin, end - begin);
        const tovri::stringT png = bxutil::base64Decode(b64.c_str(), (unsigned long)b64.size());
        Mask m;
        int pw = 0, ph = 0, n = 0;
        if (unsigned char* p = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.c_str()),
                                                     int(png.size()), &pw, &ph, &n, 4)) {
            m.width = pw;
            m.height = ph;
            for (size_t i = 0; i < size_t(pw) * size_t(ph); ++i)
                m.on.push_back(p[i * 4 + 3] > 127);
            stbi_image_free(p);
        }
        masks.push_back(m);
    }
    return masks;
}

class CanvasPixels : public ::testing::Test {
protected:
    void SetUp() override {
        clearLog();
        ASSERT_TRUE(twStartupSimple(&hostImp(), "/tmp", "test"));
        mProgram = chromium::find();
        if (mProgram.empty())
            GTEST_SKIP() << "Chromium is not installed (scripts/setup.sh installs it)";
    }
    void TearDown() override { twShutdown(); }

    // Every scene's engine mask against Chromium's.
    void compare(const std::vector<Scene>& all, double least) {
        const std::vector<Mask> theirs = chromiumMasks(mProgram, all, kW, kH);
        ASSERT_EQ(theirs.size(), all.size()) << "no canvas images from Chromium";
        for (size_t i = 0; i < all.size(); ++i) {
            const Mask ours = engineMask(all[i], kW, kH);
            ASSERT_EQ(ours.width, kW) << all[i].name;
            ASSERT_EQ(theirs[i].width, kW) << all[i].name;
            ASSERT_EQ(theirs[i].height, kH) << all[i].name;
            EXPECT_GT(count(theirs[i]), 300u) << all[i].name; // the scene draws something
            const double score = iou(ours, theirs[i]);
            EXPECT_GE(score, least) << all[i].name << " (ink: ours " << count(ours) << ", Chromium's "
                                    << count(theirs[i]) << ")";
            RecordProperty(std::string("iou ") + all[i].name, std::to_string(score));
        }
    }

    std::string mProgram;
};

TEST_F(CanvasPixels, DashedStrokesFollowThePatternAndOffsetAsChromiumsDo) {
    compare(
        {
            {"lines",
             "x.lineWidth = 4; x.setLineDash([12, 6]); x.beginPath(); x.moveTo(10, 20); x.lineTo(190, 20);"
             "x.moveTo(10, 40); x.lineTo(120, 140); x.lineTo(190, 60); x.stroke();",
             ""},
            {"offset and rectangle",
             "x.lineWidth = 3; x.setLineDash([10, 5]); x.lineDashOffset = 7;"
             "x.strokeRect(20, 20, 160, 110);",
             ""},
            {"closed path with an odd pattern",
             "x.lineWidth = 5; x.setLineDash([9]); x.lineDashOffset = -4;"
             "x.beginPath(); x.moveTo(30, 30); x.lineTo(170, 40);"
             "x.lineTo(100, 130); x.closePath(); x.stroke();",
             ""},
            {"arc and four numbers",
             "x.lineWidth = 6; x.setLineDash([15, 8, 3, 8]); x.beginPath();"
             "x.arc(100, 75, 55, 0, Math.PI * 2); x.stroke();",
             ""},
            {"curves under a transform",
             "x.translate(20, 10); x.scale(1.5, 1.5); x.lineWidth = 3;"
             "x.setLineDash([6, 4]); x.beginPath(); x.moveTo(0, 80);"
             "x.bezierCurveTo(30, 0, 80, 100, 110, 20); x.stroke();",
             ""},
            {"round caps",
             "x.lineWidth = 8; x.lineCap = 'round'; x.setLineDash([10, 14]); x.beginPath();"
             "x.moveTo(15, 75); x.lineTo(185, 75); x.stroke();",
             ""},
            // The path stays whole after a dashed stroke: the fill and a solid stroke take all of it.
            {"fill and solid stroke after",
             "x.lineWidth = 4; x.setLineDash([8, 8]); x.beginPath(); x.rect(20, 20, 70, 50);"
             "x.arc(140, 90, 40, 0, Math.PI * 2); x.stroke(); x.fill();"
             "x.setLineDash([]); x.beginPath(); x.moveTo(10, 140); x.lineTo(190, 140);"
             "x.stroke();",
             ""},
            {"save and restore keep the pattern",
             "x.lineWidth = 4; x.setLineDash([20, 5]); x.save();"
             "x.setLineDash([2, 10]); x.restore(); x.beginPath();"
             "x.moveTo(10, 75); x.lineTo(190, 75); x.stroke();",
             ""},
            {"pattern in a later frame", "x.lineWidth = 4; x.setLineDash([14, 7]); x.translate(0, 30);",
             "x.beginPath(); x.moveTo(10, 40); x.lineTo(190, 40); x.stroke();"},
        },
        0.92);
}

TEST_F(CanvasPixels, ClipLimitsLaterDrawingUntilRestoreAsChromiumsDoes) {
    compare(
        {
            {"rectangle", "x.beginPath(); x.rect(40, 30, 100, 80); x.clip(); x.fillRect(0, 0, 200, 150);", ""},
            {"restore ends it",
             "x.save(); x.beginPath(); x.rect(20, 20, 60, 60); x.clip(); x.fillRect(0, 0, 200, 150);"
             "x.restore(); x.fillRect(120, 100, 60, 30);",
             ""},
            {"nested clips intersect",
             "x.save(); x.beginPath(); x.rect(10, 10, 120, 120); x.clip(); x.save();"
             "x.beginPath(); x.rect(60, 20, 130, 60); x.clip(); x.fillRect(0, 0, 200, 150);"
             "x.restore(); x.fillRect(0, 100, 200, 50); x.restore(); x.fillRect(180, 0, 20, 20);",
             ""},
            {"strokes, arcs and clearRect clipped",
             "x.fillRect(0, 0, 200, 150); x.beginPath(); x.rect(50, 25, 100, 100);"
             "x.clip(); x.clearRect(0, 0, 200, 150); x.lineWidth = 10; x.beginPath();"
             "x.arc(100, 75, 60, 0, Math.PI * 2); x.stroke();",
             ""},
            {"under a scale",
             "x.scale(2, 2); x.beginPath(); x.rect(10, 10, 40, 30); x.clip(); x.setTransform(1, 0, 0, 1, 0, 0);"
             "x.fillRect(0, 0, 200, 150);",
             ""},
            {"clip in a later frame", "x.beginPath(); x.rect(30, 40, 90, 50); x.clip();",
             "x.fillRect(0, 0, 200, 150);"},
            {"restore in a later frame", "x.save(); x.beginPath(); x.rect(30, 40, 90, 50); x.clip();",
             "x.fillRect(0, 0, 100, 150); x.restore(); x.fillRect(100, 0, 100, 30);"},
        },
        0.97);
}

// setTransform and transform replace and multiply the transform on the built-in render too, and a transform or a
// font set in one frame holds in the next.
TEST_F(CanvasPixels, TransformsSetAsAWholeAndKeptAcrossFramesDrawAsChromiumsDo) {
    compare(
        {
            {"setTransform", "x.scale(3, 3); x.setTransform(2, 0, 0, 2, 10, 10); x.fillRect(0, 0, 30, 20);", ""},
            {"transform and reset",
             "x.transform(1, 0, 0.5, 1, 20, 0); x.fillRect(10, 10, 40, 40); x.resetTransform();"
             "x.fillRect(120, 100, 50, 30);",
             ""},
            {"transform in a later frame", "x.translate(60, 40); x.rotate(0.3);",
             "x.fillRect(0, 0, 80, 50); x.save(); x.translate(0, 60); x.restore(); x.fillRect(-50, 0, 20, 20);"},
        },
        0.97);
}

// The first and last rows of ink in the columns [x0, x1).
std::pair<int, int> inkRows(const Mask& m, int x0, int x1) {
    int first = -1, last = -1;
    for (int y = 0; y < m.height; ++y)
        for (int x = x0; x < x1 && x < m.width; ++x)
            if (m.at(x, y)) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return {first, last};
}

TEST_F(CanvasPixels, TextBaselinesPlaceTheTextAsChromiumDoes) {
    twInnerRenderSetFontDefaultName(0, "DejaVu Sans");
    const char* const kBaselines[] = {"alphabetic", "top", "hanging", "middle", "ideographic", "bottom"};
    constexpr int kColumn = 66, kTextW = 6 * kColumn, kTextH = 120;
    std::string script = "x.font = '24px \"DejaVu Sans\"';";
    for (int i = 0; i < 6; ++i)
        script += std::string("x.textBaseline = '") + kBaselines[i] + "'; x.fillText('Hg', " +
                  std::to_string(i * kColumn + 8) + ", 60);";
    const std::vector<Scene> all = {{"baselines", script, ""}};
    const std::vector<Mask> theirs = chromiumMasks(mProgram, all, kTextW, kTextH);
    ASSERT_EQ(theirs.size(), 1u);
    const Mask ours = engineMask(all[0], kTextW, kTextH);
    ASSERT_EQ(ours.width, kTextW);
    const auto alphaOurs = inkRows(ours, 0, kColumn), alphaTheirs = inkRows(theirs[0], 0, kColumn);
    ASSERT_GE(alphaOurs.first, 0);
    ASSERT_GE(alphaTheirs.first, 0);
    // The same face in both: the ink of the alphabetic text stands where Chromium's does.
    EXPECT_NEAR(alphaOurs.first, alphaTheirs.first, 2);
    EXPECT_NEAR(alphaOurs.second, alphaTheirs.second, 2);
    for (int i = 1; i < 6; ++i) {
        const auto o = inkRows(ours, i * kColumn, (i + 1) * kColumn);
        const auto t = inkRows(theirs[0], i * kColumn, (i + 1) * kColumn);
        ASSERT_GE(o.first, 0) << kBaselines[i];
        ASSERT_GE(t.first, 0) << kBaselines[i];
        // How far each baseline moves the text from the alphabetic one.
        EXPECT_NEAR(o.first - alphaOurs.first, t.first - alphaTheirs.first, 1.5) << kBaselines[i];
        EXPECT_NEAR(o.second - alphaOurs.second, t.second - alphaTheirs.second, 1.5) << kBaselines[i];
        RecordProperty(std::string("shift ") + kBaselines[i],
                       std::to_string(o.first - alphaOurs.first) + " / " + std::to_string(t.first - alphaTheirs.first));
    }
}

} // namespace
