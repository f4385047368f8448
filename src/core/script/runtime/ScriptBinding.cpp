#include "core/script/runtime/ScriptBinding.h"

#include "bx/debug.h"
#include "core/helper/ThreadData.h"
#include "core/script/runtime/WrapperProtos.h"

#include <vector>

namespace script {

namespace {

bool holdsWrapper(const JSValue& v) {
    return !JS_IsUndefined(v) && !JS_IsNull(v) && !JS_IsUninitialized(v);
}

// The ring of a context's bound objects, newest first; the head links to itself once used.
void linkFirst(BindingLink& head, BindingLink& node) {
    if (!head.linked())
        head.prev = head.next = &head;
    node.prev = &head;
    node.next = head.next;
    head.next->prev = &node;
    head.next = &node;
}

void unlinkNode(BindingLink& node) {
    if (!node.linked())
        return;
    node.prev->next = node.next;
    node.next->prev = node.prev;
    node.prev = node.next = nullptr;
}

// Drops the object's entry from the thread's set of ctx (the entry of a context whose set empties goes too);
// answers whether it had one.
bool eraseFiled(JSContext* ctx, tovri::ObjectID id) {
    auto& sets = threadData()->bindingSets;
    if (sets.empty())
        return false;
    auto it = sets.find(ctx);
    if (it == sets.end())
        return false;
    const bool erased = it->second.erase(tovri::WeakPtr<ScriptBinding>::fromID(id)) != 0;
    if (it->second.empty())
        sets.erase(it);
    return erased;
}

} // namespace

ScriptBinding::ScriptBinding() : mScriptValue(JS_UNDEFINED), mScriptContext(nullptr) {}

ScriptBinding::~ScriptBinding() {
    if (holdsWrapper(mScriptValue)) {
        if (!mScriptContext) {
            bx::debugBreak();
            return;
        }
        if (linked())
            unlinkNode(*this);
        else if (!eraseFiled(mScriptContext, getObjectID()))
            bx::debugBreak();
        JSValue v = mScriptValue;
        JSContext* ctx = mScriptContext;
        mScriptValue = JS_UNDEFINED;
        mScriptContext = nullptr;
        JS_FreeValue(ctx, v);
    }
    unlinkNode(*this);
}

void ScriptBinding::gcMark(JSRuntime*, JS_MarkFunc*) {}

bool ScriptBinding::reachable() {
    return true;
}

void ScriptBinding::bindScriptValue(JSContext* ctx, const JSValue& wrapper) {
    if (holdsWrapper(mScriptValue)) {
        if (!mScriptContext || mScriptContext != ctx)
            bx::debugBreak();
        return;
    }
    mScriptValue = JS_DupValue(ctx, wrapper);
    mScriptContext = ctx;
    applyWrapperProto(ctx, this, wrapper);
    if (ScriptContextData* data = contextData(ctx)) {
        linkFirst(data->bound, *this);
        // Filed by a handler before: the ring holds it from now on.
        eraseFiled(ctx, getObjectID());
    } else {
        threadData()->bindingSets[ctx].insert(tovri::WeakPtr<ScriptBinding>::fromID(getObjectID()));
    }
}

void ScriptBinding::unfile(JSContext* ctx) {
    unlinkNode(*this);
    eraseFiled(ctx, getObjectID());
}

void ScriptBinding::freeScriptValue() {
    if (!holdsWrapper(mScriptValue))
        return;
    if (!mScriptContext) {
        bx::debugBreak();
        return;
    }
    JSValue v = mScriptValue;
    JSContext* ctx = mScriptContext;
    mScriptValue = JS_UNDEFINED;
    mScriptContext = nullptr;
    // Out of the context's ring or set too: objects collected one by one (dispatched events) must not leave an
    // entry each behind.
    unfile(ctx);
    JS_FreeValue(ctx, v);
}

JSValue ScriptBinding::getThisPtr(JSContext*) const {
    if (!holdsWrapper(mScriptValue) || !mScriptContext)
        return JS_UNDEFINED;
    return JS_DupValue(mScriptContext, mScriptValue);
}

void ScriptBinding::detachBindingFromContext(JSContext* ctx) {
    if (ScriptContextData* data = contextData(ctx)) {
        BindingLink& head = data->bound;
        while (head.linked() && head.next != &head) {
            ScriptBinding* object = fromLink(head.next);
            // Keep a counted object alive while it unbinds: dropping its wrapper may release its last reference.
            tovri::ObjectPtr<ScriptBinding> guard;
            if (object->refCount() > 0)
                guard = object;
            object->freeScriptValue();
            // An object that kept its wrapper leaves the ring all the same.
            unlinkNode(*object);
        }
    }
    auto& sets = threadData()->bindingSets;
    auto it = sets.find(ctx);
    if (it == sets.end())
        return;
    std::vector<tovri::ObjectID> ids;
    ids.reserve(it->second.size());
    for (const auto& w : it->second)
        ids.push_back(w.getObjectID());
    for (tovri::ObjectID id : ids) {
        auto* object = static_cast<ScriptBinding*>(tovri::ThreadSafeObjectLifeSet::get(id));
        if (!object)
            continue;
        tovri::ObjectPtr<ScriptBinding> guard;
        if (object->refCount() > 0)
            guard = object;
        object->freeScriptValue();
    }
    sets.erase(ctx);
}

void ScriptBinding::insertBindingToContext(JSContext* ctx, ScriptBinding* b) {
    // Also the first object of a context: one tied to it only by a handler must be cleared at its end.
    if (!b || !ctx || !contextData(ctx))
        return;
    // A bound object of the context is in its ring already.
    if (b->linked() && b->mScriptContext == ctx)
        return;
    threadData()->bindingSets[ctx].insert(tovri::WeakPtr<ScriptBinding>::fromID(b->getObjectID()));
}

} // namespace script
