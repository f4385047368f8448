#pragma once
// The native side of the script object "console": page output into the engine log (script group) and
// console.assert. Runs on the thread of the calling script.

#include "core/script/CallStack.h"

namespace script {
class ScriptRegsitryHelper;
}

namespace tovri {

// When set, every console line ends with a tab and the caller's script position.
extern bool gEnableTrace;

class H5DebugConsole {
public:
    static void logJs(script::CallStack& stack);
    static void debugJs(script::CallStack& stack);
    static void warnJs(script::CallStack& stack);
    static void errorJs(script::CallStack& stack);
    // Throws "Assertion failed: ..." when the first argument is false (or missing).
    static void assertJs(script::CallStack& stack);
    static void enableTrace(bool enable);

    // The six functions of "console", as static members of its class.
    static void members(script::ScriptRegsitryHelper& helper);
};

} // namespace tovri
