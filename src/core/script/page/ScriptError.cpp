// Uncaught script errors: the log line, the window's "error" event and the host's internal-error report.
#include "core/script/page/ScriptError.h"

#include "core/helper/Log.h"
#include "core/html/window/H5Window.h"
#include "core/script/runtime/ScriptVar.h"

namespace script {

namespace {

stringT valueText(JSContext* ctx, JSValueConst value) {
    size_t len = 0;
    const char* s = JS_ToCStringLen(ctx, &len, value);
    if (!s) {
        // A value whose conversion throws reports what it can: drop that second exception.
        JS_FreeValue(ctx, JS_GetException(ctx));
        return stringT();
    }
    stringT out(s, unsigned(len));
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
    stringT text = valueText(ctx, exception);
    text += "\n";
    JSValue stack = JS_GetPropertyStr(ctx, exception, "stack");
    text += valueText(ctx, stack);
    JS_FreeValue(ctx, stack);
    tovri::log::logV(ctx, tovri::LG_Script, tovri::LL_Error, "[jserr] %s", text.c_str());

    tovri::H5Window* window = tovri::H5Window::get(ctx);
    if (window && window->mErrorEventDepth <= 1) {
        ++window->mErrorEventDepth;
        currentErrorEventDispatcher()(window, ctx, text);
        --window->mErrorEventDepth;
        if (text.find("jsbytecode") != stringT::npos) {
            if (tovri::IHostWindow* host = window->getHostWindow())
                host->onInternalError(0, text.c_str());
        }
    }
    JS_FreeValue(ctx, exception);
}

} // namespace script
