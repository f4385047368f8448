#include "core/html/style/H5BackGround.h"

#include <climits>
#include <cmath>

#include "core/html/css/H5CssGradient.h"
#include "core/html/css/H5CssText.h"
#include "core/html/css/H5NameConstants.h"
#include "core/html/style/H5StyleSheet.h"

namespace tovri {

using csstext::truncToInt;
using csstext::View;

BackGround::BackGround(const BackGround& other)
    : ObjectBase(), mImage(other.mImage), mGradient(other.mGradient), mColor(other.mColor), mImageColor(other.mImageColor),
      mAttachment(other.mAttachment), mPosition(other.mPosition), mRepeat(other.mRepeat), mClip(other.mClip),
      mOrigin(other.mOrigin) {}

BackGround::~BackGround() {
    mImage = nullptr;
}

BackGroundPaint& BackGroundPaint::operator=(const BackGround& background) {
    mAttachment = background.mAttachment;
    mImage = background.mImage;
    mGradient = background.mGradient;
    mRepeat = background.mRepeat;
    mColor = background.mColor;
    mImageColor = background.mImageColor;
    return *this;
}

namespace {

View viewOf(const char* text) {
    return text ? View(text) : View();
}

// Keyword k of "left;right;center" or "top;bottom;center" as the percentage it stands for.
void keywordToPercent(H5CssLength& length) {
    if (!length.isKeyword())
        return;
    static const float kPercent[3] = {0.0f, 100.0f, 50.0f};
    int k = length.keywordIndex();
    length.setNumber(k < 3 ? kPercent[k] : 0.0f, H5CssLength::kUnitPercent);
}

constexpr View kXKeywords = "left;right;center";
constexpr View kYKeywords = "top;bottom;center";

void parsePosition(View value, H5CssBackGroundPosition& pos) {
    csstext::TokenList<2> words;
    csstext::tokenize(value, " \t", {}, "\"", [&](View w) { words.push(w); });
    if (words.size() == 0) {
        pos.mX = H5CssLength(0.0f, H5CssLength::kUnitPercent);
        pos.mY = H5CssLength(0.0f, H5CssLength::kUnitPercent);
        return;
    }
    View x, y;
    bool xCentred = false, yCentred = false;
    if (words.size() == 1) {
        View w = words[0];
        if (csstext::valueInList(w, kXKeywords))
            x = w, yCentred = true;
        else if (csstext::valueInList(w, kYKeywords))
            y = w, xCentred = true;
        else
            x = w, yCentred = true;
    } else {
        View w1 = words[0], w2 = words[1];
        if (w1 == "left" || w1 == "right")
            x = w1, y = w2;
        else if (w1 == "top" || w1 == "bottom")
            x = w2, y = w1;
        else if (w2 == "left" || w2 == "right")
            x = w2, y = w1;
        else
            x = w1, y = w2;
    }
    if (xCentred)
        pos.mX = H5CssLength(50.0f, H5CssLength::kUnitPercent);
    else
        cssLengthFromView(pos.mX, x, kXKeywords, 0);
    if (yCentred)
        pos.mY = H5CssLength(50.0f, H5CssLength::kUnitPercent);
    else
        cssLengthFromView(pos.mY, y, kYKeywords, 0);
    keywordToPercent(pos.mX);
    keywordToPercent(pos.mY);
}

void parseSize(View value, H5CssBackGroundPosition& pos) {
    csstext::TokenList<2> words;
    csstext::tokenize(value, " \t", {}, "\"", [&](View w) { words.push(w); });
    const H5CssLength autoLength(0.0f, H5CssLength::kKeywordMark);
    if (words.size() == 0) {
        pos.mWidth = autoLength;
        pos.mHeight = autoLength;
        return;
    }
    cssLengthFromView(pos.mWidth, words[0], "auto;cover;contain", 0);
    if (words.size() >= 2)
        cssLengthFromView(pos.mHeight, words[1], "auto;cover;contain", 0);
    else
        pos.mHeight = autoLength;
}

// A drawn height (or width) from a length: a percentage of the box side, otherwise its number as pixels.
double sideFrom(const H5CssLength& length, double boxSide) {
    if (length.unit() == H5CssLength::kUnitPercent)
        return length.mValue * boxSide / 100.0;
    return length.mValue;
}

double offsetFrom(const H5CssLength& length, double room) {
    if (length.isKeyword())
        return 0.0;
    if (length.unit() == H5CssLength::kUnitPercent)
        return length.mValue * room / 100.0;
    return length.mValue;
}

} // namespace

void parseBackground(IH5StyledBox& element, BackGround*& background) {
    const char* color = element.getStyleProperty(NSBackgroundColor, false, nullptr);
    const char* image = element.getStyleProperty(NSBackgroundImage, false, nullptr);
    if (!color && !image && !background)
        return;
    if (!background)
        background = new BackGround();
    BackGround& bg = *background;

    bg.mColor = color ? webColorFromString(color) : WebColor::kTransparent;

    parsePosition(viewOf(element.getStyleProperty(NSBackgroundPosition, false, "0% 0%")), bg.mPosition);
    if (const char* sizeText = element.getStyleProperty(NSBackgroundSize, false, "auto"))
        parseSize(View(sizeText), bg.mPosition);

    int fontSize = element.getFontSize();
    element.cvtUnits(bg.mPosition.mX, fontSize, 0);
    element.cvtUnits(bg.mPosition.mY, fontSize, 0);
    element.cvtUnits(bg.mPosition.mWidth, fontSize, 0);
    element.cvtUnits(bg.mPosition.mHeight, fontSize, 0);

    bg.mAttachment = csstext::valueIndex(viewOf(element.getStyleProperty(NSBackgroundAttachment, false, "scroll")),
                                         "scroll;fixed", 0);
    bg.mRepeat = csstext::valueIndex(viewOf(element.getStyleProperty(NSBackgroundRepeat, false, "repeat")),
                                     "repeat;repeat-x;repeat-y;no-repeat", 0);
    bg.mClip = csstext::valueIndex(viewOf(element.getStyleProperty(NSBackgroundClip, false, "border-box")),
                                   "border-box;padding-box;content-box", 0);
    bg.mOrigin = csstext::valueIndex(viewOf(element.getStyleProperty(NSBackgroundOrigin, false, "padding-box")),
                                     "border-box;padding-box;content-box", 2);

    // A gradient as the first image layer.
    const View imageText = csstext::trim(viewOf(image));
    if (cssCallsGradient(imageText)) {
        View first = imageText;
        csstext::tokenize(imageText, {}, ",", "(", [&, taken = false](View piece) mutable {
            if (!taken)
                first = piece, taken = true;
        });
        auto g = std::make_shared<H5CssGradient>();
        if (cssParseGradient(first, *g)) {
            const int fontSize = element.getFontSize();
            g->forEachLength([&](H5CssLength& l) {
                if (l.isSet() && !l.isPercent())
                    element.cvtUnits(l, fontSize, 0);
            });
            bg.mImage = nullptr;
            bg.mGradient = std::move(g);
            return;
        }
    }
    bg.mGradient = nullptr;
    stringT url;
    H5StyleSheet::parse_css_url(stringT(image ? image : ""), url);
    if (url.empty())
        bg.mImage = nullptr;
    else
        element.loadImage(url, bg.mImage);
}

void initBackgroundPaint(IH5StyledBox& element, position box, BackGroundPaint& paint, const BackGround* background) {
    if (!background)
        return;
    paint = *background;
    float opacity = element.getOpacity();
    paint.mColor.a = (uint8_t)truncToInt(paint.mColor.a * (double)opacity);
    paint.mImageColor.a = (uint8_t)truncToInt((double)opacity * 255.0);

    const double W = box.width, H = box.height;
    if (paint.mImage) {
        paint.mImage->getImageSize(paint.mImageSize);
        const double iw = paint.mImageSize.width, ih = paint.mImageSize.height;
        if (iw != 0.0 && ih != 0.0) {
            paint.mNaturalSize = paint.mImageSize;
            const H5CssBackGroundPosition& p = background->mPosition;
            double gw = iw, gh = ih;
            if (!p.mWidth.isKeyword()) {
                gw = sideFrom(p.mWidth, W);
                gh = p.mHeight.isKeyword() ? truncToInt(ih / iw * gw) : sideFrom(p.mHeight, H);
            } else {
                switch (p.mWidth.keywordIndex()) {
                case 0: // auto
                    if (!p.mHeight.isKeyword()) {
                        gh = sideFrom(p.mHeight, H);
                        gw = truncToInt(iw / ih * gh);
                    }
                    break;
                case 1: { // cover
                    double t = truncToInt(ih / iw * W);
                    if (t < H)
                        gw = truncToInt(iw / ih * H), gh = H;
                    else
                        gw = W, gh = t;
                    break;
                }
                case 2: { // contain
                    double t = truncToInt(ih / iw * W);
                    if (H >= t)
                        gw = W, gh = t;
                    else
                        gw = truncToInt(iw / ih * H), gh = H;
                    break;
                }
                default:
                    break;
                }
            }
            paint.mImageSize.width = (float)gw;
            paint.mImageSize.height = (float)gh;
            paint.mImageX = truncToInt(offsetFrom(p.mX, W - gw));
            paint.mImageY = truncToInt(offsetFrom(p.mY, H - gh));
        }
    }
    if (element.hasBorders())
        paint.mRadii = element.calcBorderRadii(truncToInt(W), truncToInt(H));
    paint.mBox = box;
}

} // namespace tovri
