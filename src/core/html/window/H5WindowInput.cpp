// The window's input dispatch: mouse records with the click rule, touch points grouped by target into touch
// events, keys to the focused box. Everything goes through the document, which routes by hit testing.
#include "common/private/BxUtil.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/events/TouchEvent.h"
#include "core/html/window/H5Window.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tovri {

namespace {

constexpr int kMaxTouchPoints = 10;
constexpr int kKeyTab = 9;

// a - b held to the int range.
int delta(int a, int b) {
    const int64_t d = int64_t(a) - int64_t(b);
    return int(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
}

// The document's key of a host pointer id.
int pointerKey(int32_t id) {
    return int32_t(uint32_t(id) + 1u);
}

bool isReleased(int32_t phase) {
    return phase == ETouchPhase_End || phase == ETouchPhase_Cancel;
}

} // namespace

int H5Window::hitTest(int x, int y) {
    return mDocument ? int(mDocument->hitTest(x, y)) : 0;
}

// ---- mouse ----

bool H5Window::onMouseEvent(int x, int y, int wheel, MouseButton button, bool pressed) {
    MouseEventRecord record = mCurMouse;
    const int32_t held = mCurMouse.buttons;
    if (pressed)
        record.buttons = held | int32_t(button);
    else if (held & int32_t(button))
        record.buttons = held ^ int32_t(button);
    record.x = float(x);
    record.y = float(y);
    record.wheel = float(wheel);
    return onMouseEvents(record);
}

bool H5Window::onMouseEvents(const MouseEventRecord& record) {
    if (!mDocument)
        return false;
    // Script handlers may clear the page or destroy the window: the document stays alive for the call, and a
    // destroyed window ends it at once.
    ObjectPtr<H5Document> doc = mDocument;
    WeakPtr<H5Window> self(this);
    mCurMouse = record;
    bool result = processMouseMove();
    if (!self.isValid())
        return result;
    result = processMouseDrag() || result;
    if (!self.isValid())
        return result;
    result = processMouseScroll() || result;
    if (!self.isValid())
        return result;
    result = processMouseButton() || result;
    if (!self.isValid())
        return result;
    mLastMouse = mCurMouse;
    return result;
}

bool H5Window::processMouseMove() {
    ObjectPtr<H5Document> doc = mDocument;
    if (!doc)
        return false;
    const int x = bxutil::truncToInt(mCurMouse.x), y = bxutil::truncToInt(mCurMouse.y);
    if (x >= 0 && int64_t(x) < int64_t(mWidth) && y >= 0 && int64_t(y) < int64_t(mHeight)) {
        const int lx = bxutil::truncToInt(mLastMouse.x), ly = bxutil::truncToInt(mLastMouse.y);
        const MouseEventRecord cur = mCurMouse, last = mLastMouse;
        bool result = doc->onMouseOver(x, y, delta(x, lx), delta(y, ly));
        if (!(cur.x == last.x && cur.y == last.y))
            result = doc->onMouseMove(x, y) || result;
        return result;
    }
    return doc->onMouseOut(x, y);
}

bool H5Window::processMouseDrag() {
    ObjectPtr<H5Document> doc = mDocument;
    if (!doc)
        return false;
    const bool wasHeld = (mLastMouse.buttons & MouseButton_Left) != 0;
    const bool held = (mCurMouse.buttons & MouseButton_Left) != 0;
    if (wasHeld) {
        const bool released = !held;
        if (!released && mCurMouse.x == mLastMouse.x && mCurMouse.y == mLastMouse.y)
            return false;
        const int x = bxutil::truncToInt(mCurMouse.x), y = bxutil::truncToInt(mCurMouse.y);
        const int lx = bxutil::truncToInt(mLastMouse.x), ly = bxutil::truncToInt(mLastMouse.y);
        return doc->onDrag(x, y, delta(x, lx), delta(y, ly), mDragShakeValue, released, nullptr);
    }
    if (held) {
        mPressMouse = mCurMouse;
        mMovedSincePress = false;
    }
    return false;
}

bool H5Window::processMouseScroll() {
    ObjectPtr<H5Document> doc = mDocument;
    if (!doc || (mCurMouse.wheel == 0.0f && mCurMouse.wheel2 == 0.0f))
        return false;
    return doc->onMouseScroll(bxutil::truncToInt(mCurMouse.wheel), bxutil::truncToInt(mCurMouse.wheel2));
}

bool H5Window::processMouseButton() {
    ObjectPtr<H5Document> doc = mDocument;
    if (!doc)
        return false;
    const int x = bxutil::truncToInt(mCurMouse.x), y = bxutil::truncToInt(mCurMouse.y);
    WeakPtr<H5Window> self(this);
    bool result = false;
    // The middle and right buttons give "mousedown" and "mouseup" only (the pages' button values 1 and 2).
    const struct {
        MouseButton bit;
        int button;
    } kOthers[] = {{MouseButton_Middle, 1}, {MouseButton_Right, 2}};
    for (const auto& other : kOthers) {
        const bool was = (mLastMouse.buttons & other.bit) != 0;
        const bool now = (mCurMouse.buttons & other.bit) != 0;
        if (was == now)
            continue;
        if (now) {
            result = doc->onMouseDown(x, y, other.button) || result;
        } else {
            doc->onMouseUp(x, y, other.button, false);
            result = result || doc->getOverElement().isValid();
        }
        if (!self.isValid())
            return result;
    }
    // The left button (0) clicks, focuses and drags.
    const bool wasHeld = (mLastMouse.buttons & MouseButton_Left) != 0;
    const bool held = (mCurMouse.buttons & MouseButton_Left) != 0;
    if (!wasHeld) {
        if (!held)
            return result;
        result = doc->onMouseDown(x, y, 0) || result;
        if (!self.isValid())
            return result;
        return doc->onLbuttonDown(x, y) || result;
    }
    if (held)
        return result;
    const bool click = std::fabs(mCurMouse.x - mPressMouse.x) <= mClickDistance &&
                       std::fabs(mCurMouse.y - mPressMouse.y) <= mClickDistance && !mMovedSincePress;
    if (click)
        return doc->onMouseUp(x, y, 0, true) || result;
    doc->processCapturedElement();
    return doc->onMouseUp(x, y, 0, false) || result;
}

// ---- touch ----

namespace {

// The touch event of one group: "touches" holds the call's points in the host's order, "targetTouches" the
// group's; points that end or cancel are in neither.
ObjectPtr<TouchEvent> makeTouchEvent(const char* type, H5Element* target, const std::vector<TouchData>& points,
                                     const std::vector<ObjectPtr<H5Element>>& pointTargets,
                                     const std::vector<int>& order, size_t first, size_t last) {
    ObjectPtr<TouchEvent> event(new TouchEvent(target, type));
    for (size_t i = 0; i < points.size(); ++i) {
        const TouchData& p = points[i];
        if (!isReleased(p.phase))
            event->touches.push_back(ObjectPtr<Touch>(new Touch(p.x, p.y, p.id, pointTargets[i].get())));
    }
    for (size_t k = first; k <= last; ++k) {
        const TouchData& p = points[size_t(order[k])];
        if (!isReleased(p.phase))
            event->targetTouches.push_back(ObjectPtr<Touch>(new Touch(p.x, p.y, p.id, target)));
    }
    return event;
}

} // namespace

bool H5Window::onTouchEvents(int count, const TouchData* points) {
    if (!mDocument)
        return false;
    ObjectPtr<H5Document> doc = mDocument;
    WeakPtr<H5Window> self(this);
    bool result = false;
    const uint8_t parity = mTouchParity ? 1 : 0;
    if (count >= 1 && points) {
        const int n = std::min(count, kMaxTouchPoints);
        const std::vector<TouchData> copy(points, points + n);
        // Targets: the element of the pointer's record (none once it is gone), else the element at the point.
        std::vector<ObjectPtr<H5Element>> targets(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const TouchData& p = copy[size_t(i)];
            if (TouchPointerCtx* record = doc->getTouchPointer(pointerKey(p.id)))
                targets[size_t(i)] = record->target.lock();
            else
                targets[size_t(i)] = doc->findFirstMouseResponser(bxutil::truncToInt(p.x), bxutil::truncToInt(p.y));
        }
        // Points of one target stand together; within a target they keep the host's order.
        std::vector<int> order(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            order[size_t(i)] = i;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return targets[size_t(a)].get() < targets[size_t(b)].get();
        });
        if (n == 1)
            mCurSingleTouch = copy[0];
        for (size_t first = 0; first < order.size();) {
            size_t last = first;
            H5Element* target = targets[size_t(order[first])].get();
            while (last + 1 < order.size() && targets[size_t(order[last + 1])].get() == target)
                ++last;
            if (target) {
                ObjectPtr<H5Element> hold(target);
                dispatchTouchGroup(n, copy.data(), order, first, last, targets, result);
                if (!self.isValid())
                    return result;
            }
            if (n == 1) {
                processTouchMove(target);
                if (!self.isValid())
                    return result;
                mLastSingleTouch = mCurSingleTouch;
            }
            first = last + 1;
        }
    }
    // Pointers the host no longer reports are dropped.
    doc->processMissTouch(parity);
    mTouchParity = !mTouchParity;
    return result;
}

void H5Window::dispatchTouchGroup(int n, const TouchData* points, const std::vector<int>& order, size_t first,
                                  size_t last, const std::vector<ObjectPtr<H5Element>>& targets, bool& result) {
    ObjectPtr<H5Document> doc = mDocument;
    if (!doc)
        return;
    H5Element* target = targets[size_t(order[first])].get();
    const uint8_t parity = mTouchParity ? 1 : 0;
    bool start = false, move = false, end = false, cancel = false;
    // The record handed to the end handler: the group's first ending pointer's, removed after the handler.
    int endKey = 0;
    bool haveEnd = false;
    for (size_t k = first; k <= last; ++k) {
        const TouchData& p = points[size_t(order[k])];
        const int key = pointerKey(p.id);
        if (TouchPointerCtx* record = doc->getTouchPointer(key)) {
            record->parity = parity;
            switch (p.phase) {
            case ETouchPhase_Cancel:
                cancel = true;
                doc->removeTouchPointer(key);
                break;
            case ETouchPhase_End:
                end = true;
                if (!haveEnd) {
                    haveEnd = true;
                    endKey = key;
                } else {
                    doc->removeTouchPointer(key);
                }
                break;
            case ETouchPhase_Move:
                record->x = p.x;
                record->y = p.y;
                record->moved = 1;
                move = true;
                break;
            default:
                break;
            }
        } else if (p.phase == ETouchPhase_Start) {
            TouchPointerCtx record;
            record.key = key;
            record.target = target;
            record.x = p.x;
            record.y = p.y;
            record.parity = parity;
            doc->setTouchPointer(key, record);
            start = true;
        }
    }
    const std::vector<TouchData> all(points, points + n);
    WeakPtr<H5Window> self(this);
    if (start) {
        result = true;
        target->onTouchStart(makeTouchEvent("touchstart", target, all, targets, order, first, last));
        if (!self.isValid())
            return;
    }
    if (move) {
        result = true;
        target->onTouchMove(makeTouchEvent("touchmove", target, all, targets, order, first, last));
        if (!self.isValid())
            return;
    }
    if (end) {
        result = true;
        TouchPointerCtx record;
        if (TouchPointerCtx* live = doc->getTouchPointer(endKey))
            record = *live;
        target->onTouchEnd(record, makeTouchEvent("touchend", target, all, targets, order, first, last), n == 1);
        if (!self.isValid())
            return;
        doc->removeTouchPointer(endKey);
    }
    if (cancel) {
        result = true;
        target->onTouchCancel(makeTouchEvent("touchcancel", target, all, targets, order, first, last));
    }
}

bool H5Window::processTouchMove(H5Element* target) {
    ObjectPtr<H5Document> doc = mDocument;
    if (!doc)
        return false;
    const TouchData& cur = mCurSingleTouch;
    const TouchData& prev = mLastSingleTouch;
    if (prev.phase != ETouchPhase_Move)
        return false;
    const bool released = isReleased(cur.phase);
    if (!released && cur.x == prev.x && cur.y == prev.y)
        return false;
    const int x = bxutil::truncToInt(cur.x), y = bxutil::truncToInt(cur.y);
    // The vertical delta goes with the horizontal one, so that a vertical swipe drags (and scrolls) as the mouse
    // path does.
    return doc->onDrag(x, y, delta(x, bxutil::truncToInt(prev.x)), delta(y, bxutil::truncToInt(prev.y)), mDragShakeValue, released,
                       target);
}

// ---- keys ----

bool H5Window::onKeyEvent(int keyCode, uint8_t modifiers, bool pressed) {
    if (!mDocument)
        return false;
    ObjectPtr<H5Document> doc = mDocument;
    ObjectPtr<H5Element> focused = doc->getFocusedElement().lock();
    const bool tab = pressed && keyCode == kKeyTab;
    const bool shift = (modifiers & KeyboardEvent::kShiftMask) != 0;
    // With nothing focused the body takes the key; the host hears "handled" only from a focused box.
    ObjectPtr<H5Element> target = focused ? focused : doc->getBody();
    if (!target || !(target->getType() & H5Element::kTypeBox))
        return tab && doc->moveFocus(shift);
    const bool handled = focused.get() != nullptr;
    ObjectPtr<KeyboardEvent> event(new KeyboardEvent(target.get(), pressed ? "keydown" : "keyup", keyCode, modifiers));
    event->setRepeat(pressed && mKeyDown == keyCode);
    mKeyDown = pressed ? keyCode : -1;
    mKeyModifiers = modifiers;
    WeakPtr<H5Window> self(this);
    // One event from the target through its ancestors, the document and the window ("keypress" handlers run
    // beside "keydown" at each level); then the box's own action unless a handler prevented it.
    static const stringT kPress("onkeypress");
    target->dispatchPath(event.get(), pressed ? &kPress : nullptr);
    if (!self.isValid())
        return handled;
    if (!event->isDefaultPrevented())
        static_cast<H5ElementTag*>(target.get())->onKey(*event);
    if (!self.isValid())
        return handled;
    // Tab and Shift+Tab move between the fields unless the page kept the key.
    if (tab && self.isValid() && !event->isDefaultPrevented() && doc->moveFocus(shift))
        return true;
    return handled;
}

} // namespace tovri
