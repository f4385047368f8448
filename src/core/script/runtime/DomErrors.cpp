/*
 * Builds DOM errors for native code: newDomError calls the DOMException constructor found on the
 * global object at that moment, or fills in a plain Error when there is none, and throwDomError
 * throws what it returns.
 */
#include "core/script/runtime/DomErrors.h"

#include <cstring>

namespace script {

JSValue newDomError(JSContext* ctx, const char* name, const char* message) {
    JSValue global = JS_GetGlobalObject(ctx);
    JSValue ctor = JS_GetPropertyStr(ctx, global, "DOMException");
    JS_FreeValue(ctx, global);
    if (JS_IsConstructor(ctx, ctor)) {
        // The constructor takes the message first and the name second, the reverse of this
        // function's parameters.
        JSValue args[2] = {JS_NewString(ctx, message), JS_NewString(ctx, name)};
        JSValue exception = JS_CallConstructor(ctx, ctor, 2, args);
        JS_FreeValue(ctx, args[0]);
        JS_FreeValue(ctx, args[1]);
        JS_FreeValue(ctx, ctor);
        return exception;
    }
    JS_FreeValue(ctx, ctor);
    JSValue error = JS_NewError(ctx);
    JS_DefinePropertyValueStr(ctx, error, "name", JS_NewString(ctx, name), JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
    JS_DefinePropertyValueStr(ctx, error, "message", JS_NewString(ctx, message),
                              JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
    // The legacy codes of the names the engine throws.
    static const struct {
        const char* name;
        int code;
    } kCodes[] = {{"IndexSizeError", 1},
                  {"HierarchyRequestError", 3},
                  {"NotFoundError", 8},
                  {"NotSupportedError", 9},
                  {"InvalidStateError", 11},
                  {"SyntaxError", 12},
                  {"NoModificationAllowedError", 7},
                  {"QuotaExceededError", 22},
                  {"AbortError", 20},
                  {"InvalidCharacterError", 5}};
    // A name that is not in the table leaves the error without a code property; SyntaxError, for
    // one, gets 12.
    for (const auto& c : kCodes)
        if (std::strcmp(c.name, name) == 0)
            JS_DefinePropertyValueStr(ctx, error, "code", JS_NewInt32(ctx, c.code), JS_PROP_CONFIGURABLE);
    return error;
}

JSValue throwDomError(JSContext* ctx, const char* name, const char* message) {
    JSValue error = newDomError(ctx, name, message);
    // The marker means that making the error already threw, so that pending exception is passed on
    // rather than replaced.
    return JS_IsException(error) ? error : JS_Throw(ctx, error);
}

} // namespace script
