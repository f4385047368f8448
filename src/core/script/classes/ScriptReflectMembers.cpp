// The members that reflect attributes of elements (dataset, hidden, tabIndex, title) and the document's state
// (activeElement, readyState, location). View thread only.

#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/window/H5Window.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/script/classes/ScriptElementBinding.h"

#include <cstdlib>
#include <cstring>

namespace script {

using namespace tovri;

namespace {

// ---- dataset ----

// "fooBar" -> "data-foo-bar"; null when the name cannot be one (a '-' followed by a lower-case letter).
bool attributeOfKey(const char* key, stringT& out) {
    out = "data-";
    for (const char* p = key; *p; ++p) {
        // "foo-bar" would map to "data-foo-bar", the attribute that "fooBar" already stands for,
        // so it is refused. That keeps the mapping reversible: one attribute has one key.
        if (*p == '-' && p[1] >= 'a' && p[1] <= 'z')
            return false;
        if (*p >= 'A' && *p <= 'Z') {
            const char pair[2] = {'-', char(*p + 32)};
            out.append(pair, 2);
        } else {
            out.append(p, 1);
        }
    }
    return true;
}

// "data-foo-bar" -> "fooBar"; false for names that are no data attribute.
bool keyOfAttribute(const stringT& name, stringT& out) {
    // The bare name "data-" passes this test and gives the empty key, which attributeOfKey turns
    // back into "data-".
    if (name.size() < 5 || strncmp(name.c_str(), "data-", 5) != 0)
        return false;
    out.clear();
    for (const char* p = name.c_str() + 5; *p; ++p) {
        // A '-' without a lower-case letter after it is kept as it stands: "data-item-1" gives
        // "item-1", and attributeOfKey maps that back to the same attribute.
        if (*p == '-' && p[1] >= 'a' && p[1] <= 'z') {
            const char up = char(p[1] - 32);
            out.append(&up, 1);
            // Steps over the letter just consumed; the loop's own increment steps over the '-'.
            ++p;
        } else {
            out.append(p, 1);
        }
    }
    return true;
}

// The element a dataset's target names (its id in the first opaque slot).
H5Element* datasetElement(JSValueConst target) {
    if (!JS_IsObject(target))
        return nullptr;
    // The slot holds a number, not a reference, so a dataset that script keeps does not keep its
    // element alive. The id is looked up again on each trap, and callers must handle null.
    const auto id = ObjectID(reinterpret_cast<uintptr_t>(JS_GetOpaqueByIndex(target, 0)));
    return id ? static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(id)) : nullptr;
}

// The attribute a trap's key names; false for symbols and names no data attribute has.
bool trapAttribute(JSContext* ctx, JSValueConst key, stringT& name) {
    // Symbol keys reach the traps too, for instance when script converts the proxy to a string.
    if (!JS_IsString(key))
        return false;
    const char* text = JS_ToCString(ctx, key);
    if (!text)
        return false;
    // The name is built in the caller's string, so the engine's text can be released whether or
    // not the key was valid.
    const bool ok = attributeOfKey(text, name);
    JS_FreeCString(ctx, text);
    return ok;
}

// The proxy's "get" trap, called with target, key and receiver. With too few arguments the element
// stays null, and the short circuit below then keeps argv[1] from being read.
JSValue datasetGet(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    H5Element* e = argc > 1 ? datasetElement(argv[0]) : nullptr;
    stringT name;
    if (!e || !trapAttribute(ctx, argv[1], name))
        return JS_UNDEFINED;
    // The null default tells a missing attribute (undefined) from an empty one, which reads as "".
    const char* value = e->getAttr(name.c_str(), nullptr);
    return value ? JS_NewString(ctx, value) : JS_UNDEFINED;
}

JSValue datasetHas(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    H5Element* e = argc > 1 ? datasetElement(argv[0]) : nullptr;
    stringT name;
    return JS_NewBool(ctx, e && trapAttribute(ctx, argv[1], name) && e->hasAttribute(name.c_str()));
}

// The "set" trap: target, key, value, receiver. Needing more than two arguments guarantees that
// argv[2] exists when the value is converted.
JSValue datasetSet(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    H5Element* e = argc > 2 ? datasetElement(argv[0]) : nullptr;
    stringT name;
    if (!e || !trapAttribute(ctx, argv[1], name))
        return JS_ThrowSyntaxError(ctx, "'%s' is not a valid data attribute name", name.c_str());
    // Converting an object can run script that throws, so the pending exception is passed on
    // before the attribute is touched.
    const stringT value = tostring(ctx, argv[2]);
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    // Holds a reference while the attribute change runs, so the element outlives the call.
    ObjectPtr<H5Element> hold(e);
    e->setAttribute(name.c_str(), value.c_str());
    // A false answer from this trap would make the assignment throw in strict mode.
    return JS_TRUE;
}

// Deleting a key that is not there still answers true, as for ordinary objects; false would make
// "delete" throw in strict mode.
JSValue datasetDelete(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    H5Element* e = argc > 1 ? datasetElement(argv[0]) : nullptr;
    stringT name;
    if (e && trapAttribute(ctx, argv[1], name) && e->hasAttribute(name.c_str())) {
        ObjectPtr<H5Element> hold(e);
        e->removeAttribute(name.c_str());
    }
    return JS_TRUE;
}

JSValue datasetOwnKeys(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    JSValue keys = JS_NewArray(ctx);
    H5Element* e = argc > 0 ? datasetElement(argv[0]) : nullptr;
    if (!e)
        return keys;
    // Advances on data attributes alone, so the array has no holes where other attributes were
    // skipped.
    uint32_t n = 0;
    stringT key;
    for (const auto& kv : e->getAttributes())
        if (keyOfAttribute(kv.first, key))
            JS_SetPropertyUint32(ctx, keys, n++, JS_NewStringLen(ctx, key.c_str(), key.size()));
    return keys;
}

// Object.keys and spreading ask for this descriptor after ownKeys and keep the enumerable keys. It
// must say configurable: the target is an empty object, and a proxy may not report a fixed
// property that its target lacks.
JSValue datasetDescriptor(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    H5Element* e = argc > 1 ? datasetElement(argv[0]) : nullptr;
    stringT name;
    if (!e || !trapAttribute(ctx, argv[1], name))
        return JS_UNDEFINED;
    const char* value = e->getAttr(name.c_str(), nullptr);
    if (!value)
        return JS_UNDEFINED;
    JSValue d = JS_NewObject(ctx);
    JS_SetPropertyStr(ctx, d, "value", JS_NewString(ctx, value));
    JS_SetPropertyStr(ctx, d, "writable", JS_TRUE);
    JS_SetPropertyStr(ctx, d, "enumerable", JS_TRUE);
    JS_SetPropertyStr(ctx, d, "configurable", JS_TRUE);
    return d;
}

// dataset: a proxy whose keys are the element's data-* attributes, read and written through.
JSValue datasetGetter(JSContext* ctx, JSValueConst self, int) {
    ScopeContext scope(ctx);
    // A receiver of the wrong kind gives null here, and the getter ends with an exception instead
    // of a proxy.
    H5ElementTag* e = ScriptObject::checkThisPtr<H5ElementTag>(ctx, self);
    if (!e)
        return JS_EXCEPTION;
    JSValue target = JS_NewObject(ctx);
    if (JS_IsException(target))
        return target;
    JS_SetOpaqueByIndex(target, 0, reinterpret_cast<void*>(uintptr_t(e->getObjectID())));
    JSValue handler = JS_NewObject(ctx);
    const struct {
        const char* name;
        JSCFunction* fn;
        int length;
    } kTraps[] = {
        {"get", &datasetGet, 3},         {"has", &datasetHas, 2},
        {"set", &datasetSet, 4},         {"deleteProperty", &datasetDelete, 2},
        {"ownKeys", &datasetOwnKeys, 1}, {"getOwnPropertyDescriptor", &datasetDescriptor, 2},
    };
    // Setting the property hands each new function over to the handler, so none is freed here.
    for (const auto& t : kTraps)
        JS_SetPropertyStr(ctx, handler, t.name, JS_NewCFunction(ctx, t.fn, t.name, t.length));
    JSValue global = JS_GetGlobalObject(ctx);
    JSValue proxy = JS_GetPropertyStr(ctx, global, "Proxy");
    JSValue args[2] = {target, handler};
    // The proxy takes its own references to target and handler, so the local ones are released
    // below, whether this gave a proxy or an exception. Each read of dataset makes a new proxy;
    // nothing is lost, since the data lives in the attributes.
    JSValue out = JS_CallConstructor(ctx, proxy, 2, args);
    JS_FreeValue(ctx, proxy);
    JS_FreeValue(ctx, global);
    JS_FreeValue(ctx, handler);
    JS_FreeValue(ctx, target);
    return out;
}

// ---- reflected attributes ----

bool hiddenJS(H5ElementTag* e) {
    // Presence alone counts: hidden="false" still reads as true.
    return e->hasAttribute("hidden");
}

void setHiddenJS(H5ElementTag* e, bool hidden) {
    if (hidden)
        e->setAttribute("hidden", "");
    else if (e->hasAttribute("hidden"))
        e->removeAttribute("hidden");
}

// The elements that take focus without a tabindex answer 0, the others -1.
int tabIndexJS(H5ElementTag* e) {
    // The leading number is enough: "3px" gives 3. Text with no number at the start leaves end
    // equal to text and falls through to the default for the tag.
    if (const char* text = e->getAttr("tabindex", nullptr)) {
        char* end = nullptr;
        const long v = strtol(text, &end, 10);
        if (end != text)
            return int(v);
    }
    static const char* const kFocusable[] = {"a", "button", "input", "select", "textarea"};
    for (const char* tag : kFocusable)
        if (e->getTagName() == tag)
            return 0;
    return -1;
}

// Stored as text in the attribute, from which tabIndexJS reads it back.
void setTabIndexJS(H5ElementTag* e, int index) {
    e->setAttribute("tabindex", std::to_string(index).c_str());
}

stringT titleJS(H5ElementTag* e) {
    const char* t = e->getAttr("title", nullptr);
    return stringT(t ? t : "");
}

// A null text writes an empty title; it does not remove the attribute.
void setTitleJS(H5ElementTag* e, const char* text) {
    e->setAttribute("title", text ? text : "");
}

// ---- document ----

// The focused element, else the body.
ObjectPtr<H5Element> activeElementJS(H5Document* d) {
    // The document's link to the focused element is weak, so it is locked first. An element that
    // has since moved to another document or is no longer reachable does not count, and the body
    // answers instead.
    if (ObjectPtr<H5Element> focused = d->getFocusedElement().lock())
        if (focused->getDocument().get() == d && focused->reachable())
            return focused;
    return d->getBody();
}

// "loading" until DOMContentLoaded, "interactive" until load, then "complete".
const char* readyStateJS(H5Document* d) {
    // Tested before the window, so a loaded document is "complete" even without one; an unloaded
    // document without a window is "loading".
    if (d->getLoadTime() > 0.0f)
        return "complete";
    H5Window* w = d->getWindow();
    return w && w->domContentLoadedFired() ? "interactive" : "loading";
}

const char* compatModeJS(H5Document* d) {
    return d->compatMode();
}

// Gives a null pointer when the document has no window.
ObjectPtr<H5BrowserLocation> locationJS(H5Document* d) {
    H5Window* w = d->getWindow();
    return ObjectPtr<H5BrowserLocation>(w ? w->getLocation() : nullptr);
}

} // namespace

// dataset registers its getter directly because it needs the context to build the proxy; the
// others are plain functions on the element, wrapped by TW_RECEIVER. dataset has no setter, but
// its keys can be written.
void h5ElementTagReflectMembers(ScriptRegsitryHelper& h) {
    h.accessor("dataset", &datasetGetter, nullptr);
    h.accessor("hidden", &TW_RECEIVER(&hiddenJS)::getter, &TW_RECEIVER(&setHiddenJS)::setter);
    h.accessor("tabIndex", &TW_RECEIVER(&tabIndexJS)::getter, &TW_RECEIVER(&setTabIndexJS)::setter);
    h.accessor("title", &TW_RECEIVER(&titleJS)::getter, &TW_RECEIVER(&setTitleJS)::setter);
}

// None of these has a setter: they report state that is changed elsewhere.
void h5DocumentStateMembers(ScriptRegsitryHelper& h) {
    h.accessor("activeElement", &TW_RECEIVER(&activeElementJS)::getter, nullptr);
    h.accessor("readyState", &TW_RECEIVER(&readyStateJS)::getter, nullptr);
    h.accessor("compatMode", &TW_RECEIVER(&compatModeJS)::getter, nullptr);
    h.accessor("location", &TW_RECEIVER(&locationJS)::getter, nullptr);
}

} // namespace script
