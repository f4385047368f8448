/*
 * Plays a media source in two halves: one reads, decodes and converts into queues of RGBA pictures
 * and 16-bit sound, the other delivers what the clock says is due. start launches a detached
 * thread that repeats pump until it is told to quit; in synchronous mode update calls pump itself.
 * mMutex guards the queues, the phase and the seek request, and pump releases it during slow work.
 * A seek is a numbered request that the decoding half answers later. Looping keeps one growing
 * timeline by adding a base to the times of each pass.
 */
#include "Player.h"

#include "AudioSink.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <ctime>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace tovvideo {

namespace {

// Timestamps of hostile files may be anything: they are held to about ±35 years of milliseconds, so sums and
// differences of a few of them cannot overflow.
constexpr int64_t kMaxMs = int64_t(1) << 40;
// The video queue is full at 8 pictures or 256 MiB of pixels, whichever comes first; padding and
// pooled buffers are not counted.
constexpr int64_t kMaxVideoQueueBytes = int64_t(256) << 20;
constexpr size_t kMaxVideoQueue = 8;
// The wanted amounts start decoding again and the maximums stop it; wantsData weighs them against
// each other.
constexpr size_t kWantVideoQueue = 3;
constexpr int64_t kMaxAudioQueueMs = 2000;
constexpr int64_t kWantAudioQueueMs = 500;
// Packets read per update in synchronous mode.
constexpr int kSyncPumpRounds = 64;
// Padding after a converted picture: the scaler's vector code may write a little past the last row.
constexpr size_t kPixelPadding = 64;

int64_t clampMs(int64_t v) {
    return std::clamp<int64_t>(v, -kMaxMs, kMaxMs);
}

// A missing timestamp or an unusable time base gives AV_NOPTS_VALUE, which callers must test
// before calculating. With a time base of 1/90000, 45000 gives 500.
int64_t toMs(int64_t ts, AVRational tb) {
    if (ts == AV_NOPTS_VALUE || tb.num <= 0 || tb.den <= 0)
        return AV_NOPTS_VALUE;
    return clampMs(av_rescale_q_rnd(ts, tb, AVRational{1, 1000}, AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX)));
}

// FFmpeg polls this during blocking calls and gives up on 1, which is how abort reaches a read
// stuck on the network.
int interruptCallback(void* quit) {
    return static_cast<std::atomic<bool>*>(quit)->load(std::memory_order_relaxed) ? 1 : 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX escapes of a file URL's path; false for a broken escape or an escaped NUL.
bool percentDecode(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Both digits must be present: "a%4" is refused here.
        if (i + 2 >= in.size())
            return false;
        const int hi = hexValue(in[i + 1]);
        const int lo = hexValue(in[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return false;
        // "%20" gives 2 * 16 + 0 = 32, a space. The digits are skipped below, the percent sign by
        // the loop's own step.
        out += char(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Converts ASCII letters alone, so the result does not depend on the locale.
std::string lower(std::string s) {
    for (char& c : s)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// Null when the stream has no decoder or it does not open; openSource then goes on without that
// stream. The caller owns the context returned.
AVCodecContext* openDecoder(AVStream* stream, bool synchronous) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr)
        return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (ctx == nullptr)
        return nullptr;
    if (avcodec_parameters_to_context(ctx, stream->codecpar) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    ctx->pkt_timebase = stream->time_base;
    // A playback's own thread decodes; frame threads beside it would only add latency for small pictures.
    ctx->thread_count = synchronous ? 1 : 2;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

} // namespace

// Size of an RGBA picture without padding, or -1 when a side or the area is out of range. The
// product is taken in 64 bits; 640 x 480, if within the limits, gives 1228800.
int64_t frameBytes(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide)
        return -1;
    const int64_t pixels = int64_t(width) * int64_t(height);
    if (pixels > kMaxFramePixels)
        return -1;
    return pixels * 4;
}

// Accepts plain paths, file URLs of this host and http(s) URLs. The outputs are set just before
// returning true and stay untouched on false; protocols becomes the whitelist for openSource.
bool resolveUrl(const std::string& url, std::string& target, std::string& protocols, bool& isLocal) {
    if (url.empty() || url.find('\0') != std::string::npos)
        return false;
    // A scheme is letters, digits, '+', '-' and '.' after a first letter, before the first ':'.
    size_t colon = url.find(':');
    // "films/a:b.mp4" has a '/' before its colon and so is a path, while "c:x" has the scheme "c"
    // and is refused further down.
    bool hasScheme = colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(url[0]));
    for (size_t i = 1; hasScheme && i < colon; ++i) {
        const char c = url[i];
        hasScheme = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    }
    if (!hasScheme) {
        // A plain path; "file:" keeps FFmpeg from reading a part before a ':' as a protocol.
        target = "file:" + url;
        protocols = "file";
        isLocal = true;
        return true;
    }
    const std::string scheme = lower(url.substr(0, colon));
    if (scheme == "http" || scheme == "https") {
        target = url;
        // Nested openings (playlists, their segments and keys) stay on the network.
        protocols = "http,https,tcp,tls,crypto";
        isLocal = false;
        return true;
    }
    if (scheme != "file")
        return false;
    std::string rest = url.substr(colon + 1);
    if (rest.rfind("//", 0) == 0) {
        const size_t slash = rest.find('/', 2);
        const std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        if (!host.empty() && lower(host) != "localhost")
            return false;
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    // A query or fragment is not part of a file's name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    // Escapes are decoded after the cut at '?' or '#', so an escaped %3F or %23 stays part of the
    // name.
    std::string path;
    if (!percentDecode(rest, path) || path.empty() || path[0] != '/')
        return false;
    target = "file:" + path;
    protocols = "file";
    isLocal = true;
    return true;
}

namespace {

std::atomic<int> sLivePlayers{0};

} // namespace

Player::Player(int id, bool audioOnly, bool loop, const Settings& settings)
    : mId(id), mAudioOnly(audioOnly), mLoop(loop), mSettings(settings) {
    sLivePlayers.fetch_add(1);
}

Player::~Player() {
    abort();
    // The decoding thread, when there was one, has closed the source already: it held the player until then.
    closeSource();
    sLivePlayers.fetch_sub(1);
}

int Player::liveCount() {
    return sLivePlayers.load();
}

// A threaded player must already be owned by a shared_ptr, for shared_from_this. The source is not
// opened here: one that fails to open is reported by update as an error message, not by false.
bool Player::start(const std::string& url) {
    if (!resolveUrl(url, mTarget, mProtocols, mLocal))
        return false;
    // A local target begins with "file:", five characters that are cut off to get the path for
    // stat.
    if (mLocal) {
        // Only regular files: a device or a pipe could block the reader for ever.
        const std::string path = mTarget.substr(5);
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), R_OK) != 0)
            return false;
    }
    if (mSettings.synchronous)
        return true;
    // Nobody joins the thread: a read stuck on the network must not hold whoever stops the playback. The thread
    // keeps the player alive until it has closed the source.
    try {
        std::thread([self = shared_from_this()] {
            self->run();
            self->closeSource();
        }).detach();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// mQuit is set under the mutex so that run cannot test it and then sleep through the notification.
// Nothing is waited for: reads stop through interruptCallback, and the decoding loops test mQuit.
void Player::abort() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mQuit.store(true);
    }
    mWake.notify_all();
}

// Decoding side.

void Player::run() {
    // Held except while pump does slow work or the wait sleeps. pump returns after each step, so a
    // seek or an abort is noticed between two packets.
    std::unique_lock<std::mutex> lock(mMutex);
    while (!mQuit.load() && mPhase != Phase::Failed) {
        if (!pump(lock)) {
            mWake.wait(lock,
                       [this] { return mQuit.load() || mSeekRequest >= 0 || (mPhase == Phase::Ready && wantsData()); });
        }
    }
}

// Needs the mutex. Fullness wins over need: 8 queued pictures stop reading even with no sound
// queued, while 2 pictures keep it going beside 600 ms of sound.
bool Player::wantsData() const {
    if (mEof || mPhase != Phase::Ready)
        return false;
    const bool video = mVideoStream >= 0;
    const bool audio = mAudioStream >= 0;
    if (video && (mVideo.size() >= kMaxVideoQueue || mVideoQueuedBytes >= kMaxVideoQueueBytes))
        return false;
    if (audio && mAudioQueuedMs >= kMaxAudioQueueMs)
        return false;
    return (video && mVideo.size() < kWantVideoQueue) || (audio && mAudioQueuedMs < kWantAudioQueueMs);
}

// Does one step (open, seek or read a packet) and returns whether to call again at once. The lock
// is held on entry and on return but released in between, so shared state may have changed by
// then.
bool Player::pump(std::unique_lock<std::mutex>& lock) {
    if (mQuit.load() || mPhase == Phase::Failed)
        return false;
    if (mPhase == Phase::Opening) {
        lock.unlock();
        const bool ok = openSource();
        lock.lock();
        mPhase = ok ? Phase::Ready : Phase::Failed;
        return ok;
    }
    if (mSeekRequest >= 0) {
        // The request is taken before unlocking. A newer seek during doSeek sets it again and gets
        // its own round, and its higher generation keeps update from reporting this one as the
        // answer.
        const int64_t target = mSeekRequest;
        const uint64_t generation = mSeekGeneration;
        mSeekRequest = -1;
        lock.unlock();
        doSeek(target);
        lock.lock();
        mSeekDone = generation;
        mEof = false;
        return true;
    }
    if (!wantsData())
        return false;
    lock.unlock();
    if (!readOne())
        atEnd();
    lock.lock();
    return true;
}

// Runs without the mutex: the caller's side leaves the source's fields alone until pump publishes
// the new phase. After a failure, closeSource releases whatever was allocated.
bool Player::openSource() {
    mFormat = avformat_alloc_context();
    if (mFormat == nullptr) {
        mFailure = "out of memory";
        return false;
    }
    // Set before the opening so that abort can interrupt that as well.
    mFormat->interrupt_callback.callback = interruptCallback;
    mFormat->interrupt_callback.opaque = &mQuit;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", mProtocols.c_str(), 0);
    if (!mLocal)
        av_dict_set(&options, "rw_timeout", "15000000", 0); // 15 s without data ends a network read
    const int opened = avformat_open_input(&mFormat, mTarget.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        mFormat = nullptr; // freed by the failed open
        mFailure = "cannot open the source";
        return false;
    }
    if (avformat_find_stream_info(mFormat, nullptr) < 0) {
        mFailure = "cannot read the source's streams";
        return false;
    }
    if (!mAudioOnly) {
        // A negative index, which is also what FFmpeg returns when it finds nothing, means from
        // here on that the stream is not played.
        mVideoStream = av_find_best_stream(mFormat, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        // A cover picture is not a film.
        if (mVideoStream >= 0 && (mFormat->streams[mVideoStream]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            mVideoStream = -1;
    }
    // Naming the video stream as related makes FFmpeg prefer sound from the same programme.
    mAudioStream = av_find_best_stream(mFormat, AVMEDIA_TYPE_AUDIO, -1, mVideoStream, nullptr, 0);
    // A stream whose decoder does not open is given up and the other plays alone; losing both
    // fails the source.
    if (mVideoStream >= 0) {
        mVideoCodec = openDecoder(mFormat->streams[mVideoStream], mSettings.synchronous);
        if (mVideoCodec == nullptr)
            mVideoStream = -1;
    }
    if (mAudioStream >= 0) {
        mAudioCodec = openDecoder(mFormat->streams[mAudioStream], mSettings.synchronous);
        if (mAudioCodec == nullptr)
            mAudioStream = -1;
    }
    if (mVideoStream < 0 && mAudioStream < 0) {
        mFailure = mAudioOnly ? "no playable sound" : "no playable picture or sound";
        return false;
    }
    mFrame = av_frame_alloc();
    mPacket = av_packet_alloc();
    if (mFrame == nullptr || mPacket == nullptr) {
        mFailure = "out of memory";
        return false;
    }
    // In microseconds in FFmpeg, so 1400000 becomes 1400. It is taken off frame times later so
    // that playback begins at 0.
    mStartTime = mFormat->start_time != AV_NOPTS_VALUE ? clampMs(mFormat->start_time / 1000) : 0;
    if (mVideoStream >= 0) {
        // mFrameMs stands in for frames without a duration: 30000/1001 frames a second give
        // 1001000 / 30000, rounded to 33 ms.
        const AVRational rate = mFormat->streams[mVideoStream]->avg_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            mFrameMs = std::clamp<int64_t>(av_rescale(1000, rate.den, rate.num), 1, 1000);
    }
    // The longest of what the container and the streams played say.
    int64_t duration = mFormat->duration > 0 ? clampMs(mFormat->duration / 1000) : 0;
    for (int index : {mVideoStream, mAudioStream}) {
        if (index < 0)
            continue;
        // The stream's own start counts too: starting at 1900 and lasting 10000 in a container
        // that starts at 1400, it ends at 10500.
        const AVStream* st = mFormat->streams[index];
        const int64_t length = toMs(st->duration, st->time_base);
        const int64_t start = toMs(st->start_time, st->time_base);
        if (length != AV_NOPTS_VALUE && length > 0)
            duration = std::max(duration, clampMs((start != AV_NOPTS_VALUE ? start : 0) - mStartTime + length));
    }
    // The caller may ask for the duration while the source is still opening, hence the lock.
    std::lock_guard<std::mutex> lock(mMutex);
    mDurationMs = duration;
    return true;
}

// May run twice, on the decoding thread and again in the destructor, so each pointer has to be
// null afterwards.
void Player::closeSource() {
    swr_free(&mSwr);
    // Takes the pointer by value, unlike its neighbours, so mSws is cleared by hand.
    sws_freeContext(mSws);
    mSws = nullptr;
    av_frame_free(&mFrame);
    av_packet_free(&mPacket);
    avcodec_free_context(&mVideoCodec);
    avcodec_free_context(&mAudioCodec);
    if (mFormat != nullptr)
        avformat_close_input(&mFormat);
}

// False at the end of the source and on a read error alike; either way the decoders are drained
// and pump goes on to atEnd.
bool Player::readOne() {
    const int read = av_read_frame(mFormat, mPacket);
    // Nothing to read just now counts as progress, so pump is called again instead of taking this
    // for the end.
    if (read == AVERROR(EAGAIN))
        return true;
    if (read < 0) {
        drainDecoders();
        return false;
    }
    if (mPacket->stream_index == mVideoStream)
        decodeVideo(mPacket);
    else if (mPacket->stream_index == mAudioStream)
        decodeAudio(mPacket);
    // Needed for packets of streams that are not played as well, because the next read reuses
    // mPacket.
    av_packet_unref(mPacket);
    return true;
}

// A null packet brings out the frames a decoder still holds back. It then refuses input until
// flushed, and a loop or a seek will feed it again.
void Player::drainDecoders() {
    if (mVideoCodec != nullptr) {
        decodeVideo(nullptr);
        avcodec_flush_buffers(mVideoCodec);
    }
    if (mAudioCodec != nullptr) {
        decodeAudio(nullptr);
        avcodec_flush_buffers(mAudioCodec);
    }
}

// Feeds one packet, or null to drain, and takes out all frames that are ready. A rejected packet
// does not end the function, so frames finished earlier still come out. mFrame serves sound as
// well, as both are decoded in turn on one thread.
void Player::decodeVideo(AVPacket* packet) {
    if (avcodec_send_packet(mVideoCodec, packet) < 0 && packet == nullptr)
        return;
    while (!mQuit.load() && avcodec_receive_frame(mVideoCodec, mFrame) >= 0) {
        pushVideo(mFrame);
        av_frame_unref(mFrame);
    }
}

void Player::decodeAudio(AVPacket* packet) {
    if (avcodec_send_packet(mAudioCodec, packet) < 0 && packet == nullptr)
        return;
    while (!mQuit.load() && avcodec_receive_frame(mAudioCodec, mFrame) >= 0) {
        pushAudio(mFrame);
        av_frame_unref(mFrame);
    }
}

// Converts a frame to RGBA and queues it at its stream time less mStartTime plus mLoopBase. The
// mutex is taken for the pool and the queue alone, not for the conversion.
void Player::pushVideo(AVFrame* frame) {
    const int width = frame->width;
    const int height = frame->height;
    const int64_t bytes = frameBytes(width, height);
    if (bytes < 0)
        return;
    const AVRational tb = mFormat->streams[mVideoStream]->time_base;
    const int64_t ts = toMs(frame->best_effort_timestamp, tb);
    // A frame without a timestamp follows the one before: after 1000 with a duration of 40 it gets
    // 1040.
    const int64_t pts = ts == AV_NOPTS_VALUE ? mNextVideoPts : clampMs(ts - mStartTime);
    const int64_t given = toMs(frame->pkt_duration, tb);
    const int64_t duration = given != AV_NOPTS_VALUE && given > 0 ? std::min<int64_t>(given, 10000) : mFrameMs;
    mNextVideoPts = clampMs(pts + duration);
    // A seek lands on an earlier key frame, and what ends by the target is decoded but not queued.
    // For target 1000 and 40 ms frames, the one at 960 is dropped and the one at 980 kept, since
    // it still shows at 1000.
    if (mDiscardBefore >= 0 && pts + duration <= mDiscardBefore)
        return;
    // Gives back the same scaler while size and format stay, and frees it when they change, so
    // mSws must take the result even if it is null.
    mSws = sws_getCachedContext(mSws, width, height, AVPixelFormat(frame->format), width, height, AV_PIX_FMT_RGBA,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (mSws == nullptr)
        return;
    std::vector<uint8_t> pixels;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mPool.empty()) {
            pixels = std::move(mPool.back());
            mPool.pop_back();
        }
    }
    pixels.resize(size_t(bytes) + kPixelPadding);
    uint8_t* dst[4] = {pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {width * 4, 0, 0, 0};
    if (sws_scale(mSws, frame->data, frame->linesize, 0, height, dst, dstStride) != height)
        return;
    std::lock_guard<std::mutex> lock(mMutex);
    if (mSeekRequest >= 0)
        return; // decoded before a seek the caller asked for meanwhile
    mVideo.push_back(VideoFrame{clampMs(pts + mLoopBase), mLoopBase, width, height, std::move(pixels)});
    mVideoQueuedBytes += bytes;
    // The latest end of any queued picture or sound: the next pass of a loop begins there, and
    // update waits for it before reporting the end.
    mEndPts = std::max(mEndPts, clampMs(pts + duration + mLoopBase));
    mDecodedAny = true;
}

void Player::pushAudio(AVFrame* frame) {
    const int inChannels = frame->ch_layout.nb_channels;
    const int inRate = frame->sample_rate;
    const int samples = frame->nb_samples;
    if (inChannels <= 0 || inRate <= 0 || samples <= 0 || frame->format < 0)
        return;
    // Tested without the mutex because the decoding side alone writes it; the writes are locked
    // for update, which reads both values.
    if (mAudioRate == 0) {
        // The output keeps the first frame's rate and at most two channels; later frames are converted to it.
        std::lock_guard<std::mutex> lock(mMutex);
        mAudioRate = std::clamp(inRate, 8000, 192000);
        mAudioChannels = std::min(inChannels, 2);
    }
    const uint64_t mask = frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
    if (mSwr == nullptr || mSwrFormat != frame->format || mSwrRate != inRate || mSwrChannels != inChannels ||
        mSwrMask != mask) {
        swr_free(&mSwr);
        AVChannelLayout out;
        av_channel_layout_default(&out, mAudioChannels);
        if (swr_alloc_set_opts2(&mSwr, &out, AV_SAMPLE_FMT_S16, mAudioRate, &frame->ch_layout,
                                AVSampleFormat(frame->format), inRate, 0, nullptr) < 0 ||
            swr_init(mSwr) < 0) {
            swr_free(&mSwr);
            return;
        }
        mSwrFormat = frame->format;
        mSwrRate = inRate;
        mSwrChannels = inChannels;
        mSwrMask = mask;
    }
    // An upper bound that includes samples the resampler still holds; swr_convert tells the real
    // count. More than ten seconds from one frame is refused before memory is taken.
    const int room = swr_get_out_samples(mSwr, samples);
    if (room <= 0 || room > mAudioRate * 10)
        return;
    std::vector<int16_t> out(size_t(room) * size_t(mAudioChannels));
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
    const int got = swr_convert(mSwr, outPlanes, room, const_cast<const uint8_t**>(frame->extended_data), samples);
    if (got <= 0)
        return;
    out.resize(size_t(got) * size_t(mAudioChannels));
    const AVRational tb = mFormat->streams[mAudioStream]->time_base;
    const int64_t ts = toMs(frame->best_effort_timestamp, tb);
    const int64_t pts = ts == AV_NOPTS_VALUE ? mNextAudioPts : clampMs(ts - mStartTime);
    // Rounded down: 1024 samples at 48000 Hz give 21 ms. update computes the same figure from the
    // chunk's size to lower mAudioQueuedMs, so the two formulas must agree.
    const int64_t duration = int64_t(got) * 1000 / mAudioRate;
    mNextAudioPts = clampMs(pts + duration);
    if (mDiscardBefore >= 0 && pts + duration <= mDiscardBefore)
        return;
    std::lock_guard<std::mutex> lock(mMutex);
    if (mSeekRequest >= 0)
        return;
    mAudio.push_back(AudioChunk{clampMs(pts + mLoopBase), mLoopBase, std::move(out)});
    mAudioQueuedMs += duration;
    mEndPts = std::max(mEndPts, clampMs(pts + duration + mLoopBase));
    mDecodedAny = true;
}

// Moves to ms or earlier and empties decoders and resampler, so that nothing from the old place
// comes out; mDiscardBefore then drops what lies before the target.
void Player::doSeek(int64_t ms) {
    // Back to the container's own time in microseconds: 5000 with a start of 1400 gives 6400000.
    const int64_t ts = clampMs(ms + mStartTime) * 1000;
    if (avformat_seek_file(mFormat, -1, INT64_MIN, ts, ts, 0) < 0)
        av_seek_frame(mFormat, -1, ts, AVSEEK_FLAG_BACKWARD);
    if (mVideoCodec != nullptr)
        avcodec_flush_buffers(mVideoCodec);
    if (mAudioCodec != nullptr)
        avcodec_flush_buffers(mAudioCodec);
    swr_free(&mSwr);
    mDiscardBefore = ms;
    mNextVideoPts = ms;
    mNextAudioPts = ms;
    mLoopBase = 0;
}

// Begins the next pass of a loop or marks the end. A seek waiting at this moment overrides both
// and is served by the next pump.
void Player::atEnd() {
    bool again = mLoop && mDecodedAny && !mQuit.load();
    if (again) {
        int64_t end = 0;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // If the first pass ended at 10000, that becomes the base and the new pass's picture
            // at 40 is queued at 10040.
            end = mEndPts;
            again = mSeekRequest < 0;
        }
        if (again) {
            doSeek(0);
            // doSeek(0) has set this to 0, which would drop frames ending at or before 0; a new
            // pass keeps them.
            mDiscardBefore = -1;
            mLoopBase = end;
            // A pass that decodes nothing ends the loop instead of spinning.
            mDecodedAny = false;
            return;
        }
    }
    std::lock_guard<std::mutex> lock(mMutex);
    if (mSeekRequest < 0) {
        mEof = true;
        // A container may give no duration, or one short of its last frame: the decoded end tells.
        mDurationMs = std::max(mDurationMs, mEndPts - mLoopBase);
    }
}

// Caller side.

int64_t Player::now() const {
    if (mSettings.clock != nullptr)
        return mSettings.clock(mSettings.clockUser);
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Runs on through loops; currentMs takes the base off. It counts from a fixed point, mBasePts at
// mBaseNow: 2000, half a second later at rate 2, gives 3000. Changing the rate of a running clock
// therefore needs a new fixed point.
int64_t Player::position() const {
    if (!mStarted)
        return mStartPos;
    if (mPaused)
        return mPausedPos;
    const int64_t elapsed = clampMs(now() - mBaseNow);
    if (mRate == 1.0)
        return clampMs(mBasePts + elapsed);
    return clampMs(mBasePts + int64_t(double(elapsed) * mRate));
}

// False when the player has been aborted, perhaps by the callback itself; update must then stop at
// once.
bool Player::message(const Callbacks& callbacks, int code, const char* text) {
    if (callbacks.message != nullptr)
        callbacks.message(code, 0, 0, text, mId);
    return !mQuit.load();
}

void Player::recycle(std::vector<uint8_t>&& pixels) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mPool.size() < kMaxVideoQueue)
        mPool.push_back(std::move(pixels));
}

// Copies the shared state under the mutex, sends messages, then takes what is due and delivers it.
// Callbacks run with the mutex released, because seek, abort and durationMs lock it themselves.
void Player::update(const Callbacks& callbacks) {
    if (mQuit.load())
        return;
    Phase phase;
    bool haveData;
    bool seekDone;
    int rate;
    int channels;
    {
        std::unique_lock<std::mutex> lock(mMutex);
        if (mSettings.synchronous) {
            for (int i = 0; i < kSyncPumpRounds && pump(lock); ++i) {
            }
        }
        phase = mPhase;
        // The end counts as data, so a source that yields nothing still starts instead of waiting
        // for ever.
        haveData = !mVideo.empty() || !mAudio.empty() || mEof;
        // Compares with the newest seek: two seeks between updates are answered by one message,
        // after the second is done.
        seekDone = mSeekDone == mSeekGeneration && mSeekRequest < 0;
        rate = mAudioRate;
        channels = mAudioChannels;
    }
    if (phase == Phase::Failed) {
        if (!mErrorSent) {
            mErrorSent = true;
            message(callbacks, kTovVideoError, mFailure.c_str());
        }
        return;
    }
    if (phase != Phase::Ready)
        return;
    if (mSink == nullptr && rate > 0)
        mSink = makeAudioSink(mSettings.audioOutput, mId, rate, channels);
    if (!mStarted) {
        if (!haveData)
            return; // a slow source does not run the clock before its first frame
        mStarted = true;
        mBaseNow = now();
        mBasePts = mStartPos;
        mPausedPos = mStartPos;
        if (!message(callbacks, kTovVideoLoaded, nullptr))
            return;
        // A playback paused before its first data starts at its resume.
        if (!mPaused && !message(callbacks, kTovVideoPlaying, nullptr))
            return;
    }
    // Set by resume and sent from here, so a pause before the next update cancels the message.
    if (mPlayingPending && !mPaused) {
        mPlayingPending = false;
        if (!message(callbacks, kTovVideoPlaying, nullptr))
            return;
    }
    if (mSeekPending && seekDone) {
        mSeekPending = false;
        if (!message(callbacks, kTovVideoSeeked, nullptr))
            return;
    }

    const int64_t pos = position();
    VideoFrame due;
    bool haveFrame = false;
    std::vector<AudioChunk> sound;
    bool drained;
    int64_t end;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Of all pictures due, the last alone is shown: at position 100, those at 40 and 80 leave
        // 80. A pause is not tested, so that a seek while paused still shows its picture.
        while (!mVideo.empty() && mVideo.front().pts <= pos) {
            if (haveFrame && mPool.size() < kMaxVideoQueue)
                mPool.push_back(std::move(due.pixels));
            due = std::move(mVideo.front());
            mVideo.pop_front();
            // Must match what pushVideo added, which leaves out the padding.
            mVideoQueuedBytes -= int64_t(due.width) * due.height * 4;
            haveFrame = true;
        }
        const int lead = mSink != nullptr ? mSink->leadMs() : 0;
        while (!mPaused && !mAudio.empty() && mAudio.front().pts <= pos + lead) {
            const int64_t frames = channels > 0 ? int64_t(mAudio.front().samples.size()) / channels : 0;
            mAudioQueuedMs -= rate > 0 ? frames * 1000 / rate : 0;
            sound.push_back(std::move(mAudio.front()));
            mAudio.pop_front();
        }
        drained = mEof && mVideo.empty() && mAudio.empty();
        end = mEndPts;
    }
    // The decoding thread may be asleep on full queues, and room has just been made.
    if (haveFrame || !sound.empty())
        mWake.notify_all();

    for (AudioChunk& chunk : sound) {
        // Taken from what is delivered, not decoded, so currentMs returns to the start when the
        // new pass is heard or seen.
        mLastLoopBase = chunk.loopBase;
        if (mSink != nullptr && channels > 0)
            writeSound(chunk.samples, channels);
    }
    if (haveFrame) {
        mLastLoopBase = due.loopBase;
        if (callbacks.frame != nullptr)
            callbacks.frame(due.width, due.height, due.pixels.data(), mId);
        if (mQuit.load())
            return;
        recycle(std::move(due.pixels));
    }
    // Waits for the clock to pass the end, not just for empty queues, so the last picture keeps
    // its time. A seek clears mEnded.
    if (drained && !mEnded && pos >= end) {
        mEnded = true;
        message(callbacks, kTovVideoEnded, nullptr);
    }
}

void Player::pause() {
    mPlayingPending = false;
    if (mPaused)
        return;
    // Read before mPaused is set, since position would then return the old mPausedPos.
    mPausedPos = position();
    mPaused = true;
}

// Fixes the clock anew at the paused position, so time spent paused does not count.
void Player::resume() {
    if (!mPaused)
        return;
    mPaused = false;
    mBaseNow = now();
    mBasePts = mPausedPos;
    if (mStarted && !mEnded)
        mPlayingPending = true;
}

// The position changes at once while the decoding side follows later. Negative targets become 0,
// and those past a known duration are held to it.
void Player::seek(int ms) {
    int64_t target = std::max(0, ms);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mDurationMs > 0)
            target = std::min(target, mDurationMs);
        // Set under the same lock that empties the queues: a frame being converted meanwhile finds
        // the request and is not queued.
        mSeekRequest = target;
        ++mSeekGeneration;
        for (VideoFrame& frame : mVideo)
            if (mPool.size() < kMaxVideoQueue)
                mPool.push_back(std::move(frame.pixels));
        mVideo.clear();
        mAudio.clear();
        mVideoQueuedBytes = 0;
        mAudioQueuedMs = 0;
        mEndPts = target;
        mEof = false;
    }
    mWake.notify_all();
    mEnded = false;
    mStartPos = target;
    mBasePts = target;
    mBaseNow = now();
    mPausedPos = target;
    mLastLoopBase = 0;
    mSeekPending = true;
}

void Player::writeSound(const std::vector<int16_t>& samples, int channels) {
    const size_t frames = samples.size() / size_t(channels);
    if (frames == 0)
        return;
    if (mRate == 1.0) {
        if (mVolume >= 100) {
            mSink->write(samples.data(), frames);
            return;
        }
        mScaled.resize(samples.size());
        // Multiplied in 32 bits: 30000 at volume 50 passes through 1500000 to give 15000.
        for (size_t i = 0; i < samples.size(); ++i)
            mScaled[i] = int16_t(int32_t(samples[i]) * mVolume / 100);
        mSink->write(mScaled.data(), frames);
        return;
    }
    // Linear interpolation between input frames, a step of the rate per output frame; the phase carries over to the
    // next chunk so that the sound stays continuous.
    mScaled.clear();
    // Four frames at rate 1.5 from phase 0 are read at 0, 1.5 and 3; the loop stops at 4.5 and
    // leaves 0.5 for the next chunk.
    double at = mRatePhase;
    for (; at < double(frames); at += mRate) {
        const size_t i0 = size_t(at);
        // The last frame has no successor in this chunk and stands in for it.
        const size_t i1 = std::min(i0 + 1, frames - 1);
        const double f = at - double(i0);
        for (int c = 0; c < channels; ++c) {
            const double v = double(samples[i0 * size_t(channels) + size_t(c)]) * (1.0 - f) +
                             double(samples[i1 * size_t(channels) + size_t(c)]) * f;
            mScaled.push_back(int16_t(std::lround(v * double(mVolume) / 100.0)));
        }
    }
    mRatePhase = at - double(frames);
    // High rates can skip a whole chunk: phase 12 passes over 4 frames and leaves 8.
    if (!mScaled.empty())
        mSink->write(mScaled.data(), mScaled.size() / size_t(channels));
}

void Player::setRate(double rate) {
    // Written as a negated range so that NaN is refused too.
    if (!(rate >= 0.0625 && rate <= 16.0) || rate == mRate)
        return;
    if (mStarted && !mPaused) {
        // The position so far at the old speed; the new one from here.
        mBasePts = position();
        mBaseNow = now();
    }
    mRate = rate;
    mRatePhase = 0.0;
}

void Player::setVolume(int volume) {
    mVolume = std::clamp(volume, 0, 100);
}

int Player::durationMs() {
    std::lock_guard<std::mutex> lock(mMutex);
    return int(std::clamp<int64_t>(mDurationMs, 0, INT_MAX));
}

// Position within the current pass: 12500 on the timeline with a base of 10000 gives 2500. A known
// duration caps it, as the clock runs on after the end.
int Player::currentMs() {
    int64_t pos = position() - mLastLoopBase;
    const int64_t duration = durationMs();
    if (duration > 0)
        pos = std::min(pos, duration);
    return int(std::clamp<int64_t>(pos, 0, INT_MAX));
}

} // namespace tovvideo
