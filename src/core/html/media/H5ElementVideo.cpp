/*
 * Drives a media library player from a page element and draws what the player decodes. Once init()
 * has run, a source is opened through openSource(), which registers the player's id in gVideoMap
 * so that library callbacks can find the element. update() pumps the library, frames land in
 * mFrameImage through updateImageData(), and paint() draws that image or the poster. MediaState
 * holds playback state and fires events, while the bits in mMediaFlags tell whether a player is
 * open. Calls made before init() are remembered and take effect there.
 */
#include "core/html/media/H5ElementVideo.h"
#include "core/html/media/ReplacedSize.h"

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
    // Written as a negated range test so that NaN, which fails both comparisons, also returns 0.
    // The bounds are -2^31 and 2^31, outside which the conversion to int is undefined.
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return 0;
    return int(v);
}

// A length counts only when the style gives it a value that is not a keyword; parseLayoutStyles
// asks this for both sides of the box.
bool definite(const H5CssLength& l) {
    return l.isSet() && !l.isKeyword();
}

} // namespace

H5ElementVideo::H5ElementVideo(H5Document* document) : H5ElementTag(document, true, false) {
    // A web page's video is as large as its frames (300 x 150 before the first).
    if (document && document->isStandardsMode())
        needMeasure();
}

size H5ElementVideo::onMeasure(float width, H5CssLayout::measure_mode widthMode, float height,
                               H5CssLayout::measure_mode heightMode) {
    // Without a frame the default object size is passed together with framed = false, so
    // replacedSize can tell a placeholder size from real proportions. The frame size outlives
    // closeSource(), so a stopped video still measures by its last frame.
    const bool framed = mFrameWidth > 0 && mFrameHeight > 0;
    return replacedSize(framed ? float(mFrameWidth) : float(kDefaultObjectWidth),
                        framed ? float(mFrameHeight) : float(kDefaultObjectHeight), framed, width,
                        widthMode, height, heightMode);
}

// closeSource() comes first because it stops the player and takes this element out of gVideoMap,
// after which a callback for that id no longer reaches it.
H5ElementVideo::~H5ElementVideo() {
    // No events and no promise settles from here: the page may be going away.
    closeSource();
    mHooks.remove();
    // One release per init of the library: an unpaired one would end other elements' playbacks, a missing one
    // would keep the library's playbacks past the last element.
    if (const TovVideoFunctions* lib = hf_videoLibrary())
        for (; mLibraryInits > 0; --mLibraryInits)
            lib->release();
    mFrameImage = nullptr;
    mPosterImage = nullptr;
}

void H5ElementVideo::init() {
    H5ElementTag::init();
    if (const TovVideoFunctions* lib = hf_videoLibrary()) {
        // The level is handed over only here, so a log-level attribute set later waits for another
        // init().
        lib->setLogLevel(mLogLevel);
        lib->init(&updateVideoImage, &messageCallback, kTovVideoKindVideo);
        // Counted per call, since init() can run more than once and the destructor owes one
        // release for each.
        ++mLibraryInits;
    }
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    if (window)
        mHooks.add(
            getObjectID(), window->getWindowId(),
            [](H5Element* e) {
                auto* video = static_cast<H5ElementVideo*>(e);
                // Must be read before stop() or pause() below, which change the paused state. The
                // foreground hook resumes only a video that was playing when the page went to the
                // background.
                video->mResumeInForeground = !video->mState.paused;
                if (video->hasMediaFlag(kLive))
                    video->stop();
                else
                    video->pause();
            },
            [](H5Element* e) {
                auto* video = static_cast<H5ElementVideo*>(e);
                if (video->mResumeInForeground) {
                    video->mResumeInForeground = false;
                    // play() rather than resume(): a live source was closed by stop(), and
                    // resume() does nothing without an open one.
                    video->play();
                }
            });
    // Only the first init() loads the source; a repeated one must not open it again. The flag is
    // set before loadSource() because play() would otherwise just postpone itself.
    const bool wasInited = hasMediaFlag(kInited);
    setMediaFlag(kInited, true);
    if (!wasInited)
        loadSource();
}

void H5ElementVideo::loadSource() {
    // Playback starts for the autoplay attribute or for a play() made before init(). The postponed
    // request is consumed here so that a later load() does not start by itself.
    const bool start = hasMediaFlag(kAutoPlay) || mPlayOnInit;
    mPlayOnInit = false;
    if (start) {
        // A play() before init() already set paused to false; it is put back so that the real
        // play() starts from the paused state.
        mState.paused = true;
        play();
        needUpdate(true);
    } else if (!mPreloadNone) {
        // With no autoplay the source is opened but left paused, which lets its first frame show.
        // With preload "none" nothing is opened until play().
        openSource();
    }
}

// Returns true only with an open player. An empty source or a missing library fails quietly, while
// a refused source also schedules an error for the next update.
bool H5ElementVideo::openSource() {
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (!lib || mSrc.empty())
        return false;
    // The marks are searched for anywhere in the source, so "a.m3u8?k=1" counts as live too. A
    // live source is stopped rather than paused in the background.
    if (mSrc.find(".flv") != stringT::npos || mSrc.find(".m3u8") != stringT::npos)
        setMediaFlag(kLive, true);
    stringT target;
    // A target refused by hf_mediaOpenTarget never reaches the library; -1 sends it down the same
    // path as a failed open.
    const int id =
        hf_mediaOpenTarget(this, mSrc, target) ? lib->open(target.c_str(), hasMediaFlag(kLoop) ? 1 : 0, 0) : -1;
    if (id < 0) {
        // Told from the next update, as the library tells a source it cannot play.
        mState.currentSrc = mSrc;
        mRefusedPending = true;
        needUpdate(true);
        return false;
    }
    mPlayerId = id;
    // From here on callbacks can find the element by its player id. The kOpen flag has to follow,
    // because dealVideoMessage() drops messages while it is clear.
    gVideoMap.add(id, this);
    setMediaFlag(kOpen, true);
    needUpdate(true);
    mState.applySettings(lib, id, hasMediaFlag(kMuted));
    // An opened source stays paused until play() asks for more.
    lib->pause(id);
    mState.sourceOpened(mSrc);
    // Reads the flag again instead of assuming success, so the caller learns whether the source is
    // still open after the state calls above.
    return hasMediaFlag(kOpen);
}

// Can be called with nothing open: the player part is then skipped, and only the pending refusal
// and the state are reset.
void H5ElementVideo::closeSource() {
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (hasMediaFlag(kOpen)) {
        if (lib)
            lib->stop(mPlayerId);
        setMediaFlag(kOpen, false);
        mFrameImage = nullptr;
        // The map entry is removed while mPlayerId still holds the id; resetting it first would
        // leave the entry behind, pointing at this element.
        gVideoMap.remove(mPlayerId);
        mPlayerId = -1;
        // The box shows its poster (or nothing) again.
        needUpdate(true);
        setFlag(kFlagNeedRepaint, true);
    }
    mRefusedPending = false;
    mState.sourceClosed();
}

// Opens the source on demand, then leaves the start to MediaState. Without a library or a source
// the play request is rejected, and before init() it is only noted.
void H5ElementVideo::play() {
    if (!hasMediaFlag(kInited)) {
        mPlayOnInit = true;
        // The page sees the video as not paused from the moment it asked, though nothing runs yet.
        mState.paused = false;
        return;
    }
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (!lib) {
        mState.rejectPlay("NotSupportedError", MediaState::kNoLibrary);
        return;
    }
    if (!hasMediaFlag(kOpen)) {
        if (mSrc.empty()) {
            mState.rejectPlay("NotSupportedError", MediaState::kNoSource);
            return;
        }
        if (!openSource())
            return;
    }
    mState.play(lib, mPlayerId);
    needUpdate(true);
}

void H5ElementVideo::pause() {
    // Also cancels a play() that is still waiting for init().
    mPlayOnInit = false;
    const bool open = hasMediaFlag(kOpen);
    // With no open source, null and -1 tell MediaState that there is no player to command.
    mState.pause(open ? hf_videoLibrary() : nullptr, open ? mPlayerId : -1);
}

void H5ElementVideo::resume() {
    if (hasMediaFlag(kOpen))
        play();
}

// Unlike pause(), gives up the player, so the next play() opens the source anew.
void H5ElementVideo::stop() {
    // Read before closeSource(), which lets MediaState reset itself.
    const bool wasPlaying = !mState.paused;
    mPlayOnInit = false;
    closeSource();
    // If the generation moves during rejectPlay(), something newer has taken over the state, and
    // the "pause" event of this stop is dropped.
    const unsigned generation = mState.generation();
    mState.rejectPlay("AbortError", MediaState::kStopAbort);
    if (wasPlaying && generation == mState.generation())
        mState.fire("pause");
}

void H5ElementVideo::load() {
    // Taken before the state is reset below, so "emptied" is fired only when there was something
    // to empty.
    const bool wasEmpty = mState.networkState == MediaState::kNetworkEmpty;
    mPlayOnInit = false;
    closeSource();
    mState.currentSrc = stringT();
    mState.networkState = MediaState::kNetworkEmpty;
    const unsigned generation = mState.generation();
    mState.rejectPlay("AbortError", MediaState::kLoadAbort);
    if (!wasEmpty && generation == mState.generation())
        mState.fire("emptied");
    // Checked again after the event, since a handler of "emptied" may have started another load;
    // this one then leaves the source to it.
    if (hasMediaFlag(kInited) && generation == mState.generation())
        loadSource();
}

void H5ElementVideo::seek(int time) {
    if (hasMediaFlag(kOpen)) {
        mState.setCurrentTime(hf_videoLibrary(), mPlayerId, time, true);
        needUpdate(true);
    }
}

void H5ElementVideo::setCurrentTime(int time) {
    const bool open = hasMediaFlag(kOpen);
    mState.setCurrentTime(open ? hf_videoLibrary() : nullptr, open ? mPlayerId : -1, time);
    needUpdate(true);
}

int H5ElementVideo::getCurrentTime() {
    const bool open = hasMediaFlag(kOpen);
    return mState.currentTime(open ? hf_videoLibrary() : nullptr, open ? mPlayerId : -1);
}

int H5ElementVideo::getDuration() {
    const TovVideoFunctions* lib = hf_videoLibrary();
    // The duration is 0 whenever no source is open.
    return lib && hasMediaFlag(kOpen) ? lib->duration(mPlayerId) : 0;
}

void H5ElementVideo::setSrc(const char* text) {
    const stringT value(text ? text : "");
    if (value == mSrc)
        return;
    const stringT old = mSrc;
    mAttributes[stringT("src")] = value;
    // mSrc keeps the resolved form, while the attribute keeps the text as given.
    mSrc = hf_resolveMediaSrc(this, value);
    hf_getMutationObserverMgr()->recordAttributesMutation(this, stringT("src"), old);
    // Before init() the new source just waits, as init() loads whatever mSrc then holds.
    if (hasMediaFlag(kInited))
        load();
}

void H5ElementVideo::setLoop(bool on) {
    mAttributes[stringT("loop")] = stringT(on ? "true" : "false");
    // The flag is given to the library in openSource(), when the source is opened.
    setMediaFlag(kLoop, on);
}

void H5ElementVideo::setMuted(bool on) {
    mAttributes[stringT("muted")] = stringT(on ? "true" : "false");
    // The attribute is written even when the state is unchanged, but "volumechange" is fired only
    // on a real change.
    if (on == hasMediaFlag(kMuted))
        return;
    setMediaFlag(kMuted, on);
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (lib && hasMediaFlag(kOpen))
        lib->setVolume(mState.volumePercent(on), mPlayerId);
    mState.fire("volumechange");
}

void H5ElementVideo::setPlaybackRate(double rate) {
    const bool open = hasMediaFlag(kOpen);
    mState.setRate(hf_videoLibrary(), open ? mPlayerId : -1, rate);
}

void H5ElementVideo::setVolume(double volume) {
    // The negated range also refuses NaN. An unchanged volume returns early and fires no event.
    if (!(volume >= 0.0 && volume <= 1.0) || volume == mState.volume)
        return;
    mState.volume = volume;
    const TovVideoFunctions* lib = hf_videoLibrary();
    // The muted flag goes into the percentage, so changing the volume takes account of the mute.
    if (lib && hasMediaFlag(kOpen))
        lib->setVolume(mState.volumePercent(hasMediaFlag(kMuted)), mPlayerId);
    mState.fire("volumechange");
}

void H5ElementVideo::setAutoPlay(bool on) {
    mAttributes[stringT("autoplay")] = stringT(on ? "true" : "false");
    setMediaFlag(kAutoPlay, on);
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
    // With no library nothing can play, which an empty answer says.
    return hf_videoLibrary() ? hf_canPlayType(type) : stringT();
}

// Names with a setter go through it, so markup and script share one path. Names not handled here
// are taken as style properties in mAttributeStyle and make the styles dirty.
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
    } else if (key == "preload") {
        mAttributes[key] = value;
        // Read by loadSource(), so it has to be set before init() to hold back the first load.
        mPreloadNone = value == "none";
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
    // The source's messages and events wait for the frame: a layout read runs no handler.
    if (tReadPass) {
        // The read pass delivers nothing, so another update is requested; otherwise a pending
        // error or an open source's messages could be left waiting.
        if (mRefusedPending || hasMediaFlag(kOpen))
            needUpdate(true);
        return changed;
    }
    if (mRefusedPending) {
        // Cleared before the call, so that a refusal noted by a handler during sourceFailed()
        // survives for the next update.
        mRefusedPending = false;
        mState.sourceFailed();
    }
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (!lib || !hasMediaFlag(kOpen))
        return changed;
    // Where the library delivers frames and messages; a handler may close the source meanwhile.
    const int id = mPlayerId;
    lib->update(id);
    // updateImageData() sets the flag while the library updates; it is taken and cleared here so
    // each frame is reported once.
    const bool frame = hasMediaFlag(kNewFrame);
    setMediaFlag(kNewFrame, false);
    // Comparing the id catches a handler that closed this source and opened another: kOpen is set
    // again then, but id belongs to the old player. The picture has changed either way, hence
    // true.
    if (!hasMediaFlag(kOpen) || id != mPlayerId)
        return true;
    mState.tick(lib, id);
    // A paused source that has loaded, shows its frame and is not seeking has nothing to report: it rests until
    // play() or a seek; so does one that failed.
    if (!mState.failed &&
        (!mState.paused || mState.seeking || mState.readyState < MediaState::kHaveEnough || !mFrameImage))
        needUpdate(true);
    return frame || changed;
}

void H5ElementVideo::updateImageData(int width, int height, unsigned char* pixels) {
    // The frame's bytes, checked before anything reads them.
    if (!pixels || width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > (uint64_t(1) << 28))
        return;
    // Four bytes per pixel: a 1920 x 1080 frame has 8294400 bytes.
    const size_t bytes = size_t(width) * size_t(height) * 4;
    // The image is tested apart from the size because closeSource() drops it but keeps the width
    // and height, so the next source may begin with a frame of the same size.
    if (!mFrameImage || !mFrameImage->isValid() || width != mFrameWidth || height != mFrameHeight) {
        ObjectPtr<H5Document> doc = getDocument();
        H5Window* window = doc ? doc->getWindow() : nullptr;
        if (!window)
            return;
        // Must run before the new size is stored, since it compares against the old one. Layout is
        // redone only for a box measured by its frame.
        if ((mFlags & kFlagMeasure) && getLayout() && (width != mFrameWidth || height != mFrameHeight))
            getLayout()->markDirty();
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
    if (const TovVideoFunctions* lib = hf_videoLibrary())
        if (hasMediaFlag(kOpen))
            mState.message(code, lib, mPlayerId);
}

void H5ElementVideo::parseLayoutStyles(bool force) {
    H5ElementTag::parseLayoutStyles(false);
    if (const char* fit = getStyleProperty("object-fit", false, "null"))
        if (stringT(fit) == "fill")
            setMediaFlag(kFill, true);
    if (!mPoster.empty()) {
        ObjectPtr<H5Document> doc = getDocument();
        if (H5Window* window = doc ? doc->getWindow() : nullptr) {
            // The flag passed to loadImage is true only when the style fixes both sides of the
            // box.
            const bool notify = definite(styles().width) && definite(styles().height);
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
    const bool poster = mPosterImage && mPosterImage->isValid();
    const bool frame =
        hasMediaFlag(kOpen) && mFrameImage && mFrameImage->isValid() && mFrameWidth > 0 && mFrameHeight > 0;
    // A decoded frame wins unless a valid poster is still to be shown. The poster needs either no
    // open source or showPoster; with neither image eligible, nothing is drawn.
    if (frame && !(poster && mState.showPoster)) {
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
        // The frame's rectangle is the layout rectangle, placed within the parent, so it needs the
        // parent's matrix. The poster's starts at 0, 0 and keeps the element's own.
        if (ObjectPtr<H5Element> parent = getParent())
            m = parent->getGlobalMatrix();
        paint.mImage = mFrameImage;
        paint.mSourceSize = size{float(mFrameWidth), float(mFrameHeight)};
    } else if (lib && poster && (!hasMediaFlag(kOpen) || mState.showPoster)) {
        const position local = getLocalRectangle();
        dst = position{0.0f, 0.0f, local.width, local.height};
        paint.mImage = mPosterImage;
        paint.mSourceSize = mPosterSize;
    } else {
        return;
    }
    paint.mRepeat = 3;
    const float opacity = getOpacity();
    // NaN is the one value not equal to itself, and it becomes fully transparent. The rest is
    // clamped before narrowing to a byte: an opacity of 0.5 gives 127.5, stored as 127.
    const float alpha = opacity == opacity ? opacity * 255.0f : 0.0f;
    const WebColor white(255, 255, 255, uint8_t(alpha <= 0.0f ? 0 : alpha >= 255.0f ? 255 : int(alpha)));
    paint.mColor = white;
    paint.mColor2 = white;
    paint.mRect1 = dst;
    paint.mRect2 = dst;
    paint.mDest = dst;
    if (hasBorders())
        paint.mRadii = styles().borders->radius.calcPercents(truncated(dst.width), truncated(dst.height));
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
    // Kept in a variable so that the push here and the pop at the end rest on the same answer and
    // stay paired.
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
