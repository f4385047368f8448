/*
 * Builds the events handed to handlers and gives access to their targets. An event stores its
 * targets as object IDs and looks them up at each use, so it can outlive them. The constructor
 * sets the IDs first, then works out the pointer position relative to the target. CustomEvent also
 * carries a script value, which it reports to QuickJS's garbage collector.
 */
#include "core/html/ElementEvent.h"

#include "core/html/H5Element.h"

namespace tovri {

// mCurrentTarget is copied from mTarget, so the class must declare mTarget first. calcOffset needs
// mTarget as well and therefore runs in the body.
ElementEvent::ElementEvent(EventTarget* target, const char* type, int x, int y)
    : mTarget(target ? target->getObjectID() : 0), mCurrentTarget(mTarget), mType(type ? type : "") {
    calcOffset(x, y);
}

ElementEvent::~ElementEvent() = default;

void ElementEvent::calcOffset(int x, int y) {
    if (x == 0 && y == 0)
        return;
    mClientX = x;
    mClientY = y;
    // When the target is gone or is no element, the client position is kept and the offset stays
    // as it was.
    EventTarget* target = static_cast<EventTarget*>(ThreadSafeObjectLifeSet::get(mTarget));
    H5Element* element = target ? target->toElement() : nullptr;
    if (!element)
        return;
    int ox = x, oy = y;
    element->toClientSpace(ox, oy);
    mOffsetX = ox;
    mOffsetY = oy;
}

// An ID whose object no longer exists gives an empty pointer.
WeakPtr<EventTarget> ElementEvent::getTarget() const {
    WeakPtr<EventTarget> w = WeakPtr<EventTarget>::fromID(mTarget);
    return w.isValid() ? w : WeakPtr<EventTarget>();
}

WeakPtr<EventTarget> ElementEvent::getCurrentTarget() const {
    WeakPtr<EventTarget> w = WeakPtr<EventTarget>::fromID(mCurrentTarget);
    return w.isValid() ? w : WeakPtr<EventTarget>();
}

void ElementEvent::initEvent(const char* type, bool bubbles, bool cancelable) {
    mType = type ? type : "";
    mPropagationStopped = !bubbles;
    mDefaultPrevented = cancelable;
}

MouseDragEvent::MouseDragEvent(const char* type, EventTarget* target, int x, int y, H5Element* dragged)
    : ElementEvent(target, type, x, y), mDragged(dragged) {}

void WindowMessageEvent::setResult(const stringT& text) {
    AsyncMessage* message = mReply.get();
    if (!message)
        return;
    message->mReply = text;
    message->mSemaphore.post();
    message->mAnswered.store(1);
}

ObjectPtr<DomRect> DomRect::create(const position& rect) {
    ObjectPtr<DomRect> r(new DomRect());
    r->setPosition(rect);
    return r;
}

} // namespace tovri

namespace tovri {

ObjectPtr<CustomEvent> CustomEvent::create(const stringT& type, const script::ScriptVar& init) {
    ObjectPtr<CustomEvent> event(new CustomEvent(type.c_str()));
    if (init.isObject()) {
        if (JSContext* ctx = init.getContextPtr()) {
            JSValue detail = JS_GetPropertyStr(ctx, init.value(), "detail");
            // A getter for "detail" may throw. The exception is taken from the context and freed,
            // so it does not surface in later script code, and the event is still created without
            // a detail.
            if (JS_IsException(detail))
                JS_FreeValue(ctx, JS_GetException(ctx));
            else
                event->mDetail = script::ScriptVar(ctx, detail, false);
        }
    }
    event->initEvent(type.c_str(), false, true);
    return event;
}

void CustomEvent::gcMark(JSRuntime* rt, JS_MarkFunc* mark) {
    // More than one reference means native code also holds the event. Its values are then left
    // unmarked, so the cycle collector cannot count them as garbage.
    if (getRefCount() > 1)
        return;
    JS_MarkValue(rt, mScriptValue, mark);
    JSContext* ctx = mDetail.getContextPtr();
    // The collector may be given only values of its own runtime.
    if (ctx && JS_GetRuntime(ctx) == rt)
        JS_MarkValue(rt, mDetail.value(), mark);
}

} // namespace tovri
