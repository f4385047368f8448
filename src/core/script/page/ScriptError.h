#pragma once
// Where an uncaught script error goes besides the log: the window's "error" event.

#include "core/script/runtime/ScriptContext.h"

namespace tovri {
class H5Window;
}

namespace script {

// Fires the "error" event (type "error", no target, the report text as message) at the window's
// "onerror" handler and listeners. The event code installs it when it is linked; null restores the
// plain call below. Answers the dispatcher it replaces.
typedef void (*ErrorEventDispatcher)(tovri::H5Window* window, JSContext* ctx, const stringT& text);
ErrorEventDispatcher setErrorEventDispatcher(ErrorEventDispatcher dispatcher);
// The dispatcher in force.
ErrorEventDispatcher currentErrorEventDispatcher();

// The plain call, for a window that is not an event target: a function stored in the global "onerror"
// gets an object {type, message}.
void dispatchErrorToGlobalHandler(tovri::H5Window* window, JSContext* ctx, const stringT& text);

} // namespace script
