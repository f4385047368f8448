#include "core/script/runtime/ScriptBinding.h"

#include "bx/debug.h"
#include "core/helper/ThreadData.h"

#include <vector>

namespace script {

namespace {

bool holdsWrapper(const JSValue& v) {
    return !JS_IsUndefined(v) && !JS_IsNull(v) && !JS_IsUninitialized(v);
}

} // namespace

ScriptBinding::ScriptBinding() : mScriptValue(JS_UNDEFINED), mScriptContext(nullptr) {}

ScriptBinding::~ScriptBinding() {
    if (holdsWrapper(mScriptValue)) {
        if (!mScriptContext) {
            bx::debugBreak();
            return;
        }
        auto& sets = threadData()->bindingSets;
        auto it = sets.find(mScriptContext);
        if (it == sets.end() || it->second.erase(tovri::WeakPtr<ScriptBinding>::fromID(getObjectID())) == 0)
            bx::debugBreak();
        JSValue v = mScriptValue;
        JSContext* ctx = mScriptContext;
        mScriptValue = JS_UNDEFINED;
        mScriptContext = nullptr;
        JS_FreeValue(ctx, v);
    }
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
    threadData()->bindingSets[ctx].insert(tovri::WeakPtr<ScriptBinding>::fromID(getObjectID()));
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
    // Out of the context's set too: objects collected one by one (dispatched events) must not leave an entry
    // each behind.
    auto& sets = threadData()->bindingSets;
    auto it = sets.find(ctx);
    if (it != sets.end())
        it->second.erase(tovri::WeakPtr<ScriptBinding>::fromID(getObjectID()));
    JS_FreeValue(ctx, v);
}

JSValue ScriptBinding::getThisPtr(JSContext*) const {
    if (!holdsWrapper(mScriptValue) || !mScriptContext)
        return JS_UNDEFINED;
    return JS_DupValue(mScriptContext, mScriptValue);
}

void ScriptBinding::detachBindingFromContext(JSContext* ctx) {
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
        // Keep a counted object alive while it unbinds: dropping its wrapper may release its last reference.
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
    threadData()->bindingSets[ctx].insert(tovri::WeakPtr<ScriptBinding>::fromID(b->getObjectID()));
}

} // namespace script
