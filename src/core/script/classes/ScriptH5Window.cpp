// The window's script class: its prototype is the global object's, so every member is a bare global name that
// acts on the window of the calling context.
#include "common/private/Base64.h"
#include "core/html/dom/CSSStyleDeclaration.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/html/window/H5Storage.h"
#include "core/html/window/H5Window.h"
#include "core/html/window/H5WindowParts.h"
#include "core/html/window/H5WindowProxy.h"
#include "core/script/classes/ScriptDomErrors.h"
#include "core/script/classes/ScriptWindowClasses.h"
#include "core/script/page/SourceCompile.h"
#include "core/script/runtime/ScriptClassSetup.h"

#include <cmath>
#include <string>
#include <vector>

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
    // Converts the delay argument of setTimeout and setInterval, which is why they take a
    // TimerDelay and not a plain integer. The wrap is done in double arithmetic, because casting a
    // double outside the range of uint32_t is undefined behaviour in C++.
    static TimerDelay get(JSContext* ctx, JSValueConst v) {
        // An unsigned 32-bit count of milliseconds: -1 waits 4294967295 ms.
        const double d = tofloat64(ctx, v);
        if (!std::isfinite(d))
            return TimerDelay{0};
        // Truncation comes first, so -0.5 becomes zero and not a huge wait. fmod keeps the sign of
        // its first operand: 4294967297.9 gives 1, and -1 gives -1, which the next step lifts into
        // range by adding 4294967296.
        double m = std::fmod(std::trunc(d), 4294967296.0);
        if (m < 0.0)
            m += 4294967296.0;
        return TimerDelay{uint32_t(m)};
    }
};
} // namespace detail

// Finds the receiver for window members from the calling context and not from self: a bare call
// such as setTimeout(f) arrives with self undefined, and that or any other value except null
// answers the context's window. A null result means an exception has been thrown, so callers
// return JS_EXCEPTION.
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
    // Reached only when the context has no window; from here on the work is to word the error. An
    // undefined self is replaced by the global object so that the message can name its type.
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
// The specialisation splits the function's type into its result and the parameters after the
// window, which MemberThunk needs to find the receiver and convert the arguments. Fn is a template
// argument, so the lambdas capture nothing.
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
        // MemberThunk reads an argument array, so the assigned value is presented as an array of
        // one. arg is a plain copy of the handle without a new reference, and is therefore not
        // freed here.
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

// A string handed to a timer is compiled as global code when the timer fires (where the view compiles source).
ScriptVar timerCallback(const ScriptVar& fn) {
    // A null ctx marks both cases that need no compiling: a callback that is not a string, and a
    // string without a context. fn then goes to the timer as it came.
    JSContext* ctx = fn.isString() ? fn.getContextPtr() : nullptr;
    if (!ctx)
        return fn;
    JSValue cb = script::sourceCallback(ctx, fn.value());
    if (JS_IsUndefined(cb)) {
        // JS_GetException takes the pending exception out of the context and hands over its
        // reference, so it is freed at once. Without this, an error left by the compile could
        // surface later in unrelated script.
        JS_FreeValue(ctx, JS_GetException(ctx));
        return fn;
    }
    return ScriptVar(ctx, cb, false);
}

uint32_t setTimeout(H5Window* w, const ScriptVar& fn, TimerDelay delay) {
    // The budget is asked before timerCallback runs, so a refused timer compiles no source and
    // stores nothing; the function then returns 0.
    if (refusedByBudget(w->getMemory(), tovri::ViewMemory::kTimerBytes, "execute 'setTimeout' on 'Window'"))
        return 0;
    return w->setTimeout(timerCallback(fn), delay.ms);
}
uint32_t setInterval(H5Window* w, const ScriptVar& fn, TimerDelay delay) {
    if (refusedByBudget(w->getMemory(), tovri::ViewMemory::kTimerBytes, "execute 'setInterval' on 'Window'"))
        return 0;
    return w->setIntervalJS(timerCallback(fn), delay.ms);
}

tovri::ObjectPtr<cssstyledeclaration::CSSStyleDeclaration> getComputedStyle(H5Window* w, tovri::H5ElementTag* element,
                                                                            tovri::H5ElementTag* pseudo) {
    return w->getComputedStyle(element, pseudo);
}

// The handler properties: the key is the property name.
constexpr const char* kHandlerKeys[] = {"onload",
                                        "onunload",
                                        "onbeforeunload",
                                        "onclose",
                                        "onclick",
                                        "onmessage",
                                        "onerror",
                                        "onresize",
                                        "onscreenresize",
                                        "ondblclick",
                                        "onkeydown",
                                        "onkeyup",
                                        "onkeypress",
                                        "onmousedown",
                                        "onmouseup",
                                        "onmousemove",
                                        "onmouseover",
                                        "onmouseout",
                                        "onfocus",
                                        "onblur",
                                        "onfocusin",
                                        "onfocusout",
                                        "oninput",
                                        "onchange",
                                        "onscroll",
                                        "onhashchange",
                                        "onpopstate",
                                        "ontouchstart",
                                        "ontouchmove",
                                        "ontouchend",
                                        "ontouchcancel",
                                        "ondragstart",
                                        "ondrag",
                                        "ondragend",
                                        "ondragenter",
                                        "ondragover",
                                        "ondragleave",
                                        "ondrop",
                                        "ontransitionend",
                                        "onanimationend",
                                        "onanimationstart",
                                        "onanimationiteration",
                                        "ontransitionstart",
                                        "onwebkitanimationstart",
                                        "onwebkitanimationend",
                                        "onwebkitanimationiteration",
                                        "onwebkittransitionend"};

// The property travels as an index into kHandlerKeys, because a string literal cannot be a
// template argument, while each property needs its own plain function pointer. With I = 4 this is
// the setter of onclick.
template <int I> void setHandler(H5Window* w, const ScriptVar& value) {
    w->setEventListener(tovri::handlerEventKey(kHandlerKeys[I]), value);
}
// null while none is set.
template <int I> JSValue getHandler(JSContext* ctx, JSValueConst self, int) {
    ScopeContext scope(ctx);
    H5Window* w = ScriptObject::checkThisPtr<H5Window>(ctx, self);
    if (!w)
        return JS_EXCEPTION;
    const ScriptVar& handler = w->getEventListener(tovri::handlerEventKey(kHandlerKeys[I]));
    return handler.isValid() ? ScriptObject::push(ctx, handler) : JS_NULL;
}

template <int I> void addHandler(ScriptRegsitryHelper& h) {
    h.accessor(kHandlerKeys[I], &getHandler<I>, &WindowFn<&setHandler<I>>::setter);
}
// Expands at compile time to one addHandler call per index; a new handler property therefore needs
// only a new string in kHandlerKeys.
template <int... I> void addHandlers(ScriptRegsitryHelper& h, std::integer_sequence<int, I...>) {
    (addHandler<I>(h), ...);
}

// The code points of a script string (lone surrogates as themselves), or false when it cannot be read.
bool codePoints(JSContext* ctx, JSValueConst v, std::vector<uint32_t>& out) {
    // Reads the string through the engine's UTF-8 form and decodes it by hand. JS_ToCStringLen
    // also converts non-strings, so btoa(12) sees the characters 1 and 2; when that conversion
    // throws, the exception stays pending for the caller.
    size_t len = 0;
    const char* s = JS_ToCStringLen(ctx, &len, v);
    if (!s)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    for (size_t i = 0; i < len;) {
        uint32_t c = p[i];
        // The lead byte gives the sequence length: below 0x80 one byte, below 0xE0 two, below 0xF0
        // three, otherwise four. This relies on the engine handing out well-formed sequences.
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Strips the length marker from the lead byte. For é, the bytes 0xC3 0xA9: n is 2, the
        // mask 0xFF >> 3 is 0x1F, c becomes 0x03, and the continuation byte makes it (3 << 6) |
        // 0x29 = 0xE9.
        if (n > 1)
            c &= (0xFF >> (n + 1));
        // The bound on len keeps a sequence cut off at the end from reading past the buffer.
        for (int k = 1; k < n && i + size_t(k) < len; ++k)
            c = (c << 6) | (p[i + size_t(k)] & 0x3F);
        out.push_back(c);
        i += size_t(n);
    }
    JS_FreeCString(ctx, s);
    return true;
}

// Bytes as the string of their Latin-1 characters.
JSValue latin1String(JSContext* ctx, const std::vector<uint8_t>& bytes) {
    std::string utf8;
    utf8.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        if (b < 0x80) {
            utf8 += char(b);
        } else {
            // Values from 0x80 split into two bytes: 0xE9 becomes 0xC0 | 3 = 0xC3 and 0x80 | 0x29
            // = 0xA9, the reverse of what codePoints does.
            utf8 += char(0xC0 | (b >> 6));
            utf8 += char(0x80 | (b & 0x3F));
        }
    }
    return JS_NewStringLen(ctx, utf8.data(), utf8.size());
}

JSValue btoaFn(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
    if (!ScriptObject::checkThisPtr<H5Window>(ctx, self))
        return JS_EXCEPTION;
    if (argc < 1)
        return JS_ThrowTypeError(ctx, "Failed to execute 'btoa' on 'Window': 1 argument required, but only 0 present.");
    std::vector<uint32_t> chars;
    if (!codePoints(ctx, argv[0], chars))
        return JS_EXCEPTION;
    std::string bytes;
    bytes.reserve(chars.size());
    for (uint32_t c : chars) {
        // Each character must fit one byte, because base64 encodes bytes: é (0xE9) passes, €
        // (0x20AC) throws. The test comes before the cast to char, which would silently drop the
        // high bits.
        if (c > 0xFF)
            return script::throwDomError(
                ctx, "InvalidCharacterError",
                "Failed to execute 'btoa' on 'Window': The string to be encoded contains characters "
                "outside of the Latin1 range.");
        bytes += char(c);
    }
    const stringT out = bxutil::base64Encode(bytes.data(), bytes.size());
    return JS_NewStringLen(ctx, out.c_str(), out.size());
}

// The forgiving base64 decode: ASCII white space is skipped, padding is optional, anything else fails.
JSValue atobFn(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
    if (!ScriptObject::checkThisPtr<H5Window>(ctx, self))
        return JS_EXCEPTION;
    if (argc < 1)
        return JS_ThrowTypeError(ctx, "Failed to execute 'atob' on 'Window': 1 argument required, but only 0 present.");
    std::vector<uint32_t> chars;
    if (!codePoints(ctx, argv[0], chars))
        return JS_EXCEPTION;
    std::vector<uint32_t> data;
    // White space goes first, so that the length tests below count only base64 characters and
    // padding; 'TW E=' is handled as 'TWE='.
    for (uint32_t c : chars)
        if (c != 0x09 && c != 0x0A && c != 0x0C && c != 0x0D && c != 0x20)
            data.push_back(c);
    // Padding is removed only when the length is a multiple of four, and at most two signs. 'TWE='
    // becomes 'TWE'; in 'TWE==' the length is five, nothing is removed and the remainder test
    // rejects it.
    if (data.size() % 4 == 0 && !data.empty() && data.back() == '=') {
        data.pop_back();
        if (!data.empty() && data.back() == '=')
            data.pop_back();
    }
    const char* kFailed = "Failed to execute 'atob' on 'Window': The string to be decoded is not correctly encoded.";
    // One character left over carries six bits, too few for a byte, so no input can encode to this
    // length.
    if (data.size() % 4 == 1)
        return script::throwDomError(ctx, "InvalidCharacterError", kFailed);
    std::vector<uint8_t> out;
    out.reserve(data.size() * 3 / 4);
    // buffer holds the bits not yet written and bits counts them; at most 6 remain between
    // characters, so buffer cannot overflow.
    uint32_t buffer = 0;
    int bits = 0;
    for (uint32_t c : data) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = int(c - 'A');
        else if (c >= 'a' && c <= 'z')
            v = int(c - 'a') + 26;
        else if (c >= '0' && c <= '9')
            v = int(c - '0') + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else
            return script::throwDomError(ctx, "InvalidCharacterError", kFailed);
        buffer = (buffer << 6) | uint32_t(v);
        bits += 6;
        // Trace of 'TWE': T and W are 19 and 22, giving 19 * 64 + 22 = 1238 in 12 bits; 1238 >> 4
        // = 77 is 'M' and 6 stays in 4 bits. E is 4, giving 6 * 64 + 4 = 388 in 10 bits; 388 >> 2
        // = 97 is 'a'.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(buffer >> bits));
            // Keeps just the unwritten low bits. Those left when the input ends are dropped
            // without a test, so 'TWF' decodes like 'TWE'.
            buffer &= (1u << bits) - 1;
        }
    }
    return latin1String(ctx, out);
}

#define TW_WIN(F) TW_SCRIPT_THUNK(&H5Window::F)

// TW_WIN exposes member functions of H5Window directly, WindowFn the free functions above, and
// atobFn and btoaFn talk to the engine themselves. A property registered with a null setter can
// only be read.
void windowMembers(ScriptRegsitryHelper& h) {
    h.accessor("innerHeight", &TW_WIN(getWinHeight)::ScriptCFunctionGetter, nullptr);
    h.accessor("innerWidth", &TW_WIN(getWinWidth)::ScriptCFunctionGetter, nullptr);
    h.accessor("repaintInterval", &TW_WIN(getRepaintInterval)::ScriptCFunctionGetter,
               &TW_WIN(setRepaintInterval)::ScriptCFunctionSetter);
    h.accessor("id", &TW_WIN(getWindowId)::ScriptCFunctionGetter, nullptr);
    h.accessor("location", &WindowFn<&location>::getter, nullptr);
    h.accessor("localStorage", &WindowFn<&storage>::getter, nullptr);
    // history is served by the location function too, so it yields the same H5BrowserLocation as
    // location.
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
    h.method("atob", 1, &atobFn);
    h.method("btoa", 1, &btoaFn);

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
    // Only the enumerable flag is set, so script can list __name but not assign or delete it. The
    // call takes over the new string, which leaves only global to free.
    JS_DefinePropertyValueStr(ctx, global, "__name", JS_NewString(ctx, "H5Window"), JS_PROP_ENUMERABLE);
    JS_FreeValue(ctx, global);
    return true;
}

} // namespace script
