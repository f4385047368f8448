#pragma once
// Event objects: the base with its two flags and the point of the event, the event classes of the elements and
// the window, and the rectangle that geometry queries answer.

#include <cstdint>

#include "TwDrawTypes.h"
#include "common/private/stringT.h"
#include "core/helper/ReferrenceObject.h"
#include "core/html/events/AsyncMessage.h"
#include "core/html/events/EventTarget.h"
#include "core/script/runtime/ScriptBinding.h"
#include "core/script/runtime/ScriptVar.h"

namespace tovri {

class H5Element;
class H5Window;

class ElementEvent : public script::ScriptBinding {
    TW_SCRIPT_CLASS(ElementEvent, "ElementEvent")
public:
    // A wrapper that only its own record keeps is marked through here, so the collector frees the pair.
    void gcMark(JSRuntime* rt, JS_MarkFunc* mark) override;

    // Target and current target are target's weak id (0 for null); a null type is "". A point other than (0, 0)
    // becomes the client point and, on a live element target, the offset point.
    ElementEvent(EventTarget* target, const char* type, int x = 0, int y = 0);
    ~ElementEvent() override;

    // Applies the point rule to this event.
    void calcOffset(int x, int y);

    WeakPtr<EventTarget> getTarget() const;
    WeakPtr<EventTarget> getCurrentTarget() const;
    void setTarget(EventTarget* target) { mTarget = target ? target->getObjectID() : 0; }
    void setCurrentTarget(EventTarget* target) { mCurrentTarget = target ? target->getObjectID() : 0; }

    const stringT& getType() const { return mType; }
    int getOffsetX() const { return mOffsetX; }
    int getOffsetY() const { return mOffsetY; }
    int getClientX() const { return mClientX; }
    int getClientY() const { return mClientY; }

    void stopPropagation() { mPropagationStopped = true; }
    // Also skips the listeners of the current level that have not run yet.
    void stopImmediatePropagation() { mPropagationStopped = mImmediateStopped = true; }
    bool isImmediateStopped() const { return mImmediateStopped; }
    // Only true has an effect: a stop cannot be taken back.
    void setCancelBubble(bool stop) { mPropagationStopped = mPropagationStopped || stop; }
    bool getCancelBubble() const { return mPropagationStopped; }
    bool isPropagationStopped() const { return mPropagationStopped; }
    // Ignored for an event that cannot be cancelled and inside a passive listener.
    void preventDefault() {
        if (mCancelable && !mInPassive)
            mDefaultPrevented = true;
    }
    bool isDefaultPrevented() const { return mDefaultPrevented; }
    void setInPassive(bool passive) { mInPassive = passive; }

    // Event phases as scripts read them.
    enum Phase { kPhaseNone = 0, kPhaseCapturing = 1, kPhaseAtTarget = 2, kPhaseBubbling = 3 };
    int getEventPhase() const { return mPhase; }
    void setEventPhase(int phase) { mPhase = uint8_t(phase); }
    bool getBubbles() const { return mBubbles; }
    void setBubbles(bool bubbles) { mBubbles = bubbles; }
    bool getCancelable() const { return mCancelable; }
    // Milliseconds on the engine's clock (location.now()) when the event was made.
    double getTimeStamp() const { return mTimeStamp; }

    // Set while the event goes along its path; the stop flags are cleared when it ends.
    bool isDispatching() const { return mDispatching; }
    void setDispatching(bool on) { mDispatching = on; }
    void clearStops() { mPropagationStopped = mImmediateStopped = false; }
    // An event the engine made (false for those of scripts).
    bool isTrusted() const { return mTrusted; }
    // A mouse event: a "click" one runs the activation behaviour of its target, or of the nearest level above
    // that has one when it bubbles.
    bool isMouseEvent() const { return mMouse; }
    void setMouseEvent(bool mouse) { mMouse = mouse; }
    void setType(const stringT& type) { mType = type; }

    // Modifier bits as hosts send them: alt 0x03, control 0x0C, shift 0x30, meta 0xC0 (left and right).
    static constexpr uint8_t kAltBits = 0x03, kCtrlBits = 0x0C, kShiftBits = 0x30, kMetaBits = 0xC0;
    // The pointer's buttons and the keys held, as mouse events carry them.
    void setPointerState(int buttons, uint8_t modifiers) {
        mButtons = uint8_t(buttons);
        mModifierBits = modifiers;
    }
    int getButtons() const { return mButtons; }
    bool getShiftKey() const { return (mModifierBits & kShiftBits) != 0; }
    bool getCtrlKey() const { return (mModifierBits & kCtrlBits) != 0; }
    bool getAltKey() const { return (mModifierBits & kAltBits) != 0; }
    bool getMetaKey() const { return (mModifierBits & kMetaBits) != 0; }

    // Replaces the type and the two flags; clears the stop and the prevention. Nothing while dispatching.
    void initEvent(const char* type, bool bubbles, bool cancelable);
    // init's "bubbles" and "cancelable" (false when missing), as new Event(type, init) takes them.
    void applyInit(const script::ScriptVar& init);

protected:
    ObjectID mTarget = 0;
    ObjectID mCurrentTarget = 0;
    stringT mType;
    bool mDefaultPrevented = false;
    int32_t mOffsetX = 0;
    int32_t mOffsetY = 0;
    int32_t mClientX = 0;
    int32_t mClientY = 0;
    double mTimeStamp = 0.0;
    bool mPropagationStopped = false;
    bool mImmediateStopped = false;
    // Events the engine makes bubble and can be cancelled; those a script makes start with neither.
    bool mBubbles = true;
    bool mCancelable = true;
    bool mInPassive = false;
    bool mDispatching = false;
    bool mTrusted = true;
    bool mMouse = false;
    uint8_t mPhase = kPhaseNone;
    uint8_t mButtons = 0;
    uint8_t mModifierBits = 0;
};

// An event a script makes with new Event(type, init).
class PlainEvent : public ElementEvent {
    TW_SCRIPT_CLASS(PlainEvent, "Event")
public:
    static ObjectPtr<PlainEvent> create(const stringT& type, const script::ScriptVar& init);

private:
    explicit PlainEvent(const char* type) : ElementEvent(nullptr, type) {}
};

// An event made by a script, with the script's detail value.
class CustomEvent : public ElementEvent {
    TW_SCRIPT_CLASS(CustomEvent, "CustomEvent")
public:
    // No target, the given type; detail is init's "detail" (undefined when init is no object or lacks it);
    // "bubbles" and "cancelable" as new Event takes them.
    static ObjectPtr<CustomEvent> create(const stringT& type, const script::ScriptVar& init);
    const script::ScriptVar& getDetail() const { return mDetail; }
    void gcMark(JSRuntime* rt, JS_MarkFunc* mark) override;

private:
    explicit CustomEvent(const char* type) : ElementEvent(nullptr, type) {}
    script::ScriptVar mDetail;
};

class MouseMoveEvent : public ElementEvent {
    TW_SCRIPT_CLASS(MouseMoveEvent, "MouseMoveEvent")
public:
    MouseMoveEvent(EventTarget* target, const char* type, int x, int y) : ElementEvent(target, type, x, y) {
        mMouse = true;
    }
};

// A mouse event with its button (mouse down, mouse up, click).
class MouseButtonEvent : public ElementEvent {
public:
    MouseButtonEvent(EventTarget* target, const char* type, int x, int y, int button)
        : ElementEvent(target, type, x, y), mButton(button) {
        mMouse = true;
    }
    int getButton() const { return mButton; }

protected:
    int32_t mButton;
};

class MouseDownEvent : public MouseButtonEvent {
    TW_SCRIPT_CLASS(MouseDownEvent, "MouseDownEvent")
public:
    int getButton() const { return mButton; }
    MouseDownEvent(EventTarget* target, const char* type, int x, int y, int button)
        : MouseButtonEvent(target, type, x, y, button) {}
};

class MouseUpEvent : public MouseButtonEvent {
    TW_SCRIPT_CLASS(MouseUpEvent, "MouseUpEvent")
public:
    int getButton() const { return mButton; }
    MouseUpEvent(EventTarget* target, const char* type, int x, int y, int button)
        : MouseButtonEvent(target, type, x, y, button) {}
};

class MouseClickEvent : public MouseButtonEvent {
    TW_SCRIPT_CLASS(MouseClickEvent, "MouseClickEvent")
public:
    int getButton() const { return mButton; }
    MouseClickEvent(EventTarget* target, const char* type, int x, int y, int button = 0)
        : MouseButtonEvent(target, type, x, y, button) {}
};

class MouseDragEvent : public ElementEvent {
    TW_SCRIPT_CLASS(MouseDragEvent, "MouseDragEvent")
public:
    MouseDragEvent(const char* type, EventTarget* target, int x, int y, H5Element* dragged);
    // Null once the dragged element is gone.
    const WeakPtr<H5Element>& getDragged() const { return mDragged; }

private:
    WeakPtr<H5Element> mDragged;
};

class KeyboardEvent : public ElementEvent {
    TW_SCRIPT_CLASS(KeyboardEvent, "KeyboardEvent")
public:
    static constexpr uint32_t kAltMask = 0x03;
    static constexpr uint32_t kControlMask = 0xCC;
    static constexpr uint32_t kShiftMask = 0x30;

    KeyboardEvent(EventTarget* target, const char* type, int key, uint8_t modifiers)
        : ElementEvent(target, type), mKey(key), mModifiers(modifiers) {
        mModifierBits = modifiers;
    }
    int getKey() const { return mKey; }
    // The key's value and its physical key as browsers name them ("a", "A", "Enter", "ArrowLeft"; "KeyA",
    // "Digit1", "Enter"); "Unidentified" and "" for a code the engine does not know.
    stringT getKeyName() const;
    stringT getCode() const;
    bool getRepeat() const { return mRepeat; }
    void setRepeat(bool repeat) { mRepeat = repeat; }
    uint32_t getModifiers() const { return mModifiers; }
    bool isAlt() const { return (mModifiers & kAltMask) != 0; }
    bool isControl() const { return (mModifiers & kControlMask) != 0; }
    bool altKey() const { return isAlt(); }
    bool ctrlKey() const { return isControl(); }

private:
    int32_t mKey;
    uint32_t mModifiers;
    bool mRepeat = false;
};

// Transition and animation events: the name comes before the type.
class TransitionEvent : public ElementEvent {
    TW_SCRIPT_CLASS(TransitionEvent, "TransitionEvent")
public:
    TransitionEvent(EventTarget* target, const char* name, const char* type)
        : ElementEvent(target, type), mName(name ? name : "") {}
    stringT getName() const { return mName; }

private:
    stringT mName;
};

class AnimationEvent : public ElementEvent {
    TW_SCRIPT_CLASS(AnimationEvent, "AnimationEvent")
public:
    AnimationEvent(EventTarget* target, const char* name, const char* type)
        : ElementEvent(target, type), mName(name ? name : "") {}
    stringT getName() const { return mName; }

private:
    stringT mName;
};

class ScrollEvent : public ElementEvent {
    TW_SCRIPT_CLASS(ScrollEvent, "ScrollEvent")
public:
    ScrollEvent(EventTarget* target, const char* type) : ElementEvent(target, type) {}
};

// A message posted to the page; reply is the sender's waiting record, when it waits.
class WindowMessageEvent : public ElementEvent {
    TW_SCRIPT_CLASS(WindowMessageEvent, "WindowMessageEvent")
public:
    WindowMessageEvent(EventTarget* target, const stringT& data, int source, AsyncMessage* reply)
        : ElementEvent(target, "message"), mData(data), mReply(reply), mSource(source) {}
    const stringT& getData() const { return mData; }
    const stringT& getMessage() const { return mData; }
    int getSourceId() const { return mSource; }
    // The sending page's origin ("" from the host).
    const stringT& getOrigin() const { return mOrigin; }
    void setOrigin(const stringT& origin) { mOrigin = origin; }
    // A new proxy of the sending window on every call.
    ObjectPtr<EventTarget> getSource();
    // Copies text into the waiting message, posts its semaphore and sets its answered flag; nothing when the
    // sender has gone or has been answered already (the waiting side reads the reply once the semaphore is
    // posted).
    void setResult(const stringT& text);

private:
    stringT mData;
    WeakPtr<AsyncMessage> mReply;
    int32_t mSource;
    stringT mOrigin;
};

// An uncaught script error: type "error", no target, the report text as its message.
class ErrorEvent : public ElementEvent {
    TW_SCRIPT_CLASS(ErrorEvent, "ErrorEvent")
public:
    explicit ErrorEvent(const stringT& message) : ElementEvent(nullptr, "error"), mMessage(message) {}
    const stringT& getMessage() const { return mMessage; }

    // The script runtime's error-event dispatcher: a new event through the window's "onerror" handler and
    // listeners. A window that is not an event target gets the runtime's plain "onerror" call.
    static void dispatchToWindow(H5Window* window, JSContext* ctx, const stringT& text);

private:
    stringT mMessage;
};

// "resize" and "screenresize"; the base of the input and touch events.
class UIEvent : public ElementEvent {
    TW_SCRIPT_CLASS(UIEvent, "UIEvent")
public:
    UIEvent(EventTarget* target, const char* type, int x = 0, int y = 0) : ElementEvent(target, type, x, y) {}
};

// "input" and "change" of the text elements, with the value text when the event was made.
class InputEvent : public UIEvent {
    TW_SCRIPT_CLASS(InputEvent, "InputEvent")
public:
    // A null value is the empty text.
    InputEvent(EventTarget* target, const char* value, const char* type)
        : UIEvent(target, type), mValue(value ? value : "") {}
    stringT getValue() const { return mValue; }

private:
    stringT mValue;
};

// "onstatechange" of the single-line input: "clicked", "selected" or "hidden" with the selection.
class InputStateEvent : public ElementEvent {
    TW_SCRIPT_CLASS(InputStateEvent, "InputStateEvent")
public:
    InputStateEvent(EventTarget* target, const char* state, int startPosition, int endPosition, const char* type)
        : ElementEvent(target, type), mState(state ? state : ""), mStart(startPosition), mEnd(endPosition) {}
    stringT getState() const { return mState; }
    int getStartPosition() const { return mStart; }
    int getEndPosition() const { return mEnd; }

private:
    stringT mState;
    int32_t mStart;
    int32_t mEnd;
};

// "onstatechange" of the text area: "clicked" or "selected" with the start and end points.
class TextAreaStateEvent : public ElementEvent {
    TW_SCRIPT_CLASS(TextAreaStateEvent, "TextAreaStateEvent")
public:
    TextAreaStateEvent(EventTarget* target, const char* state, int startX, int startY, int endX, int endY,
                       const char* type)
        : ElementEvent(target, type), mState(state ? state : ""), mStartX(startX), mStartY(startY), mEndX(endX),
          mEndY(endY) {}
    stringT getState() const { return mState; }
    int getStartPositionX() const { return mStartX; }
    int getStartPositionY() const { return mStartY; }
    int getEndPositionX() const { return mEndX; }
    int getEndPositionY() const { return mEndY; }

private:
    stringT mState;
    int32_t mStartX;
    int32_t mStartY;
    int32_t mEndX;
    int32_t mEndY;
};

// An event with a data value, a count and an index; the engine itself makes none.
class DataEvent : public ElementEvent {
    TW_SCRIPT_CLASS(DataEvent, "DataEvent")
public:
    DataEvent(EventTarget* target, const char* type, int index = 0) : ElementEvent(target, type), mIndex(index) {}
    void setData(script::ScriptVar data) { mData = std::move(data); }
    void setCount(int count) { mCount = count; }
    int getCount() const { return mCount; }
    int getIndex() const { return mIndex; }
    const script::ScriptVar& data() const { return mData; }
    void gcMark(JSRuntime* rt, JS_MarkFunc* mark) override;

private:
    script::ScriptVar mData;
    int32_t mCount = 0;
    int32_t mIndex;
};

// A loaded template's data; the engine itself makes none.
class TemplateLoadEvent : public ElementEvent {
    TW_SCRIPT_CLASS(TemplateLoadEvent, "TemplateLoadEvent")
public:
    TemplateLoadEvent(EventTarget* target, const char* type, const script::ScriptVar& data)
        : ElementEvent(target, type), mData(data) {}
    script::ScriptVar& getData() { return mData; }
    void gcMark(JSRuntime* rt, JS_MarkFunc* mark) override;

private:
    script::ScriptVar mData;
};

// A message the host sends to the page's "external" object; source is the page's window.
class MessageEvent : public ElementEvent {
    TW_SCRIPT_CLASS(MessageEvent, "MessageEvent")
public:
    MessageEvent(EventTarget* target, const stringT& message, EventTarget* source)
        : ElementEvent(target, "message"), mMessage(message), mSource(source ? source->getObjectID() : 0) {}
    const stringT& getMessage() const { return mMessage; }
    // Null once the source is gone.
    WeakPtr<EventTarget> getSource() const;

private:
    stringT mMessage;
    ObjectID mSource;
};

// One step of a Lottie element ("enterframe", "complete").
class LottieEvent : public ElementEvent {
    TW_SCRIPT_CLASS(LottieEvent, "LottieEvent")
public:
    LottieEvent(EventTarget* target, const char* type, int frame) : ElementEvent(target, type), mFrame(frame) {}
    int getCurrentFrame() const { return mFrame; }

private:
    int32_t mFrame;
};

// A rectangle in view coordinates.
class DomRect : public EventTarget {
    TW_SCRIPT_CLASS(DomRect, "DomRect")
public:
    static ObjectPtr<DomRect> create(const position& rect);

    void setPosition(const position& rect) { mRect = rect; }
    float getX() const { return mRect.x; }
    float getY() const { return mRect.y; }
    float getWidth() const { return mRect.width; }
    float getHeight() const { return mRect.height; }
    float getLeft() const { return mRect.x; }
    float getTop() const { return mRect.y; }
    float getRight() const { return mRect.x + mRect.width; }
    float getBottom() const { return mRect.y + mRect.height; }

private:
    position mRect;
};

} // namespace tovri
