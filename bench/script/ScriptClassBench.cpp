// Receiver checks of script classes: a getter declared by a class three levels above the wrapper's class
// (as `div.id` is declared by the element class) beside the same getter on a wrapper of exactly its class
// (as `ev.type`) and a plain QuickJS C getter doing the same work; and the definition of every script
// class in a new context. Each benchmark runs 1e6 reads inside one compiled script loop;
// "run.sh BUILD ROUNDS classes" runs each in its own process.
#include "ScriptLoopBench.h"
#include "core/helper/ThreadData.h"
#include "core/script/page/ScriptState.h"
#include "core/script/runtime/ScriptClassSetup.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class BenchTarget : public script::ScriptBinding {
    TW_SCRIPT_CLASS(BenchTarget, "BenchTarget")
public:
    int getId() const { return mId; }
    int mId = 1;
};
class BenchElement : public BenchTarget {
    TW_SCRIPT_CLASS(BenchElement, "BenchElement")
};
class BenchTag : public BenchElement {
    TW_SCRIPT_CLASS(BenchTag, "BenchTag")
};
class BenchDiv : public BenchTag {
    TW_SCRIPT_CLASS(BenchDiv, "BenchDiv")
};

void targetMembers(script::ScriptRegsitryHelper& h) {
    h.accessor("id", &TW_SCRIPT_THUNK(&BenchTarget::getId)::ScriptCFunctionGetter, nullptr);
}
TW_SCRIPT_CLASS_SETUP(BenchTarget, BenchTarget, "BenchTarget", "", nullptr, &targetMembers)
TW_SCRIPT_CLASS_SETUP(BenchElement, BenchElement, "BenchElement", "BenchTarget", nullptr, nullptr)
TW_SCRIPT_CLASS_SETUP(BenchTag, BenchTag, "BenchTag", "BenchElement", nullptr, nullptr)
TW_SCRIPT_CLASS_SETUP(BenchDiv, BenchDiv, "BenchDiv", "BenchTag", nullptr, nullptr)
script::ScriptClass ScriptBenchTarget__("BenchTarget", &ScriptBenchTarget_setup, nullptr);
script::ScriptClass ScriptBenchElement__("BenchElement", &ScriptBenchElement_setup, nullptr);
script::ScriptClass ScriptBenchTag__("BenchTag", &ScriptBenchTag_setup, nullptr);
script::ScriptClass ScriptBenchDiv__("BenchDiv", &ScriptBenchDiv_setup, nullptr);

// The peer: a class with a C getter that checks its receiver's class and reads the field.
struct PlainTarget {
    int id = 1;
};
JSClassID gPlainClass = 0;
JSValue plainGetId(JSContext* ctx, JSValueConst self) {
    auto* t = static_cast<PlainTarget*>(JS_GetOpaque2(ctx, self, gPlainClass));
    return t ? JS_NewInt32(ctx, t->id) : JS_EXCEPTION;
}
void plainFinalize(JSRuntime*, JSValue v) {
    delete static_cast<PlainTarget*>(JS_GetOpaque(v, gPlainClass));
}
JSCFunctionListEntry plainIdEntry() {
    JSCFunctionListEntry e;
    std::memset(&e, 0, sizeof(e));
    e.name = "id";
    e.prop_flags = JS_PROP_CONFIGURABLE;
    e.def_type = JS_DEF_CGETSET;
    e.u.getset.get.getter = plainGetId;
    return e;
}
const JSCFunctionListEntry kPlainProto[] = {plainIdEntry()};

JSValue makePlain(JSContext* ctx) {
    if (!gPlainClass)
        JS_NewClassID(&gPlainClass);
    JSClassDef def{};
    def.class_name = "PlainTarget";
    def.finalizer = plainFinalize;
    JS_NewClass(JS_GetRuntime(ctx), gPlainClass, &def);
    JSValue proto = JS_NewObject(ctx);
    JS_SetPropertyFunctionList(ctx, proto, kPlainProto, 1);
    JS_SetClassProto(ctx, gPlainClass, proto);
    JSValue obj = JS_NewObjectClass(ctx, int(gPlainClass));
    JS_SetOpaque(obj, new PlainTarget());
    return obj;
}

enum class Target { Inherited, Exact, PlainC };

void runReads(benchmark::State& st, Target which) {
    tovri::hf_setMainThreadID();
    script::ScriptState state;
    state.init();
    JSContext* ctx = state.getContext();
    tovri::ObjectPtr<BenchDiv> div(new BenchDiv());
    tovri::ObjectPtr<BenchTarget> target(new BenchTarget());
    JSValue o = which == Target::Inherited ? script::ScriptObject::push(ctx, div)
                : which == Target::Exact   ? script::ScriptObject::push(ctx, target)
                                           : makePlain(ctx);
    script::setGlobal(ctx, "target", o);
    timeLoop(st, state, "s += o.id;", "ns_per_read");
}

void BM_GetterInherited_Thunk(benchmark::State& st) {
    runReads(st, Target::Inherited);
}
void BM_GetterExact_Thunk(benchmark::State& st) {
    runReads(st, Target::Exact);
}
void BM_Getter_PlainC(benchmark::State& st) {
    runReads(st, Target::PlainC);
}

// A context with every registered class (the page's 65, the window's global set-up and these four).
void BM_ContextClasses_Runtime(benchmark::State& st) {
    tovri::hf_setMainThreadID();
    for (auto _ : st) {
        script::ScriptState state;
        state.init();
        benchmark::DoNotOptimize(state.getContext());
    }
    tovri::hf_clearMainThreadID();
}

BENCHMARK(BM_GetterInherited_Thunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetterExact_Thunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Getter_PlainC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContextClasses_Runtime)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
