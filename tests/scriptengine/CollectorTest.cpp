// The cycle collector with host objects that hold script values where it does not look, as the engine's nodes hold
// their wrappers: a value such an object releases from its finalizer while cycles are freed goes in that same
// collection, and the weak references to it (WeakMap and WeakSet keys, WeakRef and FinalizationRegistry targets)
// neither keep it nor reach freed memory in the next one.
#include "ScriptTestUtil.h"

#include <string>

using namespace scripttest;

namespace {

JSClassID gHolderClass = 0, gLeafClass = 0;
int gLeavesFinalized = 0;

// A holder keeps one leaf by a reference of its own, not reported to the collector.
struct Held {
    JSValue leaf;
};

void holderFinalizer(JSRuntime* rt, JSValue v) {
    auto* held = static_cast<Held*>(JS_GetOpaque(v, gHolderClass));
    if (!held)
        return;
    JS_FreeValueRT(rt, held->leaf);
    delete held;
}

void leafFinalizer(JSRuntime*, JSValue) {
    ++gLeavesFinalized;
}

JSValue makeHolder(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    JSValue holder = JS_NewObjectClass(ctx, int(gHolderClass));
    if (JS_IsException(holder))
        return holder;
    JSValue leaf = JS_NewObjectClass(ctx, int(gLeafClass));
    if (JS_IsException(leaf)) {
        JS_FreeValue(ctx, holder);
        return leaf;
    }
    JS_SetOpaque(holder, new Held{leaf});
    return holder;
}

JSValue leafOf(JSContext* ctx, JSValueConst self, int, JSValueConst*) {
    auto* held = static_cast<Held*>(JS_GetOpaque(self, gHolderClass));
    return held ? JS_DupValue(ctx, held->leaf) : JS_UNDEFINED;
}

void installHost(JSContext* ctx) {
    JSRuntime* rt = JS_GetRuntime(ctx);
    if (!gHolderClass) {
        JS_NewClassID(&gHolderClass);
        JS_NewClassID(&gLeafClass);
    }
    JSClassDef holder{};
    holder.class_name = "Holder";
    holder.finalizer = holderFinalizer;
    JSClassDef leaf{};
    leaf.class_name = "Leaf";
    leaf.finalizer = leafFinalizer;
    ASSERT_EQ(JS_NewClass(rt, gHolderClass, &holder), 0);
    ASSERT_EQ(JS_NewClass(rt, gLeafClass, &leaf), 0);
    JSValue proto = JS_NewObject(ctx);
    JS_SetPropertyStr(ctx, proto, "leaf", JS_NewCFunction(ctx, leafOf, "leaf", 0));
    JS_SetClassProto(ctx, gHolderClass, proto);
    JSValue global = JS_GetGlobalObject(ctx);
    JS_SetPropertyStr(ctx, global, "makeHolder", JS_NewCFunction(ctx, makeHolder, "makeHolder", 0));
    JS_FreeValue(ctx, global);
}

void runJobs(JSRuntime* rt) {
    JSContext* job = nullptr;
    while (JS_ExecutePendingJob(rt, &job) > 0) {
    }
}

struct WeakCase {
    const char* name;
    const char* keep; // what the script does with each leaf, i its index
    const char* check; // after the collections: the script's answer
    const char* expected;
};

} // namespace

TEST(ScriptCollector, ValuesAHostFinalizerReleasesWhileCyclesAreFreedGoInThatCollection) {
    const WeakCase cases[] = {
        {"none", "", "'ok'", "ok"},
        {"WeakMap", "wm.set(leaf, { i: i });", "'ok'", "ok"},
        {"WeakSet", "ws.add(leaf);", "'ok'", "ok"},
        {"WeakRef", "refs.push(new WeakRef(leaf));", "refs.filter(function (r) { return r.deref(); }).length",
         "0"},
        {"FinalizationRegistry", "reg.register(leaf, i);", "called.sort(function (a, b) { return a - b; }).join()",
         "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19"},
        {"all", "wm.set(leaf, new Set([i])); ws.add(leaf); refs.push(new WeakRef(leaf)); reg.register(leaf, i);",
         "refs.filter(function (r) { return r.deref(); }).length + '/' + called.length", "0/20"},
    };
    for (const WeakCase& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        // The engine gives these to its own scripts only.
        JS_AddIntrinsicWeakRef(e.ctx);
        installHost(e.ctx);
        gLeavesFinalized = 0;
        const std::string script = std::string(R"JS(
var wm = new WeakMap(), ws = new WeakSet(), refs = [], called = [];
var reg = new FinalizationRegistry(function (i) { called.push(i); });
(function () {
    for (var i = 0; i < 20; i++) {
        var h = makeHolder(), leaf = h.leaf();
        )JS") + c.keep + R"JS(
        // the holder is reachable only from itself: it goes when the cycles are freed
        h.self = h;
    }
})();
'made'
)JS";
        ASSERT_EQ(run(e.ctx, script), "made");
        EXPECT_EQ(gLeavesFinalized, 0);
        JS_RunGC(e.rt);
        EXPECT_EQ(gLeavesFinalized, 20) << "the leaves go in the collection that frees their holders";
        // The next collections walk what the weak references left.
        JS_RunGC(e.rt);
        runJobs(e.rt);
        JS_RunGC(e.rt);
        EXPECT_EQ(run(e.ctx, c.check), c.expected);
        EXPECT_EQ(gLeavesFinalized, 20);
    }
}
