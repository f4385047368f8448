// The scroller: offsets and limits, drags with velocity tracking, fling, elastic overscroll and spring-back,
// wheel and programmatic scrolling; and the custom scrollbars it reads from its box and paints.
#include "core/html/dom/H5Scroll.h"

#include "common/private/BxUtil.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/CssBorderImage.h"
#include "core/html/style/H5BackGround.h"
#include "core/html/style/H5StyleSheet.h"
#include "core/html/style/ImageHandler.h"
#include "core/html/window/H5Window.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tovri {

namespace {

// How long a spring-back lasts. startSpringBack() loads mSpringTimer with it, and layout() divides
// the time left by it to find how far along the return is.
constexpr float kSpringSeconds = 0.1f;

using bxutil::truncToInt;

// A finite value, or 0.
float finiteOr0(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// A length's number; a keyword counts 0.
float numberOf(const H5CssLength& l) {
    return l.isKeyword() ? 0.0f : l.value();
}

// Attribute texts: a boolean is true when its first character is 't', 'T' or '1'; numbers that do not parse, or
// are not finite, keep the default.
bool attrBool(const char* text, bool fallback) {
    if (!text)
        return fallback;
    // An empty text is not null, so it reads as false and not as the fallback.
    return text[0] == 't' || text[0] == 'T' || text[0] == '1';
}

float attrFloat(const char* text, float fallback) {
    if (!text)
        return fallback;
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    // No digits leave end at text and give the fallback, as do "inf" and "nan", which strtof
    // accepts. Text after the number is ignored: "12px" reads 12.
    return end != text && std::isfinite(v) ? v : fallback;
}

int32_t attrInt(const char* text, int32_t fallback) {
    if (!text)
        return fallback;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text)
        return fallback;
    return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// over_size × (1 − (1 − t)^4), t = |raw| / range capped at 1, with the sign of raw.
float damped(float raw, float range, int32_t overSize) {
    // The pull is flattened so that the shown offset nears overSize and never passes it. With raw
    // 100, range 1000 and overSize 80, t is 0.1 and the offset 80 × (1 − 0.9^4), about 27.5. With
    // no range, any pull but 0 counts as a full one.
    float t = range > 0.0f ? std::fabs(raw) / range : (raw != 0.0f ? 1.0f : 0.0f);
    if (!(t < 1.0f))
        t = 1.0f;
    const float u = 1.0f - t;
    const float offset = float(overSize) * (1.0f - u * u * u * u);
    return raw < 0.0f ? -offset : offset;
}

// Splits at spaces; double quotes group.
std::vector<stringT> splitSpaces(const char* text) {
    std::vector<stringT> parts;
    stringT cur;
    // any tells a part that has begun from none, so a run of spaces adds no parts while a quoted
    // empty text adds an empty one. The quotes are dropped: 10px "a b" gives 10px and a b.
    bool quoted = false, any = false;
    for (const char* p = text; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            any = true;
            continue;
        }
        if (*p == ' ' && !quoted) {
            if (any)
                parts.push_back(cur);
            cur = stringT();
            any = false;
            continue;
        }
        cur.append(p, 1);
        any = true;
    }
    if (any)
        parts.push_back(cur);
    return parts;
}

BorderRadiuses radiiOf(const float r[8]) {
    BorderRadiuses out;
    out.topLeft = point{r[0], r[1]};
    out.topRight = point{r[2], r[3]};
    out.bottomRight = point{r[4], r[5]};
    out.bottomLeft = point{r[6], r[7]};
    return out;
}

} // namespace

H5Scroll::H5Scroll(H5ElementTag* owner) : mOwner(owner) {}

H5Scroll::~H5Scroll() = default;

// ---- limits ----

H5Scroll::Limits H5Scroll::contentBounds() const {
    Limits out;
    const float* b = mOwner ? mOwner->getLayoutBounding() : nullptr;
    // Bounds still at the FLT_MAX extremes, or a missing owner or bounding, leave the Limits as
    // constructed. The four floats are least x, least y, greatest x and greatest y.
    if (b && b[0] < FLT_MAX && b[1] < FLT_MAX && b[2] > -FLT_MAX && b[3] > -FLT_MAX) {
        out.minX = b[0];
        out.minY = b[1];
        out.maxX = b[2];
        out.maxY = b[3];
    }
    return out;
}

position H5Scroll::contentRectangle() const {
    const edges p = mOwner->getPaddings();
    const edges b = mOwner->getBorders();
    return position{p.left + b.left, p.top + b.top, mOwner->width() - p.left - p.right - b.left - b.right,
                    mOwner->height() - p.top - p.bottom - b.top - b.bottom};
}

bool H5Scroll::ownerDrawable() const {
    if (!mOwner || mOwner->hasFlag(H5Element::kFlagHidden) || mOwner->getDisplay() == display_none ||
        mOwner->getVisibility(false) != visibility_visible || !mOwner->getLayout())
        return false;
    const position& r = mOwner->getLayoutRectangle();
    return !(r.width == 0.0f && r.height == 0.0f && mOwner->getOverflow() == overflow_hidden);
}

namespace {

// v held to [lower, upper]; true when it was moved.
bool saturate(float& v, float lower, float upper) {
    if (v < lower) {
        v = lower;
        return true;
    }
    if (v > upper) {
        v = upper;
        return true;
    }
    return false;
}

} // namespace

namespace {

// The range of one axis: from the padding box's start (or further back, where content lies before it, as in a
// reversed direction) to the content's end; content that starts inside the padding box (a first child's margin)
// does not move the start.
bool saturateAxis(float& v, float minContent, float startEdges, float maxContent, float view, float endEdges) {
    // Taking upper no less than lower keeps the range from turning over when the content is short.
    // With edges of 10, content from 10 to 510 and a view of 200 the range is 0 to 320; content
    // ending at 60 would give -130, so upper becomes 0.
    const float lower = std::min(minContent - startEdges, 0.0f);
    const float upper = std::max((maxContent - view) + endEdges, lower);
    return saturate(v, lower, upper);
}

} // namespace

// Moves x in place and answers whether it had to. Callers that only want the answer, or the
// nearest allowed offset, pass a copy of mScrollX.
bool H5Scroll::saturateScrollx(float& x) const {
    const Limits l = contentBounds();
    const edges p = mOwner->getPaddings();
    const edges b = mOwner->getBorders();
    return saturateAxis(x, l.minX, p.left + b.left, l.maxX, mViewWidth, p.right + b.right);
}

bool H5Scroll::saturateScrolly(float& y) const {
    const Limits l = contentBounds();
    const edges p = mOwner->getPaddings();
    const edges b = mOwner->getBorders();
    return saturateAxis(y, l.minY, p.top + b.top, l.maxY, mViewHeight, p.bottom + b.bottom);
}

void H5Scroll::notify() {
    if (!mHandler || (mScrollX == mNotifiedX && mScrollY == mNotifiedY))
        return;
    // Recorded before the call, so a handler that brings notify() here again with the offsets
    // unchanged is not called a second time.
    mNotifiedX = mScrollX;
    mNotifiedY = mScrollY;
    mHandler->onScroll(truncToInt(mScrollX), truncToInt(mScrollY));
}

// ---- programmatic scrolling and sizes ----

namespace {

// A scroll position held to the content's range: [min(low, 0), 0] where the axis runs reversed, else
// [0, max(high + endEdges - view, 0)] (the end padding and border stay in reach).
float clampScroll(float v, bool reversed, float low, float high, float view, float endEdges) {
    // A reversed axis rests at 0 and scrolls to negative offsets. Both bounds are tied to 0
    // because std::clamp needs the lower one not above the upper. With high 500, endEdges 10 and a
    // view of 200, a forward axis runs from 0 to 310.
    if (reversed)
        return std::clamp(v, std::min(low, 0.0f), 0.0f);
    return std::clamp(v, 0.0f, std::max(high + endEdges - view, 0.0f));
}

} // namespace

void H5Scroll::scrollY(float y) {
    // y == y is false for a NaN only. An infinite y goes on and is clamped to an end of the range.
    if (!(y == y) || y == mScrollY)
        return;
    const Limits l = contentBounds();
    const float end = mOwner->getPaddings().bottom + mOwner->getBorders().bottom;
    y = clampScroll(y, mOwner->getFlexDirection() == flex_direction_column_reverse, l.minY, l.maxY, mViewHeight, end);
    if (y == mScrollY)
        return;
    mScrollY = y;
    notify();
    mFlags |= kMoved;
}

void H5Scroll::scrollX(float x) {
    if (!(x == x) || x == mScrollX)
        return;
    const Limits l = contentBounds();
    const float end = mOwner->getPaddings().right + mOwner->getBorders().right;
    x = clampScroll(x, mOwner->getFlexDirection() == flex_direction_row_reverse, l.minX, l.maxX, mViewWidth, end);
    if (x == mScrollX)
        return;
    mScrollX = x;
    notify();
    mFlags |= kMoved;
}

void H5Scroll::scrollMaxX(float w) {
    // A size that is no number would differ every frame and keep the box repainting.
    w = finiteOr0(w);
    if (w == mContentWidth)
        return;
    mContentWidth = w;
    mFlags |= kMoved;
    mOwner->needUpdate(true);
}

void H5Scroll::scrollMaxY(float h) {
    h = finiteOr0(h);
    if (h == mContentHeight)
        return;
    mContentHeight = h;
    mFlags |= kMoved;
    mOwner->needUpdate(true);
}

void H5Scroll::viewSize(const size& s) {
    constexpr float kTolerance = 1.1920929e-07f;
    const float w = finiteOr0(s.width), h = finiteOr0(s.height);
    if (std::fabs(w - mViewWidth) < kTolerance && std::fabs(h - mViewHeight) < kTolerance)
        return;
    mViewWidth = w;
    mViewHeight = h;
    mFlags |= kMoved;
    mOwner->needUpdate(true);
}

size H5Scroll::scrollRange() const {
    // Negative on an axis where the content is smaller than the view: content 300 in a view of 400
    // gives -100.
    return size{mContentWidth - mViewWidth, mContentHeight - mViewHeight};
}

bool H5Scroll::getMoveDirtyAndClean() {
    // A running fling answers true at every call, since only kMoved is cleared here; otherwise a
    // move is reported once.
    const bool result = (mFlags & (kMoved | kFling)) != 0;
    mFlags &= uint8_t(~kMoved);
    return result;
}

// ---- reset ----

void H5Scroll::reset() {
    mOverSize = attrInt(mOwner->getAttr("over_size", "80"), 80);
    // Inputs and text areas scroll without feedback unless the page asks for it.
    const bool field = (mOwner->getType() & (H5Element::kTypeInput | H5Element::kTypeTextArea)) != 0;
    if (attrBool(mOwner->getAttr("feedback", field ? "false" : "true"), !field))
        mFlags |= kFeedback;
    else
        mFlags &= uint8_t(~kFeedback);
    const char* movement = mOwner->getAttr("movement-type", "elastic");
    if (movement && std::strcmp(movement, "clamped") == 0)
        mFlags &= uint8_t(~kElastic);
    if (attrBool(mOwner->getAttr("inertia", "true"), true))
        mFlags |= kInertia;
    else
        mFlags &= uint8_t(~kInertia);
    mDecelerationRate = attrFloat(mOwner->getAttr("deceleration-rate", "0.135"), 0.135f);
    mSensitivity = attrFloat(mOwner->getAttr("scroll-sensitivity", "1"), 1.0f);

    resetScrollbarStyle();
    resetVerticalSpacing();
    resetVerticalTrackStyle();
    resetVerticalThumbStyle();
    resetVerticalIncButtonStyle();
    resetVerticalDecButtonStyle();
    resetHorizontalSpacing();
    resetHorizontalTrackStyle();
    resetHorizontalThumbStyle();
    resetHorizontalIncButtonStyle();
    resetHorizontalDecButtonStyle();

    mFlags |= kAttributesRead;
    mScrollX = 0.0f;
    mScrollY = 0.0f;
}

// ---- motion ----

bool H5Scroll::move(float& dy, float& dx, bool saturate) {
    // An amount that is no number would leave the offsets so.
    dy = finiteOr0(dy);
    dx = finiteOr0(dx);
    // The result tells that there was an amount to apply. It is true even when saturation then
    // puts the offset back where it was, as at an end.
    if (dy == 0.0f && dx == 0.0f)
        return false;
    // Amounts are subtracted because the content follows the pointer: at offset 100, an amount of
    // 30 leaves 70.
    if (mAxes & kAxisHorizontal)
        mScrollX -= dx;
    if (mAxes & kAxisVertical)
        mScrollY -= dy;
    // An elastic drag passes false here: its offset may leave the range, and with feedback on
    // layout() then turns the excess into damped overscroll.
    if (saturate) {
        if (mAxes & kAxisHorizontal)
            saturateScrollx(mScrollX);
        if (mAxes & kAxisVertical)
            saturateScrolly(mScrollY);
        if (mViewWidth > mContentWidth)
            mScrollX = 0.0f;
        if (mViewHeight > mContentHeight)
            mScrollY = 0.0f;
        calculateScrollbarPosition();
    }
    mFlags |= kMoved;
    notify();
    return true;
}

bool H5Scroll::wheel(float a, float b) {
    a = finiteOr0(a);
    b = finiteOr0(b);
    if ((a == 0.0f && b == 0.0f) || mAxes == 0)
        return false;
    // The wheel ends a fling, and with kUserMotion gone layout() holds the offset to its range and
    // starts no overscroll.
    mFlags &= uint8_t(~(kUserMotion | kFling));
    float A = a * mSensitivity, B = b * mSensitivity, zero = 0.0f;
    // With one axis the first amount drives it, whichever it is, so a box that only scrolls
    // sideways answers to a as well; b counts only when both axes scroll, and then moves the
    // horizontal one.
    if (mAxes == kAxisVertical)
        return move(A, zero, true);
    if (mAxes == kAxisHorizontal)
        return move(zero, A, true);
    return move(A, B, true);
}

bool H5Scroll::dragStart(float, float y) {
    mOwner->needUpdate(true);
    // Clearing the velocities also ends a fling under way: the next inertialMove() that steps
    // finds both below 1 and clears kFling.
    mVelocityX = 0.0f;
    mVelocityY = 0.0f;
    mLastPointerY = y;
    mPointerMoved = false;
    return false;
}

void H5Scroll::startSpringBack() {
    mSpringTimer = kSpringSeconds;
    // During the spring-back mRawX and mRawY hold the shown distance from the anchor, not the
    // undamped pull that dampScroll() gathers in them. layout() shrinks this distance to 0.
    mRawX = mScrollX - mAnchorX;
    mRawY = mScrollY - mAnchorY;
}

bool H5Scroll::drag(float dt, float, float y, float dy, float dx, bool end) {
    mOwner->needUpdate(true);
    // The pointer takes over: a fling or a spring-back under way stops here, even when the frame
    // time below is refused.
    mFlags &= uint8_t(~kFling);
    mFlags |= kUserMotion;
    mSpringTimer = 0.0f;
    // A frame time that is no positive number steps nothing (a zero one is a frame not yet timed).
    if (!(dt > 0.0f) || !std::isfinite(dt))
        return false;
    dy = finiteOr0(dy);
    dx = finiteOr0(dx);
    // Past 0.1 s the smoothing would overshoot the pointer's own velocity (and diverge past 0.2 s).
    const float k = std::min(dt * 10.0f, 1.0f);
    // The velocity moves a part k of the way to the pointer's latest one, which evens out jerky
    // samples. With dt 0.02 and dx 10 the pointer runs at 500, k is 0.2, and a velocity of 0
    // becomes 100.
    mVelocityX += (dx / dt - mVelocityX) * k;
    mVelocityY += (dy / dt - mVelocityY) * k;
    float mdy = dy * mSensitivity, mdx = dx * mSensitivity;
    const bool result = move(mdy, mdx, !(mFlags & kElastic));
    // Letting go while feedback and damping are on springs back instead of flinging. Otherwise a
    // fling starts, if inertia is on and the pointer was still moving at the last sample.
    if (end) {
        if ((mFlags & kFeedback) && (mFlags & kDamping))
            startSpringBack();
        else if ((mFlags & kInertia) && mPointerMoved)
            mFlags |= kFling;
    } else {
        if (mFlags & kDamping)
            anchorAtScroll();
        // Judged afresh at each sample, so a pointer that comes to rest before it is let go starts
        // no fling.
        mPointerMoved = std::fabs(y - mLastPointerY) > 2.0f;
        mLastPointerY = y;
    }
    return result;
}

void H5Scroll::inertialMove(float dt) {
    if (!(dt > 0.0f))
        return;
    // The power makes the decay depend on time and not on the number of frames. At the default
    // 0.135 a velocity of 1000 falls to 135 after one second, whether in one step or in sixty.
    const float f = std::pow(mDecelerationRate, dt);
    mVelocityX *= f;
    mVelocityY *= f;
    // A velocity that is no number stops the fling as well.
    if (!(std::fabs(mVelocityX) >= 1.0f) && !(std::fabs(mVelocityY) >= 1.0f)) {
        // Both axes must have slowed below 1 a second. If the box is still in overscroll, the end
        // of the fling is what starts its way back.
        mFlags &= uint8_t(~kFling);
        if ((mFlags & kFeedback) && (mFlags & kDamping))
            startSpringBack();
        return;
    }
    mOwner->needUpdate(true);
    mFlags |= kUserMotion;
    float dy = mVelocityY * dt, dx = mVelocityX * dt;
    move(dy, dx, true);
}

// The damping anchor: the scroll offset within its range, 0 on an axis whose content fits.
void H5Scroll::anchorAtScroll() {
    // Saturating a copy leaves the shown offset alone. With a range of 0 to 320 and an offset of
    // 350 the anchor is 320, the end that was passed; an offset inside the range is its own
    // anchor.
    if (mAxes & kAxisHorizontal) {
        float x = mScrollX;
        saturateScrollx(x);
        mAnchorX = x;
    }
    if (mAxes & kAxisVertical) {
        float y = mScrollY;
        saturateScrolly(y);
        mAnchorY = y;
        if (mOwner->height() >= mContentHeight)
            mAnchorY = 0.0f;
    }
    if ((mAxes & kAxisHorizontal) && mOwner->width() >= mContentWidth)
        mAnchorX = 0.0f;
}

// Starts overscroll, from layout(), at the first frame that finds the offset out of range. Setting
// the last offsets to the anchor and the pull to 0 makes dampScroll() count the whole excess as
// its first pull.
void H5Scroll::initDamp() {
    mFlags |= kDamping;
    anchorAtScroll();
    mLastX = mAnchorX;
    mLastY = mAnchorY;
    mRawX = 0.0f;
    mRawY = 0.0f;
    dampScroll();
}

void H5Scroll::dampScroll() {
    // What was added to the shown offset since the last call joins the undamped pull, and the
    // offset is set again from the sum. With anchor 320, range 1000 and overSize 80, a pull of 30
    // shows as about 329.2; 20 more makes the pull 50 and shows about 334.8.
    mRawX += mScrollX - mLastX;
    mRawY += mScrollY - mLastY;
    if (mAxes & kAxisHorizontal) {
        mScrollX = mAnchorX + damped(mRawX, mElasticRangeX, mOverSize);
        mFlags |= kMoved;
    }
    if (mAxes & kAxisVertical) {
        mScrollY = mAnchorY + damped(mRawY, mElasticRangeY, mOverSize);
        mFlags |= kMoved;
    }
    mLastX = mScrollX;
    mLastY = mScrollY;
}

void H5Scroll::layout(float dt) {
    if (!(mFlags & kAttributesRead))
        reset();
    if (!ownerDrawable())
        return;
    if (mFlags & kFling)
        inertialMove(dt);
    calculateScrollbarPosition();

    const Limits l = contentBounds();
    const position content = contentRectangle();
    mAxes = 0;
    // The extent is compared with the content box, without the padding: in a box 200 high with 10
    // of padding above and below, content 190 high makes the vertical axis scroll.
    if (l.maxX - l.minX > content.width)
        mAxes |= kAxisHorizontal;
    if (l.maxY - l.minY > content.height)
        mAxes |= kAxisVertical;
    mAxes &= mOwner->scrollAxesAllowed();
    if (!mAxes) {
        // Content that fits shows from its start: an offset left from larger content would return with it.
        if (mScrollX != 0.0f || mScrollY != 0.0f) {
            mScrollX = 0.0f;
            mScrollY = 0.0f;
            mFlags |= kMoved;
            notify();
        }
        return;
    }

    // Tests copies, so mScrollX and mScrollY are not moved by asking.
    auto outside = [this]() {
        float y = mScrollY, x = mScrollX;
        return ((mAxes & kAxisVertical) && saturateScrolly(y)) || ((mAxes & kAxisHorizontal) && saturateScrollx(x));
    };
    // This branch returns before the saturation further down, which would cancel the overscroll in
    // one frame.
    if ((mFlags & kFeedback) && (mFlags & kDamping)) {
        if (mSpringTimer > 0.0f) {
            mOwner->needUpdate(true);
            mSpringTimer -= dt;
            float k = 0.0f;
            const bool done = !(mSpringTimer > 0.0f);
            if (done) {
                mFlags &= uint8_t(~kDamping);
            } else {
                // q runs from 0 to 1 and k from 1 to 0, slowly at first and faster towards the
                // end. Halfway, with 0.05 s left, q is 0.5 and k 0.75, so a distance of 8 from the
                // anchor shows as 6. In the last frame k stays 0, which puts the offset on the
                // anchor.
                const float q = 1.0f - mSpringTimer / kSpringSeconds;
                k = 1.0f - q * q;
            }
            mScrollX = mAnchorX + mRawX * k;
            mScrollY = mAnchorY + mRawY * k;
            mFlags |= kMoved;
            // The handler hears of the resting offset only, not of the steps on the way.
            if (done)
                notify();
            return;
        }
        // No spring-back runs, so a pointer or a fling still drives the box: past an end, the new
        // pull is damped.
        if (outside())
            dampScroll();
        return;
    }

    if (ObjectPtr<H5Document> doc = mOwner->getDocument()) {
        // Twice the document's size counts as a full pull. Pulling by one document height gives t
        // = 0.5 and 1 − 0.5^4 = 0.9375, which is 75 of the default 80.
        mElasticRangeY = 2.0f * float(doc->getHeight());
        mElasticRangeX = 2.0f * float(doc->getWidth());
    }
    // Overscroll begins only with feedback on and kUserMotion set. In other cases the offset is
    // held to its range below.
    if (outside() && (mFlags & kFeedback) && (mFlags & kUserMotion)) {
        initDamp();
        if (mFlags & kFling)
            inertialMove(dt);
        // kFling makes the next frames run inertialMove(), which starts the spring-back once the
        // velocity has died down. A drag() in the meantime clears the flag and keeps the hold.
        mFlags |= kFling;
        return;
    }
    if (mAxes & kAxisHorizontal)
        saturateScrollx(mScrollX);
    if (mAxes & kAxisVertical)
        saturateScrolly(mScrollY);
    if (mViewWidth > mContentWidth)
        mScrollX = 0.0f;
    if (mViewHeight > mContentHeight)
        mScrollY = 0.0f;
    // Run again, because the saturation above may have changed the offsets the thumbs were placed
    // from.
    calculateScrollbarPosition();
}

void H5Scroll::placeBars() {
    if (!(mFlags & kAttributesRead) || !ownerDrawable())
        return;
    // Chooses the axes as layout() does and places the thumbs, but steps no motion and leaves the
    // offsets alone. The two tests must stay alike, or bars would come and go between the calls.
    const Limits l = contentBounds();
    const position content = contentRectangle();
    int32_t axes = 0;
    if (l.maxX - l.minX > content.width)
        axes |= kAxisHorizontal;
    if (l.maxY - l.minY > content.height)
        axes |= kAxisVertical;
    mAxes = axes & mOwner->scrollAxesAllowed();
    calculateScrollbarPosition();
}

// ---- scrollbar styles ----

H5CssLength H5Scroll::getLengthByStylePropertyName(const char* name, bool inherit, const char* fallback) const {
    const char* text = mOwner->getStyleProperty(name, inherit, fallback);
    H5CssLength out;
    H5CssLength::create(out, stringT(text ? text : ""));
    return out;
}

WebColor H5Scroll::getColorByStylePropertyName(const char* name, bool inherit, const char* fallback) const {
    const char* text = mOwner->getStyleProperty(name, inherit, fallback);
    return webColorFromString(text ? text : "");
}

float H5Scroll::radiusOf(const char* name, const char* fallback) const {
    return numberOf(getLengthByStylePropertyName(name, false, fallback));
}

void H5Scroll::parseImageStyles(ScrollComponentStyle& style, const stringT& base, bool inherit) {
    ObjectPtr<H5Document> doc = mOwner->getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    if (!doc)
        return;
    auto prop = [&](const char* suffix, const char* fallback) {
        const stringT name = base + suffix;
        return mOwner->getStyleProperty(name.c_str(), inherit, fallback);
    };
    stringT url;
    if (const char* text = prop("-image", ""))
        H5StyleSheet::parse_css_url(stringT(text), url);
    // Without an image the slices, size, model and repeat keep their values; paintComponent()
    // reads them only together with an image.
    if (url.empty() || !window)
        return;
    window->loadImage(url.c_str(), true, mOwner, style.image);
    if (!style.image)
        return;
    CssBorderImage slices;
    slices.parseSlice(prop("-image-slice", ""));
    style.slices[0] = truncToInt(numberOf(slices.mSliceLeft));
    style.slices[1] = truncToInt(numberOf(slices.mSliceTop));
    style.slices[2] = truncToInt(numberOf(slices.mSliceRight));
    style.slices[3] = truncToInt(numberOf(slices.mSliceBottom));
    size natural;
    style.image->getImageSize(natural);
    style.imageSize = natural;
    // The natural size stands unless the property gives another. One value serves both sides: 16px
    // means 16 by 16, while 16px 8px means 16 by 8.
    if (const char* sizeText = prop("-image-size", nullptr)) {
        const std::vector<stringT> parts = splitSpaces(sizeText);
        if (!parts.empty()) {
            H5CssLength w, h;
            H5CssLength::create(w, parts[0]);
            H5CssLength::create(h, parts.size() > 1 ? parts[1] : parts[0]);
            style.imageSize = size{numberOf(w), numberOf(h)};
        }
    }
    // The two flags default differently: a missing model falls back on fill and gives 0, a missing
    // repeat gives 1, and only stretch makes it 0.
    const char* model = prop("-image-model", "fill");
    style.model = model && std::strcmp(model, "fill") == 0 ? 0 : 1;
    const char* repeat = prop("-image-repeat", nullptr);
    style.repeat = repeat && std::strcmp(repeat, "stretch") == 0 ? 0 : 1;
}

void H5Scroll::resetScrollbarStyle() {
    if (!mOwner->getDocument())
        return;
    const H5CssLength thickness = getLengthByStylePropertyName("scrollbar-width", false, "6px");
    mStyles[kVerticalBar].width = thickness;
    mStyles[kHorizontalBar].height = thickness;
    // The default has an alpha of 0, so a bar's own background is left out unless the page colours
    // it, while its track and thumb are still handled.
    const WebColor color = getColorByStylePropertyName("scrollbar-color", false, "#00000000");
    mStyles[kVerticalBar].color = color;
    mStyles[kHorizontalBar].color = color;
    const float r = radiusOf("scrollbar-radius", "2px");
    for (int i = 0; i < 8; ++i) {
        mStyles[kVerticalBar].radii[i] = r;
        mStyles[kHorizontalBar].radii[i] = r;
    }
    mStyles[kCorner].color = getColorByStylePropertyName("scrollbar-corner-color", false, "#42424242");
}

void H5Scroll::resetVerticalSpacing() {
    // The first spacing lies between the end of the bar and its button, the second between the
    // button and the track. Both are applied at either end.
    mSpacings[kVerticalButtonBorder] =
        numberOf(getLengthByStylePropertyName("scrollbar-vertical-button-border-spacing", false, "0px"));
    mSpacings[kVerticalButtonTrack] =
        numberOf(getLengthByStylePropertyName("scrollbar-vertical-button-track-spacing", false, "0px"));
}

void H5Scroll::resetHorizontalSpacing() {
    mSpacings[kHorizontalButtonBorder] =
        numberOf(getLengthByStylePropertyName("scrollbar-horizontal-button-border-spacing", false, "0px"));
    mSpacings[kHorizontalButtonTrack] =
        numberOf(getLengthByStylePropertyName("scrollbar-horizontal-button-track-spacing", false, "0px"));
}

namespace {

// A track or thumb: colour, its thickness across the bar (width of a vertical bar, height of a horizontal one), one
// radius for every corner, images from imageBase.
void resetBarPart(H5Scroll& scroll, ScrollComponentStyle& s, const char* base, const char* imageBase, bool vertical,
                  const char* colour, const char* thickness) {
    const stringT b(base);
    s.color = scroll.getColorByStylePropertyName((b + "-color").c_str(), false, colour);
    (vertical ? s.width : s.height) =
        scroll.getLengthByStylePropertyName((b + (vertical ? "-width" : "-height")).c_str(), false, thickness);
    const float r = numberOf(scroll.getLengthByStylePropertyName((b + "-radius").c_str(), false, "2px"));
    for (float& v : s.radii)
        v = r;
    scroll.parseImageStyles(s, stringT(imageBase), false);
}

} // namespace

void H5Scroll::resetVerticalTrackStyle() {
    resetBarPart(*this, mStyles[kVerticalTrack], "scrollbar-vertical-track", "scrollbar-vertical-track", true,
                 "#00000000", "4px");
}

void H5Scroll::resetVerticalThumbStyle() {
    resetBarPart(*this, mStyles[kVerticalThumb], "scrollbar-vertical-thumb", "scrollbar-vertical-thumb", true,
                 "#7B7B7B7B", "4px");
}

void H5Scroll::resetHorizontalTrackStyle() {
    resetBarPart(*this, mStyles[kHorizontalTrack], "scrollbar-horizontal-track", "scrollbar-horizontal-track", false,
                 "#00000000", "6px");
}

void H5Scroll::resetHorizontalThumbStyle() {
    // Colour, height and radius come from names beginning with scrollbar-, the images from names
    // beginning with scroll-, as in scroll-horizontal-thumb-image. The horizontal buttons do the
    // same.
    resetBarPart(*this, mStyles[kHorizontalThumb], "scrollbar-horizontal-thumb", "scroll-horizontal-thumb", false,
                 "#7B7B7B7B", "4px");
}

// One button: colour, width, height, radius from base, images from imageBase.
void H5Scroll::resetButtonStyle(ScrollComponentStyle& s, const char* base, const char* imageBase) {
    const stringT b(base);
    // 19 is the length of the prefix. The size along the bar defaults to 0, which the button
    // painters take as hidden, so buttons show only when the page gives them a length.
    const bool vertical = std::strncmp(base, "scrollbar-vertical-", 19) == 0;
    s.color = getColorByStylePropertyName((b + "-color").c_str(), false, "#505050");
    s.width = getLengthByStylePropertyName((b + "-width").c_str(), false, vertical ? "6px" : "0px");
    s.height = getLengthByStylePropertyName((b + "-height").c_str(), false, vertical ? "0px" : "6px");
    const float r = radiusOf((b + "-radius").c_str(), "2px");
    for (float& v : s.radii)
        v = r;
    parseImageStyles(s, stringT(imageBase), false);
}

void H5Scroll::resetVerticalIncButtonStyle() {
    resetButtonStyle(mStyles[kVerticalIncrement], "scrollbar-vertical-increment", "scrollbar-vertical-increment");
}

void H5Scroll::resetVerticalDecButtonStyle() {
    resetButtonStyle(mStyles[kVerticalDecrement], "scrollbar-vertical-decrement", "scrollbar-vertical-decrement");
}

void H5Scroll::resetHorizontalIncButtonStyle() {
    resetButtonStyle(mStyles[kHorizontalIncrement], "scrollbar-horizontal-increment", "scroll-horizontal-increment");
}

void H5Scroll::resetHorizontalDecButtonStyle() {
    resetButtonStyle(mStyles[kHorizontalDecrement], "scrollbar-horizontal-decrement", "scroll-horizontal-decrement");
}

// ---- scrollbar geometry ----

namespace {

struct IntBorders {
    int left = 0, top = 0, right = 0, bottom = 0;
};

IntBorders intBorders(const H5ElementTag* owner) {
    const edges b = owner->getBorders();
    return IntBorders{truncToInt(b.left), truncToInt(b.top), truncToInt(b.right), truncToInt(b.bottom)};
}

struct ThumbSpan {
    float at, length;
};

// The thumb along one axis: the track runs from the leading border past the decrement button to the increment
// button before the other bar; the thumb is at least 10 long and is cut back to the track's ends.
ThumbSpan thumbAlong(float view, float content, float scroll, float otherBar, float inc, float dec, float sB, float sT,
                     int leadBorder, int trailBorder) {
    // With view 200, content 800 and no buttons, spacings, borders or other bar, the track is 200
    // and the thumb 50 long. At offset 200 it stands at 50; at the last offset, 600, it runs from
    // 150 to 200. The caller makes sure that content is greater than view, so the divisions hold.
    const float track = view - otherBar - inc - dec - 2.0f * sB - 2.0f * sT;
    float length = float(truncToInt(std::max(10.0f, view / content * track)));
    const float start = float(leadBorder) + dec + sB + sT;
    const float end = view - otherBar - inc - sB - sT - float(trailBorder);
    float at = start + (end - start) * scroll / content;
    // In overscroll before the start the thumb shrinks against the track's end: with view 200 and
    // content 800, offset -40 gives -10, so it stays at 0 and is 40 long.
    if (at < start) {
        length += at - start;
        at = start;
    }
    // The least length of 10 can reach past the end. With view 200 and content 8000, the last
    // offset 7800 puts the thumb at 195, and 5 of its 10 are cut off.
    if (at + length > end)
        length -= at + length - end;
    return ThumbSpan{at, length};
}

} // namespace

void H5Scroll::calculateScrollbarPosition() {
    const IntBorders bd = intBorders(mOwner);
    const float W = mOwner->width(), H = mOwner->height();
    const H5CssLength& barWLen = mStyles[kVerticalBar].width;
    const H5CssLength& barHLen = mStyles[kHorizontalBar].height;
    const float barW = numberOf(barWLen), barH = numberOf(barHLen);

    if ((mAxes & kAxisVertical) && mContentHeight > H) {
        const float hbar = (mAxes & kAxisHorizontal) && !barHLen.isKeyword() ? barH : 0.0f;
        const float thumbW = numberOf(mStyles[kVerticalThumb].width);
        const ThumbSpan t = thumbAlong(H, mContentHeight, mScrollY, hbar, numberOf(mStyles[kVerticalIncrement].height),
                                       numberOf(mStyles[kVerticalDecrement].height), mSpacings[kVerticalButtonBorder],
                                       mSpacings[kVerticalButtonTrack], bd.top, bd.bottom);
        // Half of bar and thumb together, counted from the border, centres the thumb in the bar:
        // widths of 6 and 4 give 5, so it covers all but 1 on each side.
        mVerticalThumb =
            position{W - float(bd.right) - float(truncToInt((barW + thumbW) * 0.5f)), t.at, thumbW, t.length};
    }
    if ((mAxes & kAxisHorizontal) && mContentWidth > W) {
        const float vbar = (mAxes & kAxisVertical) && !barWLen.isKeyword() ? barW : 0.0f;
        const float thumbH = numberOf(mStyles[kHorizontalThumb].height);
        const ThumbSpan t =
            thumbAlong(W, mContentWidth, mScrollX, vbar, numberOf(mStyles[kHorizontalIncrement].width),
                       numberOf(mStyles[kHorizontalDecrement].width), mSpacings[kHorizontalButtonBorder],
                       mSpacings[kHorizontalButtonTrack], bd.left, bd.right);
        mHorizontalThumb =
            position{t.at, H - float(bd.bottom) - float(truncToInt((barH + thumbH) * 0.5f)), t.length, thumbH};
    }
}

// ---- painting ----

void H5Scroll::paintComponent(const ScrollComponentStyle& style, const matrix& m, const position& rect) const {
    // A part squeezed to nothing (a box smaller than its bars and buttons, a thumb shrunk away) draws nothing.
    if (!(rect.width > 0.0f && rect.height > 0.0f))
        return;
    ObjectPtr<H5Document> doc = mOwner->getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    if (!window)
        return;
    const unsigned int layer = unsigned(uint64_t(getObjectID()) & 0xFFFFFFFFu);
    // A valid image takes the place of the colour and the corner radii; an image that is not valid
    // falls through to them.
    if (style.image && style.image->isValid()) {
        ImagePaint paint;
        paint.mImage = style.image;
        paint.mRepeat = style.repeat;
        paint.mSlice.repeat = border_image_repeat(style.repeat == 1 ? 1 : 0);
        paint.mSlice.model = style.model;
        paint.mSlice.left = style.slices[0];
        paint.mSlice.top = style.slices[1];
        paint.mSlice.right = style.slices[2];
        paint.mSlice.bottom = style.slices[3];
        paint.mColor = WebColor::kWhite;
        paint.mColor2 = WebColor::kWhite;
        size natural;
        style.image->getImageSize(natural);
        paint.mSourceSize = natural;
        paint.mRect1 = position{0.0f, 0.0f, style.imageSize.width, style.imageSize.height};
        paint.mOriginX = truncToInt(rect.x);
        paint.mOriginY = truncToInt(rect.y);
        paint.mRect2 = rect;
        paint.mDest = rect;
        window->drawImage(layer, m, paint);
        return;
    }
    BackGroundPaint paint;
    paint.mColor = style.color;
    paint.mRadii = radiiOf(style.radii);
    paint.mImageX = truncToInt(rect.x);
    paint.mImageY = truncToInt(rect.y);
    paint.mBox = rect;
    window->drawBackground(layer, m, paint);
}

namespace {

bool hidden(const H5CssLength& l, float limit = 0.001f) {
    // A keyword, a NaN and a size within limit all count as hidden.
    return l.isKeyword() || !(l.value() > limit);
}

} // namespace

void H5Scroll::paintVerticalScrollbar(const matrix& m) const {
    const ScrollComponentStyle& bar = mStyles[kVerticalBar];
    if (bar.width.isKeyword() || bar.width.value() < 0.001f || bar.color.a == 0)
        return;
    const IntBorders bd = intBorders(mOwner);
    const float barW = bar.width.value();
    const float hbar = (mAxes & kAxisHorizontal) ? numberOf(mStyles[kHorizontalBar].height) : 0.0f;
    // Stands against the right border and stops short of the horizontal bar, leaving the corner to
    // paintCorner().
    paintComponent(bar, m,
                   position{mOwner->width() - float(bd.right) - barW, float(bd.top), barW,
                            mOwner->height() - hbar - float(bd.top) - float(bd.bottom)});
}

void H5Scroll::paintVerticalTrack(const matrix& m) const {
    const ScrollComponentStyle& s = mStyles[kVerticalTrack];
    if (hidden(s.width) || s.color.a == 0)
        return;
    const IntBorders bd = intBorders(mOwner);
    const float barW = numberOf(mStyles[kVerticalBar].width), own = s.width.value();
    const float hbar = (mAxes & kAxisHorizontal) ? numberOf(mStyles[kHorizontalBar].height) : 0.0f;
    const float decH = numberOf(mStyles[kVerticalDecrement].height);
    const float incH = numberOf(mStyles[kVerticalIncrement].height);
    const float sB = mSpacings[kVerticalButtonBorder], sT = mSpacings[kVerticalButtonTrack];
    // Starts and ends where thumbAlong() bounds the thumb. In a box 200 high with borders of 1,
    // buttons of 12, spacings of 2 and 3 and no horizontal bar, it starts at 18 and is 164 high,
    // ending at 182.
    paintComponent(
        s, m,
        position{mOwner->width() - float(bd.right) - float(truncToInt((barW + own) * 0.5f)),
                 float(bd.top) + decH + sB + sT, own,
                 mOwner->height() - float(bd.top) - float(bd.bottom) - hbar - decH - incH - 2.0f * sB - 2.0f * sT});
}

void H5Scroll::paintVerticalDecButton(const matrix& m) const {
    const ScrollComponentStyle& s = mStyles[kVerticalDecrement];
    const H5CssLength& barW = mStyles[kVerticalBar].width;
    // Of the button only the height is tested: paintComponent() drops one with no width.
    if (hidden(barW) || hidden(s.height))
        return;
    const IntBorders bd = intBorders(mOwner);
    const float own = numberOf(s.width);
    paintComponent(s, m,
                   position{mOwner->width() - float(bd.right) - float(truncToInt((barW.value() + own) * 0.5f)),
                            float(bd.top) + mSpacings[kVerticalButtonBorder], own, s.height.value()});
}

void H5Scroll::paintVerticalIncButton(const matrix& m) const {
    const ScrollComponentStyle& s = mStyles[kVerticalIncrement];
    const H5CssLength& barW = mStyles[kVerticalBar].width;
    if (hidden(barW) || hidden(s.height))
        return;
    const IntBorders bd = intBorders(mOwner);
    const float own = numberOf(s.width);
    const float hbar = (mAxes & kAxisHorizontal) ? numberOf(mStyles[kHorizontalBar].height) : 0.0f;
    // Measured up from the bottom. With height 200, border 1, a horizontal bar of 6, a button of
    // 12 and spacing 2, it starts at 179 and ends at 191, 2 above that bar.
    paintComponent(
        s, m,
        position{mOwner->width() - float(bd.right) - float(truncToInt((barW.value() + own) * 0.5f)),
                 mOwner->height() - float(bd.bottom) - hbar - s.height.value() - mSpacings[kVerticalButtonBorder], own,
                 s.height.value()});
}

void H5Scroll::paintHorizontalScrollbar(const matrix& m) const {
    const ScrollComponentStyle& bar = mStyles[kHorizontalBar];
    if (hidden(bar.height) || bar.color.a == 0)
        return;
    const IntBorders bd = intBorders(mOwner);
    const float barH = bar.height.value();
    const float vbar = (mAxes & kAxisVertical) ? numberOf(mStyles[kVerticalBar].width) : 0.0f;
    paintComponent(bar, m,
                   position{float(bd.left), mOwner->height() - float(bd.bottom) - barH,
                            mOwner->width() - float(bd.left) - float(bd.right) - vbar, barH});
}

void H5Scroll::paintHorizontalTrack(const matrix& m) const {
    const H5CssLength& barHLen = mStyles[kHorizontalBar].height;
    if (hidden(barHLen))
        return;
    // The track's own height is not tested, since paintComponent() drops a rectangle without one.
    const ScrollComponentStyle& s = mStyles[kHorizontalTrack];
    const IntBorders bd = intBorders(mOwner);
    const float barH = barHLen.value(), own = numberOf(s.height);
    const float vbar = (mAxes & kAxisVertical) ? numberOf(mStyles[kVerticalBar].width) : 0.0f;
    const float decW = numberOf(mStyles[kHorizontalDecrement].width);
    const float incW = numberOf(mStyles[kHorizontalIncrement].width);
    const float sB = mSpacings[kHorizontalButtonBorder], sT = mSpacings[kHorizontalButtonTrack];
    paintComponent(
        s, m,
        position{float(bd.left) + decW + sB + sT,
                 mOwner->height() - float(bd.bottom) - float(truncToInt((barH + own) * 0.5f)),
                 mOwner->width() - float(bd.left) - float(bd.right) - vbar - decW - incW - 2.0f * sB - 2.0f * sT, own});
}

void H5Scroll::paintHorizontalDecButton(const matrix& m) const {
    const ScrollComponentStyle& s = mStyles[kHorizontalDecrement];
    const H5CssLength& barH = mStyles[kHorizontalBar].height;
    if (hidden(barH) || hidden(s.width))
        return;
    const IntBorders bd = intBorders(mOwner);
    const float own = numberOf(s.height);
    paintComponent(s, m,
                   position{float(bd.left) + mSpacings[kHorizontalButtonBorder],
                            mOwner->height() - float(bd.bottom) - float(truncToInt((barH.value() + own) * 0.5f)),
                            s.width.value(), own});
}

void H5Scroll::paintHorizontalIncButton(const matrix& m) const {
    const ScrollComponentStyle& s = mStyles[kHorizontalIncrement];
    const H5CssLength& barH = mStyles[kHorizontalBar].height;
    if (hidden(barH) || hidden(s.width))
        return;
    const IntBorders bd = intBorders(mOwner);
    const float own = numberOf(s.height);
    const float vbar = (mAxes & kAxisVertical) ? numberOf(mStyles[kVerticalBar].width) : 0.0f;
    // Counted back from the right border past the vertical bar, so the button stays out of the
    // corner.
    paintComponent(
        s, m,
        position{mOwner->width() - float(bd.right) - vbar - s.width.value() - mSpacings[kHorizontalButtonBorder],
                 mOwner->height() - float(bd.bottom) - float(truncToInt((barH.value() + own) * 0.5f)), s.width.value(),
                 own});
}

void H5Scroll::paintCorner(const matrix& m) const {
    const H5CssLength& barW = mStyles[kVerticalBar].width;
    const H5CssLength& barH = mStyles[kHorizontalBar].height;
    if (hidden(barW) || hidden(barH))
        return;
    const IntBorders bd = intBorders(mOwner);
    // A copy, because the radii are cleared for this drawing only: the corner is square whatever
    // its style holds.
    ScrollComponentStyle corner = mStyles[kCorner];
    for (float& r : corner.radii)
        r = 0.0f;
    paintComponent(corner, m,
                   position{mOwner->width() - float(bd.right) - barW.value(),
                            mOwner->height() - float(bd.bottom) - barH.value(), barW.value(), barH.value()});
}

void H5Scroll::paint(const matrix& m) const {
    if (!mOwner)
        return;
    const H5CssLength& barW = mStyles[kVerticalBar].width;
    const H5CssLength& barH = mStyles[kHorizontalBar].height;
    if ((mAxes & kAxisVertical) && !barW.isKeyword() && barW.value() > 0.0f) {
        // Drawn from back to front: the bar, its track, the buttons, and the thumb on top.
        paintVerticalScrollbar(m);
        paintVerticalTrack(m);
        paintVerticalDecButton(m);
        paintVerticalIncButton(m);
        // This keeps a thumb left from longer content from being drawn, as
        // calculateScrollbarPosition() does not clear it.
        if (barW.value() > 0.001f && mOwner->height() < mContentHeight)
            paintComponent(mStyles[kVerticalThumb], m, mVerticalThumb);
    }
    if ((mAxes & kAxisHorizontal) && !barH.isKeyword() && barH.value() > 0.0f) {
        paintHorizontalScrollbar(m);
        paintHorizontalTrack(m);
        paintHorizontalDecButton(m);
        paintHorizontalIncButton(m);
        if (barH.value() > 0.001f && mOwner->width() < mContentWidth)
            paintComponent(mStyles[kHorizontalThumb], m, mHorizontalThumb);
    }
    if ((mAxes & kAxisVertical) && (mAxes & kAxisHorizontal) && !barW.isKeyword() && barW.value() > 0.0f &&
        !barH.isKeyword() && barH.value() > 0.0f)
        paintCorner(m);
}

} // namespace tovri
