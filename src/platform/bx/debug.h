#pragma once

namespace bx {

// Called by debugBreak in place of stopping; lets tests catch engine invariants.
typedef void (*DebugBreakHook)();

// Installs a hook (null restores the default) and answers the previous one.
DebugBreakHook setDebugBreakHook(DebugBreakHook hook);

// The assertion routine: runs the hook when one is set; otherwise stops under a debugger
// (SIGTRAP, the run may continue) and traps the process when none is attached.
void debugBreak();

// True when a tracer (debugger) is attached to the process.
bool isDebuggerPresent();

} // namespace bx
