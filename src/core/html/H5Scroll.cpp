/*
 * Holds a box's scroll offsets between 0 and content size minus view size. Wheel, drag and
 * programmatic scrolling all go through moveTo, which clamps, stores and notifies. The size
 * setters only record the change, so layout must run afterwards to pull the offsets back into
 * range.
 */
#include "core/html/H5Scroll.h"

#include <algorithm>
#include <cmath>

namespace tovri {

namespace {

float clampTo(float v, float hi) {
    // NaN is the one value unequal to itself; it becomes 0 rather than spreading into the offsets.
    if (!(v == v))
        return 0.0f;
    return std::max(0.0f, std::min(v, hi));
}

} // namespace

size H5Scroll::scrollRange() const {
    return size{std::max(0.0f, mContentWidth - mViewWidth), std::max(0.0f, mContentHeight - mViewHeight)};
}

bool H5Scroll::moveTo(float x, float y) {
    const size range = scrollRange();
    x = clampTo(x, range.width);
    y = clampTo(y, range.height);
    if (x == mScrollX && y == mScrollY)
        return false;
    // Stored before the handler runs, so a handler that reads the offsets sees the new ones.
    mScrollX = x;
    mScrollY = y;
    mMoved = true;
    if (mHandler)
        mHandler->onScroll(static_cast<int>(x), static_cast<int>(y));
    return true;
}

void H5Scroll::scrollX(float x) {
    moveTo(x, mScrollY);
}

void H5Scroll::scrollY(float y) {
    moveTo(mScrollX, y);
}

void H5Scroll::scrollMaxX(float w) {
    if (w != mContentWidth)
        mMoved = true;
    mContentWidth = w;
}

void H5Scroll::scrollMaxY(float h) {
    if (h != mContentHeight)
        mMoved = true;
    mContentHeight = h;
}

void H5Scroll::viewSize(const size& s) {
    if (s.width != mViewWidth || s.height != mViewHeight)
        mMoved = true;
    mViewWidth = s.width;
    mViewHeight = s.height;
}

void H5Scroll::layout(float) {
    moveTo(mScrollX, mScrollY);
}

bool H5Scroll::wheel(float a, float b) {
    const size range = scrollRange();
    // The first amount scrolls the axis that can scroll, vertical first.
    if (range.height > 0.0f)
        return moveTo(mScrollX - b * mSensitivity, mScrollY - a * mSensitivity);
    // With only horizontal range, an amount of -30 moves the x offset from 0 to 30, if the range
    // allows.
    if (range.width > 0.0f)
        return moveTo(mScrollX - a * mSensitivity, mScrollY - b * mSensitivity);
    return false;
}

void H5Scroll::dragStart(int, int) {}

bool H5Scroll::drag(float, int, int, float dy, float dx, bool) {
    return moveTo(mScrollX - dx * mSensitivity, mScrollY - dy * mSensitivity);
}

bool H5Scroll::getMoveDirtyAndClean() {
    // Reading clears the mark, so a second reader would miss the change.
    const bool moved = mMoved;
    mMoved = false;
    return moved;
}

} // namespace tovri
