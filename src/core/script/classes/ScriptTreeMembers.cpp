// The tree walking and editing members of nodes and elements (siblings, element children, selectors, the
// insertion helpers, cloning) and the NodeList class that childNodes answers. View thread only.

#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5DomVersion.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5SelectorQuery.h"
#include "core/html/media/H5ElementCanvas.h"
#include "common/private/ViewMemory.h"
#include "core/script/classes/ScriptDomErrors.h"
#include "core/script/classes/ScriptElementBinding.h"
#include "core/script/runtime/BuiltinScripts.h"
#include "core/script/runtime/ScriptClassSetup.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace script {

using namespace tovri;

// The DOMException browsers throw (HierarchyRequestError, NotFoundError); an Error with its name where the page
// has no DOMException.
void throwBudgetSpent(const char* what) {
    JSContext* ctx = getCurrentContext();
    if (!ctx)
        return;
    const std::string message = std::string("Failed to ") + what + ": " + kViewMemorySpent + " (" +
                                std::to_string(ViewMemory::budget()) + " bytes).";
    throwDomError(ctx, "QuotaExceededError", message.c_str());
}

bool refusedByBudget(const ViewMemory* memory, uint64_t bytes, const char* what) {
    if (!memory || !memory->wouldPass(bytes))
        return false;
    throwBudgetSpent(what);
    return true;
}

// An element: a box, or a line break (which has no box of its own).

namespace {

using NodeVec = std::vector<ObjectPtr<H5Element>>;

bool isElement(const H5Element* e) {
    return e && e->getNodeType() == 1 && (e->getType() & (H5Element::kTypeBox | H5Element::kTypeLineBreak));
}

// The box that holds e as a child, or null (a document or no parent).
H5ElementTag* parentBox(const H5Element* e) {
    ObjectPtr<H5Element> p = e->getParent();
    return p && (p->getType() & H5Element::kTypeBox) ? static_cast<H5ElementTag*>(p.get()) : nullptr;
}

// The sibling step away from e (-1 before, +1 after), elements only when asked.
ObjectPtr<H5Element> siblingOf(const H5Element* e, int step, bool elementsOnly) {
    ObjectPtr<H5Element> parent = e->getParent();
    if (!parent)
        return nullptr;
    const int n = parent->getChildrenCount();
    for (int i = e->indexIn(parent.get()) + step; i >= 0 && i < n; i += step) {
        ObjectPtr<H5Element> c = parent->getChild(i);
        if (!elementsOnly || isElement(c.get())) {
            parent->noteChildIndex(i);
            return c;
        }
    }
    return nullptr;
}

// The element child at the start (step +1) or end (step -1).
ObjectPtr<H5Element> edgeElementChild(const H5Element* e, int step) {
    const int n = e->getChildrenCount();
    for (int i = step > 0 ? 0 : n - 1; i >= 0 && i < n; i += step) {
        ObjectPtr<H5Element> c = e->getChild(i);
        if (isElement(c.get()))
            return c;
    }
    return nullptr;
}

// ---- nodes ----

// The parent, or the document for its root element.
ObjectPtr<H5Element> parentNodeJS(H5Element* e) {
    if (ObjectPtr<H5Element> p = e->getParent())
        return p;
    ObjectPtr<H5Document> doc = e->getDocument();
    if (doc && doc->getRoot() == e)
        return ObjectPtr<H5Element>(doc.get());
    return nullptr;
}

// In the document: the document itself, or a node whose top ancestor is the document's root element.
bool isConnectedJS(H5Element* e) {
    if (e->getType() & H5Element::kTypeDocument)
        return true;
    ObjectPtr<H5Document> doc = e->getDocument();
    if (!doc)
        return false;
    ObjectPtr<H5Element> top(e);
    while (ObjectPtr<H5Element> p = top->getParent())
        top = p;
    return doc->getRoot() == top.get();
}

ObjectPtr<H5Element> parentElementJS(H5Element* e) {
    ObjectPtr<H5Element> p = e->getParent();
    return isElement(p.get()) ? p : nullptr;
}

ObjectPtr<H5Element> previousSiblingJS(H5Element* e) {
    return siblingOf(e, -1, false);
}

ObjectPtr<H5Element> previousElementSiblingJS(H5Element* e) {
    return siblingOf(e, -1, true);
}

ObjectPtr<H5Element> nextElementSiblingJS(H5Element* e) {
    return siblingOf(e, 1, true);
}

ObjectPtr<H5Element> firstChildJS(H5Element* e) {
    return e->getChild(0);
}

ObjectPtr<H5Element> lastChildJS(H5Element* e) {
    return e->getChild(e->getChildrenCount() - 1);
}

bool hasChildNodesJS(H5Element* e) {
    return e->getChildrenCount() > 0;
}

bool containsJS(H5Element* e, H5Element* other) {
    return other && (other == e || other->isAncestor(e));
}

// A copy of one node and its attributes, without children.
ObjectPtr<H5Element> copyOne(H5Document* doc, H5Element* e) {
    ObjectPtr<H5Element> copy;
    switch (e->getNodeType()) {
    case 3:
        return doc->createTextNode(e->getText().c_str());
    case 8:
        return doc->createComment(e->getText().c_str());
    case 1:
        if (!(e->getType() & H5Element::kTypeBox))
            return nullptr;
        copy = doc->createElement(e->getTagName().c_str());
        break;
    default:
        return nullptr;
    }
    if (copy)
        for (const auto& kv : e->getAttributes())
            copy->setAttribute(kv.first.c_str(), kv.second.c_str());
    return copy;
}

// The copy of e, with its subtree when deep; walked with a list of its own, so a deep tree needs no deep stack. A
// copy that runs past the script's time limit stops with its error thrown (null).
ObjectPtr<H5Element> cloneOf(H5Document* doc, H5Element* e, bool deep) {
    if (refusedByBudget(e->viewMemory(), ViewMemory::kNodeBytes, "execute 'cloneNode' on 'Node'"))
        return nullptr;
    ObjectPtr<H5Element> top = copyOne(doc, e);
    if (!top || !deep)
        return top;
    JSContext* ctx = getCurrentContext();
    struct Step {
        ObjectPtr<H5Element> from;
        ObjectPtr<H5Element> to;
    };
    std::vector<Step> pending{{ObjectPtr<H5Element>(e), top}};
    while (!pending.empty()) {
        Step step = std::move(pending.back());
        pending.pop_back();
        const int n = step.from->getChildrenCount();
        for (int i = 0; i < n; ++i) {
            if (ctx && JS_CheckScriptEntryTime(ctx) < 0)
                return nullptr;
            // A copy the budget has no room for stops with its error; what was copied goes.
            if (refusedByBudget(top->viewMemory(), ViewMemory::kNodeBytes, "execute 'cloneNode' on 'Node'"))
                return nullptr;
            ObjectPtr<H5Element> child = step.from->getChild(i);
            ObjectPtr<H5Element> copy = child ? copyOne(doc, child.get()) : nullptr;
            if (!copy)
                continue;
            step.to->appendChild(copy.get());
            if (child->getChildrenCount() > 0)
                pending.push_back({child, copy});
        }
    }
    return top;
}

ObjectPtr<H5Element> cloneNodeJS(H5Element* e, bool deep) {
    ObjectPtr<H5Document> doc = e->getDocument();
    if (!doc)
        return nullptr;
    tovri::Profiler::leaveScript();
    ObjectPtr<H5Element> copy = cloneOf(doc.get(), e, deep);
    tovri::Profiler::enterScript();
    return copy;
}

// Takes e out of its parent; a node the script reached by a weak wrapper is held by it from now on.
void detach(H5Element* e) {
    ObjectPtr<H5Element> parent = e->getParent();
    if (!parent)
        return;
    ScriptObject::holdStrongly(e);
    parent->removeChild(e);
}

void removeJS(H5Element* e) {
    tovri::Profiler::leaveScript();
    detach(e);
    tovri::Profiler::enterScript();
}

// The arguments of append, prepend, before, after and replaceWith: nodes as they are, any other value as a new
// text node of its text. False with an exception pending when a conversion threw.
bool nodesOf(JSContext* ctx, H5Element* self, int argc, JSValueConst* argv, NodeVec& out) {
    ObjectPtr<H5Document> doc = self->getDocument();
    for (int i = 0; i < argc; ++i) {
        H5Element* node = JS_IsObject(argv[i]) ? ScriptObject::checkValue<H5Element>(ctx, argv[i]) : nullptr;
        if (JS_HasException(ctx))
            return false;
        if (node) {
            out.emplace_back(node);
            continue;
        }
        const stringT text = tostring(ctx, argv[i]);
        if (JS_HasException(ctx))
            return false;
        if (doc)
            if (ObjectPtr<H5Element> t = doc->createTextNode(text.c_str()))
                out.push_back(t);
    }
    return true;
}

bool listed(const NodeVec& nodes, const H5Element* e) {
    return std::any_of(nodes.begin(), nodes.end(), [e](const ObjectPtr<H5Element>& n) { return n.get() == e; });
}

// A node that is the parent or one of its ancestors cannot go under it.
bool insertable(H5ElementTag* parent, const NodeVec& nodes) {
    for (const auto& n : nodes)
        if (n.get() == parent || parent->isAncestor(n.get()))
            return false;
    return true;
}

// Puts nodes, in order, into parent before reference (null: at the end).
void insertAll(H5ElementTag* parent, const NodeVec& nodes, H5Element* reference) {
    for (const auto& n : nodes) {
        if (n.get() == reference)
            continue;
        if (n->getParent())
            ScriptObject::holdStrongly(n.get());
        if (reference)
            parent->insertBefore(n.get(), reference);
        else
            parent->appendChild(n.get());
    }
}

enum class Place { Append, Prepend, Before, After, Replace };

JSValue placeNodes(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, Place place) {
    ScopeContext scope(ctx);
    H5Element* e = ScriptObject::checkThisPtr<H5Element>(ctx, self);
    if (!e)
        return JS_EXCEPTION;
    ObjectPtr<H5Element> hold(e);
    NodeVec nodes;
    if (!nodesOf(ctx, e, argc, argv, nodes))
        return JS_EXCEPTION;
    H5ElementTag* parent = nullptr;
    if (place == Place::Append || place == Place::Prepend) {
        if (!(e->getType() & H5Element::kTypeBox))
            return JS_UNDEFINED;
        parent = static_cast<H5ElementTag*>(e);
    } else {
        parent = parentBox(e);
        if (!parent)
            return JS_UNDEFINED;
    }
    ObjectPtr<H5Element> holdParent(parent);
    if (!insertable(parent, nodes))
        return throwDomError(ctx, "HierarchyRequestError", "The new child element contains the parent.");
    tovri::Profiler::leaveScript();
    ObjectPtr<H5Element> reference;
    switch (place) {
    case Place::Append:
        break;
    case Place::Prepend:
        reference = parent->getChild(0);
        while (reference && listed(nodes, reference.get()))
            reference = siblingOf(reference.get(), 1, false);
        break;
    case Place::Before: {
        // The first preceding sibling not being moved; the nodes go right after it.
        ObjectPtr<H5Element> previous = siblingOf(e, -1, false);
        while (previous && listed(nodes, previous.get()))
            previous = siblingOf(previous.get(), -1, false);
        reference = previous ? siblingOf(previous.get(), 1, false) : parent->getChild(0);
        while (reference && listed(nodes, reference.get()))
            reference = siblingOf(reference.get(), 1, false);
        break;
    }
    case Place::After:
    case Place::Replace:
        reference = siblingOf(e, 1, false);
        while (reference && listed(nodes, reference.get()))
            reference = siblingOf(reference.get(), 1, false);
        break;
    }
    for (const auto& n : nodes)
        if (n->getParent() && n.get() != e)
            detach(n.get());
    if (place == Place::Replace && !listed(nodes, e))
        detach(e);
    insertAll(parent, nodes, reference.get());
    tovri::Profiler::enterScript();
    if (rethrowPendingError(ctx))
        return JS_EXCEPTION;
    return JS_UNDEFINED;
}

JSValue appendJS(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
    return placeNodes(ctx, self, argc, argv, Place::Append);
}
JSValue prependJS(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
    return placeNodes(ctx, self, argc, argv, Place::Prepend);
}
JSValue beforeJS(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
    return placeNodes(ctx, self, argc, argv, Place::Before);
}
JSValue afterJS(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
    return placeNodes(ctx, self, argc, argv, Place::After);
}
JSValue replaceWithJS(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
    return placeNodes(ctx, self, argc, argv, Place::Replace);
}

// ---- elements ----

ObjectPtr<H5Element> firstElementChildJS(H5ElementTag* e) {
    return edgeElementChild(e, 1);
}

ObjectPtr<H5Element> lastElementChildJS(H5ElementTag* e) {
    return edgeElementChild(e, -1);
}

int childElementCountJS(H5ElementTag* e) {
    int n = 0;
    for (const auto& c : e->children())
        n += isElement(c.get()) ? 1 : 0;
    return n;
}

NodeVec elementChildrenJS(H5ElementTag* e) {
    NodeVec out;
    for (const auto& c : e->children())
        if (isElement(c.get()))
            out.push_back(c);
    return out;
}

JSContext* callerContext() {
    return getCurrentContext();
}

// An element with a box or a line break (which has none); another node throws a TypeError.
bool elementReceiver(H5Element* e) {
    if (isElement(e))
        return true;
    JS_ThrowTypeError(callerContext(), "Illegal invocation");
    return false;
}

// ":scope" is the element each of these is called on.
bool matchesJS(H5Element* e, stringT text) {
    if (!elementReceiver(e))
        return false;
    const auto query = selectorQueryJS(callerContext(), e->getDocument().get(), text);
    H5ElementTag::ScopeGuard scope(e);
    return query && query->matches(e);
}

ObjectPtr<H5Element> closestJS(H5Element* e, stringT text) {
    if (!elementReceiver(e))
        return nullptr;
    const auto query = selectorQueryJS(callerContext(), e->getDocument().get(), text);
    if (!query)
        return nullptr;
    H5ElementTag::ScopeGuard scope(e);
    for (ObjectPtr<H5Element> a(e); isElement(a.get()); a = a->getParent())
        if (query->matches(a.get()))
            return a;
    return nullptr;
}

// The descendants that match, in tree order (the element itself is not one of them).
std::vector<H5Element*> querySelectorAllJS(H5ElementTag* e, stringT text) {
    std::vector<H5Element*> out;
    const auto query = selectorQueryJS(callerContext(), e->getDocument().get(), text);
    H5ElementTag::ScopeGuard scope(e);
    if (query)
        query->collect(e, false, SIZE_MAX, out);
    return out;
}

ObjectPtr<H5Element> querySelectorJS(H5ElementTag* e, stringT text) {
    std::vector<H5Element*> found;
    const auto query = selectorQueryJS(callerContext(), e->getDocument().get(), text);
    H5ElementTag::ScopeGuard scope(e);
    if (query)
        query->collect(e, false, 1, found);
    return found.empty() ? nullptr : ObjectPtr<H5Element>(found[0]);
}

// replaceChild(newChild, oldChild): the old child, out of the tree; an old child of another parent throws.
JSValue replaceChildJS(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
    ScopeContext scope(ctx);
    H5ElementTag* e = ScriptObject::checkThisPtr<H5ElementTag>(ctx, self);
    if (!e)
        return JS_EXCEPTION;
    H5Element* fresh = ScriptObject::checkValue<H5Element>(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    H5Element* old = ScriptObject::checkValue<H5Element>(ctx, argc > 1 ? argv[1] : JS_UNDEFINED);
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    if (!fresh || !old)
        return throwException(ctx, "parameter %d is not of type 'Node'", fresh ? 2 : 1);
    if (old->getParentID() != e->getObjectID())
        return throwDomError(ctx, "NotFoundError", "The node to be replaced is not a child of this node.");
    if (fresh == e || e->isAncestor(fresh))
        return throwDomError(ctx, "HierarchyRequestError", "The new child element contains the parent.");
    ObjectPtr<H5Element> holdOld(old);
    if (fresh != old) {
        tovri::Profiler::leaveScript();
        if (fresh->getParent())
            ScriptObject::holdStrongly(fresh);
        e->insertBefore(fresh, old);
        ScriptObject::holdStrongly(old);
        e->removeChild(old);
        tovri::Profiler::enterScript();
    }
    if (rethrowPendingError(ctx))
        return JS_EXCEPTION;
    return ScriptObject::push(ctx, holdOld);
}

// insertAdjacentElement(where, element): the element where it went, or null where there is no parent.
JSValue insertAdjacentElementJS(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
    ScopeContext scope(ctx);
    H5ElementTag* e = ScriptObject::checkThisPtr<H5ElementTag>(ctx, self);
    if (!e)
        return JS_EXCEPTION;
    const stringT where = argc > 0 ? tostring(ctx, argv[0]) : stringT("undefined");
    H5Element* node = argc > 1 ? ScriptObject::checkValue<H5Element>(ctx, argv[1]) : nullptr;
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    if (!isElement(node))
        return throwException(ctx, "parameter 2 is not of type 'Element'");
    Place place;
    if (strcasecmp(where.c_str(), "beforebegin") == 0)
        place = Place::Before;
    else if (strcasecmp(where.c_str(), "afterbegin") == 0)
        place = Place::Prepend;
    else if (strcasecmp(where.c_str(), "beforeend") == 0)
        place = Place::Append;
    else if (strcasecmp(where.c_str(), "afterend") == 0)
        place = Place::After;
    else
        return throwDomError(ctx, "SyntaxError",
                             ("The value provided ('" + std::string(where.c_str()) +
                              "') is not one of 'beforeBegin', 'afterBegin', 'beforeEnd', or 'afterEnd'.")
                                 .c_str());
    if ((place == Place::Before || place == Place::After) && !parentBox(e))
        return JS_NULL;
    JSValue arg = argv[1];
    JSValue r = placeNodes(ctx, self, 1, &arg, place);
    if (JS_IsException(r))
        return r;
    return JS_DupValue(ctx, argv[1]);
}

// ---- NodeList ----

JSValue nodeListConstruct(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    return JS_ThrowTypeError(ctx, "Illegal constructor");
}

// item(i): the node at i, or null.
JSValue nodeListItem(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) {
    uint32_t i = 0;
    if (argc > 0 && JS_ToUint32(ctx, &i, argv[0]) < 0)
        return JS_EXCEPTION;
    JSValue length = JS_GetPropertyStr(ctx, self, "length");
    uint32_t n = 0;
    JS_ToUint32(ctx, &n, length);
    JS_FreeValue(ctx, length);
    return i < n ? JS_GetPropertyUint32(ctx, self, i) : JS_NULL;
}

// The global NodeList: a constructor that refuses `new`, over a prototype that inherits the array methods.
bool ScriptNodeList_setup(JSContext* ctx, stringT& name) {
    name = "NodeList";
    ScriptContextData* data = contextData(ctx);
    if (!data)
        return true;
    JSValue global = JS_GetGlobalObject(ctx);
    JSValue array = JS_GetPropertyStr(ctx, global, "Array");
    JSValue arrayProto = JS_GetPropertyStr(ctx, array, "prototype");
    JSValue proto = JS_NewObjectProto(ctx, arrayProto);
    JS_DefinePropertyValueStr(ctx, proto, "item", JS_NewCFunction(ctx, &nodeListItem, "item", 1),
                              JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
    JSValue ctor = JS_NewCFunction2(ctx, &nodeListConstruct, "NodeList", 0, JS_CFUNC_constructor, 0);
    JS_SetConstructor(ctx, ctor, proto);
    JS_DefinePropertyValueStr(ctx, global, "NodeList", ctor, JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
    JS_FreeValue(ctx, data->nodeListPrototype);
    data->nodeListPrototype = proto;
    JS_FreeValue(ctx, arrayProto);
    JS_FreeValue(ctx, array);
    JS_FreeValue(ctx, global);
    return true;
}

ScriptClass ScriptNodeList__("NodeList", &ScriptNodeList_setup, nullptr);

// childNodes: a new list of the children in order, whose prototype is NodeList's.
JSValue childNodesJS(JSContext* ctx, JSValueConst self, int) {
    ScopeContext scope(ctx);
    H5ElementTag* e = ScriptObject::checkThisPtr<H5ElementTag>(ctx, self);
    if (!e)
        return JS_EXCEPTION;
    JSValue list = detail::pushList(ctx, e->children());
    ScriptContextData* data = contextData(ctx);
    if (!JS_IsException(list) && data && JS_IsObject(data->nodeListPrototype))
        JS_SetPrototype(ctx, list, data->nodeListPrototype);
    return list;
}

// ---- what the live lists read ----

// The count of tree and attribute changes on this thread.
JSValue listVersion(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    return JS_NewFloat64(ctx, double(tDomVersion));
}

// The count of tree changes alone: what the lists of children and of tags read.
JSValue listTreeVersion(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    return JS_NewFloat64(ctx, double(H5Element::treeEpoch()));
}

// The elements below a node in tree order (for a document: its root element and those below it), walked with a
// list of its own.
JSValue listBelow(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    H5Element* root = argc > 0 ? ScriptObject::checkValue<H5Element>(ctx, argv[0]) : nullptr;
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    std::vector<H5Element*> out;
    if (!root)
        return detail::pushList(ctx, out);
    // Every node of type 1 is an element to scripts (a meta or a link is no box), but for the scripts' own tags.
    auto element = [](const H5Element* e) { return e && e->getNodeType() == 1 && e->getTagName().c_str()[0] != '#'; };
    std::vector<std::pair<H5Element*, int>> stack;
    if (root->getType() & H5Element::kTypeDocument) {
        H5Element* top = static_cast<H5Document*>(root)->getRoot();
        if (element(top)) {
            out.push_back(top);
            stack.emplace_back(top, 0);
        }
    } else {
        stack.emplace_back(root, 0);
    }
    while (!stack.empty()) {
        H5Element* parent = stack.back().first;
        const int i = stack.back().second++;
        if (i >= parent->getChildrenCount()) {
            stack.pop_back();
            continue;
        }
        H5Element* c = parent->getChild(i).get();
        if (!element(c))
            continue;
        out.push_back(c);
        if (c->getChildrenCount() > 0)
            stack.emplace_back(c, 0);
    }
    return detail::pushList(ctx, out);
}

// The children of any node of the engine's (a line break has none), text nodes included.
JSValue listChildNodes(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    H5Element* e = argc > 0 ? ScriptObject::checkValue<H5Element>(ctx, argv[0]) : nullptr;
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    std::vector<H5Element*> out;
    const int n = e ? e->getChildrenCount() : 0;
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        if (H5Element* c = e->getChild(i).get())
            out.push_back(c);
    return detail::pushList(ctx, out);
}

// The names an element keeps its attributes under, in their order.
JSValue listAttributeNames(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    H5Element* e = argc > 0 ? ScriptObject::checkValue<H5Element>(ctx, argv[0]) : nullptr;
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    JSValue array = newArray(ctx);
    if (!e || JS_IsException(array))
        return array;
    uint32_t i = 0;
    for (const auto& kv : e->getAttributes())
        JS_SetPropertyUint32(ctx, array, i++, JS_NewStringLen(ctx, kv.first.c_str(), kv.first.size()));
    return array;
}

// Takes every child out of a box, first to last, and answers them in order (what inserting a fragment moves).
JSValue treeTakeChildren(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    H5ElementTag* e = argc > 0 ? ScriptObject::checkValue<H5ElementTag>(ctx, argv[0]) : nullptr;
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    if (!e)
        return newArray(ctx);
    // As removeChild: a child the script reached by a weak wrapper must not go with the tree.
    for (const auto& child : e->children())
        ScriptObject::holdStrongly(child.get());
    tovri::Profiler::leaveScript();
    const std::vector<ObjectPtr<H5Element>> kids = e->takeChildren();
    tovri::Profiler::enterScript();
    return detail::pushList(ctx, kids);
}

// classList's steps on an element's class attribute, read and written natively (the script layers of getAttribute
// and setAttribute are not called, as in browsers). The tokens are the attribute split at the HTML spaces with
// repeats dropped; a change writes them joined by single spaces, and writes nothing when there are none and no
// attribute. Ops: 0 contains, 1 toggle (force -1 absent, 0 false, 1 true), 2 add, 3 remove, of one checked token.
JSValue classTokenStep(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    H5Element* e = argc > 3 ? ScriptObject::checkValue<H5Element>(ctx, argv[0]) : nullptr;
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    if (!e)
        return JS_UNDEFINED;
    int32_t op = 0, force = -1;
    if (JS_ToInt32(ctx, &op, argv[1]) || JS_ToInt32(ctx, &force, argv[3]))
        return JS_EXCEPTION;
    size_t length = 0;
    const char* chars = JS_ToCStringLen(ctx, &length, argv[2]);
    if (!chars)
        return JS_EXCEPTION;
    const std::string token(chars, length);
    JS_FreeCString(ctx, chars);

    const char* attr = e->getAttribute("class");
    const std::string text = attr ? attr : "";
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    std::vector<std::string_view> tokens;
    for (size_t i = 0; i < text.size();) {
        while (i < text.size() && isSpace(text[i]))
            ++i;
        const size_t start = i;
        while (i < text.size() && !isSpace(text[i]))
            ++i;
        if (i > start) {
            const std::string_view t(text.data() + start, i - start);
            if (std::find(tokens.begin(), tokens.end(), t) == tokens.end())
                tokens.push_back(t);
        }
    }
    const auto at = std::find(tokens.begin(), tokens.end(), std::string_view(token));
    const bool present = at != tokens.end();
    auto write = [&]() -> bool {
        if (tokens.empty() && !attr)
            return true;
        std::string joined;
        for (const std::string_view t : tokens) {
            if (!joined.empty())
                joined += ' ';
            joined.append(t.data(), t.size());
        }
        if ((e->getType() & H5Element::kTypeCanvas) &&
            !static_cast<H5ElementCanvas*>(e)->admitsAttribute("class", joined.c_str())) {
            throwBudgetSpent("execute 'setAttribute' on 'Element'");
            return false;
        }
        e->setAttribute("class", joined.c_str());
        return !rethrowPendingError(ctx);
    };
    bool answer = present;
    switch (op) {
    case 0:
        return JS_NewBool(ctx, present);
    case 1:
        if (present && force != 1) {
            tokens.erase(at);
            answer = false;
        } else if (!present && force != 0) {
            tokens.push_back(token);
            answer = true;
        } else {
            return JS_NewBool(ctx, present);
        }
        break;
    case 2:
        if (!present)
            tokens.push_back(token);
        break;
    default:
        if (present)
            tokens.erase(at);
        break;
    }
    if (!write())
        return JS_EXCEPTION;
    return op == 1 ? JS_NewBool(ctx, answer) : JS_UNDEFINED;
}

} // namespace

void installTreeNatives(JSContext* ctx) {
    JSValue global = JS_GetGlobalObject(ctx);
    JSValue natives = JS_NewObject(ctx);
    JS_SetPropertyStr(ctx, natives, "takeChildren", JS_NewCFunction(ctx, &treeTakeChildren, "takeChildren", 1));
    JS_SetPropertyStr(ctx, natives, "classToken", JS_NewCFunction(ctx, &classTokenStep, "classToken", 4));
    JS_DefinePropertyValueStr(ctx, global, "__twTreeNative", natives, JS_PROP_CONFIGURABLE | JS_PROP_WRITABLE);
    JS_FreeValue(ctx, global);
}

void installListNatives(JSContext* ctx) {
    JSValue global = JS_GetGlobalObject(ctx);
    JSValue natives = JS_NewObject(ctx);
    JS_SetPropertyStr(ctx, natives, "version", JS_NewCFunction(ctx, &listVersion, "version", 0));
    JS_SetPropertyStr(ctx, natives, "treeVersion", JS_NewCFunction(ctx, &listTreeVersion, "treeVersion", 0));
    JS_SetPropertyStr(ctx, natives, "below", JS_NewCFunction(ctx, &listBelow, "below", 1));
    JS_SetPropertyStr(ctx, natives, "childNodes", JS_NewCFunction(ctx, &listChildNodes, "childNodes", 1));
    JS_SetPropertyStr(ctx, natives, "attributeNames", JS_NewCFunction(ctx, &listAttributeNames, "attributeNames", 1));
    JS_DefinePropertyValueStr(ctx, global, "__twListNative", natives, JS_PROP_CONFIGURABLE | JS_PROP_WRITABLE);
    JS_FreeValue(ctx, global);
}

void h5ElementTreeMembers(ScriptRegsitryHelper& h) {
    h.accessor("parentNode", &TW_RECEIVER(&parentNodeJS)::getter, nullptr);
    h.accessor("parentElement", &TW_RECEIVER(&parentElementJS)::getter, nullptr);
    h.accessor("isConnected", &TW_RECEIVER(&isConnectedJS)::getter, nullptr);
    h.accessor("previousSibling", &TW_RECEIVER(&previousSiblingJS)::getter, nullptr);
    h.accessor("previousElementSibling", &TW_RECEIVER(&previousElementSiblingJS)::getter, nullptr);
    h.accessor("nextElementSibling", &TW_RECEIVER(&nextElementSiblingJS)::getter, nullptr);
    h.accessor("firstChild", &TW_RECEIVER(&firstChildJS)::getter, nullptr);
    h.accessor("lastChild", &TW_RECEIVER(&lastChildJS)::getter, nullptr);
    h.method("hasChildNodes", 0, &TW_RECEIVER(&hasChildNodesJS)::method);
    h.method("contains", 1, &TW_RECEIVER(&containsJS)::method);
    h.method("cloneNode", 1, &TW_RECEIVER(&cloneNodeJS)::method);
    h.method("remove", 0, &TW_RECEIVER(&removeJS)::method);
    h.method("before", 0, &beforeJS);
    h.method("after", 0, &afterJS);
    h.method("replaceWith", 0, &replaceWithJS);
}

void h5ElementTagTreeMembers(ScriptRegsitryHelper& h) {
    h.accessor("firstElementChild", &TW_RECEIVER(&firstElementChildJS)::getter, nullptr);
    h.accessor("lastElementChild", &TW_RECEIVER(&lastElementChildJS)::getter, nullptr);
    h.accessor("childElementCount", &TW_RECEIVER(&childElementCountJS)::getter, nullptr);
    h.accessor("childNodes", &childNodesJS, nullptr);
    h.accessor("children", &TW_RECEIVER(&elementChildrenJS)::getter, nullptr);
    h.method("matches", 1, &TW_RECEIVER(&matchesJS)::method);
    h.method("closest", 1, &TW_RECEIVER(&closestJS)::method);
    h.method("querySelector", 1, &TW_RECEIVER(&querySelectorJS)::method);
    h.method("querySelectorAll", 1, &TW_RECEIVER(&querySelectorAllJS)::method);
    h.method("append", 0, &appendJS);
    h.method("prepend", 0, &prependJS);
    h.method("replaceChild", 2, &replaceChildJS);
    h.method("insertAdjacentElement", 2, &insertAdjacentElementJS);
}

std::shared_ptr<const H5SelectorQuery> selectorQueryJS(JSContext* ctx, H5Document* doc, const stringT& text) {
    std::shared_ptr<const H5SelectorQuery> query;
    if (doc) {
        query = doc->selectorQuery(text);
    } else {
        auto made = std::make_shared<H5SelectorQuery>();
        if (made->parse(text))
            query = std::move(made);
    }
    if (!query) {
        std::string message = "'";
        message.append(text.c_str(), text.size());
        message += "' is not a valid selector.";
        throwDomError(ctx, "SyntaxError", message.c_str());
    }
    return query;
}

} // namespace script
