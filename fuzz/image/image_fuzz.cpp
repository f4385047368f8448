// Fuzz harness of the image kit: one input through bimg::imageParse, stills and GIF frame stepping.
#include "bimg/bimg.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) {
        return 0;
    }
    bimg::ParseContext ctx;
    ctx.data = data;
    ctx.size = int32_t(size);
    // Enough calls to pass the end of a short animation and start over.
    for (int call = 0; call < 6; ++call) {
        if (!bimg::imageParse(ctx)) {
            if (!ctx.isGif) {
                break;
            }
            continue;
        }
        uint64_t pixels = 0;
        const uint8_t* bytes = nullptr;
        if (ctx.isGif) {
            pixels = uint64_t(ctx.width) * uint64_t(ctx.height);
            bytes = ctx.frame;
        } else {
            pixels = uint64_t(ctx.image->m_width) * ctx.image->m_height;
            bytes = static_cast<const uint8_t*>(ctx.image->m_data);
            if (ctx.image->m_size != pixels * 4) {
                __builtin_trap();
            }
        }
        // A decoded picture is never empty and never above the cap; every byte of it is readable.
        if (pixels == 0 || pixels > bimg::imageMaxPixels() || bytes == nullptr) {
            __builtin_trap();
        }
        volatile uint8_t sink = bytes[0];
        sink = sink + bytes[pixels * 4 - 1];
        (void)sink;
        if (!ctx.isGif) {
            break;
        }
    }
    return 0;
}
