#pragma once
// The computed style of a box element: the resolved box values that layout, painting, transitions and script
// queries read. Recomputed in place by the style passes; owned by value by its element.

#include <cstdint>
#include <memory>

#include "core/helper/ReferrenceObject.h"
#include "core/html/css/H5CssLength.h"
#include "core/html/css/H5CssValues.h"
#include "core/html/css/TextShadow.h"
#include "core/html/css/WebColor.h"
#include "core/html/style/CssBorderImage.h"
#include "core/html/style/H5BackGround.h"
#include "core/html/style/H5CssTransform.h"

namespace tovri {

class H5Element;
class H5ElementTag;

// Four lengths: left, top, right, bottom.
struct H5CssOffsets {
    H5CssLength left;
    H5CssLength top;
    H5CssLength right;
    H5CssLength bottom;
};

// Four lengths: left, right, top, bottom.
struct H5CssMargins {
    H5CssLength left;
    H5CssLength right;
    H5CssLength top;
    H5CssLength bottom;
};

// Eight corner lengths: top-left x, y, top-right x, y, bottom-right x, y, bottom-left x, y.
struct CssBorderRadius {
    H5CssLength radii[8];

    // The radii for a box of width × height: x radii against the width, y radii against the height. A percentage
    // resolves against its side, and so does a formula; a keyword gives 0, any other unit the number as written.
    BorderRadiuses calcPercents(int width, int height) const;
};

// Borders or outline: sides left, top, right, bottom; radii; the border image.
class H5CssBorders {
public:
    struct Side {
        H5CssLength width;
        BorderStyle style = BorderStyle_none;
        WebColor color = WebColor::kBlack;
    };
    enum { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };

    Side sides[4];
    CssBorderRadius radius;
    // Made for the first border-image declaration and kept after; most borders have none.
    std::unique_ptr<CssBorderImage> borderImage;

    H5CssBorders() = default;
    H5CssBorders(const H5CssBorders& other);
    H5CssBorders& operator=(const H5CssBorders& other);

    // The border image; without a record, the one of no image (slices and part 0 px).
    const CssBorderImage& image() const { return borderImage ? *borderImage : CssBorderImage::none(); }
};

class H5CSSStyles {
public:
    ObjectID owner = 0;
    H5CssPosition position = H5CssPosition::Relative;
    H5CssVisibility visibility = H5CssVisibility(1);
    int16_t zIndex = 0;
    H5CssLength width;
    H5CssLength height;
    H5CssLength minWidth;
    H5CssLength minHeight;
    H5CssLength maxWidth;
    H5CssLength maxHeight;
    H5CssOffsets offsets;
    H5CssMargins margins;
    H5CssBorders* borders = nullptr;
    H5CssBorders* outline = nullptr;
    H5CssMargins paddings;
    BackGround* background = nullptr;
    WebColor color = WebColor::kBlack;
    H5CssNumber<float> opacity = H5CssNumber<float>(1.0f);
    H5CssTransform transform;
    H5CssTransformOrigin transformOrigin;
    TextShadow textShadow;

    explicit H5CSSStyles(H5Element* ownerElement = nullptr);
    H5CSSStyles(const H5CSSStyles& other);
    // Deep copy of the owned parts; the owner is copied too.
    H5CSSStyles& operator=(const H5CSSStyles& other);
    ~H5CSSStyles();

    // Percentage width, height and offsets of styles become pixels against the layout box of element's parent.
    // This record is not read.
    void unifyUnit(H5ElementTag* element, H5CSSStyles& styles) const;

    // Creates the borders or outline record when missing and returns it.
    H5CssBorders& ensureBorders();
    H5CssBorders& ensureOutline();
};

} // namespace tovri
