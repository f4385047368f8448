/*
 * Gives the engine its modules: one callback turns a specifier into a name, another loads the
 * module of that name at once, and jsImport serves import() with a promise. The callbacks and
 * import() share the naming rules of normalize, and both look among the page's own modules before
 * reading a file. An import() that must load parks its resolve and reject functions in the context
 * data under a token; completeImport later finds them by context id and token, so an answer for a
 * context that is gone does nothing.
 */
#include "core/script/page/ScriptModule.h"
#include "core/script/page/PageModules.h"
#include "core/script/page/SourceCompile.h"

#include "core/helper/PageFileRule.h"
#include "core/helper/DataStreamMgr.h"
#include "core/html/window/H5Window.h"
#include "core/script/runtime/ScriptRejections.h"
#include "core/script/runtime/ScriptVar.h"
#include "scriptengine/ScriptBuffer.h"

#include <cstring>
#include <string>

namespace script {

namespace {

// A plain script brought in by import() has no namespace of its own; all such imports in one
// context resolve to this single module.
constexpr const char* kEmptyModuleName = "<empty-module>";

char* copyName(JSContext* ctx, const stringT& text) {
    // The engine frees the name with its own allocator, hence js_strndup.
    return js_strndup(ctx, text.c_str(), text.size());
}

stringT normalize(JSContext* ctx, const char* baseName, const char* name) {
    // The page's own modules and import map first.
    if (const PageModules* page = pageModules(ctx)) {
        const std::string named = page->resolve(baseName, name);
        if (!named.empty())
            return stringT(named.c_str());
    }
    const stringT n(name ? name : "");
    const char* base = baseName ? baseName : "";
    // Names that do not start with a dot may stand for something other than a file. One with "@"
    // passes unchanged, and one already loaded keeps its exact name, so a built-in module such as
    // "std" is not turned into a path ending in ".js".
    if (n.empty() || n[0] != '.') {
        if (!n.empty() && n[0] == '@')
            return n;
        if (JS_FindLoadedModule(ctx, n.c_str()))
            return n;
    }
    stringT resolved;
    // An empty base or one starting with "@" gives no folder to resolve against.
    if (base[0] == 0 || base[0] == '@')
        resolved = tovri::Uri::fromRelativePath(n).getFullText();
    else
        resolved = tovri::Uri(stringT(base)).resolveLink(n);
    // Only the last path segment decides about the extension: "lib.v2/util" becomes
    // "lib.v2/util.js", while "lib/util.min" stays as it is.
    const char* slash = std::strrchr(resolved.c_str(), '/');
    const char* last = slash ? slash + 1 : resolved.c_str();
    if (!std::strchr(last, '.'))
        resolved += ".js";
    return resolved;
}

tovri::Uri moduleUri(const stringT& name) {
    tovri::Uri uri(name);
    if (uri.getKind() == tovri::Uri::kRelative)
        uri = tovri::Uri::fromRelativePath(name);
    return uri;
}

// The loader chain of contexts that belong to no window.
tovri::ObjectPtr<tovri::DataStreamMgr> globalDataStream() {
    static tovri::ObjectPtr<tovri::DataStreamMgr> mgr(new tovri::DataStreamMgr(-1));
    return mgr;
}

// A module file's bytes: compiled code, or (where the context compiles source) module source compiled now.
JSValue loadModuleBytes(JSContext* ctx, const char* bytes, size_t length, const char* name) {
    // The length test keeps memcmp inside the buffer for files shorter than the four-byte mark.
    const bool compiled = length >= 4 && (std::memcmp(bytes, "QJBC", 4) == 0 || std::memcmp(bytes, "TOV2", 4) == 0);
    if (compiled || !JS_GetSourceCompile(ctx))
        return doBuffer(ctx, bytes, length, name, true);
    // JS_Eval wants a zero byte after the source, which the raw file bytes need not have; the
    // string copy supplies it.
    const std::string text(bytes, length);
    // Compiles without running: the caller gets a module value and decides when it is evaluated.
    return JS_Eval(ctx, text.c_str(), text.size(), name, JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
}

JSModuleDef* emptyModule(JSContext* ctx) {
    if (JSModuleDef* m = JS_FindLoadedModule(ctx, kEmptyModuleName))
        return m;
    return JS_NewCModule(ctx, kEmptyModuleName, &twJSCompiledModuleInitFunc);
}

// Calls fn with arg; takes over arg, fn stays the caller's.
void settle(JSContext* ctx, JSValueConst fn, JSValue arg) {
    JSValue r = JS_Call(ctx, fn, JS_UNDEFINED, 1, &arg);
    JS_FreeValue(ctx, r);
    JS_FreeValue(ctx, arg);
}

// Resolve and reject of one import() call, released at the end of the completion.
struct Settlers {
    JSContext* ctx;
    JSValue resolve;
    JSValue reject;
    // Releases the pair on every way out of the function; a copy of this struct would release it
    // twice.
    ~Settlers() {
        JS_FreeValue(ctx, resolve);
        JS_FreeValue(ctx, reject);
    }
};

// The pending exception as the rejection reason (null when the error was reported already).
JSValue takeReason(JSContext* ctx) {
    return JS_HasException(ctx) ? JS_GetException(ctx) : JS_NULL;
}

// The completion of import(): runs only while its context still lives, found by id.
void completeImport(int contextId, int token, const stringT& name, const tovri::ObjectPtr<tovri::DataStream>& stream) {
    JSContext* ctx = getContextPtr(contextId);
    ScriptContextData* data = contextData(ctx);
    if (!data)
        return;
    auto it = data->pendingImports.find(token);
    if (it == data->pendingImports.end())
        return;
    // Ownership passes from the table to settlers, and the entry goes before any script runs, so a
    // second completion with the same token finds nothing to settle.
    Settlers settlers{ctx, it->second.first, it->second.second};
    data->pendingImports.erase(it);
    const JSValueConst resolve = settlers.resolve;
    const JSValueConst reject = settlers.reject;
    if (!stream || stream->getLength() == 0) {
        // Thrown and taken back at once, which lets the engine build the TypeError used as the
        // rejection reason.
        JS_ThrowTypeError(ctx, "can't open file: %s", name.c_str());
        settle(ctx, reject, takeReason(ctx));
        return;
    }
    JSValue v = loadModuleBytes(ctx, stream->getChars(), stream->getLength(), name.c_str());
    if (JS_IsException(v)) {
        settle(ctx, reject, takeReason(ctx));
        return;
    }
    JSModuleDef* module = nullptr;
    if (JS_VALUE_GET_TAG(v) == JS_TAG_MODULE) {
        // The pointer is taken first because JS_EvalFunction consumes v; the context's module list
        // keeps the module alive after that.
        module = static_cast<JSModuleDef*>(JS_VALUE_GET_PTR(v));
        JSValue r = JS_EvalFunction(ctx, v);
        if (JS_IsException(r)) {
            settle(ctx, reject, takeReason(ctx));
            return;
        }
        // A failed evaluation can also come back as a promise that is already rejected. Its result
        // then becomes the reason for this import, and settle takes that value over.
        if (JS_IsObject(r) && JS_PromiseState(ctx, r) == JS_PROMISE_REJECTED) {
            JSValue reason = JS_PromiseResult(ctx, r);
            JS_FreeValue(ctx, r);
            settle(ctx, reject, reason);
            return;
        }
        JS_FreeValue(ctx, r);
    } else {
        // Compiled code that is no module is a function: it runs for its side effects, and the
        // import resolves to the empty module.
        JSValue r = JS_Call(ctx, v, JS_UNDEFINED, 0, nullptr);
        JS_FreeValue(ctx, v);
        if (JS_IsException(r)) {
            settle(ctx, reject, takeReason(ctx));
            return;
        }
        JS_FreeValue(ctx, r);
        module = emptyModule(ctx);
    }
    // A missing module takes the same rejecting path as a failed namespace, with whatever
    // exception is pending.
    JSValue ns = module ? JS_GetModuleNamespace(ctx, module) : JS_EXCEPTION;
    if (JS_IsException(ns)) {
        settle(ctx, reject, takeReason(ctx));
        return;
    }
    settle(ctx, resolve, ns);
}

} // namespace

// The modules created with this function export nothing, so there is nothing to set; 0 tells the
// engine that initialising succeeded.
int twJSCompiledModuleInitFunc(JSContext*, JSModuleDef*) {
    return 0;
}

char* jsModuleNormalizeName(JSContext* ctx, const char* baseName, const char* name, void*) {
    return copyName(ctx, normalize(ctx, baseName, name));
}

// Answers a module, or null with an exception pending, which the engine passes on to the importer.
// A module the page carries wins over a file of the same name, and a failure there does not fall
// back to the file.
JSModuleDef* jsModuleLoader(JSContext* ctx, const char* name, void*) {
    tovri::H5Window* window = tovri::H5Window::get(ctx);
    if (!window) {
        JS_ThrowReferenceError(ctx, "could not load module[%s]", name);
        return nullptr;
    }
    if (const PageModules* page = pageModules(ctx))
        if (const std::string* code = page->find(name)) {
            // Held: a module's evaluation could replace the page's list.
            const std::string bytes = *code;
            JSValue v = doBuffer(ctx, bytes.data(), bytes.size(), name, true);
            if (JS_IsException(v))
                return nullptr;
            if (JS_VALUE_GET_TAG(v) == JS_TAG_MODULE) {
                auto* m = static_cast<JSModuleDef*>(JS_VALUE_GET_PTR(v));
                JS_FreeValue(ctx, v);
                return m;
            }
            JS_FreeValue(ctx, v);
            JS_ThrowReferenceError(ctx, "could not load module[%s]", name);
            return nullptr;
        }
    const tovri::Uri uri = moduleUri(stringT(name));
    // A file the page may not read ends up as null data, so script sees the same error as for a
    // missing one.
    tovri::ObjectPtr<tovri::DataStream> data =
        tovri::hf_pageMayRead(window->getId(), uri) ? window->getWindowDataStream()->loadData(uri) : nullptr;
    if (!data) {
        JS_ThrowReferenceError(ctx, "could not load module[%s]", name);
        return nullptr;
    }
    JSValue v = loadModuleBytes(ctx, data->getChars(), data->getLength(), name);
    // Releases the file's bytes before a plain script below gets to run.
    data = nullptr;
    if (JS_IsException(v))
        return nullptr;
    if (JS_VALUE_GET_TAG(v) == JS_TAG_MODULE) {
        auto* m = static_cast<JSModuleDef*>(JS_VALUE_GET_PTR(v));
        // The context's module list keeps the module.
        JS_FreeValue(ctx, v);
        return m;
    }
    // A plain script runs right here, and an empty module is then registered under the script's
    // own name. Later imports of that name find it loaded, so the script does not run again.
    if (JS_IsFunction(ctx, v)) {
        JSValue r = JS_Call(ctx, v, JS_UNDEFINED, 0, nullptr);
        JS_FreeValue(ctx, v);
        if (JS_IsException(r))
            return nullptr;
        JS_FreeValue(ctx, r);
        return JS_NewCModule(ctx, name, &twJSCompiledModuleInitFunc);
    }
    JS_FreeValue(ctx, v);
    JS_ThrowReferenceError(ctx, "could not load module[%s]", name);
    return nullptr;
}

void jsPromiseError(JSContext* ctx, JSValueConst promise, JSValueConst reason, JS_BOOL isHandled, void*) {
    trackRejection(ctx, promise, reason, isHandled != 0);
}

int jsImport(CallStack& cs) {
    JSContext* ctx = cs.ctx;
    JSValue funcs[2];
    JSValue promise = JS_NewPromiseCapability(ctx, funcs);
    if (JS_IsException(promise))
        return 0;
    // From here on settlers owns both functions and settle only borrows them; completeImport needs
    // references of its own, made below.
    Settlers settlers{ctx, funcs[0], funcs[1]};
    const JSValueConst resolve = settlers.resolve;
    const JSValueConst reject = settlers.reject;

    stringT base;
    // Level 0 would be this native function; level 1 is the script that called import(), whose
    // name is the base for relative specifiers.
    JSAtom baseAtom = JS_GetScriptOrModuleName(ctx, 1);
    if (baseAtom != JS_ATOM_NULL) {
        const char* s = JS_AtomToCString(ctx, baseAtom);
        base = s ? s : "";
        JS_FreeCString(ctx, s);
        JS_FreeAtom(ctx, baseAtom);
    }
    const stringT specifier = tostring(ctx, cs.argc > 0 ? cs.argv[0] : JS_UNDEFINED);
    if (JS_HasException(ctx)) {
        // A specifier whose conversion throws rejects the import.
        settle(ctx, reject, JS_GetException(ctx));
        cs.ret = promise;
        return 1;
    }
    stringT name;
    // A specifier with a web scheme skips normalize: no import map applies and no ".js" is added.
    if (specifier.find("http:") != stringT::npos || specifier.find("https:") != stringT::npos)
        name = specifier;
    else
        name = normalize(ctx, base.c_str(), specifier.c_str());

    // A module loaded earlier settles the promise at once, without a token or a load.
    if (JSModuleDef* m = JS_FindLoadedModule(ctx, name.c_str())) {
        JSValue ns = JS_GetModuleNamespace(ctx, m);
        if (JS_IsException(ns))
            settle(ctx, reject, takeReason(ctx));
        else
            settle(ctx, resolve, ns);
        cs.ret = promise;
        return 1;
    }

    tovri::H5Window* window = tovri::H5Window::get(ctx);
    tovri::ObjectPtr<tovri::DataStreamMgr> mgr = window ? window->getWindowDataStream() : globalDataStream();
    const int contextId = getStateIndex(ctx);
    ScriptContextData* data = contextData(ctx);
    const int token = ++data->nextImportToken;
    // Duplicated because settlers frees its own references when this function returns, long before
    // a load may answer.
    data->pendingImports[token] = {JS_DupValue(ctx, resolve), JS_DupValue(ctx, reject)};
    // Captures ids and a copy of the name, not pointers, since the context may be closed before
    // the load answers.
    auto complete = [contextId, token, name](const tovri::ObjectPtr<tovri::DataStream>& stream, const tovri::Uri&,
                                             int) { completeImport(contextId, token, name, stream); };
    const tovri::Uri uri = moduleUri(name);
    const PageModules* page = pageModules(ctx);
    const std::string* carried = page ? page->find(std::string(name.c_str())) : nullptr;
    if (carried && window) {
        // A module the page carries: its compiled code, on a later task as a load would answer.
        tovri::ObjectPtr<tovri::DataStream> stream(new tovri::DataStream());
        stream->setData(carried->data(), unsigned(carried->size()), false);
        window->getTaskQueue().addTask([complete, stream, uri]() { complete(stream, uri, 0); });
    } else if (window && !tovri::hf_pageMayRead(window->getId(), uri)) {
        // Refused like a missing file, on a later task.
        window->getTaskQueue().addTask([complete, uri]() { complete(nullptr, uri, 0); });
    } else {
        mgr->loadDataAsync(uri, complete);
    }
    cs.ret = promise;
    return 1;
}

} // namespace script
