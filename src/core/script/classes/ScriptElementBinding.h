#pragma once
// The member lists of the document-side script classes (nodes, elements, the document, class lists, the
// computed style and the element style object), and the thunk shapes they share. View thread only.

#include "core/script/runtime/ScriptClass.h"
#include "core/script/runtime/ScriptObject.h"
#include "core/script/runtime/ScriptThunk.h"

#include <memory>
#include <vector>

namespace tovri {
class H5Document;
class H5SelectorQuery;
} // namespace tovri

namespace script {

namespace detail {

// Element lists become new arrays of strong wrappers in list order.
template <class T> JSValue pushList(JSContext* ctx, const std::vector<tovri::ObjectPtr<T>>& list) {
    JSValue array = newArray(ctx);
    if (JS_IsException(array))
        return array;
    for (size_t i = 0; i < list.size(); ++i) {
        JSValue v = ScriptObject::push(ctx, list[i]);
        if (JS_IsException(v)) {
            JS_FreeValue(ctx, array);
            return v;
        }
        JS_SetPropertyUint32(ctx, array, uint32_t(i), v);
    }
    return array;
}

// Plain pointers, valid until the call returns: no counted copy per item.
template <class T> JSValue pushList(JSContext* ctx, const std::vector<T*>& list) {
    JSValue array = newArray(ctx);
    if (JS_IsException(array))
        return array;
    for (size_t i = 0; i < list.size(); ++i) {
        T* p = list[i];
        JSValue v = p->isBound() ? p->getThisPtr(ctx) : ScriptObject::push(ctx, tovri::ObjectPtr<T>(p));
        if (JS_IsException(v)) {
            JS_FreeValue(ctx, array);
            return v;
        }
        JS_SetPropertyUint32(ctx, array, uint32_t(i), v);
    }
    return array;
}

template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};

template <class R> JSValue pushOut(JSContext* ctx, R&& r) {
    if constexpr (IsVector<Bare<R>>::value)
        return pushList(ctx, r);
    else
        return pushResult(ctx, std::forward<R>(r));
}

} // namespace detail

// A free function whose first parameter is the receiver: the receiver check of T, the other parameters
// converted as for members, and element lists returned as arrays.
template <class F, F f> struct ReceiverBinding;

template <class T, class R, class... P, R (*f)(T*, P...)> struct ReceiverBinding<R (*)(T*, P...), f> {
    struct PushOut {
        template <class V> JSValue operator()(JSContext* ctx, V&& v) const {
            return detail::pushOut(ctx, std::forward<V>(v));
        }
    };
    static JSValue run(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) {
        return MemberThunk<T, R, P...>::run(
            ctx, self, argc, argv, [](T* o, auto&... a) -> R { return f(o, a...); }, PushOut{});
    }
    static JSValue method(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
        return run(ctx, self, argc, argv);
    }
    static JSValue getter(JSContext* ctx, JSValueConst self, int) { return run(ctx, self, 0, nullptr); }
    static JSValue setter(JSContext* ctx, JSValueConst self, JSValueConst value, int) {
        JSValue arg = value;
        JSValue r = run(ctx, self, 1, &arg);
        if (JS_IsException(r))
            return r;
        JS_FreeValue(ctx, r);
        return JS_UNDEFINED;
    }
};

#define TW_RECEIVER(F) ::script::ReceiverBinding<decltype(F), F>

// Nodes and elements.
void domRectMembers(ScriptRegsitryHelper& helper);
JSValue domRectCreate(JSContext* ctx, JSValueConst newTarget, int argc, JSValueConst* argv, int magic);
void h5ElementMembers(ScriptRegsitryHelper& helper);
void h5ElementTextMembers(ScriptRegsitryHelper& helper);
void h5ElementTagMembers(ScriptRegsitryHelper& helper);
// The document's prepared selector list for text (a fresh one without a document); null after throwing a
// SyntaxError when it does not parse.
std::shared_ptr<const tovri::H5SelectorQuery> selectorQueryJS(JSContext* ctx, tovri::H5Document* doc,
                                                              const stringT& text);
// Tree walking and editing (ScriptTreeMembers.cpp).
void h5ElementTreeMembers(ScriptRegsitryHelper& helper);
void h5ElementTagTreeMembers(ScriptRegsitryHelper& helper);
// Reflected attributes and the document's state (ScriptReflectMembers.cpp).
void h5ElementTagReflectMembers(ScriptRegsitryHelper& helper);
void h5DocumentStateMembers(ScriptRegsitryHelper& helper);

// The structural element kinds with members of their own.
void h5ElementScriptMembers(ScriptRegsitryHelper& helper);
void h5ElementTextFieldMembers(ScriptRegsitryHelper& helper);
void h5ElementSlotMembers(ScriptRegsitryHelper& helper);
// The editable elements (ScriptFormClasses.cpp).
void h5ElementInputMembers(ScriptRegsitryHelper& helper);
void slotAttachmentMembers(ScriptRegsitryHelper& helper);

// Makes the page MutationObserver's manager the built-in one (ScriptMutationObserver.cpp).
void installMutationObservers();

// The document, class lists and the computed style.
void h5DocumentMembers(ScriptRegsitryHelper& helper);
void h5TokenListMembers(ScriptRegsitryHelper& helper);
void cssStyleDeclarationMembers(ScriptRegsitryHelper& helper);
JSValue cssStyleDeclarationCreate(JSContext* ctx, JSValueConst newTarget, int argc, JSValueConst* argv, int magic);

// The element style object: the "style" getter builds the context's style prototype on first use and
// answers a new object holding the element's weak id.
int styleGetter(CallStack& call);
int stylePropGetter(CallStack& call);
int stylePropSetter(CallStack& call);
int styleSetProperty(CallStack& call);
// The style object's count of inline declarations, and the name of one by its index ("" past the end).
int styleLength(CallStack& call);
int styleItem(CallStack& call);
// The camel-case members of the computed style, one per property of the style object.
void computedStyleMembers(ScriptRegsitryHelper& helper);

} // namespace script
