/*
 * Owns one script runtime with its context, from init through the regular tick to close. The
 * limits and the standard-module switch are process-wide values that init reads once, so a change
 * reaches only states initialised afterwards. The context carries a pointer back to its state as
 * user data, which is how keepTempString and the static get find the state from a context.
 * Temporary strings handed out to callers live until the end of the next tick or until the state
 * is destroyed.
 */
#include "core/script/page/ScriptState.h"
#include "core/script/page/SourceCompile.h"
#include "core/script/runtime/ScriptJobs.h"

#include "bx/debug.h"
#include "core/helper/Log.h"
#include "core/helper/Profiler.h"
#include "core/script/page/ScriptBacktrace.h"
#include "core/script/page/ScriptModule.h"
#include "core/script/runtime/ScriptClass.h"
#include "scriptengine/ScriptBuffer.h"

#include <quickjs-libc.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <pthread.h>

namespace script {

namespace {

std::atomic<bool> sStdModulesEnabled{false};
std::atomic<uint32_t> sTimeLimitMs{ScriptState::kDefaultTimeLimitMs};
std::atomic<size_t> sMemoryLimit{ScriptState::kDefaultMemoryLimit};

constexpr size_t kStackSize = 2 * 1024 * 1024;

// The platform's rounding of the stack size of a thread attribute.
size_t platformStackSize() {
    pthread_attr_t attr;
    // Preset, so that a failure of the attribute calls still yields a usable size.
    size_t size = kStackSize;
    if (pthread_attr_init(&attr) == 0) {
        pthread_attr_setstacksize(&attr, kStackSize);
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size;
}

} // namespace

// The global "isValid": whether the argument wraps a native object that still lives.
int jsIsValid(CallStack& cs) {
    if (cs.argc != 1)
        return 0;
    bool valid = false;
    JSValueConst v = cs.argv[0];
    // Only wrappers carry records; other objects' opaque slots are not ours to read.
    if (JS_IsObject(v) && ScriptObject::wrapperClassName(v)) {
        if (auto* ud = static_cast<UserData*>(JS_GetOpaqueRaw(v)))
            valid = (ud->flags & UserData::kWeak) ? ScriptObject::nativeOf(ud) != nullptr : true;
    }
    cs.ret = JS_NewBool(cs.ctx, valid);
    return 1;
}

const char* keepTempString(JSContext* ctx, const stringT& text) {
    auto* state = static_cast<ScriptState*>(contextUserData(ctx));
    if (!state) {
        bx::debugBreak();
        return "";
    }
    return state->keepTempString(text);
}

ScriptState::ScriptState() : mContext(nullptr), mRuntime(nullptr) {}

ScriptState::~ScriptState() {
    if (mContext)
        ScriptState::close();
    // Comes after close, so strings kept while the context is torn down are freed too.
    freeTempStrings();
}

void ScriptState::setStdModulesEnabled(bool enabled) {
    sStdModulesEnabled.store(enabled);
}

bool ScriptState::stdModulesEnabled() {
    return sStdModulesEnabled.load();
}

void ScriptState::setTimeLimit(uint32_t milliseconds) {
    sTimeLimitMs.store(milliseconds);
}

uint32_t ScriptState::timeLimit() {
    return sTimeLimitMs.load();
}

void ScriptState::setMemoryLimit(size_t bytes) {
    sMemoryLimit.store(bytes);
}

size_t ScriptState::memoryLimit() {
    return sMemoryLimit.load();
}

void ScriptState::setDebugger(bool enabled, const char* address) {
    // The engine borrows the text: each one given stays (hosts set this a few times at most).
    static std::mutex sLock;
    // A deque does not move its elements when it grows at the end, so the pointers handed to the
    // engine earlier stay valid; a vector would move them.
    static std::deque<std::string> sAddresses;
    const char* kept = nullptr;
    if (address) {
        std::lock_guard<std::mutex> lock(sLock);
        sAddresses.emplace_back(address);
        kept = sAddresses.back().c_str();
    }
    // A null address is passed on as null.
    js_debugger_set(enabled ? 1 : 0, kept);
}

bool ScriptState::debuggerEnabled() {
    return __atomic_load_n(&enable_debugger, __ATOMIC_RELAXED) != 0;
}

bool ScriptState::init() {
    mRuntime = newRuntime();
    if (!mRuntime)
        return false;
    const size_t memory = memoryLimit();
    // A limit of 0 means none, which the engine expects as the largest size_t.
    JS_SetMemoryLimit(mRuntime, memory ? memory : size_t(-1));
    JS_SetEntryTimeLimit(mRuntime, timeLimit());
    mContext = newContext(mRuntime);
    // A memory limit too small for the engine's own objects shows up here. The runtime is released
    // and cleared, so the state is back as it was before init.
    if (!mContext) {
        tovri::log::logV(nullptr, tovri::LG_Script, tovri::LL_Error,
                         "script state: no context within the script memory limit of %zu bytes", memory);
        freeRuntime(mRuntime);
        mRuntime = nullptr;
        return false;
    }
    // The script limit stays 1024 bytes under the thread size: if the platform leaves 2 MiB
    // unrounded, that is 2097152 - 1024 = 2096128.
    setMaxStack(mRuntime, platformStackSize() - 1024);
    // Set before script can run in this context, because code that starts from the context reaches
    // the state through it.
    setContextUserData(mContext, this);
    // eval, new Function and string timers compile with the engine's parser unless the host switches it off.
    JS_SetSourceCompile(mContext, 1);

    JSValue global = getGlobal(mContext);
    // JS_SetPropertyStr takes over the function value, so only global has to be freed later.
    JS_SetPropertyStr(mContext, global, "import",
                      newFunction(mContext, &TW_SCRIPT_THUNK(&jsImport)::ScriptCFunction, 0));
    JS_SetPropertyStr(mContext, global, "isValid",
                      newFunction(mContext, &TW_SCRIPT_THUNK(&jsIsValid)::ScriptCFunction, 0));
    JS_SetModuleLoaderFunc(mRuntime, &jsModuleNormalizeName, &jsModuleLoader, this);
    JS_SetHostPromiseRejectionTracker(mRuntime, &jsPromiseError, this);
    // A process-wide hook: set once, before any view's thread reads it.
    static std::once_flag sBacktraceHook;
    std::call_once(sBacktraceHook, [] { JS_SetOnBacktraceeCallback(&jsOnBacktrace); });
    if (stdModulesEnabled()) {
        js_init_module_std(mContext, "std");
        js_init_module_os(mContext, "os");
    }
    js_init_module_debug(mContext, "debug");
    JS_FreeValue(mContext, global);

    ScriptClass::reg(mContext);
    return true;
}

void ScriptState::tick(float) {
    assertMainThread();
    {
        TW_PROFILE_SCOPE("ScriptState::tick", "ScriptState::tick");
        if (mRuntime)
            script::tick(mRuntime, 0);
    }
    // Runs after the jobs, so a string kept during this tick stays readable until the jobs are
    // done.
    freeTempStrings();
}

void ScriptState::close() {
    // Makes a second call do nothing, as when the owner closes the state and the destructor
    // follows.
    if (!mContext)
        return;
    // Classes and bindings are taken off while the context still exists, and the context goes
    // before its runtime, as the engine requires.
    ScriptClass::unreg(mContext);
    ScriptBinding::detachBindingFromContext(mContext);
    freeContext(mContext);
    mContext = nullptr;
    freeRuntime(mRuntime);
    mRuntime = nullptr;
}

ScriptState* ScriptState::get(int contextId) {
    JSContext* ctx = getContextPtr(contextId);
    return ctx ? static_cast<ScriptState*>(contextUserData(ctx)) : nullptr;
}

// Walks a dotted path from the global object: for "a.b" it reads a, moves rest to "b" and reads b
// from that value. An empty or null path gives an empty ScriptVar.
ScriptVar ScriptState::get(const char* path) {
    ScriptVar result;
    if (!mContext)
        return result;
    const char* rest = path ? path : "";
    JSValue current = JS_GetGlobalObject(mContext);
    while (*rest) {
        const char* dot = std::strchr(rest, '.');
        const stringT head = dot ? stringT(rest, unsigned(dot - rest)) : stringT(rest);
        if (!JS_IsObject(current))
            break;
        JSValue next = JS_GetPropertyStr(mContext, current, head.c_str());
        // The parent can go now because JS_GetPropertyStr returned a reference of its own in next.
        JS_FreeValue(mContext, current);
        if (JS_IsException(next)) {
            // A throwing getter reads as undefined.
            JS_FreeValue(mContext, JS_GetException(mContext));
            next = JS_UNDEFINED;
        }
        current = next;
        result.set(mContext, current, true);
        rest = dot ? dot + 1 : rest + std::strlen(rest);
    }
    JS_FreeValue(mContext, current);
    return result;
}

ScriptVar ScriptState::doBuffer(const void* buffer, unsigned length, const char* name) {
    if (!buffer || !mContext)
        return ScriptVar();
    const char* bytes = static_cast<const char*>(buffer);
    // A length of 0 means zero-terminated text. Binary code needs its real length, since strlen
    // would stop at its first zero byte.
    const size_t len = length ? length : std::strlen(bytes);
    ScriptCallIn entry(mContext);
    return ScriptVar(mContext, script::doBuffer(mContext, bytes, len, name ? name : "", false), false);
}

ScriptVar ScriptState::createTable() {
    if (!mContext)
        return ScriptVar();
    // A table is a script array here, not a plain object.
    return ScriptVar(mContext, JS_NewArray(mContext), false);
}

// The state owns the copy, so callers must neither free it nor hold it past the next tick. If the
// copy fails they get a literal, which stays off the list and is not freed.
const char* ScriptState::keepTempString(const stringT& text) {
    char* copy = tovri::memory::StrDup(text.c_str());
    if (!copy)
        return "";
    mTempStrings.push_back(copy);
    return copy;
}

void ScriptState::freeTempStrings() {
    for (char* s : mTempStrings)
        tovri::memory::Free(s);
    mTempStrings.clear();
}

} // namespace script
