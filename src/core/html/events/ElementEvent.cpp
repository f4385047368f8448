/*
 * Builds the events that elements and windows dispatch, answers what scripts ask of them, and
 * tells the garbage collector which script values they hold. Targets and sources are kept as
 * object ids and looked up on each request, so an event never keeps them alive and an id whose
 * object is gone reads as an empty pointer. Events made by scripts go through applyInit, which
 * replaces the engine's defaults with the flags of the init dictionary. Each gcMark follows one
 * reference-count rule, and setResult carries a page's answer back to the thread that waits for
 * it.
 */
#include "core/html/events/ElementEvent.h"

#include "common/private/BxUtil.h"

#include "core/html/dom/H5Element.h"
#include "core/html/events/TouchEvent.h"
#include "core/html/window/H5Window.h"
#include "core/html/window/H5WindowProxy.h"
#include "core/script/page/ScriptError.h"

namespace tovri {

namespace {

// Uncaught script errors reach the window as error events once this file is linked (events are).
const bool sErrorEventsInstalled = [] {
    // Runs during static initialization; the constant exists only to make the call happen.
    script::setErrorEventDispatcher(&ErrorEvent::dispatchToWindow);
    return true;
}();

} // namespace

// mCurrentTarget copies mTarget, which works because mTarget is declared first. The clock value
// becomes a double before it is scaled, so 1.5 gives 1500.
ElementEvent::ElementEvent(EventTarget* target, const char* type, int x, int y)
    : mTarget(target ? target->getObjectID() : 0), mCurrentTarget(mTarget), mType(type ? type : ""),
      mTimeStamp(double(bxutil::getTimeFromStart()) * 1000.0) {
    calcOffset(x, y);
}

ElementEvent::~ElementEvent() = default;

void ElementEvent::calcOffset(int x, int y) {
    // (0, 0) stands for "no point": the event keeps the coordinates it had, which are zeros on a
    // new one.
    if (x == 0 && y == 0)
        return;
    mClientX = x;
    mClientY = y;
    // The target is known only by id and may be gone. The client point is already stored then, and
    // the offset stays as it was.
    EventTarget* target = static_cast<EventTarget*>(ThreadSafeObjectLifeSet::get(mTarget));
    H5Element* element = target ? target->toElement() : nullptr;
    if (!element)
        return;
    // toClientSpace changes its arguments in place, so copies go in and the client point is kept.
    int ox = x, oy = y;
    element->toClientSpace(ox, oy);
    mOffsetX = ox;
    mOffsetY = oy;
}

// A dead id is turned into a plain empty pointer, so callers get no pointer that still carries the
// old id.
WeakPtr<EventTarget> ElementEvent::getTarget() const {
    WeakPtr<EventTarget> w = WeakPtr<EventTarget>::fromID(mTarget);
    return w.isValid() ? w : WeakPtr<EventTarget>();
}

WeakPtr<EventTarget> ElementEvent::getCurrentTarget() const {
    WeakPtr<EventTarget> w = WeakPtr<EventTarget>::fromID(mCurrentTarget);
    return w.isValid() ? w : WeakPtr<EventTarget>();
}

void ElementEvent::initEvent(const char* type, bool bubbles, bool cancelable) {
    // The type and flags must not change under a dispatch that is on its way, so a call from a
    // listener is ignored.
    if (mDispatching)
        return;
    mType = type ? type : "";
    mBubbles = bubbles;
    mCancelable = cancelable;
    mPropagationStopped = mImmediateStopped = false;
    mDefaultPrevented = false;
}

namespace {

// Reads one flag by script truthiness: 1 or a non-empty string counts as true, a missing property
// as false.
bool initFlag(JSContext* ctx, const script::ScriptVar& init, const char* name) {
    JSValue v = JS_GetPropertyStr(ctx, init.value(), name);
    if (JS_IsException(v)) {
        // A getter in the dictionary may throw. The exception is taken off the context so that it
        // does not surface in some later, unrelated call.
        JS_FreeValue(ctx, JS_GetException(ctx));
        return false;
    }
    // JS_ToBool answers -1 on an exception, so only a positive result is true.
    const int b = JS_ToBool(ctx, v);
    JS_FreeValue(ctx, v);
    return b > 0;
}

} // namespace

// Without an object both flags become false, replacing the true that the members start with. The
// event also loses its trusted mark here, so engine events must not pass through.
void ElementEvent::applyInit(const script::ScriptVar& init) {
    JSContext* ctx = init.getContextPtr();
    const bool object = ctx && init.isObject();
    initEvent(mType.c_str(), object && initFlag(ctx, init, "bubbles"), object && initFlag(ctx, init, "cancelable"));
    mTrusted = false;
}

ObjectPtr<PlainEvent> PlainEvent::create(const stringT& type, const script::ScriptVar& init) {
    ObjectPtr<PlainEvent> event(new PlainEvent(type.c_str()));
    event->applyInit(init);
    // The script side's mouse event interfaces say so in the dictionary they pass.
    if (JSContext* ctx = init.isObject() ? init.getContextPtr() : nullptr)
        event->mMouse = initFlag(ctx, init, "__twMouse");
    return event;
}

namespace {

struct KeyNames {
    int code;
    const char* key;
    const char* physical;
};

// Host key codes and their names; letters, digits and F keys are made from ranges.
const KeyNames kKeyNames[] = {
    {8, "Backspace", "Backspace"},
    {9, "Tab", "Tab"},
    {13, "Enter", "Enter"},
    {16, "Shift", "ShiftLeft"},
    {17, "Control", "ControlLeft"},
    {18, "Alt", "AltLeft"},
    {20, "CapsLock", "CapsLock"},
    {27, "Escape", "Escape"},
    {32, " ", "Space"},
    {33, "PageUp", "PageUp"},
    {34, "PageDown", "PageDown"},
    {35, "End", "End"},
    {36, "Home", "Home"},
    {37, "ArrowLeft", "ArrowLeft"},
    {38, "ArrowUp", "ArrowUp"},
    {39, "ArrowRight", "ArrowRight"},
    {40, "ArrowDown", "ArrowDown"},
    {45, "Insert", "Insert"},
    {46, "Delete", "Delete"},
    {91, "Meta", "MetaLeft"},
    {186, ";", "Semicolon"},
    {187, "=", "Equal"},
    {188, ",", "Comma"},
    {189, "-", "Minus"},
    {190, ".", "Period"},
    {191, "/", "Slash"},
    {192, "`", "Backquote"},
    {219, "[", "BracketLeft"},
    {220, "\\", "Backslash"},
    {221, "]", "BracketRight"},
    {222, "'", "Quote"},
};

// The shifted characters of the digit row and the punctuation keys (a US keyboard).
const char kShiftedDigits[] = ")!@#$%^&*(";
// Only getKeyName searches this table, so the physical names stay empty.
const KeyNames kShiftedPunctuation[] = {{186, ":", ""}, {187, "+", ""}, {188, "<", ""}, {189, "_", ""},
                                        {190, ">", ""}, {191, "?", ""}, {192, "~", ""}, {219, "{", ""},
                                        {220, "|", ""}, {221, "}", ""}, {222, "\"", ""}};

// Null for an unlisted code; both callers supply their own fallback.
const KeyNames* findKey(int code) {
    for (const KeyNames& k : kKeyNames)
        if (k.code == code)
            return &k;
    return nullptr;
}

} // namespace

// Ranges are tried first, then the shifted punctuation, then the common table. Caps Lock has no
// part in it: only the shift bits decide the case.
stringT KeyboardEvent::getKeyName() const {
    const bool shift = (mModifiers & kShiftBits) != 0;
    if (mKey >= 'A' && mKey <= 'Z') {
        // Letter codes are the capital ASCII letters: 65 without shift is 65 - 65 + 97 = 97, "a".
        const char c[2] = {char(shift ? mKey : mKey - 'A' + 'a'), 0};
        return stringT(c);
    }
    if (mKey >= '0' && mKey <= '9') {
        // The shifted string is indexed by digit: shift with 49 takes index 1, "!".
        const char c[2] = {shift ? kShiftedDigits[mKey - '0'] : char(mKey), 0};
        return stringT(c);
    }
    // 112 gives "F1" and 123 gives "F12".
    if (mKey >= 112 && mKey <= 123)
        return stringT::format("F%d", mKey - 111);
    // Keys without a shifted form fall through to the common table: shift with 186 is ":", but
    // shift with 13 is still "Enter".
    if (shift)
        for (const KeyNames& k : kShiftedPunctuation)
            if (k.code == mKey)
                return stringT(k.key);
    const KeyNames* k = findKey(mKey);
    return stringT(k ? k->key : "Unidentified");
}

// Modifiers are ignored, so code 65 is "KeyA" with or without shift.
stringT KeyboardEvent::getCode() const {
    if (mKey >= 'A' && mKey <= 'Z')
        return stringT::format("Key%c", char(mKey));
    if (mKey >= '0' && mKey <= '9')
        return stringT::format("Digit%c", char(mKey));
    if (mKey >= 112 && mKey <= 123)
        return stringT::format("F%d", mKey - 111);
    const KeyNames* k = findKey(mKey);
    return stringT(k ? k->physical : "");
}

MouseDragEvent::MouseDragEvent(const char* type, EventTarget* target, int x, int y, H5Element* dragged)
    : ElementEvent(target, type, x, y), mDragged(dragged) {}

namespace {

// Marks a value held by an event when it belongs to rt's live contexts.
void markHeld(JSRuntime* rt, JS_MarkFunc* mark, const script::ScriptVar& v) {
    // An empty value has no context, and a value of another runtime must not be shown to this
    // collector.
    JSContext* ctx = v.getContextPtr();
    if (ctx && JS_GetRuntime(ctx) == rt)
        JS_MarkValue(rt, v.value(), mark);
}

} // namespace

void ElementEvent::gcMark(JSRuntime* rt, JS_MarkFunc* mark) {
    // More than one reference means native code still holds the event. Leaving the wrapper
    // unmarked then makes the collector see an outside reference and keep it; with one reference,
    // marking exposes the cycle so that it can be freed.
    if (getRefCount() > 1)
        return;
    JS_MarkValue(rt, mScriptValue, mark);
}

// Built from the id alone, so the result is not null even when the sending window has closed.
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
    // The flag goes up last, so a sender that polls it finds the reply already stored.
    message->mAnswered.exchange(1);
}

WeakPtr<EventTarget> MessageEvent::getSource() const {
    WeakPtr<EventTarget> w = WeakPtr<EventTarget>::fromID(mSource);
    return w.isValid() ? w : WeakPtr<EventTarget>();
}

void DataEvent::gcMark(JSRuntime* rt, JS_MarkFunc* mark) {
    // This override replaces the base version, so the count test is repeated. It must cover the
    // data as well: a value that refers back to the event forms a cycle through both.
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
    // A null window also fails the cast and takes the plain handler path.
    auto* target = dynamic_cast<EventTarget*>(window);
    if (!target) {
        script::dispatchErrorToGlobalHandler(window, ctx, text);
        return;
    }
    static const stringT kOnError("onerror");
    // The local reference keeps the event alive while handlers run.
    ObjectPtr<ErrorEvent> event(new ErrorEvent(text));
    target->invokeEvent(kOnError, event);
}

// The rectangle is a copy and does not follow later layout changes.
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
            // A missing "detail" reads as undefined. A getter that throws has its exception
            // dropped, and the event is still made, with mDetail left at its default.
            JSValue detail = JS_GetPropertyStr(ctx, init.value(), "detail");
            if (JS_IsException(detail))
                JS_FreeValue(ctx, JS_GetException(ctx));
            else
                event->mDetail = script::ScriptVar(ctx, detail, false);
        }
    }
    event->applyInit(init);
    return event;
}

void CustomEvent::gcMark(JSRuntime* rt, JS_MarkFunc* mark) {
    if (getRefCount() > 1)
        return;
    JS_MarkValue(rt, mScriptValue, mark);
    // A detail object can store the event it came with, as in o.e = event. Marking it lets the
    // collector see that loop.
    markHeld(rt, mark, mDetail);
}

} // namespace tovri
