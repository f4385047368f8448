/*
 * Handles a broken invariant by hook, debugger signal or trap, in that order.
 */
#include "bx/debug.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bx {

namespace {
std::atomic<DebugBreakHook> sHook{nullptr};
}

DebugBreakHook setDebugBreakHook(DebugBreakHook hook) {
    return sHook.exchange(hook);
}

bool isDebuggerPresent() {
    FILE* file = fopen("/proc/self/status", "r");
    if (file == nullptr) {
        return false;
    }
    char line[256];
    bool traced = false;
    while (fgets(line, sizeof(line), file) != nullptr) {
        // The number after the colon is the tracer's process id, 0 when there is none.
        if (strncmp(line, "TracerPid:", 10) == 0) {
            traced = atoi(line + 10) != 0;
            break;
        }
    }
    fclose(file);
    return traced;
}

void debugBreak() {
    // A single load keeps a concurrent reset from nulling the hook between test and call.
    if (DebugBreakHook hook = sHook.load()) {
        hook();
        return;
    }
    if (isDebuggerPresent()) {
        raise(SIGTRAP);
        return;
    }
    fputs("debugBreak: engine invariant violated\n", stderr);
    fflush(stderr);
    __builtin_trap();
}

} // namespace bx
