// The script classes of what hangs off the window: location and history (one object), screen, storage, the
// rules and sheets of the document's style sheets, window proxies, the file-input event and the page's
// "external" object. None has a constructor.
#include "core/html/events/InputFileEvent.h"
#include "core/html/style/H5CSSStyleSheet.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/html/window/H5Storage.h"
#include "core/html/window/H5WindowParts.h"
#include "core/html/window/H5WindowProxy.h"
#include "core/html/window/ScriptExternal.h"
#include "core/script/classes/ScriptWindowClasses.h"
#include "core/script/runtime/ScriptClassSetup.h"

#include <optional>

namespace script {

namespace {

using tovri::H5BrowserLocation;
using tovri::H5CSSStyleRule;
using tovri::H5CSSStyleSheet;
using tovri::H5Screen;
using tovri::H5Storage;
using tovri::H5WindowProxy;
using tovri::InputFileEvent;
using tovri::ScriptExternal;

// Every script class below gets its members from a function that fills a ScriptRegsitryHelper, and
// the setup macros at the end take that function's address. Most entries point straight at a
// native method: the macro takes the address of the qualified name F and turns it into a thunk,
// whose ScriptCFunction serves a call, ScriptCFunctionGetter a read and ScriptCFunctionSetter a
// write. Where a result or the arguments need handling of their own, a function written by hand
// stands in and must have the same signature as the thunk member it replaces.
#define TW_MEMBER(F) TW_SCRIPT_THUNK(&F)

// The page's names need not match the native ones: "pathname" is served by getPath and setPath. A
// rename on one side leaves the other as it is, but a changed string changes what page code can
// call.
void locationMembers(ScriptRegsitryHelper& h) {
    h.accessor("hash", &TW_MEMBER(H5BrowserLocation::getHash)::ScriptCFunctionGetter,
               &TW_MEMBER(H5BrowserLocation::setHash)::ScriptCFunctionSetter);
    h.accessor("host", &TW_MEMBER(H5BrowserLocation::getHost)::ScriptCFunctionGetter,
               &TW_MEMBER(H5BrowserLocation::setHost)::ScriptCFunctionSetter);
    h.accessor("href", &TW_MEMBER(H5BrowserLocation::getHref)::ScriptCFunctionGetter,
               &TW_MEMBER(H5BrowserLocation::setHref)::ScriptCFunctionSetter);
    h.accessor("pathname", &TW_MEMBER(H5BrowserLocation::getPath)::ScriptCFunctionGetter,
               &TW_MEMBER(H5BrowserLocation::setPath)::ScriptCFunctionSetter);
    h.accessor("port", &TW_MEMBER(H5BrowserLocation::getPort)::ScriptCFunctionGetter,
               &TW_MEMBER(H5BrowserLocation::setPort)::ScriptCFunctionSetter);
    h.accessor("protocol", &TW_MEMBER(H5BrowserLocation::getProtocol)::ScriptCFunctionGetter,
               &TW_MEMBER(H5BrowserLocation::setProtocol)::ScriptCFunctionSetter);
    h.accessor("search", &TW_MEMBER(H5BrowserLocation::getSearch)::ScriptCFunctionGetter,
               &TW_MEMBER(H5BrowserLocation::setSearch)::ScriptCFunctionSetter);
    h.method("assign", 1, &TW_MEMBER(H5BrowserLocation::assign)::ScriptCFunction);
    h.method("reload", 1, &TW_MEMBER(H5BrowserLocation::reload)::ScriptCFunction);
    h.method("replace", 1, &TW_MEMBER(H5BrowserLocation::replace)::ScriptCFunction);
    // From here the history calls sit on the same object as assign and reload, so both sets work
    // on one H5BrowserLocation.
    h.method("back", 0, &TW_MEMBER(H5BrowserLocation::back)::ScriptCFunction);
    h.method("forward", 0, &TW_MEMBER(H5BrowserLocation::forward)::ScriptCFunction);
    h.method("go", 1, &TW_MEMBER(H5BrowserLocation::go)::ScriptCFunction);
    h.method("pushState", 3, &TW_MEMBER(H5BrowserLocation::pushState)::ScriptCFunction);
    // Bound to getTime, the only method here whose script name differs from its native one.
    h.method("now", 0, &TW_MEMBER(H5BrowserLocation::getTime)::ScriptCFunction);
}

void screenMembers(ScriptRegsitryHelper& h) {
    // The accessor takes the getter first and the setter second; nullptr in second place means
    // that no native code handles a write.
    h.accessor("height", &TW_MEMBER(H5Screen::getHeight)::ScriptCFunctionGetter, nullptr);
    h.accessor("width", &TW_MEMBER(H5Screen::getWidth)::ScriptCFunctionGetter, nullptr);
}

// A stored text, or null for nothing.
JSValue optionalText(JSContext* ctx, const std::optional<tinystl::stringT<Qallocator>>& text) {
    // Only an empty optional gives null. A stored text of length zero still gives "", so a page
    // can tell an item set to "" from one that was never set. The length is passed along, so the
    // text is not cut at an embedded zero character.
    return text ? JS_NewStringLen(ctx, text->c_str(), text->size()) : JS_NULL;
}

// Written by hand, like storageGetItem, so that an absent result passes through optionalText and
// reaches the page as null.
JSValue storageKey(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
    ScopeContext scope(ctx);
    H5Storage* storage = ScriptObject::checkThisPtr<H5Storage>(ctx, self);
    if (!storage)
        return JS_EXCEPTION;
    // argv is read only when an argument was passed; key() therefore asks for index 0.
    const int index = argc > 0 ? toint32(ctx, argv[0]) : 0;
    // Converting an object can run the page's own valueOf, which may throw. The check comes before
    // the storage is touched, so that a failed conversion ends the call instead of looking up a
    // meaningless index.
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    // The profiler's script time is suspended just for the native look-up. Converting the argument
    // and building the result stay outside the pair, as both are engine work, and the early
    // returns above come before leaveScript, so they leave the two calls balanced.
    tovri::Profiler::leaveScript();
    const auto key = storage->key(index);
    tovri::Profiler::enterScript();
    return optionalText(ctx, key);
}

JSValue storageGetItem(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
    ScopeContext scope(ctx);
    H5Storage* storage = ScriptObject::checkThisPtr<H5Storage>(ctx, self);
    if (!storage)
        return JS_EXCEPTION;
    // A missing argument is converted as undefined rather than read past the end of argv. The
    // conversion can run page code, hence the exception check before the look-up.
    const auto name = tostring(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    tovri::Profiler::leaveScript();
    const auto value = storage->getItem(name);
    tovri::Profiler::enterScript();
    return optionalText(ctx, value);
}

// Only the two readers that can find nothing need functions of their own; the rest go through the
// thunks.
void storageMembers(ScriptRegsitryHelper& h) {
    h.method("key", 1, &storageKey);
    h.method("getItem", 1, &storageGetItem);
    h.method("setItem", 2, &TW_MEMBER(H5Storage::setItem)::ScriptCFunction);
    h.method("removeItem", 1, &TW_MEMBER(H5Storage::removeItem)::ScriptCFunction);
    h.method("clear", 0, &TW_MEMBER(H5Storage::clear)::ScriptCFunction);
    h.accessor("length", &TW_MEMBER(H5Storage::length)::ScriptCFunctionGetter, nullptr);
}

void ruleMembers(ScriptRegsitryHelper& h) {
    h.accessor("cssText", &TW_MEMBER(H5CSSStyleRule::getCssText)::ScriptCFunctionGetter, nullptr);
    h.accessor("selectorText", &TW_MEMBER(H5CSSStyleRule::getSelectorText)::ScriptCFunctionGetter, nullptr);
}

// A new array on every read; a rule that has a wrapper already gives that wrapper.
JSValue cssRulesGetter(JSContext* ctx, JSValueConst self, int) {
    ScopeContext scope(ctx);
    H5CSSStyleSheet* sheet = ScriptObject::checkThisPtr<H5CSSStyleSheet>(ctx, self);
    if (!sheet)
        return JS_EXCEPTION;
    tovri::Profiler::leaveScript();
    // The list is held in a local vector of ObjectPtr, so its size and order stay fixed while the
    // loop makes wrappers, whatever happens to the sheet meanwhile.
    const std::vector<tovri::ObjectPtr<H5CSSStyleRule>> rules = sheet->getCssRules();
    tovri::Profiler::enterScript();
    JSValue array = JS_NewArray(ctx);
    if (JS_IsException(array))
        return array;
    // An empty sheet skips the loop and gives an empty array. Page code that changes the array
    // changes neither this vector nor the sheet's list.
    for (size_t i = 0; i < rules.size(); ++i) {
        JSValue item = ScriptObject::push(ctx, rules[i]);
        // The order of the tests matters: a failed push must not be stored as an element.
        // JS_SetPropertyUint32 takes over the item even when it fails, so the item must not be
        // freed here.
        if (JS_IsException(item) || JS_SetPropertyUint32(ctx, array, uint32_t(i), item) < 0) {
            // Freeing the array also releases the elements already stored: a failure at index 2
            // drops the references held for 0 and 1.
            JS_FreeValue(ctx, array);
            return JS_EXCEPTION;
        }
    }
    return array;
}

void sheetMembers(ScriptRegsitryHelper& h) {
    h.accessor("cssRules", &cssRulesGetter, nullptr);
}

void proxyMembers(ScriptRegsitryHelper& h) {
    h.method("close", 0, &TW_MEMBER(H5WindowProxy::close)::ScriptCFunction);
    h.method("postMessage", 1, &TW_MEMBER(H5WindowProxy::postMessage)::ScriptCFunction);
    h.method("resizeTo", 2, &TW_MEMBER(H5WindowProxy::resizeTo)::ScriptCFunction);
    h.method("moveTo", 2, &TW_MEMBER(H5WindowProxy::moveTo)::ScriptCFunction);
}

void inputFileEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("data", &TW_MEMBER(InputFileEvent::get_data)::ScriptCFunctionGetter,
               &TW_MEMBER(InputFileEvent::set_data)::ScriptCFunctionSetter);
    // Unlike data, the path is given no setter.
    h.accessor("filePath", &TW_MEMBER(InputFileEvent::get_filePath)::ScriptCFunctionGetter, nullptr);
}

// preloadImage(urls, callback) reads its arguments itself.
int externalPreloadImage(CallStack& stack) {
    ScriptExternal* external = ScriptObject::checkThisPtr<ScriptExternal>(stack.ctx, stack.thisObj);
    // The whole CallStack is handed on, so the native method picks out the arguments and its
    // return value becomes the thunk's. When this is not a ScriptExternal, the native method is
    // not called and 0 is returned.
    return external ? external->preloadImage(stack) : 0;
}

// getFileMd5(path) makes its Promise from the call's own context.
int externalGetFileMd5(CallStack& stack) {
    ScriptExternal* external = ScriptObject::checkThisPtr<ScriptExternal>(stack.ctx, stack.thisObj);
    return external ? external->getFileMd5(stack) : 0;
}

// Several script names differ from the native ones, such as "assetsGC" for htmlMgrGc and
// "sendMessage" for messageFromJs, so search for both when tracing a call from a page.
void externalMembers(ScriptRegsitryHelper& h) {
    h.method("sendMessageToWindow", 3, &TW_MEMBER(ScriptExternal::htmlMgrSendMessage)::ScriptCFunction);
    h.method("assetsGC", 0, &TW_MEMBER(ScriptExternal::htmlMgrGc)::ScriptCFunction);
    h.method("beginProfile", 1, &TW_MEMBER(ScriptExternal::profilerBegin)::ScriptCFunction);
    h.method("endProfile", 0, &TW_MEMBER(ScriptExternal::profilerEnd)::ScriptCFunction);
    h.method("setWindowPass", 1, &TW_MEMBER(ScriptExternal::setWindowPass)::ScriptCFunction);
    h.method("setWindowPriority", 1, &TW_MEMBER(ScriptExternal::setWindowPriority)::ScriptCFunction);
    h.method("sendMessage", 1, &TW_MEMBER(ScriptExternal::messageFromJs)::ScriptCFunction);
    h.method("doBuffer", 3, &TW_MEMBER(ScriptExternal::doBuffer)::ScriptCFunction);
    // Bound to the free function above instead of the member, since the call needs the raw
    // CallStack; getFileMd5 is bound the same way.
    h.method("preloadImage", 1, &TW_SCRIPT_THUNK(&externalPreloadImage)::ScriptCFunction);
    h.method("downloadAndUnzip", 5, &TW_MEMBER(ScriptExternal::downloadAndUnzip)::ScriptCFunction);
    h.method("unzipFile", 2, &TW_MEMBER(ScriptExternal::unzipFile)::ScriptCFunction);
    h.method("getFileMd5", 1, &TW_SCRIPT_THUNK(&externalGetFileMd5)::ScriptCFunction);
    h.method("verifyMd5List", 1, &TW_MEMBER(ScriptExternal::verifyMd5List)::ScriptCFunction);
    h.accessor("id", &TW_MEMBER(ScriptExternal::getWindowId)::ScriptCFunctionGetter, nullptr);
    // The one property of this object that a page can set through native code.
    h.accessor("dragShakeThreshold", &TW_MEMBER(ScriptExternal::getDragShakeValue)::ScriptCFunctionGetter,
               &TW_MEMBER(ScriptExternal::setDragShakeValue)::ScriptCFunctionSetter);
    h.accessor("writeablePath", &TW_MEMBER(ScriptExternal::getWriteablePath)::ScriptCFunctionGetter, nullptr);
    h.accessor("frameTime", &TW_MEMBER(ScriptExternal::getFrameTime)::ScriptCFunctionGetter, nullptr);
}

#undef TW_MEMBER

} // namespace

// The first argument becomes part of the function's name: H5Screen gives ScriptH5Screen_setup, and
// ScriptExternal gives ScriptScriptExternal_setup with its doubled word. These stand outside the
// unnamed namespace because the header declares them for other files, while the member functions
// they point to stay private to this one.
TW_SCRIPT_CLASS_SETUP(H5BrowserLocation, H5BrowserLocation, "H5BrowserLocation", "", nullptr, &locationMembers)
TW_SCRIPT_CLASS_SETUP(H5Screen, H5Screen, "H5Screen", "", nullptr, &screenMembers)
TW_SCRIPT_CLASS_SETUP(H5Storage, H5Storage, "H5Storage", "", nullptr, &storageMembers)
TW_SCRIPT_CLASS_SETUP(H5CSSStyleRule, H5CSSStyleRule, "H5CSSStyleRule", "", nullptr, &ruleMembers)
TW_SCRIPT_CLASS_SETUP(H5CSSStyleSheet, H5CSSStyleSheet, "H5CSSStyleSheet", "", nullptr, &sheetMembers)
TW_SCRIPT_CLASS_SETUP(H5WindowProxy, H5WindowProxy, "H5WindowProxy", "", nullptr, &proxyMembers)
TW_SCRIPT_CLASS_SETUP(InputFileEvent, InputFileEvent, "InputFileEvent", "ElementEvent", nullptr, &inputFileEventMembers)
TW_SCRIPT_CLASS_SETUP(ScriptExternal, ScriptExternal, "ScriptExternal", "EventTarget", nullptr, &externalMembers)

// Not in the page's class list: the external object's class registers itself, after the list's classes.
ScriptClass ScriptScriptExternal__("ScriptExternal", &ScriptScriptExternal_setup, nullptr);

} // namespace script
