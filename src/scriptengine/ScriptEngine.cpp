#include "scriptengine/ScriptEngine.h"

#include <quickjs-libc.h>

namespace script {

JSRuntime* ScriptEngine::newRuntime() {
    JSRuntime* rt = JS_NewRuntime();
    if (rt)
        js_std_init_handlers(rt);
    return rt;
}

void ScriptEngine::freeRuntime(JSRuntime* rt) {
    if (!rt)
        return;
    js_std_free_handlers(rt);
    JS_FreeRuntime(rt);
}

JSContext* ScriptEngine::newContext(JSRuntime* rt) {
    JSContext* ctx = JS_NewContext(rt);
    if (!ctx)
        return nullptr;
    js_init_module_std(ctx, "std");
    js_init_module_os(ctx, "os");
    return ctx;
}

} // namespace script
