// Image files for the renderer, decoded through the image kit's one decoding path.
#include "tvr/tvr_image.h"

#include "tvr/tvr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace tvr {

// Reads at most the size found at open time and returns what arrived before the end of the file or
// an error. So out can be shorter than that size, and false means that not one byte was read.
bool readImageFile(const char* path, std::vector<uint8_t>& out) {
    out.clear();
    if (path == nullptr) {
        return false;
    }
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    // The checks query the open descriptor, so they describe the very file that read() will use.
    // The size cap matches the int32_t size that ImageDecoder::decode hands on.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= INT32_MAX;
    if (ok) {
        out.resize(size_t(st.st_size));
        size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break; // the file shrank or could not be read: decode what is there
            }
            got += size_t(n);
        }
        out.resize(got);
        ok = got > 0;
    }
    close(fd);
    if (!ok) {
        out.clear();
    }
    return ok;
}

bool ImageDecoder::decode(const uint8_t* data, size_t size) {
    mWidth = mHeight = 0;
    mPixels = nullptr;
    // A decoder serves one image: once the parse context holds a decoder, another call fails.
    if (data == nullptr || size == 0 || size > size_t(INT32_MAX) || mContext.decoder != nullptr) {
        return false;
    }
    mContext.data = data;
    mContext.size = int32_t(size);
    if (!bimg::imageParse(mContext)) {
        return false;
    }
    // A GIF's pixels are the context's frame; other formats keep theirs in the image container.
    // Neither is copied.
    if (mContext.isGif) {
        mWidth = mContext.width;
        mHeight = mContext.height;
        mPixels = mContext.frame;
    } else {
        mWidth = int(mContext.image->m_width);
        mHeight = int(mContext.image->m_height);
        mPixels = static_cast<const uint8_t*>(mContext.image->m_data);
    }
    return mPixels != nullptr && mWidth > 0 && mHeight > 0;
}

} // namespace tvr

extern "C" int tvrCreateImage(TVRcontext* ctx, const char* path, int imageFlags) {
    std::vector<uint8_t> bytes;
    if (!tvr::readImageFile(path, bytes)) {
        return 0;
    }
    // Declared after bytes and so destroyed before it, which keeps the data alive as long as the
    // decoder needs it.
    tvr::ImageDecoder decoder;
    if (!decoder.decode(bytes.data(), bytes.size())) {
        return 0;
    }
    return tvrCreateImageRGBA(ctx, decoder.width(), decoder.height(), imageFlags, decoder.pixels());
}
