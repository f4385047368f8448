#pragma once
// One fuzz input through an element's script style object, as a page script would drive it. The input is a list
// of records, each a selector byte and a text that runs to the next NUL byte (or the end). The selector 0xFE assigns
// the text to the element's `style`, 0xFF calls `setProperty` with the text before the first ':' as the name and the
// rest as the value, and any other byte, taken modulo the number of style accessors, picks an accessor of the style
// prototype to assign the text to (the empty text removes its declaration). Exceptions are dropped. Then the
// document updates and lays out. The answer, asserted by the seed replay test: the number of the element's inline
// declarations.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../../tests/support/BlankPage.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/script/page/ScriptState.h"
#include "core/script/runtime/ScriptObject.h"

namespace tovri::fuzz {

namespace styleobject {

// A document with html and body, a script state and the accessor names of the style prototype, made once.
struct World {
    ObjectPtr<H5Document> doc;
    ObjectPtr<H5Element> root;
    ObjectPtr<H5Element> body;
    script::ScriptState state;
    std::vector<std::string> names;

    World() {
        hf_setMainThreadID();
        NameString::init();
        blankpage::make(doc, root, body, 320, 240);
        state.init();
        JSContext* ctx = state.getContext();
        JSValue wrapper = script::ScriptObject::push(ctx, body);
        JSValue style = JS_GetPropertyStr(ctx, wrapper, "style");
        JSValue proto = JS_GetPrototype(ctx, style);
        JSPropertyEnum* props = nullptr;
        uint32_t count = 0;
        if (JS_GetOwnPropertyNames(ctx, &props, &count, proto, JS_GPN_STRING_MASK) == 0) {
            for (uint32_t i = 0; i < count; ++i) {
                const char* n = JS_AtomToCString(ctx, props[i].atom);
                // The property accessors only: not the methods (setProperty, getPropertyValue, removeProperty,
                // item) nor the read-only length.
                JSValue v = n ? JS_GetPropertyStr(ctx, proto, n) : JS_UNDEFINED;
                if (n && !JS_IsFunction(ctx, v) && std::strcmp(n, "length") != 0)
                    names.emplace_back(n);
                JS_FreeValue(ctx, v);
                JS_FreeCString(ctx, n);
            }
            for (uint32_t i = 0; i < count; ++i)
                JS_FreeAtom(ctx, props[i].atom);
            js_free(ctx, props);
        }
        JS_FreeValue(ctx, proto);
        JS_FreeValue(ctx, style);
        JS_FreeValue(ctx, wrapper);
    }
};

inline World& world() {
    static World* w = new World();
    return *w;
}

inline void dropException(JSContext* ctx) {
    if (JS_HasException(ctx))
        JS_FreeValue(ctx, JS_GetException(ctx));
}

} // namespace styleobject

inline size_t styleObjectFuzzOne(const uint8_t* data, size_t size) {
    using namespace styleobject;
    World& w = world();
    JSContext* ctx = w.state.getContext();
    ObjectPtr<H5Element> el = w.doc->createElement("div");
    w.body->appendChild(el.get());
    JSValue wrapper = script::ScriptObject::push(ctx, el);
    JSValue style = JS_GetPropertyStr(ctx, wrapper, "style");
    constexpr uint8_t kAssignStyle = 0xFE;
    constexpr uint8_t kSetProperty = 0xFF;
    size_t i = 0;
    while (i < size) {
        const uint8_t selector = data[i++];
        const size_t pick = selector == kAssignStyle   ? w.names.size()
                            : selector == kSetProperty ? w.names.size() + 1
                                                       : selector % w.names.size();
        const size_t start = i;
        while (i < size && data[i] != 0)
            ++i;
        const char* text = reinterpret_cast<const char*>(data + start);
        const size_t len = i - start;
        ++i;
        if (pick < w.names.size()) {
            JS_SetPropertyStr(ctx, style, w.names[pick].c_str(), JS_NewStringLen(ctx, text, len));
        } else if (pick == w.names.size()) {
            JS_SetPropertyStr(ctx, wrapper, "style", JS_NewStringLen(ctx, text, len));
        } else {
            const char* colon = static_cast<const char*>(std::memchr(text, ':', len));
            const size_t nameLen = colon ? size_t(colon - text) : len;
            JSValue args[2] = {JS_NewStringLen(ctx, text, nameLen),
                               colon ? JS_NewStringLen(ctx, colon + 1, len - nameLen - 1) : JS_NewString(ctx, "")};
            JSValue fn = JS_GetPropertyStr(ctx, style, "setProperty");
            JS_FreeValue(ctx, JS_Call(ctx, fn, style, 2, args));
            JS_FreeValue(ctx, fn);
            JS_FreeValue(ctx, args[0]);
            JS_FreeValue(ctx, args[1]);
        }
        dropException(ctx);
    }
    w.doc->updateBody(0.016f);
    const size_t answer = el->getInlineStyle().size();
    w.body->removeChild(el.get());
    JS_FreeValue(ctx, style);
    JS_FreeValue(ctx, wrapper);
    JS_RunGC(JS_GetRuntime(ctx));
    return answer;
}

} // namespace tovri::fuzz
