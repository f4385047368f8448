#include "core/html/media/H5ElementAudio.h"

#include "core/html/dom/H5Document.h"
#include "core/html/window/H5Window.h"
#include "core/html/dom/IMutationObserverMgr.h"

namespace tovri {

H5ElementAudio::H5ElementAudio(H5Document* document) : H5ElementTag(document, true, false) {}

H5ElementAudio::~H5ElementAudio() {
    stop();
    mHooks.remove();
    // One release per init of the library: an unpaired one would end other elements' playbacks, a missing one
    // would keep the library's playbacks past the last element.
    if (const TovVideoFunctions* lib = hf_videoLibrary())
        for (; mLibraryInits > 0; --mLibraryInits)
            lib->release();
}

void H5ElementAudio::fire(const char* type) {
    ObjectPtr<ElementEvent> event(new ElementEvent(this, type, 0, 0));
    stringT key("on");
    key.append(type);
    invokeEvent(key, event);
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
            getObjectID(), window->getWindowId(), [](H5Element* e) { static_cast<H5ElementAudio*>(e)->pause(); },
            [](H5Element* e) { static_cast<H5ElementAudio*>(e)->resume(); });
    mInited = true;
    if (mAutoPlay)
        play();
}

void H5ElementAudio::play() {
    if (!mInited)
        return;
    if (mOpen) {
        resume();
        return;
    }
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (!lib)
        return;
    stringT target;
    if (!hf_mediaOpenTarget(this, mSrc, target)) {
        // Told from the next update, as the library tells a source it cannot play.
        mRefusedPending = true;
        needUpdate(true);
        return;
    }
    const int id = lib->open(target.c_str(), mLoop ? 1 : 0, 1);
    if (id < 0)
        return;
    mPlaybackId = id;
    gAudioMap.add(id, this);
    mOpen = true;
    needUpdate(true);
    if (mMuted)
        lib->setVolume(0, id);
}

void H5ElementAudio::pause() {
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (!lib || !mOpen)
        return;
    lib->pause(mPlaybackId);
    fire("pause");
}

void H5ElementAudio::resume() {
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (!lib || !mOpen)
        return;
    lib->resume(mPlaybackId);
    fire("play");
}

void H5ElementAudio::stop() {
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (!lib || !mOpen)
        return;
    lib->stop(mPlaybackId);
    mOpen = false;
    gAudioMap.remove(mPlaybackId);
    mPlaybackId = -1;
}

void H5ElementAudio::load() {
    stop();
    play();
}

void H5ElementAudio::seek(int time) {
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (lib && mOpen)
        lib->seek(time, mPlaybackId);
}

void H5ElementAudio::setCurrentTime(int time) {
    fire("seeking");
    seek(time);
}

int H5ElementAudio::getCurrentTime() {
    const TovVideoFunctions* lib = hf_videoLibrary();
    return lib && mOpen ? lib->currentTime(mPlaybackId) : 0;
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
    mSrc = hf_resolveMediaSrc(this, value);
    hf_getMutationObserverMgr()->recordAttributesMutation(this, stringT("src"), old);
}

void H5ElementAudio::setLoop(bool on) {
    mAttributes[stringT("loop")] = stringT(on ? "true" : "false");
    mLoop = on;
}

void H5ElementAudio::setMuted(bool on) {
    mAttributes[stringT("muted")] = stringT(on ? "true" : "false");
    mMuted = on;
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (lib && mOpen)
        lib->setVolume(on ? 0 : 100, mPlaybackId);
}

stringT H5ElementAudio::canPlayType(const stringT& type) {
    return hf_canPlayType(type, kAudioFormat, 3);
}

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
    if (mRefusedPending) {
        mRefusedPending = false;
        fire("error");
    }
    const TovVideoFunctions* lib = hf_videoLibrary();
    if (!lib || !mOpen)
        return changed;
    // Where the library delivers its messages.
    lib->update(mPlaybackId);
    needUpdate(true);
    return true;
}

void H5ElementAudio::dealAudioMessage(int code) {
    if (const char* type = hf_mediaEventType(code))
        fire(type);
}

} // namespace tovri
