#pragma once
// The base of every native object that page scripts can give event handlers to.

#include "common/private/stringT.h"
#include "core/helper/ReferrenceObject.h"

namespace tovri {

class ElementEvent;
class H5Element;

// The key the window and the messaging code use for message handlers.
static const stringT kNameOfOnMessage("onmessage");
static const stringT kStrEmpty;
// Tag file of a downloaded bundle slot.
static const stringT kZipBundleLoadingTag("currentloadingtag");

class EventTarget : public ReferrenceObject {
public:
    EventTarget() = default;
    ~EventTarget() override;

    virtual const char* SCRIPT_typename() const { return "EventTarget"; }
    // This target as an element, or null.
    virtual H5Element* toElement() { return nullptr; }
    // Removes every handler and listener.
    virtual void clearAllEvents();

    // Calls the handlers of this target for the event's type. Null: an exception in the running script, if any.
    void dispatchEvent(ElementEvent* event);
    // Calls the property handler and then the listeners of key ("on" + type); true when the event's propagation
    // is stopped afterwards. Never adds an entry.
    template <class E> bool invokeEvent(const stringT& key, const ObjectPtr<E>& event);

protected:
    bool invokeEventImpl(const stringT& key, ElementEvent* event);
};

} // namespace tovri
