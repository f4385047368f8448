#pragma once
// The DOM's errors (DOMException objects) made or thrown from native code.

#include <quickjs.h>

namespace script {

// Throws the DOMException of that name (HierarchyRequestError, NotFoundError, SyntaxError) with the message; an
// Error of that name (with its legacy code) where the page has no DOMException. Answers the exception marker.
JSValue throwDomError(JSContext* ctx, const char* name, const char* message);
// The same error made, not thrown (a promise's rejection); the exception marker when making it threw.
JSValue newDomError(JSContext* ctx, const char* name, const char* message);

} // namespace script
