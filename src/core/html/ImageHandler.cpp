/*
 * Ties a decoded image's handle and natural size to its URL and window.
 */
#include "core/html/ImageHandler.h"

#include "core/html/H5Window.h"

namespace tovri {

ImageHandler::ImageHandler(WeakPtr<H5Window> window, const stringT& url) : mUrl(url), mWindow(window) {
    // Copied so that the id can still be read after the window is gone; without a window it stays
    // -1.
    if (H5Window* w = mWindow.get())
        mWindowId = w->getId();
}

ImageHandler::~ImageHandler() {}

void ImageHandler::getImageSize(size& out) {
    if (isValid())
        out = mNaturalSize;
}

void ImageHandler::setImage(unsigned int* image, float width, float height) {
    mImage = image;
    mNaturalSize.width = width;
    mNaturalSize.height = height;
    if (image)
        setValue(static_cast<void*>(image));
}

} // namespace tovri
