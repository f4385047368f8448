/*
 * Turns an output setting into a sink that drops the sound, writes it to a WAV file or hands it to
 * PulseAudio. makeAudioSink picks the sink and falls back to the null one when a file, library or
 * server cannot be opened. The file sink writes on the calling thread; the PulseAudio sink only
 * queues there, and a detached thread empties the queue. Queue, mutex and stream live in a block
 * that both sides share, so either may end first.
 */
#include "AudioSink.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <pulse/simple.h>

extern "C" {
#include <libavutil/log.h>
}

namespace tovvideo {

namespace {

class NullSink final : public AudioSink {
public:
    void write(const int16_t*, size_t) override {}
};

// Appends the low bytes of v, least significant first, on any host: putLe(out, 0x1234, 2) adds
// 0x34, then 0x12.
void putLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// A RIFF/WAVE file of 16-bit PCM. The header's sizes are written again after every block, so the file is whole
// whenever it is read.
class WavSink final : public AudioSink {
public:
    WavSink(FILE* file, int rate, int channels) : mFile(file), mRate(rate), mChannels(channels) { writeHeader(); }
    ~WavSink() override { fclose(mFile); }

    void write(const int16_t* samples, size_t frames) override {
        // Two bytes per value: 480 stereo frames are 1920 bytes. The limit below stays 256 bytes
        // short of 4 GiB so that 36 + mDataBytes in the header still fits 32 bits.
        const size_t bytes = frames * size_t(mChannels) * 2;
        // A WAV file cannot say more than 4 GiB: past that the sound is dropped.
        if (bytes == 0 || mDataBytes + uint64_t(bytes) > 0xFFFFFF00ull)
            return;
        // writeHeader leaves the position just behind the 44-byte header; without this seek the
        // block would overwrite earlier sound.
        fseek(mFile, 0, SEEK_END);
        std::vector<uint8_t> le(bytes);
        for (size_t i = 0; i < frames * size_t(mChannels); ++i) {
            le[i * 2] = uint8_t(uint16_t(samples[i]) & 0xFF);
            le[i * 2 + 1] = uint8_t(uint16_t(samples[i]) >> 8);
        }
        fwrite(le.data(), 1, le.size(), mFile);
        mDataBytes += bytes;
        writeHeader();
    }

private:
    void writeHeader() {
        std::vector<uint8_t> h;
        h.insert(h.end(), {'R', 'I', 'F', 'F'});
        // Counts what follows this field, 36 header bytes and the samples: 1920 bytes of sound
        // give 1956.
        putLe(h, uint32_t(36 + mDataBytes), 4);
        h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        putLe(h, 16, 4);
        putLe(h, 1, 2); // PCM
        putLe(h, uint32_t(mChannels), 2);
        putLe(h, uint32_t(mRate), 4);
        putLe(h, uint32_t(mRate * mChannels * 2), 4);
        putLe(h, uint32_t(mChannels * 2), 2);
        putLe(h, 16, 2);
        h.insert(h.end(), {'d', 'a', 't', 'a'});
        putLe(h, uint32_t(mDataBytes), 4);
        fseek(mFile, 0, SEEK_SET);
        fwrite(h.data(), 1, h.size(), mFile);
        fflush(mFile);
    }

    FILE* mFile;
    int mRate;
    int mChannels;
    uint64_t mDataBytes = 0;
};

// PulseAudio's simple interface, opened at run time: hosts without it (or without a server) get the null output.
struct PulseApi {
    decltype(&pa_simple_new) newStream = nullptr;
    decltype(&pa_simple_write) write = nullptr;
    decltype(&pa_simple_drain) drain = nullptr;
    decltype(&pa_simple_free) free = nullptr;

    // Loads the library once, on first use, and keeps it loaded because the returned pointers lead
    // into it. Null means no PulseAudio.
    static const PulseApi* get() {
        static const PulseApi api = [] {
            PulseApi a;
            void* lib = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
            if (lib == nullptr)
                return a;
            a.newStream = reinterpret_cast<decltype(&pa_simple_new)>(dlsym(lib, "pa_simple_new"));
            a.write = reinterpret_cast<decltype(&pa_simple_write)>(dlsym(lib, "pa_simple_write"));
            a.drain = reinterpret_cast<decltype(&pa_simple_drain)>(dlsym(lib, "pa_simple_drain"));
            a.free = reinterpret_cast<decltype(&pa_simple_free)>(dlsym(lib, "pa_simple_free"));
            // All or nothing: the reset makes newStream null, the one field tested at the end.
            if (!a.newStream || !a.write || !a.drain || !a.free)
                a = PulseApi();
            return a;
        }();
        return api.newStream != nullptr ? &api : nullptr;
    }
};

// Writes block at the device's pace, so they happen on a thread of the sink's own; update only queues. Nobody
// waits for that thread: it finishes its write, frees the stream and ends on its own once the sink is gone.
class PulseSink final : public AudioSink {
public:
    // Held through a shared_ptr by the sink and by its thread. The mutex guards queue and quit;
    // the other fields are set before the thread starts and stay as they are.
    struct Shared {
        const PulseApi* api = nullptr;
        pa_simple* stream = nullptr;
        size_t maxQueued = 0;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<int16_t> queue;
        bool quit = false;
    };

    PulseSink(std::shared_ptr<Shared> shared, size_t channels) : mShared(std::move(shared)), mChannels(channels) {}
    // Sets quit under the mutex so that the thread cannot miss it between testing its condition
    // and falling asleep. Sound still queued is discarded.
    ~PulseSink() override {
        {
            std::lock_guard<std::mutex> lock(mShared->mutex);
            mShared->quit = true;
        }
        mShared->wake.notify_one();
    }

    // The writing thread; false (the caller frees the stream) when it cannot start.
    static bool startWriter(const std::shared_ptr<Shared>& shared) {
        try {
            std::thread([shared] {
                run(*shared);
                // Freed on the thread that writes, so no write can still be using the stream.
                shared->api->free(shared->stream);
            }).detach();
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    void write(const int16_t* samples, size_t frames) override {
        const size_t values = frames * mChannels;
        {
            std::lock_guard<std::mutex> lock(mShared->mutex);
            std::deque<int16_t>& queue = mShared->queue;
            // The values added and maxQueued are both multiples of the channel count, so the
            // trimming below removes whole frames and the channels keep their order.
            queue.insert(queue.end(), samples, samples + values);
            // More than two seconds behind: the device stalled; keep the newest sound.
            while (queue.size() > mShared->maxQueued)
                queue.pop_front();
        }
        mShared->wake.notify_one();
    }
    int leadMs() const override { return 150; }

private:
    // Takes the whole queue, then writes it with the mutex released, so a slow device does not
    // hold up the caller's write. quit is tested between blocks.
    static void run(Shared& s) {
        std::vector<int16_t> block;
        std::unique_lock<std::mutex> lock(s.mutex);
        while (true) {
            s.wake.wait(lock, [&s] { return s.quit || !s.queue.empty(); });
            if (s.quit)
                break;
            block.assign(s.queue.begin(), s.queue.end());
            s.queue.clear();
            lock.unlock();
            int error = 0;
            s.api->write(s.stream, block.data(), block.size() * sizeof(int16_t), &error);
            lock.lock();
        }
    }

    std::shared_ptr<Shared> mShared;
    size_t mChannels;
};

std::unique_ptr<AudioSink> makePulse(int rate, int channels) {
    const PulseApi* api = PulseApi::get();
    if (api == nullptr) {
        av_log(nullptr, AV_LOG_WARNING, "tovvideo: PulseAudio is not installed; sound is dropped\n");
        return nullptr;
    }
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = uint32_t(rate);
    spec.channels = uint8_t(channels);
    pa_buffer_attr attr;
    memset(&attr, 0xFF, sizeof attr);                 // (uint32_t)-1: the server's choice
    // In bytes: 48000 Hz stereo gives 48000 * 2 * 2 / 5 = 38400.
    attr.tlength = uint32_t(rate * channels * 2 / 5); // 200 ms
    int error = 0;
    pa_simple* stream =
        api->newStream(nullptr, "TovVideo", PA_STREAM_PLAYBACK, nullptr, "playback", &spec, nullptr, &attr, &error);
    if (stream == nullptr) {
        av_log(nullptr, AV_LOG_WARNING, "tovvideo: no PulseAudio server (%d); sound is dropped\n", error);
        return nullptr;
    }
    auto shared = std::make_shared<PulseSink::Shared>();
    shared->api = api;
    shared->stream = stream;
    // Counted in single values, not frames or bytes: 192000 for two seconds of 48000 Hz stereo.
    shared->maxQueued = size_t(rate) * size_t(channels) * 2;
    // The stream belongs to this function until the thread has started, and to the thread from
    // then on.
    if (!PulseSink::startWriter(shared)) {
        api->free(stream);
        return nullptr;
    }
    return std::make_unique<PulseSink>(shared, size_t(channels));
}

} // namespace

// An unknown setting, or "wav:" without a path, ends at the null sink without a warning.
std::unique_ptr<AudioSink> makeAudioSink(const std::string& output, int id, int rate, int channels) {
    if (output == "pulse") {
        if (auto sink = makePulse(rate, channels))
            return sink;
    } else if (output.rfind("wav:", 0) == 0 && output.size() > 4) {
        std::string path = output.substr(4);
        // With id 3, "wav:out%d.wav" opens "out3.wav", so that playbacks can have a file each; the
        // first %d alone is replaced.
        const size_t at = path.find("%d");
        if (at != std::string::npos)
            path.replace(at, 2, std::to_string(id));
        if (FILE* file = fopen(path.c_str(), "wb"))
            return std::make_unique<WavSink>(file, rate, channels);
        av_log(nullptr, AV_LOG_WARNING, "tovvideo: cannot write %s; sound is dropped\n", path.c_str());
    }
    return std::make_unique<NullSink>();
}

} // namespace tovvideo
