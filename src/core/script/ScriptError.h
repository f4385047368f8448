#pragma once
// Where an uncaught script error goes besides the log: the window's "error" event.

#include "core/script/ScriptContext.h"

namespace tovri {
class H5Window;
}

namespace script {

// Fires the "error" event (type "error", no target, the report text as message) at the window's
// "onerror" handler and listeners. The window's event code installs the real one; until then the
// stand-in calls a function stored in the global "onerror" with an object {type, message}.
typedef void (*ErrorEventDispatcher)(tovri::H5Window* window, JSContext* ctx, const stringT& text);
void setErrorEventDispatcher(ErrorEventDispatcher dispatcher);

} // namespace script
