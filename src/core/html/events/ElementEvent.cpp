#include "core/html/events/ElementEvent.h"

#include "core/html/dom/H5Element.h"
#include "core/html/events/TouchEvent.h"
#include "core/html/window/H5Window.h"
#include "core/html/window/H5WindowProxy.h"
#include "core/script/page/ScriptError.h"

namespace tovri {

namespace {

// Uncaught script errors reach the window as error events once this file is linked (events are).
const bool sErrorEventsInstalled = [] {
    script::setErrorEventDispatcher(&ErrorEvent::dispatchToWindow);
    return true;
}();

} // namespace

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
    EventTarget* target = static_cast<EventTarget*>(ThreadSafeObjectLifeSet::get(mTarget));
    H5Element* element = target ? target->toElement() : nullptr;
    if (!element)
        return;
    int ox = x, oy = y;
    element->toClientSpace(ox, oy);
    mOffsetX = ox;
    mOffsetY = oy;
}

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

namespace {

// Marks a value held by an event when it belongs to rt's live contexts.
void markHeld(JSRuntime* rt, JS_MarkFunc* mark, const script::ScriptVar& v) {
    JSContext* ctx = v.getContextPtr();
    if (ctx && JS_GetRuntime(ctx) == rt)
        JS_MarkValue(rt, v.value(), mark);
}

} // namespace

void ElementEvent::gcMark(JSRuntime* rt, JS_MarkFunc* mark) {
    if (getRefCount() > 1)
        return;
    JS_MarkValue(rt, mScriptValue, mark);
}

ObjectPtr<EventTarget> WindowMessageEvent::getSource() {
    ObjectPtr<H5WindowProxy> proxy(new H5WindowProxy());
    proxy->setWndId(mSource);
    return ObjectPtr<EventTarget>(proxy.get());
}

void WindowMessageEvent::setResult(const stringT& text) {
    // Held for the copy: the waiting side may release the record meanwhile.
    ObjectPtr<AsyncMessage> message(mReply.get());
    if (!message)
        return;
    // The waiting side may read the reply as soon as the semaphore is posted: only the first answer goes.
    if (message->mAnswered.load() != 0)
        return;
    message->mReply = text;
    message->mSemaphore.post();
    message->mAnswered.exchange(1);
}

WeakPtr<EventTarget> MessageEvent::getSource() const {
    WeakPtr<EventTarget> w = WeakPtr<EventTarget>::fromID(mSource);
    return w.isValid() ? w : WeakPtr<EventTarget>();
}

void DataEvent::gcMark(JSRuntime* rt, JS_MarkFunc* mark) {
    if (getRefCount() > 1)
        return;
    JS_MarkValue(rt, mScriptValue, mark);
    markHeld(rt, mark, mData);
}

void TemplateLoadEvent::gcMark(JSRuntime* rt, JS_MarkFunc* mark) {
    if (getRefCount() > 1)
        return;
    JS_MarkValue(rt, mScriptValue, mark);
    markHeld(rt, mark, mData);
}

void Touch::gcMark(JSRuntime* rt, JS_MarkFunc* mark) {
    if (getRefCount() > 1)
        return;
    JS_MarkValue(rt, mScriptValue, mark);
}

void ErrorEvent::dispatchToWindow(H5Window* window, JSContext* ctx, const stringT& text) {
    auto* target = dynamic_cast<EventTarget*>(window);
    if (!target) {
        script::dispatchErrorToGlobalHandler(window, ctx, text);
        return;
    }
    static const stringT kOnError("onerror");
    ObjectPtr<ErrorEvent> event(new ErrorEvent(text));
    target->invokeEvent(kOnError, event);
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
    if (getRefCount() > 1)
        return;
    JS_MarkValue(rt, mScriptValue, mark);
    markHeld(rt, mark, mDetail);
}

} // namespace tovri
