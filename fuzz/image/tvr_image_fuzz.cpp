// Fuzz harness of the renderer's image loader: one input through tvrCreateImage's decoding step.
#include "tvr/tvr_image.h"

#include <cstddef>
#include <cstdint>

// Decodes one input and traps if a refused image leaves pixels or a size behind, or an accepted
// one breaks the size limits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) {
        return 0;
    }
    tvr::ImageDecoder decoder;
    if (!decoder.decode(data, size)) {
        if (decoder.pixels() != nullptr || decoder.width() != 0 || decoder.height() != 0) {
            __builtin_trap();
        }
        return 0;
    }
    // Widened before multiplying, so large dimensions cannot overflow a narrower type and slip
    // under the limit.
    const uint64_t pixels = uint64_t(decoder.width()) * uint64_t(decoder.height());
    if (decoder.width() <= 0 || decoder.height() <= 0 || pixels > bimg::imageMaxPixels()) {
        __builtin_trap();
    }
    // Volatile keeps both reads, first and last byte at four per pixel (2x3 ends at 23), so a
    // sanitizer can catch a short buffer.
    volatile uint8_t sink = decoder.pixels()[0];
    sink = sink + decoder.pixels()[pixels * 4 - 1];
    (void)sink;
    return 0;
}
