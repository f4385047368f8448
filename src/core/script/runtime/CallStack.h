#pragma once
// One native call as native code sees it.

#include "core/script/runtime/ScriptContext.h"

namespace script {

class CallStack {
public:
    CallStack(JSContext* c, JSValueConst self, int n, JSValueConst* args, int m)
        : ctx(c), thisObj(self), argc(n), argv(const_cast<JSValue*>(args)), magic(m) {}

    // Argument i converted; i must be below argc.
    stringT getStringArg(int i) const;
    bool getBoolArg(int i) const;
    float getFloatArg(int i) const;
    int getIntArg(int i) const;
    // Stores a boolean result; answers 1, the result count.
    int returnValue(bool value) {
        ret = JS_NewBool(ctx, value);
        return 1;
    }
    // The engine's "file:line (function)" of the running script frame.
    stringT getDebugInfo() const;

    JSContext* ctx;
    JSValue thisObj;
    int argc;
    JSValue* argv;
    int magic;
    JSValue ret = JS_UNDEFINED;
};

// A native function that reads its arguments from the stack and reports 0 or 1 results.
typedef int (*CallStackFunction)(CallStack&);

} // namespace script
