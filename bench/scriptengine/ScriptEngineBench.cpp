// Scripts on one QuickJS build (stock or patched, chosen at link time): calls, property access, native
// calls, allocation, closures, methods, sorting, strings, JSON and exceptions. run.sh runs both builds
// interleaved, each benchmark in its own process.
#include <benchmark/benchmark.h>

extern "C" {
#include <quickjs.h>
}

#include <cstring>
#include <string>

namespace {

// Runs small JavaScript programs and times calls of their global run() function. Each benchmark
// builds a Script, whose constructor evaluates the source once in a fresh runtime and keeps a
// reference to run; call() then invokes it once per pass. Work at the top level of a source, such
// as building a document, therefore stays outside the timing, while everything in run() is
// repeated. The debugger benchmark also feeds the engine from a canned message, whose read
// position is a global that has to be reset before each attach.
struct Script {
    // Members are initialised in the order they are declared, so rt has to stand before ctx, which
    // is made from it.
    JSRuntime* rt = JS_NewRuntime();
    JSContext* ctx = JS_NewContext(rt);
    JSValue fn = JS_UNDEFINED;
    explicit Script(const char* source) {
        // A source that fails is not reported here: run is then undefined, and calling it throws,
        // which call() turns into a benchmark error.
        JSValue v = JS_Eval(ctx, source, std::strlen(source), "bench.js", JS_EVAL_TYPE_GLOBAL);
        JS_FreeValue(ctx, v);
        JSValue g = JS_GetGlobalObject(ctx);
        fn = JS_GetPropertyStr(ctx, g, "run");
        JS_FreeValue(ctx, g);
    }
    ~Script() {
        // The function reference goes first, then the context, then the runtime, since each lives
        // inside the next.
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
    // fib(30) makes 2,692,537 calls of fib, so call overhead and small integer arithmetic fill the
    // pass.
    Script s("function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
             "function run() { return fib(30); }");
    s.call(state);
}
BENCHMARK(BM_Fib30)->Unit(benchmark::kMillisecond);

// fib(27): on the patched build with the debugger compiled in and off (BM_Fib27), and with a debugger transport
// attached and no breakpoints, so that every instruction goes through the debugger's check (BM_Fib27Attached).
// The stock build runs plain fib(27) under both names.
const char kFib27[] = "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
                      "function run() { return fib(27); }";

void BM_Fib27(benchmark::State& state) {
    Script s(kFib27);
    s.call(state);
}
BENCHMARK(BM_Fib27)->Unit(benchmark::kMillisecond);

#ifdef TW_QJS_TOOL
// A front-end that lets the script go at the entry stop and then never sends anything.
const char kContinue[] = "00000014\n{\"type\":\"continue\"}\n";
size_t gContinueAt = 0;
// Hands the message out in pieces of at most len bytes, without its closing NUL. Of the 29 bytes,
// a read of 9 gets the first line and a following read of 64 gets the other 20; after that the
// result is negative.
int readContinue(void*, char* buf, size_t len) {
    const size_t left = sizeof(kContinue) - 1 - gContinueAt;
    const size_t n = len < left ? len : left;
    if (n == 0)
        return -5;
    std::memcpy(buf, kContinue + gContinueAt, n);
    gContinueAt += n;
    return int(n);
}
// Claims the full length as written, so the sender has nothing left to retry.
int writeNowhere(void*, const char*, size_t len) {
    return int(len);
}
int peekNothing(void*) {
    return 0;
}
void closeNothing(JSContext*, void*) {}
#endif

void BM_Fib27Attached(benchmark::State& state) {
    Script s(kFib27);
#ifdef TW_QJS_TOOL
    js_debugger_set(1, nullptr);
    // The library may run this function several times in one process; without the reset a later
    // attach would find the message already spent.
    gContinueAt = 0;
    js_debugger_attach(s.ctx, readContinue, writeNowhere, peekNothing, closeNothing, nullptr);
    if (!js_debugger_is_transport_connected(s.ctx))
        state.SkipWithError("no transport");
#endif
    s.call(state);
#ifdef TW_QJS_TOOL
    // Must happen while the context still exists; s frees it on leaving the function.
    js_debugger_free(s.ctx, js_debugger_info(s.ctx));
    js_debugger_set(0, "127.0.0.1:8808");
#endif
}
BENCHMARK(BM_Fib27Attached)->Unit(benchmark::kMillisecond);

void BM_PropertyLoop(benchmark::State& state) {
    // The mask keeps o.a within 0 to 7 and the sum small: the first step adds 1 + 2 + 3 = 6, the
    // second 0 + 2 + 3 = 5.
    Script s("function run() { var o = {a: 1, b: 2, c: 3}, s = 0;\n"
             "  for (var i = 0; i < 1000000; i++) { s += o.a + o.b + o.c; o.a = i & 7; } return s; }");
    s.call(state);
}
BENCHMARK(BM_PropertyLoop)->Unit(benchmark::kMillisecond);

void BM_NativeCalls(benchmark::State& state) {
    // Math and abs are looked up on every step, so the figure covers the lookups as well as the
    // native call.
    Script s("function run() { var m = 0; for (var j = 0; j < 1000000; j++) m += Math.abs(-j); return m; }");
    s.call(state);
}
BENCHMARK(BM_NativeCalls)->Unit(benchmark::kMillisecond);

void BM_Allocation(benchmark::State& state) {
    // Each object links to the one before it until i is a multiple of 64, when keep drops the
    // chain; freeing linked objects is thus part of the work, yet memory stays bounded.
    Script s("function run() { var keep = null, n = 0;\n"
             "  for (var i = 0; i < 200000; i++) { var o = {x: i, y: [i, i + 1], z: null}; o.z = keep; keep = i % 64 ? "
             "o : null;\n"
             "    n += o.y.length; } return n; }");
    s.call(state);
}
BENCHMARK(BM_Allocation)->Unit(benchmark::kMillisecond);

void BM_Closures(benchmark::State& state) {
    // Each closure owns its c: for i = 5, f(1) gives 6 and f(2) gives 8, which is added to t.
    Script s("function counter(start) { var c = start; return function (d) { c += d; return c; }; }\n"
             "function run() { var t = 0; for (var i = 0; i < 100000; i++) { var f = counter(i); f(1); t += f(2); }\n"
             "  return t; }");
    s.call(state);
}
BENCHMARK(BM_Closures)->Unit(benchmark::kMillisecond);

void BM_Methods(benchmark::State& state) {
    // Going back to (1, 2) every 256 steps keeps the coordinates small; the first step makes (4,
    // 6), whose dot product with (3, 4) is 36.
    Script s(
        "class Vec { constructor(x, y) { this.x = x; this.y = y; }\n"
        "  add(o) { return new Vec(this.x + o.x, this.y + o.y); } dot(o) { return this.x * o.x + this.y * o.y; } }\n"
        "function run() { var a = new Vec(1, 2), b = new Vec(3, 4), t = 0;\n"
        "  for (var i = 0; i < 200000; i++) { a = a.add(b); t += a.dot(b) & 1023; if ((i & 255) == 0) a = new Vec(1, "
        "2); }\n"
        "  return t; }");
    s.call(state);
}
BENCHMARK(BM_Methods)->Unit(benchmark::kMillisecond);

void BM_Sort(benchmark::State& state) {
    // x restarts from the same seed, so every pass sorts the same numbers. Filling the array is
    // timed too.
    Script s("function run() { var a = [], x = 12345;\n"
             "  for (var i = 0; i < 50000; i++) { x = (x * 1103515245 + 12345) & 0x7fffffff; a.push(x); }\n"
             "  a.sort(function (p, q) { return p - q; }); return a[25000]; }");
    s.call(state);
}
BENCHMARK(BM_Sort)->Unit(benchmark::kMillisecond);

void BM_Strings(benchmark::State& state) {
    // The text ends in ';', so split gives 20,001 parts, the last one empty and adding -1 + 0.
    // 'item9' adds 4 + 5.
    Script s("function run() { var s = '', n = 0;\n"
             "  for (var i = 0; i < 20000; i++) { s += 'item' + i + ';'; }\n"
             "  var parts = s.split(';'); for (var k = 0; k < parts.length; k++) n += parts[k].indexOf('9') + "
             "parts[k].length;\n"
             "  return n + s.replace(/item/g, 'x').length + s.toUpperCase().charCodeAt(5); }");
    s.call(state);
}
BENCHMARK(BM_Strings)->Unit(benchmark::kMillisecond);

void BM_Json(benchmark::State& state) {
    Script s("var doc = []; for (var i = 0; i < 2000; i++) doc.push({id: i, name: 'node' + i, tags: ['a', 'b'],\n"
             "  pos: {x: i * 0.5, y: -i}, on: (i & 1) == 0});\n"
             "function run() { var text = JSON.stringify(doc); var back = JSON.parse(text); return back.length + "
             "text.length; }");
    s.call(state);
}
BENCHMARK(BM_Json)->Unit(benchmark::kMillisecond);

// A table's 5,000 rows as JSON (323 KB): read, and written.
const char kRows[] = "var rows = []; for (var i = 0; i < 5000; i++) rows.push({id: i, name: 'Row ' + i,\n"
                     "  price: Math.round(i * 137) / 100, qty: i % 17, tag: 't' + (i % 7)});\n"
                     "var rowsText = JSON.stringify(rows);\n";

void BM_JsonParseRows(benchmark::State& state) {
    // The joined source is a temporary that lives until the constructor returns, which is enough
    // because it is evaluated there.
    Script s((std::string(kRows) + "function run() { return JSON.parse(rowsText).length; }").c_str());
    s.call(state);
}
BENCHMARK(BM_JsonParseRows)->Unit(benchmark::kMillisecond);

void BM_JsonStringifyRows(benchmark::State& state) {
    Script s((std::string(kRows) + "function run() { return JSON.stringify(rows).length; }").c_str());
    s.call(state);
}
BENCHMARK(BM_JsonStringifyRows)->Unit(benchmark::kMillisecond);

void BM_Exceptions(benchmark::State& state) {
    // Every third call throws, 10,000 of 30,000. For i = 0 the message 'bad 0' adds 5 and the
    // finally block 1.
    Script s("function check(i) { if (i % 3 == 0) throw new Error('bad ' + i); return i; }\n"
             "function run() { var n = 0; for (var i = 0; i < 30000; i++) { try { n += check(i); } catch (e) {\n"
             "  n += e.message.length; } finally { n++; } } return n; }");
    s.call(state);
}
BENCHMARK(BM_Exceptions)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
