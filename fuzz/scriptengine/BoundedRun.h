// Runs compiled script code in a fuzz harness with a fixed interrupt budget, then at most 100 pending jobs;
// exceptions are dropped. Deterministic: the budget counts interrupt polls, not time.
#pragma once

#include <quickjs.h>

#include <cstddef>
#include <cstdint>

namespace fuzzrun {

inline int stopAfterPolls(JSRuntime*, void* opaque) {
    int* left = static_cast<int*>(opaque);
    return --*left < 0 ? 1 : 0;
}

inline void runBounded(JSRuntime* rt, JSContext* ctx, const char* name, const uint8_t* code, size_t size, int polls) {
    JS_SetInterruptHandler(rt, stopAfterPolls, &polls);
    JSValue v = JS_EvalBuffer(ctx, name, code, size);
    if (JS_IsException(v))
        JS_FreeValue(ctx, JS_GetException(ctx));
    else
        JS_FreeValue(ctx, v);
    for (int i = 0; i < 100; ++i) {
        JSContext* jobCtx = nullptr;
        const int r = JS_ExecutePendingJob(rt, &jobCtx);
        if (r < 0)
            JS_FreeValue(jobCtx, JS_GetException(jobCtx));
        if (r == 0)
            break;
    }
    JS_SetInterruptHandler(rt, nullptr, nullptr);
}

} // namespace fuzzrun
