#pragma once
// A decoded image as the window's drawing interface knows it. Main-marked threads only.

#include "TwDrawTypes.h"
#include "common/private/stringT.h"
#include "core/helper/Handler.h"
#include "core/helper/ReferrenceObject.h"

namespace tovri {

class H5Window;

class ImageHandler : public Handler {
public:
    ImageHandler(WeakPtr<H5Window> window, const stringT& url);
    ~ImageHandler() override;

    // The natural size in pixels once the image is usable; out is left unchanged before that.
    void getImageSize(size& out);
    const stringT& getUrl() const { return mUrl; }
    int getWindowId() const { return mWindowId; }
    unsigned int* getImage() const { return mImage; }

    // Makes the image usable: the drawing interface's handle and the decoded size.
    void setImage(unsigned int* image, float width, float height);

protected:
    stringT mUrl;
    WeakPtr<H5Window> mWindow;
    unsigned int* mImage = nullptr;
    size mNaturalSize;
    int mWindowId = -1;
};

} // namespace tovri
