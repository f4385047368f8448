#include "bimg/bimg.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_MAX_DIMENSIONS 32768
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace bimg {

namespace {

std::atomic<uint64_t> gMaxPixels{kDefaultMaxPixels};

// A few header bytes may claim any size: refuse pictures above the pixel cap before anything is
// allocated for them. (Below the cap, the patched decoder compares each claimed size with the data.)
bool sizeAcceptable(const uint8_t* data, int32_t size) {
    int width = 0;
    int height = 0;
    int components = 0;
    if (!stbi_info_from_memory(data, size, &width, &height, &components)) {
        return true; // unknown here; the decoder decides
    }
    return uint64_t(width) * uint64_t(height) <= gMaxPixels.load(std::memory_order_relaxed);
}

// The decoder's process-wide options, the same for every caller: PNGs in the platform's optimised
// form come back in ordinary RGB order with straight colours.
void setDecoderOptions() {
    static std::once_flag once;
    std::call_once(once, [] {
        stbi_set_unpremultiply_on_load(1);
        stbi_convert_iphone_png_to_rgb(1);
    });
}

// The PNG reader sizes its buffer from a chunk's claimed length before reading it: a few damaged
// bytes could make it reserve gigabytes. A chunk that runs past the data is a broken file anyway.
bool pngChunksFit(const uint8_t* data, int32_t size) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || memcmp(data, kSignature, 8) != 0) {
        return true;
    }
    uint64_t pos = 8;
    while (pos + 12 <= uint64_t(size)) {
        const uint8_t* chunk = data + pos;
        const uint64_t length =
            (uint64_t(chunk[0]) << 24) | (uint64_t(chunk[1]) << 16) | (uint64_t(chunk[2]) << 8) | uint64_t(chunk[3]);
        if (length > uint64_t(size) - pos - 12) {
            return false;
        }
        if (memcmp(chunk + 4, "IEND", 4) == 0) {
            break;
        }
        pos += 12 + length;
    }
    return true;
}

stbi__context* asDecoder(void* p) {
    return static_cast<stbi__context*>(p);
}
stbi__gif* asGif(void* p) {
    return static_cast<stbi__gif*>(p);
}

} // namespace

void setImageMaxPixels(uint64_t pixels) {
    gMaxPixels.store(pixels, std::memory_order_relaxed);
}

uint64_t imageMaxPixels() {
    return gMaxPixels.load(std::memory_order_relaxed);
}

void imageFree(ImageContainer* image) {
    if (image == nullptr) {
        return;
    }
    stbi_image_free(image->m_data);
    bx::AllocatorI* allocator = image->m_allocator;
    image->~ImageContainer();
    bx::free(allocator, image, alignof(ImageContainer));
}

void freeGif(void* gif) {
    stbi__gif* g = asGif(gif);
    if (g == nullptr) {
        return;
    }
    STBI_FREE(g->out);
    STBI_FREE(g->background);
    STBI_FREE(g->history);
    g->out = nullptr;
    g->background = nullptr;
    g->history = nullptr;
}

uint8_t* gifParse(void* decoder, void* gif, int* width, int* height, int* components, int requestedComponents) {
    stbi__context* s = asDecoder(decoder);
    stbi__gif* g = asGif(gif);
    if (s == nullptr || g == nullptr) {
        return nullptr;
    }
    // No frame before the previous one is kept: "restore to previous" acts as "restore to background".
    stbi_uc* frame = stbi__gif_load_next(s, g, components, requestedComponents, nullptr);
    if (frame == reinterpret_cast<stbi_uc*>(s)) {
        // End of the animation: start over on the next call.
        stbi__rewind(s);
        freeGif(g);
        return nullptr;
    }
    if (frame != nullptr && (g->w <= 0 || g->h <= 0)) {
        frame = nullptr; // an empty canvas shows nothing: a broken file
    }
    if (frame == nullptr) {
        // A broken GIF gives no more frames: park the decoder at the end instead of reading the rest
        // as new headers (whose sizes were never checked).
        freeGif(g);
        s->img_buffer = s->img_buffer_end;
        return nullptr;
    }
    *width = g->w;
    *height = g->h;
    if (components != nullptr) {
        *components = 4;
    }
    if (requestedComponents != 0 && requestedComponents != 4) {
        // The conversion consumes its input: hand it a copy, the state keeps its frame.
        const size_t bytes = size_t(g->w) * size_t(g->h) * 4;
        stbi_uc* copy = static_cast<stbi_uc*>(STBI_MALLOC(bytes));
        if (copy == nullptr) {
            return nullptr;
        }
        memcpy(copy, frame, bytes);
        frame = stbi__convert_format(copy, 4, requestedComponents, unsigned(g->w), unsigned(g->h));
        if (frame != nullptr && components != nullptr) {
            *components = requestedComponents;
        }
    }
    return frame;
}

bool imageInfo(const uint8_t* data, int32_t size, int32_t* width, int32_t* height) {
    int w = 0;
    int h = 0;
    int components = 0;
    if (data == nullptr || size <= 0 || !stbi_info_from_memory(data, size, &w, &h, &components) || w <= 0 || h <= 0) {
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

bool imageParse(ParseContext& context) {
    if (context.data == nullptr || context.size <= 0) {
        return false;
    }
    if (context.decoder == nullptr) {
        // Structure first: the size probe already parses headers.
        if (!pngChunksFit(context.data, context.size) || !sizeAcceptable(context.data, context.size)) {
            return false;
        }
        setDecoderOptions();
        stbi__context* s = static_cast<stbi__context*>(calloc(1, sizeof(stbi__context)));
        if (s == nullptr) {
            return false;
        }
        stbi__start_mem(s, context.data, context.size);
        context.decoder = s;
        if (context.gif == nullptr) {
            context.isGif = stbi__gif_test(s) != 0;
            if (context.isGif) {
                context.gif = calloc(1, sizeof(stbi__gif));
                if (context.gif == nullptr) {
                    return false;
                }
            }
        }
    }

    if (context.isGif) {
        int components = 0;
        context.frame = gifParse(context.decoder, context.gif, &context.width, &context.height, &components, 0);
        context.delay = float(asGif(context.gif)->delay) / 1000.0f;
        return context.frame != nullptr;
    }

    // A repeated call decodes again: drop the earlier picture first.
    imageFree(context.image);
    context.image = nullptr;
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(context.data, context.size, &width, &height, &channels, 4);
    if (pixels != nullptr && (width <= 0 || height <= 0)) {
        stbi_image_free(pixels); // a picture without pixels: nothing was decoded
        pixels = nullptr;
    }
    if (pixels == nullptr) {
        return false;
    }
    bx::AllocatorI* allocator = bx::getDefaultAllocator();
    void* mem = bx::alloc(allocator, sizeof(ImageContainer), alignof(ImageContainer));
    if (mem == nullptr) {
        stbi_image_free(pixels);
        return false;
    }
    ImageContainer* image = new (mem) ImageContainer();
    image->m_allocator = allocator;
    image->m_data = pixels;
    image->m_format = TextureFormat::RGBA8;
    image->m_width = uint32_t(width);
    image->m_height = uint32_t(height);
    image->m_size = uint32_t(width) * uint32_t(height) * 4;
    image->m_hasAlpha = channels == 2 || channels == 4;
    context.image = image;
    return true;
}

ParseContext::~ParseContext() {
    if (gif != nullptr) {
        freeGif(gif);
        free(gif);
    } else if (frame != nullptr) {
        free(frame);
    }
    imageFree(image);
    free(decoder);
}

} // namespace bimg
