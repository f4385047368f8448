// The member tables of the document (H5Document), the class list (H5TokenList) and the computed style
// (CSSStyleDeclaration).

#include "core/html/dom/CSSStyleDeclaration.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5SelectorQuery.h"
#include "core/html/dom/H5TokenList.h"
#include "core/html/style/H5CSSStyleSheet.h"
#include "core/html/window/H5Window.h"
#include "core/script/classes/ScriptDomErrors.h"
#include "core/script/classes/ScriptElementBinding.h"


namespace script {

using namespace tovri;
using cssstyledeclaration::CSSStyleDeclaration;

namespace {

// ---- H5Document ----

JSValue nodeTypeNine(JSContext*, JSValueConst, int) {
    // Nine is the DOM's node type for a document. JS_NewInt32 stores the number in the value
    // itself and does not use the context, so null is enough here; a call that allocates a string
    // or object would need the real one. The receiver is not looked at.
    return JS_NewInt32(nullptr, 9);
}

ObjectPtr<H5Element> bodyJS(H5Document* d) {
    return d->getBody();
}

ObjectPtr<H5Element> rootJS(H5Document* d) {
    // getRoot returns a bare pointer, so the counted pointer is made explicitly; a document
    // without a root gives an empty one.
    return ObjectPtr<H5Element>(d->getRoot());
}

ObjectPtr<H5Element> headJS(H5Document* d) {
    return d->getHead();
}

// The window's own script object: the global object once the window is bound; never a hold on the window.
int defaultViewGetter(CallStack& s) {
    // The return value counts the results: 0 when the receiver is not a document, 1 when s.ret has
    // been filled.
    H5Document* d = ScriptObject::checkThisPtr<H5Document>(s.ctx, s.thisObj);
    if (!d)
        return 0;
    // The window can be null, which is why it is tested before each use below.
    H5Window* w = d->getWindow();
    // The global object is handed out only if the window is bound and belongs to the calling
    // context. In the other cases, such as a call from a different context, the script gets a
    // wrapper pushed with a weak pointer, so holding defaultView does not keep the window alive.
    s.ret = w && w->isBound() && w->getScriptContext() == s.ctx ? w->getThisPtr(s.ctx)
                                                                  : ScriptObject::push(s.ctx, WeakPtr<H5Window>(w));
    return 1;
}

std::vector<ObjectPtr<H5CSSStyleSheet>> styleSheetsJS(H5Document* d) {
    return d->getStyleSheets();
}

ObjectPtr<ElementEvent> createEventJS(H5Document* d, const char* type) {
    // The type is passed on as it came, without a null check here.
    return d->createEvent(type);
}

// The budget the document's new nodes count against.
const ViewMemory* memoryOf(H5Document* d) {
    // A document without a window has no budget to count against, so callers have to accept null.
    H5Window* w = d->getWindow();
    return w ? w->getMemory() : nullptr;
}

ObjectPtr<H5Element> createElementJS(H5Document* d, const char* tag) {
    // The budget is asked before the node is made, so a refusal leaves nothing to undo. The four
    // node factories here all ask for the same kNodeBytes, whatever the tag or text, and differ in
    // the operation named in the error.
    if (refusedByBudget(memoryOf(d), ViewMemory::kNodeBytes, "execute 'createElement' on 'Document'"))
        return nullptr;
    return d->createElement(tag);
}

ObjectPtr<H5Element> createElementNSJS(H5Document* d, const char* ns, const char* tag) {
    // The check is the one createElement makes, but with its own operation name, so the error
    // tells the page which call was refused.
    if (refusedByBudget(memoryOf(d), ViewMemory::kNodeBytes, "execute 'createElementNS' on 'Document'"))
        return nullptr;
    return d->createElementNS(ns, tag);
}

ObjectPtr<H5Element> createCommentJS(H5Document* d, const char* text) {
    if (refusedByBudget(memoryOf(d), ViewMemory::kNodeBytes, "execute 'createComment' on 'Document'"))
        return nullptr;
    return d->createComment(text);
}

stringT titleGetter(H5Document* d) {
    return d->getTitle();
}

void titleSetter(H5Document* d, const char* text) {
    // A null text becomes an empty title, since a string must not be built from a null pointer.
    d->setTitle(stringT(text ? text : ""));
}

bool hiddenJS(H5Document* d) {
    return d->getHiden();
}

const char* visibilityStateJS(H5Document* d) {
    // A bare character pointer is returned, so the text has to stay valid until the binding has
    // turned it into a script string.
    return d->getVisibilityState();
}

ObjectPtr<H5Element> createTextNodeJS(H5Document* d, const char* text) {
    if (refusedByBudget(memoryOf(d), ViewMemory::kNodeBytes, "execute 'createTextNode' on 'Document'"))
        return nullptr;
    return d->createTextNode(text);
}

WeakPtr<H5Element> getElementByIdJS(H5Document* d, const char* id) {
    // The result is a weak pointer, so the lookup itself does not keep the element alive. A null
    // id is searched for as an empty string.
    return d->getElementById(stringT(id ? id : ""));
}

std::vector<ObjectPtr<H5Element>> byClassJS(H5Document* d, const char* name) {
    return d->getElementsByClassName(name);
}

std::vector<ObjectPtr<H5Element>> byTagJS(H5Document* d, const char* name) {
    return d->getElementsByTagName(name);
}

// The same answers as the root's with the root itself a candidate; ":scope" is the root.
ObjectPtr<H5Element> querySelectorJS(H5Document* d, stringT selector) {
    std::vector<H5Element*> found;
    // The query can come back null, and the search is then skipped and the result is null.
    const auto query = selectorQueryJS(getCurrentContext(), d, selector);
    H5Element* root = d->getRoot();
    // The type bit must be tested before the cast below, because a root without it is not an
    // H5ElementTag and the static_cast would be invalid.
    if (query && root && (root->getType() & H5Element::kTypeBox))
        query->collect(static_cast<H5ElementTag*>(root), true, 1, found);
    // The search yields bare pointers; the match is put in a counted pointer before it leaves this
    // function.
    return found.empty() ? nullptr : ObjectPtr<H5Element>(found[0]);
}

// As H5Document::querySelectorAll, the boxes wrapped as they are found.
std::vector<H5Element*> querySelectorAllJS(H5Document* d, stringT selector) {
    std::vector<H5Element*> out;
    const auto query = selectorQueryJS(getCurrentContext(), d, selector);
    H5Element* root = d->getRoot();
    if (query && root && (root->getType() & H5Element::kTypeBox))
        query->collect(static_cast<H5ElementTag*>(root), true, SIZE_MAX, out);
    return out;
}

// ---- H5TokenList ----

int tokToggle(CallStack& s) {
    // toggle, add and remove get the whole call instead of converted arguments, so the token list
    // reads the script's arguments itself. Its return value, the number of results, is passed
    // through; a wrong receiver gives 0.
    H5TokenList* t = ScriptObject::checkThisPtr<H5TokenList>(s.ctx, s.thisObj);
    return t ? t->toggle(s) : 0;
}

int tokAdd(CallStack& s) {
    H5TokenList* t = ScriptObject::checkThisPtr<H5TokenList>(s.ctx, s.thisObj);
    return t ? t->add(s) : 0;
}

int tokRemove(CallStack& s) {
    H5TokenList* t = ScriptObject::checkThisPtr<H5TokenList>(s.ctx, s.thisObj);
    return t ? t->remove(s) : 0;
}

} // namespace

void h5DocumentMembers(ScriptRegsitryHelper& h) {
    // A null third argument means that the property has no setter; of the accessors listed here,
    // title alone can be assigned.
    h.accessor("nodeType", &nodeTypeNine, nullptr);
    h.accessor("body", &TW_RECEIVER(&bodyJS)::getter, nullptr);
    h.accessor("head", &TW_RECEIVER(&headJS)::getter, nullptr);
    h.accessor("title", &TW_RECEIVER(&titleGetter)::getter, &TW_RECEIVER(&titleSetter)::setter);
    h.accessor("defaultView", &TW_SCRIPT_THUNK(&defaultViewGetter)::ScriptCFunctionGetter, nullptr);
    h.accessor("documentElement", &TW_RECEIVER(&rootJS)::getter, nullptr);
    h.accessor("hidden", &TW_RECEIVER(&hiddenJS)::getter, nullptr);
    h.accessor("visibilityState", &TW_RECEIVER(&visibilityStateJS)::getter, nullptr);
    h.accessor("styleSheets", &TW_RECEIVER(&styleSheetsJS)::getter, nullptr);
    h.method("createEvent", 1, &TW_RECEIVER(&createEventJS)::method);
    h.method("createElement", 1, &TW_RECEIVER(&createElementJS)::method);
    h.method("createComment", 1, &TW_RECEIVER(&createCommentJS)::method);
    h.method("createElementNS", 2, &TW_RECEIVER(&createElementNSJS)::method);
    h.method("createTextNode", 1, &TW_RECEIVER(&createTextNodeJS)::method);
    h.method("getElementById", 1, &TW_RECEIVER(&getElementByIdJS)::method);
    h.method("getElementsByClassName", 1, &TW_RECEIVER(&byClassJS)::method);
    h.method("getElementsByTagName", 1, &TW_RECEIVER(&byTagJS)::method);
    h.method("querySelector", 1, &TW_RECEIVER(&querySelectorJS)::method);
    h.method("querySelectorAll", 1, &TW_RECEIVER(&querySelectorAllJS)::method);
    // The remaining document members are added to the same helper by a function of their own, so
    // this table is not the complete list.
    h5DocumentStateMembers(h);
}

void h5TokenListMembers(ScriptRegsitryHelper& h) {
    h.accessor("length", &TW_SCRIPT_THUNK(&H5TokenList::getLength)::ScriptCFunctionGetter, nullptr);
    h.accessor("value", &TW_SCRIPT_THUNK(&H5TokenList::getValue)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&stubNotImplemented)::ScriptCFunctionSetter);
    h.method("item", 1, &TW_SCRIPT_THUNK(&H5TokenList::getItem)::ScriptCFunction);
    h.method("contains", 1, &TW_SCRIPT_THUNK(&H5TokenList::contains)::ScriptCFunction);
    h.method("replace", 2, &TW_SCRIPT_THUNK(&H5TokenList::replace)::ScriptCFunction);
    // toggle, add and remove are bound through the free functions above, the other methods
    // directly to H5TokenList.
    h.method("toggle", 1, &TW_SCRIPT_THUNK(&tokToggle)::ScriptCFunction);
    h.method("entries", 0, &TW_SCRIPT_THUNK(&H5TokenList::getEntries)::ScriptCFunction);
    h.method("keys", 0, &TW_SCRIPT_THUNK(&H5TokenList::getKeys)::ScriptCFunction);
    h.method("values", 0, &TW_SCRIPT_THUNK(&H5TokenList::getValues)::ScriptCFunction);
    h.method("add", 1, &TW_SCRIPT_THUNK(&tokAdd)::ScriptCFunction);
    h.method("remove", 1, &TW_SCRIPT_THUNK(&tokRemove)::ScriptCFunction);
}

void cssStyleDeclarationMembers(ScriptRegsitryHelper& h) {
    h.method("getPropertyValue", 1, &TW_SCRIPT_THUNK(&CSSStyleDeclaration::getPropertyValue)::ScriptCFunction);
    // Just getPropertyValue is listed by hand; computedStyleMembers adds its entries to the same
    // helper.
    computedStyleMembers(h);
}

JSValue cssStyleDeclarationCreate(JSContext* ctx, JSValueConst newTarget, int argc, JSValueConst* argv, int magic) {
    // As a constructor this receives newTarget where a method would receive its this value, and
    // the thunk is called with it in that place. The wrapper gives the class setup a plain
    // function to point to.
    return TW_SCRIPT_THUNK(&CSSStyleDeclaration::create)::ScriptCFunction(ctx, newTarget, argc, argv, magic);
}

} // namespace script
