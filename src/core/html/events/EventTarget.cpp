/*
 * Keeps script handlers in a table per event key and walks native events through them.
 * dispatchEvent hands over to dispatchPath, which collects the path of targets before any handler
 * runs, then calls invokeWithLegacy per level and direction; that runs invokePass, and
 * invokeCallImpl makes the single script call. Script can change the table or drop references
 * during a walk, so a pass works on copies, holds counted objects and looks entries up again.
 * Changes to the table raise mEventsVersion, which tells a running pass that its copy may be out
 * of date.
 */
#include "core/html/events/EventTarget.h"

#include <cstring>

#include "core/helper/Log.h"
#include "core/html/events/ElementEvent.h"
#include "core/script/runtime/ScriptContext.h"
#include "core/script/runtime/ScriptObject.h"

namespace tovri {

namespace {

// The same script value (the identity of objects and functions).
bool sameValue(const script::ScriptVar& a, const script::ScriptVar& b) {
    // Compares tag and pointer without conversion, so no script runs here and a pass can use it in
    // the middle of a walk, unlike isEqual.
    const JSValue& x = a.value();
    const JSValue& y = b.value();
    return JS_VALUE_GET_TAG(x) == JS_VALUE_GET_TAG(y) && JS_VALUE_GET_PTR(x) == JS_VALUE_GET_PTR(y);
}

// Listeners copied at the start of a walk; eight fit without an allocation.
class ListenerSnapshot {
public:
    explicit ListenerSnapshot(const std::vector<EventTarget::Listener>& from) : mCount(from.size()) {
        // The set is never split: eight listeners sit in mInline, nine all go to mMore, so
        // operator[] can pick the store from mCount alone.
        if (mCount > kInline)
            mMore.assign(from.begin(), from.end());
        else
            for (size_t i = 0; i < mCount; ++i)
                mInline[i] = from[i];
    }
    size_t size() const { return mCount; }
    const EventTarget::Listener& operator[](size_t i) const { return mCount > kInline ? mMore[i] : mInline[i]; }

private:
    static constexpr size_t kInline = 8;
    size_t mCount;
    EventTarget::Listener mInline[kInline];
    std::vector<EventTarget::Listener> mMore;
};

bool optionFlag(JSContext* ctx, JSValueConst options, const char* name) {
    JSValue v = JS_GetPropertyStr(ctx, options, name);
    if (JS_IsException(v)) {
        // Fetching the exception also clears it, so an option whose getter throws counts as not
        // set and leaves nothing pending in the context.
        JS_FreeValue(ctx, JS_GetException(ctx));
        return false;
    }
    const int b = JS_ToBool(ctx, v);
    JS_FreeValue(ctx, v);
    // JS_ToBool answers -1 on failure, so only a value above zero counts as set.
    return b > 0;
}

// The listener flags of an options argument: a boolean is capture.
uint8_t listenerFlags(const script::ScriptVar& options, bool all) {
    const JSValue& v = options.value();
    if (JS_VALUE_GET_TAG(v) == JS_TAG_BOOL)
        return JS_VALUE_GET_BOOL(v) ? EventTarget::kCapture : 0;
    JSContext* ctx = options.getContextPtr();
    if (!ctx)
        return 0;
    if (JS_IsObject(v)) {
        uint8_t flags = optionFlag(ctx, v, "capture") ? EventTarget::kCapture : 0;
        // Removal matches on capture alone and passes false, so the "once" and "passive"
        // properties are not even read then.
        if (all) {
            flags |= optionFlag(ctx, v, "once") ? EventTarget::kOnce : 0;
            flags |= optionFlag(ctx, v, "passive") ? EventTarget::kPassive : 0;
        }
        return flags;
    }
    // Any other value goes by its truth: 1 or a non-empty string means capture, 0 or undefined
    // does not.
    return JS_ToBool(ctx, v) > 0 ? EventTarget::kCapture : 0;
}

bool sameListener(const script::ScriptVar& l, const script::ScriptVar& value) {
    JSContext* ctx = value.getContextPtr();
    // Identity is tried first because it is cheap and needs no context; isEqual is asked only when
    // both values belong to the same one.
    return sameValue(l, value) || (ctx && l.getContextPtr() == ctx && script::isEqual(ctx, l.value(), value.value()));
}

// A path of targets, each held while the walk runs (an uncounted one, as a window a host keeps by value, is not);
// sixteen levels fit without an allocation.
class PathList {
public:
    void push(EventTarget* t) {
        // The raw pointer is stored beside the hold, so an uncounted target still takes its place
        // in the path, but its owner has to keep it alive until the walk ends.
        Level level{t, ObjectPtr<EventTarget>(t && t->getRefCount() > 0 ? t : nullptr)};
        if (mCount < kInline)
            mInline[mCount] = std::move(level);
        else
            mMore.push_back(std::move(level));
        ++mCount;
    }
    size_t size() const { return mCount; }
    // Here the levels are split between the stores: index 15 is the last inline one and index 16
    // is mMore[0].
    EventTarget* operator[](size_t i) const { return i < kInline ? mInline[i].target : mMore[i - kInline].target; }

private:
    struct Level {
        EventTarget* target = nullptr;
        ObjectPtr<EventTarget> hold;
    };
    static constexpr size_t kInline = 16;
    size_t mCount = 0;
    Level mInline[kInline];
    std::vector<Level> mMore;
};

bool isDocument(EventTarget* t) {
    return t->isDocumentNode();
}

// A cycle in a broken tree must not run away.
constexpr size_t kMaxPathLength = 4096;

} // namespace

stringT handlerEventKey(const char* property) {
    static const struct {
        const char* property;
        const char* key;
    } kPrefixed[] = {
        {"onwebkitanimationend", "onwebkitAnimationEnd"},
        {"onwebkitanimationiteration", "onwebkitAnimationIteration"},
        {"onwebkitanimationstart", "onwebkitAnimationStart"},
        {"onwebkittransitionend", "onwebkitTransitionEnd"},
    };
    // Exact match only; a name outside the list, such as "onclick", is its own key.
    for (const auto& p : kPrefixed)
        if (std::strcmp(property, p.property) == 0)
            return stringT(p.key);
    return stringT(property);
}

EventTarget::~EventTarget() {
    // Taken out before the values go, as clearAllEvents does.
    std::unique_ptr<EventTable> old(std::move(mEvents));
}

// Creates the table and an empty entry when they are missing, so even a lookup through here leaves
// an entry behind. The reference holds only until the table changes, so take it again after
// anything that may run script.
EventTarget::EventHandler& EventTarget::entry(const stringT& key) {
    if (!mEvents)
        mEvents = std::make_unique<EventTable>();
    return (*mEvents)[key];
}

const EventTarget::EventTable& EventTarget::getEventTable() const {
    // One shared empty table lets readers iterate without making a table for a target that has
    // none.
    static const EventTable kNone;
    return mEvents ? *mEvents : kNone;
}

void EventTarget::setEventListener(const stringT& key, const script::ScriptVar& value) {
    EventHandler& e = entry(key);
    // Moved out first: the table no longer holds the old value when it is released.
    script::ScriptVar old(std::move(e.handler));
    // An invalid value stores nothing, and the slot emptied above stays empty: this is how a
    // handler is removed.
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

void EventTarget::addEventListener(const stringT& type, const script::ScriptVar& value,
                                   const script::ScriptVar& options) {
    stringT key("on");
    key.append(type);
    // Read before the entry is looked up, because getters on the options object may run script
    // that changes the table.
    const uint8_t flags = listenerFlags(options, true);
    EventHandler& e = entry(key);
    for (const auto& l : e.listeners)
        if ((l.flags & kCapture) == (flags & kCapture) && sameListener(l.fn, value))
            return;
    // isEqual may have run script code that changed the table: look the entry up again.
    entry(key).listeners.push_back(Listener{value, flags});
    ++mEventsVersion;
}

void EventTarget::removeEventListener(const stringT& type, const script::ScriptVar& value,
                                      const script::ScriptVar& options) {
    stringT key("on");
    key.append(type);
    const uint8_t capture = listenerFlags(options, false) & kCapture;
    EventHandler& e = entry(key);
    for (size_t i = 0; i < e.listeners.size(); ++i) {
        const Listener& l = e.listeners[i];
        if ((l.flags & kCapture) != capture || !sameListener(l.fn, value))
            continue;
        EventHandler& live = entry(key);
        // The comparison may have run script that shortened the list, so the index is checked
        // against the entry as it is now.
        if (i < live.listeners.size()) {
            // Moved out first: the table no longer holds it when its value is released.
            Listener gone(std::move(live.listeners[i]));
            live.listeners.erase(live.listeners.begin() + long(i));
            ++mEventsVersion;
        }
        // One removal is enough, as addEventListener refuses a second equal value with the same
        // capture.
        return;
    }
}

bool EventTarget::dispatchEvent(ElementEvent* event) {
    if (!event) {
        if (JSContext* ctx = script::getCurrentContext())
            script::throwException(ctx, "dispatchEvent with nullptr");
        return false;
    }
    // The event is still read after the walk, so it is held until the answer is worked out.
    ObjectPtr<ElementEvent> hold(event);
    dispatchPath(event);
    return !event->isDefaultPrevented();
}

bool EventTarget::dispatchPath(ElementEvent* event, const stringT* also) {
    if (!event)
        return false;
    ObjectPtr<ElementEvent> hold(event->getRefCount() > 0 ? event : nullptr);
    PathList path;
    path.push(this);
    // A "load" event stops at the document: the window's load is its own.
    const bool load = event->getType() == "load";
    // The whole path is fixed here, so handlers that move or remove nodes do not change which
    // levels are visited.
    for (EventTarget* t = this; path.size() < kMaxPathLength;) {
        // The document has already been pushed when this stops the climb, so its own load handlers
        // still run.
        if (load && isDocument(t))
            break;
        if (!(t = t->getParentTarget()))
            break;
        path.push(t);
    }
    stringT key("on");
    key.append(event->getType());
    event->setTarget(this);
    event->setDispatching(true);
    // A mouse click acts on its target, or on the nearest level above with a behaviour when it bubbles; the path
    // holds that level.
    EventTarget* activation = nullptr;
    if (event->isMouseEvent() && event->getType() == "click") {
        if (hasActivationBehavior())
            activation = this;
        // The search ends at the first match: with behaviours on levels 2 and 5, only level 2
        // acts. A click that does not bubble looks no further than its target.
        for (size_t i = 1; !activation && event->getBubbles() && i < path.size(); ++i)
            if (path[i]->hasActivationBehavior())
                activation = path[i];
    }
    if (activation)
        activation->legacyPreActivation();
    auto level = [&](size_t i, int phase, bool capture) {
        // Tested once per pass, so a plain stop lets the remaining listeners of the current level
        // finish, and also the second key; only an immediate stop cuts those off.
        if (event->isPropagationStopped())
            return;
        EventTarget* t = path[i];
        event->setCurrentTarget(t);
        event->setEventPhase(phase);
        t->invokeWithLegacy(key, event, capture);
        if (also && !event->isImmediateStopped())
            t->invokeWithLegacy(*also, event, capture);
    };
    // Counts down to 1 and leaves level 0 to the target passes: a path of four visits 3, 2, 1.
    for (size_t i = path.size(); i-- > 1;)
        level(i, ElementEvent::kPhaseCapturing, true);
    level(0, ElementEvent::kPhaseAtTarget, true);
    level(0, ElementEvent::kPhaseAtTarget, false);
    if (event->getBubbles())
        for (size_t i = 1; i < path.size(); ++i)
            level(i, ElementEvent::kPhaseBubbling, false);
    // Read before clearStops wipes it. The stops are cleared so that the same event can be
    // dispatched again.
    const bool stopped = event->isPropagationStopped();
    event->setEventPhase(ElementEvent::kPhaseNone);
    event->setCurrentTarget(nullptr);
    event->clearStops();
    event->setDispatching(false);
    if (activation) {
        // Only a prevented default cancels the behaviour; stopping propagation does not.
        if (event->isDefaultPrevented())
            activation->legacyCanceledActivation();
        else
            activation->activationBehavior();
    }
    return stopped;
}

bool EventTarget::invokePhase(const stringT& key, ElementEvent* event, int phase) {
    if (!event)
        return false;
    // The phase works by exclusion: bubbling skips this pass, capturing skips the next, and at the
    // target both run. The event's target, phase and stops are left as the caller set them.
    if (phase != ElementEvent::kPhaseBubbling && !event->isPropagationStopped())
        invokeWithLegacy(key, event, true);
    if (phase != ElementEvent::kPhaseCapturing && !event->isPropagationStopped())
        invokeWithLegacy(key, event, false);
    return event->isPropagationStopped();
}

void EventTarget::invokeWithLegacy(const stringT& key, ElementEvent* event, bool capture) {
    if (invokePass(key, event, capture) || !event->isTrusted())
        return;
    // The prefixed types that listeners of old pages still use, tried when the type itself has none here.
    static const struct {
        const char* key;
        const char* legacy;
    } kLegacy[] = {
        {"onanimationend", "webkitAnimationEnd"},
        {"onanimationiteration", "webkitAnimationIteration"},
        {"onanimationstart", "webkitAnimationStart"},
        {"ontransitionend", "webkitTransitionEnd"},
    };
    for (const auto& l : kLegacy) {
        if (key != l.key)
            continue;
        // Listeners see the prefixed type during this pass. It is put back afterwards, as the next
        // level has to start from the original one.
        const stringT original = event->getType();
        event->setType(stringT(l.legacy));
        stringT legacyKey("on");
        legacyKey.append(l.legacy);
        invokePass(legacyKey, event, capture);
        event->setType(original);
        return;
    }
}

bool EventTarget::invokePass(const stringT& key, ElementEvent* event, bool capture) {
    if (!mEvents)
        return false;
    auto it = mEvents->find(key);
    if (it == mEvents->end())
        return false;
    // Handlers may drop the last outside references to this target or the event.
    ObjectPtr<EventTarget> self(getRefCount() > 0 ? this : nullptr);
    ObjectPtr<ElementEvent> hold(event->getRefCount() > 0 ? event : nullptr);

    const uint32_t version = mEventsVersion;
    const script::ScriptVar handler = it->second.handler;
    const ListenerSnapshot listeners(it->second.listeners);
    // Counts listeners of both directions, so a bubbling listener for "animationend" also keeps
    // the capture pass from trying the prefixed type.
    const bool found = handler.isFunction() || listeners.size() > 0;
    // Present still when the table changed during the walk: a listener removed meanwhile is skipped.
    auto present = [&](const Listener& l) {
        if (mEventsVersion == version)
            return true;
        // clearAllEvents takes the whole table away, which makes every listener still waiting in
        // the copy count as removed.
        if (!mEvents)
            return false;
        auto live = mEvents->find(key);
        if (live == mEvents->end())
            return false;
        for (const auto& m : live->second.listeners)
            if (sameValue(m.fn, l.fn) && m.flags == l.flags)
                return true;
        return false;
    };
    auto run = [&](const Listener& l) {
        if (event->isImmediateStopped() || !present(l))
            return;
        // Taken out before the call, so a handler that dispatches the same type again does not run
        // it twice. The raised version makes the later listeners of this pass go through the full
        // check.
        if ((l.flags & kOnce) && mEvents) {
            auto live = mEvents->find(key);
            if (live != mEvents->end())
                for (size_t i = 0; i < live->second.listeners.size(); ++i)
                    if (sameValue(live->second.listeners[i].fn, l.fn) && live->second.listeners[i].flags == l.flags) {
                        Listener gone(std::move(live->second.listeners[i]));
                        live->second.listeners.erase(live->second.listeners.begin() + long(i));
                        ++mEventsVersion;
                        break;
                    }
        }
        event->setInPassive((l.flags & kPassive) != 0);
        invokeCallImpl(l.fn, event);
        event->setInPassive(false);
    };
    // The property handler belongs to the other pass, where it runs ahead of the listeners
    // whatever the order they were added in.
    if (capture) {
        for (size_t i = 0; i < listeners.size(); ++i)
            if (listeners[i].flags & kCapture)
                run(listeners[i]);
        return found;
    }
    if (!event->isImmediateStopped())
        invokeCallImpl(handler, event);
    for (size_t i = 0; i < listeners.size(); ++i)
        if (!(listeners[i].flags & kCapture))
            run(listeners[i]);
    return found;
}

void EventTarget::invokeCallImpl(const script::ScriptVar& fn, ElementEvent* event) {
    if (!fn.isFunction())
        return;
    JSContext* ctx = fn.getContextPtr();
    if (!ctx)
        return;
    JSRuntime* rt = JS_GetRuntime(ctx);
    // Both classes must exist in this runtime before a wrapper for the target or the event can be
    // made.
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
    // The global "event" is the event during the handler, then what it was before (undefined outside handlers).
    JSValue global = script::getGlobal(ctx);
    // Saved for nested dispatches: when a handler for one event dispatches another, the inner call
    // puts the outer event back for the rest of that handler.
    JSValue before = JS_GetPropertyStr(ctx, global, "event");
    JS_FreeValue(ctx, global);
    // The global gets a reference of its own, because ev is still needed for the call.
    script::setGlobal(ctx, "event", JS_DupValue(ctx, ev));
    fn.call(self, ev);
    script::setGlobal(ctx, "event", JS_IsException(before) ? JS_UNDEFINED : before);
    JS_FreeValue(ctx, self);
}

void EventTarget::clearAllEvents() {
    if (!mEvents || mEvents->empty())
        return;
    std::unique_ptr<EventTable> old(std::move(mEvents));
    // Raised before old is released at the end of the scope, so code reached by that release finds
    // no table and a new version.
    ++mEventsVersion;
}

// The collector can free a cycle only if the references inside it are reported, so a new script
// value stored in this class must be marked here as well.
void EventTarget::gcMark(JSRuntime* rt, JS_MarkFunc* mark) {
    if (!wrapperCollectable())
        return;
    JS_MarkValue(rt, markedWrapper(rt, mark), mark);
    // Only values of live contexts of this runtime.
    auto markOne = [rt, mark](const script::ScriptVar& v) {
        JSContext* ctx = v.getContextPtr();
        if (ctx && JS_GetRuntime(ctx) == rt)
            JS_MarkValue(rt, v.value(), mark);
    };
    for (const auto& kv : getEventTable()) {
        markOne(kv.second.handler);
        for (const auto& l : kv.second.listeners)
            markOne(l.fn);
    }
}

void EventTarget::freeScriptValue() {
    clearAllEvents();
    script::ScriptBinding::freeScriptValue();
}

} // namespace tovri
