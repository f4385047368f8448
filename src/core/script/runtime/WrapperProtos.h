#pragma once
// Prototypes a context gives the wrappers of some objects in place of their class's: the element interfaces by
// tag, which the window's built-in DOM script makes. View thread only.

#include "common/private/stringT.h"

#include <quickjs.h>

namespace script {

class ScriptBinding;

// The key of a binding's prototype in its context's table; false keeps the class's prototype.
using WrapperProtoKeyFn = bool (*)(const ScriptBinding* binding, stringT& key);

// Set once by the layer that knows the objects (the same function for every context).
void setWrapperProtoKeyFn(WrapperProtoKeyFn fn);
// The table of ctx: an object of prototypes by key, taken over; a value that is no object drops the table.
void setWrapperProtos(JSContext* ctx, JSValue table);
// Frees the table of a context that closes.
void clearWrapperProtos(JSContext* ctx);
// Gives a new wrapper of binding the table's prototype for it, if there is one (nothing for a wrapper that
// newWrapperObject made with it).
void applyWrapperProto(JSContext* ctx, const ScriptBinding* binding, JSValueConst wrapper);
// A new object of the class for binding's wrapper, made with the table's prototype for it where there is one: its
// shape is the one all such wrappers share (a prototype set afterwards gives each wrapper a shape of its own).
JSValue newWrapperObject(JSContext* ctx, unsigned classId, const ScriptBinding* binding);

} // namespace script
