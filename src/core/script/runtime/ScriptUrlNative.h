#pragma once
// The native side of the script URL and URLSearchParams classes (builtin url.mjs): the engine's web address parser.

#include <quickjs.h>

namespace script {

// (0, input, base) -> the parts array or null; (1, href, part, value) -> the parts after that setter;
// (2, text) -> a flat name-value array of the form list; (3, flat array) -> its serialisation.
JSValue hf_urlNative(JSContext* ctx, JSValueConst thisValue, int argc, JSValueConst* argv);

} // namespace script
