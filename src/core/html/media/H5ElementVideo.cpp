#include "core/html/media/H5ElementVideo.h"

#include "core/helper/Profiler.h"
#include "core/html/css/FontItem.h"
#include "core/html/style/H5BackGround.h"
#include "core/html/dom/H5Document.h"
#include "core/html/window/H5Window.h"
#include "core/html/dom/IMutationObserverMgr.h"
#include "core/html/style/PropertyParser.h"

namespace tovri {

namespace {

// Truncation toward zero that stays defined for any float.
int truncated(float v) {
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return 0;
    return int(v);
}

bool definite(const H5CssLength& l) {
    return l.isSet() && !l.isKeyword();
}

} // namespace

H5ElementVideo::H5ElementVideo(H5Document* document) : H5ElementTag(document, true, false) {}

H5ElementVideo::~H5ElementVideo() {
    stop();
    mHooks.remove();
    // One release per init of the library: an unpaired one would end other elements' playbacks, a missing one
    // would keep the library's playbacks past the last element.
    if (const TovVideoFunctions* lib = hf_videoLibrary())
        for (; mLibraryInits > 0; --mLibraryInits)
            lib->release();
    mFrameImage = nullptr;
    mPosterImage = nullptr;
}

void H5ElementVideo::fire(const char* type) {
    ObjectPtr<ElementEvent> event(new ElementEvent(this, type, 0, 0));
    stringT key("on");
    key.append(type);
    invokeEvent(key, event);
}

void H5ElementVideo::init() {
    H5ElementTag::init();
    if (const TovVideoFunctions* lib = hf_videoLibrary()) {
        lib->setLogLevel(mLogLevel);
        lib->init(&updateVideoImage, &messageCallback, kTovVideoKindVideo);
        ++mLibraryInits;
    }
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    if (window)
        mHooks.add(
            getObjectID(), window->getWindowId(),
            [](H5Element* e) {
                auto* video = static_cast<H5ElementVideo*>(e);
                if (video->hasMediaFlag(kLive))
                    video->stop();
                else
                    video->pause();
            },
            [](H5Element* e) {
                auto* video = static_cast<H5ElementVideo*>(e);
                if (video->hasMediaFlag(kLive))
                    video->play();
                else
                    video->resume();
            });
    setMediaFlag(kInited, true);
    if (hasMediaFlag(kAutoPlay)) {
        play();
        needUpdate(true);
    }
}

void H5ElementVideo::play() {
    if (mSrc.empty() || !hasMediaFlag(kInited))
        return;
    if (hasMediaFlag(kOpen)) {
        resume();
        return;
    }
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (!lib)
        return;
    if (mSrc.find(".flv") != stringT::npos || mSrc.find(".m3u8") != stringT::npos)
        setMediaFlag(kLive, true);
    stringT target;
    if (!hf_mediaOpenTarget(this, mSrc, target)) {
        // Told from the next update, as the library tells a source it cannot play.
        mRefusedPending = true;
        needUpdate(true);
        return;
    }
    const int id = lib->open(target.c_str(), hasMediaFlag(kLoop) ? 1 : 0, 0);
    if (id < 0)
        return;
    mPlayerId = id;
    gVideoMap.add(id, this);
    setMediaFlag(kOpen, true);
    needUpdate(true);
    if (hasMediaFlag(kMuted))
        lib->setVolume(0, id);
}

void H5ElementVideo::pause() {
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (!lib || !hasMediaFlag(kOpen))
        return;
    lib->pause(mPlayerId);
    fire("pause");
}

void H5ElementVideo::resume() {
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (!lib || !hasMediaFlag(kOpen))
        return;
    lib->resume(mPlayerId);
    fire("play");
}

void H5ElementVideo::stop() {
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (!lib || !hasMediaFlag(kOpen))
        return;
    lib->stop(mPlayerId);
    setMediaFlag(kOpen, false);
    mFrameImage = nullptr;
    gVideoMap.remove(mPlayerId);
    mPlayerId = -1;
    // The box shows its poster (or nothing) again.
    needUpdate(true);
    setFlag(kFlagNeedRepaint, true);
}

void H5ElementVideo::load() {
    stop();
    play();
}

void H5ElementVideo::seek(int time) {
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (lib && hasMediaFlag(kOpen))
        lib->seek(time, mPlayerId);
}

void H5ElementVideo::setCurrentTime(int time) {
    fire("seeking");
    seek(time);
}

int H5ElementVideo::getCurrentTime() {
    const TovVideoFunctions* lib = hf_videoLibrary();
    return lib && hasMediaFlag(kOpen) ? lib->currentTime(mPlayerId) : 0;
}

int H5ElementVideo::getDuration() {
    const TovVideoFunctions* lib = hf_videoLibrary();
    return lib && hasMediaFlag(kOpen) ? lib->duration(mPlayerId) : 0;
}

void H5ElementVideo::setSrc(const char* text) {
    const stringT value(text ? text : "");
    if (value == mSrc)
        return;
    const stringT old = mSrc;
    mAttributes[stringT("src")] = value;
    mSrc = hf_resolveMediaSrc(this, value);
    if (hasMediaFlag(kInited)) {
        stop();
        setAutoPlay(hasMediaFlag(kAutoPlay));
    }
    hf_getMutationObserverMgr()->recordAttributesMutation(this, stringT("src"), old);
}

void H5ElementVideo::setLoop(bool on) {
    mAttributes[stringT("loop")] = stringT(on ? "true" : "false");
    setMediaFlag(kLoop, on);
}

void H5ElementVideo::setMuted(bool on) {
    mAttributes[stringT("muted")] = stringT(on ? "true" : "false");
    setMediaFlag(kMuted, on);
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (lib && hasMediaFlag(kOpen))
        lib->setVolume(on ? 0 : 100, mPlayerId);
}

void H5ElementVideo::setAutoPlay(bool on) {
    mAttributes[stringT("autoplay")] = stringT(on ? "true" : "false");
    setMediaFlag(kAutoPlay, on);
    if (on && !hasMediaFlag(kOpen))
        play();
}

void H5ElementVideo::setPoster(const stringT& text) {
    if (text == mPoster)
        return;
    mAttributes[stringT("poster")] = text;
    mPoster = text;
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    if (mPoster.empty())
        mPosterImage = nullptr;
    else if (window)
        window->loadImage(mPoster.c_str(), false, this, mPosterImage);
    needUpdate(true);
}

stringT H5ElementVideo::canPlayType(const stringT& type) {
    return hf_canPlayType(type, kVideoFormat, 4);
}

void H5ElementVideo::doSetAttribute(const NameString& name, const stringT& value) {
    const stringT& key = name.getString();
    if (key == "src") {
        setSrc(value.c_str());
    } else if (key == "loop") {
        setLoop(hf_mediaFlagValue(key, value));
    } else if (key == "muted") {
        setMuted(hf_mediaFlagValue(key, value));
    } else if (key == "autoplay") {
        setAutoPlay(hf_mediaFlagValue(key, value));
    } else if (key == "log-level") {
        mAttributes[key] = value;
        mLogLevel = hf_mediaLogLevel(value);
    } else if (key == "poster") {
        setPoster(value);
    } else if (key == "object-fit") {
        mAttributes[key] = value;
        setMediaFlag(kFill, value == "fill");
    } else if (key == "style") {
        H5ElementTag::doSetAttribute(name, value);
    } else {
        mAttributeStyle.make().addProperty(name, value.c_str(), nullptr, false);
        setDirty(element_dirty_layout_styles | element_dirty_render_styles);
    }
}

bool H5ElementVideo::update(float dt) {
    const bool changed = H5ElementTag::update(dt);
    if (mRefusedPending) {
        mRefusedPending = false;
        fire("error");
    }
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (!lib || !hasMediaFlag(kOpen))
        return changed;
    // Where the library delivers frames and messages.
    lib->update(mPlayerId);
    needUpdate(true);
    const bool frame = hasMediaFlag(kNewFrame);
    setMediaFlag(kNewFrame, false);
    return frame || changed;
}

void H5ElementVideo::updateImageData(int width, int height, unsigned char* pixels) {
    // The frame's bytes, checked before anything reads them.
    if (!pixels || width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > (uint64_t(1) << 28))
        return;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    if (!mFrameImage || !mFrameImage->isValid() || width != mFrameWidth || height != mFrameHeight) {
        ObjectPtr<H5Document> doc = getDocument();
        H5Window* window = doc ? doc->getWindow() : nullptr;
        if (!window)
            return;
        mFrameWidth = width;
        mFrameHeight = height;
        mFrameImage = ObjectPtr<ImageHandler>(new ImageHandler(WeakPtr<H5Window>(window), stringT()));
        mFrameImage->initImageByRawData(width, height, 0, EPixelFormat(0), pixels, bytes);
    } else {
        mFrameImage->updateByRawData(EPixelFormat(0), pixels, bytes);
    }
    setMediaFlag(kNewFrame, true);
}

void H5ElementVideo::dealVideoMessage(int code) {
    if (const char* type = hf_mediaEventType(code))
        fire(type);
}

void H5ElementVideo::parseLayoutStyles(bool force) {
    H5ElementTag::parseLayoutStyles(false);
    if (const char* fit = getStyleProperty("object-fit", false, "null"))
        if (stringT(fit) == "fill")
            setMediaFlag(kFill, true);
    if (!mPoster.empty()) {
        ObjectPtr<H5Document> doc = getDocument();
        if (H5Window* window = doc ? doc->getWindow() : nullptr) {
            const bool notify = definite(mStyles.width) && definite(mStyles.height);
            window->loadImage(mPoster.c_str(), notify, this, mPosterImage);
        }
    }
}

void H5ElementVideo::onLoad() {
    if (mPosterImage && mPosterImage->isValid() && getDocument())
        mPosterImage->getImageSize(mPosterSize);
    H5ElementTag::onLoad();
}

void H5ElementVideo::paintFrame(H5Window* window, unsigned int id, const matrix& own) {
    const TovVideoFunctions* lib = hf_videoLibrary();
    ImagePaint paint;
    matrix m = own;
    position dst;
    if (hasMediaFlag(kOpen) && mFrameImage && mFrameImage->isValid() && mFrameWidth > 0 && mFrameHeight > 0) {
        const position r = getLayoutRectangle();
        if (hasMediaFlag(kFill)) {
            dst = r;
        } else {
            // Fitted inside the box, keeping the frame's proportions.
            const float sx = r.width / float(mFrameWidth), sy = r.height / float(mFrameHeight);
            if (sx > sy)
                dst =
                    position{r.x + (r.width - sy * float(mFrameWidth)) * 0.5f, r.y, sy * float(mFrameWidth), r.height};
            else
                dst = position{r.x, r.y + (r.height - sx * float(mFrameHeight)) * 0.5f, r.width,
                               sx * float(mFrameHeight)};
        }
        if (ObjectPtr<H5Element> parent = getParent())
            m = parent->getGlobalMatrix();
        paint.mImage = mFrameImage;
        paint.mSourceSize = size{float(mFrameWidth), float(mFrameHeight)};
    } else if (lib && !hasMediaFlag(kOpen) && mPosterImage && mPosterImage->isValid()) {
        const position local = getLocalRectangle();
        dst = position{0.0f, 0.0f, local.width, local.height};
        paint.mImage = mPosterImage;
        paint.mSourceSize = mPosterSize;
    } else {
        return;
    }
    paint.mRepeat = 3;
    const float opacity = getOpacity();
    const float alpha = opacity == opacity ? opacity * 255.0f : 0.0f;
    const WebColor white(255, 255, 255, uint8_t(alpha <= 0.0f ? 0 : alpha >= 255.0f ? 255 : int(alpha)));
    paint.mColor = white;
    paint.mColor2 = white;
    paint.mRect1 = dst;
    paint.mRect2 = dst;
    paint.mDest = dst;
    if (hasBorders())
        paint.mRadii = mStyles.borders->radius.calcPercents(truncated(dst.width), truncated(dst.height));
    window->drawImage(id, m, paint);
}

bool H5ElementVideo::paint(ElementPaintArg*) {
    TW_PROFILE_SCOPE(__FUNCTION__, "paint");
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    if (!window)
        return false;
    parseRenderStyles(false);
    const matrix m = getGlobalMatrix();
    const position local = getLocalRectangle();
    const unsigned int id = unsigned(getObjectID() & 0xFFFFFFFFu);
    const bool clip = isClipCondition();
    if (clip) {
        ClipRegion region;
        region.set(getClipMatrix(), getClipRectangle());
        window->pushClip(id, region);
    }
    if (BackGround* background = getBackground(false)) {
        BackGroundPaint paint;
        initBackgroundPaint(*this, local, paint, background);
        window->drawBackground(id, m, paint);
    }
    if (hf_videoLibrary()) {
        paintFrame(window, id, m);
    } else if (FontItem* font = doc->getFont("", 50, "bold", "normal", "none")) {
        color red;
        red.r = 255;
        red.g = 0;
        red.b = 0;
        red.a = 255;
        window->drawText(id, font->font, kMissingLibraryNotice, m, red, 0.0f,
                         position{0.0f, 0.0f, local.width, local.height}, 0.0f);
    }
    if (clip)
        window->popClip();
    return true;
}

} // namespace tovri
