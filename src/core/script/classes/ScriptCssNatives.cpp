// The native side of the style-sheet object model (the built-in cssom script): the sheet texts of style and link
// elements, @supports conditions and media queries. Given to the script as a global it takes and removes.

#include "core/html/css/H5Style.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/H5MediaQuery.h"
#include "core/html/style/H5StyleSheet.h"
#include "core/script/runtime/BuiltinScripts.h"
#include "core/script/runtime/ScriptContext.h"
#include "core/script/runtime/ScriptObject.h"

namespace script {

using namespace tovri;

namespace {

// The element of a wrapper, null (no exception left pending) for anything else.
H5ElementTag* elementArg(JSContext* ctx, JSValueConst v) {
    if (!JS_IsObject(v))
        return nullptr;
    H5ElementTag* e = ScriptObject::checkThisPtr<H5ElementTag>(ctx, v);
    if (!e) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return nullptr;
    }
    return e;
}

// A style or link element's sheet key; 0 for other elements.
uint32_t sheetKey(H5ElementTag* e) {
    const stringT& tag = e->getTagName();
    return tag == "style" || tag == "link" ? uint32_t(e->getObjectID()) : 0;
}

// sheetText(element): the text of the element's sheet, null when it has none (yet).
JSValue sheetText(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    H5ElementTag* e = argc > 0 ? elementArg(ctx, argv[0]) : nullptr;
    const uint32_t key = e ? sheetKey(e) : 0;
    ObjectPtr<H5Document> doc = e ? e->getDocument() : nullptr;
    const stringT* text = doc && key ? doc->sheetText(key) : nullptr;
    return text ? JS_NewStringLen(ctx, text->c_str(), text->size()) : JS_NULL;
}

// setSheetText(element, text): the element's sheet becomes text (its node keeps its own text).
JSValue setSheetText(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    H5ElementTag* e = argc > 1 ? elementArg(ctx, argv[0]) : nullptr;
    const uint32_t key = e ? sheetKey(e) : 0;
    ObjectPtr<H5Document> doc = e ? e->getDocument() : nullptr;
    if (!doc || !key)
        return JS_FALSE;
    const stringT text = tostring(ctx, argv[1]);
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    ObjectPtr<H5ElementTag> hold(e);
    doc->replaceSheetText(key, text, e->getDebugPath(nullptr), stringT(e->getAttr("media", "")));
    return JS_TRUE;
}

// supports(condition): whether an @supports condition holds.
JSValue supports(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const stringT text = argc > 0 ? tostring(ctx, argv[0]) : stringT();
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    return JS_NewBool(ctx, H5StyleSheet::supports(std::string_view(text.c_str(), text.size())));
}

// readsProperty(name): whether the engine reads the property (its values are then checked by supports).
JSValue readsProperty(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const stringT name = argc > 0 ? tostring(ctx, argv[0]) : stringT();
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    return JS_NewBool(ctx, H5Style::readsProperty(std::string_view(name.c_str(), name.size())));
}

// mediaMatches(node, text): whether the media query list matches the node's document now.
JSValue mediaMatches(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    H5ElementTag* e = argc > 1 ? elementArg(ctx, argv[0]) : nullptr;
    ObjectPtr<H5Document> doc = e ? e->getDocument() : nullptr;
    if (!doc)
        return JS_FALSE;
    const stringT text = tostring(ctx, argv[1]);
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    // An empty list matches every medium, as a style element without media does.
    if (text.empty())
        return JS_TRUE;
    ObjectPtr<H5MediaQueryList> list = H5MediaQueryList::createFromString(text, doc.get());
    if (!list)
        return JS_FALSE;
    list->applyMediaFeatures(doc->getMediaFeatures());
    return JS_NewBool(ctx, list->matched);
}

void add(JSContext* ctx, JSValueConst obj, const char* name, JSCFunction* fn, int length) {
    JS_SetPropertyStr(ctx, obj, name, JS_NewCFunction(ctx, fn, name, length));
}

} // namespace

void installCssNatives(JSContext* ctx) {
    JSValue global = JS_GetGlobalObject(ctx);
    JSValue natives = JS_NewObject(ctx);
    add(ctx, natives, "sheetText", &sheetText, 1);
    add(ctx, natives, "setSheetText", &setSheetText, 2);
    add(ctx, natives, "supports", &supports, 1);
    add(ctx, natives, "readsProperty", &readsProperty, 1);
    add(ctx, natives, "mediaMatches", &mediaMatches, 2);
    JS_DefinePropertyValueStr(ctx, global, "__twCssNative", natives, JS_PROP_CONFIGURABLE | JS_PROP_WRITABLE);
    JS_FreeValue(ctx, global);
}

} // namespace script
