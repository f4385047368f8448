// Fuzz harness of the platform layers' parsers. The first byte picks the target:
// even: the image kit (stills and GIF frame stepping) over the rest; odd: the URL view.
#include "bimg/bimg.h"
#include "bx/url.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) {
        return 0;
    }
    const uint8_t* body = data + 1;
    const int32_t len = int32_t(size - 1);
    if ((data[0] & 1) == 0) {
        bimg::ParseContext ctx;
        ctx.data = body;
        ctx.size = len;
        // Enough calls to pass the end of a short animation and start over.
        for (int call = 0; call < 8; ++call) {
            if (!bimg::imageParse(ctx)) {
                continue;
            }
            if (ctx.isGif) {
                volatile uint8_t sink = 0;
                const size_t bytes = size_t(ctx.width) * size_t(ctx.height) * 4;
                for (size_t i = 0; i < bytes; i += 64) {
                    sink = sink + ctx.frame[i];
                }
                sink = sink + ctx.frame[bytes - 1];
            } else if (ctx.image != nullptr && ctx.image->m_size > 0) {
                volatile uint8_t last = static_cast<const uint8_t*>(ctx.image->m_data)[ctx.image->m_size - 1];
                (void)last;
                break;
            }
        }
        return 0;
    }
    bx::UrlView url;
    const bx::StringView text(reinterpret_cast<const char*>(body), len);
    if (url.parse(text)) {
        for (int i = 0; i < bx::UrlView::Count; ++i) {
            const bx::StringView part = url.get(bx::UrlView::Enum(i));
            // Every part lies inside the text.
            if (!part.isEmpty() && (part.getPtr() < text.getPtr() || part.getTerm() > text.getTerm())) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
