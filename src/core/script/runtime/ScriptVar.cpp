#include "core/script/runtime/ScriptVar.h"
#include "core/script/runtime/ScriptJobs.h"

#include "bx/debug.h"
#include "core/helper/Profiler.h"
#include "core/script/runtime/CallStack.h"

#include <mutex>

namespace script {

namespace {

bool ownsReference(const JSValue& v) {
    return !JS_IsUndefined(v) && !JS_IsNull(v) && !JS_IsUninitialized(v);
}

bool needsContext(const JSValue& v) {
    return JS_VALUE_HAS_REF_COUNT(v);
}

// One lock for every context's holder list: a holder may be destroyed on another thread than its
// context's, and must still leave the list.
std::mutex& holdersLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

} // namespace

void ScriptVar::link(ScriptContextData* data) {
    std::lock_guard<std::mutex> guard(holdersLock());
    mOwner = data;
    mPrev = nullptr;
    mNext = data->holders;
    if (mNext)
        mNext->mPrev = this;
    data->holders = this;
}

void ScriptVar::unlink() {
    if (mPrev)
        mPrev->mNext = mNext;
    else
        mOwner->holders = mNext;
    if (mNext)
        mNext->mPrev = mPrev;
    mOwner = nullptr;
    mPrev = mNext = nullptr;
}

void ScriptVar::release() {
    JSContext* ctx = nullptr;
    {
        std::lock_guard<std::mutex> guard(holdersLock());
        if (!mOwner)
            return; // nothing owned, or the context is gone and has taken the value back
        // Only the context's own thread may touch the engine; from elsewhere the value waits for it.
        if (mOwner->thread == threadData())
            ctx = mOwner->context;
        else
            mOwner->orphans.push_back(mValue);
        unlink();
    }
    if (ctx)
        JS_FreeValue(ctx, mValue);
}

void ScriptVar::releaseHolders(ScriptContextData* data) {
    for (;;) {
        JSValue v;
        {
            std::lock_guard<std::mutex> guard(holdersLock());
            if (!data->orphans.empty()) {
                v = data->orphans.back();
                data->orphans.pop_back();
            } else if (ScriptVar* h = data->holders) {
                h->unlink();
                v = h->mValue; // the holder keeps the stale value for its tag tests only
            } else {
                return;
            }
        }
        // May run finalizers that release or make other holders of this context.
        JS_FreeValue(data->context, v);
    }
}

void ScriptVar::set(JSContext* ctx, JSValue v, bool dup) {
    release();
    mContextId = -1;
    mValue = JS_UNDEFINED;
    if (!ctx || !contextUserData(ctx)) {
        bx::debugBreak();
        if (!dup && ctx)
            JS_FreeValue(ctx, v);
        return;
    }
    mValue = dup ? JS_DupValue(ctx, v) : v;
    mContextId = getStateIndex(ctx);
    if (ownsReference(mValue) && needsContext(mValue))
        link(contextData(ctx));
}

void ScriptVar::set(long long v) {
    release();
    mContextId = -1;
    mValue = newInt64(nullptr, v);
}

void ScriptVar::set(int v) {
    release();
    mContextId = -1;
    mValue = newInt32(nullptr, v);
}

void ScriptVar::set(double v) {
    release();
    mContextId = -1;
    mValue = newFloat64(nullptr, v);
}

void ScriptVar::set(bool v) {
    release();
    mContextId = -1;
    mValue = newBool(nullptr, v);
}

void ScriptVar::set(JSContext* ctx, const char* text) {
    if (!ctx) {
        free();
        return;
    }
    set(ctx, text ? JS_NewString(ctx, text) : JS_UNDEFINED, false);
}

ScriptVar ScriptVar::fromGlobal(JSContext* ctx) {
    return ScriptVar(ctx, JS_GetGlobalObject(ctx), false);
}

ScriptVar ScriptVar::makeObject(JSContext* ctx) {
    return ScriptVar(ctx, JS_NewObject(ctx), false);
}

void ScriptVar::clone(const ScriptVar& other) {
    if (this == &other)
        return;
    release(); // a target that is not empty gives its value back first
    mContextId = other.mContextId;
    mValue = JS_UNDEFINED;
    if (!ownsReference(other.mValue))
        return;
    if (!needsContext(other.mValue)) {
        mValue = other.mValue;
        return;
    }
    // Nothing to copy from a holder whose context is gone.
    if (JSContext* ctx = other.getContextPtr()) {
        mValue = JS_DupValue(ctx, other.mValue);
        link(contextData(ctx));
    }
}

void ScriptVar::move(ScriptVar&& other) {
    if (this == &other)
        return;
    release(); // a target that is not empty gives its value back first
    std::lock_guard<std::mutex> guard(holdersLock());
    mContextId = other.mContextId;
    mValue = other.mValue;
    other.mValue = JS_UNDEFINED;
    // This holder takes the other's place in its context's list.
    mOwner = other.mOwner;
    mPrev = other.mPrev;
    mNext = other.mNext;
    if (mOwner) {
        if (mPrev)
            mPrev->mNext = this;
        else
            mOwner->holders = this;
        if (mNext)
            mNext->mPrev = this;
    }
    other.mOwner = nullptr;
    other.mPrev = other.mNext = nullptr;
}

JSRuntime* ScriptVar::getRuntime() const {
    JSContext* ctx = getContextPtr();
    return ctx ? JS_GetRuntime(ctx) : nullptr;
}

bool ScriptVar::isFunction() const {
    JSContext* ctx = getContextPtr();
    return ctx && script::isFunction(ctx, mValue);
}

namespace {

// An int or a bool read as it is; anything else converted in the value's context (0 without one, unless a number).
template <class R> R integerOf(const ScriptVar& var, JSValueConst v, int (*convert)(JSContext*, R*, JSValueConst)) {
    if (JS_VALUE_GET_TAG(v) == JS_TAG_INT)
        return JS_VALUE_GET_INT(v);
    if (JS_VALUE_GET_TAG(v) == JS_TAG_BOOL)
        return JS_VALUE_GET_BOOL(v) ? 1 : 0;
    JSContext* ctx = var.getContextPtr();
    if (!ctx && !JS_IsNumber(v))
        return 0;
    R r = 0;
    convert(ctx, &r, v);
    return r;
}

} // namespace

int ScriptVar::asInt() const {
    return integerOf<int32_t>(*this, mValue, JS_ToInt32);
}

long long ScriptVar::asInt64() const {
    return integerOf<int64_t>(*this, mValue, JS_ToInt64);
}

double ScriptVar::asDouble() const {
    if (JS_VALUE_GET_TAG(mValue) == JS_TAG_INT)
        return JS_VALUE_GET_INT(mValue);
    if (JS_TAG_IS_FLOAT64(JS_VALUE_GET_TAG(mValue)))
        return JS_VALUE_GET_FLOAT64(mValue);
    if (JS_VALUE_GET_TAG(mValue) == JS_TAG_BOOL)
        return JS_VALUE_GET_BOOL(mValue) ? 1 : 0;
    JSContext* ctx = getContextPtr();
    if (!ctx)
        return 0;
    double r = 0;
    JS_ToFloat64(ctx, &r, mValue);
    return r;
}

float ScriptVar::asFloat() const {
    return narrowFloat(asDouble());
}

bool ScriptVar::asBool() const {
    if (JS_VALUE_GET_TAG(mValue) == JS_TAG_BOOL)
        return JS_VALUE_GET_BOOL(mValue);
    if (JS_VALUE_GET_TAG(mValue) == JS_TAG_INT)
        return JS_VALUE_GET_INT(mValue) != 0;
    if (JS_IsUndefined(mValue) || JS_IsNull(mValue))
        return false;
    JSContext* ctx = getContextPtr();
    if (!ctx) {
        if (JS_TAG_IS_FLOAT64(JS_VALUE_GET_TAG(mValue))) {
            const double d = JS_VALUE_GET_FLOAT64(mValue);
            return d == d && d != 0;
        }
        return false;
    }
    return JS_ToBool(ctx, mValue) > 0;
}

stringT ScriptVar::toString() const {
    JSContext* ctx = getContextPtr();
    if (ctx)
        return tostring(ctx, mValue);
    // Without a context only primitives that need none convert.
    switch (JS_VALUE_GET_TAG(mValue)) {
    case JS_TAG_INT:
        return stringT::format("%d", JS_VALUE_GET_INT(mValue));
    case JS_TAG_BOOL:
        return JS_VALUE_GET_BOOL(mValue) ? "true" : "false";
    case JS_TAG_NULL:
        return "null";
    case JS_TAG_UNDEFINED:
        return "undefined";
    default:
        if (JS_TAG_IS_FLOAT64(JS_VALUE_GET_TAG(mValue)))
            return stringT::format("%.17g", JS_VALUE_GET_FLOAT64(mValue));
        return stringT();
    }
}

ScriptVar ScriptVar::getFromTable(const stringT& key) const {
    JSContext* ctx = getContextPtr();
    if (!ctx || !JS_IsObject(mValue))
        return ScriptVar();
    return ScriptVar(ctx, JS_GetPropertyStr(ctx, mValue, key.c_str()), false);
}

stringT ScriptVar::getFunctionName() const {
    JSContext* ctx = getContextPtr();
    if (!ctx || !JS_IsFunction(ctx, mValue))
        return "<unknown>";
    JSValue n = JS_GetPropertyStr(ctx, mValue, "name");
    stringT name = tostring(ctx, n);
    JS_FreeValue(ctx, n);
    if (!name.empty())
        return name;
    JSValue file = JS_GetPropertyStr(ctx, mValue, "fileName");
    JSValue line = JS_GetPropertyStr(ctx, mValue, "lineNumber");
    stringT r = stringT::format("%s:%d", tostring(ctx, file).c_str(), toint32(ctx, line));
    JS_FreeValue(ctx, file);
    JS_FreeValue(ctx, line);
    return r;
}

void ScriptVar::setClassId(unsigned classId) {
    if (!JS_IsObject(mValue)) {
        bx::debugBreak();
        return;
    }
    if (JSContext* ctx = getContextPtr())
        setObjectMeta(ctx, mValue, classId);
}

ScriptVar ScriptVar::eval(JSContext* ctx) const {
    if (!ctx)
        return ScriptVar();
    return ScriptVar(ctx, script::eval(ctx, JS_DupValue(ctx, mValue)), false);
}

ScriptVar ScriptVar::docall(JSValueConst thisObj, int argc, JSValue* argv) const {
    JSContext* ctx = getContextPtr();
    if (!ctx) {
        // The arguments belong to a context that is gone: the engine freed them with it.
        return ScriptVar();
    }
    if (JS_IsUndefined(mValue) || JS_IsNull(mValue)) {
        for (int i = 0; i < argc; ++i)
            JS_FreeValue(ctx, argv[i]);
        return ScriptObject::error(ctx, "Function is invalid");
    }
    ScriptCallIn entry(ctx);
    tovri::Profiler::enterScript();
    TW_PROFILE_SCOPE("ScriptVar::docall", "js call");
    // The function may replace or clear this holder while it runs.
    JSValue fn = JS_DupValue(ctx, mValue);
    CallStack stack(ctx, thisObj, argc, argv, 0);
    script::call(fn, stack);
    for (int i = 0; i < argc; ++i)
        JS_FreeValue(ctx, argv[i]);
    tovri::Profiler::leaveScript();
    JSValue result = errorCheck(1, stack);
    ScriptVar out;
    if (JS_IsException(result))
        reportError(ctx, JS_GetException(ctx));
    else
        out.set(ctx, result, false);
    JS_FreeValue(ctx, fn);
    return out;
}

} // namespace script
