// The box's per-frame update and its painting: background, borders and outline, clips and groups, render layers,
// children in paint order with bounding-box culling; and the border records handed to the window.

#include <algorithm>
#include <cmath>

#include "core/html/dom/H5PassLevel.h"
#include "core/helper/Profiler.h"
#include "core/html/animation/H5CssTransition.h"
#include "core/html/css/H5NameConstants.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/H5BackGround.h"
#include "core/html/style/H5CssLayout.h"
#include "core/html/style/ImageHandler.h"
#include "core/html/dom/H5FlowState.h"
#include "core/html/window/H5Window.h"
#include "core/html/window/H5WindowParts.h"

namespace tovri {

namespace {

constexpr uint32_t dirtyBits(uint32_t flag) {
    return (flag << H5Element::kDirtyShift) & H5Element::kDirtyMask;
}

// Truncation toward zero into the int range (NaN gives 0).
int32_t truncInt(double v) {
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return int32_t(v);
}

int16_t truncInt16(float v) {
    const int32_t i = truncInt(v);
    return int16_t(i > 32767 ? 32767 : i < -32768 ? -32768 : i);
}

// A length as a number: a keyword (or unset) length counts 0.
float lengthValue(const H5CssLength& l) {
    return l.isKeyword() ? 0.0f : l.value();
}

// A length against an extent: keyword 0, percentage of the extent, otherwise its number.
float resolveLength(const H5CssLength& l, double extent) {
    if (l.isKeyword())
        return 0.0f;
    if (l.unit() == H5CssLength::kUnitPercent)
        return float(double(l.value()) * extent / 100.0);
    if (l.unit() == H5CssLength::kUnitCalc)
        return l.resolve(float(extent));
    return l.value();
}

// A fixed box with an auto left (top) and a right (bottom) offset: its left (top) in the view, from its laid-out
// size. True when the node's left or top changed.
bool placeFromFarEdges(YGNodeRef node, const H5CssOffsets& o, double viewWidth, double viewHeight) {
    bool moved = false;
    auto place = [&](const H5CssLength& nearEdge, const H5CssLength& farEdge, YGEdge edge, double view, float size) {
        if (!nearEdge.isKeyword() || farEdge.isKeyword())
            return;
        const float at = float(view - double(resolveLength(farEdge, view)) - double(size));
        const YGValue now = YGNodeStyleGetPosition(node, edge);
        if (now.unit == YGUnitPoint && now.value == at)
            return;
        YGNodeStyleSetPosition(node, edge, at);
        moved = true;
    };
    place(o.left, o.right, YGEdgeLeft, viewWidth, YGNodeLayoutGetWidth(node));
    place(o.top, o.bottom, YGEdgeTop, viewHeight, YGNodeLayoutGetHeight(node));
    return moved;
}

bool declares(const H5Style& block, const NameString& name) {
    const H5PropertyValue* v = block.find(name);
    return v && !v->text.empty();
}

// Radii that fit a w x h box: negative and NaN radii become 0, and where the two radii along a side sum to more
// than its length all eight shrink by one factor, so that a 9999px radius gives half-circle ends.
void fitRadii(BorderRadiuses& r, float w, float h) {
    point* corners[4] = {&r.topLeft, &r.topRight, &r.bottomRight, &r.bottomLeft};
    for (point* p : corners) {
        p->x = p->x > 0.0f ? p->x : 0.0f;
        p->y = p->y > 0.0f ? p->y : 0.0f;
    }
    w = w > 0.0f ? w : 0.0f;
    h = h > 0.0f ? h : 0.0f;
    double f = 1.0;
    auto limit = [&f](float length, float a, float b) {
        const double sum = double(a) + double(b);
        if (sum > double(length))
            f = std::min(f, double(length) / sum);
    };
    limit(w, r.topLeft.x, r.topRight.x);
    limit(w, r.bottomLeft.x, r.bottomRight.x);
    limit(h, r.topLeft.y, r.bottomLeft.y);
    limit(h, r.topRight.y, r.bottomRight.y);
    if (f < 1.0)
        for (point* p : corners)
            p->x = float(double(p->x) * f), p->y = float(double(p->y) * f);
}

uint8_t scaledAlpha(uint8_t alpha, float opacity) {
    return uint8_t(truncInt(float(alpha) * opacity));
}

H5Window* windowOf(const H5Document* doc) {
    return doc ? doc->getWindow() : nullptr;
}

// The visibility the paint pass uses for any node: a box's own or the inherited one; other nodes answer for
// themselves (text nodes through their parent).
visibility fastVisibility(H5Element* e, int32_t inherited) {
    if (e->getType() & H5Element::kTypeBox)
        return static_cast<H5ElementTag*>(e)->getVisibilityFast(visibility(inherited));
    const visibility v = e->getVisibility(true);
    return v != visibility_inherit ? v : visibility(inherited);
}

// Whether a node draws itself, with the visibility given.
bool drawable(H5Element* e, visibility v) {
    if (e->hasFlag(H5Element::kFlagHidden) || e->getDisplay() == display_none || v != visibility_visible ||
        !e->getLayout())
        return false;
    const position& r = e->getLayoutRectangle();
    return !(r.width == 0.0f && r.height == 0.0f && e->getOverflow() == overflow_hidden);
}

// Rectangles overlap unless one lies strictly beyond the other on an axis; touching edges overlap.
bool overlaps(const position& a, const position& b) {
    return !(a.x > b.x + b.width || b.x > a.x + a.width || a.y > b.y + b.height || b.y > a.y + a.height);
}

} // namespace

// ---- border records ----

Borders::Borders(const H5CssBorders& block) {
    BorderSide* out[4] = {&left, &top, &right, &bottom};
    for (int i = 0; i < 4; ++i) {
        const H5CssBorders::Side& side = block.sides[i];
        out[i]->width = side.width.isKeyword() ? int16_t(0) : truncInt16(side.width.value());
        out[i]->style = side.style;
        out[i]->color = side.color;
    }
    setImage(block.image());
}

Borders& Borders::setImage(const CssBorderImage& source) {
    image = source.mImage;
    if (image && image->isValid())
        image->getImageSize(imageSize);
    auto slice1 = [&](const H5CssLength& l, float natural) -> int {
        if (l.isKeyword())
            return 0;
        if (l.unit() == H5CssLength::kUnitPercent)
            return truncInt(double(l.value()) * double(natural) / 100.0);
        return truncInt(l.value());
    };
    slice.left = slice1(source.mSliceLeft, imageSize.width);
    slice.top = slice1(source.mSliceTop, imageSize.height);
    slice.right = slice1(source.mSliceRight, imageSize.width);
    slice.bottom = slice1(source.mSliceBottom, imageSize.height);
    slice.repeat = border_image_repeat(source.mRepeat);
    slice.model = source.mModel;
    imageColor = source.mColor;
    return *this;
}

// ---- update ----

void H5ElementTag::saveRestyledTransitions(RestyledTransitions& out) {
    constexpr uint32_t kStyles = element_dirty_layout_styles | element_dirty_render_styles;
    // Without a box that declares a transition the walk finds nothing (and each restyled level of a deep chain
    // would walk everything below it).
    if (sTransitionBoxes.load(std::memory_order_relaxed) == 0)
        return;
    // Depth first, each box before its subtree; a deep tree must not deepen the stack.
    std::vector<std::pair<H5ElementTag*, size_t>> stack;
    stack.emplace_back(this, 0);
    while (!stack.empty()) {
        auto& [parent, next] = stack.back();
        if (next >= parent->mChildren.size()) {
            stack.pop_back();
            continue;
        }
        H5Element* child = parent->mChildren[next++].get();
        // A clean child stops this pass: its subtree is restyled by its own update, in its own scope.
        if (!child || !(child->getType() & kTypeBox) || !child->isDirty(kStyles))
            continue;
        H5ElementTag* box = static_cast<H5ElementTag*>(child);
        // A box styled for the first time has no values to move from.
        if (box->mHasTransition && box->styledOnce()) {
            box->checkAnimationComponent();
            out.push_back(
                RestyledTransition{ObjectPtr<H5ElementTag>(box),
                                   std::make_unique<H5CssAnimatableSnapshot>(box->animationPart()->animatableStyle())});
        }
        stack.emplace_back(box, 0);
    }
}

// Out of update's frame: update recurses once per tree level.
[[gnu::noinline]] void H5ElementTag::restyleOnUpdate() {
    combineOwnStyles();
    setHasTransition(declares(*mRuleStyle, NSTransitionName));
    if (mHasTransition)
        checkAnimationComponent();
    RestyledTransitions restyled;
    saveRestyledTransitions(restyled);
    {
        // The first style shows at once: before it the box has no values to move from.
        TransitionScope scope(mHasTransition && styledOnce() ? animationPart().get() : nullptr);
        parseLayoutStyles(false);
        parseRenderStyles(false);
    }
    for (RestyledTransition& r : restyled)
        if (AnimationComponent* a = r.element->getAnimationComponent())
            a->parseTransition(*r.from, a->animatableStyle());
}

[[gnu::noinline]] void H5ElementTag::layoutFixedOnUpdate(H5Document* doc, float dt) {
    Profiler::Watcher watcher(__LINE__, __FILE__, __FUNCTION__, "fixed layout");
    const double docWidth = doc ? doc->getWidth() : 0, docHeight = doc ? doc->getHeight() : 0;
    // Laid out before the animation step hands the styles to the node: they must be there already.
    if (isDirty(element_dirty_layout_node))
        setupYogaStyle();
    YGNodeRef node = getLayout()->getNode();
    if (YGNodeIsDirty(node)) {
        // Against the view as an absolutely placed box against its container: a declared size as it is, an auto
        // one stretched between two set insets, else from the content up to the room the insets leave.
        const H5CssOffsets& o = styles().offsets;
        auto room = [](const H5CssLength& nearEdge, const H5CssLength& farEdge, double view) {
            double r = view;
            if (!nearEdge.isKeyword())
                r -= resolveLength(nearEdge, view);
            if (!farEdge.isKeyword())
                r -= resolveLength(farEdge, view);
            return float(r > 0.0 ? r : 0.0);
        };
        auto offered = [](const H5CssLength& size, const H5CssLength& nearEdge, const H5CssLength& farEdge, double view,
                          float roomLeft) {
            if (!size.isKeyword() && size.isSet())
                return resolveLength(size, view);
            return !nearEdge.isKeyword() && !farEdge.isKeyword() ? roomLeft : YGUndefined;
        };
        const float roomX = room(o.left, o.right, docWidth), roomY = room(o.top, o.bottom, docHeight);
        float w = offered(styles().width, o.left, o.right, docWidth, roomX);
        float h = offered(styles().height, o.top, o.bottom, docHeight, roomY);
        YGNodeCalculateLayout(node, w, h, YGDirectionLTR);
        // Content wider (higher) than the room: the box takes the room.
        const bool wide = std::isnan(w) && YGNodeLayoutGetWidth(node) > roomX;
        const bool high = std::isnan(h) && YGNodeLayoutGetHeight(node) > roomY;
        if (wide || high) {
            w = wide ? roomX : w;
            h = high ? roomY : h;
            YGNodeCalculateLayout(node, w, h, YGDirectionLTR);
        }
        if (placeFromFarEdges(node, o, docWidth, docHeight))
            YGNodeCalculateLayout(node, w, h, YGDirectionLTR);
    }
    H5Element::layout(dt);
}

bool H5ElementTag::update(float dt) {
    flushClassStyles();
    sStylePasses.updates.fetch_add(1, std::memory_order_relaxed);
    uint32_t flags = mFlags;
    mFlags &= ~(kFlagNeedUpdate | kFlagNeedRepaint);
    clearedUpdateMark();
    bool changed = (flags & kFlagNeedRepaint) != 0;
    H5Document* doc = static_cast<H5Document*>(ThreadSafeObjectLifeSet::get(mDocument));

    if (flags & dirtyBits(element_dirty_style_sheets)) {
        if (doc)
            applyStyleSheet(ruleSheet(*doc));
        else
            clearDirty(element_dirty_style_sheets);
        changed = true;
        flags = mFlags;
    }
    const uint8_t direction = mFlexDirection;

    if (flags & dirtyBits(element_dirty_layout_styles | element_dirty_render_styles)) {
        restyleOnUpdate();
        changed = true;
    }
    if (animationPart() && !mHasTransition) {
        animationPart()->transitions.clear();
        changed = true;
    }
    // A new direction puts the content's origin elsewhere: the scroller starts over.
    if (mFlexDirection != direction && scrollPart()) {
        scrollPart()->reset();
        changed = true;
    }

    // The children's marks are counted again when the list changed, when an updated child's marks are not what
    // the last count saw, or when this box's own visibility (which its texts report) changed.
    bool recount = mChildMarksStale || mCountedOwnVisible != (getVisibility(true) == visibility_visible);
    for (size_t i = 0; i < mChildren.size(); ++i) {
        H5Element* child = mChildren[i].get();
        if (!child || !child->hasFlag(kFlagNeedUpdate))
            continue;
        changed = hf_passLevel([&] { return child->update(dt); }) || changed;
        if (H5ElementTag* box =
                !recount && (child->getType() & kTypeBox) ? dynamic_cast<H5ElementTag*>(child) : nullptr) {
            recount =
                box->mCountedPositioned != box->hasPositionedChildren() ||
                box->mCountedVisible != (box->hasVisibleChildren() || box->getVisibility(true) == visibility_visible);
        }
    }
    if (recount) {
        mChildMarksStale = false;
        mCountedOwnVisible = getVisibility(true) == visibility_visible;
        sStylePasses.childMarkReads.fetch_add(uint32_t(mChildren.size()), std::memory_order_relaxed);
        bool positioned = false, visibleChildren = false;
        for (size_t i = 0; i < mChildren.size(); ++i) {
            H5Element* child = mChildren[i].get();
            if (!child)
                continue;
            const bool p = child->hasPositionedChildren();
            const bool v = child->hasVisibleChildren() || child->getVisibility(true) == visibility_visible;
            if (H5ElementTag* box = (child->getType() & kTypeBox) ? dynamic_cast<H5ElementTag*>(child) : nullptr) {
                box->mCountedPositioned = p;
                box->mCountedVisible = v;
            }
            positioned = positioned || p;
            visibleChildren = visibleChildren || v;
        }
        mChildPositioned = positioned;
        mHasVisibleChildren = visibleChildren;
    }
    mPositioned = int(styles().position) == 1 || isPositionFixed() || mChildPositioned;

    if (isDirty(element_dirty_sort_children)) {
        sortChildren();
        clearDirty(element_dirty_sort_children);
        changed = true;
    }
    if (animationPart() && !animationPart()->isFinished()) {
        needUpdate(true);
        changed = true;
    }
    if (isPositionFixed() && getLayout())
        layoutFixedOnUpdate(doc, dt);
    if (scrollPart() && scrollPart()->getMoveDirtyAndClean())
        changed = true;
    if (getLayout() && getLayout()->isDirty())
        changed = true;
    return changed;
}

// ---- geometry ----

void H5ElementTag::getTransformMatrix(matrix& out) {
    const H5CssTransform& t = styles().transform;
    const float a = t.a, b = t.b, c = t.c, d = t.d;
    const float w = getLayoutRectangle().width, h = getLayoutRectangle().height;
    const float ox = resolveLength(styles().transformOrigin.x(), w);
    const float oy = resolveLength(styles().transformOrigin.y(), h);
    out.a = a;
    out.b = b;
    out.c = c;
    out.d = d;
    out.tx = t.boxTx(w, h) + ox - a * ox - c * oy;
    out.ty = t.boxTy(w, h) + oy - b * ox - d * oy;
    out.turns = 0;
    if (mSticky && mRare) {
        // In the parent's space, as a relative offset.
        out.tx += mRare->sticky.x;
        out.ty += mRare->sticky.y;
    }
}

position H5ElementTag::getContentRectangle() const {
    const H5CssMargins& p = styles().paddings;
    const float pl = lengthValue(p.left), pt = lengthValue(p.top), pr = lengthValue(p.right),
                pb = lengthValue(p.bottom);
    float bl = 0.0f, bt = 0.0f, br = 0.0f, bb = 0.0f;
    if (const H5CssBorders* b = styles().borders) {
        bl = lengthValue(b->sides[H5CssBorders::kLeft].width);
        bt = lengthValue(b->sides[H5CssBorders::kTop].width);
        br = lengthValue(b->sides[H5CssBorders::kRight].width);
        bb = lengthValue(b->sides[H5CssBorders::kBottom].width);
    }
    return position{pl + bl, pt + bt, getLayoutRectangle().width - pl - pr - bl - br,
                    getLayoutRectangle().height - pt - pb - bt - bb};
}

bool H5ElementTag::isClipCondition() const {
    return mOverflow == overflow_hidden || mOverflow == overflow_scroll;
}

position H5ElementTag::getClipRectangle() {
    if (!isClipCondition())
        return H5Element::getClipRectangle();
    int bl = 0, bt = 0, br = 0, bb = 0;
    if (const H5CssBorders* b = styles().borders) {
        bl = truncInt(lengthValue(b->sides[H5CssBorders::kLeft].width));
        bt = truncInt(lengthValue(b->sides[H5CssBorders::kTop].width));
        br = truncInt(lengthValue(b->sides[H5CssBorders::kRight].width));
        bb = truncInt(lengthValue(b->sides[H5CssBorders::kBottom].width));
    }
    return position{float(bl), float(bt), getLayoutRectangle().width - (float(bl) + float(br)),
                    getLayoutRectangle().height - (float(bt) + float(bb))};
}

const matrix& H5ElementTag::getClipMatrix() {
    if (!isClipCondition())
        return H5Element::getClipMatrix();
    return getGlobalMatrix();
}

// ---- painting ----

namespace {

// Out of paint's frame: paint recurses once per tree level.
[[gnu::noinline]] void openRenderLayer(H5ElementTag& box, H5Window* window, unsigned int layer) {
    const position local = box.getLocalRectangle();
    window->pushRenderLayer(layer, box.getGlobalMatrix(), size{local.width, local.height});
}

// The corners of the clip of a box with hidden overflow: the border box's radii less the borders; false when the box
// has square corners.
bool innerClipRadii(H5ElementTag& box, const position& clip, BorderRadiuses& out) {
    const H5CssBorders* b = box.getStyles().borders;
    if (!b)
        return false;
    const position local = box.getLocalRectangle();
    out = b->radius.calcPercents(truncInt(local.width), truncInt(local.height));
    fitRadii(out, local.width, local.height);
    const float L = clip.x, T = clip.y, R = local.width - clip.x - clip.width,
                B = local.height - clip.y - clip.height;
    out.topLeft.x -= L, out.topLeft.y -= T, out.topRight.x -= R, out.topRight.y -= T;
    out.bottomRight.x -= R, out.bottomRight.y -= B, out.bottomLeft.x -= L, out.bottomLeft.y -= B;
    fitRadii(out, clip.width, clip.height);
    for (const point* c : {&out.topLeft, &out.topRight, &out.bottomRight, &out.bottomLeft})
        if (c->x > 0.0f && c->y > 0.0f)
            return true;
    return false;
}

[[gnu::noinline]] void openChildScope(H5ElementTag& box, H5Window* window, unsigned int layer, bool clip) {
    if (clip) {
        const position rect = box.getClipRectangle();
        BorderRadiuses radii;
        // Rounded in standards mode; the engine's own pages keep their rectangular clips.
        const ObjectPtr<H5Document> doc = box.getStyles().borders ? box.getDocument() : nullptr;
        if (doc && doc->isStandardsMode() && innerClipRadii(box, rect, radii)) {
            window->pushRoundedClip(layer, box.getClipMatrix(), rect, radii);
            return;
        }
        ClipRegion region;
        region.set(box.getClipMatrix(), rect);
        window->pushClip(layer, region);
    } else {
        const position local = box.getLocalRectangle();
        window->pushGroup(layer, box.getGlobalMatrix(), size{local.width, local.height});
    }
}

} // namespace

void H5ElementTag::paintListMarker() {
    float x = 0.0f, baseline = 0.0f, width = 0.0f;
    if (!placeListMarker(x, baseline, width))
        return;
    H5Window* window = windowOf(static_cast<H5Document*>(ThreadSafeObjectLifeSet::get(mDocument)));
    const FontItem* font = getFont();
    if (!window || !font)
        return;
    const H5CSSStyles& styles = getStyles();
    color c = styles.color;
    c.a = uint8_t(int(float(c.a) * float(styles.opacity)));
    matrix m = getGlobalMatrix();
    const point at = m.apply(x, baseline - float(font->metrics.ascent));
    m.tx = at.x;
    m.ty = at.y;
    bool rtl = false;
    const std::string text = markerText(rtl);
    window->drawText(unsigned(getObjectID()), font->font, text.c_str(), m, c, 0.0f,
                     position{0.0f, 0.0f, width, float(font->metrics.height)}, 0.0f);
}

namespace {

// The sticky box its scroll box paints now (see paintSticky).
constinit thread_local const H5Element* tStickyPainting = nullptr;

} // namespace

bool H5ElementTag::stickyShown(const H5ElementTag& box) const {
    if (!box.mSticky || !box.mRare || box.mRare->stickyOwner.get() != this || box.scrollBoxAbove() != this)
        return false;
    for (const H5Element* e = &box; e && e != this; e = e->getParent().get())
        if (e->hasFlag(kFlagHidden) || e->getDisplay() == display_none)
            return false;
    return true;
}

void H5ElementTag::paintSticky(ElementPaintArg* arg) {
    const int32_t saved = arg->inheritedVisibility;
    const H5Element* const savedSticky = tStickyPainting;
    for (size_t i = 0; i < mRare->stickies.size(); ++i) {
        H5Element* e = mRare->stickies[i].get();
        if (!e || !(e->getType() & kTypeBox) || !stickyShown(static_cast<H5ElementTag&>(*e)))
            continue;
        ObjectPtr<H5Element> parent = e->getParent();
        arg->inheritedVisibility = parent ? parent->getVisibility(false) : visibility_visible;
        const visibility own = e->getVisibility(true);
        if (own != visibility_inherit)
            arg->inheritedVisibility = own;
        tStickyPainting = e;
        hf_passLevel([&] { e->paint(arg); });
    }
    tStickyPainting = savedSticky;
    arg->inheritedVisibility = saved;
}

bool H5ElementTag::paint(ElementPaintArg* arg) {
    if (!arg)
        return false;
    // Painted by its scroll box after the box's other content, as positioned boxes are in browsers.
    if (mSticky && tStickyPainting != this && mRare && mRare->stickyOwner) {
        if (H5ElementTag* owner = static_cast<H5ElementTag*>(mRare->stickyOwner.get()); owner && owner->stickyShown(*this))
            return true;
    }
    if (!drawable(this, getVisibilityFast(visibility(arg->inheritedVisibility))) && !mHasVisibleChildren)
        return false;
    if (mFlow && mFlow->cutHidden)
        return true;
    H5Document* doc = static_cast<H5Document*>(ThreadSafeObjectLifeSet::get(mDocument));
    H5Window* window = windowOf(doc);
    if (!window)
        return false;
    if (arg->pass == 1 && isPositionFixed()) {
        doc->addFixedElement(this);
        return true;
    }
    parseRenderStyles(false);

    const unsigned int layer = unsigned(getObjectID());
    const bool renderLayer = getRenderLayer() != render_layer_none;
    if (renderLayer)
        openRenderLayer(*this, window, layer);
    // The tree pass carries the parent's visibility; a fixed box painted on top looks at its own ancestors.
    if (drawable(this, arg->pass == 1 ? getVisibilityFast(visibility(arg->inheritedVisibility)) : getVisibility(false)))
        drawBackground();
    if (mFlowDisplay == kFlowListItem)
        paintListMarker();

    const bool clip = isClipCondition();
    const bool hasChildren = !mChildren.empty();
    if (hasChildren)
        openChildScope(*this, window, layer, clip);
    paintChildren(arg);
    if (mRare && !mRare->stickies.empty())
        paintSticky(arg);
    if (hasChildren) {
        if (clip)
            window->popClip();
        else
            window->popGroup();
    }
    if (renderLayer)
        window->popRenderLayer();
    if (mOverflow == overflow_scroll && mOverflowStyle != overflow_style_none && scrollPart())
        scrollPart()->paint(getGlobalMatrix());
    return true;
}

void H5ElementTag::paintChildren(ElementPaintArg* arg) {
    const bool clip = isClipCondition();
    const bool savedPaintAll = arg->paintAll;
    arg->paintAll = savedPaintAll || mNoClip;
    const position& area = clip ? getBoundingBox() : arg->area;
    const position cullArea = area;
    ElementList& list = getChildrenForPaint();
    for (size_t i = 0; i < list.size(); ++i) {
        H5Element* child = list[i].get();
        if (!child)
            continue;
        const bool visible =
            drawable(child, fastVisibility(child, arg->inheritedVisibility)) || child->hasVisibleChildren();
        if (!visible)
            continue;
        if (!(arg->paintAll || child->hasPositionedChildren() || overlaps(child->getBoundingBox(), cullArea)))
            continue;
        const int32_t saved = arg->inheritedVisibility;
        const visibility own = child->getVisibility(true);
        if (own != visibility_inherit)
            arg->inheritedVisibility = own;
        hf_passLevel([&] { child->paint(arg); });
        arg->inheritedVisibility = saved;
    }
    arg->paintAll = savedPaintAll;
}

// The background this box paints: none when it is the view's, which the view paints (see
// H5Document::paintCanvasBackground).
BackGround* H5ElementTag::ownBackgroundLayer() {
    BackGround* layer = getBackground(false);
    if (layer && mFlowDisplay != kFlowInline)
        if (const H5Document* doc = static_cast<H5Document*>(ThreadSafeObjectLifeSet::get(mDocument));
            doc && doc->canvasBackgroundOf() == getObjectID())
            layer = nullptr;
    return layer;
}

void H5ElementTag::drawBackground() {
    BackGround* layer = ownBackgroundLayer();
    const H5CssBorders* borders = styles().borders;
    const H5CssBorders* outline = styles().outline;
    if ((!layer && !borders && !outline && shadows().empty()) || hasFlag(kFlagTextCollected))
        return;
    // An inline box over several lines: a box per line fragment, cut where the lines break it.
    if (mFlowDisplay == kFlowInline && mFlowRole == kRolePlaced && mFlow && mFlow->rects.size() > 1) {
        const matrix& G = getGlobalMatrix();
        const size_t n = mFlow->rects.size();
        for (size_t k = 0; k < n; ++k) {
            const position& q = mFlow->rects[k];
            matrix M = G;
            M.tx += G.a * q.x + G.c * q.y;
            M.ty += G.b * q.x + G.d * q.y;
            const bool before = k > 0, after = k + 1 < n;
            drawBackgroundBox(M, q.width, q.height, mFlow->rtlEdges ? after : before, mFlow->rtlEdges ? before : after);
        }
        return;
    }
    const position local = getLocalRectangle();
    drawBackgroundBox(getGlobalMatrix(), local.width, local.height, false, false);
}

void H5ElementTag::drawBackgroundBox(const matrix& M, float w, float h, bool openLeft, bool openRight) {
    BackGround* layer = ownBackgroundLayer();
    const H5CssBorders* borders = styles().borders;
    const H5CssBorders* outline = styles().outline;
    H5Window* window = windowOf(static_cast<H5Document*>(ThreadSafeObjectLifeSet::get(mDocument)));
    if (!window)
        return;
    const unsigned int id = unsigned(getObjectID());
    const float opacity = getOpacity();
    // The sides a line break opens: no border there and square corners.
    auto square = [&](BorderRadiuses& r) {
        if (openLeft)
            r.topLeft.x = r.topLeft.y = r.bottomLeft.x = r.bottomLeft.y = 0.0f;
        if (openRight)
            r.topRight.x = r.topRight.y = r.bottomRight.x = r.bottomRight.y = 0.0f;
    };
    auto open = [&](Borders& record) {
        if (openLeft)
            record.left.width = 0;
        if (openRight)
            record.right.width = 0;
        square(record.radius);
    };

    // Shadows: the outer ones under the background, the inset ones over it (inside the borders); the first layer
    // written is drawn on top.
    auto drawShadows = [&](bool inset) {
        const std::vector<H5CssShadow>& layers = shadows();
        if (layers.empty())
            return;
        BorderRadiuses radii;
        if (borders) {
            radii = borders->radius.calcPercents(truncInt(w), truncInt(h));
            fitRadii(radii, w, h);
        }
        position box{0.0f, 0.0f, w, h};
        matrix mb = M;
        if (inset && borders) {
            const Borders record(*borders);
            const float L = float(record.left.width), T = float(record.top.width), R = float(record.right.width),
                        B = float(record.bottom.width);
            box = position{L, T, w - L - R, h - T - B};
            radii.topLeft.x -= L, radii.topLeft.y -= T, radii.topRight.x -= R, radii.topRight.y -= T;
            radii.bottomRight.x -= R, radii.bottomRight.y -= B, radii.bottomLeft.x -= L, radii.bottomLeft.y -= B;
            for (point* c : {&radii.topLeft, &radii.topRight, &radii.bottomRight, &radii.bottomLeft})
                c->x = std::max(0.0f, c->x), c->y = std::max(0.0f, c->y);
        }
        for (size_t i = layers.size(); i-- > 0;) {
            const H5CssShadow& s = layers[i];
            if (s.inset != inset)
                continue;
            WebColor c = s.color;
            c.a = scaledAlpha(c.a, opacity);
            window->drawBoxShadow(id, mb, box, radii, s.x.value(), s.y.value(), s.blur.value(), s.spread.value(), c,
                                  inset);
        }
    };
    drawShadows(false);

    if (layer) {
        matrix mb = M;
        position box{0.0f, 0.0f, w, h};
        int L = 0, T = 0, R = 0, B = 0;
        if (borders) {
            Borders record(*borders);
            open(record);
            L = record.left.width;
            T = record.top.width;
            R = record.right.width;
            B = record.bottom.width;
            if (mb.a == 1.0f && mb.b == 0.0f && mb.c == 0.0f && mb.d == 1.0f) {
                mb.tx += float(L);
                mb.ty += float(T);
            } else {
                mb.tx += mb.a * float(L) + mb.c * float(T);
                mb.ty += mb.b * float(L) + mb.d * float(T);
            }
            box.width = w - float(L + R);
            box.height = h - float(T + B);
        }
        // In the engine's own pages a gradient fills the box and only the first layer is drawn, as before.
        const H5Document* doc = static_cast<H5Document*>(ThreadSafeObjectLifeSet::get(mDocument));
        const bool standards = doc && doc->isStandardsMode();
        // Standards mode: each layer is drawn in the box its clip names and placed in the box its origin names
        // (the view for a fixed one); the engine's own pages draw in the padding box, as before.
        position boxes[3] = {{0.0f, 0.0f, w, h}, {float(L), float(T), box.width, box.height}, {}};
        float pads[4] = {};
        if (standards) {
            YGNodeRef node = getLayout() ? getLayout()->getNode() : nullptr;
            static const YGEdge kEdges[4] = {YGEdgeLeft, YGEdgeTop, YGEdgeRight, YGEdgeBottom};
            for (int i = 0; node && i < 4; ++i)
                pads[i] = std::max(0.0f, YGNodeLayoutGetPadding(node, kEdges[i]));
        }
        boxes[2] = position{boxes[1].x + pads[0], boxes[1].y + pads[1],
                            std::max(0.0f, boxes[1].width - pads[0] - pads[2]),
                            std::max(0.0f, boxes[1].height - pads[1] - pads[3])};
        auto moved = [&M](float x, float y) {
            matrix m = M;
            m.tx += m.a * x + m.c * y;
            m.ty += m.b * x + m.d * y;
            return m;
        };
        auto paintIn = [&](const BackGround& record, int clip, int origin, int attachment) {
            const position& c = boxes[clip >= 0 && clip < 3 ? clip : 0];
            position o = boxes[origin >= 0 && origin < 3 ? origin : 1];
            // Fixed: placed in the view, where a box drawn without a transform knows where it is.
            if (attachment == 1 && M.a == 1.0f && M.b == 0.0f && M.c == 0.0f && M.d == 1.0f)
                o = position{-M.tx, -M.ty, float(window->getWinWidth()), float(window->getWinHeight())};
            // Local, in a scroll box: placed in the scrolled content, as wide and high as it reaches, and moved
            // with it.
            if (attachment == 2 && scrollPart()) {
                size content;
                getLayoutSize(content);
                o.width += std::max(0.0f, content.width - w);
                o.height += std::max(0.0f, content.height - h);
                o.x -= scrollPart()->scrollX();
                o.y -= scrollPart()->scrollY();
            }
            BackGroundPaint paint;
            initBackgroundPaint(*this, position{0.0f, 0.0f, o.width, o.height}, paint, &record);
            paint.mImageX = truncInt(float(paint.mImageX) + o.x - c.x);
            paint.mImageY = truncInt(float(paint.mImageY) + o.y - c.y);
            paint.mBox = position{0.0f, 0.0f, c.width, c.height};
            // The outer radii fit the border box first; an inner box's are what is left inside it.
            fitRadii(paint.mRadii, w, h);
            BorderRadiuses& r = paint.mRadii;
            const float l = c.x, t = c.y, rr = w - c.x - c.width, b = h - c.y - c.height;
            r.topLeft.x -= l, r.topLeft.y -= t, r.topRight.x -= rr, r.topRight.y -= t;
            r.bottomRight.x -= rr, r.bottomRight.y -= b, r.bottomLeft.x -= l, r.bottomLeft.y -= b;
            fitRadii(r, c.width, c.height);
            window->drawBackground(id, moved(c.x, c.y), paint);
        };
        auto paintLayer = [&](const BackGround& record) {
            if (standards) {
                paintIn(record, record.mClip, record.mOrigin, record.mAttachment);
                return;
            }
            BackGroundPaint paint;
            initBackgroundPaint(*this, box, paint, &record);
            if (paint.mGradient && !standards) {
                paint.mImageSize = size{box.width, box.height};
                paint.mImageX = paint.mImageY = 0;
            }
            // The outer radii fit the border box first; the padding box's are what is left inside the borders.
            square(paint.mRadii);
            fitRadii(paint.mRadii, w, h);
            if (borders) {
                BorderRadiuses& r = paint.mRadii;
                r.topLeft.x -= float(L);
                r.topLeft.y -= float(T);
                r.topRight.x -= float(R);
                r.topRight.y -= float(T);
                r.bottomRight.x -= float(R);
                r.bottomRight.y -= float(B);
                r.bottomLeft.x -= float(L);
                r.bottomLeft.y -= float(B);
                fitRadii(r, box.width, box.height);
            }
            window->drawBackground(id, mb, paint);
        };
        if (!layer->mLayers || !standards) {
            paintLayer(*layer);
        } else {
            // The colour at the bottom (in the last layer's clip), then the layers from the last written up to
            // the first.
            BackGround record(*layer);
            const std::vector<BackGroundLayer>& below = *layer->mLayers;
            record.mImage = nullptr;
            record.mGradient = nullptr;
            record.mClip = below.back().clip;
            paintLayer(record);
            record.mColor = WebColor::kTransparent;
            for (size_t i = below.size(); i-- > 0;) {
                record.mImage = below[i].image;
                record.mGradient = below[i].gradient;
                record.mPosition = below[i].position;
                record.mRepeat = below[i].repeat;
                record.mClip = below[i].clip;
                record.mOrigin = below[i].origin;
                record.mAttachment = below[i].attachment;
                paintLayer(record);
            }
            record.mImage = layer->mImage;
            record.mGradient = layer->mGradient;
            record.mPosition = layer->mPosition;
            record.mRepeat = layer->mRepeat;
            record.mClip = layer->mClip;
            record.mOrigin = layer->mOrigin;
            record.mAttachment = layer->mAttachment;
            paintLayer(record);
        }
    }
    drawShadows(true);
    if (!borders)
        return;
    const int iw = truncInt(w), ih = truncInt(h);
    {
        Borders record(*borders);
        record.radius = borders->radius.calcPercents(iw, ih);
        fitRadii(record.radius, w, h);
        open(record);
        const CssBorderImage& bi = borders->image();
        record.sourceRect = position{lengthValue(bi.mPosX), lengthValue(bi.mPosY), lengthValue(bi.mPosWidth),
                                     lengthValue(bi.mPosHeight)};
        if (record.image && record.image->isValid()) {
            size natural;
            record.image->getImageSize(natural);
            record.imageSize = natural;
            if (record.sourceRect.width == 0.0f)
                record.sourceRect.width = natural.width;
            if (record.sourceRect.height == 0.0f)
                record.sourceRect.height = natural.height;
        }
        for (BorderSide* side : {&record.left, &record.top, &record.right, &record.bottom})
            side->color.a = scaledAlpha(side->color.a, opacity);
        record.imageColor = WebColor(255, 255, 255, uint8_t(truncInt(opacity * 255.0f)));
        window->drawBorders(id, M, record, position{0.0f, 0.0f, w, h},
                            ThreadSafeObjectLifeSet::get(mParent) == nullptr);
    }
    if (outline) {
        Borders record(*outline);
        record.radius = borders->radius.calcPercents(iw, ih);
        fitRadii(record.radius, w, h);
        for (BorderSide* side : {&record.left, &record.top, &record.right, &record.bottom})
            side->color.a = scaledAlpha(side->color.a, opacity);
        window->drawBorders(id, M, record, position{0.0f, 0.0f, w, h}, false);
    }
}

} // namespace tovri
