/*
 * Runs one playback of the media library for an element: opening a source gives an id, kept in
 * mPlaybackId and gAudioMap while mOpen is set. mState holds what scripts see and fires the
 * events. Before init(), play() and a new source are only noted; init() then loads. Afterwards
 * update() drives the library frame by frame and asks for its next run only while something can
 * still happen. Handlers may call back into the element, so mOpen, the id or the state's
 * generation is read again after steps that can run script.
 */
#include "core/html/media/H5ElementAudio.h"

#include "core/html/dom/H5Document.h"
#include "core/html/window/H5Window.h"
#include "core/html/dom/IMutationObserverMgr.h"

namespace tovri {

H5ElementAudio::H5ElementAudio(H5Document* document) : H5ElementTag(document, true, false) {}

H5ElementAudio::~H5ElementAudio() {
    // No events and no promise settles from here: the page may be going away.
    closeSource();
    mHooks.remove();
    // One release per init of the library: an unpaired one would end other elements' playbacks, a missing one
    // would keep the library's playbacks past the last element.
    if (const TovVideoFunctions* lib = hf_videoLibrary())
        for (; mLibraryInits > 0; --mLibraryInits)
            lib->release();
}

void H5ElementAudio::init() {
    H5ElementTag::init();
    if (const TovVideoFunctions* lib = hf_videoLibrary()) {
        lib->setLogLevel(mLogLevel);
        lib->init(nullptr, &audioMessageCallback, kTovVideoKindAudio);
        ++mLibraryInits;
    }
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    if (window)
        mHooks.add(
            getObjectID(), window->getWindowId(),
            [](H5Element* e) {
                auto* audio = static_cast<H5ElementAudio*>(e);
                // Noted before pause() changes the state: an element that was already paused must
                // stay so at the return.
                audio->mResumeInForeground = !audio->mState.paused;
                audio->pause();
            },
            [](H5Element* e) {
                auto* audio = static_cast<H5ElementAudio*>(e);
                if (audio->mResumeInForeground) {
                    audio->mResumeInForeground = false;
                    audio->play();
                }
            });
    // mInited must be set before loadSource(), whose play() would otherwise only note the wish and
    // return. A repeated init() does not load the source again.
    const bool wasInited = mInited;
    mInited = true;
    if (!wasInited)
        loadSource();
}

void H5ElementAudio::loadSource() {
    const bool start = mAutoPlay || mPlayOnInit;
    mPlayOnInit = false;
    if (start) {
        // A play() before init() has already set paused to false; it goes back to true so that
        // mState.play() starts from a paused state.
        mState.paused = true;
        play();
    } else if (!mPreloadNone) {
        openSource();
    }
}

bool H5ElementAudio::openSource() {
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (!lib || mSrc.empty())
        return false;
    stringT target;
    const int id = hf_mediaOpenTarget(this, mSrc, target) ? lib->open(target.c_str(), mLoop ? 1 : 0, 1) : -1;
    if (id < 0) {
        // Told from the next update, as the library tells a source it cannot play.
        mState.currentSrc = mSrc;
        mRefusedPending = true;
        needUpdate(true);
        return false;
    }
    // The id, the map entry and mOpen are in place before the calls below, so that a message or
    // handler running during them finds the element open.
    mPlaybackId = id;
    gAudioMap.add(id, this);
    mOpen = true;
    needUpdate(true);
    mState.applySettings(lib, id, mMuted);
    lib->pause(id);
    mState.sourceOpened(mSrc);
    // mOpen is read again: it is false if the source was closed during the calls above.
    return mOpen;
}

// Can be called with nothing open: then only the state and a pending refusal are reset. The
// library is stopped first, while the id is still known.
void H5ElementAudio::closeSource() {
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (lib && mOpen)
        lib->stop(mPlaybackId);
    if (mOpen) {
        gAudioMap.remove(mPlaybackId);
        mOpen = false;
        mPlaybackId = -1;
    }
    // An "error" still waiting belongs to the source being dropped.
    mRefusedPending = false;
    mState.sourceClosed();
}

void H5ElementAudio::play() {
    if (!mInited) {
        mPlayOnInit = true;
        mState.paused = false;
        return;
    }
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (!lib) {
        mState.rejectPlay("NotSupportedError", MediaState::kNoLibrary);
        return;
    }
    if (!mOpen) {
        if (mSrc.empty()) {
            mState.rejectPlay("NotSupportedError", MediaState::kNoSource);
            return;
        }
        // No rejection here: a refused source has mRefusedPending set, and the next update()
        // reports the failure through sourceFailed().
        if (!openSource())
            return;
    }
    mState.play(lib, mPlaybackId);
    needUpdate(true);
}

void H5ElementAudio::pause() {
    // Takes back a play() made before init().
    mPlayOnInit = false;
    const TovVideoFunctions* lib = hf_videoLibrary();
    mState.pause(mOpen ? lib : nullptr, mOpen ? mPlaybackId : -1);
}

void H5ElementAudio::resume() {
    if (mOpen)
        play();
}

void H5ElementAudio::stop() {
    const bool wasPlaying = !mState.paused;
    mPlayOnInit = false;
    closeSource();
    // Read after closeSource() and compared after rejectPlay(): when the count has moved in
    // between, "pause" is not fired.
    const unsigned generation = mState.generation();
    mState.rejectPlay("AbortError", MediaState::kStopAbort);
    if (wasPlaying && generation == mState.generation())
        mState.fire("pause");
}

void H5ElementAudio::load() {
    const bool wasEmpty = mState.networkState == MediaState::kNetworkEmpty;
    mPlayOnInit = false;
    closeSource();
    mState.currentSrc = stringT();
    mState.networkState = MediaState::kNetworkEmpty;
    const unsigned generation = mState.generation();
    mState.rejectPlay("AbortError", MediaState::kLoadAbort);
    if (!wasEmpty && generation == mState.generation())
        mState.fire("emptied");
    // Compared again because a handler of "emptied" may have loaded a source itself; this call
    // then leaves that one alone.
    if (mInited && generation == mState.generation())
        loadSource();
}

void H5ElementAudio::seek(int time) {
    if (mOpen) {
        mState.setCurrentTime(hf_videoLibrary(), mPlaybackId, time, true);
        needUpdate(true);
    }
}

void H5ElementAudio::setCurrentTime(int time) {
    const TovVideoFunctions* lib = hf_videoLibrary();
    mState.setCurrentTime(mOpen ? lib : nullptr, mOpen ? mPlaybackId : -1, time);
    needUpdate(true);
}

int H5ElementAudio::getCurrentTime() {
    const TovVideoFunctions* lib = hf_videoLibrary();
    return mState.currentTime(mOpen ? lib : nullptr, mOpen ? mPlaybackId : -1);
}

int H5ElementAudio::getDuration() {
    const TovVideoFunctions* lib = hf_videoLibrary();
    return lib && mOpen ? lib->duration(mPlaybackId) : 0;
}

void H5ElementAudio::setSrc(const char* text) {
    const stringT value(text ? text : "");
    if (value == mSrc)
        return;
    const stringT old = mSrc;
    // Written straight into the map: setAttr would come back here.
    mAttributes[stringT("src")] = value;
    // The attribute keeps the text as given; mSrc holds the resolved one that openSource() opens.
    // Before init() nothing loads: init() takes what is set by then.
    mSrc = hf_resolveMediaSrc(this, value);
    hf_getMutationObserverMgr()->recordAttributesMutation(this, stringT("src"), old);
    if (mInited)
        load();
}

void H5ElementAudio::setLoop(bool on) {
    mAttributes[stringT("loop")] = stringT(on ? "true" : "false");
    mLoop = on;
}

void H5ElementAudio::setMuted(bool on) {
    mAttributes[stringT("muted")] = stringT(on ? "true" : "false");
    if (on == mMuted)
        return;
    mMuted = on;
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (lib && mOpen)
        lib->setVolume(mState.volumePercent(mMuted), mPlaybackId);
    mState.fire("volumechange");
}

void H5ElementAudio::setPlaybackRate(double rate) {
    const bool open = mOpen;
    mState.setRate(hf_videoLibrary(), open ? mPlaybackId : -1, rate);
}

void H5ElementAudio::setVolume(double volume) {
    // Written as a negated range so that NaN is refused too.
    if (!(volume >= 0.0 && volume <= 1.0) || volume == mState.volume)
        return;
    mState.volume = volume;
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (lib && mOpen)
        lib->setVolume(mState.volumePercent(mMuted), mPlaybackId);
    mState.fire("volumechange");
}

stringT H5ElementAudio::canPlayType(const stringT& type) {
    return hf_videoLibrary() ? hf_canPlayType(type) : stringT();
}

// src, loop and muted go to setters that write the attribute themselves. autoplay, preload and
// log-level are only stored: the next loadSource() or init() reads them, so they do not touch a
// source already open. A name not listed here becomes a style property of the element.
void H5ElementAudio::doSetAttribute(const NameString& name, const stringT& value) {
    const stringT& key = name.getString();
    if (key == "src") {
        setSrc(value.c_str());
    } else if (key == "loop") {
        setLoop(hf_mediaFlagValue(key, value));
    } else if (key == "muted") {
        setMuted(hf_mediaFlagValue(key, value));
    } else if (key == "autoplay") {
        mAttributes[key] = value;
        mAutoPlay = hf_mediaFlagValue(key, value);
    } else if (key == "preload") {
        mAttributes[key] = value;
        mPreloadNone = value == "none";
    } else if (key == "log-level") {
        mAttributes[key] = value;
        mLogLevel = hf_mediaLogLevel(value);
    } else if (key == "style") {
        H5ElementTag::doSetAttribute(name, value);
    } else {
        mAttributeStyle.make().addProperty(name, value.c_str(), nullptr, false);
        setDirty(element_dirty_layout_styles | element_dirty_render_styles);
    }
}

bool H5ElementAudio::update(float dt) {
    const bool changed = H5ElementTag::update(dt);
    // The source's messages and events wait for the frame: a layout read runs no handler.
    if (tReadPass) {
        // Asks for another run, so that the skipped work is done in the frame's own update.
        if (mRefusedPending || mOpen)
            needUpdate(true);
        return changed;
    }
    if (mRefusedPending) {
        // Cleared before sourceFailed(): an error handler that sets another refused source raises
        // the flag anew, and clearing it afterwards would lose that error.
        mRefusedPending = false;
        mState.sourceFailed();
    }
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (!lib || !mOpen)
        return changed;
    // Where the library delivers its messages; a handler may close the source meanwhile.
    const int id = mPlaybackId;
    lib->update(id);
    // The id is compared too: a handler that closed the source and opened another leaves mOpen
    // true under a new id, and tick() must not run with the old one.
    if (!mOpen || id != mPlaybackId)
        return true;
    mState.tick(lib, id);
    // A paused source that has loaded and is not seeking has nothing to report: it rests until play() or a seek; so
    // does one that failed.
    if (!mState.failed && (!mState.paused || mState.seeking || mState.readyState < MediaState::kHaveEnough))
        needUpdate(true);
    return changed || !mState.paused;
}

void H5ElementAudio::dealAudioMessage(int code) {
    if (const TovVideoFunctions* lib = hf_videoLibrary())
        if (mOpen)
            mState.message(code, lib, mPlaybackId);
}

} // namespace tovri
