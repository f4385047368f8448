/*
 * Holds a copy of a style's animatable values that can be compared, converted to px and accessed
 * like a live style. capture reads the source field by field through readField, and
 * animatableField then serves the copy under the same enum, so code written for IH5AnimatableStyle
 * takes either. The lengths share one array in enum order, and two flags record whether the border
 * and background records existed.
 */
#include "core/html/animation/H5CssAnimatedElement.h"

#include <cstring>
#include <iterator>

namespace tovri {

namespace {

// Array slot 0 is Width, so a field's slot is its enum value less this: Left is 8 - 2 = 6.
constexpr int kFirstLength = int(H5CssAnimField::Width);

// A keyword's number counts 0 in every copy.
H5CssLength wholeLength(const H5CssLength& l) {
    return H5CssLength(l.isKeyword() ? 0.0f : l.mValue, l.mType);
}

H5CssLength percentToPx(const H5CssLength& l, float reference) {
    if (l.unit() != H5CssLength::kUnitPercent)
        return l;
    double n = l.isKeyword() ? 0.0 : (double)l.mValue;
    // For example, 50% of a reference of 320 becomes 160 px.
    return H5CssLength((float)(n * (double)reference / 100.0), H5CssLength::kUnitPx);
}

} // namespace

bool H5CssAnimatableSnapshot::sameValues(const H5CssAnimatableSnapshot& o) const {
    // Numbers by their bits: an unset length (NaN) equals itself.
    auto sameFloat = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (size_t i = 0; i < std::size(lengths); ++i)
        if (lengths[i].mType != o.lengths[i].mType || !sameFloat(lengths[i].mValue, o.lengths[i].mValue))
            return false;
    return position == o.position && visibility == o.visibility && hasBorders == o.hasBorders && color == o.color &&
           sameFloat(opacity.mValue, o.opacity.mValue) && hasBackground == o.hasBackground &&
           backgroundColor == o.backgroundColor && transform == o.transform &&
           !(transformOrigin != o.transformOrigin) && textShadow.x == o.textShadow.x &&
           textShadow.y == o.textShadow.y && sameFloat(textShadow.blur, o.textShadow.blur) &&
           textShadow.color == o.textShadow.color && zIndex == o.zIndex;
}

// A null answer resets a length or the background, but leaves the other values as they were.
void H5CssAnimatableSnapshot::capture(const IH5AnimatableStyle& style) {
    if (auto* p = static_cast<const H5CssPosition*>(style.readField(H5CssAnimField::Position)))
        position = *p;
    if (auto* p = static_cast<const H5CssVisibility*>(style.readField(H5CssAnimField::Visibility)))
        visibility = *p;
    // The four border widths share one record, so the left one answers for all.
    hasBorders = style.readField(H5CssAnimField::BorderLeftWidth) != nullptr;
    for (int i = kFirstLength; i <= int(H5CssAnimField::PaddingBottom); ++i) {
        auto* p = static_cast<const H5CssLength*>(style.readField(H5CssAnimField(i)));
        // Zeroing a keyword's number matters to sameValues, which compares the bits: two equal
        // keywords with different leftover numbers would otherwise differ.
        lengths[i - kFirstLength] = p ? wholeLength(*p) : H5CssLength();
    }
    if (auto* p = static_cast<const WebColor*>(style.readField(H5CssAnimField::Color)))
        color = *p;
    if (auto* p = static_cast<const H5CssNumber<float>*>(style.readField(H5CssAnimField::Opacity)))
        opacity = *p;
    auto* bg = static_cast<const WebColor*>(style.readField(H5CssAnimField::BackgroundColor));
    hasBackground = bg != nullptr;
    // Two absent backgrounds must compare equal, so a colour kept from an earlier capture is
    // overwritten.
    backgroundColor = bg ? *bg : WebColor::kTransparent;
    if (auto* p = static_cast<const H5CssTransform*>(style.readField(H5CssAnimField::Transform)))
        transform = *p;
    if (auto* p = static_cast<const H5CssTransformOrigin*>(style.readField(H5CssAnimField::TransformOrigin)))
        transformOrigin = *p;
    if (auto* p = static_cast<const TextShadow*>(style.readField(H5CssAnimField::TextShadow)))
        textShadow = *p;
    if (auto* p = static_cast<const int16_t*>(style.readField(H5CssAnimField::ZIndex)))
        zIndex = *p;
}

void H5CssAnimatableSnapshot::unifyUnit(bool hasParent, float parentWidth, float parentHeight) {
    if (!hasParent)
        return;
    auto at = [this](H5CssAnimField f) -> H5CssLength& { return lengths[int(f) - kFirstLength]; };
    for (H5CssAnimField f : {H5CssAnimField::Width, H5CssAnimField::Left, H5CssAnimField::Right})
        at(f) = percentToPx(at(f), parentWidth);
    // Minimum and maximum sizes, margins and paddings are not converted and keep their
    // percentages.
    for (H5CssAnimField f : {H5CssAnimField::Height, H5CssAnimField::Top, H5CssAnimField::Bottom})
        at(f) = percentToPx(at(f), parentHeight);
}

void* H5CssAnimatableSnapshot::animatableField(H5CssAnimField field, bool create) {
    switch (field) {
    case H5CssAnimField::Position:
        return &position;
    case H5CssAnimField::Visibility:
        return &visibility;
    case H5CssAnimField::Color:
        return &color;
    case H5CssAnimField::Opacity:
        return &opacity;
    case H5CssAnimField::BackgroundColor:
        // Raising the flag turns an absent background into a present one, which sameValues then
        // sees as a change even while the colour is still transparent.
        if (create)
            hasBackground = true;
        return hasBackground ? &backgroundColor : nullptr;
    case H5CssAnimField::Transform:
        return &transform;
    case H5CssAnimField::TransformOrigin:
        return &transformOrigin;
    case H5CssAnimField::TextShadow:
        return &textShadow;
    case H5CssAnimField::ZIndex:
        return &zIndex;
    default:
        break;
    }
    if (field >= H5CssAnimField::Width && field <= H5CssAnimField::PaddingBottom) {
        // create is ignored for borders: callers must expect null for these four widths even when
        // they ask to write.
        if (isBorderField(field) && !hasBorders)
            return nullptr;
        return &lengths[int(field) - kFirstLength];
    }
    return nullptr;
}

} // namespace tovri
