/*
 * Runs a picture from its source text to the screen. Setting the source asks the document's window
 * for the image; when that load ends, the natural size is stored, the layout node is marked dirty
 * and the element is queued for update. Measuring, view size and painting all work from that
 * stored natural size, so it has to be filled before any of them gives a useful result. Width,
 * height and unrecognised attributes go into a separate attribute style block, and the dirty flags
 * make the next style parse recompute the view size. Load and error events may be held by the
 * document and fired later.
 */
#include "core/html/media/H5ElementImage.h"

#include <cmath>
#include <cstring>

#include "core/helper/Profiler.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/IMutationObserverMgr.h"
#include "core/html/media/ReplacedSize.h"
#include "core/html/style/H5BackGround.h"
#include "core/html/style/PropertyParser.h"
#include "core/html/window/H5Window.h"

namespace tovri {

InstanceCounter H5ElementImage::sCounter;

H5ElementImage::H5ElementImage(H5Document* document) : H5ElementTag(document), mImageCounter(&sCounter) {
    // Relaxed order is enough: the counts need only be atomic, and no other data is published
    // through them. The destructor lowers live alone, so created stays a running total.
    mImageCounter->live.fetch_add(1, std::memory_order_relaxed);
    mImageCounter->created.fetch_add(1, std::memory_order_relaxed);
    needMeasure();
}

H5ElementImage::~H5ElementImage() {
    mImageCounter->live.fetch_sub(1, std::memory_order_relaxed);
}

// ---- source ----

void H5ElementImage::setSrc(const char* text) {
    const stringT value(text ? text : "");
    if (value == mSrc)
        return;
    // Written straight into the map: setAttr would come back here.
    mAttributes[stringT("src")] = value;
    mSrc = value;
    // Taken before the load, which may replace the image at once. The call is virtual, so a
    // subclass that paints another image than mImage is compared by what it really shows.
    const ObjectPtr<ImageHandler> shown = getPaintedImage();
    loadSrc(value);
    // A new image (a cached one is shown at once) makes the next paint a change.
    if (getPaintedImage() != shown) {
        needUpdate(true);
        setFlag(kFlagNeedRepaint, true);
    }
}

void H5ElementImage::setSource(const char* text) {
    // Read before setSrc overwrites the attribute map, or the observers would get the new text as
    // the old one. The record is made even when the text is unchanged and setSrc returns early.
    const stringT old(getAttr("src", ""));
    setSrc(text);
    hf_getMutationObserverMgr()->recordAttributesMutation(this, stringT("src"), old);
}

void H5ElementImage::loadSrc(const stringT& url) {
    // An empty source starts no load and leaves mImage as it was; so does an element without a
    // document or window.
    if (url.empty())
        return;
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    if (window)
        window->loadImage(url.c_str(), true, this, mImage);
}

void H5ElementImage::doSetAttribute(const NameString& name, const stringT& value) {
    const stringT& key = name.getString();
    if (key == "src")
        setSrc(value.c_str());
    else if (key == "draggable")
        mDraggable = true;
    else if (key == "width")
        setWidth(value.c_str());
    else if (key == "height")
        setHeight(value.c_str());
    else if (key == "style")
        H5ElementTag::doSetAttribute(name, value);
    else {
        // Any other attribute is offered as a style property of that name. It may touch geometry
        // or painting, so both style groups are marked dirty.
        mAttributeStyle.make().addProperty(name, value.c_str(), nullptr, false);
        setDirty(element_dirty_layout_styles | element_dirty_render_styles);
    }
}

void H5ElementImage::setWidth(const char* text) {
    const stringT value(text ? text : "");
    // Stored directly, as in setSrc: going through the general attribute setter would lead back
    // into this method.
    mAttributes[stringT("width")] = value;
    mAttributeStyle.make().addProperty(NameString("width"), value.c_str(), nullptr, false);
    combineOwnStyles();
    setDirty(element_dirty_layout_styles | element_dirty_render_styles);
    // A first value for the view width; calcViewSize may replace it on the next layout style
    // parse, once the other side and the natural size are taken into account.
    PropertyParser(this).parse(mAspectWidth, "width", false, 0.0f);
}

void H5ElementImage::setHeight(const char* text) {
    const stringT value(text ? text : "");
    mAttributes[stringT("height")] = value;
    mAttributeStyle.make().addProperty(NameString("height"), value.c_str(), nullptr, false);
    combineOwnStyles();
    setDirty(element_dirty_layout_styles | element_dirty_render_styles);
    PropertyParser(this).parse(mAspectHeight, "height", false, 0.0f);
}

// ---- sizes ----

void H5ElementImage::refreshLayoutStyles() {
    // A size can be asked for between a style change and the next layout. The parse is virtual and
    // ends in calcViewSize, so the view size is renewed with the styles.
    if (isDirty(element_dirty_layout_styles))
        parseLayoutStyles(false);
}

// On a web page `auto` (and the other keywords) leaves a side to the picture's proportions.
bool H5ElementImage::webPage() const {
    ObjectPtr<H5Document> doc = getDocument();
    return doc && doc->isStandardsMode();
}

// Gives three outcomes: an unset length is false, a keyword is false on a web page but 0
// elsewhere, and a plain length is its number. On false, out is left untouched; getWidth relies on
// this by loading the natural width into it beforehand. cssHeight follows the same rules.
bool H5ElementImage::cssWidth(float& out) const {
    const H5CssLength& w = styles().width;
    if (!w.isSet() || (w.isKeyword() && webPage()))
        return false;
    out = w.isKeyword() ? 0.0f : w.value();
    return true;
}

bool H5ElementImage::cssHeight(float& out) const {
    const H5CssLength& h = styles().height;
    if (!h.isSet() || (h.isKeyword() && webPage()))
        return false;
    out = h.isKeyword() ? 0.0f : h.value();
    return true;
}

namespace {

// Truncation toward zero that stays defined for any float.
int truncated(float v) {
    // Written as a negated range test so that NaN fails it too; casting NaN or an out-of-range
    // float to int is undefined. Those give 0, while 99.9 gives 99 and -1.5 gives -1.
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return 0;
    return int(v);
}

} // namespace

bool H5ElementImage::isCalc(const char* name) {
    // A calc expression parses to a length without unit, like no length at all: the text tells them apart.
    const char* text = getStyleProperty(name, false, nullptr);
    return text && std::strncmp(text, "calc", 4) == 0;
}

int H5ElementImage::getWidth() {
    refreshLayoutStyles();
    // The natural width is the default that cssWidth overwrites only on success. With a natural
    // width of 640, no CSS width gives 640, a width of 50.7 gives 50 and a calc text gives 0.
    float w = mNaturalSize.width;
    if (!cssWidth(w) && isCalc("width"))
        w = 0.0f;
    return truncated(w);
}

int H5ElementImage::getHeight() {
    refreshLayoutStyles();
    float h = mNaturalSize.height;
    if (!cssHeight(h) && isCalc("height"))
        h = 0.0f;
    return truncated(h);
}

void H5ElementImage::getContentSize(size& out) {
    out.width = float(getWidth());
    out.height = float(getHeight());
}

size H5ElementImage::onMeasure(float width, H5CssLayout::measure_mode widthMode, float height,
                                H5CssLayout::measure_mode heightMode) {
    // Outside web pages the constraints are ignored here: calcViewSize hands the proportions to
    // the layout node as an aspect ratio instead.
    if (!webPage())
        return mNaturalSize;
    // A side the layout fixes keeps the picture's proportions (`width: 100%; height: auto`).
    size out = replacedSize(mNaturalSize.width, mNaturalSize.height, true, width, widthMode, height, heightMode);
    // A maximum width narrows it in proportion (`max-width: 100%`), as the kit applies limits after measuring.
    H5CssLayout* layout = getLayout();
    // An exact height must not be scaled along with the width. The negated test also turns away
    // NaN and keeps the division by out.width below from meeting 0.
    if (!layout || heightMode == YGMeasureModeExactly || !(out.width > 0.0f))
        return out;
    YGNodeRef node = layout->getNode();
    const YGValue max = YGNodeStyleGetMaxWidth(node);
    // NaN stands for no limit. It remains for a maximum in any other unit and for a percentage
    // whose base can't be found, and the finite test below then skips the narrowing.
    float limit = NAN;
    if (max.unit == YGUnitPoint) {
        limit = max.value;
    } else if (max.unit == YGUnitPercent) {
        // The percentage base is the offered width if there is one, the owner width for a node
        // without parent, or else the parent's content width. A parent 300 wide with padding 10
        // and border 1 on both sides gives 278, so a 50% maximum is 139.
        float base = widthMode == YGMeasureModeAtMost ? width : NAN;
        YGNodeRef parent = YGNodeGetParent(node);
        if (!std::isfinite(base) && !parent)
            base = atomOwnerWidth();
        if (!std::isfinite(base) && parent)
            base = YGNodeLayoutGetWidth(parent) - YGNodeLayoutGetPadding(parent, YGEdgeLeft) -
                   YGNodeLayoutGetPadding(parent, YGEdgeRight) - YGNodeLayoutGetBorder(parent, YGEdgeLeft) -
                   YGNodeLayoutGetBorder(parent, YGEdgeRight);
        if (std::isfinite(base))
            limit = base * max.value / 100.0f;
    }
    if (std::isfinite(limit) && limit >= 0.0f && out.width > limit) {
        // Height goes first because the factor needs the width before it is cut: 800 x 600 with a
        // limit of 400 is scaled by 0.5 to 400 x 300.
        out.height *= limit / out.width;
        out.width = limit;
    }
    return out;
}

// Fills the view size. Two CSS sides are taken as they are, one side gets its partner from the
// ratio, and none means the natural size. For a 200 x 100 picture the ratio is 2, so a height of
// 50 gives a width of 100 and a width of 50 gives a height of 25.
void H5ElementImage::calcViewSize() {
    float w = 0.0f, h = 0.0f;
    const bool hasW = cssWidth(w), hasH = cssHeight(h);
    if (hasW && hasH) {
        mAspectWidth = w;
        mAspectHeight = h;
        return;
    }
    // A side of 0 gives no proportions (nor a division by it).
    if (!(mNaturalSize.width > 0.0f && mNaturalSize.height > 0.0f))
        return;
    // A web page's picture keeps its proportions through its measure, which sees the limits the kit would apply
    // after a fixed ratio.
    float& aspectRatio = record().aspectRatio;
    // A ratio of 0 means none is recorded yet; one that is already there is kept and wins over the
    // natural proportions. setupYogaStyle must follow the change for the layout node to learn of
    // it.
    if (aspectRatio == 0.0f && !webPage()) {
        aspectRatio = mNaturalSize.width / mNaturalSize.height;
        setupYogaStyle();
    }
    const float ratio = aspectRatio != 0.0f ? aspectRatio : mNaturalSize.width / mNaturalSize.height;
    if (!hasW && !hasH) {
        mAspectWidth = mNaturalSize.width;
        mAspectHeight = mNaturalSize.height;
    } else if (hasH) {
        mAspectHeight = h;
        mAspectWidth = h * ratio;
    } else {
        mAspectWidth = w;
        mAspectHeight = w / ratio;
    }
}

void H5ElementImage::parseLayoutStyles(bool force) {
    // The base parse must come first, since calcViewSize reads the width and height it computes.
    H5ElementTag::parseLayoutStyles(force);
    calcViewSize();
}

// ---- load and frame ----

void H5ElementImage::onLoad() {
    if (!mImage || !mImage->isValid())
        return;
    if (!mSrc.empty()) {
        // The layout engine reuses earlier measurements for a clean node, so without this the box
        // would keep the size it had before the picture arrived.
        if (getLayout())
            getLayout()->markDirty();
        mImage->getImageSize(mNaturalSize);
        calcViewSize();
        needUpdate(true);
    }
    // Comes last, so that a load handler already reads the new natural and view sizes.
    if (!holdEvent(true))
        H5ElementTag::onLoad();
}

void H5ElementImage::onError() {
    if (!holdEvent(false))
        H5ElementTag::onError();
}

bool H5ElementImage::holdEvent(bool ok) {
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc || !doc->holdsImageEvents())
        return false;
    // The document may run the closure after the element is gone; the weak pointer turns that into
    // no event instead of keeping the element alive.
    WeakPtr<H5Element> weak(this);
    doc->holdImageEvent([weak, ok] {
        if (ObjectPtr<H5Element> e = weak.lock())
            static_cast<H5ElementImage*>(e.get())->fireLoadEvent(ok);
    });
    return true;
}

// Calls the base handlers by qualified name. Going through the virtual onLoad or onError would
// hold the event again and repeat the size work.
void H5ElementImage::fireLoadEvent(bool ok) {
    if (ok)
        H5ElementTag::onLoad();
    else
        H5ElementTag::onError();
}

bool H5ElementImage::update(float dt) {
    const bool changed = H5ElementTag::update(dt);
    ImageAnimator* animator = mImage ? mImage->getAnimator() : nullptr;
    if (!animator)
        return changed;
    // Keeps this element in the next frame's update while the image moves.
    needUpdate(true);
    // The animator is asked first, so its check runs even when the box has already changed.
    return animator->shouldUpdate() || changed;
}

bool H5ElementImage::paint(ElementPaintArg* arg) {
    TW_PROFILE_SCOPE(__FUNCTION__, "paint");
    ObjectPtr<ImageHandler> image = getPaintedImage();
    if (!image || !image->isValid() || mNaturalSize.width == 0.0f || mNaturalSize.height == 0.0f)
        return false;
    // Brings the render styles up to date before the matrix, clip and opacity that follow are
    // read.
    parseRenderStyles(false);
    const matrix m = getGlobalMatrix();
    const position r = getLocalRectangle();
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    const unsigned int id = unsigned(getObjectID() & 0xFFFFFFFFu);
    const bool clip = window && isClipCondition();
    if (clip) {
        ClipRegion region;
        region.set(getClipMatrix(), getClipRectangle());
        window->pushClip(id, region);
    }
    paintImage(arg, r, m);
    // Must mirror the push above: both hang on the same saved flag, so the window's clip stack is
    // balanced on return.
    if (clip)
        window->popClip();
    return true;
}

void H5ElementImage::paintImage(ElementPaintArg*, const position& rect, const matrix& m) {
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    if (!window)
        return;
    ImagePaint paint;
    paint.mImage = getPaintedImage();
    paint.mRect1 = rect;
    paint.mRect2 = rect;
    paint.mDest = rect;
    paint.mRepeat = 3; // no-repeat
    paint.mSourceSize = mNaturalSize;
    const float opacity = getOpacity();
    // The self-comparison is false only for NaN, which then paints fully transparent. The clamp
    // comes before the cast, so an opacity of 0.5 gives 127 and anything from 1 upward gives 255.
    const float alpha = opacity == opacity ? opacity * 255.0f : 0.0f;
    const WebColor white(255, 255, 255, uint8_t(alpha <= 0.0f ? 0 : alpha >= 255.0f ? 255 : int(alpha)));
    paint.mColor = white;
    paint.mColor2 = white;
    if (hasBorders())
        paint.mRadii = calcBorderRadii(truncated(rect.width), truncated(rect.height));
    window->drawImage(unsigned(getObjectID() & 0xFFFFFFFFu), m, paint);
}

} // namespace tovri
