// The input element's attributes, file-type filter, styles, text status, layout, scrolling and painting.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/private/TextHelper.h"
#include "core/helper/Log.h"
#include "core/helper/Profiler.h"
#include "core/html/dom/H5Document.h"
#include "core/html/elements/H5ElementInput.h"
#include "core/html/style/PropertyParser.h"
#include "core/html/window/H5Window.h"

namespace tovri {

namespace {

const char* const kPlaceholderPseudo = "-moz-placeholder;-webkit-input-placeholder;-ms-input-placeholder";
// The order fixes the numbers held in mBlurDisplay: 0 is start, 1 cursor, 2 end. calcRenderOffset
// tests for 0 and 2 directly, so reordering the list would change which scroll happens on blur.
const char* const kBlurModes = "start;cursor;end";
const WebColor kDefaultSelectionColor(0, 0, 255, 100);

// Scales the alpha alone and truncates: alpha 77 at opacity 0.5 becomes 38. Opacity is expected to
// lie within 0 and 1, since a product past 255 does not fit the byte.
WebColor withOpacity(WebColor c, float opacity) {
    c.a = uint8_t(int(float(c.a) * opacity));
    return c;
}

// Gives the place of the property's value in a semicolon-separated list, so "center" in the
// text-align list is 2. A null property is read as an empty string.
int styleIndex(H5ElementTag& e, const char* name, const char* list, int fallback) {
    const char* text = e.getStyleProperty(name, false, "");
    return valueIndex(stringT(text ? text : ""), stringT(list), fallback, ';');
}

} // namespace

// ---- attributes ----

void H5ElementInput::readPseudoColors() {
    // The defaults go in first, so a missing document, pseudo style or property leaves them
    // standing. Calling this again after a rule has gone also returns to them.
    mSelectionColor = kDefaultSelectionColor;
    mPlaceholderColor = WebColor::kGray;
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc)
        return;
    if (ObjectPtr<H5Style> style = doc->getPseudoStyle("selection"))
        if (const char* text = style->getValue(NameString("background-color")))
            mSelectionColor = webColorFromString(text);
    if (ObjectPtr<H5Style> style = doc->getPseudoStyle(kPlaceholderPseudo))
        if (const char* text = style->getValue(NameString("color")))
            mPlaceholderColor = webColorFromString(text);
}

void H5ElementInput::parseAttributes() {
    H5ElementTag::parseAttributes();
    mDraggable = true;
    const char* type = getAttr("type", nullptr);
    mPassword = type && strcmp(type, "password") == 0;
    const char* placeholder = getAttr("placeholder", "");
    mPlaceholder = bxutil::validUtf8(placeholder, strlen(placeholder));
    readPseudoColors();
    const char* value = getAttr("value", "");
    assignValue(bxutil::validUtf8(value, strlen(value)));
    mTextDirty = true;
    // The marker stands for the end of a text not measured yet; rebuildTextStatus later cuts it
    // down to the real character count.
    mCaret = kEndMarker;
    mAnchor = kNoAnchor;
    parseFileAttributes();
    updateFormStates();
}

void H5ElementInput::doSetAttribute(const NameString& name, const stringT& value) {
    mDraggable = true;
    if (name.getString() == "type") {
        mPassword = value == "password";
        // Character positions are stored in another way for a password (multiples of the star
        // width), so switching type has to compute them again from the first character.
        mPositionsFrom = 0;
        mTextDirty = true;
    } else if (name.getString() == "style") {
        H5ElementTag::doSetAttribute(name, value);
    } else {
        // The value follows its attribute until a script or an edit sets it.
        if (name.getString() == "value" && !mValueDirty) {
            assignValue(bxutil::validUtf8(value));
            mTextDirty = true;
            mCaret = kEndMarker;
            mAnchor = kNoAnchor;
        } else if (name.getString() == "placeholder") {
            mPlaceholder = bxutil::validUtf8(value);
        }
        // Any other attribute becomes a property of that name: nothing is restyled.
        mAttributeStyle.make().addProperty(name, value.c_str(), nullptr, false);
        ownRuleStyle().addProperty(name, value.c_str(), nullptr, false);
    }
    // What a web page's box is measured from, and what its mark shows.
    const stringT& key = name.getString();
    // The value counts only for submit, reset and button types, whose width webContentWidth takes
    // from it; a text field's width comes from its size attribute and font. The test is for null,
    // so a plain button with its empty label still passes.
    if (key == "type" || key == "size" || (key == "value" && buttonLabel()))
        if (H5CssLayout* layout = getLayout())
            layout->markDirtyAndPropogate();
    if (key == "checked")
        mTextDirty = true;
    readPseudoColors();
    updateFormStates();
}

// Rewrites an accept list so that parseFileAttributes can split it at commas:
// "image/png,image/jpeg" becomes ",.png,,.jpeg", and ".txt" becomes ",.txt". The leading comma
// matters, because lines without a comma are skipped there.
stringT H5ElementInput::handleFilterType(const stringT& accept) {
    const std::string text(accept.c_str(), accept.size());
    std::string list;
    if (text.find("image/") != std::string::npos) {
        for (size_t i = 0; i < text.size();) {
            if (text.compare(i, 6, "image/") == 0) {
                list += ",.";
                i += 6;
            } else {
                list += text[i++];
            }
        }
    } else {
        list = "," + text;
    }
    return stringT(list.c_str(), unsigned(list.size()));
}

void H5ElementInput::clearFilterType() {
    mFilterText = "All files (*.*)";
}

// Builds the filter text by appending to the "All files" entry: accept "image/png,image/jpeg" ends
// as "All files (*.*) |*.png |*.jpeg". Without an accept value the filter text stays as it was.
void H5ElementInput::parseFileAttributes() {
    const char* type = getAttr("type", nullptr);
    if (type && strcmp(type, "file") == 0) {
        // A nonzero file type makes paint return before drawing anything and webContentWidth
        // report zero.
        mFileType = 1;
        log::logV(nullptr, LG_Engine, LL_Log, " input type is file!!");
    }
    const char* accept = getAttr("accept", nullptr);
    if (!accept || !*accept)
        return;
    // Resetting before the loop keeps a second parse from appending to the entries of the first.
    clearFilterType();
    const stringT list = handleFilterType(stringT(accept));
    const std::string all(list.c_str(), list.size());
    size_t start = 0;
    // At the last line end equals the text's size, so start moves one past it and the loop ends;
    // the comma loop inside stops the same way.
    while (start <= all.size()) {
        size_t end = all.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = all.size();
        const std::string line = all.substr(start, end - start);
        if (line.find(',') != std::string::npos) {
            size_t from = 0;
            while (from <= line.size()) {
                size_t comma = line.find(',', from);
                if (comma == std::string::npos)
                    comma = line.size();
                const std::string piece = line.substr(from, comma - from);
                // Pieces of two characters or fewer are dropped, among them the empty ones that
                // the leading and doubled commas leave.
                if (piece.size() > 2) {
                    mFilterText.append(" |*");
                    mFilterText.append(piece.c_str(), unsigned(piece.size()));
                }
                from = comma + 1;
            }
        }
        start = end + 1;
    }
}

// ---- styles ----

void H5ElementInput::parseLayoutStyles(bool force) {
    H5ElementTag::parseLayoutStyles(force);
    mTextAlign = styleIndex(*this, "text-align", "left;right;center;justify", 0);
    const int blur = styleIndex(*this, "text-display-onblur", kBlurModes, 0);
    // The prefixed property wins and the plain one is its fallback: with only text-display-onblur
    // set to "cursor", blur is 1 and is passed on as the default here.
    mBlurDisplay = styleIndex(*this, "tovri-text-display-onblur", kBlurModes, blur);
    mTextDirty = true;
    mAnchor = kNoAnchor;
    PropertyParser(this).parse(mCaretColor, "caret-color", false, WebColor::kBlack);
    // The content is one line of the font (a web page's as its text lines measure it): a new font measures the box
    // again.
    const FontItem* font = getFont();
    // A negative lineAscent means the font carries no line measures, and the metrics height is
    // used instead; without a font the line is 0.
    const float line = !font                    ? 0.0f
                       : font->lineAscent >= 0.0f ? font->lineAscent + font->lineDescent
                                                  : float(font->metrics.height);
    // Marking the layout only on a change keeps a restyle with the same font from forcing a new
    // measurement.
    if (line != mMeasuredLine) {
        mMeasuredLine = line;
        if (H5CssLayout* layout = getLayout())
            layout->markDirtyAndPropogate();
    }
}

size H5ElementInput::onMeasure(float, H5CssLayout::measure_mode, float, H5CssLayout::measure_mode) {
    // Without a declared size the box is one line high inside its padding and border; it is as wide as they are,
    // or on a web page as wide as browsers make it.
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc || !doc->isStandardsMode())
        return size{0.0f, mMeasuredLine};
    return size{webContentWidth(), mMeasuredLine};
}

// Returns false, with out untouched, when the element has no baseline of its own to offer. For a
// field 30 high with borders of 1, paddings of 2, a line of 18 and an ascent of 14, the inner
// height is 24 and the baseline is 1 + 2 + 3 + 14 = 20.
bool H5ElementInput::ownBaseline(float borderHeight, float& out) {
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc || !doc->isStandardsMode())
        return false;
    // A checkbox or radio stands on its bottom edge; a field on its text's baseline, the line centred in the box.
    const float H = borderHeight;
    if (isCheckbox() || isRadio()) {
        out = H;
        return true;
    }
    const FontItem* font = getFont();
    if (!font || font->lineAscent < 0.0f)
        return false;
    const edges b = getBorders(), p = getPaddings();
    const float inner = H - b.top - b.bottom - p.top - p.bottom;
    // The lower bound of 0 starts the line at the content's top when the box is shorter than the
    // line, instead of moving the baseline up.
    out = b.top + p.top + std::max(0.0f, (inner - mMeasuredLine) * 0.5f) + font->lineAscent;
    return true;
}

float H5ElementInput::exactFontSize() {
    // Font sizes are whole pixels; a size given in pixels keeps its fraction here (13.333px).
    const float whole = float(getFontSize());
    const char* text = getStyleProperty(NameString("font-size"), true, nullptr);
    if (!text)
        return whole;
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    // The fraction is kept only if the text is a number followed by exactly "px" and lies less
    // than 1 from the whole size: "13.333px" with 13 gives 13.333, while "2em", or a value the
    // used size does not match, gives the whole size.
    return end != text && std::strcmp(end, "px") == 0 && std::fabs(v - whole) < 1.0f ? v : whole;
}

// Null means the input is no button, while an empty string means a button without default text.
// Callers rely on the difference, so the two must not be merged.
const char* H5ElementInput::buttonLabel() const {
    const char* type = getAttr("type", nullptr);
    if (!type)
        return nullptr;
    if (strcasecmp(type, "submit") == 0)
        return "Submit";
    if (strcasecmp(type, "reset") == 0)
        return "Reset";
    if (strcasecmp(type, "button") == 0)
        return "";
    return nullptr;
}

float H5ElementInput::webContentWidth() {
    if (isCheckbox() || isRadio() || mFileType != 0)
        return 0.0f;
    if (const char* label = buttonLabel())
        return measure(mValue.empty() ? label : mValue.c_str());
    // A text field is `size` characters (20 without one) of the font's average width, and a little more for the
    // widest; these are the proportions browsers give their default sans-serif face.
    int chars = 20;
    // Text without a leading number, zero and negative sizes keep the 20, and the cap bounds the
    // width of huge ones. Trailing characters are ignored, so "10px" counts as 10.
    if (const char* text = getAttr("size", nullptr)) {
        char* end = nullptr;
        const long n = strtol(text, &end, 10);
        if (end != text && n > 0)
            chars = int(std::min<long>(n, 100000));
    }
    const float em = exactFontSize();
    // At 13.333px a character is round(7.87) = 8 and the extra is round(16.67) = 17, so the
    // default field is 20 * 8 + 17 = 177 wide.
    return float(chars) * std::round(em * 0.59f) + std::round(em * 1.25f);
}

// ---- text status ----

void H5ElementInput::rebuildTextStatus() {
    if (!mTextDirty)
        return;
    mTextDirty = false;
    mRebuiltSinceLayout = true;
    const FontItem* font = getFont();
    unsigned int* handle = font ? font->font : nullptr;
    const float star = measure("*");
    const size_t n = charCount();
    // Another font measures everything again; otherwise only what the edits since the last rebuild marked.
    if (handle != mMeasuredFont || star != mStarWidth || mAdvances.size() != n) {
        mMeasuredFont = handle;
        mStarWidth = star;
        mSingleWidths.clear();
        // NaN marks an advance as not yet measured. The loop below finds it by comparing the value
        // with itself, which is unequal only for NaN.
        mAdvances.assign(n, std::nanf(""));
        mPositionsFrom = 0;
    }
    mFontHeight = font ? float(font->metrics.height) : 0.0f;
    mPlaceholderHeight = mFontHeight;
    mPlaceholderWidth = measure(mPlaceholder.c_str());

    // Each position is the width of the text up to and including its character (a password's, the left edge
    // of its "*"), summed from advances that carry the kerning against the character before.
    mCharPositions.resize(n);
    mRightEdges.resize(n);
    // Work resumes at the first changed character: with mPositionsFrom at 5 and 8 characters, the
    // sum starts from mRightEdges[4] and 5 to 7 are computed again. An edit must therefore lower
    // mPositionsFrom to its first changed character. The min covers a text that got shorter.
    const size_t from = std::min(mPositionsFrom, n);
    float sum = from > 0 ? mRightEdges[from - 1] : 0.0f;
    for (size_t i = from; i < n; ++i) {
        float& advance = mAdvances[i];
        if (advance != advance)
            advance = measureAdvance(i);
        sum += advance;
        mRightEdges[i] = sum;
        // The sum stays a float in mRightEdges and is truncated only here, so rounding does not
        // build up: advances of 7.5 and 7.5 give positions 7 and 15. For a password with stars 6
        // wide they are 0 and 6.
        mCharPositions[i] = mPassword ? int32_t(float(i) * star) : int32_t(sum);
    }
    mPositionsFrom = n;
    mTextWidth = n ? mRightEdges[n - 1] : 0.0f;
    mLayoutBounding[0] = 0.0f;
    mLayoutBounding[1] = 0.0f;
    mLayoutBounding[2] = mTextWidth;
    mLayoutBounding[3] = mFontHeight;
    mBlinkTime = 0.0f;

    // Indexes past the text (the end marker, or a value that got shorter) are its end.
    if (mCaret > n)
        mCaret = uint32_t(n);
    // The anchor is cut down only while there is a selection, so that an absent one is not turned
    // into an index.
    if (hasSelection() && mAnchor > n)
        mAnchor = uint32_t(n);
    mCaretX = mPassword ? float(mCaret) * star : charLeft(mCaret);
    if (hasSelection())
        mAnchorX = mPassword ? float(mAnchor) * star : charLeft(mAnchor);
    // This comes last because it reads mCaretX and mAnchorX, which were just set.
    keepCaretInView();
}

// Picks the smallest scroll that shows the point of interest: the caret when focused, the anchor
// when there is a selection. In a view 100 wide scrolled to 0, a caret at 130 scrolls to 30; with
// the scroll at 50, a caret at 20 scrolls back to 20.
void H5ElementInput::keepCaretInView() {
    H5Scroll* scroll = getScroll();
    if (!scroll)
        return;
    const float W = getContentRectangle().width;
    const float s = scroll->scrollX();
    float target = s;
    if (!hasSelection()) {
        if (isFocused()) {
            const float d = mCaretX - s;
            if (d >= W)
                target = mCaretX - W;
            else if (d < 0.0f)
                target = mCaretX;
        } else {
            // Without focus or selection a drag pans the text against the pointer's movement:
            // dragging 10 to the left adds 10 to the scroll.
            target = s - (mDragPos.x - mDragStart.x);
        }
    } else {
        const float d = mAnchorX - s;
        // With a selection the right limit lies 10 inside the view, so text past the anchor shows
        // while selecting: at a width of 100 and scroll 0, an anchor at 95 scrolls to 5. Views
        // narrower than 10 have no such margin.
        const float m = W < 10.0f ? W : W - 10.0f;
        if (d >= m)
            target = mAnchorX - m;
        else if (d <= 0.0f)
            target = mAnchorX;
    }
    if (target != s)
        scroll->scrollX(target);
}

// ---- layout ----

void H5ElementInput::layout(float dt) {
    rebuildTextStatus();
    H5ElementTag::layout(dt);
    mRenderOffset = calcRenderOffset(mTextWidth, mFontHeight);
    // This frame's update reported the edits, and its paint draws the text's new width and caret scroll set
    // here: no mark is left for the next frame to paint again.
    mRebuiltSinceLayout = false;
    if (H5Scroll* scroll = getScroll())
        scroll->getMoveDirtyAndClean();
}

// Returns the x at which text of the given size starts: the alignment shift plus the content's
// left edge, less the scroll. It also carries out a pending blur scroll, so calling it can move
// the scroll position.
float H5ElementInput::calcRenderOffset(size text) {
    const position content = getContentRectangle();
    float a = 0.0f;
    if (mTextAlign == 1 || mTextAlign == 2) {
        const float room = content.width - text.width;
        const float v = mTextAlign == 1 ? room : room * 0.5f;
        // Text wider than the content gets no shift, so its start stays reachable by scrolling,
        // and the self-comparison turns a NaN width into 0. Centred text of 81 in 200 has 59.5 on
        // its left, truncated to 59.
        a = (v == v && v > 0.0f) ? std::trunc(v) : 0.0f;
    }
    H5Scroll* scroll = getScroll();
    float x;
    if (mBlurScrollPending) {
        // The request is used up by the first call after the blur, so later calls leave the user's
        // scrolling alone. Mode 0 returns to the start, mode 2 goes to the end and mode 1 keeps
        // the scroll where the caret left it.
        mBlurScrollPending = false;
        if (mBlurDisplay == 0) {
            if (scroll)
                scroll->scrollX(0.0f);
            x = content.x;
        } else {
            if (mBlurDisplay == 2 && scroll)
                scroll->scrollX(scroll->scrollRange().width);
            x = content.x - (scroll ? scroll->scrollX() : 0.0f);
        }
    } else {
        x = content.x - (scroll ? scroll->scrollX() : 0.0f);
    }
    return a + x;
}

void H5ElementInput::getLayoutSize(size& out) {
    out = size{mTextWidth, mFontHeight};
}

void H5ElementInput::updateScrollInfo() {
    H5Scroll* scroll = getScroll();
    if (!scroll)
        return;
    const position content = getContentRectangle();
    scroll->scrollMaxX(mTextWidth);
    scroll->scrollMaxY(height());
    scroll->viewSize(size{content.width, content.height});
}

// Takes the paddings off the base rectangle, so scrolled text is cut at the content's edge and
// does not run into the padding.
position H5ElementInput::getClipRectangle() {
    position clip = H5ElementTag::getClipRectangle();
    const edges p = getPaddings();
    clip.x += p.left;
    clip.y += p.top;
    clip.width -= p.left + p.right;
    clip.height -= p.top + p.bottom;
    return clip;
}

// ---- painting ----

matrix H5ElementInput::translated(float x, float y) {
    matrix m = getGlobalMatrix();
    const point at = m.apply(x, y);
    m.tx = at.x;
    m.ty = at.y;
    return m;
}

// A web page's checkbox or radio, drawn as browsers draw theirs: a rounded square or a circle, filled with the accent
// colour and marked when checked.
void H5ElementInput::paintCheckMark(H5Window& w, unsigned int id) {
    const float W = width(), H = height();
    // Written as a negated comparison so that NaN sizes are turned away too.
    if (!(W > 0.0f) || !(H > 0.0f))
        return;
    const float opacity = getOpacity();
    const bool disabled = getAttr("disabled", nullptr) != nullptr;
    const WebColor accent = disabled ? WebColor(118, 118, 118, 77) : WebColor(0, 117, 255, 255);
    const WebColor edge = disabled ? WebColor(118, 118, 118, 77) : WebColor(118, 118, 118, 255);
    const WebColor face = WebColor::kWhite;
    const bool on = isChecked();
    const bool radio = isRadio();
    const matrix m = translated(0.0f, 0.0f);
    // Draws one shape, shrunk by inset on all sides. Calls layer over each other, so a face at
    // inset 1 over an edge at inset 0 leaves a ring one unit wide. For a radio the radius argument
    // is ignored and half the shorter side is used.
    auto fill = [&](float inset, const WebColor& c, float radius) {
        BackGroundPaint paint;
        paint.mBox = position{inset, inset, W - 2.0f * inset, H - 2.0f * inset};
        if (!(paint.mBox.width > 0.0f) || !(paint.mBox.height > 0.0f))
            return;
        const float r = std::max(0.0f, radio ? std::min(paint.mBox.width, paint.mBox.height) * 0.5f : radius);
        paint.mRadii = BorderRadiuses{point{r, r}, point{r, r}, point{r, r}, point{r, r}};
        paint.mColor = withOpacity(c, opacity);
        w.drawBackground(id, m, paint);
    };
    if (radio) {
        fill(0.0f, on ? accent : edge, 0.0f);
        fill(1.0f, face, 0.0f);
        if (on)
            fill(std::min(W, H) * 0.25f, accent, 0.0f);
        return;
    }
    fill(0.0f, on ? accent : edge, 2.0f);
    if (!on) {
        fill(1.0f, face, 1.0f);
        return;
    }
    // The tick: down from the left third, then up to the top right.
    const color white = withOpacity(face, opacity);
    // The points are fractions of the box, so the tick scales with it: in a 13 by 13 box it runs
    // from (2.86, 6.76) to (5.46, 9.36) to (10.14, 3.9).
    const point a{W * 0.22f, H * 0.52f}, b{W * 0.42f, H * 0.72f}, c{W * 0.78f, H * 0.3f};
    w.drawLine(id, m, a, b, white, 2, BorderStyle_solid);
    w.drawLine(id, m, b, c, white, 2, BorderStyle_solid);
}

// Draws from back to front: background, selection, shadow, text, caret. It uses the widths and
// offset that layout computed, so layout has to run after an edit before the result is right.
bool H5ElementInput::paint(ElementPaintArg*) {
    Profiler::Watcher watcher(__LINE__, __FILE__, __FUNCTION__, "paint");
    if (mFileType != 0)
        return false;
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* w = doc ? doc->getWindow() : nullptr;
    if (!w)
        return false;
    parseRenderStyles(false);
    drawBackground();
    const unsigned int id = unsigned(getObjectID());
    if ((isCheckbox() || isRadio()) && doc->isStandardsMode()) {
        paintCheckMark(*w, id);
        return false;
    }
    // The flag is kept so that the pop at the end matches this push; a return placed between the
    // two would leave the clip on the window.
    const bool clip = isClipCondition();
    if (clip) {
        ClipRegion region;
        region.set(getClipMatrix(), getClipRectangle());
        w->pushClip(id, region);
    }
    stringT text;
    if (mPassword) {
        // One star for each counted character, not each byte, to agree with the caret positions
        // computed from the star width.
        for (size_t i = 0, n = charCount(); i < n; ++i)
            text.append("*", 1u);
    } else {
        text = mValue;
    }
    // The default label appears only on a web page and is not stored in mValue. A plain button's
    // label is empty, so it falls through to the placeholder branch.
    if (text.empty())
        if (const char* label = buttonLabel(); label && *label && doc->isStandardsMode())
            text = label;
    const FontItem* font = getFont();
    unsigned int* handle = font ? font->font : nullptr;
    const float opacity = getOpacity();
    const TextShadow& shadow = getTextShadow();
    const position local = getLocalRectangle();
    const float y = (local.height - mFontHeight) * 0.5f;
    if (text.empty()) {
        // The placeholder has its own width, so its offset is worked out here; mRenderOffset was
        // computed for the value's text.
        const float x = calcRenderOffset(mPlaceholderWidth, mPlaceholderHeight);
        const position box{0.0f, 0.0f, mPlaceholderWidth, mPlaceholderHeight};
        if (shadow.isValid())
            w->drawText(id, handle, mPlaceholder.c_str(), translated(x + float(shadow.x), y + float(shadow.y)),
                        withOpacity(shadow.color, opacity), shadow.blur, box, 0.0f);
        w->drawText(id, handle, mPlaceholder.c_str(), translated(x, y), withOpacity(mPlaceholderColor, opacity), 0.0f,
                    box, 0.0f);
    } else {
        if (hasSelection() && isFocused()) {
            BackGroundPaint selection;
            // The anchor may lie on either side of the caret, hence the smaller x as the left edge
            // and the absolute difference as the width.
            selection.mBox = position{std::min(mCaretX, mAnchorX), 0.0f, std::fabs(mCaretX - mAnchorX), height()};
            selection.mColor = withOpacity(mSelectionColor, opacity);
            w->drawBackground(id, translated(mRenderOffset, 0.0f), selection);
        }
        const float x = mRenderOffset;
        const position box{0.0f, 0.0f, mTextWidth, mFontHeight};
        if (shadow.isValid())
            w->drawText(id, handle, text.c_str(), translated(x + float(shadow.x), y + float(shadow.y)),
                        withOpacity(shadow.color, opacity), shadow.blur, box, 0.0f);
        w->drawText(id, handle, text.c_str(), translated(x, y), withOpacity(getColor(), opacity), 0.0f, box, 0.0f);
    }
    // The caret gives way to a selection but is drawn for an empty field too. It spans the middle
    // of the box, from 4 to 16 at a height of 20.
    if (mCaretVisible && !hasSelection()) {
        const float H = height();
        w->drawLine(id, translated(mRenderOffset, 0.0f), point{mCaretX, 0.2f * H}, point{mCaretX, 0.8f * H},
                    withOpacity(mCaretColor, opacity), 1, BorderStyle_solid);
    }
    if (clip)
        w->popClip();
    return false;
}

} // namespace tovri
