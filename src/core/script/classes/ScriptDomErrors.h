#pragma once
// The DOM's errors as the page sees them.

#include <quickjs.h>

namespace script {

// Throws the DOMException of that name (HierarchyRequestError, NotFoundError, SyntaxError) with the message; an
// Error of that name where the page has no DOMException. Answers the exception marker.
JSValue throwDomError(JSContext* ctx, const char* name, const char* message);

} // namespace script
