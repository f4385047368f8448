// The member tables of the editable elements: placeholder and value, checked and type, caret and selection placement by
// coordinates, the clipboard operations and the "onchange", "oninput" and "onstatechange" handler
// properties.

#include "core/html/elements/H5ElementInput.h"
#include "core/script/classes/ScriptElementBinding.h"

namespace script {

using namespace tovri;

namespace {

// A handler property of the class T under key ("on" + type): the receiver is checked against T, the value is
// stored unconverted (undefined and null clear it).
template <class T, const char* const* Key> struct HandlerProperty {
    static const stringT& key() {
        static const stringT k(*Key);
        return k;
    }
    static JSValue get(JSContext* ctx, JSValueConst self, int) {
        ScopeContext scope(ctx);
        T* target = ScriptObject::checkThisPtr<T>(ctx, self);
        if (!target)
            return JS_EXCEPTION;
        return ScriptObject::push(ctx, target->getEventListener(key()));
    }
    static JSValue set(JSContext* ctx, JSValueConst self, JSValueConst value, int) {
        ScopeContext scope(ctx);
        T* target = ScriptObject::checkThisPtr<T>(ctx, self);
        if (!target)
            return JS_EXCEPTION;
        target->setEventListener(key(), ScriptVar(ctx, value, true));
        return rethrowPendingError(ctx) ? JS_EXCEPTION : JS_UNDEFINED;
    }
};

const char* const kOnChange = "onchange";
const char* const kOnInput = "oninput";
const char* const kOnStateChange = "onstatechange";

} // namespace

void h5ElementInputMembers(ScriptRegsitryHelper& h) {
    h.accessor("placeholder", &TW_SCRIPT_THUNK(&H5ElementInput::getPlaceholder)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5ElementInput::setPlaceholder)::ScriptCFunctionSetter);
    h.accessor("value", &TW_SCRIPT_THUNK(&H5ElementInput::getValue)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5ElementInput::setValue)::ScriptCFunctionSetter);
    h.accessor("checked", &TW_SCRIPT_THUNK(&H5ElementInput::isChecked)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5ElementInput::setCheckedByScript)::ScriptCFunctionSetter);
    h.accessor("type", &TW_SCRIPT_THUNK(&H5ElementInput::getInputType)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5ElementInput::setInputType)::ScriptCFunctionSetter);
    h.method("updateCursorPosition", 1, &TW_SCRIPT_THUNK(&H5ElementInput::updateCursorPosition)::ScriptCFunction);
    h.method("updateSelectionHead", 1, &TW_SCRIPT_THUNK(&H5ElementInput::updateSelectionHead)::ScriptCFunction);
    h.method("updateSelectionTail", 1, &TW_SCRIPT_THUNK(&H5ElementInput::updateSelectionTail)::ScriptCFunction);
    h.method("copy", 0, &TW_SCRIPT_THUNK(&H5ElementInput::copy)::ScriptCFunction);
    h.method("paste", 0, &TW_SCRIPT_THUNK(&H5ElementInput::paste)::ScriptCFunction);
    h.method("cut", 0, &TW_SCRIPT_THUNK(&H5ElementInput::cut)::ScriptCFunction);
    h.accessor("onchange", &HandlerProperty<H5ElementInput, &kOnChange>::get,
               &HandlerProperty<H5ElementInput, &kOnChange>::set);
    h.accessor("oninput", &HandlerProperty<H5ElementInput, &kOnInput>::get,
               &HandlerProperty<H5ElementInput, &kOnInput>::set);
    h.accessor("onstatechange", &HandlerProperty<H5ElementInput, &kOnStateChange>::get,
               &HandlerProperty<H5ElementInput, &kOnStateChange>::set);
}

} // namespace script
