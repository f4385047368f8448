#pragma once
// Module import: the engine's module-name normaliser and loader, the promise-rejection tracker and the
// global import().

#include "core/script/runtime/CallStack.h"

extern "C" {
// The module loaded in ctx under name, or null (defined with the engine's extensions).
JSModuleDef* JS_FindLoadedModule(JSContext* ctx, const char* name);
// The built-in module of the script debugger: bp, getInfo and getBreaks.
JSModuleDef* js_init_module_debug(JSContext* ctx, const char* name);
void JS_BP(void);
JSValue JS_GetInfo(JSContext* ctx);
JSValue JS_GetBreaks(JSContext* ctx);
}

namespace script {

char* jsModuleNormalizeName(JSContext* ctx, const char* baseName, const char* name, void* opaque);
JSModuleDef* jsModuleLoader(JSContext* ctx, const char* name, void* opaque);
void jsPromiseError(JSContext* ctx, JSValueConst promise, JSValueConst reason, JS_BOOL isHandled, void* opaque);
int jsImport(CallStack& cs);
int twJSCompiledModuleInitFunc(JSContext* ctx, JSModuleDef* m);
// The global "isValid".
int jsIsValid(CallStack& cs);

} // namespace script
