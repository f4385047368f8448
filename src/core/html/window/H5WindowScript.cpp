// The window's script side: the script state of a page with the window as its global object, and the
// look-up of a window by its script context.
#include "bx/debug.h"
#include "core/helper/FbsUtil.h"
#include "core/helper/HtmlMgr.h"
#include "core/html/window/PageAccess.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5Element.h"
#include "core/html/parse/XmlParse.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/html/window/H5Window.h"
#include "core/script/page/ScriptState.h"
#include "core/script/page/SourceCompile.h"
#include "core/script/runtime/ScriptUrlNative.h"
#include "core/script/runtime/BuiltinScripts.h"
#include "core/script/runtime/ScriptContext.h"
#include "core/script/runtime/ScriptObject.h"
#include "core/script/runtime/WrapperProtos.h"

#include <cstring>
#include <string>
#include <vector>

namespace tovri {

namespace {

// The key of an element wrapper's interface prototype: its tag ("p", "span"), "br" for a line break, "svg:" for an
// element in SVG's namespace (an <svg>, what it holds, or one made with that namespace).
bool elementProtoKey(const script::ScriptBinding* binding, stringT& key) {
    const auto* e = dynamic_cast<const H5Element*>(binding);
    if (!e || e->getNodeType() != 1)
        return false;
    if (e->getType() & H5Element::kTypeLineBreak) {
        key = "br";
        return true;
    }
    if (!(e->getType() & H5Element::kTypeBox) || (e->getType() & H5Element::kTypeDocument))
        return false;
    // Up by the parents' ids: no counted reference per step.
    for (const H5Element* at = e; at;
         at = static_cast<const H5Element*>(ThreadSafeObjectLifeSet::get(at->getParentID()))) {
        const char* ns = at->getAttribute("xmlns");
        if (ns || at->getTagName() == "svg") {
            key = ns && std::strcmp(ns, "http://www.w3.org/2000/svg") != 0 ? e->getTagName() : stringT("svg:");
            return true;
        }
    }
    key = e->getTagName();
    return true;
}

void setGlobal(JSContext* ctx, JSValueConst global, const char* name, JSValue value) {
    if (!JS_IsObject(global)) {
        JS_FreeValue(ctx, value);
        bx::debugBreak();
        return;
    }
    script::setProperty(ctx, global, name, value);
}

// DOMParser's XML reader, lent to the markup script: xml(text) answers [steps, error]. The steps are flat: 1 ns
// prefix local count (ns prefix local value)*count, 2, 3 text, 4 text, 7 target data, 8 text, 10 name public system;
// a null ns or prefix is none. error is null or [line, column, message].
JSValue xmlNative(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    size_t len = 0;
    const char* text = argc > 0 ? JS_ToCStringLen(ctx, &len, argv[0]) : nullptr;
    if (!text)
        return JS_EXCEPTION;
    const xml_parse::Result r = xml_parse::parse(std::string_view(text, len));
    JS_FreeCString(ctx, text);
    JSValue steps = JS_NewArray(ctx);
    uint32_t at = 0;
    const auto push = [&](JSValue v) { JS_SetPropertyUint32(ctx, steps, at++, v); };
    const auto string = [&](const std::string& v) { push(JS_NewStringLen(ctx, v.data(), v.size())); };
    const auto orNull = [&](const std::string& v, bool present) { present ? string(v) : push(JS_NULL); };
    for (const xml_parse::Step& st : r.steps) {
        push(JS_NewInt32(ctx, st.kind));
        switch (st.kind) {
        case xml_parse::kStart:
            orNull(st.ns, st.hasNs);
            orNull(st.prefix, !st.prefix.empty());
            string(st.name);
            push(JS_NewInt32(ctx, int32_t(st.attrCount)));
            for (uint32_t i = 0; i < st.attrCount; ++i) {
                const xml_parse::Attribute& a = r.attrs[st.firstAttr + i];
                orNull(a.ns, !a.ns.empty());
                orNull(a.prefix, !a.prefix.empty());
                string(a.local);
                string(a.value);
            }
            break;
        case xml_parse::kEnd:
            break;
        case xml_parse::kPi:
        case xml_parse::kDoctype:
            string(st.name);
            if (st.kind == xml_parse::kDoctype)
                string(st.ns);
            string(st.text);
            break;
        default:
            string(st.text);
            break;
        }
    }
    JSValue out = JS_NewArray(ctx);
    JS_SetPropertyUint32(ctx, out, 0, steps);
    JSValue error = JS_NULL;
    if (!r.ok) {
        error = JS_NewArray(ctx);
        JS_SetPropertyUint32(ctx, error, 0, JS_NewInt32(ctx, r.line));
        JS_SetPropertyUint32(ctx, error, 1, JS_NewInt32(ctx, r.column));
        JS_SetPropertyUint32(ctx, error, 2, JS_NewStringLen(ctx, r.message.data(), r.message.size()));
    }
    JS_SetPropertyUint32(ctx, out, 1, error);
    return out;
}

// A load's answer handed to a script's promise: resolve with the bytes (an ArrayBuffer) or their text, or reject.
auto settleWith(const script::ScriptVar& resolve, const script::ScriptVar& reject, bool asText) {
    return [resolve, reject, asText](const ObjectPtr<DataStream>& data, const Uri&, int) {
        JSContext* c = resolve.getContextPtr();
        if (!c)
            return;
        if (!data) {
            reject.docall(JS_UNDEFINED, 0, nullptr);
            return;
        }
        JSValue value = asText ? JS_NewStringLen(c, reinterpret_cast<const char*>(data->data()), data->size())
                               : script::newArrayBufferCopy(c, data->data(), data->size());
        resolve.docall(JS_UNDEFINED, 1, &value);
    };
}

// fetch's reader of file: addresses, lent to the prelude: pageFile(url, resolve, reject) reads a local file that a
// page loaded from a file may read (its folder, the bundle, the writable folder) through the window's loaders, and
// later calls resolve with its bytes (an ArrayBuffer) or reject. False when it takes no such request (a remote page,
// another scheme): the caller rejects.
JSValue pageFileNative(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 3 || !JS_IsFunction(ctx, argv[1]) || !JS_IsFunction(ctx, argv[2]))
        return JS_FALSE;
    H5WindowRef window = H5Window::get(ctx);
    const H5BrowserLocation* location = window ? window->getLocation() : nullptr;
    // The address as URL writes it: its path percent-encoded, then a query and a fragment the file does not use.
    const stringT text = script::tostring(ctx, argv[0]);
    std::string path(text.c_str(), text.size());
    path = path.substr(0, path.find_first_of("?#"));
    std::string decoded;
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && hex(path[i + 1]) >= 0 && hex(path[i + 2]) >= 0) {
            decoded += char(hex(path[i + 1]) * 16 + hex(path[i + 2]));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    // A name with a NUL, or a "?" or "#" that the address had escaped, is no file the loaders can name.
    if (decoded.find_first_of(std::string("?#\0", 3)) != std::string::npos)
        return JS_FALSE;
    const Uri uri(stringT(decoded.c_str(), unsigned(decoded.size())));
    if (!location || location->isRemotePage() || uri.getKind() != Uri::kFile)
        return JS_FALSE;
    const script::ScriptVar resolve(ctx, argv[1], true);
    const script::ScriptVar reject(ctx, argv[2], true);
    hf_loadForPage(window.get(), uri, settleWith(resolve, reject, false), 0);
    return JS_TRUE;
}

// The frames' reader, lent to the markup script: frameFile(url, resolve, reject) loads an iframe's document through
// the loader of the page's scripts (the window's load event waits for it) and later calls
// resolve with its text, or reject. False when the page has no root element.
JSValue frameFileNative(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 3 || !JS_IsFunction(ctx, argv[1]) || !JS_IsFunction(ctx, argv[2]))
        return JS_FALSE;
    H5WindowRef window = H5Window::get(ctx);
    H5Document* doc = window ? window->getDocument() : nullptr;
    H5Element* root = doc ? doc->getRoot() : nullptr;
    if (!root)
        return JS_FALSE;
    const stringT url = script::tostring(ctx, argv[0]);
    const script::ScriptVar resolve(ctx, argv[1], true);
    const script::ScriptVar reject(ctx, argv[2], true);
    window->loadScript(url, false, root, settleWith(resolve, reject, true));
    return JS_TRUE;
}

// run(text, name), made in a frame's context: runs text as that context's global code (its declarations become
// properties of the frame's global object).
JSValue frameRunNative(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 2)
        return JS_UNDEFINED;
    size_t len = 0;
    const char* text = JS_ToCStringLen(ctx, &len, argv[0]);
    if (!text)
        return JS_EXCEPTION;
    const stringT name = script::tostring(ctx, argv[1]);
    JSValue r = JS_Eval(ctx, text, len, name.c_str(), JS_EVAL_TYPE_GLOBAL);
    JS_FreeCString(ctx, text);
    if (JS_IsException(r))
        return JS_EXCEPTION;
    JS_FreeValue(ctx, r);
    return JS_UNDEFINED;
}

// frameRealm(): a context of the frame's own, as [its global object, its run function]; null when none can be
// made. The run function holds the context, which lives while anything of it does.
JSValue frameRealmNative(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    JSContext* frame = JS_NewContext(JS_GetRuntime(ctx));
    if (!frame)
        return JS_NULL;
    JS_SetSourceCompile(frame, JS_GetSourceCompile(ctx));
    JSValue global = JS_GetGlobalObject(frame);
    JSValue run = JS_NewCFunction(frame, &frameRunNative, "run", 2);
    JS_FreeContext(frame);
    if (JS_IsException(run)) {
        JS_FreeValue(ctx, global);
        return JS_EXCEPTION;
    }
    JSValue out = JS_NewArray(ctx);
    if (JS_IsException(out)) {
        JS_FreeValue(ctx, global);
        JS_FreeValue(ctx, run);
        return out;
    }
    JS_SetPropertyUint32(ctx, out, 0, global);
    JS_SetPropertyUint32(ctx, out, 1, run);
    return out;
}

// siteLink(link): for a page compiled with a site root, a link that starts with one "/" taken in that folder;
// null for any other link or page.
JSValue siteLinkNative(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 1)
        return JS_NULL;
    H5WindowRef window = H5Window::get(ctx);
    const H5BrowserLocation* location = window ? window->getLocation() : nullptr;
    const stringT link = script::tostring(ctx, argv[0]);
    const char* text = link.c_str();
    if (!location || location->getSiteRoot().empty() || text[0] != '/' || text[1] == '/')
        return JS_NULL;
    const stringT resolved = location->resolveLink(link);
    return JS_NewStringLen(ctx, resolved.c_str(), resolved.size());
}

// The frames' painter, lent to the markup script: frameShow(iframe, doc, css) has the iframe show the tree of doc
// (a document node; null: none) styled with the rules of css.
JSValue frameShowNative(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 3 || !JS_IsObject(argv[0]))
        return JS_UNDEFINED;
    H5Element* iframe = script::ScriptObject::checkValue<H5Element>(ctx, argv[0]);
    H5Element* doc = JS_IsObject(argv[1]) ? script::ScriptObject::checkValue<H5Element>(ctx, argv[1]) : nullptr;
    if (!iframe || (doc && doc == iframe))
        return JS_UNDEFINED;
    iframe->showFrame(doc, script::tostring(ctx, argv[2]));
    return JS_UNDEFINED;
}

} // namespace

void H5Window::setSourceCompile(bool enabled) {
    mSourceCompile = enabled;
    if (mScriptState && mScriptState->getContext())
        JS_SetSourceCompile(mScriptState->getContext(), enabled ? 1 : 0);
}

bool H5Window::initScriptEnv() {
    if (mScriptState) {
        bx::debugBreak();
        return false;
    }
    auto* state = new script::ScriptState();
    mScriptState = state;
    if (!state->init()) {
        mScriptState = nullptr;
        delete state;
        return false;
    }
    JSContext* ctx = state->getContext();
    JS_SetSourceCompile(ctx, mSourceCompile ? 1 : 0);
    // The window members find their window here, without a registry look-up.
    if (script::ScriptContextData* data = script::contextData(ctx))
        data->window = this;
    script::ScriptVar global = script::ScriptVar::fromGlobal(ctx);
    global.setClassId(script::TypeName<H5Window>::id());
    script::ScriptObject::bindRawUserData(ctx, global.value(), this);
    bindScriptValue(ctx, global.value());

    script::ScriptVar navigator = script::ScriptVar::makeObject(ctx);
    // The same text as the User-Agent header of the window's requests.
    setGlobal(ctx, navigator.value(), "userAgent", JS_NewString(ctx, HtmlMgr::userAgent().c_str()));
    setGlobal(ctx, global.value(), "navigator", JS_DupValue(ctx, navigator.value()));
    // The window's external object, the same for every page; null before initWindow.
    setGlobal(ctx, global.value(), "external", script::ScriptObject::push(ctx, mExternal));
    setGlobal(ctx, global.value(), "window", JS_DupValue(ctx, global.value()));
    setGlobal(ctx, global.value(), "global", JS_DupValue(ctx, global.value()));
    setGlobal(ctx, global.value(), "self", JS_DupValue(ctx, global.value()));
    // Outside a handler "event" is undefined, as in browsers (a bare `event` is no ReferenceError).
    setGlobal(ctx, global.value(), "event", JS_UNDEFINED);
    // A top-level window: it is its own parent and top, and its frames list is itself.
    setGlobal(ctx, global.value(), "parent", JS_DupValue(ctx, global.value()));
    setGlobal(ctx, global.value(), "top", JS_DupValue(ctx, global.value()));
    setGlobal(ctx, global.value(), "frames", JS_DupValue(ctx, global.value()));
    JSValue list = script::newArray(ctx);
    const std::vector<stringT> paths = FbsUtil::shared()->getSearchPathList();
    for (size_t i = 0; i < paths.size(); ++i)
        script::setProperty(ctx, list, int(i), JS_NewStringLen(ctx, paths[i].c_str(), paths[i].size()));
    setGlobal(ctx, global.value(), "tfbsSearchList", list);
    setGlobal(ctx, global.value(), "twExtConfig", JS_NewStringLen(ctx, mExtConfig.c_str(), mExtConfig.size()));
    setGlobal(ctx, global.value(), "isTovri", JS_TRUE);
    setGlobal(ctx, global.value(), "platform", JS_NewString(ctx, "ios"));

    script::installBuiltins(ctx);
    setGlobal(ctx, global.value(), "__twPageFile", JS_NewCFunction(ctx, &pageFileNative, "__twPageFile", 3));
    std::vector<uint8_t> prelude(script::builtin::kPrelude, script::builtin::kPrelude + script::builtin::kPreludeSize);
    state->doBuffer(prelude.data(), unsigned(prelude.size()), "<builtin.std>");
    script::installTreeNatives(ctx);
    std::vector<uint8_t> dom(script::builtin::kDom, script::builtin::kDom + script::builtin::kDomSize);
    state->doBuffer(dom.data(), unsigned(dom.size()), "<builtin.dom>");
    // URL, URLSearchParams and the address members of links (after the DOM's interfaces, which they extend); the
    // script takes the parser's native function and removes it from the global.
    setGlobal(ctx, global.value(), "__twUrlNative", JS_NewCFunction(ctx, &script::hf_urlNative, "__twUrlNative", 4));
    std::vector<uint8_t> url(script::builtin::kUrlScript,
                             script::builtin::kUrlScript + script::builtin::kUrlScriptSize);
    state->doBuffer(url.data(), unsigned(url.size()), "<builtin.url>");
    std::vector<uint8_t> nodes(script::builtin::kNodes, script::builtin::kNodes + script::builtin::kNodesSize);
    state->doBuffer(nodes.data(), unsigned(nodes.size()), "<builtin.nodes>");
    script::installListNatives(ctx);
    std::vector<uint8_t> collections(script::builtin::kCollections,
                                     script::builtin::kCollections + script::builtin::kCollectionsSize);
    state->doBuffer(collections.data(), unsigned(collections.size()), "<builtin.collections>");
    // The ranges script holds the live ranges weakly: it takes WeakRef and removes it and FinalizationRegistry
    // from the global, which pages never see.
    JS_AddIntrinsicWeakRef(ctx);
    std::vector<uint8_t> ranges(script::builtin::kRanges, script::builtin::kRanges + script::builtin::kRangesSize);
    state->doBuffer(ranges.data(), unsigned(ranges.size()), "<builtin.ranges>");
    // The markup script takes DOMParser's XML reader and the frames' file reader and removes them from the global.
    setGlobal(ctx, global.value(), "__twXmlNative", JS_NewCFunction(ctx, &xmlNative, "__twXmlNative", 1));
    setGlobal(ctx, global.value(), "__twFrameFile", JS_NewCFunction(ctx, &frameFileNative, "__twFrameFile", 3));
    setGlobal(ctx, global.value(), "__twFrameRealm", JS_NewCFunction(ctx, &frameRealmNative, "__twFrameRealm", 0));
    setGlobal(ctx, global.value(), "__twSiteLink", JS_NewCFunction(ctx, &siteLinkNative, "__twSiteLink", 1));
    setGlobal(ctx, global.value(), "__twFrameShow", JS_NewCFunction(ctx, &frameShowNative, "__twFrameShow", 3));
    std::vector<uint8_t> markup(script::builtin::kMarkup, script::builtin::kMarkup + script::builtin::kMarkupSize);
    state->doBuffer(markup.data(), unsigned(markup.size()), "<builtin.markup>");
    script::installCssNatives(ctx);
    std::vector<uint8_t> cssom(script::builtin::kCssom, script::builtin::kCssom + script::builtin::kCssomSize);
    state->doBuffer(cssom.data(), unsigned(cssom.size()), "<builtin.cssom>");
    // Last, so that every name the built-in scripts put on the global comes before an element's id.
    script::installNamedWindowProperties(ctx);
    // The element interfaces by tag that the DOM script made: kept for the context, out of the page's sight.
    script::setWrapperProtoKeyFn(&elementProtoKey);
    {
        JSAtom key = JS_NewAtom(ctx, "__twWrapperProtos");
        JSValue protos = JS_GetProperty(ctx, global.value(), key);
        JS_DeleteProperty(ctx, global.value(), key, 0);
        JS_FreeAtom(ctx, key);
        script::setWrapperProtos(ctx, protos);
    }
    mLoadState = 2;
    sigOnScriptStateCreated(this, state);
    containerScriptStateCreated()(this, state);
    return mScriptState != nullptr;
}

void H5Window::unInitScriptEvn() {
    if (!mScriptState)
        return;
    mScriptState->tick(0.01f);
    sigOnScriptStateDestroyed(this, mScriptState);
    containerScriptStateDestroyed()(this, mScriptState);
    clearAllEvents();
    mLocation->releaseStates();
    script::ScriptState* state = mScriptState;
    script::releaseBuiltins(state->getContext());
    if (script::ScriptContextData* data = script::contextData(state->getContext()))
        data->window = nullptr;
    // Cleared first: finalizers running during the delete must not find a half-closed state.
    mScriptState = nullptr;
    delete state;
}

} // namespace tovri
