/*
 * Turns a page's console calls into lines of the engine log. The member table binds each name to a
 * thunk that enters the context, wraps the arguments in a CallStack and calls a handler; the print
 * handlers differ in log level alone and share jsPrint. The trace flag is in the context's data
 * and the group depth in the page's built-ins, so pages don't affect each other.
 */
#include "core/script/classes/H5DebugConsole.h"

#include "core/helper/Log.h"
#include "core/helper/Profiler.h"
#include "core/script/runtime/ScriptClass.h"
#include "core/script/runtime/BuiltinScripts.h"
#include "core/script/runtime/ScriptContext.h"

namespace tovri {

namespace {

// The arguments from first on, joined by single blanks; an argument whose text is empty and that is not a string
// gives "<can't convert>".
stringT tailString(script::CallStack& stack, int first) {
    stringT out;
    for (int i = first; i < stack.argc; ++i) {
        stringT text = stack.getStringArg(i);
        // A throwing conversion must not make the log call fail: the exception is taken and freed,
        // and the empty text leads to the placeholder.
        if (JS_HasException(stack.ctx)) {
            JS_FreeValue(stack.ctx, JS_GetException(stack.ctx));
            text.clear();
        }
        if (text.empty() && !JS_IsString(stack.argv[i]))
            text = "<can't convert>";
        // Empty strings still get their separator: log("a", "", "b") gives "a", two blanks and
        // "b".
        if (i > first)
            out += " ";
        out += text;
    }
    return out;
}

void jsPrint(script::CallStack& stack, ELogLevel level) {
    stringT text;
    // Two blanks for each console.group still open.
    for (int i = script::consoleGroups(stack.ctx); i > 0; --i)
        text += "  ";
    text += tailString(stack, 0);
    if (H5DebugConsole::traceEnabled(stack.ctx)) {
        text += "\t";
        text += stack.getDebugInfo();
    }
    log::logStr(stack.ctx, LG_Script, level, text.c_str());
}

// No receiver check: the functions work detached from "console". A pending exception (an assertion, a failing
// conversion) is thrown again.
template <void (*F)(script::CallStack&)>
JSValue thunk(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int magic) {
    script::ScopeContext scope(ctx);
    script::CallStack stack(ctx, self, argc, argv, magic);
    Profiler::leaveScript();
    F(stack);
    Profiler::enterScript();
    // F returns nothing, so a pending exception is its only sign of failure. It is checked after
    // enterScript to keep the profiler calls paired.
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    return JS_UNDEFINED;
}

JSValue enableTraceThunk(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int) {
    script::ScopeContext scope(ctx);
    // No argument means off. If the conversion throws, the flag keeps its value.
    const bool on = argc > 0 && script::tobool(ctx, argv[0]);
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    H5DebugConsole::enableTrace(ctx, on);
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
    // The message starts at argument 1: assert(false, "x", 2) throws "Assertion failed: x 2".
    if (!stack.getBoolArg(0))
        script::throwException(stack.ctx, "Assertion failed: %s", tailString(stack, 1).c_str());
}

void H5DebugConsole::enableTrace(JSContext* ctx, bool enable) {
    if (script::ScriptContextData* data = script::contextData(ctx))
        data->consoleTrace = enable;
}

// A context without data counts as not traced.
bool H5DebugConsole::traceEnabled(JSContext* ctx) {
    const script::ScriptContextData* data = script::contextData(ctx);
    return data && data->consoleTrace;
}

void H5DebugConsole::members(script::ScriptRegsitryHelper& helper) {
    helper.method("enableTrace", 1, &enableTraceThunk, false);
    // It needs its own thunk because enableTrace takes a context and a flag, not a CallStack.
    helper.method("info", 1, &thunk<&H5DebugConsole::logJs>, false);
    helper.method("debug", 1, &thunk<&H5DebugConsole::debugJs>, false);
    helper.method("log", 1, &thunk<&H5DebugConsole::logJs>, false);
    helper.method("warn", 1, &thunk<&H5DebugConsole::warnJs>, false);
    helper.method("error", 1, &thunk<&H5DebugConsole::errorJs>, false);
    helper.method("assert", 1, &thunk<&H5DebugConsole::assertJs>, false);
}

} // namespace tovri
