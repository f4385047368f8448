#pragma once
// What the running animations and transitions need of an element: the animatable fields of its computed style, its
// document's registry, its transform parser, the marks it sets after a write and its animation and transition events.
// The box element implements IH5AnimatedElement over its embedded computed style. View thread only.

#include <cstddef>
#include <cstdint>

#include "TwDrawTypes.h"
#include "core/html/css/H5CssLength.h"
#include "core/html/css/H5CssString.h"
#include "core/html/css/H5CssValues.h"
#include "core/html/css/TextShadow.h"
#include "core/html/css/WebColor.h"
#include "core/html/style/H5CssTransform.h"

namespace tovri {

class H5CssStyleController;
class H5Element;

// The 31 animatable fields, in the registry's row order.
enum class H5CssAnimField : uint8_t {
    Position,   // H5CssPosition
    Visibility, // H5CssVisibility
    Width,      // H5CssLength, through PaddingBottom
    Height,
    MinWidth,
    MaxWidth,
    MinHeight,
    MaxHeight,
    Left,
    Top,
    Right,
    Bottom,
    MarginLeft,
    MarginTop,
    MarginRight,
    MarginBottom,
    BorderLeftWidth, // the four border widths live in the border record, which may be absent
    BorderTopWidth,
    BorderRightWidth,
    BorderBottomWidth,
    PaddingLeft,
    PaddingTop,
    PaddingRight,
    PaddingBottom,
    Color,           // WebColor
    Opacity,         // float
    BackgroundColor, // WebColor of the background record, which may be absent
    Transform,       // H5CssTransform
    TransformOrigin, // H5CssTransformOrigin
    TextShadow,      // TextShadow
    ZIndex,          // int16_t
    Count
};

constexpr bool isLengthField(H5CssAnimField f) {
    return f >= H5CssAnimField::Width && f <= H5CssAnimField::PaddingBottom;
}
constexpr bool isBorderField(H5CssAnimField f) {
    return f >= H5CssAnimField::BorderLeftWidth && f <= H5CssAnimField::BorderBottomWidth;
}

// A computed style as the animations read and write it.
class IH5AnimatableStyle {
public:
    virtual ~IH5AnimatableStyle() = default;
    // The address of the field in this style, typed as the enum says. Null only for a field whose record is absent
    // (border widths, background colour); with create the style makes the background record first (a transparent
    // one) and answers its colour. The border record is never made here.
    virtual void* animatableField(H5CssAnimField field, bool create) = 0;

    const void* readField(H5CssAnimField field) const {
        return const_cast<IH5AnimatableStyle*>(this)->animatableField(field, false);
    }
};

// A value copy of the animatable fields of a style: what a transition scope saves before a style change, and the
// copies with percentages made px that the factories read.
class H5CssAnimatableSnapshot : public IH5AnimatableStyle {
public:
    H5CssPosition position;
    H5CssVisibility visibility;
    H5CssLength lengths[int(H5CssAnimField::PaddingBottom) - int(H5CssAnimField::Width) + 1];
    bool hasBorders = false;
    WebColor color = WebColor::kBlack;
    H5CssNumber<float> opacity = 1.0f;
    bool hasBackground = false;
    WebColor backgroundColor = WebColor::kTransparent;
    H5CssTransform transform;
    H5CssTransformOrigin transformOrigin;
    TextShadow textShadow;
    int16_t zIndex = 0;

    H5CssAnimatableSnapshot() = default;
    explicit H5CssAnimatableSnapshot(const IH5AnimatableStyle& style) { capture(style); }

    // Copies every field of style (lengths whole, absent records as absent).
    void capture(const IH5AnimatableStyle& style);
    // Width, left and right in "%" become number x parentWidth / 100 px, height, top and bottom number x
    // parentHeight / 100 px (in double, stored as float; a keyword's number counts 0). Nothing without a parent.
    void unifyUnit(bool hasParent, float parentWidth, float parentHeight);
    // Whether every value equals other's (lengths with their units, absent records as absent).
    bool sameValues(const H5CssAnimatableSnapshot& other) const;

    void* animatableField(H5CssAnimField field, bool create) override;
};

// An element whose animations and transitions run.
class IH5AnimatedElement {
public:
    virtual ~IH5AnimatedElement() = default;

    // The element's own computed style, written in place.
    virtual IH5AnimatableStyle& animatableStyle() = 0;
    // The registry of the element's document; null when the element has no document.
    virtual const H5CssStyleController* getStyleController() const = 0;
    // The node whose content box the percentages of transform key frames read (null: a box of 0 x 0).
    virtual H5Element* getAnimatedNode() = 0;
    // The transform was written: the local and global matrices are recomputed when next read.
    virtual void matrixDirty(bool recursive) = 0;
    // A z-index other than 0 was written: the element's parent, when it has one, gets this dirty flag (0x40 re-sorts
    // its children by z-index).
    virtual void markParentDirty(uint32_t flag) = 0;

    // Each hands an event of its type, carrying the animation or property name, to the element's own handler only;
    // true when a handler took it. A handler may remove or restyle the element: the steps that fired stop.
    virtual bool onAnimationstart(const char* name) = 0;
    virtual bool onAnimationiteration(const char* name) = 0;
    virtual bool onAnimationend(const char* name) = 0;
    virtual bool onTransitionstart(const char* name) = 0;
    virtual bool onTransitionend(const char* name) = 0;

    // For transition scopes: the has-transition mark, the children in order (null for a child without a box) and
    // the start of the element's transitions from a saved style to its current one.
    virtual bool hasTransitionMark() const = 0;
    virtual size_t animatedChildCount() const = 0;
    virtual IH5AnimatedElement* animatedChild(size_t index) = 0;
    virtual void parseTransition(const IH5AnimatableStyle& from, const IH5AnimatableStyle& to) = 0;
};

} // namespace tovri
