#pragma once
// The element of the tag "audio": plays its source through the media library and fires the media events at its own
// handlers. View thread only.

#include "core/html/dom/H5ElementTag.h"
#include "core/html/media/MediaLibrary.h"
#include "core/html/media/MediaState.h"

namespace tovri {

// The handler accessors of a media element: "on" + type, as scripts set and read them.
#define TW_MEDIA_DELEGATE(NAME)                                                                                        \
    void seton##NAME##Delegate(const script::ScriptVar& value) {                                                       \
        setEventListener(stringT("on" #NAME), value);                                                                  \
    }                                                                                                                  \
    const script::ScriptVar& geton##NAME##Delegate() {                                                                 \
        return getEventListener(stringT("on" #NAME));                                                                  \
    }

// The handlers of the media events beside play, playing, ended, pause, seeking, seeked and error.
#define TW_MEDIA_EVENT_DELEGATES                                                                                       \
    TW_MEDIA_DELEGATE(timeupdate)                                                                                      \
    TW_MEDIA_DELEGATE(durationchange)                                                                                  \
    TW_MEDIA_DELEGATE(loadstart)                                                                                       \
    TW_MEDIA_DELEGATE(loadedmetadata)                                                                                  \
    TW_MEDIA_DELEGATE(loadeddata)                                                                                      \
    TW_MEDIA_DELEGATE(canplay)                                                                                         \
    TW_MEDIA_DELEGATE(canplaythrough)                                                                                  \
    TW_MEDIA_DELEGATE(volumechange)                                                                                    \
    TW_MEDIA_DELEGATE(ratechange)                                                                                      \
    TW_MEDIA_DELEGATE(emptied)

class H5ElementAudio : public H5ElementTag {
    TW_SCRIPT_CLASS(H5ElementAudio, "H5ElementAudio")
public:
    const H5Style* attributeStyle() const override { return mAttributeStyle.get(); }
    explicit H5ElementAudio(H5Document* document);
    ~H5ElementAudio() override;

    uint32_t getType() const override { return kTypeAudio | kTypeBox | kTypeNode; }

    // The start: the library's log level and init, the background and foreground hooks, then the source loads
    // (opened paused unless preload is "none"; played with autoplay or an earlier play()).
    void init() override;
    // Plays from the current position (from the start after the end), opening the source first when needed; the
    // pending play() promises settle when the library reports that playback runs, or cannot.
    void play();
    void pause();
    // play() on an open source.
    void resume();
    // Closes the source; "pause" when it was playing.
    void stop();
    // Closes the source and loads it again, paused; plays only with autoplay.
    void load();
    // Seeks an open source; no event.
    void seek(int time);
    // Seeks an open source, then fires "seeking" with currentTime already the new position.
    void setCurrentTime(int time);
    int getCurrentTime();
    int getDuration();
    // A null text counts as empty; the text equal to the current (resolved) source does nothing; after init a new
    // source loads at once.
    void setSrc(const char* text) override;
    stringT getSrc() override { return mSrc; }
    void setLoop(bool on);
    bool getLoop() const { return mLoop; }
    void setMuted(bool on);
    bool getMuted() const { return mMuted; }
    bool getAutoPlay() const { return mAutoPlay; }
    // 0 to 1; other values are refused by the script binding and ignored here.
    void setVolume(double volume);
    double getVolume() const { return mState.volume; }
    double getPlaybackRate() const { return mState.rate; }
    // 0.0625 to 16 (others are refused by the script binding); fixed at 1 with a library of one speed.
    void setPlaybackRate(double rate);
    bool getPaused() const { return mState.paused; }
    bool getEnded() const { return mState.ended; }
    bool getSeeking() const { return mState.seeking; }
    int getReadyState() const { return mState.readyState; }
    int getNetworkState() const { return mState.networkState; }
    stringT getCurrentSrc() const { return mState.currentSrc; }
    MediaState& media() { return mState; }
    stringT canPlayType(const stringT& type);
    void doSetAttribute(const NameString& name, const stringT& value) override;
    // The box's own update, then the library's while a source is open (a change every frame while playing).
    bool update(float dt) override;
    // A library message: the state change and events of its code.
    void dealAudioMessage(int code);

    bool isOpen() const { return mOpen; }
    bool isInited() const { return mInited; }
    int getPlaybackId() const { return mPlaybackId; }
    int getLogLevel() const { return mLogLevel; }
    int getLibraryInits() const { return mLibraryInits; }
    const MediaHooks& getHooks() const { return mHooks; }

    TW_MEDIA_DELEGATE(play)
    TW_MEDIA_DELEGATE(playing)
    TW_MEDIA_DELEGATE(ended)
    TW_MEDIA_DELEGATE(pause)
    TW_MEDIA_DELEGATE(seeking)
    TW_MEDIA_DELEGATE(seeked)
    TW_MEDIA_DELEGATE(error)
    TW_MEDIA_EVENT_DELEGATES

private:
    // Opens the source paused; false when there is none or it is refused (then "error" at the next update).
    bool openSource();
    // Closes the open source without events.
    void closeSource();
    // What init and load do once the source is set: open it (preload) and play with autoplay.
    void loadSource();

    stringT mSrc;
    bool mAutoPlay = false;
    bool mMuted = false;
    bool mLoop = false;
    bool mOpen = false;
    int mPlaybackId = -1;
    bool mInited = false;
    int mLogLevel = 6;
    // Inits of the library this element made, each released once by the destructor.
    int mLibraryInits = 0;
    // A source refused before it reached the library: "error" at the next update.
    bool mRefusedPending = false;
    bool mPreloadNone = false;
    // play() before init: playback starts at init.
    bool mPlayOnInit = false;
    // Paused by entering the background: played again at the return.
    bool mResumeInForeground = false;
    MediaState mState{this};
    MediaHooks mHooks;
    AttributeStyleBlock mAttributeStyle;
};

} // namespace tovri
