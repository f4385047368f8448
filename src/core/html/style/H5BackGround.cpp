/*
 * Reads an element's background properties into a BackGround record, and later turns that record
 * into paint values for a box of known size. parseBackground splits comma-separated lists into
 * layers: the first fills the record itself, and the others that can be read go into mLayers.
 * Positions and sizes stay lengths there, because percentages, cover and contain need the box.
 * initBackgroundPaint copies the record into a BackGroundPaint, applies the element's opacity and
 * works out the drawn size and offset.
 */
#include "core/html/style/H5BackGround.h"

#include <climits>
#include <cmath>
#include <string>

#include "core/html/css/H5CssGradient.h"
#include "core/html/css/H5CssText.h"
#include "core/html/css/H5NameConstants.h"
#include "core/html/style/H5StyleSheet.h"

namespace tovri {

using csstext::truncToInt;
using csstext::View;

// The base is built afresh and not copied from the other record. The gradient and the list of
// lower layers are shared with it, which works because parseBackground replaces these pointers and
// does not change what they point to.
BackGround::BackGround(const BackGround& other)
    : ObjectBase(), mImage(other.mImage), mGradient(other.mGradient), mColor(other.mColor), mImageColor(other.mImageColor),
      mAttachment(other.mAttachment), mPosition(other.mPosition), mRepeat(other.mRepeat), mClip(other.mClip),
      mOrigin(other.mOrigin), mLayers(other.mLayers) {}

BackGround::~BackGround() {
    mImage = nullptr;
}

// Position, clip, origin and lower layers are not taken over; initBackgroundPaint reads the
// position from the record itself.
BackGroundPaint& BackGroundPaint::operator=(const BackGround& background) {
    // A local background is drawn as a scrolling one.
    mAttachment = background.mAttachment == 1 ? 1 : 0;
    mImage = background.mImage;
    mGradient = background.mGradient;
    mRepeat = background.mRepeat;
    mColor = background.mColor;
    mImageColor = background.mImageColor;
    return *this;
}

namespace {

// The style lookup can answer null, which becomes an empty view here.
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

// The order matters: keywordToPercent uses the index in either list to look up 0, 100 or 50
// percent, so "bottom", at index 1, becomes 100%.
constexpr View kXKeywords = "left;right;center";
constexpr View kYKeywords = "top;bottom;center";

bool isEdgeWord(View w) {
    return w == "left" || w == "right" || w == "top" || w == "bottom";
}

// An offset from an edge keyword: from the far edge ("right 10px") it is 100% less the offset.
void edgeOffset(View edge, View offset, H5CssLength& out) {
    // No offset is lost here, since parseEdgePosition refuses one after "center".
    if (edge == "center") {
        out = H5CssLength(50.0f, H5CssLength::kUnitPercent);
        return;
    }
    if (offset.empty()) {
        cssLengthFromView(out, edge, edge == "left" || edge == "right" ? kXKeywords : kYKeywords, 0);
        keywordToPercent(out);
        return;
    }
    // From the near edge the offset is already the position.
    if (edge == "left" || edge == "top") {
        cssLengthFromView(out, offset, {}, 0);
        return;
    }
    // "right 10px" becomes "calc(100% - 10px)". The percentage is resolved at paint time against
    // the room left beside the image, which puts the image's right edge 10px from that of the box.
    std::string far = "calc(100% - ";
    far.append(offset.data(), offset.size());
    far += ")";
    cssLengthFromView(out, View(far), {}, 0);
}

// Three or four words: each edge keyword with the offset that follows it, if any ("right 10px bottom 20%",
// "center bottom 5px"). False when they do not read so.
bool parseEdgePosition(const csstext::TokenList<4>& words, H5CssBackGroundPosition& pos) {
    // offset[i] belongs to edge[i] and stays empty when no length follows the keyword.
    View edge[2], offset[2];
    int edges = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const View w = words[i];
        if (isEdgeWord(w) || w == "center") {
            if (edges == 2)
                return false;
            edge[edges++] = w;
        } else if (edges == 0 || !offset[edges - 1].empty() || edge[edges - 1] == "center") {
            // A length must directly follow an edge keyword. A leading length, two lengths in a
            // row or one after "center" refuses the whole value.
            return false;
        } else {
            offset[edges - 1] = w;
        }
    }
    if (edges != 2)
        return false;
    auto horizontal = [](View w) { return w == "left" || w == "right"; };
    auto vertical = [](View w) { return w == "top" || w == "bottom"; };
    // The horizontal edge first: a vertical keyword or a centre then a horizontal one swap.
    if (vertical(edge[0]) || (edge[0] == "center" && horizontal(edge[1]))) {
        // Each offset moves with its keyword: "bottom 5px left" becomes left without an offset,
        // then bottom with 5px.
        std::swap(edge[0], edge[1]);
        std::swap(offset[0], offset[1]);
    }
    // After the swap this can only mean two keywords of one axis, such as "left 5px right". pos
    // has not been written yet, so the caller can still read the words another way.
    if (vertical(edge[0]) || horizontal(edge[1]))
        return false;
    edgeOffset(edge[0], offset[0], pos.mX);
    edgeOffset(edge[1], offset[1], pos.mY);
    return true;
}

// Three or four words are tried as edges with offsets first. If that fails, the first two are read
// by the two-word rule below. An empty value gives 0% 0%.
void parsePosition(View value, H5CssBackGroundPosition& pos) {
    csstext::TokenList<4> words;
    csstext::tokenize(value, " \t", {}, "(\"", [&](View w) { words.push(w); });
    if ((words.size() == 3 || words.size() == 4) && parseEdgePosition(words, pos))
        return;
    if (words.size() == 0) {
        pos.mX = H5CssLength(0.0f, H5CssLength::kUnitPercent);
        pos.mY = H5CssLength(0.0f, H5CssLength::kUnitPercent);
        return;
    }
    View x, y;
    bool xCentred = false, yCentred = false;
    // A single word sets one axis and centres the other: "top" gives x 50% and y 0%, "10px" gives
    // x 10px and y 50%. "center" is found in the x list first, so both axes end at 50%.
    if (words.size() == 1) {
        View w = words[0];
        if (csstext::valueInList(w, kXKeywords))
            x = w, yCentred = true;
        else if (csstext::valueInList(w, kYKeywords))
            y = w, xCentred = true;
        else
            x = w, yCentred = true;
    } else {
        // The words are taken as x then y unless a keyword shows the reverse order, as in "top
        // left", "top 20px" or "center left".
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
    // Turns keywords into percentages, so that painting needs one rule for both.
    keywordToPercent(pos.mX);
    keywordToPercent(pos.mY);
}

void parseSize(View value, H5CssBackGroundPosition& pos) {
    csstext::TokenList<2> words;
    csstext::tokenize(value, " \t", {}, "(\"", [&](View w) { words.push(w); });
    // A keyword length with index 0, which is "auto" in the list below. initBackgroundPaint
    // switches on the same order: auto 0, cover 1, contain 2.
    const H5CssLength autoLength(0.0f, H5CssLength::kKeywordMark);
    if (words.size() == 0) {
        pos.mWidth = autoLength;
        pos.mHeight = autoLength;
        return;
    }
    // One word leaves the height auto, so "50%" keeps the image's proportions.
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
    // Percentages inside the expression refer to the box side. A result that is not a number
    // counts as 0, so it cannot spread into the drawn size.
    if (length.isCalc()) {
        const float v = length.resolve(float(boxSide));
        return std::isnan(v) ? 0.0 : v;
    }
    return length.mValue;
}

// A percentage is taken of the room left, not of the box: a 100 wide image in a 300 wide box at
// 50% starts at 100. The room is negative for a larger image, which then starts before the box.
double offsetFrom(const H5CssLength& length, double room) {
    if (length.isKeyword())
        return 0.0;
    return sideFrom(length, room);
}

// The pieces of a comma-separated list (commas inside calls and quotes do not split), trimmed.
void splitList(View text, std::vector<View>& out) {
    out.clear();
    csstext::tokenize(text, ",", {}, "(\"'", [&](View piece) { out.push_back(csstext::trim(piece)); });
}

// The image of one layer: a gradient (units in pixels) or a url() to load; false for none or unreadable.
bool parseLayerImage(IH5StyledBox& element, View text, ObjectPtr<ImageHandler>& image,
                     std::shared_ptr<const H5CssGradient>& gradient) {
    // Both outputs are cleared first, so a layer ends with an image, a gradient or neither, and
    // holds nothing from an earlier parse.
    image = nullptr;
    gradient = nullptr;
    if (cssCallsGradient(text)) {
        auto g = std::make_shared<H5CssGradient>();
        if (!cssParseGradient(text, *g))
            return false;
        const int fontSize = element.getFontSize();
        // Percentages and unset lengths are left alone, as they depend on the size the gradient is
        // drawn at.
        g->forEachLength([&](H5CssLength& l) {
            if (l.isSet() && !l.isPercent())
                element.cvtUnits(l, fontSize, 0);
        });
        gradient = std::move(g);
        return true;
    }
    stringT url;
    // The piece may end in the middle of the property text, so its length is passed along.
    H5StyleSheet::parse_css_url(stringT(text.data(), unsigned(text.size())), url);
    if (url.empty())
        return false;
    return element.loadImage(url, image);
}

constexpr View kRepeatList = "repeat;repeat-x;repeat-y;no-repeat";

} // namespace

// An element without colour, image or earlier record gets no record at all. An existing record is
// refilled even when both properties are gone, which removes the old colour and image. A new
// record is handed back through the pointer reference.
void parseBackground(IH5StyledBox& element, BackGround*& background) {
    const char* color = element.getStyleProperty(NSBackgroundColor, false, nullptr);
    const char* image = element.getStyleProperty(NSBackgroundImage, false, nullptr);
    if (!color && !image && !background)
        return;
    if (!background)
        background = new BackGround();
    BackGround& bg = *background;

    bg.mColor = color ? webColorFromString(color) : WebColor::kTransparent;

    // Several layers: the lists' first pieces go to the first layer, the others to the layers below.
    const View imageText = csstext::trim(viewOf(image));
    const View positionText = viewOf(element.getStyleProperty(NSBackgroundPosition, false, "0% 0%"));
    const char* sizeProperty = element.getStyleProperty(NSBackgroundSize, false, "auto");
    const View sizeText = viewOf(sizeProperty);
    const View repeatText = viewOf(element.getStyleProperty(NSBackgroundRepeat, false, "repeat"));
    const View attachmentText = viewOf(element.getStyleProperty(NSBackgroundAttachment, false, "scroll"));
    const View clipText = viewOf(element.getStyleProperty(NSBackgroundClip, false, "border-box"));
    const View originText = viewOf(element.getStyleProperty(NSBackgroundOrigin, false, "padding-box"));
    std::vector<View> images, positions, sizes, repeats, attachments, clips, origins;
    // The comma search avoids splitting in the common case. A comma alone does not make layers:
    // "linear-gradient(red, blue)" splits into one piece and takes the single-image path.
    const bool layered = imageText.find(',') != View::npos && (splitList(imageText, images), images.size() > 1);
    if (layered) {
        splitList(positionText, positions);
        splitList(sizeText, sizes);
        splitList(repeatText, repeats);
    }
    // Each layer's own entry of these lists (the lists taken again from the start when shorter).
    splitList(attachmentText, attachments);
    splitList(clipText, clips);
    splitList(originText, origins);
    constexpr View kAttachments = "scroll;fixed;local", kBoxes = "border-box;padding-box;content-box";
    // Shorter lists repeat: with three images and two positions, the image at index 2 uses
    // position 2 % 2 = 0. An empty list gives the whole text, which also avoids a remainder by
    // zero.
    auto pick = [](const std::vector<View>& list, size_t i, View whole) {
        return list.empty() ? whole : list[i % list.size()];
    };

    parsePosition(layered ? pick(positions, 0, positionText) : positionText, bg.mPosition);
    if (sizeProperty)
        parseSize(layered ? pick(sizes, 0, sizeText) : sizeText, bg.mPosition);

    int fontSize = element.getFontSize();
    // Converted here with the element's font size, because sideFrom later takes a plain number as
    // pixels.
    element.cvtUnits(bg.mPosition.mX, fontSize, 0);
    element.cvtUnits(bg.mPosition.mY, fontSize, 0);
    element.cvtUnits(bg.mPosition.mWidth, fontSize, 0);
    element.cvtUnits(bg.mPosition.mHeight, fontSize, 0);

    // This and the next three are stored as places in their keyword lists, so "fixed" is 1 and
    // "no-repeat" is 3.
    bg.mAttachment = csstext::valueIndex(pick(attachments, 0, attachmentText), kAttachments, 0);
    bg.mRepeat = csstext::valueIndex(layered ? pick(repeats, 0, repeatText) : repeatText, kRepeatList, 0);
    bg.mClip = csstext::valueIndex(pick(clips, 0, clipText), kBoxes, 0);
    bg.mOrigin = csstext::valueIndex(pick(origins, 0, originText), kBoxes, 2);

    // The record may be in use already, so layers of an earlier value must go even when the new
    // one has a single image.
    bg.mLayers = nullptr;
    if (layered) {
        auto below = std::make_shared<std::vector<BackGroundLayer>>();
        for (size_t i = 1; i < images.size(); ++i) {
            BackGroundLayer l;
            // An unreadable layer is left out, but i still counts it, so later layers keep their
            // own position, size and repeat entries.
            if (!parseLayerImage(element, images[i], l.image, l.gradient))
                continue;
            parsePosition(pick(positions, i, positionText), l.position);
            parseSize(pick(sizes, i, sizeText), l.position);
            for (H5CssLength* v : {&l.position.mX, &l.position.mY, &l.position.mWidth, &l.position.mHeight})
                element.cvtUnits(*v, fontSize, 0);
            l.repeat = csstext::valueIndex(pick(repeats, i, repeatText), kRepeatList, 0);
            l.attachment = csstext::valueIndex(pick(attachments, i, attachmentText), kAttachments, 0);
            l.clip = csstext::valueIndex(pick(clips, i, clipText), kBoxes, 0);
            l.origin = csstext::valueIndex(pick(origins, i, originText), kBoxes, 2);
            below->push_back(std::move(l));
        }
        // The pointer stays null when no lower layer could be read, so a non-null list has at
        // least one entry.
        if (!below->empty())
            bg.mLayers = std::move(below);
        ObjectPtr<ImageHandler> firstImage;
        std::shared_ptr<const H5CssGradient> firstGradient;
        // The answer is not needed: on failure both locals are null, so in "none, url(a.png)" the
        // record has no image of its own and the second layer is still listed.
        parseLayerImage(element, images[0], firstImage, firstGradient);
        bg.mImage = firstImage;
        bg.mGradient = std::move(firstGradient);
        return;
    }

    // A gradient as the first image layer.
    if (cssCallsGradient(imageText)) {
        View first = imageText;
        csstext::tokenize(imageText, {}, ",", "(", [&, taken = false](View piece) mutable {
            if (!taken)
                first = piece, taken = true;
        });
        auto g = std::make_shared<H5CssGradient>();
        // If the gradient cannot be read, control falls through to the url path below, which
        // clears the old gradient.
        if (cssParseGradient(first, *g)) {
            const int fontSize = element.getFontSize();
            g->forEachLength([&](H5CssLength& l) {
                if (l.isSet() && !l.isPercent())
                    element.cvtUnits(l, fontSize, 0);
            });
            // Image and gradient exclude each other; a leftover image would be measured as well
            // when painting.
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

// Without a record the paint is left untouched. The order matters: the copy comes first, then
// alpha and sizes are adjusted on the copy, so the record can be used again for another box or
// opacity.
void initBackgroundPaint(IH5StyledBox& element, position box, BackGroundPaint& paint, const BackGround* background) {
    if (!background)
        return;
    paint = *background;
    float opacity = element.getOpacity();
    // The colour's own alpha is scaled, so 200 at opacity 0.5 gives 100. The image's alpha comes
    // from the opacity alone: 0.5 gives 127.5, cut to 127.
    paint.mColor.a = (uint8_t)truncToInt(paint.mColor.a * (double)opacity);
    paint.mImageColor.a = (uint8_t)truncToInt((double)opacity * 255.0);

    const double W = box.width, H = box.height;
    if (paint.mImage) {
        paint.mImage->getImageSize(paint.mImageSize);
        const double iw = paint.mImageSize.width, ih = paint.mImageSize.height;
        // An image without width or height is skipped, because the ratios below divide by both.
        if (iw != 0.0 && ih != 0.0) {
            // Saved now, since mImageSize is overwritten with the drawn size further down.
            paint.mNaturalSize = paint.mImageSize;
            const H5CssBackGroundPosition& p = background->mPosition;
            double gw = iw, gh = ih;
            // A set width with auto height keeps the ratio: a 200 by 100 image at 50% of a 300
            // wide box is 150 by 75.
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
                    // t is the height when the width fills the box. For a 200 by 100 image in a
                    // 300 by 200 box t is 150, too low to cover it, so the height fills instead
                    // and the image is drawn 400 by 200.
                    double t = truncToInt(ih / iw * W);
                    if (t < H)
                        gw = truncToInt(iw / ih * H), gh = H;
                    else
                        gw = W, gh = t;
                    break;
                }
                case 2: { // contain
                    // The same test with the opposite choice: in that box a height of 150 fits, so
                    // the image is drawn 300 by 150.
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
            // Uses the drawn size, so it must follow the sizing above. The 400 wide cover image
            // centred in a 300 wide box starts at 50% of -100, which is -50.
            paint.mImageX = truncToInt(offsetFrom(p.mX, W - gw));
            paint.mImageY = truncToInt(offsetFrom(p.mY, H - gh));
        }
    }
    if (paint.mGradient) {
        // No size of its own: auto, cover and contain fill the box; a single length leaves the other side auto.
        const H5CssBackGroundPosition& p = background->mPosition;
        const double gw = p.mWidth.isKeyword() ? W : sideFrom(p.mWidth, W);
        const double gh = p.mHeight.isKeyword() ? H : sideFrom(p.mHeight, H);
        paint.mImageSize = size{float(gw), float(gh)};
        paint.mImageX = truncToInt(offsetFrom(p.mX, W - gw));
        paint.mImageY = truncToInt(offsetFrom(p.mY, H - gh));
    }
    // Radii are asked for only when the element has borders, and for the box size in whole pixels.
    if (element.hasBorders())
        paint.mRadii = element.calcBorderRadii(truncToInt(W), truncToInt(H));
    paint.mBox = box;
}

} // namespace tovri
