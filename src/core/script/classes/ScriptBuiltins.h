#pragma once
// The web built-ins a page's global object has beside the script classes: queueMicrotask, and the native side of
// what the prelude builds (performance, crypto, TextEncoder/TextDecoder, Intl, fetch).

#include "core/script/runtime/BuiltinScripts.h"

#include <quickjs.h>

namespace script {

// Adds the Intl functions to the prelude's native object.
void installIntlNatives(JSContext* ctx, JSValueConst natives);

} // namespace script
