// Where uncaught script errors go as events: the dispatcher the event code installs, and the plain call to a
// global "onerror" function. Apart from the report itself, so that a program that stands in its own report
// still links the event code.
#include "core/script/page/ScriptError.h"

#include "core/script/runtime/ScriptVar.h"

#include <atomic>

namespace script {

void dispatchErrorToGlobalHandler(tovri::H5Window*, JSContext* ctx, const stringT& text) {
    JSValue global = JS_GetGlobalObject(ctx);
    ScriptVar handler(ctx, JS_GetPropertyStr(ctx, global, "onerror"), false);
    JS_FreeValue(ctx, global);
    if (!handler.isFunction())
        return;
    ScriptVar event = ScriptVar::makeObject(ctx);
    JS_SetPropertyStr(ctx, event.value(), "type", JS_NewString(ctx, "error"));
    JS_SetPropertyStr(ctx, event.value(), "message", JS_NewStringLen(ctx, text.c_str(), text.size()));
    handler.call(JS_UNDEFINED, event);
}

namespace {

std::atomic<ErrorEventDispatcher> sDispatcher{&dispatchErrorToGlobalHandler};

} // namespace

ErrorEventDispatcher setErrorEventDispatcher(ErrorEventDispatcher dispatcher) {
    return sDispatcher.exchange(dispatcher ? dispatcher : &dispatchErrorToGlobalHandler);
}

ErrorEventDispatcher currentErrorEventDispatcher() {
    return sDispatcher.load();
}

} // namespace script
