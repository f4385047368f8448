#pragma once
// The engine-facing entry points of native functions: CallStack functions (kind A), member functions
// of a native class with converted parameters (kind B) and create functions (kind C).

#include "core/helper/Profiler.h"
#include "core/script/runtime/CallStack.h"
#include "core/script/runtime/ScriptVar.h"

#include <tuple>
#include <type_traits>
#include <utility>

namespace script {

template <int... I> struct IntList {};

namespace detail {

template <class P> using Bare = std::remove_cv_t<std::remove_reference_t<P>>;

// One parameter from one argument (undefined when the script passed none).
template <class P, class Enable = void> struct ArgConv;

template <> struct ArgConv<int> {
    static int get(JSContext* ctx, JSValueConst v) { return toint32(ctx, v); }
};
template <> struct ArgConv<unsigned int> {
    static unsigned get(JSContext* ctx, JSValueConst v) { return touint32(ctx, v); }
};
template <> struct ArgConv<long long> {
    static long long get(JSContext* ctx, JSValueConst v) { return toint64(ctx, v); }
};
template <> struct ArgConv<bool> {
    static bool get(JSContext* ctx, JSValueConst v) { return tobool(ctx, v); }
};
template <> struct ArgConv<float> {
    static float get(JSContext* ctx, JSValueConst v) { return narrowFloat(tofloat64(ctx, v)); }
};
template <> struct ArgConv<double> {
    static double get(JSContext* ctx, JSValueConst v) { return tofloat64(ctx, v); }
};
template <> struct ArgConv<stringT> {
    static stringT get(JSContext* ctx, JSValueConst v) { return tostring(ctx, v); }
};
// A text argument held for the call only (no pooling, so a loop of calls does not grow memory); without
// an argument array it is null.
struct CStrArg {
    stringT text;
    bool null = true;
    operator const char*() const { return null ? nullptr : text.c_str(); }
};
template <> struct ArgConv<const char*> {
    static CStrArg get(JSContext* ctx, JSValueConst v) { return CStrArg{tostring(ctx, v), false}; }
};

// What holds a converted parameter during the call.
template <class P> struct ArgStore {
    using type = P;
};
template <> struct ArgStore<const char*> {
    using type = CStrArg;
};
template <> struct ArgConv<ScriptVar> {
    static ScriptVar get(JSContext* ctx, JSValueConst v) { return ScriptVar(ctx, v, true); }
};
template <> struct ArgConv<JSValue> {
    static JSValue get(JSContext*, JSValueConst v) { return v; }
};
template <class T> struct ArgConv<T*, std::enable_if_t<std::is_base_of_v<ScriptBinding, T>>> {
    static T* get(JSContext* ctx, JSValueConst v) { return ScriptObject::checkValue<T>(ctx, v); }
};

// A result to a script value.
template <class R> JSValue pushResult(JSContext* ctx, R&& r) {
    using B = Bare<R>;
    if constexpr (std::is_pointer_v<B> && std::is_base_of_v<ScriptBinding, std::remove_pointer_t<B>>) {
        if (!r)
            return JS_NULL;
        return ScriptObject::pushRaw(ctx, r->SCRIPT_classid(), r, false);
    } else {
        return ScriptObject::push(ctx, std::forward<R>(r));
    }
}

} // namespace detail

// Converts the script arguments to F's parameters and calls through the binding's invoke.
template <class... P> struct FunctionBind {
    using Values = std::tuple<typename detail::ArgStore<detail::Bare<P>>::type...>;

    static Values convert(JSContext* ctx, int argc, JSValueConst* argv) {
        return convertAt(ctx, argc, argv, std::index_sequence_for<P...>{});
    }

    template <size_t... I>
    static Values convertAt([[maybe_unused]] JSContext* ctx, int argc, JSValueConst* argv, std::index_sequence<I...>) {
        if (!argv)
            return Values{};
        // The engine gives at least the declared length of readable arguments; beyond argc they are
        // undefined.
        return Values{detail::ArgConv<detail::Bare<P>>::get(ctx, int(I) < argc ? argv[I] : JS_UNDEFINED)...};
    }
};

// Rethrows a pending Error after a native call; other pending values are dropped. True when thrown.
inline bool rethrowPendingError(JSContext* ctx) {
    if (!JS_HasException(ctx))
        return false;
    JSValue e = JS_GetException(ctx);
    if (JS_IsError(ctx, e)) {
        JS_Throw(ctx, e);
        return true;
    }
    JS_FreeValue(ctx, e);
    return false;
}

// After the arguments' conversion: a conversion that threw (any value) ends the call before the native
// side effect, with its exception thrown.
inline bool conversionFailed(JSContext* ctx) {
    return JS_HasException(ctx);
}

template <class F, F f> struct ScriptCppBinding;

// Kind A: int f(CallStack&).
template <int (*f)(CallStack&)> struct ScriptCppBinding<int (*)(CallStack&), f> {
    static JSValue ScriptCFunction(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int magic) {
        ScopeContext scope(ctx);
        CallStack stack(ctx, self, argc, argv, magic);
        tovri::Profiler::leaveScript();
        const int n = f(stack);
        tovri::Profiler::enterScript();
        return errorCheck(n, stack);
    }
    static JSValue ScriptCFunctionGetter(JSContext* ctx, JSValueConst self, int magic) {
        ScopeContext scope(ctx);
        CallStack stack(ctx, self, 0, nullptr, magic);
        tovri::Profiler::leaveScript();
        const int n = f(stack);
        tovri::Profiler::enterScript();
        return errorCheck(n, stack);
    }
    static JSValue ScriptCFunctionSetter(JSContext* ctx, JSValueConst self, JSValueConst value, int magic) {
        ScopeContext scope(ctx);
        JSValue arg = value;
        CallStack stack(ctx, self, 1, &arg, magic);
        tovri::Profiler::leaveScript();
        const int n = f(stack);
        tovri::Profiler::enterScript();
        if (n != 0)
            bx::debugBreak();
        return errorCheck(0, stack);
    }
};

// Kind B: member functions of T.
// The result goes to the script through Push (pushResult unless the caller gives another).
struct PushResult {
    template <class R> JSValue operator()(JSContext* ctx, R&& r) const {
        return detail::pushResult(ctx, std::forward<R>(r));
    }
};

template <class T, class R, class... P> struct MemberThunk {
    template <class Call, class Push = PushResult>
    static JSValue run(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, Call call, Push push = {}) {
        ScopeContext scope(ctx);
        T* object = ScriptObject::checkThisPtr<T>(ctx, self);
        if (!object)
            return JS_EXCEPTION;
        tovri::Profiler::leaveScript();
        auto values = FunctionBind<P...>::convert(ctx, argc, argv);
        if (conversionFailed(ctx)) {
            tovri::Profiler::enterScript();
            return JS_EXCEPTION;
        }
        if constexpr (std::is_void_v<R>) {
            std::apply([&](auto&... v) { call(object, v...); }, values);
            tovri::Profiler::enterScript();
            if (rethrowPendingError(ctx))
                return JS_EXCEPTION;
            return JS_UNDEFINED;
        } else {
            R result = std::apply([&](auto&... v) -> R { return call(object, v...); }, values);
            tovri::Profiler::enterScript();
            if (rethrowPendingError(ctx))
                return JS_EXCEPTION;
            return push(ctx, std::move(result));
        }
    }
};

template <class T, class R, class... P, R (T::*f)(P...)> struct ScriptCppBinding<R (T::*)(P...), f> {
    static JSValue ScriptCFunction(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
        return MemberThunk<T, R, P...>::run(ctx, self, argc, argv,
                                             [](T* o, auto&... a) -> R { return (o->*f)(a...); });
    }
    static JSValue ScriptCFunctionGetter(JSContext* ctx, JSValueConst self, int) {
        return MemberThunk<T, R, P...>::run(ctx, self, 0, nullptr,
                                             [](T* o, auto&... a) -> R { return (o->*f)(a...); });
    }
    static JSValue ScriptCFunctionSetter(JSContext* ctx, JSValueConst self, JSValueConst value, int) {
        JSValue arg = value;
        JSValue r = MemberThunk<T, R, P...>::run(ctx, self, 1, &arg,
                                                  [](T* o, auto&... a) -> R { return (o->*f)(a...); });
        if (JS_IsException(r))
            return r;
        JS_FreeValue(ctx, r);
        return JS_UNDEFINED;
    }
};

template <class T, class R, class... P, R (T::*f)(P...) const> struct ScriptCppBinding<R (T::*)(P...) const, f> {
    static JSValue ScriptCFunction(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
        return MemberThunk<T, R, P...>::run(ctx, self, argc, argv,
                                             [](T* o, auto&... a) -> R { return (o->*f)(a...); });
    }
    static JSValue ScriptCFunctionGetter(JSContext* ctx, JSValueConst self, int) {
        return MemberThunk<T, R, P...>::run(ctx, self, 0, nullptr,
                                             [](T* o, auto&... a) -> R { return (o->*f)(a...); });
    }
};

// Kind C: a static create function answering an ObjectPtr of T; the new object gets a bound wrapper.
template <class T, class... P, tovri::ObjectPtr<T> (*f)(P...)>
struct ScriptCppBinding<tovri::ObjectPtr<T> (*)(P...), f> {
    static JSValue ScriptCFunction(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int) {
        ScopeContext scope(ctx);
        tovri::Profiler::leaveScript();
        auto values = FunctionBind<P...>::convert(ctx, argc, argv);
        if (conversionFailed(ctx)) {
            tovri::Profiler::enterScript();
            return JS_EXCEPTION;
        }
        tovri::ObjectPtr<T> object = std::apply([](auto&... v) { return f(v...); }, values);
        tovri::Profiler::enterScript();
        if (rethrowPendingError(ctx))
            return JS_EXCEPTION;
        return ScriptObject::push(ctx, object);
    }
};

} // namespace script

// The entry points of a member function or a CallStack function F.
#define TW_SCRIPT_THUNK(F) ::script::ScriptCppBinding<decltype(F), F>
