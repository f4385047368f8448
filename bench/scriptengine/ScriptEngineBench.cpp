// Call-heavy scripts on one QuickJS build (stock or patched, chosen at link time).
#include <benchmark/benchmark.h>

extern "C" {
#include <quickjs.h>
}

#include <cstring>

namespace {

struct Script {
    JSRuntime* rt = JS_NewRuntime();
    JSContext* ctx = JS_NewContext(rt);
    JSValue fn = JS_UNDEFINED;
    explicit Script(const char* source) {
        JSValue v = JS_Eval(ctx, source, std::strlen(source), "bench.js", JS_EVAL_TYPE_GLOBAL);
        JS_FreeValue(ctx, v);
        JSValue g = JS_GetGlobalObject(ctx);
        fn = JS_GetPropertyStr(ctx, g, "run");
        JS_FreeValue(ctx, g);
    }
    ~Script() {
        JS_FreeValue(ctx, fn);
        JS_FreeContext(ctx);
        JS_FreeRuntime(rt);
    }
    void call(benchmark::State& state) {
        for (auto _ : state) {
            JSValue r = JS_Call(ctx, fn, JS_UNDEFINED, 0, nullptr);
            if (JS_IsException(r))
                state.SkipWithError("script threw");
            JS_FreeValue(ctx, r);
        }
    }
};

void BM_Fib30(benchmark::State& state) {
    Script s("function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
             "function run() { return fib(30); }");
    s.call(state);
}
BENCHMARK(BM_Fib30)->Unit(benchmark::kMillisecond);

void BM_PropertyLoop(benchmark::State& state) {
    Script s("function run() { var o = {a: 1, b: 2, c: 3}, s = 0;\n"
             "  for (var i = 0; i < 1000000; i++) { s += o.a + o.b + o.c; o.a = i & 7; } return s; }");
    s.call(state);
}
BENCHMARK(BM_PropertyLoop)->Unit(benchmark::kMillisecond);

void BM_NativeCalls(benchmark::State& state) {
    Script s("function run() { var m = 0; for (var j = 0; j < 1000000; j++) m += Math.abs(-j); return m; }");
    s.call(state);
}
BENCHMARK(BM_NativeCalls)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
