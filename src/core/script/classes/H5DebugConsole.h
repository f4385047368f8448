#pragma once
// The native side of the script object "console": page output into the engine log (script group) and
// console.assert. Runs on the thread of the calling script.

#include "core/script/runtime/CallStack.h"

namespace script {
class ScriptRegsitryHelper;
}

namespace tovri {

class H5DebugConsole {
public:
    // Its class id follows this name.
    static constexpr const char* kScriptTypeName = "H5DebugConsole";

    static void logJs(script::CallStack& stack);
    static void debugJs(script::CallStack& stack);
    static void warnJs(script::CallStack& stack);
    static void errorJs(script::CallStack& stack);
    // Throws "Assertion failed: ..." when the first argument is false (or missing).
    static void assertJs(script::CallStack& stack);
    // When on, every console line of the context's page ends with a tab and the caller's script position.
    static void enableTrace(JSContext* ctx, bool enable);
    static bool traceEnabled(JSContext* ctx);

    // The functions of "console", as static members of its class.
    static void members(script::ScriptRegsitryHelper& helper);
};

} // namespace tovri
