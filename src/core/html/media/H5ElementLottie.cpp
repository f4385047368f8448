/*
 * Plays a vector animation by turning a clock into frame indexes and rendering the chosen frame
 * into a pixel buffer that the inherited image painting draws. Each update moves mTime, nextFrame
 * maps it to an index and fires the frame events, and a new index only raises mFrameChanged; the
 * rendering waits for paintImage. Loading and layout settle the buffer size and build buffer and
 * frame image together, so both exist or a refused size leaves neither. Seeks share nextFrame with
 * normal playback, and therefore fire events too. Property changes take a separate path: they are
 * checked, wrapped in a closure and given to the image's animator.
 */
#include "core/html/media/H5ElementLottie.h"

#include <rlottie.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <vector>

#include "bimg/bimg.h"
#include "common/private/TextHelper.h"
#include "core/helper/Log.h"
#include "core/html/css/WebColor.h"
#include "core/html/dom/H5Document.h"
#include "core/html/style/PropertyParser.h"
#include "core/html/window/H5Window.h"

namespace tovri {

namespace {

// A size in whole pixels: truncated, NaN and negatives as 0, huge values held where the cap refuses them.
int32_t pixels(double v) {
    // The negated test catches NaN as well. The upper bound of 2^30 keeps the cast defined and is
    // still refused by newFrame: even beside a side of 1 it needs 2^32 bytes, one more than the
    // limit there.
    if (!(v > 0.0))
        return 0;
    return v >= 1073741824.0 ? 1073741824 : int32_t(v);
}

} // namespace

H5ElementLottie::H5ElementLottie(H5Document* document) : H5ElementImage(document) {}

H5ElementLottie::~H5ElementLottie() = default;

rlottie::Animation* H5ElementLottie::animation() const {
    // Null until an image holding an animation is present; seeking, updating, layout and rendering
    // all test for this before they act.
    return mImage ? mImage->getAnimation() : nullptr;
}

namespace {

// Seconds of the animation: its frames (out point less in point) over its frame rate.
double seconds(rlottie::Animation& a) {
    // 90 frames at a rate of 30 last 3 seconds. A rate of 0 or a result that isn't finite counts
    // as 0 seconds, which nextFrame treats as having no length.
    const double rate = a.frameRate();
    const double s = rate > 0.0 ? double(a.totalFrame()) / rate : 0.0;
    return std::isfinite(s) ? s : 0.0;
}

} // namespace

void H5ElementLottie::parseAttributes() {
    PropertyParser p(this);
    p.parseAttr(mLoop, "loop", false);
    // Autoplay sets the same flag as play(), so the clock starts with the first update that finds
    // an animation.
    p.parseAttr(mPlaying, "autoplay", false);
    p.parseAttr(mSpeed, "speed", 1.0f);
    // Only a positive number means forward; 0 plays backward like a negative one, as in
    // setDirection.
    mForward = getAttrInt("direction", 1) > 0;
    H5ElementImage::parseAttributes();
}

// ---- controls ----

void H5ElementLottie::play() {
    // mTime is kept, so playing resumes where pause() left it; stop() is the one that rewinds.
    mPlaying = true;
    needUpdate(true);
}

void H5ElementLottie::stop() {
    mTime = 0.0f;
    mPlaying = false;
}

void H5ElementLottie::pause() {
    mPlaying = false;
}

float H5ElementLottie::getDuration(bool inFrames) {
    rlottie::Animation* a = animation();
    if (!a)
        return 0.0f;
    return inFrames ? float(a->totalFrame()) : float(seconds(*a));
}

void H5ElementLottie::gotoAndPlay(int value, bool isFrame) {
    if (!animation())
        return;
    goTo(value, isFrame);
    // Set after the seek on purpose: seeking to the end during a run without loop completes it
    // inside nextFrame, which clears mPlaying and mTime. Playback then goes on from 0.
    mPlaying = true;
    needUpdate(true);
}

void H5ElementLottie::gotoAndStop(int value, bool isFrame) {
    if (!animation())
        return;
    goTo(value, isFrame);
    mPlaying = false;
    uploadFrame();
}

// ---- clock ----

int H5ElementLottie::nextFrame() {
    rlottie::Animation* a = animation();
    const double duration = a ? seconds(*a) : 0.0;
    const double count = a ? double(a->totalFrame()) : 0.0;
    // An animation without length stays on its first frame.
    double progress = duration > 0.0 && std::isfinite(duration) ? double(mTime) / duration : 0.0;
    if (!std::isfinite(progress))
        progress = 0.0;
    bool completed = false;
    if (mLoop) {
        // fmod keeps the sign of its input, so a clock run backward needs the added 1: -0.25
        // becomes 0.75, a quarter before the end.
        progress = std::fmod(progress, 1.0);
        if (progress < 0.0)
            progress += 1.0;
    } else {
        // Tested before the clamp below hides an overrun, and only while playing, so a seek on a
        // paused animation doesn't report completion.
        completed = progress >= 1.0 && mPlaying;
        progress = progress < 0.0 ? 0.0 : progress > 1.0 ? 1.0 : progress;
    }
    // Direction mirrors the progress, not the clock: mTime still grows from 0 and completion is
    // still tested at its end.
    if (!mForward)
        progress = 1.0 - progress;
    // The small allowance keeps a seek to frame n from landing on n - 1 through rounding.
    const double exact = progress * (count - 1.0) + 1e-4;
    // Without frames, count - 1 is -1, and a negative result falls to 0. The upper bound is
    // checked before the cast, which would otherwise be undefined.
    const int frame = exact > 0.0 ? (exact < 2147483647.0 ? int(exact) : 2147483647) : 0;
    ObjectPtr<ElementEvent> enter(new LottieEvent(this, "enterframe", frame));
    fireonenterframe(enter, false);
    if (completed) {
        ObjectPtr<ElementEvent> done(new ElementEvent(this, "complete"));
        fireoncomplete(done, false);
        mPlaying = false;
        // The index was computed before this rewind, so the caller still shows the end frame
        // although the clock is back at 0.
        mTime = 0.0f;
    }
    return frame;
}

void H5ElementLottie::goTo(int value, bool isFrame) {
    rlottie::Animation* a = animation();
    if (!a)
        return;
    if (isFrame) {
        const int64_t count = int64_t(a->totalFrame());
        const int64_t last = count > 0 ? count - 1 : 0;
        // Out-of-range indexes are held at the first or last frame rather than refused.
        const int64_t index = value < 0 ? 0 : (value > last ? last : value);
        // The speed does not scale a seek; a one-frame animation has only time 0.
        const double at = last > 0 ? double(index) / double(last) : 0.0;
        mTime = float(seconds(*a) * at);
    } else {
        // Milliseconds to seconds, so 1500 is 1.5. No clamp is needed here: nextFrame wraps or
        // limits the progress.
        mTime = float(value) / 1000.0f;
    }
    const int frame = nextFrame();
    if (frame != mCurrentFrame) {
        mCurrentFrame = frame;
        mFrameChanged = true;
    }
}

bool H5ElementLottie::update(float dt) {
    bool changed = H5ElementImage::update(dt);
    if (!animation() || !mPlaying)
        return changed;
    // Requested before the read-pass return below, so a layout read doesn't drop a playing
    // animation out of the next frame's update.
    needUpdate(true);
    // Its frame events wait for the frame: a layout read runs no handler.
    if (tReadPass)
        return changed;
    // A speed of 0 holds the frame; a negative one runs the clock back, not past the start unless looping.
    const float step = dt * mSpeed;
    // A step that isn't finite is dropped, since once added to mTime it would stay there for all
    // later frames.
    if (std::isfinite(step))
        mTime += step;
    if (!mLoop && mTime < 0.0f)
        mTime = 0.0f;
    const int frame = nextFrame();
    // The clock usually moves by less than a frame; reporting a change only for a new index avoids
    // rendering the same picture again.
    if (frame != mCurrentFrame) {
        mCurrentFrame = frame;
        mFrameChanged = true;
        changed = true;
    }
    return changed;
}

// ---- sizes and frames ----

void H5ElementLottie::onLoad() {
    // Replaces the image version of this handler without calling it, because the size comes from
    // the animation and the CSS here, not from decoded pixels.
    rlottie::Animation* a = animation();
    if (!a)
        return;
    if (getLayout())
        getLayout()->markDirty();
    size_t w0 = 0, h0 = 0;
    a->size(w0, h0);
    // The load may end before the styles are parsed, and cssWidth and cssHeight read the computed
    // values.
    refreshLayoutStyles();
    float cw = 0.0f, ch = 0.0f;
    const bool hasW = cssWidth(cw), hasH = cssHeight(ch);
    double w = 0.0, h = 0.0;
    if (hasW && hasH) {
        w = cw, h = ch;
    } else if (hasW) {
        w = cw;
        // The missing side follows the animation's own proportions. For one of 400 x 200, a CSS
        // width of 300 gives a height of 150, a CSS height of 50 gives a width of 100, and with
        // neither it becomes 100 x 50. A source side of 0 gives 0 instead of a division by it.
        h = w0 ? w * double(h0) / double(w0) : 0.0;
    } else if (hasH) {
        h = ch;
        w = h0 ? h * double(w0) / double(h0) : 0.0;
    } else {
        w = 100.0;
        h = w0 ? 100.0 * double(h0) / double(w0) : 0.0;
    }
    const int32_t width = pixels(w), height = pixels(h);
    // From here on the natural size means the size to render at, not the animation's own, so the
    // inherited measuring and painting work unchanged.
    mNaturalSize = size{float(width), float(height)};
    calcViewSize();
    // With an empty side no buffer is made yet; layout() creates one when the box gets a real
    // size.
    if (width && height) {
        const int frame = nextFrame();
        mCurrentFrame = frame;
        newFrame(width, height, frame);
    }
    mFrameChanged = true;
    needUpdate(true);
    H5ElementTag::onLoad();
}

void H5ElementLottie::layout(float dt) {
    H5ElementImage::layout(dt);
    if (!animation())
        return;
    const position& r = getLayoutRectangle();
    float cw = 0.0f, ch = 0.0f;
    // Without any CSS side the box is left to follow the measured size, so only a styled box feeds
    // its size back into the rendering.
    const bool sized = cssWidth(cw) || cssHeight(ch);
    if (!sized || (std::fabs(r.width - mNaturalSize.width) <= FLT_EPSILON &&
                   std::fabs(r.height - mNaturalSize.height) <= FLT_EPSILON))
        return;
    mNaturalSize = size{r.width, r.height};
    mFrameChanged = true;
    const int32_t width = pixels(r.width), height = pixels(r.height);
    // The natural size keeps fractions but the buffer has whole pixels: going from 150.5 to 150.9
    // updates the first and keeps the 150-pixel buffer. A size refused before is skipped, or it
    // would fire "error" on each layout.
    if (width && height && (width != mFrameWidth || height != mFrameHeight) &&
        !(width == mRefusedWidth && height == mRefusedHeight))
        newFrame(width, height, mCurrentFrame);
}

void H5ElementLottie::newFrame(int width, int height, int frame) {
    // The old buffer is released before the new one is requested, so the two never take memory
    // together, and the zero sizes stay true if the request fails.
    mFrameBuffer.reset();
    mFrameWidth = 0;
    mFrameHeight = 0;
    auto refuse = [&]() {
        mRefusedWidth = width;
        mRefusedHeight = height;
        // Without a frame image, paint() finds nothing to draw and returns false.
        mFrameImage = nullptr;
        onError();
    };
    // Negative sides become 0 before the unsigned conversion, which would make them huge. In 64
    // bits neither the product nor its fourfold byte count can overflow.
    const uint64_t count = uint64_t(width > 0 ? width : 0) * uint64_t(height > 0 ? height : 0);
    if (count == 0 || count > bimg::imageMaxPixels() || count * 4u > 0xFFFFFFFFull) {
        TW_LOGE("H5ElementLottie: a %d x %d frame is over the pixel cap", width, height);
        return refuse();
    }
    // The nothrow form gives null on failure, which the refusal below handles. The pixels start
    // uninitialised, so decodeFrame has to fill them before the image is built from them.
    mFrameBuffer.reset(new (std::nothrow) uint32_t[size_t(count)]);
    if (!mFrameBuffer) {
        TW_LOGE("H5ElementLottie: no memory for a %d x %d frame", width, height);
        return refuse();
    }
    // Set before decodeFrame, which takes its surface size and pixel count from these fields.
    mFrameWidth = width;
    mFrameHeight = height;
    decodeFrame(frame);
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    mFrameImage = new ImageHandler(WeakPtr<H5Window>(window), stringT());
    mFrameImage->initImageByRawData(width, height, 0, EPixelFormat_RGBA8,
                                    reinterpret_cast<const unsigned char*>(mFrameBuffer.get()), size_t(count) * 4u);
}

void H5ElementLottie::decodeFrame(int frame) {
    rlottie::Animation* a = animation();
    if (!a || !mFrameBuffer)
        return;
    rlottie::Surface surface(mFrameBuffer.get(), size_t(mFrameWidth), size_t(mFrameHeight), size_t(mFrameWidth) * 4u);
    // The last argument makes rlottie keep the animation's proportions inside the surface, even
    // when the box has others.
    a->renderSync(size_t(frame < 0 ? 0 : frame), surface, true);
    // rlottie leaves premultiplied colour; the drawing interface takes it straight.
    uint8_t* p = reinterpret_cast<uint8_t*>(mFrameBuffer.get());
    const size_t count = size_t(mFrameWidth) * size_t(mFrameHeight);
    for (size_t i = 0; i < count; ++i, p += 4) {
        const unsigned alpha = p[3];
        // Alpha 0 would divide by zero, and at 255 both colour forms are equal. Between them, a
        // channel of 64 under alpha 128 becomes 64 * 255 / 128 = 127; a premultiplied channel is
        // at most its alpha, so the result fits a byte.
        if (alpha == 0 || alpha == 255)
            continue;
        p[0] = uint8_t(p[0] * 255u / alpha);
        p[1] = uint8_t(p[1] * 255u / alpha);
        p[2] = uint8_t(p[2] * 255u / alpha);
    }
}

void H5ElementLottie::uploadFrame() {
    if (mFrameImage && mFrameBuffer)
        mFrameImage->updateByRawData(EPixelFormat_RGBA8, reinterpret_cast<const unsigned char*>(mFrameBuffer.get()),
                                     size_t(mFrameWidth) * size_t(mFrameHeight) * 4u);
}

void H5ElementLottie::paintImage(ElementPaintArg* arg, const position& rect, const matrix& m) {
    H5ElementImage::paintImage(arg, rect, m);
    if (!animation() || mNaturalSize.width == 0.0f || mNaturalSize.height == 0.0f || !mFrameChanged)
        return;
    // Rendering is put off until here, so several frame changes between two paints cost a single
    // render, that of the latest index.
    mFrameChanged = false;
    decodeFrame(mCurrentFrame);
    uploadFrame();
}

// ---- dynamic properties ----

namespace {

bool readPair(const stringT& text, float& x, float& y) {
    std::vector<stringT> parts;
    text.split(stringT(","), parts, false);
    // Exactly two parts are needed: "10,20" gives 10 and 20, while "10" and "1,2,3" are refused.
    if (parts.size() != 2)
        return false;
    x = hf_strtof(parts[0].c_str());
    y = hf_strtof(parts[1].c_str());
    return std::isfinite(x) && std::isfinite(y);
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the colour parser reads the text as a colour rather than falling back: "#" and 3, 6 or 8 hex digits,
// a colour name, or a colour function that the parser knows, closed.
bool parsesAsColor(const stringT& text) {
    const std::string_view t(text.c_str(), text.size());
    if (t.empty())
        return false;
    if (t[0] == '#') {
        // The lengths include the "#", so they stand for 3, 6 and 8 digits.
        if (t.size() != 4 && t.size() != 7 && t.size() != 9)
            return false;
        for (size_t i = 1; i < t.size(); ++i)
            if (!isHex(t[i]))
                return false;
        return true;
    }
    const size_t open = t.find('(');
    if (open == std::string_view::npos)
        return webColorIsColor(t);
    // Only the name before the bracket and the closing bracket are checked: for "rgb(1,2,3)" the
    // text looked up is "rgb".
    return t.back() == ')' && defWebColors().find(t.substr(0, open)) != nullptr;
}

enum class ValueKind { None, Color, Number, Pair };

// Decides which check applyProperty makes and which argument the script call reads. A key added
// here needs its own branch there as well: the last branches take any other colour as the stroke
// colour and any other remaining key as the position.
ValueKind kindOf(const stringT& keyword) {
    static const struct {
        const char* key;
        ValueKind kind;
    } kKeys[] = {
        {"fillcolor", ValueKind::Color},      {"strokecolor", ValueKind::Color}, {"fillopacity", ValueKind::Number},
        {"strokeopacity", ValueKind::Number}, {"strokewidth", ValueKind::Number}, {"trscale", ValueKind::Pair},
        {"trrotation", ValueKind::Number},    {"tropacity", ValueKind::Number},  {"tranchor", ValueKind::Pair},
        {"trposition", ValueKind::Pair},
    };
    for (const auto& k : kKeys)
        if (keyword == k.key)
            return k.kind;
    return ValueKind::None;
}

} // namespace

bool H5ElementLottie::setProperty(const stringT& keyword, const stringT& keypath, const stringT& value) {
    // The number is parsed for every keyword but looked at only for the numeric ones, so a colour
    // text that gives no usable number does no harm.
    return applyProperty(keyword, keypath, value, hf_strtof(value.c_str()));
}

bool H5ElementLottie::applyProperty(const stringT& keyword, const stringT& keypath, const stringT& text,
                                    float number) {
    LottieAnimator* animator = mImage ? mImage->getLottieAnimator() : nullptr;
    const ValueKind kind = kindOf(keyword);
    // No path selects nothing; a value that is not one changes nothing rather than a fallback or a NaN.
    if (!animator || kind == ValueKind::None || keypath.empty())
        return false;
    if ((kind == ValueKind::Color && !parsesAsColor(text)) || (kind == ValueKind::Number && !std::isfinite(number)))
        return false;
    float x = 0.0f, y = 0.0f;
    if (kind == ValueKind::Pair && !readPair(text, x, y))
        return false;
    // The path and values are captured by copy, so each closure stays valid after this call's
    // locals are gone.
    const std::string path(keypath.c_str(), keypath.size());
    using P = rlottie::Property;
    std::function<void(rlottie::Animation&)> apply;
    if (kind == ValueKind::Color) {
        WebColor c;
        WebColor::create(c, text);
        // Bytes become the 0 to 1 range rlottie uses, so 255 is 1.0. The colour's alpha is not
        // passed on; opacity has its own keywords.
        const rlottie::Color rgb(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f);
        if (keyword == "fillcolor")
            apply = [path, rgb](rlottie::Animation& a) { a.setValue<P::FillColor>(path, rgb); };
        else
            apply = [path, rgb](rlottie::Animation& a) { a.setValue<P::StrokeColor>(path, rgb); };
    } else if (keyword == "fillopacity") {
        apply = [path, number](rlottie::Animation& a) { a.setValue<P::FillOpacity>(path, number); };
    } else if (keyword == "strokeopacity") {
        apply = [path, number](rlottie::Animation& a) { a.setValue<P::StrokeOpacity>(path, number); };
    } else if (keyword == "strokewidth") {
        apply = [path, number](rlottie::Animation& a) { a.setValue<P::StrokeWidth>(path, number); };
    } else if (keyword == "trrotation") {
        apply = [path, number](rlottie::Animation& a) { a.setValue<P::TrRotation>(path, number); };
    } else if (keyword == "tropacity") {
        apply = [path, number](rlottie::Animation& a) { a.setValue<P::TrOpacity>(path, number); };
    } else if (keyword == "trscale") {
        apply = [path, x, y](rlottie::Animation& a) { a.setValue<P::TrScale>(path, rlottie::Size(x, y)); };
    } else if (keyword == "tranchor") {
        apply = [path, x, y](rlottie::Animation& a) { a.setValue<P::TrAnchor>(path, rlottie::Point(x, y)); };
    } else {
        apply = [path, x, y](rlottie::Animation& a) { a.setValue<P::TrPosition>(path, rlottie::Point(x, y)); };
    }
    animator->setValue(std::move(apply));
    return true;
}

int H5ElementLottie::setProperty(script::CallStack& args) {
    // A wrong argument count or a missing animation ends the call silently. Refusals by
    // applyProperty are dropped too, so a script gets no sign that nothing was set.
    if (args.argc != 3 || !animation())
        return 0;
    const stringT keyword = args.getStringArg(0);
    const stringT keypath = args.getStringArg(1);
    // Numbers are read as script numbers, colours and pairs as texts.
    if (kindOf(keyword) == ValueKind::Number)
        applyProperty(keyword, keypath, stringT(), args.getFloatArg(2));
    else
        applyProperty(keyword, keypath, args.getStringArg(2), 0.0f);
    return 0;
}

} // namespace tovri
