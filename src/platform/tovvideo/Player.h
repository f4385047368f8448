#pragma once
// One playback: a source opened and decoded by FFmpeg's libraries (on a thread of its own, or inside update in
// synchronous mode), and the clock that hands its frames and sound out on the thread that calls update.

#include "TovVideo.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;

namespace tovvideo {

class AudioSink;

struct Callbacks {
    TovVideoFrameFn frame = nullptr;
    TovVideoMessageFn message = nullptr;
};

struct Settings {
    std::string audioOutput = "null";
    TovVideoClockFn clock = nullptr;
    void* clockUser = nullptr;
    bool synchronous = false;
};

// Sizes a decoded picture may have; larger ones are skipped (their buffers could not be afforded).
constexpr int kMaxFrameSide = 16384;
constexpr int64_t kMaxFramePixels = int64_t(7680) * 4320 + 1;

// Bytes of a width × height RGBA frame, or -1 when the size is not positive, too large or overflows.
int64_t frameBytes(int width, int height);

// The URL as FFmpeg should open it and the protocols it may use then; false for a URL this library does not play
// (a scheme other than file, http and https, a file:// URL naming another host, an empty text).
bool resolveUrl(const std::string& url, std::string& target, std::string& protocols, bool& isLocal);

// Shared: the decoding thread holds the player too, so a stopped player winds down and is freed on that thread
// while its caller goes on.
class Player : public std::enable_shared_from_this<Player> {
public:
    Player(int id, bool audioOnly, bool loop, const Settings& settings);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Checks the URL (a local file must exist) and starts opening it; false when it cannot be played at all. The
    // player must be owned by a shared pointer.
    bool start(const std::string& url);
    // Delivers the frame and the sound that are due and the messages; the caller keeps the player alive.
    void update(const Callbacks& callbacks);
    void pause();
    void resume();
    void seek(int ms);
    void setVolume(int volume);
    // The clock's speed (held to 0.0625 to 16; anything else, NaN included, is ignored).
    void setRate(double rate);
    int durationMs();
    int currentMs();
    // Stops decoding for good without waiting for it: the decoding thread ends its read and closes the source on
    // its own. Update does nothing afterwards. Safe inside a callback of this player.
    void abort();
    // Players not yet freed, those winding down after a stop included.
    static int liveCount();

private:
    struct VideoFrame {
        int64_t pts = 0; // milliseconds, with the loop base added
        int64_t loopBase = 0;
        int width = 0;
        int height = 0;
        std::vector<uint8_t> pixels;
    };
    struct AudioChunk {
        int64_t pts = 0;
        int64_t loopBase = 0;
        std::vector<int16_t> samples; // interleaved
    };
    enum class Phase { Opening, Ready, Failed };

    // Decoding side (the decoding thread, or update in synchronous mode).
    void run();
    bool openSource();
    void closeSource();
    // Reads and decodes one packet into the queues; false at the end of the source.
    bool readOne();
    void drainDecoders();
    void decodeVideo(AVPacket* packet);
    void decodeAudio(AVPacket* packet);
    void pushVideo(AVFrame* frame);
    void pushAudio(AVFrame* frame);
    void doSeek(int64_t ms);
    void atEnd();
    // Whether the queues want more; called with the lock held.
    bool wantsData() const;
    // One round of decoding work; false when there is nothing to do until something changes.
    bool pump(std::unique_lock<std::mutex>& lock);

    // Caller side.
    int64_t now() const;
    int64_t position() const;
    bool message(const Callbacks& callbacks, int code, const char* text);
    // Hands a chunk to the sink at the volume, resampled for the rate (so its pitch follows the speed).
    void writeSound(const std::vector<int16_t>& samples, int channels);
    void recycle(std::vector<uint8_t>&& pixels);

    const int mId;
    const bool mAudioOnly;
    const bool mLoop;
    const Settings mSettings;
    std::string mTarget;
    std::string mProtocols;
    bool mLocal = false;

    // Shared between the two sides, under mMutex.
    std::mutex mMutex;
    std::condition_variable mWake;
    Phase mPhase = Phase::Opening;
    std::string mFailure;
    std::deque<VideoFrame> mVideo;
    std::deque<AudioChunk> mAudio;
    int64_t mAudioQueuedMs = 0;
    int64_t mVideoQueuedBytes = 0;
    std::vector<std::vector<uint8_t>> mPool;
    bool mEof = false;
    int64_t mEndPts = 0; // end of the last frame or sound decoded, in clock milliseconds
    int64_t mDurationMs = 0;
    int64_t mSeekRequest = -1;
    uint64_t mSeekGeneration = 0;
    uint64_t mSeekDone = 0;
    int mAudioRate = 0;
    int mAudioChannels = 0;
    std::atomic<bool> mQuit{false};

    // Decoding side only.
    AVFormatContext* mFormat = nullptr;
    AVCodecContext* mVideoCodec = nullptr;
    AVCodecContext* mAudioCodec = nullptr;
    AVFrame* mFrame = nullptr;
    AVPacket* mPacket = nullptr;
    SwsContext* mSws = nullptr;
    SwrContext* mSwr = nullptr;
    int mSwrFormat = -1;
    int mSwrRate = 0;
    int mSwrChannels = 0;
    uint64_t mSwrMask = 0;
    int mVideoStream = -1;
    int mAudioStream = -1;
    int64_t mStartTime = 0;      // the source's first timestamp, in milliseconds
    int64_t mLoopBase = 0;       // added to the timestamps of the current pass through a looping source
    int64_t mDiscardBefore = -1; // after a seek, frames ending before the target are dropped
    int64_t mNextVideoPts = 0;
    int64_t mNextAudioPts = 0;
    int64_t mFrameMs = 40;
    bool mDecodedAny = false;

    // Caller side only.
    bool mStarted = false;
    bool mPaused = false;
    bool mEnded = false;
    bool mErrorSent = false;
    bool mPlayingPending = false;
    bool mSeekPending = false;
    int64_t mStartPos = 0;
    int64_t mBaseNow = 0;
    int64_t mBasePts = 0;
    int64_t mPausedPos = 0;
    int64_t mLastLoopBase = 0;
    int mVolume = 100;
    double mRate = 1.0;
    // Where the next sound chunk is read from, in input frames, when the rate is not 1.
    double mRatePhase = 0.0;
    std::unique_ptr<AudioSink> mSink;
    std::vector<int16_t> mScaled;
};

} // namespace tovvideo
