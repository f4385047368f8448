/*
 * Records canvas drawing calls as a flat list of floats, an opcode followed by its arguments,
 * which is replayed later and then cleared. Texts and images do not fit in floats, so they sit in
 * mText and mImages and the commands refer to them by offset or index. Beside the list the context
 * keeps its own stack of states and its own copy of the path in canvas pixels, which serve the
 * getters, clip, dashed strokes and isPointInPath. Calls that draw run updateState first, so that
 * a list can begin with the state in force. The room of the list and the text is charged to the
 * view's memory budget.
 */
#include "core/html/media/RenderingContext.h"

#include <algorithm>
#include <string_view>
#include <cmath>
#include <cstdio>

#include "common/private/TextHelper.h"
#include "common/private/ViewMemory.h"
#include "core/helper/Log.h"
#include "core/html/css/FontItem.h"
#include "core/html/css/H5CssLength.h"
#include "core/html/dom/H5Document.h"
#include "core/html/media/CanvasFont.h"
#include "core/html/media/H5ElementCanvas.h"
#include "core/html/media/H5ElementImage.h"
#include "core/html/media/H5ElementVideo.h"
#include "core/html/css/WebColor.h"
#include "core/html/window/H5Window.h"

namespace tovri {

namespace {

// Floats per command, opcode included, indexed by opcode. An entry has to equal the count its
// recording method passes to appendCmd: the 12 is the length of a drawImage command and the 11
// that of a clip.
constexpr int kCommandLength[kCanvasOpCount] = {
    1, 3, 3, 1, 1, 5, 7, 12, 5, 5, 5, 5, 1, 2, 5, 2, 2, 1, 1, 4, 5, 7, 5, 3, 3, 2, 6, 7, 11, 5,
};

// The most dashes one stroke is cut into; a pattern that would make more strokes solid, as browsers do.
constexpr double kMaxDashes = 1 << 16;
// How far a flattened arc may stray from the true one, in canvas pixels.
constexpr float kFlatness = 0.1f;

// Styles are read back from the four stored floats, so a script gets this form and not the text it
// set. snprintf cuts the text at the end of the buffer.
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
    // Used for font sizes and line heights. A size that comes out as 0 makes setFont ignore the
    // whole text.
    H5CssLength l;
    cssLengthFromString(l, text, stringT(), 0);
    return l.isKeyword() ? 0.0f : l.value();
}

// NaN is the one value that differs from itself. drawImage uses this test to tell which arguments
// were given.
bool isNaN(float v) {
    return v != v;
}

} // namespace

// An opcode outside the table gives 0, so a caller walking a list has to stop there: adding 0
// would not move it on.
int hf_canvasCommandLength(int opcode) {
    return opcode >= 0 && opcode < kCanvasOpCount ? kCommandLength[opcode] : 0;
}

// Document and canvas are kept as object ids, not pointers, so the context does not hold them
// alive. Without a document mMemory stays null, and the room is then not charged to anyone.
RenderingContext::RenderingContext(H5Document* document, H5ElementCanvas* canvas)
    : mDocument(document ? document->getObjectID() : 0), mCanvas(canvas ? canvas->getObjectID() : 0),
      mStates(new State[kMaxStates]) {
    mMemory = document ? ViewMemory::of(document->getWindow()) : nullptr;
    if (mMemory)
        mMemory->retain();
}

RenderingContext::~RenderingContext() {
    delete[] mStates;
    if (mMemory) {
        // What is still charged goes back before the reference is released, since the release may
        // end the budget object.
        mMemory->give(mCharged);
        mMemory->release();
    }
}

// Asks the budget for the growth beyond what is already charged: with 400 bytes charged and 600
// wanted it takes 200. Call it before a buffer grows, and settleRoom after, so that the charge
// follows the real capacity.
bool RenderingContext::admitRoom(size_t floats, size_t textBytes) {
    const uint64_t room = uint64_t(floats) * sizeof(float) + textBytes;
    if (!mMemory || room <= mCharged)
        return true;
    if (!mMemory->take(room - mCharged)) {
        // mDropLogged limits the warning to one per list; clearCommandList arms it again.
        if (!mDropLogged)
            log::logV(nullptr, LG_Engine, LL_Warning,
                      "RenderingContext: the canvas commands waiting for a replay pass the view's memory budget of "
                      "%llu bytes; later commands are dropped",
                      (unsigned long long)ViewMemory::budget());
        mDropLogged = true;
        return false;
    }
    mCharged = room;
    return true;
}

void RenderingContext::settleRoom() {
    // Counts capacity and not size, because capacity is what the buffers really occupy. They
    // already exist here, so a difference is booked in either direction and not requested as in
    // admitRoom.
    const uint64_t room = uint64_t(mCommands.capacity()) * sizeof(float) + mText.capacity();
    if (!mMemory || room == mCharged)
        return;
    if (room > mCharged)
        mMemory->charge(room - mCharged);
    else
        mMemory->give(mCharged - room);
    mCharged = room;
}

// The id is looked up on each call. The result is null once the canvas is gone, so callers test it
// before use.
ObjectPtr<H5ElementCanvas> RenderingContext::getCanvas() const {
    return ObjectPtr<H5ElementCanvas>(static_cast<H5ElementCanvas*>(ThreadSafeObjectLifeSet::get(mCanvas)));
}

// ---- recording ----

void RenderingContext::appendCmd(const float* values, int count) {
    if (count <= 0)
        return;
    // A command goes in whole or not at all; half of one would shift the opcodes of those behind
    // it.
    const size_t need = mCommands.size() + size_t(count);
    if (need > kMaxCommandFloats) {
        if (!mDropLogged)
            log::logV(nullptr, LG_Engine, LL_Warning,
                      "RenderingContext: %zu floats of canvas commands wait for a replay; later commands are dropped",
                      mCommands.size());
        mDropLogged = true;
        return;
    }
    if (need > mCommands.capacity()) {
        // The list's room counts against the view's budget before it grows (a canvas never drawn, or not in the
        // document, keeps its commands).
        const size_t grown = need + need / 2;
        // Room for half as much again keeps growth rare: a need of 100 floats reserves 150. If the
        // budget refuses, this command is dropped and the list stays as it was.
        if (!admitRoom(grown, mText.capacity()))
            return;
        mCommands.reserve(grown);
        // reserve may hand out more than was asked for, so the charge is matched to the capacity
        // obtained.
        settleRoom();
    }
    mCommands.insert(mCommands.end(), values, values + count);
    // An accepted command marks the canvas for repaint. A dropped one has returned earlier and
    // marks nothing.
    if (ObjectPtr<H5ElementCanvas> canvas = getCanvas()) {
        canvas->needUpdate(true);
        canvas->setFlag(H5Element::kFlagNeedRepaint, true);
    }
}

// Drops a command with a NaN among its arguments. Index 0 is the opcode and is skipped; infinite
// values pass.
void RenderingContext::appendChecked(const float* values, int count) {
    for (int i = 1; i < count; ++i)
        if (isNaN(values[i]))
            return;
    appendCmd(values, count);
}

void RenderingContext::clearCommandList() {
    // Offsets and indexes in the commands point into mText and mImages, so all three are emptied
    // together. mFamilies stays, because saved states still hold indexes into it. mListDepth
    // returns to 0 since the next list contains no saves yet.
    mCommands.clear();
    mImages.clear();
    mText = stringT();
    mTextLength = 0;
    mListDepth = 0;
    mDropLogged = false;
    // The list keeps its room for the next frame's commands; the text's goes.
    settleRoom();
}

// Writes the current state out in full, once, when mStatePending asks for it. With the flag down
// it costs nothing, so drawing calls can run it each time.
void RenderingContext::updateState() {
    if (!mStatePending)
        return;
    mStatePending = false;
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
    const float* t = s.transform;
    const float transform[7] = {float(kCanvasSetTransform), t[0], t[1], t[2], t[3], t[4], t[5]};
    appendCmd(transform, 7);
    // A font set through the full shorthand goes out as a face command with weight and family, an
    // older-style one as size, style and line height. With no font set neither is sent.
    if (s.fontFace) {
        const float face[5] = {float(kCanvasFontFace), s.fontSize, s.fontStyle, float(s.fontWeight),
                               float(s.fontFamily)};
        appendCmd(face, 5);
    } else if (s.fontSize > 0.0f) {
        const float font[4] = {float(kCanvasFont), s.fontSize, s.fontStyle, s.fontLineHeight};
        appendCmd(font, 4);
    }
    // The clip box is in canvas pixels, and the command carries the transform behind it. Without a
    // clip nothing is sent here; restore adds the command that lifts one.
    if (s.clipped) {
        const float clip[11] = {
            float(kCanvasClip), s.clip[0], s.clip[1], s.clip[2], s.clip[3], t[0], t[1], t[2], t[3], t[4], t[5]};
        appendCmd(clip, 11);
    }
}

// ---- state ----

void RenderingContext::setLineWidth(float width) {
    // A negative width is ignored and the earlier one stays in force.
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
    // The colour is parsed once, and the command repeats the floats stored in the state, so getter
    // and replay agree.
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
    ObjectPtr<H5ElementCanvas> canvas = getCanvas();
    ObjectPtr<H5Document> doc = canvas ? canvas->getDocument() : nullptr;
    // A document in standards mode takes the full shorthand; any other document uses the simpler
    // reading further down.
    if (doc && doc->isStandardsMode()) {
        // The whole shorthand, as browsers read it; a text that is not one is ignored.
        CanvasFontSpec font;
        if (!hf_parseCanvasFont(std::string_view(text.c_str(), text.size()), font))
            return;
        const stringT name(font.family.c_str(), unsigned(font.family.size()));
        // Commands carry the family as an index into mFamilies. A known name reuses its index;
        // when the table is full a new name gets -1, for which familyAt returns null.
        int family = -1;
        for (size_t i = 0; i < mFamilies.size() && family < 0; ++i)
            if (mFamilies[i] == name)
                family = int(i);
        if (family < 0 && mFamilies.size() < kMaxFamilies) {
            mFamilies.push_back(name);
            family = int(mFamilies.size()) - 1;
        }
        State& s = state();
        s.fontFace = true;
        // The size is capped at 4096, the same bound contextFont applies.
        s.fontSize = std::fmin(font.size, 4096.0f);
        s.fontStyle = font.italic ? 1.0f : 0.0f;
        s.fontLineHeight = font.lineHeight;
        s.fontWeight = font.weight;
        s.fontFamily = family;
        const float cmd[5] = {float(kCanvasFontFace), s.fontSize, s.fontStyle, float(s.fontWeight), float(family)};
        appendCmd(cmd, 5);
        return;
    }
    // "italic 12px/14px Arial" gives style 1, size 12 and line height 14. Parts that are neither a
    // style word nor begin with a digit, such as Arial, are passed over.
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
    // The size test is negated so that NaN is refused along with zero and negative sizes. State
    // and list are untouched at this point, so the old font stays.
    if (!(size > 0.0f) || !std::isfinite(size) || !std::isfinite(lineHeight))
        return;
    State& s = state();
    s.fontSize = size;
    s.fontStyle = style;
    s.fontLineHeight = lineHeight;
    const float cmd[4] = {float(kCanvasFont), size, style, lineHeight};
    appendCmd(cmd, 4);
}

stringT RenderingContext::getLineCap() const {
    static const char* const kNames[3] = {"butt", "round", "square"};
    // The number is the position in this list, the same order setLineCap looks names up in.
    const int cap = state().lineCap;
    return stringT(cap >= 0 && cap < 3 ? kNames[cap] : "butt");
}

void RenderingContext::setLineCap(const stringT& text) {
    const int index = valueIndex(text, stringT("butt;round;square"));
    // An unknown name keeps the old cap, and the command then repeats the value in force.
    if (index >= 0)
        state().lineCap = index;
    const float cmd[2] = {float(kCanvasLineCap), float(state().lineCap)};
    appendCmd(cmd, 2);
}

stringT RenderingContext::getLineJoin() const {
    // Joins are stored under the numbers the command carries: 1 round, 3 bevel, 4 miter. Any other
    // value reads as miter.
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
    // The state the save keeps is the one this list begins with.
    updateState();
    // Counts the saves recorded in this list and not yet restored, so restore can tell whether the
    // replay will have a state to return to.
    ++mListDepth;
    if (mStateCount < kMaxStates) {
        mStates[mStateCount] = mStates[mStateCount - 1];
        ++mStateCount;
    }
    const float cmd = float(kCanvasSave);
    appendCmd(&cmd, 1);
}

void RenderingContext::restore() {
    // The bottom state is never popped; a restore without a matching save changes no state here.
    const bool popped = mStateCount >= 2;
    if (popped)
        --mStateCount;
    const float cmd = float(kCanvasRestore);
    appendCmd(&cmd, 1);
    // A save and its restore in one list need no more than the two commands. If the save went out
    // with an earlier list, mListDepth is 0, and the state just uncovered is written out in full.
    if (mListDepth > 0) {
        --mListDepth;
    } else if (popped) {
        // The replay of this list holds no state to go back to: the state comes whole, its clip (or none) with it.
        mStatePending = true;
        updateState();
        if (!state().clipped) {
            const float* t = state().transform;
            // A clip command with width and height -1 stands for no clip. It is needed because
            // updateState sends nothing for an unclipped state, and the clip of the popped state
            // would stay in force.
            const float none[11] = {float(kCanvasClip), 0.0f, 0.0f, -1.0f, -1.0f, t[0], t[1], t[2], t[3], t[4], t[5]};
            appendCmd(none, 11);
        }
    }
}

// ---- paths and shapes ----

void RenderingContext::beginPath() {
    // Clears the context's own copy of the path along with recording the command, so that both
    // start from nothing.
    mPath.clear();
    const float cmd = float(kCanvasBeginPath);
    appendCmd(&cmd, 1);
}

void RenderingContext::closePath() {
    // Path calls act twice: on mPath, which later calls here read, and on the list. A change to
    // one side has to be made on the other as well.
    pathClose();
    const float cmd = float(kCanvasClosePath);
    appendCmd(&cmd, 1);
}

void RenderingContext::moveTo(float x, float y) {
    pathMove(x, y);
    const float cmd[3] = {float(kCanvasMoveTo), x, y};
    appendCmd(cmd, 3);
}

void RenderingContext::lineTo(float x, float y) {
    pathLine(x, y);
    const float cmd[3] = {float(kCanvasLineTo), x, y};
    appendCmd(cmd, 3);
}

void RenderingContext::stroke() {
    updateState();
    // A dashed stroke records its own commands and returns true. False means the pattern cannot be
    // used, and the plain stroke follows.
    if (state().dashCount > 0 && strokeDashed(mPath))
        return;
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
    // The rectangle is handed over as a closed box in canvas pixels, the form strokeDashed
    // expects. It does not enter mPath, so the script's current path is unaffected.
    if (state().dashCount > 0 && std::isfinite(x + y + w + h)) {
        std::vector<Subpath> box(1);
        box[0].closed = true;
        for (const PathPoint& p : {PathPoint{x, y}, PathPoint{x + w, y}, PathPoint{x + w, y + h}, PathPoint{x, y + h}})
            box[0].points.push_back(toCanvas(p.x, p.y));
        if (strokeDashed(box))
            return;
    }
    const float cmd[5] = {float(kCanvasStrokeRect), x, y, w, h};
    appendChecked(cmd, 5);
}

void RenderingContext::fillRect(float x, float y, float w, float h) {
    // Tested before updateState, so a call that is ignored leaves the list untouched.
    if (isNaN(x) || isNaN(y) || isNaN(w) || isNaN(h))
        return;
    updateState();
    const float cmd[5] = {float(kCanvasFillRect), x, y, w, h};
    appendChecked(cmd, 5);
}

void RenderingContext::clearRect(float x, float y, float w, float h) {
    updateState();
    const float cmd[5] = {float(kCanvasClearRect), x, y, w, h};
    appendChecked(cmd, 5);
}

void RenderingContext::rect(float x, float y, float w, float h) {
    // Four corners and a close. After pathClose a new subpath begins at (x, y), which is where a
    // following lineTo continues from.
    pathMove(x, y);
    pathLine(x + w, y);
    pathLine(x + w, y + h);
    pathLine(x, y + h);
    pathClose();
    const float cmd[5] = {float(kCanvasRect), x, y, w, h};
    appendChecked(cmd, 5);
}

void RenderingContext::arc(float x, float y, float radius, float startAngle, float endAngle, int anticlockwise) {
    // Values that are not finite and negative radii stay out of mPath, where they would spoil
    // boxes and dash lengths.
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(radius) && std::isfinite(startAngle) &&
        std::isfinite(endAngle) && radius >= 0.0f) {
        // The sweep as canvas arcs take it: at most one full turn, in the direction asked.
        const float turn = 6.28318530718f;
        float sweep = endAngle - startAngle;
        // From 0 to a quarter turn anticlockwise, the sweep of +1.57 is negated, lifted by one
        // turn to 4.71 and negated again: three quarters backwards. The inner fmod keeps the sign
        // of its input, hence the added turn and the second fmod.
        if (anticlockwise)
            sweep = sweep <= -turn ? -turn : -std::fmod(std::fmod(-sweep, turn) + turn, turn);
        else
            sweep = sweep >= turn ? turn : std::fmod(std::fmod(sweep, turn) + turn, turn);
        pathArc(x, y, radius, startAngle, sweep);
    }
    const float cmd[7] = {float(kCanvasArc), x, y, radius, startAngle, endAngle, float(anticlockwise)};
    appendChecked(cmd, 7);
}

void RenderingContext::arcTo(float x1, float y1, float x2, float y2, float radius) {
    if (std::isfinite(radius) && radius >= 0.0f && std::isfinite(x1 + y1 + x2 + y2)) {
        // The arc touches the line from the current point to (x1, y1) and the line from there to (x2, y2).
        const PathPoint p0 = mPathLast;
        const bool empty = mPath.empty() || mPath.back().points.empty();
        // u runs from the corner back to the current point and v from the corner on to (x2, y2).
        // Their cross product is close to 0 when the three points lie on one line.
        const double ux = double(p0.x) - x1, uy = double(p0.y) - y1, vx = double(x2) - x1, vy = double(y2) - y1;
        const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
        const double cross = ux * vy - uy * vx;
        if (empty) {
            pathMove(x1, y1);
        } else if (radius == 0.0f || lu == 0.0 || lv == 0.0 || std::fabs(cross) < 1e-9 * lu * lv) {
            pathLine(x1, y1);
        } else {
            // The angle at the corner, the tangent points at d from it and the centre on the bisector.
            const double cosTheta = std::clamp((ux * vx + uy * vy) / (lu * lv), -1.0, 1.0);
            const double theta = std::acos(cosTheta);
            // For a path from (0, 0) round the corner (10, 0) to (10, 10) with radius 5, theta is
            // 90 degrees and d is 5. The tangent points are (5, 0) and (10, 5), the centre is (5,
            // 5), and the arc runs from -90 to 0 degrees.
            const double d = double(radius) / std::tan(theta / 2);
            const double t1x = x1 + ux / lu * d, t1y = y1 + uy / lu * d;
            const double t2x = x1 + vx / lv * d, t2y = y1 + vy / lv * d;
            const double bx = ux / lu + vx / lv, by = uy / lu + vy / lv, lb = std::hypot(bx, by);
            const double h = double(radius) / std::sin(theta / 2);
            const double cx = x1 + bx / lb * h, cy = y1 + by / lb * h;
            const double a0 = std::atan2(t1y - cy, t1x - cx), a1 = std::atan2(t2y - cy, t2x - cx);
            double sweep = a1 - a0;
            // The short way round, turning as the corner turns.
            const double kPi = 3.14159265358979;
            // The difference of two atan2 results can reach a full turn either way; this brings it
            // within half a turn.
            while (sweep > kPi)
                sweep -= 2 * kPi;
            while (sweep < -kPi)
                sweep += 2 * kPi;
            pathLine(float(t1x), float(t1y));
            pathArc(float(cx), float(cy), radius, float(a0), float(sweep));
        }
    }
    const float cmd[6] = {float(kCanvasArcTo), x1, y1, x2, y2, radius};
    appendChecked(cmd, 6);
}

void RenderingContext::bezierCurveTo(float cp1x, float cp1y, float cp2x, float cp2y, float x, float y) {
    // The start is copied first because pathLine moves mPathLast. The curve is kept as 32 straight
    // pieces; t begins at 1/32 as the start is already in the path, and at t = 1 the sum is
    // exactly the end point.
    const PathPoint p0 = mPathLast;
    for (int i = 1; i <= 32; ++i) {
        const float t = float(i) / 32.0f, u = 1.0f - t;
        pathLine(u * u * u * p0.x + 3 * u * u * t * cp1x + 3 * u * t * t * cp2x + t * t * t * x,
                 u * u * u * p0.y + 3 * u * u * t * cp1y + 3 * u * t * t * cp2y + t * t * t * y);
    }
    const float cmd[7] = {float(kCanvasCubic), cp1x, cp1y, cp2x, cp2y, x, y};
    appendChecked(cmd, 7);
}

void RenderingContext::quadraticCurveTo(float cpx, float cpy, float x, float y) {
    // Flattened as in bezierCurveTo, with one control point and the start copied for the same
    // reason.
    const PathPoint p0 = mPathLast;
    for (int i = 1; i <= 32; ++i) {
        const float t = float(i) / 32.0f, u = 1.0f - t;
        pathLine(u * u * p0.x + 2 * u * t * cpx + t * t * x, u * u * p0.y + 2 * u * t * cpy + t * t * y);
    }
    const float cmd[5] = {float(kCanvasQuadratic), cpx, cpy, x, y};
    appendChecked(cmd, 5);
}

void RenderingContext::scale(float sx, float sy) {
    // The state's transform is kept up with the recorded command, since mPath, contexts of later
    // lists and getters of the path rely on it.
    if (std::isfinite(sx) && std::isfinite(sy)) {
        const float m[6] = {sx, 0.0f, 0.0f, sy, 0.0f, 0.0f};
        multiply(m);
    }
    const float cmd[3] = {float(kCanvasScale), sx, sy};
    appendChecked(cmd, 3);
}

void RenderingContext::translate(float tx, float ty) {
    if (std::isfinite(tx) && std::isfinite(ty)) {
        const float m[6] = {1.0f, 0.0f, 0.0f, 1.0f, tx, ty};
        multiply(m);
    }
    const float cmd[3] = {float(kCanvasTranslate), tx, ty};
    appendChecked(cmd, 3);
}

void RenderingContext::rotate(float angle) {
    if (std::isfinite(angle)) {
        // In the order a, b, c, d, e, f a rotation is cos, sin, -sin, cos, 0, 0. A positive angle
        // turns the x axis towards the y axis.
        const float c = std::cos(angle), s = std::sin(angle);
        const float m[6] = {c, s, -s, c, 0.0f, 0.0f};
        multiply(m);
    }
    const float cmd[2] = {float(kCanvasRotate), angle};
    appendChecked(cmd, 2);
}

// The current transform times m (m applies first), as the canvas composes transforms.
void RenderingContext::multiply(const float m[6]) {
    // The product is built in r first, because each entry needs old values of t. With a scale of 2
    // in force, a translation by 10 adds 20 canvas pixels.
    float* t = state().transform;
    const float r[6] = {t[0] * m[0] + t[2] * m[1], t[1] * m[0] + t[3] * m[1],        t[0] * m[2] + t[2] * m[3],
                        t[1] * m[2] + t[3] * m[3], t[0] * m[4] + t[2] * m[5] + t[4], t[1] * m[4] + t[3] * m[5] + t[5]};
    std::copy(r, r + 6, t);
}

void RenderingContext::transform(float a, float b, float c, float d, float e, float f) {
    const float m[6] = {a, b, c, d, e, f};
    if (!std::all_of(m, m + 6, [](float v) { return std::isfinite(v); }))
        return;
    multiply(m);
    const float* t = state().transform;
    // The product goes out as an absolute transform, so the list needs no command of its own for a
    // relative one.
    setTransform(t[0], t[1], t[2], t[3], t[4], t[5]);
}

// A value that is not finite leaves the transform as it was, as in browsers.
void RenderingContext::setTransform(float a, float b, float c, float d, float e, float f) {
    const float cmd[7] = {float(kCanvasSetTransform), a, b, c, d, e, f};
    if (!std::all_of(cmd + 1, cmd + 7, [](float v) { return std::isfinite(v); }))
        return;
    std::copy(cmd + 1, cmd + 7, state().transform);
    appendChecked(cmd, 7);
}

void RenderingContext::setLineDash(const std::vector<float>& segments) {
    // One negative or non-finite length refuses the whole list and keeps the old pattern.
    for (float v : segments)
        if (!std::isfinite(v) || v < 0.0f)
            return;
    State& s = state();
    // An odd list is repeated once so that dashes and gaps alternate: 5, 3, 2 becomes 5, 3, 2, 5,
    // 3, 2. More than kMaxDash entries are cut off, and an empty list sets the count to 0, which
    // means solid lines.
    const size_t n = segments.size() % 2 ? segments.size() * 2 : segments.size();
    s.dashCount = int(std::min(n, size_t(kMaxDash)));
    for (int i = 0; i < s.dashCount; ++i)
        s.dash[i] = segments[size_t(i) % segments.size()];
}

std::vector<float> RenderingContext::getLineDash() const {
    const State& s = state();
    return std::vector<float>(s.dash, s.dash + s.dashCount);
}

void RenderingContext::setLineDashOffset(float offset) {
    // The offset lives in the state alone; strokeDashed turns it into finished dashes, so no
    // command carries it.
    if (std::isfinite(offset))
        state().dashOffset = offset;
}

namespace {
const char* const kTextAligns = "start;end;left;right;center";
const char* const kTextBaselines = "alphabetic;top;hanging;middle;ideographic;bottom";

// The reverse of valueIndex: number 4 in the alignment list is "center". A number outside the list
// gives an empty text.
stringT nthName(const char* list, int n) {
    std::vector<stringT> names;
    splitString(stringT(list), names, stringT(";"), stringT(), stringT());
    return n >= 0 && size_t(n) < names.size() ? names[size_t(n)] : stringT();
}
} // namespace

stringT RenderingContext::getTextAlign() const {
    return nthName(kTextAligns, state().textAlign);
}

// A name that is not one of the keywords leaves the setting as it was.
void RenderingContext::setTextAlign(const stringT& text) {
    const int i = valueIndex(text, stringT(kTextAligns));
    if (i >= 0)
        state().textAlign = i;
}

stringT RenderingContext::getTextBaseline() const {
    return nthName(kTextBaselines, state().textBaseline);
}

void RenderingContext::setTextBaseline(const stringT& text) {
    const int i = valueIndex(text, stringT(kTextBaselines));
    if (i >= 0)
        state().textBaseline = i;
}

RenderingContext::PathPoint RenderingContext::toCanvas(float x, float y) const {
    // Points are transformed as they are added, so a later change of the transform does not move
    // them. After translate(10, 0) the point (5, 5) is stored as (15, 5).
    const float* t = state().transform;
    return PathPoint{t[0] * x + t[2] * y + t[4], t[1] * x + t[3] * y + t[5]};
}

void RenderingContext::pathMove(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    // A path keeps a bounded number of points.
    constexpr size_t kMaxSubpaths = 4096;
    // Past the limit the move is not taken into the context's copy of the path.
    if (mPath.size() >= kMaxSubpaths)
        return;
    // A subpath of one point is replaced by the next move.
    if (mPath.empty() || mPath.back().points.size() > 1)
        mPath.emplace_back();
    mPath.back().points.assign(1, toCanvas(x, y));
    mPath.back().closed = false;
    // These two stay in the units the caller used, unlike the stored points, because curves and
    // arcs compute with them before transforming.
    mPathStart = mPathLast = PathPoint{x, y};
}

void RenderingContext::pathLine(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    // A line without a subpath acts as a move, so the first point has something to belong to.
    if (mPath.empty()) {
        pathMove(x, y);
        return;
    }
    constexpr size_t kMaxPoints = 1 << 16;
    if (mPath.back().points.size() < kMaxPoints)
        mPath.back().points.push_back(toCanvas(x, y));
    mPathLast = PathPoint{x, y};
}

void RenderingContext::pathClose() {
    if (mPath.empty() || mPath.back().points.empty())
        return;
    // The next subpath starts where this one did.
    const PathPoint start = mPathStart;
    // A subpath of a single point has no line to close and is just started again.
    if (mPath.back().points.size() > 1) {
        mPath.back().closed = true;
        if (mPath.size() < 4096)
            mPath.emplace_back();
    }
    mPath.back().points.assign(1, toCanvas(start.x, start.y));
    mPath.back().closed = false;
    mPathLast = start;
}

void RenderingContext::pathArc(float cx, float cy, float radius, float a0, float sweep) {
    // Steps short enough to stay within kFlatness of the circle in canvas pixels.
    const float* t = state().transform;
    // The square root of the determinant is the average scale of the transform: scaling by 4 and 1
    // counts as 2.
    const float scale = std::sqrt(std::fabs(t[0] * t[3] - t[1] * t[2]));
    const float r = radius * (std::isfinite(scale) ? scale : 1.0f);
    // A chord over the angle step strays from the circle by r * (1 - cos(step / 2)); solved for
    // kFlatness. With r = 10 the step is about 0.283, so a full circle takes 23 pieces. Below the
    // tolerance half a turn per step will do.
    const float step = r > kFlatness ? 2.0f * std::acos(1.0f - kFlatness / r) : 3.14159265f;
    // A radius so large that no step is short enough takes the most steps.
    const float wanted = std::fabs(sweep) / step;
    const int steps = wanted < 1024.0f ? std::max(1, int(std::ceil(wanted))) : 1024;
    for (int i = 0; i <= steps; ++i) {
        const float a = a0 + sweep * float(i) / float(steps);
        const float px = cx + radius * std::cos(a), py = cy + radius * std::sin(a);
        // The first point begins a subpath if there is none, and otherwise joins the current point
        // to the start of the arc by a line.
        if (i == 0 && (mPath.empty() || mPath.back().points.empty()))
            pathMove(px, py);
        else
            pathLine(px, py);
    }
}

void RenderingContext::clip() {
    updateState();
    // The bounding box of the subpaths that enclose an area; an empty path clips everything away.
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    bool any = false;
    for (const Subpath& sub : mPath) {
        // Fewer than three points enclose nothing. This also skips the single starting point that
        // pathClose leaves behind.
        if (sub.points.size() < 3)
            continue;
        for (const PathPoint& p : sub.points) {
            if (!any) {
                x0 = x1 = p.x;
                y0 = y1 = p.y;
                any = true;
            }
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
    }
    State& s = state();
    // Clips only shrink: the new box is intersected with the old one, held as left, top, width and
    // height.
    if (s.clipped) {
        x0 = std::max(x0, s.clip[0]);
        y0 = std::max(y0, s.clip[1]);
        x1 = std::min(x1, s.clip[0] + s.clip[2]);
        y1 = std::min(y1, s.clip[1] + s.clip[3]);
    }
    // Within the range a float keeps whole pixels: the box of any path still clips as its visible part does.
    constexpr float kFar = 1e7f;
    x0 = std::clamp(x0, -kFar, kFar);
    y0 = std::clamp(y0, -kFar, kFar);
    // The lower bound is x0, so boxes that do not meet give width 0 and not a negative one. An old
    // clip from 0 to 10 and a new box from 20 to 30 leave 20 to 20.
    x1 = std::clamp(x1, x0, kFar);
    y1 = std::clamp(y1, y0, kFar);
    s.clipped = true;
    s.clip[0] = x0;
    s.clip[1] = y0;
    s.clip[2] = x1 - x0;
    s.clip[3] = y1 - y0;
    const float* t = s.transform;
    const float cmd[11] = {
        float(kCanvasClip), s.clip[0], s.clip[1], s.clip[2], s.clip[3], t[0], t[1], t[2], t[3], t[4], t[5]};
    appendCmd(cmd, 11);
}

bool RenderingContext::recordSubpaths(const std::vector<Subpath>& subpaths) {
    const float* t = state().transform;
    // The points of a path are in canvas pixels but the commands take user units, so the inverse
    // transform is needed. Without a usable determinant nothing is recorded and the result is
    // false.
    const double det = double(t[0]) * t[3] - double(t[1]) * t[2];
    if (!(std::fabs(det) > 1e-12) || !std::isfinite(det))
        return false;
    // Canvas pixels back into the units of the current transform.
    const double ia = t[3] / det, ib = -t[1] / det, ic = -t[2] / det, id = t[0] / det;
    for (const Subpath& sub : subpaths) {
        // The first point becomes a move and the rest lines, which rebuilds the subpath in the
        // replay.
        for (size_t i = 0; i < sub.points.size(); ++i) {
            const double px = double(sub.points[i].x) - t[4], py = double(sub.points[i].y) - t[5];
            const float cmd[3] = {float(i == 0 ? kCanvasMoveTo : kCanvasLineTo), float(ia * px + ic * py),
                                  float(ib * px + id * py)};
            appendChecked(cmd, 3);
        }
        if (sub.closed) {
            const float cmd = float(kCanvasClosePath);
            appendCmd(&cmd, 1);
        }
    }
    return true;
}

bool RenderingContext::strokeDashed(const std::vector<Subpath>& subpaths) {
    // Cuts the lines into dashes and records them as a stroke of short subpaths. True means the
    // stroke is dealt with; false means nothing was recorded and the caller should stroke a solid
    // line.
    const State& s = state();
    const float* t = s.transform;
    const double det = double(t[0]) * t[3] - double(t[1]) * t[2];
    if (!(std::fabs(det) > 1e-12) || !std::isfinite(det))
        return true; // a transform that flattens everything draws nothing
    const double ia = t[3] / det, ib = -t[1] / det, ic = -t[2] / det, id = t[0] / det;
    // Dash lengths are measured in user units, so the points are taken back through the inverse
    // transform first.
    const auto user = [&](const PathPoint& p) {
        const double px = double(p.x) - t[4], py = double(p.y) - t[5];
        return PathPoint{float(ia * px + ic * py), float(ib * px + id * py)};
    };
    double pattern = 0.0;
    for (int i = 0; i < s.dashCount; ++i)
        pattern += s.dash[i];
    // A pattern of zeros never advances and would keep the cutting loop from ending.
    if (!(pattern > 0.0))
        return false;
    // The pattern restarts at each subpath, at the offset; a closed subpath runs on through its closing line.
    std::vector<Subpath> dashes;
    // A dash's next point; one on the last (a dash ending where a line does) adds nothing.
    const auto extend = [&dashes](const PathPoint& p) {
        std::vector<PathPoint>& d = dashes.back().points;
        if (d.back().x != p.x || d.back().y != p.y)
            d.push_back(p);
    };
    double total = 0.0;
    std::vector<std::vector<PathPoint>> lines;
    for (const Subpath& sub : subpaths) {
        if (sub.points.size() < 2)
            continue;
        lines.emplace_back();
        for (const PathPoint& p : sub.points)
            lines.back().push_back(user(p));
        // The closing line becomes a real segment, so that it is dashed like the others.
        if (sub.closed)
            lines.back().push_back(lines.back().front());
        for (size_t i = 1; i < lines.back().size(); ++i)
            total += std::hypot(double(lines.back()[i].x) - lines.back()[i - 1].x,
                                double(lines.back()[i].y) - lines.back()[i - 1].y);
    }
    // An estimate of the pieces before any are made: a length of 70000 with the pattern 1, 1 gives
    // 70000 entries, above the limit of 65536.
    if (!std::isfinite(total) || total / pattern * s.dashCount > kMaxDashes)
        return false;
    double phase = std::fmod(double(s.dashOffset), pattern);
    // fmod keeps the sign of the offset, so a negative one is lifted into the pattern: -1 with a
    // pattern of 6 becomes 5.
    if (phase < 0.0)
        phase += pattern;
    for (const std::vector<PathPoint>& line : lines) {
        // Finds the entry in which the line begins. With the pattern 4, 2 and phase 5, the dash
        // uses up 4, and the line starts 1 into the gap with 1 left before the next dash.
        int entry = 0;
        double left = phase;
        for (int n = 0; n < s.dashCount && left >= s.dash[entry]; ++n) {
            left -= s.dash[entry];
            entry = (entry + 1) % s.dashCount;
        }
        double remain = std::max(0.0, s.dash[entry] - left);
        bool down = false;
        for (size_t i = 1; i < line.size(); ++i) {
            const PathPoint a = line[i - 1], b = line[i];
            const double len = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
            // Even entries are dashes, odd ones gaps. down says that a dash is already open, so
            // one that runs round a corner stays a single subpath and keeps its join.
            if (entry % 2 == 0 && !down) {
                dashes.emplace_back();
                dashes.back().points.push_back(a);
                down = true;
            }
            double at = 0.0;
            // A line of 10 with the pattern 4, 2 is cut at 4 and 6, giving dashes 0 to 4 and 6 to
            // 10. The comparison is strict, so an entry that ends exactly at the end of the line
            // is left to the next segment.
            while (len - at > remain) {
                at += remain;
                const PathPoint q{float(a.x + (b.x - a.x) * (at / len)), float(a.y + (b.y - a.y) * (at / len))};
                if (entry % 2 == 0) {
                    extend(q);
                    down = false;
                } else {
                    dashes.emplace_back();
                    dashes.back().points.push_back(q);
                    down = true;
                }
                entry = (entry + 1) % s.dashCount;
                remain = s.dash[entry];
            }
            // What is left of the entry carries over to the next segment, so the pattern does not
            // restart at corners.
            remain -= len - at;
            if (entry % 2 == 0)
                extend(b);
        }
    }
    // The dashes in the current transform's units, stroked, then the path as it was.
    const float begin = float(kCanvasBeginPath);
    appendCmd(&begin, 1);
    for (const Subpath& dash : dashes) {
        if (dash.points.size() < 2)
            continue;
        for (size_t i = 0; i < dash.points.size(); ++i) {
            const float cmd[3] = {float(i == 0 ? kCanvasMoveTo : kCanvasLineTo), dash.points[i].x, dash.points[i].y};
            appendChecked(cmd, 3);
        }
    }
    const float stroke = float(kCanvasStroke);
    appendCmd(&stroke, 1);
    // The dashes have replaced the path in the replay. The script's own path is recorded again so
    // that a later fill or stroke works on it.
    appendCmd(&begin, 1);
    recordSubpaths(mPath);
    return true;
}

bool RenderingContext::isPointInPath(float x, float y, const stringT& rule) const {
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    const bool evenOdd = rule == "evenodd";
    int winding = 0;
    int crossings = 0;
    // Counts the edges that a ray from the point to the right crosses. x and y are compared with
    // stored points, so they are in canvas pixels and the current transform does not apply.
    for (const Subpath& sub : mPath) {
        const std::vector<PathPoint>& poly = sub.points;
        const size_t n = poly.size();
        if (n < 3)
            continue;
        for (size_t i = 0; i < n; ++i) {
            const PathPoint& a = poly[i];
            // The index wraps round, so an open subpath is treated as closed.
            const PathPoint& b = poly[(i + 1) % n];
            // One end counts as above when it lies on the ray, so a corner shared by two edges is
            // not counted twice. Passing this test also means the two heights differ, which keeps
            // the division below from being by zero.
            if ((a.y <= y) == (b.y <= y))
                continue;
            const float cx = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (cx > x) {
                ++crossings;
                winding += b.y > a.y ? 1 : -1;
            }
        }
    }
    // For two nested squares drawn in the same direction, a point inside both has winding 2 and 2
    // crossings: inside by the default rule, outside by "evenodd".
    return evenOdd ? (crossings % 2) != 0 : winding != 0;
}

// ---- images and text ----

void RenderingContext::drawImage(H5Element* image, float a0, float a1, float a2, float a3, float a4, float a5, float a6,
                                 float a7) {
    if (!image)
        return;
    ObjectPtr<ImageHandler> handler;
    const uint32_t kind = image->getType();
    // The type bits decide which cast is valid. Any other element leaves the handler empty and
    // draws nothing.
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
    // The command holds the source box, the target box, the natural size and the image index. With
    // a position alone the source box is left at zeros and the target takes the natural size: a 64
    // by 32 image at (10, 20) gives 10, 20, 64, 32.
    if (isNaN(a2) && isNaN(a3)) {
        const float form[12] = {float(kCanvasDrawImage), 0, 0, 0, 0, a0, a1, iw, ih, iw, ih, id};
        std::copy(form, form + 12, cmd);
    } else if (isNaN(a4) && isNaN(a5)) {
        // With a position and a size, a negative or half-given size falls back to the natural one.
        const bool given = !isNaN(a2) && !isNaN(a3) && a2 >= 0.0f && a3 >= 0.0f;
        const float form[12] = {float(kCanvasDrawImage), 0,  0,  0, 0, a0, a1, given ? a2 : iw,
                                given ? a3 : ih,         iw, ih, id};
        std::copy(form, form + 12, cmd);
    } else {
        if (isNaN(a2) || isNaN(a3))
            return;
        // In the full form the first four numbers are the source box and the next four the target,
        // with the same fallback for the target's size.
        const bool given = !isNaN(a6) && !isNaN(a7) && a6 >= 0.0f && a7 >= 0.0f;
        const float form[12] = {float(kCanvasDrawImage), a0, a1, a2, a3, a4, a5, given ? a6 : iw,
                                given ? a7 : ih,         iw, ih, id};
        std::copy(form, form + 12, cmd);
    }
    // The list's size shows whether the command was accepted. The image is stored only then, so
    // indexes and commands stay in step.
    const size_t before = mCommands.size();
    appendCmd(cmd, 12);
    if (mCommands.size() != before && !known)
        mImages.push_back(handler);
}

unsigned int* RenderingContext::imageAt(float index) const {
    // The test is negated so that NaN is refused too. The index counts within the current list, so
    // it means nothing after clearCommandList.
    if (!(index >= 0.0f && index < float(mImages.size())))
        return nullptr;
    const ObjectPtr<ImageHandler>& handler = mImages[size_t(index)];
    return handler ? handler->getImage() : nullptr;
}

void RenderingContext::fillText(const stringT& text, float x, float y) {
    const size_t bytes = text.size();
    // Checked before anything is recorded, so a text that does not fit leaves no command behind.
    if (size_t(mTextLength) + bytes > kMaxTextBytes)
        return;
    updateState();
    // The alignment moves the start of the text (left-to-right text: start is left, end is right).
    const int align = state().textAlign;
    // 1 is end, 3 right and 4 center. A text 80 wide at x = 100 starts at 60 when centred and at
    // 20 when right-aligned.
    if (align == 1 || align == 3 || align == 4)
        x -= textWidth(text) * (align == 4 ? 0.5f : 1.0f);
    y += baselineShift();
    if (size_t(mTextLength) + bytes + 1 >= mText.capacity()) {
        const size_t grown = (size_t(mTextLength) + bytes) * 2;
        // The budget is asked for the text and for the five floats of the command that follows.
        if (!admitRoom(std::max(mCommands.capacity(), mCommands.size() + 5), grown + 2))
            return;
        mText.reserve(grown);
        settleRoom();
    }
    // The command refers to its text by offset and length in mText, so the bytes have to be
    // appended at exactly mTextLength.
    const float cmd[5] = {float(kCanvasFillText), x, y, float(mTextLength), float(bytes)};
    const size_t before = mCommands.size();
    appendCmd(cmd, 5);
    if (mCommands.size() == before)
        return; // dropped: the text is not stored either
    mText.append(text.c_str(), bytes);
    mTextLength += int(bytes);
}

// As browsers place the baselines: top and bottom at the font's ascent and descent scaled to fill its size,
// middle half way between them, hanging at 80 % of the ascent, ideographic at the descent.
float RenderingContext::baselineShift() {
    const int baseline = state().textBaseline;
    if (baseline == 0)
        return 0.0f;
    ObjectPtr<H5ElementCanvas> canvas = getCanvas();
    if (!canvas)
        return 0.0f;
    const State& s = state();
    // The context's font counts once a size has been set, before that the canvas element's own.
    const FontItem* font = s.fontSize > 0.0f ? contextFont() : canvas->getFont();
    const float size = font ? float(font->size) : s.fontSize > 0.0f ? s.fontSize : 10.0f;
    // Descent is stored as a negative number and turned positive here. Without usable metrics the
    // font is taken as 0.8 above and 0.2 below the baseline.
    const float ascent = font && font->metrics.ascent > 0 ? float(font->metrics.ascent) : size * 0.8f;
    const float descent = font && font->metrics.descent < 0 ? -float(font->metrics.descent) : size * 0.2f;
    // With size 20, ascent 18 and descent 6 the two parts become 15 and 5. Top then moves the text
    // down by 15, middle by 5, and bottom up by 5.
    const float emAscent = size * ascent / (ascent + descent), emDescent = size - emAscent;
    switch (baseline) {
    case 1: // top
        return emAscent;
    case 2: // hanging
        return ascent * 0.8f;
    case 3: // middle
        return (emAscent - emDescent) / 2.0f;
    case 4: // ideographic
        return -descent;
    case 5: // bottom
        return -emDescent;
    default:
        return 0.0f;
    }
}

const FontItem* RenderingContext::contextFont() const {
    const State& s = state();
    ObjectPtr<H5ElementCanvas> canvas = getCanvas();
    ObjectPtr<H5Document> doc = canvas ? canvas->getDocument() : nullptr;
    if (!doc || !(s.fontSize > 0.0f))
        return nullptr;
    // Fonts are requested in whole pixels: 12.7 becomes 12, and 0.5 is raised to 1.
    const int px = std::clamp(int(std::fmin(s.fontSize, 4096.0f)), 1, 4096);
    const char* style = s.fontStyle != 0.0f ? "italic" : "normal";
    if (!s.fontFace)
        return doc->getFont(nullptr, px, "normal", style, "");
    // An index of -1, from a full family table, gives null here and is passed on as no family
    // name.
    const stringT* family = familyAt(float(s.fontFamily));
    char weight[16];
    std::snprintf(weight, sizeof weight, "%d", s.fontWeight);
    return doc->getFont(family ? family->c_str() : nullptr, px, weight, style, "");
}

float RenderingContext::textWidth(const stringT& text) const {
    ObjectPtr<H5ElementCanvas> canvas = getCanvas();
    if (!canvas)
        return 0.0f;
    // Without a font of the page's own (or without a doctype) the canvas element's font measures, as before.
    if (!state().fontFace)
        return canvas->getTextWidth(text);
    ObjectPtr<H5Document> doc = canvas->getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    const FontItem* font = contextFont();
    // Without a window or a loaded font the width is 0, and aligned text then starts at the given
    // point.
    return window && font && font->font ? window->textWidth(text.c_str(), font->font) : 0.0f;
}

const stringT* RenderingContext::familyAt(float index) const {
    // Returns a pointer into mFamilies, not a copy, and null for NaN, negative or too large an
    // index.
    if (!(index >= 0.0f && index < float(mFamilies.size())))
        return nullptr;
    return &mFamilies[size_t(index)];
}

ObjectPtr<TexMetr> RenderingContext::measureText(const stringT& text) {
    ObjectPtr<TexMetr> metrics(new TexMetr());
    // If the canvas is gone, the metrics are returned as they were constructed.
    if (ObjectPtr<H5ElementCanvas> canvas = getCanvas()) {
        const float width = textWidth(text);
        metrics->setWidth(width);
        // The box from the alignment point; the font's ascent and descent (a font without metrics: 0.8 and 0.2 of
        // its size).
        const FontItem* font = state().fontFace ? contextFont() : canvas->getFont();
        const float size = font ? float(font->size) : 0.0f;
        const float ascent = font && font->metrics.ascent > 0 ? float(font->metrics.ascent) : size * 0.8f;
        const float descent = font && font->metrics.descent < 0 ? -float(font->metrics.descent) : size * 0.2f;
        const int align = state().textAlign;
        // Distance from the alignment point to the left edge: for a width of 80 it is 40 when
        // centred, 80 for right or end and 0 otherwise. The right side takes the rest.
        const float left = align == 4 ? width / 2 : (align == 1 || align == 3) ? width : 0.0f;
        metrics->setBox(left, width - left, ascent, descent);
    }
    return metrics;
}

} // namespace tovri
