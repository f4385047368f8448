// Native calls from script: the runtime's member thunk against a plain QuickJS C function doing the
// same work (receiver check, argument conversion, the member call, the result), property get and set
// through a wrapper accessor against plain C accessors, and the start of a window's script state.
// Each benchmark runs 1e6 calls inside one compiled script loop; run.sh runs each in its own process.
#include "ScriptLoopBench.h"
#include "core/helper/ThreadData.h"
#include "core/script/page/ScriptState.h"
#include "core/script/runtime/ScriptClass.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Times the same counter object driven from script by two routes, and the creation of an empty
// script state. ScriptCounter_setup and definePlain each describe an add method and a total
// accessor, one with the runtime's thunks, the other with bare engine functions. runLoop makes
// both counters, stores one of them as target and leaves the timing to timeLoop, which also closes
// the state and clears the thread mark that runLoop set. The interpreter's share is thus the same
// on both sides, and the difference is the native call path.
class Counter : public script::ScriptBinding {
    TW_SCRIPT_CLASS(Counter, "Counter")
public:
    static tovri::ObjectPtr<Counter> create() { return tovri::ObjectPtr<Counter>(new Counter()); }
    int add(int v) {
        mTotal += v;
        return mTotal;
    }
    int getTotal() const { return mTotal; }
    void setTotal(int v) { mTotal = v; }
    int mTotal = 0;
};

bool ScriptCounter_setup(JSContext* ctx, script::stringT& name) {
    static script::ScriptRegsitryHelper helper;
    if (!helper.begin(ctx, name, ""))
        return false;
    helper.method("add", 1, &TW_SCRIPT_THUNK(&Counter::add)::ScriptCFunction);
    helper.accessor("total", &TW_SCRIPT_THUNK(&Counter::getTotal)::ScriptCFunctionGetter,
                    &TW_SCRIPT_THUNK(&Counter::setTotal)::ScriptCFunctionSetter);
    return helper.end<Counter>(ctx, name, "Counter", "", &TW_SCRIPT_THUNK(&Counter::create)::ScriptCFunction);
}
script::ScriptClass ScriptCounter__("Counter", &ScriptCounter_setup, nullptr);

// The peer: the same work written directly on the engine's API.
struct PlainCounter {
    int total = 0;
};
// Zero means no id yet. The id is shared by the whole process, while the class itself is
// registered per runtime, so definePlain keeps the id and repeats JS_NewClass for each new state.
JSClassID gPlainClass = 0;

JSValue plainAdd(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) {
    // JS_GetOpaque2 has already thrown a TypeError when self is of another class, so the null case
    // only passes JS_EXCEPTION on.
    auto* c = static_cast<PlainCounter*>(JS_GetOpaque2(ctx, self, gPlainClass));
    if (!c)
        return JS_EXCEPTION;
    int32_t v = 0;
    // A call without an argument converts undefined, which gives 0 and leaves the total as it was.
    if (JS_ToInt32(ctx, &v, argc > 0 ? argv[0] : JS_UNDEFINED))
        return JS_EXCEPTION;
    c->total += v;
    return JS_NewInt32(ctx, c->total);
}
JSValue plainGet(JSContext* ctx, JSValueConst self) {
    auto* c = static_cast<PlainCounter*>(JS_GetOpaque2(ctx, self, gPlainClass));
    return c ? JS_NewInt32(ctx, c->total) : JS_EXCEPTION;
}
JSValue plainSet(JSContext* ctx, JSValueConst self, JSValueConst value) {
    auto* c = static_cast<PlainCounter*>(JS_GetOpaque2(ctx, self, gPlainClass));
    if (!c || JS_ToInt32(ctx, &c->total, value))
        return JS_EXCEPTION;
    return JS_UNDEFINED;
}
// The script object owns its PlainCounter: the engine calls this when the object is freed, and no
// other place deletes it.
void plainFinalize(JSRuntime*, JSValue v) {
    delete static_cast<PlainCounter*>(JS_GetOpaque(v, gPlainClass));
}

void definePlain(JSContext* ctx) {
    if (!gPlainClass)
        JS_NewClassID(&gPlainClass);
    JSClassDef def{};
    def.class_name = "PlainCounter";
    def.finalizer = plainFinalize;
    JS_NewClass(JS_GetRuntime(ctx), gPlainClass, &def);
    JSValue proto = JS_NewObject(ctx);
    JS_SetPropertyStr(ctx, proto, "add", JS_NewCFunction(ctx, plainAdd, "add", 1));
    JSAtom total = JS_NewAtom(ctx, "total");
    // The engine picks the call signature from the JS_CFUNC_ kind, so each cast function must
    // match its kind. The getter and setter references pass to the property, but the atom is still
    // ours to free.
    JS_DefinePropertyGetSet(ctx, proto, total, JS_NewCFunction2(ctx, (JSCFunction*)plainGet, "", 0, JS_CFUNC_getter, 0),
                            JS_NewCFunction2(ctx, (JSCFunction*)plainSet, "", 1, JS_CFUNC_setter, 0), JS_PROP_CONFIGURABLE);
    JS_FreeAtom(ctx, total);
    // Takes over proto, and has to come before JS_NewObjectClass, which gives the new object the
    // prototype registered for its class at that moment.
    JS_SetClassProto(ctx, gPlainClass, proto);
    JSValue obj = JS_NewObjectClass(ctx, int(gPlainClass));
    JS_SetOpaque(obj, new PlainCounter());
    JSValue global = JS_GetGlobalObject(ctx);
    JS_SetPropertyStr(ctx, global, "plain", obj);
    JS_SetPropertyStr(ctx, global, "thunked", JS_NewObjectClass(ctx, 0));
    JS_FreeValue(ctx, global);
}

// One state with both objects; `target` names the object the loop works on.
void runLoop(benchmark::State& st, bool thunk, const std::string& body) {
    tovri::hf_setMainThreadID();
    script::ScriptState state;
    state.init();
    JSContext* ctx = state.getContext();
    definePlain(ctx);
    tovri::ObjectPtr<Counter> counter(new Counter());
    JSValue global = JS_GetGlobalObject(ctx);
    JS_SetPropertyStr(ctx, global, "target",
                      thunk ? script::ScriptObject::push(ctx, counter) : JS_GetPropertyStr(ctx, global, "plain"));
    JS_FreeValue(ctx, global);
    timeLoop(st, state, body, "ns_per_call");
}

void BM_MethodCall_Thunk(benchmark::State& st) {
    runLoop(st, true, "s = o.add(1);");
}
void BM_MethodCall_PlainC(benchmark::State& st) {
    runLoop(st, false, "s = o.add(1);");
}
void BM_PropertyGetSet_Thunk(benchmark::State& st) {
    // One step makes two native calls, a set and a get, so ns_per_call here is the cost of the
    // pair.
    runLoop(st, true, "o.total = i; s += o.total;");
}
void BM_PropertyGetSet_PlainC(benchmark::State& st) {
    runLoop(st, false, "o.total = i; s += o.total;");
}
// The loop alone, to subtract the interpreter's own share.
void BM_EmptyLoop_PlainC(benchmark::State& st) {
    runLoop(st, false, "s += i;");
}

void BM_StateInit_Runtime(benchmark::State& st) {
    tovri::hf_setMainThreadID();
    for (auto _ : st) {
        // Local to the pass, so tearing the state down is timed along with init().
        script::ScriptState state;
        state.init();
        benchmark::DoNotOptimize(state.getContext());
    }
    tovri::hf_clearMainThreadID();
}
void BM_StateInit_PlainC(benchmark::State& st) {
    for (auto _ : st) {
        JSRuntime* rt = JS_NewRuntime();
        JSContext* ctx = JS_NewContext(rt);
        benchmark::DoNotOptimize(ctx);
        JS_FreeContext(ctx);
        JS_FreeRuntime(rt);
    }
}

// A pass is 1e6 steps, so a pass of 50 ms shows as 50 in ns_per_call.
BENCHMARK(BM_MethodCall_Thunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MethodCall_PlainC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertyGetSet_Thunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertyGetSet_PlainC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyLoop_PlainC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateInit_Runtime)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StateInit_PlainC)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
