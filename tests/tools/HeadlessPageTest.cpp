// Pages with a video (and a canvas) compiled by tfbs and rendered by twheadless on its test clock: the pixels show the
// decoded frame for each page time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/Chromium.h"
#include "../support/ImageFixtures.h"
#include "../support/MediaFixtures.h"
#include "PngPicture.h"
#include "ToolProcess.h"

namespace fs = std::filesystem;

namespace {

using Image = pngpicture::Picture;
using pngpicture::load;

class HeadlessPage : public toolprocess::FolderTest {
protected:
    HeadlessPage() : FolderTest("tw-headless") {}
    // Compiles the page text and renders it at the page times; the frames as twheadless names them.
    void render(const std::string& html, const std::string& times) {
        std::ofstream(dir / "page.html") << html;
        auto compiled = tool({TW_TFBS_PATH, "-o", (dir / "page.tov").string(), (dir / "page.html").string()});
        ASSERT_EQ(compiled.status, 0) << compiled.err;
        auto r = tool({TW_TWHEADLESS_PATH, "--page", (dir / "page.tov").string(), "--size", "320x240", "--times", times,
                       "--writable", (dir / "writable").string(), "--", (dir / "out.png").string()});
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

TEST_F(HeadlessPage, AVideoShowsTheFrameOfEachPageTime) {
    const std::vector<mediafixtures::Rgb> colours = {
        {230, 20, 20}, {20, 200, 40}, {30, 40, 220}, {250, 250, 250}, {20, 40, 60}};
    ASSERT_TRUE(mediafixtures::writeVideo((dir / "film.mkv").string(), "ffv1", 32, 16, 10, colours));
    render("<html><body style=\"margin:0\"><video src=\"film.mkv\" autoplay=\"true\" object-fit=\"fill\" "
           "style=\"width:320px;height:240px\"></video></body></html>",
           "0,0.15,0.32");
    struct Frame {
        const char* file;
        size_t colour;
    };
    for (const Frame& f : {Frame{"out-0ms.png", 0}, Frame{"out-150ms.png", 1}, Frame{"out-320ms.png", 3}}) {
        const Image im = load(dir / f.file);
        ASSERT_EQ(im.width, 320) << f.file;
        for (int y : {20, 120, 220})
            for (int x : {20, 160, 300}) {
                const unsigned char* p = im.at(x, y);
                EXPECT_EQ(p[0], colours[f.colour].r) << f.file << " at " << x << "," << y;
                EXPECT_EQ(p[1], colours[f.colour].g) << f.file << " at " << x << "," << y;
                EXPECT_EQ(p[2], colours[f.colour].b) << f.file << " at " << x << "," << y;
            }
    }
}

TEST_F(HeadlessPage, AVideoShowsItsFirstFrameBeforePlayAndHoldsIt) {
    // No autoplay: the source opens paused, the first frame shows (as in browsers) and stays while nothing plays.
    const std::vector<mediafixtures::Rgb> colours = {{250, 250, 250}, {20, 40, 60}, {20, 40, 60}};
    ASSERT_TRUE(mediafixtures::writeVideo((dir / "film.mkv").string(), "ffv1", 32, 16, 10, colours));
    render("<html><body style=\"margin:0;background:black\"><video src=\"film.mkv\" object-fit=\"fill\" "
           "style=\"width:320px;height:240px\"></video></body></html>",
           "0.05,0.5");
    for (const char* file : {"out-50ms.png", "out-500ms.png"}) {
        const Image im = load(dir / file);
        ASSERT_EQ(im.width, 320) << file;
        for (int y : {20, 120, 220})
            for (int x : {20, 160, 300}) {
                const unsigned char* p = im.at(x, y);
                EXPECT_EQ(p[0], 250) << file << " at " << x << "," << y;
                EXPECT_EQ(p[1], 250) << file << " at " << x << "," << y;
                EXPECT_EQ(p[2], 250) << file << " at " << x << "," << y;
            }
    }
}

// On a page with a doctype a video is laid out at its frames' size once the first is decoded (300 x 150 before),
// a side the style sets keeping the frame's proportions; the box without a doctype stays as its style sizes it.
TEST_F(HeadlessPage, AWebPagesVideoTakesItsFramesSize) {
    const std::vector<mediafixtures::Rgb> colours = {{250, 250, 250}, {20, 40, 60}};
    ASSERT_TRUE(mediafixtures::writeVideo((dir / "film.mkv").string(), "ffv1", 32, 16, 10, colours));
    const std::string body =
        "<html><body><video id=a src=\"film.mkv\"></video><video id=b src=\"film.mkv\" style=\"width:64px\">"
        "</video><video id=c style=\"height:30px\"></video><script>const at=t=>console.log(t+' '+['a','b','c'].map("
        "i=>{const e=document.getElementById(i);return e.offsetWidth+'x'+e.offsetHeight}).join(' '));at('START');"
        "setTimeout(()=>at('LATER'),300);</script></body></html>\n";
    struct Case {
        const char* head;
        const char* start;
        const char* later;
    } cases[] = {{"<!DOCTYPE html>\n", "START 300x150 64x150 300x30", "LATER 32x16 64x32 300x30"},
                 {"", "START 0x0 64x0 0x30", "LATER 0x0 64x0 0x30"}};
    for (const Case& c : cases) {
        std::ofstream(dir / "page.html") << c.head << body;
        auto compiled = tool({TW_TFBS_PATH, "-o", (dir / "page.tov").string(), (dir / "page.html").string()});
        ASSERT_EQ(compiled.status, 0) << compiled.err;
        auto r = tool({TW_TWHEADLESS_PATH, "--page", (dir / "page.tov").string(), "--times", "0,0.5", "--log",
                       (dir / "log.txt").string(), "--writable", (dir / "writable").string(), "--",
                       (dir / "out.png").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string lines = toolprocess::scriptLines(dir / "log.txt");
        EXPECT_NE(lines.find(c.start), std::string::npos) << c.head << lines;
        EXPECT_NE(lines.find(c.later), std::string::npos) << c.head << lines;
    }
}

TEST_F(HeadlessPage, AudioVolumeScalesTheCapturedSound) {
    // The sound as a host captures it (the media library's WAV output): a page's volume of 0.2 against 1.0.
    ASSERT_TRUE(mediafixtures::writeTone((dir / "tone.wav").string(), 8000, 1, 500, 440.0, 0.5));
    std::vector<double> levels;
    for (const char* volume : {"1", "0.2"}) {
        const fs::path out = dir / (std::string("sound-") + volume + "-%d.wav");
        setenv("TOVVIDEO_AUDIO", ("wav:" + out.string()).c_str(), 1);
        render(std::string("<html><body><audio id=\"a\" src=\"tone.wav\"></audio><script>\n"
                           "var a = document.getElementById('a'); a.volume = ") +
                   volume + "; a.play();\n</script></body></html>",
               "0,0.8");
        unsetenv("TOVVIDEO_AUDIO");
        std::vector<int16_t> samples;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().rfind(std::string("sound-") + volume + "-", 0) == 0)
                samples = mediafixtures::readWavSamples(entry.path().string());
        ASSERT_EQ(samples.size(), 4000u) << volume;
        double sum = 0;
        for (int16_t v : samples)
            sum += double(v) * double(v);
        levels.push_back(std::sqrt(sum / double(samples.size())));
    }
    EXPECT_NEAR(levels[0], 0.5 / std::sqrt(2.0) * 32767.0, 50.0);
    EXPECT_NEAR(levels[1] / levels[0], 0.2, 0.005);
}

// A chart drawn by page script: bars, a line, a pie of arcs, labels and an image. The page is the same for the engine
// and for Chromium; its drawing waits for the page's load (Chromium decodes the image by then).
std::string chartPage(const std::string& imageUrl) {
    return "<html><body style=\"margin:0\">"
           "<canvas id=\"c\" width=\"300\" height=\"200\" style=\"width:300px;height:200px\"></canvas>"
           "<img id=\"pic\" src=\"" +
           imageUrl +
           "\" style=\"width:16px;height:16px\"/>"
           "<script>\n"
           "window.onload = function () {\n"
           "  var x = document.getElementById('c').getContext('2d');\n"
           "  x.fillStyle = 'rgb(20,40,160)';\n"
           "  var heights = [60, 110, 80, 140, 40];\n"
           "  for (var i = 0; i < heights.length; ++i) x.fillRect(20 + i * 30, 170 - heights[i], 20, heights[i]);\n"
           "  x.strokeStyle = 'rgb(160,20,20)'; x.lineWidth = 4; x.lineJoin = 'round';\n"
           "  x.beginPath(); x.moveTo(15, 120);\n"
           "  x.bezierCurveTo(60, 40, 100, 150, 170, 30); x.quadraticCurveTo(200, 10, 230, 90); x.stroke();\n"
           "  var parts = [0.3, 0.5, 0.2], start = -1.5707963, colours = ['rgb(0,0,0)', 'rgb(30,110,30)', "
           "'rgb(90,0,90)'];\n"
           "  for (var p = 0; p < parts.length; ++p) {\n"
           "    var end = start + parts[p] * 6.2831853;\n"
           "    x.fillStyle = colours[p]; x.beginPath(); x.moveTo(245, 130); x.arc(245, 130, 40, start, end, false);\n"
           "    x.closePath(); x.fill(); start = end;\n"
           "  }\n"
           "  x.fillStyle = 'rgb(0,0,0)'; x.font = '14px serif'; x.fillText('2021 2022 2023 2024', 20, 192);\n"
           "  x.drawImage(document.getElementById('pic'), 270, 4, 24, 24);\n"
           "};\n"
           "</script></body></html>";
}

// Dark pixels of a width × height area seen over a white page (a transparent pixel shows the page); 4 bytes a pixel.
std::vector<uint8_t> darkMask(const unsigned char* rgba, int stride, int width, int height) {
    std::vector<uint8_t> mask;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = rgba + (size_t(y) * stride + x) * 4;
            const double a = p[3] / 255.0;
            const double lum = (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) * a + 255.0 * (1.0 - a);
            mask.push_back(lum < 200.0);
        }
    return mask;
}

TEST_F(HeadlessPage, AChartOfPathsArcsTextAndAnImageMatchesChromiumsCanvas) {
    const std::string program = chromium::find();
    if (program.empty())
        GTEST_SKIP() << "Chromium is not installed (scripts/setup.sh installs it)";
    const imagefixtures::Bytes png = imagefixtures::makePng(8, 8, 0x3050F0FF);
    static const char* kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    for (size_t i = 0; i < png.size(); i += 3) {
        const uint32_t v = uint32_t(png[i]) << 16 | uint32_t(i + 1 < png.size() ? png[i + 1] : 0) << 8 |
                           uint32_t(i + 2 < png.size() ? png[i + 2] : 0);
        b64 += kB64[(v >> 18) & 63];
        b64 += kB64[(v >> 12) & 63];
        b64 += i + 1 < png.size() ? kB64[(v >> 6) & 63] : '=';
        b64 += i + 2 < png.size() ? kB64[v & 63] : '=';
    }
    const std::string html = chartPage("data:image/png;base64," + b64);
    // The engine draws the recorded commands at the second paint after the canvas has its size.
    render(html, "0,0.05");
    const Image ours = load(dir / "out-50ms.png");
    ASSERT_EQ(ours.width, 320);

    const std::string probe =
        html.substr(0, html.rfind("</script>")) +
        "window.addEventListener('load', function () {"
        " document.body.setAttribute('data-png', document.getElementById('c').toDataURL('image/png')); });\n"
        "</script></body></html>";
    const std::string dom = chromium::dumpDom(program, probe, 400, 300);
    const std::string marker = "data:image/png;base64,";
    const size_t at = dom.find(marker);
    ASSERT_NE(at, std::string::npos) << "no canvas image from Chromium";
    const std::string encoded = dom.substr(at + marker.size(), dom.find('"', at) - at - marker.size());
    std::string bytes;
    uint32_t acc = 0;
    int bits = 0;
    for (char ch : encoded) {
        const char* pos = std::strchr(kB64, ch);
        if (!pos || ch == 0)
            continue;
        acc = acc << 6 | uint32_t(pos - kB64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(char((acc >> bits) & 0xFF));
        }
    }
    int w = 0, h = 0, n = 0;
    unsigned char* theirs =
        stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()), &w, &h, &n, 4);
    ASSERT_NE(theirs, nullptr);
    ASSERT_EQ(w, 300);
    ASSERT_EQ(h, 200);
    const std::vector<uint8_t> a = darkMask(ours.rgba.data(), ours.width, 300, 200);
    const std::vector<uint8_t> b = darkMask(theirs, 300, 300, 200);
    stbi_image_free(theirs);
    // The paths: everything but the labels' band (fonts differ) and the image's corner.
    size_t both = 0, either = 0, inked = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            if (y >= 176 || (x >= 266 && y < 32))
                continue;
            const size_t i = size_t(y) * 300 + x;
            both += a[i] && b[i];
            either += a[i] || b[i];
            inked += b[i];
        }
    EXPECT_GT(inked, 8000u);
    EXPECT_GE(double(both) / double(either), 0.98);
    // The labels and the image are there too.
    size_t labelInk = 0, imageInk = 0;
    for (int y = 180; y < 196; ++y)
        for (int x = 20; x < 160; ++x)
            labelInk += a[size_t(y) * 300 + x];
    for (int y = 8; y < 24; ++y)
        for (int x = 274; x < 290; ++x)
            imageInk += a[size_t(y) * 300 + x];
    EXPECT_GT(labelInk, 100u);
    EXPECT_GT(imageInk, 200u);
}

} // namespace

namespace {

class HeadlessFont : public toolprocess::FolderTest {
protected:
    HeadlessFont() : FolderTest("tw-headless-font") {}
    // The PNG bytes of the page drawn with the extra twheadless arguments.
    std::string draw(const std::string& html, const std::vector<std::string>& extra, const std::string& name) {
        std::ofstream(dir / "page.html") << html;
        auto compiled = tool({TW_TFBS_PATH, "-o", (dir / "page.tov").string(), (dir / "page.html").string()});
        EXPECT_EQ(compiled.status, 0) << compiled.err;
        std::vector<std::string> argv = {TW_TWHEADLESS_PATH, "--page", (dir / "page.tov").string(), "--size", "200x60",
                                         "--writable", (dir / "writable").string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back("--");
        argv.push_back((dir / name).string());
        auto r = tool(argv);
        EXPECT_EQ(r.status, 0) << r.err;
        std::ifstream in(dir / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

// The sizes docs/css.md and docs/elements.md give for the layout kit's cases and the form fields, as a page's
// script reads them in twheadless.
TEST_F(HeadlessFont, TheDocumentedSizesAreThePagesSizes) {
    struct Case {
        const char* what;
        const char* markup;
        const char* expected;
    };
    const Case kCases[] = {
        // A percentage height in an auto-height box resolves against a height the kit offers that box.
        {"percentage height in an auto-height box",
         "<div style='flex-direction:column;width:60px;height:70px'><div style='flex-direction:column;width:60px'>"
         "<div id='p' style='width:40px;height:50%'></div><div style='width:40px;height:40px'></div></div></div>",
         "40x37.5"},
        // aspect-ratio with both sizes set: the ratio wins over the cross size of a row or a column.
        {"aspect-ratio in a row",
         "<div style='flex-direction:row;width:60px;height:50px'>"
         "<div id='p' style='width:40px;height:20px;aspect-ratio:1'></div></div>",
         "40x40"},
        {"aspect-ratio in a column",
         "<div style='flex-direction:column;width:60px;height:50px'>"
         "<div id='p' style='width:40px;height:20px;aspect-ratio:1'></div></div>",
         "20x20"},
        {"aspect-ratio absolutely placed",
         "<div style='width:60px;height:50px'>"
         "<div id='p' style='position:absolute;width:40px;height:20px;aspect-ratio:1'></div></div>",
         "40x20"},
        {"checkbox", "<div style='flex-direction:row'><input id='p' type='checkbox'></div>", "100x22"},
        {"radio", "<div style='flex-direction:row'><input id='p' type='radio'></div>", "100x22"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string page = std::string("<html><body style='margin:0'>") + c.markup +
                                 "<script>var r = document.getElementById('p').getBoundingClientRect();"
                                 "console.log('SIZE ' + r.width + 'x' + r.height);</script></body></html>";
        draw(page, {"--log", (dir / "log.txt").string()}, "sizes.png");
        std::ifstream in(dir / "log.txt");
        const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(log.find(std::string("SIZE ") + c.expected + "\n"), std::string::npos) << log;
    }
}

// The "load" and "error" of the markup's images come after the page's scripts that follow them, so the handlers
// those set hear them: a file beside the page, the same file again (from the asset cache), a data: URL, a missing
// file, and an image between two scripts whose handler the second sets. A data: picture's size is there for the
// first script.
TEST_F(HeadlessFont, MarkupImagesLoadAfterThePagesScripts) {
    const imagefixtures::Bytes png = imagefixtures::makePng(4, 4);
    std::ofstream(dir / "red.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                           std::streamsize(png.size()));
    const std::string dataPng = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8"
                                "z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
    const std::string page =
        "<html><body><img id='a' src='red.png'><img id='b' src='red.png'><img id='c' src='" + dataPng +
        "'><img id='m' src='missing.png'>"
        "<script>var log = [];"
        "['a', 'b', 'c'].forEach(function (id) { document.getElementById(id).addEventListener('load', "
        "function () { log.push(id); }); });"
        "document.getElementById('m').onerror = function () { log.push('m-error'); };"
        "console.log('WIDTH ' + document.getElementById('c').width);"
        "setTimeout(function () { log.sort(); console.log('IMAGES ' + log.join(',')); }, 300);</script>"
        "<img id='d' src='" + dataPng + "'>"
        "<script>document.getElementById('d').onload = function () { log.push('d'); };</script>"
        "</body></html>";
    draw(page, {"--log", (dir / "log.txt").string(), "--times", "1"}, "images.png");
    std::ifstream in(dir / "log.txt");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("IMAGES a,b,c,d,m-error\n"), std::string::npos) << log;
    EXPECT_NE(log.find("WIDTH 1\n"), std::string::npos) << log;
}

// A face given for the default family takes the place of the default face of its weight and style.
TEST_F(HeadlessFont, AFaceForTheDefaultFamilyReplacesItsWeightOnly) {
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
    const std::string bold = "<html><body><div style='font-size:24px;font-weight:bold'>Bold text</div></body></html>";
    const std::string regular = "<html><body><div style='font-size:24px'>Plain text</div></body></html>";
    const std::string serifBold = "TwHeadless=" + dejavu + "DejaVuSerif-Bold.ttf";
    const std::string own = draw(bold, {}, "own.png");
    ASSERT_FALSE(own.empty());
    EXPECT_NE(draw(bold, {"--font", serifBold}, "serif.png"), own) << "the serif bold draws the bold text";
    EXPECT_EQ(draw(bold, {"--font", "TwHeadless=" + dejavu + "DejaVuSans-Bold.ttf"}, "same.png"), own);
    EXPECT_EQ(draw(regular, {"--font", serifBold}, "plain-serif.png"), draw(regular, {}, "plain.png"))
        << "the regular face stays";
}

} // namespace
