// The window as its document's container: drawing forwards, the background tiling, image and script loads,
// links and anchors, host slots, client rectangle and media features.
#include "bx/debug.h"
#include "common/private/Base64.h"
#include "core/helper/DataStreamMgr.h"
#include "core/helper/Log.h"
#include "core/helper/Profiler.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Element.h"
#include "core/html/style/H5BackGround.h"
#include "core/html/style/H5MediaQuery.h"
#include "core/html/style/ImageHandler.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/html/window/H5Window.h"

#include "core/html/css/H5CssGradient.h"
#include "core/html/window/H5WindowParts.h"
#include "core/html/window/PageAccess.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <memory>

namespace tovri {

namespace {

// Passes the document's drawing calls on to the host's interfaces, answering with a fixed fallback
// where the host has none, and turns backgrounds, borders and gradients into the host's
// primitives. It also starts image and script loads. An image request resolves its address, looks
// in the asset cache, joins a load already running or starts a new one, and its waiting elements
// hear the result later. Completions, frame callbacks and link clicks run after the call that set
// them up, so they hold the window and elements weakly and look them up again before use.
ObjectPtr<DataStream> streamOf(const stringT& bytes) {
    ObjectPtr<DataStream> stream(new DataStream());
    stream->setData(bytes.c_str(), unsigned(bytes.size()), false);
    return stream;
}

} // namespace

// --- Forwards ---

unsigned int* H5Window::createFont(const char* family, int size, int weight, font_style style, unsigned int flags,
                                   FontMetrics* metrics) {
    // The host takes the flags before the style, the reverse of this method's own order. Without a
    // drawing interface the font is null, which drawText and shapeText then turn away.
    return mHostDraw ? mHostDraw->createFont(family, size, weight, flags, style, metrics) : nullptr;
}

void H5Window::deleteFont(unsigned int* font) {
    if (mHostDraw)
        mHostDraw->delFont(font);
}

float H5Window::textWidth(const char* text, unsigned int* font) {
    // Without a host the width is 1 and not 0, here and in charWidth, so a caller that divides by
    // a measured width does not divide by zero.
    if (!mHostDraw)
        return 1.0f;
    Profiler::Watcher watcher(__LINE__, __FILE__, "textWidth", "textWidth");
    return mHostDraw->textWidth(text, font);
}

float H5Window::charWidth(uint32_t codepoint, unsigned int* font) {
    if (!mHostDraw)
        return 1.0f;
    Profiler::Watcher watcher(__LINE__, __FILE__, "charWidth", "charWidth");
    return mHostDraw->charWidth(codepoint, font);
}

int H5Window::ptToPx(int points) {
    return mHostDraw ? mHostDraw->ptToPix(points) : 0;
}

int H5Window::getDefaultFontSize() {
    return mHostDraw ? mHostDraw->getDefaultFontSize() : 16;
}

const char* H5Window::getDefaultFontName() {
    return mHostDraw ? mHostDraw->getDefaultFontName() : "";
}

unsigned int* H5Window::createImage(const stringT& url) {
    return mHostDraw ? mHostDraw->createImage(url.c_str()) : nullptr;
}

namespace {
// A desktop's worth: two 8192 x 8192 pictures, or some sixty of 1920 x 1080.
std::atomic<uint64_t> sImageMemoryBudget{uint64_t(512) << 20};
// What one picture's decoded bytes hold of the view's memory budget.
constexpr uint64_t kPictureCopies = 2;
} // namespace

void H5Window::setImageMemoryBudget(uint64_t bytes) {
    // The budget is one value for every window in the process, hence atomic. Lowering it takes
    // nothing back from pictures already counted; it only makes later reservations fail.
    sImageMemoryBudget.store(bytes);
}

uint64_t H5Window::imageMemoryBudget() {
    return sImageMemoryBudget.load();
}

bool H5Window::reserveImageBytes(uint64_t bytes) {
    const uint64_t budget = imageMemoryBudget();
    // A budget of 0 means no limit here. Testing bytes against the budget first keeps budget -
    // bytes from wrapping below zero. With the default 536870912, two pictures of 268435456 bytes
    // fit exactly: for the second, 268435456 held is not more than 268435456 left. A third is
    // refused, as 536870912 is.
    if (budget != 0 && (bytes > budget || mImageBytes > budget - bytes))
        return false;
    // The pictures also count against the view's whole budget, twice: the decoded pixels the picture keeps and
    // the drawing interface's copy of them.
    if (mMemory && !mMemory->take(bytes * kPictureCopies))
        return false;
    // Counted only once both budgets have agreed, so a refused picture leaves mImageBytes as it
    // was and needs no release.
    mImageBytes += bytes;
    return true;
}

void H5Window::releaseImageBytes(uint64_t bytes) {
    // Held to what is counted, so the unsigned total cannot wrap when more is released than was
    // reserved. The view's budget then gets back twice the clamped number, matching what
    // reserveImageBytes took.
    bytes = std::min(bytes, mImageBytes);
    mImageBytes -= bytes;
    if (mMemory)
        mMemory->give(bytes * kPictureCopies);
}

bool H5Window::initImageByRawData(unsigned int* image, int width, int height, int stride, EPixelFormat format,
                                  const unsigned char* bytes, unsigned long length) {
    return mHostDraw ? mHostDraw->initImageByRawData(image, width, height, stride, format, bytes, length) : false;
}

void H5Window::updateImageByRawData(unsigned int* image, EPixelFormat format, const unsigned char* bytes,
                                    unsigned long length) {
    if (mHostDraw)
        mHostDraw->updateImageByRawData(image, format, bytes, length);
}

void H5Window::getImageSize(unsigned int* image, size& out) {
    if (mHostDraw)
        mHostDraw->getImageSize(image, out);
}

bool H5Window::isExternalImage(unsigned int* image) {
    return mHostDraw ? mHostDraw->isExternalImage(image) : false;
}

bool H5Window::delImage(unsigned int* image) {
    return mHostDraw ? mHostDraw->delImage(image) : false;
}

void H5Window::setCursor(const char* cursor) {
    if (mHostDraw)
        mHostDraw->setCursor(cursor);
}

void H5Window::pushClip(unsigned int layer, const ClipRegion& region) {
    if (mHostDraw)
        mHostDraw->pushClip(layer, region);
}

void H5Window::pushRoundedClip(unsigned int layer, const matrix& m, const position& rect, const BorderRadiuses& radii) {
    // Without the rounded interface the clip is the plain rectangle, so content may show in the
    // corners. One clip is pushed on either path, and popClip takes it off through mHostDraw in
    // both cases.
    if (mHostRoundedClips)
        mHostRoundedClips->pushRoundedClip(layer, m, rect, radii);
    else if (mHostDraw) {
        ClipRegion region;
        region.set(m, rect);
        mHostDraw->pushClip(layer, region);
    }
}

void H5Window::popClip() {
    if (mHostDraw)
        mHostDraw->popClip();
}

void H5Window::pushGroup(unsigned int layer, const matrix& m, const size& sz) {
    if (mHostDraw)
        mHostDraw->pushGroup(layer, m, sz);
}

void H5Window::popGroup() {
    if (mHostDraw)
        mHostDraw->popGroup();
}

unsigned int H5Window::nextRenderLayer() {
    if (!mHostDraw)
        return 0;
    // Advances the host's layer first and then reads it back, so the result is the new layer and
    // not the one that was current before the call.
    mHostDraw->nextRenderLayer();
    return mHostDraw->getCurrentRenderLayer();
}

unsigned int H5Window::getCurrentRenderLayer() {
    return mHostDraw ? mHostDraw->getCurrentRenderLayer() : 0;
}

void H5Window::pushRenderLayer(unsigned int layer, const matrix& m, const size& sz) {
    if (mHostDraw)
        mHostDraw->pushRenderLayer(layer, m, sz);
}

void H5Window::popRenderLayer() {
    if (mHostDraw)
        mHostDraw->popRenderLayer();
}

void H5Window::drawSlot(unsigned int layer, unsigned int* slot, const matrix& m, const position& rect) {
    if (mHostDraw)
        mHostDraw->drawSlot(layer, slot, m, rect);
}

void H5Window::pushSlot(unsigned int layer, unsigned int* slot, const matrix& m, const position& rect) {
    if (mHostDraw)
        mHostDraw->pushSlot(layer, slot, m, rect);
}

void H5Window::popSlot() {
    if (mHostDraw)
        mHostDraw->popSlot();
}

void H5Window::drawText(unsigned int layer, unsigned int* font, const char* text, const matrix& m, const color& c,
                        float blur, const position& rect, float extra) {
    if (mHostDraw && font)
        mHostDraw->drawContentText(layer, font, m, text, c, rect, blur, extra);
}

bool H5Window::shapeText(unsigned int* font, const char* text, size_t length, bool rightToLeft,
                         std::vector<ShapedGlyph>& out) {
    // Cleared before any test, so a false result always leaves the list empty. The length limit of
    // 16777215 also keeps the casts to unsigned below from losing bits.
    out.clear();
    if (!mHostGlyphs || !font || !text || length == 0 || length > 0xFFFFFFu)
        return false;
    // Most runs need fewer glyphs than bytes: one call, and a second when the run has more.
    out.resize(length);
    unsigned int n = mHostGlyphs->shapeText(font, text, unsigned(length), rightToLeft, out.data(), unsigned(out.size()));
    // The host answers with the number of glyphs it needs, even when that is more than the room
    // given. For a run of 5 bytes that needs 7 glyphs, the first call gets room for 5 and answers
    // 7, and the second fills a list of 7.
    if (n > out.size()) {
        out.resize(n);
        n = mHostGlyphs->shapeText(font, text, unsigned(length), rightToLeft, out.data(), unsigned(out.size()));
    }
    // Trims unused room when the run took fewer glyphs than bytes. The minimum keeps the list from
    // growing with blank glyphs should the second call ask for yet more.
    out.resize(std::min<size_t>(n, out.size()));
    return !out.empty();
}

bool H5Window::fallbackMetrics(unsigned int* font, uint32_t codePoint, float out[3]) {
    if (!mHostGlyphs || !font)
        return false;
    // Answers are kept per font and code point, the failed ones too, so a character that no
    // fallback face has asks the host once and not at every measurement.
    const bxutil::FontCodeShape key{codePoint, font};
    auto it = mFallbackFaces.find(key);
    if (it == mFallbackFaces.end()) {
        FallbackFace face;
        face.found = mHostGlyphs->fallbackMetrics(font, codePoint, &face.metrics[0], &face.metrics[1], &face.metrics[2]);
        // One metric that is not finite, is negative or is above 100000 makes the whole face count
        // as not found, so layout never gets such a number from here.
        for (float& v : face.metrics)
            if (!std::isfinite(v) || v < 0.0f || v > 1e5f)
                face.found = false;
        // The cache is emptied whole rather than by age, and before the insertion, since clearing
        // afterwards would leave the iterator dangling. This method lets it reach 4097 entries at
        // most.
        if (mFallbackFaces.size() > 4096)
            mFallbackFaces.clear();
        it = mFallbackFaces.emplace(key, face).first;
    }
    // The caller's array is written only for a face that was found; on false it keeps what it
    // held.
    if (it->second.found)
        std::copy(it->second.metrics, it->second.metrics + 3, out);
    return it->second.found;
}

void H5Window::drawLine(unsigned int layer, const matrix& m, const point& a, const point& b, const color& c,
                        int width, BorderStyle style) {
    if (mHostDraw)
        mHostDraw->drawContentLine(layer, m, unsigned(width), style, c, a, b);
}

void H5Window::strokeRect(unsigned int layer, const BackGroundPaint& paint) {
    if (mHostDraw)
        mHostDraw->strokeRect(layer, paint.mBox);
}

void H5Window::fillRect(unsigned int layer, const BackGroundPaint& paint) {
    if (mHostDraw)
        mHostDraw->fillRect(layer, paint.mBox, paint.mColor);
}

void H5Window::clearRect(unsigned int layer, const BackGroundPaint& paint) {
    if (mHostDraw)
        mHostDraw->clearRect(layer, paint.mBox, paint.mColor);
}

// The macro brings its own semicolon, so its uses have none. It drops the call when there is no
// host, which suits only methods without a result; createFrameBuffer returns a value and so is
// written out.
#define TW_FORWARD(CALL)                                                                                               \
    if (mHostDraw)                                                                                                     \
        mHostDraw->CALL;

void H5Window::arc(float x, float y, float r, float start, float end, int anticlockwise) {
    TW_FORWARD(arc(x, y, r, start, end, anticlockwise))
}
void H5Window::arcTo(float x1, float y1, float x2, float y2, float r) { TW_FORWARD(arcTo(x1, y1, x2, y2, r)) }
void H5Window::lineTo(const point& p) { TW_FORWARD(lineTo(p)) }
void H5Window::beginPath() { TW_FORWARD(beginPath()) }
void H5Window::closePath() { TW_FORWARD(closePath()) }
void H5Window::stroke() { TW_FORWARD(stroke()) }
void H5Window::fill() { TW_FORWARD(fill()) }
void H5Window::drawImage(unsigned long long image, const position& dst, const matrix& m, const position& src,
                         const size& imageSize, const BorderRadiuses& radii, bool flag) {
    TW_FORWARD(drawImage(image, dst, m, src, imageSize, radii, flag))
}
IHFFrameBuffer* H5Window::createFrameBuffer(int w, int h, int flags) {
    return mHostDraw ? mHostDraw->createFrameBuffer(w, h, flags) : nullptr;
}
void H5Window::bindFrameBuffer(IHFFrameBuffer* fb) { TW_FORWARD(bindFrameBuffer(fb)) }
void H5Window::deleteFrameBuffer(IHFFrameBuffer* fb) { TW_FORWARD(deleteFrameBuffer(fb)) }
void H5Window::beginFrame(int w, int h) { TW_FORWARD(beginFrame(w, h)) }
void H5Window::endFrame() { TW_FORWARD(endFrame()) }
void H5Window::save() { TW_FORWARD(save()) }
void H5Window::restore() { TW_FORWARD(restore()) }
void H5Window::setFillStyle(float r, float g, float b, float a) { TW_FORWARD(setFillStyle(r, g, b, a)) }
void H5Window::setStrokeStyle(float r, float g, float b, float a) { TW_FORWARD(setStrokeStyle(r, g, b, a)) }
void H5Window::setStrokeWidth(float w) { TW_FORWARD(setStrokeWidth(w)) }
void H5Window::drawText(float x, float y, const char* text) { TW_FORWARD(drawText(x, y, text)) }
void H5Window::setLineCap(int cap) { TW_FORWARD(setLineCap(cap)) }
void H5Window::setLineJoin(int join) { TW_FORWARD(setLineJoin(join)) }
void H5Window::setFont(unsigned int* font, int size, float lineHeight) { TW_FORWARD(setFont(font, size, lineHeight)) }
void H5Window::rect(float x, float y, float w, float h) { TW_FORWARD(rect(x, y, w, h)) }
void H5Window::bezierCurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    TW_FORWARD(bezierCurveTo(c1x, c1y, c2x, c2y, x, y))
}
void H5Window::quadraticCurveTo(float cx, float cy, float x, float y) { TW_FORWARD(quadraticCurveTo(cx, cy, x, y)) }
void H5Window::scale(float sx, float sy) { TW_FORWARD(scale(sx, sy)) }
void H5Window::translate(float tx, float ty) { TW_FORWARD(translate(tx, ty)) }
void H5Window::rotate(float radians) { TW_FORWARD(rotate(radians)) }
void H5Window::setTransform(float a, float b, float c, float d, float e, float f) {
    TW_FORWARD(setTransform(a, b, c, d, e, f))
}

#undef TW_FORWARD

// --- Box drawing ---

// A resolved gradient to the interface that draws its kind; a conic one without it is its mean colour.
void H5Window::sendGradient(unsigned int layer, const matrix& m, const position& box, const BorderRadiuses& radii,
                            const GradientGeometry& g) {
    // mHostGradients is used without a test because drawGradientTiles has already returned if a
    // gradient that is not conic has no interface. For a conic one it has checked mHostDraw, which
    // the mean colour below relies on. At least one stop is needed, as the last is read at
    // stopCount - 1.
    if (!g.conic) {
        mHostGradients->drawGradient(layer, m, box, radii, g);
        return;
    }
    if (mHostConicGradients) {
        mHostConicGradients->drawConicGradient(layer, m, box, radii, g);
        return;
    }
    // The mean over the turn: each span between two stops by its length, at the mean of its ends.
    double sum[4] = {0, 0, 0, 0}, total = 0.0;
    const float first = g.stops[0].offset, last = g.stops[g.stopCount - 1].offset;
    // A repeating gradient shows only the span from its first stop to its last, over and over, so
    // the mean is taken over that span. Otherwise the whole turn from 0 to 1 counts, including the
    // flat parts outside the stops.
    const float lo = g.repeating ? first : 0.0f, hi = g.repeating ? last : 1.0f;
    // Cuts the span to the range being averaged and adds it by its remaining length. The negated
    // comparison also drops empty spans and those with a NaN end.
    auto add = [&](float a, float b, const color& x, const color& y) {
        a = std::max(a, lo), b = std::min(b, hi);
        if (!(b > a))
            return;
        const double w = b - a;
        sum[0] += w * (x.r + y.r) * 0.5, sum[1] += w * (x.g + y.g) * 0.5;
        sum[2] += w * (x.b + y.b) * 0.5, sum[3] += w * (x.a + y.a) * 0.5;
        total += w;
    };
    // Before the first stop the colour is flat, as it is after the last. With red 0 at 0.25 and
    // 255 at 0.75, the three spans add 0, 0.5 x 127.5 = 63.75 and 0.25 x 255 = 63.75. Their sum of
    // 127.5 over a total of 1 rounds to 128.
    add(lo, first, g.stops[0].c, g.stops[0].c);
    for (unsigned i = 1; i < g.stopCount; ++i)
        add(g.stops[i - 1].offset, g.stops[i].offset, g.stops[i - 1].c, g.stops[i].c);
    add(last, hi, g.stops[g.stopCount - 1].c, g.stops[g.stopCount - 1].c);
    color c = g.stops[0].c;
    // The total stays 0 when a repeating gradient has all its stops at one offset; the colour is
    // then the first stop's and nothing is divided by zero.
    if (total > 0.0) {
        c.r = uint8_t(std::lround(sum[0] / total));
        c.g = uint8_t(std::lround(sum[1] / total));
        c.b = uint8_t(std::lround(sum[2] / total));
        c.a = uint8_t(std::lround(sum[3] / total));
    }
    if (c.a != 0)
        mHostDraw->fillBackgroundRect(layer, m, box, c, radii);
}

// A gradient background: one drawing over the box where its tile is the box, else its tiles (as background-size,
// -position and -repeat place them) under a clip to the box.
void H5Window::drawGradientTiles(unsigned int layer, const matrix& m, const BackGroundPaint& paint) {
    if (!(paint.mGradient->conic ? mHostDraw != nullptr : mHostGradients != nullptr))
        return;
    const position& box = paint.mBox;
    const float tw = paint.mImageSize.width, th = paint.mImageSize.height;
    const float ox = float(paint.mImageX), oy = float(paint.mImageY);
    GradientGeometry g;
    // The gradient is resolved for a box at the origin, so its points are moved by the box's
    // position afterwards. The radii go straight to the host here, and no clip is needed.
    if (tw == box.width && th == box.height && ox == 0.0f && oy == 0.0f) {
        cssResolveGradient(*paint.mGradient, box.width, box.height, paint.mImageColor.a, mGradientStops, g);
        g.start.x += box.x, g.start.y += box.y;
        g.end.x += box.x, g.end.y += box.y;
        if (g.stopCount > 0)
            sendGradient(layer, m, box, paint.mRadii, g);
        return;
    }
    // Tiles under a pixel, or past this many, are not drawn (a frame could not show them apart).
    constexpr double kMostTiles = 4096.0;
    // Written as a negated test so that a NaN tile size is refused too. The bounds come before the
    // divisions by tw and th below.
    if (!(tw >= 1.0f && th >= 1.0f && tw < 1e6f && th < 1e6f) || !std::isfinite(ox) || !std::isfinite(oy))
        return;
    // The repeat values are 0 for both directions, 1 for horizontal only, 2 for vertical only and
    // 3 for a single tile. The switch in drawBackground reads them the same way.
    const bool repeatX = paint.mRepeat == 0 || paint.mRepeat == 1;
    const bool repeatY = paint.mRepeat == 0 || paint.mRepeat == 2;
    // The first tile at or before the box's near edge when repeating, else the one tile.
    double x0 = ox, y0 = oy;
    // Moves the start by whole tiles into the range above -tw and up to 0, whichever side it was
    // on. With tiles 100 wide, an offset of 30 becomes -70 and one of -250 becomes -50.
    if (repeatX)
        x0 -= std::ceil(x0 / tw) * tw;
    if (repeatY)
        y0 -= std::ceil(y0 / th) * th;
    // Counts the tiles from that start to the far edge. A box 300 wide with the start at -70 gives
    // 370 / 100, rounded up to 4 columns, at -70, 30, 130 and 230.
    const double columns = repeatX ? std::ceil((box.width - x0) / tw) : 1.0;
    const double rows = repeatY ? std::ceil((box.height - y0) / th) : 1.0;
    // The counts are compared as doubles, before the loops turn them into int, so a huge count
    // cannot overflow. Past the limit no tile is drawn at all, rather than the first 4096.
    if (!(columns >= 1.0 && rows >= 1.0) || columns * rows > kMostTiles)
        return;
    // Resolved once for the tile size, since all tiles are alike; the loop only moves the start
    // and end points. They are copied first because each pass overwrites those in g, and adding to
    // them in place would pile up the offsets.
    cssResolveGradient(*paint.mGradient, tw, th, paint.mImageColor.a, mGradientStops, g);
    if (g.stopCount == 0)
        return;
    const point start = g.start, end = g.end;
    // Pushed only after the last early return, so each push meets the popClip below. The clip
    // gives the box its rounded corners; the tiles themselves are drawn square.
    pushRoundedClip(layer, m, box, paint.mRadii);
    const BorderRadiuses square;
    for (int r = 0; r < int(rows); ++r)
        for (int c = 0; c < int(columns); ++c) {
            const float x = box.x + float(x0 + double(c) * tw), y = box.y + float(y0 + double(r) * th);
            g.start = point{start.x + x, start.y + y};
            g.end = point{end.x + x, end.y + y};
            sendGradient(layer, m, position{x, y, tw, th}, square, g);
        }
    popClip();
}

void H5Window::drawBackground(unsigned int layer, const matrix& m, const BackGroundPaint& paint) {
    if (!mHostDraw)
        return;
    // The colour goes first so that the gradient or picture lies over it. It is drawn even when
    // the picture is missing or not yet loaded.
    if (paint.mColor.a != 0)
        mHostDraw->fillBackgroundRect(layer, m, paint.mBox, paint.mColor, paint.mRadii);
    // A gradient takes the place of the picture, so the picture is not looked at even when the
    // gradient turns out not to be drawable.
    if (paint.mGradient) {
        if (paint.mImageColor.a != 0 && paint.mBox.width > 0.0f && paint.mBox.height > 0.0f)
            drawGradientTiles(layer, m, paint);
        return;
    }
    ImageHandler* image = paint.mImage.get();
    const float W = paint.mBox.width, H = paint.mBox.height;
    const float tw = paint.mImageSize.width, th = paint.mImageSize.height;
    const float iw = paint.mNaturalSize.width, ih = paint.mNaturalSize.height;
    const int ox = paint.mImageX, oy = paint.mImageY;
    // NaN and huge sizes fail these tests too, so the integer parts below are in range.
    auto atLeastOne = [](float v) { return v >= 1.0f && v < 2147483648.0f; };
    if (!image || !image->isValid() || !atLeastOne(tw) || !atLeastOne(th) || !atLeastOne(iw) || !atLeastOne(ih))
        return;
    const uint32_t itw = uint32_t(tw), ith = uint32_t(th);
    position d;
    // The destination starts at the picture's offset, or at the box's edge when the offset is
    // negative. The test below stops when the picture would begin at or beyond the far edge.
    d.x = float(std::max(ox, 0));
    d.y = float(std::max(oy, 0));
    if (W - d.x <= 0.0f || H - d.y <= 0.0f)
        return;
    position s;
    // A picture that starts left of the box is entered part of the way in, measured in its natural
    // pixels. For a horizontal repeat with an offset of -150, a tile width of 100 and a natural
    // width of 200, 150 % 100 = 50, and 50 / 100 x 200 gives 100. Widening to 64 bits first makes
    // negating the smallest int well defined.
    if (ox <= 0)
        s.x = float((uint32_t(-int64_t(ox))) % itw) / tw * iw;
    if (oy <= 0)
        s.y = float((uint32_t(-int64_t(oy))) % ith) / th * ih;
    // The part of one tile that lies within the box. In a box 300 wide with tiles of 100, an
    // offset of 250 leaves 300 - 250 = 50, an offset of -30 leaves 70 and an offset of 20 leaves
    // the full 100.
    const float limitedW = W < float(ox) + tw ? W - d.x : (ox < 0 ? float(ox) + tw : tw);
    const float limitedH = H < float(oy) + th ? H - d.y : (oy < 0 ? float(oy) + th : th);
    switch (paint.mRepeat) {
    case 3:
        d.width = limitedW;
        d.height = limitedH;
        break;
    case 1:
        d.x = 0.0f;
        d.width = W;
        d.height = limitedH;
        // When repeating, the destination starts at the box's edge, so the source must start with
        // the end of the tile that precedes the offset. An offset of 30 with a tile of 100 and a
        // natural width of 200 gives (100 - 30) / 100 x 200 = 140.
        if (ox > 0)
            s.x = (tw - float(uint32_t(ox) % itw)) / tw * iw;
        break;
    case 2:
        d.y = 0.0f;
        d.height = H;
        d.width = limitedW;
        if (oy > 0)
            s.y = (th - float(uint32_t(oy) % ith)) / th * ih;
        break;
    default:
        d = position{0.0f, 0.0f, W, H};
        if (ox > 0)
            s.x = (tw - float(uint32_t(ox) % itw)) / tw * iw;
        if (oy > 0)
            s.y = (th - float(uint32_t(oy) % ith)) / th * ih;
        break;
    }
    // Scales the destination back to natural pixels, so for repeats the source reaches beyond the
    // picture. A width of 300 with tiles of 100 and a natural width of 200 asks for 600, which is
    // three pictures side by side.
    s.width = iw * (d.width / tw);
    s.height = ih * (d.height / th);
    mHostDraw->drawBackgroundImage(layer, image->getImage(), m, d, s, BackgroundRepeat(paint.mRepeat),
                                   BackgroundAttachment(paint.mAttachment), paint.mSlice, paint.mImageColor,
                                   paint.mRadii);
}

void H5Window::drawBorders(unsigned int layer, const matrix& m, const Borders& borders, const position& rect, bool) {
    if (!mHostDraw)
        return;
    // A border picture replaces the four lines altogether: while it is not valid nothing is drawn,
    // not even the plain borders.
    if (borders.image) {
        if (borders.image->isValid())
            mHostDraw->drawBorderImage(layer, borders.image->getImage(), m, rect, borders.sourceRect,
                                       BackgroundRepeat(3), BackgroundAttachment(1), borders.slice, borders.imageColor,
                                       borders.radius);
        return;
    }
    mHostDraw->drawBorderRect(layer, m, rect, unsigned(borders.left.width), borders.left.style, borders.left.color,
                              unsigned(borders.right.width), borders.right.style, borders.right.color,
                              unsigned(borders.top.width), borders.top.style, borders.top.color,
                              unsigned(borders.bottom.width), borders.bottom.style, borders.bottom.color,
                              borders.radius);
}

void H5Window::drawImage(unsigned int layer, const matrix& m, const ImagePaint& paint) {
    if (!mHostDraw || !paint.mImage || !paint.mImage->isValid())
        return;
    size natural;
    paint.mImage->getImageSize(natural);
    const position source{0.0f, 0.0f, natural.width, natural.height};
    mHostDraw->drawContentImage(layer, paint.mImage->getImage(), m, paint.mDest, source,
                                BackgroundRepeat(paint.mRepeat), BackgroundAttachment(paint.mAttachment), paint.mSlice,
                                paint.mColor2, paint.mRadii);
}

// --- Loads ---

bool H5Window::loadImage(const char* url, bool notify, H5Element* element, ObjectPtr<ImageHandler>& out) {
    // True means the request is settled on return, which for an inline picture includes one that
    // failed to decode. False covers both a load still under way and one that was not started.
    if (!mHostDraw || !url)
        return false;
    WeakPtr<H5Element> weakElement(element);
    if (std::strncmp(url, "data:", 5) == 0) {
        // An inline picture is decoded on the spot and never enters the cache. Its element hears
        // the result whatever notify says. An address without a comma falls through and is treated
        // like any other.
        if (const char* comma = std::strchr(url, ',')) {
            const stringT bytes = bxutil::base64Decode(comma + 1, (unsigned long)std::strlen(comma + 1));
            ObjectPtr<ImageHandler> handler(new ImageHandler(WeakPtr<H5Window>(this), "[inline_base64_data]"));
            out = handler;
            const bool ok = bytes.size() < 0x7FFFFFFFu && handler->load(streamOf(bytes));
            if (element)
                fireOnLoad(ok, element);
            return true;
        }
    }
    const stringT absolute = resolveLink(url);
    // The cache holds only images of this window.
    ObjectPtr<ImageHandler> handler(static_cast<ImageHandler*>(mAssetCache.get(absolute).get()));
    out = handler;
    WeakPtr<H5Window> self(this);
    // For a picture that is already there, onLoad waits for the frame callback and so does not run
    // inside the caller's own call. The element is held weakly because it may be gone by then.
    auto notifyNextFrame = [&]() {
        if (notify && element)
            callEndFrame([weakElement]() {
                if (ObjectPtr<H5Element> e = weakElement.lock())
                    e->onLoad();
            });
        return true;
    };
    if (handler && handler->isReady())
        return notifyNextFrame();
    if (!handler) {
        handler = new ImageHandler(WeakPtr<H5Window>(this), absolute);
        out = handler;
        // Cached before any data has come, so a second request for the same address finds this
        // handler and shares its load.
        mAssetCache.set(absolute, handler);
        if (handler->getCallback())
            bx::debugBreak();
        // The handler keeps this callback, so the callback holds the window weakly and knows the
        // picture by its address, not by a reference to the handler that would keep it alive for
        // good.
        handler->setCallback([self, absolute](bool ok) {
            if (H5Window* w = self.get())
                w->fireOnLoad(absolute, ok);
        });
        if (handler->isReady())
            return notifyNextFrame();
    }
    // An entry here means the address is already being fetched. The element joins those waiting
    // and no second request goes out.
    auto waiting = mImageLoadWaiters.find(absolute);
    if (waiting != mImageLoadWaiters.end()) {
        if (notify && element)
            waiting->second.insert(weakElement);
        return false;
    }
    if (handler->getImage() && isExternalImage(handler->getImage()))
        return false;
    // The entry is made even when no element wants to be told, since its presence is what stops a
    // second fetch.
    auto& waiters = mImageLoadWaiters[absolute];
    if (notify && element)
        waiters.insert(weakElement);
    // The load event waits on the images asked for before the document's content was loaded, not on those that
    // scripts ask for after (a frame callback may ask for a new one each frame).
    const bool counted = !mDomContentLoadedFired;
    if (counted)
        ++mPendingLoads;
    // The generation is taken at the start, so the later release names the page that took the
    // count even if the window has moved on to another page.
    const uint32_t generation = mPageGeneration;
    WeakPtr<ImageHandler> weakHandler(handler.get());
    // first: the call is still running; second: its completion brought data meanwhile (a cache answer).
    auto call = std::make_shared<std::pair<bool, bool>>(true, false);
    hf_loadForPage(this, Uri(absolute),
                   [self, weakHandler, weakElement, call, absolute, notify, counted,
                    generation](const ObjectPtr<DataStream>& data, const Uri&, int) {
                       H5Window* w = self.get();
                       if (!w)
                           return;
                       // Released before the data is looked at, so a failed load or a handler that
                       // is gone does not hold up the page's load event.
                       if (counted)
                           w->releasePendingLoad(generation);
                       ImageHandler* h = weakHandler.get();
                       if (data && h) {
                           if (call->first)
                               call->second = true;
                           // A success reaches the waiting elements through the handler's completion.
                           if (h->load(data)) {
                               w->fireOnLoad(absolute, true);
                               return;
                           }
                       }
                       // Nothing usable: every waiting element hears it, and a later request loads again.
                       w->fireOnLoad(absolute, false);
                       // An element that asked without notify is not among those waiting, so it
                       // would miss the failure and is told directly.
                       if (!notify)
                           if (ObjectPtr<H5Element> e = weakElement.lock())
                               e->onError();
                   });
    call->first = false;
    return call->second;
}

bool H5Window::loadBackgroundImage(const char* url, H5Element* element, ObjectPtr<ImageHandler>& out) {
    // The handler passed in is already loading this same address, so asking again on each repaint
    // would only repeat the lookup. Inline pictures are left out because their handler carries a
    // fixed label instead of the address.
    if (url && out && !out->isReady() && std::strncmp(url, "data:", 5) != 0 && out->getUrl() == resolveLink(url))
        return false;
    return loadImage(url, true, element, out);
}

// Fills a handler the caller already has, without touching the cache or the waiting list. Unlike
// loadImage, it counts towards the pending loads whenever it is called.
void H5Window::loadImageData(const stringT& url, const ObjectPtr<ImageHandler>& handler) {
    const stringT absolute = resolveLink(url.c_str());
    ++mPendingLoads;
    const uint32_t generation = mPageGeneration;
    WeakPtr<H5Window> self(this);
    WeakPtr<ImageHandler> weakHandler(handler.get());
    hf_loadForPage(this, Uri(absolute),
                   [self, weakHandler, generation](const ObjectPtr<DataStream>& data, const Uri&, int) {
                       H5Window* w = self.get();
                       if (!w)
                           return;
                       w->releasePendingLoad(generation);
                       ImageHandler* h = weakHandler.get();
                       if (!h)
                           return;
                       // A failure is reported only if the handler has not completed already, so
                       // its callback is not called a second time by a load that did so itself.
                       if (!(data && h->load(data)) && !h->isCompleted())
                           h->notifyComplete(false);
                   });
}

void H5Window::cacheAsset(const stringT& url, const ObjectPtr<ImageHandler>& handler) {
    if (!handler)
        return;
    const stringT absolute = resolveLink(url.c_str());
    mAssetCache.set(absolute, handler);
}

void H5Window::gcAssetCache() {
    mAssetCache.gc();
}

std::function<void()> H5Window::loadScript(const stringT& url, bool, H5Element* element,
                                          ScriptLoadCallback callback) {
    const stringT absolute = resolveLink(url.c_str());
    ++mPendingLoads;
    WeakPtr<H5Window> self(this);
    WeakPtr<H5Element> weakElement(element);
    // Whether the load still holds its share of the pending count.
    auto counted = std::make_shared<bool>(true);
    // Gives back the pending count once, however often it is called. The completion and the caller
    // hold copies that share one flag, so a caller may release early and the completion then
    // changes nothing.
    auto release = [self, counted, generation = mPageGeneration]() {
        if (!*counted)
            return;
        *counted = false;
        if (H5Window* w = self.get())
            w->releasePendingLoad(generation);
    };
    hf_loadForPage(this, Uri(absolute),
                   [self, weakElement, callback, release](const ObjectPtr<DataStream>& data, const Uri& uri, int code) {
                       if (!self.isValid())
                           return;
                       // Comes before the element is checked, so a script whose element has been
                       // removed still gives its count back, though its callback is not run.
                       release();
                       if (weakElement.isValid() && callback)
                           callback(data, uri, code);
                   });
    return release;
}

// --- Links ---

namespace {

// True for an http, https or mailto address (scheme in any case).
bool opensOutside(const stringT& url) {
    // The colon is part of the comparison, so an address such as "httpfoo:x" does not pass as
    // http, and https needs an entry of its own. "MAILTO:x" passes because case is ignored.
    static const char* const kSchemes[] = {"http:", "https:", "mailto:"};
    for (const char* scheme : kSchemes)
        if (strncasecmp(url.c_str(), scheme, strlen(scheme)) == 0)
            return true;
    return false;
}

} // namespace

stringT H5Window::resolveLink(const char* link) {
    return mLocation->resolveLink(stringT(link ? link : ""));
}

void H5Window::setSiteRoot(const char* up) {
    if (mLocation)
        mLocation->setSiteRoot(up ? up : "");
}

void H5Window::onAnchorClick(const stringT& href, H5Element* element) {
    WeakPtr<H5Window> self(this);
    WeakPtr<H5Element> weakElement(element);
    const stringT copy = href;
    // The navigation waits for the frame callback, so the click's handlers finish before the page
    // can be replaced under them. The address is copied because the caller's string need not live
    // that long.
    callEndFrame([self, weakElement, copy]() {
        H5Window* w = self.get();
        ObjectPtr<H5Element> e = weakElement.lock();
        if (!w || !e)
            return;
        // The target is read when the callback runs, so a change a click handler made to it still
        // counts.
        const stringT target = e->getAttr("target", "");
        const stringT resolved = w->resolveLink(copy.c_str());
        if (target == "_system") {
            // The host opens what it is given: only web and mail addresses leave the page this way.
            if (!opensOutside(resolved)) {
                TW_LOGW("anchor refused to open url:%s", resolved.c_str());
                return;
            }
            if (w->mHostWindow)
                w->mHostWindow->onOpen(resolved.c_str(), "", "system=yes", false, nullptr, nullptr);
            return;
        }
        // A link to a fragment of this page stays on it.
        if (target.empty() && w->mLocation->changeFragment(resolved))
            return;
        // Checked against the resolved address, since a relative link does not show where it
        // leads. A change of fragment has returned above and does not come this far.
        const Uri address(resolved);
        if (!w->mLocation->mayNavigateTo(address)) {
            TW_LOGW("anchor: a remote page may not go to %s", resolved.c_str());
            return;
        }
        w->loadPageFromUrl(address);
    });
}

// --- Slots ---

ObjectPtr<SlotAttachment> H5Window::createSlot(const stringT& name, H5Element* slotElement) {
    if (!mHostDraw)
        return nullptr;
    unsigned int* handle = mHostDraw->createSlot(name.c_str());
    if (!handle)
        return nullptr;
    if (findSlot(handle))
        deleteSlot(handle);
    ObjectPtr<SlotAttachment> attachment(new SlotAttachment(name, this, handle));
    // The map holds the attachment weakly and the caller's reference keeps it alive. Once that is
    // dropped, findSlot gives null although the entry remains until deleteSlot erases it.
    mSlotAttachments[handle] = WeakPtr<SlotAttachment>(attachment.get());
    if (attachment->getCallback())
        bx::debugBreak();
    WeakPtr<H5Element> weakElement(slotElement);
    attachment->setCallback([weakElement](bool ok) {
        if (ObjectPtr<H5Element> e = weakElement.lock()) {
            if (ok)
                e->onLoad();
            else
                e->onError();
        }
    });
    return attachment;
}

ObjectPtr<SlotAttachment> H5Window::findSlot(unsigned int* handle) {
    auto it = mSlotAttachments.find(handle);
    return it == mSlotAttachments.end() ? nullptr : it->second.lock();
}

void H5Window::deleteSlot(unsigned int* handle) {
    if (mHostDraw)
        mHostDraw->deleteSlot(handle);
    mSlotAttachments.erase(handle);
}

void H5Window::confirmSlot(unsigned int* handle, bool ok) {
    // The strong reference keeps the attachment alive while its callback runs, as an element's
    // handler may drop the last other one. A handle that is unknown or has expired is ignored.
    ObjectPtr<SlotAttachment> attachment = findSlot(handle);
    if (!attachment)
        return;
    attachment->notifyComplete(ok);
}

// --- Geometry ---

void H5Window::getClientRect(position& out) const {
    out = position{0.0f, 0.0f, float(mWidth), float(mHeight)};
}

void H5Window::getMediaFeatures(MediaFeatures& out) const {
    out.type = 2;
    // The device size is reported as the window's own, so media queries on the device's width
    // follow the window when it is resized.
    out.width = int32_t(mWidth);
    out.height = int32_t(mHeight);
    out.deviceWidth = int32_t(mWidth);
    out.deviceHeight = int32_t(mHeight);
    out.color = 32;
}

} // namespace tovri
