/*
 * Backs the script console: the log calls join their arguments into one line and hand it to the
 * native log at their own level, while a failed assert raises a script exception instead of
 * logging. Registered thunks wrap the raw engine arguments in a CallStack, run the handler and
 * turn an exception it left pending into the engine's error result. A process-wide flag,
 * switchable from script, adds the call stack's debug info to each logged line.
 */
#include "core/script/H5DebugConsole.h"

#include "core/helper/Log.h"
#include "core/script/ScriptClass.h"
#include "core/script/ScriptContext.h"

namespace tovri {

bool gEnableTrace = false;

namespace {

// The arguments from first on, joined by single blanks; an argument whose text is empty and that is not a string
// gives "<can't convert>".
stringT tailString(script::CallStack& stack, int first) {
    stringT out;
    for (int i = first; i < stack.argc; ++i) {
        stringT text = stack.getStringArg(i);
        // A failed conversion leaves its exception pending, and the thunk would then make the
        // whole log call throw. JS_GetException clears it and passes ownership of the value, hence
        // the free.
        if (JS_HasException(stack.ctx)) {
            JS_FreeValue(stack.ctx, JS_GetException(stack.ctx));
            text.clear();
        }
        if (text.empty() && !JS_IsString(stack.argv[i]))
            text = "<can't convert>";
        // Tests the index, not whether out is empty, so an empty first string keeps its place:
        // ("", "a") gives " a".
        if (i > first)
            out += " ";
        out += text;
    }
    return out;
}

void jsPrint(script::CallStack& stack, ELogLevel level) {
    stringT text = tailString(stack, 0);
    if (gEnableTrace) {
        text += "\t";
        text += stack.getDebugInfo();
    }
    log::logStr(stack.ctx, LG_Script, level, text.c_str());
}

template <void (*F)(script::CallStack&)> JSValue thunk(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv,
                                                      int magic) {
    script::CallStack stack(ctx, self, argc, argv, magic);
    F(stack);
    // A void handler can report failure only through the context's pending exception.
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    return JS_UNDEFINED;
}

JSValue enableTraceThunk(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int magic) {
    script::CallStack stack(ctx, self, argc, argv, magic);
    // Called without arguments, it turns tracing off.
    H5DebugConsole::enableTrace(argc > 0 && stack.getBoolArg(0));
    return JS_UNDEFINED;
}

} // namespace

void H5DebugConsole::logJs(script::CallStack& stack) {
    jsPrint(stack, LL_Log);
}

void H5DebugConsole::debugJs(script::CallStack& stack) {
    jsPrint(stack, LL_Debug);
}

void H5DebugConsole::warnJs(script::CallStack& stack) {
    jsPrint(stack, LL_Warning);
}

void H5DebugConsole::errorJs(script::CallStack& stack) {
    jsPrint(stack, LL_Error);
}

void H5DebugConsole::assertJs(script::CallStack& stack) {
    if (stack.argc == 0) {
        script::throwException(stack.ctx, "Assertion failed: console.assert");
        return;
    }
    // assert(false, "x", 1) throws "Assertion failed: x 1"; the text goes in through %s, so
    // percent signs in it stay literal.
    if (!stack.getBoolArg(0))
        script::throwException(stack.ctx, "Assertion failed: %s", tailString(stack, 1).c_str());
}

void H5DebugConsole::enableTrace(bool enable) {
    gEnableTrace = enable;
}

void H5DebugConsole::members(script::ScriptRegsitryHelper& helper) {
    helper.method("log", 0, &thunk<&H5DebugConsole::logJs>, false);
    helper.method("debug", 0, &thunk<&H5DebugConsole::debugJs>, false);
    helper.method("warn", 0, &thunk<&H5DebugConsole::warnJs>, false);
    helper.method("error", 0, &thunk<&H5DebugConsole::errorJs>, false);
    helper.method("assert", 0, &thunk<&H5DebugConsole::assertJs>, false);
    helper.method("enableTrace", 1, &enableTraceThunk, false);
}

} // namespace tovri
