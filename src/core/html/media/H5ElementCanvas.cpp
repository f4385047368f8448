/*
 * Turns the 2D commands a script has recorded into pixels in an off-screen frame buffer and shows
 * that buffer as an image in the element's box. The document's before-paint signal runs prepaint,
 * which makes the buffer once layout gives a size, clears it on its first pass and replays the
 * waiting commands on a later one; paint then draws the buffer. A size comes from layout, else
 * from attributes or style, and both the setters and the making of the buffer go through claim,
 * which weighs the pixel bytes against the view's memory budget. The last refused size is shared
 * state: it limits logging and makes prepaint discard commands.
 */
#include "core/html/media/H5ElementCanvas.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "IHostDraw.h"
#include "core/helper/Log.h"
#include "core/helper/Profiler.h"
#include "core/html/css/FontItem.h"
#include "core/html/style/H5BackGround.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/MarkupSizeHooks.h"
#include "core/html/window/H5Window.h"

namespace tovri {

namespace {

// Truncation toward zero that stays defined for any float.
int truncated(float v) {
    // Written as a negated range test so that NaN, which fails both comparisons, also gives 0.
    // 59.9 becomes 59 and 3e9 becomes 0.
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return 0;
    return int(v);
}

// Only the number is used, whatever the unit; a keyword counts as 0 without its value being read.
float lengthNumber(const H5CssLength& l) {
    return l.isKeyword() ? 0.0f : l.value();
}

// A recorded colour (0-255 floats, finite) as the drawing interface's colour.
WebColor fillColour(const float* c) {
    // Adding a half after the clamp rounds to nearest: 127.6 gives 128, and 255 becomes 255.5,
    // which still truncates to 255 and cannot wrap.
    const auto byte = [](float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
    return WebColor(byte(c[0]), byte(c[1]), byte(c[2]), byte(c[3]));
}

// A count of 0 is true, so commands without arguments pass this test in replay.
bool finite(const float* v, int count) {
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

} // namespace

H5ElementCanvas::H5ElementCanvas(H5Document* document) : H5ElementTag(document, true, false) {
    needMeasure();
    mAttributesSizeBox = !(document && document->isStandardsMode());
    mContext = ObjectPtr<RenderingContext>(new RenderingContext(document, this));
    if (document) {
        const ObjectID id = getObjectID();
        // The hook holds the object's id and looks the element up at each signal, so it carries no
        // raw pointer to the canvas; the null test covers an id that no longer leads to an
        // element. A canvas made without a document has no hook, and its handle stays -1.
        mHookHandle = document->sigBeforePaint.add([id]() {
            ObjectPtr<H5Element> e(static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(id)));
            if (e) {
                ElementPaintArg arg;
                static_cast<H5ElementCanvas*>(e.get())->prepaint(&arg);
            }
        });
    }
}

H5ElementCanvas::~H5ElementCanvas() {
    ObjectPtr<H5Document> doc = getDocument();
    // The buffer goes back through the window that made it, and is unbound before it is deleted.
    // If that window is already gone, the pointer is just dropped.
    H5Window* window = mFrameBufferWindow.get();
    if (mFrameBuffer && window) {
        window->bindFrameBuffer(nullptr);
        window->deleteFrameBuffer(mFrameBuffer);
    }
    mFrameBuffer = nullptr;
    mContext = nullptr;
    if (doc)
        doc->sigBeforePaint.remove(mHookHandle);
    // Returns everything claim has accumulated. Without a memory account nothing was ever claimed.
    if (mMemory)
        mMemory->give(mClaim);
}

ObjectPtr<RenderingContext> H5ElementCanvas::getContext(const stringT& type) {
    return type == "2d" ? mContext : ObjectPtr<RenderingContext>();
}

namespace {

// The whole pixels of a size text ("60", "60px"); 0 for anything else (a percentage, a keyword).
int sizeNumber(const char* text) {
    if (!text)
        return 0;
    char* end = nullptr;
    const double v = strtod(text, &end);
    // The negated test also rejects NaN, and the upper limit keeps the cast to int in range.
    // "60.9px" gives 60, "50%" stops at the percent sign and gives 0, and "0.5" truncates to 0,
    // which callers read as no size.
    if (end == text || !(v > 0.0) || v > 1e6 || (*end && strcmp(end, "px") != 0))
        return 0;
    return int(v);
}

} // namespace

// Before its first layout a canvas answers the size its attribute (or a write of width or height) gave it, else
// the pixel size its style declares, so a chart made by an inline script sizes itself from that.
int H5ElementCanvas::declaredSize(const char* name) {
    const NameString key = NameString::find(name);
    // A stored text that yields 0 does not end the search: with "50%" set here and 80px in the
    // style rules, the answer is 80.
    if (const H5Style* made = mAttributeStyle.get())
        if (const int n = sizeNumber(made->getValue(key)))
            return n;
    return sizeNumber(readRuleStyle().getValue(key));
}

position H5ElementCanvas::surfaceArea() const {
    // A negative side would otherwise reach the frame buffer and image sizes; the origin is left
    // as it is.
    position r = getContentRectangle();
    r.width = std::max(r.width, 0.0f);
    r.height = std::max(r.height, 0.0f);
    return r;
}

int H5ElementCanvas::getWidth() {
    // A box under one pixel truncates to 0 and is treated like one not laid out yet, so it answers
    // with its declared or default size.
    const int laid = truncated(width());
    return laid > 0 ? laid : unlaidSize("width", kDefaultWidth);
}

int H5ElementCanvas::getHeight() {
    const int laid = truncated(height());
    return laid > 0 ? laid : unlaidSize("height", kDefaultHeight);
}

// The size its attribute gave, else a web page's default.
int H5ElementCanvas::attributeSize(const char* name, int standardsDefault) {
    // Style rules are not consulted here, unlike in declaredSize: onMeasure needs the bitmap's own
    // size, which a sheet does not change.
    if (const H5Style* made = mAttributeStyle.get())
        if (const int n = sizeNumber(made->getValue(NameString::find(name))))
            return n;
    return standardsDefault;
}

int H5ElementCanvas::unlaidSize(const char* name, int standardsDefault) {
    // Zero doubles as "not declared", so a declared width of 0 also ends in the default.
    if (const int n = declaredSize(name))
        return n;
    ObjectPtr<H5Document> doc = getDocument();
    return doc && doc->isStandardsMode() ? standardsDefault : 0;
}

bool H5ElementCanvas::claim(int width, int height, bool take) {
    // Sizes that can have no buffer hold no budget and are not refused here: an empty size needs
    // no pixels, and ensureFrameBuffer turns down one over the bounds itself.
    if (!mMemory || width <= 0 || height <= 0 || width > kMaxFrameBufferSide || height > kMaxFrameBufferSide ||
        int64_t(width) * height > kMaxFrameBufferPixels)
        return true;
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    // The claim only grows. After 300 x 150 (180,000 bytes), a change to 600 x 150 asks for the
    // 180,000 bytes that are missing, and going back to 300 x 150 asks for nothing and returns
    // nothing.
    if (bytes <= mClaim)
        return true;
    // The two calls answer in opposite senses: take is true when the bytes were granted, wouldPass
    // is true when they would exceed the budget. Both refusals end in the same log line and the
    // same false.
    if (take ? !mMemory->take(bytes - mClaim) : mMemory->wouldPass(bytes - mClaim)) {
        // Logged once per size refused.
        if (width != mRefusedWidth || height != mRefusedHeight)
            log::logV(nullptr, LG_Engine, LL_Error,
                      "canvas: %d x %d refused: the view's memory budget of %llu bytes has no room for its pixels",
                      width, height, (unsigned long long)ViewMemory::budget());
        return false;
    }
    // A trial run must leave the claim alone, or a later real call would believe that it already
    // holds these bytes.
    if (take)
        mClaim = bytes;
    return true;
}

// A trial run of the setters that changes neither size nor claim. Null passes because setWidth and
// setHeight ignore it.
bool H5ElementCanvas::admitsAttribute(const char* name, const char* text) {
    if (!name || !text)
        return true;
    if (strcasecmp(name, "width") == 0) {
        // An undeclared other side is judged at its default, even on a page without a doctype,
        // where getHeight would answer 0 before layout.
        const int other = declaredSize("height");
        return claim(sizeNumber(text), other > 0 ? other : kDefaultHeight, false);
    }
    if (strcasecmp(name, "height") == 0) {
        const int other = declaredSize("width");
        return claim(other > 0 ? other : kDefaultWidth, sizeNumber(text), false);
    }
    return true;
}

namespace {

// The page builder's questions about a canvas's markup size, answered from when the program starts.
[[maybe_unused]] const bool kMarkupHooks = [] {
    // The constant exists for the side effect of its initializer, which installs the hooks before
    // main uses them. Both hooks cast without checking, so callers must pass a canvas element.
    MarkupSizeHooks& hooks = canvasMarkupSizeHooks();
    hooks.admits = [](H5Element* e, const char* width, const char* height) {
        return static_cast<H5ElementCanvas*>(e)->admitsMarkupSize(width, height);
    };
    hooks.ignore = [](H5Element* e, bool ignore) { static_cast<H5ElementCanvas*>(e)->ignoreSizeAttributes(ignore); };
    return true;
}();

} // namespace

bool H5ElementCanvas::admitsMarkupSize(const char* width, const char* height) {
    // Text that is not a plain pixel size counts as the default side. Judging the pair together
    // matters because 4000 x 4000 needs 64,000,000 bytes, while a width of 4000 beside the default
    // height needs only 2,400,000.
    const int w = width ? sizeNumber(width) : 0, h = height ? sizeNumber(height) : 0;
    return claim(w > 0 ? w : kDefaultWidth, h > 0 ? h : kDefaultHeight, false);
}

bool H5ElementCanvas::setWidth(const char* text) {
    if (!text)
        return true;
    const int other = declaredSize("height");
    // The bytes are claimed before the property is stored, so a refusal leaves the old size in
    // force. A text without a pixel size, such as a percentage, claims nothing and is still
    // stored.
    if (!claim(sizeNumber(text), other > 0 ? other : kDefaultHeight))
        return false;
    mAttributeStyle.make().addProperty(NameString("width"), text, nullptr, false);
    setDirty(element_dirty_layout_styles | element_dirty_render_styles);
    // A web page's box takes the new bitmap size where no sheet sizes it.
    if (!mAttributesSizeBox)
        if (H5CssLayout* layout = getLayout())
            layout->markDirtyAndPropogate();
    return true;
}

bool H5ElementCanvas::setHeight(const char* text) {
    if (!text)
        return true;
    const int other = declaredSize("width");
    // Mirrors setWidth: this side comes from the new text, the other from what is declared, and
    // the claim must succeed before anything is stored.
    if (!claim(other > 0 ? other : kDefaultWidth, sizeNumber(text)))
        return false;
    mAttributeStyle.make().addProperty(NameString("height"), text, nullptr, false);
    setDirty(element_dirty_layout_styles | element_dirty_render_styles);
    // A web page's box takes the new bitmap size where no sheet sizes it.
    if (!mAttributesSizeBox)
        if (H5CssLayout* layout = getLayout())
            layout->markDirtyAndPropogate();
    return true;
}

void H5ElementCanvas::doSetAttribute(const NameString& name, const stringT& value) {
    const stringT& key = name.getString();
    // Returns before the setters, so an ignored size neither changes the style nor claims budget.
    // Other attributes are unaffected by the flag.
    if ((key == "width" || key == "height") && mIgnoreSizeAttributes)
        return;
    // The result is dropped: a refusal by the budget shows only in the log and in the unchanged
    // size.
    if (key == "width")
        setWidth(value.c_str());
    else if (key == "height")
        setHeight(value.c_str());
    else
        H5ElementTag::doSetAttribute(name, value);
}

size H5ElementCanvas::onMeasure(float width, H5CssLayout::measure_mode widthMode, float height,
                                H5CssLayout::measure_mode heightMode) {
    const size styled{lengthNumber(styles().width), lengthNumber(styles().height)};
    ObjectPtr<H5Document> doc = getDocument();
    // Without standards mode the attributes are already part of the element's style through
    // attributeStyle, so the computed lengths are the whole answer and the measuring constraints
    // are not used.
    if (!doc || !doc->isStandardsMode())
        return styled;
    // A web page's canvas is as large as its bitmap (the attributes, else 300 x 150); a side the style sets keeps
    // the bitmap's proportions.
    return replacedSize(float(attributeSize("width", kDefaultWidth)), float(attributeSize("height", kDefaultHeight)),
                        true, width, widthMode, height, heightMode);
}

bool H5ElementCanvas::ensureFrameBuffer(H5Window* window) {
    // The buffer is made once and kept until the destructor; a later layout change does not
    // replace it. Both prepaint and paint rely on this call being cheap once it exists.
    if (mFrameBuffer)
        return true;
    const position area = surfaceArea();
    const int w = truncated(area.width), h = truncated(area.height);
    if (w <= 0 || h <= 0)
        return false;
    // Both limits are inclusive: 16384 x 4096 is exactly 8192 x 8192 pixels and passes, while
    // 16384 x 4097 is refused although each side is allowed.
    if (w > kMaxFrameBufferSide || h > kMaxFrameBufferSide || int64_t(w) * h > kMaxFrameBufferPixels) {
        if (w != mRefusedWidth || h != mRefusedHeight)
            log::logV(nullptr, LG_Engine, LL_Warning,
                      "canvas: a frame buffer of %d x %d refused (at most %d a side and %lld pixels); nothing is "
                      "drawn",
                      w, h, kMaxFrameBufferSide, (long long)kMaxFrameBufferPixels);
        // Besides silencing repeated log lines, a remembered size makes isOversized true, which
        // tells prepaint to throw the recorded commands away.
        mRefusedWidth = w;
        mRefusedHeight = h;
        return false;
    }
    // A laid-out size larger than the one declared takes the rest of its bytes now.
    if (!claim(w, h)) {
        // Set after claim has returned, because claim compares against these fields to decide
        // whether to log; setting them first would suppress the message.
        mRefusedWidth = w;
        mRefusedHeight = h;
        return false;
    }
    // Cleared before the buffer is requested, so a drawing interface that gives none does not make
    // the canvas count as oversized.
    mRefusedWidth = 0;
    mRefusedHeight = 0;
    mFrameBuffer = window->createFrameBuffer(w, h, 0);
    if (!mFrameBuffer) {
        // Asked again at every replay and paint: one line for the canvas.
        if (!mNoFrameBufferLogged)
            log::logV(nullptr, LG_Engine, LL_Warning,
                      "canvas: the drawing interface gave no frame buffer of %d x %d; only the canvas's box is drawn",
                      w, h);
        mNoFrameBufferLogged = true;
        return false;
    }
    // Remembered together with the buffer so the destructor can release it there. The fresh flag
    // makes the next prepaint clear the buffer before any command is replayed.
    mFrameBufferWindow = WeakPtr<H5Window>(window);
    mFresh = true;
    return true;
}

int H5ElementCanvas::prepaint(ElementPaintArg*) {
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    if (!window || !ensureFrameBuffer(window)) {
        // Nothing of an oversized canvas is ever drawn: its commands go instead of piling up.
        if (isOversized())
            mContext->clearCommandList();
        return 0;
    }
    const position area = surfaceArea();
    const int w = truncated(area.width), h = truncated(area.height);
    if (mFresh) {
        // The first paint with a buffer only clears it; the commands wait for the next one.
        window->bindFrameBuffer(mFrameBuffer);
        window->beginFrame(w, h);
        BackGroundPaint paint;
        paint.mBox = position{0.0f, 0.0f, float(w), float(h)};
        paint.mColor = WebColor::kTransparent;
        window->clearRect(unsigned(getObjectID() & 0xFFFFFFFFu), paint);
        mFresh = false;
        // The waiting commands are a change the next tick reports.
        if (!mContext->getCommandList().empty()) {
            needUpdate(true);
            setFlag(kFlagNeedRepaint, true);
        }
    } else {
        // With nothing recorded no frame is begun, and the buffer keeps the picture from earlier
        // replays.
        if (mContext->getCommandList().empty())
            return 0;
        window->bindFrameBuffer(mFrameBuffer);
        window->beginFrame(w, h);
        mContext->forceUpdateState();
        replay(window, window->getHostDraw());
        // Commands are dropped once drawn. The picture builds up in the buffer, so a second replay
        // would draw translucent shapes twice.
        mContext->clearCommandList();
    }
    // Both branches that bind the buffer and begin a frame meet here; the early returns above
    // happen before binding, so the calls stay paired.
    window->endFrame();
    window->bindFrameBuffer(nullptr);
    return 0;
}

// Walks a flat list of floats in which each command is its opcode followed by its arguments. Depth
// starts at 1 and follows save and restore, and depth - 1 indexes both the fill colours and the
// clip counts.
void H5ElementCanvas::replay(H5Window* window, IHostDraw* draw) {
    TW_PROFILE_SCOPE(__FUNCTION__, "canvas");
    const std::vector<float>& list = mContext->getCommandList();
    const unsigned int id = unsigned(getObjectID() & 0xFFFFFFFFu);
    // The fill style the drawing interface was last given, through save and restore as the context keeps it:
    // fillRect passes it on, clearRect passes transparent.
    WebColor fills[RenderingContext::kMaxStates];
    fills[0] = fillColour(RenderingContext::State().fill);
    // The clips pushed at each save depth: a restore pops its own, a new clip of the context replaces them.
    int clips[RenderingContext::kMaxStates] = {};
    // Pops as many clips as were pushed at the given level and leaves its count at 0, so calling
    // it again does nothing.
    const auto popClips = [&](int at) {
        for (; clips[at] > 0; --clips[at])
            window->popClip();
    };
    int depth = 1;
    int previous = -1;
    size_t at = 0;
    while (at < list.size()) {
        const float op = list[at];
        const int opcode = std::isfinite(op) ? int(op) : -1;
        const int length = hf_canvasCommandLength(opcode);
        // The length includes the opcode. With an unknown opcode or a cut-off tail the start of
        // the next command cannot be found, so the replay stops there.
        if (length == 0 || at + size_t(length) > list.size())
            break;
        const float* a = &list[at + 1];
        // Advanced before the command is handled, so that skipping it with continue still moves
        // on.
        at += size_t(length);
        const int current = opcode;
        // Whatever a script recorded, nothing that is not a number reaches the drawing interface.
        if (!finite(a, length - 1)) {
            // A skipped command still counts as the previous one for the empty-path test of stroke
            // and fill.
            previous = current;
            continue;
        }
        switch (opcode) {
        case kCanvasBeginPath:
            window->beginPath();
            break;
        case kCanvasMoveTo:
            // This goes straight to the host's drawing interface, unlike the other path commands,
            // hence the null test.
            if (draw)
                draw->moveTo(point{a[0], a[1]});
            break;
        case kCanvasLineTo:
            window->lineTo(point{a[0], a[1]});
            break;
        case kCanvasStroke:
            // A stroke right after beginPath has no path to draw. Only direct succession is
            // caught: with a colour command in between, the call goes through.
            if (previous != kCanvasBeginPath)
                window->stroke();
            break;
        case kCanvasFill:
            if (previous != kCanvasBeginPath)
                window->fill();
            break;
        case kCanvasFillRect:
        case kCanvasClearRect:
        case kCanvasStrokeRect: {
            BackGroundPaint paint;
            paint.mBox = position{a[0], a[1], a[2], a[3]};
            paint.mColor = opcode == kCanvasFillRect ? fills[depth - 1] : WebColor::kTransparent;
            if (opcode == kCanvasFillRect)
                window->fillRect(id, paint);
            else if (opcode == kCanvasClearRect)
                window->clearRect(id, paint);
            else
                window->strokeRect(id, paint);
            break;
        }
        case kCanvasArc:
            window->arc(a[0], a[1], a[2], a[3], a[4], int(a[5]));
            break;
        // The recorded order differs from the call's: a[4] to a[7] go where paint passes the
        // target box, and a[0] to a[3] fill the later rectangle. An image that the context no
        // longer yields is skipped.
        case kCanvasDrawImage:
            // The host's own handle, unchanged.
            if (unsigned int* image = mContext->imageAt(a[10]))
                window->drawImage((unsigned long long)reinterpret_cast<uintptr_t>(image),
                                  position{a[4], a[5], a[6], a[7]}, matrix(), position{a[0], a[1], a[2], a[3]},
                                  size{a[8], a[9]}, BorderRadiuses(), false);
            break;
        case kCanvasFillColor:
            // Kept here as well as sent on, because fillRect takes its colour as an argument and
            // must find the one in force at this depth.
            fills[depth - 1] = fillColour(a);
            window->setFillStyle(a[0], a[1], a[2], a[3]);
            break;
        case kCanvasStrokeColor:
            window->setStrokeStyle(a[0], a[1], a[2], a[3]);
            break;
        case kCanvasClosePath:
            window->closePath();
            break;
        case kCanvasLineWidth:
            window->setStrokeWidth(a[0]);
            break;
        case kCanvasFillText:
            // The list holds only numbers, so the text itself lies in the context's string store
            // and the command carries its offset and length.
            cmdFillText(a[0], a[1], truncated(a[2]), truncated(a[3]));
            break;
        case kCanvasLineCap:
            window->setLineCap(truncated(a[0]));
            break;
        case kCanvasLineJoin:
            window->setLineJoin(truncated(a[0]));
            break;
        case kCanvasSave:
            // The new level starts with the colour of the one below: after red, save, blue,
            // restore, the next fillRect is red again. At kMaxStates depth stops growing, so the
            // arrays are not indexed past their end.
            if (depth < RenderingContext::kMaxStates) {
                fills[depth] = fills[depth - 1];
                ++depth;
            }
            window->save();
            break;
        case kCanvasRestore:
            // The clips of the bottom depth are the state the list began with, which the context replaces.
            if (depth >= 2) {
                // The level's clips are popped while depth still names it. Since depth does not
                // fall below 1, a surplus restore cannot produce a negative index.
                popClips(depth - 1);
                --depth;
            }
            window->restore();
            break;
        case kCanvasFont: {
            ObjectPtr<H5Document> doc = getDocument();
            // A size of 0.4 truncates to 0 and is raised to 1. If the document or the font is
            // missing, the font already in force stays.
            const int px = std::clamp(truncated(a[0]), 1, 4096);
            if (FontItem* font =
                    doc ? doc->getFont(nullptr, px, "normal", a[1] != 0.0f ? "italic" : "normal", "") : nullptr)
                window->setFont(font->font, font->size, 1.0f);
            break;
        }
        case kCanvasFontFace: {
            ObjectPtr<H5Document> doc = getDocument();
            const int px = std::clamp(truncated(a[0]), 1, 4096);
            const stringT* family = mContext->familyAt(a[3]);
            char weight[16];
            // The weight is passed as decimal text; the clamp limits it to four digits, well
            // within the array. A family index without an entry passes null as the family.
            std::snprintf(weight, sizeof weight, "%d", std::clamp(truncated(a[2]), 1, 1000));
            if (FontItem* font = doc ? doc->getFont(family ? family->c_str() : nullptr, px, weight,
                                                    a[1] != 0.0f ? "italic" : "normal", "")
                                     : nullptr)
                window->setFont(font->font, font->size, 1.0f);
            break;
        }
        case kCanvasRect:
            window->rect(a[0], a[1], a[2], a[3]);
            break;
        case kCanvasCubic:
            window->bezierCurveTo(a[0], a[1], a[2], a[3], a[4], a[5]);
            break;
        case kCanvasQuadratic:
            window->quadraticCurveTo(a[0], a[1], a[2], a[3]);
            break;
        case kCanvasScale:
            window->scale(a[0], a[1]);
            break;
        case kCanvasTranslate:
            window->translate(a[0], a[1]);
            break;
        case kCanvasRotate:
            window->rotate(a[0]);
            break;
        case kCanvasArcTo:
            window->arcTo(a[0], a[1], a[2], a[3], a[4]);
            break;
        case kCanvasSetTransform:
            window->setTransform(a[0], a[1], a[2], a[3], a[4], a[5]);
            break;
        case kCanvasClip: {
            // A rectangle in canvas pixels (a negative width: no clip), then the transform in force, which the
            // drawing interface's clip replaces.
            popClips(depth - 1);
            // Popping first means a depth holds at most one clip of its own, while those of outer
            // depths stay. A negative height becomes 0 and gives an empty region, in contrast to a
            // negative width.
            if (a[2] >= 0.0f) {
                ClipRegion region;
                region.set(matrix(), position{a[0], a[1], a[2], std::fmax(a[3], 0.0f)});
                window->pushClip(id, region);
                ++clips[depth - 1];
            }
            window->setTransform(a[4], a[5], a[6], a[7], a[8], a[9]);
            break;
        }
        default:
            break;
        }
        previous = current;
    }
    // Also reached when a malformed list ended the loop early, so no clip pushed by this canvas
    // stays on the window's stack.
    for (int i = 0; i < RenderingContext::kMaxStates; ++i)
        popClips(i);
}

void H5ElementCanvas::cmdFillText(float x, float y, int offset, int length) {
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    if (!window)
        return;
    const stringT& store = mContext->getStr();
    const int size = int(store.size());
    // An offset outside the store draws an empty string rather than reading past its end.
    if (offset < 0 || offset >= size) {
        mReplayText = stringT();
    } else {
        // A negative length means the rest of the store. Comparing with size - offset avoids the
        // overflow that offset + length could cause: with 10 characters, offset 5 and length 99, 5
        // are drawn.
        const int n = length < 0 || length > size - offset ? size - offset : length;
        mReplayText = stringT(store.c_str() + offset, unsigned(n));
    }
    window->drawText(x, y, mReplayText.c_str());
}

float H5ElementCanvas::getTextWidth(const stringT& text) {
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    if (!window)
        return 0.0f;
    // Measures in the element's styled font, not in one set by a recorded font command.
    const FontItem* font = getFont();
    return font ? window->textWidth(text.c_str(), font->font) : 0.0f;
}

bool H5ElementCanvas::paint(ElementPaintArg* arg) {
    // The box's own painting decides visibility, and in the first pass only registers a fixed box.
    if (!H5ElementTag::paint(arg) || (arg->pass == 1 && isPositionFixed()))
        return false;
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    // True even without a buffer, because the box itself has been painted by then.
    if (!window || !ensureFrameBuffer(window))
        return true;
    const position area = surfaceArea();
    const int w = truncated(area.width), h = truncated(area.height);
    // Percentage radii are resolved against the content area in whole pixels, the same size the
    // image is drawn at.
    const BorderRadiuses radii = hasBorders() ? styles().borders->radius.calcPercents(w, h) : BorderRadiuses();
    // The box's opacity (its own or its parent's) goes as the alpha of the fill style, which an element's image
    // is drawn with.
    const float opacity = getOpacity();
    window->save();
    // An opacity of 0.5 gives an alpha of 127.5; values above 1 are capped, and a negative or NaN
    // opacity gives 0. The surrounding save and restore keep this fill style from reaching
    // whatever is drawn next.
    window->setFillStyle(255.0f, 255.0f, 255.0f, opacity >= 0.0f ? std::fmin(opacity, 1.0f) * 255.0f : 0.0f);
    window->drawImage((unsigned long long)reinterpret_cast<uintptr_t>(mFrameBuffer),
                      position{area.x, area.y, float(w), float(h)}, getGlobalMatrix(), position(), size(), radii, true);
    window->restore();
    return true;
}

} // namespace tovri
