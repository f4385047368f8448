// QuickJS's own test scripts compiled into containers and run on the engine variant.
#include "QjsSuiteUtil.h"
#include "ScriptTestUtil.h"

#include <quickjs-libc.h>

#include <fstream>
#include <iterator>

using namespace scripttest;

namespace {

// Need a source evaluator or the "line:column" back-trace form (test_json, test_line_column_numbers).
const std::set<std::string> kEngineSkips = {
    "test_eval",
    "test_eval2",
    "test_function",
    "test_line_column_numbers",
    "test_argument_scope",
    "test_function_expr_name",
    "test_parse_arrow_function",
    "test_arrow_function",
    "test_eval_closure",
    "test_eval_const",
    "test_with",
    "test_regexp",
    "test_string",
    "test_json",
};

// Returns "ok", or a text that tells which step failed, so the caller needs one comparison per
// script. The script is compiled before the engine exists, and the engine is then given only the
// compiled buffer.
std::string runSuiteScript(const char* file) {
    const std::string path = std::string(TW_QJS_TESTS_DIR) + "/" + file;
    std::ifstream in(path, std::ios::binary);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (source.empty())
        return "cannot read " + path;
    // Skipped calls stay in place as comment lines, so line numbers in a stack trace still match
    // the script on disk.
    source = skipTestCalls(source, kEngineSkips);
    const bool module = JS_DetectModule(source.c_str(), source.size());
    std::string error;
    tfbs::ScriptCompileOptions options;
    options.kind = module ? tfbs::ScriptKind::Module : tfbs::ScriptKind::Script;
    std::vector<uint8_t> buf;
    // A non-empty error text counts as a failure even when compileScript returns true.
    if (!tfbs::compileScript(source, file, options, buf, &error) || !error.empty())
        return "compile: " + error;

    Engine e;
    JS_AddIntrinsicWeakRef(e.ctx);
    js_std_add_helpers(e.ctx, 0, nullptr);
    // as "qjs --std": std and os as globals
    auto globals = compile("import * as std from 'std'; import * as os from 'os';\n"
                           "globalThis.std = std; globalThis.os = os;",
                           "<std>", tfbs::ScriptKind::Module);
    // This has to run before the suite script, which may use std and os as plain globals.
    JS_FreeValue(e.ctx, JS_EvalBuffer(e.ctx, "<std>", globals.data(), globals.size()));
    JSValue v = JS_EvalBuffer(e.ctx, file, buf.data(), buf.size());
    std::string result = "ok";
    if (JS_IsException(v)) {
        JSValue exc = JS_GetException(e.ctx);
        JSValue stack = JS_GetPropertyStr(e.ctx, exc, "stack");
        // Both values must become text before they are freed and before e, which owns their
        // context, is destroyed on return.
        result = toString(e.ctx, exc) + "\n" + toString(e.ctx, stack);
        JS_FreeValue(e.ctx, stack);
        JS_FreeValue(e.ctx, exc);
    } else {
        JS_FreeValue(e.ctx, v);
        // Timers and promise jobs that the script left behind run here, while the engine is still
        // alive. After an exception they are not run.
        js_std_loop(e.ctx);
    }
    return result;
}

} // namespace

TEST(QuickJSEngineVariant, OwnTestScriptsPassFromContainers) {
    for (const char* f : {"test_closure.js", "test_language.js", "test_builtin.js", "test_loop.js", "test_bigint.js"})
        EXPECT_EQ(runSuiteScript(f), "ok") << f;
}
