#pragma once

#include "bx/allocator.h"

#include <cstdint>

namespace bimg {

struct TextureFormat {
    enum Enum { RGBA8, Unknown };
};

// A decoded picture. The pixels belong to the container and go with imageFree.
struct ImageContainer {
    bx::AllocatorI* m_allocator = nullptr; // allocated the container
    void* m_data = nullptr;                // width × height × 4 bytes, RGBA
    TextureFormat::Enum m_format = TextureFormat::RGBA8;
    uint32_t m_size = 0; // bytes of m_data
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    bool m_hasAlpha = true;
};

// The most pixels (width × height) a picture may claim; larger ones are refused before decoding.
// A GIF's canvas counts. Process-wide, safe from any thread; applies to later parses.
constexpr uint64_t kDefaultMaxPixels = uint64_t(8192) * 8192; // 64 M pixels, 256 MiB as RGBA
void setImageMaxPixels(uint64_t pixels);
uint64_t imageMaxPixels();

// Frees the pixels, then the container. Null does nothing.
void imageFree(ImageContainer* image);

// Decoder state of one encoded image, for still pictures and animated GIFs. The caller makes it
// zeroed (value-initialised), sets data and size, keeps the bytes alive as long as the context, and
// calls imageParse. Owned by the thread of the image it decodes.
struct ParseContext {
    ParseContext() = default;
    ~ParseContext();
    ParseContext(const ParseContext&) = delete;
    ParseContext& operator=(const ParseContext&) = delete;

    const uint8_t* data = nullptr; // the encoded image (not owned)
    int32_t size = 0;              // its length in bytes
    bool isGif = false;            // set by the first parse
    int32_t width = 0;             // GIF: the logical screen
    int32_t height = 0;
    float delay = 0.0f;              // GIF: the current frame's delay in seconds
    uint8_t* frame = nullptr;        // GIF: width × height × 4 bytes RGBA, owned by the GIF state
    ImageContainer* image = nullptr; // still image, owned
    void* decoder = nullptr;         // the decoder over [data, data + size), owned
    void* gif = nullptr;             // GIF state, owned
};

// One parse step, the one decoding path of every encoded picture the engine reads. Before decoding:
// the pixel cap, PNG chunks that fit the data; while decoding, the patched stb_image refuses a size
// its data cannot describe (rows of TGA/BMP/PNM/HDR/PSD/PIC, JPEG scan data, the GIF canvas).
// A still image decodes whole into image (RGBA8). A GIF gives its next frame on
// each call, with its delay; the call after the last frame gives none (false) and rewinds, so the
// following call gives the first frame again. False when nothing was decoded.
bool imageParse(ParseContext& context);
// The size an encoded picture declares (read from its header, nothing decoded); false when it cannot be told.
bool imageInfo(const uint8_t* data, int32_t size, int32_t* width, int32_t* height);

// The next frame of a GIF, or null: at the end (the decoder is rewound and the state's buffers
// freed) or on a decoding fault (buffers freed, the decoder left at the end: no later frame).
// The frame has 4 components and belongs to the GIF state; a requested count other than 0 and 4
// gives a converted copy that the caller frees with free().
uint8_t* gifParse(void* decoder, void* gif, int* width, int* height, int* components, int requestedComponents);

// Frees the frame, background and history buffers of a GIF state and nulls them; the state stays.
void freeGif(void* gif);

} // namespace bimg
