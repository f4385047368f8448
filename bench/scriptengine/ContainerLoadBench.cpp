// Loading compiled scripts on one QuickJS build (stock, patched, or patched without the bytecode verifier,
// chosen at link time). Each build compiles the same sources itself and times reading the bytecode back
// and freeing it; the patched builds read it through the container loader. Run the builds interleaved,
// each benchmark in its own process: bench/common/interleave.sh 7 0.3 BM_LoadSmall ... -- build/se-bench/
// container_load_bench_stock build/se-bench/container_load_bench_noverify build/se-bench/container_load_bench_patched
#include <benchmark/benchmark.h>

extern "C" {
#include <quickjs.h>
#ifdef TW_LOAD_CONTAINER
JSValue loadTFBSObject(JSContext* ctx, const void* buf, size_t len);
#endif
#ifdef TW_VERIFY_CACHE
void tw_verified_cache_clear(void);
void tw_verified_cache_stats(uint64_t* hits, uint64_t* misses);
#endif
}

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

enum class Size { Small, Medium, Large };

// A test script without its import and export lines.
std::string script(const char* name) {
    std::ifstream in(std::string(TW_QJS_TESTS_DIR) + "/" + name);
    std::string s, line;
    while (std::getline(in, line))
        s += (line.rfind("import ", 0) == 0 || line.rfind("export ", 0) == 0 ? "// " : "") + line + "\n";
    return s;
}

// Small and medium are one test script each; large wraps several scripts in functions, four times.
std::string source(Size size) {
    if (size == Size::Small)
        return script("test_closure.js");
    if (size == Size::Medium)
        return script("test_language.js");
    std::string s;
    for (int copy = 0; copy < 4; ++copy)
        for (const char* name : {"test_builtin.js", "test_language.js", "test_loop.js", "test_closure.js",
                                 "test_bigint.js", "microbench.js", "../repl.js"})
            s += "(function () {\n" + script(name) + "\n});\n";
    return s;
}

struct Loader {
    JSRuntime* rt = JS_NewRuntime();
    JSContext* ctx = JS_NewContext(rt);
    std::vector<uint8_t> bytes; // what the timed loop reads
    explicit Loader(Size size) {
        const std::string src = source(size);
        JSValue fn = JS_Eval(ctx, src.c_str(), src.size(), "load.js", JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_COMPILE_ONLY);
        if (JS_IsException(fn)) {
            JSValue e = JS_GetException(ctx);
            const char* text = JS_ToCString(ctx, e);
            std::fprintf(stderr, "compile failed: %s\n", text ? text : "?");
            JS_FreeCString(ctx, text);
            JS_FreeValue(ctx, e);
            return;
        }
        size_t len = 0;
        uint8_t* out = JS_WriteObject(ctx, &len, fn, JS_WRITE_OBJ_BYTECODE);
        JS_FreeValue(ctx, fn);
#ifdef TW_LOAD_CONTAINER
        const uint8_t header[12] = {'Q', 'J', 'B', 'C', 1, 0, 0, 0, 12, 0, 0, 0};
        bytes.assign(header, header + sizeof(header));
#endif
        bytes.insert(bytes.end(), out, out + len);
        js_free(ctx, out);
    }
    ~Loader() {
        JS_FreeContext(ctx);
        JS_FreeRuntime(rt);
    }
    // again: the same container loaded again (its verification remembered where the build does that);
    // with_free: freeing what was loaded is timed too
    void run(benchmark::State& state, bool again, bool with_free = true) {
        if (bytes.empty()) {
            state.SkipWithError("compile failed");
            return;
        }
        for (auto _ : state) {
#ifdef TW_VERIFY_CACHE
            if (!again)
                tw_verified_cache_clear();
#else
            (void)again;
#endif
#ifdef TW_LOAD_CONTAINER
            JSValue v = loadTFBSObject(ctx, bytes.data(), bytes.size());
#else
            JSValue v = JS_ReadObject(ctx, bytes.data(), bytes.size(), JS_READ_OBJ_BYTECODE);
#endif
            if (JS_IsException(v)) {
                state.SkipWithError("load failed");
                break;
            }
            if (!with_free)
                state.PauseTiming();
            JS_FreeValue(ctx, v);
            if (!with_free)
                state.ResumeTiming();
        }
        state.counters["bytes"] = double(bytes.size());
#ifdef TW_VERIFY_CACHE
        uint64_t hits = 0, misses = 0;
        tw_verified_cache_stats(&hits, &misses);
        state.counters["hits"] = double(hits);
        state.counters["misses"] = double(misses);
#endif
    }
};

// First loads of a container, and loads of one loaded before.
void BM_LoadSmall(benchmark::State& state) {
    Loader(Size::Small).run(state, false);
}
BENCHMARK(BM_LoadSmall)->Unit(benchmark::kMicrosecond);

void BM_LoadMedium(benchmark::State& state) {
    Loader(Size::Medium).run(state, false);
}
BENCHMARK(BM_LoadMedium)->Unit(benchmark::kMicrosecond);

void BM_LoadLarge(benchmark::State& state) {
    Loader(Size::Large).run(state, false);
}
BENCHMARK(BM_LoadLarge)->Unit(benchmark::kMicrosecond);

// First loads alone, without freeing what was loaded.
void BM_LoadOnlyMedium(benchmark::State& state) {
    Loader(Size::Medium).run(state, false, false);
}
BENCHMARK(BM_LoadOnlyMedium)->Unit(benchmark::kMicrosecond);

void BM_LoadOnlyLarge(benchmark::State& state) {
    Loader(Size::Large).run(state, false, false);
}
BENCHMARK(BM_LoadOnlyLarge)->Unit(benchmark::kMicrosecond);

void BM_ReloadSmall(benchmark::State& state) {
    Loader(Size::Small).run(state, true);
}
BENCHMARK(BM_ReloadSmall)->Unit(benchmark::kMicrosecond);

void BM_ReloadMedium(benchmark::State& state) {
    Loader(Size::Medium).run(state, true);
}
BENCHMARK(BM_ReloadMedium)->Unit(benchmark::kMicrosecond);

void BM_ReloadLarge(benchmark::State& state) {
    Loader(Size::Large).run(state, true);
}
BENCHMARK(BM_ReloadLarge)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
