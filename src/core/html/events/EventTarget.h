#pragma once
// The base of every native object that page scripts can give event handlers to: per event type, one property
// handler and an ordered list of listeners, called with a native event object pushed into the script engine.

#include <vector>

#include "common/private/stringT.h"
#include "core/helper/ReferrenceObject.h"
#include "core/script/runtime/ScriptBinding.h"
#include "core/script/runtime/ScriptVar.h"
#include "tinystl/unordered_map.h"

namespace tovri {

class ElementEvent;
class H5Element;

// The key the window and the messaging code use for message handlers.
static const stringT kNameOfOnMessage("onmessage");
static const stringT kStrEmpty;
// Tag file of a downloaded bundle slot.
static const stringT kZipBundleLoadingTag("currentloadingtag");

class EventTarget : public script::ScriptBinding {
    TW_SCRIPT_CLASS(EventTarget, "EventTarget")
public:
    struct EventHandler {
        script::ScriptVar handler;
        std::vector<script::ScriptVar> listeners;
    };
    // Keyed by "on" + type, compared byte for byte.
    typedef tinystl::unordered_map<stringT, EventHandler> EventTable;

    EventTarget() = default;
    ~EventTarget() override;

    // Marks the wrapper and the handlers only while nothing but the wrapper keeps this target in use.
    void gcMark(JSRuntime* rt, JS_MarkFunc* mark) override;
    // The bound context ends: the handlers go first.
    void freeScriptValue() override;
    // Removes every handler and listener; the table is empty before any value is released.
    virtual void clearAllEvents();
    // This target as an element, or null.
    virtual H5Element* toElement() { return nullptr; }

    // The property handler of key ("on" + type); any value but undefined and null is kept (those empty it),
    // only functions are called.
    void setEventListener(const stringT& key, const script::ScriptVar& value);
    const script::ScriptVar& getEventListener(const stringT& key);
    // A function as the handler or among the listeners of key.
    bool isEventListenerValid(const stringT& key);
    // Listeners of type (the bare type): a value equal to one already added is not added again.
    void addEventListener(const stringT& type, const script::ScriptVar& value);
    void removeEventListener(const stringT& type, const script::ScriptVar& value);

    // Calls the handlers of this target for the event's type. Null: an exception in the running script, if any.
    void dispatchEvent(ElementEvent* event);
    // Calls the property handler, then the listeners present when the call began (skipping any removed
    // meanwhile); true when the event's propagation is stopped afterwards. Never adds an entry.
    template <class E> bool invokeEvent(const stringT& key, const ObjectPtr<E>& event) {
        return invokeEventImpl(key, event.get());
    }
    // Calls fn with this target as `this` and the event as its argument and as the global "event".
    template <class E> void invokeCall(const script::ScriptVar& fn, const ObjectPtr<E>& event) {
        invokeCallImpl(fn, event.get());
    }

    const EventTable& getEventTable() const { return mEvents; }

protected:
    bool invokeEventImpl(const stringT& key, ElementEvent* event);
    void invokeCallImpl(const script::ScriptVar& fn, ElementEvent* event);

private:
    EventHandler& entry(const stringT& key);

    EventTable mEvents;
    // Bumped by every change of the table; a walk that sees it move re-checks its listeners.
    uint32_t mEventsVersion = 0;
};

} // namespace tovri
