#include "scriptengine/ScriptEngine.h"

#include "common/private/StackSegment.h"

#include <quickjs-libc.h>

#include <mutex>
#include <pthread.h>
#include <utility>
#include <vector>

namespace script {

namespace {

// The runtimes and the threads that made them: their stack checks follow their thread onto stack segments and back.
std::mutex gLock;
std::vector<std::pair<JSRuntime*, pthread_t>> gRuntimes;
// Runtimes this thread made (a runtime freed elsewhere leaves it high: the hook then only looks in vain).
thread_local int tMade = 0;

// Native code called from a script on a segment keeps this much of it.
constexpr uintptr_t kNativeReserve = stackseg::kReserve;

void onStackSwitch(uintptr_t low, uintptr_t high) {
    if (high)
        low = high - low > kNativeReserve ? low + kNativeReserve : high - 1;
    if (tMade == 0)
        return;
    const pthread_t self = pthread_self();
    std::lock_guard<std::mutex> lock(gLock);
    for (const auto& [rt, owner] : gRuntimes)
        if (pthread_equal(owner, self))
            JS_SetStackSegment(rt, low, high);
}

} // namespace

JSRuntime* ScriptEngine::newRuntime() {
    static std::once_flag sHook;
    std::call_once(sHook, [] { stackseg::setSwitchHook(&onStackSwitch); });
    JSRuntime* rt = JS_NewRuntime();
    if (!rt)
        return nullptr;
    js_std_init_handlers(rt);
    {
        std::lock_guard<std::mutex> lock(gLock);
        gRuntimes.emplace_back(rt, pthread_self());
    }
    ++tMade;
    // Made during a walk on a segment: it runs there until the walk comes back.
    uintptr_t low = 0, high = 0;
    if (stackseg::currentSegment(&low, &high))
        onStackSwitch(low, high);
    return rt;
}

void ScriptEngine::freeRuntime(JSRuntime* rt) {
    if (!rt)
        return;
    {
        std::lock_guard<std::mutex> lock(gLock);
        for (auto it = gRuntimes.begin(); it != gRuntimes.end(); ++it)
            if (it->first == rt) {
                if (pthread_equal(it->second, pthread_self()))
                    --tMade;
                gRuntimes.erase(it);
                break;
            }
    }
    js_std_free_handlers(rt);
    JS_FreeRuntime(rt);
}

JSContext* ScriptEngine::newContext(JSRuntime* rt) {
    JSContext* ctx = JS_NewContext(rt);
    if (!ctx)
        return nullptr;
    js_init_module_std(ctx, "std");
    js_init_module_os(ctx, "os");
    return ctx;
}

} // namespace script
