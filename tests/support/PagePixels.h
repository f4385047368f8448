#pragma once
// A page compiled by tfbs and rendered by twheadless into a PNG, read back as RGBA pixels.

#include "../tools/ToolProcess.h"

#include <stb_image.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pagepixels {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
    // The pixel as 0xRRGGBB.
    unsigned rgb(int x, int y) const {
        const unsigned char* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
    }
};

// A PNG file as RGBA pixels; an empty image when it cannot be read.
inline Image load(const std::filesystem::path& png) {
    Image im;
    const std::string bytes = toolprocess::slurp(png);
    int channels = 0;
    unsigned char* p = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()),
                                             &im.width, &im.height, &channels, 4);
    if (p) {
        im.rgba.assign(p, p + size_t(im.width) * size_t(im.height) * 4);
        stbi_image_free(p);
    }
    return im;
}

// Compiles html and renders it at the size (e.g. "200x50") with extra twheadless arguments; an empty image
// (and test failures) when a tool fails.
inline Image render(const std::filesystem::path& html, const std::string& size, const std::vector<std::string>& extra,
                    const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "scratch");
    const std::filesystem::path page = dir / "page.tov";
    auto compiled = toolprocess::run({TW_TFBS_PATH, "-o", page.string(), html.string()}, dir, dir / "scratch");
    EXPECT_EQ(compiled.status, 0) << compiled.err;
    std::vector<std::string> args = {
        TW_TWHEADLESS_PATH,         "--page", page.string(), "--size", size, "--no-text", "--writable",
        (dir / "writable").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("--");
    args.push_back((dir / "out.png").string());
    auto rendered = toolprocess::run(args, dir, dir / "scratch");
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    return load(dir / "out.png");
}

} // namespace pagepixels
