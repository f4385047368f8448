// Pages as authors write them, compiled by tfbs and rendered by twheadless on its test clock: the pixels of an
// opacity that a parent animates, a scroll box scrolled to its end and bold text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PngPicture.h"
#include "ToolProcess.h"

namespace fs = std::filesystem;

namespace {

using Picture = pngpicture::Picture;
using pngpicture::load;

class HeadlessAuthorPage : public toolprocess::FolderTest {
protected:
    HeadlessAuthorPage() : FolderTest("tw-author") {}
    // Compiles the page and renders it at the page times (seconds, comma-separated); the frames in that order.
    std::vector<Picture> render(const std::string& html, const std::vector<std::string>& times) {
        std::ofstream(dir / "page.html") << html;
        auto compiled = tool({TW_TFBS_PATH, "-o", (dir / "page.tov").string(), (dir / "page.html").string()});
        EXPECT_EQ(compiled.status, 0) << compiled.err;
        std::string list;
        for (const std::string& t : times)
            list += (list.empty() ? "" : ",") + t;
        auto r = tool({TW_TWHEADLESS_PATH, "--page", (dir / "page.tov").string(), "--size", "200x200", "--times", list,
                       "--writable", (dir / "writable").string(), "--", (dir / "out.png").string()});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<Picture> out;
        for (const std::string& t : times) {
            const fs::path name =
                times.size() == 1
                    ? dir / "out.png"
                    : dir / ("out-" + std::to_string(int(std::atof(t.c_str()) * 1000.0 + 0.5)) + "ms.png");
            out.push_back(load(name));
            EXPECT_GT(out.back().width, 0) << name;
        }
        return out;
    }
};

// A red child over a white page under a parent whose opacity goes from 1 to 0 in 1 s: at each time the child shows
// the parent's opacity (green and blue are 255 times the transparency).
void expectFade(const std::vector<Picture>& frames, const char* what) {
    const float kTransparency[] = {0.25f, 0.5f, 1.0f};
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].width == 0)
            continue;
        const unsigned char* p = frames[i].at(50, 50);
        const int g = int(255.0f * kTransparency[i] + 0.5f);
        EXPECT_NEAR(p[0], 255, 3) << what << " frame " << i;
        EXPECT_NEAR(p[1], g, 4) << what << " frame " << i;
        EXPECT_NEAR(p[2], g, 4) << what << " frame " << i;
    }
}

TEST_F(HeadlessAuthorPage, AParentsKeyFrameFadeReachesItsChild) {
    const auto frames = render("<html><head><style>"
                               "@keyframes fade { from { opacity: 1 } to { opacity: 0 } }"
                               "body { background-color: #ffffff }"
                               "#p { width: 100px; height: 100px; animation: fade 1s linear forwards }"
                               "#c { width: 100px; height: 100px; background-color: #ff0000 }"
                               "</style></head><body><div id=\"p\"><div id=\"c\"></div></div></body></html>",
                               {"0.25", "0.5", "1.5"});
    expectFade(frames, "animation");
}

TEST_F(HeadlessAuthorPage, AParentsOpacityTransitionReachesItsChild) {
    const auto frames = render("<html><head><style>"
                               "body { background-color: #ffffff }"
                               "#p { width: 100px; height: 100px; opacity: 1; transition: opacity 1s linear }"
                               "#p.gone { opacity: 0 }"
                               "#c { width: 100px; height: 100px; background-color: #ff0000 }"
                               "</style></head><body onload=\"document.getElementById('p').className = 'gone'\">"
                               "<div id=\"p\"><div id=\"c\"></div></div></body></html>",
                               {"0.25", "0.5", "1.5"});
    expectFade(frames, "transition");
}

// A 100 px scroll box with 6 px of padding and twelve 20 px rows, scrolled as far as it goes: the last row ends
// 6 px above the box's bottom, the padding below it.
TEST_F(HeadlessAuthorPage, APaddedScrollBoxShowsItsLastRowAndPadding) {
    std::string rows;
    for (int i = 0; i < 12; ++i)
        rows += std::string("<div style=\"height: 20px; flex-shrink: 0; background-color: ") +
                (i == 11 ? "#0000ff" : "#00ff00") + "\"></div>";
    const auto frames = render(
        "<html><body style=\"background-color: #ffffff\">"
        "<div id=\"s\" style=\"overflow: scroll; height: 100px; width: 100px; padding: 6px; align-items: stretch; "
        "background-color: #ffffff\">" +
            rows +
            "</div><script>window.addEventListener('load', function () {"
            "document.getElementById('s').scrollTop = 10000; });</script>"
            "</body></html>",
        {"0", "0.1"});
    const Picture& last = frames.back();
    ASSERT_GT(last.width, 0);
    for (int y : {75, 80, 93}) {
        const unsigned char* p = last.at(50, y);
        EXPECT_TRUE(p[0] < 20 && p[1] < 20 && p[2] > 235) << "row at y " << y;
    }
    for (int y : {95, 98}) {
        const unsigned char* p = last.at(50, y);
        EXPECT_TRUE(p[0] > 235 && p[1] > 235 && p[2] > 235) << "padding at y " << y;
    }
    const unsigned char* above = last.at(50, 70);
    EXPECT_TRUE(above[0] < 20 && above[1] > 235 && above[2] < 20) << "the row before the last";
}

// Dark pixels in rows [top, top + height) of the picture.
int darkPixels(const Picture& p, int top, int height) {
    int n = 0;
    for (int y = top; y < top + height && y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            n += p.at(x, y)[0] < 128 ? 1 : 0;
    return n;
}

TEST_F(HeadlessAuthorPage, BoldTextAndHeadingsAreHeavierThanRegularText) {
    const auto frames = render("<html><body style=\"background-color: #ffffff\">"
                               "<div style=\"height: 40px\">Headings</div>"
                               "<div style=\"height: 40px; font-weight: bold\">Headings</div>"
                               "<h1 style=\"height: 40px; font-size: 16px; margin: 0\">Headings</h1>"
                               "</body></html>",
                               {"0"});
    ASSERT_GT(frames[0].width, 0);
    const int regular = darkPixels(frames[0], 0, 40);
    const int bold = darkPixels(frames[0], 40, 40);
    const int heading = darkPixels(frames[0], 80, 40);
    EXPECT_GT(regular, 50);
    EXPECT_GT(bold, regular * 5 / 4);
    EXPECT_GT(heading, regular * 5 / 4);
}

} // namespace
