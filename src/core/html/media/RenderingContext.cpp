#include "core/html/media/RenderingContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/private/TextHelper.h"
#include "core/helper/Log.h"
#include "core/html/css/H5CssLength.h"
#include "core/html/dom/H5Document.h"
#include "core/html/media/H5ElementCanvas.h"
#include "core/html/media/H5ElementImage.h"
#include "core/html/media/H5ElementVideo.h"
#include "core/html/css/WebColor.h"

namespace tovri {

namespace {

constexpr int kCommandLength[kCanvasOpCount] = {
    1, 3, 3, 1, 1, 5, 7, 12, 5, 5, 5, 5, 1, 2, 5, 2, 2, 1, 1, 4, 5, 7, 5, 3, 3, 2, 6,
};

stringT colourText(const float c[4]) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "rgba(%f,%f,%f,%f)", double(c[0]), double(c[1]), double(c[2]), double(c[3]));
    return stringT(buf);
}

void parseColour(const stringT& text, float out[4]) {
    const WebColor c = webColorFromString(text);
    out[0] = float(c.r);
    out[1] = float(c.g);
    out[2] = float(c.b);
    out[3] = float(c.a);
}

// The number of a length as written (its unit ignored); 0 for a keyword or calc value.
float lengthNumber(const stringT& text) {
    H5CssLength l;
    cssLengthFromString(l, text, stringT(), 0);
    return l.isKeyword() ? 0.0f : l.value();
}

bool isNaN(float v) {
    return v != v;
}

} // namespace

int hf_canvasCommandLength(int opcode) {
    return opcode >= 0 && opcode < kCanvasOpCount ? kCommandLength[opcode] : 0;
}

RenderingContext::RenderingContext(H5Document* document, H5ElementCanvas* canvas)
    : mDocument(document ? document->getObjectID() : 0), mCanvas(canvas ? canvas->getObjectID() : 0),
      mStates(new State[kMaxStates]) {}

RenderingContext::~RenderingContext() {
    delete[] mStates;
}

ObjectPtr<H5ElementCanvas> RenderingContext::getCanvas() const {
    return ObjectPtr<H5ElementCanvas>(static_cast<H5ElementCanvas*>(ThreadSafeObjectLifeSet::get(mCanvas)));
}

// ---- recording ----

void RenderingContext::appendCmd(const float* values, int count) {
    if (count <= 0)
        return;
    const size_t need = mCommands.size() + size_t(count);
    if (need > kMaxCommandFloats) {
        if (!mDropLogged)
            log::logV(nullptr, LG_Engine, LL_Warning,
                      "RenderingContext: %zu floats of canvas commands wait for a replay; later commands are dropped",
                      mCommands.size());
        mDropLogged = true;
        return;
    }
    if (need > mCommands.capacity())
        mCommands.reserve(need + need / 2);
    mCommands.insert(mCommands.end(), values, values + count);
    if (ObjectPtr<H5ElementCanvas> canvas = getCanvas()) {
        canvas->needUpdate(true);
        canvas->setFlag(H5Element::kFlagNeedRepaint, true);
    }
}

void RenderingContext::appendChecked(const float* values, int count) {
    for (int i = 1; i < count; ++i)
        if (isNaN(values[i]))
            return;
    appendCmd(values, count);
}

void RenderingContext::clearCommandList() {
    mCommands.clear();
    mImages.clear();
    mText = stringT();
    mTextLength = 0;
    mDropLogged = false;
}

void RenderingContext::updateState() {
    if (!mStatePending)
        return;
    const State& s = state();
    const float width[2] = {float(kCanvasLineWidth), s.lineWidth};
    appendCmd(width, 2);
    const float cap[2] = {float(kCanvasLineCap), float(s.lineCap)};
    appendCmd(cap, 2);
    const float join[2] = {float(kCanvasLineJoin), float(s.lineJoin)};
    appendCmd(join, 2);
    const float fill[5] = {float(kCanvasFillColor), s.fill[0], s.fill[1], s.fill[2], s.fill[3]};
    appendCmd(fill, 5);
    const float stroke[5] = {float(kCanvasStrokeColor), s.stroke[0], s.stroke[1], s.stroke[2], s.stroke[3]};
    appendCmd(stroke, 5);
    mStatePending = false;
}

// ---- state ----

void RenderingContext::setLineWidth(float width) {
    if (width < 0.0f)
        return;
    state().lineWidth = width;
    const float cmd[2] = {float(kCanvasLineWidth), width};
    appendCmd(cmd, 2);
}

stringT RenderingContext::getFillStyle() const {
    return colourText(state().fill);
}

void RenderingContext::setFillStyle(const stringT& text) {
    parseColour(text, state().fill);
    const float* c = state().fill;
    const float cmd[5] = {float(kCanvasFillColor), c[0], c[1], c[2], c[3]};
    appendCmd(cmd, 5);
}

stringT RenderingContext::getStrokeStyle() const {
    return colourText(state().stroke);
}

void RenderingContext::setStrokeStyle(const stringT& text) {
    parseColour(text, state().stroke);
    const float* c = state().stroke;
    const float cmd[5] = {float(kCanvasStrokeColor), c[0], c[1], c[2], c[3]};
    appendCmd(cmd, 5);
}

void RenderingContext::setFont(const stringT& text) {
    std::vector<stringT> parts;
    splitString(text, parts, stringT(" "), stringT(), stringT("\""));
    // Without a size in the text, the canvas default of 10 pixels.
    float size = 10.0f;
    float style = 0.0f;
    float lineHeight = 1.0f;
    for (const stringT& part : parts) {
        const int index = valueIndex(part, stringT("normal;italic"));
        if (index >= 0) {
            style = float(index);
        } else if (!part.empty() && part[0] >= '0' && part[0] <= '9') {
            std::vector<stringT> pieces;
            splitString(part, pieces, stringT("/"), stringT(), stringT());
            if (!pieces.empty())
                size = lengthNumber(pieces[0]);
            if (pieces.size() >= 2)
                lineHeight = lengthNumber(pieces[1]);
        }
    }
    const float cmd[4] = {float(kCanvasFont), size, style, lineHeight};
    appendCmd(cmd, 4);
}

stringT RenderingContext::getLineCap() const {
    static const char* const kNames[3] = {"butt", "round", "square"};
    const int cap = state().lineCap;
    return stringT(cap >= 0 && cap < 3 ? kNames[cap] : "butt");
}

void RenderingContext::setLineCap(const stringT& text) {
    const int index = valueIndex(text, stringT("butt;round;square"));
    if (index >= 0)
        state().lineCap = index;
    const float cmd[2] = {float(kCanvasLineCap), float(state().lineCap)};
    appendCmd(cmd, 2);
}

stringT RenderingContext::getLineJoin() const {
    switch (state().lineJoin) {
    case 3:
        return stringT("bevel");
    case 1:
        return stringT("round");
    default:
        return stringT("miter");
    }
}

void RenderingContext::setLineJoin(const stringT& text) {
    if (text == "bevel")
        state().lineJoin = 3;
    else if (text == "round")
        state().lineJoin = 1;
    else if (text == "miter")
        state().lineJoin = 4;
    const float cmd[2] = {float(kCanvasLineJoin), float(state().lineJoin)};
    appendCmd(cmd, 2);
}

void RenderingContext::save() {
    if (mStateCount < kMaxStates) {
        mStates[mStateCount] = mStates[mStateCount - 1];
        ++mStateCount;
    }
    const float cmd = float(kCanvasSave);
    appendCmd(&cmd, 1);
}

void RenderingContext::restore() {
    if (mStateCount >= 2)
        --mStateCount;
    const float cmd = float(kCanvasRestore);
    appendCmd(&cmd, 1);
}

// ---- paths and shapes ----

void RenderingContext::beginPath() {
    const float cmd = float(kCanvasBeginPath);
    appendCmd(&cmd, 1);
}

void RenderingContext::closePath() {
    const float cmd = float(kCanvasClosePath);
    appendCmd(&cmd, 1);
}

void RenderingContext::moveTo(float x, float y) {
    const float cmd[3] = {float(kCanvasMoveTo), x, y};
    appendCmd(cmd, 3);
}

void RenderingContext::lineTo(float x, float y) {
    const float cmd[3] = {float(kCanvasLineTo), x, y};
    appendCmd(cmd, 3);
}

void RenderingContext::stroke() {
    updateState();
    const float cmd = float(kCanvasStroke);
    appendCmd(&cmd, 1);
}

void RenderingContext::fill() {
    updateState();
    const float cmd = float(kCanvasFill);
    appendCmd(&cmd, 1);
}

// The rectangles and texts that draw with the state carry it after a replay, as stroke and fill do: the replay
// hands fillRect the fill colour in force.
void RenderingContext::strokeRect(float x, float y, float w, float h) {
    if (isNaN(x) || isNaN(y) || isNaN(w) || isNaN(h))
        return;
    updateState();
    const float cmd[5] = {float(kCanvasStrokeRect), x, y, w, h};
    appendChecked(cmd, 5);
}

void RenderingContext::fillRect(float x, float y, float w, float h) {
    if (isNaN(x) || isNaN(y) || isNaN(w) || isNaN(h))
        return;
    updateState();
    const float cmd[5] = {float(kCanvasFillRect), x, y, w, h};
    appendChecked(cmd, 5);
}

void RenderingContext::clearRect(float x, float y, float w, float h) {
    const float cmd[5] = {float(kCanvasClearRect), x, y, w, h};
    appendChecked(cmd, 5);
}

void RenderingContext::rect(float x, float y, float w, float h) {
    const float cmd[5] = {float(kCanvasRect), x, y, w, h};
    appendChecked(cmd, 5);
}

void RenderingContext::arc(float x, float y, float radius, float startAngle, float endAngle, int anticlockwise) {
    const float cmd[7] = {float(kCanvasArc), x, y, radius, startAngle, endAngle, float(anticlockwise)};
    appendChecked(cmd, 7);
}

void RenderingContext::arcTo(float x1, float y1, float x2, float y2, float radius) {
    const float cmd[6] = {float(kCanvasArcTo), x1, y1, x2, y2, radius};
    appendChecked(cmd, 6);
}

void RenderingContext::bezierCurveTo(float cp1x, float cp1y, float cp2x, float cp2y, float x, float y) {
    const float cmd[7] = {float(kCanvasCubic), cp1x, cp1y, cp2x, cp2y, x, y};
    appendChecked(cmd, 7);
}

void RenderingContext::quadraticCurveTo(float cpx, float cpy, float x, float y) {
    const float cmd[5] = {float(kCanvasQuadratic), cpx, cpy, x, y};
    appendChecked(cmd, 5);
}

void RenderingContext::scale(float sx, float sy) {
    const float cmd[3] = {float(kCanvasScale), sx, sy};
    appendChecked(cmd, 3);
}

void RenderingContext::translate(float tx, float ty) {
    const float cmd[3] = {float(kCanvasTranslate), tx, ty};
    appendChecked(cmd, 3);
}

void RenderingContext::rotate(float angle) {
    const float cmd[2] = {float(kCanvasRotate), angle};
    appendChecked(cmd, 2);
}

// ---- images and text ----

void RenderingContext::drawImage(H5Element* image, float a0, float a1, float a2, float a3, float a4, float a5, float a6,
                                 float a7) {
    if (!image)
        return;
    ObjectPtr<ImageHandler> handler;
    const uint32_t kind = image->getType();
    if (kind & H5Element::kTypeImage)
        handler = static_cast<H5ElementImage*>(image)->getImagePtr();
    else if (kind & H5Element::kTypeVideo)
        handler = static_cast<H5ElementVideo*>(image)->getFrameImage();
    if (!handler || !handler->getImage())
        return;
    // The host's handle is opaque: the command carries the handler's index in the list's images, exact as a float
    // (the list holds far fewer than 2^24 commands).
    const bool known = !mImages.empty() && mImages.back().get() == handler.get();
    const float id = float(known ? mImages.size() - 1 : mImages.size());
    size natural;
    handler->getImageSize(natural);
    const float iw = natural.width, ih = natural.height;
    float cmd[12];
    if (isNaN(a2) && isNaN(a3)) {
        const float form[12] = {float(kCanvasDrawImage), 0, 0, 0, 0, a0, a1, iw, ih, iw, ih, id};
        std::copy(form, form + 12, cmd);
    } else if (isNaN(a4) && isNaN(a5)) {
        const bool given = !isNaN(a2) && !isNaN(a3) && a2 >= 0.0f && a3 >= 0.0f;
        const float form[12] = {float(kCanvasDrawImage), 0,  0,  0, 0, a0, a1, given ? a2 : iw,
                                given ? a3 : ih,         iw, ih, id};
        std::copy(form, form + 12, cmd);
    } else {
        if (isNaN(a2) || isNaN(a3))
            return;
        const bool given = !isNaN(a6) && !isNaN(a7) && a6 >= 0.0f && a7 >= 0.0f;
        const float form[12] = {float(kCanvasDrawImage), a0, a1, a2, a3, a4, a5, given ? a6 : iw,
                                given ? a7 : ih,         iw, ih, id};
        std::copy(form, form + 12, cmd);
    }
    const size_t before = mCommands.size();
    appendCmd(cmd, 12);
    if (mCommands.size() != before && !known)
        mImages.push_back(handler);
}

unsigned int* RenderingContext::imageAt(float index) const {
    if (!(index >= 0.0f && index < float(mImages.size())))
        return nullptr;
    const ObjectPtr<ImageHandler>& handler = mImages[size_t(index)];
    return handler ? handler->getImage() : nullptr;
}

void RenderingContext::fillText(const stringT& text, float x, float y) {
    const size_t bytes = text.size();
    if (size_t(mTextLength) + bytes > kMaxTextBytes)
        return;
    updateState();
    const float cmd[5] = {float(kCanvasFillText), x, y, float(mTextLength), float(bytes)};
    const size_t before = mCommands.size();
    appendCmd(cmd, 5);
    if (mCommands.size() == before)
        return; // dropped: the text is not stored either
    mText.append(text.c_str(), bytes);
    mTextLength += int(bytes);
}

ObjectPtr<TexMetr> RenderingContext::measureText(const stringT& text) {
    ObjectPtr<TexMetr> metrics(new TexMetr());
    if (ObjectPtr<H5ElementCanvas> canvas = getCanvas())
        metrics->setWidth(canvas->getTextWidth(text));
    return metrics;
}

} // namespace tovri
