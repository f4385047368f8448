#pragma once
// One input through the media library's open and update path, in synchronous mode on a clock the harness moves:
// the first byte picks audio only, looping, a seek, a pause, a pause from the start and a rate; the rest is the file.
// Answers the number of frames delivered times 16 plus the number of messages other than "loaded", which the replay
// test compares with answers.txt.

#include "TovVideo.h"

extern "C" {
#include <libavutil/log.h>
}

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tovvideofuzz {

struct Counts {
    size_t frames = 0;
    size_t messages = 0;
};

inline Counts gCounts;
inline long long gNow = 0;

inline long long clock(void*) {
    return gNow;
}

inline void onFrame(int width, int height, unsigned char* pixels, int) {
    // Every byte the frame claims must be there.
    volatile unsigned char first = pixels[0];
    volatile unsigned char last = pixels[size_t(width) * size_t(height) * 4 - 1];
    (void)first;
    (void)last;
    ++gCounts.frames;
}

inline void onMessage(int code, int, int, const char*, int) {
    // "loaded" comes with the first "playing" of each playback and would only double the count.
    if (code != kTovVideoLoaded)
        ++gCounts.messages;
}

inline size_t fuzzOne(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20))
        return 0;
    const auto* table = static_cast<const TovVideoFunctions*>(TovVideo_fw_class_getTwLibInfor());
    tovvideo_set_clock(clock, nullptr);
    tovvideo_set_synchronous(1);
    tovvideo_set_audio_output("null");
    table->setLogLevel(6);
    av_log_set_level(AV_LOG_QUIET); // hostile files make many
    table->init(onFrame, onMessage, kTovVideoKindVideo);
    table->init(nullptr, onMessage, kTovVideoKindAudio);
    gCounts = Counts();
    gNow = 0;

    // The file lives in memory; the library opens it by its path like any local file.
    const int fd = memfd_create("tovvideo-fuzz", MFD_CLOEXEC);
    if (fd >= 0 && write(fd, data + 1, size - 1) == ssize_t(size - 1)) {
        const uint8_t flags = data[0];
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        const int id = table->open(path.c_str(), (flags >> 1) & 1, flags & 1);
        if (id >= 0) {
            // Paused before its first data, as the elements open a source.
            if (flags & 0x20)
                table->pause(id);
            for (int step = 0; step < 48; ++step) {
                gNow += 40;
                if (step == 4 && (flags & 0x20))
                    table->resume(id);
                if (step == 8 && (flags & 0x40))
                    table->setRate((flags & 0x80) ? 0.5 : 2.0, id);
                if (step == 16 && (flags & 0x04))
                    table->seek(int(flags) * 8, id);
                if (step == 20 && (flags & 0x08))
                    table->pause(id);
                if (step == 24 && (flags & 0x08))
                    table->resume(id);
                if (step == 28 && (flags & 0x10))
                    table->setVolume(0, id);
                table->update(id);
                (void)table->currentTime(id);
            }
            (void)table->duration(id);
            table->stop(id);
        }
    }
    if (fd >= 0)
        close(fd);
    table->release();
    table->release();
    tovvideo_set_clock(nullptr, nullptr);
    tovvideo_set_synchronous(0);
    return gCounts.frames * 16 + gCounts.messages;
}

} // namespace tovvideofuzz
