#include "AudioSink.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dlfcn.h>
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
        const size_t bytes = frames * size_t(mChannels) * 2;
        // A WAV file cannot say more than 4 GiB: past that the sound is dropped.
        if (bytes == 0 || mDataBytes + uint64_t(bytes) > 0xFFFFFF00ull)
            return;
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
            if (!a.newStream || !a.write || !a.drain || !a.free)
                a = PulseApi();
            return a;
        }();
        return api.newStream != nullptr ? &api : nullptr;
    }
};

// Writes block at the device's pace, so they happen on a thread of the sink's own; update only queues.
class PulseSink final : public AudioSink {
public:
    PulseSink(const PulseApi* api, pa_simple* stream, int rate, int channels)
        : mApi(api), mStream(stream), mChannels(size_t(channels)), mMaxQueued(size_t(rate) * size_t(channels) * 2) {
        mThread = std::thread([this] { run(); });
    }
    ~PulseSink() override {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mQuit = true;
        }
        mWake.notify_one();
        mThread.join();
        mApi->free(mStream);
    }

    void write(const int16_t* samples, size_t frames) override {
        const size_t values = frames * mChannels;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mQueue.insert(mQueue.end(), samples, samples + values);
            // More than two seconds behind: the device stalled; keep the newest sound.
            while (mQueue.size() > mMaxQueued)
                mQueue.pop_front();
        }
        mWake.notify_one();
    }
    int leadMs() const override { return 150; }

private:
    void run() {
        std::vector<int16_t> block;
        std::unique_lock<std::mutex> lock(mMutex);
        while (true) {
            mWake.wait(lock, [this] { return mQuit || !mQueue.empty(); });
            if (mQuit)
                break;
            block.assign(mQueue.begin(), mQueue.end());
            mQueue.clear();
            lock.unlock();
            int error = 0;
            mApi->write(mStream, block.data(), block.size() * sizeof(int16_t), &error);
            lock.lock();
        }
    }

    const PulseApi* mApi;
    pa_simple* mStream;
    size_t mChannels;
    size_t mMaxQueued;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<int16_t> mQueue;
    bool mQuit = false;
    std::thread mThread;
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
    attr.tlength = uint32_t(rate * channels * 2 / 5); // 200 ms
    int error = 0;
    pa_simple* stream =
        api->newStream(nullptr, "TovVideo", PA_STREAM_PLAYBACK, nullptr, "playback", &spec, nullptr, &attr, &error);
    if (stream == nullptr) {
        av_log(nullptr, AV_LOG_WARNING, "tovvideo: no PulseAudio server (%d); sound is dropped\n", error);
        return nullptr;
    }
    return std::make_unique<PulseSink>(api, stream, rate, channels);
}

} // namespace

std::unique_ptr<AudioSink> makeAudioSink(const std::string& output, int id, int rate, int channels) {
    if (output == "pulse") {
        if (auto sink = makePulse(rate, channels))
            return sink;
    } else if (output.rfind("wav:", 0) == 0 && output.size() > 4) {
        std::string path = output.substr(4);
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
