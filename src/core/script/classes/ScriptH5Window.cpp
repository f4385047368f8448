// The window's script class: its prototype is the global object's, so every member is a bare global name that
// acts on the window of the calling context.
#include "core/html/dom/CSSStyleDeclaration.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/html/window/H5Storage.h"
#include "core/html/window/H5Window.h"
#include "core/html/window/H5WindowParts.h"
#include "core/html/window/H5WindowProxy.h"
#include "core/script/classes/ScriptWindowClasses.h"
#include "core/script/runtime/ScriptClassSetup.h"

#include <cmath>

namespace {

// A timer delay in milliseconds: NaN, infinities and non-numbers wait 0 ms; other values keep the low 32 bits of
// their integer part, so -1 waits 4294967295 ms.
struct TimerDelay {
    uint32_t ms = 0;
};

} // namespace

namespace script {

namespace detail {
template <> struct ArgConv<TimerDelay> {
    static TimerDelay get(JSContext* ctx, JSValueConst v) {
        // An unsigned 32-bit count of milliseconds: -1 waits 4294967295 ms.
        const double d = tofloat64(ctx, v);
        if (!std::isfinite(d))
            return TimerDelay{0};
        double m = std::fmod(std::trunc(d), 4294967296.0);
        if (m < 0.0)
            m += 4294967296.0;
        return TimerDelay{uint32_t(m)};
    }
};
} // namespace detail

template <> tovri::H5Window* ScriptObject::checkThisPtr<tovri::H5Window>(JSContext* ctx, JSValueConst self) {
    const char* name = TypeName<tovri::H5Window>::value();
    if (JS_IsNull(self)) {
        throwException(ctx, "expect type %s", name);
        return nullptr;
    }
    if (ScriptContextData* data = contextData(ctx))
        if (data->window)
            return data->window;
    JSValue global = JS_UNDEFINED;
    if (JS_IsUndefined(self)) {
        global = JS_GetGlobalObject(ctx);
        self = global;
    }
    stringT typeName;
    if (readTypeName(ctx, self, typeName))
        throwException(ctx, "expect type %s, but got %s or null", name, typeName.c_str());
    else
        throwException(ctx, "expect type %s", name);
    JS_FreeValue(ctx, global);
    return nullptr;
}

namespace {

using tovri::H5Window;

// The entry points of a free function whose first parameter is the window.
template <auto Fn> struct WindowFn;
template <class R, class... P, R (*Fn)(H5Window*, P...)> struct WindowFn<Fn> {
    static JSValue method(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
        return MemberThunk<H5Window, R, P...>::run(ctx, self, argc, argv,
                                                   [](H5Window* w, auto&... a) -> R { return Fn(w, a...); });
    }
    static JSValue getter(JSContext* ctx, JSValueConst self, int) {
        return MemberThunk<H5Window, R, P...>::run(ctx, self, 0, nullptr,
                                                   [](H5Window* w, auto&... a) -> R { return Fn(w, a...); });
    }
    static JSValue setter(JSContext* ctx, JSValueConst self, JSValueConst value, int) {
        JSValue arg = value;
        JSValue r = MemberThunk<H5Window, R, P...>::run(ctx, self, 1, &arg,
                                                        [](H5Window* w, auto&... a) -> R { return Fn(w, a...); });
        if (JS_IsException(r))
            return r;
        JS_FreeValue(ctx, r);
        return JS_UNDEFINED;
    }
};

// The objects the window keeps for its life, as strong references (one wrapper each).
tovri::ObjectPtr<tovri::H5BrowserLocation> location(H5Window* w) {
    return tovri::ObjectPtr<tovri::H5BrowserLocation>(w->getLocation());
}
tovri::ObjectPtr<tovri::H5Storage> storage(H5Window* w) {
    return tovri::ObjectPtr<tovri::H5Storage>(w->getLocalStorage());
}
tovri::ObjectPtr<tovri::H5Screen> screen(H5Window* w) {
    return tovri::ObjectPtr<tovri::H5Screen>(w->getScreen());
}

uint32_t setTimeout(H5Window* w, const ScriptVar& fn, TimerDelay delay) {
    return w->setTimeout(fn, delay.ms);
}
uint32_t setInterval(H5Window* w, const ScriptVar& fn, TimerDelay delay) {
    return w->setIntervalJS(fn, delay.ms);
}

tovri::ObjectPtr<cssstyledeclaration::CSSStyleDeclaration> getComputedStyle(H5Window* w, tovri::H5ElementTag* element,
                                                                            tovri::H5ElementTag* pseudo) {
    return w->getComputedStyle(element, pseudo);
}

// The handler properties: the key is the property name.
constexpr const char* kHandlerKeys[] = {
    "onload",      "onunload",       "onbeforeunload", "onclose",         "onclick",       "onmessage",  "onerror",
    "onresize",    "onscreenresize", "ondblclick",     "onkeydown",       "onkeyup",       "onkeypress", "onmousedown",
    "onmouseup",   "onmousemove",    "onmouseover",    "onmouseout",      "onfocus",       "onblur",     "onfocusin",
    "onfocusout",  "oninput",        "onchange",       "onscroll",        "onhashchange",  "onpopstate", "ontouchstart",
    "ontouchmove", "ontouchend",     "ontouchcancel",  "ondragstart",     "ondrag",        "ondragend",  "ondragenter",
    "ondragover",  "ondragleave",    "ondrop",         "ontransitionend", "onanimationend"};

template <int I> void setHandler(H5Window* w, const ScriptVar& value) {
    w->setEventListener(stringT(kHandlerKeys[I]), value);
}
template <int I> ScriptVar getHandler(H5Window* w) {
    return w->getEventListener(stringT(kHandlerKeys[I]));
}

template <int I> void addHandler(ScriptRegsitryHelper& h) {
    h.accessor(kHandlerKeys[I], &WindowFn<&getHandler<I>>::getter, &WindowFn<&setHandler<I>>::setter);
}
template <int... I> void addHandlers(ScriptRegsitryHelper& h, std::integer_sequence<int, I...>) {
    (addHandler<I>(h), ...);
}

#define TW_WIN(F) TW_SCRIPT_THUNK(&H5Window::F)

void windowMembers(ScriptRegsitryHelper& h) {
    h.accessor("innerHeight", &TW_WIN(getWinHeight)::ScriptCFunctionGetter, nullptr);
    h.accessor("innerWidth", &TW_WIN(getWinWidth)::ScriptCFunctionGetter, nullptr);
    h.accessor("repaintInterval", &TW_WIN(getRepaintInterval)::ScriptCFunctionGetter,
               &TW_WIN(setRepaintInterval)::ScriptCFunctionSetter);
    h.accessor("id", &TW_WIN(getWindowId)::ScriptCFunctionGetter, nullptr);
    h.accessor("location", &WindowFn<&location>::getter, nullptr);
    h.accessor("localStorage", &WindowFn<&storage>::getter, nullptr);
    h.accessor("history", &WindowFn<&location>::getter, nullptr);
    h.accessor("opener", &TW_WIN(getOpener)::ScriptCFunctionGetter, nullptr);
    h.accessor("scrollX", &TW_WIN(getScrollX)::ScriptCFunctionGetter, nullptr);
    h.accessor("scrollY", &TW_WIN(getScrollY)::ScriptCFunctionGetter, nullptr);
    h.accessor("screen", &WindowFn<&screen>::getter, nullptr);
    h.accessor("httpVersion", &TW_WIN(getHttpVersion)::ScriptCFunctionGetter,
               &TW_WIN(setHttpVersion)::ScriptCFunctionSetter);
    h.accessor("minSSLVersion", &TW_WIN(getMinSSLVersion)::ScriptCFunctionGetter,
               &TW_WIN(setMinSSLVersion)::ScriptCFunctionSetter);
    h.accessor("netTimeout", &TW_WIN(getNetTimeout)::ScriptCFunctionGetter,
               &TW_WIN(setNetTimeout)::ScriptCFunctionSetter);

    h.method("open", 4, &TW_WIN(open)::ScriptCFunction);
    h.method("postMessage", 1, &TW_WIN(messageFormScript)::ScriptCFunction);
    h.method("close", 0, &TW_WIN(onClose)::ScriptCFunction);
    h.method("alert", 1, &TW_WIN(alert)::ScriptCFunction);
    h.method("blur", 0, &TW_WIN(blur)::ScriptCFunction);
    h.method("confirm", 1, &TW_WIN(confirm)::ScriptCFunction);
    h.method("prompt", 2, &TW_WIN(prompt)::ScriptCFunction);
    h.method("focus", 0, &TW_WIN(focus)::ScriptCFunction);
    h.method("getComputedStyle", 2, &WindowFn<&getComputedStyle>::method);
    h.method("cancelAnimationFrame", 1, &TW_WIN(cancelAnimationFrame)::ScriptCFunction);
    h.method("requestAnimationFrame", 1, &TW_WIN(requestAnimationFrame)::ScriptCFunction);
    h.method("clearInterval", 1, &TW_WIN(clearInterval)::ScriptCFunction);
    h.method("clearTimeout", 1, &TW_WIN(clearTimeout)::ScriptCFunction);
    h.method("setInterval", 2, &WindowFn<&setInterval>::method);
    h.method("setTimeout", 2, &WindowFn<&setTimeout>::method);
    h.method("moveBy", 2, &TW_WIN(moveBy)::ScriptCFunction);
    h.method("moveTo", 2, &TW_WIN(moveTo)::ScriptCFunction);
    h.method("resizeBy", 2, &TW_WIN(resizeBy)::ScriptCFunction);
    h.method("resizeTo", 2, &TW_WIN(resizeTo)::ScriptCFunction);
    h.method("scrollBy", 2, &TW_WIN(scrollBy)::ScriptCFunction);
    h.method("scrollTo", 2, &TW_WIN(scrollTo)::ScriptCFunction);
    h.method("profileJS", 0, &TW_WIN(profileJS)::ScriptCFunction);
    h.method("atob", 1, &TW_WIN(atob)::ScriptCFunction);
    h.method("btoa", 1, &TW_WIN(btoa)::ScriptCFunction);

    addHandlers(h, std::make_integer_sequence<int, int(sizeof(kHandlerKeys) / sizeof(kHandlerKeys[0]))>{});
}

#undef TW_WIN

} // namespace

// No constructor and no global name: the prototype becomes the global object's, and the global object, the
// window's script object, names the class.
bool ScriptH5Window_setup(JSContext* ctx, stringT& name) {
    static ScriptRegsitryHelper ser;
    if (!setupScriptClass<H5Window>(ser, ctx, name, "H5Window", "EventTarget", nullptr, &windowMembers))
        return false;
    JSValue global = JS_GetGlobalObject(ctx);
    JS_DefinePropertyValueStr(ctx, global, "__name", JS_NewString(ctx, "H5Window"), JS_PROP_ENUMERABLE);
    JS_FreeValue(ctx, global);
    return true;
}

} // namespace script
