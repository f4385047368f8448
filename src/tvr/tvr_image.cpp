// Image files for the renderer, decoded with stb_image (its implementation lives in the image kit).
#include <stb_image.h>

#include "tvr/tvr.h"

extern "C" int tvrCreateImage(TVRcontext* ctx, const char* path, int imageFlags) {
    int w = 0, h = 0, n = 0;
    stbi_set_unpremultiply_on_load(1);
    stbi_convert_iphone_png_to_rgb(1);
    unsigned char* img = stbi_load(path, &w, &h, &n, 4);
    if (img == nullptr)
        return 0;
    int image = tvrCreateImageRGBA(ctx, w, h, imageFlags, img);
    stbi_image_free(img);
    return image;
}
