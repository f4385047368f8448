#pragma once
// Image files for the renderer: read with the checks of untrusted files, decoded by the image kit.

#include "bimg/bimg.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tvr {

// The bytes of a regular file, opened without blocking (a FIFO or device is refused, not waited on).
// False, with out empty, for anything else, a read error or a file too large for the decoder.
bool readImageFile(const char* path, std::vector<uint8_t>& out);

// The decoding step of tvrCreateImage: every format of the image kit through its guarded path; a GIF
// gives its first frame. The pixels (RGBA, width × height × 4 bytes) belong to the decoder.
class ImageDecoder {
public:
    // data must stay alive as long as the decoder. False when nothing was decoded.
    bool decode(const uint8_t* data, size_t size);
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    const uint8_t* pixels() const { return mPixels; }

private:
    bimg::ParseContext mContext;
    int mWidth = 0;
    int mHeight = 0;
    const uint8_t* mPixels = nullptr;
};

} // namespace tvr
