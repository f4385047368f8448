/* Runs one script's run() a number of times on one QuickJS build: the bisection counts its
   instructions and cycles with perf, which a busy machine disturbs far less than wall time.
   Usage: LoopDriver [calls (20)] [script file (the property loop)] */
#include <quickjs.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
int main(int argc, char** argv) {
    static const char* loop = "function run() { var o = {a: 1, b: 2, c: 3}, s = 0;\n"
                      "  for (var i = 0; i < 1000000; i++) { s += o.a + o.b + o.c; o.a = i & 7; } return s; }";
    const char* src = loop;
    static char text[1 << 16];
    int n = argc > 1 ? atoi(argv[1]) : 20;
    if (argc > 2) {
        FILE* f = fopen(argv[2], "rb");
        size_t len = f ? fread(text, 1, sizeof(text) - 1, f) : 0;
        if (f)
            fclose(f);
        if (len == 0) {
            fprintf(stderr, "cannot read %s\n", argv[2]);
            return 1;
        }
        text[len] = 0;
        src = text;
    }
    JSRuntime* rt = JS_NewRuntime();
    JSContext* ctx = JS_NewContext(rt);
    JSValue v = JS_Eval(ctx, src, strlen(src), "b.js", JS_EVAL_TYPE_GLOBAL);
    JS_FreeValue(ctx, v);
    JSValue g = JS_GetGlobalObject(ctx);
    JSValue fn = JS_GetPropertyStr(ctx, g, "run");
    for (int i = 0; i < n; i++) {
        JSValue r = JS_Call(ctx, fn, JS_UNDEFINED, 0, NULL);
        if (JS_IsException(r)) { puts("exception"); return 1; }
        JS_FreeValue(ctx, r);
    }
    JS_FreeValue(ctx, fn); JS_FreeValue(ctx, g); JS_FreeContext(ctx); JS_FreeRuntime(rt);
    return 0;
}
