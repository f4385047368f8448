#pragma once
// Microtask checkpoints: the promise jobs (and queueMicrotask callbacks) a script queued run when the engine's
// outermost call into that context's script returns.

#include <quickjs.h>

namespace script {

// Runs the promise jobs queued so far, and those they queue. Does nothing while a checkpoint runs on this thread.
void runMicrotasks(JSContext* ctx);

// A call from the engine into a context's script (a script, a callback, a listener): when the outermost one of the
// context returns, its microtasks run before the engine goes on.
class ScriptCallIn {
public:
    explicit ScriptCallIn(JSContext* ctx);
    ~ScriptCallIn();
    ScriptCallIn(const ScriptCallIn&) = delete;
    ScriptCallIn& operator=(const ScriptCallIn&) = delete;

private:
    JSContext* mContext;
};

} // namespace script
