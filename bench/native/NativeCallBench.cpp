// 1e6 calls of a two-argument native function from page script, inside one compiled script loop: a
// native-module function (loadlib; int arguments and result as TwLibValue records), an addon static method
// (lunapi; arguments read and the result made through the table) and a plain QuickJS C function doing the same
// sum. The addon also reports the heap allocations per call (none: its values fit the trampoline's stack
// scope). "run.sh BUILD ROUNDS" runs each in its own process.
#include "ScriptLoopBench.h"
#include "TwLibInfor.h"
#include "core/helper/NameString.h"
#include "core/html/window/H5Window.h"
#include "core/loadlib/TwLibLoader.h"
#include "core/lunapi/Lunapi.h"
#include "objc/ClassRuntime.h"

#include <benchmark/benchmark.h>

#include <cstring>

// After the system headers: it defines malloc.
#include "../common/MallocCount.h"

namespace {

// The native module: add(int, int) -> int.
int32_t gSum = 0;
tovri::TwLibValue gResult;
const uint32_t kAddTypes[] = {tovri::kTwLibInt, tovri::kTwLibInt};
tovri::TwLibFunInfor gAdd = {"add", kAddTypes, 2, nullptr};

int32_t intArg(const tovri::TwLibParams* p, int i) {
    int32_t v = 0;
    memcpy(&v, p->values_[i].data_, sizeof(v));
    return v;
}

tovri::TwLibValue* moduleCall(const char*, tovri::TwLibParams* params) {
    gSum = intArg(params, 0) + intArg(params, 1);
    gResult.type_ = tovri::kTwLibInt;
    gResult.data_ = &gSum;
    gResult.len_ = sizeof(gSum);
    return &gResult;
}

tovri::TwLibInfor gInfo = {
    sizeof(tovri::TwLibInfor),
    0,
    1,
    0,
    &gAdd,
    nullptr,
    nullptr,
    &moduleCall,
    nullptr,
    nullptr,
    nullptr,
    [] { return TW_LIB_HD_VERSION; },
    nullptr,
    nullptr,
    nullptr,
    [] { return "Bench"; },
    nullptr,
    nullptr,
    nullptr,
};

// The addon: a class with the static method add(a, b).
const lunapi_function_table* T = nullptr;
const char kBenchType = 0;

void addonAdd(lunapi_callback_info__* info) {
    lunapi_env__* env = T->lunapi_get_env(info);
    const int32_t a = T->lunapi_get_value_int32(env, T->lunapi_get_arg(info, 0));
    const int32_t b = T->lunapi_get_value_int32(env, T->lunapi_get_arg(info, 1));
    T->lunapi_add_return(info, T->lunapi_create_int32(env, a + b));
}

void initAddon(void* table) {
    T = static_cast<const lunapi_function_table*>(table);
    lunapi_property_descriptor__* d = T->lunapi_alloc_property_descriptors(1);
    T->lunapi_set_method_info(d, 0, "add", true, &addonAdd, nullptr, nullptr);
    T->lunapi_define_class(&kBenchType, nullptr, "BenchAddon", nullptr, nullptr, 1, d);
}

// The peer.
JSValue plainAdd(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    int32_t a = 0, b = 0;
    JS_ToInt32(ctx, &a, argv[0]);
    JS_ToInt32(ctx, &b, argv[1]);
    return JS_NewInt32(ctx, a + b);
}

enum class Callee { Module, Addon, PlainC };

void runCalls(benchmark::State& st, Callee which) {
    tovri::hf_setMainThreadID();
    // Once per process: an addon binds once, and its classes stay registered for the next run.
    static const bool kSetUp = [] {
        tovri::NameString::init();
        tovri::lunapi::init();
        tovri::loadlib::TwLibLoader::get()->init();
        tovri_register_static_lib("Bench", &gInfo);
        objc::registerClassMethod("lunapi_register_BenchAddon_v2", "initlib:", reinterpret_cast<void*>(&initAddon));
        return lunapi_load_addon("BenchAddon", "BenchAddon");
    }();
    if (!kSetUp)
        st.SkipWithError("the addon did not bind");
    auto* window = new tovri::H5Window(9901);
    window->initScriptEnv();
    script::ScriptState& state = *window->scriptState();
    JSContext* ctx = state.getContext();
    if (which == Callee::PlainC) {
        JSValue target = JS_NewObject(ctx);
        JS_SetPropertyStr(ctx, target, "add", JS_NewCFunction(ctx, &plainAdd, "add", 2));
        script::setGlobal(ctx, "target", target);
    } else {
        const char* setup = which == Callee::Module ? "globalThis.target = loadlib('Bench');"
                                                    : "globalThis.target = lunapi.find('', 'BenchAddon');";
        tfbs::ScriptCompileOptions options;
        std::vector<uint8_t> code;
        tfbs::compileScript(setup, "setup.js", options, code);
        state.doBuffer(code.data(), unsigned(code.size()), "setup.js");
    }
    const std::vector<uint8_t> code = compileLoop("s += o.add(i, 1);");
    long mallocs = 0;
    for (auto _ : st) {
        const long start = tMallocs;
        script::ScriptVar r = state.doBuffer(code.data(), unsigned(code.size()), "bench.js");
        mallocs += tMallocs - start;
        benchmark::DoNotOptimize(r.asInt());
    }
    st.counters["ns_per_call"] =
        benchmark::Counter(1e6 * double(st.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    st.counters["mallocs_per_call"] = double(mallocs) / (1e6 * double(st.iterations()));
    delete window;
    tovri::hf_clearMainThreadID();
}

void BM_Call_NativeModule(benchmark::State& st) {
    runCalls(st, Callee::Module);
}
void BM_Call_Addon(benchmark::State& st) {
    runCalls(st, Callee::Addon);
}
void BM_Call_PlainC(benchmark::State& st) {
    runCalls(st, Callee::PlainC);
}

BENCHMARK(BM_Call_NativeModule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Call_Addon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Call_PlainC)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
