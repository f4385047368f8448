#pragma once
// The scroll state of a box whose overflow is scroll: offsets, content and view sizes, wheel and drag scrolling,
// and the notification of every offset change. View thread only.

#include "core/helper/ReferrenceObject.h"
#include "TwDrawTypes.h"

namespace tovri {

class H5ElementTag;

// What a scroller tells its box.
class ScrollEvents {
public:
    virtual void onScrollEventsReserved() {}
    virtual void onScroll(int x, int y) = 0;

protected:
    ~ScrollEvents() = default;
};

class H5Scroll : public ReferrenceObject {
public:
    explicit H5Scroll(H5ElementTag* owner) : mOwner(owner) {}

    void setEventHandler(ScrollEvents* handler) { mHandler = handler; }
    H5ElementTag* getOwner() const { return mOwner; }

    float scrollX() const { return mScrollX; }
    float scrollY() const { return mScrollY; }
    // Programmatic scrolling, held to the scroll range.
    void scrollX(float x);
    void scrollY(float y);

    float scrollMaxX() const { return mContentWidth; }
    float scrollMaxY() const { return mContentHeight; }
    void scrollMaxX(float w);
    void scrollMaxY(float h);
    void viewSize(const size& s);
    const size viewSize() const { return size{mViewWidth, mViewHeight}; }
    // Content size minus view size per axis, never below 0.
    size scrollRange() const;

    // Keeps the offsets inside the range after a size change.
    void layout(float dt);
    // A wheel step: a scrolls the axis the box scrolls in (vertical first); true when an offset moved.
    bool wheel(float a, float b);
    void dragStart(int x, int y);
    // A drag step: the pointer moved by (dx, dy) in the box's space; true when an offset moved.
    bool drag(float dt, int x, int y, float dy, float dx, bool end);

    // Whether an offset or size changed since the last call.
    bool getMoveDirtyAndClean();

private:
    bool moveTo(float x, float y);

    H5ElementTag* mOwner;
    ScrollEvents* mHandler = nullptr;
    float mScrollX = 0.0f;
    float mScrollY = 0.0f;
    float mContentWidth = 0.0f;
    float mContentHeight = 0.0f;
    float mViewWidth = 0.0f;
    float mViewHeight = 0.0f;
    float mSensitivity = 1.0f;
    bool mMoved = false;
};

} // namespace tovri
