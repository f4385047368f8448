#pragma once
// Rejected promises without a handler, reported at the end of the microtask checkpoint.

#include <quickjs.h>

namespace script {

// A promise rejected with no handler (handled false), or a handler added to one (true). A rejection still without
// a handler when the microtask checkpoint ends is reported as an uncaught error, once.
void trackRejection(JSContext* ctx, JSValueConst promise, JSValueConst reason, bool handled);

} // namespace script
