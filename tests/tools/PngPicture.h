#pragma once
// A PNG the headless host wrote, read back as RGBA rows.

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <cstddef>
#include <filesystem>
#include <vector>

namespace pngpicture {

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    const unsigned char* at(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// Empty (0×0) when the file is missing or not a picture.
inline Picture load(const std::filesystem::path& path) {
    Picture im;
    int channels = 0;
    if (unsigned char* p = stbi_load(path.c_str(), &im.width, &im.height, &channels, 4)) {
        im.rgba.assign(p, p + size_t(im.width) * im.height * 4);
        stbi_image_free(p);
    }
    return im;
}

} // namespace pngpicture
