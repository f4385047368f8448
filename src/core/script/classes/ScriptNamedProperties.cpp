// The window's named properties: an element of the window's document with the id "d" answers `window.d` and a bare
// `d`, as in browsers (several elements of that id: one live HTMLCollection of them). An object of its own class
// sits in the global object's prototype chain, after the window's own prototype: the global's own names (declared
// variables, functions, the window's members) and the names of the prototypes after it come first.

#include <string>
#include <vector>

#include "core/html/dom/H5Document.h"
#include "core/html/window/H5Window.h"
#include "core/script/runtime/BuiltinScripts.h"
#include "core/script/runtime/ScriptContext.h"
#include "core/script/runtime/ScriptObject.h"

namespace script {

using namespace tovri;

namespace {

// The built-ins' live HTMLCollection of the elements of the id, else a static one of the elements.
JSValue collectionOf(JSContext* ctx, const std::string& name, const std::vector<H5Element*>& elements) {
    ScriptContextData* data = contextData(ctx);
    if (data && JS_IsFunction(ctx, data->namedList)) {
        JSValue arg = JS_NewStringLen(ctx, name.data(), name.size());
        JSValue list = JS_Call(ctx, data->namedList, JS_UNDEFINED, 1, &arg);
        JS_FreeValue(ctx, arg);
        return list;
    }
    JSValue array = JS_NewArray(ctx);
    if (JS_IsException(array))
        return array;
    uint32_t i = 0;
    for (H5Element* e : elements) {
        JSValue v = ScriptObject::push(ctx, ObjectPtr<H5Element>(e));
        if (JS_IsException(v)) {
            JS_FreeValue(ctx, array);
            return v;
        }
        JS_SetPropertyUint32(ctx, array, i++, v);
    }
    JSValue global = JS_GetGlobalObject(ctx);
    JSValue ctor = JS_GetPropertyStr(ctx, global, "HTMLCollection");
    JSValue proto = JS_IsObject(ctor) ? JS_GetPropertyStr(ctx, ctor, "prototype") : JS_UNDEFINED;
    if (JS_IsObject(proto))
        JS_SetPrototype(ctx, array, proto);
    JS_FreeValue(ctx, proto);
    JS_FreeValue(ctx, ctor);
    JS_FreeValue(ctx, global);
    return array;
}

int namedProperty(JSContext* ctx, JSPropertyDescriptor* desc, JSValueConst obj, JSAtom prop) {
    ScriptContextData* data = contextData(ctx);
    H5Document* document = data && data->window ? data->window->getDocument() : nullptr;
    if (!document)
        return 0;
    // A name of the prototypes further up is theirs (EventTarget's members, Object's).
    JSValue up = JS_GetPrototype(ctx, obj);
    const int above = JS_IsObject(up) ? JS_HasProperty(ctx, up, prop) : 0;
    JS_FreeValue(ctx, up);
    if (above != 0)
        return above < 0 ? -1 : 0;
    JSValue key = JS_AtomToValue(ctx, prop);
    if (!JS_IsString(key)) {
        JS_FreeValue(ctx, key);
        return 0;
    }
    size_t size = 0;
    const char* text = JS_ToCStringLen(ctx, &size, key);
    JS_FreeValue(ctx, key);
    if (!text)
        return -1;
    const std::string name(text, size);
    JS_FreeCString(ctx, text);
    if (name.empty())
        return 0;
    // The document's id index answers a name no element has without reading the tree.
    const std::vector<H5Element*> all = document->elementsWithId(stringT(name.c_str(), unsigned(name.size())));
    if (all.empty())
        return 0;
    if (desc) {
        desc->flags = JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE;
        desc->value =
            all.size() > 1 ? collectionOf(ctx, name, all) : ScriptObject::push(ctx, ObjectPtr<H5Element>(all[0]));
        desc->getter = JS_UNDEFINED;
        desc->setter = JS_UNDEFINED;
        if (JS_IsException(desc->value))
            return -1;
    }
    return 1;
}

JSClassExoticMethods namedMethods() {
    JSClassExoticMethods m{};
    m.get_own_property = &namedProperty;
    return m;
}
JSClassExoticMethods kNamedMethods = namedMethods();
JSClassDef namedClass() {
    JSClassDef c{};
    c.class_name = "WindowProperties";
    c.exotic = &kNamedMethods;
    return c;
}
const JSClassDef kNamedClass = namedClass();

JSClassID namedClassId() {
    static const JSClassID id = [] {
        JSClassID made = 0;
        JS_NewClassID(&made);
        return made;
    }();
    return id;
}

} // namespace

void installNamedWindowProperties(JSContext* ctx) {
    JSRuntime* rt = JS_GetRuntime(ctx);
    const JSClassID id = namedClassId();
    if (!JS_IsRegisteredClass(rt, id) && JS_NewClass(rt, id, &kNamedClass) < 0)
        return;
    JSValue global = JS_GetGlobalObject(ctx);
    JSValue own = JS_GetPrototype(ctx, global);
    if (JS_IsObject(own)) {
        JSValue up = JS_GetPrototype(ctx, own);
        JSValue named = JS_NewObjectProtoClass(ctx, up, id);
        if (!JS_IsException(named))
            JS_SetPrototype(ctx, own, named);
        JS_FreeValue(ctx, named);
        JS_FreeValue(ctx, up);
    }
    JS_FreeValue(ctx, own);
    if (ScriptContextData* data = contextData(ctx)) {
        JSAtom key = JS_NewAtom(ctx, "__twNamedList");
        JSValue fn = JS_GetProperty(ctx, global, key);
        JS_DeleteProperty(ctx, global, key, 0);
        JS_FreeAtom(ctx, key);
        JS_FreeValue(ctx, data->namedList);
        data->namedList = JS_IsFunction(ctx, fn) ? fn : JS_UNDEFINED;
        if (!JS_IsFunction(ctx, fn))
            JS_FreeValue(ctx, fn);
    }
    JS_FreeValue(ctx, global);
}

} // namespace script
