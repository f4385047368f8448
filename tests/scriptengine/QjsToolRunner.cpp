// Runs one of QuickJS's own test scripts on the parser-enabled (tool) variant.
// usage: qjs_tool_run SCRIPT [SKIPPED_TEST_FUNCTION...]
#include "QjsSuiteUtil.h"

#include <quickjs-libc.h>
#include <quickjs.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    std::ifstream in(argv[1], std::ios::binary);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (source.empty())
        return 2;
    std::set<std::string> skip(argv + 2, argv + argc);
    source = scripttest::skipTestCalls(source, skip);

    // The scripts start children that read standard input and expect to be killed while still running
    // (test_std's "cat"): give them an input that stays open instead of whatever the test runner passed.
    int fds[2];
    if (pipe(fds) == 0) {
        dup2(fds[0], 0);
        close(fds[0]);
    }

    JSRuntime* rt = JS_NewRuntime();
    js_std_init_handlers(rt);
    JS_SetModuleLoaderFunc(rt, nullptr, js_module_loader, nullptr);
    JSContext* ctx = JS_NewContext(rt);
    js_init_module_std(ctx, "std");
    js_init_module_os(ctx, "os");
    js_std_add_helpers(ctx, argc - 1, argv + 1);
    // as "qjs --std": std and os as globals
    const char* kStdGlobals = "import * as std from 'std'; import * as os from 'os';\n"
                              "globalThis.std = std; globalThis.os = os;";
    JSValue g = JS_Eval(ctx, kStdGlobals, strlen(kStdGlobals), "<std>", JS_EVAL_TYPE_MODULE);
    JS_FreeValue(ctx, js_std_await(ctx, g));
    const bool module = JS_DetectModule(source.c_str(), source.size());
    JSValue v =
        JS_Eval(ctx, source.c_str(), source.size(), argv[1], module ? JS_EVAL_TYPE_MODULE : JS_EVAL_TYPE_GLOBAL);
    int rc = 0;
    if (JS_IsException(v)) {
        js_std_dump_error(ctx);
        rc = 1;
    } else {
        v = js_std_await(ctx, v);
        if (JS_IsException(v)) {
            js_std_dump_error(ctx);
            rc = 1;
        }
        JS_FreeValue(ctx, v);
        js_std_loop(ctx);
    }
    js_std_free_handlers(rt);
    JS_FreeContext(ctx);
    JS_FreeRuntime(rt);
    return rc;
}
