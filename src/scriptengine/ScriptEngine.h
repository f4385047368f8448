#pragma once

#include <quickjs.h>

namespace script {

// Creates and frees runtimes of the patched engine together with the std/os module handlers
// (importing "os" needs them). A runtime is used by one thread, the window's.
class ScriptEngine {
public:
    static JSRuntime* newRuntime();
    static void freeRuntime(JSRuntime* rt);
    // A context with the std and os modules registered.
    static JSContext* newContext(JSRuntime* rt);
};

} // namespace script
