// The gallery's animation page (samples/animation.html) in the engine and in headless Chromium: at 0, 0.5 and 1 s
// both give the same transform matrix and opacity for each timing function (skipped without Chromium).
//
// The page's key frames move with translate and scale, or turn with rotate and scale, never both at once: the
// engine blends two transforms through its own decomposition, which rotates the translation with the angle, so a
// translation blended together with a rotation follows another path than Chromium's per-function blend.
#include "../../../support/Chromium.h"
#include "../support/H5WindowTestSupport.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"

using namespace tovri;
using namespace windowtest;

namespace {

const char* const kIds[] = {"linear", "ease", "ease-in", "ease-out", "ease-in-out", "bezier", "spin"};
const double kTimes[] = {0.0, 0.5, 1.0};

struct Sample {
    double m[6] = {};
    double opacity = 0;
};

std::string readSample() {
    std::ifstream in(std::string(TW_TEST_SOURCE_DIR) + "/../../../samples/animation.html", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string key(const std::string& id, double t) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%s@%g", id.c_str(), t);
    return buf;
}

// Chromium's values: every animation paused at each time, the computed transform and opacity of each box.
std::map<std::string, Sample> chromiumSamples(const std::string& program, const std::string& page) {
    const std::string script = R"(<pre id="out"></pre><script>
const ids = ['linear', 'ease', 'ease-in', 'ease-out', 'ease-in-out', 'bezier', 'spin'];
const lines = [];
for (const t of [0, 500, 1000]) {
  for (const a of document.getAnimations()) { a.pause(); a.currentTime = t; }
  for (const id of ids) {
    const s = getComputedStyle(document.getElementById(id));
    const m = s.transform === 'none' ? [1, 0, 0, 1, 0, 0] : s.transform.slice(7, -1).split(',').map(Number);
    lines.push([id, t / 1000, ...m, s.opacity].join(' '));
  }
}
document.getElementById('out').textContent = lines.join('\n');
</script></body>)";
    std::string html = page;
    const size_t end = html.rfind("</body>");
    html.replace(end, 7, script);
    const std::string dom = chromium::dumpDom(program, html, 320, 240);
    std::map<std::string, Sample> out;
    const size_t open = dom.find("<pre id=\"out\">");
    if (open == std::string::npos)
        return out;
    std::istringstream lines(dom.substr(open + 14, dom.find("</pre>", open) - open - 14));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id;
        double t;
        Sample s;
        if (fields >> id >> t >> s.m[0] >> s.m[1] >> s.m[2] >> s.m[3] >> s.m[4] >> s.m[5] >> s.opacity)
            out[key(id, t)] = s;
    }
    return out;
}

class AnimationChromiumTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        w = new H5Window(3472);
        w->initWindow(320, 240, &draw, &host);
    }
    void TearDown() override {
        w = nullptr;
        WindowFixture::TearDown();
    }
    // The engine's values on the test clock: the page loads at 10 s and each time is 10 s plus t.
    std::map<std::string, Sample> engineSamples(const std::string& page) {
        std::map<std::string, Sample> out;
        setClock(10.0f);
        const std::vector<uint8_t> bytes = compiledPage(page, "animation.html");
        w->loadPageFromData(bytes.data(), bytes.size(), "file:///samples/animation.tov");
        H5Document* doc = w->getDocument();
        if (!doc)
            return out;
        w->tick();
        for (double t : kTimes) {
            setClock(float(10.0 + t));
            w->tick();
            w->tick();
            for (const char* id : kIds) {
                ObjectPtr<H5Element> e = doc->getElementById(id).lock();
                EXPECT_TRUE(e) << id;
                if (!e)
                    continue;
                const H5CSSStyles& st = static_cast<H5ElementTag*>(e.get())->getComputedStyles();
                Sample s;
                const H5CssTransform& m = st.transform;
                const double six[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
                std::copy(six, six + 6, s.m);
                s.opacity = st.opacity;
                out[key(id, t)] = s;
            }
        }
        return out;
    }
    ObjectPtr<H5Window> w;
};

TEST_F(AnimationChromiumTest, MatricesAgreeAtZeroHalfAndOneSecond) {
    const std::string page = readSample();
    ASSERT_FALSE(page.empty());
    const std::map<std::string, Sample> engine = engineSamples(page);
    ASSERT_EQ(engine.size(), std::size(kIds) * std::size(kTimes));
    // The engine's own answers at the ends and for linear at the middle, without an oracle.
    const Sample& mid = engine.at(key("linear", 0.5));
    EXPECT_NEAR(mid.m[0], 0.75, 1e-4);
    EXPECT_NEAR(mid.m[4], 100.0, 1e-3);
    EXPECT_NEAR(mid.m[5], 2.0, 1e-3);
    EXPECT_NEAR(mid.opacity, 0.625, 1e-3);
    EXPECT_NEAR(engine.at(key("ease", 1.0)).m[4], 200.0, 1e-3);
    EXPECT_NEAR(engine.at(key("ease", 0.0)).m[4], 0.0, 1e-3);

    const std::string program = chromium::find();
    if (program.empty())
        GTEST_SKIP() << "headless Chromium is not installed (Debian package chromium): comparison skipped";
    const std::map<std::string, Sample> chrome = chromiumSamples(program, page);
    ASSERT_EQ(chrome.size(), engine.size()) << "Chromium gave no or partial values";
    for (const auto& [k, e] : engine) {
        const Sample& c = chrome.at(k);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(e.m[i], c.m[i], 1e-3) << k << " matrix entry " << i;
        EXPECT_NEAR(e.opacity, c.opacity, 1e-3) << k << " opacity";
    }
}

} // namespace
