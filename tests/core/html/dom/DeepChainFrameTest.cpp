// Frames of a deep chain built by the page's script with one running animation or transition at its bottom: each
// frame costs in proportion to the chain, and the animated value moves from frame to frame.
#include "../../../support/Clocks.h"
#include "../support/H5WindowTestSupport.h"

#include <string>
#include <vector>

#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"

using namespace tovri;
using namespace windowtest;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A chain of `levels` divs under the body, built by the load script; the innermost has the id "leaf" and `leafClass`.
std::string chainPage(int levels, const std::string& style, const std::string& leafClass) {
    return "<html><head><style>@keyframes fade { from { opacity: 0 } to { opacity: 1 } }" + style +
           "</style></head><body><script>var p = document.body; for (var i = 0; i < " + std::to_string(levels) +
           "; i++) { var e = document.createElement('div'); p.appendChild(e); p = e; }"
           " p.id = 'leaf'; p.className = '" +
           leafClass + "';</script></body></html>";
}

class DeepChainFrameTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        w = new H5Window(3701);
        w->initWindow(320, 240, &draw, &host);
    }
    void TearDown() override {
        w = nullptr;
        WindowFixture::TearDown();
    }
    H5Document* load(const std::string& html) {
        const std::vector<uint8_t> bytes = compiledPage(html);
        w->loadPageFromData(bytes.data(), bytes.size(), "file:///deep/index.tov");
        H5Document* doc = w->getDocument();
        for (int i = 0; doc && i < 4; ++i) {
            w->tick();
            w->paint(1);
        }
        return doc;
    }
    float leafOpacity() {
        ObjectPtr<H5Element> e = w->getDocument()->getElementById("leaf").lock();
        return e ? float(static_cast<H5ElementTag*>(e.get())->getComputedStyles().opacity) : -1.0f;
    }
    // Ten frames from clock t0, 50 ms apart, each ticked and painted; answers the view thread's processor seconds
    // and records the leaf's opacity after each.
    double tenFrames(float t0, std::vector<float>& opacities) {
        opacities.clear();
        const double start = clocks::threadCpu();
        for (int i = 0; i < 10; ++i) {
            setClock(t0 + 0.05f * float(i + 1));
            w->tick();
            w->paint(1);
            opacities.push_back(leafOpacity());
        }
        return clocks::threadCpu() - start;
    }
    ObjectPtr<H5Window> w;
};

TEST_F(DeepChainFrameTest, FramesOfADeepChainWithSomethingRunningCostInProportionToIt) {
    // The bottom of the chain runs a key-frame animation, or a transition that a style write starts after the load.
    struct Case {
        const char* name;
        const char* style;
        const char* start;
    };
    const Case kCases[] = {
        {"animation", ".go { animation: fade 10s linear infinite }", ""},
        {"transition",
         ".go { opacity: 0; transition-name: opacity; transition-duration: 10s; transition-timing-function: linear }",
         "document.getElementById('leaf').style.opacity = '1'"},
    };
    for (const Case& c : kCases) {
        double seconds[2] = {0.0, 0.0};
        const int levels[2] = {5000, 20000};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(levels[i]));
            setClock(100.0f);
            ASSERT_NE(load(chainPage(levels[i], c.style, "go")), nullptr);
            if (*c.start) {
                eval(*w, c.start);
                w->tick();
            }
            std::vector<float> opacities;
            seconds[i] = tenFrames(100.0f, opacities);
            // The value moves every frame.
            EXPECT_GT(opacities[0], 0.0f);
            for (size_t f = 1; f < opacities.size(); ++f)
                EXPECT_GT(opacities[f], opacities[f - 1]) << "frame " << f;
            EXPECT_LT(opacities.back(), 1.0f);
        }
        // Four times the levels cost about four times as much (a walk down the chain from every level: sixteen, and
        // minutes at 20,000). Under a sanitizer the deeper chain runs on stack segments, whose switches weigh more.
        if (kSanitized) {
            EXPECT_LT(seconds[1], 5.0) << c.name;
        } else {
            EXPECT_LT(seconds[1], 8.0 * seconds[0] + 0.05)
                << c.name << ": " << seconds[0] << " s, " << seconds[1] << " s";
            EXPECT_LT(seconds[1], 1.0) << c.name;
        }
    }
}

} // namespace
