// Font manager start-up over the installed fonts: a cold scan (no cache file) against a warm start from the
// cache file, each measured until the default face's bytes are in memory.
#include "tvr/FontMgr.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace tovri;

namespace {

std::filesystem::path writable() {
    static const std::filesystem::path root = std::filesystem::temp_directory_path() / "tw_font_bench";
    return root;
}

void setUp() {
    std::filesystem::create_directories(writable() / ".cache");
    FontMgr::setWriteablePath(stringT(writable().c_str()));
    FontMgr::setSystemFontParam(true, false);
}

// Starts the manager and loads the default face; false when there is none.
bool startToFirstFace() {
    FontMgr::init();
    ObjectPtr<FontInfo> face = FontMgr::getDefaultFont();
    return face && face->loadData();
}

void BM_ColdScan(benchmark::State& state) {
    setUp();
    for (auto _ : state) {
        state.PauseTiming();
        FontMgr::unInit();
        std::filesystem::remove(writable() / ".cache" / "fontFaces");
        fontmgr::forgetKnownFontFiles();
        fontmgr::resetStats();
        state.ResumeTiming();
        if (!startToFirstFace())
            state.SkipWithError("no font installed");
    }
    state.counters["files_read"] = fontmgr::getStats().fontFilesLoaded;
    state.counters["faces"] = double(fontmgr::registeredKeys().size());
}

void BM_WarmStart(benchmark::State& state) {
    setUp();
    FontMgr::unInit();
    fontmgr::forgetKnownFontFiles();
    std::filesystem::remove(writable() / ".cache" / "fontFaces");
    startToFirstFace(); // writes the cache file
    for (auto _ : state) {
        state.PauseTiming();
        FontMgr::unInit();
        fontmgr::resetStats();
        state.ResumeTiming();
        if (!startToFirstFace())
            state.SkipWithError("no font installed");
    }
    state.counters["files_read"] = fontmgr::getStats().fontFilesLoaded;
    state.counters["faces"] = double(fontmgr::registeredKeys().size());
}

} // namespace

BENCHMARK(BM_ColdScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmStart)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    ObjectPtr<FontInfo> face = FontMgr::getDefaultFont();
    std::printf("default face: %s\n", face ? face->key().c_str() : "(none)");
    FontMgr::unInit();
    return 0;
}
