#include "tvr/render/TVRRenderBase.h"

#include "common/private/UString.h"
#include "tvr/render/BoxPath.h"
#include "core/helper/Log.h"
#include "tvr/FontMgr.h"
#include "tvr/fst.h"
#include "tvr/tvr.h"

#include <hb.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace tovri {

namespace {

// Tiles of one repeated image part beyond this many are not drawn (a page cannot stall the frame).
constexpr double kMaxTiles = 65536.0;
// Image flags of the textures of raw pixels: repeat in x and y, nearest-neighbour sampling.
constexpr int kRawImageFlags = TVR_IMAGE_REPEATX | TVR_IMAGE_REPEATY | TVR_IMAGE_NEAREST;

TVRcolor toTvr(const color& c) {
    return tvrRGBA(c.r, c.g, c.b, c.a);
}

bool sameColor(const color& x, const color& y) {
    return x.b == y.b && x.g == y.g && x.r == y.r && x.a == y.a;
}

bool square(const BorderRadiuses& r) {
    return r.topLeft.x == 0.0f && r.topLeft.y == 0.0f && r.topRight.x == 0.0f && r.topRight.y == 0.0f &&
           r.bottomRight.x == 0.0f && r.bottomRight.y == 0.0f && r.bottomLeft.x == 0.0f && r.bottomLeft.y == 0.0f;
}

// The radii of whole's corners that part shares with it (0 for the others): a tile or a slice is rounded where it
// makes a corner of the whole area.
BorderRadiuses cornersShared(const position& part, const position& whole, const BorderRadiuses& radii) {
    if (square(radii))
        return radii;
    const position p = normalizedBox(part), w = normalizedBox(whole);
    auto near = [](float a, float b) { return std::fabs(a - b) < 0.01f; };
    const bool left = near(p.x, w.x), top = near(p.y, w.y);
    const bool right = near(p.x + p.width, w.x + w.width), bottom = near(p.y + p.height, w.y + w.height);
    BorderRadiuses out;
    if (left && top)
        out.topLeft = radii.topLeft;
    if (right && top)
        out.topRight = radii.topRight;
    if (right && bottom)
        out.bottomRight = radii.bottomRight;
    if (left && bottom)
        out.bottomLeft = radii.bottomLeft;
    return out;
}

// A box with each corner's own x and y radius (scaled down together where they would overlap).
void roundedRect(TVRcontext* ctx, const position& r, const BorderRadiuses& radii) {
    const BorderRadiuses fitted = fitRadii(r, radii);
    if (square(fitted))
        tvrRect(ctx, r.x, r.y, r.width, r.height);
    else
        addRoundedBox(ctx, r, fitted);
}

// Measuring happens untransformed: the transform the last drawing left set (a scaled box, the canvas's) would
// change the glyph scale, and so widths and metrics, from one measurement to the next. The transform comes back
// afterwards.
class Untransformed {
public:
    explicit Untransformed(TVRcontext* ctx) : mState(tvr__getState(ctx)) {
        std::memcpy(mSaved, mState->transform, sizeof mSaved);
        tvrResetTransform(ctx);
    }
    ~Untransformed() { std::memcpy(mState->transform, mSaved, sizeof mSaved); }

private:
    TVRrenderState* mState;
    float mSaved[6];
};

// Keeps the canvas's current path across a drawing that builds a path of its own (a rectangle, an image): in a
// canvas those do not touch the path being built.
class KeptPath {
public:
    KeptPath(TVRcontext* ctx, std::vector<float>& scratch) : mCtx(ctx), mScratch(scratch) {
        mScratch.assign(ctx->commands, ctx->commands + ctx->commandCount);
        mPenX = ctx->penX;
        mPenY = ctx->penY;
    }
    ~KeptPath() {
        tvrBeginPath(mCtx);
        if (!mScratch.empty() && size_t(mCtx->commandCapacity) >= mScratch.size()) {
            std::memcpy(mCtx->commands, mScratch.data(), mScratch.size() * sizeof(float));
            mCtx->commandCount = int(mScratch.size());
        }
        mCtx->penX = mPenX;
        mCtx->penY = mPenY;
    }

private:
    TVRcontext* mCtx;
    std::vector<float>& mScratch;
    float mPenX = 0.0f;
    float mPenY = 0.0f;
};

constexpr float kTwoPi = 6.28318530717958647692f;

// Truncated toward zero into the 16-bit fields of FontMetrics; NaN gives 0, values past the range its ends.
// Dashes along a border side as browsers space them: dashes of 3 widths with gaps of 2 (2 and 1 from a width of 3),
// dots of one width with gaps of one; the gap then stretched or shrunk so that a whole number of dashes starts and
// ends the side. False when fewer than two fit: the side is drawn solid.
struct DashRun {
    float dash = 0.0f;
    float step = 0.0f;
    int count = 0;
};

bool dashRun(BorderStyle style, float width, float length, DashRun& out) {
    if (!(width > 0.0f) || !(length > 0.0f))
        return false;
    float dash = width, gap = width;
    if (style == BorderStyle_dotted && width < 2.0f) {
        // 1 px dots are one pixel apart from the start, as browsers draw them: on whole pixels, no spread.
        const double count = std::floor((double(length) + width) / (2.0 * width));
        if (!(count >= 1.0) || count > 100000.0)
            return false;
        out.dash = width;
        out.step = 2.0f * width;
        out.count = int(count);
        return true;
    }
    if (style == BorderStyle_dashed) {
        dash = width * (width < 3.0f ? 3.0f : 2.0f);
        gap = width * (width < 3.0f ? 2.0f : 1.0f);
    }
    const double fewer = std::floor((double(length) + gap) / (double(dash) + gap));
    if (!(fewer >= 2.0) || fewer > 100000.0)
        return false;
    const double fewerGap = (length - fewer * dash) / (fewer - 1.0);
    const double moreGap = (length - (fewer + 1.0) * dash) / fewer;
    const bool more = moreGap > 0.0 && std::fabs(moreGap - gap) <= std::fabs(fewerGap - gap);
    out.dash = dash;
    out.step = float(double(dash) + (more ? moreGap : fewerGap));
    out.count = int(more ? fewer + 1.0 : fewer);
    return true;
}

// The frame's view in a box's own coordinates: the bounds of the view's corners under the inverse of m, a pixel
// wider. The whole plane when the frame has no size or m cannot be inverted.
struct LocalView {
    double x0 = -1e30, y0 = -1e30, x1 = 1e30, y1 = 1e30;
};

LocalView localView(const TVRcontext* ctx, const matrix& m) {
    LocalView v;
    const double det = double(m.a) * m.d - double(m.b) * m.c;
    if (!(ctx->viewWidth > 0.0f && ctx->viewHeight > 0.0f) || !(std::fabs(det) > 1e-12))
        return v;
    v = LocalView{1e30, 1e30, -1e30, -1e30};
    const double xs[4] = {0.0, ctx->viewWidth, 0.0, ctx->viewWidth};
    const double ys[4] = {0.0, 0.0, ctx->viewHeight, ctx->viewHeight};
    for (int i = 0; i < 4; ++i) {
        const double x = xs[i] - m.tx, y = ys[i] - m.ty;
        const double lx = (double(m.d) * x - double(m.c) * y) / det, ly = (double(m.a) * y - double(m.b) * x) / det;
        v.x0 = std::min(v.x0, lx), v.x1 = std::max(v.x1, lx);
        v.y0 = std::min(v.y0, ly), v.y1 = std::max(v.y1, ly);
    }
    v.x0 -= 1.0, v.y0 -= 1.0, v.x1 += 1.0, v.y1 += 1.0;
    return v;
}

// A border side shows: it has a length, a width, a visible style and a colour that is not transparent.
bool sideDrawn(unsigned int width, BorderStyle style, const color& c, float length) {
    return length != 0.0f && style != BorderStyle_none && style != BorderStyle_hidden && width != 0 && c.a != 0;
}

bool broken(BorderStyle style) {
    return style == BorderStyle_dashed || style == BorderStyle_dotted;
}

int16_t toInt16(float v) {
    if (!(v == v))
        return 0;
    if (v >= 32767.0f)
        return INT16_MAX;
    if (v <= -32768.0f)
        return INT16_MIN;
    return int16_t(v);
}

// Kinds of kept box drawings (the first byte of their keys).
enum MemoKind : uint8_t { kMemoFill = 1, kMemoImage, kMemoBorders, kMemoText, kMemoLine, kMemoShadow, kMemoGradient };

// Bytes a raw RGBA image of width × height needs; 0 when the size is not positive or too large.
uint64_t rawBytes(int width, int height) {
    if (width <= 0 || height <= 0)
        return 0;
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4u;
    return bytes > uint64_t(INT32_MAX) ? 0 : bytes;
}

// Outlines as flat lists of x, y pairs.
using Outline = std::vector<float>;

// Quarter-ellipse steps that keep a flattened curve of radius r within a tenth of a pixel of the curve.
int curveSteps(float r, float turn) {
    if (!(r > 0.1f))
        return 1;
    const float step = 2.0f * std::acos(std::max(-1.0f, 1.0f - 0.1f / r));
    return std::clamp(int(std::ceil(turn / std::max(step, 1e-3f))), 1, 256);
}

// The rounded box as a convex polygon, clockwise on screen.
void boxOutline(const position& b, const BorderRadiuses& r, Outline& out) {
    out.clear();
    const struct {
        float cx, cy, rx, ry, from;
    } corners[4] = {
        {b.x + r.topLeft.x, b.y + r.topLeft.y, r.topLeft.x, r.topLeft.y, float(M_PI)},
        {b.x + b.width - r.topRight.x, b.y + r.topRight.y, r.topRight.x, r.topRight.y, float(1.5 * M_PI)},
        {b.x + b.width - r.bottomRight.x, b.y + b.height - r.bottomRight.y, r.bottomRight.x, r.bottomRight.y, 0.0f},
        {b.x + r.bottomLeft.x, b.y + b.height - r.bottomLeft.y, r.bottomLeft.x, r.bottomLeft.y, float(0.5 * M_PI)},
    };
    for (const auto& c : corners) {
        if (c.rx <= 0.0f || c.ry <= 0.0f) {
            out.push_back(c.cx), out.push_back(c.cy);
            continue;
        }
        const int n = curveSteps(std::max(c.rx, c.ry), float(0.5 * M_PI));
        for (int i = 0; i <= n; ++i) {
            const float a = c.from + float(0.5 * M_PI) * float(i) / float(n);
            out.push_back(c.cx + c.rx * std::cos(a)), out.push_back(c.cy + c.ry * std::sin(a));
        }
    }
}

void ellipseOutline(float cx, float cy, float rx, float ry, Outline& out) {
    out.clear();
    const int n = std::max(12, curveSteps(std::max(rx, ry), float(2.0 * M_PI)));
    for (int i = 0; i < n; ++i) {
        const float a = float(2.0 * M_PI) * float(i) / float(n);
        out.push_back(cx + rx * std::cos(a)), out.push_back(cy + ry * std::sin(a));
    }
}

// in ∩ {a·x + b·y + c ≥ 0} into out (a convex polygon stays convex).
void clipOutline(const Outline& in, float a, float b, float c, Outline& out) {
    out.clear();
    const size_t n = in.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        const float x0 = in[2 * i], y0 = in[2 * i + 1], x1 = in[2 * j], y1 = in[2 * j + 1];
        const float d0 = a * x0 + b * y0 + c, d1 = a * x1 + b * y1 + c;
        if (d0 >= 0.0f)
            out.push_back(x0), out.push_back(y0);
        if ((d0 >= 0.0f) != (d1 >= 0.0f)) {
            const float t = d0 / (d0 - d1);
            out.push_back(x0 + (x1 - x0) * t), out.push_back(y0 + (y1 - y0) * t);
        }
    }
}

// in ∩ the convex polygon clip into out; scratch is worked in.
void clipByConvex(const Outline& in, const Outline& clip, Outline& out, Outline& scratch) {
    const size_t n = clip.size() / 2;
    float mx = 0.0f, my = 0.0f;
    for (size_t i = 0; i < n; ++i)
        mx += clip[2 * i], my += clip[2 * i + 1];
    mx /= float(n), my /= float(n);
    out = in;
    for (size_t i = 0; i < n && out.size() >= 6; ++i) {
        const size_t j = (i + 1) % n;
        const float x0 = clip[2 * i], y0 = clip[2 * i + 1], x1 = clip[2 * j], y1 = clip[2 * j + 1];
        float a = y0 - y1, b = x1 - x0;
        if (a == 0.0f && b == 0.0f)
            continue;
        float c = -(a * x0 + b * y0);
        if (a * mx + b * my + c < 0.0f)
            a = -a, b = -b, c = -c;
        clipOutline(out, a, b, c, scratch);
        out.swap(scratch);
    }
}

// smooth false: pixels are in or out by their centres (a gradient's hard stop, as browsers draw it).
void fillOutline(TVRcontext* ctx, const Outline& o, const TVRpaint* paint, const color& c, bool smooth = true) {
    if (o.size() < 6)
        return;
    if (!smooth)
        tvrShapeAntiAlias(ctx, 0);
    tvrBeginPath(ctx);
    tvrMoveTo(ctx, o[0], o[1]);
    for (size_t i = 2; i + 1 < o.size(); i += 2)
        tvrLineTo(ctx, o[i], o[i + 1]);
    tvrClosePath(ctx);
    if (paint)
        tvrFillPaint(ctx, *paint);
    else
        tvrFillColor(ctx, toTvr(c));
    tvrFill(ctx);
    if (!smooth)
        tvrShapeAntiAlias(ctx, 1);
}

} // namespace

TVRRenderBase::TVRRenderBase(int id, TwRenderContainerProxy* owner, const TwViewDeviceParam* params)
    : mRenderId(id), mOwner(owner), mCapability(params != nullptr ? params->capability : uint16_t(0x0101)) {
    mFontIds.reserve(8);
}

TVRRenderBase::~TVRRenderBase() {
    // Handles still listed cannot be used once the render is gone: they are freed here rather than leaked. Their
    // textures and fonts go with the context, which the back-end variant deletes.
    for (TvrImage* image : mImages)
        delete image;
    for (TvrFont* font : mFonts)
        delete font;
    for (auto& [id, f] : mShapingFonts)
        hb_font_destroy(f);
}

// Frame and capability.

void TVRRenderBase::queryCapability(Capability* out) {
    if (out == nullptr)
        return;
    out->allowSkipPaint = uint8_t(mCapability & 0xFF);
    out->reserved = uint8_t(mCapability >> 8);
}

void TVRRenderBase::onPrePaint() {
    if (mTVRContext == nullptr)
        return;
    tvrBeginFrame(mTVRContext, float(mWidth), float(mHeight));
    // A frame starts unclipped: clips a previous paint left pushed must not come back when this one pops.
    mTVRContext->scissorCount = 0;
    mMemo.beginPaint();
}

void TVRRenderBase::onEndPaint(int) {
    mMemo.endPaint();
    if (mTVRContext != nullptr)
        tvrEndFrame(mTVRContext);
}

template <class Keys, class Draw>
void TVRRenderBase::memoDraw(unsigned int layer, uint8_t kind, Keys&& keys, Draw&& draw) {
    if (!mMemo.inPaint() || mOffScreen || mMemo.recording()) {
        draw();
        tvrBeginPath(mTVRContext);
        return;
    }
    mMemo.beginKey(mTVRContext, layer, kind);
    keys(mMemo);
    if (mMemo.replay(mTVRContext)) {
        tvrBeginPath(mTVRContext);
        return;
    }
    draw();
    tvrBeginPath(mTVRContext);
    mMemo.endDrawing(mTVRContext);
}

void TVRRenderBase::beginFrame(int width, int height) {
    if (mTVRContext != nullptr)
        tvrBeginFrame(mTVRContext, float(width), float(height));
}

void TVRRenderBase::endFrame() {
    if (mTVRContext != nullptr)
        tvrEndFrame(mTVRContext);
}

void TVRRenderBase::resetScale(float pixelRatio) {
    if (mTVRContext != nullptr)
        tvr__setDevicePixelRatio(mTVRContext, pixelRatio);
}

void TVRRenderBase::setMatrix(const matrix& m) {
    tvrSetTransform(mTVRContext, m.a, m.b, m.c, m.d, m.tx, m.ty);
}

// Handles.

TvrImage* TVRRenderBase::findImage(unsigned int* image) const {
    for (TvrImage* candidate : mImages)
        if (reinterpret_cast<unsigned int*>(candidate) == image)
            return candidate;
    return nullptr;
}

TvrFont* TVRRenderBase::findFont(unsigned int* font) const {
    for (TvrFont* candidate : mFonts)
        if (reinterpret_cast<unsigned int*>(candidate) == font)
            return candidate;
    return nullptr;
}

// Images.

unsigned int* TVRRenderBase::createImage(const char* url) {
    if (mTVRContext == nullptr)
        return nullptr;
    TvrImage* image = new TvrImage();
    image->context = mTVRContext;
    image->url = url != nullptr ? url : "";
    mImages.push_back(image);
    return reinterpret_cast<unsigned int*>(image);
}

bool TVRRenderBase::initImageByRawData(unsigned int* handle, int width, int height, int flags, EPixelFormat format,
                                       const unsigned char* bytes, unsigned long length) {
    if (mTVRContext == nullptr)
        return false;
    TvrImage* image = findImage(handle);
    if (image == nullptr) {
        log::logV(nullptr, LG_Engine, LL_Error,
                  "TVRRenderBase::initImageByRawData hImage invalid, please check!!!! hImage:%p", (void*)handle);
        return false;
    }
    image->width = width;
    image->height = height;
    image->flags = flags;
    image->format = format;
    ObjectPtr<BinaryData> copy(new BinaryData());
    if (bytes != nullptr && length > 0 && length <= UINT32_MAX)
        copy->setData(bytes, unsigned(length), false);
    image->pixels = copy;
    if (width == 0 || height == 0 || bytes == nullptr)
        return false;
    // The texture reads width × height × 4 bytes: a shorter buffer (or a size that cannot be) makes none.
    const uint64_t need = rawBytes(width, height);
    if (need == 0 || length < need) {
        log::logV(nullptr, LG_Engine, LL_Error,
                  "TVRRenderBase::initImageByRawData %dx%d needs %llu bytes but got %lu, hImage:%p", width, height,
                  (unsigned long long)need, length, (void*)handle);
        return false;
    }
    if (image->texture != 0)
        tvrDeleteImage(mTVRContext, image->texture);
    image->texture =
        tvrCreateImageRGBA(mTVRContext, width, height, kRawImageFlags | ((flags & 1) ? 0x40 : 0), copy->getData());
    return true;
}

void TVRRenderBase::updateImageByRawData(unsigned int* handle, EPixelFormat format, const unsigned char* bytes,
                                         unsigned long length) {
    if (mTVRContext == nullptr)
        return;
    TvrImage* image = findImage(handle);
    if (image == nullptr) {
        log::logV(nullptr, LG_Engine, LL_Error,
                  "TVRRenderBase::updateImageByRawData hImage invalid, please check!!!! hImage:%p", (void*)handle);
        return;
    }
    image->format = format;
    ObjectPtr<BinaryData> copy(new BinaryData());
    if (bytes != nullptr && length > 0 && length <= UINT32_MAX)
        copy->setData(bytes, unsigned(length), false);
    image->pixels = copy;
    if (image->texture == 0 || bytes == nullptr)
        return;
    int tw = 0, th = 0;
    tvrImageSize(mTVRContext, image->texture, &tw, &th);
    const uint64_t need = rawBytes(tw, th);
    if (need == 0 || length < need) {
        log::logV(nullptr, LG_Engine, LL_Error,
                  "TVRRenderBase::updateImageByRawData %dx%d needs %llu bytes but got %lu, hImage:%p", tw, th,
                  (unsigned long long)need, length, (void*)handle);
        return;
    }
    tvrUpdateImage(mTVRContext, image->texture, copy->getData());
}

void TVRRenderBase::getImageSize(unsigned int* handle, size& out) {
    if (mTVRContext == nullptr)
        return;
    TvrImage* image = findImage(handle);
    if (image == nullptr) {
        log::logV(nullptr, LG_Engine, LL_Error,
                  "TVRRenderBase::getImageSize hImage invalid, please check!!!! hImage:%p", (void*)handle);
        return;
    }
    if (image->texture == 0)
        return;
    int w = 0, h = 0;
    tvrImageSize(mTVRContext, image->texture, &w, &h);
    out.width = float(w);
    out.height = float(h);
}

bool TVRRenderBase::isExternalImage(unsigned int* handle) {
    if (mTVRContext == nullptr)
        return false;
    if (findImage(handle) == nullptr)
        log::logV(nullptr, LG_Engine, LL_Error,
                  "TVRRenderBase::isExternalImage hImage invalid, please check!!!! hImage:%p", (void*)handle);
    return false;
}

bool TVRRenderBase::delImage(unsigned int* handle) {
    if (mTVRContext == nullptr)
        return false;
    TvrImage* image = findImage(handle);
    if (image == nullptr) {
        log::logV(nullptr, LG_Engine, LL_Error, "TVRRenderBase::delImage hImage invalid, please check!!!! hImage:%p",
                  (void*)handle);
        return false;
    }
    if (image->texture != 0)
        tvrDeleteImage(mTVRContext, image->texture);
    image->context = nullptr;
    image->texture = 0;
    mImages.erase(std::find(mImages.begin(), mImages.end(), image));
    delete image;
    return true;
}

// Clips.

void TVRRenderBase::pushClip(unsigned int, const ClipRegion& region) {
    if (mTVRContext == nullptr)
        return;
    setMatrix(region.transform);
    tvrIntersectScissor(mTVRContext, region.rect.x, region.rect.y, region.rect.width, region.rect.height);
}

void TVRRenderBase::pushClip(unsigned int layer, const matrix& m, const position& rect) {
    ClipRegion region;
    region.set(m, rect);
    pushClip(layer, region);
}

void TVRRenderBase::pushRoundedClip(unsigned int, const matrix& m, const position& rect, const BorderRadiuses& radii) {
    if (mTVRContext == nullptr)
        return;
    setMatrix(m);
    const float r[8] = {radii.topLeft.x,     radii.topLeft.y,     radii.topRight.x,   radii.topRight.y,
                        radii.bottomRight.x, radii.bottomRight.y, radii.bottomLeft.x, radii.bottomLeft.y};
    tvrIntersectRoundedScissor(mTVRContext, rect.x, rect.y, rect.width, rect.height, r);
}

void TVRRenderBase::popClip() {
    if (mTVRContext != nullptr)
        tvrPopScissor(mTVRContext);
}

// Boxes.

void TVRRenderBase::fillBackgroundRect(unsigned int layer, const matrix& m, const position& rect, const color& c,
                                       const BorderRadiuses& radii) {
    if (mTVRContext == nullptr || rect.width == 0.0f || rect.height == 0.0f || c.a == 0)
        return;
    // Set before the key as the drawing sets them first: a drawing after one that changed starts from the same.
    setMatrix(m);
    tvrFillColor(mTVRContext, toTvr(c));
    memoDraw(
        layer, kMemoFill,
        [&](DrawMemo& key) {
            key.add(m);
            key.add(rect);
            key.add(c);
            key.add(radii);
        },
        [&] {
            setMatrix(m);
            tvrBeginPath(mTVRContext);
            tvrFillColor(mTVRContext, toTvr(c));
            roundedRect(mTVRContext, rect, radii);
            tvrFill(mTVRContext);
        });
}

void TVRRenderBase::drawBoxShadow(unsigned int layer, const matrix& m, const position& box, const BorderRadiuses& radii,
                                  float dx, float dy, float blur, float spread, const color& c, bool inset) {
    const position b = normalizedBox(box);
    if (mTVRContext == nullptr || c.a == 0 || !(b.width > 0.0f && b.height > 0.0f))
        return;
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(blur) || !std::isfinite(spread))
        return;
    // Held to sizes a frame can show: past them the picture is the same.
    constexpr float kFar = 1.0e5f;
    dx = std::clamp(dx, -kFar, kFar), dy = std::clamp(dy, -kFar, kFar);
    spread = std::clamp(spread, -kFar, kFar);
    const float sigma = std::clamp(blur, 0.0f, 2000.0f) * 0.5f;
    setMatrix(m);
    memoDraw(
        layer, kMemoShadow,
        [&](DrawMemo& key) {
            key.add(m);
            key.add(b);
            key.add(radii);
            key.add(dx), key.add(dy), key.add(sigma), key.add(spread);
            key.add(c);
            key.add(inset);
        },
        [&] {
            setMatrix(m);
            // The shadow's shape: the box moved by the offset, grown by the spread (shrunk, inset); its corners
            // grow and shrink with it (one radius: the mean of the box's).
            const BorderRadiuses fitted = fitRadii(b, radii);
            const float mean = (fitted.topLeft.x + fitted.topLeft.y + fitted.topRight.x + fitted.topRight.y +
                                fitted.bottomRight.x + fitted.bottomRight.y + fitted.bottomLeft.x +
                                fitted.bottomLeft.y) /
                               8.0f;
            const float grow = inset ? -spread : spread;
            const float w = std::max(0.0f, b.width + 2.0f * grow), h = std::max(0.0f, b.height + 2.0f * grow);
            const float x = b.x + b.width * 0.5f + dx - w * 0.5f, y = b.y + b.height * 0.5f + dy - h * 0.5f;
            const float r = mean > 0.0f ? std::min(std::max(0.0f, mean + grow), std::min(w, h) * 0.5f) : 0.0f;
            const TVRcolor colour = toTvr(c), none = tvrRGBA(c.r, c.g, c.b, 0);
            tvrBeginPath(mTVRContext);
            if (inset) {
                roundedRect(mTVRContext, b, radii);
                tvrFillPaint(mTVRContext, tvrShadowGradient(mTVRContext, x, y, w, h, r, sigma, none, colour));
            } else {
                if (!(w > 0.0f && h > 0.0f))
                    return;
                // Where the blur reaches, less the box itself.
                const float reach = 3.0f * sigma + 1.0f;
                tvrRect(mTVRContext, x - reach, y - reach, w + 2.0f * reach, h + 2.0f * reach);
                roundedRect(mTVRContext, b, radii);
                tvrPathWinding(mTVRContext, TVR_CW);
                tvrFillPaint(mTVRContext, tvrShadowGradient(mTVRContext, x, y, w, h, r, sigma, colour, none));
            }
            tvrFill(mTVRContext);
        });
}

namespace {

// Held to sizes a frame can show.
bool nearFrame(float v) {
    return std::isfinite(v) && std::fabs(v) <= 1.0e6f;
}

// A box with room and a gradient whose start and stops are usable (offsets going up).
bool drawableGradient(const position& b, const GradientGeometry& g) {
    if (!(b.width > 0.0f && b.height > 0.0f) || g.stops == nullptr || g.stopCount == 0)
        return false;
    if (!nearFrame(g.start.x) || !nearFrame(g.start.y) || !nearFrame(b.width) || !nearFrame(b.height))
        return false;
    for (unsigned i = 0; i < g.stopCount; ++i)
        if (!nearFrame(g.stops[i].offset) || (i > 0 && g.stops[i].offset < g.stops[i - 1].offset))
            return false;
    return true;
}

} // namespace

void TVRRenderBase::drawGradient(unsigned int layer, const matrix& m, const position& box, const BorderRadiuses& radii,
                                 const GradientGeometry& g) {
    const position b = normalizedBox(box);
    if (mTVRContext == nullptr || !drawableGradient(b, g) || !nearFrame(g.end.x) || !nearFrame(g.end.y) ||
        !nearFrame(g.radiusX) || !nearFrame(g.radiusY))
        return;
    const BorderRadiuses fitted = fitRadii(b, radii);
    setMatrix(m);
    memoDraw(
        layer, kMemoGradient,
        [&](DrawMemo& key) {
            key.add(m);
            key.add(b);
            key.add(fitted);
            key.add(g.radial), key.add(g.repeating), key.add(g.start), key.add(g.end), key.add(g.radiusX),
                key.add(g.radiusY);
            key.addBytes(g.stops, sizeof(GradientStop) * g.stopCount);
        },
        [&] {
            setMatrix(m);
            paintGradient(b, fitted, g);
        });
}

void TVRRenderBase::drawConicGradient(unsigned int layer, const matrix& m, const position& box,
                                      const BorderRadiuses& radii, const GradientGeometry& g) {
    const position b = normalizedBox(box);
    if (mTVRContext == nullptr || !drawableGradient(b, g) || !std::isfinite(g.startAngle))
        return;
    const BorderRadiuses fitted = fitRadii(b, radii);
    setMatrix(m);
    memoDraw(
        layer, kMemoGradient,
        [&](DrawMemo& key) {
            key.add(m);
            key.add(b);
            key.add(fitted);
            key.add(g.conic), key.add(g.repeating), key.add(g.start), key.add(g.startAngle);
            key.addBytes(g.stops, sizeof(GradientStop) * g.stopCount);
        },
        [&] {
            setMatrix(m);
            paintConicGradient(b, fitted, g);
        });
}

// Wedges from the centre, a degree or less each (cut at every stop), each of the colour at its middle and running a
// little into the next so that no seam shows, under a clip to the rounded box.
void TVRRenderBase::paintConicGradient(const position& b, const BorderRadiuses& fitted, const GradientGeometry& g) {
    TVRcontext* ctx = mTVRContext;
    const float cx = g.start.x, cy = g.start.y;
    float reach = 0.0f;
    for (const point& p : {point{b.x, b.y}, point{b.x + b.width, b.y}, point{b.x, b.y + b.height},
                           point{b.x + b.width, b.y + b.height}})
        reach = std::max(reach, std::hypot(p.x - cx, p.y - cy));
    reach += 2.0f;
    const GradientStop* st = g.stops;
    const unsigned n = g.stopCount;
    const float first = st[0].offset, period = st[n - 1].offset - first;
    const bool repeat = g.repeating && period > 0.0f;
    // Copies finer than a pixel at the box's edge: the mean colour.
    const bool fine = repeat && period * 2.0f * float(M_PI) * reach < 2.0f * float(n);
    auto colourAt = [&](float t) {
        if (repeat)
            t = first + (t - first - std::floor((t - first) / period) * period);
        if (t <= st[0].offset)
            return st[0].c;
        for (unsigned i = 1; i < n; ++i)
            if (t < st[i].offset) {
                const float span = st[i].offset - st[i - 1].offset;
                const float u = span > 0.0f ? (t - st[i - 1].offset) / span : 1.0f;
                const color &a = st[i - 1].c, &c = st[i].c;
                auto mix = [u](uint8_t x, uint8_t y) { return uint8_t(std::lround(x + (float(y) - x) * u)); };
                color out;
                out.r = mix(a.r, c.r), out.g = mix(a.g, c.g), out.b = mix(a.b, c.b), out.a = mix(a.a, c.a);
                return out;
            }
        return st[n - 1].c;
    };
    // The cuts over the turn, as offsets: every degree and every stop (and its copies when repeating).
    std::vector<float>& cuts = mConicCuts;
    cuts.clear();
    constexpr int kSteps = 360;
    for (int i = 0; i <= kSteps; ++i)
        cuts.push_back(float(i) / kSteps);
    if (!fine) {
        for (unsigned i = 0; i < n; ++i) {
            if (!repeat) {
                if (st[i].offset > 0.0f && st[i].offset < 1.0f)
                    cuts.push_back(st[i].offset);
                continue;
            }
            const float o = st[i].offset - std::floor((st[i].offset - 0.0f) / period) * period;
            for (float t = o; t < 1.0f && cuts.size() < 8192; t += period)
                cuts.push_back(t);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    const bool rounded = fitted.topLeft.x > 0.0f || fitted.topRight.x > 0.0f || fitted.bottomRight.x > 0.0f ||
                         fitted.bottomLeft.x > 0.0f;
    const float r[8] = {fitted.topLeft.x,     fitted.topLeft.y,     fitted.topRight.x,   fitted.topRight.y,
                        fitted.bottomRight.x, fitted.bottomRight.y, fitted.bottomLeft.x, fitted.bottomLeft.y};
    if (rounded)
        tvrIntersectRoundedScissor(ctx, b.x, b.y, b.width, b.height, r);
    else
        tvrIntersectScissor(ctx, b.x, b.y, b.width, b.height);
    color mean = colourAt(0.5f);
    if (fine) {
        float sum[4] = {}, weight = 0.0f;
        for (unsigned i = 1; i < n; ++i) {
            const float w = st[i].offset - st[i - 1].offset;
            sum[0] += w * (st[i - 1].c.r + st[i].c.r) * 0.5f, sum[1] += w * (st[i - 1].c.g + st[i].c.g) * 0.5f;
            sum[2] += w * (st[i - 1].c.b + st[i].c.b) * 0.5f, sum[3] += w * (st[i - 1].c.a + st[i].c.a) * 0.5f;
            weight += w;
        }
        if (weight > 0.0f)
            mean.r = uint8_t(sum[0] / weight + 0.5f), mean.g = uint8_t(sum[1] / weight + 0.5f),
            mean.b = uint8_t(sum[2] / weight + 0.5f), mean.a = uint8_t(sum[3] / weight + 0.5f);
        tvrBeginPath(ctx);
        tvrRect(ctx, b.x, b.y, b.width, b.height);
        tvrFillColor(ctx, toTvr(mean));
        tvrFill(ctx);
        tvrPopScissor(ctx);
        return;
    }
    const float base = (g.startAngle - 90.0f) * float(M_PI) / 180.0f;
    const float overlap = std::min(0.01f, 1.5f / reach);
    // Wedges of one colour side by side are one fan, so that a flat part shows no seams; their edges are drawn
    // sharp (pixels by their centres), as browsers draw the colour at each pixel's centre.
    tvrShapeAntiAlias(ctx, 0);
    auto sameColour = [](const color& a, const color& c) { return a.r == c.r && a.g == c.g && a.b == c.b && a.a == c.a; };
    for (size_t i = 0; i + 1 < cuts.size();) {
        if (!(cuts[i + 1] > cuts[i])) {
            ++i;
            continue;
        }
        const color c = colourAt((cuts[i] + cuts[i + 1]) * 0.5f);
        size_t j = i + 1;
        while (j + 1 < cuts.size() && (!(cuts[j + 1] > cuts[j]) || sameColour(colourAt((cuts[j] + cuts[j + 1]) * 0.5f), c)))
            ++j;
        if (c.a != 0) {
            const float a0 = base + cuts[i] * 2.0f * float(M_PI);
            const float a1 = base + cuts[j] * 2.0f * float(M_PI) + (j + 1 < cuts.size() ? overlap : 0.0f);
            // The far side runs outside the circle of the reach: points a degree apart at least that far out.
            const int steps = std::max(1, int(std::ceil((a1 - a0) / (float(M_PI) / 180.0f))));
            const float step = (a1 - a0) / float(steps);
            const float far = reach / std::cos(step * 0.5f);
            tvrBeginPath(ctx);
            tvrMoveTo(ctx, cx, cy);
            for (int k = 0; k <= steps; ++k)
                tvrLineTo(ctx, cx + far * std::cos(a0 + step * float(k)), cy + far * std::sin(a0 + step * float(k)));
            tvrClosePath(ctx);
            tvrFillColor(ctx, toTvr(c));
            tvrFill(ctx);
        }
        i = j;
    }
    tvrShapeAntiAlias(ctx, 1);
    tvrPopScissor(ctx);
}

void TVRRenderBase::paintGradient(const position& b, const BorderRadiuses& fitted, const GradientGeometry& g) {
    TVRcontext* ctx = mTVRContext;
    Outline& box = mGradientOutline[0];
    Outline& band = mGradientOutline[1];
    Outline& scratch = mGradientOutline[2];
    boxOutline(b, fitted, box);
    const float cx = g.start.x, cy = g.start.y;
    const float rx = g.radiusX, ry = g.radiusY;
    const float dx = g.end.x - g.start.x, dy = g.end.y - g.start.y;
    const float len2 = dx * dx + dy * dy;
    const bool flat = g.radial ? !(rx > 0.0f && ry > 0.0f) : !(len2 > 1e-8f);
    // Where the box's corners fall on the gradient (offsets).
    float tmin = INFINITY, tmax = -INFINITY;
    for (const point& p : {point{b.x, b.y}, point{b.x + b.width, b.y}, point{b.x, b.y + b.height},
                           point{b.x + b.width, b.y + b.height}}) {
        float t;
        if (g.radial)
            t = flat ? 0.0f : std::hypot((p.x - cx) / rx, (p.y - cy) / ry);
        else
            t = flat ? 0.0f : ((p.x - cx) * dx + (p.y - cy) * dy) / len2;
        tmin = std::min(tmin, t), tmax = std::max(tmax, t);
    }
    if (g.radial)
        tmin = 0.0f;
    // The stops as painted: repeated over the box, or, when the copies would be finer than a frame can show, their
    // mean colour.
    std::vector<GradientStop>& st = mGradientStops;
    st.assign(g.stops, g.stops + g.stopCount);
    auto meanColour = [&]() {
        float sum[4] = {}, weight = 0.0f;
        for (size_t i = 0; i + 1 < st.size(); ++i) {
            const float w = st[i + 1].offset - st[i].offset;
            const color& a = st[i].c;
            const color& c = st[i + 1].c;
            sum[0] += w * (a.r + c.r) * 0.5f, sum[1] += w * (a.g + c.g) * 0.5f, sum[2] += w * (a.b + c.b) * 0.5f;
            sum[3] += w * (a.a + c.a) * 0.5f;
            weight += w;
        }
        color out = st.back().c;
        if (weight > 0.0f) {
            auto byte = [&](float v) { return uint8_t(std::clamp(std::lround(v / weight), 0L, 255L)); };
            out.r = byte(sum[0]), out.g = byte(sum[1]), out.b = byte(sum[2]), out.a = byte(sum[3]);
        }
        return out;
    };
    if (flat) {
        fillOutline(ctx, box, nullptr, g.repeating ? meanColour() : st.back().c);
        return;
    }
    if (g.repeating && st.size() > 1) {
        const float first = st.front().offset, period = st.back().offset - first;
        // At most this many stops painted over the box.
        constexpr float kMaxStops = 8192.0f;
        if (!(period > 0.0f) || (tmax - tmin) / period * float(st.size()) > kMaxStops) {
            fillOutline(ctx, box, nullptr, meanColour());
            return;
        }
        const long k0 = long(std::floor((tmin - first) / period)), k1 = long(std::ceil((tmax - first) / period));
        const size_t n = st.size();
        std::vector<GradientStop> one(st);
        st.clear();
        for (long k = k0; k < std::max(k1, k0 + 1); ++k)
            for (size_t i = 0; i < n; ++i)
                st.push_back(GradientStop{one[i].offset + float(k) * period, one[i].c});
    }
    const size_t n = st.size();
    if (n == 1) {
        fillOutline(ctx, box, nullptr, st[0].c);
        return;
    }
    constexpr float kHard = 1e-6f;
    auto zero = [&](size_t i) { return !(st[i + 1].offset - st[i].offset > kHard); };
    const bool square = fitted.topLeft.x == 0.0f && fitted.topLeft.y == 0.0f && fitted.topRight.x == 0.0f &&
                        fitted.topRight.y == 0.0f && fitted.bottomRight.x == 0.0f && fitted.bottomRight.y == 0.0f &&
                        fitted.bottomLeft.x == 0.0f && fitted.bottomLeft.y == 0.0f;
    if (!g.radial) {
        // Bands side by side, band i from offset i to offset i + 1 in its two colours (each going on past its end)
        // and one pixel further on: the next band's edge is drawn over the colour this one has there, so no seam
        // lets the page through and a hard stop keeps its smooth edge.
        auto at = [&](float t) { return point{cx + dx * t, cy + dy * t}; };
        const float pixel = 1.0f / std::sqrt(len2);
        for (size_t i = 0; i + 1 < n; ++i) {
            const float t0 = st[i].offset, t1 = st[i + 1].offset;
            const bool first = i == 0, last = i + 2 == n;
            if (zero(i) && !first && !last)
                continue;
            if (!first && t0 >= tmax)
                break;
            if (!last && t1 + pixel <= tmin)
                continue;
            // A hard stop as the first band: only what comes before it, in the first colour.
            const bool hardFirst = first && zero(i);
            const Outline* region = &box;
            if (!first && t0 > tmin) {
                const point p = at(t0);
                clipOutline(*region, dx, dy, -(dx * p.x + dy * p.y), band);
                region = &band;
            }
            if ((!last || hardFirst) && t1 + pixel < tmax) {
                const point p = at(t1 + pixel);
                Outline& into = region == &band ? mGradientOutline[3] : band;
                clipOutline(*region, -dx, -dy, dx * p.x + dy * p.y, into);
                region = &into;
            }
            // A band that starts at a hard stop has a sharp edge there (in a box whose own edges are straight).
            const bool smooth = !square || first || !(zero(i - 1) || zero(i));
            if (zero(i)) {
                fillOutline(ctx, *region, nullptr, hardFirst ? st[0].c : st[i + 1].c, smooth);
                if (hardFirst && last && t0 < tmax) {
                    // Two stops at one place: the second colour after it.
                    const point p = at(t0);
                    clipOutline(box, dx, dy, -(dx * p.x + dy * p.y), band);
                    fillOutline(ctx, band, nullptr, st[1].c, !square);
                }
            } else {
                const point p0 = at(t0), p1 = at(t1);
                const TVRpaint paint =
                    tvrLinearGradient(ctx, p0.x, p0.y, p1.x, p1.y, toTvr(st[i].c), toTvr(st[i + 1].c));
                fillOutline(ctx, *region, &paint, color(), smooth);
            }
        }
        return;
    }
    // Radial: rings from the outside in, ring i the ellipse of offset i + 1 (the whole box for the outermost).
    size_t s = n - 2;
    for (size_t i = n - 1; i-- > 0;)
        if (st[i + 1].offset >= tmax)
            s = i;
    bool wholeFirst = true;
    if (s == n - 2 && zero(s) && st[n - 1].offset < tmax) {
        fillOutline(ctx, box, nullptr, st[n - 1].c);
        wholeFirst = false;
    }
    for (size_t i = s + 1; i-- > 0;) {
        const float t = st[i + 1].offset;
        if (t <= 0.0f)
            break;
        if (zero(i) && i > 0)
            continue;
        const Outline* region = &box;
        if (!(i == s && wholeFirst) && t < tmax) {
            const float ex = rx * t, ey = ry * t;
            ellipseOutline(cx, cy, ex, ey, band);
            const bool inside = cx - ex >= b.x && cx + ex <= b.x + b.width && cy - ey >= b.y &&
                                cy + ey <= b.y + b.height;
            if (!(inside && square)) {
                clipByConvex(band, box, mGradientOutline[3], scratch);
                band.swap(mGradientOutline[3]);
            }
            region = &band;
        }
        // A ring that ends at a hard stop has a sharp edge there.
        const bool smooth = !square || region == &box || !(zero(i) || (i + 2 < n && zero(i + 1)));
        if (zero(i)) {
            fillOutline(ctx, *region, nullptr, st[i].c, smooth);
        } else {
            TVRpaint paint =
                tvrRadialGradient(ctx, 0.0f, 0.0f, rx * st[i].offset, rx * t, toTvr(st[i].c), toTvr(st[i + 1].c));
            paint.transform[3] = ry / rx;
            paint.transform[4] = cx;
            paint.transform[5] = cy;
            fillOutline(ctx, *region, &paint, color(), smooth);
        }
    }
}

void TVRRenderBase::drawImagePart(const TvrImage& image, const position& dst, const position& src, bool repeat,
                                  const color& c, const BorderRadiuses& radii, const position& whole) {
    const float kx = dst.width / src.width;
    const float ky = dst.height / src.height;
    if (repeat) {
        if (!(kx > 0.0f && ky > 0.0f))
            return;
        // A zero-sized source tiles without end, a tiny one into more tiles than a frame can hold.
        if (!std::isfinite(kx) || !std::isfinite(ky) || std::ceil(double(kx)) * std::ceil(double(ky)) > kMaxTiles)
            return;
        for (int j = 0; j == 0 || float(j) < ky; ++j) {
            for (int i = 0; i == 0 || float(i) < kx; ++i) {
                const float fx = std::min(1.0f, kx - float(i));
                const float fy = std::min(1.0f, ky - float(j));
                const position tileDst{dst.x + float(i) * src.width, dst.y + float(j) * src.height, fx * src.width,
                                       fy * src.height};
                const position tileSrc{src.x, src.y, fx * src.width, fy * src.height};
                drawImagePart(image, tileDst, tileSrc, false, c, radii, whole);
            }
        }
        return;
    }
    // Without a texture (no pixels yet, or none could be made) a pattern would fill with plain white.
    if (image.texture == 0)
        return;
    int iw = 0, ih = 0;
    tvrImageSize(mTVRContext, image.texture, &iw, &ih);
    tvrBeginPath(mTVRContext);
    roundedRect(mTVRContext, dst, cornersShared(dst, whole, radii));
    tvrFillPaint(mTVRContext, tvrImagePattern(mTVRContext, dst.x - kx * src.x, dst.y - ky * src.y, float(iw) * kx,
                                              float(ih) * ky, 0.0f, image.texture, float(c.a) / 255.0f));
    tvrFill(mTVRContext);
}

void TVRRenderBase::drawBackgroundImage(unsigned int layer, unsigned int* handle, const matrix& m, const position& dst,
                                        const position& src, BackgroundRepeat, BackgroundAttachment,
                                        const ImageSlice& slice, const color& c, const BorderRadiuses& radii) {
    if (mTVRContext == nullptr || dst.width == 0.0f || dst.height == 0.0f)
        return;
    TvrImage* image = findImage(handle);
    if (image == nullptr) {
        log::logV(nullptr, LG_Engine, LL_Error,
                  "TVRRenderBase::drawBackgroundImage hImage invalid, please check!!!! hImage:%p", (void*)handle);
        return;
    }
    setMatrix(m);
    memoDraw(
        layer, kMemoImage,
        [&](DrawMemo& key) {
            // The parts are placed by the texture's size; its pixels are read when the frame is rasterised.
            int tw = 0, th = 0;
            if (image->texture != 0)
                tvrImageSize(mTVRContext, image->texture, &tw, &th);
            key.add(image->texture);
            key.add(tw);
            key.add(th);
            key.add(m);
            key.add(dst);
            key.add(src);
            key.add(slice);
            key.add(c);
            key.add(radii);
        },
        [&] { drawImageSlices(*image, m, dst, src, slice, c, radii); });
}

void TVRRenderBase::drawImageSlices(const TvrImage& image, const matrix& m, const position& dst, const position& src,
                                    const ImageSlice& slice, const color& c, const BorderRadiuses& radii) {
    setMatrix(m);
    if (slice.left == 0 || slice.top == 0 || slice.right == 0 || slice.bottom == 0) {
        drawImagePart(image, dst, src, false, c, radii, dst);
        return;
    }
    const float L = float(slice.left), T = float(slice.top), R = float(slice.right), B = float(slice.bottom);
    const float x = dst.x, y = dst.y, w = dst.width, h = dst.height;
    const float sx = src.x, sy = src.y, sw = src.width, sh = src.height;
    const float cwL = std::min(w, L), cwR = std::min(w, R);
    drawImagePart(image, {x, y, cwL, T}, {sx, sy, cwL, T}, false, c, radii, dst);
    drawImagePart(image, {x + w - cwR, y, cwR, T}, {sx + sw - R, sy, cwR, T}, false, c, radii, dst);
    drawImagePart(image, {x, y + h - B, cwL, B}, {sx, sy + sh - B, cwL, B}, false, c, radii, dst);
    drawImagePart(image, {x + w - cwR, y + h - B, cwR, B}, {sx + sw - R, sy + sh - B, cwR, B}, false, c, radii, dst);
    const bool tile = slice.repeat == border_image_repeat_repeat;
    const float dW = w - L - R, sW = sw - L - R, dH = h - T - B, sH = sh - T - B;
    if (dW > 0.0f) {
        drawImagePart(image, {x + L, y, dW, T}, {sx + L, sy, sW, T}, tile, c, radii, dst);
        drawImagePart(image, {x + L, y + h - B, dW, B}, {sx + L, sy + sh - B, sW, B}, tile, c, radii, dst);
    }
    if (dH > 0.0f) {
        drawImagePart(image, {x, y + T, L, dH}, {sx, sy + T, L, sH}, tile, c, radii, dst);
        drawImagePart(image, {x + w - R, y + T, R, dH}, {sx + sw - R, sy + T, R, sH}, tile, c, radii, dst);
        if (dW > 0.0f && slice.model == 0)
            drawImagePart(image, {x + L, y + T, dW, dH}, {sx + L, sy + T, sW, sH}, tile, c, radii, dst);
    }
}

void TVRRenderBase::drawBorderImage(unsigned int layer, unsigned int* image, const matrix& m, const position& dst,
                                    const position& src, BackgroundRepeat repeat, BackgroundAttachment attachment,
                                    const ImageSlice& slice, const color& c, const BorderRadiuses& radii) {
    drawBackgroundImage(layer, image, m, dst, src, repeat, attachment, slice, c, radii);
}

void TVRRenderBase::drawContentImage(unsigned int layer, unsigned int* image, const matrix& m, const position& dst,
                                     const position& src, BackgroundRepeat repeat, BackgroundAttachment attachment,
                                     const ImageSlice& slice, const color& c, const BorderRadiuses& radii) {
    drawBackgroundImage(layer, image, m, dst, src, repeat, attachment, slice, c, radii);
}

void TVRRenderBase::drawBorderRect(unsigned int layer, const matrix& m, const position& box, unsigned int leftWidth,
                                   BorderStyle leftStyle, const color& leftColor, unsigned int rightWidth,
                                   BorderStyle rightStyle, const color& rightColor, unsigned int topWidth,
                                   BorderStyle topStyle, const color& topColor, unsigned int bottomWidth,
                                   BorderStyle bottomStyle, const color& bottomColor, const BorderRadiuses& radii) {
    if (mTVRContext == nullptr)
        return;
    // The sides are filled in this order, each with its colour set first.
    const color* first = sideDrawn(leftWidth, leftStyle, leftColor, box.height)        ? &leftColor
                         : sideDrawn(rightWidth, rightStyle, rightColor, box.height)   ? &rightColor
                         : sideDrawn(topWidth, topStyle, topColor, box.width)          ? &topColor
                         : sideDrawn(bottomWidth, bottomStyle, bottomColor, box.width) ? &bottomColor
                                                                                       : nullptr;
    if (first == nullptr)
        return;
    setMatrix(m);
    tvrFillColor(mTVRContext, toTvr(*first));
    memoDraw(
        layer, kMemoBorders,
        [&](DrawMemo& key) {
            key.add(m);
            key.add(box);
            const unsigned int widths[4] = {leftWidth, rightWidth, topWidth, bottomWidth};
            const BorderStyle styles[4] = {leftStyle, rightStyle, topStyle, bottomStyle};
            const color colors[4] = {leftColor, rightColor, topColor, bottomColor};
            key.add(widths);
            key.add(styles);
            key.add(colors);
            key.add(radii);
            // Dashes and dots outside the view are not drawn: the view is part of what was drawn.
            key.add(mTVRContext->viewWidth);
            key.add(mTVRContext->viewHeight);
        },
        [&] {
            drawBorderSides(m, box, leftWidth, leftStyle, leftColor, rightWidth, rightStyle, rightColor, topWidth,
                            topStyle, topColor, bottomWidth, bottomStyle, bottomColor, radii);
        });
}

void TVRRenderBase::drawBorderSides(const matrix& m, const position& box, unsigned int leftWidth, BorderStyle leftStyle,
                                    const color& leftColor, unsigned int rightWidth, BorderStyle rightStyle,
                                    const color& rightColor, unsigned int topWidth, BorderStyle topStyle,
                                    const color& topColor, unsigned int bottomWidth, BorderStyle bottomStyle,
                                    const color& bottomColor, const BorderRadiuses& radii) {
    struct Side {
        unsigned int width;
        BorderStyle style;
        const color* c;
        float length;
        bool drawn() const { return sideDrawn(width, style, *c, length); }
    };
    const Side sides[4] = {{leftWidth, leftStyle, &leftColor, box.height},
                           {rightWidth, rightStyle, &rightColor, box.height},
                           {topWidth, topStyle, &topColor, box.width},
                           {bottomWidth, bottomStyle, &bottomColor, box.width}};
    int drawn = 0;
    for (const Side& s : sides)
        drawn += s.drawn() ? 1 : 0;
    if (drawn == 0)
        return;
    // A side without a style takes no room; a transparent one does, but shows nothing.
    auto room = [](const Side& s) { return s.style == BorderStyle_none ? 0.0f : float(s.width); };
    const float widths[4] = {room(sides[0]), room(sides[2]), room(sides[1]), room(sides[3])};
    const BorderRadiuses fitted = fitRadii(box, radii);
    setMatrix(m);
    bool uniform = drawn == 4;
    for (int i = 0; uniform && i < 4; ++i)
        uniform = sameColor(*sides[i].c, *sides[0].c) && !broken(sides[i].style);
    if (uniform) {
        // One colour all round: the area between the outer and the inner edge, the inner edge a hole.
        position inner;
        BorderRadiuses innerRadii;
        innerBox(box, fitted, widths, inner, innerRadii);
        tvrBeginPath(mTVRContext);
        tvrFillColor(mTVRContext, toTvr(leftColor));
        addRoundedBox(mTVRContext, box, fitted);
        if (inner.width > 0.0f && inner.height > 0.0f) {
            addRoundedBox(mTVRContext, inner, innerRadii);
            tvrPathWinding(mTVRContext, TVR_CW);
        }
        tvrFill(mTVRContext);
        return;
    }
    // Each drawn side on its own, meeting its neighbours along the corners' diagonals.
    const BoxSide order[4] = {kBoxLeft, kBoxRight, kBoxTop, kBoxBottom};
    const position b = normalizedBox(box);
    const LocalView view = localView(mTVRContext, m);
    for (int i = 0; i < 4; ++i) {
        const Side& side = sides[i];
        if (!side.drawn())
            continue;
        tvrFillColor(mTVRContext, toTvr(*side.c));
        DashRun run;
        if (!broken(side.style) || !dashRun(side.style, float(side.width), side.length, run)) {
            tvrBeginPath(mTVRContext);
            addBorderSide(mTVRContext, box, fitted, widths, order[i]);
            tvrFill(mTVRContext);
            continue;
        }
        const bool vertical = i < 2;
        const float w = float(side.width);
        // The line through the middle of the side, and where the side's run starts along it.
        const float across = i == 0   ? b.x + w * 0.5f
                             : i == 1 ? b.x + b.width - w * 0.5f
                             : i == 2 ? b.y + w * 0.5f
                                      : b.y + b.height - w * 0.5f;
        const float start = vertical ? b.y : b.x;
        // Only the dashes and dots the view shows, however many the side holds: the side's strip outside the view
        // costs nothing, and so do the runs before and after the view along it.
        const double nearView = vertical ? view.x0 : view.y0, farView = vertical ? view.x1 : view.y1;
        if (double(across) + w < nearView || double(across) - w > farView)
            continue;
        const double lo = (vertical ? view.y0 : view.x0) - start - double(run.dash) - w;
        const double hi = (vertical ? view.y1 : view.x1) - start;
        int first = 0, last = run.count - 1;
        if (run.step > 0.0f) {
            first = int(std::clamp(std::floor(lo / run.step), 0.0, double(run.count)));
            last = int(std::clamp(std::ceil(hi / run.step), -1.0, double(run.count - 1)));
        }
        const BorderRadiuses& r = fitted;
        const bool squareEnds = i == 0   ? r.topLeft.x == 0.0f && r.bottomLeft.x == 0.0f
                                : i == 1 ? r.topRight.x == 0.0f && r.bottomRight.x == 0.0f
                                : i == 2 ? r.topLeft.y == 0.0f && r.topRight.y == 0.0f
                                         : r.bottomLeft.y == 0.0f && r.bottomRight.y == 0.0f;
        if (side.style == BorderStyle_dotted && w < 2.0f && squareEnds) {
            // 1 px dots are squares on the side's own strip, corners included: no half-covered corner pixel.
            tvrBeginPath(mTVRContext);
            for (int k = first; k <= last; ++k) {
                const float along = start + float(k) * run.step;
                const float near = across - w * 0.5f;
                if (vertical)
                    tvrRect(mTVRContext, near, along, w, w);
                else
                    tvrRect(mTVRContext, along, near, w, w);
            }
            tvrFill(mTVRContext);
            continue;
        }
        if (side.style == BorderStyle_dotted && w >= 3.0f && squareEnds) {
            // Round dots from a width of 3, centred on the side's middle line.
            tvrBeginPath(mTVRContext);
            for (int k = first; k <= last; ++k) {
                const float along = start + float(k) * run.step + w * 0.5f;
                tvrCircle(mTVRContext, vertical ? across : along, vertical ? along : across, w * 0.5f);
            }
            tvrFill(mTVRContext);
            continue;
        }
        // Each dash is the side's area cut to the dash's stretch, so that the ends keep the corners' shapes.
        for (int k = first; k <= last; ++k) {
            const float from = start + float(k) * run.step;
            if (vertical)
                tvrIntersectScissor(mTVRContext, b.x, from, b.width, run.dash);
            else
                tvrIntersectScissor(mTVRContext, from, b.y, run.dash, b.height);
            tvrBeginPath(mTVRContext);
            addBorderSide(mTVRContext, box, fitted, widths, order[i]);
            tvrFill(mTVRContext);
            tvrPopScissor(mTVRContext);
        }
    }
}

void TVRRenderBase::drawContentLine(unsigned int layer, const matrix& m, unsigned int width, BorderStyle,
                                    const color& c, const point& from, const point& to) {
    if (mTVRContext == nullptr)
        return;
    setMatrix(m);
    tvrStrokeWidth(mTVRContext, float(width));
    tvrStrokeColor(mTVRContext, toTvr(c));
    memoDraw(
        layer, kMemoLine,
        [&](DrawMemo& key) {
            key.add(m);
            key.add(width);
            key.add(c);
            key.add(from);
            key.add(to);
        },
        [&] {
            setMatrix(m);
            tvrBeginPath(mTVRContext);
            tvrStrokeWidth(mTVRContext, float(width));
            tvrMoveTo(mTVRContext, from.x, from.y);
            tvrLineTo(mTVRContext, to.x, to.y);
            tvrStrokeColor(mTVRContext, toTvr(c));
            tvrStroke(mTVRContext);
        });
}

// Canvas.

void TVRRenderBase::beginPath() {
    if (mTVRContext != nullptr)
        tvrBeginPath(mTVRContext);
}

void TVRRenderBase::closePath() {
    if (mTVRContext != nullptr)
        tvrClosePath(mTVRContext);
}

void TVRRenderBase::setStrokeWidth(float width) {
    if (mTVRContext != nullptr)
        tvrStrokeWidth(mTVRContext, width);
}

void TVRRenderBase::moveTo(const point& p) {
    if (mTVRContext != nullptr)
        tvrMoveTo(mTVRContext, p.x, p.y);
}

void TVRRenderBase::lineTo(const point& p) {
    if (mTVRContext == nullptr)
        return;
    if (mTVRContext->commandCount == 0)
        tvrMoveTo(mTVRContext, p.x, p.y);
    tvrLineTo(mTVRContext, p.x, p.y);
}

void TVRRenderBase::stroke() {
    if (mTVRContext != nullptr)
        tvrStroke(mTVRContext);
}

void TVRRenderBase::fill() {
    if (mTVRContext != nullptr)
        tvrFill(mTVRContext);
}

void TVRRenderBase::drawImage(unsigned long long image, const position& dst, const matrix& m, const position& src,
                              const size& imageSize, const BorderRadiuses& radii, bool underMatrix) {
    const TvrImage* found = findImage(reinterpret_cast<unsigned int*>(uintptr_t(image)));
    drawTexture(found != nullptr ? found->texture : 0, dst, m, src, imageSize, radii, underMatrix);
}

void TVRRenderBase::drawTexture(int texture, const position& dst, const matrix& m, const position& src,
                                const size& imageSize, const BorderRadiuses& radii, bool underMatrix) {
    // Texture 0 is no image: its pattern would fill with plain white.
    if (mTVRContext == nullptr || texture == 0)
        return;
    KeptPath kept(mTVRContext, mKeptPath);
    tvrSave(mTVRContext);
    // An element's image is drawn under its matrix; a canvas's under the canvas's own transform.
    if (underMatrix)
        setMatrix(m);
    tvrBeginPath(mTVRContext);
    position r = dst;
    float ox = dst.x, oy = dst.y, ex = dst.width, ey = dst.height;
    if (src.width > 0.0f && src.height > 0.0f) {
        const float kx = dst.width / src.width, ky = dst.height / src.height;
        ox = dst.x - kx * src.x;
        oy = dst.y - ky * src.y;
        ex = imageSize.width * kx;
        ey = imageSize.height * ky;
        // fminf takes the other value when one is NaN.
        r.width = std::fmin(dst.width, ox + ex - dst.x);
        r.height = std::fmin(dst.height, oy + ey - dst.y);
    }
    roundedRect(mTVRContext, r, radii);
    // An element's image takes the alpha of the fill style set before it (its opacity).
    const float alpha = underMatrix ? tvr__getState(mTVRContext)->fillPaint.innerColor.a : 1.0f;
    tvrFillPaint(mTVRContext, tvrImagePattern(mTVRContext, ox, oy, ex, ey, 0.0f, texture, alpha));
    tvrFill(mTVRContext);
    tvrRestore(mTVRContext);
}

IHFFrameBuffer* TVRRenderBase::createFrameBuffer(int width, int height, int flags) {
    if (mTVRContext == nullptr)
        return nullptr;
    const double w = double(width) * mTVRContext->pixelRatio, h = double(height) * mTVRContext->pixelRatio;
    if (!(w >= 0.0 && w <= double(kMaxFrameBufferSide) && h >= 0.0 && h <= double(kMaxFrameBufferSide)) ||
        int64_t(w) * int64_t(h) > kMaxFrameBufferPixels) {
        // The canvas asks again at every paint: one line per size.
        if (width != mRefusedFrameBufferWidth || height != mRefusedFrameBufferHeight)
            TW_LOGW("render: a frame buffer of %d x %d pixels refused (at most %d a side and %lld pixels)",
                    std::isfinite(w) ? int(std::min(w, double(INT32_MAX))) : -1,
                    std::isfinite(h) ? int(std::min(h, double(INT32_MAX))) : -1, kMaxFrameBufferSide,
                    (long long)kMaxFrameBufferPixels);
        mRefusedFrameBufferWidth = width;
        mRefusedFrameBufferHeight = height;
        return nullptr;
    }
    return createFrameBufferInternal(mTVRContext, int(w), int(h), flags);
}

IHFFrameBuffer* TVRRenderBase::createFrameBufferInternal(void*, int, int, int) {
    return nullptr;
}

void TVRRenderBase::save() {
    if (mTVRContext != nullptr)
        tvrSave(mTVRContext);
}

void TVRRenderBase::restore() {
    if (mTVRContext != nullptr)
        tvrRestore(mTVRContext);
}

void TVRRenderBase::setFillStyle(float r, float g, float b, float a) {
    if (mTVRContext != nullptr)
        tvrFillColor(mTVRContext, tvrRGBAf(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f));
}

void TVRRenderBase::setStrokeStyle(float r, float g, float b, float a) {
    if (mTVRContext != nullptr)
        tvrStrokeColor(mTVRContext, tvrRGBAf(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f));
}

void TVRRenderBase::drawText(float x, float y, const char* utf8) {
    if (mTVRContext != nullptr && utf8 != nullptr)
        tvrText(mTVRContext, x, y, utf8, nullptr);
}

void TVRRenderBase::setLineCap(int cap) {
    if (mTVRContext != nullptr)
        tvrLineCap(mTVRContext, cap);
}

void TVRRenderBase::setLineJoin(int join) {
    if (mTVRContext != nullptr)
        tvrLineJoin(mTVRContext, join);
}

void TVRRenderBase::rect(float x, float y, float width, float height) {
    if (mTVRContext != nullptr)
        tvrRect(mTVRContext, x, y, width, height);
}

void TVRRenderBase::bezierCurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    if (mTVRContext != nullptr)
        tvrBezierTo(mTVRContext, c1x, c1y, c2x, c2y, x, y);
}

void TVRRenderBase::quadraticCurveTo(float cx, float cy, float x, float y) {
    if (mTVRContext != nullptr)
        tvrQuadTo(mTVRContext, cx, cy, x, y);
}

void TVRRenderBase::scale(float sx, float sy) {
    if (mTVRContext != nullptr)
        tvrScale(mTVRContext, sx, sy);
}

void TVRRenderBase::translate(float tx, float ty) {
    if (mTVRContext != nullptr)
        tvrTranslate(mTVRContext, tx, ty);
}

void TVRRenderBase::rotate(float radians) {
    if (mTVRContext != nullptr)
        tvrRotate(mTVRContext, radians);
}

// The canvas's transform as a whole, in the canvas's own units (a frame begins with none).
void TVRRenderBase::setTransform(float a, float b, float c, float d, float e, float f) {
    if (mTVRContext != nullptr)
        tvrSetTransform(mTVRContext, a, b, c, d, e, f);
}

void TVRRenderBase::strokeRect(unsigned int, const position& r) {
    if (mTVRContext == nullptr || r.width == 0.0f || r.height == 0.0f)
        return;
    KeptPath kept(mTVRContext, mKeptPath);
    tvrBeginPath(mTVRContext);
    tvrStrokeColor(mTVRContext, tvr__getState(mTVRContext)->strokePaint.innerColor);
    tvrRect(mTVRContext, r.x, r.y, r.width, r.height);
    tvrStroke(mTVRContext);
}

void TVRRenderBase::fillRect(unsigned int, const position& r, const color&) {
    if (mTVRContext == nullptr || r.width == 0.0f || r.height == 0.0f)
        return;
    KeptPath kept(mTVRContext, mKeptPath);
    tvrBeginPath(mTVRContext);
    tvrRect(mTVRContext, r.x, r.y, r.width, r.height);
    tvrFill(mTVRContext);
}

void TVRRenderBase::clearRect(unsigned int, const position& r, const color&) {
    if (mTVRContext == nullptr || r.width == 0.0f || r.height == 0.0f)
        return;
    KeptPath kept(mTVRContext, mKeptPath);
    tvrSave(mTVRContext);
    tvrGlobalCompositeOperation(mTVRContext, TVR_COPY);
    tvrFillColor(mTVRContext, tvrRGBA(0, 0, 0, 0));
    tvrBeginPath(mTVRContext);
    tvrRect(mTVRContext, r.x, r.y, r.width, r.height);
    tvrFill(mTVRContext);
    tvrRestore(mTVRContext);
}

void TVRRenderBase::arc(float x, float y, float radius, float startAngle, float endAngle, int anticlockwise) {
    // A negative radius draws nothing, as in a canvas (where it is an error).
    if (mTVRContext == nullptr || !(radius >= 0.0f) || !std::isfinite(radius) || !std::isfinite(startAngle) ||
        !std::isfinite(endAngle))
        return;
    // The sweep as browsers' canvases take it: a whole turn when it asks for at least one in its own direction;
    // otherwise from the start to the end point that way round, where an end point behind the start (or on it, a
    // whole turn away) is reached by going round.
    const bool ccw = anticlockwise != 0;
    float sweep;
    if (!ccw && endAngle - startAngle >= kTwoPi)
        sweep = kTwoPi;
    else if (ccw && startAngle - endAngle >= kTwoPi)
        sweep = -kTwoPi;
    else if (!ccw && startAngle > endAngle)
        sweep = kTwoPi - std::fmod(startAngle - endAngle, kTwoPi);
    else if (ccw && startAngle < endAngle)
        sweep = -(kTwoPi - std::fmod(endAngle - startAngle, kTwoPi));
    else
        sweep = endAngle - startAngle;
    if (radius == 0.0f || sweep == 0.0f) {
        // Only the arc's start point joins the path.
        const float px = x + radius * std::cos(startAngle), py = y + radius * std::sin(startAngle);
        if (mTVRContext->commandCount == 0)
            tvrMoveTo(mTVRContext, px, py);
        else
            tvrLineTo(mTVRContext, px, py);
        return;
    }
    tvrArc(mTVRContext, x, y, radius, startAngle, startAngle + sweep, ccw ? TVR_CCW : TVR_CW);
}

void TVRRenderBase::arcTo(float x1, float y1, float x2, float y2, float radius) {
    if (mTVRContext == nullptr || !(radius >= 0.0f))
        return;
    // On an empty path the arc starts at its corner point.
    if (mTVRContext->commandCount == 0)
        tvrMoveTo(mTVRContext, x1, y1);
    if (radius == 0.0f) {
        tvrLineTo(mTVRContext, x1, y1);
        return;
    }
    tvrArcTo(mTVRContext, x1, y1, x2, y2, radius);
}

// Fonts.

void TVRRenderBase::registerFont(RegisterFontArg& arg) {
    // A new face may stand in for glyphs that kept text drew from a fallback.
    mMemo.clear();
    FontMgr::registerFont(mRenderId, arg);
}

int TVRRenderBase::loadFace(FontInfo& face) {
    const std::string key(face.key().c_str());
    auto found = mFontIds.find(key);
    if (found != mFontIds.end())
        return found->second;
    int id = -1;
    ObjectPtr<DataStream> data = face.loadData();
    if (data && data->getData() != nullptr && data->getLength() > 0 && data->getLength() <= uint32_t(INT32_MAX)) {
        id = tvrCreateFontMemAtIndex(mTVRContext, face.mFontName.c_str(), data->getData(), int(data->getLength()), 0,
                                     face.mFaceIndex);
        if (id >= 0)
            mFaceData.push_back(data);
    }
    if (id >= 0) {
        if (size_t(id) >= mFaceTraits.size())
            mFaceTraits.resize(size_t(id) + 1, {400, font_style_normal});
        mFaceTraits[size_t(id)] = {face.mWeightClass, face.mStyle};
        tvrSetMissingGlyphCallback(mTVRContext, &TVRRenderBase::onMissingGlyph, this);
    }
    mFontIds.emplace(key, id);
    return id;
}

int TVRRenderBase::onMissingGlyph(void* self, int font, unsigned int codepoint) {
    auto* render = static_cast<TVRRenderBase*>(self);
    const std::pair<int, font_style> traits = font >= 0 && size_t(font) < render->mFaceTraits.size()
                                                  ? render->mFaceTraits[size_t(font)]
                                                  : std::pair<int, font_style>(400, font_style_normal);
    ObjectPtr<FontInfo> face = FontMgr::getFallbackFace(traits.first, traits.second, codepoint);
    return face ? render->loadFace(*face) : -1;
}

void TVRRenderBase::createDefaultFont() {
    int budget = 5000;
    int waited = 0;
    while (!FontMgr::isSystemFontLoaded()) {
        if (!FontMgr::isSystemFontLoading() || budget <= 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        budget -= 10;
        waited += 10;
    }
    ObjectPtr<FontInfo> face = FontMgr::getDefaultFont();
    if (!face) {
        log::logV(nullptr, LG_Engine, LL_Error,
                  "TVRRenderBase::createDefaultFont, FontMgr system font not init! wait for %d ms timeout.", waited);
        return;
    }
    mDefaultFontId = loadFace(*face);
}

int TVRRenderBase::newTvrFont(const char* family, int size, int weight, unsigned int, font_style style) {
    // createFont has just tried the default font: a second wait for the font scan would double the 5 s budget.
    if (mTVRContext == nullptr)
        return -1;
    ObjectPtr<FontInfo> face = FontMgr::getFontInfo(stringT(family != nullptr ? family : ""), weight, style);
    if (!face)
        return -1;
    const int id = loadFace(*face);
    tvrFontFaceId(mTVRContext, id);
    tvrFontSize(mTVRContext, float(size));
    // A font is never its own fallback.
    if (id >= 0 && mDefaultFontId >= 0 && id != mDefaultFontId)
        tvrAddFallbackFontId(mTVRContext, id, mDefaultFontId);
    ObjectPtr<FontInfo> defaultFace = FontMgr::getDefaultFont();
    for (const stringT& fallbackFamily : FontMgr::getFallBackFonts()) {
        ObjectPtr<FontInfo> fallback = FontMgr::getFontInfo(fallbackFamily, weight, style);
        if (!fallback || fallback.get() == defaultFace.get())
            continue;
        if (mFontIds.find(std::string(fallback->key().c_str())) != mFontIds.end())
            continue;
        const int fallbackId = loadFace(*fallback);
        if (id >= 0 && fallbackId >= 0 && fallbackId != id)
            tvrAddFallbackFontId(mTVRContext, id, fallbackId);
    }
    return id;
}

unsigned int* TVRRenderBase::createFont(const char* family, int size, int weight, unsigned int flags, font_style style,
                                        FontMetrics* out) {
    if (mTVRContext == nullptr)
        return nullptr;
    // The font's face may gain fallbacks that change the glyphs of text kept with it.
    mMemo.clear();
    if (mDefaultFontId < 0)
        createDefaultFont();
    const int id = newTvrFont(family, size, weight, flags, style);
    float ascender = 0.0f, descender = 0.0f, lineHeight = 0.0f, em = 0.0f;
    if (id >= 0) {
        tvrFontFaceId(mTVRContext, id);
        tvrFontSize(mTVRContext, float(size));
        Untransformed scope(mTVRContext);
        tvrTextMetrics(mTVRContext, &ascender, &descender, &lineHeight, &em);
    }
    if (out != nullptr) {
        out->height = toInt16(em);
        out->ascent = toInt16(ascender);
        out->descent = toInt16(descender);
    }
    TvrFont* font = new TvrFont();
    font->fontId = id;
    font->flags = flags;
    font->style = style;
    font->family = family != nullptr ? family : "";
    font->lineHeight = lineHeight;
    font->size = float(size);
    font->descender = descender;
    font->weight = weight;
    mFonts.push_back(font);
    return reinterpret_cast<unsigned int*>(font);
}

void TVRRenderBase::delFont(unsigned int* handle) {
    if (mTVRContext == nullptr) {
        if (handle != nullptr)
            log::logV(nullptr, LG_Engine, LL_Error,
                      "TVRRenderBase::delFont need to delete non-null font, but mTVRContext == nullptr, please "
                      "check!!!! hFont:%p",
                      (void*)handle);
        return;
    }
    TvrFont* font = findFont(handle);
    if (font == nullptr) {
        log::logV(nullptr, LG_Engine, LL_Error, "TVRRenderBase::delFont hFont invalid, please check!!!! hFont:%p",
                  (void*)handle);
        return;
    }
    mFonts.erase(std::find(mFonts.begin(), mFonts.end(), font));
    delete font;
}

float TVRRenderBase::textWidth(const char* utf8, unsigned int* handle) {
    TvrFont* font = findFont(handle);
    if (font == nullptr) {
        log::logV(nullptr, LG_Engine, LL_Error, "TVRRenderBase::textWidth hFont invalid, please check!!!! hFont:%p",
                  (void*)handle);
        return 1.0f;
    }
    if (utf8 == nullptr)
        return 0.0f;
    if (mTVRContext == nullptr)
        return float(std::strlen(utf8)) * font->size;
    tvrFontFaceId(mTVRContext, font->fontId);
    tvrFontSize(mTVRContext, font->size);
    Untransformed scope(mTVRContext);
    return tvrTextBounds(mTVRContext, 0.0f, 0.0f, utf8, nullptr, nullptr);
}

float TVRRenderBase::charWidth(unsigned int codepoint, unsigned int* font) {
    const unsigned codePoints[2] = {codepoint, 0};
    bxutil::Utf32ToUtf8 text(codePoints);
    return textWidth(text.c_str(), font);
}

int TVRRenderBase::ptToPix(int points) {
    // Points beyond ±1.6e9 would give pixels past the int range: they stop at its ends.
    const double pixels = double(float(points) * 1.3333334f);
    if (pixels >= 2147483647.0)
        return INT32_MAX;
    if (pixels <= -2147483648.0)
        return INT32_MIN;
    return int(pixels);
}

int TVRRenderBase::getDefaultFontSize() {
    return ptToPix(12);
}

const char* TVRRenderBase::getDefaultFontName() {
    ObjectPtr<FontInfo> face = FontMgr::getDefaultFont();
    // A copy of the render's own: the manager's record may change on another thread.
    mDefaultFontName = face ? face->mFamily : stringT("");
    return mDefaultFontName.c_str();
}

void TVRRenderBase::setFont(unsigned int* handle, int size, float lineHeight) {
    if (mTVRContext == nullptr || handle == nullptr)
        return;
    TvrFont* font = findFont(handle);
    if (font == nullptr)
        return;
    tvrFontFaceId(mTVRContext, font->fontId);
    // As a page's text of the font is drawn (drawContentText): the renderer's size is the font's height, so the
    // size in pixels is scaled by the height the face has at its own size.
    tvrFontSize(mTVRContext, font->size > 0.0f && font->lineHeight > 0.0f ? float(size) * font->lineHeight / font->size
                                                                          : float(size));
    tvrTextLineHeight(mTVRContext, lineHeight);
}

void TVRRenderBase::drawContentText(unsigned int layer, unsigned int* handle, const matrix& m, const char* utf8,
                                    const color& c, const position& box, float blur, float letterSpacing) {
    if (mTVRContext == nullptr)
        return;
    TvrFont* font = findFont(handle);
    if (font == nullptr) {
        log::logV(nullptr, LG_Engine, LL_Error,
                  "TVRRenderBase::drawContentText hFont invalid, please check!!!! hFont:%p", (void*)handle);
        return;
    }
    if (utf8 == nullptr)
        return;
    setMatrix(m);
    tvrFontFaceId(mTVRContext, font->fontId);
    tvrFontSize(mTVRContext, font->lineHeight);
    tvrTextAlign(mTVRContext, TVR_ALIGN_LEFT | TVR_ALIGN_BASELINE);
    tvrFillColor(mTVRContext, toTvr(c));
    tvrFontBlur(mTVRContext, blur);
    memoDraw(
        layer, kMemoText,
        [&](DrawMemo& key) {
            key.add(font->fontId);
            key.add(font->lineHeight);
            key.add(font->descender);
            key.add(m);
            key.add(c);
            key.add(box);
            key.add(blur);
            key.add(letterSpacing);
            key.addBytes(utf8, std::strlen(utf8) + 1);
        },
        [&] {
            setMatrix(m);
            tvrFontFaceId(mTVRContext, font->fontId);
            tvrFontSize(mTVRContext, font->lineHeight);
            tvrTextAlign(mTVRContext, TVR_ALIGN_LEFT | TVR_ALIGN_BASELINE);
            tvrFillColor(mTVRContext, toTvr(c));
            tvrFontBlur(mTVRContext, blur);
            // The rich text element lays letter-spaced runs out with the spacing after every character.
            const bool spaced = std::isfinite(letterSpacing) && letterSpacing != 0.0f;
            if (spaced)
                tvrTextLetterSpacing(mTVRContext, letterSpacing);
            tvrText(mTVRContext, box.x, box.y + font->lineHeight + font->descender, utf8, nullptr);
            if (spaced)
                tvrTextLetterSpacing(mTVRContext, 0.0f);
        });
}

// ---- shaped text ----

hb_font_t* TVRRenderBase::shapingFont(int fontId) {
    if (mTVRContext == nullptr || mTVRContext->glyphStash == nullptr)
        return nullptr;
    FSTcontext* stash = mTVRContext->glyphStash;
    if (fontId < 0 || fontId >= stash->nfonts || stash->fonts[fontId]->data == nullptr)
        return nullptr;
    auto found = mShapingFonts.find(fontId);
    if (found != mShapingFonts.end())
        return found->second;
    const FSTfont* f = stash->fonts[fontId];
    // The face's index in its collection: the one whose table directory the stash reads.
    unsigned int index = 0;
    const int faces = stbtt_GetNumberOfFonts(f->data);
    for (int i = 0; i < faces; ++i)
        if (stbtt_GetFontOffsetForIndex(f->data, i) == f->font.fontstart) {
            index = unsigned(i);
            break;
        }
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(f->data), unsigned(f->dataSize),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, index);
    hb_blob_destroy(blob);
    hb_font_t* font = hb_font_create(face);
    hb_face_destroy(face);
    mShapingFonts.emplace(fontId, font);
    return font;
}

float TVRRenderBase::emOf(const TvrFont& font) const {
    if (mTVRContext == nullptr || font.fontId < 0 || font.fontId >= mTVRContext->glyphStash->nfonts)
        return font.size;
    const FSTfont* f = mTVRContext->glyphStash->fonts[font.fontId];
    // The renderer's size is the face's height (ascender to descender).
    return f->fh > 0 && f->unitsPerEm > 0 ? font.lineHeight * float(f->unitsPerEm) / float(f->fh) : font.size;
}

bool TVRRenderBase::fallbackMetrics(unsigned int* handle, unsigned int codePoint, float* ascent, float* descent,
                                    float* lineGap) {
    TvrFont* font = findFont(handle);
    if (font == nullptr || mTVRContext == nullptr || font->fontId < 0 || ascent == nullptr || descent == nullptr ||
        lineGap == nullptr)
        return false;
    FSTcontext* stash = mTVRContext->glyphStash;
    const int face = fstFaceFor(stash, font->fontId, codePoint);
    if (face < 0 || face == font->fontId || face >= stash->nfonts)
        return false;
    const FSTfont* f = stash->fonts[face];
    if (f->unitsPerEm <= 0)
        return false;
    int a = 0, d = 0, g = 0;
    stbtt_GetFontVMetrics(&f->font, &a, &d, &g);
    const float k = emOf(*font) / float(f->unitsPerEm);
    *ascent = float(a) * k;
    *descent = -float(d) * k;
    *lineGap = float(std::max(g, 0)) * k;
    return true;
}

unsigned int TVRRenderBase::shapeText(unsigned int* handle, const char* utf8, unsigned int length, bool rightToLeft,
                                      ShapedGlyph* out, unsigned int capacity) {
    TvrFont* font = findFont(handle);
    if (font == nullptr || utf8 == nullptr || length == 0 || mTVRContext == nullptr || font->fontId < 0)
        return 0;
    FSTcontext* stash = mTVRContext->glyphStash;
    const float em = emOf(*font);
    // Runs of one face, in logical order.
    struct Run {
        int face;
        unsigned int begin, end;
    };
    std::vector<Run> runs;
    int32_t i = 0;
    const int32_t n = int32_t(length);
    while (i < n) {
        const int32_t at = i;
        UChar32 cp = 0;
        U8_NEXT(utf8, i, n, cp);
        if (cp < 0)
            cp = 0xFFFD;
        int face = fstFaceFor(stash, font->fontId, uint32_t(cp));
        if (face < 0)
            face = font->fontId;
        // A mark or a joiner stays in the face of what it follows when that face has it.
        const int8_t type = int8_t(u_charType(cp));
        if (!runs.empty() && runs.back().face != face &&
            (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK ||
             cp == 0x200C || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F))) {
            const FSTfont* prev = stash->fonts[runs.back().face];
            if (stbtt_FindGlyphIndex(&prev->font, cp) != 0)
                face = runs.back().face;
        }
        if (!runs.empty() && runs.back().face == face)
            runs.back().end = unsigned(i);
        else
            runs.push_back(Run{face, unsigned(at), unsigned(i)});
    }
    mShaped.clear();
    hb_buffer_t* buffer = hb_buffer_create();
    for (size_t k = 0; k < runs.size(); ++k) {
        const Run& r = runs[rightToLeft ? runs.size() - 1 - k : k];
        hb_font_t* hf = shapingFont(r.face);
        const FSTfont* f = stash->fonts[r.face];
        if (hf == nullptr || f->unitsPerEm <= 0)
            continue;
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, utf8, int(length), r.begin, int(r.end - r.begin));
        hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(hf, buffer, nullptr, 0);
        unsigned int count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        int xScale = 0, yScale = 0;
        hb_font_get_scale(hf, &xScale, &yScale);
        const float unit = xScale > 0 ? em / float(xScale) : 0.0f;
        for (unsigned int g = 0; g < count; ++g) {
            ShapedGlyph s;
            s.glyph = info[g].codepoint;
            s.face = r.face;
            s.cluster = info[g].cluster;
            s.advance = float(pos[g].x_advance) * unit;
            s.dx = float(pos[g].x_offset) * unit;
            s.dy = -float(pos[g].y_offset) * unit;
            mShaped.push_back(s);
        }
    }
    hb_buffer_destroy(buffer);
    const unsigned int total = unsigned(mShaped.size());
    if (out != nullptr)
        std::copy_n(mShaped.begin(), std::min(total, capacity), out);
    return total;
}

void TVRRenderBase::drawGlyphs(unsigned int layer, unsigned int* handle, const matrix& m, const ShapedGlyph* glyphs,
                               unsigned int count, float x, float y, const color& c, float blur) {
    if (mTVRContext == nullptr || glyphs == nullptr || count == 0)
        return;
    TvrFont* font = findFont(handle);
    if (font == nullptr)
        return;
    const float em = emOf(*font);
    memoDraw(
        layer, kMemoText,
        [&](DrawMemo& key) {
            key.add(font->fontId);
            key.add(em);
            key.add(m);
            key.add(c);
            key.add(x);
            key.add(y);
            key.add(blur);
            key.addBytes(glyphs, sizeof(ShapedGlyph) * count);
        },
        [&] {
            setMatrix(m);
            tvrFillColor(mTVRContext, toTvr(c));
            tvrFontBlur(mTVRContext, blur);
            std::vector<TVRglyph> run;
            run.reserve(count);
            float pen = x;
            const float baseline = y + font->lineHeight + font->descender;
            for (unsigned int g = 0; g < count; ++g) {
                run.push_back(TVRglyph{glyphs[g].glyph, glyphs[g].face, pen + glyphs[g].dx, baseline + glyphs[g].dy});
                pen += glyphs[g].advance;
            }
            tvrGlyphs(mTVRContext, run.data(), int(run.size()), em);
        });
}

} // namespace tovri
