#pragma once
// A script value kept by native code: the value and the id of its context. Once the context is freed
// the holder is inert and never touches its value again. Owned by the thread of its context.
// A holder of a counted value is filed under its context's record, so that freeing the context gives
// the value back (an object kept past the context's end would otherwise keep the context alive).

#include "core/helper/Log.h"
#include "core/script/runtime/ScriptObject.h"

#include <utility>

namespace script {

class ScriptVar {
public:
    ScriptVar() = default;
    ScriptVar(JSContext* ctx, JSValue v, bool dup) { set(ctx, v, dup); }
    ScriptVar(long long v) { set(v); }
    ScriptVar(int v) { set(v); }
    ScriptVar(unsigned long v) { set((long long)v); }
    ScriptVar(double v) { set(v); }
    ScriptVar(bool v) { set(v); }
    // A string needs a context to live in.
    ScriptVar(JSContext* ctx, const char* text) { set(ctx, text); }
    ScriptVar(const ScriptVar& other) { clone(other); }
    ScriptVar(ScriptVar&& other) noexcept { move(std::move(other)); }
    ScriptVar& operator=(const ScriptVar& other) {
        if (this != &other) {
            free();
            clone(other);
        }
        return *this;
    }
    ScriptVar& operator=(ScriptVar&& other) noexcept {
        if (this != &other) {
            free();
            move(std::move(other));
        }
        return *this;
    }
    virtual ~ScriptVar() { release(); }

    void set(JSContext* ctx, JSValue v, bool dup);
    void set(long long v);
    void set(int v);
    void set(double v);
    void set(bool v);
    void set(JSContext* ctx, const char* text);

    static ScriptVar fromGlobal(JSContext* ctx);
    static ScriptVar makeObject(JSContext* ctx);

    void free() {
        release();
        mContextId = -1;
        mValue = JS_UNDEFINED;
    }
    // For an empty target.
    void clone(const ScriptVar& other);
    void move(ScriptVar&& other);

    // Gives back the values of every holder filed under data (its context is being freed).
    static void releaseHolders(ScriptContextData* data);

    JSContext* getContextPtr() const { return script::getContextPtr(mContextId); }
    JSRuntime* getRuntime() const;
    int contextId() const { return mContextId; }
    // The stored value (borrowed); never read it once the context is gone.
    const JSValue& value() const { return mValue; }

    bool isObject() const { return JS_IsObject(mValue); }
    bool isValid() const { return !JS_IsUndefined(mValue) && !JS_IsNull(mValue); }
    bool isNil() const { return JS_IsNull(mValue); }
    bool isInt() const { return JS_VALUE_GET_TAG(mValue) == JS_TAG_INT || JS_IsBigInt(nullptr, mValue); }
    bool isNumber() const { return JS_IsNumber(mValue); }
    bool isBool() const { return JS_IsBool(mValue); }
    bool isString() const { return JS_IsString(mValue); }
    bool isException() const { return JS_IsException(mValue); }
    bool isFunction() const;

    int asInt() const;
    long long asInt64() const;
    float asFloat() const;
    double asDouble() const;
    bool asBool() const;
    stringT toString() const;
    stringT asString() const { return toString(); }

    ScriptVar getFromTable(const stringT& key) const;
    stringT getFunctionName() const;

    void setClassId(unsigned classId);
    ScriptVar eval(JSContext* ctx) const;
    // Calls the held function; takes over the argc arguments, `thisObj` stays the caller's.
    ScriptVar docall(JSValueConst thisObj, int argc, JSValue* argv) const;

    // The arguments made script values in the held context; null (and a log line) when the holder is
    // not a live function.
    template <typename... Args> JSValue* prepareCall(Args&&... args) const {
        assertMainThread();
        if (!isFunction()) {
            tovri::log::logV(nullptr, tovri::LG_Engine, tovri::LL_Error, "ScriptVar is not a function, can't be called");
            return nullptr;
        }
        [[maybe_unused]] JSContext* ctx = getContextPtr();
        auto* argv = static_cast<JSValue*>(tovri::memory::Malloc(sizeof(JSValue) * (sizeof...(Args) + 1)));
        if (!argv)
            return nullptr;
        size_t i = 0;
        ((argv[i++] = ScriptObject::push(ctx, std::forward<Args>(args))), ...);
        return argv;
    }

    template <typename... Args> ScriptVar call(JSValueConst thisObj, Args&&... args) const {
        JSValue* argv = prepareCall(std::forward<Args>(args)...);
        if (!argv)
            return ScriptVar();
        ScriptVar result = docall(thisObj, int(sizeof...(Args)), argv);
        tovri::memory::Free(argv);
        ScriptVar copy;
        copy.clone(result);
        return copy;
    }
    ScriptVar call() const { return call(JS_NULL); }

private:
    void release();
    // Files this holder under data / takes it out (under the holders' lock).
    void link(ScriptContextData* data);
    void unlink();

    int mContextId = -1;
    JSValue mValue = JS_UNDEFINED;
    // Where this holder is filed while it owns a counted value of a live context.
    ScriptContextData* mOwner = nullptr;
    ScriptVar* mPrev = nullptr;
    ScriptVar* mNext = nullptr;
};

} // namespace script
