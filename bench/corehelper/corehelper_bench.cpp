// Throughput of the engine's MD5 and base64 beside OpenSSL's MD5 and coreutils' base64 on one 64 MiB buffer
// (the engine's base64 both on the whole buffer in memory and streamed through files as coreutils does), and URL
// parse and resolve rates. Build and run: bench/corehelper/run.sh
#include "common/private/Base64.h"
#include "core/helper/MD5.h"
#include "core/helper/Uri.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Times MD5, base64 and URL handling with Google Benchmark, feeding the engine and its peers the
// same input. The 64 MiB of bytes and their base64 text are each built once, on first use, and
// kept until the process ends. The process and stream runs first write that data to a temporary
// file, loop over it, then remove it. The URL runs work on a short list held in memory and report
// items per second instead of bytes.
constexpr size_t kBufferSize = 64u << 20;

const std::string& buffer() {
    static const std::string data = [] {
        std::string d(kBufferSize, 0);
        // The fixed seed gives the same bytes in every run, so figures from separate processes can
        // be compared.
        std::mt19937_64 rng(1);
        // The bound stops before a partial word. 64 MiB is a multiple of 8, so all 67,108,864
        // bytes are filled; with another size, up to 7 bytes at the end would stay zero.
        for (size_t i = 0; i + 8 <= d.size(); i += 8) {
            const uint64_t v = rng();
            memcpy(&d[i], &v, 8);
        }
        return d;
    }();
    return data;
}

// The engine's own encoder makes this text, and both the engine's decoder and coreutils read it,
// so a change to the encoder's output also changes the input of the decode runs.
const std::string& encoded() {
    static const std::string text = [] {
        stringT e = bxutil::base64Encode(buffer().data(), buffer().size());
        return std::string(e.c_str(), e.size());
    }();
    return text;
}

// The buffer (or its base64 text) in a file for the coreutils runs.
std::string fileOf(const std::string& bytes, const char* name) {
    // The process id keeps parallel runs from overwriting each other's file, and the name keeps
    // the raw bytes apart from the base64 text.
    std::string path = "/tmp/tw_bench_" + std::to_string(getpid()) + "_" + name;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}

void BM_Md5Engine(benchmark::State& state) {
    const std::string& data = buffer();
    for (auto _ : state) {
        stringT out;
        // The length goes in as an int: 67,108,864 fits, but a buffer of 2 GiB or more would not.
        MD5::sumBuffer(reinterpret_cast<const unsigned char*>(data.data()), int(data.size()), out, true);
        benchmark::DoNotOptimize(out.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_Md5OpenSsl(benchmark::State& state) {
    const std::string& data = buffer();
    for (auto _ : state) {
        unsigned char digest[16];
        unsigned len = 0;
        EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer().size()));
}

void BM_Base64EncodeEngine(benchmark::State& state) {
    const std::string& data = buffer();
    for (auto _ : state) {
        stringT out = bxutil::base64Encode(data.data(), data.size());
        benchmark::DoNotOptimize(out.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_Base64DecodeEngine(benchmark::State& state) {
    const std::string& text = encoded();
    for (auto _ : state) {
        stringT out = bxutil::base64Decode(text.data(), text.size());
        benchmark::DoNotOptimize(out.c_str());
    }
    // Counts the 64 MiB that come out, not the longer text that goes in, so decode and encode
    // rates are on the same scale.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer().size()));
}

// coreutils' base64 as a process over the same bytes (start-up included; small beside 64 MiB).
void BM_Base64EncodeCoreutils(benchmark::State& state) {
    const std::string path = fileOf(buffer(), "raw");
    // Without -w0 coreutils breaks its output into lines of 76 characters, which would add work to
    // the run.
    const std::string cmd = "base64 -w0 " + path + " > /dev/null";
    for (auto _ : state) {
        benchmark::DoNotOptimize(system(cmd.c_str()));
    }
    unlink(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer().size()));
}

void BM_Base64DecodeCoreutils(benchmark::State& state) {
    const std::string path = fileOf(encoded(), "b64");
    const std::string cmd = "base64 -d " + path + " > /dev/null";
    for (auto _ : state) {
        benchmark::DoNotOptimize(system(cmd.c_str()));
    }
    unlink(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer().size()));
}

// Like for like with the coreutils process: the same file read in blocks (30 KiB of bytes, 40 KiB of text), each
// block's result written to /dev/null; wall time, as for the process (whose start-up, a few ms, it does not pay).
constexpr size_t kEncodeBlock = 1024 * 3 * 10;
// Base64 turns 3 bytes into 4 characters, so blocks must be multiples of 3 and 4 to be coded
// independently. 30,720 bytes give 40,960 characters with no padding; only the last, shorter block
// of the file can need it.
constexpr size_t kDecodeBlock = 1024 * 4 * 10;

template <typename Code> void streamFile(const std::string& path, size_t block, Code code) {
    FILE* in = fopen(path.c_str(), "rb");
    FILE* out = fopen("/dev/null", "wb");
    std::vector<char> buf(block);
    size_t n;
    // The last block may be shorter than the buffer, so n and not block is passed on; a count of 0
    // ends the loop.
    while ((n = fread(buf.data(), 1, block, in)) > 0) {
        stringT r = code(buf.data(), n);
        fwrite(r.c_str(), 1, r.size(), out);
    }
    fclose(out);
    fclose(in);
}

void BM_Base64EncodeEngineStream(benchmark::State& state) {
    const std::string path = fileOf(buffer(), "raw");
    for (auto _ : state) {
        streamFile(path, kEncodeBlock, [](const char* p, size_t n) { return bxutil::base64Encode(p, n); });
    }
    unlink(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer().size()));
}

void BM_Base64DecodeEngineStream(benchmark::State& state) {
    const std::string path = fileOf(encoded(), "b64");
    for (auto _ : state) {
        streamFile(path, kDecodeBlock, [](const char* p, size_t n) { return bxutil::base64Decode(p, n); });
    }
    unlink(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer().size()));
}

const char* const kUrls[] = {
    "http://user:pw@host.example:8080/a/b/c/page.html?x=1&y=2#frag",
    "https://cdn.example/assets/img/logo.png",
    "file:///C:/dir/sub/p.tfbs",
    "apk://pkg/pages/index.tfbs?v=2#n",
    "jar:file:///a.apk!/assets/p/q.tfbs",
    "pages/main/p.tfbs",
};

void BM_UriParse(benchmark::State& state) {
    std::vector<stringT> texts;
    for (const char* u : kUrls) {
        texts.emplace_back(u);
    }
    for (auto _ : state) {
        for (const auto& t : texts) {
            tovri::Uri uri(t);
            benchmark::DoNotOptimize(uri.getPath().c_str());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}

void BM_UriResolve(benchmark::State& state) {
    // The bases are parsed before the loop, so only resolveLink and the string it returns are
    // timed.
    std::vector<tovri::Uri> bases;
    for (const char* u : kUrls) {
        bases.emplace_back(u);
    }
    const stringT links[] = {stringT("../../img/x.png"), stringT("./style.css"), stringT("/root.js"), stringT("#top")};
    for (auto _ : state) {
        for (const auto& b : bases) {
            for (const auto& l : links) {
                stringT r = b.resolveLink(l);
                benchmark::DoNotOptimize(r.c_str());
            }
        }
    }
    // The 4 is the length of links and must change with it: 6 bases by 4 links make 24 items per
    // iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(bases.size() * 4));
}

} // namespace

BENCHMARK(BM_Md5Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64EncodeEngine)->Unit(benchmark::kMillisecond);
// The work happens in a child process, whose CPU time is not counted as this one's, so the rate
// has to come from wall time.
BENCHMARK(BM_Base64EncodeCoreutils)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Base64EncodeEngineStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Base64DecodeEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64DecodeEngineStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Base64DecodeCoreutils)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UriParse);
BENCHMARK(BM_UriResolve);

BENCHMARK_MAIN();
