#pragma once
// The base of every native object that page scripts can give event handlers to: per event type, one property
// handler and an ordered list of listeners, called with a native event object pushed into the script engine.

#include <memory>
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

// The table key of a handler property: the property itself, but for the prefixed animation and transition
// handlers, whose events have mixed-case types ("onwebkitanimationend" is "onwebkitAnimationEnd").
stringT handlerEventKey(const char* property);

class EventTarget : public script::ScriptBinding {
    TW_SCRIPT_CLASS(EventTarget, "EventTarget")
public:
    // How a listener was added: capture listeners run on the way down, a "once" listener is removed before its
    // call, a passive one cannot prevent the default.
    enum ListenerFlag : uint8_t { kCapture = 1, kOnce = 2, kPassive = 4 };
    struct Listener {
        script::ScriptVar fn;
        uint8_t flags = 0;
        bool isFunction() const { return fn.isFunction(); }
    };
    struct EventHandler {
        script::ScriptVar handler;
        std::vector<Listener> listeners;
    };
    // Keyed by "on" + type, compared byte for byte.
    typedef tinystl::unordered_map<stringT, EventHandler> EventTable;

    EventTarget() = default;
    ~EventTarget() override;

    // Marks the wrapper and the handlers only while nothing but the wrapper keeps this target in use.
    void gcMark(JSRuntime* rt, JS_MarkFunc* mark) override;
    // Whether gcMark marks (the collector may free the wrapper with what holds it only through this target).
    bool wrapperCollectable() { return getRefCount() < 2 || !reachable(); }
    // The wrapper reference gcMark reports as held by this target's wrapper: its own (a node of a detached tree
    // reports another node's, see H5Element).
    virtual const JSValue& markedWrapper(JSRuntime*, JS_MarkFunc*) { return mScriptValue; }
    // The bound context ends: the handlers go first.
    void freeScriptValue() override;
    // Removes every handler and listener; the table is empty before any value is released.
    virtual void clearAllEvents();
    // This target as an element, or null.
    virtual H5Element* toElement() { return nullptr; }
    // Whether this target is a document node.
    virtual bool isDocumentNode() const { return false; }

    // The property handler of key ("on" + type); any value but undefined and null is kept (those empty it),
    // only functions are called.
    void setEventListener(const stringT& key, const script::ScriptVar& value);
    const script::ScriptVar& getEventListener(const stringT& key);
    // A function as the handler or among the listeners of key.
    bool isEventListenerValid(const stringT& key);
    // Listeners of type (the bare type). options is a boolean (capture) or an object with "capture", "once" and
    // "passive"; a value equal to one already added with the same capture is not added again.
    void addEventListener(const stringT& type, const script::ScriptVar& value, const script::ScriptVar& options);
    void addEventListener(const stringT& type, const script::ScriptVar& value) {
        addEventListener(type, value, script::ScriptVar());
    }
    // Removes the listener added with the same capture.
    void removeEventListener(const stringT& type, const script::ScriptVar& value, const script::ScriptVar& options);
    void removeEventListener(const stringT& type, const script::ScriptVar& value) {
        removeEventListener(type, value, script::ScriptVar());
    }

    // Dispatches the event from this target along its path. Null: an exception in the running script, if any.
    // False when a handler prevented the default.
    bool dispatchEvent(ElementEvent* event);
    // The event path: the capture listeners from the top down to the parent, this target's capture listeners,
    // then its other handlers, then, when the event bubbles, the handlers of each level up; target is this,
    // currentTarget the level, and a stop ends it after the pass. A mouse click runs the activation behaviour of
    // the level it picks around the walk. also is run beside key at every level. At the end the phase, the
    // current target and the stops are cleared. True when the propagation was stopped.
    bool dispatchPath(ElementEvent* event, const stringT* also = nullptr);
    // The next level of the event path: the parent element, the document above the root, the window above the
    // document. Raw: the path holds the levels that are counted (a window being destroyed is not).
    virtual EventTarget* getParentTarget() { return nullptr; }

    // What a mouse "click" does to the level it picks (a checkbox, a radio): whether there is such a behaviour,
    // the part that runs before the listeners, the behaviour itself once no listener cancelled the click, and
    // what undoes the first part when one did.
    virtual bool hasActivationBehavior() { return false; }
    virtual void legacyPreActivation() {}
    virtual void activationBehavior() {}
    virtual void legacyCanceledActivation() {}

    // This target alone: capture listeners, the property handler, then the other listeners present when the call
    // began (skipping any removed meanwhile); true when the event's propagation is stopped afterwards. Never adds
    // an entry.
    template <class E> bool invokeEvent(const stringT& key, const ObjectPtr<E>& event) {
        return invokeEventImpl(key, event.get());
    }
    // The handlers of one level of a path for the phase (ElementEvent::Phase); at the target, the capture
    // listeners and then the others, each pass with its own copy of the listeners.
    bool invokePhase(const stringT& key, ElementEvent* event, int phase);
    // Calls fn with this target as `this` and the event as its argument and as the global "event".
    template <class E> void invokeCall(const script::ScriptVar& fn, const ObjectPtr<E>& event) {
        invokeCallImpl(fn, event.get());
    }

    const EventTable& getEventTable() const;

protected:
    bool invokeEventImpl(const stringT& key, ElementEvent* event) {
        return invokePhase(key, event, 2);
    }
    void invokeCallImpl(const script::ScriptVar& fn, ElementEvent* event);

private:
    EventHandler& entry(const stringT& key);
    // One pass over the listeners of key: the capture ones or the others (with the property handler). Answers
    // whether key has any handler or listener here.
    bool invokePass(const stringT& key, ElementEvent* event, bool capture);
    // A pass, and for a trusted animation or transition event that found nothing under its own type, the same
    // pass under its prefixed legacy type.
    void invokeWithLegacy(const stringT& key, ElementEvent* event, bool capture);

    // Made by the first handler or listener (most targets never get one).
    std::unique_ptr<EventTable> mEvents;
    // Bumped by every change of the table; a walk that sees it move re-checks its listeners.
    uint32_t mEventsVersion = 0;
};

} // namespace tovri
