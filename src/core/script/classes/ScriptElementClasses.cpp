// The member tables of the node classes (H5Element, H5ElementText, DomRect) and of the element with a box
// (H5ElementTag) with its event-handler properties.

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5ElementText.h"
#include "core/html/media/H5ElementCanvas.h"
#include "core/html/window/H5Window.h"
#include "common/private/ViewMemory.h"
#include "core/script/classes/ScriptDomErrors.h"
#include "core/script/classes/ScriptElementBinding.h"

namespace script {

using namespace tovri;

namespace {

// ---- DomRect ----

ObjectPtr<DomRect> rectOf(H5ElementTag* element) {
    ObjectPtr<DomRect> rect = element->getBoundingClientRect();
    return rect ? rect : DomRect::create(element->getAbsPosition());
}

// ---- H5Element ----

// The document as a weak wrapper: the global document's own object when it has one, and never a hold on a
// document that may go.
WeakPtr<H5Document> ownerDocument(H5Element* e) {
    return WeakPtr<H5Document>(e->getDocument().get());
}

int attributesGetter(CallStack& s) {
    H5Element* e = ScriptObject::checkThisPtr<H5Element>(s.ctx, s.thisObj);
    return e ? e->getAttributesJS(s) : 0;
}

// The name and the value as text; a conversion that throws gives "" and the attribute is still stored. Then a
// thrown Error reaches the caller and any other thrown value is dropped. A canvas size whose pixels the view's
// budget has no room for throws QuotaExceededError, as the properties do; the attribute stays as it was.
int setAttributeJS(CallStack& s) {
    H5Element* e = ScriptObject::checkThisPtr<H5Element>(s.ctx, s.thisObj);
    if (!e)
        return 0;
    auto text = [&s](int i) {
        if (JS_HasException(s.ctx))
            return stringT();
        return i < s.argc ? s.getStringArg(i) : stringT("undefined");
    };
    const stringT name = text(0);
    const stringT value = text(1);
    if ((e->getType() & H5Element::kTypeCanvas) && !JS_HasException(s.ctx) &&
        !static_cast<H5ElementCanvas*>(e)->admitsAttribute(name.c_str(), value.c_str())) {
        throwBudgetSpent("execute 'setAttribute' on 'Element'");
        return 0;
    }
    e->setAttribute(name.c_str(), value.c_str());
    rethrowPendingError(s.ctx);
    return 0;
}

// A missing attribute answers null, as in browsers (pages test `getAttribute(name) === null`).
JSValue getAttributeJS(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
    ScopeContext scope(ctx);
    H5Element* e = ScriptObject::checkThisPtr<H5Element>(ctx, self);
    if (!e)
        return JS_EXCEPTION;
    const stringT name = argc > 0 ? tostring(ctx, argv[0]) : stringT("undefined");
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    const char* value = e->getAttribute(name.c_str());
    return value ? JS_NewString(ctx, value) : JS_NULL;
}

// className reads the attribute as written, as getAttribute('class') does.
stringT classNameJS(H5Element* e) {
    return stringT(e->getAttr("class", ""));
}

// textContent: a text or comment node's data, and a script's source (a script element keeps its text, not a
// child); any other element's is the text of every text node below it in document order (comments left out),
// walked without recursion so that deep trees cannot exhaust the stack.
stringT textContentJS(H5Element* e) {
    if (e->getType() & (H5Element::kTypeText | H5Element::kTypeComment | H5Element::kTypeScript))
        return e->getText();
    stringT out;
    std::vector<std::pair<const H5Element*, int>> open{{e, 0}};
    while (!open.empty()) {
        auto& top = open.back();
        if (top.second >= top.first->getChildrenCount()) {
            open.pop_back();
            continue;
        }
        ObjectPtr<H5Element> c = top.first->getChild(top.second++);
        if (!c)
            continue;
        if (c->getType() & H5Element::kTypeText)
            out.append(c->getText());
        else if (!(c->getType() & H5Element::kTypeComment) && c->getChildrenCount() > 0)
            open.emplace_back(c.get(), 0);
    }
    return out;
}

// ---- H5ElementTag ----

void clickJS(H5ElementTag* e) {
    e->click();
}

// The node argument i, or null with an exception pending (a TypeError for anything but a node).
H5Element* nodeArg(JSContext* ctx, int argc, JSValueConst* argv, int i, const char* method) {
    H5Element* node = ScriptObject::checkValue<H5Element>(ctx, argc > i ? argv[i] : JS_UNDEFINED);
    if (node)
        return node;
    if (JS_HasException(ctx))
        JS_FreeValue(ctx, JS_GetException(ctx));
    JS_ThrowTypeError(ctx, "Failed to execute '%s' on 'Node': parameter %d is not of type 'Node'.", method, i + 1);
    return nullptr;
}

// Answers the child, as browsers do; a child that cannot go there throws.
JSValue appendChildJS(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
    ScopeContext scope(ctx);
    H5ElementTag* e = ScriptObject::checkThisPtr<H5ElementTag>(ctx, self);
    if (!e)
        return JS_EXCEPTION;
    if (argc > 0 && !JS_IsObject(argv[0]) && !JS_IsNull(argv[0]) && !JS_IsUndefined(argv[0]))
        return JS_ThrowTypeError(ctx, "Failed to execute 'appendChild' on 'Node': parameter 1 is not of type 'Node'.");
    H5Element* child = nodeArg(ctx, argc, argv, 0, "appendChild");
    if (!child)
        return JS_EXCEPTION;
    ObjectPtr<H5Element> hold(child);
    tovri::Profiler::leaveScript();
    const bool done = e->appendChild(child) != 0;
    tovri::Profiler::enterScript();
    if (rethrowPendingError(ctx))
        return JS_EXCEPTION;
    if (!done)
        return throwDomError(ctx, "HierarchyRequestError",
                             "Failed to execute 'appendChild' on 'Node': The new child element contains the parent.");
    return ScriptObject::push(ctx, hold);
}

JSValue insertBeforeJS(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
    ScopeContext scope(ctx);
    H5ElementTag* e = ScriptObject::checkThisPtr<H5ElementTag>(ctx, self);
    if (!e)
        return JS_EXCEPTION;
    H5Element* child = nodeArg(ctx, argc, argv, 0, "insertBefore");
    if (!child)
        return JS_EXCEPTION;
    H5Element* reference = nullptr;
    if (argc > 1 && !JS_IsNull(argv[1]) && !JS_IsUndefined(argv[1]) &&
        !(reference = nodeArg(ctx, argc, argv, 1, "insertBefore")))
        return JS_EXCEPTION;
    if (reference && reference->getParentID() != e->getObjectID())
        return throwDomError(ctx, "NotFoundError",
                             "Failed to execute 'insertBefore' on 'Node': The node before which the new node is to be "
                             "inserted is not a child of this node.");
    ObjectPtr<H5Element> hold(child);
    tovri::Profiler::leaveScript();
    const bool done = e->insertBefore(child, reference);
    tovri::Profiler::enterScript();
    if (rethrowPendingError(ctx))
        return JS_EXCEPTION;
    if (!done)
        return throwDomError(ctx, "HierarchyRequestError",
                             "Failed to execute 'insertBefore' on 'Node': The new child element contains the parent.");
    return ScriptObject::push(ctx, hold);
}

std::vector<ObjectPtr<H5Element>> byClassJS(H5ElementTag* e, const char* name) {
    return e->getElementsByClassName(name);
}

std::vector<ObjectPtr<H5Element>> byTagJS(H5ElementTag* e, const char* name) {
    return e->getElementsByTagName(name);
}

// A child that is no element throws, whatever the conversion said.
JSValue removeChildJS(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
    ScopeContext scope(ctx);
    H5ElementTag* e = ScriptObject::checkThisPtr<H5ElementTag>(ctx, self);
    if (!e)
        return JS_EXCEPTION;
    H5Element* child = ScriptObject::checkValue<H5Element>(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    if (!child) {
        if (JS_HasException(ctx))
            JS_FreeValue(ctx, JS_GetException(ctx));
        return JS_ThrowTypeError(ctx, "Failed to execute 'removeChild' on 'Node': parameter 1 is not of type 'Node'.");
    }
    // A child the script reached by a weak wrapper (getElementById) must not go with the tree: the script may
    // put it back elsewhere.
    if (child->getParentID() == e->getObjectID())
        ScriptObject::holdStrongly(child);
    ObjectPtr<H5Element> hold(child);
    tovri::Profiler::leaveScript();
    const bool removed = e->removeChild(child) != 0;
    tovri::Profiler::enterScript();
    if (rethrowPendingError(ctx))
        return JS_EXCEPTION;
    // Answers the child, as browsers do.
    if (!removed)
        return throwDomError(ctx, "NotFoundError",
                             "Failed to execute 'removeChild' on 'Node': The node to be removed is not a child of this "
                             "node.");
    return ScriptObject::push(ctx, hold);
}

int styleSetter(CallStack& s) {
    H5ElementTag* e = ScriptObject::checkThisPtr<H5ElementTag>(s.ctx, s.thisObj);
    return e ? e->setStyleJS(s) : 0;
}

// A fragment that does not parse throws a SyntaxError naming the fault; the children stay as they were.
void innerHtmlSetter(H5ElementTag* e, const char* html) {
    stringT error;
    if (e->setInnerHtml(html, &error))
        return;
    if (error == kViewMemorySpent)
        throwBudgetSpent("set the 'innerHTML' property on 'Element'");
    else if (JSContext* ctx = getCurrentContext())
        JS_ThrowSyntaxError(ctx, "innerHTML: %s", error.c_str());
}

void outerHtmlSetter(H5ElementTag* e, const char* html) {
    stringT error;
    if (e->setOuterHtml(html, &error))
        return;
    if (error == kViewMemorySpent)
        throwBudgetSpent("set the 'outerHTML' property on 'Element'");
    else if (JSContext* ctx = getCurrentContext())
        JS_ThrowSyntaxError(ctx, "outerHTML: %s", error.c_str());
}

void insertAdjacentHtmlJS(H5ElementTag* e, const char* position, const char* html) {
    stringT error;
    const int r = e->insertAdjacentHtml(position, html, &error);
    if (r == -4) {
        throwBudgetSpent("execute 'insertAdjacentHTML' on 'Element'");
        return;
    }
    JSContext* ctx = r ? getCurrentContext() : nullptr;
    if (!ctx)
        return;
    if (r == -1)
        JS_ThrowSyntaxError(ctx, "insertAdjacentHTML: %s", error.c_str());
    else if (r == -2)
        throwDomError(ctx, "SyntaxError",
                      ("Failed to execute 'insertAdjacentHTML' on 'Element': The value provided ('" +
                       std::string(position ? position : "") +
                       "') is not one of 'beforeBegin', 'afterBegin', 'beforeEnd', or 'afterEnd'.")
                          .c_str());
    else
        throwDomError(ctx, "NoModificationAllowedError",
                      "Failed to execute 'insertAdjacentHTML' on 'Element': The element has no parent.");
}

// The event-handler properties: "on" + type in the element's handler table.
const char* const kHandlerKeys[] = {
    "onclick",
    "onload",
    "onmousedown",
    "onmousemove",
    "onmouseout",
    "onmouseover",
    "onmouseup",
    "onmouseleave",
    "onmouseenter",
    "onanimationstart",
    "onanimationend",
    "onanimationiteration",
    "ontransitionstart",
    "ontransitionend",
    "ondrag",
    "ondragstart",
    "ondragend",
    "ondragenter",
    "ondragleave",
    "ondragover",
    "ondrop",
    "onscroll",
    "ontouchcancel",
    "ontouchend",
    "ontouchmove",
    "ontouchstart",
    "onkeydown",
    "onkeypress",
    "onkeyup",
    "onfocus",
    "onblur",
    "onfocusin",
    "onfocusout",
    "onerror",
    "onunload",
    "ondblclick",
    "onwebkitanimationstart",
    "onwebkitanimationend",
    "onwebkitanimationiteration",
    "onwebkittransitionend",
};
constexpr int kHandlerCount = int(sizeof(kHandlerKeys) / sizeof(kHandlerKeys[0]));
static_assert(kHandlerCount == 40, "40 handler properties");

// "onload" is declared by the node class, the others by the box.
template <int I> using HandlerOwner = std::conditional_t<I == 1, H5Element, H5ElementTag>;

const stringT& handlerKey(int i) {
    static const std::vector<stringT> keys = [] {
        std::vector<stringT> out;
        for (const char* name : kHandlerKeys)
            out.push_back(tovri::handlerEventKey(name));
        return out;
    }();
    return keys[size_t(i)];
}

template <int I> JSValue handlerGet(JSContext* ctx, JSValueConst self, int) {
    ScopeContext scope(ctx);
    auto* target = ScriptObject::checkThisPtr<HandlerOwner<I>>(ctx, self);
    if (!target)
        return JS_EXCEPTION;
    const ScriptVar& handler = target->getEventListener(handlerKey(I));
    return handler.isValid() ? ScriptObject::push(ctx, handler) : JS_NULL;
}

template <int I> JSValue handlerSet(JSContext* ctx, JSValueConst self, JSValueConst value, int) {
    ScopeContext scope(ctx);
    auto* target = ScriptObject::checkThisPtr<HandlerOwner<I>>(ctx, self);
    if (!target)
        return JS_EXCEPTION;
    target->setEventListener(handlerKey(I), ScriptVar(ctx, value, true));
    return rethrowPendingError(ctx) ? JS_EXCEPTION : JS_UNDEFINED;
}

template <int... I> void addHandlers(ScriptRegsitryHelper& h, std::integer_sequence<int, I...>) {
    (h.accessor(kHandlerKeys[I], &handlerGet<I>, &handlerSet<I>), ...);
}

} // namespace

// ---- DomRect ----

void domRectMembers(ScriptRegsitryHelper& h) {
    h.accessor("height", &TW_SCRIPT_THUNK(&DomRect::getHeight)::ScriptCFunctionGetter, nullptr);
    h.accessor("width", &TW_SCRIPT_THUNK(&DomRect::getWidth)::ScriptCFunctionGetter, nullptr);
    h.accessor("x", &TW_SCRIPT_THUNK(&DomRect::getX)::ScriptCFunctionGetter, nullptr);
    h.accessor("y", &TW_SCRIPT_THUNK(&DomRect::getY)::ScriptCFunctionGetter, nullptr);
    h.accessor("left", &TW_SCRIPT_THUNK(&DomRect::getLeft)::ScriptCFunctionGetter, nullptr);
    h.accessor("top", &TW_SCRIPT_THUNK(&DomRect::getTop)::ScriptCFunctionGetter, nullptr);
    h.accessor("right", &TW_SCRIPT_THUNK(&DomRect::getRight)::ScriptCFunctionGetter, nullptr);
    h.accessor("bottom", &TW_SCRIPT_THUNK(&DomRect::getBottom)::ScriptCFunctionGetter, nullptr);
}

// new DomRect(element): the element's absolute box now. Anything that gives no element with a box throws
// "expect object" rather than measuring nothing.
JSValue domRectCreate(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int) {
    ScopeContext scope(ctx);
    H5ElementTag* element = ScriptObject::checkValue<H5ElementTag>(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    if (!element)
        return throwException(ctx, "expect object");
    tovri::Profiler::leaveScript();
    ObjectPtr<DomRect> rect = rectOf(element);
    tovri::Profiler::enterScript();
    return ScriptObject::push(ctx, rect);
}

// ---- H5Element ----

namespace {

// An element outside HTML's namespace: one made with another namespace (kept as its xmlns attribute), an <svg>
// or anything inside one. Its names keep their letter case.
bool foreignElement(const H5Element* e) {
    for (const H5Element* at = e; at; at = at->getParent().get()) {
        if (const char* ns = at->getAttribute("xmlns"))
            return std::strcmp(ns, "http://www.w3.org/1999/xhtml") != 0;
        if (at->getTagName() == "svg" || at->getTagName() == "math")
            return true;
    }
    return false;
}

// The qualified name as browsers give it: upper-case for HTML elements ("DIV"), "#text", "#comment" and
// "#document" for the other nodes; undefined for tagName of a node that is no element.
JSValue nodeNameOf(JSContext* ctx, JSValueConst self, bool tagName) {
    ScopeContext scope(ctx);
    H5Element* e = ScriptObject::checkThisPtr<H5Element>(ctx, self);
    if (!e)
        return JS_EXCEPTION;
    const stringT& tag = e->getTagName();
    if (e->getType() & H5Element::kTypeDocument)
        return tagName ? JS_UNDEFINED : JS_NewString(ctx, "#document");
    switch (e->getNodeType()) {
    case 1:
        break;
    case 3:
        return tagName ? JS_UNDEFINED : JS_NewString(ctx, "#text");
    case 8:
        return tagName ? JS_UNDEFINED : JS_NewString(ctx, "#comment");
    case 9:
        return tagName ? JS_UNDEFINED : JS_NewString(ctx, "#document");
    default:
        return tagName ? JS_UNDEFINED : JS_NewStringLen(ctx, tag.c_str(), tag.size());
    }
    if (foreignElement(e))
        return JS_NewStringLen(ctx, tag.c_str(), tag.size());
    std::string upper(tag.c_str(), tag.size());
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return JS_NewStringLen(ctx, upper.data(), upper.size());
}

JSValue tagNameGetter(JSContext* ctx, JSValueConst self, int) {
    return nodeNameOf(ctx, self, true);
}

JSValue nodeNameGetter(JSContext* ctx, JSValueConst self, int) {
    return nodeNameOf(ctx, self, false);
}

// localName: the tag as stored, for elements only.
JSValue localNameGetter(JSContext* ctx, JSValueConst self, int) {
    ScopeContext scope(ctx);
    H5Element* e = ScriptObject::checkThisPtr<H5Element>(ctx, self);
    if (!e)
        return JS_EXCEPTION;
    if (e->getNodeType() != 1 || (e->getType() & H5Element::kTypeDocument))
        return JS_NULL;
    const stringT& tag = e->getTagName();
    return JS_NewStringLen(ctx, tag.c_str(), tag.size());
}

// namespaceURI: the namespace the element was made in (HTML's unless another was given; SVG's inside <svg>).
JSValue namespaceUriGetter(JSContext* ctx, JSValueConst self, int) {
    ScopeContext scope(ctx);
    H5Element* e = ScriptObject::checkThisPtr<H5Element>(ctx, self);
    if (!e)
        return JS_EXCEPTION;
    if (e->getNodeType() != 1 || (e->getType() & H5Element::kTypeDocument))
        return JS_NULL;
    for (const H5Element* at = e; at; at = at->getParent().get()) {
        if (const char* ns = at->getAttribute("xmlns"))
            return *ns ? JS_NewString(ctx, ns) : JS_NULL;
        if (at->getTagName() == "svg")
            return JS_NewString(ctx, "http://www.w3.org/2000/svg");
        if (at->getTagName() == "math")
            return JS_NewString(ctx, "http://www.w3.org/1998/Math/MathML");
    }
    return JS_NewString(ctx, "http://www.w3.org/1999/xhtml");
}

} // namespace

void h5ElementMembers(ScriptRegsitryHelper& h) {
    h.accessor("id", &TW_SCRIPT_THUNK(&H5Element::getID)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5Element::setID)::ScriptCFunctionSetter);
    h.accessor("tagName", &tagNameGetter, nullptr);
    h.accessor("nodeType", &TW_SCRIPT_THUNK(&H5Element::getNodeType)::ScriptCFunctionGetter, nullptr);
    h.accessor("nodeName", &nodeNameGetter, nullptr);
    h.accessor("localName", &localNameGetter, nullptr);
    h.accessor("namespaceURI", &namespaceUriGetter, nullptr);
    h.accessor("ownerDocument", &TW_RECEIVER(&ownerDocument)::getter, nullptr);
    h.accessor("nextSibling", &TW_SCRIPT_THUNK(&H5Element::getNextSibling)::ScriptCFunctionGetter, nullptr);
    h.method("getAttribute", 1, &getAttributeJS);
    h.method("hasAttribute", 1, &TW_SCRIPT_THUNK(&H5Element::hasAttribute)::ScriptCFunction);
    h.method("removeAttribute", 1, &TW_SCRIPT_THUNK(&H5Element::removeAttribute)::ScriptCFunction);
    h.method("setAttribute", 2, &TW_SCRIPT_THUNK(&setAttributeJS)::ScriptCFunction);
    h.accessor("className", &TW_RECEIVER(&classNameJS)::getter,
               &TW_SCRIPT_THUNK(&H5Element::setClassName)::ScriptCFunctionSetter);
    h.accessor("attributes", &TW_SCRIPT_THUNK(&attributesGetter)::ScriptCFunctionGetter, nullptr);
    h.accessor("textContent", &TW_RECEIVER(&textContentJS)::getter,
               &TW_SCRIPT_THUNK(&H5Element::setText)::ScriptCFunctionSetter);
    h.method("focus", 0, &TW_SCRIPT_THUNK(&H5Element::focus)::ScriptCFunction);
    h.method("blur", 0, &TW_SCRIPT_THUNK(&H5Element::blur)::ScriptCFunction);
    h5ElementTreeMembers(h);
}

void h5ElementTextMembers(ScriptRegsitryHelper& h) {
    // Read on any node, written on text nodes only.
    h.accessor("data", &TW_SCRIPT_THUNK(&H5Element::getText)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5ElementText::setText)::ScriptCFunctionSetter);
    h.accessor("nodeValue", &TW_SCRIPT_THUNK(&H5Element::getText)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5ElementText::setText)::ScriptCFunctionSetter);
}

// ---- H5ElementTag ----

void h5ElementTagMembers(ScriptRegsitryHelper& h) {
    h.method("click", 0, &TW_RECEIVER(&clickJS)::method);
    h.method("appendChild", 1, &appendChildJS);
    h.method("insertBefore", 2, &insertBeforeJS);
    h.method("removeChild", 1, &removeChildJS);
    h.method("clearRecurise", 0, &TW_SCRIPT_THUNK(&H5ElementTag::clearRecursive)::ScriptCFunction);
    h.method("getBoundingClientRect", 0, &TW_SCRIPT_THUNK(&H5ElementTag::getBoundingClientRect)::ScriptCFunction);
    h.method("getClientRects", 0, &TW_SCRIPT_THUNK(&H5ElementTag::getClientRects)::ScriptCFunction);
    h.method("getElementsByClassName", 1, &TW_RECEIVER(&byClassJS)::method);
    h.method("getElementsByTagName", 1, &TW_RECEIVER(&byTagJS)::method);
    h.accessor("id", &TW_SCRIPT_THUNK(&H5Element::getID)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5Element::setID)::ScriptCFunctionSetter);
    h.accessor("style", &TW_SCRIPT_THUNK(&styleGetter)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&styleSetter)::ScriptCFunctionSetter);
    h.accessor("classList", &TW_SCRIPT_THUNK(&H5ElementTag::getTokenList)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&stubNotImplemented)::ScriptCFunctionSetter);
    h.accessor("innerText", &TW_RECEIVER(&textContentJS)::getter,
               &TW_SCRIPT_THUNK(&H5ElementTag::setText)::ScriptCFunctionSetter);
    h.accessor("innerHTML", &TW_SCRIPT_THUNK(&H5ElementTag::getInnerHtml)::ScriptCFunctionGetter,
               &TW_RECEIVER(&innerHtmlSetter)::setter);
    h.accessor("outerHTML", &TW_SCRIPT_THUNK(&H5ElementTag::getOuterHtml)::ScriptCFunctionGetter,
               &TW_RECEIVER(&outerHtmlSetter)::setter);
    h.method("insertAdjacentHTML", 2, &TW_RECEIVER(&insertAdjacentHtmlJS)::method);
    h.accessor("scrollLeft", &TW_SCRIPT_THUNK(&H5ElementTag::getScrollLeft)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5ElementTag::setScrollLeft)::ScriptCFunctionSetter);
    h.accessor("scrollTop", &TW_SCRIPT_THUNK(&H5ElementTag::getScrollTop)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5ElementTag::setScrollTop)::ScriptCFunctionSetter);
    h.accessor("clientHeight", &TW_SCRIPT_THUNK(&H5ElementTag::getClientHeight)::ScriptCFunctionGetter, nullptr);
    h.accessor("clientWidth", &TW_SCRIPT_THUNK(&H5ElementTag::getClientWidth)::ScriptCFunctionGetter, nullptr);
    h.accessor("scrollHeight", &TW_SCRIPT_THUNK(&H5ElementTag::getScrollHeight)::ScriptCFunctionGetter, nullptr);
    h.accessor("scrollWidth", &TW_SCRIPT_THUNK(&H5ElementTag::getScrollWidth)::ScriptCFunctionGetter, nullptr);
    addHandlers(h, std::make_integer_sequence<int, kHandlerCount>{});
    h5ElementTagTreeMembers(h);
    h5ElementTagReflectMembers(h);
}

} // namespace script
