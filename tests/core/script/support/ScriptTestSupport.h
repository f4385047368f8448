#pragma once
// Shared pieces of the script runtime tests: a captured log, a window with a script state, and
// scripts compiled by tfbs at test time.

#include "../../../support/LogCapture.h"
#include "ScriptCompiler.h"
#include "core/helper/Log.h"
#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Window.h"
#include "core/script/page/ScriptState.h"
#include "core/script/runtime/ScriptContext.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace scripttest {

using logcapture::LogLine;
using CaptureSink = logcapture::LogCapture;

inline std::vector<uint8_t> compile(std::string_view source, const std::string& name,
                                    tfbs::ScriptKind kind = tfbs::ScriptKind::Script) {
    std::vector<uint8_t> out;
    tfbs::ScriptCompileOptions options;
    options.kind = kind;
    EXPECT_TRUE(tfbs::compileScript(source, name, options, out));
    return out;
}

// The test thread as a window's thread with a captured log; a window with a script state on demand.
struct RuntimeFixture : ::testing::Test {
    CaptureSink sink;
    void SetUp() override {
        tovri::hf_setMainThreadID();
        tovri::log::regLogImplement(&sink);
    }
    void TearDown() override {
        tovri::log::regLogImplement(nullptr);
        tovri::hf_clearMainThreadID();
    }
    // Runs source as a classic script named name; the result as text.
    static std::string run(script::ScriptState& state, std::string_view source, const std::string& name = "t.js") {
        auto buf = compile(source, name);
        script::ScriptVar v = state.doBuffer(buf.data(), unsigned(buf.size()), name.c_str());
        return std::string(v.toString().c_str());
    }
};

// Adds a method to the prototype of a script class, for members a test needs that the class list leaves out.
inline void addMethod(JSContext* ctx, unsigned classId, const char* name, JSCFunctionMagic* fn, int length) {
    JSValue proto = JS_GetClassProto(ctx, classId);
    JS_SetPropertyStr(ctx, proto, name, JS_NewCFunctionMagic(ctx, fn, name, length, JS_CFUNC_generic_magic, 0));
    JS_FreeValue(ctx, proto);
}

// Adds a read-only property to the prototype of a script class.
inline void addGetter(JSContext* ctx, unsigned classId, const char* name,
                      JSValue (*fn)(JSContext*, JSValueConst, int)) {
    JSValue proto = JS_GetClassProto(ctx, classId);
    JSCFunctionType ft;
    ft.getter_magic = fn;
    JSValue g = JS_NewCFunction2(ctx, ft.generic, name, 0, JS_CFUNC_getter_magic, 0);
    JSAtom atom = JS_NewAtom(ctx, name);
    JS_DefinePropertyGetSet(ctx, proto, atom, g, JS_UNDEFINED, JS_PROP_CONFIGURABLE);
    JS_FreeAtom(ctx, atom);
    JS_FreeValue(ctx, proto);
}

// A runtime fixture with one started script state.
struct StateFixture : RuntimeFixture {
    script::ScriptState* state = nullptr;
    void SetUp() override {
        RuntimeFixture::SetUp();
        state = new script::ScriptState();
        state->init();
    }
    void TearDown() override {
        delete state;
        RuntimeFixture::TearDown();
    }
    JSContext* ctx() { return state->getContext(); }
    std::string eval(std::string_view source) { return run(*state, source); }
    void setGlobal(const char* name, JSValue v) { script::setGlobal(ctx(), name, v); }
};

// A runtime fixture with a window whose script state has the window as its global, and an empty global "log".
struct ScriptWindowFixture : RuntimeFixture {
    tovri::H5Window* window = nullptr;
    void SetUp() override {
        RuntimeFixture::SetUp();
        tovri::NameString::init();
        window = new tovri::H5Window(4343);
        ASSERT_TRUE(window->initScriptEnv());
        eval("var log = [];");
    }
    void TearDown() override {
        delete window;
        RuntimeFixture::TearDown();
    }
    script::ScriptState& state() { return *window->scriptState(); }
    JSContext* ctx() { return state().getContext(); }
    std::string eval(std::string_view source) { return run(state(), source); }
    // The value of a function expression.
    script::ScriptVar fn(std::string_view source) {
        eval(std::string("var __f = ") + std::string(source) + ";");
        return state().get("__f");
    }
};

} // namespace scripttest
