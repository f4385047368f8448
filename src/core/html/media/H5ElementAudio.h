#pragma once
// The element of the tag "audio": plays its source through the media library and fires the media events at its own
// handlers. View thread only.

#include "core/html/dom/H5ElementTag.h"
#include "core/html/media/MediaLibrary.h"

namespace tovri {

// The handler accessors of a media element: "on" + type, as scripts set and read them.
#define TW_MEDIA_DELEGATE(NAME)                                                                                        \
    void seton##NAME##Delegate(const script::ScriptVar& value) {                                                       \
        setEventListener(stringT("on" #NAME), value);                                                                  \
    }                                                                                                                  \
    const script::ScriptVar& geton##NAME##Delegate() {                                                                 \
        return getEventListener(stringT("on" #NAME));                                                                  \
    }

class H5ElementAudio : public H5ElementTag {
    TW_SCRIPT_CLASS(H5ElementAudio, "H5ElementAudio")
public:
    const H5Style* attributeStyle() const override { return mAttributeStyle.get(); }
    explicit H5ElementAudio(H5Document* document);
    ~H5ElementAudio() override;

    uint32_t getType() const override { return kTypeAudio | kTypeBox | kTypeNode; }

    // The start: the library's log level and init, the background and foreground hooks, then autoplay.
    void init() override;
    // Opens the source, or resumes an open one.
    void play();
    void pause();
    void resume();
    void stop();
    // stop() then play().
    void load();
    void seek(int time);
    // Fires "seeking", then seeks an open source.
    void setCurrentTime(int time);
    int getCurrentTime();
    int getDuration();
    // A null text counts as empty; the text equal to the current (resolved) source does nothing.
    void setSrc(const char* text) override;
    stringT getSrc() override { return mSrc; }
    void setLoop(bool on);
    bool getLoop() const { return mLoop; }
    void setMuted(bool on);
    bool getMuted() const { return mMuted; }
    bool getAutoPlay() const { return mAutoPlay; }
    stringT canPlayType(const stringT& type);
    void doSetAttribute(const NameString& name, const stringT& value) override;
    // The box's own update, then the library's while a source is open (which reports a change every frame).
    bool update(float dt) override;
    // A library message: the event of its code at this element's own handlers.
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

private:
    void fire(const char* type);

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
    MediaHooks mHooks;
    AttributeStyleBlock mAttributeStyle;
};

} // namespace tovri
