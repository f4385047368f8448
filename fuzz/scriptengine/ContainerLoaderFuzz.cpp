// libFuzzer harness for the compiled-script container loader. Each input is loaded (JS_LoadBuffer,
// loadTFBSObject) and then run (JS_EvalBuffer) with an interrupt budget, so that code which passes the
// reader and the bytecode verifier is executed too: refusals, exceptions and stopped loops are all fine,
// memory errors and hangs are not.
#include "BoundedRun.h"
#include "scriptengine/ScriptEngine.h"

#include <quickjs.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JSRuntime* rt = script::ScriptEngine::newRuntime();
    JSContext* ctx = script::ScriptEngine::newContext(rt);
    for (int pass = 0; pass < 2; ++pass) {
        JSValue v = pass == 0 ? JS_LoadBuffer(ctx, "fuzz", data, size) : loadTFBSObject(ctx, data, size);
        if (JS_IsException(v))
            JS_FreeValue(ctx, JS_GetException(ctx));
        else if (JS_VALUE_GET_TAG(v) != JS_TAG_MODULE || pass == 0)
            JS_FreeValue(ctx, v);
        // a module read by loadTFBSObject stays in the context's list until the context goes
    }
    JS_FreeContext(ctx);
    script::ScriptEngine::freeRuntime(rt);

    rt = script::ScriptEngine::newRuntime();
    ctx = script::ScriptEngine::newContext(rt);
    fuzzrun::runBounded(rt, ctx, "fuzz-run", data, size, 50);
    JS_FreeContext(ctx);
    script::ScriptEngine::freeRuntime(rt);
    return 0;
}
