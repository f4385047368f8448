// Uncaught script errors: the log line. Dispatching "error" to the page window comes with the window's script state.
#include "scriptengine/ScriptBuffer.h"

#include "core/helper/Log.h"

#include <string>

namespace script {

namespace {

std::string valueText(JSContext* ctx, JSValueConst value) {
    size_t len = 0;
    const char* s = JS_ToCStringLen(ctx, &len, value);
    if (!s) {
        // A value whose conversion throws reports what it can: drop that second exception.
        JS_FreeValue(ctx, JS_GetException(ctx));
        return std::string();
    }
    std::string out(s, len);
    JS_FreeCString(ctx, s);
    return out;
}

} // namespace

void reportError(JSContext* ctx, JSValue exception) {
    if (!ctx)
        return;
    if (!JS_IsError(ctx, exception)) {
        JS_FreeValue(ctx, exception);
        return;
    }
    std::string text = valueText(ctx, exception);
    text += "\n";
    JSValue stack = JS_GetPropertyStr(ctx, exception, "stack");
    text += valueText(ctx, stack);
    JS_FreeValue(ctx, stack);
    tovri::log::logV(ctx, tovri::LG_Script, tovri::LL_Error, "[jserr] %s", text.c_str());
    JS_FreeValue(ctx, exception);
}

} // namespace script
