#pragma once
// Box backgrounds: the style record of a computed style, the paint records handed to the drawing interface, and
// the readers that fill them for an element.

#include "TwDrawTypes.h"
#include "core/helper/NameString.h"
#include "core/helper/ReferrenceObject.h"
#include "core/html/css/H5CssLength.h"
#include "core/html/css/WebColor.h"
#include "core/html/style/ImageHandler.h"

#include <memory>
#include <vector>

namespace tovri {

// Position (mX, mY) and size (mWidth, mHeight) of a background image; assignment follows the length rule.
struct H5CssBackGroundPosition {
    H5CssLength mX;
    H5CssLength mY;
    H5CssLength mWidth;
    H5CssLength mHeight;
};

// The background of a computed style; owned and deep-copied by that style.
struct H5CssGradient;

// An image layer under the first one (background-image: a, b, c holds b and c, in that order), with its own
// position, size and repeat from the lists of those properties.
struct BackGroundLayer {
    ObjectPtr<ImageHandler> image;
    std::shared_ptr<const H5CssGradient> gradient;
    H5CssBackGroundPosition position;
    int repeat = 0;
    int attachment = 0; // as BackGround's
    int clip = 0;
    int origin = 1;
};

class BackGround : public ObjectBase {
public:
    ObjectPtr<ImageHandler> mImage;
    std::shared_ptr<const H5CssGradient> mGradient; // a gradient image, in pixels (no image then)
    WebColor mColor = WebColor::kTransparent;
    WebColor mImageColor = WebColor::kWhite;
    int mAttachment = 0; // "scroll;fixed;local" (local is drawn as scroll)
    H5CssBackGroundPosition mPosition;
    int mRepeat = 0; // "repeat;repeat-x;repeat-y;no-repeat"
    int mClip = 0;   // "border-box;padding-box;content-box" (a text clip reads as border-box)
    int mOrigin = 1; // same list
    // The layers under the first image, painted from the last up; null for one layer.
    std::shared_ptr<const std::vector<BackGroundLayer>> mLayers;

    BackGround() = default;
    BackGround(const BackGround& other);
    BackGround& operator=(const BackGround& other) = default;
    ~BackGround();
};

// One paint of a background in a box.
class BackGroundPaint {
public:
    ObjectPtr<ImageHandler> mImage;
    std::shared_ptr<const H5CssGradient> mGradient;
    ImageSlice mSlice;
    int mAttachment = 0;
    int mRepeat = 0;
    WebColor mColor = WebColor::kBlack;
    WebColor mImageColor = WebColor::kWhite;
    position mBox;
    BorderRadiuses mRadii;
    size mImageSize;
    size mNaturalSize;
    int mImageX = 0;
    int mImageY = 0;

    BackGroundPaint() = default;
    // Takes the attachment, image, repeat and both colours; the rest stays.
    BackGroundPaint& operator=(const BackGround& background);
};

// The paint record of an element's content image.
class ImagePaint {
public:
    ObjectPtr<ImageHandler> mImage;
    ImageSlice mSlice;
    int mAttachment = 0;
    int mRepeat = 0;
    WebColor mColor = WebColor::kBlack;
    WebColor mColor2 = WebColor::kBlack;
    position mRect1;
    position mRect2;
    position mDest;
    BorderRadiuses mRadii;
    int mOriginX = 0;
    int mOriginY = 0;
    size mSourceSize;
    uint64_t mReserved = 0;

    ImagePaint() = default;
};

// What the background and border-image readers need of the element they read for. The box element implements it
// over its cascaded block, its document and its window.
class IH5StyledBox {
public:
    virtual ~IH5StyledBox() = default;
    // The cascaded text of a property (resolving "inherit"), or fallback when it has none.
    virtual const char* getStyleProperty(const NameString& name, bool inherit, const char* fallback) = 0;
    virtual int getFontSize() const = 0;
    // The document's conversion to pixels; in, cm, mm, pt, em and rem are rewritten in place as px.
    virtual int cvtUnits(H5CssLength& length, int fontSize, int base) = 0;
    virtual float getOpacity() const = 0;
    // Whether the computed style has a borders record, and its corner radii resolved against a box.
    virtual bool hasBorders() const = 0;
    virtual BorderRadiuses calcBorderRadii(int width, int height) const = 0;
    // The element's window loads url for this element (notify on) into out; false when it cannot.
    virtual bool loadImage(const stringT& url, ObjectPtr<ImageHandler>& out) = 0;
};

// Reads the background longhands of an element into its background record, creating it when a background
// property is set; an element without background properties gets none.
void parseBackground(IH5StyledBox& element, BackGround*& background);
// Resolves a background against the box being painted: image size and position, corner radii, opacity.
void initBackgroundPaint(IH5StyledBox& element, position box, BackGroundPaint& paint, const BackGround* background);

} // namespace tovri
