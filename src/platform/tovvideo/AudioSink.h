#pragma once
// Where a playback's decoded sound goes: 16-bit interleaved PCM at the stream's own rate.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tovvideo {

class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Takes frames (samples × channels values); called on the thread that runs update.
    virtual void write(const int16_t* samples, size_t frames) = 0;
    // How far ahead of the clock sound is handed over, in milliseconds.
    virtual int leadMs() const { return 0; }
};

// The sink an output setting names ("null", "pulse", "wav:PATH"; see TovVideo.h) for a playback; never null (an
// output that cannot start gives the null sink).
std::unique_ptr<AudioSink> makeAudioSink(const std::string& output, int id, int rate, int channels);

} // namespace tovvideo
