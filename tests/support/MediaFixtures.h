#pragma once
// Media files made at test time with FFmpeg's libraries: a few frames of known solid colours, a short tone.
// Link tw_dep_ffmpeg.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace mediafixtures {

struct Rgb {
    uint8_t r, g, b;
};

namespace detail {

// Encodes frames into an open output; false when anything fails.
inline bool encode(AVFormatContext* out, AVStream* stream, AVCodecContext* codec, AVFrame* frame) {
    if (avcodec_send_frame(codec, frame) < 0)
        return false;
    AVPacket* packet = av_packet_alloc();
    bool ok = true;
    while (true) {
        const int r = avcodec_receive_packet(codec, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0) {
            ok = false;
            break;
        }
        // A film's frames last one tick of its time base each (containers cut a last frame without a duration).
        if (packet->duration == 0 && codec->codec_type == AVMEDIA_TYPE_VIDEO)
            packet->duration = 1;
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(out, packet) < 0)
            ok = false;
    }
    av_packet_free(&packet);
    return ok;
}

struct Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    ~Output() {
        avcodec_free_context(&codec);
        if (format != nullptr) {
            if (format->pb != nullptr)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
    // The container from the path's extension; the encoder by name.
    bool open(const std::string& path, const char* encoder) {
        if (avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str()) < 0)
            return false;
        const AVCodec* found = avcodec_find_encoder_by_name(encoder);
        if (found == nullptr)
            return false;
        stream = avformat_new_stream(format, nullptr);
        codec = avcodec_alloc_context3(found);
        return stream != nullptr && codec != nullptr;
    }
    bool start(const std::string& path) {
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(codec, codec->codec, nullptr) < 0 ||
            avcodec_parameters_from_context(stream->codecpar, codec) < 0)
            return false;
        stream->time_base = codec->time_base;
        return avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
               avformat_write_header(format, nullptr) >= 0;
    }
    bool finish() { return encode(format, stream, codec, nullptr) && av_write_trailer(format) >= 0; }
};

} // namespace detail

// A film of one solid colour a frame, at fps frames a second. Encoders: "ffv1" and "rawvideo" are lossless (the
// decoded pixels are the colours exactly); "mpeg4" is lossy. The container comes from the path (.nut, .mkv, .mp4,
// .avi).
inline bool writeVideo(const std::string& path, const char* encoder, int width, int height, int fps,
                       const std::vector<Rgb>& colours) {
    detail::Output out;
    if (!out.open(path, encoder))
        return false;
    const std::string name = encoder;
    const AVPixelFormat format = name == "ffv1"       ? AV_PIX_FMT_BGR0
                                 : name == "rawvideo" ? AV_PIX_FMT_RGB24
                                                      : AV_PIX_FMT_YUV420P;
    out.codec->width = width;
    out.codec->height = height;
    out.codec->pix_fmt = format;
    out.codec->time_base = AVRational{1, fps};
    out.codec->framerate = AVRational{fps, 1};
    out.codec->gop_size = 1;
    out.codec->bit_rate = 4000000;
    if (!out.start(path))
        return false;
    AVFrame* rgb = av_frame_alloc();
    AVFrame* frame = av_frame_alloc();
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = frame->width = width;
    rgb->height = frame->height = height;
    frame->format = format;
    bool ok = av_frame_get_buffer(rgb, 0) >= 0 && av_frame_get_buffer(frame, 0) >= 0;
    SwsContext* sws =
        sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, format, SWS_POINT, nullptr, nullptr, nullptr);
    for (size_t i = 0; ok && i < colours.size(); ++i) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = rgb->data[0] + y * rgb->linesize[0] + x * 3;
                p[0] = colours[i].r;
                p[1] = colours[i].g;
                p[2] = colours[i].b;
            }
        ok = av_frame_make_writable(frame) >= 0;
        sws_scale(sws, rgb->data, rgb->linesize, 0, height, frame->data, frame->linesize);
        frame->pts = int64_t(i);
        ok = ok && detail::encode(out.format, out.stream, out.codec, frame);
    }
    sws_freeContext(sws);
    av_frame_free(&rgb);
    av_frame_free(&frame);
    return ok && out.finish();
}

// A sine tone of 16-bit samples (amplitude 0 to 1) in a WAV file, or silence at amplitude 0.
inline bool writeTone(const std::string& path, int rate, int channels, int ms, double hz, double amplitude) {
    detail::Output out;
    if (!out.open(path, "pcm_s16le"))
        return false;
    out.codec->sample_fmt = AV_SAMPLE_FMT_S16;
    out.codec->sample_rate = rate;
    av_channel_layout_default(&out.codec->ch_layout, channels);
    out.codec->time_base = AVRational{1, rate};
    if (!out.start(path))
        return false;
    const int total = int(int64_t(rate) * ms / 1000);
    const int block = 1024;
    AVFrame* frame = av_frame_alloc();
    bool ok = true;
    for (int at = 0; ok && at < total; at += block) {
        const int n = std::min(block, total - at);
        av_frame_unref(frame);
        frame->format = AV_SAMPLE_FMT_S16;
        frame->sample_rate = rate;
        frame->nb_samples = n;
        av_channel_layout_default(&frame->ch_layout, channels);
        ok = av_frame_get_buffer(frame, 0) >= 0;
        int16_t* s = reinterpret_cast<int16_t*>(frame->data[0]);
        for (int i = 0; ok && i < n; ++i) {
            const double v = amplitude * std::sin(2.0 * M_PI * hz * double(at + i) / double(rate));
            for (int c = 0; c < channels; ++c)
                s[i * channels + c] = int16_t(std::lround(v * 32767.0));
        }
        frame->pts = at;
        ok = ok && detail::encode(out.format, out.stream, out.codec, frame);
    }
    av_frame_free(&frame);
    return ok && out.finish();
}

// The 16-bit samples of a WAV file written by the media library's WAV output (44-byte header); empty when the
// file cannot be read.
inline std::vector<int16_t> readWavSamples(const std::string& path) {
    std::vector<int16_t> samples;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return samples;
    uint8_t header[44];
    if (fread(header, 1, 44, f) == 44) {
        uint8_t two[2];
        while (fread(two, 1, 2, f) == 2)
            samples.push_back(int16_t(uint16_t(two[0]) | uint16_t(two[1]) << 8));
    }
    fclose(f);
    return samples;
}

} // namespace mediafixtures
