// A property written through the style object (el.style.background = ...) paints as the same declaration in the
// style attribute does, shorthands included: each case is two pages in two views, painted with
// twViewPaint(view, 0), one declaring the value, the other writing it from script after its first frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "IHostWindow.h"
#include "PageCompiler.h"
#include "PagePaint.h"
#include "PluginTestUtil.h"
#include "TwKit.h"
#include "TwViewDeviceParam.h"
#include "metal/mtvr.h"

using namespace plugintest;

namespace {

constexpr int kW = 160, kH = 120;

// When the script writes: after the first frames, at once as the page loads, or when the pointer comes over the
// box (the page's :hover rule restyles it too).
enum class When { Frames, Load, Pointer };

// The page's pixels after it has settled.
std::vector<unsigned char> paintPage(const std::string& divStyle, const std::string& script, When when = When::Frames) {
    std::string later;
    if (!script.empty() && when == When::Frames)
        later = "<script>var d = document.getElementById('d'), n = 0; function step() { if (++n == 4) { " + script +
                " } else { requestAnimationFrame(step); } } requestAnimationFrame(step);</script>";
    else if (!script.empty() && when == When::Load)
        later = "<script>var d = document.getElementById('d'); " + script + "</script>";
    else if (!script.empty())
        later = "<script>var d = document.getElementById('d'); d.addEventListener('mouseenter', function () { " +
                script + " });</script>";
    const std::string html =
        "<html><head><style>body{margin:0;background:#fff;flex-direction:row}"
        " #d{width:80px;height:50px;background-color:#ccc} #d:hover{opacity:1} #e{width:20px;height:20px;"
        "background-color:#333}</style></head><body><div id='d' style='" +
        divStyle +
        "'><div id='e'></div></div><div style='width:30px;height:30px;"
        "background-color:#9c9'></div>" +
        later + "</body></html>";
    std::vector<uint8_t> page;
    tfbs::PageDiagnostic d;
    if (!tfbs::compilePage("style.html", html, {}, page, &d)) {
        ADD_FAILURE() << d.message;
        return {};
    }
    // Once the page is painted the pointer comes from outside onto the box (its "mouseenter").
    return plugintest::paintPage(page, kW, kH, "file:///tmp/style.tov", [](uint32_t id, int n) {
        if (n == 5)
            twViewMouseEvent(id, 150, 100, 0, 0, false);
        if (n == 8)
            twViewMouseEvent(id, 20, 20, 0, 0, false);
    });
}

class StyleWritePaint : public ::testing::Test {
protected:
    void SetUp() override {
        clearLog();
        ASSERT_TRUE(twStartupSimple(&hostImp(), "/tmp", "test"));
    }
    void TearDown() override { twShutdown(); }
};

TEST_F(StyleWritePaint, AWriteThroughTheStyleObjectPaintsAsTheDeclaration) {
    struct Case {
        const char* property; // as the style object names it
        const char* css;      // as the declaration names it
        const char* value;
    };
    const Case kCases[] = {
        {"background", "background", "#00f"},
        {"background", "background", "rgb(200, 40, 40) none"},
        {"backgroundColor", "background-color", "#0a0"},
        {"border", "border", "4px solid #f00"},
        {"borderTop", "border-top", "6px solid #00f"},
        {"borderLeft", "border-left", "5px solid #f0f"},
        {"borderWidth", "border-width", "3px 6px"},
        {"borderColor", "border-color", "#f80"},
        {"borderStyle", "border-style", "solid"},
        {"borderRadius", "border-radius", "14px"},
        {"margin", "margin", "10px 20px"},
        {"padding", "padding", "9px 4px"},
    };
    const std::vector<unsigned char> before = paintPage("", "");
    ASSERT_FALSE(before.empty());
    for (const Case& c : kCases) {
        // Borders need a width and a style to show.
        const std::string base = std::string(c.css).rfind("border-", 0) == 0 && std::string(c.css) != "border-radius"
                                     ? "border: 2px solid #000; "
                                     : "";
        const std::vector<unsigned char> declared = paintPage(base + c.css + ": " + c.value, "");
        const std::vector<unsigned char> written =
            paintPage(base, std::string("d.style.") + c.property + " = '" + c.value + "';");
        ASSERT_EQ(declared.size(), written.size());
        size_t differ = 0;
        for (size_t i = 0; i < declared.size(); ++i)
            differ += declared[i] != written[i];
        EXPECT_EQ(differ, 0u) << c.property << " = " << c.value;
        for (When when : {When::Load, When::Pointer}) {
            const std::vector<unsigned char> other =
                paintPage(base, std::string("d.style.") + c.property + " = '" + c.value + "';", when);
            EXPECT_EQ(other, declared) << c.property << " = " << c.value
                                       << (when == When::Load ? " at load" : " on the pointer");
        }
        // The declaration itself changes the picture (the case tests something).
        if (base.empty()) {
            EXPECT_NE(declared, before) << c.css << ": " << c.value;
        }
    }
}

} // namespace
