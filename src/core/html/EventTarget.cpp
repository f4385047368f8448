/*
 * Maps an event to its handler key, so type "click" invokes "onclick", and answers whether
 * propagation is stopped once the handlers have run.
 */
#include "core/html/EventTarget.h"

#include "core/html/ElementEvent.h"

namespace tovri {

EventTarget::~EventTarget() = default;

void EventTarget::clearAllEvents() {}

void EventTarget::dispatchEvent(ElementEvent* event) {
    if (!event)
        return;
    stringT key("on");
    key.append(event->getType());
    ObjectPtr<ElementEvent> hold(event);
    invokeEvent(key, hold);
}

bool EventTarget::invokeEventImpl(const stringT&, ElementEvent* event) {
    return event && event->isPropagationStopped();
}

} // namespace tovri
