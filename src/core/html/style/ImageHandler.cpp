/*
 * Turns loaded bytes into an image held by the window, choosing by URL and content between a still
 * picture, a GIF stepped by window ticks and a Lottie animation. For pictures, load() charges the
 * window's byte budget, decodes, uploads the first frame and then tells the callback and
 * listeners. A GIF's decoder moves into an animator that pushes later frames back through the
 * handler. A Lottie source skips budget and upload and is kept as an animation for others to
 * render. The window is held weakly and looked up at each use, so a handler can outlive it.
 */
#include "core/html/style/ImageHandler.h"

#include <rlottie.h>

#include <cstring>
#include <string>

#include "bimg/bimg.h"
#include "bx/debug.h"
#include "core/helper/Log.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Window.h"
#include "core/html/window/H5WindowParts.h"

namespace tovri {

namespace {

// Case-sensitive. The length test must come first: for "a.js" and ".json", 4 >= 5 fails before the
// pointer would step ahead of the text.
bool endsWith(const stringT& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && std::memcmp(text.c_str() + text.size() - n, suffix, n) == 0;
}

// Bytes of a width × height RGBA picture; 0 when a side is not positive or the count leaves 32 bits.
uint64_t rgbaBytes(int width, int height) {
    if (width <= 0 || height <= 0)
        return 0;
    // Widened before multiplying, so two positive ints cannot overflow. 1920 x 1080 gives 8294400;
    // 32768 x 32768 gives 4294967296, one past the limit, and so 0.
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4u;
    return bytes > 0xFFFFFFFFull ? 0 : bytes;
}

// Steps an animated GIF: its window ticks it, and it uploads the next frame once the shown one's delay passed.
class GifAnimator : public ImageAnimator, public IWindowTickable {
public:
    GifAnimator(ImageHandler* handler, int windowId, std::unique_ptr<bimg::ParseContext> context,
                const ObjectPtr<DataStream>& data)
        : IWindowTickable(windowId), mHandler(handler), mContext(std::move(context)), mData(data) {}

    // Asking does not clear the flag: it holds the outcome of the latest tick, and starts true
    // because the first frame is uploaded before the animator exists.
    bool shouldUpdate() override { return mShouldUpdate; }
    const char* name() override { return "GifAnimator"; }

    void tick(float dt) override {
        mTime += dt;
        // The decoder advances only once the delay has passed. When it yields no frame, mTime is
        // kept, so the next tick tries again.
        if (mContext->delay <= mTime && bimg::imageParse(*mContext)) {
            const uint64_t bytes = rgbaBytes(mContext->width, mContext->height);
            if (mContext->frame && bytes)
                mHandler->updateByRawData(EPixelFormat_RGBA8, mContext->frame, size_t(bytes));
            // Time beyond the delay is dropped, not carried over: with a delay of 100 and ticks of
            // 40, the frame changes at 120 and counting restarts from 0.
            mTime = 0.0f;
            mShouldUpdate = true;
            return;
        }
        mShouldUpdate = false;
    }

private:
    // Not owned. The handler owns this animator and destroys it before its own image goes.
    ImageHandler* mHandler;
    std::unique_ptr<bimg::ParseContext> mContext;
    ObjectPtr<DataStream> mData; // the decoder reads the GIF's bytes from it
    float mTime = 0.0f;
    bool mShouldUpdate = true;
};

} // namespace

LottieAnimator::LottieAnimator(std::unique_ptr<rlottie::Animation> animation, std::string json, std::string key)
    : mAnimation(std::move(animation)), mJson(std::move(json)), mKey(std::move(key)) {}

// Defined here because the header only forward-declares rlottie::Animation, and unique_ptr needs
// the full type to delete it.
LottieAnimator::~LottieAnimator() = default;

void LottieAnimator::setValue(std::function<void(rlottie::Animation&)> apply) {
    mOverrides.push_back(std::move(apply));
    std::unique_ptr<rlottie::Animation> fresh = rlottie::Animation::loadFromData(mJson, mKey, "", true);
    if (!fresh) {
        // Without a fresh copy the current animation stays and takes just the new override.
        mOverrides.back()(*mAnimation);
        return;
    }
    for (const auto& o : mOverrides)
        o(*fresh);
    // Replaces the object, so a pointer got earlier from getAnimation() dangles after this call.
    mAnimation = std::move(fresh);
}

ImageHandler::ImageHandler(WeakPtr<H5Window> window, const stringT& url) : mUrl(url), mWindow(window) {
    if (H5Window* w = mWindow.get()) {
        mWindowId = w->getId();
        mImage = w->createImage(mUrl);
    } else {
        mWindow = WeakPtr<H5Window>();
    }
}

ImageHandler::~ImageHandler() {
    mLottie = nullptr;
    // The animator goes before the image handle, since it calls back into this handler to update
    // that image. mLottie is only an alias of it and is cleared first.
    mAnimator.reset();
    mContext.reset();
    if (mImage)
        if (H5Window* w = mWindow.get())
            w->delImage(mImage);
    releaseBudget();
    mData = nullptr;
}

bool ImageHandler::reserve(uint64_t bytes, int width, int height) {
    H5Window* w = mWindow.get();
    if (!w)
        return true;
    // Without a window there is no budget to charge, so that case has already passed as success
    // with mBudgetBytes unchanged.
    if (!w->reserveImageBytes(bytes)) {
        TW_LOGE("ImageHandler: %s (%d x %d) refused: the view's decoded images would pass their budget of %llu "
                "bytes",
                mUrl.c_str(), width, height, (unsigned long long)H5Window::imageMemoryBudget());
        return false;
    }
    mBudgetBytes += bytes;
    return true;
}

void ImageHandler::releaseBudget() {
    if (H5Window* w = mWindow.get())
        w->releaseImageBytes(mBudgetBytes);
    // Zeroing makes a repeated call give back nothing twice.
    mBudgetBytes = 0;
}

void ImageHandler::finish(bool ok) {
    // Completion and its callback happen on the first success only, while the listeners hear each
    // attempt.
    if (ok && !isCompleted()) {
        setCompleted(true);
        if (getCallback())
            getCallback()(true);
    }
    listeners(this, ok);
}

bool ImageHandler::load(const ObjectPtr<DataStream>& data) {
    if (!hf_isMainThread())
        bx::debugBreak();
    if (!data) {
        listeners(this, false);
        return false;
    }
    mData = data;
    if (endsWith(mUrl, ".json") || endsWith(mUrl, ".lottie")) {
        // A source that rlottie rejects is reported as a failed load.
        const bool ok = createLottie();
        finish(ok);
        return ok;
    }
    // The decoder takes a 32-bit signed length, so this bound keeps the casts below lossless.
    if (data->size() == 0 || data->size() > 0x7FFFFFFFu) {
        mData = nullptr;
        listeners(this, false);
        return false;
    }
    // A decoded picture costs its width x height x 4 bytes several times over (decoded, uploaded, premultiplied):
    // the view's budget is asked before anything is decoded. A new picture of this handler replaces the old.
    releaseBudget();
    int32_t declaredWidth = 0;
    int32_t declaredHeight = 0;
    if (bimg::imageInfo(data->getData(), int32_t(data->size()), &declaredWidth, &declaredHeight) &&
        !reserve(rgbaBytes(declaredWidth, declaredHeight), declaredWidth, declaredHeight)) {
        mData = nullptr;
        listeners(this, false);
        return false;
    }
    std::unique_ptr<bimg::ParseContext> context(new bimg::ParseContext());
    context->data = data->getData();
    context->size = int32_t(data->size());
    if (!bimg::imageParse(*context)) {
        releaseBudget();
        mData = nullptr;
        TW_LOGW("ImageHandler: cannot decode %s", mUrl.c_str());
        listeners(this, false);
        return false;
    }
    mContext = std::move(context);
    bool ok = true;
    // A picture whose header did not tell its size is counted once decoded.
    if (mBudgetBytes == 0) {
        // A set image means a still picture; otherwise the context itself carries the GIF's size
        // and current frame.
        const int width = mContext->image ? int(mContext->image->m_width) : mContext->width;
        const int height = mContext->image ? int(mContext->image->m_height) : mContext->height;
        ok = reserve(rgbaBytes(width, height), width, height);
    }
    ok = ok && (mContext->image ? createSingle() : createGif());
    if (!ok) {
        releaseBudget();
        mContext.reset();
        mData = nullptr;
        listeners(this, false);
        return false;
    }
    if (mImage)
        setValue(static_cast<void*>(mImage));
    finish(true);
    return true;
}

// False means unusable pixels or size. A missing window or handle still returns true, as the
// decode itself succeeded.
bool ImageHandler::upload(int width, int height, const unsigned char* pixels) {
    const uint64_t bytes = rgbaBytes(width, height);
    if (!bytes || !pixels)
        return false;
    H5Window* w = mWindow.get();
    if (w && mImage && w->initImageByRawData(mImage, width, height, 0, EPixelFormat_RGBA8, pixels, size_t(bytes)))
        setValue(static_cast<void*>(mImage));
    return true;
}

bool ImageHandler::createSingle() {
    const bimg::ImageContainer* image = mContext->image;
    const int width = int(image->m_width), height = int(image->m_height);
    if (image->m_width > 0x7FFFFFFFu || image->m_height > 0x7FFFFFFFu ||
        !upload(width, height, static_cast<const unsigned char*>(image->m_data)))
        return false;
    mNaturalSize = size{float(width), float(height)};
    mData = nullptr;
    return true;
}

bool ImageHandler::createGif() {
    if (!upload(mContext->width, mContext->height, mContext->frame))
        return false;
    mNaturalSize = size{float(mContext->width), float(mContext->height)};
    // Without a live window nothing would show the frames.
    if (mWindowId >= 1)
        mAnimator.reset(new GifAnimator(this, mWindowId, std::move(mContext), mData));
    else
        mContext.reset();
    mData = nullptr;
    return true;
}

bool ImageHandler::createLottie() {
    // Copied out of the stream because the animator keeps the text to rebuild the animation on
    // each override.
    std::string json(reinterpret_cast<const char*>(mData->getData()), mData->size());
    mData = nullptr;
    const std::string key(mUrl.c_str(), mUrl.size());
    std::unique_ptr<rlottie::Animation> animation = rlottie::Animation::loadFromData(json, key, "", true);
    if (!animation) {
        TW_LOGW("ImageHandler: not a Lottie animation: %s", mUrl.c_str());
        return false;
    }
    size_t width = 0, height = 0;
    animation->size(width, height);
    mLottie = new LottieAnimator(std::move(animation), std::move(json), key);
    mAnimator.reset(mLottie);
    mNaturalSize = size{float(width), float(height)};
    return true;
}

bool ImageHandler::initImageByRawData(int width, int height, int stride, EPixelFormat format,
                                      const unsigned char* pixels, size_t length) {
    H5Window* w = mWindow.get();
    if (!w || !mImage)
        return false;
    if (!w->initImageByRawData(mImage, width, height, stride, format, pixels, (unsigned long)length))
        return false;
    setValue(static_cast<void*>(mImage));
    return true;
}

void ImageHandler::updateByRawData(EPixelFormat format, const unsigned char* pixels, size_t length) {
    if (H5Window* w = mWindow.get())
        if (mImage)
            w->updateImageByRawData(mImage, format, pixels, (unsigned long)length);
}

void ImageHandler::getImageSize(size& out) {
    if (!mImage)
        return;
    // Negative values mark "no answer": a reported 0 x 0 is accepted, while one negative side
    // falls back to the decoded size.
    size reported{-1.0f, -1.0f};
    if (H5Window* w = mWindow.get())
        w->getImageSize(mImage, reported);
    if (reported.width >= 0.0f && reported.height >= 0.0f)
        out = reported;
    else if (isValid())
        out = mNaturalSize;
}

bool ImageHandler::isExternalImage() {
    H5Window* w = mWindow.get();
    return w && mImage ? w->isExternalImage(mImage) : false;
}

// The destructor hands this handle to the window's delImage, like one made by the constructor. A
// null image still sets the size but does not make the handler valid.
void ImageHandler::setImage(unsigned int* image, float width, float height) {
    mImage = image;
    mNaturalSize = size{width, height};
    if (image)
        setValue(static_cast<void*>(image));
}

} // namespace tovri
