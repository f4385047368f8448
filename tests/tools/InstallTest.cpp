// The installed engine as a host developer meets it: each installed header compiles alone in C and C++, and the
// example hosts build against it with their Makefiles, run the whole round and write the expected pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "ToolProcess.h"

namespace fs = std::filesystem;

namespace {

const std::string kScript = TW_INSTALL_CHECK;

std::vector<std::string> hostFlags() {
    std::vector<std::string> flags;
    const std::string text = TW_HOST_FLAGS;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            flags.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return flags;
}

class Install : public toolprocess::ToolDir {};

TEST_F(Install, EachHeaderCompilesAloneAsC11AndCxx20) {
    std::vector<std::string> argv = {"/bin/bash", kScript, "headers", TW_BUILD_DIR, TW_CC, TW_CXX};
    for (const std::string& f : hostFlags())
        argv.push_back(f);
    auto r = toolprocess::run(argv, cwd, scratch);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string said = "installed headers compiled alone as C11 and C++20: ";
    const size_t at = r.out.find(said);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_GE(std::stoi(r.out.substr(at + said.size())), 11) << r.out; // include/, tvr/, metal/, yoga/
}

struct Rgba {
    int r, g, b, a;
};

// The pixel under the logical point (x, y) of a PNG drawn at the given device pixel ratio.
struct Png {
    explicit Png(const fs::path& path) { pixels = stbi_load(path.c_str(), &width, &height, &channels, 4); }
    ~Png() { stbi_image_free(pixels); }
    Rgba at(int x, int y, int ratio) const {
        const unsigned char* p = pixels + (size_t(y * ratio) * size_t(width) + size_t(x * ratio)) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    unsigned char* pixels = nullptr;
    int width = 0, height = 0, channels = 0;
};

void expectColour(const Png& png, int x, int y, int ratio, Rgba want) {
    const Rgba got = png.at(x, y, ratio);
    EXPECT_TRUE(std::abs(got.r - want.r) <= 2 && std::abs(got.g - want.g) <= 2 && std::abs(got.b - want.b) <= 2 &&
                got.a == want.a)
        << "at " << x << "," << y << ": " << got.r << " " << got.g << " " << got.b << " " << got.a;
}

struct ExampleCase {
    const char* name;
    int ratio;                     // device pixel ratio of the host
    std::vector<std::string> said; // lines the host prints, in order
};

class Example : public toolprocess::ToolDir, public ::testing::WithParamInterface<ExampleCase> {};

// The host builds with its Makefile from the installed prefix, hears every message of the page through its host
// window, and writes the page with the three boxes coloured by the click, the key and the posted message.
TEST_P(Example, RunsTheRoundAndDrawsThePage) {
    const ExampleCase& c = GetParam();
    std::vector<std::string> argv = {"/bin/bash",  kScript,      "example", TW_BUILD_DIR, c.name,
                                     TW_TFBS_PATH, cwd.string(), TW_CC,     TW_CXX};
    for (const std::string& f : hostFlags())
        argv.push_back(f);
    auto r = toolprocess::run(argv, cwd, scratch);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    size_t at = 0;
    for (const std::string& line : c.said) {
        at = r.out.find(line, at);
        ASSERT_NE(at, std::string::npos) << "no \"" << line << "\" in order in:\n" << r.out;
    }
    const Png png(cwd / (std::string(c.name) + ".png"));
    ASSERT_NE(png.pixels, nullptr) << r.out << r.err;
    EXPECT_EQ(png.width, 320 * c.ratio);
    EXPECT_EQ(png.height, 240 * c.ratio);
    expectColour(png, 10, 10, c.ratio, {255, 255, 255, 255});  // the body
    expectColour(png, 60, 60, c.ratio, {255, 0, 0, 255});      // clicked
    expectColour(png, 160, 60, c.ratio, {0, 255, 0, 255});     // the key reached the focused box
    expectColour(png, 260, 60, c.ratio, {0, 0, 255, 255});     // the host's message reached the page
    expectColour(png, 60, 200, c.ratio, {255, 255, 255, 255}); // below the boxes
}

INSTANTIATE_TEST_SUITE_P(Install, Example,
                         ::testing::Values(ExampleCase{"host-c",
                                                       1,
                                                       {"page says \"ready\"", "page says \"clicked\"",
                                                        "page says \"key 65\"", "page says \"echo hello\"", "wrote "}},
                                           ExampleCase{"host-cpp",
                                                       2,
                                                       {"page says \"ready\"", "page says \"clicked\"",
                                                        "page says \"key 66\"", "page says \"echo from C++\"",
                                                        "wrote "}}),
                         [](const ::testing::TestParamInfo<ExampleCase>& info) {
                             return std::string(info.param.name) == "host-c" ? std::string("CHost")
                                                                             : std::string("CppHost");
                         });

// The host that draws with its own drawing interface (small-integer image handles, frame buffers that start with
// their width) builds from the installed prefix and paints its page: boxes, a border, a turned clip, text as blocks,
// an image, opacity, a tiled background, and a canvas filled red with a cleared hole and the image drawn into it.
TEST_F(Install, DrawingHostPaintsItsPage) {
    std::vector<std::string> argv = {"/bin/bash",  kScript,      "example", TW_BUILD_DIR, "host-draw",
                                     TW_TFBS_PATH, cwd.string(), TW_CC,     TW_CXX};
    for (const std::string& f : hostFlags())
        argv.push_back(f);
    auto r = toolprocess::run(argv, cwd, scratch);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("page says \"drawn\""), std::string::npos) << r.out;
    const Png png(cwd / "host-draw.png");
    ASSERT_NE(png.pixels, nullptr) << r.out << r.err;
    EXPECT_EQ(png.width, 320);
    EXPECT_EQ(png.height, 240);
    struct Case {
        int x, y;
        Rgba want;
        const char* what;
    };
    const Case kCases[] = {
        {5, 5, {255, 255, 255, 255}, "the body"},
        {23, 50, {0, 0, 0, 255}, "the box's left border"},
        {50, 50, {32, 64, 192, 255}, "the box"},
        {160, 50, {32, 160, 32, 255}, "inside the turned clip"},
        {124, 16, {255, 255, 255, 255}, "inside the turned clip's bounds, outside its corners"},
        {225, 44, {192, 0, 0, 255}, "the first glyph's block"},
        {25, 135, {255, 0, 0, 255}, "the canvas's red"},
        {40, 150, {255, 255, 255, 255}, "the canvas's cleared hole"},
        {75, 155, {240, 160, 0, 255}, "the image drawn into the canvas"},
        {150, 160, {240, 160, 0, 255}, "the image element"},
        {250, 160, {127, 127, 255, 255}, "the half-opaque box"},
        {131, 201, {240, 160, 0, 255}, "the first tile's corner"},
        {135, 201, {0, 0, 160, 255}, "the first tile"},
        {139, 201, {240, 160, 0, 255}, "the second tile's corner"},
        {275, 221, {0, 0, 160, 255}, "the last tile"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        expectColour(png, c.x, c.y, 1, c.want);
    }
    // The built-in renderer's picture of the same page, outside the text (drawn as blocks) and but for the turned
    // edges (the host does not smooth them), is the same.
    const fs::path page = fs::path(kScript).parent_path().parent_path().parent_path() / "examples/host-draw/page.html";
    ASSERT_EQ(toolprocess::run({TW_TFBS_PATH, "-o", (cwd / "page.tov").string(), page.string()}, cwd, scratch).status,
              0);
    r = toolprocess::run({TW_TWHEADLESS_PATH, "--page", (cwd / "page.tov").string(), "--size", "320x240", "--frames",
                          "5", (cwd / "builtin.png").string()},
                         cwd, scratch);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Png builtin(cwd / "builtin.png");
    ASSERT_EQ(builtin.width, 320);
    int differ = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            if (x >= 210 && x < 270 && y >= 20 && y < 65) // the text
                continue;
            const Rgba a = png.at(x, y, 1), b = builtin.at(x, y, 1);
            differ += std::abs(a.r - b.r) > 8 || std::abs(a.g - b.g) > 8 || std::abs(a.b - b.b) > 8 ||
                      std::abs(a.a - b.a) > 8;
        }
    EXPECT_LT(differ, 400) << "pixels that differ from the built-in renderer's";
}

// The GLFW host, which follows the host guide's steps for a render thread (a paint that answered 1 wakes it; it
// renders and uploads only the damaged rectangles to an OpenGL texture, under a lock of its own), runs on a display
// server of its own (Xvfb, Mesa's software OpenGL), plays its round through the calls of its window's input and
// reads its window back: the pixels equal those twheadless draws of the same page and input, to the byte.
TEST_F(Install, GlfwHostWithARenderThreadShowsTheHeadlessPixels) {
    std::vector<std::string> argv = {"/bin/bash",  kScript,      "display", TW_BUILD_DIR, "host-glfw",
                                     TW_TFBS_PATH, cwd.string(), TW_CC,     TW_CXX};
    for (const std::string& f : hostFlags())
        argv.push_back(f);
    auto r = toolprocess::run(argv, cwd, scratch);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    size_t at = 0;
    for (const char* line : {"page says \"ready\"", "page says \"clicked\"", "page says \"changed hello\"",
                             "the window's pixels equal the layer's", "wrote "}) {
        at = r.out.find(line, at);
        ASSERT_NE(at, std::string::npos) << "no \"" << line << "\" in order in:\n" << r.out;
    }
    // A render for each step of the round (it waits for them while typing); after the first, whole, upload the
    // damaged rectangles come to less than half a view a render.
    long paints = 0, renders = 0, drew = 0, uploaded = 0, whole = 0;
    const size_t figures = r.out.find(" paints, ");
    ASSERT_NE(figures, std::string::npos) << r.out;
    ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.rfind('\n', figures) + 1,
                          "host-glfw: %ld paints, %ld renders, %ld drew, %ld pixels uploaded (%ld a whole view)",
                          &paints, &renders, &drew, &uploaded, &whole),
              5)
        << r.out;
    RecordProperty("uploaded_pixels", std::to_string(uploaded));
    RecordProperty("renders_that_drew", std::to_string(drew));
    EXPECT_GE(drew, 6) << r.out; // the page, the click, a letter at a time
    EXPECT_LE(drew, paints) << r.out;
    EXPECT_LT(uploaded, whole + (drew - 1) * whole / 2) << r.out;

    const fs::path page = fs::path(kScript).parent_path().parent_path().parent_path() / "examples/host-glfw/page.html";
    ASSERT_EQ(toolprocess::run({TW_TFBS_PATH, "-o", (cwd / "page.tov").string(), page.string()}, cwd, scratch).status,
              0);
    {
        std::ofstream events(cwd / "events.txt");
        // As the host types: a letter at a time (the same text typed at once differs in a few pixels of the
        // status line by one level).
        events << "0.1 click 60 50\n0.3 click 200 34\n0.35 compose h\n0.36 compose e\n0.37 compose l\n"
                  "0.38 compose l\n0.39 compose o\n0.5 key Enter\n";
    }
    r = toolprocess::run({TW_TWHEADLESS_PATH, "--page", (cwd / "page.tov").string(), "--size", "320x240", "--events",
                          (cwd / "events.txt").string(), "--times", "1", (cwd / "headless.png").string()},
                         cwd, scratch);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Png shown(cwd / "host-glfw.png"), headless(cwd / "headless.png");
    ASSERT_NE(shown.pixels, nullptr);
    ASSERT_NE(headless.pixels, nullptr);
    ASSERT_EQ(shown.width, 320);
    ASSERT_EQ(shown.height, 240);
    ASSERT_EQ(headless.width, 320);
    ASSERT_EQ(headless.height, 240);
    int differ = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const Rgba a = shown.at(x, y, 1), b = headless.at(x, y, 1);
            if (a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a) {
                if (differ++ == 0)
                    firstX = x, firstY = y;
            }
        }
    EXPECT_EQ(differ, 0) << "pixels that differ from twheadless's, the first at " << firstX << "," << firstY;
    expectColour(shown, 60, 50, 1, {224, 32, 32, 255}); // the clicked box
}

// The host guide's build commands, run as the guide writes them, build the C host, which runs the round and writes
// the page.
TEST_F(Install, GuideBuildCommandsRunAsWritten) {
    std::vector<std::string> argv = {"/bin/bash", kScript, "guide", TW_BUILD_DIR, cwd.string(), TW_CC, TW_CXX};
    for (const std::string& f : hostFlags())
        argv.push_back(f);
    auto r = toolprocess::run(argv, cwd, scratch);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("PKG_CONFIG_PATH="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("page says \"echo hello\""), std::string::npos) << r.out;
    const Png png(cwd / "guide-host-c.png");
    ASSERT_NE(png.pixels, nullptr) << r.out << r.err;
    expectColour(png, 60, 60, 1, {255, 0, 0, 255});
    expectColour(png, 260, 60, 1, {0, 0, 255, 255});
}

} // namespace
