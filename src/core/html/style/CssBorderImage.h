#pragma once
// The border image of a borders record: an image cut into nine parts over the border area.

#include "core/helper/ReferrenceObject.h"
#include "core/html/css/H5CssLength.h"
#include "core/html/css/WebColor.h"
#include "core/html/style/H5BackGround.h"
#include "core/html/style/ImageHandler.h"

namespace tovri {

class CssBorderImage {
public:
    ObjectPtr<ImageHandler> mImage;
    H5CssLength mSliceLeft;
    H5CssLength mSliceTop;
    H5CssLength mSliceRight;
    H5CssLength mSliceBottom;
    int mRepeat = 0; // "stretch;repeat"
    int mModel = 0;  // "fill;border": fill draws the middle part
    H5CssLength mPosX;
    H5CssLength mPosY;
    H5CssLength mPosWidth;  // 0: the image's own width
    H5CssLength mPosHeight; // 0: the image's own height
    WebColor mColor = WebColor::kWhite;

    CssBorderImage() = default;
    CssBorderImage(const CssBorderImage& other) = default;
    // A new reference to the image, the lengths by the length rule, the rest copied.
    CssBorderImage& operator=(const CssBorderImage& other) = default;

    // The record of a border without an image, as parseBorderImage leaves it: no image, slices and part 0 px.
    static const CssBorderImage& none();

    // The four slice insets from "a [b [c [d]]]" (top, right, bottom, left as in margins); null gives 0 px.
    void parseSlice(const char* text);
    // The used part of the image from "x [y [width [height]]]"; null gives 0 px.
    void parsePosition(const char* text);
};

// Reads an element's border-image properties into its borders record's border image (null: no borders record,
// nothing is read).
void parseBorderImage(IH5StyledBox& element, CssBorderImage* borderImage);

} // namespace tovri
