#pragma once
// A decoded image as the window's drawing interface knows it: a still picture, an animated GIF that its window
// steps every tick, or a Lottie animation that the Lottie element renders. Main-marked threads only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TwDrawTypes.h"
#include "common/private/MultiFunction.h"
#include "common/private/stringT.h"
#include "core/helper/DataStream.h"
#include "core/helper/Handler.h"
#include "core/helper/ReferrenceObject.h"

namespace bimg {
struct ParseContext;
}
namespace rlottie {
class Animation;
}

namespace tovri {

class H5Window;

// What keeps an image moving after its decode.
class ImageAnimator {
public:
    virtual ~ImageAnimator() = default;
    // True when the animator changed the image since the last question (a GIF frame was uploaded).
    virtual bool shouldUpdate() { return false; }
};

// Holds the animation of a Lottie source; the Lottie element renders it.
class LottieAnimator : public ImageAnimator {
public:
    // json and key are what the animation was loaded from.
    LottieAnimator(std::unique_ptr<rlottie::Animation> animation, std::string json, std::string key);
    ~LottieAnimator() override;
    rlottie::Animation* getAnimation() const { return mAnimation.get(); }
    // Applies a property override. rlottie evaluates a still property once, at the first render, so the
    // animation is made again from its source with every override so far.
    void setValue(std::function<void(rlottie::Animation&)> apply);

private:
    std::unique_ptr<rlottie::Animation> mAnimation;
    std::string mJson;
    std::string mKey;
    std::vector<std::function<void(rlottie::Animation&)>> mOverrides;
};

class ImageHandler : public Handler {
public:
    ImageHandler(WeakPtr<H5Window> window, const stringT& url);
    ~ImageHandler() override;
    ImageHandler(const ImageHandler&) = delete;
    ImageHandler& operator=(const ImageHandler&) = delete;

    // Decodes loaded bytes: a Lottie animation for URLs ending in ".json" or ".lottie", a picture otherwise.
    // False (and the listeners hear false) when nothing usable came out.
    bool load(const ObjectPtr<DataStream>& data);
    bool initImageByRawData(int width, int height, int stride, EPixelFormat format, const unsigned char* pixels,
                            size_t length);
    void updateByRawData(EPixelFormat format, const unsigned char* pixels, size_t length);
    // The size the drawing interface reports for the image; where it reports none (or the window is gone), a
    // usable image gives its decoded size. out is left unchanged without a handle.
    void getImageSize(size& out);
    bool isExternalImage();

    const stringT& getUrl() const { return mUrl; }
    int getWindowId() const { return mWindowId; }
    unsigned int* getImage() const { return mImage; }
    ImageAnimator* getAnimator() const { return mAnimator.get(); }
    // The Lottie animation, or null.
    rlottie::Animation* getAnimation() const { return mLottie ? mLottie->getAnimation() : nullptr; }
    LottieAnimator* getLottieAnimator() const { return mLottie; }
    const size& getNaturalSize() const { return mNaturalSize; }
    // Usable by an element: a valid picture, or a loaded Lottie animation.
    bool isReady() const { return isValid() || mLottie != nullptr; }

    // Called after every load attempt, in the order added.
    util::multifunction<void(ImageHandler*, bool)> listeners;

    // Makes the image usable without decoding: the drawing interface's handle and its size.
    void setImage(unsigned int* image, float width, float height);

private:
    bool createSingle();
    bool createGif();
    bool createLottie();
    bool upload(int width, int height, const unsigned char* pixels);
    void finish(bool ok);
    // Takes bytes of the window's image budget (a refusal is logged); false when they would pass it.
    bool reserve(uint64_t bytes, int width, int height);
    void releaseBudget();

    std::unique_ptr<ImageAnimator> mAnimator;
    stringT mUrl;
    WeakPtr<H5Window> mWindow;
    unsigned int* mImage = nullptr;
    std::unique_ptr<bimg::ParseContext> mContext;
    ObjectPtr<DataStream> mData;
    size mNaturalSize;
    int mWindowId = -1;
    LottieAnimator* mLottie = nullptr;
    // Decoded bytes this picture holds of its window's image budget.
    uint64_t mBudgetBytes = 0;
};

} // namespace tovri
