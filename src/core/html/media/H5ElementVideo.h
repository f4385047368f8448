#pragma once
// The element of the tag "video": plays its source through the media library, turns each decoded frame into an
// image of the window and paints it into its box by its object-fit rule; shows a poster until playback starts and
// a notice when the library is missing. View thread only.

#include "core/html/media/H5ElementAudio.h"
#include "core/html/style/ImageHandler.h"

namespace tovri {

class H5ElementVideo : public H5ElementTag {
    TW_SCRIPT_CLASS(H5ElementVideo, "H5ElementVideo")
public:
    const H5Style* attributeStyle() const override { return mAttributeStyle.get(); }
    // Bits of the media flags.
    static constexpr uint8_t kOpen = 0x01;
    static constexpr uint8_t kMuted = 0x02;
    static constexpr uint8_t kFill = 0x04;
    static constexpr uint8_t kInited = 0x08;
    static constexpr uint8_t kAutoPlay = 0x10;
    static constexpr uint8_t kLive = 0x20;
    static constexpr uint8_t kLoop = 0x40;
    static constexpr uint8_t kNewFrame = 0x80;
    // The text painted in place of frames when the media library is missing.
    static constexpr const char* kMissingLibraryNotice = "未找到视频库";

    explicit H5ElementVideo(H5Document* document);
    ~H5ElementVideo() override;

    uint32_t getType() const override { return kTypeVideo | kTypeBox | kTypeNode; }

    // As the audio element's: hooks, then the source loads (the first frame shows once decoded).
    void init() override;
    void play();
    void pause();
    void resume();
    void stop();
    void load();
    void seek(int time);
    void setCurrentTime(int time);
    int getCurrentTime();
    int getDuration();
    void setSrc(const char* text) override;
    stringT getSrc() override { return mSrc; }
    void setLoop(bool on);
    bool getLoop() const { return hasMediaFlag(kLoop); }
    void setMuted(bool on);
    bool getMuted() const { return hasMediaFlag(kMuted); }
    // The flag and the attribute; it takes effect when the source next loads.
    void setAutoPlay(bool on);
    bool getAutoPlay() const { return hasMediaFlag(kAutoPlay); }
    void setPoster(const stringT& text);
    stringT getPoster() const { return mPoster; }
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
    // The box's own update, then the library's while a source is open; a change when a frame arrived.
    bool update(float dt) override;
    // Background, then the frame, the poster or the notice; no borders and no children.
    bool paint(ElementPaintArg* arg) override;
    void parseLayoutStyles(bool force) override;
    // On a page with a doctype: the frame's size (300 x 150 and no proportions before the first frame), a side the
    // style fixes keeping the frame's proportions.
    size onMeasure(float width, H5CssLayout::measure_mode widthMode, float height,
                   H5CssLayout::measure_mode heightMode) override;
    void onLoad() override;
    // A decoded frame of width × height RGBA pixels: a new image when the size changed, else new pixels.
    void updateImageData(int width, int height, unsigned char* pixels);
    void dealVideoMessage(int code);

    uint8_t getMediaFlags() const { return mMediaFlags; }
    bool hasMediaFlag(uint8_t bit) const { return (mMediaFlags & bit) != 0; }
    int getPlayerId() const { return mPlayerId; }
    int getLogLevel() const { return mLogLevel; }
    int getLibraryInits() const { return mLibraryInits; }
    ObjectPtr<ImageHandler> getFrameImage() const { return mFrameImage; }
    ObjectPtr<ImageHandler> getPosterImage() const { return mPosterImage; }
    const size& getPosterSize() const { return mPosterSize; }
    int getFrameWidth() const { return mFrameWidth; }
    int getFrameHeight() const { return mFrameHeight; }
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
    bool openSource();
    void closeSource();
    void loadSource();
    void setMediaFlag(uint8_t bit, bool on) {
        mMediaFlags = on ? uint8_t(mMediaFlags | bit) : uint8_t(mMediaFlags & ~bit);
    }
    void paintFrame(H5Window* window, unsigned int id, const matrix& own);

    stringT mSrc;
    stringT mPoster;
    ObjectPtr<ImageHandler> mFrameImage;
    ObjectPtr<ImageHandler> mPosterImage;
    size mPosterSize;
    int mLogLevel = 6;
    int mFrameWidth = 0;
    int mFrameHeight = 0;
    int mPlayerId = -1;
    uint8_t mMediaFlags = 0;
    // Inits of the library this element made, each released once by the destructor.
    int mLibraryInits = 0;
    // A source refused before it reached the library: "error" at the next update.
    bool mRefusedPending = false;
    bool mPreloadNone = false;
    bool mPlayOnInit = false;
    bool mResumeInForeground = false;
    MediaState mState{this};
    MediaHooks mHooks;
    AttributeStyleBlock mAttributeStyle;
};

} // namespace tovri
