/*
 * Compiles JavaScript source to bytecode, evaluates it in a context the caller supplies and turns
 * results or exceptions into text that tests can compare. A call to run() goes through compile()
 * and JS_EvalBuffer, then ends in toString() or takeException(). The helpers free the JS values
 * they fetch, so callers hold only std::string copies.
 */
#pragma once

#include "ScriptCompiler.h"
#include "scriptengine/ScriptEngine.h"

#include <quickjs.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace scripttest {

// One runtime and context of the engine variant with the std and os modules.
struct Engine {
    // rt must stay declared before ctx, because members are initialised in declaration order and
    // newContext reads rt.
    JSRuntime* rt = script::ScriptEngine::newRuntime();
    JSContext* ctx = script::ScriptEngine::newContext(rt);
    ~Engine() {
        JS_FreeContext(ctx);
        script::ScriptEngine::freeRuntime(rt);
    }
};

inline std::vector<uint8_t> compile(std::string_view source, const std::string& name,
                                    tfbs::ScriptKind kind = tfbs::ScriptKind::Script, bool trailer = false) {
    std::vector<uint8_t> out;
    tfbs::ScriptCompileOptions options;
    options.kind = kind;
    options.trailer = trailer;
    // A failed compile marks the test as failed without stopping it, and the caller still gets out
    // as it stands.
    EXPECT_TRUE(tfbs::compileScript(source, name, options, out));
    return out;
}

inline std::string toString(JSContext* ctx, JSValueConst v) {
    const char* s = JS_ToCString(ctx, v);
    // Null means the conversion threw, for example in a script's own toString, and that exception
    // stays pending in ctx.
    std::string r = s ? s : "<null>";
    JS_FreeCString(ctx, s);
    return r;
}

// Takes the pending exception: "Name: message".
inline std::string takeException(JSContext* ctx) {
    JSValue e = JS_GetException(ctx);
    std::string r = toString(ctx, e);
    JS_FreeValue(ctx, e);
    return r;
}

inline std::string globalString(JSContext* ctx, const char* name) {
    JSValue g = JS_GetGlobalObject(ctx);
    JSValue v = JS_GetPropertyStr(ctx, g, name);
    std::string r = toString(ctx, v);
    JS_FreeValue(ctx, v);
    JS_FreeValue(ctx, g);
    return r;
}

// Compiles and runs a classic script; returns the result as text or "throw: <exception>".
inline std::string run(JSContext* ctx, std::string_view source, const std::string& name = "test.js",
                       tfbs::ScriptKind kind = tfbs::ScriptKind::Script) {
    auto buf = compile(source, name, kind);
    JSValue v = JS_EvalBuffer(ctx, name.c_str(), buf.data(), buf.size());
    if (JS_IsException(v))
        return "throw: " + takeException(ctx);
    std::string r = toString(ctx, v);
    JS_FreeValue(ctx, v);
    return r;
}

} // namespace scripttest
