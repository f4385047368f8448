#include "core/html/events/EventTarget.h"

#include "core/helper/Log.h"
#include "core/html/events/ElementEvent.h"
#include "core/script/runtime/ScriptContext.h"
#include "core/script/runtime/ScriptObject.h"

namespace tovri {

namespace {

// The same script value (the identity of objects and functions).
bool sameValue(const script::ScriptVar& a, const script::ScriptVar& b) {
    const JSValue& x = a.value();
    const JSValue& y = b.value();
    return JS_VALUE_GET_TAG(x) == JS_VALUE_GET_TAG(y) && JS_VALUE_GET_PTR(x) == JS_VALUE_GET_PTR(y);
}

// Listeners copied at the start of a walk; eight fit without an allocation.
class ListenerSnapshot {
public:
    explicit ListenerSnapshot(const std::vector<script::ScriptVar>& from) : mCount(from.size()) {
        if (mCount > kInline)
            mMore.assign(from.begin(), from.end());
        else
            for (size_t i = 0; i < mCount; ++i)
                mInline[i] = from[i];
    }
    size_t size() const { return mCount; }
    const script::ScriptVar& operator[](size_t i) const { return mCount > kInline ? mMore[i] : mInline[i]; }

private:
    static constexpr size_t kInline = 8;
    size_t mCount;
    script::ScriptVar mInline[kInline];
    std::vector<script::ScriptVar> mMore;
};

} // namespace

EventTarget::~EventTarget() {
    // Emptied before the values go, as clearAllEvents does.
    EventTable old;
    old.swap(mEvents);
}

EventTarget::EventHandler& EventTarget::entry(const stringT& key) {
    return mEvents[key];
}

void EventTarget::setEventListener(const stringT& key, const script::ScriptVar& value) {
    EventHandler& e = entry(key);
    // Moved out first: the table no longer holds the old value when it is released.
    script::ScriptVar old(std::move(e.handler));
    if (value.isValid())
        entry(key).handler = value;
    ++mEventsVersion;
    JSContext* ctx = value.getContextPtr();
    if (!ctx)
        return;
    // The context's end must reach freeScriptValue even while no wrapper is bound.
    if (!isBound())
        script::ScriptBinding::insertBindingToContext(ctx, this);
}

const script::ScriptVar& EventTarget::getEventListener(const stringT& key) {
    return entry(key).handler;
}

bool EventTarget::isEventListenerValid(const stringT& key) {
    const EventHandler& e = entry(key);
    if (e.handler.isFunction())
        return true;
    for (const auto& l : e.listeners)
        if (l.isFunction())
            return true;
    return false;
}

void EventTarget::addEventListener(const stringT& type, const script::ScriptVar& value) {
    stringT key("on");
    key.append(type);
    EventHandler& e = entry(key);
    JSContext* ctx = value.getContextPtr();
    for (const auto& l : e.listeners) {
        if (sameValue(l, value))
            return;
        if (ctx && l.getContextPtr() == ctx && script::isEqual(ctx, l.value(), value.value()))
            return;
    }
    // isEqual may have run script code that changed the table: look the entry up again.
    entry(key).listeners.push_back(value);
    ++mEventsVersion;
}

void EventTarget::removeEventListener(const stringT& type, const script::ScriptVar& value) {
    stringT key("on");
    key.append(type);
    EventHandler& e = entry(key);
    JSContext* ctx = value.getContextPtr();
    for (size_t i = 0; i < e.listeners.size(); ++i) {
        const script::ScriptVar& l = e.listeners[i];
        if (sameValue(l, value) ||
            (ctx && l.getContextPtr() == ctx && script::isEqual(ctx, l.value(), value.value()))) {
            EventHandler& live = entry(key);
            if (i < live.listeners.size()) {
                // Moved out first: the table no longer holds it when its value is released.
                script::ScriptVar gone(std::move(live.listeners[i]));
                live.listeners.erase(live.listeners.begin() + long(i));
                ++mEventsVersion;
            }
            return;
        }
    }
}

void EventTarget::dispatchEvent(ElementEvent* event) {
    if (!event) {
        if (JSContext* ctx = script::getCurrentContext())
            script::throwException(ctx, "dispatchEvent with nullptr");
        return;
    }
    stringT key("on");
    key.append(event->getType());
    ObjectPtr<ElementEvent> hold(event);
    invokeEvent(key, hold);
}

bool EventTarget::invokeEventImpl(const stringT& key, ElementEvent* event) {
    if (!event)
        return false;
    auto it = mEvents.find(key);
    if (it == mEvents.end())
        return event->isPropagationStopped();
    // Handlers may drop the last outside references to this target or the event.
    ObjectPtr<EventTarget> self(getRefCount() > 0 ? this : nullptr);
    ObjectPtr<ElementEvent> hold(event->getRefCount() > 0 ? event : nullptr);

    const uint32_t version = mEventsVersion;
    const script::ScriptVar handler = it->second.handler;
    const ListenerSnapshot listeners(it->second.listeners);
    invokeCallImpl(handler, event);
    for (size_t i = 0; i < listeners.size(); ++i) {
        if (mEventsVersion != version) {
            // The table changed during the walk: a listener removed meanwhile is skipped.
            auto live = mEvents.find(key);
            if (live == mEvents.end())
                break;
            bool present = false;
            for (const auto& l : live->second.listeners)
                if (sameValue(l, listeners[i])) {
                    present = true;
                    break;
                }
            if (!present)
                continue;
        }
        invokeCallImpl(listeners[i], event);
    }
    return event->isPropagationStopped();
}

void EventTarget::invokeCallImpl(const script::ScriptVar& fn, ElementEvent* event) {
    if (!fn.isFunction())
        return;
    JSContext* ctx = fn.getContextPtr();
    if (!ctx)
        return;
    JSRuntime* rt = JS_GetRuntime(ctx);
    if (!JS_IsRegisteredClass(rt, SCRIPT_classid()) || !JS_IsRegisteredClass(rt, event->SCRIPT_classid())) {
        log::logV(ctx, LG_Engine, LL_Error, "event %s: script class %s or %s is not registered",
                  event->getType().c_str(), SCRIPT_typename(), event->SCRIPT_typename());
        return;
    }
    JSValue self;
    if (isBound()) {
        self = getThisPtr(ctx);
    } else {
        // A fresh wrapper each call, not bound; it holds the target weakly, so a script that keeps it never
        // reaches a freed target.
        self = script::newObject(ctx, SCRIPT_classid());
        if (!JS_IsException(self))
            script::ScriptObject::bindUserData(ctx, self, new script::UDWeakPtr<EventTarget>(getObjectID()),
                                               script::UserData::kOwned | script::UserData::kWeak);
    }
    if (JS_IsException(self)) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return;
    }
    JSValue ev = script::ScriptObject::push(ctx, ObjectPtr<ElementEvent>(event));
    if (JS_IsException(ev)) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        JS_FreeValue(ctx, self);
        return;
    }
    script::setGlobal(ctx, "event", JS_DupValue(ctx, ev));
    fn.call(self, ev);
    script::setGlobal(ctx, "event", JS_NULL);
    JS_FreeValue(ctx, self);
}

void EventTarget::clearAllEvents() {
    if (mEvents.empty())
        return;
    EventTable old;
    old.swap(mEvents);
    ++mEventsVersion;
}

void EventTarget::gcMark(JSRuntime* rt, JS_MarkFunc* mark) {
    if (getRefCount() >= 2 && reachable())
        return;
    JS_MarkValue(rt, mScriptValue, mark);
    // Only values of live contexts of this runtime.
    auto markOne = [rt, mark](const script::ScriptVar& v) {
        JSContext* ctx = v.getContextPtr();
        if (ctx && JS_GetRuntime(ctx) == rt)
            JS_MarkValue(rt, v.value(), mark);
    };
    for (const auto& kv : mEvents) {
        markOne(kv.second.handler);
        for (const auto& l : kv.second.listeners)
            markOne(l);
    }
}

void EventTarget::freeScriptValue() {
    clearAllEvents();
    script::ScriptBinding::freeScriptValue();
}

} // namespace tovri
