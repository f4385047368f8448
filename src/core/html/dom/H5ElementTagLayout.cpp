// The box's layout: the layout-style pass (computed layout values into the record and the values kept beside it,
// the layout node kept linked into the parent's node, and the node's style written from them), the layout pass and
// the geometry built on it.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "bx/debug.h"
#include "core/helper/Profiler.h"
#include "core/html/css/H5CssText.h"
#include "core/html/css/H5NameConstants.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5FlowState.h"
#include "core/html/dom/H5PassLevel.h"
#include "core/html/dom/H5Scroll.h"
#include "core/html/style/H5CssLayout.h"
#include "core/html/style/H5CssTransform.h"
#include "core/html/style/PropertyParser.h"

namespace tovri {

namespace {

constexpr const char* kAlignList = "auto;flex-start;center;flex-end;stretch;baseline;space-between;space-around";
constexpr const char* kBorderWidthKeywords = "thin;medium;thick";

// Whether a "flex" meta of the page asks for the usual flexible-box defaults.
bool usualFlexDefaults(H5Element& e) {
    ObjectPtr<H5Document> doc = e.getDocument();
    if (!doc)
        return false;
    const char* v = doc->getMeta("flex");
    return std::strcmp(v, "default") == 0;
}

bool hasBoxChild(const H5ElementTag& e) {
    const int n = e.getChildrenCount();
    for (int i = 0; i < n; ++i) {
        ObjectPtr<H5Element> c = e.getChild(i);
        if (c && !(c->getType() & H5Element::kTypeText))
            return true;
    }
    return false;
}

bool declares(const H5Style& block, const NameString& name) {
    const H5PropertyValue* v = block.find(name);
    return v && !v->text.empty();
}

} // namespace

void H5ElementTag::parseLayoutStyles(bool force) {
    TW_PROFILE_SCOPE(__FUNCTION__, "parseLayoutStyles");
    if (!force && !isDirty(element_dirty_layout_styles))
        return;
    sStylePasses.layout.fetch_add(1, std::memory_order_relaxed);
    if (ObjectPtr<H5Document> doc = getDocument(); doc && doc->isStandardsMode())
        doc->markFlowDirty();
    // A box that starts or stops scrolling or being fixed has the next layout walk enter every box.
    const bool eachFrame = layoutsEachFrame();
    InheritedReads reads(this);
    {
        TW_PROFILE_SCOPE(__FUNCTION__, "parse_basestyle");
        {
            TW_PROFILE_SCOPE(__FUNCTION__, "combine_style");
            combineOwnStyles();
            substituteVariables();
        }
        {
            TW_PROFILE_SCOPE(__FUNCTION__, "parseFont");
            parseFont();
        }
        const bool wasNone = getDisplay() == display_none;
        parseFlexStyles();
        // Shown or hidden, the boxes below start or stop their animations: their styles are read again.
        if (wasNone != (getDisplay() == display_none))
            markRenderStylesBelow();
        parseTransformStyles();
        linkLayoutNode();
        setDirty(element_dirty_render_styles);
        setDirty(element_dirty_layout_node);
    }
    {
        TW_PROFILE_SCOPE(__FUNCTION__, "parse_children");
        // The children take this box's values of the pass, made just now.
        const H5ElementTag* saved = sPassParent[0];
        sPassParent[0] = this;
        for (size_t i = 0; i < mChildren.size(); ++i)
            if (H5Element* c = mChildren[i].get())
                hf_passLevel([&] { c->parseLayoutStyles(force); });
        sPassParent[0] = saved;
    }
    const bool transition =
        declares(*mRuleStyle, NSTransitionName) || (mInlineStyle && declares(*mInlineStyle, NSTransitionName));
    setHasTransition(transition);
    mLayoutStylesParsed = true;
    if (eachFrame != layoutsEachFrame())
        sStylePasses.wholeWalks.fetch_add(1, std::memory_order_relaxed);
    H5Element::parseLayoutStyles(force);
}

void H5ElementTag::markRenderStylesBelow() {
    walkBelow([](H5Element& child) {
        if (!(child.getType() & kTypeBox))
            return false;
        child.setDirty(element_dirty_render_styles);
        return true;
    });
}

namespace {

// Interned at start-up with the names the engine reads (see H5Style: a name met once the table is full is dropped).
const NameString kFloatName("float");
const NameString kClearName("clear");

// Index of an overflow keyword in "visible;hidden;scroll;auto;clip", -1 for any other word.
int overflowWord(csstext::View word) {
    return csstext::valueIndex(word, csstext::View("visible;hidden;scroll;auto;clip"), -1, ';');
}

} // namespace

int H5ElementTag::standardsOverflow() {
    // Each axis from its longhand, else from the shorthand's first (x) or second (y) word.
    int axis[2] = {0, 0};
    const H5PropertyValue* shorthand = getStyleValue(NSOverflow, false);
    const csstext::View text = shorthand ? csstext::View(shorthand->text.c_str()) : csstext::View();
    const size_t blank = text.find_first_of(" \t\n\r\f");
    const csstext::View first = text.substr(0, blank);
    csstext::View second = first;
    if (blank != csstext::View::npos) {
        const size_t at = text.find_first_not_of(" \t\n\r\f", blank);
        if (at != csstext::View::npos)
            second = text.substr(at, text.find_first_of(" \t\n\r\f", at) - at);
    }
    static const NameString kX("overflow-x"), kY("overflow-y");
    const NameString* names[2] = {&kX, &kY};
    const csstext::View words[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        const H5PropertyValue* own = getStyleValue(*names[i], false);
        const int w = own ? overflowWord(csstext::View(own->text.c_str())) : -1;
        axis[i] = w >= 0 ? w : std::max(overflowWord(words[i]), 0);
    }
    // One axis that is not visible makes the other's visible auto and its clip hidden.
    if ((axis[0] == 0 || axis[0] == 4) != (axis[1] == 0 || axis[1] == 4)) {
        for (int& a : axis)
            a = a == 0 ? 3 : a == 4 ? 1 : a;
    }
    uint32_t scrolls = 0;
    if (axis[0] == 2 || axis[0] == 3)
        scrolls |= H5Scroll::kAxisHorizontal;
    if (axis[1] == 2 || axis[1] == 3)
        scrolls |= H5Scroll::kAxisVertical;
    if (scrolls) {
        mOverflowAxes = scrolls;
        return overflow_scroll;
    }
    return axis[0] == 0 && axis[1] == 0 ? overflow_visible : overflow_hidden;
}

void H5ElementTag::parseFlexStyles() {
    TW_PROFILE_SCOPE(__FUNCTION__, "parse_flex");
    PropertyParser p(this);
    p.parse(styles().position, NSPosition, false, H5CssPosition::Relative);
    {
        const H5PropertyValue* pos = getStyleValue(NSPosition, false);
        const bool declared = pos && !pos->text.empty() && std::strcmp(pos->text.c_str(), "static") != 0;
        if (declared != bool(mPositionDeclared)) {
            mPositionDeclared = declared;
            // The parent paints its children in a new order.
            if (ObjectPtr<H5Element> parent = getParent())
                parent->setDirty(element_dirty_sort_children);
        }
    }
    {
        // Absolute boxes and floats are laid out alone (see mAbsoluteAlone).
        bool alone = false;
        int floatSide = 0, clearSide = 0;
        if (!(getType() & kTypeDocument))
            if (ObjectPtr<H5Element> parent = getParent(); parent && (parent->getType() & kTypeBox))
                if (ObjectPtr<H5Document> doc = getDocument(); doc && doc->isStandardsMode()) {
                    const int pos = int(styles().position);
                    const FlowDisplay pd = static_cast<H5ElementTag*>(parent.get())->getFlowDisplay();
                    if (pos == 0 && pd != kFlowFlex && pd != kFlowInlineFlex) {
                        const char* f = getStyleProperty(kFloatName, false, "none");
                        floatSide = f ? csstext::valueIndex(f, "none;left;right", 0, ';') : 0;
                        const char* c = getStyleProperty(kClearName, false, "none");
                        clearSide = c ? csstext::valueIndex(c, "none;left;right;both", 0, ';') : 0;
                    }
                    alone = pos == 1 || floatSide != 0;
                    if (alone)
                        doc->addAloneBox(this);
                }
        // A float paints above the blocks of its parent's flow: the parent orders its children again.
        if ((mFlow ? mFlow->floatSide : 0) != floatSide)
            if (ObjectPtr<H5Element> parent = getParent())
                parent->setDirty(element_dirty_sort_children);
        mAbsoluteAlone = alone;
        if (floatSide || clearSide || mFlow) {
            if (!mFlow)
                mFlow = std::make_unique<FlowState>();
            mFlow->floatSide = uint8_t(floatSide);
            mFlow->clearSide = uint8_t(clearSide);
        }
    }

    int ov = 0;
    p.parse<int>(ov, NSOverflow, "visible", "visible;hidden;scroll;auto;no-display;no-content;clip", false, 0);
    ObjectPtr<H5Document> document = getDocument();
    const bool standards = document && document->isStandardsMode();
    mOverflowAxes = H5Scroll::kAxisVertical | H5Scroll::kAxisHorizontal;
    if (!standards)
        if (const H5PropertyValue* v = getStyleValue(NSOverflow, false)) {
            // Two words (x, then y): the engine's own model has one overflow, the first.
            const csstext::View text(v->text.c_str());
            const size_t blank = text.find_first_of(" \t\n\r\f");
            if (blank != csstext::View::npos && blank > 0) {
                const int first = std::max(overflowWord(text.substr(0, blank)), 0);
                ov = first == 4 ? 6 : first;
            }
        }
    if (standards && (ov <= overflow_auto || ov == 6))
        ov = standardsOverflow();
    else if (ov == 6)
        ov = overflow_hidden; // clip: clipped, never scrolled
    else if (ov == overflow_auto)
        ov = overflow_visible; // the engine's own model: auto behaves as visible
    mOverflow = ov;
    {
        const H5PropertyValue* pos = getStyleValue(NSPosition, false);
        const bool sticky = standards && pos && std::strcmp(pos->text.c_str(), "sticky") == 0;
        if (sticky != bool(mSticky)) {
            mSticky = sticky;
            setDirty(element_dirty_layout_node);
            if (!sticky && mRare && (mRare->sticky.x != 0.0f || mRare->sticky.y != 0.0f)) {
                mRare->sticky = point{};
                matrixDirty(true);
            }
        }
    }
    if (ov == 2) {
        // The box owns its scroller while its overflow is scroll.
        if (!scrollPart())
            setScroll(ObjectPtr<H5Scroll>(new H5Scroll(this)));
        int os = 0;
        p.parse<int>(os, "overflow-style;-ms-overflow-style", "auto", "auto;none;scrollbar", false, 0);
        mOverflowStyle = os == 0 ? 2 : os; // auto shows the scrollbar
    } else {
        if (scrollPart())
            setScroll(nullptr);
    }

    const bool usual = usualFlexDefaults(*this);
    if (const H5ElementTag* from = inheritingFrom(NSWhiteSpace, element_dirty_layout_styles)) {
        mWhiteSpace = from->mWhiteSpace;
    } else {
        int ws = 0;
        p.parse<int>(ws, NSWhiteSpace, "normal", "normal;nowrap;pre;pre-line;pre-wrap", true, 0);
        mWhiteSpace = ws;
    }
    static const NameString kTextTransform("text-transform");
    if (const H5ElementTag* from = inheritingFrom(kTextTransform, element_dirty_layout_styles)) {
        mTextTransform = from->mTextTransform;
    } else {
        // Read as text nodes read it before they took their box's value.
        const H5PropertyValue* v = getStyleValue(kTextTransform, true);
        const int tt = v ? csstext::valueIndex(v->text.c_str(), "none;capitalize;uppercase;lowercase", 0, ';') : 0;
        mTextTransform = uint32_t(tt) & 3u;
    }
    bool flexBox = true;
    if (standards) {
        // CSS's display keywords; the ones without a layout of their own yet lay out as blocks.
        int d = 0;
        p.parse<int>(d, NSDisplay, "inline",
                     "inline;block;list-item;inline-block;flex;inline-flex;flow-root;none;contents;table;grid;"
                     "table-row-group;table-header-group;table-footer-group;table-row;table-cell;table-caption;"
                     "inline-table;inline-grid",
                     false, 0);
        if (d >= 17)
            d = kFlowInlineBlock;
        else if (d >= 9)
            d = kFlowBlock;
        // The head and the elements of its kind take no box, whatever the sheets say.
        static const char* const kNoBox[] = {"head", "script", "style", "title", "meta", "link", "base", "template"};
        for (const char* tag : kNoBox)
            if (std::strcmp(getTagName().c_str(), tag) == 0)
                d = kFlowNone;
        if (mFlowDisplay != uint8_t(d))
            document->markFlowDirty();
        mFlowDisplay = uint8_t(d);
        setDisplay(style_display(d == kFlowNone ? 1 : 0));
        flexBox = d == kFlowFlex || d == kFlowInlineFlex;
    } else {
        p.parseDisplay();
    }
    p.parseVisibility();

    // The engine's own default direction follows the children: a column of boxes, a row of text. In standards
    // mode a flex box starts as CSS's initial values and a block is a column of what it holds.
    const bool row = standards ? true : usual || !hasBoxChild(*this);
    int dir = 0;
    if (standards && !flexBox)
        dir = 0;
    else
        p.parse<int>(dir, NSFlexDirection, row ? "row" : "column", "column;column-reverse;row;row-reverse", false,
                     row ? 2 : 0);
    mFlexDirection = dir;
    int v = 0;
    p.parse<int>(v, NSJustifyContent, "flex-start",
                 "flex-start;center;flex-end;space-between;space-around;space-evenly", false, 0);
    mJustifyContent = standards && !flexBox ? 0 : v;
    p.parse<int>(v, NSAlignItems, standards ? "stretch" : "flex-start", kAlignList, false, standards ? 4 : 1);
    mAlignItems = standards && !flexBox ? 4 : v;
    p.parse<int>(v, NSAlignContent, standards ? "stretch" : "flex-start", kAlignList, false, standards ? 4 : 1);
    mAlignContent = v;
    p.parse<int>(v, NSFlexWrap, "nowrap", "nowrap;wrap;wrap-reverse", false, 0);
    mFlexWrap = standards && !flexBox ? 0 : v;

    short z = 0;
    p.parse(z, NSZIndex, false, short(0));
    if (z != styles().zIndex) {
        styles().zIndex = z;
        // Only a non-zero order asks the parent to sort its children again.
        if (z != 0)
            if (ObjectPtr<H5Element> parent = getParent())
                parent->setDirty(element_dirty_sort_children);
    }

    p.parse<int>(v, NSAlignSelf, "auto", kAlignList, false, 0);
    mAlignSelf = v;
    p.parse(record().itemGrow, NSFlexGrow, false, 0.0f);
    // In standards mode the items of a flex box shrink, as CSS starts them; blocks in block flow do not.
    bool shrinks = usual;
    if (standards) {
        H5Element* parent = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(getParentID()));
        const H5ElementTag* box =
            parent && (parent->getType() & kTypeBox) ? static_cast<const H5ElementTag*>(parent) : nullptr;
        shrinks = box && (box->mFlowDisplay == kFlowFlex || box->mFlowDisplay == kFlowInlineFlex);
    }
    p.parse(record().itemShrink, NSFlexShrink, false, shrinks ? 1.0f : 0.0f);
    p.parse(record().aspectRatio, NSAspectRatio, false, 0.0f);
    p.parse(record().flex, NSFlex, false, 0.0f);
    p.parse(record().itemBasis, NSFlexBasis, false, H5CssLength::kAuto, stringT());
    if (standards)
        applyFlexShorthand();

    p.parseSize();
    p.parseSizeMinMax();
    p.parseOffset();

    const stringT none;
    p.parse(styles().margins.left, NSMarginLeft, false, H5CssLength::kZero, none);
    p.parse(styles().margins.right, NSMarginRight, false, H5CssLength::kZero, none);
    p.parse(styles().margins.top, NSMarginTop, false, H5CssLength::kZero, none);
    p.parse(styles().margins.bottom, NSMarginBottom, false, H5CssLength::kZero, none);
    p.parse(styles().paddings.left, NSPaddingLeft, false, H5CssLength::kZero, none);
    p.parse(styles().paddings.right, NSPaddingRight, false, H5CssLength::kZero, none);
    p.parse(styles().paddings.top, NSPaddingTop, false, H5CssLength::kZero, none);
    p.parse(styles().paddings.bottom, NSPaddingBottom, false, H5CssLength::kZero, none);
    if (standards) {
        // Logical paddings (the built-in sheet gives lists theirs so): the start side is the left one, the right
        // one in a right-to-left box. A physical side declared as well wins.
        H5CssLength start, end;
        const bool hasStart = p.parse(start, "padding-inline-start", false, H5CssLength::kZero, none);
        const bool hasEnd = p.parse(end, "padding-inline-end", false, H5CssLength::kZero, none);
        if (hasStart || hasEnd) {
            const char* d = getStyleProperty(NSDirection, true, "ltr");
            const bool rtl = d && std::strcmp(d, "rtl") == 0;
            if (hasStart && !getStyleProperty(rtl ? NSPaddingRight : NSPaddingLeft, false, nullptr))
                (rtl ? styles().paddings.right : styles().paddings.left) = start;
            if (hasEnd && !getStyleProperty(rtl ? NSPaddingLeft : NSPaddingRight, false, nullptr))
                (rtl ? styles().paddings.left : styles().paddings.right) = end;
        }
    }

    static const stringT widths(kBorderWidthKeywords);
    if (mRuleStyle->hasBorder()) {
        H5CssBorders& b = styles().ensureBorders();
        H5CssLength l, r, t, bt;
        p.parse(l, NSBorderLeftWidth, false, H5CssLength::kMedium, widths);
        p.parse(r, NSBorderRightWidth, false, H5CssLength::kMedium, widths);
        p.parse(t, NSBorderTopWidth, false, H5CssLength::kMedium, widths);
        p.parse(bt, NSBorderBottomWidth, false, H5CssLength::kMedium, widths);
        b.sides[H5CssBorders::kLeft].width = l;
        b.sides[H5CssBorders::kRight].width = r;
        b.sides[H5CssBorders::kTop].width = t;
        b.sides[H5CssBorders::kBottom].width = bt;
    }
    if (mRuleStyle->hasOutline()) {
        H5CssBorders& o = styles().ensureOutline();
        H5CssLength w;
        p.parse(w, NSOutlineWidth, false, H5CssLength::kMedium, widths);
        for (auto& side : o.sides)
            side.width = w;
    }
}

void H5ElementTag::parseTransformStyles() {
    H5CssTransformOrigin::create(styles().transformOrigin, stringT(getStyleProperty("transform-origin", false, "")),
                                 this);
    const char* text = getStyleProperty("transform", false, nullptr);
    H5CssTransform t;
    // A removed transform goes back to the identity instead of keeping the last one.
    if (text)
        H5CssTransform::create(this, t, stringT(text));
    if (t != styles().transform) {
        styles().transform = t;
        matrixDirty(false);
    }
}

void H5ElementTag::linkLayoutNode() {
    if (!getLayout())
        return;
    if (isPositionFixed() || mFlowPlaced || mAbsoluteAlone) {
        getLayout()->detach();
        return;
    }
    if (getLayout()->hasParent())
        return;
    ObjectPtr<H5Element> parent = getParent();
    if (!parent || (parent->getType() & kTypeTextField) || !parent->getLayout())
        return;
    // An inline root's node measures its lines: the flow places this box.
    if ((parent->getType() & kTypeBox) && static_cast<H5ElementTag*>(parent.get())->measuresLines())
        return;
    // At its own place among the siblings whose nodes are linked, not first.
    H5CssLayout* pl = parent->getLayout();
    unsigned long index = 0;
    const int n = parent->getChildrenCount();
    for (int i = 0; i < n; ++i) {
        ObjectPtr<H5Element> c = parent->getChild(i);
        if (c.get() == this)
            break;
        if (c && c->getLayout() && pl->findChild(c->getLayout()) >= 0)
            ++index;
    }
    pl->insertChild(index, getLayout());
}

void H5ElementTag::readGaps(H5CssLength& row, H5CssLength& column) {
    static const NameString kRowGap("row-gap"), kColumnGap("column-gap");
    static const stringT kGapKeywords("normal");
    PropertyParser p(this);
    p.parse(row, kRowGap, false, H5CssLength(), kGapKeywords);
    p.parse(column, kColumnGap, false, H5CssLength(), kGapKeywords);
}

bool H5ElementTag::takesGaps() const {
    const H5Document* doc = static_cast<H5Document*>(ThreadSafeObjectLifeSet::get(mDocument));
    // Blocks in flow lay out no gaps (their computed values stay as declared).
    return !(doc && doc->isStandardsMode()) || mFlowDisplay == kFlowFlex || mFlowDisplay == kFlowInlineFlex;
}

void H5ElementTag::setupYogaStyle() {
    if (getLayout()) {
        getLayout()->setupStyle(*this);
        // A fixed box is laid out alone: its percentages are of the document, not of the size it is given.
        if (isPositionFixed()) {
            H5Document* doc = static_cast<H5Document*>(ThreadSafeObjectLifeSet::get(mDocument));
            const double w = doc ? doc->getWidth() : 0, h = doc ? doc->getHeight() : 0;
            if (styles().width.isRelative())
                YGNodeStyleSetWidth(getLayout()->getNode(), styles().width.resolve(float(w)));
            if (styles().height.isRelative())
                YGNodeStyleSetHeight(getLayout()->getNode(), styles().height.resolve(float(h)));
            const H5CssLength* offsets[4] = {&styles().offsets.left, &styles().offsets.right, &styles().offsets.top,
                                             &styles().offsets.bottom};
            const YGEdge edges[4] = {YGEdgeLeft, YGEdgeRight, YGEdgeTop, YGEdgeBottom};
            // The kit places a root by its left and top only: a box held by its right or bottom edge is placed
            // after its size is known (see layoutFixedOnUpdate).
            YGNodeStyleSetPosition(getLayout()->getNode(), YGEdgeRight, YGUndefined);
            YGNodeStyleSetPosition(getLayout()->getNode(), YGEdgeBottom, YGUndefined);
            for (int i = 0; i < 4; ++i)
                if (offsets[i]->isRelative() && (i == 0 || i == 2))
                    YGNodeStyleSetPosition(getLayout()->getNode(), edges[i], offsets[i]->resolve(float(i < 2 ? w : h)));
            // Both offsets of an axis auto: the static position the last walk found.
            auto none = [](const H5CssLength* l) { return !l->isSet() || l->isKeyword(); };
            if (mFlow && !std::isnan(mFlow->fixedStatic.x) && none(offsets[0]) && none(offsets[1]))
                YGNodeStyleSetPosition(getLayout()->getNode(), YGEdgeLeft, mFlow->fixedStatic.x);
            if (mFlow && !std::isnan(mFlow->fixedStatic.y) && none(offsets[2]) && none(offsets[3]))
                YGNodeStyleSetPosition(getLayout()->getNode(), YGEdgeTop, mFlow->fixedStatic.y);
        }
    }
    clearDirty(element_dirty_layout_node);
}

void H5CssLayout::setupStyle(H5ElementTag& e) {
    const H5CSSStyles& s = e.getComputedStyles();
    H5LayoutStyleValues v;
    v.width = s.width;
    v.height = s.height;
    v.overflow = e.mOverflow;
    v.alignContent = e.mAlignContent;
    v.alignItems = e.mAlignItems;
    v.alignSelf = e.mAlignSelf;
    v.flexWrap = e.mFlexWrap;
    v.display = e.mDisplay;
    v.justifyContent = e.mJustifyContent;
    v.grow = e.getItemGrow();
    v.shrink = e.getItemShrink();
    v.basis = e.getItemBasis();
    v.position = s.position;
    v.aspectRatio = e.getAspectRatio();
    v.flexDirection = e.mFlexDirection;
    v.margins[0] = s.margins.left, v.margins[1] = s.margins.right;
    v.margins[2] = s.margins.top, v.margins[3] = s.margins.bottom;
    if (s.borders) {
        v.borders[0] = &s.borders->sides[H5CssBorders::kLeft].width;
        v.borders[1] = &s.borders->sides[H5CssBorders::kRight].width;
        v.borders[2] = &s.borders->sides[H5CssBorders::kTop].width;
        v.borders[3] = &s.borders->sides[H5CssBorders::kBottom].width;
    }
    v.paddings[0] = s.paddings.left, v.paddings[1] = s.paddings.right;
    v.paddings[2] = s.paddings.top, v.paddings[3] = s.paddings.bottom;
    v.offsets[0] = s.offsets.left, v.offsets[1] = s.offsets.right;
    v.offsets[2] = s.offsets.top, v.offsets[3] = s.offsets.bottom;
    v.minWidth = s.minWidth, v.minHeight = s.minHeight;
    v.maxWidth = s.maxWidth, v.maxHeight = s.maxHeight;
    if (e.takesGaps())
        e.readGaps(v.rowGap, v.columnGap);
    e.applyStandardsBox(v);
    setupStyle(v);
    e.applyCollapsedMargins();
}

// ---- the layout pass and geometry ----

namespace {

// Whether the layout pass the walk follows moved or resized this box or one below it.
bool changedInPass(H5Element* e) {
    const uint32_t pass = H5Element::tLayoutPass;
    if (pass == 0)
        return false;
    H5CssLayout* node = e->getLayout();
    return node && YGNodeLayoutChangedBelowInPass(node->getNode(), pass);
}

} // namespace

void H5ElementTag::layout(float dt) {
    if (mAbsoluteAlone)
        layoutAbsolute(dt);
    else if (!isPositionFixed())
        H5Element::layout(dt);
    else if (tFlowContexts.active)
        placeFixedStatic(); // a standards-mode walk
    if (mSticky) {
        // The scroll box it sticks in shifts and paints it.
        if (H5ElementTag* box = scrollBoxAbove(); box && rare().stickyOwner.get() != box) {
            rare().stickyOwner = box;
            std::vector<WeakPtr<H5Element>>& list = box->rare().stickies;
            if (std::find_if(list.begin(), list.end(), [&](const WeakPtr<H5Element>& w) {
                    return w.getObjectID() == getObjectID();
                }) == list.end())
                list.push_back(WeakPtr<H5Element>(this));
        }
    }
    // A block that clears floats: below the earlier floats of its formatting context on the side(s) it clears
    // (all placed before it in this walk); outside a walk, its parent's and those in the blocks before it that
    // start no formatting context of their own.
    if (mFlow && mFlow->clearSide && !mAbsoluteAlone && getLayout())
        if (H5ElementTag* parent = static_cast<H5ElementTag*>(ThreadSafeObjectLifeSet::get(getParentID()));
            parent && (parent->getType() & kTypeBox)) {
            float bottom = -INFINITY;
            if (tFlowContexts.active && !tFlowContexts.open.empty()) {
                const FlowContexts::Context& c = tFlowContexts.open.back();
                float at = 0.0f;
                for (H5Element* e = parent; e && e != c.root;
                     e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(e->getParentID())))
                    at += e->getLayoutRectangle().y;
                for (size_t i = c.begin; i < tFlowContexts.floats.size(); ++i) {
                    const FlowFloat& f = tFlowContexts.floats[i];
                    if ((f.side & mFlow->clearSide) && f.rect.height > 0.0f)
                        bottom = std::max(bottom, f.rect.y + f.rect.height - at);
                }
            } else {
                struct Level {
                    H5ElementTag* box;
                    float y;
                };
                std::vector<Level> pending;
                for (const ObjectPtr<H5Element>& c : parent->mChildren) {
                    if (c.get() == this)
                        break;
                    if (c->getType() & kTypeBox)
                        pending.push_back(Level{static_cast<H5ElementTag*>(c.get()), 0.0f});
                    for (size_t visits = 0; !pending.empty() && visits < 4096; ++visits) {
                        const Level at = pending.back();
                        pending.pop_back();
                        H5ElementTag* f = at.box;
                        if (f->getDisplay() == display_none)
                            continue;
                        if (f->mAbsoluteAlone) {
                            if (f->mFlow && (f->mFlow->floatSide & mFlow->clearSide))
                                bottom = std::max(bottom, at.y + f->mFlow->floatRect.y + f->mFlow->floatRect.height);
                            continue;
                        }
                        const FlowDisplay d = f->getFlowDisplay();
                        if ((d != kFlowBlock && d != kFlowListItem) || f->getOverflow() != overflow_visible ||
                            f->isPositionFixed() || !f->mFlow || !f->mFlow->hasFloats)
                            continue;
                        const float y = at.y + f->getLayoutRectangle().y;
                        for (const ObjectPtr<H5Element>& g : f->mChildren)
                            if (g && (g->getType() & kTypeBox))
                                pending.push_back(Level{static_cast<H5ElementTag*>(g.get()), y});
                    }
                    pending.clear();
                }
            }
            const float top = YGNodeLayoutGetTop(getLayout()->getNode()) - mFlow->clearance;
            const float clearance = std::isfinite(bottom) ? std::max(0.0f, bottom - top) : 0.0f;
            if (clearance != mFlow->clearance) {
                const bool had = mFlow->clearance > 0.0f;
                mFlow->clearance = clearance;
                applyCollapsedMargins();
                // With clearance or without, its top margin stays out of its parents' or goes into them.
                if (had != (clearance > 0.0f))
                    for (H5ElementTag* p = parent; p && (p->getType() & kTypeBox);
                         p = static_cast<H5ElementTag*>(ThreadSafeObjectLifeSet::get(p->getParentID())))
                        p->applyCollapsedMargins();
                tFlowFloatsMoved = true;
            }
        }
    if (tFlowContexts.active && !mAbsoluteAlone) {
        resolvePercentEdges();
        resolveContentBoxPercents();
        resolveIntrinsicWidths();
    }
    // The floats below a box that starts a formatting context stay in it; the box stands beside its parent's.
    const bool context = tFlowContexts.active && startsFlowContext();
    if (context && !mAbsoluteAlone)
        avoidFloats();
    FlowContextScope scope(context ? this : nullptr);
    // A box that starts a formatting context is as high as its floats reach, and a list item without a line as its
    // marker's line (after its children are placed).
    auto holdFloats = [this, context] {
        if (!getLayout())
            return;
        float need = NAN;
        if (context || (mFlow && mFlow->hasFloats)) {
            // The context's floats, else (outside a walk) the box's own.
            float bottom = 0.0f;
            bool any = false;
            if (context) {
                for (size_t i = tFlowContexts.open.back().begin; i < tFlowContexts.floats.size(); ++i) {
                    const position& q = tFlowContexts.floats[i].rect;
                    bottom = std::max(bottom, q.y + q.height);
                    any = true;
                }
            } else {
                for (const ObjectPtr<H5Element>& c : mChildren)
                    if (c && (c->getType() & kTypeBox)) {
                        H5ElementTag* f = static_cast<H5ElementTag*>(c.get());
                        if (f->mAbsoluteAlone && f->mFlow && f->mFlow->floatSide && f->getDisplay() != display_none) {
                            bottom = std::max(bottom, f->mFlow->floatRect.y + f->mFlow->floatRect.height);
                            any = true;
                        }
                    }
            }
            H5Element* up = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(getParentID()));
            const FlowDisplay d = getFlowDisplay();
            const bool flexItem = up && (up->getType() & kTypeBox) &&
                                  (static_cast<H5ElementTag*>(up)->getFlowDisplay() == kFlowFlex ||
                                   static_cast<H5ElementTag*>(up)->getFlowDisplay() == kFlowInlineFlex);
            const bool root = !up || !(up->getType() & kTypeBox);
            if (any && bottom > 0.0f &&
                (getOverflow() != overflow_visible || d == kFlowInlineBlock || d == kFlowRoot || mAbsoluteAlone ||
                 isPositionFixed() || flexItem || root))
                need = bottom + getBorders().bottom + getPaddings().bottom;
        }
        const float marker = markerLineHeight();
        if (!std::isnan(marker))
            need = std::isnan(need) ? marker : std::max(need, marker);
        if (std::isnan(need) && !(mFlow && mFlow->holdsHeight))
            return;
        if ((styles().height.isSet() && !styles().height.isKeyword()) ||
            (styles().minHeight.isSet() && !styles().minHeight.isKeyword()))
            return;
        if (!mFlow)
            mFlow = std::make_unique<FlowState>();
        mFlow->holdsHeight = !std::isnan(need);
        YGNodeRef node = getLayout()->getNode();
        const YGValue now = YGNodeStyleGetMinHeight(node);
        const bool same = std::isnan(need) ? now.unit == YGUnitUndefined || std::isnan(now.value)
                                           : now.unit == YGUnitPoint && now.value == need;
        if (!same) {
            YGNodeStyleSetMinHeight(node, need);
            tFlowFloatsMoved = true;
        }
    };
    if (mFlowInlineRoot || hasFlowRuns()) {
        // The inline content takes its places from the lines; every child is walked.
        if (mFlowInlineRoot) {
            if (!mFlow)
                mFlow = std::make_unique<FlowState>();
            const edges b = getBorders(), p = getPaddings();
            const float w = std::max(0.0f, width() - b.left - b.right - p.left - p.right);
            if (updateFlowExclusions(*mFlow, b.left + p.left, b.top + p.top, w)) {
                getLayout()->markDirty();
                tFlowFloatsMoved = true;
            }
            // Lines placed as they were: nothing below moved (see FlowState::plain).
            if (!placeFlow(*mFlow, 0, getChildrenCount(), b.left + p.left, b.top + p.top, w) && !hasFlowRuns()) {
                holdFloats();
                return;
            }
        }
        placeFlowRuns();
        const bool stepWalk = tLayoutStepWalk;
        tLayoutStepWalk = false;
        tLayoutVisits += mChildren.size();
        for (size_t i = 0; i < mChildren.size(); ++i)
            if (H5Element* child = mChildren[i].get())
                hf_passLevel([&] { child->layout(dt); });
        record().childrenBounds[0] = NAN;
        tLayoutStepWalk = stepWalk;
        holdFloats();
        return;
    }
    if (tEachFrameLayout && layoutsEachFrame())
        tEachFrameLayout->push_back(WeakPtr<H5Element>(this));
    // In a frame that laid nothing out only the marked paths are walked, and after one layout pass also the boxes
    // it changed; a fixed box was laid out on its own this frame, so its whole subtree is.
    const bool stepWalk = tLayoutStepWalk;
    const bool pruned = stepWalk && !isPositionFixed() && !mAbsoluteAlone;
    tLayoutStepWalk = pruned;
    if (pruned && !scrollPart() && getLayout() && !hasFlag(kFlagLayoutStepPath)) {
        // Nothing below works each frame: the walk enters only the children the pass changed, found by the kit.
        size_t first = 0, last = 0;
        YGNodeRef node = getLayout()->getNode();
        if (YGNodeLayoutChangedChildrenInPass(node, tLayoutPass, &first, &last)) {
            record().childrenBounds[0] = NAN;
            tLayoutVisits += last - first + 1;
            for (size_t i = first; i <= last; ++i) {
                YGNodeRef c = YGNodeGetChild(node, i);
                H5Element* child = static_cast<H5Element*>(YGNodeGetContext(c));
                if (child && YGNodeLayoutChangedBelowInPass(c, tLayoutPass))
                    hf_passLevel([&] { child->layout(dt); });
            }
        }
        tLayoutStepWalk = stepWalk;
        return;
    }
    const bool scrolling = scrollPart() && isScroll();
    if (scrolling) {
        updateScrollInfo();
        scrollPart()->layout(dt);
    }
    const bool shift = isScroll() && shouldScrollOnDrag();
    tLayoutVisits += mChildren.size();
    for (size_t i = 0; i < mChildren.size(); ++i) {
        H5Element* child = mChildren[i].get();
        if (!pruned || child->hasFlag(kFlagLayoutStepPath) || changedInPass(child))
            hf_passLevel([&] { child->layout(dt); });
        else if (scrollPart() && !child->isPositionFixed())
            child->H5Element::layout(dt); // unmoved, but placed again before the scroll offset below
        if (shift) {
            position p;
            calcChildOffset(mChildren[i], p);
            child->setLayoutRectangle(p);
        }
    }
    // A scroller reads its children's extent now; other boxes when it is asked for.
    record().childrenBounds[0] = NAN;
    if (scrollPart())
        childrenBounds();
    if (scrolling) {
        updateScrollInfo();
        scrollPart()->placeBars();
    }
    if (mRare && !mRare->stickies.empty())
        placeSticky();
    tLayoutStepWalk = stepWalk;
    holdFloats();
}

bool H5ElementTag::sizesContentBox() {
    const char* sizing = getStyleProperty("box-sizing", false, "content-box");
    return !sizing || std::strcmp(sizing, "border-box") != 0;
}

bool H5ElementTag::hasPercentEdges() const {
    const H5CSSStyles& s = styles();
    return s.margins.left.isRelative() || s.margins.right.isRelative() || s.margins.top.isRelative() ||
           s.margins.bottom.isRelative() || s.paddings.left.isRelative() || s.paddings.right.isRelative() ||
           s.paddings.top.isRelative() || s.paddings.bottom.isRelative();
}

float H5ElementTag::percentBase() const {
    // The block the box stands in (past the inline boxes around it).
    H5Element* up = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(getParentID()));
    for (int depth = 0; up && (up->getType() & kTypeBox) && depth < 256; ++depth) {
        H5ElementTag* box = static_cast<H5ElementTag*>(up);
        if (box->mFlowRole != kRolePlaced)
            break;
        up = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(box->getParentID()));
    }
    if (!up)
        return 0.0f;
    if (!(up->getType() & kTypeBox))
        return std::max(0.0f, up->width());
    H5CssLayout* layout = up->getLayout();
    if (!layout)
        return 0.0f;
    YGNodeRef n = layout->getNode();
    const float w = YGNodeLayoutGetWidth(n) - YGNodeLayoutGetPadding(n, YGEdgeLeft) -
                    YGNodeLayoutGetPadding(n, YGEdgeRight) - YGNodeLayoutGetBorder(n, YGEdgeLeft) -
                    YGNodeLayoutGetBorder(n, YGEdgeRight);
    return std::isfinite(w) ? std::max(0.0f, w) : 0.0f;
}

void H5ElementTag::resolvePercentEdges() {
    if (isPositionFixed() || !hasPercentEdges())
        return;
    const float base = percentBase();
    if (mRare && mRare->percentBase == base)
        return;
    if (mFlowRole == kRolePlaced) {
        // An inline box: its edges are in its block's items.
        rare().percentBase = base;
        if (H5ElementTag* root = flowRootOf(this)) {
            root->invalidateFlow();
            tFlowFloatsMoved = true;
        }
        return;
    }
    if (!getLayout())
        return;
    // Set up again (the content-box sizes take the padding, the collapsed margins their share), with the margins
    // it collapses with: those of the blocks after it and of its parents.
    getLayout()->setupStyle(*this);
    for (H5Element* e = this; e && (e->getType() & kTypeBox);
         e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(e->getParentID()))) {
        H5ElementTag* box = static_cast<H5ElementTag*>(e);
        box->applyCollapsedMargins();
        H5Element* parent = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(box->getParentID()));
        if (!parent || !(parent->getType() & kTypeBox))
            break;
        H5ElementTag* p = static_cast<H5ElementTag*>(parent);
        bool after = false;
        for (const ObjectPtr<H5Element>& c : p->mChildren) {
            if (c.get() == box) {
                after = true;
                continue;
            }
            if (after && c && (c->getType() & kTypeBox)) {
                static_cast<H5ElementTag*>(c.get())->applyCollapsedMargins();
                break;
            }
        }
    }
    tFlowFloatsMoved = true;
}

void H5ElementTag::resolveContentBoxPercents() {
    const H5CSSStyles& s = styles();
    if (!getLayout() || isPositionFixed() || mFlowRole != kRoleBox ||
        !(s.width.isPercent() || s.minWidth.isPercent() || s.maxWidth.isPercent() || s.height.isPercent() ||
          s.minHeight.isPercent() || s.maxHeight.isPercent()))
        return;
    const edges p = getPaddings(), b = getBorders();
    const float across = p.left + p.right + b.left + b.right;
    const float down = p.top + p.bottom + b.top + b.bottom;
    if ((across == 0.0f && down == 0.0f) || !sizesContentBox())
        return;
    H5Element* up = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(getParentID()));
    if (!up || !(up->getType() & kTypeBox))
        return;
    H5ElementTag* parent = static_cast<H5ElementTag*>(up);
    // A percentage of the parent's content box sizes the content box: the border box takes the edges too.
    const edges pp = parent->getPaddings(), pb = parent->getBorders();
    const float base = std::max(0.0f, up->width() - pp.left - pp.right - pb.left - pb.right);
    // Heights: of a definite height (else they are auto, see applyStandardsBox).
    const bool definite = definiteHeightBelow();
    const float baseDown = std::max(0.0f, up->height() - pp.top - pp.bottom - pb.top - pb.bottom);
    YGNodeRef node = getLayout()->getNode();
    auto apply = [&](const H5CssLength& l, YGValue now, void (*set)(YGNodeRef, float), float of, float edge) {
        // A formula took the edges when the node's style was written.
        if (!l.isPercent() || edge == 0.0f)
            return;
        const float want = l.value() * of / 100.0f + edge;
        if (now.unit == YGUnitPoint && now.value == want)
            return;
        set(node, want);
        tFlowFloatsMoved = true;
    };
    apply(s.width, YGNodeStyleGetWidth(node), YGNodeStyleSetWidth, base, across);
    apply(s.minWidth, YGNodeStyleGetMinWidth(node), YGNodeStyleSetMinWidth, base, across);
    apply(s.maxWidth, YGNodeStyleGetMaxWidth(node), YGNodeStyleSetMaxWidth, base, across);
    if (definite) {
        apply(s.height, YGNodeStyleGetHeight(node), YGNodeStyleSetHeight, baseDown, down);
        apply(s.minHeight, YGNodeStyleGetMinHeight(node), YGNodeStyleSetMinHeight, baseDown, down);
        apply(s.maxHeight, YGNodeStyleGetMaxHeight(node), YGNodeStyleSetMaxHeight, baseDown, down);
    }
}

// ---- sticky boxes ----

H5ElementTag* H5ElementTag::scrollBoxAbove() const {
    for (H5Element* e = getParent().get(); e && (e->getType() & kTypeBox); e = e->getParent().get()) {
        H5ElementTag* box = static_cast<H5ElementTag*>(e);
        if (box->scrollPart() && box->isScroll())
            return box;
    }
    return nullptr;
}

namespace {

// Rows and row groups lay out as blocks here; a sticky cell or row sticks within its table, as in browsers.
bool isTablePart(H5ElementTag& box) {
    const H5PropertyValue* d = box.getStyleValue(NSDisplay, false);
    if (!d)
        return false;
    const char* t = d->text.c_str();
    return std::strcmp(t, "table-row") == 0 || std::strcmp(t, "table-row-group") == 0 ||
           std::strcmp(t, "table-header-group") == 0 || std::strcmp(t, "table-footer-group") == 0;
}

float stickyInset(const H5CssLength& l, float base) {
    if (!l.isSet() || l.isKeyword())
        return NAN;
    return l.resolve(base);
}

} // namespace

void H5ElementTag::placeSticky() {
    std::vector<WeakPtr<H5Element>>& list = mRare->stickies;
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        H5Element* e = list[i].get();
        if (!e || !(e->getType() & kTypeBox))
            continue;
        H5ElementTag& box = static_cast<H5ElementTag&>(*e);
        // Gone elsewhere, or no longer sticky: it is painted where it lies.
        if (!box.mSticky || !box.mRare || box.mRare->stickyOwner.get() != this || box.scrollBoxAbove() != this)
            continue;
        list[kept++] = list[i];
        shiftSticky(box);
    }
    list.resize(kept);
}

void H5ElementTag::shiftSticky(H5ElementTag& e) {
    const H5Scroll* scroll = scrollPart().get();
    const float sx = scroll ? scroll->scrollX() : 0.0f, sy = scroll ? scroll->scrollY() : 0.0f;
    // The children stand at their places less the offsets (see layout).
    const bool shifted = isScroll() && shouldScrollOnDrag();
    // Where a box below lies in this box's content, unscrolled.
    auto placeOf = [&](H5Element* b, float& x, float& y) {
        x = 0.0f;
        y = 0.0f;
        for (H5Element* at = b; at && at != this; at = at->getParent().get()) {
            const position& r = at->getLayoutRectangle();
            x += r.x;
            y += r.y;
            if (shifted && at->getParent().get() == this) {
                x += sx;
                y += sy;
            }
        }
    };
    float ex = 0.0f, ey = 0.0f;
    placeOf(&e, ex, ey);
    const float ew = e.width(), eh = e.height();
    const edges margin = e.getMargins();
    // The containing block's content box holds the margin box; in this box directly, nothing holds it.
    float cLeft = -FLT_MAX, cTop = -FLT_MAX, cRight = FLT_MAX, cBottom = FLT_MAX;
    H5Element* up = e.getParent().get();
    while (up && up != this && (up->getType() & kTypeBox) && isTablePart(static_cast<H5ElementTag&>(*up)))
        up = up->getParent().get();
    if (up && up != this) {
        float cx = 0.0f, cy = 0.0f;
        placeOf(up, cx, cy);
        const edges b = up->getBorders(), p = up->getPaddings();
        cLeft = cx + b.left + p.left;
        cTop = cy + b.top + p.top;
        cRight = cx + up->width() - b.right - p.right;
        cBottom = cy + up->height() - b.bottom - p.bottom;
    }
    // The scrollport: the padding box at the offsets.
    const edges sb = getBorders();
    const float portW = width() - sb.left - sb.right, portH = height() - sb.top - sb.bottom;
    const float vLeft = sx + sb.left, vTop = sy + sb.top, vRight = vLeft + portW, vBottom = vTop + portH;
    const H5CssOffsets& o = e.styles().offsets;
    const float top = stickyInset(o.top, portH), bottom = stickyInset(o.bottom, portH);
    const float left = stickyInset(o.left, portW), right = stickyInset(o.right, portW);
    // Bottom and right first: top and left win where both hold.
    float dx = 0.0f, dy = 0.0f;
    if (!std::isnan(bottom) && ey + eh > vBottom - bottom)
        dy = std::min(0.0f, std::max(vBottom - bottom - (ey + eh), cTop + margin.top - ey));
    if (!std::isnan(top) && ey < vTop + top)
        dy = std::max(0.0f, std::min(vTop + top - ey, cBottom - margin.bottom - (ey + eh)));
    if (!std::isnan(right) && ex + ew > vRight - right)
        dx = std::min(0.0f, std::max(vRight - right - (ex + ew), cLeft + margin.left - ex));
    if (!std::isnan(left) && ex < vLeft + left)
        dx = std::max(0.0f, std::min(vLeft + left - ex, cRight - margin.right - (ex + ew)));
    RareData& r = e.rare();
    if (r.sticky.x == dx && r.sticky.y == dy)
        return;
    r.sticky = point{dx, dy};
    e.matrixDirty(true);
}

const float* H5ElementTag::childrenBounds() {
    float* bounds = record().childrenBounds;
    if (bounds[0] == bounds[0])
        return bounds;
    bounds[0] = FLT_MAX;
    bounds[1] = FLT_MAX;
    bounds[2] = -FLT_MAX;
    bounds[3] = -FLT_MAX;
    for (const ObjectPtr<H5Element>& child : mChildren) {
        H5CssLayout* node = child->getLayout();
        if (!node)
            continue;
        // An absolute box laid out alone is placed by the walk, not by this box's node.
        position b = child->getType() & kTypeBox && static_cast<H5ElementTag*>(child.get())->isAbsoluteAlone()
                         ? child->getLayoutRectangle()
                         : node->getBoundingBox();
        // A size the kit leaves undefined adds nothing.
        if (!(b.width == b.width))
            b.width = 0.0f;
        if (!(b.height == b.height))
            b.height = 0.0f;
        bounds[0] = std::min(bounds[0], b.x);
        bounds[1] = std::min(bounds[1], b.y);
        bounds[2] = std::max(bounds[2], b.x + b.width);
        bounds[3] = std::max(bounds[3], b.y + b.height);
    }
    return bounds;
}

void H5ElementTag::calcLayout(float width, float height) {
    if (!getLayout()) {
        bx::debugBreak();
        return;
    }
    getLayout()->calculateLayout(width, height);
}

void H5ElementTag::calcChildOffset(const ObjectPtr<H5Element>& child, position& out) {
    out = child->getLayoutRectangle();
    if (!scrollPart())
        return;
    out.x -= scrollPart()->scrollX();
    out.y -= scrollPart()->scrollY();
}

void H5ElementTag::updateScrollInfo() {
    if (!scrollPart()) {
        bx::debugBreak();
        return;
    }
    size s;
    getLayoutSize(s);
    scrollPart()->scrollMaxX(s.width);
    scrollPart()->scrollMaxY(s.height);
    scrollPart()->viewSize(size{width(), height()});
}

bool H5ElementTag::shouldScrollOnDrag() {
    if (!isScroll() || !scrollPart())
        return false;
    const size range = scrollPart()->scrollRange();
    return range.width > 0.0f || range.height > 0.0f;
}

void H5ElementTag::getLayoutSize(size& out) {
    const float* bounds = childrenBounds();
    const float minX = bounds[0], minY = bounds[1];
    const float maxX = bounds[2], maxY = bounds[3];
    out = size();
    if (!(minX < FLT_MAX) || !(minY < FLT_MAX))
        return;
    // The content's end and the end padding and border after it, as a scroll range reaches.
    const edges p = getPaddings(), b = getBorders();
    out.width = maxX > -FLT_MAX ? maxX + p.right + b.right : 0.0f;
    out.height = maxY > -FLT_MAX ? maxY + p.bottom + b.bottom : 0.0f;
    const flex_direction dir = getFlexDirection();
    if (dir == flex_direction_row_reverse)
        out.width = maxX - minX;
    else if (dir == flex_direction_column_reverse)
        out.height = maxY - minY;
}

void H5ElementTag::getContentSize(size& out) {
    if (width() > 0.0f && height() > 0.0f) {
        out = size{width(), height()};
        return;
    }
    out = size();
    for (const auto& child : mChildren) {
        size s;
        hf_passLevel([&] { child->getContentSize(s); });
        out.width = std::max(out.width, s.width);
        out.height = std::max(out.height, s.height);
    }
}

position H5ElementTag::getAbsPosition() {
    if (!getDocument())
        return position();
    float x = getLayoutRectangle().x, y = getLayoutRectangle().y;
    if (!isPositionFixed()) {
        for (ObjectPtr<H5Element> e = getParent(); e; e = e->getParent()) {
            const position& r = e->getLayoutRectangle();
            x += r.x;
            y += r.y;
            if ((e->getType() & kTypeBox) && e->isPositionFixed())
                break;
        }
    }
    return position{x, y, width(), height()};
}

position H5ElementTag::getClientRect() {
    // The box's corners through its transforms and its ancestors': the rectangle that holds them.
    const position local = getLocalRectangle();
    const matrix& m = getGlobalMatrix();
    const point corners[] = {m.apply(local.x, local.y), m.apply(local.x + local.width, local.y),
                             m.apply(local.x, local.y + local.height),
                             m.apply(local.x + local.width, local.y + local.height)};
    float x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
    for (const point& p : corners) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return position{x0, y0, x1 - x0, y1 - y0};
}

ObjectPtr<DomRect> H5ElementTag::getBoundingClientRect() {
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc)
        return nullptr;
    doc->updateLayoutForRead();
    // A box that is not drawn (its own display or an ancestor's is none) has no rectangle: zeros, as in browsers.
    for (H5Element* e = this; e && (e->getType() & kTypeBox); e = e->getParent().get())
        if (static_cast<H5ElementTag*>(e)->getDisplay() == display_none)
            return DomRect::create(position{0, 0, 0, 0});
    // A new rectangle on each read: one the page keeps does not change under it.
    return DomRect::create(getClientRect());
}

} // namespace tovri
