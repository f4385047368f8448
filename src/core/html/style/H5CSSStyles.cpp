/*
 * Copies, frees and resolves the box values of a computed style. The style owns its borders,
 * outline and background through raw pointers, any of which may be null, so copying clones them
 * and the destructor deletes them. Percentages and formulas become pixels in two ways: unifyUnit
 * rewrites lengths in place against the parent's layout box, while calcPercents leaves the stored
 * radii alone and returns resolved ones.
 */
#include "core/html/style/H5CSSStyles.h"

#include <algorithm>

#include "core/html/dom/H5ElementTag.h"

namespace tovri {

namespace {

// Null stays null, so a style without a record gets a copy without one.
template <class T> T* cloneOf(const T* p) {
    return p ? new T(*p) : nullptr;
}

// A percentage becomes px against extent; other units and keywords stay.
void toPixels(H5CssLength& length, float extent) {
    if (length.isKeyword() || (length.unit() != H5CssLength::kUnitPercent && length.unit() != H5CssLength::kUnitCalc))
        return;
    // Resolved before the type changes, since resolve needs the old unit: 50% against an extent of
    // 300 becomes 150 px.
    const float v = length.resolve(extent);
    length.mValue = v;
    // Only the low byte holds the unit; the high byte's bits are carried over.
    length.mType = uint16_t((length.mType & 0xFF00) | H5CssLength::kUnitPx);
}

} // namespace

// The owner is kept as an id, 0 for none, so this record holds no pointer to the element.
H5CSSStyles::H5CSSStyles(H5Element* ownerElement) : owner(ownerElement ? ownerElement->getObjectID() : 0) {}

H5CSSStyles::H5CSSStyles(const H5CSSStyles& o)
    : owner(o.owner), position(o.position), visibility(o.visibility), zIndex(o.zIndex), width(o.width),
      height(o.height), minWidth(o.minWidth), minHeight(o.minHeight), maxWidth(o.maxWidth), maxHeight(o.maxHeight),
      offsets(o.offsets), margins(o.margins), borders(cloneOf(o.borders)), outline(cloneOf(o.outline)),
      paddings(o.paddings), background(cloneOf(o.background)), color(o.color), opacity(o.opacity),
      transform(o.transform), transformOrigin(o.transformOrigin), textShadow(o.textShadow) {}

H5CSSStyles& H5CSSStyles::operator=(const H5CSSStyles& o) {
    if (this == &o)
        return *this;
    // The clones are made before the old records are deleted, so an allocation that throws leaves
    // this style with the records it had.
    H5CssBorders* b = cloneOf(o.borders);
    H5CssBorders* ol = cloneOf(o.outline);
    BackGround* bg = cloneOf(o.background);
    delete background;
    delete borders;
    delete outline;
    borders = b;
    outline = ol;
    background = bg;
    owner = o.owner;
    position = o.position;
    visibility = o.visibility;
    zIndex = o.zIndex;
    width = o.width;
    height = o.height;
    minWidth = o.minWidth;
    minHeight = o.minHeight;
    maxWidth = o.maxWidth;
    maxHeight = o.maxHeight;
    offsets = o.offsets;
    margins = o.margins;
    paddings = o.paddings;
    color = o.color;
    opacity = o.opacity;
    transform = o.transform;
    transformOrigin = o.transformOrigin;
    textShadow = o.textShadow;
    return *this;
}

H5CSSStyles::~H5CSSStyles() {
    delete background;
    delete borders;
    delete outline;
}

H5CssBorders::H5CssBorders(const H5CssBorders& other)
    : radius(other.radius),
      borderImage(other.borderImage ? std::make_unique<CssBorderImage>(*other.borderImage) : nullptr) {
    for (int i = 0; i < 4; ++i)
        sides[i] = other.sides[i];
}

H5CssBorders& H5CssBorders::operator=(const H5CssBorders& other) {
    if (this == &other)
        return *this;
    for (int i = 0; i < 4; ++i)
        sides[i] = other.sides[i];
    radius = other.radius;
    // An existing border image record is reused by assigning into it; a new one is made only when
    // this side has none, and it is dropped when the source has none.
    if (!other.borderImage)
        borderImage.reset();
    else if (borderImage)
        *borderImage = *other.borderImage;
    else
        borderImage = std::make_unique<CssBorderImage>(*other.borderImage);
    return *this;
}

H5CssBorders& H5CSSStyles::ensureBorders() {
    if (!borders)
        borders = new H5CssBorders();
    return *borders;
}

H5CssBorders& H5CSSStyles::ensureOutline() {
    if (!outline)
        outline = new H5CssBorders();
    return *outline;
}

// Margins, paddings and the minimum and maximum sizes keep their percentages. Without an element
// or a parent there is no box to resolve against, and styles is left as it was.
void H5CSSStyles::unifyUnit(H5ElementTag* element, H5CSSStyles& styles) const {
    if (!element)
        return;
    ObjectPtr<H5Element> parent = element->getParent();
    if (!parent)
        return;
    // The type is written with its namespace because the member named position hides it here.
    const tovri::position& box = parent->getLayoutRectangle();
    toPixels(styles.width, box.width);
    toPixels(styles.height, box.height);
    toPixels(styles.offsets.left, box.width);
    toPixels(styles.offsets.top, box.height);
    toPixels(styles.offsets.right, box.width);
    toPixels(styles.offsets.bottom, box.height);
}

BorderRadiuses CssBorderRadius::calcPercents(int width, int height) const {
    auto resolve = [](const H5CssLength& l, int extent) -> float {
        if (l.isKeyword())
            return 0.0f;
        // A radius of 10% in a box of 200 × 100 gives 20 across and 10 down, so the corner is
        // elliptical.
        if (l.unit() == H5CssLength::kUnitPercent)
            return float(double(l.value()) * double(float(extent)) / 100.0);
        // A formula such as one subtracting pixels from a percentage can fall below zero in a
        // small box; it is held at 0.
        if (l.unit() == H5CssLength::kUnitCalc)
            return std::max(0.0f, l.resolve(float(extent)));
        return l.value();
    };
    BorderRadiuses out;
    out.topLeft = point{resolve(radii[0], width), resolve(radii[1], height)};
    out.topRight = point{resolve(radii[2], width), resolve(radii[3], height)};
    out.bottomRight = point{resolve(radii[4], width), resolve(radii[5], height)};
    out.bottomLeft = point{resolve(radii[6], width), resolve(radii[7], height)};
    return out;
}

} // namespace tovri
