// The samples/ gallery: each page is compiled by tfbs, rendered by twheadless on its test clock at 320x240 and
// compared with its reference PNG in samples/reference (a small tolerance: anti-aliased edges may move by a
// rounding step between builds); a second render gives the same bytes. The animation page is rendered at 0, 0.5
// and 1 s. samples/update-references.sh writes the references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "../support/Chromium.h"
#include "../tools/ToolProcess.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSamples = TW_SAMPLES_DIR;

// The times at which a page is rendered: the animation page at three, every other page at 0.
std::vector<std::string> timesOf(const std::string& name) {
    if (name == "animation")
        return {"0", "0.5", "1"};
    return {"0"};
}

// The PNG names twheadless writes for the page's times (the output name, with "-<ms>ms" when several).
std::vector<std::string> framesOf(const std::string& name) {
    const std::vector<std::string> times = timesOf(name);
    if (times.size() == 1)
        return {name + ".png"};
    std::vector<std::string> out;
    for (const std::string& t : times)
        out.push_back(name + "-" + std::to_string(int(std::stod(t) * 1000 + 0.5)) + "ms.png");
    return out;
}

std::vector<std::string> sampleNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kSamples, ec))
        if (entry.path().extension() == ".html")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

Image decode(const std::string& bytes) {
    Image im;
    int channels = 0;
    unsigned char* p = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()),
                                             &im.width, &im.height, &channels, 4);
    if (p) {
        im.rgba.assign(p, p + size_t(im.width) * im.height * 4);
        stbi_image_free(p);
    }
    return im;
}

struct Difference {
    double meanAbs = 0;   // mean absolute channel difference
    size_t bigPixels = 0; // pixels with a channel more than 24 apart
};

Difference compare(const Image& a, const Image& b) {
    Difference d;
    size_t sum = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4) {
        int worst = 0;
        for (int c = 0; c < 4; ++c) {
            const int diff = std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c]));
            sum += size_t(diff);
            worst = std::max(worst, diff);
        }
        d.bigPixels += worst > 24 ? 1 : 0;
    }
    d.meanAbs = a.rgba.empty() ? 0 : double(sum) / double(a.rgba.size());
    return d;
}

class GalleryDir : public toolprocess::FolderTest {
protected:
    GalleryDir() : FolderTest("tw-gallery") {}
    // Renders the compiled page into the folder `into`; true when every frame was written.
    bool render(const fs::path& page, const std::string& name, const fs::path& into) {
        fs::create_directories(into);
        std::string times;
        for (const std::string& t : timesOf(name))
            times += (times.empty() ? "" : ",") + t;
        auto r = tool({TW_TWHEADLESS_PATH, "--page", page.string(), "--size", "320x240", "--times", times, "--writable",
                       (dir / "writable").string(), "--", (into / (name + ".png")).string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.status == 0;
    }
};

class Gallery : public GalleryDir, public ::testing::WithParamInterface<std::string> {};

TEST_P(Gallery, MatchesItsReferenceAndRendersTheSameBytesTwice) {
    const std::string name = GetParam();
    const fs::path page = dir / (name + ".tov");
    auto compiled = tool({TW_TFBS_PATH, "-o", page.string(), (kSamples / (name + ".html")).string()});
    ASSERT_EQ(compiled.status, 0) << compiled.err;

    // An independent reader of the compiled page: flatc with the repo's schema.
    auto json = tool({TW_FLATC_PATH, "--json", "--strict-json", "--raw-binary", "-o", dir.string(), TW_PAGE_SCHEMA,
                      "--", page.string()});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(toolprocess::slurp(dir / (name + ".json")).find("\"tag\": \"body\""), std::string::npos);

    ASSERT_TRUE(render(page, name, dir / "first"));
    ASSERT_TRUE(render(page, name, dir / "second"));
    for (const std::string& frame : framesOf(name)) {
        SCOPED_TRACE(frame);
        const std::string first = toolprocess::slurp(dir / "first" / frame);
        ASSERT_FALSE(first.empty());
        EXPECT_TRUE(first == toolprocess::slurp(dir / "second" / frame)) << "two renders differ";
        const fs::path refPath = kSamples / "reference" / frame;
        const std::string refBytes = toolprocess::slurp(refPath);
        ASSERT_FALSE(refBytes.empty()) << "no reference " << refPath << " (samples/update-references.sh makes it)";
        const Image got = decode(first), ref = decode(refBytes);
        ASSERT_EQ(got.width, 320);
        ASSERT_EQ(got.height, 240);
        ASSERT_EQ(ref.width, got.width);
        ASSERT_EQ(ref.height, got.height);
        const Difference d = compare(got, ref);
        // At most 0.2% of the pixels clearly apart, and on average under one step per channel.
        EXPECT_LE(d.bigPixels, size_t(320 * 240 / 500)) << "pixels far from the reference";
        EXPECT_LT(d.meanAbs, 1.0) << "mean channel difference";
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, Gallery, ::testing::ValuesIn(sampleNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// The pages that follow CSS where browsers and the engine agree, without text (fonts differ between the two):
// each render matches headless Chromium's screenshot of the same page, where Chromium is installed.
const std::vector<std::string> kChromiumPages = {"scroll-origin", "colour-functions", "animation-delay",
                                                 "script-checks", "load-transitions", "moved-elements",
                                                 "shadows-gap", "gradients", "clips-layers", "frames"};

class GalleryBesideChromium : public GalleryDir, public ::testing::WithParamInterface<std::string> {};

TEST_P(GalleryBesideChromium, RendersAsChromiumDoes) {
    const std::string chromium = chromium::find();
    if (chromium.empty())
        GTEST_SKIP() << "no Chromium: the page is checked against its reference only";
    const std::string name = GetParam();
    const fs::path html = kSamples / (name + ".html");
    const fs::path page = dir / (name + ".tov");
    auto compiled = tool({TW_TFBS_PATH, "-o", page.string(), html.string()});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    ASSERT_TRUE(render(page, name, dir / "engine"));
    ASSERT_TRUE(chromium::screenshot(chromium, html, 320, 240, dir / "chromium.png"));
    const Image got = decode(toolprocess::slurp(dir / "engine" / (name + ".png")));
    const Image oracle = decode(toolprocess::slurp(dir / "chromium.png"));
    ASSERT_EQ(got.width, 320);
    ASSERT_EQ(oracle.width, got.width);
    ASSERT_EQ(oracle.height, got.height);
    const Difference d = compare(got, oracle);
    // Edges may fall a pixel apart; anything more is a different page.
    EXPECT_LE(d.bigPixels, size_t(320 * 240 / 200)) << "pixels far from Chromium's";
    EXPECT_LT(d.meanAbs, 1.5) << "mean channel difference";
}

INSTANTIATE_TEST_SUITE_P(Samples, GalleryBesideChromium, ::testing::ValuesIn(kChromiumPages),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// Frames counted at 60 per second reach the same page times: frame 1 is 0 s and frame 31 is 0.5 s.
TEST_F(GalleryDir, FramesAtSixtyPerSecondMatchTheSameTimes) {
    const fs::path page = dir / "animation.tov";
    ASSERT_EQ(tool({TW_TFBS_PATH, "-o", page.string(), (kSamples / "animation.html").string()}).status, 0);
    ASSERT_TRUE(render(page, "animation", dir / "times"));
    auto r = tool({TW_TWHEADLESS_PATH, "--page", page.string(), "--size", "320x240", "--frames", "31", "--write",
                   "1,31", "--writable", (dir / "writable").string(), "--", (dir / "frames.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(toolprocess::slurp(dir / "frames-1.png") == toolprocess::slurp(dir / "times" / "animation-0ms.png"));
    EXPECT_TRUE(toolprocess::slurp(dir / "frames-31.png") == toolprocess::slurp(dir / "times" / "animation-500ms.png"));
}

// The gallery holds a dozen pages, each with its references, and the animation page moves between its frames.
TEST(GalleryContents, ADozenPagesWithTheirReferencesAndAMovingAnimation) {
    const std::vector<std::string> names = sampleNames();
    EXPECT_GE(names.size(), 12u);
    for (const std::string& name : names)
        for (const std::string& frame : framesOf(name))
            EXPECT_TRUE(fs::is_regular_file(kSamples / "reference" / frame)) << frame;
    ASSERT_NE(std::find(names.begin(), names.end(), "animation"), names.end());
    const std::vector<std::string> frames = framesOf("animation");
    ASSERT_EQ(frames.size(), 3u);
    for (size_t i = 1; i < frames.size(); ++i) {
        const Image a = decode(toolprocess::slurp(kSamples / "reference" / frames[i - 1]));
        const Image b = decode(toolprocess::slurp(kSamples / "reference" / frames[i]));
        ASSERT_EQ(a.rgba.size(), b.rgba.size());
        EXPECT_GT(compare(a, b).bigPixels, 500u) << frames[i - 1] << " and " << frames[i];
    }
}

} // namespace
