// The resource cache against a plain file-per-entry store. Both write an item's body and header file beside its
// place and rename them in; the cache also appends to its index and keeps its recency and sizes. Stores and fresh
// look-ups are timed per operation, 10,000 of each, after N entries were stored first (the cost of a store must not
// grow with N). Run each benchmark in its own process: bench/cache/run.sh.
#include "core/helper/DataStream.h"
#include "core/helper/MD5.h"
#include "core/net/CacheMgr.h"
#include "core/net/KeyValueText.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

using tovri::CacheMgr;
using tovri::DataStream;
using tovri::ObjectPtr;
using tovri::stringT;
using tovri::Uri;

namespace {

// This is both the timed operations per run and the least number of entries the look-up benchmarks
// store first.
constexpr int kOps = 10000;
const std::string kBody(2048, 'b');

std::string freshRoot() {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/cache-bench-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? dir : "";
}

std::string urlOf(int i) {
    return "https://127.0.0.1/assets/image-" + std::to_string(i) + ".png";
}

std::string httpDateNow() {
    const time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    char buf[64];
    strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

ObjectPtr<DataStream> response() {
    // The date is taken once per process, at the first call, and shared by every later response,
    // repetitions included. By HTTP's rules max-age=3600 counts from it, so the fresh look-ups
    // have to come within an hour of that call.
    static const std::string date = httpDateNow();
    ObjectPtr<DataStream> stream = new DataStream();
    stream->setData(kBody.data(), unsigned(kBody.size()), false);
    stream->setHint("http_status_code", "200");
    stream->setHint("Cache-Control", "max-age=3600");
    stream->setHint("Date", date.c_str());
    stream->setHint("ETag", "\"0123456789\"");
    stream->setHint("Content-Type", "image/png");
    return stream;
}

// The peer: two files per URL digest, written beside and renamed in, no index.
struct PlainStore {
    std::string dir;
    explicit PlainStore(const std::string& root) : dir(root + "/items/") { std::filesystem::create_directories(dir); }
    // Writes the whole content to path.tmp and renames it over path, so a reader finds the former
    // file or the complete new one, never a partial one. If the temporary file can't be opened,
    // path stays as it was; a short write ends the process.
    static void replace(const std::string& path, const void* data, size_t size) {
        const std::string temp = path + ".tmp";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        if (::write(fd, data, size) != ssize_t(size))
            std::abort();
        ::close(fd);
        ::rename(temp.c_str(), path.c_str());
    }
    // The body goes in before the header. lookup() reads the header first, so for a new URL a
    // header that is there means its body is already in place.
    void store(const std::string& url, const ObjectPtr<DataStream>& stream) {
        const std::string item = dir + CacheMgr::md5(url.c_str()).c_str();
        replace(item, stream->getData(), stream->getLength());
        const stringT head = tovri::formatKeyValueText(stream->copyHints());
        replace(item + "_head", head.c_str(), head.size());
    }
    // The body when the header file says it is fresh.
    ObjectPtr<DataStream> lookup(const std::string& url) {
        const std::string item = dir + CacheMgr::md5(url.c_str()).c_str();
        tovri::KVMap::Map head;
        // The test is whether a Cache-Control value is present; neither max-age nor Date is
        // compared with the clock.
        if (!CacheMgr::readMapIndex((item + "_head").c_str(), head) || head["CACHE-CONTROL"].empty())
            return nullptr;
        return CacheMgr::loadFile(item.c_str());
    }
};

void BM_CacheStore(benchmark::State& state) {
    const std::string root = freshRoot();
    ObjectPtr<CacheMgr> cache = new CacheMgr();
    cache->setWritablePath(root.c_str());
    const int prefill = int(state.range(0));
    for (int i = 0; i < prefill; ++i) {
        ObjectPtr<DataStream> s = response();
        cache->onPostLoad(0, Uri(urlOf(i).c_str()), s);
    }
    // New URLs continue after the stored ones, so each timed store adds an entry: with 10000
    // stored first, the loop writes numbers 10000 to 19999 and "entries" ends at 20000.
    int next = prefill;
    for (auto _ : state) {
        // Making the response and the URL is kept off the clock. Their release at the end of the
        // loop body is timed, here and in BM_PlainStore alike.
        state.PauseTiming();
        ObjectPtr<DataStream> s = response();
        const Uri uri(urlOf(next++).c_str());
        state.ResumeTiming();
        cache->onPostLoad(0, uri, s);
    }
    state.counters["entries"] = double(next);
    // The cache reference is dropped before its directory is deleted under it.
    cache = nullptr;
    std::filesystem::remove_all(root);
}

void BM_PlainStore(benchmark::State& state) {
    const std::string root = freshRoot();
    PlainStore plain(root);
    const int prefill = int(state.range(0));
    for (int i = 0; i < prefill; ++i)
        plain.store(urlOf(i), response());
    int next = prefill;
    for (auto _ : state) {
        state.PauseTiming();
        ObjectPtr<DataStream> s = response();
        const std::string url = urlOf(next++);
        state.ResumeTiming();
        plain.store(url, s);
    }
    state.counters["entries"] = double(next);
    std::filesystem::remove_all(root);
}

void BM_CacheFreshLookup(benchmark::State& state) {
    const std::string root = freshRoot();
    ObjectPtr<CacheMgr> cache = new CacheMgr();
    cache->setWritablePath(root.c_str());
    // At least kOps entries are stored, so the arguments 0 and 10000 both look up among 10000
    // entries.
    const int entries = std::max(int(state.range(0)), kOps);
    for (int i = 0; i < entries; ++i) {
        ObjectPtr<DataStream> s = response();
        cache->onPostLoad(0, Uri(urlOf(i).c_str()), s);
    }
    int next = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // 7919 shares no factor with 10000 or 50000, so kOps steps never repeat an entry, and they
        // jump about instead of following the order of storing: 0, 7919, 5838, 3757 for 10000
        // entries. The largest product, 9999 * 7919, still fits an int.
        const Uri uri(urlOf((next++ * 7919) % entries).c_str());
        state.ResumeTiming();
        ObjectPtr<DataStream> slot;
        cache->onPreLoad(0, uri, slot);
        hits += slot ? 1 : 0;
    }
    // One miss fails the run, since its time would mix misses into the cost of a hit.
    if (hits != int64_t(state.iterations()))
        state.SkipWithError("a fresh look-up missed");
    cache = nullptr;
    std::filesystem::remove_all(root);
}

void BM_PlainFreshLookup(benchmark::State& state) {
    const std::string root = freshRoot();
    PlainStore plain(root);
    const int entries = std::max(int(state.range(0)), kOps);
    for (int i = 0; i < entries; ++i)
        plain.store(urlOf(i), response());
    int next = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string url = urlOf((next++ * 7919) % entries);
        state.ResumeTiming();
        hits += plain.lookup(url) ? 1 : 0;
    }
    if (hits != int64_t(state.iterations()))
        state.SkipWithError("a fresh look-up missed");
    std::filesystem::remove_all(root);
}

// A first round that is thrown away warms the page cache and the allocator.
void args(benchmark::internal::Benchmark* b) {
    // The iteration count is fixed because each timed store adds an entry; a count chosen by the
    // library could let the two stores grow to different sizes.
    for (int n : {0, 10000, 50000})
        b->Arg(n)->Iterations(kOps)->Repetitions(2)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_CacheStore)->Apply(args);
BENCHMARK(BM_PlainStore)->Apply(args);
BENCHMARK(BM_CacheFreshLookup)->Apply(args);
BENCHMARK(BM_PlainFreshLookup)->Apply(args);

} // namespace

BENCHMARK_MAIN();
