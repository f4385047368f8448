#pragma once
// Run-time compilation of page source text: eval, new Function and string timers. On by default; a host may
// switch it off per view (twViewSetSourceCompile).

#include <quickjs.h>

extern "C" {
// Defined with the engine's extensions of the script engine.
void JS_SetSourceCompile(JSContext* ctx, int enabled);
int JS_GetSourceCompile(JSContext* ctx);
}

namespace script {

// A function that runs `text` as global code of ctx when called (a string timer's callback); undefined, with a
// TypeError pending, when the context compiles no source.
JSValue sourceCallback(JSContext* ctx, JSValueConst text);

} // namespace script
