// The installed engine as a host developer meets it: each installed header compiles alone in C and C++, and the
// example hosts build against it with their Makefiles, run the whole round and write the expected pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
