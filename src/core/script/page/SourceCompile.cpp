/*
 * Turns page source text into a callable function: sourceCallback converts the text to a string
 * once and stores it as the data of a native function, and runSource evaluates that string anew on
 * each call.
 */
#include "core/script/page/SourceCompile.h"

namespace script {
namespace {

JSValue runSource(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValue* data) {
    size_t length = 0;
    const char* text = JS_ToCStringLen(ctx, &length, data[0]);
    if (!text)
        return JS_EXCEPTION;
    JSValue r = JS_Eval(ctx, text, length, "<timer>", JS_EVAL_TYPE_GLOBAL);
    JS_FreeCString(ctx, text);
    return r;
}

} // namespace

JSValue sourceCallback(JSContext* ctx, JSValueConst text) {
    if (!JS_GetSourceCompile(ctx)) {
        JS_ThrowTypeError(ctx, "eval is not supported");
        return JS_UNDEFINED;
    }
    JSValue s = JS_ToString(ctx, text);
    if (JS_IsException(s))
        return JS_UNDEFINED;
    JSValue fn = JS_NewCFunctionData(ctx, &runSource, 0, 0, 1, &s);
    // The function holds its own reference to s by now.
    JS_FreeValue(ctx, s);
    return fn;
}

} // namespace script
