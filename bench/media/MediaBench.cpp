// One frame of a 1280 × 720 film per iteration: the media library (synchronous mode, one decoding thread, a clock
// moved one frame at a time) decodes it to RGBA and the frame callback uploads it into an image of the built-in
// renderer's CPU device; the peer runs `ffmpeg -threads 1 -i FILM -f null -` in a child process and reports its
// CPU time per frame. The film comes from run.sh (MEDIA_BENCH_FILM).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "TovVideo.h"
#include "platform/metal/mtvr.h"
#include "tvr/tvr.h"

extern char** environ;

namespace {

const char* film() {
    const char* f = getenv("MEDIA_BENCH_FILM");
    return f ? f : "/tmp/media-bench-720p.mp4";
}

struct Upload {
    TVRcontext* ctx = nullptr;
    int image = 0;
    int width = 0, height = 0;
    int64_t frames = 0;
};

Upload* gUpload = nullptr;
long long gNow = 0;

long long benchClock(void*) {
    return gNow;
}

void onFrame(int width, int height, unsigned char* pixels, int) {
    Upload& u = *gUpload;
    if (u.image == 0 || width != u.width || height != u.height) {
        if (u.image)
            tvrDeleteImage(u.ctx, u.image);
        u.image = tvrCreateImageRGBA(u.ctx, width, height, 0, pixels);
        u.width = width;
        u.height = height;
    } else {
        tvrUpdateImage(u.ctx, u.image, pixels);
    }
    ++u.frames;
}

void onMessage(int, int, int, const char*, int) {}

double processCpu() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void BM_LibraryDecodeUpload(benchmark::State& state) {
    std::vector<unsigned char> target(64 * 64 * 4);
    MTVRlayer layer{target.data(), 64, 64, 64 * 4};
    Upload upload;
    upload.ctx = tvrCreateMTL(&layer, 0, 1.0f);
    gUpload = &upload;
    const auto* lib = static_cast<const TovVideoFunctions*>(TovVideo_fw_class_getTwLibInfor());
    tovvideo_set_clock(&benchClock, nullptr);
    tovvideo_set_synchronous(1);
    lib->setLogLevel(6);
    lib->init(&onFrame, &onMessage, kTovVideoKindVideo);
    const int id = lib->open(film(), 1, 0);
    if (id < 0) {
        state.SkipWithError("cannot open the film (run.sh makes it)");
        return;
    }
    const long long frameMs = 1000 / 30;
    for (auto _ : state) {
        const double start = processCpu();
        const int64_t before = upload.frames;
        // Until the next frame has come (the first update also opens the film).
        while (upload.frames == before) {
            gNow += frameMs;
            lib->update(id);
        }
        // CPU time, as for the peer (the library decodes on this thread in synchronous mode).
        state.SetIterationTime(processCpu() - start);
    }
    state.counters["frames"] = double(upload.frames);
    lib->stop(id);
    lib->release();
    tovvideo_set_clock(nullptr, nullptr);
    tovvideo_set_synchronous(0);
    if (upload.image)
        tvrDeleteImage(upload.ctx, upload.image);
    tvrDeleteMTL(upload.ctx);
}
BENCHMARK(BM_LibraryDecodeUpload)->UseManualTime()->Unit(benchmark::kMillisecond);

// The CPU time (user + system) of one run of the ffmpeg program over the film, divided by its frame count.
void BM_FfmpegNull(benchmark::State& state) {
    const int frames = getenv("MEDIA_BENCH_FRAMES") ? atoi(getenv("MEDIA_BENCH_FRAMES")) : 120;
    for (auto _ : state) {
        rusage before{}, after{};
        getrusage(RUSAGE_CHILDREN, &before);
        std::vector<std::string> args = {"ffmpeg", "-v", "error", "-threads", "1", "-i", film(), "-f", "null", "-"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("the ffmpeg program is not installed");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        getrusage(RUSAGE_CHILDREN, &after);
        auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
        const double cpu =
            seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
        state.SetIterationTime(cpu / frames);
    }
}
BENCHMARK(BM_FfmpegNull)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
