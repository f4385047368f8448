/*
 * Fills the border image of a borders record from an element's border-image properties.
 * parseBorderImage looks at the source first: without one it clears the image and slices,
 * otherwise it loads the image and reads slices, model and repeat. The position is read in both
 * cases. Slices and position both go through LengthWords, whose word count decides how the values
 * spread over the fields.
 */
#include "core/html/style/CssBorderImage.h"

#include "core/html/css/H5CssText.h"
#include "core/html/css/H5NameConstants.h"
#include "core/html/style/H5StyleSheet.h"

namespace tovri {

using csstext::View;

namespace {

const H5CssLength kZeroPx(0.0f, H5CssLength::kUnitPx);

// Words split at spaces only (double quotes group), each parsed as a length without keywords.
struct LengthWords {
    H5CssLength words[4];
    // Counts words past the fourth too, though their lengths are not stored: five words give count
    // 5 and the first four lengths, which the default cases below rely on.
    size_t count = 0;
    explicit LengthWords(const char* text) {
        csstext::tokenize(View(text), " ", {}, "\"", [&](View w) {
            if (count < 4)
                cssLengthFromView(words[count], w, {}, 0);
            ++count;
        });
    }
};

} // namespace

// Missing sides are mirrored as in margins: "10px 20px" gives top and bottom 10, right and left
// 20, and a third word sets the bottom alone.
void CssBorderImage::parseSlice(const char* text) {
    if (!text) {
        mSliceTop = mSliceRight = mSliceBottom = mSliceLeft = kZeroPx;
        return;
    }
    LengthWords w(text);
    const H5CssLength* a = w.words;
    switch (w.count) {
    case 0:
        mSliceTop = mSliceRight = mSliceBottom = mSliceLeft = kZeroPx;
        break;
    case 1:
        mSliceTop = mSliceRight = mSliceBottom = mSliceLeft = a[0];
        break;
    case 2:
        mSliceTop = mSliceBottom = a[0];
        mSliceRight = mSliceLeft = a[1];
        break;
    case 3:
        mSliceTop = a[0];
        mSliceRight = mSliceLeft = a[1];
        mSliceBottom = a[2];
        break;
    default:
        mSliceTop = a[0];
        mSliceRight = a[1];
        mSliceBottom = a[2];
        mSliceLeft = a[3];
        break;
    }
}

// Only a single word is shared, by x and y. Otherwise missing values keep the 0 px set first: "4px
// 6px 30px" gives x 4, y 6, width 30 and height 0.
void CssBorderImage::parsePosition(const char* text) {
    mPosX = mPosY = mPosWidth = mPosHeight = kZeroPx;
    if (!text)
        return;
    LengthWords w(text);
    const H5CssLength* a = w.words;
    switch (w.count) {
    case 0:
        break;
    case 1:
        mPosX = mPosY = a[0];
        break;
    case 2:
        mPosX = a[0], mPosY = a[1];
        break;
    case 3:
        mPosX = a[0], mPosY = a[1], mPosWidth = a[2];
        break;
    default:
        mPosX = a[0], mPosY = a[1], mPosWidth = a[2], mPosHeight = a[3];
        break;
    }
}

// Built on first use and then shared by all callers, hence the const reference.
const CssBorderImage& CssBorderImage::none() {
    static const CssBorderImage record = [] {
        CssBorderImage r;
        for (H5CssLength* slice : {&r.mSliceLeft, &r.mSliceTop, &r.mSliceRight, &r.mSliceBottom})
            slice->setNumber(0.0f, H5CssLength::kUnitPx);
        r.parsePosition("");
        return r;
    }();
    return record;
}

void parseBorderImage(IH5StyledBox& element, CssBorderImage* borderImage) {
    if (!borderImage)
        return;
    CssBorderImage& bi = *borderImage;
    const char* source = element.getStyleProperty(NSBorderImageSource, false, "");
    if (!source || !*source) {
        bi.mImage = nullptr;
        for (H5CssLength* slice : {&bi.mSliceLeft, &bi.mSliceTop, &bi.mSliceRight, &bi.mSliceBottom})
            slice->setNumber(0.0f, H5CssLength::kUnitPx);
    } else {
        stringT url;
        H5StyleSheet::parse_css_url(stringT(source), url);
        // "none" and an empty url() name no image: nothing is loaded.
        if (url.empty())
            bi.mImage = nullptr;
        else
            element.loadImage(url, bi.mImage);
        bi.parseSlice(element.getStyleProperty(NSBorderImageSlice, false, ""));
        // A null answer is replaced by an empty text, so that a View is not built from null. The
        // result is the keyword's place in the list, with "fill" as 0.
        bi.mModel = csstext::valueIndex(View(element.getStyleProperty(NSBorderImageModel, false, "fill") ?: ""),
                                        "fill;border", 1);
        bi.mRepeat = csstext::valueIndex(View(element.getStyleProperty(NSBorderImageRepeat, false, "repeat") ?: ""),
                                         "stretch;repeat", 1);
    }
    bi.parsePosition(element.getStyleProperty(NSBorderImagePosition, false, ""));
}

} // namespace tovri
