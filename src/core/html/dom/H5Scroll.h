#pragma once
// The scroll state of a box whose overflow is scroll: offsets, content and view sizes, drags with velocity
// tracking, the inertial fling, the damped overscroll with its spring-back, wheel and programmatic scrolling,
// and the box's custom scrollbars (eleven styled parts read from the box's own declarations). View thread only.

#include "TwDrawTypes.h"
#include "common/private/stringT.h"
#include "core/helper/ReferrenceObject.h"
#include "core/html/css/H5CssLength.h"
#include "core/html/css/WebColor.h"

#include <cstdint>

namespace tovri {

class H5ElementTag;
class ImageHandler;

// What a scroller tells its box.
class ScrollEvents {
public:
    virtual void onScrollEventsReserved() {}
    virtual void onScroll(int x, int y) = 0;

protected:
    ~ScrollEvents() = default;
};

// The style of one scrollbar part.
struct ScrollComponentStyle {
    WebColor color = WebColor(0, 0, 0, 0xFF);
    H5CssLength width = H5CssLength(10.0f, H5CssLength::kUnitPx);
    H5CssLength height = H5CssLength(10.0f, H5CssLength::kUnitPx);
    float radii[8] = {}; // top-left x, y, top-right x, y, bottom-right x, y, bottom-left x, y
    ObjectPtr<ImageHandler> image;
    size imageSize;
    int32_t repeat = 0;     // 0 stretch, 1 repeat
    int32_t model = 0;      // 0 fill, 1 border
    int32_t slices[4] = {}; // left, top, right, bottom
};

class H5Scroll : public ReferrenceObject {
public:
    enum Axis : int32_t { kAxisVertical = 1, kAxisHorizontal = 2 };
    enum Flag : uint8_t {
        kAttributesRead = 0x01,
        kMoved = 0x02,
        kUserMotion = 0x04,
        kFeedback = 0x08,
        kInertia = 0x10,
        kDamping = 0x20,
        kFling = 0x40,
        kElastic = 0x80,
    };
    // The component styles, in this order.
    enum Component {
        kVerticalBar,
        kHorizontalBar,
        kVerticalIncrement,
        kVerticalDecrement,
        kHorizontalIncrement,
        kHorizontalDecrement,
        kVerticalThumb,
        kHorizontalThumb,
        kVerticalTrack,
        kHorizontalTrack,
        kCorner,
        kComponentCount
    };
    // The spacings, in this order.
    enum Spacing { kVerticalButtonBorder, kVerticalButtonTrack, kHorizontalButtonBorder, kHorizontalButtonTrack };

    explicit H5Scroll(H5ElementTag* owner);
    ~H5Scroll() override;

    void setEventHandler(ScrollEvents* handler) { mHandler = handler; }
    H5ElementTag* getOwner() const { return mOwner; }

    // Reads the element attributes and the scrollbar styles; the offsets go to 0 without a notice.
    void reset();
    // The per-frame step: fling, thumbs, axes, overscroll damping and spring-back, clamping.
    void layout(float dt);
    // After the owner laid its children out: the axes and bars from their new bounds, so that a layout change
    // shows its bars in the same frame.
    void placeBars();
    // A wheel step (clamped); the first amount scrolls the only axis when one alone scrolls.
    bool wheel(float a, float b);
    bool dragStart(float x, float y);
    // A drag step: the pointer moved by (dx, dy) in the box's space since the last one; dt the frame time.
    bool drag(float dt, float x, float y, float dy, float dx, bool end);
    // Moves the offsets by (-dx, -dy) on the axes that scroll, clamped when saturate.
    bool move(float& dy, float& dx, bool saturate);
    void inertialMove(float dt);
    void initDamp();
    void anchorAtScroll();
    void dampScroll();
    // Clamp to the scroll limits; true when the value changed.
    bool saturateScrollx(float& x) const;
    bool saturateScrolly(float& y) const;

    float scrollX() const { return mScrollX; }
    float scrollY() const { return mScrollY; }
    // Programmatic scrolling: clamped, never overscrolling; the box hears of a change.
    void scrollX(float x);
    void scrollY(float y);

    float scrollMaxX() const { return mContentWidth; }
    float scrollMaxY() const { return mContentHeight; }
    void scrollMaxX(float w);
    void scrollMaxY(float h);
    void viewSize(const size& s);
    size viewSize() const { return size{mViewWidth, mViewHeight}; }
    // (content width - view width, content height - view height).
    size scrollRange() const;

    // Moved or a fling runs; clears moved.
    bool getMoveDirtyAndClean();

    // Scrollbars.
    void calculateScrollbarPosition();
    void paint(const matrix& m) const;
    void paintComponent(const ScrollComponentStyle& style, const matrix& m, const position& rect) const;
    void parseImageStyles(ScrollComponentStyle& style, const stringT& base, bool inherit);
    H5CssLength getLengthByStylePropertyName(const char* name, bool inherit, const char* fallback) const;
    WebColor getColorByStylePropertyName(const char* name, bool inherit, const char* fallback) const;

    // State, for the box and for tests.
    int32_t axes() const { return mAxes; }
    uint8_t flags() const { return mFlags; }
    bool hasFlag(uint8_t f) const { return (mFlags & f) != 0; }
    float velocityX() const { return mVelocityX; }
    float velocityY() const { return mVelocityY; }
    float springTimer() const { return mSpringTimer; }
    int32_t overSize() const { return mOverSize; }
    float sensitivity() const { return mSensitivity; }
    float decelerationRate() const { return mDecelerationRate; }
    float anchorX() const { return mAnchorX; }
    float anchorY() const { return mAnchorY; }
    float elasticRangeX() const { return mElasticRangeX; }
    float elasticRangeY() const { return mElasticRangeY; }
    const position& horizontalThumb() const { return mHorizontalThumb; }
    const position& verticalThumb() const { return mVerticalThumb; }
    const ScrollComponentStyle& component(Component c) const { return mStyles[c]; }
    float spacing(Spacing s) const { return mSpacings[s]; }

private:
    struct Limits {
        float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    };
    Limits contentBounds() const;
    position contentRectangle() const;
    bool ownerDrawable() const;
    void notify();
    void startSpringBack();

    void resetScrollbarStyle();
    void resetVerticalSpacing();
    void resetVerticalTrackStyle();
    void resetVerticalThumbStyle();
    void resetVerticalIncButtonStyle();
    void resetVerticalDecButtonStyle();
    void resetHorizontalSpacing();
    void resetHorizontalTrackStyle();
    void resetHorizontalThumbStyle();
    void resetHorizontalIncButtonStyle();
    void resetHorizontalDecButtonStyle();
    void resetButtonStyle(ScrollComponentStyle& style, const char* base, const char* imageBase);
    float radiusOf(const char* name, const char* fallback) const;

    void paintVerticalScrollbar(const matrix& m) const;
    void paintVerticalTrack(const matrix& m) const;
    void paintVerticalDecButton(const matrix& m) const;
    void paintVerticalIncButton(const matrix& m) const;
    void paintHorizontalScrollbar(const matrix& m) const;
    void paintHorizontalTrack(const matrix& m) const;
    void paintHorizontalDecButton(const matrix& m) const;
    void paintHorizontalIncButton(const matrix& m) const;
    void paintCorner(const matrix& m) const;

    H5ElementTag* mOwner;
    ScrollEvents* mHandler = nullptr;
    int32_t mAxes = 0;
    uint8_t mFlags = kInertia | kElastic;
    position mHorizontalThumb;
    position mVerticalThumb;
    float mScrollX = 0.0f;
    float mScrollY = 0.0f;
    // The offset the handler last heard of: "scroll" fires only when the offset moved from it.
    float mNotifiedX = 0.0f;
    float mNotifiedY = 0.0f;
    float mContentWidth = 0.0f;
    float mContentHeight = 0.0f;
    float mViewWidth = 0.0f;
    float mViewHeight = 0.0f;
    float mAnchorX = 0.0f;
    float mAnchorY = 0.0f;
    float mLastX = 0.0f;
    float mLastY = 0.0f;
    float mRawX = 0.0f;
    float mRawY = 0.0f;
    float mElasticRangeX = 0.0f;
    float mElasticRangeY = 0.0f;
    float mSpacings[4] = {};
    float mSpringTimer = 0.0f;
    int32_t mOverSize = 0;
    float mVelocityX = 0.0f;
    float mVelocityY = 0.0f;
    float mDecelerationRate = 0.135f;
    float mLastPointerY = 0.0f;
    bool mPointerMoved = false;
    float mSensitivity = 1.0f;
    ScrollComponentStyle mStyles[kComponentCount];
};

} // namespace tovri
