#pragma once
// Touch input records: the document's per-pointer record and the touch event with its touch points.

#include <cstdint>
#include <vector>

#include "core/html/events/ElementEvent.h"

namespace tovri {

class H5Element;

// One active pointer, keyed in the document by the host's id plus 1.
struct TouchPointerCtx {
    int32_t key = 0;
    WeakPtr<H5Element> target;
    uint8_t moved = 0; // the pointer moved after it went down
    float x = 0.0f;
    float y = 0.0f;
    uint8_t parity = 0; // the window's round marker when the host last reported the pointer
};

// One touch point as scripts see it.
class Touch : public script::ScriptBinding {
    TW_SCRIPT_CLASS(Touch, "Touch")
public:
    Touch(float x, float y, int32_t id, EventTarget* target)
        : mClientX(x), mClientY(y), mIdentifier(id), mTarget(target ? target->getObjectID() : 0) {}
    float getClientX() const { return mClientX; }
    float getClientY() const { return mClientY; }
    // The host's pointer id, as a single-precision number (exact up to 2^24).
    float getIdentifier() const { return float(mIdentifier); }
    WeakPtr<EventTarget> getTarget() const { return WeakPtr<EventTarget>::fromID(mTarget); }
    // A wrapper that only its own record keeps is marked through here, so the collector frees the pair.
    void gcMark(JSRuntime* rt, JS_MarkFunc* mark) override;

private:
    float mClientX;
    float mClientY;
    int32_t mIdentifier;
    ObjectID mTarget;
};

class TouchEvent : public UIEvent {
    TW_SCRIPT_CLASS(TouchEvent, "TouchEvent")
public:
    TouchEvent(EventTarget* target, const char* type, int x = 0, int y = 0) : UIEvent(target, type, x, y) {}
    // Copies of the lists; scripts get a new array on every read.
    std::vector<ObjectPtr<Touch>> getTouches() const { return touches; }
    std::vector<ObjectPtr<Touch>> getTargetTouches() const { return targetTouches; }
    std::vector<ObjectPtr<Touch>> touches;
    std::vector<ObjectPtr<Touch>> targetTouches;
};

} // namespace tovri
